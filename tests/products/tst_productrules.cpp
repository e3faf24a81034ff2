/*
 * Checks the products:: rule functions and ProductModel::sizeStockTexts on records built in
 * memory, with no store and no window. Most checks come in pairs: a _data slot fills a table, and
 * the slot with the same base name runs once per row, fetching the columns by name, so both must
 * agree on column names and types. Every slot builds its own values and shares no state with
 * another, so a row or a slot can be added or run alone. The expected texts fix the rounding, the
 * sort orders and the results for empty input.
 */
#include "products/data/productmodel.h"
#include "products/data/productrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_productrules {

namespace {

// Sets only the name and the two counts; cost, price, SKU and values keep the defaults of
// ProductSize. What is left of a size is qty minus sold, so size("L/40", 2, 2) is sold out and
// size("M", 2, 5) is three short.
ProductSize size(const QString &name, qint64 qty, qint64 sold)
{
    ProductSize s;
    s.sizeName = name;
    s.qty = qty;
    s.sold = sold;
    return s;
}

// Dereferences the parse result at once, so the text must be a valid decimal number. Going through
// text keeps fractions such as 10.5 out of binary floating point.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

} // namespace

// The pure rules of the product screens.
class TestProductRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first five columns are input, the last three are expected. The stock is qty - sold, the
    // value is stockValue - soldValue rounded to the given places, and the unit cost is that value
    // divided by the stock and rounded again.
    void stockTexts_data()
    {
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<qint64>("sold");
        QTest::addColumn<QString>("stockValue");
        QTest::addColumn<QString>("soldValue");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unitCost");
        // 10 - 4 = 6 pieces, 1000 - 400 = 600, and 600 / 6 = 100. The LL suffix is needed because
        // Qt Test checks each streamed value against the type of its column, and a plain int does
        // not match qint64.
        QTest::newRow("six left of ten") << 10LL << 4LL << "1000"
                                         << "400" << 2 << "6"
                                         << "S600"
                                         << "S100";
        QTest::newRow("nothing left") << 5LL << 5LL << "50"
                                      << "50" << 2 << "0"
                                      << "S0"
                                      << "S0";
        // No pieces left but a value: no division by zero, the unit cost is 0.
        QTest::newRow("value without pieces") << 5LL << 5LL << "60"
                                              << "50" << 2 << "0"
                                              << "S10"
                                              << "S0";
        // 100 / 3 = 33.33…, which becomes 33 with no decimal places.
        QTest::newRow("whole places") << 3LL << 0LL << "100"
                                      << "0" << 0 << "3"
                                      << "S100"
                                      << "S33";
        // 0.125 lies exactly between 0.12 and 0.13. Rounding half to even would give 0.12, so this
        // row tells the two rules apart.
        QTest::newRow("half rounds away from zero") << 1LL << 0LL << "0.125"
                                                    << "0" << 2 << "1"
                                                    << "S0.13"
                                                    << "S0.13";
        // The mirror of the row above: a half goes away from zero, to -0.13, and not up to -0.12.
        // The sign stands after the currency mark.
        QTest::newRow("negative half") << 1LL << 0LL << "-0.125"
                                       << "0" << 2 << "1"
                                       << "S-0.13"
                                       << "S-0.13";
        // The value is rounded before it is divided: 2.5 → 3, and 3 / 2 = 1.5 → 2.
        QTest::newRow("rounded before dividing") << 2LL << 0LL << "2.5"
                                                 << "0" << 0 << "2"
                                                 << "S3"
                                                 << "S2";
        // 2 - 5 = -3 pieces is shown as it is and also used as the divisor: 30 / -3 = -10. Neither
        // the stock nor the unit cost is cut off at zero.
        QTest::newRow("more sold than taken in") << 2LL << 5LL << "30"
                                                 << "0" << 2 << "-3"
                                                 << "S30"
                                                 << "S-10";
    }
    // Builds one size from the row and asks for all its texts in one map. The "S" handed over is
    // the currency mark that leads both money texts.
    void stockTexts()
    {
        QFETCH(qint64, qty);
        QFETCH(qint64, sold);
        QFETCH(QString, stockValue);
        QFETCH(QString, soldValue);
        QFETCH(int, places);
        ProductSize s = size("M", qty, sold);
        s.stockValue = *Decimal::fromString(stockValue);
        s.soldValue = *Decimal::fromString(soldValue);
        const QMap<QString, QString> texts = ProductModel::sizeStockTexts(s, "S", places);
        QTEST(texts.value("stock"), "stock");
        // The map key and the column differ here on purpose: the column "stockValue" already holds
        // the input, so the expected text is in "value".
        QTEST(texts.value("stockValue"), "value");
        QTEST(texts.value("singleCost"), "unitCost");
    }

    // A size's related sale names the category beside the brand and rounds the cost, like the price,
    // to the team's precision.
    void relatedSales_data()
    {
        // The type must be the one fetched below, hence qint64(2) in the rows and not a plain 2.
        QTest::addColumn<qint64>("precision");
        QTest::addColumn<QString>("amounts");
        // 7000.125 is a half at two places and becomes 7000.13, while 12000.5 gets no trailing
        // zero. With no places the price 12000.5 rounds to 12001 and the cost 7000.125 drops to
        // 7000.
        QTest::newRow("cents") << qint64(2) << "售¥12000.5  原€7000.13";
        QTest::newRow("whole units") << qint64(0) << "售¥12001  原€7000";
    }
    void relatedSales()
    {
        QFETCH(qint64, precision);
        QFETCH(QString, amounts);
        OrderLineItem sale;
        sale.brand = QStringLiteral("DIOR");
        sale.sizeType = QStringLiteral("女士包袋");
        sale.description = QStringLiteral("马鞍包");
        sale.size = QStringLiteral("均码");
        sale.status = QStringLiteral("已完成");
        sale.unitPrice = *Decimal::fromString(u"12000.5");
        sale.unitCost = *Decimal::fromString(u"7000.125");
        AppCurrency currency;
        currency.percition = precision;
        // Only the precision of the currency is set, so the expected ¥ and € do not come from data
        // given here.
        const QStringList lines = products::relatedSaleLines(sale, currency);
        // value() returns an empty string for an index past the end, so a missing line fails the
        // comparison instead of stopping the program.
        QCOMPARE(lines.value(1), QStringLiteral("DIOR 女士包袋 马鞍包 均码"));
        QCOMPARE(lines.value(2), amounts);
    }

    void availableSizes_data()
    {
        QTest::addColumn<QList<ProductSize>>("sizes");
        QTest::addColumn<QString>("text");
        // M/38 has 3 - 1 = 2 left and is cut to "M", L/40 has 2 - 2 = 0 left and is dropped, and
        // XL has no slash and stays whole.
        QTest::newRow("in stock only, before the slash")
            << QList<ProductSize> {size("M/38", 3, 1), size("L/40", 2, 2), size("XL", 1, 0)} << "M,XL";
        QTest::newRow("none in stock") << QList<ProductSize> {size("S", 1, 1)} << "";
        QTest::newRow("no sizes") << QList<ProductSize> {} << "";
        QTest::newRow("leading slash skipped") << QList<ProductSize> {size("/FR36/IT40", 1, 0)} << "FR36";
        // A name made of slashes alone yields an empty text, yet the size is in stock and keeps
        // its place in the joined list, hence the comma in front of S.
        QTest::newRow("only slashes") << QList<ProductSize> {size("//", 1, 0), size("S", 1, 0)} << ",S";
    }
    void availableSizes()
    {
        QFETCH(QList<ProductSize>, sizes);
        QTEST(products::availableSizesText(sizes), "text");
    }

    // Follows a filled-in form through completedNewProduct, which adds what the user does not
    // type: stock values, the summary, the brand's name, the team and the author.
    void newProductRecord()
    {
        Product form;
        form.id = "P1";
        form.meta.sku = "ab12";
        form.meta.bindBrand = "B2";
        ProductSize first = size("M", 2, 0);
        first.cost = dec("10.5");
        first.price = dec("20");
        first.sku = "m-sku";
        ProductSize second = size("S", 1, 0);
        second.cost = dec("3");
        second.price = dec("4");
        // Has a cost and a price but no pieces, so it must add nothing to the sums.
        ProductSize none = size("XS", 0, 0);
        none.cost = dec("7");
        none.price = dec("9");
        form.size = {first, second, none};
        const Product saved
            = products::completedNewProduct(form, "t1", "u1", {{"B1", "PRADA", true}, {"B2", "GUCCI", true}});
        // Each stock value is qty × cost: 2 × 10.5 = 21, 1 × 3 = 3 and 0 × 7 = 0. The summary adds
        // them up to 24, and the retail value is 2 × 20 + 1 × 4 = 44.
        QCOMPARE(saved.size.at(0).stockValue, dec("21"));
        QCOMPARE(saved.size.at(1).stockValue, dec("3"));
        QCOMPARE(saved.size.at(2).stockValue, Decimal());
        QCOMPARE(saved.size.at(0).sku, QString("M-SKU"));
        QCOMPARE(saved.summary.totalQty, 3);
        QCOMPARE(saved.summary.stockValue, dec("24"));
        QCOMPARE(saved.summary.retailValue, dec("44"));
        QCOMPARE(saved.summary.exceedSold, Decimal());
        // The form carries only the id B2; the name is looked up in the brand list passed in.
        QCOMPARE(saved.meta.brandName, QString("GUCCI"));
        QCOMPARE(saved.meta.selfId, QString("P1"));
        QCOMPARE(saved.meta.sku, QString("AB12"));
        QCOMPARE(saved.createdBy, QString("u1"));
        QCOMPARE(saved.modifiedBy, QString("u1"));
        QCOMPARE(saved.teamId, QString("t1"));

        // With no matching brand and no sizes, the name stays empty and the summary equals a
        // default one.
        form.meta.bindBrand = "unknown";
        form.size.clear();
        const Product bare = products::completedNewProduct(form, "t1", "u1", {});
        QCOMPARE(bare.meta.brandName, QString());
        QCOMPARE(bare.summary, ProductSummary {});
    }

    // Code point order compares character by character: "10" comes before "9" because '1' is less
    // than '9', and digits come before capital letters.
    void sizesAreAddedInCodePointOrder()
    {
        Product product;
        product.meta.category = "女装";
        // The names go in unsorted, and each result is assigned back because withAddedSize returns
        // the changed product.
        for (const char *name : {"S/FR36/IT40/DE34", "M/FR38/IT42/DE36", "L/FR40/IT44/DE38",
                 "XS/FR34/IT38/DE32", "XL/FR42/IT46/DE40", "10", "9"})
            product = products::withAddedSize(product, name);
        QStringList names;
        for (const ProductSize &s : product.size)
            names << s.sizeName.section(u'/', 0, 0);
        QCOMPARE(names, (QStringList {"10", "9", "L", "M", "S", "XL", "XS"}));
        // "10" is first after sorting. An added size starts with one piece, a zero price and no
        // SKU.
        QCOMPARE(product.size.constFirst().qty, 1);
        QCOMPARE(product.size.constFirst().price, Decimal());
        QVERIFY(product.size.constFirst().sku.isEmpty());

        // Whole names are compared: "9" is already there and is left out, but "S" is still offered
        // although the product has "S/FR36/IT40/DE34". The result keeps the table's order, S
        // before M.
        const QMap<QString, QStringList> tables {{"女装", {"S", "9", "M"}}, {"鞋", {"38"}}};
        QCOMPARE(products::addableSizeNames(product, tables), (QStringList {"S", "M"}));
        product.meta.category = "无表";
        QCOMPARE(products::addableSizeNames(product, tables), QStringList {});
        // The order is by code point, U+5176, U+5305, U+5973, and not by pronunciation.
        QCOMPARE(products::sortedCategoryNames({{"女士服装", {}}, {"包包与配饰", {}}, {"其他", {}}}),
            (QStringList {"其他", "包包与配饰", "女士服装"}));
    }

    void editsOfThePage_data()
    {
        QTest::addColumn<QString>("previousId");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("brandName");
        QTest::addColumn<QString>("storedSku");
        QTest::newRow("a brand brings its name") << "P1"
                                                 << "B2"
                                                 << "X1" << true << "GUCCI"
                                                 << "X1";
        QTest::newRow("an unknown brand has no name") << "P1"
                                                      << "B9"
                                                      << "X1" << true << ""
                                                      << "X1";
        QTest::newRow("small letters become capitals") << "P1"
                                                       << "B1"
                                                       << "ab" << true << "PRADA"
                                                       << "AB";
        // The brand column has no effect in this row, because the test puts the previous brand
        // back when the previous id is empty.
        QTest::newRow("loading writes nothing") << ""
                                                << "B2"
                                                << "x" << false << "PRADA"
                                                << "x";
        QTest::newRow("another product writes nothing") << "P0"
                                                        << "B2"
                                                        << "x" << false << "PRADA"
                                                        << "x";
    }
    // The next product starts as a copy, so it still carries the name PRADA. A result of GUCCI or
    // of no name therefore proves that the name was looked up anew for the chosen brand.
    void editsOfThePage()
    {
        QFETCH(QString, previousId);
        QFETCH(QString, brand);
        QFETCH(QString, sku);
        Product previous;
        previous.id = previousId;
        previous.meta.bindBrand = "B1";
        previous.meta.brandName = "PRADA";
        previous.meta.sku = "X0";
        Product next = previous;
        next.id = "P1";
        next.meta.bindBrand = brand;
        next.meta.sku = sku;
        if (previousId.isEmpty()) next.meta.bindBrand = previous.meta.bindBrand;
        const products::ProductEdit edit
            = products::correctedEdit(previous, next, {{"B1", "PRADA", true}, {"B2", "GUCCI", true}});
        QTEST(edit.write, "write");
        // The brand name counts only when something is written. The SKU is compared for every row,
        // since "x" must stay in small letters when the change is no edit.
        if (edit.write) QTEST(edit.product.meta.brandName, "brandName");
        QTEST(edit.product.meta.sku, "storedSku");
    }

    // B and C both have 9 pieces and must keep their input order, ahead of A with 5.
    void sizesByQuantityKeepTies()
    {
        ProductSize a = size("A", 5, 0), b = size("B", 9, 0), c = size("C", 9, 0);
        const QList<ProductSize> sorted = products::sizesByQuantity({a, b, c});
        QCOMPARE(sorted.at(0).sizeName, QString("B"));
        QCOMPARE(sorted.at(1).sizeName, QString("C"));
        // The label shows what is left, 2 - 5 = -3, not the quantity taken in.
        QCOMPARE(products::sizeSegmentLabel(size("M", 2, 5)), QString("M(-3)"));
    }

    // Creation is offered only when nothing matches and the input has at least two characters; "q"
    // has one and "qz" has two.
    void brandMatching_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<bool>("create");
        QTest::newRow("small letters match in list order") << "ab" << QStringList {"ABC", "XABY"} << false;
        QTest::newRow("capitals alike") << "AB" << QStringList {"ABC", "XABY"} << false;
        QTest::newRow("one character, no match") << "q" << QStringList {} << false;
        QTest::newRow("two characters, no match") << "qz" << QStringList {} << true;
        QTest::newRow("two Chinese characters") << "古驰" << QStringList {} << true;
        QTest::newRow("empty") << "" << QStringList {} << false;
    }
    void brandMatching()
    {
        QFETCH(QString, input);
        // XABY is found although its last field is false, and "ab" matches in the middle of it as
        // well as at the start of ABC.
        const QList<Brand> found
            = products::matchingBrands({{"1", "ABC", true}, {"2", "XABY", false}}, input);
        QStringList names;
        for (const Brand &brand : found)
            names << brand.name;
        QTEST(names, "matches");
        QTEST(products::offersBrandCreation(input, found), "create");
    }

    // A product picture's record binds the brand only by a name in the team's brand list, exactly.
    void pictureBrandBinding_data()
    {
        QTest::addColumn<QString>("bindBrand");
        QTest::addColumn<QStringList>("binding");
        // The binding holds the name itself, not the id B1 of the brand found.
        QTest::newRow("known brand") << "CELINE" << QStringList {"CELINE"};
        QTest::newRow("small letters are another name") << "celine" << QStringList {""};
        // The result is a list with one empty string, which is not the same as an empty list.
        QTest::newRow("unknown brand binds one empty id") << "DIOR" << QStringList {""};
        QTest::newRow("no brand") << "" << QStringList {""};
    }
    void pictureBrandBinding()
    {
        QFETCH(QString, bindBrand);
        Product product;
        product.meta.bindBrand = bindBrand;
        QTEST(products::pictureBrandBinding(product, {{"B1", "CELINE", true}, {"B2", "GUCCI", true}}),
            "binding");
    }
};

VEMOR_TEST_MAIN(TestProductRules)

} // namespace tst_productrules

#include "tst_productrules.moc"
