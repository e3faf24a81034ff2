/*
 * Drives the account settings page and its account deletion sheet, then checks what the user is
 * told, what the documents hold, who is signed in and which requests reached the server. Each test
 * slot builds its own SettingsFixture, signs a user in, opens the page for that user and awaits
 * one of the view's coroutines or clicks a button. The outcome is then read back from the toasts,
 * the document database and the account store that the page and the fixture share. Data-driven
 * slots take their inputs and expected results from the _data function of the same name.
 */
#include "../store/storefixture.h"
#include "accounts/accountdeletionview.h"
#include "accounts/usersettingview.h"
#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "model/config.h"
#include "platform/analytics/analytics.h"
#include "support/loopbackserver.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_usersettingview {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Used both to register the canned answer and to count requests, so the two always refer to the
// same endpoint.
const QByteArray kDeletePath = "/v1/user/deleteMyself";

// A store whose accounts live in memory and whose backend is a loopback server; team "t1" is led
// by "lea" and has the member "max", both with real accounts.
struct SettingsFixture {
    // Members are destroyed in reverse order of declaration. The network holds pointers to the
    // settings and keychain inside f and talks to the server, so both must be declared before it;
    // likewise the client comes after the network it points to.
    StoreFixture f;
    testsupport::LoopbackServer server;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    AppUser leader;
    AppUser member;
    // History of the store's toasts in order of change. The store exposes one current toast, so a
    // short-lived one such as the loading toast could not be checked afterwards without this list.
    QList<Toast> toasts;
    std::unique_ptr<Areas> areas;

    // With backendConfigured false the host is left unset while the loopback server still exists,
    // so deletionRequests() can show that nothing was sent to it.
    explicit SettingsFixture(bool backendConfigured = true)
    {
        Network::Options options;
        if (backendConfigured) options.host = server.origin();
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        options.monitorReachability = false;
        options.timeout = 2000ms;
        options.identity = accountIdentity(&f.auth);
        network = std::make_unique<Network>(options);
        // Monitoring is switched off above, so the reachable state is set by hand and does not
        // depend on the machine's real connection.
        network->applyReachability(http::Reachability::Reachable);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        // The client is put into the store fixture before makeStore() runs, so it is already in
        // place when the store is built.
        f.client = client.get();
        FirestoreManager &store = f.makeStore();
        areas = std::make_unique<Areas>(store);
        // Copies the toast at the moment of the signal, since the next change replaces it in the
        // store.
        QObject::connect(&store, &FirestoreManager::showToastChanged, &store,
            [this, &store] { toasts.append(store.showToast()); });

        // Accounts come before the team because their ids are handed out by the account store and
        // the team refers to them.
        leader = account(QStringLiteral("lea@example.com"), QStringLiteral("lea-pass"));
        member = account(QStringLiteral("max@example.com"), QStringLiteral("max-pass"));
        AppTeam team = makeTeam(QStringLiteral("t1"), {leader.id, member.id});
        team.teamLeader = leader.id;
        // The team is written as a document and also set in the store's model: the checks on
        // stored data read the first, the page reads the store.
        f.put(QStringLiteral("TEAM/t1"), team);
        store.team()->setTeam(team);
    }

    FirestoreManager &store() { return *f.store; }

    // Creates the login and the matching USER document under the same id, which is what lets later
    // checks find the document from AppUser::id. The password goes to the account store alone, so
    // tests must pass it again to signIn().
    AppUser account(const QString &email, const QString &password)
    {
        const Result<auth::AuthUser> created = QCoro::waitFor(f.auth.createUser(email, password));
        Q_ASSERT(created);
        AppUser user = makeUser(created->uid, QStringLiteral("t1"));
        user.email = email;
        f.put(QStringLiteral("USER/") + user.id, user);
        return user;
    }

    // Signs the user in as the store would have done.
    void signIn(const AppUser &user, const QString &password)
    {
        // A failing QVERIFY returns from this helper, not from the calling test: the current user
        // is then left unset and the test runs on, already marked as failed.
        QVERIFY(QCoro::waitFor(f.auth.signIn(user.email, password)));
        store().user()->setCurrentUser(user);
    }

    // The page is shown because later checks ask isVisible(), which is false for a child of a
    // hidden window. It is built on the fixture's areas, so callers declare it after the fixture
    // to have it destroyed first.
    std::unique_ptr<UserSettingView> page(const AppUser &user)
    {
        auto view = std::make_unique<UserSettingView>(areas->session, *areas->accounts, user);
        view->resize(1100, 700);
        view->show();
        return view;
    }

    // A failed read and a missing document both give an empty object. Reading a field from it
    // yields an empty string or array instead of stopping the test.
    QJsonObject document(const QString &path) const
    {
        const Result<docdb::DocumentSnapshot> snapshot = f.db->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : QJsonObject();
    }

    // This performs a real sign-in on the shared account store rather than a mere password
    // comparison, so a successful call can change who is signed in there. Tests call it after the
    // action under test has finished.
    bool canSignIn(const QString &email, const QString &password)
    {
        return bool(QCoro::waitFor(f.auth.signIn(email, password)));
    }

    // The body has to be JSON text, so a string answer carries its own quotes: "\"ok\"" sends four
    // characters, quotes included. The headers that come with the text reply are dropped.
    void answerDeletion(const QByteArray &body)
    {
        testsupport::CannedReply reply = testsupport::CannedReply::text(body);
        reply.headers.clear();
        server.on("GET", kDeletePath, reply);
    }
    // The cast is needed because QCOMPARE wants both sides to have the same type and the tests
    // compare with int literals.
    int deletionRequests() const { return int(server.requestsTo("GET", kDeletePath).size()); }

    // Searches the whole history, not the current toast. Entries with show false are skipped, so a
    // toast being hidden does not count as one that was seen.
    bool sawToast(ToastState type, const QString &title) const
    {
        return std::any_of(toasts.cbegin(), toasts.cend(),
            [&](const Toast &t) { return t.show && t.type == type && t.title == title; });
    }
};

void snap(QWidget *widget, const QString &name)
{
    QVERIFY(testsupport::saveScreenshot(widget, name));
}

} // namespace

class TestUserSettingView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Pins the process to one time zone so that local times do not vary with the machine
        // running the tests.
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Events of the flows go to a log of the test's own, never the real home folder.
        static QTemporaryDir analyticsDir;
        // The folder is static because later slots still write to the log; a plain local would
        // delete it when initTestCase() returns.
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    // The last two columns tell apart the two things a save can change: the stored name and the
    // login password. Plain literals work for the QString columns because QTestData converts them
    // from UTF-8.
    void saveProfile_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("nameSaved");
        QTest::addColumn<QString>("passwordAfter");
        QTest::newRow("demo account") << true << ""
                                      << ""
                                      << "失败"
                                      << "demo账户无法修改资料" << false << "max-pass";
        // A wrong old password blocks the whole save: the name stays as it was too, not just the
        // password.
        QTest::newRow("wrong old password") << false << "nope"
                                            << "new-pass"
                                            << "失败"
                                            << "原密码错误" << false << "max-pass";
        // An empty old password means no password change is attempted. The save still succeeds and
        // stores the name, and "max-pass" remains valid although "new-pass" was typed.
        QTest::newRow("only the new password") << false << ""
                                               << "new-pass"
                                               << "成功"
                                               << "更新成功" << true << "max-pass";
        QTest::newRow("both passwords right") << false << "max-pass"
                                              << "new-pass"
                                              << "成功"
                                              << "更新成功" << true << "new-pass";
    }
    void saveProfile()
    {
        QFETCH(bool, demo);
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, nameSaved);
        QFETCH(QString, passwordAfter);
        SettingsFixture x;
        x.signIn(x.member, QStringLiteral("max-pass"));
        if (demo) x.store().enterDemoMode();
        // The user is read back from the store, not taken from x.member, so that the page gets
        // whoever is current after demo mode may have been entered.
        auto view = x.page(x.store().user()->currentUser());
        view->nicknameField()->setText(QStringLiteral("新昵称"));
        view->oldPasswordField()->setText(oldPassword);
        view->newPasswordField()->setText(newPassword);
        QCOMPARE(view->oldPasswordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(view->newPasswordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCoro::waitFor(view->saveProfile());
        // Polls with the event loop running, as the toast may arrive after the coroutine has
        // finished. Once the title matches, the subtitle and type belong to the same toast and can
        // be compared directly.
        QTRY_COMPARE(x.store().showToast().title, title);
        QCOMPARE(x.store().showToast().subtitle, subtitle);
        // The type follows from the title, so the data table needs no column for it: the success
        // title expects ok, the failure title expects alert.
        QCOMPARE(
            x.store().showToast().type, title == QStringLiteral("成功") ? ToastState::ok : ToastState::alert);
        // This looks at the member's own document in the demo row as well, which shows that demo
        // mode leaves the real account untouched.
        const QString storedName = x.document(QStringLiteral("USER/") + x.member.id).value("name").toString();
        QCOMPARE(storedName, nameSaved ? QStringLiteral("新昵称") : x.member.name);
        QVERIFY(x.canSignIn(x.member.email, passwordAfter));
        // The fields keep what was typed.
        QCOMPARE(view->newPasswordField()->text(), newPassword);
        // The page's own copy of the user takes the new name even when the save was refused, so
        // view->user() must not be read as proof of what is stored.
        QCOMPARE(view->user().name, QStringLiteral("新昵称"));
    }

    void signOutButton_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("title");
        QTest::newRow("team member") << false << QStringLiteral("登出");
        QTest::newRow("demo account") << true << QStringLiteral("退出演示模式");
    }
    void signOutButton()
    {
        QFETCH(bool, demo);
        QFETCH(QString, title);
        SettingsFixture x;
        x.signIn(x.member, QStringLiteral("max-pass"));
        if (demo) x.store().enterDemoMode();
        auto view = x.page(x.store().user()->currentUser());
        QCOMPARE(view->signOutButton()->title(), title);
        // No line edit inside the chip means the e-mail address is displayed but cannot be edited
        // here.
        QVERIFY(view->emailChip()->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(view->emailChip()->value(), x.store().user()->currentUser().email);
        if (demo) snap(view.get(), QStringLiteral("usersettings-demo"));
        // The click returns before sign-out is complete, hence the polling on the next line.
        QTest::mouseClick(view->signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(x.store().user()->currentUser().id.isEmpty());
        // Checked without polling: by the time the user is seen to be empty, the team must have
        // been cleared as well.
        QVERIFY(x.store().team()->team().id.isEmpty());
    }

    // The picture counts as stored when both steps succeed, the upload and the write to the user
    // record. Each failing row breaks exactly one of them.
    void avatarUpload_data()
    {
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("recordExists");
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << true << true << true;
        QTest::newRow("upload failed") << false << true << false;
        QTest::newRow("record write failed") << true << false << false;
    }
    void avatarUpload()
    {
        QFETCH(bool, uploaded);
        QFETCH(bool, recordExists);
        QFETCH(bool, stored);
        SettingsFixture x;
        x.signIn(x.member, QStringLiteral("max-pass"));
        // Removing the document makes the later avatar write fail while the user stays signed in.
        // It must happen after the fixture has created the record and before the picture is set.
        if (!recordExists) QVERIFY(x.f.db->document(QStringLiteral("USER/") + x.member.id).remove());
        auto view = x.page(x.member);
        int uploads = 0;
        const QString address = QStringLiteral("https://img.test/IMAGE/User/max.jpeg!abc");
        // Replaces the real upload, counts the calls and returns either an address or nullopt for
        // failure. It captures locals by reference, so uploads must finish within this function;
        // the waitFor() calls see to that.
        view->setAvatarUploader([&](QString, QImage) -> QCoro::Task<std::optional<QString>> {
            ++uploads;
            co_return uploaded ? std::optional<QString>(address) : std::nullopt;
        });
        QVERIFY(view->avatarPlaceholderShown());
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QCoro::waitFor(view->setTmpImg(picture));
        // The same picture again starts nothing.
        QCoro::waitFor(view->setTmpImg(picture));
        // One upload is expected in the failing rows too, so setting the same picture again is not
        // a way to retry.
        QCOMPARE(uploads, 1);

        // Page and store must agree: an address whose record write failed is kept in neither of
        // them, and the placeholder stays.
        QCOMPARE(view->user().avatar, stored ? address : QString());
        QCOMPARE(x.store().user()->currentUser().avatar, stored ? address : QString());
        QCOMPARE(view->avatarPlaceholderShown(), !stored);
        if (recordExists)
            QCOMPARE(x.document(QStringLiteral("USER/") + x.member.id).value("avatar").toString(),
                stored ? address : QString());
        // Holds for the "record write failed" row alone, true and not false. When the upload
        // itself fails, this test makes no claim about a toast.
        if (uploaded && !stored) {
            QTRY_COMPARE(x.store().showToast().title, QStringLiteral("失败"));
            QCOMPARE(x.store().showToast().subtitle, QStringLiteral("请稍后重试"));
        }
    }

    // Each role uses the button meant for it, so the missing password is the one thing that can
    // stop the deletion.
    void deletionWithoutPassword_data()
    {
        QTest::addColumn<bool>("asLeader");
        QTest::addColumn<bool>("wipe");
        QTest::newRow("member button") << false << false;
        QTest::newRow("wipe button") << true << true;
    }
    void deletionWithoutPassword()
    {
        QFETCH(bool, asLeader);
        QFETCH(bool, wipe);
        SettingsFixture x;
        // The server is ready to agree, so zero requests later show that the sheet stopped by
        // itself and not because of a refusal.
        x.answerDeletion("\"ok\"");
        const AppUser user = asLeader ? x.leader : x.member;
        x.signIn(user, asLeader ? QStringLiteral("lea-pass") : QStringLiteral("max-pass"));
        auto view = x.page(user);
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        QVERIFY(sheet);
        // The verify field is deliberately left empty before this call.
        QCoro::waitFor(wipe ? sheet->deleteTeamAndAccount() : sheet->deleteOwnAccount());
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("未填密码"));
        QCOMPARE(x.store().showToast().subtitle, QStringLiteral("删除账户需先验证身份"));
        QCOMPARE(x.deletionRequests(), 0);
        QCOMPARE(x.store().user()->currentUser().id, user.id);
    }

    // The pairing is reversed here: the leader takes the member's path and the member takes the
    // leader's.
    void roleTestedAtTap_data()
    {
        QTest::addColumn<bool>("asLeader");
        QTest::addColumn<QString>("title");
        QTest::newRow("leader taps the member button") << true << QStringLiteral("管理员账户");
        QTest::newRow("member taps the wipe button") << false << QStringLiteral("非管理员账户");
    }
    void roleTestedAtTap()
    {
        QFETCH(bool, asLeader);
        QFETCH(QString, title);
        SettingsFixture x;
        x.answerDeletion("\"ok\"");
        const AppUser user = asLeader ? x.leader : x.member;
        const QString password = asLeader ? QStringLiteral("lea-pass") : QStringLiteral("max-pass");
        x.signIn(user, password);
        auto view = x.page(user);
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        QCOMPARE(sheet->isLeader(), asLeader);
        // The correct password is supplied, so the alert can come from the role check alone.
        sheet->setVerifyPass(password);
        QCoro::waitFor(asLeader ? sheet->deleteOwnAccount() : sheet->deleteTeamAndAccount());
        QTRY_COMPARE(x.store().showToast().title, title);
        QCOMPARE(x.store().showToast().type, ToastState::alert);
        QCOMPARE(x.deletionRequests(), 0);
        // Two entries are the leader and the member from the fixture; a wipe by the wrong role
        // would have changed this.
        QCOMPARE(x.document(QStringLiteral("TEAM/t1")).value("member").toArray().size(), 2);
    }

    // The two flows report a wrong password differently: the member gets the general failure with
    // a retry hint, the leader a title of its own and no subtitle.
    void wrongPassword_data()
    {
        QTest::addColumn<bool>("asLeader");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("member") << false << QStringLiteral("失败") << QStringLiteral("请稍后重试");
        QTest::newRow("leader") << true << QStringLiteral("密码验证失败") << QString();
    }
    void wrongPassword()
    {
        QFETCH(bool, asLeader);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        SettingsFixture x;
        x.answerDeletion("\"ok\"");
        const AppUser user = asLeader ? x.leader : x.member;
        x.signIn(user, asLeader ? QStringLiteral("lea-pass") : QStringLiteral("max-pass"));
        auto view = x.page(user);
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        // Typing through the line edit also tests that the field feeds verifyPass(); other slots
        // set the value directly.
        QTest::keyClicks(sheet->passwordField()->lineEdit(), QStringLiteral("wrong"));
        QCOMPARE(sheet->verifyPass(), QStringLiteral("wrong"));
        QCoro::waitFor(asLeader ? sheet->deleteTeamAndAccount() : sheet->deleteOwnAccount());
        QTRY_COMPARE(x.store().showToast().title, title);
        QCOMPARE(x.store().showToast().subtitle, subtitle);
        QCOMPARE(x.store().showToast().type, ToastState::alert);
        // Compared with asLeader because the wipe shows its loading toast before the password has
        // been verified, while the member flow shows none. For the leader the alert must therefore
        // replace it.
        QCOMPARE(x.sawToast(ToastState::loading, QStringLiteral("删除中")), asLeader);
        QCOMPARE(x.deletionRequests(), 0);
        // The wipe must not touch the team or the user record until the password is accepted, so
        // the member count, the leader and teamId are all compared with their starting values.
        const QJsonObject team = x.document(QStringLiteral("TEAM/t1"));
        QCOMPARE(team.value("member").toArray().size(), 2);
        QCOMPARE(team.value("teamLeader").toString(), x.leader.id);
        QCOMPARE(
            x.document(QStringLiteral("USER/") + user.id).value("teamId").toString(), QStringLiteral("t1"));
        // The sheet stays with what was typed.
        QVERIFY(view->deletionSheet()->isVisible());
        QCOMPARE(sheet->verifyPass(), QStringLiteral("wrong"));
    }

    void memberDeletesOwnAccount()
    {
        SettingsFixture x;
        x.answerDeletion("\"ok\"");
        x.signIn(x.member, QStringLiteral("max-pass"));
        auto view = x.page(x.member);
        // Clicks the real button, found by object name, where other slots call
        // toggleOptoutInstruction(). Renaming the widget would break this lookup.
        QTest::mouseClick(view->findChild<QWidget *>(QStringLiteral("deleteMyAccount")), Qt::LeftButton);
        QVERIFY(view->showOptoutInstruction());
        AccountDeletionView *sheet = view->deletionView();
        // isHidden() tells whether the section itself was hidden, whatever the state of its
        // parents, so this tests the choice of section for the role.
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("memberSection"))->isHidden());
        snap(sheet, QStringLiteral("usersettings-delete-member"));
        sheet->setVerifyPass(QStringLiteral("max-pass"));
        QCoro::waitFor(sheet->deleteOwnAccount());
        QTRY_VERIFY(x.store().user()->currentUser().id.isEmpty());
        QCOMPARE(x.deletionRequests(), 1);
        // The loopback server merely answers, so the login disappears from the in-memory account
        // store through the program's own doing after the "ok".
        QVERIFY(!x.canSignIn(x.member.email, QStringLiteral("max-pass")));
        // The member flow writes nothing itself.
        QCOMPARE(x.document(QStringLiteral("TEAM/t1")).value("member").toArray().size(), 2);
        QVERIFY(!x.sawToast(ToastState::loading, QStringLiteral("删除中")));
    }

    void backendRefusesDeletion()
    {
        SettingsFixture x;
        // The request itself succeeds and the refusal is in the body, so the flow has to read the
        // answer and not just the transport result.
        x.answerDeletion("\"failed\"");
        x.signIn(x.member, QStringLiteral("max-pass"));
        auto view = x.page(x.member);
        view->toggleOptoutInstruction();
        view->deletionView()->setVerifyPass(QStringLiteral("max-pass"));
        QCoro::waitFor(view->deletionView()->deleteOwnAccount());
        QTRY_COMPARE(x.store().showToast().subtitle, QStringLiteral("请稍后重试"));
        // A refusal must leave the user signed in with a working login, otherwise the deletion
        // could not be tried again.
        QCOMPARE(x.store().user()->currentUser().id, x.member.id);
        QVERIFY(x.canSignIn(x.member.email, QStringLiteral("max-pass")));
    }

    void leaderSheetCountsColleagues()
    {
        SettingsFixture x;
        x.signIn(x.leader, QStringLiteral("lea-pass"));
        auto view = x.page(x.leader);
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        QVERIFY(sheet->isLeader());
        // The colleague list loads asynchronously and includes the leader, so its size is 2 while
        // the text speaks of others: 2 - 1 = 1.
        QTRY_COMPARE(x.store().team()->collegue().size(), 2);
        QVERIFY(sheet->leaderText().contains(QStringLiteral("当前有其他队员“1位”")));
        QVERIFY(sheet->transferShown());
        snap(sheet, QStringLiteral("usersettings-delete-leader"));
        // Without the colleague list the team's own member list counts.
        x.store().team()->setCollegue({});
        // The list is now empty, and counting from it would give 0 - 1 = -1. The team's member
        // list holds two ids, so the result is again 2 - 1 = 1.
        QVERIFY(sheet->leaderText().contains(QStringLiteral("当前有其他队员“1位”")));
        QVERIFY(sheet->transferShown());
        // A team of one (the demo team's colleagues never load) has nobody else, never -1.
        AppTeam alone = x.store().team()->team();
        // One id leaves 1 - 1 = 0 others, and with nobody to hand the team to, the transfer option
        // disappears. The colleague list is still empty from the step before.
        alone.member = {x.leader.id};
        x.store().team()->setTeam(alone);
        QVERIFY(sheet->leaderText().contains(QStringLiteral("当前有其他队员“0位”")));
        QVERIFY(!sheet->transferShown());
    }

    // The wipe has to delete the account before it changes team data, because a refused deletion
    // could not undo an emptied team.
    void leaderWipeWaitsForTheAccountDeletion_data()
    {
        QTest::addColumn<bool>("backendConfigured");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("the backend refuses") << true << QByteArray("\"failed\"");
    }
    void leaderWipeWaitsForTheAccountDeletion()
    {
        QFETCH(bool, backendConfigured);
        QFETCH(QByteArray, reply);
        SettingsFixture x(backendConfigured);
        // An empty reply registers no answer, which lets a row describe a server that has none for
        // this path.
        if (!reply.isEmpty()) x.answerDeletion(reply);
        x.signIn(x.leader, QStringLiteral("lea-pass"));
        auto view = x.page(x.leader);
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        sheet->setVerifyPass(QStringLiteral("lea-pass"));
        QCoro::waitFor(sheet->deleteTeamAndAccount());
        // Compares the whole toast, so the loading toast must have given way to the alert; waiting
        // on the title alone would leave its type and subtitle unchecked.
        QTRY_COMPARE(x.store().showToast(),
            (Toast {true, ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试")}));
        // Nothing irreversible happened: the team, its members and the account are all as they were.
        const QJsonObject team = x.document(QStringLiteral("TEAM/t1"));
        QCOMPARE(team.value("member").toArray().size(), 2);
        QCOMPARE(team.value("teamLeader").toString(), x.leader.id);
        QCOMPARE(x.document(QStringLiteral("USER/") + x.leader.id).value("teamId").toString(), u"t1"_s);
        QCOMPARE(x.store().user()->currentUser().id, x.leader.id);
        QVERIFY(x.canSignIn(x.leader.email, QStringLiteral("lea-pass")));
        // The sheet stays open so the leader can try again from the same place.
        QVERIFY(view->deletionSheet()->isVisible());
    }

    // Without a backend the program deletes the account in its own account store.
    void leaderWipesTeamAndAccount_data()
    {
        // Both rows expect the same end state; they differ in whether a request is sent.
        QTest::addColumn<bool>("backendConfigured");
        QTest::newRow("the backend agrees") << true;
        QTest::newRow("no backend configured") << false;
    }
    void leaderWipesTeamAndAccount()
    {
        QFETCH(bool, backendConfigured);
        SettingsFixture x(backendConfigured);
        if (backendConfigured) x.answerDeletion("\"ok\"");
        x.signIn(x.leader, QStringLiteral("lea-pass"));
        auto view = x.page(x.leader);
        snap(view.get(), QStringLiteral("usersettings"));
        view->toggleOptoutInstruction();
        AccountDeletionView *sheet = view->deletionView();
        sheet->setVerifyPass(QStringLiteral("lea-pass"));
        QCoro::waitFor(sheet->deleteTeamAndAccount());
        // Looked up in the history because the current toast may already be another one when the
        // coroutine returns.
        QVERIFY(x.sawToast(ToastState::loading, QStringLiteral("删除中")));
        // An empty current user marks the end of the flow. The documents are read after this point
        // so that they show the final state.
        QTRY_VERIFY(x.store().user()->currentUser().id.isEmpty());
        const QJsonObject team = x.document(QStringLiteral("TEAM/t1"));
        // The wipe empties the member list but keeps the document. A missing document would also
        // read as an empty array, so the leader check on the next line is what shows that it still
        // exists.
        QCOMPARE(team.value("member").toArray(), QJsonArray());
        // Leadership passes to the service account, so the team no longer points to the id of a
        // deleted user.
        QCOMPARE(team.value("teamLeader").toString(), QString::fromLatin1(kServiceAccountId));
        QCOMPARE(x.document(QStringLiteral("USER/") + x.leader.id).value("teamId").toString(), QString());
        // Exactly one request with a backend and none without, while the login is gone in both
        // cases.
        QCOMPARE(x.deletionRequests(), backendConfigured ? 1 : 0);
        QVERIFY(!x.canSignIn(x.leader.email, QStringLiteral("lea-pass")));
        // The loading toast must not be left standing after sign-out: either nothing is shown or
        // the toast is of another type.
        QVERIFY(!x.store().showToast().show || x.store().showToast().type != ToastState::loading);
    }
};

VEMOR_TEST_MAIN(TestUserSettingView)

} // namespace tst_usersettingview

#include "tst_usersettingview.moc"
