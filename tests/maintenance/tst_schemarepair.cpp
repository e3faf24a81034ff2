/*
 * Exercises the repair of stored records that lack keys the current layout requires. The helpers
 * build a current record, strip a key and store the raw JSON; decoding it then yields the failure
 * that is handed to RepairService. The service logs the failure for the team, runs a repair where
 * one applies and reports the outcome through repairFinished, while other tests drive AppUpdater
 * directly and wait for its result. A fixed clock and user make log entries predictable, and the
 * afterBatch hook counts batches or stops a run midway. The last test lets the store find the
 * broken record by itself.
 */
#include "maintenance/data/repairrules.h"
#include "maintenance/data/repairservice.h"
#include "model/docpaths.h"
#include "model/financerecords.h"
#include "platform/docdb/sqlitebackend.h"
#include "store/storefixture.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace tst_schemarepair {

namespace {

// The clock passed to the repairs returns this value too, so expected time stamps and date texts
// can be worked out from it.
constexpr qint64 kNow = 1'720'000'000;
const QString kTeam = QStringLiteral("t1");

// A stored record as an older release wrote it: the current layout without `key` at `path`
// (dotted for a nested record).
QJsonObject withoutKey(QJsonObject record, const QString &path)
{
    // Each call handles one path part. For "invoiceSetting.receiptTerm" the nested object is taken
    // out, loses receiptTerm in the inner call and is put back under invoiceSetting. The record is
    // passed by value, so the caller's copy stays whole.
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0) {
        record.remove(path);
        return record;
    }
    const QString head = path.left(dot);
    record.insert(head, withoutKey(record.value(head).toObject(), path.mid(dot + 1)));
    return record;
}

// One stored document of each repaired kind, and whether it decodes now.
struct OlderDocument {
    // Full document path, used both to store the record and to read it back after the repair.
    QString path;
    // The record with all its keys; a test removes one just before storing it.
    QJsonObject current;
};

// The kinds here must match those in decodeAs(), because a test stores with the one and reads with
// the other. A kind without a case yields an empty path.
OlderDocument documentOf(FeatureType kind)
{
    switch (kind) {
    case FeatureType::order: {
        Order order = makeOrder(QStringLiteral("o1"), QStringLiteral("pending"));
        return {docpath::order(kTeam, order.id), toJson(order)};
    }
    case FeatureType::lineItem: {
        OrderLineItem item = makeItem(QStringLiteral("i1"), kTeam, QStringLiteral("已下单"));
        // The order id in the record agrees with the one in the path, as a line item is stored
        // below its order.
        item.bindOrder = QStringLiteral("o1");
        return {docpath::lineItem(kTeam, QStringLiteral(u"o1"), item.id), toJson(item)};
    }
    case FeatureType::shipping: {
        Shipping shipping = makeShipping(QStringLiteral("s1"), QStringLiteral("运输中"));
        return {docpath::shipping(kTeam, shipping.id), toJson(shipping)};
    }
    case FeatureType::finance: {
        Transaction entry;
        entry.id = QStringLiteral("x1");
        return {docpath::transaction(kTeam, entry.id), toJson(entry)};
    }
    case FeatureType::team:
        return {docpath::team(kTeam), toJson(makeTeam(kTeam, {QStringLiteral("u1")}))};
    case FeatureType::user:
        return {docpath::user(QStringLiteral(u"u1")), toJson(makeUser(QStringLiteral("u1"), kTeam))};
    default:
        return {};
    }
}

// Turns the decode result round: nothing means the data decoded, a value tells why it did not.
template<class T> std::optional<DecodeFailure> failureOf(const QJsonObject &data)
{
    DecodeFailure why;
    if (fromJson<T>(data, &why)) return std::nullopt;
    return why;
}

std::optional<DecodeFailure> decodeAs(FeatureType kind, const QJsonObject &data)
{
    switch (kind) {
    case FeatureType::order:
        return failureOf<Order>(data);
    case FeatureType::lineItem:
        return failureOf<OrderLineItem>(data);
    case FeatureType::shipping:
        return failureOf<Shipping>(data);
    case FeatureType::finance:
        return failureOf<Transaction>(data);
    case FeatureType::team:
        return failureOf<AppTeam>(data);
    case FeatureType::user:
        return failureOf<AppUser>(data);
    default:
        // An unlisted kind counts as a failure, so a forgotten case cannot pass for a record that
        // decodes.
        return DecodeFailure {};
    }
}

// A file record of the older flat layout, with no meta and no bind object. Its values derive from
// the id, so "d1" is bound to "b-d1" and a test can tell where that value ended up.
QJsonObject oldFile(const QString &id, const QString &clientId = QString())
{
    return QJsonObject {{"id", id}, {"url", "https://files/" + id}, {"path", "/f/" + id}, {"timeStamp", kNow},
        {"TeamId", kTeam}, {"bindId", "b-" + id}, {"bindClientId", clientId}};
}

// The options shared by the tests. afterBatch is asked after a batch whether to go on, and
// returning false ends the run; left empty, nothing interrupts the repair.
repair::RepairOptions options(StoreFixture &f, std::function<bool()> afterBatch = {})
{
    repair::RepairOptions options;
    options.clock = [] { return kNow; };
    options.currentUserId = [] { return std::optional<QString>(QStringLiteral("u1")); };
    options.cache = f.cache.get();
    options.afterBatch = std::move(afterBatch);
    return options;
}

// Reads the log from the database, as the service leaves it. A failed query gives an empty list as
// well.
QList<QJsonObject> errorLog(docdb::Database &db, const QString &teamId)
{
    QList<QJsonObject> entries;
    const Result<docdb::QuerySnapshot> log = db.collection(docpath::teamErrorLog(teamId)).get();
    if (!log) return entries;
    for (const docdb::DocumentSnapshot &entry : log->documents())
        entries << entry.data();
    return entries;
}

// A team with nothing but its id, which is enough for the repairs here to find the team's records.
AppTeam team(const QString &id)
{
    AppTeam team;
    team.id = id;
    return team;
}

} // namespace

// Documents of the older layouts and documents missing keys, fed through the real database: each
// failure is logged for the team, repaired, and the document decodes afterwards.
class TestSchemaRepair : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The outcome travels as a signal argument. Registering its type lets QSignalSpy keep it and
    // the tests read it back with value().
    void initTestCase() { qRegisterMetaType<repair::RepairOutcome>(); }

    void missingKey_data()
    {
        // The kind is passed as int, which QTest can store in a column without a registered type;
        // missingKey() casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("top level") << int(DecodeFailure::Kind::KeyNotFound) << "subStockCost"
                                   << "subStockCost";
        // Only the last part of the path is the key; the way to it is dropped. teamFieldRepair()
        // later maps the bare name back to its full field.
        QTest::newRow("nested record")
            << int(DecodeFailure::Kind::KeyNotFound) << "invoiceSetting.receiptTerm"
            << "receiptTerm";
        // The list index belongs to the path and not to the key, so the element's position does
        // not matter to the repair.
        QTest::newRow("inside a list") << int(DecodeFailure::Kind::KeyNotFound) << "lineItemsData[2].bind"
                                       << "bind";
        // The key exists but holds the wrong kind of value. No key is missing, so there is nothing
        // a repair could fill in.
        QTest::newRow("type mismatch")
            << int(DecodeFailure::Kind::TypeMismatch) << "subStockCost" << QString();
        QTest::newRow("null value") << int(DecodeFailure::Kind::ValueNotFound) << "image" << QString();
    }
    void missingKey()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, key);
        DecodeFailure failure;
        failure.kind = DecodeFailure::Kind(kind);
        failure.path = path;
        // No key and an empty key look the same here, which lets the rows state "none" as an empty
        // string.
        QCOMPARE(repair::missingKeyOf(failure).value_or(QString()), key);
    }

    void oldDocumentConversion_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("list");
        // Three old collections, Purchase, Receipt and Transaction, end up in TaxDoc. After the
        // move only the bind list that holds the old id tells them apart.
        QTest::newRow("purchase") << "Purchase"
                                  << ""
                                  << "TaxDoc"
                                  << "Receipt"
                                  << "purchase";
        // Pictures get the type "none", while the records bound for TaxDoc get "Receipt".
        QTest::newRow("product") << "Product"
                                 << "c9"
                                 << "ProductPic"
                                 << "none"
                                 << "product";
        QTest::newRow("receipt") << "Receipt"
                                 << ""
                                 << "TaxDoc"
                                 << "Receipt"
                                 << "lineItem";
        QTest::newRow("order picture") << "OrderPic"
                                       << "c9"
                                       << "OrderPic"
                                       << "none"
                                       << "lineItem";
        QTest::newRow("transaction") << "Transaction"
                                     << ""
                                     << "TaxDoc"
                                     << "Receipt"
                                     << "transaction";
    }
    void oldDocumentConversion()
    {
        QFETCH(QString, source);
        QFETCH(QString, clientId);
        QFETCH(QString, target);
        QFETCH(QString, type);
        QFETCH(QString, list);
        const auto &collections = repair::oldDocumentCollections();
        const auto from = std::find_if(
            collections.begin(), collections.end(), [&](const auto &c) { return c.source == source; });
        QVERIFY(from != collections.end());
        QCOMPARE(from->target, target);
        const std::optional<QJsonObject> converted
            = repair::convertOldDocument(*from, oldFile("d1", clientId));
        QVERIFY(converted);
        const Result<Document> document = fromJson<Document>(*converted);
        QVERIFY(document);
        QCOMPARE(document->category, target);
        QCOMPARE(document->meta.type, type);
        // The old record has a single time stamp; the new date and the month are both derived from
        // it.
        QCOMPARE(document->meta.date, kNow);
        QCOMPARE(document->meta.physicalMonth, fiscalMonthString(kNow));
        QCOMPARE(document->meta.ext, QStringLiteral("jpeg"));
        // An empty client id has to become an empty list, not a list with one empty name.
        QCOMPARE(document->bind.client, clientId.isEmpty() ? QStringList() : QStringList {clientId});
        // Walks the lists found in the converted JSON, so a list added to bind later is checked
        // too. For the product row, bind.product is ["b-d1"], bind.client is ["c9"], and the
        // remaining lists are empty.
        const QJsonObject bind = converted->value("bind").toObject();
        for (const QString &name : bind.keys()) {
            if (name == QLatin1String("client")) continue;
            QCOMPARE(bind.value(name).toArray(),
                name == list ? QJsonArray {QStringLiteral("b-d1")} : QJsonArray());
        }
        // Not of the older layout: left alone.
        QJsonObject broken = oldFile("d2");
        broken.remove("bindId");
        QVERIFY(!repair::convertOldDocument(*from, broken));
    }

    void teamFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("version") << "teamVersion"
                                 << "teamVersion";
        QTest::newRow("terms") << "receiptTerm"
                               << "invoiceSetting.receiptTerm";
        QTest::newRow("seasons") << "fashionSeason"
                                 << "preference.fashionSeason";
        // The key may also come as a full path; it leads to the same field as the bare name in the
        // next row.
        QTest::newRow("retired status") << "preference.shippingStatus"
                                        << "preference.shippingStatus";
        QTest::newRow("no status list") << "shippingStatus"
                                        << "preference.shippingStatus";
        QTest::newRow("template") << "invoiceSetting"
                                  << "invoiceSetting";
        QTest::newRow("qr payment") << "qrcodePayment"
                                    << "preference.qrcodePayment";
        // A key without a repair gives no update, which the test sees as an empty field name.
        QTest::newRow("logo is not repaired") << "logo"
                                              << "";
    }
    void teamFields()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        const auto update = repair::teamFieldRepair(key);
        QCOMPARE(update ? update->field : QString(), field);
    }

    // Each kind's older document read by the store or a model: the failure is logged, the repair
    // fills the key, and the document decodes.
    void olderDocumentIsRepaired_data()
    {
        QTest::addColumn<FeatureType>("kind");
        QTest::addColumn<QString>("missing");
        QTest::newRow("order") << FeatureType::order << "subStockCost";
        QTest::newRow("line item") << FeatureType::lineItem << "bind";
        QTest::newRow("shipment") << FeatureType::shipping << "sharedCostComplete";
        QTest::newRow("bookkeeping entry") << FeatureType::finance << "image";
        QTest::newRow("team version") << FeatureType::team << "teamVersion";
        QTest::newRow("team terms") << FeatureType::team << "invoiceSetting.receiptTerm";
        QTest::newRow("team template") << FeatureType::team << "invoiceSetting";
        QTest::newRow("team seasons") << FeatureType::team << "preference.fashionSeason";
        QTest::newRow("team statuses") << FeatureType::team << "preference.shippingStatus";
        QTest::newRow("team qr switch") << FeatureType::team << "preference.qrcodePayment";
        QTest::newRow("user preference") << FeatureType::user << "preference";
        QTest::newRow("user onboarding") << FeatureType::user << "onboard";
    }
    void olderDocumentIsRepaired()
    {
        QFETCH(FeatureType, kind);
        QFETCH(QString, missing);
        StoreFixture f;
        // Puts a copy of the team on the device, so the end of the test can see whether the repair
        // kept or dropped it.
        f.cache->setCodable(QStringLiteral("team"), makeTeam(kTeam, {}));
        const OlderDocument document = documentOf(kind);
        f.putRaw(document.path, withoutKey(document.current, missing));
        if (kind == FeatureType::user) f.put(docpath::team(kTeam), makeTeam(kTeam, {}));

        RepairService service(f.db.get(), options(f));
        // The spy has to exist before the failure is reported, or an outcome could pass unnoticed.
        QSignalSpy finished(&service, &RepairService::repairFinished);
        // The failure comes from decoding what the database returns, so its path and message are
        // those a real reader would report.
        const std::optional<DecodeFailure> failure
            = decodeAs(kind, f.db->document(document.path).get()->data());
        QVERIFY(failure);
        // The user's record belongs to no team: "1" keeps it out of every error log.
        const QString teamId = kind == FeatureType::user ? QStringLiteral("1") : kTeam;
        service.handleDecodeError(team(teamId), *failure, kind);
        // wait() counts only signals sent after it starts, so the repair must finish from the
        // event loop and not inside handleDecodeError().
        QVERIFY(finished.wait(60000));
        // The third signal argument is the outcome.
        QCOMPARE(finished.first().at(2).value<repair::RepairOutcome>(), repair::RepairOutcome::Repaired);

        const QJsonObject repaired = f.db->document(document.path).get()->data();
        const std::optional<DecodeFailure> after = decodeAs(kind, repaired);
        // Decoding covers the whole record, so this also fails if the repair filled the key with a
        // value of the wrong type.
        QVERIFY2(!after, qPrintable(after ? after->message() : QString()));
        const QList<QJsonObject> log = errorLog(*f.db, teamId);
        if (kind == FeatureType::user) {
            QVERIFY(log.isEmpty());
        } else {
            // Exactly one entry: the repair that worked adds none of its own.
            QCOMPARE(log.size(), 1);
            QCOMPARE(log.first().value("type").toString(), rawValue(kind));
            QCOMPARE(log.first().value("error").toString(), failure->message());
            QCOMPARE(log.first().value("timeStamp").toInteger(), kNow);
            QCOMPARE(log.first().value("date").toString(), shortDateString(kNow));
            QCOMPARE(log.first().value("teamId").toString(), kTeam);
        }
        // The template is written whole; the device's copy of the team made from the old one goes.
        QCOMPARE(f.cache->contains(QStringLiteral("team")), missing != QLatin1String("invoiceSetting"));
    }

    // What a repair writes and leaves: fields that are there keep their values.
    void repairKeepsWhatIsThere()
    {
        StoreFixture f;
        for (int i = 0; i < 450; ++i) {
            // The number is padded to three digits, so the ids sort as text in the same order as
            // their numbers.
            Order order
                = makeOrder(QStringLiteral("o%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("pending"));
            // A value other than the 0 the repair fills in. Were an existing field overwritten,
            // the check below would find 0 where it expects 7.
            order.subStockCost = Decimal(7);
            QJsonObject data = toJson(order);
            // Orders 0, 150 and 300 lack the key; the other 447 have it.
            if (i % 150 == 0) data.remove("subStockCost");
            f.putRaw(docpath::order(kTeam, order.id), data);
        }
        Shipping kept = makeShipping(QStringLiteral("s1"), QStringLiteral("运输中"));
        // The repair fills in true, so a stored false shows whether an existing value is left
        // alone.
        kept.sharedCostComplete = false;
        f.put(docpath::shipping(kTeam, kept.id), kept);
        f.putRaw(docpath::shipping(kTeam, QStringLiteral(u"s2")),
            withoutKey(
                toJson(makeShipping(QStringLiteral("s2"), QStringLiteral("运输中"))), "sharedCostComplete"));

        int batches = 0;
        // The comma expression counts the batch and then returns true, which tells the run to
        // carry on.
        AppUpdater updater(f.db.get(), kTeam, team(kTeam), options(f, [&] { return ++batches, true; }));
        QCOMPARE(QCoro::waitFor(updater.repairOrders(QStringLiteral("subStockCost"))),
            repair::RepairOutcome::Repaired);
        QCOMPARE(batches, 3);
        const QList<docdb::DocumentSnapshot> orders
            = f.db->collection(docpath::orders(kTeam)).get()->documents();
        for (const docdb::DocumentSnapshot &order : orders) {
            // Drops the leading "o" of the id: "o150" gives 150, a multiple of 150, so its cost
            // was missing and must now be 0.
            const int n = order.id().mid(1).toInt();
            QCOMPARE(order.get("subStockCost").toInteger(), n % 150 == 0 ? 0 : 7);
        }
        QCOMPARE(QCoro::waitFor(updater.repairShipments(QStringLiteral("sharedCostComplete"))),
            repair::RepairOutcome::Repaired);
        QCOMPARE(
            f.db->document(docpath::shipping(kTeam, u"s1")).get()->get("sharedCostComplete").toBool(), false);
        QCOMPARE(
            f.db->document(docpath::shipping(kTeam, u"s2")).get()->get("sharedCostComplete").toBool(), true);
    }

    // The line-item repair visits the team's line items with a status, page by page, and then drops
    // the copies kept in the team's shipments.
    void lineItemRepair()
    {
        StoreFixture f;
        for (int i = 0; i < 201; ++i) {
            OrderLineItem item = makeItem(QStringLiteral("i%1").arg(i), kTeam, QStringLiteral("已下单"));
            f.putRaw(docpath::lineItem(kTeam, u"o1", item.id), withoutKey(toJson(item), "bind"));
        }
        // An item without a status lies outside the repair's selection, so it must still lack bind
        // afterwards.
        f.putRaw(docpath::lineItem(kTeam, u"o1", u"blank"),
            withoutKey(toJson(makeItem("blank", kTeam, QString())), "bind"));
        // An item of another team, also without bind. Line items are selected by team, and this
        // one must not be touched.
        f.putRaw(docpath::lineItem(u"t2", u"o9", u"other"),
            withoutKey(toJson(makeItem("other", "t2", "已下单")), "bind"));
        Shipping shipping = makeShipping(QStringLiteral("s1"), QStringLiteral("运输中"));
        // The shipment carries its own copy of a line item, which the repair of the stored items
        // does not rewrite; the copy is expected to be gone at the end.
        shipping.lineItemsData = {makeItem("i0", kTeam, "已下单")};
        f.put(docpath::shipping(kTeam, shipping.id), shipping);

        AppUpdater updater(f.db.get(), kTeam, team(kTeam), options(f));
        // Asks for a key this repair does not handle, before the real run: it must answer Skipped
        // instead of rewriting items.
        QCOMPARE(QCoro::waitFor(updater.repairLineItems(QStringLiteral("bindProductId"))),
            repair::RepairOutcome::Skipped);
        QCOMPARE(
            QCoro::waitFor(updater.repairLineItems(QStringLiteral("bind"))), repair::RepairOutcome::Repaired);
        // The highest-numbered item decodes too, so the run did not end with a first part of the
        // 201 items.
        QVERIFY(!decodeAs(
            FeatureType::lineItem, f.db->document(docpath::lineItem(kTeam, u"o1", u"i200")).get()->data()));
        QVERIFY(!f.db->document(docpath::lineItem(kTeam, u"o1", u"blank")).get()->data().contains("bind"));
        QVERIFY(!f.db->document(docpath::lineItem(u"t2", u"o9", u"other")).get()->data().contains("bind"));
        QCOMPARE(f.db->document(docpath::shipping(kTeam, u"s1")).get()->get("lineItemsData").toArray(),
            QJsonArray());
    }

    // Nothing is read or written for the demo's built-in data, without a team, or for a failure
    // that is not a missing key; the latter is logged all the same.
    void refusedOrOnlyLogged_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<int>("failureKind");
        QTest::addColumn<int>("logEntries");
        // The demo's failure is logged although its records are left alone.
        QTest::newRow("demo") << "demo" << int(DecodeFailure::Kind::KeyNotFound) << 1;
        QTest::newRow("no team") << "" << int(DecodeFailure::Kind::KeyNotFound) << 0;
        QTest::newRow("wrong type") << kTeam << int(DecodeFailure::Kind::TypeMismatch) << 1;
    }
    void refusedOrOnlyLogged()
    {
        QFETCH(QString, teamId);
        QFETCH(int, failureKind);
        QFETCH(int, logEntries);
        StoreFixture f;
        // An empty team id cannot name a team's order, so the record goes under kTeam, where a
        // change would still be seen.
        const QString path = docpath::order(teamId.isEmpty() ? kTeam : teamId, u"o1");
        const QJsonObject stored = withoutKey(toJson(makeOrder("o1", "pending")), "subStockCost");
        f.putRaw(path, stored);
        RepairService service(f.db.get(), options(f));
        QSignalSpy finished(&service, &RepairService::repairFinished);
        DecodeFailure failure;
        failure.kind = DecodeFailure::Kind(failureKind);
        failure.path = QStringLiteral("subStockCost");
        service.handleDecodeError(team(teamId), failure, FeatureType::order);
        // A refusal may be decided before handleDecodeError() returns. wait() would then sit out
        // its full minute for a signal that has already come or never will, so it is called only
        // while a repair is running.
        if (finished.isEmpty() && service.runningCount() > 0) QVERIFY(finished.wait(60000));
        // No signal at all is fine as well; if one came, it must not claim a repair.
        for (const QVariantList &call : finished)
            QCOMPARE(call.at(2).value<repair::RepairOutcome>(), repair::RepairOutcome::Skipped);
        // Compares the whole record, so the missing key must still be missing and nothing else may
        // have changed.
        QCOMPARE(f.db->document(path).get()->data(), stored);
        // The log is looked up by team id, so it is read only when there is one.
        if (!teamId.isEmpty()) QCOMPARE(errorLog(*f.db, teamId).size(), logEntries);
    }

    // Older file documents of every purpose become records of the current layout in batches of at
    // most 199, and a second run changes nothing.
    void documentLayout()
    {
        StoreFixture f;
        // 400 is two full batches of 199 and a rest of 2, so both a full and a short last batch
        // occur.
        for (int i = 0; i < 400; ++i)
            f.putRaw(docpath::documents(kTeam, u"Product") + QStringLiteral("/p%1").arg(i),
                oldFile(QStringLiteral("p%1").arg(i)));
        for (const QString source : {"Purchase", "Receipt", "OrderPic", "Transaction"})
            f.putRaw(
                docpath::documents(kTeam, source) + "/" + source.toLower(), oldFile(source.toLower(), "c1"));
        int batches = 0;
        AppUpdater updater(f.db.get(), kTeam, team(kTeam), options(f, [&] { return ++batches, true; }));
        // Only a missing "meta" marks the older layout; a missing "url" must not start a
        // conversion.
        QCOMPARE(
            QCoro::waitFor(updater.repairDocuments(QStringLiteral("url"))), repair::RepairOutcome::Skipped);
        QCOMPARE(
            QCoro::waitFor(updater.repairDocuments(QStringLiteral("meta"))), repair::RepairOutcome::Repaired);
        // 199 + 199 + 2 product records take three batches. Each of the other four collections
        // holds one record and takes one, which makes seven: collections never share a batch.
        QCOMPARE(batches, 3 + 4);
        const auto products = f.db->collection(docpath::documents(kTeam, u"ProductPic")).get()->documents();
        QCOMPARE(products.size(), 400);
        for (const docdb::DocumentSnapshot &document : products)
            QVERIFY(fromJson<Document>(document.data()));
        // One record each from Purchase, Receipt and Transaction. Records keep their ids when they
        // move, and as these differ, none replaces another.
        QCOMPARE(f.db->collection(docpath::documents(kTeam, u"TaxDoc")).get()->size(), 3);
        // OrderPic is both an old and a current collection, so its record changes its layout but
        // stays under the same name.
        const Result<Document> picture = fromJson<Document>(
            f.db->document(docpath::document(kTeam, u"OrderPic", u"orderpic")).get()->data());
        QVERIFY(picture);
        QCOMPARE(picture->bind.client, QStringList {"c1"});
        // An order picture was bound to a line item, so its old bindId belongs in that list.
        QCOMPARE(picture->bind.lineItem, QStringList {"b-orderpic"});
    }

    // A run stopped after some batches (the program ended) and run again after the database is
    // opened anew converts each document once: what was converted and edited since stays edited.
    void interruptedDocumentRepair()
    {
        StoreFixture f;
        // A file rather than an in-memory database, because the data must survive closing and
        // opening again.
        const QString file = f.dir.filePath(QStringLiteral("team.db"));
        {
            // The inner block ends with the updater and the database destroyed, so the second run
            // starts with nothing but what is in the file.
            auto db = docdb::Database::openSqlite(file);
            QVERIFY(db);
            for (int i = 0; i < 450; ++i) {
                const QString id = QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'));
                QVERIFY((*db)
                            ->document(docpath::documents(kTeam, u"Receipt") + "/" + id)
                            .set(docdb::FieldMap(oldFile(id))));
            }
            int batches = 0;
            // The first call raises batches to 1, and 1 < 1 is false, so the run stops after one
            // batch.
            AppUpdater updater(db->get(), kTeam, team(kTeam), options(f, [&] { return ++batches < 1; }));
            QCOMPARE(QCoro::waitFor(updater.repairDocuments(QStringLiteral("meta"))),
                repair::RepairOutcome::Failed);
            // The hook is called after the commit: the first batch of 199 is stored although the
            // run as a whole reports Failed.
            QCOMPARE((*db)->collection(docpath::documents(kTeam, u"TaxDoc")).get()->size(), 199);
        }
        auto db = docdb::Database::openSqlite(file);
        QVERIFY(db);
        // With padded ids r000 belongs to the first batch, so it has already been converted when
        // it is edited.
        const QString edited = docpath::document(kTeam, u"TaxDoc", u"r000");
        QVERIFY((*db)->document(edited).update({{QStringLiteral("meta.issuer"), QStringLiteral("Atelier")}}));
        // No hook this time, so the run goes through to the end.
        repair::RepairOptions again = options(f);
        AppUpdater updater(db->get(), kTeam, team(kTeam), again);
        QCOMPARE(
            QCoro::waitFor(updater.repairDocuments(QStringLiteral("meta"))), repair::RepairOutcome::Repaired);
        // The second run adds the 251 records still to be converted, giving 450.
        QCOMPARE((*db)->collection(docpath::documents(kTeam, u"TaxDoc")).get()->size(), 450);
        // Converting r000 again from its old record would have lost the issuer, which that layout
        // does not have.
        QCOMPARE((*db)->document(edited).get()->get("meta.issuer").toString(), QStringLiteral("Atelier"));
    }

    // A repair whose commit fails is logged once and not started again by the next failure.
    void failedRepairIsNotRetried()
    {
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        QVERIFY(inner);
        auto backend = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // Ownership moves on to the database below, so this plain pointer is kept to switch the
        // failures on later. It is valid as long as f.db holds this backend.
        testsupport::FaultyBackend *faulty = backend.get();
        StoreFixture f;
        f.db = std::make_unique<docdb::Database>(std::move(backend));
        f.putRaw(
            docpath::order(kTeam, u"o1"), withoutKey(toJson(makeOrder("o1", "pending")), "subStockCost"));
        // Set only after the order is stored, so the test's own write goes through. Just the
        // orders collection fails; the team's error log can still be written.
        faulty->failing = {docpath::orders(kTeam)};

        RepairService service(f.db.get(), options(f));
        QSignalSpy finished(&service, &RepairService::repairFinished);
        QSignalSpy told(&service, &RepairService::repairFailedOnce);
        DecodeFailure failure;
        failure.kind = DecodeFailure::Kind::KeyNotFound;
        failure.path = QStringLiteral("subStockCost");
        service.handleDecodeError(team(kTeam), failure, FeatureType::order);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(2).value<repair::RepairOutcome>(), repair::RepairOutcome::Failed);
        // The notice is sent once and names the kind of record, from which its text is made.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().value<FeatureType>(), FeatureType::order);

        service.handleDecodeError(team(kTeam), failure, FeatureType::order);
        // Checked right after the call: the second failure must not even start a repair.
        QCOMPARE(service.runningCount(), 0);
        // Delivers whatever is still queued before the signals are counted, so a late second
        // outcome would be noticed.
        testsupport::processPostedEvents();
        QCOMPARE(finished.size(), 1);
        // Two decode errors and one failed repair.
        const QList<QJsonObject> log = errorLog(*f.db, kTeam);
        // The second failure is logged although it is not repaired: one entry for each of the two
        // failures and one for the repair that did not commit.
        QCOMPARE(log.size(), 3);
        QCOMPARE(
            std::count_if(log.begin(), log.end(),
                [](const QJsonObject &entry) { return entry.value("error").toString().contains("repair"); }),
            1);
        // The same failure again is not repaired again, nor told again.
        QCOMPARE(told.size(), 1);
    }

    // Said once per kind, in the user's words: what did not finish and when it is tried again.
    void failedRepairNotice_data()
    {
        // Only the name of the records differs between the texts. The ending says the next try
        // comes at the next start, which fits the rule that a failed repair is not started again
        // in the same run.
        QTest::addColumn<FeatureType>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("orders") << FeatureType::order
                                << QStringLiteral("订单记录的旧格式未能修复，下次启动时将再试");
        QTest::newRow("shipments") << FeatureType::shipping
                                   << QStringLiteral("运单记录的旧格式未能修复，下次启动时将再试");
        QTest::newRow("team") << FeatureType::team
                              << QStringLiteral("团队设置记录的旧格式未能修复，下次启动时将再试");
        QTest::newRow("documents") << FeatureType::document
                                   << QStringLiteral("票据文档记录的旧格式未能修复，下次启动时将再试");
    }
    void failedRepairNotice()
    {
        QFETCH(FeatureType, kind);
        QFETCH(QString, text);
        QCOMPARE(repair::repairFailedText(kind), text);
    }

    // The store's live list leaves the broken order out, the repair fills it, and the list shows it.
    void liveListShowsRepairedOrder()
    {
        StoreFixture f;
        f.putRaw(
            docpath::order(kTeam, u"o1"), withoutKey(toJson(makeOrder("o1", "pending")), "subStockCost"));
        // The intact order shows that one broken record does not keep the repair or the list from
        // working: the pool must end with two orders.
        f.put(docpath::order(kTeam, u"o2"), makeOrder("o2", "pending"));
        RepairService service(f.db.get(), options(f));
        FirestoreManager::Options storeOptions;
        storeOptions.context = f.context();
        // Connects the store to the service. The test never calls handleDecodeError() itself, so a
        // finished repair proves that the store reported the failure.
        storeOptions.context.repair = &service;
        storeOptions.clock = [] { return kNow; };
        FirestoreManager store(storeOptions);
        // The team comes before the listener, as the listener watches the orders of the store's
        // current team.
        store.team()->setTeam(makeTeam(kTeam, {"u1"}));
        QSignalSpy finished(&service, &RepairService::repairFinished);
        const docdb::ListenerRegistration listener = store.makeActiveOrderPoolListener();
        QVERIFY(finished.wait(60000));
        // The list is filled by a later update from the database, which may arrive after the
        // repair has finished, so the size is polled instead of checked once.
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(store.activeOrderPool()).size(), 2, 60000);
        // One entry means the repaired order decoded when it came in again and caused no second
        // failure.
        QCOMPARE(errorLog(*f.db, kTeam).size(), 1);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestSchemaRepair)

} // namespace tst_schemarepair

#include "tst_schemarepair.moc"
