// Stored documents of every record family, read from fixtures: each must decode, encode back to exactly
// the same document, and fail — naming the key path — when any required key is removed, nulled or
// given a value of another JSON type, at any depth.

#include "model/accountrecords.h"
#include "model/brandrecords.h"
#include "model/clientrecords.h"
#include "model/docpaths.h"
#include "model/documentrecords.h"
#include "model/financerecords.h"
#include "model/labelrecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/reportrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"
#include "support/testmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace tst_records {

using namespace Qt::StringLiterals;

namespace {

// What one codec run reports. The flags start as false, so a check that was not reached counts as
// failed. After a failed decode only failure and textAgrees carry information; reencoded, fromText
// and stable keep their defaults.
struct Outcome {
    bool ok = false;
    DecodeFailure failure;
    QJsonObject reencoded;
    QJsonObject fromText; // the cache text of the record, parsed
    bool stable = false; // decode(encode(record)) == record, with equal hashes, also through cache text
    bool textAgrees = false; // the cache reader gives the same record or the same failure
};

using Codec = std::function<Outcome(const QJsonObject &)>;

// Decodes the object, and its JSON text through the cache reader, which must come to the same verdict.
template<class T> Codec codecFor()
{
    // The lambda hides T behind the common Codec signature, so a test can pick the record type by
    // name at run time.
    return [](const QJsonObject &json) {
        Outcome outcome;
        const Result<T> record = fromJson<T>(json, &outcome.failure);
        outcome.ok = record.hasValue();
        DecodeFailure textFailure;
        // Indented text makes the cache reader cope with line breaks and blanks between tokens.
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        const Result<T> fromText = decodeRecord<T>(text, &textFailure);
        // The verdicts must match first. After that, two successes are compared as records, and
        // two failures by path and kind, not by message text.
        outcome.textAgrees = fromText.hasValue() == outcome.ok
            && (outcome.ok
                    ? *fromText == *record
                    : textFailure.path == outcome.failure.path && textFailure.kind == outcome.failure.kind);
        // Everything below dereferences record, which holds a value only past this point.
        if (!outcome.ok) return outcome;
        outcome.reencoded = toJson(*record);
        // Qt's own parser reads the encoded bytes here, so the cache text is judged independently
        // of decodeRecord.
        outcome.fromText = QJsonDocument::fromJson(encodeRecord(*record)).object();
        const Result<T> again = fromJson<T>(outcome.reencoded);
        const Result<T> cached = decodeRecord<T>(encodeRecord(*record));
        // The order of the operands matters: again and cached are each tested before they are
        // dereferenced. Both hashes use the same seed, as hashes made with different seeds cannot
        // be compared.
        outcome.stable = again && *again == *record && qHash(*again, 7) == qHash(*record, 7) && cached
            && *cached == *record;
        return outcome;
    };
}

const QHash<QString, Codec> &codecs()
{
    // The keys are the names under which the fixtures store their documents. A fixture document
    // whose name is not registered here fails fixtureRoundTrip with that name. The table is built
    // once, on the first call.
    static const QHash<QString, Codec> value {
        {u"Order"_s, codecFor<Order>()},
        {u"OrderLineItem"_s, codecFor<OrderLineItem>()},
        {u"Client"_s, codecFor<Client>()},
        {u"ClientDepositLog"_s, codecFor<ClientDepositLog>()},
        {u"ClientFinance"_s, codecFor<ClientFinance>()},
        {u"baiduReturendAddress"_s, codecFor<baiduReturendAddress>()},
        {u"Product"_s, codecFor<Product>()},
        {u"PurchaseOrder"_s, codecFor<PurchaseOrder>()},
        {u"Document"_s, codecFor<Document>()},
        {u"Shipping"_s, codecFor<Shipping>()},
        {u"ShippingLabel"_s, codecFor<ShippingLabel>()},
        {u"LabelSetting"_s, codecFor<LabelSetting>()},
        {u"PreCheckShippingLabel"_s, codecFor<PreCheckShippingLabel>()},
        {u"PreCheckShippingLabelResult"_s, codecFor<PreCheckShippingLabelResult>()},
        {u"LabelTracking"_s, codecFor<LabelTracking>()},
        {u"Transaction"_s, codecFor<Transaction>()},
        {u"MonthlyFisycalSummary"_s, codecFor<MonthlyFisycalSummary>()},
        {u"CurrencyRateDocFile"_s, codecFor<CurrencyRateDocFile>()},
        {u"QRpayment"_s, codecFor<QRpayment>()},
        {u"QRpayResult"_s, codecFor<QRpayResult>()},
        {u"AppTeam"_s, codecFor<AppTeam>()},
        {u"AlipaySetting"_s, codecFor<AlipaySetting>()},
        {u"AppUser"_s, codecFor<AppUser>()},
        {u"SavedCredential"_s, codecFor<SavedCredential>()},
        {u"VemorAuth"_s, codecFor<VemorAuth>()},
        {u"ReportFilter"_s, codecFor<ReportFilter>()},
        {u"Brand"_s, codecFor<Brand>()},
    };
    return value;
}

// Keys that may be missing or null, by record, as paths in the fixture.
const QHash<QString, QSet<QString>> &optionalPaths()
{
    // Paths are matched as exact text in the notation collect produces, so an array element is
    // written as [0]. A record without an entry has no optional keys.
    static const QHash<QString, QSet<QString>> value {
        {u"OrderLineItem"_s, {u"refreshImg"_s}},
        {u"Client"_s, {u"clientDepositSummary"_s}},
        {u"ClientFinance"_s, {u"2022"_s, u"2021"_s, u"2020"_s}},
        {u"Shipping"_s, {u"lineItemsData[0].refreshImg"_s}},
        {u"PreCheckShippingLabelResult"_s, {u"remark"_s}},
        {u"LabelTracking"_s, {u"id"_s, u"acceptAddress"_s}},
        {u"AppTeam"_s, {u"techSupportKey"_s, u"preference.autoInitRate"_s, u"preference.lastUsedRate"_s}},
    };
    return value;
}

// Maps whose keys are data (sizes, months, page names), not field names: removing an entry is allowed.
bool isDataMap(const QString &path)
{
    // Matches the path of the map itself, not of its entries. For example 2022 and 2022.01 both
    // match, so the keys directly below either of them are data, while 2022.01.x does not match
    // and its keys are field names again.
    static const QRegularExpression pattern(
        u"^(preference\\.sizeType|invoiceSetting\\.extraItem|onboard|20\\d\\d|20\\d\\d\\.[^.]+)$"_s);
    return pattern.match(path).hasMatch();
}

// A fixture file holds one object that maps record type names to a sample document each.
QJsonObject loadFixture(const QString &family)
{
    QFile file(u":/fixtures/"_s + family + u".json"_s);
    // Ends the whole run, because an empty object returned instead would merely add no rows and
    // the gap would go unnoticed.
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture %s missing", qPrintable(family));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Base names of the fixture files. Both table-driven fixture tests loop over this list, so a new
// file is covered once its name stands here.
const QStringList families {u"orders"_s, u"clients"_s, u"products"_s, u"purchases"_s, u"documents"_s,
    u"shipping"_s, u"labels"_s, u"finance"_s, u"team"_s, u"accounts"_s, u"reports"_s, u"brands"_s};

// One place in a document that can be mutated. The path is written so that segments can split it
// again.
struct Node {
    QString path;
    QJsonValue value;
    bool inDataMap = false; // the node is an entry of a data map
};

// A top-level key gets no leading dot, since the paths built here are later compared with those
// the decoder reports.
QString child(const QString &path, const QString &key)
{
    return path.isEmpty() ? key : path + u'.' + key;
}

// Walks the document depth first and appends a parent before its members. The root has an empty
// path and gets no node, so each collected path has at least one segment, which edit relies on.
void collect(const QJsonValue &value, const QString &path, bool inDataMap, QList<Node> &out)
{
    if (!path.isEmpty()) out.append(Node {path, value, inDataMap});
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Judged for this object but handed to its direct members, since it is their keys that are
        // data. The flag does not reach deeper levels by itself; each object is judged anew.
        const bool dataMap = isDataMap(path);
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            collect(*it, child(path, it.key()), dataMap, out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // The first element stands for the whole array, so {"a": [{"b": 1}, {"b": 2}]} gives a,
        // a[0] and a[0].b. An empty array contributes just its own node.
        if (!array.isEmpty()) collect(array.first(), path + u"[0]"_s, false, out);
    }
}

// The path split into object keys and array indices ("a.b[0].c" -> a, b, 0, c). Map keys in the
// fixtures contain no dots or brackets.
QList<QVariant> segments(const QString &path)
{
    QList<QVariant> parts;
    // Group 1 takes a key, group 2 the digits between brackets; dots fall between the matches and
    // are skipped.
    static const QRegularExpression token(u"([^.\\[\\]]+)|\\[(\\d+)\\]"_s);
    for (auto it = token.globalMatch(path); it.hasNext();) {
        const auto match = it.next();
        // A group that did not take part has length 0, so this tells an index from a key. Brackets
        // decide, not digits: the key 2022 stays a string, while [0] becomes an int, the type edit
        // checks for.
        if (match.capturedLength(2) > 0)
            parts.append(match.captured(2).toInt());
        else
            parts.append(match.captured(1));
    }
    return parts;
}

// Returns `root` with the node at `parts` replaced (or removed when `replacement` is undefined).
QJsonValue edit(
    const QJsonValue &root, const QList<QVariant> &parts, qsizetype at, const QJsonValue &replacement)
{
    // Works on copies: each level copies its container, changes one entry and returns it, and the
    // caller puts the result back. For a, 0, c the innermost object is changed first, then the
    // array, then the root, and the document passed in stays as it was.
    const QVariant part = parts.at(at);
    const bool last = at == parts.size() - 1;
    if (part.typeId() == QMetaType::Int) {
        QJsonArray array = root.toArray();
        const int index = part.toInt();
        // An element is replaced, not removed; no removal row is created for a path ending in a
        // bracket.
        if (last)
            array.replace(index, replacement);
        else
            array.replace(index, edit(array.at(index), parts, at + 1, replacement));
        return array;
    }
    QJsonObject object = root.toObject();
    const QString key = part.toString();
    if (last) {
        // Undefined asks for removal, whereas Null is a real value that is stored under the key.
        if (replacement.isUndefined())
            object.remove(key);
        else
            object.insert(key, replacement);
    } else {
        object.insert(key, edit(object.value(key), parts, at + 1, replacement));
    }
    return object;
}

// Picks a near miss where it can: text becomes the number 1, a number becomes the text "1" and a
// bool becomes 1. A decoder that quietly converted between these would therefore be caught.
QJsonValue wrongType(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return 1;
    case QJsonValue::Double:
        return u"1"_s;
    case QJsonValue::Bool:
        return 1;
    case QJsonValue::Array:
        // An empty container of the other kind, which could pass for one without entries if its
        // type were not checked.
        return QJsonObject();
    case QJsonValue::Object:
        return QJsonArray();
    default:
        return true;
    }
}

} // namespace

// The first two tests use the same fixtures and build on each other: fixtureRoundTrip shows that
// the unchanged documents decode, so a failure seen by everyRequiredKeyIsChecked can be put down
// to its single mutation.
class TestRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureRoundTrip_data();
    void fixtureRoundTrip();
    void everyRequiredKeyIsChecked_data();
    void everyRequiredKeyIsChecked();
    void unknownKeysAreIgnored();
    void documentPaths_data();
    void documentPaths();
};

void TestRecords::fixtureRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("document");
    for (const QString &family : families) {
        const QJsonObject fixture = loadFixture(family);
        // The fixture key serves twice, as part of the row name and as the type that codecs() is
        // asked for.
        for (auto it = fixture.constBegin(); it != fixture.constEnd(); ++it)
            QTest::newRow(qPrintable(family + u'/' + it.key())) << it.key() << it->toObject();
    }
}

// Encoding a decoded document gives the document back, as an object and as cache text: same keys at
// every depth, same values.
void TestRecords::fixtureRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, document);
    // Must come before the call below: for an unknown type value() returns an empty std::function,
    // and calling that throws.
    QVERIFY2(codecs().contains(type), qPrintable(type));
    const Outcome outcome = codecs().value(type)(document);
    QVERIFY2(outcome.ok, qPrintable(outcome.failure.message()));
    // Whole objects are compared, so a key the encoder adds is noticed as well as one it drops.
    QCOMPARE(outcome.reencoded, document);
    QCOMPARE(outcome.fromText, document);
    QVERIFY(outcome.stable);
    QVERIFY(outcome.textAgrees);
}

void TestRecords::everyRequiredKeyIsChecked_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mutation");
    QTest::addColumn<bool>("optional");
    for (const QString &family : families) {
        const QJsonObject fixture = loadFixture(family);
        for (auto it = fixture.constBegin(); it != fixture.constEnd(); ++it) {
            QList<Node> nodes;
            collect(*it, QString(), false, nodes);
            const QSet<QString> optional = optionalPaths().value(it.key());
            for (const Node &node : nodes) {
                // Being optional applies to the exact path and is not inherited: fields inside an
                // optional object are still required once that object is present.
                const bool isOptional = optional.contains(node.path);
                const QString row = it.key() + u' ' + node.path;
                // An entry of a data map may disappear without error, and an array element has no
                // key to remove, so neither gets this row. Both still get the null and wrong type
                // rows.
                if (!node.inDataMap && !node.path.endsWith(u']'))
                    QTest::newRow(qPrintable(row + u" removed"_s))
                        << it.key() << it->toObject() << node.path << u"remove"_s << isOptional;
                QTest::newRow(qPrintable(row + u" null"_s))
                    << it.key() << it->toObject() << node.path << u"null"_s << isOptional;
                // The flag is false even for optional keys: they may be absent or null, but a
                // value that is present must have the right type.
                QTest::newRow(qPrintable(row + u" wrong type"_s))
                    << it.key() << it->toObject() << node.path << u"type"_s << false;
            }
        }
    }
}

// Missing, null or mistyped anywhere fails the whole record with the path of the offending key;
// optional keys alone may be missing or null.
void TestRecords::everyRequiredKeyIsChecked()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, document);
    QFETCH(QString, path);
    QFETCH(QString, mutation);
    QFETCH(bool, optional);

    const QList<QVariant> parts = segments(path);
    // Follows the path through the unchanged document to find the current value, because wrongType
    // chooses its replacement by that value's type.
    QJsonValue original = document;
    for (const QVariant &part : parts)
        original = part.typeId() == QMetaType::Int ? original.toArray().at(part.toInt())
                                                   : original.toObject().value(part.toString());
    QJsonValue replacement;
    if (mutation == u"remove"_s)
        replacement = QJsonValue(QJsonValue::Undefined);
    else if (mutation == u"null"_s)
        replacement = QJsonValue(QJsonValue::Null);
    else
        replacement = wrongType(original);
    const QJsonObject mutated = edit(document, parts, 0, replacement).toObject();

    const Outcome outcome = codecs().value(type)(mutated);
    // Stands before the optional branch so that both readers must agree on accepted documents as
    // well as on rejected ones.
    QVERIFY(outcome.textAgrees);
    if (optional) {
        QVERIFY2(outcome.ok, qPrintable(outcome.failure.message()));
        return;
    }
    QVERIFY2(!outcome.ok, "decoded although it should not");
    // The decoder has to name the mutated key itself, array index included, not merely the object
    // or record around it.
    QCOMPARE(outcome.failure.path, path);
    // A missing key and a key holding null are different failures and must be reported as such.
    const auto expectedKind = mutation == u"remove"_s ? DecodeFailure::Kind::KeyNotFound
        : mutation == u"null"_s                       ? DecodeFailure::Kind::ValueNotFound
                                                      : DecodeFailure::Kind::TypeMismatch;
    QCOMPARE(outcome.failure.kind, expectedKind);
}

void TestRecords::unknownKeysAreIgnored()
{
    // Unknown keys are planted at two depths, in the document itself and inside an array element,
    // since nested records are decoded too.
    QJsonObject document = loadFixture(u"shipping"_s).value(u"Shipping"_s).toObject();
    QJsonArray manifests = document.value(u"manifest"_s).toArray();
    QJsonObject manifest = manifests.at(0).toObject();
    manifest.insert(u"legacyKey"_s, QJsonArray {1, 2});
    // Qt's JSON containers are values, so manifest is a copy. It has to go back into the array,
    // and the array into the document, or the added key would be lost.
    manifests.replace(0, manifest);
    document.insert(u"manifest"_s, manifests);
    document.insert(u"extra"_s, u"x"_s);

    const Result<Shipping> shipping = fromJson<Shipping>(document);
    QVERIFY(shipping);
    const QJsonObject encoded = toJson(*shipping);
    // The number of top-level keys a Shipping encodes to; it changes when an encoded field is
    // added or dropped.
    QCOMPARE(encoded.size(), 16);
    QVERIFY(!encoded.contains(u"extra"_s));
    QVERIFY(!encoded.value(u"manifest"_s).toArray().at(0).toObject().contains(u"legacyKey"_s));
}

void TestRecords::documentPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The paths are computed while the rows are built, so the test slot merely compares. They read
    // root, team id, collection, document id; a line item adds one more collection and id below
    // its order.
    QTest::newRow("line item") << docpath::lineItem(u"t1", u"o1", u"li1")
                               << QStringLiteral("ORDER/t1/Order/o1/LineItems/li1");
    QTest::newRow("client") << docpath::client(u"t1", u"c1") << QStringLiteral("CLIENT/t1/Client/c1");
    QTest::newRow("manifests") << docpath::manifests(u"t1", u"s1")
                               << QStringLiteral("SHIPPING/t1/Shipping/s1/Manifest");
    QTest::newRow("documents of a kind")
        << docpath::documents(u"t1", u"TaxDoc") << QStringLiteral("DOCUMENTS/t1/TaxDoc");
    // An id that reaches below its document must not name another one.
    QTest::newRow("slash in an id") << docpath::order(u"t1", u"o1/LineItems/x") << QString();
    // The slash alone is reason to refuse the id, which here would otherwise step out of its own
    // branch of the tree.
    QTest::newRow("slash in a team id") << docpath::user(u"../TEAM") << QString();
    // With an empty id the path would stop at the collection, as ORDER/t1/Order/, and no longer
    // name a document, so no path is expected.
    QTest::newRow("empty id") << docpath::order(u"t1", u"") << QString();
    QTest::newRow("empty team") << docpath::orders(u"") << QString();
}

void TestRecords::documentPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // A refused id shows up as an empty path, which equals the null QString() in the rows.
    QCOMPARE(path, expected);
}

VEMOR_TEST_GUILESS_MAIN(TestRecords)

} // namespace tst_records

#include "tst_records.moc"
