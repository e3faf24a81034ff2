/*
 * Tests the sign-in page by itself, over accounts kept in memory, a temporary store and a network
 * state set by hand. A LoginFixture builds these in the order the program does and records what
 * the page causes outside itself: toasts, opened addresses, addresses passed to the accounts and
 * logged events. A test prepares accounts and records, fills the page, runs signUp(), signIn() or
 * resetPassword() or clicks the widget, and compares the traces left in store, keychain, settings
 * and log. Refusals are checked for what they leave out as well, such as a saved password or a
 * signed-in account. Where the wording comes from the accounts service, the test provokes the same
 * refusal there and compares the two texts.
 */
#include "../store/storefixture.h"
#include "accounts/data/signintexts.h"
#include "accounts/loginview.h"
#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "platform/analytics/analytics.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_loginview {

namespace {

// Keeps the addresses the page hands to the accounts, which compare them without regard to case.
class RecordingAuth : public auth::MemoryAuth {
public:
    // In order of the calls, including those the fixture makes itself in createAccount(). A test
    // that prepares an account therefore looks at the last entry and not at the whole list.
    QStringList addresses;

    // The address is noted before the real work, so a refused attempt is listed too. The arguments
    // are taken by value because a coroutine may still use them after its caller has moved on.
    QCoro::Task<Result<auth::AuthUser>> createUser(QString email, QString password) override
    {
        addresses << email;
        co_return co_await MemoryAuth::createUser(email, password);
    }
    QCoro::Task<Result<auth::AuthUser>> signIn(QString email, QString password) override
    {
        addresses << email;
        co_return co_await MemoryAuth::signIn(email, password);
    }
};

// The sign-in page over a store with in-memory accounts and a backend transport whose network flag
// the test sets. The store's sign-in watch is installed first, as at program start.
struct LoginFixture {
    RecordingAuth accounts; // outlives the store, which unregisters from it
    // Members are destroyed from the bottom up: the page goes before the areas, and those before
    // the store, which `f` holds.
    StoreFixture f;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    std::unique_ptr<Areas> areas;
    std::unique_ptr<LoginView> view;
    // The full sequence since the fixture was ready. The store shows one toast at a time, so a
    // loading toast soon replaced can be found only here.
    QList<Toast> toasts;
    QList<QUrl> opened;

    // Pass false to get a computer on which the network notice has not been shown yet. By default
    // the flag is set, so that the notice does not open over the page in tests about something
    // else.
    explicit LoginFixture(bool noticeSeen = true)
    {
        // The log lies in this fixture's own folder, so events() starts out empty in each test.
        Analytics::setLogFilePath(f.dir.filePath(QStringLiteral("analytics.jsonl")));
        if (noticeSeen) f.settings->setValue(QStringLiteral("networkWarning"), true);
        Network::Options options;
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        // With the watching off, the state is what applyReachability() was last given, and tests
        // can play a lost network without touching the real one.
        options.monitorReachability = false;
        network = std::make_unique<Network>(options);
        network->applyReachability(http::Reachability::Reachable);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        // Set before f.context() is called below, so that the context can carry this client.
        f.client = client.get();
        FirestoreManager::Options storeOptions;
        storeOptions.context = f.context();
        // Puts the recording accounts in the place of the ones that the fixture's context brings
        // along.
        storeOptions.context.auth = &accounts;
        storeOptions.clock = [] { return StoreFixture::now; };
        f.store = std::make_unique<FirestoreManager>(storeOptions);
        areas = std::make_unique<Areas>(*f.store);
        FirestoreManager &store = *f.store;
        store.startListener(QStringLiteral("auth"));
        // The watch reports "nobody" at once; its log-out reset runs on the next turns.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Connected after the first log-out reset has run its course, so `toasts` holds just what
        // the test itself causes. demoEntry() relies on this when it expects no toast at all.
        QObject::connect(&store, &FirestoreManager::showToastChanged, &store,
            [this, &store] { toasts.append(store.showToast()); });
        view = makeView();
    }

    // May be called again for a second page over the same store and settings, as after a restart
    // of the program. Addresses to open are collected and never reach a browser.
    std::unique_ptr<LoginView> makeView()
    {
        auto page = std::make_unique<LoginView>(areas->session, *areas->accounts);
        page->setUrlOpener([this](const QUrl &url) { opened.append(url); });
        page->resize(1300, 750);
        return page;
    }

    FirestoreManager &store() { return *f.store; }

    // Creating an account also signs it in, so it is signed out again and the page meets nobody
    // signed in. Returns the id, under which a test can store the user's record.
    QString createAccount(const QString &email, const QString &password)
    {
        const Result<auth::AuthUser> created = QCoro::waitFor(accounts.createUser(email, password));
        Q_ASSERT(created);
        (void)accounts.signOut();
        // The store's watch answers the sign-out with a log-out; let it finish before the test goes on.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return created->uid;
    }

    // A log that does not exist yet gives an empty list, which is what a test without events
    // expects. The empty piece after the last line break parses to no name and drops out.
    QStringList events() const
    {
        QFile file(Analytics::logFilePath());
        QStringList names;
        if (!file.open(QIODevice::ReadOnly)) return names;
        // Only the page's own events; the store logs its failures there too.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString name = QJsonDocument::fromJson(line).object().value("name").toString();
            if (name == QLatin1String("sign_up") || name == QLatin1String("login")) names << name;
        }
        return names;
    }

    bool hasSecret(const QString &key) const { return f.keychain.entries().contains(key); }
    // Expects the entry to be there; a test about its absence asks hasSecret() instead.
    SavedCredential savedCredential() const
    {
        return decodeRecord<SavedCredential>(f.keychain.entries().value(QStringLiteral("savedCredential")))
            .value();
    }

    // Searches the whole history and counts shown toasts alone, so the empty toast that clears the
    // screen does not match.
    bool sawToast(ToastState type, const QString &title) const
    {
        return std::any_of(toasts.cbegin(), toasts.cend(),
            [&](const Toast &t) { return t.show && t.type == type && t.title == title; });
    }
};

// Works out the expected member key apart from the program's own code: 20 bytes of digest give 40
// hexadecimal characters.
QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The centre is given in the widget's own coordinates, as mouseClick wants it. A missing widget
// fails the test here before it is touched, but leaves only this helper, not the calling test.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void snap(QWidget *widget, const QString &name)
{
    QVERIFY(testsupport::saveScreenshot(widget, name));
}

} // namespace

// A test that needs the page builds a fresh LoginFixture, so accounts, settings and logs do not
// carry over and the tests can run in any order.
class TestLoginView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
    }

    void termsClearedOnlyAlerts_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("sign-up") << true << QStringLiteral("您需点击条款同意后注册");
        QTest::newRow("sign-in") << false << QStringLiteral("您需点击条款同意后登陆");
    }
    // With valid data in all fields and the account in place, the cleared box is what stops the
    // attempt. The missing loading toast and the empty log show that it stops before anything is
    // started.
    void termsClearedOnlyAlerts()
    {
        QFETCH(bool, signUp);
        QFETCH(QString, subtitle);
        LoginFixture x;
        x.createAccount(QStringLiteral("a@b.c"), QStringLiteral("secret"));
        x.view->show();
        // The terms start out accepted, so one click on the badge clears them.
        QVERIFY(x.view->termsCheckede());
        click(x.view->findChild<QWidget *>(QStringLiteral("termsBadge")));
        QVERIFY(!x.view->termsCheckede());
        x.view->setUsernicename(QStringLiteral("A"));
        x.view->setEmail(QStringLiteral("a@b.c"));
        x.view->setPassword(QStringLiteral("secret"));
        QCoro::waitFor(signUp ? x.view->signUp() : x.view->signIn());
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("未同意条款"));
        QCOMPARE(x.store().showToast().type, ToastState::alert);
        QCOMPARE(x.store().showToast().subtitle, subtitle);
        QVERIFY(
            !x.sawToast(ToastState::loading, signUp ? QStringLiteral("注册中") : QStringLiteral("登陆中")));
        QVERIFY(x.events().isEmpty());
        QVERIFY(!x.accounts.currentUser());
        // The text next to the badge flips it back.
        click(x.view->findChild<QWidget *>(QStringLiteral("termsText")));
        QVERIFY(x.view->termsCheckede());
    }

    // The rows follow the order of the checks: empty fields first, then the network, then the
    // service's own answer. The toast type travels as an int and is converted on both sides of the
    // comparison.
    void signUpRefused_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const int faild = int(ToastState::faild);
        const int alert = int(ToastState::alert);
        QTest::newRow("no nickname") << ""
                                     << "a@b.c"
                                     << "pw" << true << faild << "信息不全"
                                     << "";
        QTest::newRow("no e-mail") << "A"
                                   << ""
                                   << "pw" << true << faild << "信息不全"
                                   << "";
        QTest::newRow("no password") << "A"
                                     << "a@b.c"
                                     << "" << true << faild << "信息不全"
                                     << "";
        // A single blank is not empty, so the row passes the check for missing fields and is
        // refused by the next one, for the network.
        QTest::newRow("a blank counts as text, but no network") << " "
                                                                << "a@b.c"
                                                                << "pw" << false << alert << "无网络权限"
                                                                << "请打开网络权限再注册";
        // Empty: the service's own wording.
        QTest::newRow("taken address") << "A"
                                       << "TAKEN@b.c"
                                       << "pw" << true << alert << "失败"
                                       << "";
    }
    void signUpRefused()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        LoginFixture x;
        // Registered in lower case, while the row for the taken address tries it in capitals: the
        // two count as the same address.
        x.createAccount(QStringLiteral("taken@b.c"), QStringLiteral("old"));
        x.network->applyReachability(
            reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        // Before the fields are set, since switching the page empties the address and the
        // password.
        x.view->switchPage(false);
        x.view->setUsernicename(nickname);
        x.view->setEmail(email);
        x.view->setPassword(password);
        QCoro::waitFor(x.view->signUp());
        QTRY_COMPARE(x.store().showToast().title, title);
        QCOMPARE(int(x.store().showToast().type), type);
        // An empty subtitle means two things: for missing fields the toast really has none, but
        // under this title the text is the service's. The test gets that text by creating the same
        // taken address once more.
        if (subtitle.isEmpty() && title == QStringLiteral("失败"))
            subtitle = QCoro::waitFor(x.accounts.createUser(x.view->email().toLower(), QStringLiteral("x")))
                           .error()
                           .message;
        QCOMPARE(x.store().showToast().subtitle, subtitle);
        // The loading toast comes up and the attempt is logged even when the data are incomplete;
        // the refusal then replaces the toast.
        QVERIFY(x.sawToast(ToastState::loading, QStringLiteral("注册中")));
        QCOMPARE(x.events(), QStringList {QStringLiteral("sign_up")});
        // A refused sign-up leaves nobody signed in and nothing saved, neither the password in the
        // keychain nor the user in the settings.
        QVERIFY(!x.accounts.currentUser());
        QVERIFY(!x.hasSecret(QStringLiteral("savedCredential")));
        QVERIFY(!x.f.settings->contains(QStringLiteral("savedUserInfo")));
    }

    void signUpCreatesAccountAndRecord()
    {
        LoginFixture x;
        x.view->switchPage(false);
        x.view->show();
        x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("nickname"))
            ->setText(QStringLiteral("安娜"));
        // Typed key by key into the line edits, which also shows that the fields pass their text
        // on to the page; signUp() reads it from there.
        QTest::keyClicks(x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("email"))->lineEdit(),
            QStringLiteral("Anna.B@Example.COM"));
        QTest::keyClicks(x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("password"))->lineEdit(),
            QStringLiteral("pw-1234"));
        snap(x.view.get(), QStringLiteral("login-signup-form"));
        QCoro::waitFor(x.view->signUp());

        const std::optional<auth::AuthUser> account = x.accounts.currentUser();
        QVERIFY(account);
        // The accounts get the address in lower case, while the record and the saved credential
        // below keep it as typed. The list holds one entry because this test prepares no account.
        QCOMPARE(x.accounts.addresses, QStringList {QStringLiteral("anna.b@example.com")});
        const QString uid = account->uid;
        const Result<docdb::DocumentSnapshot> stored = x.f.db->document(QStringLiteral("USER/") + uid).get();
        QVERIFY(stored && stored->exists());
        const AppUser user = fromJson<AppUser>(stored->data()).value();
        QCOMPARE(user.id, uid);
        QCOMPARE(user.name, QStringLiteral("安娜"));
        QCOMPARE(user.email, QStringLiteral("Anna.B@Example.COM"));
        QCOMPARE(user.userCreatTime, StoreFixture::now);
        // The key a team leader looks a person up by is the SHA-1 of the account id, so it can be
        // recomputed from the id alone.
        QCOMPARE(user.bindKey, sha1Hex(uid));
        QCOMPARE(user.bindKey.size(), 40);
        // A new user belongs to no team and has no role yet.
        QVERIFY(
            user.teamId.isEmpty() && user.role.isEmpty() && user.username.isEmpty() && user.avatar.isEmpty());
        QCOMPARE(user.preference, UserPreference {});

        const SavedCredential credential = x.savedCredential();
        QCOMPARE(credential,
            (SavedCredential {QStringLiteral("Anna.B@Example.COM"), QStringLiteral("pw-1234"), {}}));
        // The secret never reaches the settings file.
        QVERIFY(!x.f.settings->contains(QStringLiteral("savedCredential")));
        // Stored document, cached copy and current user must agree; a difference would show after
        // the next start or in another copy of the program.
        QCOMPARE(x.f.cache->getCodable<AppUser>(QStringLiteral("savedUserInfo")), user);
        QCOMPARE(x.store().user()->currentUser(), user);
        // Success is silent: the loading toast is taken down and nothing is put in its place.
        QCOMPARE(x.store().showToast(), Toast {});
        QCOMPARE(x.events(), QStringList {QStringLiteral("sign_up")});
    }

    // Signing in works without the network, which sign-up refuses. Passwords keep their case, so
    // "Secret" does not open an account made with "secret", although the address may be typed
    // either way.
    void signIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("right password") << "secret" << true << true;
        QTest::newRow("no network is no obstacle") << "secret" << false << true;
        QTest::newRow("wrong password") << "Secret" << true << false;
        QTest::newRow("empty password") << "" << true << false;
    }
    void signIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(bool, signedIn);
        LoginFixture x;
        const QString uid = x.createAccount(QStringLiteral("anna@example.com"), QStringLiteral("secret"));
        // User record and team are stored before the sign-in, so the store has both to load once
        // the account is known. The id stands in the record and in the member list, as the two
        // refer to each other.
        AppUser user = makeUser(uid, QStringLiteral("t1"));
        user.email = QStringLiteral("anna@example.com");
        x.f.put(QStringLiteral("USER/") + uid, user);
        AppTeam team = makeTeam(QStringLiteral("t1"), {uid});
        team.teamLeader = uid;
        x.f.put(QStringLiteral("TEAM/t1"), team);
        x.network->applyReachability(
            reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        x.view->show();
        QTest::keyClicks(x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("email"))->lineEdit(),
            QStringLiteral("Anna@Example.com"));
        x.view->setPassword(password);
        QCoro::waitFor(x.view->signIn());

        QVERIFY(x.sawToast(ToastState::loading, QStringLiteral("登陆中")));
        QCOMPARE(x.events(), QStringList {QStringLiteral("login")});
        if (signedIn) {
            // The last entry is the page's own call; the first came from createAccount().
            QCOMPARE(x.accounts.addresses.last(), QStringLiteral("anna@example.com"));
            QTRY_COMPARE(x.store().user()->currentUser().id, uid);
            QTRY_COMPARE(x.store().team()->team().id, QStringLiteral("t1"));
            // Kept as typed, not in the lower case that was sent to the accounts.
            QCOMPARE(x.savedCredential().email, QStringLiteral("Anna@Example.com"));
            QCOMPARE(x.savedCredential().pass, password);
            QCOMPARE(x.store().showToast(), Toast {});
        } else {
            QTRY_COMPARE(x.store().showToast().title, QStringLiteral("失败"));
            QCOMPARE(x.store().showToast().type, ToastState::faild);
            // The same wrong password, given to the accounts directly, yields the text the toast
            // must carry. It comes after the toast has settled, so it cannot be what raised it.
            const Result<auth::AuthUser> refused
                = QCoro::waitFor(x.accounts.signIn(QStringLiteral("anna@example.com"), password));
            QCOMPARE(x.store().showToast().subtitle, refused.error().message);
            // A password that did not work must not be remembered for the next start.
            QVERIFY(!x.hasSecret(QStringLiteral("savedCredential")));
            QVERIFY(x.store().user()->currentUser().id.isEmpty());
        }
    }

    // Without a mail server the code is in a mail file on this computer: the dialog says where and
    // opens the folder, and no toast sends the user to a mailbox.
    void resetMailSavedToTheOutbox()
    {
        LoginFixture x;
        x.createAccount(QStringLiteral("anna@example.com"), QStringLiteral("old-secret"));
        // Just a path for the accounts to report. Nothing is written there, as the page shows and
        // opens the folder without reading the mail.
        const QString folder = QDir::temp().filePath(QStringLiteral("outbox"));
        x.accounts.setResetMail(
            {auth::ResetMail::Delivery::SavedToOutbox, folder, folder + QStringLiteral("/1.eml"), {}});
        x.view->show();
        x.view->setEmail(QStringLiteral("anna@example.com"));
        click(x.view->findChild<QWidget *>(QStringLiteral("resetPassword")));
        QTRY_VERIFY(x.view->resetDialog());
        PasswordResetDialog *dialog = x.view->resetDialog();
        auto *note = dialog->findChild<QLabel *>(QStringLiteral("resetMailNote"));
        QVERIFY(note);
        // The note shows the path with the platform's own separators, so the expected text is
        // converted the same way before the search.
        QVERIFY(note->text().contains(QDir::toNativeSeparators(folder)));
        QVERIFY(x.store().showToast().subtitle != QStringLiteral("请几分钟后查收邮件，根据内容链接重设密码"));
        snap(dialog, QStringLiteral("login-reset-outbox"));
        click(dialog->findChild<QWidget *>(QStringLiteral("openOutbox")));
        // The folder is handed to the opener as a file URL, which the fixture catches.
        QCOMPARE(x.opened, QList<QUrl> {QUrl::fromLocalFile(folder)});
    }

    // On a server with access rules only the request is recorded: the toast and the dialog say the
    // administrator sends the code, not that a mail with a link is on its way.
    void resetCodeSentByTheAdministrator()
    {
        LoginFixture x;
        x.createAccount(QStringLiteral("anna@example.com"), QStringLiteral("old-secret"));
        // Nothing but the kind of delivery is known here: there is no folder, no file and no mail
        // server to name.
        x.accounts.setResetMail({auth::ResetMail::Delivery::Requested, {}, {}, {}});
        x.view->show();
        x.view->setEmail(QStringLiteral("anna@example.com"));
        click(x.view->findChild<QWidget *>(QStringLiteral("resetPassword")));
        QTRY_VERIFY(x.view->resetDialog());
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("已提交"));
        QVERIFY(x.store().showToast().subtitle.contains(QStringLiteral("管理员")));
        QVERIFY(!x.store().showToast().subtitle.contains(QStringLiteral("链接")));
        auto *note = x.view->resetDialog()->findChild<QLabel *>(QStringLiteral("resetMailNote"));
        QVERIFY(note);
        // Dialog and toast carry the same sentence, so the two cannot contradict each other.
        QCOMPARE(note->text(), x.store().showToast().subtitle);
        // Without a folder to open, the button for it is left out.
        QVERIFY(!x.view->resetDialog()->findChild<QWidget *>(QStringLiteral("openOutbox")));
        snap(x.view->resetDialog(), QStringLiteral("login-reset-administrator"));
    }

    void resetRefused_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("empty field") << ""
                                     << "未填email"
                                     << "请填入Email后再点击重置";
        // Empty: the service's own wording.
        QTest::newRow("unknown address") << "nobody@b.c"
                                         << "错误"
                                         << "";
    }
    void resetRefused()
    {
        QFETCH(QString, email);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        LoginFixture x;
        x.view->setEmail(email);
        QCoro::waitFor(x.view->resetPassword());
        QTRY_COMPARE(x.store().showToast().title, title);
        QCOMPARE(x.store().showToast().type, ToastState::alert);
        // The row leaves the wording to the service, so it is fetched by asking for the same
        // unknown address again.
        if (subtitle.isEmpty())
            subtitle = QCoro::waitFor(x.accounts.sendPasswordReset(email)).error().message;
        QCOMPARE(x.store().showToast().subtitle, subtitle);
        // No code was issued, so there is nothing to type into a dialog and none is opened.
        QVERIFY(!x.view->resetDialog());
    }

    void resetThroughCodeDialog()
    {
        LoginFixture x;
        x.createAccount(QStringLiteral("anna@example.com"), QStringLiteral("old-secret"));
        // Here a mail counts as really sent, which is why the toast may speak of a mailbox and a
        // link, unlike in the two tests before.
        x.accounts.setResetMail(
            {auth::ResetMail::Delivery::Sent, {}, {}, QStringLiteral("smtp.example.com")});
        x.view->show();
        x.view->setEmail(QStringLiteral("Anna@Example.com"));
        click(x.view->findChild<QWidget *>(QStringLiteral("resetPassword")));
        QTRY_VERIFY(x.view->resetDialog());
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("成功"));
        QCOMPARE(x.store().showToast().subtitle, QStringLiteral("请几分钟后查收邮件，根据内容链接重设密码"));
        PasswordResetDialog *dialog = x.view->resetDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("重设密码"));
        QCOMPARE(dialog->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        // Taken straight from the accounts in memory, in place of reading a mail.
        const QString code = x.accounts.lastResetCode(QStringLiteral("anna@example.com"));
        QVERIFY(!code.isEmpty());

        // A wrong code keeps the dialog open and says why.
        dialog->codeField()->setText(
            QStringLiteral("00000000") == code ? QStringLiteral("11111111") : QStringLiteral("00000000"));
        dialog->passwordField()->setText(QStringLiteral("new-secret"));
        QCoro::waitFor(dialog->confirm());
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("失败"));
        QVERIFY(!x.store().showToast().subtitle.isEmpty());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->errorText(), x.store().showToast().subtitle);
        snap(dialog, QStringLiteral("login-reset-dialog"));

        // The failed attempt did not use up the code, and the new password is still in its field,
        // so correcting the code is enough.
        dialog->codeField()->setText(code);
        click(dialog->findChild<QWidget *>(QStringLiteral("resetConfirm")));
        QTRY_COMPARE(x.store().showToast().subtitle, QStringLiteral("密码已重设，请重新登陆"));
        QCOMPARE(x.store().showToast().type, ToastState::ok);
        QTRY_VERIFY(!x.view->resetDialog());
        // The dialog's widgets are gone as well, so a later search in the page cannot hit parts of
        // a closed dialog.
        QVERIFY(!x.view->findChild<QWidget *>(QStringLiteral("resetMailNote")));
        // Both directions are needed: the old password must have stopped working, and the new one
        // must work.
        QVERIFY(!QCoro::waitFor(
            x.accounts.signIn(QStringLiteral("anna@example.com"), QStringLiteral("old-secret"))));
        QVERIFY(QCoro::waitFor(
            x.accounts.signIn(QStringLiteral("anna@example.com"), QStringLiteral("new-secret"))));
    }

    void switchPageClearsAddressAndPassword()
    {
        LoginFixture x;
        x.view->show();
        click(x.view->findChild<QWidget *>(QStringLiteral("signUpLink")));
        QVERIFY(!x.view->loginpage());
        QCOMPARE(x.view->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("注册"));
        auto *nickname = x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("nickname"));
        // Set on the sign-up page and checked after two switches: the name survives them, while
        // address and password do not.
        nickname->setText(QStringLiteral("安娜"));
        click(x.view->findChild<QWidget *>(QStringLiteral("backToSignIn")));
        QVERIFY(x.view->loginpage());
        // Hidden on the sign-in page, yet still in the page with its text.
        QVERIFY(!nickname->isVisible());

        auto *email = x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("email"));
        auto *password = x.view->findChild<ui::CaptionedLineField *>(QStringLiteral("password"));
        QTest::keyClicks(email->lineEdit(), QStringLiteral("a@b.c"));
        QTest::keyClicks(password->lineEdit(), QStringLiteral("secret"));
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        snap(x.view.get(), QStringLiteral("login-signin-form"));
        click(x.view->findChild<QWidget *>(QStringLiteral("signUpLink")));
        // The page's values and the fields on screen are both checked, since clearing one and not
        // the other would send something other than what is shown.
        QCOMPARE(x.view->email(), QString());
        QCOMPARE(x.view->password(), QString());
        QCOMPARE(email->lineEdit()->text(), QString());
        QCOMPARE(password->lineEdit()->text(), QString());
        QCOMPARE(x.view->usernicename(), QStringLiteral("安娜"));
        QCOMPARE(nickname->lineEdit()->text(), QStringLiteral("安娜"));
        // isHidden() asks for the widget's own state, so the answer does not depend on whether its
        // parents are on screen.
        QVERIFY(!x.view->findChild<QWidget *>(QStringLiteral("signUpButton"))->isHidden());
        QVERIFY(x.view->findChild<QWidget *>(QStringLiteral("signInButton"))->isHidden());
    }

    void networkNoticeOpensOnce()
    {
        LoginFixture x(false);
        x.view->show();
        QTRY_VERIFY(x.view->showNetworkWarning());
        QVERIFY(x.view->networkNotice()->isVisible());
        // The flag is saved as the notice opens and not when it is confirmed, so closing the
        // program in between does not bring it back.
        QVERIFY(x.f.settings->value(QStringLiteral("networkWarning")).toBool());
        snap(x.view->networkNotice(), QStringLiteral("login-network-notice"));
        click(x.view->networkNotice()->findChild<QWidget *>(QStringLiteral("noticeOk")));
        QVERIFY(!x.view->showNetworkWarning());
        QVERIFY(!x.view->networkNotice()->isVisible());

        // The next page on this computer stays quiet until the network line is clicked.
        x.view.reset();
        // Uses the same settings as the first page, where the flag is now set.
        std::unique_ptr<LoginView> again = x.makeView();
        again->show();
        // Gives the notice the same chance to open by itself as on the first page; checking at
        // once would pass even if it were about to open.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!again->showNetworkWarning());
        // A click opens the notice whatever the flag says.
        click(again->findChild<QWidget *>(QStringLiteral("reachability")));
        QVERIFY(again->showNetworkWarning());
        QVERIFY(again->networkNotice()->isVisible());
    }

    // The page says where the data really is: this computer's file here, a team's server elsewhere.
    void reachabilityLine_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::newRow("reachable") << true << QStringLiteral("VemorERP的数据保存在本机");
        QTest::newRow("not reachable")
            << false << QStringLiteral("VemorERP的数据保存在本机\n当前网络连接失败，需联网的功能暂不可用");
    }
    void reachabilityLine()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        LoginFixture x;
        x.network->applyReachability(
            reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        // Built anew after the state is set, so the line is tested as a page first shows it, not
        // as it changes on a page already open.
        x.view = x.makeView();
        QCOMPARE(x.view->findChild<QLabel *>(QStringLiteral("reachabilityText"))->text(), text);
        if (!reachable) snap(x.view.get(), QStringLiteral("login-offline"));
    }

    // The first line names the place of the data and a second one names what is wrong. A refusal
    // by the server takes precedence over the network: its rows are unreachable too, but the text
    // speaks of the key.
    void dataPlace_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<ServerRefusal>("refusal");
        QTest::addColumn<QString>("line");
        QTest::newRow("file") << false << true << ServerRefusal::None
                              << QStringLiteral("VemorERP的数据保存在本机");
        QTest::newRow("server") << true << true << ServerRefusal::None
                                << QStringLiteral("VemorERP的数据保存在团队服务器上");
        QTest::newRow("server away")
            << true << false << ServerRefusal::None
            << QStringLiteral("VemorERP的数据保存在团队服务器上\n当前无法连接团队服务器，请检查网络");
        // The server answers: what keeps the copy out is named, not taken for the network.
        QTest::newRow("server wants its key")
            << true << false << ServerRefusal::KeyMissing
            << QStringLiteral("VemorERP的数据保存在团队服务器上\n需要团队服务器的密钥，请向管理员索取");
        QTest::newRow("server's key changed")
            << true << false << ServerRefusal::KeyChanged
            << QStringLiteral(
                   "VemorERP的数据保存在团队服务器上\n团队服务器的密钥已更改，请向管理员索取新的密钥");
    }
    void dataPlace()
    {
        QFETCH(bool, onServer);
        QFETCH(bool, reachable);
        QFETCH(ServerRefusal, refusal);
        QFETCH(QString, line);
        QCOMPARE(dataPlaceLine(onServer, reachable, refusal), line);
        // The notice opens with the line for a working connection in every row, whatever state the
        // row itself describes.
        QVERIFY(networkNoticeText(onServer).startsWith(dataPlaceLine(onServer, true)));
        QVERIFY(!networkNoticeText(onServer).contains(QStringLiteral("Google")));
    }

    void demoEntry()
    {
        LoginFixture x;
        // Lost network and cleared terms, either of which stops a sign-up, do not keep anyone out
        // of the demo.
        x.network->applyReachability(http::Reachability::NotReachable);
        x.view->show();
        x.view->setTermsCheckede(false);
        click(x.view->findChild<QWidget *>(QStringLiteral("demoLink")));
        QCOMPARE(x.store().user()->currentUser().id, QStringLiteral("demo"));
        QCOMPARE(x.store().team()->team().id, QStringLiteral("demo"));
        // The demo has orders in memory, while the checks below find that the pool, the user and a
        // credential were not saved. A later start therefore does not mistake the demo for a
        // session.
        QVERIFY(!x.store().activeOrderPool().isEmpty());
        QVERIFY(!x.accounts.currentUser());
        QVERIFY(!x.hasSecret(QStringLiteral("savedCredential")));
        QVERIFY(!x.f.settings->contains(QStringLiteral("savedUserInfo")));
        QVERIFY(!x.f.settings->contains(QStringLiteral("activeOrderPool")));
        QVERIFY(x.events().isEmpty());
        QVERIFY(x.toasts.isEmpty());
    }

    void links()
    {
        LoginFixture x;
        x.view->show();
        click(x.view->findChild<QWidget *>(QStringLiteral("termsLink")));
        click(x.view->findChild<QWidget *>(QStringLiteral("privacyLink")));
        // The order of the list is the order of the clicks, and both pages hang below the same
        // base address.
        QCOMPARE(x.opened,
            (QList<QUrl> {QUrl(LoginView::legalPagesBaseURL + QStringLiteral("/vemorerpterms.html")),
                QUrl(LoginView::legalPagesBaseURL + QStringLiteral("/vemorErpPrivacy.html"))}));
        click(x.view->findChild<QWidget *>(QStringLiteral("supportLink")));
        // The support link first shows a waiting toast and opens the chat a moment later, so the
        // test polls for the third address instead of expecting it right after the click.
        QTRY_COMPARE(x.store().showToast().title, QStringLiteral("等待跳转"));
        QCOMPARE(x.store().showToast().subtitle, QStringLiteral("请稍后"));
        QTRY_COMPARE(x.opened.size(), 3);
        QCOMPARE(x.opened.last(), QUrl(LoginView::supportChatURL));
    }
};

VEMOR_TEST_MAIN(TestLoginView)

} // namespace tst_loginview

#include "tst_loginview.moc"
