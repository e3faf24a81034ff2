/*
 * Runs one of three administrator tasks on the command line, or else the desktop program, chosen
 * by the first argument. Each task creates a QCoreApplication, checks its argument count, makes
 * one call that does the work and turns the Result into text and an exit status: 0 when done, 1
 * when the work failed, 2 for wrong usage. The desktop path prepares the QApplication first, then
 * starts VemorApp and shows its window only if the start succeeded.
 */
#include "app/appsetup.h"
#include "app/vemorapp.h"
#include "model/config.h"
#include "model/serverkey.h"
#include "ui/style.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <iostream>
#include <string>

// vemor --set-up-server OWNER-ADDRESS SHARED-LOGIN: the team's server key (the shared login's
// password) on standard input, or nothing for the one the login has, or a new one.
int setUpServer(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(
            stderr, "usage: %s --set-up-server OWNER-ADDRESS SHARED-LOGIN [< server-key]\n", argv[0]);
        return 2;
    }
    std::string given;
    // One line is read, and at a terminal this waits until it is typed. End of input or a blank
    // line leaves the key empty, which the closing messages treat as no key given.
    std::getline(std::cin, given);
    const QByteArray key = QByteArray::fromStdString(given).trimmed();
    QByteArray made;
    ServerKeyCheck check;
    QStringList ended;
    // made, check and ended are filled by the call; they are read only after the Result is known
    // to be a success.
    const Result<void> done = setUpSharedServer(
        QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), key, &made, &check, &ended);
    if (!done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.error().message));
        return 1;
    }
    // Their copies connect again by themselves; the administrator learns who held the server up.
    if (!ended.isEmpty())
        std::fprintf(stdout, "The setup ended %lld session(s) that stood in its way: %s.\n",
            static_cast<long long>(ended.size()), qPrintable(ended.join(QStringLiteral("; "))));
    std::fprintf(stdout,
        "The shared database is set up; copies reach the sign-in through the login %s and each person "
        "signs in with a login of their own.\n",
        argv[3]);
    // Said to be kept only once a connection with the key got in.
    if (check.outcome == ServerKeyCheck::Outcome::Refused) {
        // The exit status is 1 even though the line above has already reported the database as set
        // up, since the key itself did not work.
        std::fprintf(stderr,
            "The login %s does not sign in with its server key from here: %s\n"
            "If the server refused the key, run the setup again with the key (or a new one) on standard "
            "input.\n",
            argv[3], qPrintable(check.message));
        return 1;
    }
    // Counts as success because the setup itself went through; the early return keeps the closing
    // messages from saying anything certain about a key that was not checked.
    if (check.outcome == ServerKeyCheck::Outcome::Unknown) {
        std::fprintf(stderr,
            "The login %s keeps the server key an older setup gave it, which this setup cannot check: "
            "run the setup again with the key on standard input to check it and have it put back "
            "whenever someone changes it.\n",
            argv[3]);
        return 0;
    }
    if (!made.isEmpty())
        std::fprintf(stdout,
            "The team's server key (give it to every member; each copy asks for it once):\n\n    %s\n\n"
            "It is shown only now. To give the server another key, run the setup again with the key on "
            "standard input.\n",
            made.constData());
    else if (!key.isEmpty())
        std::fprintf(stdout, "The login %s now takes the server key given.\n", argv[3]);
    else
        std::fprintf(stdout, "The login %s keeps its server key.\n", argv[3]);
    return 0;
}

// vemor --send-reset-mails OWNER-ADDRESS: the administrator's mailer of requested password resets.
int sendResetMails(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Qt builds the default settings and data locations from these two names, so they are set
    // before the work starts and match those of the desktop program.
    QCoreApplication::setOrganizationName(QStringLiteral("Vemor"));
    QCoreApplication::setApplicationName(QStringLiteral("VemorERP"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s --send-reset-mails OWNER-ADDRESS\n", argv[0]);
        return 2;
    }
    const Result<int> sent = sendRequestedResetMails(QString::fromLocal8Bit(argv[2]));
    if (!sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error().message));
        return 1;
    }
    // A count of zero is still a success: the line is printed and the status is 0.
    std::fprintf(stdout, "%d reset mail(s) sent.\n", *sent);
    return 0;
}

// vemor --rebuild-figures TEAM-ID [DATABASE-ADDRESS] and vemor --import-rates FILE [DATABASE-ADDRESS]:
// the administrator's repairs and quotes, on the program's own database unless an address is given.
int administer(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vemor"));
    QCoreApplication::setApplicationName(QStringLiteral("VemorERP"));
    // Reading argv[1] before the count is checked relies on main, which calls this only when argc
    // is above 1.
    const bool rebuild = qstrcmp(argv[1], "--rebuild-figures") == 0;
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
            rebuild ? "usage: %s --rebuild-figures TEAM-ID [DATABASE-ADDRESS]\n"
                    : "usage: %s --import-rates FILE [DATABASE-ADDRESS]\n",
            argv[0]);
        return 2;
    }
    const QString argument = QString::fromLocal8Bit(argv[2]);
    // With three arguments the address stays a null string, which stands for the program's own
    // database; a fourth argument replaces it.
    const QString address = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (rebuild) {
        const Result<void> done = rebuildTeamFigures(argument, address);
        if (!done) {
            std::fprintf(stderr, "%s\n", qPrintable(done.error().message));
            return 1;
        }
        std::fprintf(stdout, "The figures of team %s are rebuilt from its records.\n", qPrintable(argument));
        return 0;
    }
    const Result<int> stored = importRateQuotes(argument, address);
    if (!stored) {
        std::fprintf(stderr, "%s\n", qPrintable(stored.error().message));
        return 1;
    }
    std::fprintf(stdout, "Quotes of %d currency(ies) stored.\n", *stored);
    return 0;
}

int main(int argc, char *argv[])
{
    // The option must be the first argument and match exactly. These tests come before
    // QApplication is created because a process may hold only one application object and the tasks
    // must run without a display.
    if (argc > 1 && qstrcmp(argv[1], "--set-up-server") == 0) return setUpServer(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--send-reset-mails") == 0) return sendResetMails(argc, argv);
    if (argc > 1 && (qstrcmp(argv[1], "--rebuild-figures") == 0 || qstrcmp(argv[1], "--import-rates") == 0))
        return administer(argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vemor"));
    QApplication::setApplicationName(QStringLiteral("VemorERP"));
    QApplication::setApplicationVersion(QStringLiteral(VEMOR_VERSION));
    // The desktop matches the window to the installed menu entry and its icon by this name.
    QApplication::setDesktopFileName(QStringLiteral("com.vemor.VemorERP"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/com.vemor.VemorERP.svg")));
    quietDebugOutput();
    if (const Result<void> made = makeUserFilesPrivate(); !made) qWarning().noquote() << made.error().message;
    installQtChineseTranslations(&app);
    useInterfaceLocale();
    ui::installAppStyle();

    // Declared after app so that it is destroyed before it; widgets must not outlive the
    // QApplication.
    VemorApp vemor;
    const Result<void> started = vemor.start();
    if (!started) {
        // The box runs its own event loop, so it works although app.exec() has not been reached.
        QMessageBox::critical(nullptr, QStringLiteral("VemorERP"), startupErrorText(started.error()));
        return 1;
    }
    vemor.window()->show();
    return app.exec();
}
