#pragma once

#include "model/reportrecords.h"
#include "model/result.h"
#include "store/relaterecords.h"

#include <QString>
#include <QStringList>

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

    // Nothing is read without a team. A failed read fails the run; a document that does not decode is
    // reported and the others are shown.
    Result<Run> fetchReportRecords(
        const ReportFilter &filter, const QString &fiscalMonth, const QString &teamId);

private:
    Result<Run> orderReport(const ReportFilter &filter, const QString &month);
    Result<Run> shippingReport(const ReportFilter &filter, const QString &month);
    Result<Run> transactionReport(const ReportFilter &filter, const QString &month, const QString &teamId);
    Result<Run> stockReport(const ReportFilter &filter);

    docdb::Database &m_db;
    OrderOperations &m_orders;
    ShippingOperations &m_shipping;
    ProductModel &m_products;
};
