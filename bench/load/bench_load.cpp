// The load bench: N program copies as separate processes, each signed in as its own person of one
// team on a throwaway PostgreSQL server set up with the access rules (and, if asked, holding other
// teams too), writing through the areas'
// own operations; the coordinator measures how long another copy's change takes to reach each list,
// the server's processor time per write and its connections, restarts the server once, kills copies,
// and checks at the end that nothing acknowledged was lost or doubled and that every copy's lists
// equal the server's. Run by hand (bench/README.md); never by the tests.

#include "loadcommon.h"
#include "loadcookies.h"
#include "loadcoordinator.h"
#include "loadcopy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Many program copies writing to one shared server"));
    parser.addHelpOption();
    const QCommandLineOption copies(
        QStringLiteral("copies"), QStringLiteral("Copies (20)."), QStringLiteral("n"));
    const QCommandLineOption seconds(
        QStringLiteral("seconds"), QStringLiteral("Seconds of writing (300)."), QStringLiteral("s"));
    const QCommandLineOption rate(QStringLiteral("rate"),
        QStringLiteral("Writes a second of all copies together (0.85 a copy)."), QStringLiteral("r"));
    const QCommandLineOption restartAt(QStringLiteral("restart-at"),
        QStringLiteral("Second at which the server stops for a while (half the run; 0: never)."),
        QStringLiteral("s"));
    const QCommandLineOption outage(
        QStringLiteral("outage"), QStringLiteral("Seconds the server stays down (8)."), QStringLiteral("s"));
    const QCommandLineOption kills(
        QStringLiteral("kills"), QStringLiteral("Copies killed with SIGKILL (2)."), QStringLiteral("n"));
    const QCommandLineOption otherTeams(QStringLiteral("other-teams"),
        QStringLiteral("Other teams on the server, each with a few people and records (0)."),
        QStringLiteral("n"));
    const QCommandLineOption fast(
        QStringLiteral("fast-commits"), QStringLiteral("Run the server without fsync."));
    const QCommandLineOption hold(
        QStringLiteral("hold"), QStringLiteral("Keep the server after the report until Enter is pressed."));
    const QCommandLineOption folder(QStringLiteral("folder"),
        QStringLiteral("Where logs and the report go (a new folder under /tmp)."), QStringLiteral("dir"));
    // A copy's own arguments, given by the coordinator.
    const QCommandLineOption copy(QStringLiteral("copy"), QString(), QStringLiteral("n"));
    const QCommandLineOption incarnation(QStringLiteral("incarnation"), QString(), QStringLiteral("n"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("address"));
    const QCommandLineOption cookies(QStringLiteral("cookies"), QString(), QStringLiteral("file"));
    const QCommandLineOption copyFolder(QStringLiteral("copy-folder"), QString(), QStringLiteral("dir"));
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("file"));
    for (const QCommandLineOption &option : {copy, incarnation, server, cookies, copyFolder, log}) {
        QCommandLineOption hidden = option;
        hidden.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(hidden);
    }
    parser.addOptions({copies, seconds, rate, restartAt, outage, kills, otherTeams, fast, folder, hold});
    parser.process(app);

    if (parser.isSet(copy)) {
        load::CopyOptions options;
        options.copy = parser.value(copy).toInt();
        options.incarnation = parser.value(incarnation).toInt();
        options.server = parser.value(server);
        options.folder = parser.value(copyFolder);
        options.logFile = parser.value(log);
        options.writesPerSecond = parser.value(rate).toDouble();
        // The person's secrets come in a file only the bench's user reads, not on the command line.
        const load::Cookies secrets = load::readCookies(parser.value(cookies));
        options.loginRole = secrets.loginRole;
        options.loginSecret = secrets.loginSecret;
        options.sessionId = secrets.sessionId;
        options.sessionSecret = secrets.sessionSecret;
        options.serverKey = secrets.serverKey;
        return load::runCopy(options);
    }
    load::RunOptions options;
    if (parser.isSet(copies)) options.copies = std::max(1, parser.value(copies).toInt());
    if (parser.isSet(seconds)) options.seconds = std::max(10, parser.value(seconds).toInt());
    if (parser.isSet(rate)) options.writesPerSecond = parser.value(rate).toDouble();
    if (parser.isSet(restartAt)) options.restartAt = parser.value(restartAt).toInt();
    if (parser.isSet(outage)) options.outageSeconds = parser.value(outage).toInt();
    if (parser.isSet(kills)) options.kills = parser.value(kills).toInt();
    if (parser.isSet(otherTeams)) options.otherTeams = std::max(0, parser.value(otherTeams).toInt());
    options.fastCommits = parser.isSet(fast);
    options.folder = parser.value(folder);
    options.hold = parser.isSet(hold);
    return load::runCoordinator(options);
}
