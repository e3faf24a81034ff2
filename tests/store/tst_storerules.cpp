#include "model/financerecords.h"
#include "store/dashboardalerts.h"
#include "store/documentexport.h"
#include "store/helpdata.h"
#include "store/imageutils.h"
#include "store/teamcreation.h"
#include "store/versiongate.h"

#include <QLocale>
#include <QTest>

// The pure rules of the store: version gate, dashboard alerts, help texts, upload sizes, export names.
class TestStoreRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    // A new team's seasons follow the day it is created (Shanghai time here).
    void seasonsOfANewTeam_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QStringList>("seasons");
        const auto at
            = [](int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
        QTest::newRow("December 2026") << at(2026, 12, 15) << QStringList {"26FW", "27SS"};
        QTest::newRow("January") << at(2027, 1, 1, 0) << QStringList {"27SS", "27FW"};
        QTest::newRow("last day of June") << at(2025, 6, 30, 23) << QStringList {"25SS", "25FW"};
        QTest::newRow("first of July") << at(2025, 7, 1, 0) << QStringList {"25FW", "26SS"};
        QTest::newRow("turn of the century") << at(2099, 12, 31) << QStringList {"99FW", "00SS"};
        QTest::newRow("early year") << at(2005, 3, 1) << QStringList {"05SS", "05FW"};
    }
    void seasonsOfANewTeam()
    {
        QFETCH(QDateTime, created);
        QFETCH(QStringList, seasons);
        QCOMPARE(fashionSeasonsAt(created.toSecsSinceEpoch()), seasons);
        QCOMPARE(completedTeam(newTeamDraft(), QStringLiteral("u1"), created.toSecsSinceEpoch())
                     .preference.fashionSeason,
            seasons);
    }

    void versionGate_data()
    {
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<bool>("force");
        const auto doc = [](QJsonValue macOS, QJsonValue force) {
            QJsonObject o;
            if (!macOS.isUndefined()) o.insert(QStringLiteral("macOS"), macOS);
            if (!force.isUndefined()) o.insert(QStringLiteral("forceUpdateMac"), force);
            return o;
        };
        QTest::newRow("same release, forced: nothing") << doc(2.25, true) << true << false << false;
        QTest::newRow("newer, force false") << doc(2.26, false) << true << true << false;
        QTest::newRow("newer, force missing") << doc(2.26, QJsonValue::Undefined) << true << true << false;
        QTest::newRow("newer, forced") << doc(2.3, true) << true << true << true;
        QTest::newRow("older release") << doc(2.2, true) << true << false << false;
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
        const auto decision = decideVersionGate(exists ? std::optional(document) : std::nullopt);
        QCOMPARE(decision, (VersionGateDecision {newVersion, force}));
    }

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

    void overdueAlerts_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QStringList>("expected");

        // Pool (now = 1'000'000'000): a exactly 20 days old, b one second older, c brand new,
        // d 30 days old but already bought.
        const int od = int(indexModuleType::ODorder);
        const int op = int(indexModuleType::ODpurchase);
        QTest::newRow("overdue: exactly 20 days is not yet overdue")
            << od << true << qint64(20) << QStringList {"b", "d"};
        QTest::newRow("overdue: switched off") << od << false << qint64(20) << QStringList {};
        QTest::newRow("overdue: 0 days lists all but this second")
            << od << true << qint64(0) << QStringList {"a", "b", "d"};
        QTest::newRow("overdue: huge threshold saturates")
            << od << true << std::numeric_limits<qint64>::max() << QStringList {};
        QTest::newRow("purchase: only waiting items") << op << true << qint64(0) << QStringList {"a", "b"};
        QTest::newRow("purchase: boundary") << op << true << qint64(20) << QStringList {"b"};
        QTest::newRow("purchase: switched off") << op << false << qint64(0) << QStringList {};
        QTest::newRow("MVC is always empty")
            << int(indexModuleType::MVC) << true << qint64(0) << QStringList {};
        QTest::newRow("deposit is always empty")
            << int(indexModuleType::deposit) << true << qint64(0) << QStringList {};
    }
    void overdueAlerts()
    {
        QFETCH(int, module);
        QFETCH(bool, switchOn);
        QFETCH(qint64, days);
        QFETCH(QStringList, expected);
        const qint64 now = 1'000'000'000;
        const auto item = [](const char *id, qint64 timeStamp, const char *status) {
            OrderLineItem li;
            li.id = QString::fromLatin1(id);
            li.timeStamp = timeStamp;
            li.status = QString::fromUtf8(status);
            return li;
        };
        const QList<OrderLineItem> pool {item("a", now - 20 * 86400, "待采购"),
            item("b", now - 20 * 86400 - 1, "待采购"), item("c", now, "待采购"),
            item("d", now - 30 * 86400, "已发货")};
        IndexMoudulePref pref;
        pref.overdueOrderOn = pref.overdueOrderPurchaseOn = switchOn;
        pref.overdueOrderDay = pref.overueOrderPurchaseDay = days;
        const RelateRecords records = dashboardModuleRecords(indexModuleType(module), pref, pool, {}, now);
        QStringList ids;
        for (const OrderLineItem &li : records.LineItemList)
            ids << li.id;
        QCOMPARE(ids, expected);
        QVERIFY(records.shippingList.isEmpty() && records.orderList.isEmpty());
    }

    void unapportionedShipments_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pool order, apportioned ones left out") << true << QStringList {"s3", "s1"};
        QTest::newRow("switched off") << false << QStringList {};
    }
    void unapportionedShipments()
    {
        QFETCH(bool, switchOn);
        QFETCH(QStringList, expected);
        const auto shipping = [](const char *id, bool complete) {
            Shipping s;
            s.id = QString::fromLatin1(id);
            s.sharedCostComplete = complete;
            return s;
        };
        IndexMoudulePref pref;
        pref.shareShipFeeOn = switchOn;
        const RelateRecords records = dashboardModuleRecords(indexModuleType::shippingCost, pref,
            {OrderLineItem {}}, {shipping("s3", false), shipping("s2", true), shipping("s1", false)}, 0);
        QStringList ids;
        for (const Shipping &s : records.shippingList)
            ids << s.id;
        QCOMPARE(ids, expected);
        QVERIFY(records.LineItemList.isEmpty());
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
        QTest::newRow("finance total without figures")
            << int(Helptype::financeTotal) << false << QStringLiteral("总入/总出")
            << QStringLiteral("总入 = 订单收入0 + 记账收入0\n总出 = 订单支出(不含现货成本)0 + 记账支出0 +  "
                              "运费支出0 +  采购支出0");
        QTest::newRow("finance total subtracts stock cost")
            << int(Helptype::financeTotal) << true << QStringLiteral("总入/总出")
            << QStringLiteral("总入 = 订单收入1200.5 + 记账收入30\n总出 = 订单支出(不含现货成本)380 + "
                              "记账支出-20 +  运费支出7 +  采购支出9");
        QTest::newRow("profit and net")
            << int(Helptype::profitNet) << true << QStringLiteral("利润/净值")
            << QStringLiteral(
                   "利润 = 订单收入1200.5 + 记账收入30 - 订单支出(含现货成本)500 - 运费7 - 记账支出-20 \n"
                   "净值 = 订单收入1200.5 + 记账收入30 -  订单支出(不含现货成本)380 - 记账支出-20 -  "
                   "运费支出7 -  采购支出9");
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
        const auto resized = resizedImage(source, 10.9, 30.2);
        QVERIFY(resized);
        QCOMPARE(resized->size(), QSize(10, 30));
        const auto jpeg = jpegData(source);
        QVERIFY(jpeg && jpeg->startsWith("\xFF\xD8"));
        QVERIFY(!jpegData(QImage()));
    }

    void code128_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("made");
        QTest::newRow("short") << QStringLiteral("1") << true;
        QTest::newRow("long") << QStringLiteral("ORDER-3947493-0000000000000000000000") << true;
        QTest::newRow("non-ascii") << QStringLiteral("订单42") << true;
        QTest::newRow("empty") << QString() << false;
    }
    void code128()
    {
        QFETCH(QString, text);
        QFETCH(bool, made);
        const auto image = code128Image(text);
        QCOMPARE(image.has_value(), made);
        if (image) QCOMPARE(image->size(), QSize(200, 150));
    }

    void exportFileName_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slashes of the short date go") << QStringLiteral("TaxDoc") << QStringLiteral("jpeg")
                                                      << 0 << QStringLiteral("TaxDoc-202471-0.jpeg");
        QTest::newRow("numbered pdf") << QStringLiteral("OrderPic") << QStringLiteral("pdf") << 12
                                      << QStringLiteral("OrderPic-202471-12.pdf");
        QTest::newRow("a slash in stored texts cannot make a folder") << QStringLiteral(
            "../etc") << QStringLiteral("/jpeg") << 1 << QStringLiteral("..etc-202471-1.jpeg");
    }
    void exportFileName()
    {
        QFETCH(QString, category);
        QFETCH(QString, ext);
        QFETCH(int, number);
        QFETCH(QString, expected);
        Document doc;
        doc.category = category;
        doc.meta.ext = ext;
        doc.timeStamp = QDateTime(QDate(2024, 7, 1), QTime(10, 0)).toSecsSinceEpoch();
        QCOMPARE(::exportFileName(doc, number), expected);
    }
};

QTEST_MAIN(TestStoreRules)
#include "tst_storerules.moc"
