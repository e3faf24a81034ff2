/*
 * Passes calls on saved report definitions to the store's database with the current team's id, and
 * makes a definition's PDF for one month. makeReport is a coroutine with three steps: create the
 * factory, read the records, then let the factory lay them out and write the file. The same stop
 * callback runs through the read and the writing. The object may be destroyed at each suspension,
 * so a QPointer is tested before members are used again.
 */
#include "reports/data/reportsdata.h"

#include "model/failurereason.h"
#include "orders/data/ordersdata.h"
#include "pdf/data/pdffactory.h"
#include "products/data/brandmodel.h"
#include "products/data/productsdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"
#include "store/session.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QPointer>

// The database and the object returned by products.product() are dereferenced here, so both must
// exist before construction.
ReportsData::ReportsData(FirestoreManager &store, OrdersData &orders, ShippingData &shipping,
    ProductsData &products, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_products(products)
    , m_queries(*store.db(), orders.operations(), shipping.operations(), *products.product())
{
}

Session &ReportsData::session() const
{
    return *m_store.session();
}

QString ReportsData::teamId() const
{
    return m_store.team()->team().id;
}

QList<Brand> ReportsData::brands() const
{
    return m_products.brand()->brandList();
}

Result<reportdefinitions::Listing> ReportsData::fetchReportFilters()
{
    return reportdefinitions::fetch(*m_store.db(), teamId());
}

Result<void> ReportsData::saveReportFilter(const ReportFilter &filter)
{
    const Result<void> saved = reportdefinitions::save(*m_store.db(), teamId(), filter);
    // Signalled only after a successful write; a failure reaches the caller through the result
    // alone.
    if (saved) Q_EMIT definitionsChanged();
    return saved;
}

Result<void> ReportsData::deleteReportFilter(const ReportFilter &filter)
{
    const Result<void> removed = reportdefinitions::remove(*m_store.db(), teamId(), filter.id);
    if (removed) Q_EMIT definitionsChanged();
    return removed;
}

Result<ReportQueries::Run> ReportsData::fetchReportRecords(
    const ReportFilter &filter, const QString &fiscalMonth)
{
    return m_queries.fetchReportRecords(filter, fiscalMonth, teamId());
}

QCoro::Task<Result<ReportsData::ReportFile>> ReportsData::makeReport(
    ReportFilter filter, QString fiscalMonth, std::function<bool()> stop)
{
    QPointer<ReportsData> self(this);
    if (m_probe) {
        // The closure copies the earlier stop before the variable is replaced, so it wraps that
        // callback instead of calling itself. An empty stop counts as "go on".
        stop = [stop, probe = m_probe] {
            probe();
            return stop && stop();
        };
    }
    const AppTeam team = m_store.team()->team();
    Session &session = *m_store.session();
    QCoro::Task<PdfFactory> making = PdfFactory::create(team, session.imageCache(), session.now());
    PdfFactory factory = co_await std::move(making);
    if (!self) co_return makeError(ErrorCode::Cancelled, QStringLiteral("closed"));
    ReportQueries::Pacing pacing;
    pacing.turnByTurn = true;
    // Also given up when the reports' data goes: the read resumes on later turns.
    pacing.stop = [stop, self] { return !self || (stop && stop()); };
    QCoro::Task<Result<ReportQueries::Run>> reading
        = m_queries.readReportRecords(filter, fiscalMonth, teamId(), pacing);
    Result<ReportQueries::Run> run = co_await std::move(reading);
    if (!run) {
        // A cancelled run is handed back as it is, with no warning logged and no rewording.
        if (run.error().code == ErrorCode::Cancelled) co_return run.error();
        qWarning().noquote() << "report: the month cannot be read:" << run.error().message;
        co_return Error {run.error().code, readFailureReason(run.error())};
    }
    if (!self) co_return makeError(ErrorCode::Cancelled, QStringLiteral("closed"));
    if (!m_folder.isEmpty()) factory.setFolder(m_folder);
    // This is the callback without the QPointer test, since the factory's worker calls it too.
    factory.setStop(stop);
    // Only the records are moved out of the run; its problems stay behind for the result below.
    QCoro::Task<Result<QString>> building
        = factory.makeReportPDF(std::move(run->records), filter, fiscalMonth);
    const Result<QString> file = co_await std::move(building);
    if (!file && file.error().code != ErrorCode::Cancelled) {
        qWarning().noquote() << "report: the PDF cannot be written:" << file.error().message;
        co_return Error {file.error().code, QStringLiteral("报表文件无法写入本机，请检查磁盘空间后重试")};
    }
    if (!file) co_return file.error();
    co_return ReportFile {*file, run->problems};
}

#include "moc_reportsdata.cpp"
