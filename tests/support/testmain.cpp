/*
 * Keeps a table of test entries and runs one per process. The entries register during static
 * initialisation, before main picks one, notes its name in running() for childArguments, and calls
 * it with a rebuilt argument list.
 */
#include "testmain.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, testmain::Entry> &entries()
{
    // Created on first use, so registration works in whatever order the files are initialised.
    static std::map<std::string, testmain::Entry> all;
    return all;
}

std::string &running()
{
    static std::string name;
    return name;
}

std::string nameOfFile(const std::string &file)
{
    const auto slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // Cuts at the first dot: "a/tst_x.cpp" gives "tst_x".
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

bool testmain::registerEntry(const char *file, Entry entry)
{
    if (!entries().emplace(nameOfFile(file), entry).second) {
        std::fprintf(stderr, "two tests are named %s\n", nameOfFile(file).c_str());
        std::abort();
    }
    return true;
}

QStringList testmain::childArguments(const QStringList &arguments)
{
    return QStringList {QString::fromStdString(running())} + arguments;
}

int main(int argc, char **argv)
{
    const auto &all = entries();
    int first = 1;
    if (argc > 1 && all.count(argv[1])) {
        running() = argv[1];
        first = 2;
    } else if (all.size() == 1) {
        running() = all.begin()->first;
    } else {
        std::fprintf(stderr, "usage: %s TEST [QtTest arguments]\ntests:\n", argv[0]);
        for (const auto &[name, entry] : all)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test runs under its own name, as when it was a program of its own: argv[0] gives the
    // application's name, which names its settings and data folders.
    std::string self = argv[0];
    const auto slash = self.find_last_of('/');
    // "build/tests_orders" running "tst_orderrules" becomes "build/tst_orderrules".
    self = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + running();
    std::vector<char *> arguments {self.data()};
    for (int i = first; i < argc; ++i)
        arguments.push_back(argv[i]);
    // The list must end in a null pointer, which the count passed below leaves out.
    arguments.push_back(nullptr);
    return all.at(running())(int(arguments.size()) - 1, arguments.data());
}
