/*
 * Tests how Presence objects sharing one database record who is online, and how those records end:
 * on a clean end, by a sweep after a crash, or on reconnection. Heartbeats are set to 10 ms of
 * real time, while expiry is measured on m_now, which the tests move by hand, so a jump of 60
 * passes the 45 second expiry at once. The QTRY macros keep the event loop running until a beat
 * has done its work; plain checks cover what must hold as soon as a call returns. Crash and outage
 * cases open one SQLite file through several Database objects and flip switches on a
 * FaultyBackend.
 */
#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/testing.h"
#include "platform/presence/presence.h"
#include "support/faultybackend.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace tst_presence {

using namespace std::chrono_literals;
using presence::Presence;

namespace {

// A failed read gives an empty object, so a comparison with an expected value fails instead of
// dereferencing a missing snapshot.
QJsonObject dataAt(docdb::Database &db, const QString &path)
{
    const auto snapshot = db.document(path).get();
    return snapshot ? snapshot->data() : QJsonObject();
}

// False covers both a missing document and a failed read. The tests read through a database whose
// server is not switched off at that moment, so false there stands for a missing document.
bool exists(docdb::Database &db, const QString &path)
{
    const auto snapshot = db.document(path).get();
    return snapshot && snapshot->exists();
}

} // namespace

// Qt Test runs all the test functions on one object, so m_now keeps its advances from one function
// or data row to the next. Expected times are therefore written relative to m_now, not as fixed
// numbers.
class TestPresence : public QObject {
    Q_OBJECT

private:
    // Counted in seconds: a connection renewed now carries expiresAt equal to m_now + 45, which
    // matches the 45s expiry in options().
    qint64 m_now = 1'700'000'000;
    // Shared by the tests that need a real file. Each of them uses its own file name, so no test
    // finds documents left by another.
    QTemporaryDir m_dir;

    // The lambda captures this and reads m_now on each call, so a Presence that already exists
    // sees a moved clock at its next beat. The short heartbeat keeps the QTRY waits brief.
    Presence::Options options()
    {
        Presence::Options o;
        o.heartbeat = 10ms;
        o.expiry = 45s;
        o.clock = [this] { return m_now; };
        return o;
    }

    // A second program copy on the same database file, whose server can be switched off.
    std::unique_ptr<docdb::Database> switchableCopy(const QString &file, testsupport::FaultyBackend **backend)
    {
        auto sqlite = docdb::SqliteBackend::open(file);
        // On failure *backend is left unset, so callers check the returned pointer before they
        // touch the switch.
        if (!sqlite) return nullptr;
        // The raw pointer has to be taken before the move below hands the backend to the Database.
        // It stays usable only while that Database lives, which is why the tests keep both in the
        // same scope.
        auto switchable = std::make_unique<testsupport::FaultyBackend>(std::move(*sqlite));
        *backend = switchable.get();
        return std::make_unique<docdb::Database>(std::move(switchable));
    }

private Q_SLOTS:
    // Two Presence objects share the database, but only a adds a connection. The static isOnline
    // reads the database alone and takes the time as an argument, so a later moment can be asked
    // about without moving the clock.
    void connectionIsSeenByOtherCopy()
    {
        auto db = docdb::testing::freshDatabase();
        Presence a(db.get(), options());
        Presence b(db.get(), options());

        const QString id = a.addConnection("u1");
        QVERIFY(!id.isEmpty());
        QCOMPARE(dataAt(*db, "users/u1/connections/" + id).value("value"), QJsonValue(true));
        QVERIFY(Presence::isOnline(db.get(), "u1", m_now));
        QVERIFY(!Presence::isOnline(db.get(), "u2", m_now));
        // The connection runs out at m_now + 45, so at m_now + 60 the user counts as offline
        // although the document has not been removed.
        QVERIFY(!Presence::isOnline(db.get(), "u1", m_now + 60));
    }

    // An id becomes one segment of the path users/<id>/connections/<connection>, so an empty id or
    // one with a slash would address some other path. Refusal shows as an empty connection id.
    void invalidUserIdIsRefused()
    {
        auto db = docdb::testing::freshDatabase();
        Presence a(db.get(), options());
        QVERIFY(a.addConnection("").isEmpty());
        QVERIFY(a.addConnection("u1/connections/x").isEmpty());
        QVERIFY(!Presence::isOnline(db.get(), "u1/connections/x", m_now));
    }

    // The first two rows expect the same result from disconnect() and from the destructor. The
    // third leaves USER/u1 out, to show that ending a connection does not create that document.
    void cleanEnd_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<bool>("statusDocument");
        QTest::newRow("disconnect") << false << true;
        QTest::newRow("destructor") << true << true;
        QTest::newRow("no status document") << false << false;
    }

    void cleanEnd()
    {
        QFETCH(bool, destroy);
        QFETCH(bool, statusDocument);
        auto db = docdb::testing::freshDatabase();
        // The name is there to prove that the later status write merges into the document and does
        // not replace it.
        if (statusDocument) QVERIFY(db->document("USER/u1").set({{"name", "Ann"}}));
        auto a = std::make_unique<Presence>(db.get(), options());
        // This copy holds no connection for u1, so its presence must not keep the user online once
        // a has ended.
        Presence b(db.get(), options());

        const QString id = a->addConnection("u1");
        a->setLastOnlineOnDisconnect("u1", 123);
        // Moves the clock so that last_changed can be told from the time of connecting. Five
        // seconds stay well below the expiry, so the connection ends by the call and not by
        // running out.
        m_now += 5;
        if (destroy)
            a.reset();
        else
            a->disconnect();

        QVERIFY(!exists(*db, "users/u1/connections/" + id));
        QVERIFY(!Presence::isOnline(db.get(), "u1", m_now));
        // lastOnline is the value handed over earlier, 123, and not the clock's time, while
        // last_changed below does come from the clock.
        QCOMPARE(dataAt(*db, "users/u1").value("lastOnline"), QJsonValue(123));
        QCOMPARE(exists(*db, "USER/u1"), statusDocument);
        if (statusDocument) {
            const QJsonObject user = dataAt(*db, "USER/u1");
            QCOMPARE(user.value("name"), QJsonValue("Ann"));
            QCOMPARE(
                user.value("online"), QJsonValue(QJsonObject {{"online", false}, {"last_changed", m_now}}));
        }
    }

    // The online status in USER/u1 is written only when the user's last connection goes. After a
    // ends, b's connection remains, so the field must still be absent; after b ends it holds
    // false.
    void userWithTwoCopiesStaysOnlineUntilTheLastEnds()
    {
        auto db = docdb::testing::freshDatabase();
        QVERIFY(db->document("USER/u1").set({{"name", "Ann"}}));
        Presence a(db.get(), options());
        Presence b(db.get(), options());
        a.addConnection("u1");
        b.addConnection("u1");

        a.disconnect();
        QVERIFY(Presence::isOnline(db.get(), "u1", m_now));
        QVERIFY(!dataAt(*db, "USER/u1").contains("online"));

        b.disconnect();
        QVERIFY(!Presence::isOnline(db.get(), "u1", m_now));
        QCOMPARE(dataAt(*db, "USER/u1").value("online").toObject().value("online"), QJsonValue(false));
    }

    // The dead copy's connection can only be ended by b, a separate Presence on a separate
    // Database. Whatever b writes for it must therefore come from the shared file.
    void crashedCopyIsSweptAfterExpiry()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath("crash.sqlite");
        auto opened = docdb::Database::openSqlite(file);
        QVERIFY2(opened, qPrintable(opened.error().message));
        auto db = std::move(*opened);
        QVERIFY(db->document("USER/u1").set({{"name", "Ann"}}));

        testsupport::FaultyBackend *server = nullptr;
        auto dbA = switchableCopy(file, &server);
        QVERIFY(dbA);
        auto a = std::make_unique<Presence>(dbA.get(), options());
        const QString id = a->addConnection("u1");
        a->setLastOnlineOnDisconnect("u1", 77);
        Presence b(db.get(), options());

        // A dies without being able to say so.
        server->reachable = false;
        a.reset();
        QVERIFY(exists(*db, "users/u1/connections/" + id));
        // The clock has not moved since the connection was made, so the user still counts as
        // online after the crash.
        QVERIFY(Presence::isOnline(db.get(), "u1", m_now));

        // 60 seconds exceed the 45 second expiry, so b's next beats find the connection run out.
        m_now += 60;
        QTRY_VERIFY(!exists(*db, "users/u1/connections/" + id));
        // 77 was given to a before it died, so it must have been stored at that time for b to
        // apply it now. last_changed, in contrast, is the time of the sweep.
        QCOMPARE(dataAt(*db, "users/u1").value("lastOnline"), QJsonValue(77));
        QCOMPARE(dataAt(*db, "USER/u1").value("online"),
            QJsonValue(QJsonObject {{"online", false}, {"last_changed", m_now}}));
    }

    // Under a server's access rules a copy ends only its own people's connections: a team mate's
    // crashed copy is left to run out and is ended by that mate's next copy.
    void underAccessRulesOnlyOwnConnectionsAreEnded()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath("rules.sqlite");
        auto opened = docdb::Database::openSqlite(file);
        QVERIFY2(opened, qPrintable(opened.error().message));
        auto db = std::move(*opened);
        QVERIFY(db->document("USER/u1").set({{"name", "Ann"}}));
        QVERIFY(db->document("USER/u2").set({{"name", "Bo"}}));
        testsupport::FaultyBackend *crashing = nullptr;
        auto dbA = switchableCopy(file, &crashing);
        QVERIFY(dbA);
        auto a = std::make_unique<Presence>(dbA.get(), options());
        const QString old = a->addConnection("u1");
        crashing->reachable = false;
        a.reset();

        testsupport::FaultyBackend *mates = nullptr;
        auto dbB = switchableCopy(file, &mates);
        QVERIFY(dbB);
        // Set before b is built, so all of b's writes already fall under the rules.
        mates->enforces = true;
        Presence b(dbB.get(), options());
        const QString mine = b.addConnection("u2");
        // Makes the connection of u1 run out as well, so from here on it survives only because b
        // may not end it.
        m_now += 60;
        testsupport::FaultyBackend *returning = nullptr;
        auto dbC = switchableCopy(file, &returning);
        QVERIFY(dbC);
        returning->enforces = true;
        // A heartbeat of b's after the clock moved has renewed its own connection and swept; the
        // mate's connection stays until the mate's own copy ends it.
        QTRY_COMPARE(dataAt(*db, "users/u2/connections/" + mine).value("expiresAt"), QJsonValue(m_now + 45));
        QVERIFY(exists(*db, "users/u1/connections/" + old));
        Presence c(dbC.get(), options());
        // Adding a connection for u1 makes that user one of c's own, and so lets c end the old
        // connection.
        c.addConnection("u1");
        QTRY_VERIFY(!exists(*db, "users/u1/connections/" + old));
    }

    // A copy answering from what it kept of a server that is away has lost the database: it keeps
    // no heartbeat for later, and ends nobody's connection, which the owner's copy may have renewed
    // there since. Once the server's own documents answer, its connection ends and it sweeps again.
    void copyAnsweringFromItsKeptDocumentsWritesNoPresence()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath("kept.sqlite");
        auto opened = docdb::Database::openSqlite(file);
        QVERIFY2(opened, qPrintable(opened.error().message));
        auto db = std::move(*opened);
        QVERIFY(db->document("USER/u1").set({{"name", "Ann"}}));
        QVERIFY(db->document("USER/u2").set({{"name", "Bo"}}));
        testsupport::FaultyBackend *crashing = nullptr;
        auto dbA = switchableCopy(file, &crashing);
        QVERIFY(dbA);
        auto a = std::make_unique<Presence>(dbA.get(), options());
        const QString other = "users/u1/connections/" + a->addConnection("u1");
        crashing->reachable = false;
        a.reset();

        testsupport::FaultyBackend *away = nullptr;
        auto dbB = switchableCopy(file, &away);
        QVERIFY(dbB);
        away->server = true;
        Presence b(dbB.get(), options());
        const QString mine = "users/u2/connections/" + b.addConnection("u2");
        QTRY_VERIFY(b.isConnected());
        // Kept to compare with later: a renewal after the clock moves would raise expiresAt by 60.
        const QJsonValue renewed = dataAt(*db, mine).value("expiresAt");
        QSignalSpy changed(&b, &Presence::connectedChanged);
        // Switched before the clock moves, with no event loop run in between, so no beat can see
        // the new time while the server's own documents still answer.
        away->servingFromCache = true;
        m_now += 60;
        // The beat that saw the clock move said so; the other's run-out connection stays.
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.constFirst().constFirst().toBool(), false);
        QVERIFY(exists(*db, other));
        QVERIFY(!dataAt(*db, "USER/u1").contains("online"));
        QCOMPARE(dataAt(*db, mine).value("expiresAt"), renewed);

        away->servingFromCache = false;
        QTRY_VERIFY(b.isConnected());
        // Checked without a wait: by the time the flag is true again, the old connection must
        // already be gone. The other user's connection may take a further beat, hence the QTRY
        // below.
        QVERIFY(!exists(*db, mine));
        QTRY_VERIFY(!exists(*db, other));
    }

    // Such a copy that ends writes nothing either: nothing waits in its journal for a server that may
    // never take it (a person's login shut); its connection runs out on the server instead.
    void copyEndingOnItsKeptDocumentsWritesNothing()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath("ending.sqlite");
        auto opened = docdb::Database::openSqlite(file);
        QVERIFY2(opened, qPrintable(opened.error().message));
        auto db = std::move(*opened);
        QVERIFY(db->document("USER/u2").set({{"name", "Bo"}}));
        testsupport::FaultyBackend *away = nullptr;
        auto dbB = switchableCopy(file, &away);
        QVERIFY(dbB);
        away->server = true;
        auto b = std::make_unique<Presence>(dbB.get(), options());
        const QString mine = "users/u2/connections/" + b->addConnection("u2");
        // Gives the ending something to write, so that the missing users/u2 document further down
        // means the write was held back.
        b->setLastOnlineOnDisconnect("u2", m_now);
        QTRY_VERIFY(b->isConnected());
        QCOMPARE(db->collection("presence").get()->size(), 1);
        away->servingFromCache = true;
        // The ending has to happen after b has noticed that it is served from kept documents, so
        // the test waits for the flag before destroying it.
        QTRY_VERIFY(!b->isConnected());
        b.reset();
        QVERIFY(exists(*db, mine));
        // The count is the same as before the ending: the destructor neither removed b's entry nor
        // added one.
        QCOMPARE(db->collection("presence").get()->size(), 1);
        QVERIFY(!exists(*db, "users/u2"));
        QVERIFY(!dataAt(*db, "USER/u2").contains("online"));
    }

    // Follows one outage from both sides: the flag falls when a beat cannot write and rises when
    // one can. The list must match exactly, so the repeated failing beats in between may report
    // false only once.
    void connectedFlagFollowsHeartbeatWrites()
    {
        QVERIFY(m_dir.isValid());
        testsupport::FaultyBackend *server = nullptr;
        auto db = switchableCopy(m_dir.filePath("flag.sqlite"), &server);
        QVERIFY(db);
        Presence a(db.get(), options());
        QVERIFY(a.isConnected());

        QList<bool> seen;
        // Declared after the list, so it is destroyed first and the observer stops before the list
        // it appends to goes away.
        QObject context;
        a.observeConnected(&context, [&seen](bool connected) { seen.append(connected); });
        // The observer is called with the current state during registration, before any event loop
        // has run.
        QCOMPARE(seen, QList<bool>({true}));
        const QString dropped = a.addConnection("u1");

        server->reachable = false;
        QTRY_COMPARE(seen, QList<bool>({true, false}));
        QVERIFY(!a.isConnected());

        server->reachable = true;
        QTRY_COMPARE(seen, QList<bool>({true, false, true}));
        // The connection lost while cut off has ended; the owner adds a new one on reconnection.
        QVERIFY(!exists(*db, "users/u1/connections/" + dropped));
        QVERIFY(!Presence::isOnline(db.get(), "u1", m_now));
    }

    // Covers both ways to stop an observer: by handle, for one registered without a context, and
    // by destroying the context object. Each count stays at 1, the call made on registration.
    void observersStopWhenRemovedOrContextGoes()
    {
        testsupport::FaultyBackend *server = nullptr;
        auto db = switchableCopy(m_dir.filePath("observers.sqlite"), &server);
        QVERIFY(db);
        Presence a(db.get(), options());

        int removedCalls = 0;
        int contextCalls = 0;
        const auto handle = a.observeConnected(nullptr, [&](bool) { ++removedCalls; });
        auto context = std::make_unique<QObject>();
        a.observeConnected(context.get(), [&](bool) { ++contextCalls; });
        a.removeObserver(handle);
        context.reset();

        QSignalSpy changed(&a, &Presence::connectedChanged);
        server->reachable = false;
        // Waiting for the signal proves that a change was announced; otherwise the unchanged
        // counts would show nothing.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(removedCalls, 1);
        QCOMPARE(contextCalls, 1);
    }

    void startsDisconnectedWithoutServer()
    {
        testsupport::FaultyBackend *server = nullptr;
        auto db = switchableCopy(m_dir.filePath("down.sqlite"), &server);
        QVERIFY(db);
        // The server goes away before the Presence is built, because the flag is checked straight
        // after construction.
        server->reachable = false;
        Presence a(db.get(), options());
        QVERIFY(!a.isConnected());
        server->reachable = true;
        QTRY_VERIFY(a.isConnected());
    }

    // The server stays reachable throughout; only the clock jumps, as after a machine's sleep. The
    // gap of 60 exceeds 45, so other copies may have swept the connection, and the owner is told
    // false and then true so that it can add a new one.
    void pauseLongerThanExpiryCountsAsReconnection()
    {
        auto db = docdb::testing::freshDatabase();
        Presence a(db.get(), options());
        const QString id = a.addConnection("u1");
        QSignalSpy changed(&a, &Presence::connectedChanged);

        m_now += 60;
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QCOMPARE(changed.at(1).at(0).toBool(), true);
        QVERIFY(!exists(*db, "users/u1/connections/" + id));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestPresence)

} // namespace tst_presence

#include "tst_presence.moc"
