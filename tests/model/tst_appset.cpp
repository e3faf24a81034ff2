// Built-in vocabularies, the demo account's records, the default size tables and the monthly figures
// read from the finance aggregate.

#include "model/appset.h"
#include "model/config.h"
#include "model/demodata.h"
#include "model/financerecords.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace tst_appset {

using namespace Qt::StringLiterals;

namespace {

// Parses a decimal literal. Going through text keeps a value such as 6.9 exact, which a double
// cannot do. The result is dereferenced unchecked, so the text must be a valid number.
Decimal dec(const char16_t *text)
{
    return *Decimal::fromString(QStringView(text));
}

} // namespace

// Most checks compare constants and demo records with literals or with each other. The one state
// they share is the application's QSettings, which initTestCase() empties and pictureHostSetting()
// changes and then restores.
class TestAppSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void vocabularies_data();
    void vocabularies();
    void vocabularyRules();
    void reportPresets();
    void numberFormatter_data();
    void numberFormatter();
    void defaultSizeTables();
    void demoRecordsAreConsistent();
    void demoRecordsDecode();
    void demoRandomRecords();
    void pictureHostSetting();
    void aggregateSummary_data();
    void aggregateSummary();
};

void TestAppSet::initTestCase()
{
    // Test mode and the two names come before clear(), because a default-constructed QSettings
    // picks its storage from the organization and application names. Clearing earlier would empty
    // some other store. Afterwards the picture host starts from its default.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(u"vemor-test"_s);
    QCoreApplication::setApplicationName(u"tst_appset"_s);
    QSettings().clear();
}

void TestAppSet::vocabularies_data()
{
    // Each row pins a list's length and its two ends. A change of order in the middle goes
    // unnoticed, but an added or removed entry does not.
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("months") << AppSet::months() << 12 << u"01"_s << u"12"_s;
    QTest::newRow("order filter ends with all orders")
        << AppSet::orderFilter() << 6 << u"处理中"_s << u"所有订单"_s;
    QTest::newRow("payment statuses") << AppSet::paymentStatus() << 4 << u"未付款"_s << u"已退款"_s;
    QTest::newRow("payment methods") << AppSet::paymentMethod() << 5 << u"支付宝"_s << u"企业微信"_s;
    QTest::newRow("expense categories") << AppSet::expenseType() << 5 << u"外包服务"_s << u"保险"_s;
    QTest::newRow("income categories") << AppSet::incomeType() << 2 << u"利息"_s << u"红包"_s;
    QTest::newRow("purchase sources") << AppSet::purchaseType() << 4 << u"专柜"_s << u"现货"_s;
    QTest::newRow("line-item statuses") << AppSet::orderStatus() << 5 << u"待采购"_s << u"已取消"_s;
    QTest::newRow("shipment statuses") << AppSet::shippingStatus() << 5 << u"待操作"_s << u"已完成"_s;
    QTest::newRow("couriers") << AppSet::courierName() << 7 << u"DHL"_s << u"顺丰"_s;
    QTest::newRow("brands") << AppSet::brands() << 5 << u"Balenciaga"_s << u"Maison Margiela"_s;
    QTest::newRow("countries") << AppSet::countries() << 7 << u"France"_s << u"Other Country"_s;
    QTest::newRow("purchase-order statuses") << AppSet::purchaseStatus() << 5 << u"计划"_s << u"已取消"_s;
    QTest::newRow("currency symbols") << AppSet::currencySymbols() << 10 << u"¥"_s << u"MOP"_s;
}

void TestAppSet::vocabularies()
{
    QFETCH(QStringList, list);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QCOMPARE(list.size(), count);
    QCOMPARE(list.first(), first);
    QCOMPARE(list.last(), last);
    // A set drops repeated entries, so its size equals the count only if all entries differ.
    QCOMPARE(QSet<QString>(list.cbegin(), list.cend()).size(), count); // no duplicates
}

void TestAppSet::vocabularyRules()
{
    // The same word is both an income and an expense category, so a category alone does not tell
    // which way the money went.
    QVERIFY(AppSet::incomeType().contains(u"利息"_s) && AppSet::expenseType().contains(u"利息"_s));

    // Twelve rates from 6.9 to 8 with 7 in second place fit steps of 0.1: 1.1 / 0.1 = 11 steps,
    // hence 12 values. A half step such as 6.95 must not be among them.
    QCOMPARE(AppSet::rates().size(), 12);
    QCOMPARE(AppSet::rates().first(), dec(u"6.9"));
    QCOMPARE(AppSet::rates().at(1), Decimal(7));
    QCOMPARE(AppSet::rates().last(), Decimal(8));
    QVERIFY(!AppSet::rates().contains(dec(u"6.95")));

    QCOMPARE(AppSet::vatFactor().size(), 6);
    // China is absent from the table, yet the lookup below answers 1 for it. That is the fallback
    // for a country without an entry, and multiplying by it leaves an amount unchanged.
    QVERIFY(!AppSet::vatFactor().contains(u"China"_s));
    QCOMPARE(AppSet::vatFactorFor(u"China"_s), Decimal(1));
    QCOMPARE(AppSet::vatFactorFor(u"Other"_s), Decimal(1));
    QCOMPARE(AppSet::vatFactorFor(u"Other Country"_s), Decimal(1));
    QCOMPARE(AppSet::vatFactorFor(u"Italy"_s), dec(u"1.22"));
    // The demo team's country is written in capitals and therefore has no factor.
    QCOMPARE(AppSet::vatFactorFor(DemoData::team().TeamCountry), Decimal(1));

    // Callers get copies; editing one leaves the constant alone.
    QStringList copy = AppSet::orderStatus();
    // Appending detaches this implicitly shared list, so the extra entry must not show up in the
    // next call's result.
    copy.append(u"x"_s);
    QCOMPARE(AppSet::orderStatus().size(), 5);
}

void TestAppSet::reportPresets()
{
    const QList<ReportFilter> presets = AppSet::reportPresets();
    QCOMPARE(presets.size(), 4);
    QCOMPARE(AppSet::reportPresets(), presets); // same ids on every read in one run
    QCOMPARE(presets.at(0).name, u"已付款订单"_s);
    QCOMPARE(presets.at(0).subFilter.ispay, QStringList {u"已付款"_s});
    QCOMPARE(presets.at(1).type, ReportType::shipping);
    QCOMPARE(presets.at(2).sort, ReportSortType::brand);
    QCOMPARE(presets.at(2).subFilter.status, QStringList {u"活跃"_s});
    QCOMPARE(presets.at(3).type, ReportType::transaction);
    QSet<QString> ids;
    for (const ReportFilter &preset : presets) {
        ids.insert(preset.id);
        const QJsonObject subFilter = toJson(preset).value(u"subFilter"_s).toObject();
        // The encoded sub-filter has eight keys in every preset, whichever filters that preset
        // sets.
        QCOMPARE(subFilter.size(), 8);
    }
    // Ids collected in a set collapse when equal, so four entries prove that no two presets share
    // one.
    QCOMPARE(ids.size(), 4);
}

void TestAppSet::numberFormatter_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("no grouping separator") << 1234.5 << u"1234.5"_s;
    QTest::newRow("at most two fraction digits") << 1234.567 << u"1234.57"_s;
    QTest::newRow("whole number without point") << 1000000.0 << u"1000000"_s;
    // -0.125 is exact in binary, so this is a true tie. Rounding to the even digit would give
    // -0.12; the formatter has to give -0.13.
    QTest::newRow("negative half away from zero") << -0.125 << u"-0.13"_s;
}

void TestAppSet::numberFormatter()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(AppSet::numberFormatter().format(value), text);
    // Reading is checked against the formatted text, not the original value: for -0.125 it gives
    // -0.13, as the digits lost in formatting do not come back.
    QCOMPARE(AppSet::numberFormatter().read(text), Decimal::fromString(text));
}

void TestAppSet::defaultSizeTables()
{
    const QMap<QString, QStringList> tables = defaultSizeTypes();
    QCOMPARE(tables.size(), 6);
    QCOMPARE(tables.value(u"女士服装"_s).first(), u"XXS/FR32/IT36/DE30 "_s);
    QCOMPARE(tables.value(u"包包与配饰"_s).first(), u"均码/Uni"_s);
    QCOMPARE(tables.value(u"其他"_s).size(), 1);

    // The two shoe tables: one starts at 34 and jumps to 35, the other runs 38 to 46.5 in half steps.
    QStringList womenShoes;
    QStringList menShoes;
    for (const QStringList &sizes : tables) {
        if (sizes.first() == u"34"_s) womenShoes = sizes;
        if (sizes.first() == u"38"_s) menShoes = sizes;
    }
    // 34, then 35 to 41 in half steps: 1 + 13 = 14 sizes.
    QCOMPARE(womenShoes.size(), 14);
    QCOMPARE(womenShoes.at(1), u"35"_s);
    QCOMPARE(womenShoes.last(), u"41"_s);
    // From 38 to 46.5 is 8.5, or 17 half steps, which makes 18 sizes.
    QCOMPARE(menShoes.size(), 18);
    QCOMPARE(menShoes.at(1), u"38.5"_s);
    QCOMPARE(menShoes.last(), u"46.5"_s);

    // A new team stores the trailing blank as it stands.
    TeamPreference preference;
    preference.sizeType = tables;
    // Encodes the preference and decodes it again; a trim on either side would change the first
    // label and fail the comparison below.
    const Result<TeamPreference> back = decodeRecord<TeamPreference>(encodeRecord(preference));
    QVERIFY(back);
    QCOMPARE(back->sizeType.value(u"女士服装"_s).first(), u"XXS/FR32/IT36/DE30 "_s);
}

void TestAppSet::demoRecordsAreConsistent()
{
    const QString demo = u"demo"_s;
    QCOMPARE(DemoData::user().id, demo);
    QCOMPARE(DemoData::user().teamId, demo);
    QCOMPARE(DemoData::team().id, demo);
    QCOMPARE(DemoData::team().member, QStringList {demo});
    // The key is present but empty, which is a different state from having no key at all.
    QVERIFY(DemoData::team().techSupportKey.has_value() && DemoData::team().techSupportKey->isEmpty());
    QVERIFY(!DemoData::team().preference.autoInitRate && !DemoData::team().preference.lastUsedRate);
    QCOMPARE(DemoData::team().preference.sizeType, defaultSizeTypes());
    QCOMPARE(DemoData::user().onboard.size(), 6);

    const Order &order = DemoData::orders().first();
    const QList<OrderLineItem> &items = DemoData::lineItems();
    Decimal cost;
    Decimal sale;
    for (const OrderLineItem &item : items) {
        QCOMPARE(item.teamId, demo);
        QCOMPARE(item.bindOrder, order.id);
        QCOMPARE(item.bindBrand, item.brand);
        // The expected prefix is built from pictureHost(), so the check follows the configured
        // host instead of a fixed one.
        QVERIFY(item.image.startsWith(pictureHost() + u"/IMAGE/Demo/"_s));
        cost += item.unitCost;
        sale += item.unitPrice;
    }
    // The order stores its own totals, so a changed item price has to be carried over by hand. The
    // calculated cost follows too, at eight times the sub-cost: 100 more on an item's unit cost
    // means 100 more in subCost and 800 more in calculatedCost.
    QCOMPARE(cost, order.subCost);
    QCOMPARE(sale, order.subSale);
    QCOMPARE(order.subCost * Decimal(8), order.calculatedCost);
    QCOMPARE(order.shippingAddress, DemoData::clients().first().address.first());

    const Shipping &shipping = DemoData::shipping();
    // The shipment holds the third item alone, both by id and as a full copy. An edit to that item
    // in the demo list has to be repeated in the copy or the next comparison fails.
    QCOMPARE(shipping.bindLineItems, QStringList {u"3"_s});
    QCOMPARE(shipping.lineItemsData.first(), items.at(2));
    QCOMPARE(shipping.manifest.first().bindLineItemId, u"3"_s);
    QCOMPARE(shipping.manifest.first().teamId, demo);
    // The cost of the shipment is the sum of its first two tracking entries.
    QCOMPARE(shipping.tracking.at(0).cost + shipping.tracking.at(1).cost, shipping.shippingCost);
    // The link runs both ways: the shipped item names the shipment and has the shipped status,
    // while the other two name none and still wait to be purchased.
    QCOMPARE(items.at(2).bindShipping, shipping.id);
    QCOMPARE(items.at(2).status, u"已发货"_s);
    QVERIFY(items.at(0).bindShipping.isEmpty() && items.at(1).bindShipping.isEmpty());
    QCOMPARE(items.at(0).status, u"待采购"_s);
    QCOMPARE(items.at(1).status, u"待采购"_s);
    // The men's shoe table named by the first item exists among the default tables.
    QVERIFY(defaultSizeTypes().contains(items.at(0).sizeType));

    // The month is given as year and month run together, so "202201" reads January 2022 from the
    // demo aggregate.
    const MonthlyFisycalSummary january = summaryFromAggregate(DemoData::financeData(), u"202201"_s);
    QCOMPARE(january.orderSale, Decimal(3000));
    QCOMPARE(summaryFromAggregate(DemoData::financeData(), u"202212"_s).orderCost, Decimal(500));
}

// Every demo record is a valid stored document.
void TestAppSet::demoRecordsDecode()
{
    QVERIFY(decodeRecord<AppUser>(encodeRecord(DemoData::user())));
    const Result<AppTeam> team = decodeRecord<AppTeam>(encodeRecord(DemoData::team()));
    QVERIFY(team);
    // The decoded record is compared with a fresh call to DemoData, as are the lists below, so
    // these records must also come out equal on every call. The user is checked for decoding
    // alone.
    QCOMPARE(*team, DemoData::team());
    QCOMPARE(*decodeList<Client>(encodeList(DemoData::clients())), DemoData::clients());
    QCOMPARE(*decodeList<Order>(encodeList(DemoData::orders())), DemoData::orders());
    QCOMPARE(*decodeList<OrderLineItem>(encodeList(DemoData::lineItems())), DemoData::lineItems());
    QCOMPARE(*decodeRecord<Shipping>(encodeRecord(DemoData::shipping())), DemoData::shipping());
}

void TestAppSet::demoRandomRecords()
{
    // The amounts and categories vary between calls, so the rules are checked over 20 rounds of 5
    // entries, 100 in all. Ids are fixed, "1" to "5" by position, and amounts may reach both
    // bounds, 600 and 1999.
    for (int round = 0; round < 20; ++round) {
        const QList<Transaction> entries = DemoData::transactions();
        QCOMPARE(entries.size(), 5);
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i).id, QString::number(i + 1));
            QVERIFY(entries.at(i).amount >= Decimal(600) && entries.at(i).amount <= Decimal(1999));
            QVERIFY(AppSet::expenseType().contains(entries.at(i).category));
            QCOMPARE(entries.at(i).teamId, u"demo"_s);
        }
    }
    const QList<Brand> brands = DemoData::brands();
    QCOMPARE(brands.size(), AppSet::brands().size());
    // Demo brands follow the vocabulary in order, each with the brand's text in its first two
    // fields.
    for (int i = 0; i < brands.size(); ++i)
        QCOMPARE(brands.at(i), (Brand {AppSet::brands().at(i), AppSet::brands().at(i), true}));
}

void TestAppSet::pictureHostSetting()
{
    QCOMPARE(pictureHost(), defaultPictureHost());
    // The value is stored with a trailing slash and must come back without it, since callers
    // append paths that begin with one, such as "/IMAGE/Demo/". The new value must take effect on
    // the next call, so the host cannot be cached.
    QSettings().setValue(QLatin1StringView(pictureHostSettingsKey), u"https://cdn.example.org/"_s);
    QCOMPARE(pictureHost(), u"https://cdn.example.org"_s);
    // Removing the key brings the default back and leaves nothing behind for the tests that
    // follow.
    QSettings().remove(QLatin1StringView(pictureHostSettingsKey));
    QCOMPARE(pictureHost(), defaultPictureHost());
}

void TestAppSet::aggregateSummary_data()
{
    QTest::addColumn<QByteArray>("aggregate");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("income");
    QTest::addColumn<QString>("orderSale");

    // The aggregate is nested by year, figure and two-digit month: "202403" is split into "2024"
    // and "03", giving income 1234.567. The text entry "teamId" sits beside the years and must not
    // disturb the lookup.
    const QByteArray income
        = R"({"teamId": "T", "2024": {"income": {"03": 1234.567}, "orderSale": {"04": 5}}})";
    QTest::newRow("rounded to two places") << income << u"202403"_s << u"1234.57"_s << u"0"_s;
    QTest::newRow("other month of the same year") << income << u"202404"_s << u"0"_s << u"5"_s;
    QTest::newRow("year not present") << income << u"202303"_s << u"0"_s << u"0"_s;
    // 0.125 is exact in binary, so the tie is real: rounding up gives 0.13, rounding to even would
    // give 0.12.
    QTest::newRow("half up") << QByteArray(R"({"2024": {"income": {"01": 0.125}}})") << u"202401"_s
                             << u"0.13"_s << u"0"_s;
    QTest::newRow("negative half away from zero")
        << QByteArray(R"({"2024": {"income": {"01": -0.125}}})") << u"202401"_s << u"-0.13"_s << u"0"_s;
    // From here on the rows hold values of the wrong type. Each spoils no more than its own
    // figure: the income of 7 still reads 7 while the order sale falls back to 0.
    QTest::newRow("a text figure reads 0, the rest of the year stands")
        << QByteArray(R"({"2024": {"income": {"01": 7}, "orderSale": "broken"}})") << u"202401"_s << u"7"_s
        << u"0"_s;
    QTest::newRow("a text month value reads 0, the rest of the year stands")
        << QByteArray(R"({"2024": {"income": {"01": 7}, "orderSale": {"01": "9"}}})") << u"202401"_s << u"7"_s
        << u"0"_s;
    QTest::newRow("a nested map in place of a number reads 0")
        << QByteArray(R"({"2024": {"income": {"01": {"x": 1}}, "orderSale": {"01": 3}}})") << u"202401"_s
        << u"0"_s << u"3"_s;
    // With a number in place of the year's map there is nothing to look into, so the figures read
    // 0 instead of failing.
    QTest::newRow("year is not a map") << QByteArray(R"({"2024": 12})") << u"202401"_s << u"0"_s << u"0"_s;
}

void TestAppSet::aggregateSummary()
{
    QFETCH(QByteArray, aggregate);
    QFETCH(QString, month);
    QFETCH(QString, income);
    QFETCH(QString, orderSale);
    const MonthlyFisycalSummary summary
        = summaryFromAggregate(QJsonDocument::fromJson(aggregate).object(), month);
    // The summary repeats the month asked for even when the aggregate has no data for it.
    QCOMPARE(summary.fisycalMonth, month);
    // Comparing text pins the printed form as well: zero has to read "0", not "0.00".
    QCOMPARE(summary.income.toString(), income);
    QCOMPARE(summary.orderSale.toString(), orderSale);
    // No row supplies these three figures, so they must be zero throughout.
    QVERIFY(summary.expense.isZero() && summary.shippingCost.isZero() && summary.stockCost.isZero());
}

// These tests create no widgets, so an application object without GUI support is enough.
VEMOR_TEST_GUILESS_MAIN(TestAppSet)

} // namespace tst_appset

#include "tst_appset.moc"
