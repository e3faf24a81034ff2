/*
 * Checks how the model's enumerations translate to and from raw texts, integers, JSON and hashes.
 * The two lookup tests are table driven: a _data slot fills the rows and the slot of the same name
 * runs once for each row, with the enumeration's name in the row choosing which template
 * instantiation is called. The other slots assert fixed facts directly, without rows. No state is
 * shared between slots, so none depends on another having run before it.
 */
#include "model/enums.h"
#include "support/testmain.h"

#include <QSet>
#include <QTest>

namespace tst_enums {

using namespace Qt::StringLiterals;

// Qt Test finds the tests through the meta-object, so they must stay private slots. Because the
// class is declared in a .cpp file, its moc output has to be included at the end of that file.
class TestEnums : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textLookup_data();
    void textLookup();
    void integerLookup_data();
    void integerLookup();
    void rawValuesRoundTrip();
    void codedEnumerations();
    void hashing();
};

// Row: which enumeration, the text, and the raw value found for it (empty: none).
void TestEnums::textLookup_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");
    // Raw texts are matched letter by letter, odd spellings included: faild is found, while failed
    // in the next row must give nothing.
    QTest::newRow("toast kind spelled faild") << u"ToastState"_s << u"faild"_s << u"faild"_s;
    QTest::newRow("toast kind 'failed' does not exist") << u"ToastState"_s << u"failed"_s << QString();
    QTest::newRow("help topic physicalMonth") << u"Helptype"_s << u"physicalMonth"_s << u"physicalMonth"_s;
    QTest::newRow("help topic 'fisycalMonth' does not exist")
        << u"Helptype"_s << u"fisycalMonth"_s << QString();
    QTest::newRow("report kind by Chinese text") << u"ReportType"_s << u"订单"_s << u"订单"_s;
    QTest::newRow("report kind 'order' is not a raw value") << u"ReportType"_s << u"order"_s << QString();
    QTest::newRow("sort key time is 时间") << u"ReportSortType"_s << u"时间"_s << u"时间"_s;
    QTest::newRow("sort key 'time' is not a raw value") << u"ReportSortType"_s << u"time"_s << QString();
    QTest::newRow("sort key status by name") << u"ReportSortType"_s << u"status"_s << u"status"_s;
    QTest::newRow("tax kind is capitalised") << u"documentTaxTypes"_s << u"invoice"_s << QString();
    QTest::newRow("tax kind Receipt") << u"documentTaxTypes"_s << u"Receipt"_s << u"Receipt"_s;
    QTest::newRow("extension jpg") << u"documentExt"_s << u"jpg"_s << QString();
    QTest::newRow("extension PDF upper case") << u"documentExt"_s << u"PDF"_s << QString();
    QTest::newRow("extension with blank") << u"documentExt"_s << u"pdf "_s << QString();
    QTest::newRow("feature lineItem") << u"FeatureType"_s << u"lineItem"_s << u"lineItem"_s;
    // Case counts: MVC is found and mvc in the next row is not.
    QTest::newRow("module MVC") << u"indexModuleType"_s << u"MVC"_s << u"MVC"_s;
    QTest::newRow("module mvc lower case") << u"indexModuleType"_s << u"mvc"_s << QString();
    QTest::newRow("receipt kind shippingLabel")
        << u"receiptType"_s << u"shippingLabel"_s << u"shippingLabel"_s;
}

void TestEnums::textLookup()
{
    QFETCH(QString, enumeration);
    QFETCH(QString, text);
    QFETCH(QString, found);
    // E appears in no parameter and so cannot be deduced, which is why the calls below spell out
    // operator()<E>(). A hit is turned back into its raw text, so one row checks both directions;
    // a miss gives a null string.
    auto lookup = [&]<TextEnum E>() -> QString {
        const std::optional<E> value = enumFromRawValue<E>(text);
        return value ? rawValue(*value) : QString();
    };
    QString result;
    // Rows carry the type as text, so a new enumeration needs a branch here; without one its rows
    // end in QFAIL.
    if (enumeration == u"ToastState"_s)
        result = lookup.operator()<ToastState>();
    else if (enumeration == u"Helptype"_s)
        result = lookup.operator()<Helptype>();
    else if (enumeration == u"ReportType"_s)
        result = lookup.operator()<ReportType>();
    else if (enumeration == u"ReportSortType"_s)
        result = lookup.operator()<ReportSortType>();
    else if (enumeration == u"documentTaxTypes"_s)
        result = lookup.operator()<documentTaxTypes>();
    else if (enumeration == u"documentExt"_s)
        result = lookup.operator()<documentExt>();
    else if (enumeration == u"FeatureType"_s)
        result = lookup.operator()<FeatureType>();
    else if (enumeration == u"indexModuleType"_s)
        result = lookup.operator()<indexModuleType>();
    else if (enumeration == u"receiptType"_s)
        result = lookup.operator()<receiptType>();
    else
        QFAIL("unknown enumeration");
    // QString treats null and empty as equal, so the null string of a miss matches the null
    // QString() in the rows.
    QCOMPARE(result, found);
}

void TestEnums::integerLookup_data()
{
    QTest::addColumn<QString>("enumeration");
    // The column type must match the streamed values and the QFETCH type exactly, hence the
    // qint64(...) around the literals in the rows.
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<bool>("exists");
    // Tabs have the raw values 0 to 8; the rows take both ends and the nearest value outside each,
    // -1 and 9.
    QTest::newRow("tab 0 is first") << u"Tab"_s << qint64(0) << true;
    QTest::newRow("tab 8 is nineth") << u"Tab"_s << qint64(8) << true;
    QTest::newRow("tab 9 does not exist") << u"Tab"_s << qint64(9) << false;
    QTest::newRow("tab -1 does not exist") << u"Tab"_s << qint64(-1) << false;
    QTest::newRow("IsActive 1") << u"IsActive"_s << qint64(1) << true;
    QTest::newRow("IsActive 2") << u"IsActive"_s << qint64(2) << false;
    QTest::newRow("SelectMode 1") << u"SelectMode"_s << qint64(1) << true;
    // This is 4294967297, whose low 32 bits are 1. A lookup that narrowed the number to 32 bits
    // would take it for the valid SelectMode 1.
    QTest::newRow("SelectMode huge") << u"SelectMode"_s << qint64(1) + (qint64(1) << 32) << false;
}

void TestEnums::integerLookup()
{
    QFETCH(QString, enumeration);
    QFETCH(qint64, raw);
    QFETCH(bool, exists);
    bool found = false;
    if (enumeration == u"Tab"_s) {
        const auto tab = enumFromRawValue<Tab>(raw);
        found = tab.has_value();
        if (found) QCOMPARE(rawValue(*tab), raw);
    } else if (enumeration == u"IsActive"_s) {
        found = enumFromRawValue<IsActive>(raw).has_value();
    } else {
        // Any name other than Tab and IsActive ends up here, so another enumeration needs its own
        // branch above.
        found = enumFromRawValue<SelectMode>(raw).has_value();
    }
    QCOMPARE(found, exists);
}

void TestEnums::rawValuesRoundTrip()
{
    // homeTab counts from 1: homeTab 9 selects the last tab, whose raw value is 8.
    QCOMPARE(enumFromRawValue<Tab>(9 - 1), Tab::nineth);
    // The sizes checked in this test pin the case lists: adding or dropping a case fails here
    // until the number is adjusted.
    QCOMPARE(allCases<Tab>().size(), 9);
    // The order of the cases counts too. The outer parentheses keep the comma inside the braces
    // from splitting the macro's arguments.
    QCOMPARE(allCases<documentTaxTypes>(),
        (QList<documentTaxTypes> {documentTaxTypes::Invoice, documentTaxTypes::Receipt}));
    QCOMPARE(rawValue(ReportType::transaction), u"记账交易"_s);
    QCOMPARE(rawValue(ReportType::stock), u"库存"_s);
    QCOMPARE(rawValue(ToastState::loading), u"loading"_s);
    QCOMPARE(allCases<Helptype>().size(), 11);
    QCOMPARE(allCases<FeatureType>().size(), 12);
    // Two cases sharing one raw text would fail here, since the lookup can return just one of
    // them.
    for (const ReportSortType sort : allCases<ReportSortType>())
        QCOMPARE(enumFromRawValue<ReportSortType>(rawValue(sort)), sort);
    for (const FeatureType feature : allCases<FeatureType>())
        QCOMPARE(enumFromRawValue<FeatureType>(rawValue(feature)), feature);
}

void TestEnums::codedEnumerations()
{
    QCOMPARE(enumToJson(ReportType::order), QJsonValue(u"订单"_s));
    QCOMPARE(enumToJson(ReportSortType::time), QJsonValue(u"时间"_s));
    QCOMPARE(enumFromJson<documentTaxTypes>(QJsonValue(u"Invoice"_s)), documentTaxTypes::Invoice);
    // Neither the number 0 nor null may fall back to the first case.
    QVERIFY(!enumFromJson<ReportType>(QJsonValue(0)));
    QVERIFY(!enumFromJson<ReportType>(QJsonValue(QJsonValue::Null)));
    // Checked while compiling, so a change in which of these types satisfy CodedEnum stops the
    // build.
    static_assert(CodedEnum<ReportType> && CodedEnum<ReportSortType> && CodedEnum<documentTaxTypes>);
    static_assert(!CodedEnum<ToastState> && !CodedEnum<FeatureType>);
}

void TestEnums::hashing()
{
    // Text enumerations hash as their raw text, so they mix with plain texts in hashed lookups.
    QCOMPARE(qHash(ReportType::order, 11), qHash(u"订单"_s, 11));
    // A second seed, because equal hashes under a single seed would not show that the seed is
    // passed on.
    QCOMPARE(qHash(FeatureType::client, 0), qHash(u"client"_s, 0));
    // Three entries with one duplicate leave two, which needs equality and hash of Tab to agree.
    QSet<Tab> tabs {Tab::first, Tab::first, Tab::nineth};
    QCOMPARE(tabs.size(), 2);
}

VEMOR_TEST_GUILESS_MAIN(TestEnums)

} // namespace tst_enums

#include "tst_enums.moc"
