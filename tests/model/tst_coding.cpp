// The coding rules that the fixtures alone do not show: defaults of new records, optional keys,
// integer and enumeration strictness, equality and hashing, field maps and cached lists.

#include "model/accountrecords.h"
#include "model/brandrecords.h"
#include "model/clientrecords.h"
#include "model/dates.h"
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

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace tst_coding {

using namespace Qt::StringLiterals;

using Encoded = std::function<QJsonObject()>;
// (a == b, qHash(a) == qHash(b))
using Comparison = std::function<std::pair<bool, bool>()>;

namespace {

// Malformed text, or a top level that is not an object, gives an empty object instead of an error,
// so a typo in an expected literal shows up later as a mismatch against {}.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Both values are copied into the closure, because the rows built from locals in
// equalityAndHashing_data run after that function has returned. The two hashes use the same seed,
// 3; with different seeds even equal values could hash apart.
template<class T> Comparison compare(const T &a, const T &b)
{
    return [a, b] { return std::pair {a == b, qHash(a, 3) == qHash(b, 3)}; };
}

// The parse result is dereferenced unchecked, so the text must be a valid decimal number. Going
// through text keeps 19.99 exact, where a double literal would already be rounded.
Decimal dec(const char16_t *text)
{
    return *Decimal::fromString(QStringView(text));
}

// The clock is read by the record; the value must fall between two readings around it.
struct ClockWindow {
    // The lower bounds are read when the window is constructed, so a window must be declared
    // before the records it judges. Declared after them, it could start a second too late and
    // reject a correct time.
    qint64 before = QDateTime::currentSecsSinceEpoch();
    QString monthBefore = currentFiscalMonthString();
    // The upper bound is read afresh at each call and both ends are inclusive, so a record made
    // within the same second as the window passes, and a slow test does not fail.
    bool contains(qint64 t) const { return t >= before && t <= QDateTime::currentSecsSinceEpoch(); }
    // Two months are accepted because the month may change during the run: a window opened in the
    // last second of one month still accepts a record made in the next.
    bool containsMonth(const QString &m) const { return m == monthBefore || m == currentFiscalMonthString(); }
};

// Anchored at both ends and upper case only: 32 hex digits and 4 hyphens, 36 characters in all. A
// lower-case UUID does not match.
const QRegularExpression upperUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data is called first to
// fill the table for its namesake, which then runs once per row. QFETCH finds a column by name and
// type, so the strings in addColumn and the variables in the test must change together.
class TestCoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodedKeyCount_data();
    void encodedKeyCount();
    void orderAndLineItemDefaults();
    void otherDefaults();
    void invoiceSettingDefaultsSurviveText();
    void optionalKeys();
    void integerStrictness_data();
    void integerStrictness();
    void enumerationFields_data();
    void enumerationFields();
    void moneySurvivesText();
    void moneyTextMatchesObject_data();
    void moneyTextMatchesObject();
    void equalityAndHashing_data();
    void equalityAndHashing();
    void dictionaryMaps_data();
    void dictionaryMaps();
    void cachedLists();
    void recentTextsShared();
};

// Each row stores a function, not a finished object, so the record is built only when its row
// runs. The numbers pin which optional keys are left out of a new record; adding a coded field to
// a record means raising its count here.
void TestCoding::encodedKeyCount_data()
{
    QTest::addColumn<Encoded>("encode");
    QTest::addColumn<int>("keys");
    QTest::newRow("order: all 19") << Encoded([] { return toJson(Order {}); }) << 19;
    QTest::newRow("line item without refreshImg") << Encoded([] { return toJson(OrderLineItem {}); }) << 23;
    // The flag is set to false on purpose: an optional that holds false is still present and must
    // be written, so the count goes from 23 to 24.
    QTest::newRow("line item with refreshImg") << Encoded([] {
        OrderLineItem item;
        item.refreshImg = false;
        return toJson(item);
    }) << 24;
    QTest::newRow("client without deposit summary") << Encoded([] { return toJson(Client {}); }) << 13;
    // A default summary counts as present, whatever its amounts, so the client gains one key, 13 +
    // 1 = 14.
    QTest::newRow("client with deposit summary") << Encoded([] {
        Client client;
        client.clientDepositSummary = ClientDepositSummary {};
        return toJson(client);
    }) << 14;
    QTest::newRow("shipping") << Encoded([] { return toJson(Shipping {}); }) << 16;
    QTest::newRow("shipping label") << Encoded([] { return toJson(ShippingLabel {}); }) << 19;
    // The field is given a value so that the row proves something: the count stays at 8 even when
    // there is an expiry that could have been written.
    QTest::newRow("token without refresh") << Encoded([] {
        VemorAuth auth;
        auth.refresh = 1700000000;
        return toJson(auth);
    }) << 8;
    QTest::newRow("team without support key") << Encoded([] { return toJson(AppTeam {}); }) << 9;
    QTest::newRow("preference without rate sources")
        << Encoded([] { return toJson(TeamPreference {}); }) << 15;
    QTest::newRow("pre-check result without remark")
        << Encoded([] { return toJson(PreCheckShippingLabelResult {}); }) << 2;
    QTest::newRow("tracking event without id and place")
        << Encoded([] { return toJson(LabelTracking {}); }) << 2;
    QTest::newRow("transaction") << Encoded([] { return toJson(Transaction {}); }) << 9;
    QTest::newRow("report filter") << Encoded([] { return toJson(ReportFilter {}); }) << 5;
}

// Only the number of keys is compared, so a renamed key passes here and has to be caught by the
// tests that look at names.
void TestCoding::encodedKeyCount()
{
    QFETCH(Encoded, encode);
    QFETCH(int, keys);
    QCOMPARE(encode().size(), keys);
}

// The window is opened before either record, since both read the clock while being constructed.
// Order and line item differ in one default: the order's month starts empty, the line item's is
// the current month.
void TestCoding::orderAndLineItemDefaults()
{
    const ClockWindow clock;
    const Order order;
    const OrderLineItem item;

    QCOMPARE(order.status, u"待采购"_s);
    QCOMPARE(order.paymentStatus, u"未付款"_s);
    QVERIFY(order.fisycalMonth.isEmpty());
    QVERIFY(clock.contains(order.orderDate));
    QVERIFY(order.subCost.isZero() && order.subSale.isZero() && order.subStockCost.isZero()
        && order.calculatedCost.isZero());
    QCOMPARE(order.shippingAddress, ClientAddress {});
    const QJsonObject encoded = toJson(order);
    // An empty list is written as [] and not left out. Comparing with an empty array also catches
    // a missing key, because value() then returns undefined.
    QCOMPARE(encoded.value(u"bindBrand"_s), QJsonValue(QJsonArray()));
    QCOMPARE(encoded.value(u"bindShipping"_s), QJsonValue(QJsonArray()));

    QCOMPARE(item.qty, 1);
    QVERIFY(item.status.isEmpty());
    QVERIFY(clock.containsMonth(item.fisycalMonth));
    QVERIFY(clock.contains(item.timeStamp));
    QVERIFY(!item.refreshImg.has_value());
    QCOMPARE(item.bind, LineItemRecordBinding {});
    QVERIFY(item.bind.lockCost.isZero());
}

// One window opened at the top serves every record below, so new checks on clock-based defaults
// belong after it.
void TestCoding::otherDefaults()
{
    const ClockWindow clock;

    const Client client;
    QVERIFY(client.active && client.receiveNotification);
    QCOMPARE(client.clientId, 0);
    QVERIFY(client.address.isEmpty() && !client.clientDepositSummary);
    QVERIFY(clock.contains(client.createdTimeStamp));

    const Product product;
    const ProductSize size;
    QVERIFY(product.id.isEmpty() && product.isActive && product.size.isEmpty());
    QCOMPARE(product.summary, ProductSummary {});
    QVERIFY(clock.contains(product.modifiedTime) && clock.contains(product.creationTime));
    QVERIFY(upperUuid.match(size.id).hasMatch());
    QCOMPARE(size.qty, 1);
    // A second default size must get another id, which shows that ids are generated for each
    // instance and not shared by all default records.
    QVERIFY(ProductSize {}.id != size.id);

    const PurchaseOrder purchase;
    QVERIFY(upperUuid.match(purchase.id).hasMatch());
    QCOMPARE(purchase.meta.status, u"计划"_s);
    QCOMPARE(purchase.meta.paymentStatus, u"未付款"_s);
    QCOMPARE(purchase.meta.currency, u"¥"_s);
    QCOMPARE(purchase.meta.rate, u"1"_s);
    // The number is text holding seconds since the epoch. toLongLong gives 0 for text that is not
    // a number, and 0 lies outside the window, so a bad format fails too.
    QVERIFY(clock.contains(purchase.meta.poNum.toLongLong()));
    QVERIFY(clock.containsMonth(purchase.meta.physicalMonth));
    QCOMPARE(PurchaseOrderSku {}.size.qty, 1);

    const Document document;
    QVERIFY(document.id.isEmpty() && document.category.isEmpty() && document.TeamId.isEmpty());
    QCOMPARE(document.meta.ext, u"jpeg"_s);
    QVERIFY(!document.meta.validForTax && document.meta.amount.isZero() && document.meta.type.isEmpty());
    QVERIFY(clock.containsMonth(document.meta.physicalMonth));
    QCOMPARE(document.bind, DocumentBindRelation {});

    const Shipping shipping;
    QCOMPARE(shipping.shippingDate, 0);
    QVERIFY(shipping.sharedCostComplete);
    QVERIFY(clock.containsMonth(shipping.fisycalMonth));

    const Transaction entry;
    QVERIFY(entry.isExpense && entry.amount.isZero());
    QCOMPARE(entry.category, u"未分类"_s);
    // Only the length is checked, 36 being that of a hyphenated UUID; unlike the ids matched with
    // upperUuid, the letter case is left open.
    QCOMPARE(entry.id.size(), 36);
    QVERIFY(entry.note.isEmpty() && entry.image.isEmpty() && entry.teamId.isEmpty());
    // The month is compared with the one derived from the entry's own timestamp, so no clock
    // window is needed and the two fields are shown to agree.
    QCOMPARE(entry.fisycalMonth, fiscalMonthString(entry.timestamp));

    const ShippingLabel first;
    const ShippingLabel second;
    // Label ids have a form of their own: 20 upper-case hex digits without hyphens, not the
    // 36-character form of the other ids.
    QVERIFY(QRegularExpression(u"^[0-9A-F]{20}$"_s).match(first.id).hasMatch());
    QVERIFY(first.id != second.id);
    QCOMPARE(PreCheckShippingLabel {}.id.size(), 36);

    const AppTeam team;
    QCOMPARE(team.teamVersion, 2.25);
    QCOMPARE(team.creationTime, 0);
    QCOMPARE(team.preference.fashionSeason, (QStringList {u"22FW"_s, u"23SS"_s}));
    QCOMPARE(team.preference.CurrencySymbol, (AppCurrency {u"€"_s, u"¥"_s, 2}));
    QVERIFY(!team.preference.qrcodePayment && team.preference.clientLevel.isEmpty());

    const AppUser user;
    QCOMPARE(user.name, u"未设置昵称"_s);
    QCOMPARE(user.userCreatTime, 0);
    QVERIFY(user.onboard.isEmpty());
    QCOMPARE(user.preference.indexModule, (IndexMoudulePref {true, true, true, true, true, 20, 5}));

    const ReportFilter report;
    QCOMPARE(report.name, u"未命名报表"_s);
    QVERIFY(upperUuid.match(report.id).hasMatch());
    // The sub-filter is written as a nested object with 8 keys of its own; in the count of 5 for
    // the whole report it is a single key.
    QCOMPARE(toJson(report).value(u"subFilter"_s).toObject().size(), 8);
}

void TestCoding::invoiceSettingDefaultsSurviveText()
{
    const InvoiceSetting setting;
    const QString name = setting.extraItem.value(u"name"_s);
    QCOMPARE(name.split(u'\n').size(), 6);
    // Six parts mean five line breaks. If the text ended in a break, the sixth part would be empty
    // and the count alone would not notice, so that case is ruled out separately.
    QVERIFY(!name.endsWith(u'\n'));
    // These code points come from Unicode's radical blocks and look like ordinary ideographs
    // without being equal to them. Retyping the default text, or normalising it to NFKC, would
    // silently replace characters and make it differ from stored text.
    QVERIFY(name.contains(QChar(0x2F00)) && name.contains(QChar(0x2F64)) && name.contains(QChar(0x2EDB)));
    QCOMPARE(setting.extraItem.value(u"price"_s), u"0"_s);
    QCOMPARE(setting.terms.split(u'\n').size(), 5);

    const Result<InvoiceSetting> back = decodeRecord<InvoiceSetting>(encodeRecord(setting));
    QVERIFY(back);
    QCOMPARE(*back, setting);
}

void TestCoding::optionalKeys()
{
    // A document without the optional key reads as absent and is written back without it.
    QJsonObject item = toJson(OrderLineItem {});
    QVERIFY(!item.contains(u"refreshImg"_s));
    Result<OrderLineItem> decoded = fromJson<OrderLineItem>(item);
    QVERIFY(decoded && !decoded->refreshImg);

    // An explicit null must read the same as a missing key. The row above covers the missing key;
    // this one reuses the object with the key put back as null.
    item.insert(u"refreshImg"_s, QJsonValue::Null);
    decoded = fromJson<OrderLineItem>(item);
    QVERIFY(decoded && !decoded->refreshImg);

    const QJsonObject tracking {{u"acceptTime"_s, u"10:00"_s}, {u"remark"_s, u"已签收"_s}};
    const Result<LabelTracking> event = fromJson<LabelTracking>(tracking);
    QVERIFY(event && !event->id && !event->acceptAddress);
    // The event goes back to exactly the two keys it came from, so absent optionals are dropped on
    // writing and not written as null.
    QCOMPARE(toJson(*event), tracking);

    DecodeFailure why;
    QJsonObject badId = tracking;
    // The text has the length and hyphens of a UUID but ends in G, which is no hex digit. Being a
    // string it has the right JSON type, so the failure is corrupted data and not a type mismatch.
    badId.insert(u"id"_s, u"6F9619FF-8B86-D011-B42D-00C04FC964FG"_s);
    QVERIFY(!fromJson<LabelTracking>(badId, &why));
    QCOMPARE(why.path, u"id"_s);
    QCOMPARE(why.kind, DecodeFailure::Kind::DataCorrupted);

    const Result<PreCheckShippingLabelResult> verdict = fromJson<PreCheckShippingLabelResult>(
        QJsonObject {{u"orderId"_s, u"X"_s}, {u"filterResult"_s, 2}, {u"remark"_s, QJsonValue::Null}});
    QVERIFY(verdict && verdict->deliverable() && !verdict->remark);

    // Years other than the three fixed keys are not read.
    const QJsonObject year {{u"totalSale"_s, QJsonObject {{u"01"_s, 5}}}};
    const Result<ClientFinance> finance = fromJson<ClientFinance>(QJsonObject {{u"id"_s, u"C"_s},
        {u"clientId"_s, 1}, {u"name"_s, u"n"_s}, {u"2019"_s, year}, {u"2022"_s, year}, {u"2023"_s, year}});
    QVERIFY(finance && finance->thisYear && !finance->yearBefore && !finance->twoYearBefore);
    QCOMPARE(finance->thisYear->value(u"totalSale"_s).value(u"01"_s), Decimal(5));
    // keys() returns the names sorted, digits before letters, so the expected list is in that
    // order. The ignored years are lost on writing back.
    QCOMPARE(toJson(*finance).keys(), (QStringList {u"2022"_s, u"clientId"_s, u"id"_s, u"name"_s}));

    // A team document may lack the support key but not the layout version.
    QJsonObject team = toJson(AppTeam {});
    // The untouched object is decoded first, so that the failure after the removal can only come
    // from the missing key.
    QVERIFY(fromJson<AppTeam>(team));
    team.remove(u"teamVersion"_s);
    QVERIFY(!fromJson<AppTeam>(team, &why));
    QCOMPARE(why.path, u"teamVersion"_s);
}

// The amount is kept as raw JSON bytes so that its notation reaches the readers unchanged. In rows
// that must not decode, the 0 is a filler that is never compared.
void TestCoding::integerStrictness_data()
{
    QTest::addColumn<QByteArray>("cash");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<qint64>("value");
    QTest::newRow("whole number") << QByteArray("42") << true << qint64(42);
    QTest::newRow("whole number written with a point") << QByteArray("42.0") << true << qint64(42);
    QTest::newRow("whole number written with an exponent") << QByteArray("4.2e1") << true << qint64(42);
    QTest::newRow("negative") << QByteArray("-7") << true << qint64(-7);
    // This row fails if the number passes through a double: 9223372036854775807 would round up to
    // 9223372036854775808, which is one past the range.
    QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807") << true
                                    << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest 64-bit") << QByteArray("-9223372036854775808") << true
                                     << std::numeric_limits<qint64>::min();
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
    // This is 2^63, one more than the largest value. As a double it cannot be told from the row
    // for the maximum, so the reader has to keep integers exact to accept one and refuse the
    // other.
    QTest::newRow("just above 64-bit") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("far below 64-bit") << QByteArray("-1e19") << false << qint64(0);
    QTest::newRow("numeric text") << QByteArray("\"42\"") << false << qint64(0);
    QTest::newRow("boolean") << QByteArray("true") << false << qint64(0);
}

// The balances are integers: anything that is not a whole 64-bit number fails, nothing is truncated.
void TestCoding::integerStrictness()
{
    QFETCH(QByteArray, cash);
    QFETCH(bool, decodes);
    QFETCH(qint64, value);
    // storeCredit is always valid, so a failure can only come from cash, which is what the check
    // of the path relies on.
    const QByteArray text = "{\"cash\": " + cash + ", \"storeCredit\": 0}";
    DecodeFailure why;
    const Result<ClientDepositSummary> summary = fromJson<ClientDepositSummary>(parse(text), &why);
    QCOMPARE(summary.hasValue(), decodes);
    if (decodes)
        QCOMPARE(summary->cash, value);
    else
        QCOMPARE(why.path, u"cash"_s);
    // The cache reader reads the text itself and must agree.
    const Result<ClientDepositSummary> cached = decodeRecord<ClientDepositSummary>(text);
    QCOMPARE(cached.hasValue(), decodes);
    if (decodes) QCOMPARE(cached->cash, value);
}

// Each failing row spoils a single field. The accepted texts are the raw values, so a case name
// such as order or time is refused, while status passes because it is itself a raw value.
void TestCoding::enumerationFields_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("Chinese kind and sort") << u"订单"_s << u"时间"_s << true;
    QTest::newRow("sort by its own name") << u"库存"_s << u"status"_s << true;
    QTest::newRow("kind by case name") << u"order"_s << u"时间"_s << false;
    QTest::newRow("sort by case name") << u"订单"_s << u"time"_s << false;
}

void TestCoding::enumerationFields()
{
    QFETCH(QString, type);
    QFETCH(QString, sort);
    QFETCH(bool, decodes);
    // Starting from a complete encoded report leaves the two replaced texts as the only possible
    // cause of failure.
    QJsonObject json = toJson(ReportFilter {});
    json.insert(u"type"_s, type);
    json.insert(u"sort"_s, sort);
    DecodeFailure why;
    const Result<ReportFilter> report = fromJson<ReportFilter>(json, &why);
    QCOMPARE(report.hasValue(), decodes);
    if (decodes) {
        QCOMPARE(rawValue(report->type), type);
        QCOMPARE(rawValue(report->sort), sort);
    } else {
        QCOMPARE(why.kind, DecodeFailure::Kind::DataCorrupted);
        // Either path is accepted because the rows do not say which field is wrong; the check does
        // not prove that the right one of the two was named.
        QVERIFY(why.path == u"type"_s || why.path == u"sort"_s);
    }
}

void TestCoding::moneySurvivesText()
{
    Manifest manifest;
    manifest.shippingCost = dec(u"12.5");
    OrderLineItem item;
    item.unitCost = dec(u"19.99");
    // The sum is made in decimal and gives exactly 0.3. In doubles 0.1 + 0.2 is
    // 0.30000000000000004, which the text comparison below would expose.
    item.bind.lockCost = dec(u"0.1") + dec(u"0.2");

    const Result<Manifest> manifestBack = decodeRecord<Manifest>(encodeRecord(manifest));
    QVERIFY(manifestBack);
    QCOMPARE(manifestBack->shippingCost, dec(u"12.5"));
    QVERIFY(manifestBack->fees.isZero());

    const Result<OrderLineItem> itemBack = decodeRecord<OrderLineItem>(encodeRecord(item));
    QVERIFY(itemBack);
    // Compared as text, so that a stray digit from a detour through a double is visible in the
    // result.
    QCOMPARE(itemBack->unitCost.toString(), u"19.99"_s);
    QCOMPARE(itemBack->bind.lockCost.toString(), u"0.3"_s);
}

// Cache text and the JSON object agree on every amount, also beyond what a double holds.
void TestCoding::moneyTextMatchesObject_data()
{
    QTest::addColumn<QString>("amount");
    QTest::newRow("cents") << u"19.99"_s;
    QTest::newRow("whole") << u"1200"_s;
    QTest::newRow("negative half") << u"-0.5"_s;
    // From this row on the whole numbers exceed 2^53, about 9.007e15, past which a double no
    // longer holds every integer. The 24-digit row also exceeds 64 bits, so an integer path cannot
    // carry it either.
    QTest::newRow("18 digits") << u"123456789012345678"_s;
    QTest::newRow("19 digits") << u"1234567890123456789"_s;
    QTest::newRow("24 digits") << u"123456789012345678901234"_s;
    QTest::newRow("38 digits with fraction") << u"1234567890123456789.0123456789012345678"_s;
    QTest::newRow("tiny") << u"0.000000000000000000000000000001"_s;
}

// The test asks that the two routes agree, not that the amount survives: the decoded values are
// compared with each other, never with the original. A rounding is therefore acceptable only if
// both routes round alike.
void TestCoding::moneyTextMatchesObject()
{
    QFETCH(QString, amount);
    ClientLevel level;
    level.totalSpend = *Decimal::fromString(amount);
    const QByteArray text = encodeRecord(level);
    QCOMPARE(QJsonDocument::fromJson(text).object().value(u"totalSpend"_s).toDouble(),
        toJson(level).value(u"totalSpend"_s).toDouble());
    const Result<ClientLevel> fromText = decodeRecord<ClientLevel>(text);
    const Result<ClientLevel> fromObject = fromJson<ClientLevel>(toJson(level));
    QVERIFY(fromText && fromObject);
    QCOMPARE(fromText->totalSpend, fromObject->totalSpend);
}

void TestCoding::equalityAndHashing_data()
{
    QTest::addColumn<Comparison>("comparison");
    QTest::addColumn<bool>("equal");

    ProductSize size;
    // The copy is taken before the prices are set so that both sizes share one generated id. Two
    // separately constructed sizes would differ by id, and the row could not show that 10 equals
    // 10.00.
    ProductSize sizeWithPoint = size;
    size.price = dec(u"10");
    sizeWithPoint.price = dec(u"10.00");
    QTest::newRow("size prices 10 and 10.00") << compare(size, sizeWithPoint) << true;

    Document document;
    Document documentWithPoint = document;
    document.meta.amount = dec(u"5");
    documentWithPoint.meta.amount = dec(u"5.0");
    QTest::newRow("document amounts 5 and 5.0") << compare(document, documentWithPoint) << true;

    ClientLevel level {u"L"_s, u"Gold"_s, dec(u"100"), Decimal(0)};
    ClientLevel levelWithPoint {u"L"_s, u"Gold"_s, dec(u"100.00"), Decimal(0)};
    QTest::newRow("grade thresholds 100 and 100.00") << compare(level, levelWithPoint) << true;

    OrderLineItem item;
    OrderLineItem itemWithFlag = item;
    itemWithFlag.refreshImg = false;
    QTest::newRow("refreshImg false and absent") << compare(item, itemWithFlag) << false;

    Order order;
    Order orderOtherAddress = order;
    orderOtherAddress.shippingAddress.isdefault = true;
    QTest::newRow("orders differing in address isdefault") << compare(order, orderOtherAddress) << false;

    ClientAddress a {u"1"_s};
    ClientAddress b {u"2"_s};
    Client client;
    client.address = {a, b};
    Client clientSwapped = client;
    clientSwapped.address = {b, a};
    QTest::newRow("client addresses in another order") << compare(client, clientSwapped) << false;

    Client clientWithDeposit = client;
    // An optional holding zeros is not equal to an empty one, so a client with a zero balance
    // stays distinct from a client without a summary.
    clientWithDeposit.clientDepositSummary = ClientDepositSummary {0, 0};
    QTest::newRow("deposit summary absent and zero") << compare(client, clientWithDeposit) << false;

    Shipping shipping;
    shipping.bindLineItems = {u"1"_s, u"2"_s};
    Shipping shippingSwapped = shipping;
    shippingSwapped.bindLineItems = {u"2"_s, u"1"_s};
    QTest::newRow("shipment line items in another order") << compare(shipping, shippingSwapped) << false;

    PurchaseOrder purchase;
    purchase.fees = {GeneralFees {}, GeneralFees {}};
    PurchaseOrder purchaseSwapped = purchase;
    // The row depends on two default fee lines differing from each other. Were they equal, the
    // swap would change nothing and the orders would compare equal.
    std::swap(purchaseSwapped.fees[0], purchaseSwapped.fees[1]);
    QTest::newRow("purchase fee lines in another order") << compare(purchase, purchaseSwapped) << false;

    QTest::newRow("brand names differing in case")
        << compare(Brand {u"B"_s, u"Dior"_s, true}, Brand {u"B"_s, u"DIOR"_s, true}) << false;

    ReportSubFilter filter;
    filter.brand = {u"A"_s, u"B"_s};
    ReportSubFilter filterSwapped;
    filterSwapped.brand = {u"B"_s, u"A"_s};
    QTest::newRow("sub-filter brands in another order") << compare(filter, filterSwapped) << false;

    // Each definition gets its own generated id, so two new ones are unequal although their other
    // defaults are the same.
    QTest::newRow("two new report definitions") << compare(ReportFilter {}, ReportFilter {}) << false;

    Product product;
    Product productLater = product;
    productLater.modifiedTime += 1;
    QTest::newRow("products differing in modifiedTime") << compare(product, productLater) << false;
}

void TestCoding::equalityAndHashing()
{
    QFETCH(Comparison, comparison);
    QFETCH(bool, equal);
    const auto [isEqual, sameHash] = comparison();
    QCOMPARE(isEqual, equal);
    // Hashes are checked only for equal values. Unequal values may share a hash, so asserting a
    // difference would forbid something that is allowed.
    if (equal) QVERIFY(sameHash);
}

// The expected maps are parsed from JSON text and compared as objects, so key order does not
// matter but a missing, extra or null key does. Fields filled from the clock or a generator are
// fixed in the rows, or no literal could match them.
void TestCoding::dictionaryMaps_data()
{
    QTest::addColumn<Encoded>("map");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("binding keeps the cost unrounded") << Encoded([] {
        return toDictionary(LineItemRecordBinding {u"P"_s, u"S"_s, dec(u"19.999")});
    }) << parse(R"({"bindProductId": "P", "bindProductSizeId": "S", "lockCost": 19.999})");

    QTest::newRow("deposit summary") << Encoded([] {
        return toDictionary(ClientDepositSummary {5, 7});
    }) << parse(R"({"cash": 5, "storeCredit": 7})");

    QTest::newRow("bind relation keeps empty lists") << Encoded([] {
        DocumentBindRelation bind;
        // Only one list is filled; the other seven must still appear as [].
        bind.client = {u"C1"_s};
        return toDictionary(bind);
    }) << parse(R"({"order": [], "lineItem": [], "purchase": [], "transaction": [], "client": ["C1"],
                    "brand": [], "product": [], "deepBindId": []})");

    QTest::newRow("user preference nests the module map")
        << Encoded([] { return toDictionary(UserPreference {}); })
        << parse(
               R"({"indexModule": {"shareShipFeeOn": true, "overdueOrderOn": true, "overdueOrderPurchaseOn": true,
                    "mvcOn": true, "depositOn": true, "overdueOrderDay": 20, "overueOrderPurchaseDay": 5}})");

    QTest::newRow("invoice setting keeps the text map")
        << Encoded([] {
               InvoiceSetting setting;
               // Only the text map and the terms are replaced with short texts. The other fields
               // keep their defaults, so this row also pins those default texts.
               setting.extraItem = {{u"name"_s, u"n"_s}, {u"price"_s, u"0"_s}};
               setting.terms = u"t"_s;
               return toDictionary(setting);
           })
        << parse(
               R"({"logo": "", "header1": "Order", "header2": "委托订单", "lineitemIncludedService": "运输费/物料/税杂",
                    "clientHeader": "客户地址", "footernothion": "请多次确认尺码与款式，避免买错",
                    "extraItem": {"name": "n", "price": "0"}, "terms": "t", "receiptTerm": ""})");

    // The sub-filter is not convertible itself, so it gives no key; the kinds go in as their raw texts.
    QTest::newRow("report filter drops its sub-filter") << Encoded([] {
        ReportFilter report;
        report.id = u"R"_s;
        return toDictionary(report);
    }) << parse(R"({"id": "R", "name": "未命名报表", "type": "订单", "sort": "时间"})");

    QTest::newRow("product with sizes: no size, no summary")
        << Encoded([] {
               Product product;
               product.id = u"P"_s;
               product.modifiedTime = product.creationTime = 1;
               // One size in the list makes the size key vanish altogether, while the next row
               // shows that an empty list is written as []. Code reading this map cannot take a
               // missing key to mean that there are no sizes.
               product.size = {ProductSize {}};
               return toDictionary(product);
           })
        << parse(
               R"({"id": "P", "meta": {"selfId": "", "name": "", "sku": "", "category": "", "purchaseSource": "",
                    "season": "", "bindBrand": "", "brandName": "", "image": ""}, "modifiedTime": 1,
                    "modifiedBy": "", "creationTime": 1, "createdBy": "", "isActive": true, "teamId": ""})");

    QTest::newRow("product without sizes: empty size list") << Encoded([] {
        Product product;
        product.modifiedTime = product.creationTime = 1;
        // Only the size entry is lifted out, which avoids repeating the whole product. If it were
        // missing, the undefined value would leave no key and the result would be {}, not the
        // expected object.
        return QJsonObject {{u"size"_s, toDictionary(product).value(u"size"_s)}};
    }) << parse(R"({"size": []})");
}

void TestCoding::dictionaryMaps()
{
    QFETCH(Encoded, map);
    QFETCH(QJsonObject, expected);
    QCOMPARE(map(), expected);
}

void TestCoding::cachedLists()
{
    const QList<Brand> brands {{u"1"_s, u"A"_s, true}, {u"2"_s, u"B"_s, false}};
    const Result<QList<Brand>> back = decodeList<Brand>(encodeList(brands));
    QVERIFY(back);
    QCOMPARE(*back, brands);

    // An empty list is a success with no elements, distinct from a failed decode.
    QVERIFY(decodeList<Order>("[]") && decodeList<Order>("[]")->isEmpty());

    DecodeFailure why;
    // The second brand lacks isActive. One bad element fails the whole list, and the path starts
    // with its zero-based position, hence [1].
    QVERIFY(!decodeList<Brand>(R"([{"id":"1","name":"A","isActive":true},{"id":"2","name":"B"}])", &why));
    QCOMPARE(why.path, u"[1].isActive"_s);
    QCOMPARE(why.kind, DecodeFailure::Kind::KeyNotFound);

    QJsonObject line = toJson(OrderLineItem {});
    QJsonObject bind = line.value(u"bind"_s).toObject();
    bind.remove(u"lockCost"_s);
    // value() returned a copy, so the shortened binding has to be put back for the removal to take
    // effect in the line item.
    line.insert(u"bind"_s, bind);
    QJsonObject shipping = toJson(Shipping {});
    // The damaged line item comes second, after an intact one, so that the path must carry the
    // right index at both list levels.
    shipping.insert(u"lineItemsData"_s, QJsonArray {toJson(OrderLineItem {}), line});
    const Result<QList<Shipping>> pool
        = decodeList<Shipping>(QJsonDocument(QJsonArray {shipping}).toJson(), &why);
    QVERIFY(!pool);
    QCOMPARE(why.path, u"[0].lineItemsData[1].bind.lockCost"_s);
    QVERIFY(pool.error().message.contains(u"[0].lineItemsData[1].bind.lockCost"_s));

    // Broken JSON text and valid JSON of the wrong shape are told apart: the cut-off list counts
    // as corrupted data, the object in place of a list as a type mismatch.
    QVERIFY(!decodeList<Brand>("[{\"id\":", &why));
    QCOMPARE(why.kind, DecodeFailure::Kind::DataCorrupted);
    QVERIFY(!decodeList<Brand>("{}", &why));
    QCOMPARE(why.kind, DecodeFailure::Kind::TypeMismatch);

    // Cache text escapes what JSON requires and keeps every character.
    Brand odd {u"\"q\" \\ \n\t\u0001 汉字 \U0001F600"_s, u"x"_s, true};
    QCOMPARE(*decodeRecord<Brand>(encodeRecord(odd)), odd);
    // 0xD800 is a high surrogate and the letter after it is no low surrogate. A plain conversion
    // to UTF-8 would substitute a replacement character, and the id would not come back equal.
    odd.id = QString(QChar(0xD800)) + u"a"_s; // no UTF-8 form: kept as an escape
    QCOMPARE(*decodeRecord<Brand>(encodeRecord(odd)), odd);
    // Keys come in declaration order.
    QCOMPARE(
        encodeRecord(Brand {u"1"_s, u"A"_s, false}), QByteArray(R"({"id":"1","name":"A","isActive":false})"));

    // The token's local expiry is not part of its coded form.
    VemorAuth auth;
    auth.idToken = u"tok"_s;
    auth.refresh = 1700003600;
    const Result<VemorAuth> token = decodeRecord<VemorAuth>(encodeRecord(auth));
    QVERIFY(token && !token->refresh);
    QCOMPARE(token->idToken, u"tok"_s);
}

void TestCoding::recentTextsShared()
{
    // Many documents decoded through one table: the same records as decoded alone, whatever slots
    // collide, with escapes, at and past the longest shared length, after the first text is gone.
    QList<Brand> brands;
    // Names repeat after 300, so brands 0 and 300 have the same name but different ids. This mixes
    // repeated texts with new ones while the table fills.
    for (int i = 0; i < 600; ++i)
        brands.append({QString::number(i), u"品牌 %1"_s.arg(i % 300), i % 2 == 0});
    brands.append({u"e"_s, u"\"q\" \\ \n 汉字 \U0001F600"_s, true});
    brands.append({u"e"_s, u"\"q\" \\ \n 汉字 \U0001F600"_s, false});
    // The pairs sit at fixed positions used below: 600 and 601 have escapes, 602 and 603 have 48
    // characters, 604 and 605 have 49. Within a pair only the flag differs. Anything appended
    // before them shifts these indexes.
    brands.append({u"48"_s, QString(48, u'x'), true});
    brands.append({u"48"_s, QString(48, u'x'), false});
    brands.append({u"49"_s, QString(49, u'x'), true});
    brands.append({u"49"_s, QString(49, u'x'), false});
    RecentTexts recent;
    QList<Brand> back;
    for (const Brand &brand : std::as_const(brands)) {
        QByteArray text = encodeRecord(brand);
        const Result<Brand> decoded = decodeRecord<Brand>(text, nullptr, &recent);
        // Overwriting the buffer makes any text that still pointed into it turn into question
        // marks, which the comparisons that follow would catch.
        text.fill('?'); // what the table remembers is its own
        QVERIFY(decoded);
        QCOMPARE(*decoded, brand);
        back.append(*decoded);
    }
    // A recent equal text is one allocation, not two.
    QCOMPARE(back.at(600).name.constData(), back.at(601).name.constData());
    QCOMPARE(back.at(602).name.constData(), back.at(603).name.constData());

    // A text that does not decode still says why, and the table stays right.
    DecodeFailure why;
    // isActive is missing, so decoding fails on a text whose other fields are valid. The same
    // table is then used once more to show that the failed attempt left nothing wrong in it.
    QVERIFY(!decodeRecord<Brand>(R"({"id":"1","name":"A"})", &why, &recent));
    QCOMPARE(*decodeRecord<Brand>(encodeRecord(brands.at(0)), nullptr, &recent), brands.at(0));
}

VEMOR_TEST_GUILESS_MAIN(TestCoding)

} // namespace tst_coding

#include "tst_coding.moc"
