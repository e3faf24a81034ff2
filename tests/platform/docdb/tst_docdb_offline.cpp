/*
 * Runs the document database's PostgreSQL backend against real test servers, stopping and
 * restarting them to check what a program copy does while the server is away and after it returns.
 * A typical test makes a fresh database, opens a Copy on it with its own offline file, stops the
 * server, writes, and starts the server again. It then compares the copy's listener view, its
 * queue length and what an administrator connection reads directly. Most tests share one cluster,
 * so a test that stops it must start it again before the next one creates its database.
 * Table-driven tests at the end of the connection part check how libpq's error texts are
 * classified without needing a server.
 */
#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "support/pgcluster.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <libpq-fe.h>
#include <thread>

namespace tst_docdb_offline {

using namespace docdb;

namespace {

// A plain libpq connection, for what only the server's owner may do.
QString adminExec(const QString &connectionString, const QByteArray &sql)
{
    // A failed connection needs no check of its own here: PQconnectdb still returns an object, the
    // query on it yields no result, and PQresultStatus reports a null result as a fatal error. The
    // caller then gets the "ERROR: " text from the connection.
    PGconn *connection = PQconnectdb(connectionString.toUtf8().constData());
    PGresult *result = PQexec(connection, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    QString answer;
    // Callers rely on three outcomes: the first column of the first row, an empty string for a
    // command or an empty result, or text starting with "ERROR: ". A set-up script can therefore
    // be checked with isEmpty(). PQexec runs several statements as one transaction and returns the
    // last result, or the error that ended the run.
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
        answer = QString::fromUtf8(PQgetvalue(result, 0, 0));
    else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        answer = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(connection));
    // The answer has been copied into the QString by now; the pointer from PQgetvalue dies with
    // the result, and the error text dies with the connection.
    PQclear(result);
    PQfinish(connection);
    return answer;
}

// One program copy: a database on the shared server with its own offline file, and a listener on
// the "orders" collection that records what it was last told.
struct Copy {
    // Members are destroyed in reverse order, so the registration and the context object go before
    // the database that delivers to them.
    std::unique_ptr<Database> db;
    QObject context;
    ListenerRegistration registration;
    // Keyed by document id, not by path: "orders/4" is found under "4".
    QMap<QString, QJsonObject> orders;
    bool lastFromCache = false;
    // Counts snapshots that arrived without an error. close() does not reset it, so a test takes
    // the value beforehand and waits for it to grow.
    int deliveries = 0;

    // Needs an open copy, since db is null after close(). The cast succeeds because open() puts
    // nothing but a PostgresBackend into the database.
    PostgresBackend *backend() const { return qobject_cast<PostgresBackend *>(db->backend()); }

    // Called again with the same offlineFile after close(), this plays a restart of the program:
    // queue and cached documents have to come back from the file alone. The adjust function runs
    // after the defaults are set, so a test can override any of them.
    bool open(const QString &uri, const QString &offlineFile,
        const std::function<void(PostgresBackend::Options &)> &adjust = {})
    {
        PostgresBackend::Options options;
        // Short waits let a copy reconnect well inside the tests' time limits. The 50 ms is also
        // the first wait that shutLoginIsAskedRarely compares against, so changing it here means
        // changing it there.
        options.firstReconnectDelayMs = 50;
        options.maxReconnectDelayMs = 300;
        options.shutLoginRetryMs = 300;
        options.offlineStorePath = offlineFile;
        // Without this a copy could not be opened while the server is stopped, which several tests
        // do to play a restart offline.
        options.startWhenUnreachable = true;
        if (adjust) adjust(options);
        auto backend = PostgresBackend::open(uri, options);
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return false;
        }
        db = std::make_unique<Database>(std::move(*backend));
        registration
            = db->collection(QStringLiteral("orders"))
                  .addSnapshotListener(&context, [this](const QuerySnapshot &snapshot, const Error &error) {
                      // An error leaves the last good view in place and is not counted as a
                      // delivery.
                      if (error.code != ErrorCode::Ok) return;
                      // A snapshot holds the whole collection, so the map is rebuilt; merging into
                      // it would keep documents that were removed or whose refused write was
                      // undone.
                      orders.clear();
                      for (const DocumentSnapshot &doc : snapshot.documents())
                          orders.insert(doc.id(), doc.data());
                      lastFromCache = snapshot.isFromCache();
                      ++deliveries;
                  });
        return true;
    }
    void close()
    {
        // The listener goes first, so nothing is delivered into this object while the database
        // shuts down. Clearing the map matters for a later open(): whatever shows up in it then
        // was delivered by the new database and is not left over from the old one.
        registration.remove();
        db.reset();
        orders.clear();
    }
    qint64 pending() const { return backend()->pendingBatchCount(); }
};

// Reads the collection through the given copy's database. A failed read gives an empty map, which
// shows up as missing keys in the caller's comparison. It does not look at isFromCache(), so
// callers first wait for a sign that the server has answered, such as an empty queue.
QMap<QString, QJsonObject> serverOrders(Database &db)
{
    QMap<QString, QJsonObject> result;
    auto snapshot = db.collection(QStringLiteral("orders")).get();
    if (snapshot) {
        for (const DocumentSnapshot &doc : snapshot->documents())
            result.insert(doc.id(), doc.data());
    }
    return result;
}

} // namespace

// Owns the shared cluster and the folder for the offline files. Tests keep apart by using a new
// database from freshDatabase() and a file name of their own. Roles belong to the whole cluster
// rather than to one database, so tests that create login roles must also choose different role
// names.
class TestDocdbOffline : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QTemporaryDir m_folder;
    int m_databases = 0;

    // Gives names o1, o2 and so on from the counter. The server has to be running. A failure is
    // only logged here, and the caller notices it when opening the returned URI fails.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("o%1").arg(++m_databases);
        const QString error = adminExec(m_cluster->connectionString(), "CREATE DATABASE " + name.toUtf8());
        if (!error.isEmpty()) qWarning().noquote() << error;
        return m_cluster->uri(name);
    }
    // The same name gives the same path for the whole run, which is what lets a copy find its file
    // again, and also why two tests must not use the same name.
    QString file(const QString &name) const { return m_folder.filePath(name); }
    // Stops the whole cluster, so every copy connected to it loses its connection, whichever
    // database it uses. Copies notice this on their own time; tests wait for isReachable() to turn
    // false before relying on it.
    bool stopServer()
    {
        QString error;
        const bool ok = m_cluster->stop(&error);
        if (!ok) qWarning().noquote() << error;
        return ok;
    }
    bool startServer()
    {
        QString error;
        const bool ok = m_cluster->restart(&error);
        if (!ok) qWarning().noquote() << error;
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sends Qt's standard locations to test folders, so a run does not touch the user's own
        // application data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_folder.isValid());
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them has to
        // check m_cluster for null.
        QVERIFY2(m_cluster, qPrintable(QStringLiteral("cannot start a PostgreSQL test server: ") + error));
    }

    // Two copies edit while the server is down, one of them restarts offline, then the server comes
    // back: every write arrives once, in order, and both copies agree with the server.
    void writesMadeOfflineArriveInOrder()
    {
        const QString uri = freshDatabase();
        Copy a, b;
        QVERIFY(a.open(uri, file(QStringLiteral("a1.sqlite"))));
        QVERIFY(b.open(uri, file(QStringLiteral("b1.sqlite"))));
        QVERIFY(a.db->document(QStringLiteral("orders/1")).set({{"n", 10}, {"note", "first"}}));
        QVERIFY(a.db->document(QStringLiteral("orders/2")).set({{"n", 20}}));
        // Copy b gets these documents only through its listener. Waiting for them matters: its
        // offline increment further down starts from the n = 10 received here.
        QTRY_COMPARE(b.orders.size(), 2);
        QTRY_COMPARE(a.orders.size(), 2);
        QVERIFY(!a.lastFromCache);

        QSignalSpy aReach(a.db.get(), &Database::reachabilityChanged);
        QVERIFY(stopServer());
        QTRY_VERIFY(!a.db->isReachable());
        QTRY_VERIFY(!b.db->isReachable());
        // The copy keeps trying to reconnect while the server is down, yet the loss is announced
        // once, not at every failed try.
        QCOMPARE(aReach.size(), 1);
        QCOMPARE(aReach.at(0).at(0).toBool(), false);

        // Reads answer from the copy; a document never read is not guessed.
        auto cached = a.db->document(QStringLiteral("orders/1")).get();
        QVERIFY2(cached, qPrintable(cached ? QString() : cached.error().message));
        QVERIFY(cached->isFromCache());
        QCOMPARE(cached->get(QStringLiteral("n")).toInteger(), 10);
        // A document the copy has never seen gives an error instead of a "does not exist" answer,
        // because offline the copy cannot tell the two apart.
        auto unknown = a.db->document(QStringLiteral("orders/never")).get();
        QVERIFY(!unknown);
        QCOMPARE(unknown.error().code, ErrorCode::Unavailable);
        // The filter is worked out on the cached documents: with n = 10 and n = 20, only orders/2
        // is above 15.
        auto query
            = a.db->collection(QStringLiteral("orders")).whereGreaterThan(QStringLiteral("n"), 15).get();
        QVERIFY(query);
        QVERIFY(query->isFromCache());
        QCOMPARE(query->size(), 1);

        // Transactions need the server.
        int runs = 0;
        auto transaction = a.db->runTransaction([&](Transaction &) -> Result<void> {
            ++runs;
            return {};
        });
        QCOMPARE(transaction.error().code, ErrorCode::Unavailable);
        QCOMPARE(runs, 0);

        // Writes and batches in both copies; each copy sees its own at once.
        const int before = a.deliveries;
        QVERIFY(a.db->document(QStringLiteral("orders/1")).update({{"n", FieldValue::increment(1)}}));
        QVERIFY(a.db->document(QStringLiteral("orders/3")).set({{"n", 30}, {"by", "a"}}));
        // Document 3 was created by the write before and is removed here, so the batch has to be
        // applied on top of the queued writes and not on the last state seen from the server.
        WriteBatch batch = a.db->batch();
        batch.update(a.db->document(QStringLiteral("orders/2")), {{"n", FieldValue::increment(5)}});
        batch.remove(a.db->document(QStringLiteral("orders/3")));
        batch.set(a.db->document(QStringLiteral("orders/4")), {{"n", 40}});
        QVERIFY(batch.commit());
        QTRY_VERIFY(a.deliveries > before);
        // Document 4 is in the last write, so once it is in view the effects of the earlier ones
        // can be checked without waiting: 10 + 1 = 11 for document 1 and 20 + 5 = 25 for document
        // 2.
        QTRY_COMPARE(a.orders.value(QStringLiteral("orders/4").section(u'/', 1)).value("n").toInteger(), 40);
        QVERIFY(a.lastFromCache);
        QCOMPARE(a.orders.value(QStringLiteral("1")).value("n").toInteger(), 11);
        QCOMPARE(a.orders.value(QStringLiteral("2")).value("n").toInteger(), 25);
        QVERIFY(!a.orders.contains(QStringLiteral("3")));
        // A batch counts as one entry however many writes it has: the update, the set and the
        // batch of three make 3.
        QCOMPARE(a.pending(), 3);

        QVERIFY(b.db->document(QStringLiteral("orders/1")).update({{"n", FieldValue::increment(100)}}));
        QVERIFY(b.db->document(QStringLiteral("orders/5")).set({{"n", 50}}));
        // Copy b counts from its own cached 10 and knows nothing of the 11 in copy a; the two meet
        // only on the server.
        QTRY_COMPARE(b.orders.value(QStringLiteral("1")).value("n").toInteger(), 110);
        QCOMPARE(b.pending(), 2);

        // A restarts while the server is still down: its edits are still there, and so is the queue.
        a.close();
        QVERIFY(a.open(uri, file(QStringLiteral("a1.sqlite"))));
        QVERIFY(!a.db->isReachable());
        QCOMPARE(a.pending(), 3);
        // Documents 1, 2 and 4 remain; 3 was created and removed again while offline. The map was
        // emptied by close(), so these come from the file.
        QTRY_COMPARE(a.orders.size(), 3);
        QCOMPARE(a.orders.value(QStringLiteral("1")).value("n").toInteger(), 11);
        // Written after the restart, this joins the queue behind the three entries loaded from the
        // file.
        QVERIFY(a.db->document(QStringLiteral("orders/6")).set({{"n", 60}}));
        QCOMPARE(a.pending(), 4);

        QVERIFY(startServer());
        QTRY_VERIFY_WITH_TIMEOUT(a.db->isReachable() && b.db->isReachable(), 20000);
        // The cast is needed because QCOMPARE accepts only operands of the same type, and
        // pending() returns qint64.
        QTRY_COMPARE_WITH_TIMEOUT(a.pending() + b.pending(), qint64(0), 20000);

        const QMap<QString, QJsonObject> server = serverOrders(*a.db);
        QCOMPARE(server.keys(), (QStringList {"1", "2", "4", "5", "6"}));
        // Increments travel as operations: 10 + 1 + 100 = 111. If the copies sent their computed
        // values instead, the result would be 11 or 110, depending on who came last.
        QCOMPARE(server.value(QStringLiteral("1")).value("n").toInteger(), 111); // both increments
        QCOMPARE(server.value(QStringLiteral("1")).value("note").toString(), QStringLiteral("first"));
        QCOMPARE(server.value(QStringLiteral("2")).value("n").toInteger(), 25);
        QTRY_COMPARE_WITH_TIMEOUT(a.orders, server, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.orders, server, 10000);
        QVERIFY(!a.lastFromCache);
        // Transactions, refused while offline, must work again on the same database object after
        // the reconnection.
        QVERIFY(a.db->runTransaction([&](Transaction &t) -> Result<void> {
            auto doc = t.get(a.db->document(QStringLiteral("orders/1")));
            if (!doc) return doc.error();
            t.update(a.db->document(QStringLiteral("orders/1")), {{"n", doc->get("n").toInteger() + 1}});
            return {};
        }));
    }

    // A kept batch the server refuses is reported and undone locally; the batches around it arrive.
    void refusedWriteIsReportedAndUndone()
    {
        const QString uri = freshDatabase();
        const QString database = uri.section(u'/', 3).section(u'?', 0, 0);
        Copy a;
        QVERIFY(a.open(uri, file(QStringLiteral("a2.sqlite"))));
        QVERIFY(a.db->document(QStringLiteral("orders/kept")).set({{"n", 1}}));
        QTRY_COMPARE(a.orders.size(), 1);
        // The server's own rule, as access rules would refuse a write.
        const QString refused = adminExec(m_cluster->connectionString(database),
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.path = 'orders/forbidden' THEN RAISE EXCEPTION 'not yours' USING ERRCODE = '42501'; "
            "END IF; RETURN NEW; END $$; "
            "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON docdb_documents "
            "FOR EACH ROW EXECUTE FUNCTION refuse()");
        QVERIFY2(refused.isEmpty(), qPrintable(refused));

        QSignalSpy refusals(a.db.get(), &Database::writesRefused);
        QVERIFY(stopServer());
        QTRY_VERIFY(!a.db->isReachable());
        QVERIFY(a.db->document(QStringLiteral("orders/before")).set({{"n", 2}}));
        // One forbidden and one allowed write share a batch, so the test can tell whether the
        // refusal takes the whole batch or just the write that caused it. The single writes before
        // and after it show that the queue goes on around a refusal.
        WriteBatch batch = a.db->batch();
        batch.set(a.db->document(QStringLiteral("orders/forbidden")), {{"n", 3}});
        batch.update(a.db->document(QStringLiteral("orders/kept")), {{"n", 99}});
        QVERIFY(batch.commit());
        QVERIFY(a.db->document(QStringLiteral("orders/after")).set({{"n", 4}}));
        // Until the server has spoken, the copy shows the forbidden document like any other:
        // before, forbidden, after and kept make 4.
        QTRY_COMPARE(a.orders.size(), 4);
        QCOMPARE(a.orders.value(QStringLiteral("kept")).value("n").toInteger(), 99);

        QVERIFY(startServer());
        QTRY_COMPARE_WITH_TIMEOUT(refusals.size(), 1, 20000);
        QCOMPARE(refusals.at(0).at(0).value<Error>().code, ErrorCode::PermissionDenied);
        // The signal carries the error first and then the paths of the whole batch in the order
        // they were written, including the one the server had no objection to.
        QCOMPARE(refusals.at(0).at(1).toStringList(), (QStringList {"orders/forbidden", "orders/kept"}));
        // A refused batch has to leave the queue as well; if it stayed at the front, the write to
        // orders/after would never be sent.
        QTRY_COMPARE(a.pending(), qint64(0));
        // The whole refused batch is undone, also its allowed half; the others arrived.
        QTRY_COMPARE(a.orders.keys(), (QStringList {"after", "before", "kept"}));
        QCOMPARE(a.orders.value(QStringLiteral("kept")).value("n").toInteger(), 1);
        QCOMPARE(serverOrders(*a.db).keys(), (QStringList {"after", "before", "kept"}));
        // The single read must be answered by the server and agree with the listener: n is back at
        // 1, and the local 99 is gone.
        auto kept = a.db->document(QStringLiteral("orders/kept")).get();
        QVERIFY(kept && !kept->isFromCache());
        QCOMPARE(kept->get(QStringLiteral("n")).toInteger(), 1);
    }

    // The second column says whether the refusing trigger stays in place for the second try. It
    // makes no difference to a discarded change, which is not sent.
    void refusedWriteIsKeptForThePerson_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("serverRefusesAgain");
        QTest::newRow("sent again, accepted") << QStringLiteral("resend") << false;
        QTest::newRow("sent again, refused again") << QStringLiteral("resend") << true;
        QTest::newRow("discarded") << QStringLiteral("discard") << false;
    }

    // What the server refused of the writes kept while it was away stays with the copy, also
    // across a restart, as it was written; sent again on request it goes over the server's current
    // documents (kept and told again if refused again), and let go on request it is gone for good.
    void refusedWriteIsKeptForThePerson()
    {
        QFETCH(QString, answer);
        QFETCH(bool, serverRefusesAgain);
        const QString uri = freshDatabase();
        const QString admin = m_cluster->connectionString(uri.section(u'/', 3).section(u'?', 0, 0));
        // The row's name is part of the file name, so one row does not find the refused changes of
        // another.
        const QString offline = file(QStringLiteral("kept-%1.sqlite").arg(QTest::currentDataTag()));
        Copy a;
        QVERIFY(a.open(uri, offline));
        QVERIFY(a.db->document(QStringLiteral("orders/kept")).set({{"n", 1}, {"note", "server"}}));
        QTRY_COMPARE(a.orders.size(), 1);
        // This trigger looks at the content: the jsonb operator ? asks whether the key "forbidden"
        // is present. The same document can therefore still be changed by writes without that key,
        // which the test does later.
        const QString refusing = adminExec(admin,
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.data ? 'forbidden' THEN RAISE EXCEPTION 'not yours' USING ERRCODE = '42501'; "
            "END IF; RETURN NEW; END $$; "
            "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON docdb_documents "
            "FOR EACH ROW EXECUTE FUNCTION refuse()");
        QVERIFY2(refusing.isEmpty(), qPrintable(refusing));

        QVERIFY(stopServer());
        QTRY_VERIFY(!a.db->isReachable());
        WriteBatch batch = a.db->batch();
        // An increment and a field deletion have no fixed result until they meet a document.
        // Keeping them as operations is what lets the change be applied later to a document that
        // has moved on.
        batch.update(a.db->document(QStringLiteral("orders/kept")),
            {{"n", FieldValue::increment(5)}, {"forbidden", true}, {"note", FieldValue::deleteField()}});
        batch.set(a.db->document(QStringLiteral("orders/new")), {{"n", 7}});
        QVERIFY(batch.commit());
        QVERIFY(a.db->refusedChanges()->isEmpty());
        QSignalSpy refusals(a.db.get(), &Database::writesRefused);
        QVERIFY(startServer());
        QTRY_COMPARE_WITH_TIMEOUT(refusals.size(), 1, 20000);
        QTRY_COMPARE(a.pending(), qint64(0));
        // With the batch undone, orders/new is gone from the view although its own write broke no
        // rule.
        QTRY_COMPARE(a.orders.keys(), (QStringList {"kept"}));

        // The copy starts again: the refused change is still there, as it was written.
        a.close();
        QVERIFY(a.open(uri, offline));
        QTRY_VERIFY_WITH_TIMEOUT(a.db->isReachable(), 20000);
        // The refused change is kept apart from the queue: pending() went to 0 before the restart,
        // yet the change is found here with its writes in their original order.
        auto kept = a.db->refusedChanges();
        QVERIFY(kept);
        QCOMPARE(kept->size(), 1);
        const RefusedChange change = kept->constFirst();
        QCOMPARE(change.writes.size(), 2);
        QCOMPARE(change.writes.at(0).path, QStringLiteral("orders/kept"));
        QCOMPARE(change.writes.at(1).path, QStringLiteral("orders/new"));
        QVERIFY(change.madeAt > 0 && change.refusedAt >= change.madeAt);
        // Keeping the refused change must not let it leak back into the documents: the local n is
        // the server's 1, not 1 + 5.
        QCOMPARE(
            a.db->document(QStringLiteral("orders/kept")).get()->get(QStringLiteral("n")).toInteger(), 1);

        // Meanwhile the server's document moved on; a change sent again goes over that.
        QVERIFY(a.db->document(QStringLiteral("orders/kept")).update({{"n", 10}}));
        if (!serverRefusesAgain)
            QCOMPARE(adminExec(admin, "DROP TRIGGER refuse ON docdb_documents"), QString());
        // A second spy is needed because close() destroyed the database object the first one was
        // attached to.
        QSignalSpy again(a.db.get(), &Database::writesRefused);
        if (answer == u"resend") {
            QVERIFY(a.db->resendRefused({change.id}));
            // The queue empties whether the server accepts the change or refuses it again, so this
            // wait fits both cases.
            QTRY_COMPARE_WITH_TIMEOUT(a.pending(), qint64(0), 20000);
        } else {
            QVERIFY(a.db->discardRefused({change.id}));
        }
        // Reads the table itself, past any cache, as one string of path=data pairs sorted by path,
        // so a single comparison covers both documents and shows an unexpected one too.
        const QString server = adminExec(admin,
            "SELECT string_agg(path || '=' || data::text, ' ' ORDER BY path) FROM docdb_documents "
            "WHERE parent = 'orders'");
        auto left = a.db->refusedChanges();
        QVERIFY(left);
        if (answer == u"discard") {
            QCOMPARE(server, QStringLiteral("orders/kept={\"n\": 10, \"note\": \"server\"}"));
            QVERIFY(left->isEmpty());
            QCOMPARE(again.size(), 0);
        } else if (serverRefusesAgain) {
            QCOMPARE(server, QStringLiteral("orders/kept={\"n\": 10, \"note\": \"server\"}"));
            QCOMPARE(again.size(), 1);
            // A second refusal leaves one kept change, not two: the resent one is replaced by an
            // entry with the same writes and a new id. An id taken before a resend must not be
            // used after it.
            QCOMPARE(left->size(), 1);
            QCOMPARE(left->constFirst().writes, change.writes);
            QVERIFY(left->constFirst().id != change.id);
        } else {
            // The operations met the current document: n is 10 + 5 = 15, the note is deleted and
            // forbidden is added. Key order in the text is jsonb's own, shorter keys first.
            QCOMPARE(
                server, QStringLiteral("orders/kept={\"n\": 15, \"forbidden\": true} orders/new={\"n\": 7}"));
            QVERIFY(left->isEmpty());
            QCOMPARE(again.size(), 0);
        }
        QTRY_COMPARE(a.orders.value(QStringLiteral("kept")).value("n").toInteger(),
            answer == u"resend" && !serverRefusesAgain ? 15 : 10);

        // What was let go or sent stays so after another start.
        a.close();
        QVERIFY(a.open(uri, offline));
        QCOMPARE(a.db->refusedChanges()->size(), answer == u"resend" && serverRefusesAgain ? 1 : 0);
        // A sign-out leaves them; being taken off the team takes them with the rest.
        QVERIFY(eraseLocalCopy(*a.db, true));
        QCOMPARE(a.db->refusedChanges()->size(), answer == u"resend" && serverRefusesAgain ? 1 : 0);
        QVERIFY(eraseLocalCopy(*a.db, false));
        QVERIFY(a.db->refusedChanges()->isEmpty());
        a.close();
    }

    // A batch the server already applied before the copy could note it (a crash, a lost answer)
    // is not applied a second time.
    void batchIsAppliedOnlyOnce()
    {
        const QString uri = freshDatabase();
        Copy a;
        QVERIFY(a.open(uri, file(QStringLiteral("a3.sqlite"))));
        QVERIFY(a.db->document(QStringLiteral("orders/c")).set({{"n", 0}}));
        QTRY_COMPARE(a.orders.size(), 1);
        QVERIFY(stopServer());
        QTRY_VERIFY(!a.db->isReachable());
        // The increment makes a second application visible: applied once n is 1, applied twice it
        // would be 2.
        QVERIFY(a.db->document(QStringLiteral("orders/c")).update({{"n", FieldValue::increment(1)}}));
        // The copy has to let go of its file before the test opens the same file directly as an
        // OfflineStore.
        a.close();
        // The server got the batch and marked it, but the copy never heard back.
        auto store = OfflineStore::open(file(QStringLiteral("a3.sqlite")));
        QVERIFY(store);
        auto batches = (*store)->pendingBatches();
        QVERIFY(batches);
        QCOMPARE(batches->size(), 1);
        // Client id and sequence number together identify a batch on the server. Both are read
        // from the file, because the mark inserted below must match exactly what the copy will
        // send after it reopens.
        const QString client = (*store)->clientId();
        const qint64 sequence = batches->constFirst().sequence;
        // Releases the file again before the copy opens it further down.
        store->reset();
        QVERIFY(startServer());
        const QString database = uri.section(u'/', 3).section(u'?', 0, 0);
        // Document change and mark are written in one transaction, so the server is left as if it
        // had committed the batch itself.
        const QString marked = adminExec(m_cluster->connectionString(database),
            QStringLiteral("BEGIN; UPDATE docdb_documents SET data = '{\"n\": 1}' "
                           "WHERE path = 'orders/c'; INSERT INTO docdb_replayed VALUES ('%1', %2); COMMIT")
                .arg(client)
                .arg(sequence)
                .toUtf8());
        QVERIFY2(marked.isEmpty(), qPrintable(marked));

        QVERIFY(a.open(uri, file(QStringLiteral("a3.sqlite"))));
        QTRY_COMPARE_WITH_TIMEOUT(a.pending(), qint64(0), 20000);
        // The queue emptied without the increment running again: n stays at the 1 written by hand.
        QTRY_COMPARE(a.orders.value(QStringLiteral("c")).value("n").toInteger(), 1);
        QCOMPARE(serverOrders(*a.db).value(QStringLiteral("c")).value("n").toInteger(), 1);
        // Once the copy knows its batch has arrived, the mark has done its work and must be gone
        // from the table.
        QCOMPARE(adminExec(m_cluster->connectionString(database), "SELECT count(*) FROM docdb_replayed"),
            QStringLiteral("0"));
    }

    // Numbers reserved for the marks of batches sent straight to the server are never taken by a
    // batch kept later, also after the file is opened again: the server would take such a batch for
    // one it has.
    void reservedNumbersAreNotTakenAgain()
    {
        const QString path = file(QStringLiteral("reserved.sqlite"));
        qint64 first = 0;
        const QList<Write> writes {*makeDeleteWrite(QStringLiteral("orders/r"))};
        {
            auto store = OfflineStore::open(path);
            QVERIFY(store);
            QVERIFY((*store)->keepBatch(writes, {}));
            auto reserved = (*store)->reserveSequences(3);
            QVERIFY(reserved);
            first = *reserved;
            // Removes the only batch, so the queue is empty at this point. The next number can
            // then not be worked out from the batches still kept; the store has to remember how
            // far it has counted.
            QVERIFY((*store)->removeBatchesThrough(first - 1));
            QVERIFY((*store)->keepBatch(writes, {}));
        }
        auto store = OfflineStore::open(path);
        QVERIFY(store);
        QVERIFY((*store)->keepBatch(writes, {}));
        // The optional third argument keeps a batch under a number from the reserved range instead
        // of a new one.
        QVERIFY((*store)->keepBatch(writes, {}, first + 1));
        auto batches = (*store)->pendingBatches();
        QVERIFY(batches);
        QList<qint64> sequences;
        for (const OfflineStore::PendingBatch &batch : std::as_const(*batches))
            sequences.append(batch.sequence);
        // The reservation covers first to first + 2. The batch kept after it gets first + 3, the
        // one after reopening first + 4, and the last takes first + 1 by request. That one was
        // kept last but is listed first, since batches come back in order of their numbers.
        QCOMPARE(sequences, (QList<qint64> {first + 1, first + 3, first + 4}));
    }

    void batchCutByTheServerArrivesOnce_data()
    {
        QTest::addColumn<bool>("committed");
        // The server ends the session while the batch runs: nothing of it is there.
        QTest::newRow("ended before the commit") << false;
        // The server has the batch, but the session ends before its answer is sent.
        QTest::newRow("ended after the commit, answer lost") << true;
    }

    // The server ends the connection while a batch commits (its restart: "terminating connection due
    // to administrator command"): the caller is not told of a failure, the batch stays in view, and
    // once the server answers again it holds the batch exactly once.
    void batchCutByTheServerArrivesOnce()
    {
        QFETCH(bool, committed);
        QString error;
        // Uses a cluster of its own, because the test changes a server-wide setting that would
        // make commits in the other tests wait.
        auto server = testsupport::PgCluster::start(&error);
        QVERIFY2(server, qPrintable(error));
        const QString admin = server->connectionString();
        Copy a;
        QVERIFY(a.open(server->uri(), file(QStringLiteral("cut-%1.sqlite").arg(committed))));
        QVERIFY(a.db->document(QStringLiteral("orders/count")).set({{"n", 0}}));
        QTRY_COMPARE(a.orders.size(), 1);
        // From the restart below, a commit waits for a standby that never comes, after it is stored:
        // the session can be ended with its batch committed and the answer not sent. Every other
        // transaction of the copy commits without waiting. Only the first write of orders/cut is
        // cut short (a sequence counts across rollbacks).
        const QByteArray cut = committed
            ? "PERFORM set_config('test.held', 'yes', true), set_config('synchronous_commit', 'on', true);"
            : "PERFORM pg_terminate_backend(pg_backend_pid());";
        // Passing true to current_setting gives null for a setting that was never made, and IS
        // DISTINCT FROM treats null as "not yes"; a plain comparison would give null and skip the
        // branch. The true in set_config limits the change to the current transaction.
        const QByteArray unheld = "IF current_setting('test.held', true) IS DISTINCT FROM 'yes' THEN "
                                  "PERFORM set_config('synchronous_commit', 'local', true); END IF;";
        const QString made = adminExec(admin,
            "CREATE SEQUENCE cuts; "
            "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.path = 'orders/cut' AND nextval('cuts') = 1 THEN "
                + cut + " ELSE " + unheld
                + " END IF; RETURN NEW; END $$; "
                  "CREATE FUNCTION unheld() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                + unheld
                + " RETURN coalesce(NEW, OLD); END $$; "
                  "CREATE TRIGGER cut BEFORE INSERT OR UPDATE ON docdb_documents "
                  "FOR EACH ROW EXECUTE FUNCTION cut(); "
                  "CREATE TRIGGER unheld BEFORE INSERT OR UPDATE OR DELETE ON docdb_replayed "
                  "FOR EACH ROW EXECUTE FUNCTION unheld()");
        QVERIFY2(made.isEmpty(), qPrintable(made));
        // Sent on its own because ALTER SYSTEM cannot run inside a transaction, and PQexec would
        // wrap several statements into one.
        const QString waits = adminExec(admin, "ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
        QVERIFY2(waits.isEmpty(), qPrintable(waits));
        QVERIFY2(server->stop(&error), qPrintable(error));
        QTRY_VERIFY(!a.db->isReachable());
        QVERIFY2(server->restart(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(a.db->isReachable(), 20000);

        // Ends the session waiting for the standby, once it waits there.
        std::atomic<bool> ended = false;
        std::thread ender;
        // commit() blocks this thread while the server waits for the standby, so the session has
        // to be ended from another one. adminExec opens a separate connection at every call, so
        // the two threads share nothing but the atomic flag.
        if (committed) {
            ender = std::thread([&] {
                // At most 3000 looks with 10 ms between them, about 30 seconds or a little more,
                // so the thread ends even if no session ever waits.
                for (int look = 0; look < 3000 && !ended; ++look) {
                    ended = adminExec(admin,
                                "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                "WHERE wait_event = 'SyncRep'")
                        == u"1";
                    if (!ended) QThread::msleep(10);
                }
            });
        }
        // A failing QVERIFY returns from the function early, and destroying a std::thread that is
        // still joinable ends the program. The guard is declared after the thread, so it runs
        // before the thread is destroyed.
        auto joined = qScopeGuard([&] {
            if (ender.joinable()) ender.join();
        });

        QSignalSpy refusals(a.db.get(), &Database::writesRefused);
        WriteBatch batch = a.db->batch();
        batch.set(a.db->document(QStringLiteral("orders/cut")), {{"n", 1}});
        batch.update(a.db->document(QStringLiteral("orders/count")), {{"n", FieldValue::increment(1)}});
        auto done = batch.commit();
        QVERIFY2(done, qPrintable(done ? QString() : done.error().message));
        if (ender.joinable()) ender.join();
        // Shows that the session was really cut where the row says. Without the helper thread the
        // flag stays false, which matches the row that ends before the commit.
        QCOMPARE(ended.load(), committed);
        // The copy cannot know whether the server stored the batch, so it reports success and
        // keeps the batch queued to ask again.
        QCOMPARE(a.pending(), qint64(1));
        QTRY_COMPARE(a.orders.value(QStringLiteral("cut")).value("n").toInteger(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(a.db->isReachable(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(a.pending(), qint64(0), 20000);
        // The count started at 0, so 1 means applied exactly once; 0 would be a lost batch and 2 a
        // repeated one.
        QCOMPARE(adminExec(admin, "SELECT data->>'n' FROM docdb_documents WHERE path = 'orders/count'"),
            QStringLiteral("1"));
        QCOMPARE(adminExec(admin, "SELECT count(*) FROM docdb_documents WHERE path = 'orders/cut'"),
            QStringLiteral("1"));
        QCOMPARE(refusals.size(), 0);
        QTRY_COMPARE(a.orders.value(QStringLiteral("count")).value("n").toInteger(), 1);
        a.close();
    }

    // The program's start with the server down: it opens on the copy and connects by itself;
    // what waiting cannot mend still fails at once.
    void startsWhileTheServerIsDown()
    {
        const QString uri = freshDatabase();
        {
            // The inner scope ends the first copy, which leaves one cached document in the file
            // for the start without a server.
            Copy a;
            QVERIFY(a.open(uri, file(QStringLiteral("a4.sqlite"))));
            QVERIFY(a.db->document(QStringLiteral("orders/x")).set({{"n", 1}}));
            QTRY_COMPARE(a.orders.size(), 1);
        }
        QVERIFY(stopServer());
        Copy a;
        QVERIFY(a.open(uri, file(QStringLiteral("a4.sqlite"))));
        QVERIFY(!a.db->isReachable());
        QTRY_COMPARE(a.orders.size(), 1);
        QVERIFY(a.lastFromCache);
        // Declaring an index succeeds although no server can build it yet. The check of pg_indexes
        // below shows that it was made after the connection came up.
        QVERIFY(a.db->applyIndexes({{QStringLiteral("orders"), {QStringLiteral("n")}}}));
        QSignalSpy reach(a.db.get(), &Database::reachabilityChanged);
        QVERIFY(startServer());
        QTRY_VERIFY_WITH_TIMEOUT(a.db->isReachable(), 20000);
        QCOMPARE(reach.size(), 1);
        auto fresh = a.db->collection(QStringLiteral("orders")).get();
        QVERIFY(fresh && !fresh->isFromCache());
        const QString database = uri.section(u'/', 3).section(u'?', 0, 0);
        QCOMPARE(adminExec(m_cluster->connectionString(database),
                     "SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'docdb_declared_%'"),
            QStringLiteral("1"));

        PostgresBackend::Options options;
        options.startWhenUnreachable = true;
        // The server is running here and says that the database does not exist.
        // startWhenUnreachable must not turn that into an offline start, since waiting would not
        // make the database appear.
        auto unknown = PostgresBackend::open(m_cluster->uri(QStringLiteral("nosuchdatabase")), options);
        QVERIFY(!unknown);
        QCOMPARE(unknown.error().code, ErrorCode::NotFound);
    }

    void repeatedQueryKeepsTheOfflineCopyCurrent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a value changed in place") << QStringLiteral("change");
        QTest::newRow("a document added in front") << QStringLiteral("add");
        QTest::newRow("changed, read alone, changed back") << QStringLiteral("back");
    }

    // A query asked again skips remembering the rows its last answer already held; whatever another
    // copy changed in between, and whatever this copy read alone meanwhile, the offline copy ends
    // up with the second answer.
    void repeatedQueryKeepsTheOfflineCopyCurrent()
    {
        QFETCH(QString, change);
        const QString uri = freshDatabase();
        const QString offline = file(QStringLiteral("repeat-%1.sqlite").arg(change));
        auto other = Database::openPostgres(uri);
        QVERIFY(other);
        // The value of n is the letter's character code, b = 98, c = 99 and d = 100, so ordering
        // by n starts out the same as ordering by id.
        for (const QString &id : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
            QVERIFY((*other)->document(QStringLiteral("orders/") + id).set({{"n", int(id.at(0).unicode())}}));
        const auto update = [&](const char *path, int n) {
            return (*other)->document(QString::fromLatin1(path)).set({{"n", n}});
        };
        QStringList expected;
        {
            // Opened without Copy, because its listener would also bring in changes. Here only the
            // two queries and the single read can update the offline file.
            PostgresBackend::Options options;
            options.offlineStorePath = offline;
            auto backend = PostgresBackend::open(uri, options);
            QVERIFY(backend);
            Database db(std::move(*backend));
            const Query query = db.collection(QStringLiteral("orders")).orderBy("n");
            QVERIFY(query.get());
            // The expected second answers are b=98, d=100, c=300 for a change in place, and a=1,
            // b=98, c=99, d=100 for an added document.
            if (change == QLatin1String("change")) {
                QVERIFY(update("orders/c", 300));
            } else if (change == QLatin1String("add")) {
                QVERIFY(update("orders/a", 1));
            } else {
                // The second answer equals the first here, with c back at 99, but the single read
                // in between put 300 into the offline copy. Skipping rows just because the last
                // answer had them would leave that 300 behind.
                QVERIFY(update("orders/c", 300));
                QCOMPARE(db.document(QStringLiteral("orders/c")).get()->data().value("n").toInt(), 300);
                QVERIFY(update("orders/c", 'c'));
            }
            auto again = query.get();
            QVERIFY(again);
            for (const DocumentSnapshot &doc : again->documents())
                expected << doc.id() + QLatin1Char('=') + QString::number(doc.data().value("n").toInt());
        }
        other->reset();
        QVERIFY(stopServer());
        // Later tests need the shared server, so it is started again even if a check below fails
        // and returns early.
        auto restart = qScopeGuard([&] { startServer(); });
        PostgresBackend::Options options;
        options.offlineStorePath = offline;
        options.startWhenUnreachable = true;
        auto backend = PostgresBackend::open(uri, options);
        QVERIFY(backend);
        Database db(std::move(*backend));
        // With the server stopped, the same query can be answered only from the file, so this
        // shows what was really remembered.
        auto cached = db.collection(QStringLiteral("orders")).orderBy("n").get();
        QVERIFY(cached && cached->isFromCache());
        QStringList actual;
        for (const DocumentSnapshot &doc : cached->documents())
            actual << doc.id() + QLatin1Char('=') + QString::number(doc.data().value("n").toInt());
        QCOMPARE(actual, expected);
    }

    // Without a file for the offline copy it lives in memory: nothing named ":memory:" appears in
    // the working folder.
    void copyInMemoryLeavesNoFile()
    {
        QTemporaryDir work;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // The working folder belongs to the whole process. The guard is declared after the
        // temporary folder, so the old path is restored before that folder is deleted.
        auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        auto db = Database::openPostgres(freshDatabase());
        QVERIFY(db);
        QVERIFY((*db)->document(QStringLiteral("orders/a")).set({{"n", 1}}));
        QVERIFY((*db)->collection(QStringLiteral("orders")).get());
        (*db).reset();
        // Hidden entries are listed too, so a file starting with a dot would also be noticed.
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<ErrorCode>("code");
        // Unavailable is expected where waiting may help, as with a server that is away or still
        // starting. The other codes stand for things that need someone to act, such as a wrong
        // password.
        QTest::newRow("refused")
            << "connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection "
               "refused\n\tIs the server running on that host and accepting TCP/IP connections?"
            << ErrorCode::Unavailable;
        QTest::newRow("no socket") << "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: No such "
                                      "file or directory"
                                   << ErrorCode::Unavailable;
        QTest::newRow("unknown host")
            << "could not translate host name \"db.lan\" to address: Name or service "
               "not known"
            << ErrorCode::Unavailable;
        QTest::newRow("timeout") << "connection to server at \"db\" failed: timeout expired"
                                 << ErrorCode::Unavailable;
        QTest::newRow("starting") << "connection to server at \"db\" failed: FATAL:  the database system is "
                                     "starting up"
                                  << ErrorCode::Unavailable;
        QTest::newRow("password") << "connection to server at \"db\" failed: FATAL:  password authentication "
                                     "failed for user \"vemor\""
                                  << ErrorCode::Unauthenticated;
        QTest::newRow("no password")
            << "connection to server at \"db\" failed: fe_sendauth: no password supplied"
            << ErrorCode::Unauthenticated;
        // The words "does not exist" are not enough to decide: here they mean NotFound, while the
        // row about the missing root certificate has them too and must give FailedPrecondition.
        QTest::newRow("database")
            << "connection to server at \"db\" failed: FATAL:  database \"vemor\" does not "
               "exist"
            << ErrorCode::NotFound;
        QTest::newRow("hba")
            << "connection to server at \"db\" failed: FATAL:  no pg_hba.conf entry for host "
               "\"10.0.0.9\", user \"vemor\", database \"vemor\", no encryption"
            << ErrorCode::PermissionDenied;
        QTest::newRow("login taken out")
            << "connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: FATAL:  role "
               "\"vemor_p_1\" is not permitted to log in"
            << ErrorCode::PermissionDenied;
        QTest::newRow("no tls on server")
            << "connection to server at \"db\" failed: server does not support SSL, "
               "but SSL was required"
            << ErrorCode::FailedPrecondition;
        QTest::newRow("no root certificate")
            << "connection to server at \"db\" failed: root certificate file "
               "\"/home/a/.postgresql/root.crt\" "
               "does not exist\nEither provide the file or change sslmode to disable server certificate "
               "verification."
            << ErrorCode::FailedPrecondition;
        QTest::newRow("certificate refused")
            << "connection to server at \"db\" failed: SSL error: certificate "
               "verify failed"
            << ErrorCode::FailedPrecondition;
        // The server answers with FATAL here as it does for a wrong password, but free slots come
        // back by themselves, so this counts as Unavailable.
        QTest::newRow("slots kept for the administrator")
            << "connection to server at \"db\" failed: FATAL:  remaining connection slots are reserved for "
               "non-replication superuser connections"
            << ErrorCode::Unavailable;
        // Mentions SSL like the certificate rows, yet it describes a connection that broke off, so
        // it must not be taken for a configuration problem.
        QTest::newRow("lost during tls") << "connection to server at \"db\" failed: SSL SYSCALL error: EOF "
                                            "detected"
                                         << ErrorCode::Unavailable;
    }
    void connectFailures()
    {
        QFETCH(QString, message);
        QFETCH(ErrorCode, code);
        QCOMPARE(postgres::connectFailureCode(message), code);
    }

    // Only the server's word that the login itself is shut slows the copy's tries down; a server
    // away, a wrong password or a network the server does not admit are tried again as before.
    void loginShutMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shut");
        QTest::newRow("login shut")
            << "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  "
               "role \"vemor_p_0123\" is not permitted to log in"
            << true;
        QTest::newRow("login dropped") << "connection to server at \"db\", port 5432 failed: FATAL:  role "
                                          "\"vemor_p_0123\" does not exist"
                                       << true;
        // Differs from the row before only in what is missing: a role that does not exist shuts
        // the login, a database that does not exist does not.
        QTest::newRow("database dropped")
            << "connection to server at \"db\", port 5432 failed: FATAL:  database \"vemor\" does not exist"
            << false;
        QTest::newRow("wrong password")
            << "connection to server at \"db\", port 5432 failed: FATAL:  password authentication failed for "
               "user \"vemor_p_0123\""
            << false;
        QTest::newRow("server starting") << "connection to server at \"db\", port 5432 failed: FATAL:  the "
                                            "database system is starting up"
                                         << false;
    }
    void loginShutMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, shut);
        QCOMPARE(postgres::isLoginShut(message), shut);
    }

    // On a server with access rules the changes kept while away go out as the person who made
    // them, once the copy speaks for that person again: across a restart of the program every one
    // of them arrives exactly once, and a refused binding keeps them all.
    void keptChangesSurviveARestartUnderTheRules()
    {
        const QString owner = freshDatabase();
        // Only the success of opening is checked and the store is not kept. The account and
        // session tables have to exist by the time the INSERT below fills them.
        QVERIFY(auth::PostgresAccountStore::open(owner));
        auto setUp = PostgresBackend::setUpAccessControl(owner, {}, "offline_gate", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        // The same text goes into the account row and into postgres::loginSecret() below. The two
        // must match, because the login's secret is derived from the stored hash.
        const QByteArray hash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$cGlhcGlhcGlhcGlh";
        QCOMPARE(
            adminExec(owner,
                "INSERT INTO vemor_auth_accounts VALUES ('pia', 'pia@x', 'pia@x', '" + hash
                    + "', 0, 0);"
                      " INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                      " VALUES ('s-pia', 'pia', 'x', 0, encode(sha256('secret-pia'), 'hex'))"),
            QString());
        {
            // Written as the owner, before the account has a login of its own. The team id tp
            // matters: the account's later writes go to paths under ORDER/tp.
            auto ownerDb = Database::openPostgres(owner);
            QVERIFY(ownerDb);
            QVERIFY(
                (*ownerDb)->document("TEAM/tp").set({{"member", QJsonArray {"pia"}}, {"teamLeader", "pia"}}));
            QVERIFY((*ownerDb)->document("USER/pia").set({{"teamId", "tp"}, {"role", "admin"}}));
        }
        // The setup run again makes the account's login role.
        setUp = PostgresBackend::setUpAccessControl(owner, {}, "offline_gate", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        const PostgresBackend::ServerLogin pia {
            adminExec(owner, "SELECT role FROM vemor_logins WHERE uid = 'pia'"), postgres::loginSecret(hash),
            QStringLiteral("s-pia"), "secret-pia"};
        // Also catches a failed lookup, since adminExec would then have returned an empty string
        // or an "ERROR: " text.
        QVERIFY(pia.role.startsWith(u"vemor_p_"));
        // Only the user in the URI changes, so the copy connects as the shared login and not as
        // the owner. bindSession() then moves it on to the person's own login.
        QString gate = owner;
        gate.replace(QStringLiteral("vemor@"), QStringLiteral("offline_gate@"));

        Copy copy;
        QVERIFY(copy.open(gate, file("rules.sqlite")));
        QVERIFY(copy.backend()->bindSession(pia));
        QVERIFY(stopServer());
        constexpr int Kept = 50;
        for (int n = 0; n < Kept; ++n)
            QVERIFY(copy.db->document(QStringLiteral("ORDER/tp/Order/k%1").arg(n)).set({{"n", n}}));
        QCOMPARE(copy.pending(), qint64(Kept));
        copy.close();
        // Started while the server is down, the copy acts under the rules it met there before.
        QVERIFY(copy.open(gate, file("rules.sqlite")));
        QVERIFY(copy.backend()->enforcesAccess());
        copy.close();
        QVERIFY(startServer());

        // The program starts again on the shared login, before the person's session is restored.
        QVERIFY(copy.open(gate, file("rules.sqlite")));
        QTRY_VERIFY(copy.backend()->isOnline());
        // Being online is not enough to send the queue: the copy is still on the shared login, and
        // these changes belong to a person who is not bound yet.
        QCOMPARE(copy.pending(), qint64(Kept));
        QCOMPARE(copy.db->document("ORDER/tp/Order/k7").get()->get("n"), QJsonValue(7));
        // The login role and its secret stay right and only the session secret is wrong, so the
        // refusal comes from the session check.
        PostgresBackend::ServerLogin wrong = pia;
        wrong.sessionSecret = "not-the-secret";
        QCOMPARE(copy.backend()->bindSession(wrong).error().code, ErrorCode::Unauthenticated);
        QCOMPARE(copy.pending(), qint64(Kept));
        QVERIFY(copy.backend()->bindSession(pia));
        QTRY_COMPARE(copy.pending(), qint64(0));
        // Compares the number of documents, the number of different values and their sum in one
        // go: 50/50/1225, as 50 * 49 / 2 = 1225. A lost change or a wrong value would alter at
        // least one of them.
        QCOMPARE(
            adminExec(owner,
                "SELECT count(*) || '/' || count(DISTINCT data ->> 'n') || '/' || sum((data ->> 'n')::int)"
                " FROM docdb_documents WHERE parent = 'ORDER/tp/Order'"),
            QStringLiteral("%1/%1/%2").arg(Kept).arg(Kept * (Kept - 1) / 2));
        QCOMPARE(copy.db->document("ORDER/tp/Order/k7").get()->get("n"), QJsonValue(7));

        // The administrator shuts the person's login and ends its sessions: the copy works on what it
        // keeps and says why, until the login is let in again.
        QSignalSpy told(copy.backend(), &Backend::refusalChanged);
        // NOLOGIN stops new logins only; sessions already open go on. They have to be ended as
        // well before the copy meets the refusal.
        QCOMPARE(adminExec(owner, "ALTER ROLE " + pia.role.toUtf8() + " NOLOGIN"), QString());
        QVERIFY(!adminExec(owner,
            "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '"
                + pia.role.toUtf8() + "'")
                     .startsWith(u"ERROR"));
        QTRY_COMPARE(copy.backend()->refusal(), ServerRefusal::LoginClosed);
        QVERIFY(!copy.backend()->isOnline());
        // The copy goes on asking every 300 ms in this test, but an unchanged refusal is not
        // announced again.
        QCOMPARE(told.count(), 1);
        QVERIFY(copy.db->document("ORDER/tp/Order/k8").set({{"n", 8}}));
        QCOMPARE(adminExec(owner, "ALTER ROLE " + pia.role.toUtf8() + " LOGIN"), QString());
        // Nobody signs in again here: the copy finds the reopened login by its own slow retry and
        // then sends the change it kept.
        QTRY_VERIFY(copy.backend()->isOnline());
        QCOMPARE(copy.backend()->refusal(), ServerRefusal::None);
        QTRY_COMPARE(copy.pending(), qint64(0));
        QCOMPARE(
            adminExec(owner, "SELECT data ->> 'n' FROM docdb_documents WHERE path = 'ORDER/tp/Order/k8'"),
            QStringLiteral("8"));
        copy.close();
    }

    // Once the server said the person's login is shut, the copy asks again only now and then (every
    // try is a line in the server's log), not at each reconnection's short wait; a sign-in asks at once.
    void shutLoginIsAskedRarely()
    {
        const QString owner = freshDatabase();
        QVERIFY(auth::PostgresAccountStore::open(owner));
        auto setUp = PostgresBackend::setUpAccessControl(owner, {}, "shut_gate", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        const QByteArray hash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$bWF4bWF4bWF4bWF4";
        QCOMPARE(
            adminExec(owner,
                "INSERT INTO vemor_auth_accounts VALUES ('max', 'max@x', 'max@x', '" + hash
                    + "', 0, 0);"
                      " INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                      " VALUES ('s-max', 'max', 'x', 0, encode(sha256('secret-max'), 'hex'))"),
            QString());
        setUp = PostgresBackend::setUpAccessControl(owner, {}, "shut_gate", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        const PostgresBackend::ServerLogin max {
            adminExec(owner, "SELECT role FROM vemor_logins WHERE uid = 'max'"), postgres::loginSecret(hash),
            QStringLiteral("s-max"), "secret-max"};
        QVERIFY(max.role.startsWith(u"vemor_p_"));
        QString gate = owner;
        gate.replace(QStringLiteral("vemor@"), QStringLiteral("shut_gate@"));

        // Declared before the copy, as is the list of waits, so both outlive the backend whose
        // scheduling function refers to them.
        testsupport::VirtualTimers timers;
        QList<std::chrono::milliseconds> waits;
        Copy copy;
        QVERIFY(copy.open(gate, file("shut.sqlite"), [&](PostgresBackend::Options &options) {
            options.shutLoginRetryMs = 600000;
            // Writes down each requested wait and passes it on to the virtual timers. The call
            // then runs only when the test advances the time past it, so a wait of ten minutes
            // costs nothing.
            options.schedule = [&, schedule = timers.scheduler()](std::chrono::milliseconds delay,
                                   QObject *context, std::function<void()> call) {
                waits << delay;
                schedule(delay, context, std::move(call));
            };
        }));
        QVERIFY(copy.backend()->bindSession(max));
        QVERIFY(copy.backend()->isOnline());

        QCOMPARE(adminExec(owner, "ALTER ROLE " + max.role.toUtf8() + " NOLOGIN"), QString());
        QVERIFY(!adminExec(owner,
            "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '"
                + max.role.toUtf8() + "'")
                     .startsWith(u"ERROR"));
        // Lost like any connection: tried again after the short wait, when the server says why.
        QTRY_VERIFY(!waits.isEmpty());
        QCOMPARE(waits.last(), std::chrono::milliseconds(50));
        // Lets the planned reconnection run now. The server refuses it, and the wait noted next
        // must be the long one.
        timers.advance(waits.last());
        QTRY_COMPARE(copy.backend()->refusal(), ServerRefusal::LoginClosed);
        QTRY_COMPARE(waits.size(), 2);
        QCOMPARE(waits.last(), std::chrono::milliseconds(600000));
        // Nothing is tried meanwhile, however long the copy runs.
        timers.advance(std::chrono::milliseconds(599000));
        QCOMPARE(waits.size(), 2);
        QVERIFY(!copy.backend()->isOnline());
        // A change made meanwhile stays with the copy, told as the account's, not as a server away.
        const Result<void> counted = copy.db->runTransaction([&](Transaction &transaction) -> Result<void> {
            (void)transaction.get(copy.db->document("ORDER/tp/Order/counter"));
            return {};
        });
        QVERIFY(!counted);
        // The error must be recognisable as a closed login, so that the person can be told the
        // reason and not just that the server is away.
        QVERIFY(isLoginClosed(counted.error()));

        // A sign-in asks again at once.
        QCOMPARE(adminExec(owner, "ALTER ROLE " + max.role.toUtf8() + " LOGIN"), QString());
        QVERIFY(copy.backend()->bindSession(max));
        // Binding replaces the ten-minute wait by the short first one, so a person signing in is
        // not held up by the slow rhythm.
        QCOMPARE(waits.last(), std::chrono::milliseconds(50));
        timers.advance(waits.last());
        QTRY_VERIFY(copy.backend()->isOnline());
        QCOMPARE(copy.backend()->refusal(), ServerRefusal::None);
        copy.close();
    }

    void cleanupTestCase() { m_cluster.reset(); }
};

VEMOR_TEST_GUILESS_MAIN(TestDocdbOffline)

} // namespace tst_docdb_offline

#include "tst_docdb_offline.moc"
