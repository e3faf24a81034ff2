/*
 * Feeds fixed inputs to functions that need no database and compares their results exactly. Most
 * tests are pairs: a _data method lists the rows, and the method of the same name runs once for
 * each row. The rows define the rules at their edges, such as a wrong JSON type, a missing
 * document, an empty text or an image without area. Where a slot shares its name with the function
 * it tests, the call is written with a leading :: to get past the member.
 */
#include "model/financerecords.h"
#include "store/helpdata.h"
#include "store/imageutils.h"
#include "store/versiongate.h"
#include "support/testmain.h"

#include <QLocale>
#include <QTest>

namespace tst_storerules {

// The pure rules of the store: version gate, help texts, upload sizes, barcodes.
class TestStoreRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other tests. Fixing the time zone and default locale keeps results from
    // depending on the machine's own settings.
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    void versionGate_data()
    {
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<bool>("force");
        // An undefined value leaves its key out altogether, so a row can tell a missing key from
        // one that holds the wrong type.
        const auto doc = [](QJsonValue macOS, QJsonValue force) {
            QJsonObject o;
            if (!macOS.isUndefined()) o.insert(QStringLiteral("macOS"), macOS);
            if (!force.isUndefined()) o.insert(QStringLiteral("forceUpdateMac"), force);
            return o;
        };
        // The rows place the running release at 2.25: this value brings nothing, 2.26 is new.
        // Force counts only together with a newer version, so a forced 2.25 or 2.2 still gives
        // false for both.
        QTest::newRow("same release, forced: nothing") << doc(2.25, true) << true << false << false;
        QTest::newRow("newer, force false") << doc(2.26, false) << true << true << false;
        QTest::newRow("newer, force missing") << doc(2.26, QJsonValue::Undefined) << true << true << false;
        QTest::newRow("newer, forced") << doc(2.3, true) << true << true << true;
        QTest::newRow("older release") << doc(2.2, true) << true << false << false;
        // A version stored as text is not converted: "2.3" would be newer than 2.25, yet it counts
        // as no version. The next row holds the force flag to the same strictness.
        QTest::newRow("version as text") << doc(QStringLiteral("2.3"), true) << true << false << false;
        QTest::newRow("force as text") << doc(3, QStringLiteral("true")) << true << true << false;
        QTest::newRow("whole number newer") << doc(3, true) << true << true << true;
        QTest::newRow("no version key") << doc(QJsonValue::Undefined, true) << true << false << false;
        QTest::newRow("no document") << QJsonObject() << false << false << false;
    }
    void versionGate()
    {
        QFETCH(QJsonObject, document);
        QFETCH(bool, exists);
        QFETCH(bool, newVersion);
        QFETCH(bool, force);
        // A document that does not exist is passed as nullopt, not as an empty object.
        const auto decision = decideVersionGate(exists ? std::optional(document) : std::nullopt);
        QCOMPARE(decision, (VersionGateDecision {newVersion, force}));
    }

    // The upgrade is not due for everything below the current version: 2.23 needs it, while 2.2
    // and 2.24 on either side do not. Without a team id it is never due, whatever the version.
    void teamSchemaUpgrade_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<double>("version");
        QTest::addColumn<bool>("due");
        QTest::newRow("old layout") << QStringLiteral("t1") << 2.23 << true;
        QTest::newRow("current") << QStringLiteral("t1") << 2.25 << false;
        QTest::newRow("2.24 is left alone") << QStringLiteral("t1") << 2.24 << false;
        QTest::newRow("2.2 is left alone") << QStringLiteral("t1") << 2.2 << false;
        QTest::newRow("no team") << QString() << 2.23 << false;
    }
    void teamSchemaUpgrade()
    {
        QFETCH(QString, teamId);
        QFETCH(double, version);
        QFETCH(bool, due);
        QCOMPARE(teamNeedsSchemaUpgrade(teamId, version), due);
    }

    void helpContent_data()
    {
        QTest::addColumn<int>("topic");
        QTest::addColumn<bool>("withFigures");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        MonthlyFisycalSummary m;
        QTest::newRow("none: empty") << int(Helptype::none) << false << QString() << QString();
        QTest::newRow("rates") << int(Helptype::rates) << false << QStringLiteral("汇率")
                               << QStringLiteral("1212");
        QTest::newRow("physical month") << int(Helptype::physicalMonth) << false << QStringLiteral("记账月份")
                                        << QStringLiteral("指此单记账的财务月份，默认是创建日的当月，但如您7"
                                                          "月创建但8月才收到款开始处理，便可按需更改至8月");
        QTest::newRow("order income")
            << int(Helptype::orderIncome) << true << QStringLiteral("订单/记账收入")
            << QStringLiteral("订单收入 = 订单销售额1200.5  \n记账收入 = 记账收入30");
        // Without a summary the text is still complete, with 0 in place of each figure.
        QTest::newRow("finance total without figures")
            << int(Helptype::financeTotal) << false << QStringLiteral("总入/总出")
            << QStringLiteral("总入 = 订单收入0 + 记账收入0\n总出 = 订单支出(不含现货成本)0 + 记账支出0 +  "
                              "运费支出0 +  采购支出0");
        // The stock cost is taken out of the order cost: 500 - 120 = 380. The negative expense
        // keeps its own sign in the text.
        QTest::newRow("finance total subtracts stock cost")
            << int(Helptype::financeTotal) << true << QStringLiteral("总入/总出")
            << QStringLiteral("总入 = 订单收入1200.5 + 记账收入30\n总出 = 订单支出(不含现货成本)380 + "
                              "记账支出-20 +  运费支出7 +  采购支出9");
        // The two lines treat stock differently: profit subtracts the whole order cost of 500, net
        // only the 380 left without stock, and net also subtracts the purchases of 9.
        QTest::newRow("profit and net")
            << int(Helptype::profitNet) << true << QStringLiteral("利润/净值")
            << QStringLiteral(
                   "利润 = 订单收入1200.5 + 记账收入30 - 订单支出(含现货成本)500 - 运费7 - 记账支出-20 \n"
                   "净值 = 订单收入1200.5 + 记账收入30 -  订单支出(不含现货成本)380 - 记账支出-20 -  "
                   "运费支出7 -  采购支出9");
        // Here the two parts, 500 and 120, are printed as they are and the difference is not
        // worked out.
        QTest::newRow("order expense")
            << int(Helptype::orderExpense) << true << QStringLiteral("订单/记账支出")
            << QStringLiteral(
                   "订单支出 = 订单总成本500 - 订单中来自现货的成本120 \n记账支出 = 总记账支出-20");
        QTest::newRow("purchase shipping")
            << int(Helptype::purchaseShipping) << true << QStringLiteral("采购/运费支出")
            << QStringLiteral("采购支出 = 采购单总额9 \n运费支出 = 运费与运单内箱单的“单品费用”7");
    }
    void helpContent()
    {
        QFETCH(int, topic);
        QFETCH(bool, withFigures);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MonthlyFisycalSummary m;
        // Parsed from text, so the decimal starts from the written digits and not from a binary
        // fraction.
        m.orderSale = *Decimal::fromString(u"1200.5");
        m.income = 30;
        m.orderCost = 500;
        m.stockCost = 120;
        m.expense = -20;
        m.shippingCost = 7;
        m.purchaseCost = 9;
        const HelpContent content
            = ::helpContent(Helptype(topic), withFigures ? std::optional(m) : std::nullopt);
        QCOMPARE(content.title, title);
        QCOMPARE(content.text, text);
    }

    // Spaces belong to these texts: one ends the shippingStatus text and one follows a full stop
    // in sharefees. Trimming or tidying them fails the test.
    void helpTextsEndAsStored()
    {
        QVERIFY(HelpData::text(Helptype::shippingStatus)
                    .endsWith(QStringLiteral("或删除个别关联的箱单或整个运单 ")));
        QVERIFY(HelpData::text(Helptype::sharefees).contains(QStringLiteral("获润统计。 不分摊")));
        QCOMPARE(HelpData::title(Helptype::preshipping), QStringLiteral("前序运单"));
    }

    void uploadTargetSize_data()
    {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("expected");
        // The longer side becomes limit / scale and the other follows in proportion: 4000 x 3000
        // at 1800 gives 1800 and 3000 * 1800 / 4000 = 1350. A scale of 2 halves both, to 900 x
        // 675. Smaller images grow to the limit too, and a side of 0 gives a default QSizeF.
        QTest::newRow("landscape") << QSizeF(4000, 3000) << 1800.0 << 1.0 << QSizeF(1800, 1350);
        QTest::newRow("landscape on a 2x screen") << QSizeF(4000, 3000) << 1800.0 << 2.0 << QSizeF(900, 675);
        QTest::newRow("small portrait is enlarged") << QSizeF(100, 200) << 500.0 << 1.0 << QSizeF(250, 500);
        QTest::newRow("square logo") << QSizeF(300, 300) << 600.0 << 1.0 << QSizeF(600, 600);
        QTest::newRow("no area") << QSizeF(300, 0) << 600.0 << 1.0 << QSizeF();
    }
    void uploadTargetSize()
    {
        QFETCH(QSizeF, image);
        QFETCH(double, limit);
        QFETCH(double, scale);
        QFETCH(QSizeF, expected);
        QCOMPARE(::uploadTargetSize(image, limit, scale), expected);
    }

    void imageHelpers()
    {
        QImage source(40, 20, QImage::Format_ARGB32);
        source.fill(Qt::red);
        // Fractions are cut off, not rounded: 10.9 gives 10. The proportions are not kept either,
        // as 40 x 20 becomes 10 x 30.
        const auto resized = resizedImage(source, 10.9, 30.2);
        QVERIFY(resized);
        QCOMPARE(resized->size(), QSize(10, 30));
        const auto jpeg = jpegData(source);
        // FF D8 are the two bytes that open every JPEG stream. A null image, tried next, has to
        // give no data at all.
        QVERIFY(jpeg && jpeg->startsWith("\xFF\xD8"));
        QVERIFY(!jpegData(QImage()));
    }

    void code128_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("made");
        QTest::newRow("short") << QStringLiteral("1") << true;
        QTest::newRow("long") << QStringLiteral("ORDER-3947493-0000000000000000000000") << true;
        // Characters outside ASCII must not stop the barcode from being made; among these rows
        // only the empty text yields none.
        QTest::newRow("non-ascii") << QStringLiteral("订单42") << true;
        QTest::newRow("empty") << QString() << false;
    }
    void code128()
    {
        QFETCH(QString, text);
        QFETCH(bool, made);
        const auto image = code128Image(text);
        QCOMPARE(image.has_value(), made);
        // The size is the same for one character as for a long order number. The empty row has no
        // image to measure, hence the condition.
        if (image) QCOMPARE(image->size(), QSize(200, 150));
    }
};

VEMOR_TEST_MAIN(TestStoreRules)

} // namespace tst_storerules

#include "tst_storerules.moc"
