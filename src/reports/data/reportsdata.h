#pragma once

#include "model/brandrecords.h"
#include "model/reportrecords.h"
#include "model/result.h"
#include "reports/data/reportdefinitions.h"
#include "reports/data/reportqueries.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class OrdersData;
class ProductsData;
class Session;
class ShippingData;

// The reports area's data: the team's saved report definitions and their runs for a month, read
// through the areas that own the records, and the report's PDF through the PDF factory.
class ReportsData : public QObject {
    Q_OBJECT
public:
    ReportsData(FirestoreManager &store, OrdersData &orders, ShippingData &shipping, ProductsData &products,
        QObject *parent = nullptr);

    Session &session() const;
    // The signed-in team's id; empty until it is loaded.
    QString teamId() const;
    // The team's brands, active or not: the brand conditions' choices.
    QList<Brand> brands() const;

    Result<reportdefinitions::Listing> fetchReportFilters();
    Result<void> saveReportFilter(const ReportFilter &filter);
    Result<void> deleteReportFilter(const ReportFilter &filter);

    Result<ReportQueries::Run> fetchReportRecords(const ReportFilter &filter, const QString &fiscalMonth);

    struct ReportFile {
        QString path;
        // The documents left out because they did not decode.
        QStringList problems;
    };
    // The month's records laid out as the report's PDF. Otherwise the read's or the write's error,
    // whose message says why in the user's words (the technical one goes to the log).
    // The month is read a page at a turn of the event loop and the PDF laid out and written on a
    // worker, so the screen that waits stays live. `stop` is asked between the pieces of the work (on
    // the main thread and on the worker): true when nobody waits any more, and the work ends with
    // Cancelled, leaving no file.
    QCoro::Task<Result<ReportFile>> makeReport(
        ReportFilter filter, QString fiscalMonth, std::function<bool()> stop = nullptr);
    // Where the PDFs go; the program's private temporary folder unless set (tests).
    void setPdfFolder(const QString &folder) { m_folder = folder; }
    // Tests: called at every check of `stop` while a report is made, on whichever thread checks.
    void setStopProbe(std::function<void()> probe) { m_probe = std::move(probe); }

Q_SIGNALS:
    // The team's definitions were written or deleted here.
    void definitionsChanged();

private:
    FirestoreManager &m_store;
    ProductsData &m_products;
    ReportQueries m_queries;
    QString m_folder;
    std::function<void()> m_probe;
};
