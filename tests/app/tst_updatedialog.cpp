#include "app/checkforupdates.h"
#include "platform/updater/releasecheck.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/style.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

namespace tst_updatedialog {

using updater::ReleaseCheck;

// What the user reads after a check: what is new and how to install it, or why there is nothing.
class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program's own fonts, sized in pixels.
    void initTestCase() { ui::installAppStyle(); }

    void outcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("command"); // what the user runs to install, empty: none shown
        QTest::addColumn<QString>("shot");
        const QString deb
            = QStringLiteral("/home/lea/.local/share/Vemor/VemorERP/updates/VemorERP_2.26_amd64.deb");
        QTest::newRow("newer Debian package") << int(ReleaseCheck::Status::Available) << deb << ""
                                              << "发现新版本 2.26（当前版本 2.25）"
                                              << "sudo apt install " + deb << "update-available";
        QTest::newRow("newer package with a further step")
            << int(ReleaseCheck::Status::Available) << deb
            << "更新后请管理员在服务器上再运行一次 --set-up-server"
            << "发现新版本 2.26（当前版本 2.25）"
            << "sudo apt install " + deb << "update-available-step";
        QTest::newRow("newer release of another kind")
            << int(ReleaseCheck::Status::Available)
            << "/home/lea/.local/share/VemorERP/updates/VemorERP-2.26.tar.gz"
            << "关闭程序，解压安装包后运行 ./install.sh"
            << "发现新版本 2.26（当前版本 2.25）"
            << ""
            << "update-available-other";
        QTest::newRow("up to date") << int(ReleaseCheck::Status::UpToDate) << deb << ""
                                    << "已是最新版本"
                                    << ""
                                    << "update-none";
        QTest::newRow("not trusted") << int(ReleaseCheck::Status::Failed) << deb << ""
                                     << "无法检查更新"
                                     << ""
                                     << "update-failed";
    }
    void outcome()
    {
        QFETCH(int, status);
        QFETCH(QString, package);
        QFETCH(QString, install);
        QFETCH(QString, title);
        QFETCH(QString, command);
        QFETCH(QString, shot);
        ReleaseCheck check;
        check.status = ReleaseCheck::Status(status);
        check.release.version = QStringLiteral("2.26");
        check.release.notes = QStringLiteral("<b>订单列表</b>更快；运单可批量打印");
        check.release.install = install;
        check.package = package;
        check.message = QStringLiteral("更新源未通过验证：更新清单不是用本程序发布者的密钥签名的");
        // The title is set larger than the text under it, without a font warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size")));
        UpdateDialog dialog(check, QStringLiteral("2.25"));
        dialog.show();
        const auto *heading = dialog.findChild<QLabel *>("updateTitle");
        QCOMPARE(heading->text(), title);
        QVERIFY(QFontInfo(heading->font()).pixelSize() > QFontInfo(dialog.font()).pixelSize());
        QVERIFY(heading->font().bold());
        if (check.status == ReleaseCheck::Status::Available) {
            const QString details = dialog.findChild<QTextBrowser *>("updateDetails")->toPlainText();
            // The feed's notes are shown as they are written, never as markup.
            QVERIFY(details.contains(check.release.notes));
            QVERIFY(details.contains(check.package));
            // The release maker's own step is shown too, beside the command where there is one.
            const auto *note = dialog.findChild<QLabel *>("updateInstallNote");
            if (command.isEmpty())
                QVERIFY(details.contains(install));
            else
                QCOMPARE(note ? note->text() : QString(), install);
        }
        const auto *commandLine = dialog.findChild<QLineEdit *>("updateInstallCommand");
        QCOMPARE(commandLine ? commandLine->text() : QString(), command);
        if (commandLine) {
            QVERIFY(commandLine->isReadOnly());
            // Nothing of the command is hidden behind the field's edge.
            QVERIFY(commandLine->fontMetrics().horizontalAdvance(command) < commandLine->width());
        }
        if (check.status == ReleaseCheck::Status::Failed)
            QCOMPARE(dialog.findChild<QLabel *>("updateError")->text(), check.message);
        QVERIFY(testsupport::saveScreenshot(&dialog, shot));
    }
};

VEMOR_TEST_MAIN(TestUpdateDialog)

} // namespace tst_updatedialog

#include "tst_updatedialog.moc"
