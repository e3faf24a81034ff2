/*
 * Tests the user model, the team model and the dissolving of a team against in-memory accounts,
 * database and keychain. Most tests come in pairs: the _data slot lays out rows of input and
 * expected results, and the slot of the same name builds a fresh fixture, seeds documents, drives
 * the model's coroutines with QCoro::waitFor, and then compares the stored documents, the model
 * and the saved settings. Failing writes are arranged by naming a path in the faulty backend,
 * after the seeding, which goes through that same backend. Results that arrive through listeners
 * or later events are awaited with the QTRY macros. The analytics log is shared by the whole run.
 */
#include "backend/vemorclient.h"
#include "model/config.h"
#include "model/failurereason.h"
#include "platform/analytics/analytics.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/messaging/messaging.h"
#include "platform/presence/presence.h"
#include "storefixture.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace tst_accountmodels {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testsupport::CannedReply;

namespace {

// Hands out a fixed token, or fails; counts the requests.
class FakeMessaging : public messaging::Messaging {
public:
    FakeMessaging()
        : messaging::Messaging(nullptr)
    {
    }
    // Resetting this makes token() answer with an Unavailable error instead.
    std::optional<QString> nextToken = QStringLiteral("push-token-1");
    int requests = 0;

    // The count goes up before the token is looked at, so a failed request counts as well. A test
    // can therefore wait for the request itself when no token will ever arrive.
    QCoro::Task<Result<QString>> token() override
    {
        ++requests;
        if (!nextToken) co_return makeError(ErrorCode::Unavailable, QStringLiteral("no token"));
        co_return *nextToken;
    }
};

// Accounts whose password change can be refused.
class RefusingAuth : public auth::MemoryAuth {
public:
    bool refusePasswordChange = false;
    // A refusal returns before the base class is reached, so the old password stays in force. The
    // qualified call to MemoryAuth is needed: an unqualified one would come back to this override.
    QCoro::Task<Result<void>> updatePassword(QString newPassword) override
    {
        if (refusePasswordChange) co_return makeError(ErrorCode::PermissionDenied, QStringLiteral("拒绝"));
        co_return co_await MemoryAuth::updatePassword(std::move(newPassword));
    }
};

// The fixture's signUp uses this as well, so a row that passes kPassword gives the right password,
// and any other text is a wrong one.
const QString kPassword = QStringLiteral("pw-right");

// The store fixture over a database whose writes can be made to fail, with accounts in `auth`.
struct AccountFixture : StoreFixture {
    // Owned by the database below it, and valid as long as db is not replaced. Adding a path to
    // its failing list makes later writes there fail.
    testsupport::FaultyBackend *backend = nullptr;

    AccountFixture()
    {
        // The base constructor has already opened a plain in-memory database, which is replaced
        // here. The faulty backend's address must be taken before the pointer is moved into the
        // database, since afterwards the local pointer is empty. No context has been handed out
        // yet, so nothing still points at the first database.
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        Q_ASSERT(inner);
        auto faulty = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        backend = faulty.get();
        db = std::make_unique<docdb::Database>(std::move(faulty));
    }

    // An account with a user document; the account stays signed in.
    QString signUp(const QString &email, const QString &teamId = {}, const QString &role = {})
    {
        // The id of the record is the one the accounts service gave out, so the account and its
        // USER document belong together. Call this before making USER/ writes fail, because the
        // record is written through the same backend.
        const Result<auth::AuthUser> created = QCoro::waitFor(auth.createUser(email, kPassword));
        Q_ASSERT(created);
        AppUser user = makeUser(created.value().uid, teamId);
        user.email = email;
        user.role = role;
        user.bindKey = QStringLiteral("key-") + user.id;
        put(QStringLiteral("USER/") + user.id, user);
        return user.id;
    }

    void actAs(const QString &uid)
    {
        if (uid.isEmpty())
            (void)auth.signOut();
        else
            auth.signInAs({uid, uid + QStringLiteral("@example.org")});
    }

    // A failed read and a missing document both give an empty object, so a test that expects an
    // empty result cannot tell them apart.
    QJsonObject document(const QString &path)
    {
        const Result<docdb::DocumentSnapshot> snapshot = db->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : QJsonObject();
    }

    // The ids of the user's open connections, kept under the lower-case users/ collection, apart
    // from the USER/ records. A failed read gives an empty list.
    QStringList connections(const QString &uid)
    {
        const auto snapshot = db->collection(QStringLiteral("users/%1/connections").arg(uid)).get();
        QStringList ids;
        if (snapshot)
            for (const docdb::DocumentSnapshot &doc : snapshot->documents())
                ids << doc.id();
        return ids;
    }

    // Reads through the cache's getSecret, the way the credential was stored, and gives nullopt
    // when none is saved.
    std::optional<SavedCredential> savedCredential()
    {
        return QCoro::waitFor(cache->getSecret<SavedCredential>(QStringLiteral("savedCredential")));
    }
};

// The signed-in backend client of the direct mode, over a loopback backend.
struct BackendParts {
    // The client keeps a pointer to the network, so it is declared after it and destroyed first.
    // In the tests the whole struct is declared after the fixture, whose settings, keychain and
    // database it points to, and before the model that uses the client.
    testsupport::LoopbackServer server;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;

    // Call this before f.context(): the context copies the client pointer, and a model built
    // earlier would keep a null one and act as if no backend were configured.
    VemorClient *attach(AccountFixture &f)
    {
        Network::Options options;
        options.host = server.origin();
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        options.clock = [] { return StoreFixture::now; };
        options.timeout = 2s;
        options.monitorReachability = false;
        network = std::make_unique<Network>(std::move(options));
        // The identity is taken from the fixture's accounts, so the requests follow whoever is
        // signed in there. A test that swaps in other accounts would need its own.
        network->setIdentity(accountIdentity(&f.auth));
        VemorClient::Options clientOptions;
        clientOptions.network = network.get();
        clientOptions.settings = f.settings.get();
        clientOptions.db = f.db.get();
        client = std::make_unique<VemorClient>(std::move(clientOptions));
        f.client = client.get();
        return client.get();
    }
};

// The leader is not added to the members; callers list the leader among them themselves.
AppTeam leadTeam(const QString &id, const QString &leader, const QStringList &members)
{
    AppTeam team = makeTeam(id, members);
    team.teamLeader = leader;
    return team;
}

// Every line of the analytics log.
QList<QJsonObject> analyticsLines()
{
    // The log holds one JSON object per line. The empty piece after the last newline is skipped, a
    // line that does not parse becomes an empty object, and an unreadable file gives an empty
    // list. Callers that take the last line therefore need an event logged beforehand.
    QFile file(Analytics::logFilePath());
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
    return lines;
}

} // namespace

class TestAccountModels : public QObject {
    Q_OBJECT

    QTemporaryDir m_analyticsDir;

private Q_SLOTS:
    // Qt Test runs this once before the first test, so every event of the run lands in the
    // temporary folder. The log is not emptied between tests, which is why they look at the last
    // line or search all of them.
    void initTestCase()
    {
        Analytics::setLogFilePath(m_analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    // ---- user model ------------------------------------------------------------------------------------

    void createUser_data()
    {
        // The flags are independent expectations, not consequences of one another: in the refused
        // row the write fails and nothing is loaded, yet the error flag is set and the listener is
        // still there.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("errorFlag");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("written whole and loaded") << true << false << true << false << true;
        QTest::newRow("refused write sets the flag, load follows") << true << true << false << true << false;
        QTest::newRow("nobody signed in: nothing written") << false << false << false << false << false;
    }
    // Without a signed-in account the user is called "nobody" and the seeded leftover must stay
    // exactly as it was, with no listener started.
    void createUser()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, writeFails);
        QFETCH(bool, written);
        QFETCH(bool, errorFlag);
        QFETCH(bool, loaded);
        AccountFixture f;
        QString uid = QStringLiteral("nobody");
        if (signedIn)
            uid = QCoro::waitFor(f.auth.createUser(QStringLiteral("a@example.org"), kPassword))->uid;
        // Left over from an earlier attempt; a whole write drops it.
        f.putRaw(QStringLiteral("USER/") + uid, QJsonObject {{"pushToken", "old"}});
        // This has to come after the seeding above, which would otherwise be refused too.
        if (writeFails) f.backend->failing << QStringLiteral("USER/");
        UserModel model(f.context());
        AppUser user = makeUser(uid, QString());
        user.email = QStringLiteral("a@example.org");

        QCoro::waitFor(model.createUser(user));
        const QJsonObject stored = f.document(QStringLiteral("USER/") + uid);
        // The leftover token is the proof of a whole write. In the first row the record ends up
        // with an email and no pushToken; a merging write would have kept both. In the other rows
        // the token stays and the email is missing.
        QCOMPARE(stored.contains(QStringLiteral("pushToken")), !written);
        QCOMPARE(stored.value(QStringLiteral("email")).toString(), written ? user.email : QString());
        QCOMPARE(f.settings->value(QStringLiteral("userCreationError"), false).toBool(), errorFlag);
        // After a refused write the load finds just the leftover token, which does not make a
        // user, so the current user stays empty.
        QCOMPARE(model.currentUser().id, loaded ? uid : QString());
        // The listener depends on the sign-in and not on the write, so a record that becomes whole
        // later can still be picked up.
        QCOMPARE(model.hasUserListener(), signedIn);
    }

    void loadUserPublishesAndKeepsOneListener()
    {
        AccountFixture f;
        AppUser user = makeUser(QStringLiteral("u1"), QStringLiteral("t1"));
        user.email = QStringLiteral("secret.mail@example.org");
        user.role = QStringLiteral("admin");
        f.put(QStringLiteral("USER/u1"), user);
        UserModel model(f.context());

        // An empty id must neither publish a user nor start a listener.
        QCoro::waitFor(model.loadUser(QString()));
        QVERIFY(!model.isLoggedIn() && !model.hasUserListener());

        QCoro::waitFor(model.loadUser(QStringLiteral("u1")));
        QCOMPARE(model.currentUser(), user);
        QTRY_COMPARE(f.cache->getCodable<AppUser>(QStringLiteral("savedUserInfo")), std::optional(user));
        QVERIFY(!model.hasOnlineObserver()); // no presence service here

        // The analytics log names the user, team and role, never the address.
        Analytics::logEvent(QStringLiteral("probe"));
        // The probe event was logged just now, so it is the last line, and its fields show what
        // loading the user attached to later events.
        const QJsonObject last = analyticsLines().constLast();
        QCOMPARE(last.value(QStringLiteral("userId")).toString(), QStringLiteral("u1"));
        QCOMPARE(last.value(QStringLiteral("userProperties")).toObject(),
            (QJsonObject {{"team", "t1"}, {"teamRole", "admin"}}));
        // This searches the whole log, including the lines other tests have written so far, and
        // not just the probe.
        for (const QJsonObject &line : analyticsLines())
            QVERIFY(!QJsonDocument(line).toJson().contains("secret.mail"));

        // A second load replaces the listener: once it is removed, nothing follows the document.
        QCoro::waitFor(model.loadUser(QStringLiteral("u1")));
        // The change to t2 reaches the model through its listener, without another load. That
        // shows the listener works before it is removed; otherwise the silence checked at the end
        // would prove nothing.
        f.put(QStringLiteral("USER/u1"), makeUser(QStringLiteral("u1"), QStringLiteral("t2")));
        QTRY_COMPARE(model.currentUser().teamId, QStringLiteral("t2"));
        model.removeUserListener();
        // A listener of the test's own sees the write: the database has called its listeners by then.
        QString witnessed;
        // The registration below is declared after this object and the string it fills, so it is
        // destroyed before them and its callback cannot reach either once they are gone.
        QObject witnessContext;
        const docdb::ListenerRegistration witness
            = f.db->document(QStringLiteral("USER/u1"))
                  .addSnapshotListener(
                      &witnessContext, [&](const docdb::DocumentSnapshot &snapshot, const Error &) {
                          witnessed = snapshot.get(QStringLiteral("teamId")).toString();
                      });
        // Waiting for t2 first makes sure the witness is registered and has had its opening
        // snapshot. The t3 it sees next can then come from no write but the following one.
        QTRY_COMPARE(witnessed, QStringLiteral("t2"));
        f.put(QStringLiteral("USER/u1"), makeUser(QStringLiteral("u1"), QStringLiteral("t3")));
        QTRY_COMPARE(witnessed, QStringLiteral("t3"));
        // The witness has already seen t3, so a listener left on the model would have been called
        // too. Had the second load added a listener instead of replacing the first, removing one
        // would leave the other, and the model would show t3 here.
        QCOMPARE(model.currentUser().teamId, QStringLiteral("t2"));
    }

    void userIdsStayOutOfTheTerminal()
    {
        // A Qt message handler is a plain function pointer, so its lambda cannot capture; the list
        // has to be static to be reachable from it. It is cleared because a static keeps its
        // contents if the test runs again in the same process.
        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { printed << message; });
        AccountFixture f;
        AppUser user = makeUser(QStringLiteral("uid-private-42"), QStringLiteral("t1"));
        f.put(QStringLiteral("USER/uid-private-42"), user);
        f.put(QStringLiteral("TEAM/t1"), leadTeam(QStringLiteral("t1"), user.id, {user.id}));
        UserModel users(f.context());
        TeamModel teams(f.context());
        QCoro::waitFor(users.loadUser(user.id));
        QCoro::waitFor(teams.teamLogin(user.id));
        QCoro::waitFor(teams.loadColleagues());
        // The handler is restored before the first check. A failing QVERIFY leaves the function at
        // once, and the capturing handler would then swallow the messages of the tests that
        // follow.
        qInstallMessageHandler(previous);
        // Shows that the loads really took place. If they had stopped early, the absence of the id
        // from the output would mean nothing.
        QVERIFY(users.isLoggedIn() && teams.hasTeam());
        for (const QString &line : std::as_const(printed))
            QVERIFY2(!line.contains(user.id), qPrintable(line));
    }

    // The seeded record holds an id and nothing else, which is not enough to decode a user. The
    // failure must go to the schema repair as a user record, be logged as an error, and leave the
    // listener running.
    void loadUserHandsBrokenRecordToRepair()
    {
        AccountFixture f;
        f.putRaw(QStringLiteral("USER/u1"), QJsonObject {{"id", "u1"}});
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(QStringLiteral("u1")));
        QVERIFY(!model.isLoggedIn());
        QCOMPARE(f.repair.decodeCalls.size(), 1);
        QCOMPARE(f.repair.decodeCalls.first().teamId, QStringLiteral("1"));
        QCOMPARE(f.repair.decodeCalls.first().kind, FeatureType::user);
        // The listener has to survive the failed decode: it is what brings in the corrected record
        // written further down, with no second call of loadUser.
        QVERIFY(model.hasUserListener());
        QCOMPARE(
            analyticsLines().constLast().value(QStringLiteral("name")).toString(), QStringLiteral("error"));

        f.put(QStringLiteral("USER/u1"), makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        QTRY_COMPARE(model.currentUser().id, QStringLiteral("u1"));
        // The cached copy is read without waiting, so it must already be in place by the time the
        // model shows the user.
        QCOMPARE(f.cache->getCodable<AppUser>(QStringLiteral("savedUserInfo"))->teamId, QStringLiteral("t1"));
    }

    void signOut_data()
    {
        // One flag both arranges the failure and serves as the expected answer: whatever sign-out
        // would clear must still be there exactly when it fails. The listener is the exception and
        // is gone in both rows.
        QTest::addColumn<bool>("fails");
        QTest::newRow("success forgets the user and the saved keys") << false;
        QTest::newRow("failure keeps them") << true;
    }
    void signOut()
    {
        QFETCH(bool, fails);
        AccountFixture f;
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        // Three things are saved for sign-out to clear: the user and the error flag in the
        // settings, and the credential in the keychain.
        f.cache->setCodable(QStringLiteral("savedUserInfo"), makeUser(uid, QString()));
        f.cache->setValue(QStringLiteral("userCreationError"), true);
        f.cache->setCodable(
            QStringLiteral("savedCredential"), SavedCredential {"a@example.org", kPassword, {}});
        // The credential may reach the keychain later than the call that saves it. Without this
        // wait, a credential missing at the end could simply have never arrived, and the success
        // row would pass for the wrong reason.
        QTRY_VERIFY(f.keychain.entries().contains(QStringLiteral("savedCredential")));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));
        if (fails) f.auth.failNextSignOut(Error {ErrorCode::Unavailable, QStringLiteral("no")});

        QCoro::waitFor(model.signOut());
        // The listener is removed even when the sign-out fails, although the user stays logged in.
        QVERIFY(!model.hasUserListener());
        QCOMPARE(model.isLoggedIn(), fails);
        QCOMPARE(f.auth.currentUser().has_value(), fails);
        QCOMPARE(f.settings->contains(QStringLiteral("savedUserInfo")), fails);
        QCOMPARE(f.settings->contains(QStringLiteral("userCreationError")), fails);
        // Removal from the keychain is awaited like the saving. In the failure row the entry is
        // there from the start and the check passes at once.
        QTRY_COMPARE(f.keychain.entries().contains(QStringLiteral("savedCredential")), fails);
    }

    void verifyPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sameUser");
        QTest::addColumn<bool>("verified");
        QTest::newRow("right password") << kPassword << true << true;
        QTest::newRow("wrong password") << "wrong" << true << false;
        // Here the address and the password are both right, but they sign in an account whose id
        // differs from that of the model's user. Accepting it would let one account's password
        // vouch for another.
        QTest::newRow("address of an account with another id") << kPassword << false << false;
    }
    void verifyPassword()
    {
        QFETCH(QString, password);
        QFETCH(bool, sameUser);
        QFETCH(bool, verified);
        AccountFixture f;
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        // The user is set directly instead of loaded, so that its id and address can disagree with
        // the accounts service.
        AppUser user = makeUser(sameUser ? uid : QStringLiteral("someone-else"), QString());
        user.email = QStringLiteral("a@example.org");
        model.setCurrentUser(user);
        QCOMPARE(QCoro::waitFor(model.verifyPassword(password)), verified);
    }

    void deleteAccount_data()
    {
        // "asked" tells whether the backend received a request, "deleted" whether the account is
        // gone. The refused row separates them: one request was made and the account is still
        // there.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("empty password: nothing asked") << "" << QJsonValue("ok") << false << false;
        QTest::newRow("wrong password: nothing asked") << "wrong" << QJsonValue("ok") << false << false;
        QTest::newRow("backend refuses: account kept") << kPassword << QJsonValue("no") << true << false;
        QTest::newRow("backend deletes: the account goes too")
            << kPassword << QJsonValue("ok") << true << true;
    }
    void deleteAccount()
    {
        QFETCH(QString, password);
        QFETCH(QJsonValue, reply);
        QFETCH(bool, asked);
        QFETCH(bool, deleted);
        AccountFixture f;
        BackendParts backend;
        // The client must be attached before the context is taken below, or the model would delete
        // the account itself without asking the backend.
        backend.attach(f);
        backend.server.on("GET", "/v1/user/deleteMyself", CannedReply::json(reply));
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));

        QCOMPARE(QCoro::waitFor(model.deleteAccount(password)), deleted);
        // The number of requests shows that the password is checked first: with an empty or wrong
        // one, not even a refused request reaches the server.
        QCOMPARE(backend.server.requestsTo("GET", "/v1/user/deleteMyself").size(), asked ? 1 : 0);
        // Signing in again with the right password is the test of whether the account still
        // exists. It succeeds in the three rows where deletion was turned down.
        const auto signIn = QCoro::waitFor(f.auth.signIn(QStringLiteral("a@example.org"), kPassword));
        QCOMPARE(signIn.hasValue(), !deleted);
    }

    void deleteAccountTearsDownOnlyAnAccountThatGoes_data()
    {
        // The rows cross two ways of deleting, with and without a backend, with the reasons to
        // stop. In each of them the teardown must run exactly when the account really goes,
        // because a user whose deletion was refused goes on working with the store.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("backendConfigured");
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("tornDown");
        QTest::newRow("no backend configured: the program deletes it, torn down first")
            << kPassword << false << QJsonValue("ok") << true;
        QTest::newRow("no backend configured, wrong password: nothing torn down")
            << "wrong" << false << QJsonValue("ok") << false;
        QTest::newRow("backend refuses: nothing torn down") << kPassword << true << QJsonValue("no") << false;
        QTest::newRow("wrong password: nothing torn down") << "wrong" << true << QJsonValue("ok") << false;
        QTest::newRow("backend deletes: torn down while the account still exists")
            << kPassword << true << QJsonValue("ok") << true;
    }
    void deleteAccountTearsDownOnlyAnAccountThatGoes()
    {
        QFETCH(QString, password);
        QFETCH(bool, backendConfigured);
        QFETCH(QJsonValue, reply);
        QFETCH(bool, tornDown);
        AccountFixture f;
        BackendParts backend;
        // Left unattached, the fixture's client stays null and the model deletes the account on
        // its own. The canned reply below is then never requested, so its value in those rows does
        // not matter.
        if (backendConfigured) backend.attach(f);
        backend.server.on("GET", "/v1/user/deleteMyself", CannedReply::json(reply));
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));

        int teardowns = 0;
        bool signedInDuringTeardown = false;
        // The callback is a coroutine that refers to locals of this test. That holds because
        // waitFor runs the deletion to its end before the statement is over.
        const bool deleted = QCoro::waitFor(model.deleteAccount(password, [&]() -> QCoro::Task<void> {
            ++teardowns;
            // This has to be noted inside the callback: once deleteAccount returns, a deleted
            // account is signed out and the order could no longer be seen.
            signedInDuringTeardown = f.auth.currentUser().has_value();
            co_return;
        }));
        QCOMPARE(deleted, tornDown);
        QCOMPARE(teardowns, tornDown ? 1 : 0);
        // In the rows without teardown the callback never runs, so the flag keeps its initial
        // false.
        QCOMPARE(signedInDuringTeardown, tornDown);
    }

    // Without a backend the program does what the hosted deletion did: the account leaves its team,
    // its user record goes, and then the account; a wrong password changes nothing.
    void deleteAccountWithoutBackend_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("the right password") << kPassword << true;
        QTest::newRow("a wrong password") << "wrong" << false;
    }
    // No BackendParts here, so the context carries a null client. The user joins as an ordinary
    // member of a team led by someone else, since the test is about a member leaving and not about
    // a team losing its leader.
    void deleteAccountWithoutBackend()
    {
        QFETCH(QString, password);
        QFETCH(bool, deleted);
        AccountFixture f;
        const QString uid
            = f.signUp(QStringLiteral("a@example.org"), QStringLiteral("t1"), QStringLiteral("member"));
        AppTeam team = makeTeam(QStringLiteral("t1"), {QStringLiteral("lead"), uid});
        team.teamLeader = QStringLiteral("lead");
        f.put(QStringLiteral("TEAM/t1"), team);
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));

        QCOMPARE(QCoro::waitFor(model.deleteAccount(password)), deleted);
        const QJsonArray members
            = f.document(QStringLiteral("TEAM/t1")).value(QStringLiteral("member")).toArray();
        // With the right password the list goes from lead and uid to lead alone: the other member
        // must remain. With a wrong one the list keeps both, in the same order.
        QCOMPARE(members, deleted ? QJsonArray {"lead"} : QJsonArray({"lead", uid}));
        // An empty object stands for a record that is gone, so this one comparison covers both
        // rows.
        QCOMPARE(f.document(QStringLiteral("USER/") + uid).isEmpty(), deleted);
        const auto signIn = QCoro::waitFor(f.auth.signIn(QStringLiteral("a@example.org"), kPassword));
        QCOMPARE(signIn.hasValue(), !deleted);
    }

    // Follows one sign-up through everything it leaves behind: the account, the stored record, the
    // model, the cached user and the saved credential. A second fixture then tries an address that
    // is taken.
    void signUpThroughTheModel()
    {
        AccountFixture f;
        UserModel model(f.context());
        const Result<AppUser> created = QCoro::waitFor(model.signUp(
            QStringLiteral("Anna@Example.org"), kPassword, QStringLiteral("Anna"), StoreFixture::now));
        QVERIFY2(created, qPrintable(created ? QString() : created.error().message));
        // The account is made under the lower-case address; the record keeps it as typed.
        QCOMPARE(f.auth.currentUser()->email, QStringLiteral("anna@example.org"));
        QCOMPARE(created->email, QStringLiteral("Anna@Example.org"));
        QCOMPARE(created->name, QStringLiteral("Anna"));
        QCOMPARE(created->userCreatTime, StoreFixture::now);
        // The expected key is the SHA-1 of the account id's UTF-8 bytes, written as 40 hex digits.
        // It depends on nothing but the id, so the same account gives the same key again.
        QCOMPARE(created->bindKey,
            QString::fromLatin1(
                QCryptographicHash::hash(created->id.toUtf8(), QCryptographicHash::Sha1).toHex()));
        // The returned record and the stored document must match field by field, so the caller can
        // go on with the result without reading it back.
        QCOMPARE(f.document(QStringLiteral("USER/") + created->id), QJsonObject(toJson(*created)));
        QCOMPARE(model.currentUser(), *created);
        QCOMPARE(f.cache->getCodable<AppUser>(QStringLiteral("savedUserInfo")), std::optional(*created));
        // The credential keeps the address as it was typed, like the record does, and may arrive
        // in the keychain a little later than the rest.
        QTRY_COMPARE(
            f.savedCredential(), (std::optional(SavedCredential {"Anna@Example.org", kPassword, {}})));

        // A taken address: the service's refusal, nothing kept.
        AccountFixture other;
        (void)QCoro::waitFor(other.auth.createUser(QStringLiteral("ben@example.org"), kPassword));
        UserModel second(other.context());
        const Result<AppUser> refused = QCoro::waitFor(second.signUp(
            QStringLiteral("Ben@Example.org"), kPassword, QStringLiteral("Ben"), StoreFixture::now));
        QVERIFY(!refused);
        QVERIFY(!refused.error().message.isEmpty());
        QVERIFY(!second.isLoggedIn());
        QVERIFY(!other.settings->contains(QStringLiteral("savedUserInfo")));
    }

    // The steps build on one another: a failed sign-in, a reset with a wrong code and then the
    // right one, and finally sign-ins with the old and the new password.
    void signInAndResetThroughTheModel()
    {
        AccountFixture f;
        (void)QCoro::waitFor(f.auth.createUser(QStringLiteral("anna@example.org"), kPassword));
        (void)f.auth.signOut();
        UserModel model(f.context());
        QVERIFY(!QCoro::waitFor(model.signIn(QStringLiteral("Anna@Example.org"), QStringLiteral("wrong"))));
        // A refused sign-in must not leave its wrong password behind as the saved credential.
        QVERIFY(!f.savedCredential());

        QVERIFY(QCoro::waitFor(model.sendPasswordReset(QStringLiteral("anna@example.org"))));
        // The in-memory accounts keep the last code for an address, which takes the place of
        // reading it from a mail.
        const QString code = f.auth.lastResetCode(QStringLiteral("anna@example.org"));
        QVERIFY(!code.isEmpty());
        // The wrong code is tried before the right one on purpose: a failed attempt must not use
        // up the code that was sent.
        QVERIFY(!QCoro::waitFor(model.confirmPasswordReset(
            QStringLiteral("anna@example.org"), QStringLiteral("not-the-code"), QStringLiteral("new-pass"))));
        QVERIFY(QCoro::waitFor(model.confirmPasswordReset(
            QStringLiteral("anna@example.org"), code, QStringLiteral("new-pass"))));

        // After the reset the old password has to stop working. This is tried before the
        // successful sign-in below, which is the one that saves a credential.
        QVERIFY(!QCoro::waitFor(model.signIn(QStringLiteral("anna@example.org"), kPassword)));
        QVERIFY(QCoro::waitFor(model.signIn(QStringLiteral("Anna@Example.org"), QStringLiteral("new-pass"))));
        QVERIFY(f.auth.currentUser());
        QTRY_COMPARE(
            f.savedCredential(), (std::optional(SavedCredential {"Anna@Example.org", "new-pass", {}})));
    }

    // With no accounts service in the context, each of the four operations must answer with the
    // same readable error instead of using the null pointer.
    void accountOperationsWithoutAccountsService()
    {
        AccountFixture f;
        StoreContext context = f.context();
        context.auth = nullptr;
        UserModel model(context);
        const QString unavailable = QStringLiteral("账户服务不可用");
        QCOMPARE(QCoro::waitFor(model.signUp(u"a@example.org"_s, kPassword, u"A"_s, 1)).error().message,
            unavailable);
        QCOMPARE(QCoro::waitFor(model.signIn(u"a@example.org"_s, kPassword)).error().message, unavailable);
        QCOMPARE(QCoro::waitFor(model.sendPasswordReset(u"a@example.org"_s)).error().message, unavailable);
        QCOMPARE(
            QCoro::waitFor(model.confirmPasswordReset(u"a@example.org"_s, u"1"_s, u"p"_s)).error().message,
            unavailable);
    }

    void updateAvatar_data()
    {
        QTest::addColumn<QString>("signedIn");
        // The user the upload was begun for, which need not be the one signed in when it ends.
        QTest::addColumn<QString>("pictureOf");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("stored");
        QTest::newRow("the signed-in user's picture") << "u1"
                                                      << "u1" << false << true;
        QTest::newRow("demo account") << "demo"
                                      << "demo" << false << false;
        QTest::newRow("someone signed in since the upload began") << "u2"
                                                                  << "u1" << false << false;
        QTest::newRow("refused write shows nothing") << "u1"
                                                     << "u1" << true << false;
    }
    void updateAvatar()
    {
        QFETCH(QString, signedIn);
        QFETCH(QString, pictureOf);
        QFETCH(bool, writeFails);
        QFETCH(bool, stored);
        AccountFixture f;
        // All three records exist in every row, so an avatar missing at the end means the update
        // was refused and not that there was no document to write to.
        for (const QString &id : {u"u1"_s, u"u2"_s, u"demo"_s})
            f.put(QStringLiteral("USER/") + id, makeUser(id, QStringLiteral("t1")));
        if (writeFails) f.backend->failing << QStringLiteral("USER/");
        UserModel model(f.context());
        model.setCurrentUser(makeUser(signedIn, QStringLiteral("t1")));
        const QString address = QStringLiteral("https://pictures.example.org/u1.jpg");

        // updateAvatar answers directly and needs no waiting. The result, the stored record and
        // the model must agree: a picture that was not written must not be shown either.
        QCOMPARE(bool(model.updateAvatar(pictureOf, address)), stored);
        QCOMPARE(f.document(QStringLiteral("USER/") + pictureOf).value(QStringLiteral("avatar")).toString(),
            stored ? address : QString());
        QCOMPARE(model.currentUser().avatar, stored ? address : QString());
    }

    void updateProfile_data()
    {
        QTest::addColumn<QString>("userId"); // "uid" stands for the account's id
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("hasSavedCredential");
        QTest::addColumn<bool>("refusePasswordChange");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        // An empty text differs from "-": it means that a credential was saved whose password is
        // empty.
        QTest::addColumn<QString>("savedPass"); // "-" when the saved credential is unchanged
        QTest::addColumn<QString>("password"); // the one that signs in afterwards

        const QString done = QStringLiteral("更新成功");
        const QString retry = QStringLiteral("请稍后重试");
        const QString demo = QStringLiteral("demo账户无法修改资料");
        QTest::newRow("demo account") << "demo"
                                      << ""
                                      << "" << true << false << false << false << demo << "-" << kPassword;
        // An empty user id is turned away with the same message as the demo account, before the
        // passwords are considered.
        QTest::newRow("signed out") << "" << kPassword << "new-pw" << true << false << false << false << demo
                                    << "-" << kPassword;
        // A password change needs both passwords. With one of them alone, in this row and the
        // next, just the profile is written, and the credential keeps the password it had,
        // saved-pw.
        QTest::newRow("old password alone: profile only")
            << "uid" << kPassword << "" << true << false << false << true << done << "saved-pw" << kPassword;
        QTest::newRow("new password alone: profile only")
            << "uid"
            << ""
            << "new-pw" << true << false << false << true << done << "saved-pw" << kPassword;
        // With no credential saved before, there is no old password to carry over. The update
        // still saves one, holding the address and an empty password.
        QTest::newRow("profile only without saved credential")
            << "uid"
            << ""
            << "" << false << false << false << true << done << "" << kPassword;
        QTest::newRow("wrong old password") << "uid"
                                            << "wrong"
                                            << "new-pw" << true << false << false << false << "原密码错误"
                                            << "-" << kPassword;
        QTest::newRow("both right: password changed")
            << "uid" << kPassword << "new-pw" << true << false << false << true << done << "new-pw"
            << "new-pw";
        // The old password is right here and the service itself refuses. The profile must stay
        // unwritten as well, so the name and the password are never changed one without the other
        // in this row.
        QTest::newRow("password change refused")
            << "uid" << kPassword << "new-pw" << true << true << false << false << retry << "-" << kPassword;
        QTest::newRow("profile write fails")
            << "uid"
            << ""
            << "" << true << false << true << false << retry << "-" << kPassword;
    }
    // Every row edits the name. The checks then ask, for the model, the stored record, the saved
    // credential and the account, whether it took the new state or kept the old one.
    void updateProfile()
    {
        QFETCH(QString, userId);
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(bool, hasSavedCredential);
        QFETCH(bool, refusePasswordChange);
        QFETCH(bool, writeFails);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QString, savedPass);
        QFETCH(QString, password);
        AccountFixture f;
        // These accounts replace the fixture's own in the context below, because the refusal can
        // be arranged on them alone. The final sign-in has to ask them too.
        RefusingAuth accounts;
        accounts.refusePasswordChange = refusePasswordChange;
        const QString email = QStringLiteral("a@example.org");
        const QString uid = QCoro::waitFor(accounts.createUser(email, kPassword))->uid;
        // The id of the account is known at run time only, so the table uses the word uid in its
        // place.
        if (userId == u"uid") userId = uid;
        AppUser current = makeUser(userId, QStringLiteral("t1"));
        current.email = email;
        // Without an id there is no document path to write to; the signed-out row therefore has no
        // record, and the check of the stored name is skipped for it as well.
        if (!userId.isEmpty()) f.put(QStringLiteral("USER/") + userId, current);
        const SavedCredential before {email, QStringLiteral("saved-pw"), {}};
        if (hasSavedCredential) f.cache->setCodable(QStringLiteral("savedCredential"), before);
        StoreContext context = f.context();
        context.auth = &accounts;
        UserModel model(context);
        model.setCurrentUser(current);
        if (writeFails) f.backend->failing << QStringLiteral("USER/");

        AppUser edited = current;
        edited.name = QStringLiteral("新名字");
        const UserModel::ProfileResult result
            = QCoro::waitFor(model.updateProfile(edited, oldPassword, newPassword));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.message, message);
        // The model takes the edited user whole or keeps the previous one whole, in step with the
        // stored name checked next.
        QCOMPARE(model.currentUser(), ok ? edited : current);
        if (!userId.isEmpty())
            QCOMPARE(f.document(QStringLiteral("USER/") + userId).value(QStringLiteral("name")).toString(),
                ok ? edited.name : current.name);
        // Gives a pending save to the keychain the chance to finish before the credential is read.
        // The read below does not wait for a change, because in several rows none may come.
        QCoreApplication::processEvents();
        const std::optional<SavedCredential> saved = f.savedCredential();
        // For "-" the credential must equal what was there before the update, which is nothing at
        // all if the row started without one.
        if (savedPass == u"-")
            QCOMPARE(saved, hasSavedCredential ? std::optional(before) : std::nullopt);
        else
            QCOMPARE(saved, std::optional(SavedCredential {email, savedPass, {}}));
        // A sign-in with the expected password shows which one is in force: new-pw when the change
        // went through, and the original in all the other rows.
        QVERIFY(QCoro::waitFor(accounts.signIn(email, password)));
    }

    // The password must never reach the settings file, not even as a substitute when there is no
    // keychain to hold it.
    void savedCredentialStaysInTheKeychain_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("kept in the keychain") << true;
        QTest::newRow("no keychain: nothing kept") << false;
    }
    void savedCredentialStaysInTheKeychain()
    {
        QFETCH(bool, keychain);
        AccountFixture f;
        f.keychain.setAvailable(keychain);
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));
        // Changing the password makes the model save a credential. The update has to succeed
        // without a keychain too: losing the saved password is not an error for the user.
        const auto result
            = QCoro::waitFor(model.updateProfile(model.currentUser(), kPassword, QStringLiteral("n")));
        QVERIFY(result.ok);
        QCoreApplication::processEvents();
        // Writes pending settings out, so that the file read below holds everything the settings
        // object does.
        f.settings->sync();
        QVERIFY(!f.settings->contains(QStringLiteral("savedCredential")));
        QFile file(f.settings->fileName());
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("\"pass\""));
        // The keychain is made available again so its entries can be looked at. What counts is
        // whether anything got in while it was away.
        f.keychain.setAvailable(true);
        QCOMPARE(f.keychain.entries().contains(QStringLiteral("savedCredential")), keychain);
    }

    // ---- presence and push token -----------------------------------------------------------------------

    void presenceFollowsSignInAndOut()
    {
        // Follows one user from sign-in to sign-out and compares three views of being online: the
        // model, the user record, and the connection list of the presence service.
        AccountFixture f;
        presence::Presence presence(f.db.get());
        FakeMessaging messaging;
        // Both services have to be set before the context is taken, since it copies the pointers.
        f.presence = &presence;
        f.messaging = &messaging;
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());

        QCoro::waitFor(model.loadUser(uid));
        // Going online happens after loadUser has returned, so it is awaited. Once the model says
        // online, the token and the online mark must already be in the record, because they are
        // read without further waiting.
        QTRY_VERIFY(model.isOnline());
        const QJsonObject stored = f.document(QStringLiteral("USER/") + uid);
        QCOMPARE(stored.value(QStringLiteral("pushToken")).toString(), QStringLiteral("push-token-1"));
        QCOMPARE(stored.value(QStringLiteral("online")).toObject().value(QStringLiteral("online")),
            QJsonValue(true));
        QCOMPARE(f.connections(uid).size(), 1);
        // The presence service was made with default options and not with the fixture's fixed
        // clock, so it is asked with the present time.
        QVERIFY(presence::Presence::isOnline(f.db.get(), uid, nowSeconds()));

        QCoro::waitFor(model.signOut());
        QVERIFY(!model.isOnline() && !model.hasOnlineObserver());
        // Nothing is awaited from here on: by the time signOut returns, the connection must be
        // gone and the record must say offline. Later the account would no longer be signed in to
        // write it.
        QVERIFY(f.connections(uid).isEmpty());
        QCOMPARE(f.document(QStringLiteral("USER/") + uid)
                     .value(QStringLiteral("online"))
                     .toObject()
                     .value(QStringLiteral("online")),
            QJsonValue(false));
    }

    void presenceWithoutTokenWritesNothing()
    {
        AccountFixture f;
        presence::Presence presence(f.db.get());
        FakeMessaging messaging;
        // The service is there but has no token to give. The user record must then stay untouched,
        // with neither a token nor an online mark.
        messaging.nextToken.reset();
        f.presence = &presence;
        f.messaging = &messaging;
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));
        // Waits for the request and then runs the pending events, so that a write following the
        // failed token would have happened before its absence is checked.
        QTRY_COMPARE(messaging.requests, 1);
        QCoreApplication::processEvents();
        QVERIFY(!model.isOnline());
        const QJsonObject stored = f.document(QStringLiteral("USER/") + uid);
        QVERIFY(!stored.contains(QStringLiteral("pushToken")) && !stored.contains(QStringLiteral("online")));
        // The connection itself does not depend on the token and is registered all the same.
        QCOMPARE(f.connections(uid).size(), 1);
    }

    void presenceKeepsOneObserverAcrossReconnection()
    {
        AccountFixture f;
        presence::Presence::Options options;
        // A short heartbeat makes the service notice the failing database within the time QTRY
        // waits.
        options.heartbeat = 20ms;
        presence::Presence presence(f.db.get(), options);
        FakeMessaging messaging;
        f.presence = &presence;
        f.messaging = &messaging;
        const QString uid = f.signUp(QStringLiteral("a@example.org"));
        UserModel model(f.context());
        QCoro::waitFor(model.loadUser(uid));
        // The user is loaded twice to see whether the first observer is replaced. The token was
        // requested once per load, which makes two, yet there must be a single connection.
        QCoro::waitFor(model.loadUser(uid));
        QTRY_VERIFY(model.isOnline());
        QCOMPARE(messaging.requests, 2);
        QCOMPARE(f.connections(uid).size(), 1);
        const QString first = f.connections(uid).first();

        // The heartbeat cannot reach the database: the user shows offline, then a fresh connection.
        f.backend->failing << QStringLiteral("presence/");
        // The failure is limited to the presence paths. The user record can still be written, and
        // that is how the offline mark checked next gets there.
        QTRY_VERIFY(!model.isOnline());
        QCOMPARE(f.document(QStringLiteral("USER/") + uid)
                     .value(QStringLiteral("online"))
                     .toObject()
                     .value("online"),
            QJsonValue(false));
        f.backend->failing.clear();
        QTRY_VERIFY(model.isOnline());
        // Coming back adds one request to the earlier two. An observer left over from the first
        // load would have asked for a token as well and raised the count further.
        QCOMPARE(messaging.requests, 3);
        const QStringList now = f.connections(uid);
        QCOMPARE(now.size(), 1);
        // The connection is a new one and not the old one revived, so the list has one entry again
        // but with another id.
        QVERIFY(now.first() != first);
    }

    // ---- team model ------------------------------------------------------------------------------------

    void teamLogin_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<bool>("listener");
        QTest::newRow("member: published and followed") << "u1"
                                                        << "t1" << true;
        // The listener stays on even though no team was found, so a team that lists the user later
        // can still be noticed.
        QTest::newRow("no team lists the user: followed all the same") << "u9"
                                                                       << "" << true;
        QTest::newRow("empty uid: nothing") << ""
                                            << "" << false;
    }
    void teamLogin()
    {
        QFETCH(QString, uid);
        QFETCH(QString, teamId);
        QFETCH(bool, listener);
        AccountFixture f;
        f.put(QStringLiteral("TEAM/t1"), leadTeam(QStringLiteral("t1"), QStringLiteral("u1"), {"u1"}));
        TeamModel model(f.context());
        // Logging in twice must end in the same state as logging in once.
        QCoro::waitFor(model.teamLogin(uid));
        QCoro::waitFor(model.teamLogin(uid));
        QCOMPARE(model.team().id, teamId);
        QCOMPARE(model.hasTeamListener(), listener);
    }

    void findMemberByKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found");
        // Only the first row finds somebody. A user who already has a team gives the same empty
        // result as an unknown key, so the caller cannot tell the two apart from the answer.
        QTest::newRow("user without a team") << "key-free"
                                             << "free";
        QTest::newRow("user with a team") << "key-taken"
                                          << "";
        QTest::newRow("unknown key") << "key-none"
                                     << "";
    }
    void findMemberByKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, found);
        AccountFixture f;
        for (const auto &[id, teamId] : {std::pair {"free", ""}, std::pair {"taken", "t1"}}) {
            AppUser user = makeUser(QString::fromLatin1(id), QString::fromLatin1(teamId));
            user.bindKey = QStringLiteral("key-") + user.id;
            f.put(QStringLiteral("USER/") + user.id, user);
        }
        TeamModel model(f.context());
        QCOMPARE(QCoro::waitFor(model.findMemberByKey(key)).id, found);
    }

    void updateTeamField_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("written");
        // The rows differ in how deep the key reaches: teamName sits at the top of the document,
        // preference.lastUsedRate one level down.
        QTest::newRow("top-level field") << "t1"
                                         << "teamName" << true;
        QTest::newRow("dotted key reaches one nested field") << "t1"
                                                             << "preference.lastUsedRate" << true;
        QTest::newRow("no team: nothing written") << ""
                                                  << "teamName" << false;
    }
    void updateTeamField()
    {
        QFETCH(QString, teamId);
        QFETCH(QString, key);
        QFETCH(bool, written);
        AccountFixture f;
        const AppTeam team = leadTeam(QStringLiteral("t1"), QStringLiteral("u1"), {"u1"});
        f.put(QStringLiteral("TEAM/t1"), team);
        TeamModel model(f.context());
        // The stored team is t1 in every row; what varies is the team the model believes it has.
        // In the last row that id is empty, and the stored document must not change.
        model.setTeam(leadTeam(teamId, QStringLiteral("u1"), {"u1"}));
        QCOMPARE(bool(model.updateTeamField(key, QStringLiteral("BOC"))), written);
        const Result<docdb::DocumentSnapshot> stored = f.db->document(QStringLiteral("TEAM/t1")).get();
        // The snapshot's get takes the same dotted key as the update, so one check serves both
        // depths. The seeded name is Atelier, so finding BOC there means the write arrived.
        QCOMPARE(stored->get(key) == QJsonValue(QStringLiteral("BOC")), written);
        // A neighbour inside preference must survive. Writing preference as a whole, instead of
        // the one nested field, would lose the two statuses seeded by makeTeam.
        QCOMPARE(stored->get(QStringLiteral("preference.shippingStatus")).toArray(),
            QJsonArray::fromStringList(team.preference.shippingStatus));
    }

    void loadColleagues_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QStringList>("collegue");
        QTest::newRow("the members") << "t1" << QStringList {"u1", "u2"};
        QTest::newRow("demo team queries nothing") << "demo" << QStringList {"kept"};
        QTest::newRow("no team queries nothing") << "" << QStringList {"kept"};
    }
    void loadColleagues()
    {
        QFETCH(QString, teamId);
        QFETCH(QStringList, collegue);
        AccountFixture f;
        // All three users name t1 in their own records, but the team lists just u1 and u2. The
        // colleagues must come from the member list, so u3 may not appear.
        for (const char *id : {"u1", "u2", "u3"})
            f.put(QStringLiteral("USER/") + QLatin1String(id), makeUser(QString::fromLatin1(id), "t1"));
        TeamModel model(f.context());
        // A user who is in no team marks the list: if it is still there afterwards, the call left
        // the list alone rather than emptying it.
        model.setCollegue({makeUser(QStringLiteral("kept"), QString())});
        model.setTeam(leadTeam(teamId, QStringLiteral("u1"), {"u1", "u2"}));
        QCoro::waitFor(model.loadColleagues());
        QStringList ids = idsOf(model.collegue());
        // The order in which the users come back is not part of what is tested.
        ids.sort();
        QCOMPARE(ids, collegue);
    }

    void bindMember_data()
    {
        QTest::addColumn<QString>("acting");
        QTest::addColumn<QString>("memberId");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<int>("outcome");
        QTest::newRow("the leader binds a free user") << "lead"
                                                      << "free" << false << int(BindOutcome::Bound);
        QTest::newRow("a member may not") << "m1"
                                          << "free" << false << int(BindOutcome::Refused);
        QTest::newRow("nobody signed in") << ""
                                          << "free" << false << int(BindOutcome::Refused);
        QTest::newRow("no id") << "lead"
                               << "" << false << int(BindOutcome::NoUser);
        // Joined to USER/, this id would give USER/free/Sub/x, a document below another user's
        // record. It is turned away like an empty id, before any path is built from it and
        // written.
        QTest::newRow("an id naming a path below") << "lead"
                                                   << "free/Sub/x" << false << int(BindOutcome::NoUser);
        // Just the team write is made to fail, but the user record must stay unchanged as well.
        // Otherwise the user would name a team that does not list him.
        QTest::newRow("a refused write writes neither record") << "lead"
                                                               << "free" << true << int(BindOutcome::Failed);
    }
    void bindMember()
    {
        QFETCH(QString, acting);
        QFETCH(QString, memberId);
        QFETCH(bool, writeFails);
        QFETCH(int, outcome);
        AccountFixture f;
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        f.put(QStringLiteral("USER/free"), makeUser(QStringLiteral("free"), QString()));
        if (writeFails) f.backend->failing << QStringLiteral("TEAM/");
        TeamModel model(f.context());
        model.setTeam(leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        // Who may bind is decided by the signed-in account. The model's team is the same in every
        // row, and the outcome changes with the acting user.
        f.actAs(acting);

        QCOMPARE(int(QCoro::waitFor(model.bindMember(memberId))), outcome);
        const bool bound = outcome == int(BindOutcome::Bound);
        // A bound user is added at the end of the list and the existing members keep their places.
        const QJsonArray members = bound ? QJsonArray {"lead", "m1", "free"} : QJsonArray {"lead", "m1"};
        QCOMPARE(f.document(QStringLiteral("TEAM/t1")).value(QStringLiteral("member")).toArray(), members);
        const QJsonObject user = f.document(QStringLiteral("USER/free"));
        // Both sides change together: the list gains the user, and the user's record gains the
        // team id and the role of member.
        QCOMPARE(user.value(QStringLiteral("teamId")).toString(), bound ? u"t1"_s : QString());
        QCOMPARE(user.value(QStringLiteral("role")).toString(), bound ? u"member"_s : QString());
    }

    void transferLeadership_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("acting");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("written");
        // Leadership can pass from the present leader to somebody in the member list. Each of the
        // other rows breaks one condition: the acting user, the target, or the team itself.
        QTest::newRow("leader hands over to a member") << "t1"
                                                       << "lead"
                                                       << "m1" << true;
        QTest::newRow("a member cannot") << "t1"
                                         << "m1"
                                         << "m1" << false;
        QTest::newRow("not a member") << "t1"
                                      << "lead"
                                      << "stranger" << false;
        QTest::newRow("nobody signed in") << "t1"
                                          << ""
                                          << "m1" << false;
        QTest::newRow("no team") << ""
                                 << "lead"
                                 << "m1" << false;
    }
    void transferLeadership()
    {
        QFETCH(QString, teamId);
        QFETCH(QString, acting);
        QFETCH(QString, target);
        QFETCH(bool, written);
        AccountFixture f;
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        TeamModel model(f.context());
        // The stored team stays t1 even in the row without a team, so the check at the end can
        // show that nothing was written to it.
        model.setTeam(leadTeam(teamId, QStringLiteral("lead"), {"lead", "m1"}));
        f.actAs(acting);
        QCOMPARE(QCoro::waitFor(model.transferLeadership(target)), written);
        QCOMPARE(f.document(QStringLiteral("TEAM/t1")).value(QStringLiteral("teamLeader")).toString(),
            written ? target : QStringLiteral("lead"));
    }

    // Covers the way a change returns: the transfer writes to the database, and the model and the
    // cache follow when the listener is called.
    void listenerPublishesNewLeader()
    {
        AccountFixture f;
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        TeamModel model(f.context());
        f.actAs(QStringLiteral("lead"));
        QCoro::waitFor(model.teamLogin(QStringLiteral("lead")));
        QVERIFY(QCoro::waitFor(model.transferLeadership(QStringLiteral("m1"))));
        // This is checked before any events run. The model still has the old leader because
        // transferLeadership changes the document and not the model's own copy.
        QCOMPARE(model.team().teamLeader, QStringLiteral("lead")); // the listener brings the change
        QTRY_COMPARE(model.team().teamLeader, QStringLiteral("m1"));
        QCOMPARE(f.cache->getCodable<AppTeam>(QStringLiteral("team"))->teamLeader, QStringLiteral("m1"));
    }

    void listenerWithdrawsATeamThatNoLongerListsTheUser_data()
    {
        QTest::addColumn<QStringList>("membersAfter");
        // In both rows the document still exists under the same id. What ends the membership is
        // that m1 is missing from the list.
        QTest::newRow("the team was wiped") << QStringList {};
        QTest::newRow("the user was removed") << QStringList {"lead"};
    }
    void listenerWithdrawsATeamThatNoLongerListsTheUser()
    {
        QFETCH(QStringList, membersAfter);
        AccountFixture f;
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        TeamModel model(f.context());
        f.actAs(QStringLiteral("m1"));
        QCoro::waitFor(model.teamLogin(QStringLiteral("m1")));
        // The cached team must be there first; otherwise its absence further down would not show
        // that it was withdrawn.
        QTRY_VERIFY(f.cache->getCodable<AppTeam>(QStringLiteral("team")));
        QCOMPARE(model.team().id, QStringLiteral("t1"));

        f.put(
            QStringLiteral("TEAM/t1"), leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), membersAfter));
        // The model falls back to an empty team, and the cached copy must be gone by then too, so
        // that the next start does not bring back a team the user has left.
        QTRY_COMPARE(model.team().id, QString());
        QVERIFY(!f.cache->getCodable<AppTeam>(QStringLiteral("team")));
        // A team that lists the user again is published again.
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        // The listener must outlive the withdrawal, because no new login takes place between the
        // two writes.
        QTRY_COMPARE(model.team().id, QStringLiteral("t1"));
    }

    void removeMember_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("acting");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("targetTeam");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("targetTeamAfter");
        QTest::newRow("leader removes a member, whose record leaves the team") << "t1"
                                                                               << "lead"
                                                                               << "m1"
                                                                               << "t1" << false << true << "";
        // The member leaves the list of t1, but his own record already names t9. Clearing it would
        // throw him out of a team this leader has nothing to do with.
        QTest::newRow("a record naming another team is left alone") << "t1"
                                                                    << "lead"
                                                                    << "m1"
                                                                    << "t9" << false << true << "t9";
        QTest::newRow("a member cannot remove") << "t1"
                                                << "m2"
                                                << "m1"
                                                << "t1" << false << false << "t1";
        QTest::newRow("the leader cannot remove himself") << "t1"
                                                          << "lead"
                                                          << "lead"
                                                          << "t1" << false << false << "t1";
        // The stranger's own record names t1 but the team does not list him. The member list
        // decides, so nothing is removed.
        QTest::newRow("not a member") << "t1"
                                      << "lead"
                                      << "stranger"
                                      << "t1" << false << false << "t1";
        QTest::newRow("no team") << ""
                                 << "lead"
                                 << "m1"
                                 << "t1" << false << false << "t1";
        // The team write is refused, and the member's record must keep its team id as well: either
        // both change or neither does.
        QTest::newRow("failed write changes nothing") << "t1"
                                                      << "lead"
                                                      << "m1"
                                                      << "t1" << true << false << "t1";
    }
    void removeMember()
    {
        QFETCH(QString, teamId);
        QFETCH(QString, acting);
        QFETCH(QString, target);
        QFETCH(QString, targetTeam);
        QFETCH(bool, writeFails);
        QFETCH(bool, removed);
        QFETCH(QString, targetTeamAfter);
        AccountFixture f;
        const QStringList members {"lead", "m1", "m2"};
        f.put(QStringLiteral("TEAM/t1"), leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), members));
        for (const QString &id : {u"lead"_s, u"m1"_s, u"m2"_s, u"stranger"_s}) {
            // The target gets the team of the row, and the others belong to t1. All four records
            // exist, so an unchanged team id is a real value and not a missing document.
            AppUser user = makeUser(id, id == target ? targetTeam : QStringLiteral("t1"));
            user.role = id == u"lead" ? QStringLiteral("admin") : QStringLiteral("member");
            user.bindKey = QStringLiteral("key-") + id;
            f.put(QStringLiteral("USER/") + id, user);
        }
        if (writeFails) f.backend->failing << QStringLiteral("TEAM/");
        TeamModel model(f.context());
        model.setTeam(leadTeam(teamId, QStringLiteral("lead"), members));
        f.actAs(acting);

        QCOMPARE(QCoro::waitFor(model.removeMember(target)), removed);
        QStringList expected = members;
        // From lead, m1 and m2, removing m1 leaves lead and m2. In refused rows the expected list
        // stays as seeded.
        if (removed) expected.removeAll(target);
        QCOMPARE(f.document(QStringLiteral("TEAM/t1")).value(QStringLiteral("member")).toArray(),
            QJsonArray::fromStringList(expected));
        const QJsonObject record = f.document(QStringLiteral("USER/") + target);
        QCOMPARE(record.value(QStringLiteral("teamId")).toString(), targetTeamAfter);
        // Holds for the first row alone, where the record has left its team. The role has to go
        // along with the team id, and the key must find the user again, which requires an empty
        // team id.
        if (targetTeamAfter.isEmpty()) {
            QCOMPARE(record.value(QStringLiteral("role")).toString(), QString());
            // The removed member can be bound to a team again.
            QCOMPARE(QCoro::waitFor(model.findMemberByKey(QStringLiteral("key-") + target)).id, target);
        }
    }

    // ---- team dissolution ------------------------------------------------------------------------------

    void deleteTeamRefused_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("acting");
        // Two kinds of refusal are mixed: a person without the right to dissolve the team, and a
        // team that cannot be dissolved at all, even by its leader.
        QTest::newRow("a member who is not the leader") << "t1"
                                                        << "m1";
        QTest::newRow("demo team") << "demo"
                                   << "lead";
        QTest::newRow("no team") << ""
                                 << "lead";
        QTest::newRow("nobody signed in") << "t1"
                                          << "";
    }
    void deleteTeamRefused()
    {
        QFETCH(QString, teamId);
        QFETCH(QString, acting);
        // Declared before the fixture so that it outlives the store, which holds a scheduler taken
        // from it. The scheduler has to be set before makeStore, which copies it.
        testsupport::VirtualTimers timers; // the toasts stay up while the test looks
        AccountFixture f;
        f.schedule = timers.scheduler();
        const AppTeam stored = leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"});
        f.put(QStringLiteral("TEAM/t1"), stored);
        f.put(QStringLiteral("USER/m1"), makeUser(QStringLiteral("m1"), QStringLiteral("t1")));
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(leadTeam(teamId, QStringLiteral("lead"), {"lead", "m1"}));
        store.user()->setCurrentUser(makeUser(acting, teamId));
        f.actAs(acting);

        // The lower step is tried alone first and must refuse by itself, so the protection does
        // not hang on deleteTeam. The second call then shows what the user gets to see.
        QVERIFY(!QCoro::waitFor(store.dissolveTeamDocuments()));
        QCoro::waitFor(store.deleteTeam());
        QTRY_COMPARE(store.showToast(),
            (Toast {true, ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试")}));
        // The whole document is compared, so a change to any field would show and not just one to
        // the members or the leader.
        QCOMPARE(f.document(QStringLiteral("TEAM/t1")), QJsonObject(toJson(stored)));
        QCOMPARE(f.document(QStringLiteral("USER/m1")).value(QStringLiteral("teamId")).toString(),
            QStringLiteral("t1"));
        QCOMPARE(store.user()->currentUser().id, acting);
    }

    void deleteTeamSucceeds()
    {
        testsupport::VirtualTimers timers; // the toasts stay up while the test looks
        AccountFixture f;
        f.schedule = timers.scheduler();
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1", "m2"}));
        for (const QString &id : {u"lead"_s, u"m1"_s, u"m2"_s}) {
            AppUser user = makeUser(id, QStringLiteral("t1"));
            user.role = id == u"lead" ? QStringLiteral("admin") : QStringLiteral("member");
            f.put(QStringLiteral("USER/") + id, user);
        }
        // A user of another team, whose record must come through unchanged.
        f.put(QStringLiteral("USER/other"), makeUser(QStringLiteral("other"), QStringLiteral("t2")));
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1", "m2"}));
        store.user()->setCurrentUser(makeUser(QStringLiteral("lead"), QStringLiteral("t1")));
        f.actAs(QStringLiteral("lead"));
        QList<Toast> toasts;
        // Collects every toast in order, since showToast() gives just the latest one and the
        // loading toast is gone by the time the call returns.
        connect(&store, &FirestoreManager::showToastChanged, &store, [&] { toasts << store.showToast(); });

        QCoro::waitFor(store.deleteTeam());
        const QJsonObject team = f.document(QStringLiteral("TEAM/t1"));
        // The team document is not deleted: it is kept with no members, and its leader becomes the
        // service account, so that none of the former members can act as its leader.
        QCOMPARE(team.value(QStringLiteral("member")).toArray(), QJsonArray());
        QCOMPARE(team.value(QStringLiteral("teamLeader")).toString(), QString::fromLatin1(kServiceAccountId));
        QCOMPARE(QString::fromLatin1(kServiceAccountId).size(), 28);
        for (const char *id : {"lead", "m1", "m2"}) {
            const QJsonObject user = f.document(QStringLiteral("USER/") + QLatin1String(id));
            // All three former members lose their team id and role, the leader included, which
            // leaves them free to be bound to another team.
            QCOMPARE(user.value(QStringLiteral("teamId")).toString(), QString());
            QCOMPARE(user.value(QStringLiteral("role")).toString(), QString());
        }
        QCOMPARE(
            f.document(QStringLiteral("USER/other")).value(QStringLiteral("teamId")).toString(), u"t2"_s);

        QTRY_COMPARE(store.showToast(), (Toast {true, ToastState::ok, u"成功"_s, u"已清除数据"_s}));
        QCOMPARE(toasts.first(), (Toast {true, ToastState::loading, u"删除团队中"_s, u"请稍等"_s}));
        // The loading toast is taken down with an empty one before the success appears, so the
        // sequence is loading, empty, ok.
        QCOMPARE(toasts.at(1), Toast {});
        // The leader is signed out as well after the success, and that happens in later events, so
        // it is awaited. The team and the account are then checked without waiting.
        QTRY_VERIFY(!store.user()->isLoggedIn());
        QCOMPARE(store.team()->team(), AppTeam {});
        QVERIFY(!f.auth.currentUser());
    }

    void deleteTeamWriteFailure_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("teamDissolved");
        // The two rows show the order of the steps. The team is written first, and if that fails
        // the user records are not touched. If the user records fail afterwards, the team's change
        // is not taken back.
        QTest::newRow("team update fails: nothing further") << "TEAM/" << false;
        QTest::newRow("user records fail: the team stays dissolved") << "USER/" << true;
    }
    void deleteTeamWriteFailure()
    {
        QFETCH(QString, failing);
        QFETCH(bool, teamDissolved);
        testsupport::VirtualTimers timers; // the toasts stay up while the test looks
        AccountFixture f;
        f.schedule = timers.scheduler();
        f.put(QStringLiteral("TEAM/t1"),
            leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        f.put(QStringLiteral("USER/lead"), makeUser(QStringLiteral("lead"), QStringLiteral("t1")));
        f.put(QStringLiteral("USER/m1"), makeUser(QStringLiteral("m1"), QStringLiteral("t1")));
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(leadTeam(QStringLiteral("t1"), QStringLiteral("lead"), {"lead", "m1"}));
        store.user()->setCurrentUser(makeUser(QStringLiteral("lead"), QStringLiteral("t1")));
        f.actAs(QStringLiteral("lead"));
        // Named after the seeding and the setup of the store, so that the first write to meet the
        // failure is one made by deleteTeam.
        f.backend->failing << failing;

        QCoro::waitFor(store.deleteTeam());
        // The leader who asked is told; no success toast follows.
        const Toast refused {
            true, ToastState::faild, u"删除失败"_s, failureReason(Error {ErrorCode::Unavailable, {}})};
        QCOMPARE(store.showToast(), refused);
        // Lets events still waiting run, so that a success toast posted late would replace the
        // failure before it is checked a second time.
        testsupport::processPostedEvents();
        QCOMPARE(store.showToast(), refused);
        // With TEAM/ failing the list still holds lead and m1; with USER/ failing it is already
        // empty.
        QCOMPARE(f.document(QStringLiteral("TEAM/t1")).value(QStringLiteral("member")).toArray().isEmpty(),
            teamDissolved);
        // The records keep t1 in both rows, for different reasons: in the first they were never
        // reached, in the second their writes were refused.
        for (const char *id : {"lead", "m1"})
            QCOMPARE(f.document(QStringLiteral("USER/") + QLatin1String(id))
                         .value(QStringLiteral("teamId"))
                         .toString(),
                u"t1"_s);
        // The sign-out belongs to the success path alone. After a failure the leader must still be
        // logged in, both in the model and in the accounts service.
        QVERIFY(store.user()->isLoggedIn() && f.auth.currentUser());
    }
};

VEMOR_TEST_MAIN(TestAccountModels)

} // namespace tst_accountmodels

#include "tst_accountmodels.moc"
