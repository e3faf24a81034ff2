#pragma once

#include "model/reportrecords.h"
#include "model/result.h"
#include "store/relaterecords.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class OrderOperations;
class ProductModel;
class ShippingOperations;
namespace docdb {
class Database;
class Query;
class DocumentSnapshot;
} // namespace docdb

// Runs a saved report for one fiscal month: reads the month's records through the areas that own
// them, page by page, narrows them by the report's conditions and puts them in its order.
class ReportQueries {
public:
    static constexpr int kPageSize = 200;

    struct Run {
        RelateRecords records;
        // The documents that did not decode, left out of the report: where and why.
        QStringList problems;
    };

    ReportQueries(
        docdb::Database &db, OrderOperations &orders, ShippingOperations &shipping, ProductModel &products);

    // How a read goes: at once, or a page at a turn of the event loop so the window stays live while
    // a busy month is read; `stop`, asked between pages, gives the read up (Cancelled).
    struct Pacing {
        bool turnByTurn = false;
        std::function<bool()> stop;
    };

    // Nothing is read without a team. A failed read fails the run; a document that does not decode is
    // reported and the others are shown.
    Result<Run> fetchReportRecords(
        const ReportFilter &filter, const QString &fiscalMonth, const QString &teamId);
    QCoro::Task<Result<Run>> readReportRecords(
        ReportFilter filter, QString fiscalMonth, QString teamId, Pacing pacing);

private:
    QCoro::Task<Result<Run>> orderReport(
        const ReportFilter &filter, const QString &month, const Pacing &pacing);
    QCoro::Task<Result<Run>> shippingReport(
        const ReportFilter &filter, const QString &month, const Pacing &pacing);
    QCoro::Task<Result<Run>> transactionReport(
        const ReportFilter &filter, const QString &month, const QString &teamId, const Pacing &pacing);
    QCoro::Task<Result<Run>> stockReport(const ReportFilter &filter, const Pacing &pacing);

    docdb::Database &m_db;
    OrderOperations &m_orders;
    ShippingOperations &m_shipping;
    ProductModel &m_products;
};
