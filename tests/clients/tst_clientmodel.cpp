/*
 * Drives ClientModel and the rules beside it against a real database, in memory or in a shared
 * SQLite file, with a loopback server as the backend. A database case stores its documents first
 * and then calls start(), which sets the team and begins the live listener. From then on writes
 * reach clientList through the event loop, which is why the list is mostly checked with QTRY.
 * Operations that are coroutines are run to their end by QCoro::waitFor, and their effect is read
 * from the stored documents as well as from the model. Faults are set on the fixture's backend
 * after start(), right before the operation they should hit.
 */
#include "clientfixture.h"
#include "clients/data/clientrules.h"
#include "model/failurereason.h"
#include "platform/docdb/testing.h"
#include "store/indexes.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace tst_clientmodel {

using namespace Qt::StringLiterals;

// The client book and its operations against a real database and a loopback backend.
class TestClientModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each case and each data row. The check is switched on by a free function and not
    // by a fixture, so it would otherwise outlast a case that a failed comparison ended early.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    void liveListFollowsTheDatabaseAndSkipsABadDocument()
    {
        ClientFixture f;
        // Stored out of order, so the expected c9, c5, c3 shows that the list sorts by number,
        // highest first.
        for (int n : {3, 9, 5})
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(n), n));
        // Active and numbered, so the list's query finds it, but too bare to decode. It must be
        // left out without taking the good clients with it.
        f.putRaw(docpath::client(u"t1", u"bad"), {{"id", "bad"}, {"active", true}, {"clientId", 7}});
        FirestoreManager &store = f.start();
        ClientModel *clients = f.clients();
        // Watches the model through all the changes below and reports a row signal that does not
        // match its contents as a test failure.
        QAbstractItemModelTester tester(
            clients->clientListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(idsOf(clients->clientList()), (QStringList {"c9", "c5", "c3"}));

        f.putClient(ClientFixture::makeClient(QStringLiteral("c7"), 7));
        QTRY_COMPARE(idsOf(clients->clientList()), (QStringList {"c9", "c7", "c5", "c3"}));
        // Deactivating is enough to take a client off the list; the document itself stays.
        QVERIFY(f.db->document(docpath::client(u"t1", u"c5")).update({{"active", false}}));
        QTRY_COMPARE(idsOf(clients->clientList()), (QStringList {"c9", "c7", "c3"}));

        // The cached list goes to the private folder, never to the settings file.
        store.flushCache();
        QVERIFY(!f.settings->contains(QStringLiteral("clientList")));
        QFile cached(QDir(f.cache->privateFolder()).filePath(QStringLiteral("clientList.json")));
        QVERIFY(cached.exists());
        // Names, phones and addresses are in this file, so neither the group nor others may read
        // it.
        QCOMPARE(cached.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void firstScreenComesAheadOfTheWholeList()
    {
        ClientFixture f;
        // Thirty clients more than the first read takes, so the short list and the whole one can
        // be told apart by size.
        const int total = ClientModel::kFirstScreenSize + 30;
        for (int n = 1; n <= total; ++n)
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(n), n));
        // Numbered above all the others, so it certainly falls within the first read and takes up
        // one of its places.
        f.putRaw(docpath::client(u"t1", u"bad"), {{"id", "bad"}, {"active", true}, {"clientId", total + 1}});
        FirestoreManager &store = f.start();
        ClientModel *clients = f.clients();
        // Shown at once, newest first, the undecodable one left out.
        QCOMPARE(clients->clientList().size(), ClientModel::kFirstScreenSize - 1);
        // Checked without waiting: the first screen has to be there when start() returns, before
        // the event loop has run.
        QCOMPARE(clients->clientList().first().clientId, total);
        QTRY_COMPARE(clients->clientList().size(), total);
        // The bad document lies in both the short read and the whole list, yet it is recorded only
        // once.
        QCOMPARE(f.repair.decodeCalls.size(), 1);
        // The cache holds the whole list, never the short read.
        store.flushCache();
        // Caching the short read would make the next start show a cut-off list as if it were the
        // whole one.
        QCOMPARE(f.cache->getCodableArray<Client>(QStringLiteral("clientList"))->size(), total);
    }

    // The sales maps are keyed by calendar year; the sums count back from the store's year (2024).
    void salesSumsCountBackFromTodaysYear()
    {
        ClientFixture f;
        QJsonObject sold = toJson(ClientFixture::makeClient(QStringLiteral("c1"), 1));
        // Sales lie under a year key, then "totalSale", then a two-digit month. The years are
        // added to the JSON by hand, beside the client's own fields.
        sold.insert(u"2024"_s, QJsonObject {{u"totalSale"_s, QJsonObject {{u"06"_s, 30}}}});
        sold.insert(u"2023"_s, QJsonObject {{u"totalSale"_s, QJsonObject {{u"12"_s, 7}}}});
        f.putRaw(docpath::client(u"t1", u"c1"), sold);
        f.putClient(ClientFixture::makeClient(QStringLiteral("c2"), 2));
        FirestoreManager &store = f.start();
        ClientModel *clients = f.clients();
        QTRY_COMPARE(idsOf(clients->clientList()), (QStringList {"c2", "c1"}));
        // The sums are read with the cached list, once the listener has delivered.
        QTRY_VERIFY((store.flushCache(), clients->clientSumYear() == 2024));
        // c2 has no sales and gets no entry, so two clients give one set of sums.
        QCOMPARE(clients->clientSumData().size(), 1);
        const ClientFinance &sums = clients->clientSumData().first();
        QCOMPARE(sums.thisYear->value(u"totalSale"_s).value(u"06"_s), Decimal(30));
        QCOMPARE(sums.yearBefore->value(u"totalSale"_s).value(u"12"_s), Decimal(7));
        // The year is cached too, as "this year" and "year before" mean nothing without it.
        QCOMPARE(f.cache->value(u"clientSumYear"_s).toInt(), 2024);
    }

    void restartWithAnEmptyCacheShowsTheTeamsClients()
    {
        ClientFixture f;
        // This case signs in by itself instead of using start(), so the user and team must be
        // found as documents.
        f.put(docpath::user(u"u1"), makeUser("u1", "t1"));
        f.put(docpath::team(u"t1"), makeTeam("t1", {"u1"}));
        // More than the first screen, so the short read ahead of the live list is not all there is.
        const int total = ClientModel::kFirstScreenSize + 30;
        for (int n = 1; n <= total; ++n)
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(n), n));
        int expected = total;
        // Two rounds, so that a start following a sign-out is covered as well as the first one.
        for (int start = 1; start <= 2; ++start) {
            // A program start with nothing cached: no team, no list, no sums.
            f.areas.reset();
            // The areas are reset before the store because they are built on a reference to it.
            f.store.reset();
            f.settings->clear();
            // Clearing the settings also wipes the network mode set by the fixture, so it is put
            // back.
            f.settings->setValue(QStringLiteral("networkMode"), QStringLiteral("sdk"));
            // A folder of its own for each round, or the second start would find the list cached
            // by the first.
            f.cache = std::make_unique<LocalCache>(
                *f.settings, &f.keychain, f.dir.filePath(QStringLiteral("private-%1").arg(start)));
            FirestoreManager &store = f.makeStore();
            QVERIFY(f.clients()->clientList().isEmpty());
            store.start();
            f.auth.signInAs({QStringLiteral("u1"), QStringLiteral("u1@example.org")});
            // The list has to arrive by the whole chain: the sign-in leads to the user, the user
            // to the team and the team to its clients.
            QTRY_COMPARE(f.clients()->clientList().size(), expected);
            QVERIFY(f.clients()->hasClientListener());
            // Still live after the start.
            f.putClient(ClientFixture::makeClient(QStringLiteral("n%1").arg(start), 1000 + start));
            ++expected;
            QTRY_COMPARE(f.clients()->clientList().size(), expected);
            QCOMPARE(f.clients()->clientList().first().id, QStringLiteral("n%1").arg(start));
            QVERIFY(f.auth.signOut());
            // Lets work queued by the sign-out run before the next round destroys the store.
            QCoreApplication::processEvents();
        }
    }

    void searchMatchesNameNumberRecipientAndPhoneEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("whole phone") << "13912345678" << true;
        // A phone number is found whole, by its first six digits or by its last four. Other parts,
        // such as 1391 or the 234 in its middle, do not match, so short numbers don't bring up
        // unrelated clients.
        QTest::newRow("first six") << "139123" << true;
        QTest::newRow("last four") << "5678" << true;
        QTest::newRow("first four") << "1391" << false;
        QTest::newRow("middle digits") << "234" << false;
        // Fields are joined without a separator, so a search may run across a border: the name 李丽
        // followed by SQ-9 contains "丽SQ".
        QTest::newRow("name end + other id start") << "丽SQ" << true;
        // In the same way the number 42 is followed by the recipient 王五, which makes "2王" a match.
        QTest::newRow("number end + recipient") << "2王" << true;
        QTest::newRow("other id") << "SQ-9" << true;
        QTest::newRow("case matters") << "sq-9" << false;
        QTest::newRow("e-mail not searched") << "mail" << false;
    }

    void searchMatchesNameNumberRecipientAndPhoneEnds()
    {
        QFETCH(QString, text);
        QFETCH(bool, matches);
        Client client = ClientFixture::makeClient(QStringLiteral("c"), 42, QStringLiteral("李丽"));
        client.sqlId = QStringLiteral("SQ-9");
        // Filled in so that the row searching for "mail" has something it could wrongly find.
        client.email = QStringLiteral("mail@x.cn");
        ClientAddress address;
        address.name = QStringLiteral("王五");
        address.phone = QStringLiteral("13912345678");
        client.address = {address};
        QCOMPARE(clientMatchesSearch(text, client), matches);
    }

    void createNumbersFromTheCounter_data()
    {
        QTest::addColumn<QJsonValue>("counter"); // null: no counter document
        QTest::addColumn<QList<qint64>>("loaded");
        QTest::addColumn<QList<qint64>>("inactive");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<qint64>("counterAfter");
        const QList<qint64> none;
        // Without a counter the new number is one past the highest, and an empty book counts as if
        // its highest were 1, giving 2. The next row differs: a client numbered 0 gives 0 + 1 = 1.
        QTest::newRow("no counter, no clients") << QJsonValue() << none << none << qint64(2) << qint64(3);
        QTest::newRow("no counter, highest 0")
            << QJsonValue() << QList<qint64> {0} << none << qint64(1) << qint64(2);
        // A counter that is not a number is treated like a missing one.
        QTest::newRow("counter a text") << QJsonValue("10") << none << none << qint64(2) << qint64(3);
        // The counter holds the next free number, so 10 is handed out as it is and 11 is stored.
        // In the row below 10 is already taken and 11 is used.
        QTest::newRow("counter 10, highest 7")
            << QJsonValue(10) << QList<qint64> {7} << none << qint64(10) << qint64(11);
        QTest::newRow("counter 10, highest 10")
            << QJsonValue(10) << QList<qint64> {10} << none << qint64(11) << qint64(12);
        // A number typed in the editor above the counter is never handed out again.
        QTest::newRow("counter behind, highest 25")
            << QJsonValue(10) << QList<qint64> {25, 3} << none << qint64(26) << qint64(27);
        // Client 40 is not in the live list, so the list alone would give 10. Inactive clients
        // keep their numbers, which makes it 41.
        QTest::newRow("counter behind an inactive client's number")
            << QJsonValue(10) << QList<qint64> {3} << QList<qint64> {40} << qint64(41) << qint64(42);
    }

    void createNumbersFromTheCounter()
    {
        QFETCH(QJsonValue, counter);
        QFETCH(QList<qint64>, loaded);
        QFETCH(QList<qint64>, inactive);
        QFETCH(qint64, number);
        QFETCH(qint64, counterAfter);
        ClientFixture f;
        if (!counter.isNull()) f.putRaw(docpath::clientRoot(u"t1"), {{"nextAvailableId", counter}});
        for (qint64 n : loaded)
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(n), n));
        for (qint64 n : inactive) {
            Client gone = ClientFixture::makeClient(QStringLiteral("i%1").arg(n), n);
            gone.active = false;
            f.putClient(gone);
        }
        // Two grades share the lowest threshold of 0. The first of them, 普通, must be given to the
        // new client, not 银卡 after it.
        f.start({{"g1", "金卡", Decimal(1000), Decimal(0)}, {"g2", "普通", Decimal(0), Decimal(0)},
            {"g3", "银卡", Decimal(0), Decimal(0)}});
        // Waits for the active clients only; the inactive ones never appear in the list.
        QTRY_COMPARE(f.clients()->clientList().size(), loaded.size());

        QCOMPARE(QCoro::waitFor(f.clients()->createClient()), number);
        QCOMPARE(f.document(docpath::clientRoot(u"t1")).value("nextAvailableId").toInteger(), counterAfter);
        // A creation leaves the new client's id in the navigator, which is how the document is
        // found here.
        const QString id = f.clients()->clientNavigator().value_or(QString());
        const QJsonObject created = f.document(docpath::client(u"t1", id));
        QCOMPARE(created.value("clientId").toInteger(), number);
        QCOMPARE(created.value("name").toString(), QStringLiteral("新客户"));
        QCOMPARE(created.value("level").toString(), QStringLiteral("普通"));
        // The new client comes into the list through the listener, so it may take a moment after
        // the creation returns.
        QTRY_VERIFY(f.clients()->clientListModel()->rowOf(id) >= 0);
    }

    void createIsRefusedWithoutARealTeamAndFailsCleanly()
    {
        ClientFixture f;
        // makeStore() and not start(), because start() would set the real team "t1".
        f.makeStore();
        AppTeam demo;
        demo.id = QStringLiteral("demo");
        f.clients()->setTeam(demo);
        QCOMPARE(QCoro::waitFor(f.clients()->createClient()), qint64(0));
        QCOMPARE(f.count(docpath::clients(u"demo")), 0);

        f.start();
        // Set beforehand to show that a failed creation does not move the selection to a client
        // that was never stored.
        f.clients()->setClientNavigator(QStringLiteral("earlier"));
        f.backend->failing = {QStringLiteral("CLIENT/")};
        QCOMPARE(QCoro::waitFor(f.clients()->createClient()), qint64(0));
        QCOMPARE(f.clients()->clientNavigator(), std::optional<QString>(QStringLiteral("earlier")));
        // The counter is written with the client, so a failed creation uses up no number and
        // leaves no counter document.
        QVERIFY(f.document(docpath::clientRoot(u"t1")).isEmpty());
    }

    // People creating clients at the same moment meet each other's counter writes: each creation
    // tries again until it has its own number, or says why it gave up.
    void aCreationThatMeetsOthersTriesAgainOrSaysWhy()
    {
        ClientFixture f;
        f.start();
        QList<std::chrono::milliseconds> pauses;
        // Stands in for the real waiting: each pause is noted and returns at once, so many retries
        // take no time.
        f.clients()->setRetryPause([&](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            pauses.append(pause);
            co_return;
        });
        // Twelve commits are aborted and the thirteenth goes through, which makes one pause for
        // each failed try.
        f.backend->abortCommits = 12;
        const qint64 number = QCoro::waitFor(f.clients()->createClient());
        QVERIFY(number > 0);
        QCOMPARE(pauses.size(), 12);
        QVERIFY(pauses.last() > pauses.first());
        // The failed tries leave no gap: the counter is one past the number given, however often
        // the commit was repeated.
        QCOMPARE(f.document(docpath::clientRoot(u"t1")).value("nextAvailableId").toInteger(), number + 1);

        f.clients()->setClientNavigator(QStringLiteral("earlier"));
        // More aborts than the creation has tries, so it must give up, return 0 and keep a reason
        // for the user.
        f.backend->abortCommits = 1000;
        QCOMPARE(QCoro::waitFor(f.clients()->createClient()), qint64(0));
        QVERIFY(f.clients()->createFailure().contains(u"太多"));
        QCOMPARE(f.clients()->clientNavigator(), std::optional<QString>(QStringLiteral("earlier")));
        QCOMPARE(f.document(docpath::clientRoot(u"t1")).value("nextAvailableId").toInteger(), number + 1);
    }

    void twoCopiesOnOneFileNeverShareANumber()
    {
        // Declared before the fixtures, so it is destroyed after them and the file is removed only
        // once both databases are closed.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shared.sqlite"));
        ClientFixture a;
        ClientFixture b;
        // The databases are exchanged before start(), since the store is built over whichever
        // database the fixture holds then.
        a.db = std::move(docdb::Database::openSqlite(file)).value();
        b.db = std::move(docdb::Database::openSqlite(file)).value();
        a.start();
        b.start();
        ClientModel *first = a.clients();
        ClientModel *second = b.clients();
        QSet<qint64> numbers;
        for (int i = 0; i < 10; ++i) {
            // The two take turns, the second on even i and the first on odd i, so each creation
            // follows one made by the other copy.
            numbers.insert(QCoro::waitFor((i % 2 ? first : second)->createClient()));
        }
        QCOMPARE(numbers.size(), 10);
        // 0 means a failed creation. A single one would still leave ten different values, so the
        // size alone does not prove success.
        QVERIFY(!numbers.contains(0));
    }

    void saveMergesAndNeverRevivesADeletedClient()
    {
        ClientFixture f;
        Client client = ClientFixture::makeClient(QStringLiteral("c1"), 1);
        client.clientDepositSummary = ClientDepositSummary {100, 5};
        f.putClient(client);
        // Written straight to the document, so the copy saved below knows nothing of it and only a
        // merge can keep it.
        QVERIFY(f.db->document(docpath::client(u"t1", u"c1")).update({{"2023", QJsonObject {{"x", 1}}}}));
        f.start();

        // Plays an editor opened a while ago: it has a new name but balances of 0 where the
        // database has 100 and 5.
        Client stale = client;
        stale.name = QStringLiteral("新名字");
        stale.clientDepositSummary = ClientDepositSummary {0, 0};
        QVERIFY(f.clients()->saveClient(stale));
        const QJsonObject saved = f.document(docpath::client(u"t1", u"c1"));
        QCOMPARE(saved.value("name").toString(), QStringLiteral("新名字"));
        QVERIFY(saved.contains("2023"));
        // Balances move only by increments; an older copy does not overwrite them.
        QCOMPARE(saved.value("clientDepositSummary").toObject().value("cash").toInteger(), 100);
        QCOMPARE(f.clients()->showToast(), Toast {});

        QVERIFY(f.db->document(docpath::client(u"t1", u"c1")).remove());
        // The save must fail and not create the document again, or a client deleted elsewhere
        // would come back.
        QVERIFY(!f.clients()->saveClient(stale));
        QVERIFY(f.document(docpath::client(u"t1", u"c1")).isEmpty());

        f.makeStore();
        // A team without an id gives no place to save to, so the save is refused and, unlike a
        // good save, tells the user.
        f.clients()->setTeam(AppTeam {});
        QVERIFY(!f.clients()->saveClient(stale));
        QCOMPARE(f.clients()->showToast().title, QStringLiteral("暂时无法更新客人"));
    }

    void deleteIsRefusedWhileOrdersOrBalancesRemain_data()
    {
        QTest::addColumn<bool>("boundOrder");
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<QString>("refusal");
        // Even a cancelled order holds the client, because its bindContact would otherwise point
        // to nothing.
        QTest::newRow("a cancelled order is bound")
            << true << qint64(0) << "客户还有关联的订单，请转移/删除客户订单后再试";
        // A debt counts as an open balance too: the test is for anything other than 0, not for
        // more than 0.
        QTest::newRow("store credit -5") << false << qint64(-5) << "客户还有余额/赠金，请先清账";
        QTest::newRow("nothing left: deleted with addresses and log") << false << qint64(0) << QString();
    }

    void deleteIsRefusedWhileOrdersOrBalancesRemain()
    {
        QFETCH(bool, boundOrder);
        QFETCH(qint64, credit);
        QFETCH(QString, refusal);
        ClientFixture f;
        Client client = ClientFixture::makeClient(QStringLiteral("c1"), 1);
        // With a credit of 0 no summary is set, so the deletion also has to cope with a client
        // that has none.
        if (credit != 0) client.clientDepositSummary = ClientDepositSummary {0, credit};
        f.putClient(client);
        // Deleting a document does not by itself delete those stored below it, so the three
        // addresses and two log entries have to be removed by the operation.
        for (int i = 0; i < 3; ++i)
            f.putRaw(docpath::clientAddresses(u"t1", u"c1") + QStringLiteral("/a%1").arg(i), {{"name", "x"}});
        for (int i = 0; i < 2; ++i)
            f.putRaw(docpath::clientDeposit(u"t1", u"c1", QStringLiteral("l%1").arg(i)), {{"action", "add"}});
        if (boundOrder) {
            Order order = makeOrder(QStringLiteral("o1"), QStringLiteral("cancelled"));
            order.bindContact = QStringLiteral("c1");
            f.put(docpath::order(u"t1", u"o1"), order);
        }
        f.start();
        const bool deleted = QCoro::waitFor(f.clients()->deleteClient(QStringLiteral("c1")));
        QCOMPARE(deleted, refusal.isEmpty());
        // Both outcomes are covered: a refusal shows its reason, and a deletion leaves the
        // subtitle empty.
        QCOMPARE(f.clients()->showToast().subtitle, refusal);
        QCOMPARE(f.document(docpath::client(u"t1", u"c1")).isEmpty(), deleted);
        // A refusal must come before anything is removed, so the addresses and log are still
        // complete then.
        QCOMPARE(f.count(docpath::clientAddresses(u"t1", u"c1")), deleted ? 0 : 3);
        QCOMPARE(f.count(docpath::clientDeposits(u"t1", u"c1")), deleted ? 0 : 2);
    }

    void depositChangesBalanceAndLogTogether_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<bool>("written");
        QTest::addColumn<qint64>("cashAfter");
        QTest::addColumn<qint64>("creditAfter");
        // All rows start from cash 10 and credit 5. Adding 100 gives 110 and leaves the credit
        // alone.
        QTest::newRow("add 100") << "add"
                                 << "100"
                                 << "0" << true << qint64(110) << qint64(5);
        // Spending subtracts and may go below zero: 10 - 30 = -20 and 5 - 20 = -15.
        QTest::newRow("spend 30 and 20") << "spend"
                                         << "30"
                                         << "20" << true << qint64(-20) << qint64(-15);
        // Only "add" and "spend" move money here; with another action the entry is logged and both
        // balances stay.
        QTest::newRow("another action: log only") << "note"
                                                  << "30"
                                                  << "0" << true << qint64(10) << qint64(5);
        // Balances are whole numbers, so a fraction is refused before either the balance or the
        // log is touched.
        QTest::newRow("12.5 is refused") << "add"
                                         << "12.5"
                                         << "0" << false << qint64(10) << qint64(5);
    }

    void depositChangesBalanceAndLogTogether()
    {
        QFETCH(QString, action);
        QFETCH(QString, cash);
        QFETCH(QString, credit);
        QFETCH(bool, written);
        QFETCH(qint64, cashAfter);
        QFETCH(qint64, creditAfter);
        ClientFixture f;
        Client client = ClientFixture::makeClient(QStringLiteral("c1"), 1);
        client.clientDepositSummary = ClientDepositSummary {10, 5};
        f.putClient(client);
        f.start();
        const Result<void> result = QCoro::waitFor(f.clients()->recordDepositChange(QStringLiteral("c1"),
            action, *Decimal::fromString(cash), *Decimal::fromString(credit), QStringLiteral("Anna")));
        QCOMPARE(bool(result), written);
        const QJsonObject summary
            = f.document(docpath::client(u"t1", u"c1")).value("clientDepositSummary").toObject();
        QCOMPARE(summary.value("cash").toInteger(), cashAfter);
        QCOMPARE(summary.value("storeCredit").toInteger(), creditAfter);
        const Result<docdb::QuerySnapshot> logs
            = f.db->collection(docpath::clientDeposits(u"t1", u"c1")).get();
        // The log has exactly one entry for a written change and none for a refused one, so
        // balance and history cannot drift apart.
        QCOMPARE(logs->size(), written ? 1 : 0);
        if (written) {
            const QJsonObject log = logs->documents().first().data();
            QCOMPARE(log.value("action").toString(), action);
            // Spending 30 is logged as 30 and not as -30; the direction is told by the action.
            QCOMPARE(log.value("cash").toDouble(), cash.toDouble()); // positive, as typed
            QCOMPARE(log.value("byUserName").toString(), QStringLiteral("Anna"));
        } else {
            QCOMPARE(f.clients()->showToast().type, ToastState::faild);
        }
    }

    // The client page's listener that cannot read says why in the user's words.
    void documentListenerFailureIsToldInTheUsersWords()
    {
        ClientFixture f;
        f.putClient(ClientFixture::makeClient(QStringLiteral("c1"), 1));
        f.start();
        // A server that refuses the read (a server away is waited for, not told).
        f.backend->failure = ErrorCode::PermissionDenied;
        // Set after start(), so the listener made below is the one that meets the refusal.
        f.backend->reachable = false;
        ClientDocumentListener listener(f.clients());
        // Connected before the listener starts, so a failure reported during start() is counted as
        // well.
        QSignalSpy failed(&listener, &ClientDocumentListener::failed);
        listener.start(QStringLiteral("c1"));
        QTRY_COMPARE(failed.size(), 1);
        // Built from an error without a message, so the text can come only from the code and not
        // from the database.
        QCOMPARE(failed.first().first().toString(), readFailureReason(Error {ErrorCode::PermissionDenied, {}}));
    }

    void depositForAMissingClientWritesNoLog()
    {
        ClientFixture f;
        f.start();
        const Result<void> result = QCoro::waitFor(f.clients()->recordDepositChange(
            QStringLiteral("gone"), QStringLiteral("add"), Decimal(100), Decimal(0), QStringLiteral("Anna")));
        // Changing a balance must not create a client. The change fails as a whole, so neither a
        // document nor an orphaned log entry is left.
        QVERIFY(!result);
        QCOMPARE(f.count(docpath::clientDeposits(u"t1", u"gone")), 0);
        QVERIFY(f.document(docpath::client(u"t1", u"gone")).isEmpty());
        QCOMPARE(f.clients()->showToast().type, ToastState::faild);
    }

    void regradeReportsOnlyA2xxAsDone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("200") << 200 << "完成";
        QTest::newRow("500 with an error text") << 500 << "错误";
    }

    void regradeReportsOnlyA2xxAsDone()
    {
        QFETCH(int, status);
        QFETCH(QString, title);
        ClientFixture f;
        // Both rows answer with the same body, so only the status can decide between the two
        // titles.
        f.server.on("GET", "/v1/client/updateClientLevel", CannedReply::text("ok", status));
        f.start();
        QCoro::waitFor(f.clients()->updateClientLevel());
        QCOMPARE(f.clients()->showToast().title, title);
        const auto requests = f.server.requestsTo("GET", "/v1/client/updateClientLevel");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().query, QByteArray("teamid=t1"));
        // The team travels in the query, and the request is expected to carry no credentials in
        // its header.
        QVERIFY(!requests.first().hasHeader("Authorization"));
    }

    // The grade page's rule: both thresholds met (0 sets none); the highest level reached; none
    // reached, the lowest one.
    void gradeRule_data()
    {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<qint64>("orders");
        QTest::addColumn<QString>("grade");
        QTest::newRow("nothing bought: the lowest") << "0" << qint64(0) << "普通";
        QTest::newRow("spend alone reaches silver") << "1500" << qint64(1) << "银卡";
        // 6000 meets the 5000 for gold, but 2 orders are short of its 5. The client drops to
        // silver, which asks for 1000 and sets no order count.
        QTest::newRow("spend without the orders is not gold") << "6000" << qint64(2) << "银卡";
        QTest::newRow("both met: gold") << "6000" << qint64(5) << "金卡";
        // Thresholds are inclusive: exactly 5000 and exactly 5 orders reach gold.
        QTest::newRow("exactly the thresholds") << "5000" << qint64(5) << "金卡";
    }
    void gradeRule()
    {
        QFETCH(QString, sale);
        QFETCH(qint64, orders);
        QFETCH(QString, grade);
        auto level = [](const QString &name, int spend, int count) {
            ClientLevel made;
            made.id = name;
            made.levelName = name;
            made.totalSpend = Decimal(spend);
            made.totalOrder = Decimal(count);
            return made;
        };
        // In no particular order: the list order is the page's.
        const QList<ClientLevel> levels {
            level(u"金卡"_s, 5000, 5), level(u"普通"_s, 0, 0), level(u"银卡"_s, 1000, 0)};
        Client client;
        client.totalSale = *Decimal::fromString(sale);
        client.totalOrder = orders;
        QCOMPARE(clientrules::gradeOf(client, levels), grade);
        // Without levels there is no lowest one to fall back on, so a fixed text is returned.
        QCOMPARE(clientrules::gradeOf(client, {}), u"暂未评级"_s);
    }

    // Without a backend the re-grade is done here, and only changed grades are written.
    void regradeWithoutABackend()
    {
        ClientFixture f;
        // Taken away before start() builds the store, so the store never knows a backend and has
        // to regrade by itself.
        f.client = nullptr;
        ClientLevel gold;
        gold.id = u"g"_s;
        gold.levelName = u"金卡"_s;
        gold.totalSpend = Decimal(1000);
        ClientLevel plain;
        plain.id = u"p"_s;
        plain.levelName = u"普通"_s;
        // Both clients are stored as 普通. 2000 passes the 1000 for gold, while 10 does not, so just
        // one grade changes.
        Client rich = ClientFixture::makeClient(u"c1"_s, 1);
        rich.totalSale = Decimal(2000);
        rich.level = u"普通"_s;
        Client small = ClientFixture::makeClient(u"c2"_s, 2);
        small.totalSale = Decimal(10);
        small.level = u"普通"_s;
        f.put(docpath::client(u"t1", u"c1"), rich);
        f.put(docpath::client(u"t1", u"c2"), small);
        f.start({plain, gold});
        QCoro::waitFor(f.clients()->updateClientLevel());
        QCOMPARE(f.clients()->showToast().title, u"完成"_s);
        // The toast counts the clients written and not those looked at: one of two.
        QCOMPARE(f.clients()->showToast().subtitle, u"已按等级规则更新1位客户"_s);
        QCOMPARE(f.document(docpath::client(u"t1", u"c1")).value("level").toString(), u"金卡"_s);
        QCOMPARE(f.document(docpath::client(u"t1", u"c2")).value("level").toString(), u"普通"_s);
        // The server is still running, so an empty request list shows that the backend was not
        // asked.
        QVERIFY(f.server.requestsTo("GET", "/v1/client/updateClientLevel").isEmpty());
    }

    void addressParsingFillsOrKeepsTheAddress_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withLogId");
        QTest::addColumn<bool>("filled");
        QTest::newRow("reply decodes") << 200 << true << true;
        // The reply is used only if it decodes completely; one missing field leaves the address
        // untouched.
        QTest::newRow("reply lacks log_id") << 200 << false << false;
        // The status is judged before the body, so readable data in a failed reply is ignored.
        QTest::newRow("500 with a decodable body") << 500 << true << false;
    }

    void addressParsingFillsOrKeepsTheAddress()
    {
        QFETCH(int, status);
        QFETCH(bool, withLogId);
        QFETCH(bool, filled);
        ClientFixture f;
        QJsonObject reply {{"province", "浙江省"}, {"city", "杭州市"}, {"province_code", "33"}, {"text", "t"},
            {"town", ""}, {"phonenum", "13800001111"}, {"detail", "文三路1号"}, {"county", "西湖区"},
            {"person", "赵六"}, {"town_code", ""}, {"county_code", "1"}, {"city_code", "2"}};
        if (withLogId) reply.insert("log_id", 1.5);
        f.server.on("GET", "/v1/compute/processClientAddress", CannedReply::json(reply, status));
        f.start();
        // Country is set to "IT" so that it can be seen to change with the parsed address, while
        // id, photo id number and default mark belong to the entry and must survive.
        ClientAddress address;
        address.id = QStringLiteral("A1");
        address.photoIdNum = QStringLiteral("110101");
        address.isdefault = true;
        address.country = QStringLiteral("IT");
        // The "&" would end the parameter and the line break is not allowed in a query, so the
        // text arrives complete only if it is percent-encoded.
        const QString pasted = QStringLiteral("赵六 13800001111 & 西湖区\n文三路1号");
        const ClientAddress result = QCoro::waitFor(f.clients()->parseClientAddress(pasted, address));
        if (!filled) {
            QCOMPARE(result, address);
        } else {
            QCOMPARE(result.id, QStringLiteral("A1"));
            QCOMPARE(result.photoIdNum, QStringLiteral("110101"));
            QVERIFY(result.isdefault);
            QCOMPARE(result.name, QStringLiteral("赵六"));
            QCOMPARE(result.country, QStringLiteral("CN"));
            // The county goes in front of the street detail, as the address has no field of its
            // own for it in this check.
            QCOMPARE(result.address, QStringLiteral("西湖区文三路1号"));
        }
        const QByteArray query = f.server.requestsTo("GET", "/v1/compute/processClientAddress").first().query;
        // What follows "address=" must decode to exactly the pasted text, so no other parameter
        // may come after it.
        QCOMPARE(QUrl::fromPercentEncoding(query.mid(qsizetype(strlen("address=")))), pasted);
    }

    void relatedRecordsPageByPageOnDeclaredIndexes()
    {
        ClientFixture f;
        // A plain database: the failing wrapper does not pass composite indexes on.
        f.db = std::move(docdb::Database::openInMemory()).value();
        // The indexes have to be applied to the new database, or the query plan check below would
        // report scans that the program's own database would not make.
        QVERIFY(f.db->applyIndexes(programIndexes()));
        const QStringList statuses {"已取消", "其他", "待采购", "已完成", "待采购"};
        for (int i = 0; i < statuses.size(); ++i) {
            OrderLineItem item = makeItem(QStringLiteral("l%1").arg(i), QStringLiteral("t1"), statuses.at(i));
            item.bindContact = QStringLiteral("c1");
            // Times fall with i, so l0 is the newest item and l4 the oldest.
            item.timeStamp = 1000 - i;
            f.put(docpath::lineItem(u"t1", u"o1", item.id), item);
        }
        for (int i = 0; i < 20; ++i) {
            Manifest manifest;
            manifest.teamId = QStringLiteral("t1");
            manifest.bindClient = QStringLiteral("c1");
            // Twenty manifests name 13 items, l0 to l12, and two shippings, so both the repeats
            // and the names without a document are covered.
            manifest.bindLineItemId = QStringLiteral("l%1").arg(i % 13);
            manifest.bindShippingId = QStringLiteral("s%1").arg(i % 2);
            manifest.timeStamp = 500 - i;
            f.put(docpath::manifest(u"t1", manifest.bindShippingId, QStringLiteral("m%1").arg(i)), manifest);
        }
        for (int i = 0; i < 2; ++i)
            f.put(docpath::shipping(u"t1", QStringLiteral("s%1").arg(i)),
                makeShipping(QStringLiteral("s%1").arg(i), "x"));
        Document receipt;
        receipt.id = QStringLiteral("d1");
        // c1 is the second of two clients on the receipt, so it is found only if the whole list is
        // searched.
        receipt.bind.client = {QStringLiteral("c0"), QStringLiteral("c1")};
        f.put(docpath::document(u"t1", u"TaxDoc", u"d1"), receipt);
        f.start();
        // Switched on after the seeding and the start, so only the lookups below are judged.
        docdb::testing::setQueryPlanCheck(true);

        const RelateRecords orders = QCoro::waitFor(f.clients()->getRelatedRecordByClientID("c1", "order"));
        QStringList got;
        for (const OrderLineItem &item : orders.LineItemList)
            got << item.status;
        // The page is not in order of time: l0, the newest but cancelled, comes fourth, after l1,
        // l2 and l3.
        QCOMPARE(got, (QStringList {"其他", "待采购", "已完成", "已取消", "待采购"}));
        const RelateRecords next = QCoro::waitFor(
            f.clients()->getRelatedRecordByClientID("c1", "order", orders.LineItemList.at(1)));
        // The cursor is l2, second in the page above. Paging goes on by time, so the older l3 and
        // l4 follow, while the newer l0 does not, although it stood after l2 in the list.
        QCOMPARE(idsOf(next.LineItemList), (QStringList {"l3", "l4"}));
        const RelateRecords wrongCursor
            = QCoro::waitFor(f.clients()->getRelatedRecordByClientID("c1", "order", Manifest {}));
        // A cursor of the wrong kind is ignored and the first page comes back with all five items.
        QCOMPARE(wrongCursor.LineItemList.size(), 5);

        const RelateRecords shipping
            = QCoro::waitFor(f.clients()->getRelatedRecordByClientID("c1", "shipping"));
        // Each manifest is listed, but the two shippings they share appear once each and not ten
        // times.
        QCOMPARE(shipping.ManifestList.size(), 20);
        QCOMPARE(shipping.shippingList.size(), 2);
        QCOMPARE(shipping.LineItemList.size(), 5); // only l0..l4 exist among the 13 named
        const RelateRecords receipts
            = QCoro::waitFor(f.clients()->getRelatedRecordByClientID("c1", "receipt"));
        QCOMPARE(idsOf(receipts.receiptList), QStringList {"d1"});
        // An unknown kind of record gives an empty result and not an error.
        QCOMPARE(QCoro::waitFor(f.clients()->getRelatedRecordByClientID("c1", "note")), RelateRecords {});

        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + QStringLiteral(":\n") + scan.plan;
        // A full scan would still return correct records, so without this check a missing index
        // would go unnoticed. The message shows each query with its plan.
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
    }

    void pureRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // The rules are called here, while the rows are being built, and their results are turned
        // into text; pureRules only compares. has_value() prints as "0" when the amount is
        // refused.
        QTest::newRow("12.5 is not whole")
            << "" << QString::number(wholeAmount(Decimal::fromDouble(12.5)).has_value()) << "0";
        // The fallback of -1 would show up in the comparison if 100 were refused.
        QTest::newRow("100 is whole")
            << "" << QString::number(wholeAmount(Decimal(100)).value_or(-1)) << "100";
        // B and C both ask for 0, and the earlier one wins. A comes first in the list but asks for
        // 1000.
        QTest::newRow("lowest grade, first among equals")
            << ""
            << lowestLevelName(
                   {{"a", "A", Decimal(1000), {}}, {"b", "B", Decimal(0), {}}, {"c", "C", Decimal(0), {}}})
            << "B";
        QTest::newRow("no grades") << "" << lowestLevelName({}) << "暂未评级";
        QSet<QString> seen {"x"};
        // "x" is in the set already and the second "a" is a repeat, so "a" and "b" remain in their
        // first order.
        QTest::newRow("unique strings") << "" << uniqueStrings({"a", "x", "b", "a"}, seen).join(',') << "a,b";
        QTest::newRow("yearly total")
            << ""
            << yearlySalesTotal({{"2023", QJsonObject {{"totalSale", QJsonObject {{"01", 10.5}, {"02", 4}}}}},
                                    {"2024", QJsonObject {{"totalSale", QJsonObject {{"01", "x"}}}}},
                                    {"name", QJsonObject {{"totalSale", QJsonObject {{"01", 99}}}}}})
                   .toString()
            << "14.5";
    }

    void pureRules()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }
};

VEMOR_TEST_MAIN(TestClientModel)

} // namespace tst_clientmodel

#include "tst_clientmodel.moc"
