/*
 * Runs FinanceModel against an in-memory database and, for the api mode, against a loopback HTTP
 * server. The tests cover ledger entries by month and by id, the summaries read from the
 * aggregate, and the exchange quotes that follow the team's purchase currency. Setting a team is
 * what starts the model following its documents; results then arrive through the event loop, so
 * the tests wait for them. Cached values have to be stored before a model is built, since a new
 * model starts from them.
 */
#include "backend/backendfixture.h"
#include "backend/vemorclient.h"
#include "finance/data/financemodel.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/storefixture.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace tst_financemodel {

using namespace Qt::StringLiterals;

namespace {

// Builds an entry of team "t1", an expense unless told otherwise. The id is given by the caller,
// so writing the same id twice makes an edit.
Transaction entry(const QString &id, const QString &month, int amount, bool expense = true)
{
    Transaction t;
    t.id = id;
    t.amount = Decimal(amount);
    t.isExpense = expense;
    t.fisycalMonth = month;
    t.teamId = QStringLiteral("t1");
    return t;
}

AppTeam team(const QString &id)
{
    AppTeam t;
    t.id = id;
    return t;
}

// Text that does not parse gives an empty object instead of an error, so a slip in a test's JSON
// shows up as missing figures.
QJsonObject aggregate(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Keeps the team id "t1" whatever the currencies, so two such teams differ in their symbols alone.
// The books are in yuan by default, the case in which quotes are followed.
AppTeam buying(const QString &purchase, const QString &balance = QStringLiteral("¥"))
{
    AppTeam t = team(QStringLiteral("t1"));
    t.preference.CurrencySymbol.purchase = purchase;
    t.preference.CurrencySymbol.balance = balance;
    return t;
}

// A rate document whose one quote is named after its currency code, so a test sees which it follows.
QJsonObject rateDocument(const QString &quoteId, const QString &sell = QStringLiteral("7.8"))
{
    // The sell price is put in without quotes and so must be the text of a number. Giving both
    // values to one arg call fills them in a single pass, so a "%" sequence inside one is not
    // taken for a placeholder.
    return aggregate(QStringLiteral(R"({"data": [{"id": "%1", "base_ccy_id": "CNY", "ccy_id": "X",
        "capture_time": "09:30", "date": "2026-12-15 09:30", "hui_buy": 7.7, "hui_sell": %2,
        "source_code": "BOC"}]})")
                         .arg(quoteId, sell)
                         .toUtf8());
}

// Keeps the order of the list, so a comparison checks the sequence of the quotes as well as which
// ones are there.
QStringList quoteIds(const QList<CurrencyRate> &quotes)
{
    QStringList ids;
    for (const CurrencyRate &quote : quotes)
        ids.append(quote.id);
    return ids;
}

} // namespace

// The finance model over an in-memory database: the aggregate it follows and the bookkeeping entries
// it reads and writes.
class TestFinanceModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entriesOfAMonthAreWrittenEditedAndDeleted()
    {
        StoreFixture f;
        QVERIFY(f.db->applyIndexes(programIndexes()));
        FinanceModel model(f.context());
        model.setTeam(team(QStringLiteral("t1")));
        // Two entries fall in March and one in February, so the fetch below also shows that the
        // other month stays out of the list.
        QVERIFY(model.addTransaction(entry(QStringLiteral("a"), QStringLiteral("202403"), 10)));
        QVERIFY(model.addTransaction(entry(QStringLiteral("b"), QStringLiteral("202403"), 20, false)));
        QVERIFY(model.addTransaction(entry(QStringLiteral("c"), QStringLiteral("202402"), 30)));
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202403")));
        QCOMPARE(idsOf(model.transactionList()), QStringList({"a", "b"}));
        QCOMPARE(model.transactionMonth(), QStringLiteral("202403"));

        // An edit is the same id written again: its fields replace the stored ones, others stay.
        QVERIFY(
            f.db->document(docpath::transaction(u"t1", u"a")).set({{"kept", 1}}, docdb::SetOptions::merge()));
        // The edit changes the month as well: "a" has to leave March and turn up in February
        // beside "c".
        Transaction edited = entry(QStringLiteral("a"), QStringLiteral("202402"), 15);
        edited.note = QStringLiteral("房租");
        QVERIFY(model.addTransaction(edited));
        const QJsonObject stored = f.db->document(docpath::transaction(u"t1", u"a")).get()->data();
        QCOMPARE(stored.value("note").toString(), QStringLiteral("房租"));
        // The extra field is unknown to Transaction, so its survival shows that the edit was
        // merged into the document and did not replace it.
        QCOMPARE(stored.value("kept").toInt(), 1);
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202402")));
        QCOMPARE(idsOf(model.transactionList()), QStringList({"a", "c"}));

        QVERIFY(model.deleteTransaction(QStringLiteral("c")));
        // The list is checked after another fetch, so the result reflects what the database holds
        // once "c" is deleted.
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202402")));
        QCOMPARE(idsOf(model.transactionList()), QStringList({"a"}));
        // A month without entries empties the list; the previous month's entries must not stay on
        // show under the new one.
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202401")));
        QVERIFY(model.transactionList().isEmpty());
    }

    // Before the team is known nothing reaches a path: no write, no read, no delete.
    void noTeamTouchesNothing()
    {
        StoreFixture f;
        FinanceModel model(f.context());
        // An entry placed in the list beforehand tells a fetch that did nothing from one that ran
        // and found nothing.
        model.setTransactionList({entry(QStringLiteral("old"), QStringLiteral("202403"), 1)});
        QVERIFY(!model.addTransaction(entry(QStringLiteral("a"), QStringLiteral("202403"), 10)));
        QVERIFY(!model.deleteTransaction(QStringLiteral("a")));
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202403")));
        QCOMPARE(idsOf(model.transactionList()), QStringList({"old"}));
        QVERIFY(QCoro::waitFor(model.fetchTransactionsById({QStringLiteral("a")})).isEmpty());
        // Asks for Transaction documents without naming a team, so a write that landed under some
        // unexpected path would show up too.
        QVERIFY(f.db->collectionGroup(QStringLiteral("Transaction")).get()->documents().isEmpty());
    }

    // A month holding an entry that does not decode keeps the list shown and asks for the repair.
    void undecodableEntryKeepsTheList()
    {
        StoreFixture f;
        FinanceModel model(f.context());
        model.setTeam(team(QStringLiteral("t1")));
        QVERIFY(model.addTransaction(entry(QStringLiteral("a"), QStringLiteral("202403"), 10)));
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202403")));
        // The stored entry has an id and a month, so the month's query finds it, but it lacks the
        // other fields and cannot be decoded.
        f.putRaw(docpath::transaction(u"t1", u"bad"), {{"id", "bad"}, {"fisycalMonth", "202403"}});
        QCoro::waitFor(model.fetchMonthTransactions(QStringLiteral("202403")));
        QCOMPARE(idsOf(model.transactionList()), QStringList({"a"}));
        // One call in all: the first fetch, with good entries, asked for no repair, and the second
        // asked once.
        QCOMPARE(f.repair.decodeCalls.size(), 1);
        QCOMPARE(f.repair.decodeCalls.first().kind, FeatureType::finance);
    }

    void byId_data()
    {
        // The counts sit on the edges of the chunks: none, exactly one full chunk, one id over,
        // and a last chunk that is partly filled.
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one chunk of 10") << 10;
        QTest::newRow("10 and 1") << 11;
        QTest::newRow("10, 10 and 5") << 25;
    }
    void byId()
    {
        QFETCH(int, count);
        StoreFixture f;
        FinanceModel model(f.context());
        model.setTeam(team(QStringLiteral("t1")));
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids << QStringLiteral("e%1").arg(i);
            QVERIFY(model.addTransaction(entry(ids.last(), QStringLiteral("202403"), i)));
        }
        // Comparing the size catches a chunk that was dropped as well as one that was fetched
        // twice.
        QCOMPARE(idsOf(QCoro::waitFor(model.fetchTransactionsById(ids))).size(), count);
    }

    // The summaries read the aggregate: figures under their keys, rounded, a bad value zeroing itself.
    void summaries()
    {
        StoreFixture f;
        FinanceModel model(f.context());
        // The figures are set directly, so no team or listener is involved. "shipping" and
        // "shippingCost" hold different values to show which of them is read.
        model.setFinanceData(aggregate(R"({"2024": {"orderSale": {"03": 1234.5678}, "shipping": {"03": 7},
            "shippingCost": {"03": 99}, "purchase": {"03": "x", "02": 5}}, "2023": {"income": {"12": 980}}})"));
        const MonthlyFisycalSummary march = model.monthlySummary(QStringLiteral("202403"));
        // The summary rounds 1234.5678 to 1234.57, while financeValue below hands out the stored
        // figure unrounded.
        QCOMPARE(march.orderSale, Decimal::fromDouble(1234.57));
        // The summary's shippingCost comes from the key "shipping", which holds 7; the 99 under
        // "shippingCost" is not used.
        QCOMPARE(march.shippingCost, Decimal(7));
        // The text "x" counts as zero for this one figure. The order sale of the same month and
        // the purchase of February are still read.
        QCOMPARE(march.purchaseCost, Decimal());
        QCOMPARE(model.financeValue(QStringLiteral("orderSale"), QStringLiteral("202403")).toString(),
            QStringLiteral("1234.5678"));
        QCOMPARE(model.monthlySummary(QStringLiteral("202402")).purchaseCost, Decimal(5));
        const QList<MonthlyFisycalSummary> recent = model.recentMonthSummaries(QStringLiteral("202401"));
        // The given month and the twelve before it, newest first: 202401 back to 202301. The
        // second entry already crosses into the year before.
        QCOMPARE(recent.size(), 13);
        QCOMPARE(recent.first().fisycalMonth, QStringLiteral("202401"));
        QCOMPARE(recent.at(1).fisycalMonth, QStringLiteral("202312"));
        QCOMPARE(recent.at(1).income, Decimal(980));
        QCOMPARE(recent.last().fisycalMonth, QStringLiteral("202301"));
    }

    // In the direct mode the model follows FINANCE/<team> and adds the missing team id once.
    void followsTheAggregateDocument()
    {
        StoreFixture f;
        FinanceModel model(f.context());
        QSignalSpy changed(&model, &FinanceModel::financeDataChanged);
        // The document is stored without a team id before the team is set, so the model's first
        // snapshot is one that lacks it.
        f.putRaw(docpath::finance(u"t1"), aggregate(R"({"2024": {"income": {"03": 12}}})"));
        model.setTeam(team(QStringLiteral("t1")));
        // The snapshot is delivered through the event loop, so the check is repeated until the
        // figure arrives.
        QTRY_COMPARE(model.monthlySummary(QStringLiteral("202403")).income, Decimal(12));
        QTRY_COMPARE(f.db->document(docpath::finance(u"t1")).get()->data().value("teamId").toString(),
            QStringLiteral("t1"));
        // Changing the stored document without touching the model shows that it keeps listening
        // after the first snapshot.
        f.putRaw(docpath::finance(u"t1"), aggregate(R"({"teamId": "t1", "2024": {"income": {"03": 40}}})"));
        QTRY_COMPARE(model.monthlySummary(QStringLiteral("202403")).income, Decimal(40));
        QCOMPARE(model.salesData().last12Months.size(), 13);
        // The figures are cached for the next start.
        FinanceModel next(f.context());
        // The second model is given no team and so follows no document; the 40 can come from the
        // cache alone.
        QCOMPARE(next.monthlySummary(QStringLiteral("202403")).income, Decimal(40));
    }

    void demoTeamGetsNoTeamIdWritten()
    {
        StoreFixture f;
        FinanceModel model(f.context());
        f.putRaw(docpath::finance(u"demo"), aggregate(R"({"2024": {"income": {"03": 12}}})"));
        model.setTeam(team(QStringLiteral("demo")));
        // Waiting for the figure first matters: before the snapshot has arrived, the check for a
        // missing team id would pass without testing anything.
        QTRY_COMPARE(model.monthlySummary(QStringLiteral("202403")).income, Decimal(12));
        QVERIFY(!f.db->document(docpath::finance(u"demo")).get()->data().contains("teamId"));
    }

    // Which rate document a team follows: only books in yuan with another purchase currency that has
    // a code; "JP¥" is not yuan.
    void rateListenerFollowsThePurchaseCurrency_data()
    {
        // An empty "followed" means that the team must end up with no quotes at all.
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("followed");
        QTest::newRow("CA$ in yuan") << "CA$"
                                     << "¥"
                                     << "cad";
        QTest::newRow("JP¥ in yuan") << "JP¥"
                                     << "¥"
                                     << "jpy";
        QTest::newRow("€ in yuan") << "€"
                                   << "¥"
                                   << "eur";
        QTest::newRow("yuan purchases") << "¥"
                                        << "¥"
                                        << "";
        // A document for the dollar exists in the database, so a model that looked at the purchase
        // currency alone would show a quote here.
        QTest::newRow("books in euro") << "$"
                                       << "€"
                                       << "";
        QTest::newRow("a symbol without a code") << "RUB"
                                                 << "¥"
                                                 << "";
    }
    void rateListenerFollowsThePurchaseCurrency()
    {
        QFETCH(QString, purchase);
        QFETCH(QString, balance);
        QFETCH(QString, followed);
        StoreFixture f;
        // All four documents are present, and each quote bears its document's code, so following
        // the wrong one shows up as a wrong id and not as an empty list.
        for (const QString &code : {u"cad"_s, u"jpy"_s, u"eur"_s, u"usd"_s})
            f.putRaw(docpath::rate(code), rateDocument(code));
        FinanceModel model(f.context());
        model.setTeam(buying(purchase, balance));
        // A listener attached after the model's hears its first snapshot after the model's.
        bool sentinel = false;
        docdb::ListenerRegistration later
            = f.db->document(docpath::rate(u"usd"))
                  .addSnapshotListener(&model,
                      [&sentinel](const docdb::DocumentSnapshot &, const Error &) { sentinel = true; });
        // Half of the rows expect no quotes, which would also be true before any snapshot came in.
        // Waiting for the later listener rules out passing too early.
        QTRY_VERIFY(sentinel);
        // Removed before the function ends because the callback refers to the local sentinel.
        later.remove();
        QCOMPARE(quoteIds(model.ratesData()), followed.isEmpty() ? QStringList() : QStringList {followed});
    }

    // A second team replaces the listener; a document that does not decode keeps the last quotes, an
    // empty list is published and cached; the list keeps the document's order.
    void rateSnapshotsReplaceTheQuotes()
    {
        StoreFixture f;
        f.putRaw(docpath::rate(u"eur"), rateDocument(QStringLiteral("eur")));
        f.putRaw(docpath::rate(u"usd"), rateDocument(QStringLiteral("usd")));
        FinanceModel model(f.context());
        model.setTeam(buying(QStringLiteral("€")));
        QTRY_COMPARE(quoteIds(model.ratesData()), QStringList {"eur"});
        // The team id stays "t1" and just the purchase currency changes, so the switch to another
        // rate document must not depend on a new id.
        model.setTeam(buying(QStringLiteral("$")));
        QTRY_COMPARE(quoteIds(model.ratesData()), QStringList {"usd"});

        // Listeners attached after the model's: each snapshot reaches the model first.
        QStringList heard;
        // Notes the id of the first quote in each snapshot, or an empty string for a document
        // without quotes, so a test can wait for one particular write.
        const auto hear = [&heard](const docdb::DocumentSnapshot &snapshot, const Error &) {
            const QJsonArray quotes = snapshot.data().value("data").toArray();
            heard.append(quotes.isEmpty() ? QString() : quotes.at(0).toObject().value("id").toString());
        };
        docdb::ListenerRegistration eur
            = f.db->document(docpath::rate(u"eur")).addSnapshotListener(&model, hear);
        docdb::ListenerRegistration usd
            = f.db->document(docpath::rate(u"usd")).addSnapshotListener(&model, hear);
        // Both listeners first report the documents as they stand. Waiting for these two calls
        // means that later entries come from the writes below.
        QTRY_COMPARE(heard.size(), 2);

        f.putRaw(docpath::rate(u"eur"), rateDocument(QStringLiteral("eur-late")));
        // The euro document's change has been delivered by now, so a listener left over from the
        // first team would already have replaced the dollar quotes.
        QTRY_VERIFY(heard.contains("eur-late"));
        QCOMPARE(quoteIds(model.ratesData()), QStringList {"usd"});

        QJsonObject broken = rateDocument(QStringLiteral("usd-broken"));
        QJsonArray quotes = broken.value("data").toArray();
        QJsonObject quote = quotes.at(0).toObject();
        quote.remove("hui_buy");
        // Qt's JSON values are copies: the changed quote has to go back into the array, and the
        // array back into the document, or nothing would be broken.
        quotes.replace(0, quote);
        broken.insert("data", quotes);
        f.putRaw(docpath::rate(u"usd"), broken);
        QTRY_VERIFY(heard.contains("usd-broken"));
        // The listener has heard the broken document, so the model has had its turn and still
        // shows the last quote that decoded.
        QCOMPARE(quoteIds(model.ratesData()), QStringList {"usd"});

        QJsonObject two = rateDocument(QStringLiteral("b"));
        QJsonArray both = two.value("data").toArray();
        // Puts "a" ahead of "b" in the stored array; the model and the cache must both keep that
        // sequence.
        both.prepend(rateDocument(QStringLiteral("a")).value("data").toArray().at(0));
        two.insert("data", both);
        f.putRaw(docpath::rate(u"usd"), two);
        QTRY_COMPARE(quoteIds(model.ratesData()), QStringList({"a", "b"}));
        QCOMPARE(quoteIds(*f.cache->getCodableArray<CurrencyRate>(QStringLiteral("rateData"))),
            QStringList({"a", "b"}));
        // The next start begins with the cached list.
        QCOMPARE(quoteIds(FinanceModel(f.context()).ratesData()), QStringList({"a", "b"}));

        f.putRaw(docpath::rate(u"usd"), aggregate(R"({"data": []})"));
        QTRY_VERIFY(model.ratesData().isEmpty());
        const auto cachedEmpty = f.cache->getCodableArray<CurrencyRate>(QStringLiteral("rateData"));
        // The optional must hold a list, and that list must be empty. A missing cache entry would
        // be a different state, and leftover quotes would come back at the next start.
        QVERIFY(cachedEmpty && cachedEmpty->isEmpty());
    }

    // In the api mode the backend answers the quotes; a failed answer keeps the cached ones.
    void apiModeAsksTheBackendForRates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("quotes") << 200 << QStringList {"from-backend"};
        QTest::newRow("an error keeps the cache") << 500 << QStringList {"cached"};
    }
    void apiModeAsksTheBackendForRates()
    {
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        BackendFixture backend;
        testsupport::LoopbackServer &server = backend.server;
        // Setting the team also makes the model ask for the aggregate, so that path gets an answer
        // although this test is about quotes.
        server.on("GET", "/v1/finance", CannedReply::text("{}"));
        server.on("GET", "/v1/finance/rate/eur",
            status == 200 ? CannedReply::json(rateDocument(QStringLiteral("from-backend")))
                          : CannedReply::text("down", status));
        backend.seedToken(backend.now + 100000);
        Network &network = backend.start(QStringLiteral("api"));
        StoreFixture f;
        VemorClient client(VemorClient::Options {&network, &backend.settings, f.db.get(), {}});
        // The client goes into the fixture before context is called, so the model is built with
        // it.
        f.client = &client;
        // The database holds a quote with another id, so reading the rates from there instead of
        // from the backend would be noticed.
        f.putRaw(docpath::rate(u"eur"), rateDocument(QStringLiteral("database")));
        CurrencyRate cached;
        cached.id = QStringLiteral("cached");
        // Stored before the model is built, so the quote is already in place when the backend
        // answers with 500.
        f.cache->setCodableArray(QStringLiteral("rateData"), QList<CurrencyRate> {cached});
        FinanceModel model(f.context());
        model.setTeam(buying(QStringLiteral("€")));
        // Setting the team must send exactly one request by itself; the count is checked before
        // refreshRates is called.
        QTRY_COMPARE(server.requestsTo("GET", "/v1/finance/rate/eur").size(), 1);
        QCoro::waitFor(model.refreshRates());
        QCOMPARE(quoteIds(model.ratesData()), ids);
    }

    // In the api mode the aggregate is the backend's "/finance" reply; a reply that is no object
    // changes nothing.
    void apiModeAsksTheBackend_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("income");
        QTest::newRow("an aggregate") << QByteArray(R"({"2024": {"income": {"03": 55.5}}})") << "55.5";
        // A cached figure of 7 is expected to stay when the reply cannot be read; an empty
        // aggregate in its place would give zero.
        QTest::newRow("not JSON keeps the cached figures") << QByteArray("oops") << "7";
    }
    void apiModeAsksTheBackend()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, income);
        BackendFixture backend;
        testsupport::LoopbackServer &server = backend.server;
        server.on("GET", "/v1/finance", CannedReply::text(reply));
        backend.seedToken(backend.now + 100000);
        Network &network = backend.start(QStringLiteral("api"));
        StoreFixture f;
        VemorClient client(VemorClient::Options {&network, &backend.settings, f.db.get(), {}});
        f.client = &client;
        // Put into the cache before the model exists, as the figures of an earlier start. The
        // first row must replace the 7 with 55.5.
        f.cache->setValue(QStringLiteral("financeData"), QByteArray(R"({"2024": {"income": {"03": 7}}})"));
        FinanceModel model(f.context());
        model.setTeam(team(QStringLiteral("t1")));
        QTRY_COMPARE(server.requestsTo("GET", "/v1/finance").size(), 1);
        // The reply has been taken (or refused) once the request that carried it was answered.
        QCoro::waitFor(model.refreshFinanceData());
        // Compared as text, so 55.5 has to come through the JSON number and the rounding with no
        // stray digits.
        QCOMPARE(model.monthlySummary(QStringLiteral("202403")).income.toString(), income);
    }
};

VEMOR_TEST_MAIN(TestFinanceModel)

} // namespace tst_financemodel

#include "tst_financemodel.moc"
