#pragma once
// A test program holds the tests of one area. Each test file registers its entry under the file's
// name, and the program runs the test its first argument names (ctest passes it):
//   tests_orders tst_orderrules [QtTest arguments]
// The entry is QtTest's own main, so each test still runs alone in a process of its own.
#include <QStringList>
#include <QTest>

namespace testmain {
using Entry = int (*)(int argc, char **argv);
bool registerEntry(const char *file, Entry entry);
// The arguments that start this same test in a child process, ahead of the child's own.
QStringList childArguments(const QStringList &arguments);
} // namespace testmain

#define VEMOR_TEST_CAT_(a, b) a##b
#define VEMOR_TEST_CAT(a, b) VEMOR_TEST_CAT_(a, b)
#define VEMOR_TEST_ENTRY_(id, TestObject, ...)                                                         \
    static int VEMOR_TEST_CAT(vemorTestEntry, id)(int argc, char *argv[])                              \
    {                                                                                                  \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                             \
        __VA_ARGS__                                                                                    \
        TestObject tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }                                                                                                  \
    [[maybe_unused]] static const bool VEMOR_TEST_CAT(vemorTestRegistered, id)                         \
        = testmain::registerEntry(__FILE__, VEMOR_TEST_CAT(vemorTestEntry, id));
#define VEMOR_TEST_ENTRY(id, TestObject, ...) VEMOR_TEST_ENTRY_(id, TestObject, __VA_ARGS__)

// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN, registered instead of defining main().
#define VEMOR_TEST_MAIN(TestObject) VEMOR_TEST_ENTRY(__COUNTER__, TestObject, QTEST_MAIN_SETUP())
#define VEMOR_TEST_GUILESS_MAIN(TestObject)                                                            \
    VEMOR_TEST_ENTRY(__COUNTER__, TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define VEMOR_TEST_APPLESS_MAIN(TestObject) VEMOR_TEST_ENTRY(__COUNTER__, TestObject)
// A test with a main of its own: `static int function(int argc, char **argv)`.
#define VEMOR_TEST_OWN_MAIN(function)                                                                  \
    [[maybe_unused]] static const bool VEMOR_TEST_CAT(vemorTestRegistered, __COUNTER__)               \
        = testmain::registerEntry(__FILE__, function);
