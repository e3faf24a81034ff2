/*
 * Drives the dialog that asks for a team server's key the way a user would, with simulated typing
 * and clicks in a shown window. One table pairs the reason for asking with the text and colour
 * that appear, another pairs typed input with the result and the key handed out. Each run builds
 * its own dialog, so no state passes between rows. Widgets are looked up by object name, which
 * makes those names part of what the tests rely on.
 */
#include "accounts/serverkeydialog.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace tst_serverkeydialog {

class TestServerKeyDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saysWhyItAsks_data()
    {
        QTest::addColumn<ServerKeyAsk>("why");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("red");
        QTest::newRow("no key yet") << ServerKeyAsk::Missing << QString() << false;
        // Nothing was typed: the kept key stopped working because the server got a new one.
        QTest::newRow("the administrator changed the key")
            << ServerKeyAsk::Changed << QStringLiteral("团队服务器的密钥已更改，请向管理员索取新的密钥")
            << false;
        QTest::newRow("the key typed was refused")
            << ServerKeyAsk::Wrong << QStringLiteral("密钥不正确，请重新输入") << true;
    }
    void saysWhyItAsks()
    {
        QFETCH(ServerKeyAsk, why);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        ServerKeyDialog dialog(QStringLiteral("db.example.lan:5432/vemor"), why);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.problemText(), shown);
        auto *problem = dialog.findChild<QLabel *>(QStringLiteral("serverKeyProblem"));
        // The label has to exist in the "no key yet" row too, where it is empty. QVERIFY leaves
        // the test on a null pointer, before the next line uses it.
        QVERIFY(problem);
        // The red is recognised by its hex name inside the label's own style sheet, so colouring
        // the label by palette or by a parent's sheet would not be seen here.
        QCOMPARE(problem->styleSheet().contains(ui::namedColor(u"red").name()), red);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("serverKeyServer"))->text(),
            QStringLiteral("db.example.lan:5432/vemor"));
    }

    void confirmsOnlyAKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("key");
        QTest::newRow("nothing") << QString() << false << QString();
        QTest::newRow("spaces") << QStringLiteral("   ") << false << QString();
        QTest::newRow("a key with spaces around") << QStringLiteral(" k3y ") << true << QStringLiteral("k3y");
    }
    // An empty key is asked for again in red; a key is handed out as typed, without the spaces around.
    void confirmsOnlyAKey()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, key);
        // Opening with Changed gives the dialog a message from the start. An accepted key must
        // leave it standing, while a refused one must replace it.
        ServerKeyDialog dialog(QStringLiteral("db.example.lan:5432/vemor"), ServerKeyAsk::Changed);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.keyField()->lineEdit(), typed);
        QTest::keyClick(dialog.keyField()->lineEdit(), Qt::Key_Return);
        // A dialog's result is Rejected until it is finished, so one that stays open after Return
        // counts as not accepted.
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.key(), key);
        QCOMPARE(dialog.problemText(),
            accepted ? QStringLiteral("团队服务器的密钥已更改，请向管理员索取新的密钥")
                     : QStringLiteral("请输入密钥"));
    }

    // Cancelling hands out nothing.
    void cancelRejects()
    {
        ServerKeyDialog dialog(QStringLiteral("db.example.lan:5432/vemor"), ServerKeyAsk::Missing);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *cancel = dialog.findChild<ui::Button3 *>(QStringLiteral("serverKeyCancel"));
        QVERIFY(cancel);
        // A spy records only what is emitted after its construction, so it has to come before the
        // click.
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    }
};

VEMOR_TEST_MAIN(TestServerKeyDialog)

} // namespace tst_serverkeydialog

#include "tst_serverkeydialog.moc"
