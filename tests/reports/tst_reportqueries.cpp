#include "model/appset.h"
#include "platform/docdb/testing.h"
#include "reports/data/reportdefinitions.h"
#include "reports/data/reportqueries.h"
#include "reportsfixture.h"
#include "support/testmain.h"

#include <QSet>
#include <QTest>

namespace tst_reportqueries {

using namespace Qt::StringLiterals;

namespace {

template<class T> QStringList idList(const QList<T> &records)
{
    QStringList ids;
    for (const T &record : records)
        ids << record.id;
    return ids;
}

QStringList names(const QList<ReportFilter> &filters)
{
    QStringList out;
    for (const ReportFilter &filter : filters)
        out << filter.name;
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Saved reports and the month's records, read from the database as the program's areas store them.
class TestReportQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    // A new team gets the four presets once; a listing after that writes nothing.
    void presetsForANewTeam()
    {
        ReportsFixture f;
        const auto first = f.reports().fetchReportFilters();
        QVERIFY(first);
        QCOMPARE(names(first->definitions),
            (QStringList {u"已付款订单"_s, u"所有记账"_s, u"活跃库存"_s, u"运费统计"_s}));
        const auto again = f.reports().fetchReportFilters();
        QVERIFY(again);
        QCOMPARE(again->definitions, first->definitions);
        QCOMPARE(f.db->collection(docpath::reportFilters(u"t1")).get()->size(), 4);
    }

    void noDefinitionsWithoutATeam_data()
    {
        QTest::addColumn<QString>("team");
        QTest::newRow("demo") << u"demo"_s;
        QTest::newRow("not loaded") << QString();
    }
    void noDefinitionsWithoutATeam()
    {
        QFETCH(QString, team);
        ReportsFixture f;
        const auto listing = reportdefinitions::fetch(*f.db, team);
        QVERIFY(listing);
        QVERIFY(listing->definitions.isEmpty());
        QVERIFY(reportdefinitions::remove(*f.db, team, u"x"_s));
        QCOMPARE(f.db->collection(docpath::reportFilters(u"demo")).get()->size(), 0);
    }

    // One stored definition that does not decode is named; the others are listed and no preset is
    // written over a collection that is not empty.
    void badDefinitionIsReportedBesideTheOthers()
    {
        ReportsFixture f;
        ReportFilter kept;
        kept.name = u"Mine"_s;
        QVERIFY(f.reports().saveReportFilter(kept));
        QJsonObject broken = toJson(kept);
        broken.remove(u"subFilter"_s);
        broken[u"id"_s] = u"zz"_s;
        f.putRaw(docpath::reportFilter(u"t1", u"zz"), broken);
        const auto listing = f.reports().fetchReportFilters();
        QVERIFY(listing);
        QCOMPARE(listing->definitions, QList<ReportFilter> {kept});
        QCOMPARE(listing->problems.size(), 1);
        QVERIFY(listing->problems.first().contains(u"subFilter"_s));
        QCOMPARE(f.db->collection(docpath::reportFilters(u"t1")).get()->size(), 2);
    }

    void savingAgainEditsInPlace()
    {
        ReportsFixture f;
        ReportFilter filter;
        QVERIFY(f.reports().saveReportFilter(filter));
        filter.name = u"月报"_s;
        filter.subFilter.brand = {u"Gucci"_s};
        QVERIFY(f.reports().saveReportFilter(filter));
        const auto listing = f.reports().fetchReportFilters();
        QCOMPARE(listing->definitions, QList<ReportFilter> {filter});
        QVERIFY(f.reports().deleteReportFilter(filter));
        // Deleting the last one brings the presets back, with this run's ids.
        QCOMPARE(idList(f.reports().fetchReportFilters()->definitions).size(), 4);
    }

    // Each type lists exactly the month's records of the team, on the declared indexes.
    void eachTypeListsTheMonth_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("paid orders, oldest first") << ReportType::order << QStringList {u"l2"_s, u"l1"_s};
        QTest::newRow("waybills by date") << ReportType::shipping << QStringList {u"s2"_s, u"s1"_s};
        QTest::newRow("active stock by brand; the month plays no part")
            << ReportType::stock << QStringList {u"p2"_s, u"p1"_s};
        QTest::newRow("all entries, oldest first")
            << ReportType::transaction << QStringList {u"e1"_s, u"e2"_s};
    }
    void eachTypeListsTheMonth()
    {
        QFETCH(ReportType, type);
        QFETCH(QStringList, expected);
        ReportsFixture f;
        f.prepareMonth();
        docdb::testing::setQueryPlanCheck(true);
        const auto run = f.reports().fetchReportRecords(f.preset(type), u"202407"_s);
        QVERIFY(run);
        QVERIFY(run->problems.isEmpty());
        const RelateRecords &r = run->records;
        const QStringList got = type == ReportType::order ? idList(r.LineItemList)
            : type == ReportType::shipping                ? idList(r.shippingList)
            : type == ReportType::stock                   ? idList(r.productList)
                                                          : idList(r.transactionList);
        QCOMPARE(got, expected);
        if (type == ReportType::order) QCOMPARE(idList(r.orderList), (QStringList {u"o1"_s, u"o2"_s}));
        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + u":\n"_s + scan.plan;
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
    }

    // 405 line items of one time (ties across every page edge) and 23 orders: every item once.
    void pagingReadsEveryDocumentOnce()
    {
        ReportsFixture f;
        for (int o = 0; o < 23; ++o)
            f.putOrder(u"o%1"_s.arg(o, 2, 10, QChar(u'0')), u"已付款"_s);
        for (int i = 0; i < 405; ++i)
            f.putItem(u"l%1"_s.arg(i, 3, 10, QChar(u'0')), u"o%1"_s.arg(i % 23, 2, 10, QChar(u'0')),
                u"202407"_s, i < 300 ? 7 : 9);
        ReportFilter all = f.preset(ReportType::order);
        all.subFilter = {};
        const auto run = f.reports().fetchReportRecords(all, u"202407"_s);
        QVERIFY(run);
        const QStringList ids = idList(run->records.LineItemList);
        QCOMPARE(ids.size(), 405);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 405);
        QCOMPARE(run->records.orderList.size(), 23);
    }

    // The month's line items come by time, then by path, whatever order they were written in: the
    // report's own ordering keeps that order among equals.
    void lineItemsComeByTimeThenPath()
    {
        ReportsFixture f;
        f.putOrder(u"o1"_s, u"已付款"_s);
        f.putOrder(u"o2"_s, u"已付款"_s);
        f.putItem(u"l4"_s, u"o2"_s, u"202407"_s, 5);
        f.putItem(u"l3"_s, u"o1"_s, u"202407"_s, 5);
        f.putItem(u"l2"_s, u"o2"_s, u"202407"_s, 3);
        f.putItem(u"l1"_s, u"o1"_s, u"202407"_s, 9);
        ReportFilter all = f.preset(ReportType::order);
        all.subFilter = {};
        const auto run = f.reports().fetchReportRecords(all, u"202407"_s);
        QVERIFY(run);
        QCOMPARE(idList(run->records.LineItemList), (QStringList {u"l2"_s, u"l3"_s, u"l4"_s, u"l1"_s}));
    }

    // A line item that does not decode is named; the rest of the month is shown.
    void undecodableRecordIsReportedWithTheRest()
    {
        ReportsFixture f;
        f.prepareMonth();
        QJsonObject broken = toJson(f.putItem(u"l9"_s, u"o1"_s, u"202407"_s, 400));
        broken.remove(u"sizeType"_s);
        f.putRaw(docpath::lineItem(u"t1", u"o1", u"l9"), broken);
        const auto run = f.reports().fetchReportRecords(f.preset(ReportType::order), u"202407"_s);
        QVERIFY(run);
        QCOMPARE(idList(run->records.LineItemList), (QStringList {u"l2"_s, u"l1"_s}));
        QCOMPARE(run->problems.size(), 1);
        QVERIFY(run->problems.first().contains(u"l9"_s));
    }
};

VEMOR_TEST_MAIN(TestReportQueries)

} // namespace tst_reportqueries

#include "tst_reportqueries.moc"
