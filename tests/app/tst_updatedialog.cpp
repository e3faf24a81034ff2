#include "app/checkforupdates.h"
#include "platform/updater/releasecheck.h"
#include "support/screenshot.h"

#include <QLabel>
#include <QTest>
#include <QTextBrowser>

using updater::ReleaseCheck;

// What the user reads after a check: what is new and how to install it, or why there is nothing.
class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shot");
        QTest::newRow("newer release")
            << int(ReleaseCheck::Status::Available) << "发现新版本 2.26（当前版本 2.25）"
            << "update-available";
        QTest::newRow("up to date") << int(ReleaseCheck::Status::UpToDate) << "已是最新版本"
                                    << "update-none";
        QTest::newRow("not trusted") << int(ReleaseCheck::Status::Failed) << "无法检查更新"
                                     << "update-failed";
    }
    void outcome()
    {
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(QString, shot);
        ReleaseCheck check;
        check.status = ReleaseCheck::Status(status);
        check.release.version = QStringLiteral("2.26");
        check.release.notes = QStringLiteral("<b>订单列表</b>更快；运单可批量打印");
        check.release.install = QStringLiteral("关闭程序，解压安装包后运行 ./install.sh");
        check.package = QStringLiteral("/home/lea/.local/share/VemorERP/updates/VemorERP-2.26.tar.gz");
        check.message
            = QStringLiteral("更新源未通过验证：update feed: the manifest is not signed by our key");
        UpdateDialog dialog(check, QStringLiteral("2.25"));
        dialog.show();
        QCOMPARE(dialog.findChild<QLabel *>("updateTitle")->text(), title);
        if (check.status == ReleaseCheck::Status::Available) {
            const QString details = dialog.findChild<QTextBrowser *>("updateDetails")->toPlainText();
            // The feed's notes are shown as they are written, never as markup.
            QVERIFY(details.contains(check.release.notes));
            QVERIFY(details.contains(check.release.install));
            QVERIFY(details.contains(check.package));
        }
        if (check.status == ReleaseCheck::Status::Failed)
            QCOMPARE(dialog.findChild<QLabel *>("updateError")->text(), check.message);
        QVERIFY(testsupport::saveScreenshot(&dialog, shot));
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
