/*
 * Holds a team's finance figures, month ledger and exchange rates, and announces their changes.
 * Data starts from the local cache, then arrives through document listeners in the SDK network
 * mode or single client requests otherwise; both routes end in the same apply methods, which
 * publish first and cache afterwards. The sales summaries are derived from the aggregate, so they
 * are recomputed after it changes. Ledger reads and writes go to the entry store and are turned
 * away without a team or in the demo. A load counter shared by the month fetch and the team reset
 * decides whether a fetched list may still be published.
 */
#include "finance/data/financemodel.h"

#include "backend/vemorclient.h"
#include "finance/data/entrystore.h"
#include "finance/data/financerules.h"
#include "finance/data/ratequotes.h"
#include "model/coding.h"
#include "model/dates.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/fiscalmonth.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"
#include "store/schemarepair.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <algorithm>

namespace {

const QString kYuan = QStringLiteral("¥");

// The quotes are followed only for a team that keeps its books in yuan and buys in another currency.
bool followsRates(const AppTeam &team)
{
    const AppCurrency &symbols = team.preference.CurrencySymbol;
    // Both conditions are needed: books in ¥ with purchases in $ follow the quotes, while
    // purchases in ¥ need no conversion.
    return symbols.balance == kYuan && symbols.purchase != kYuan;
}

} // namespace

FinanceModel::FinanceModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // The members are filled directly, without the setters, so construction emits no signals.
    // Cached text that does not parse yields an empty object and counts as no cache.
    const QByteArray cached = m_context.cache->value(QStringLiteral("financeData")).toByteArray();
    if (!cached.isEmpty()) m_financeData = QJsonDocument::fromJson(cached).object();
    // Must follow the line above, since the summaries are computed from m_financeData.
    if (!m_financeData.isEmpty()) m_salesData.last12Months = recentMonthSummaries(currentFiscalMonthString());
    if (const auto rates = m_context.cache->getCodableArray<CurrencyRate>(QStringLiteral("rateData")))
        m_ratesData = *rates;
}

void FinanceModel::setFinanceData(const QJsonObject &data)
{
    // A snapshot that repeats the known figures stops here, so views are not refreshed for
    // nothing.
    if (m_financeData == data) return;
    m_financeData = data;
    Q_EMIT financeDataChanged();
    Q_EMIT changed();
}

void FinanceModel::setTransactionList(const QList<Transaction> &transactions)
{
    if (m_transactionList == transactions) return;
    m_transactionList = transactions;
    Q_EMIT transactionListChanged();
    Q_EMIT changed();
}

void FinanceModel::setRatesData(const QList<CurrencyRate> &rates)
{
    if (m_ratesData == rates) return;
    m_ratesData = rates;
    Q_EMIT ratesDataChanged();
    Q_EMIT changed();
}

void FinanceModel::setTeam(const AppTeam &team)
{
    // Stored first, because both refreshes read the team id and currency from m_team.
    m_team = team;
    refreshFinanceData();
    if (!followsRates(m_team)) return;
    if (m_context.isSDKNetworkMode())
        m_ratesListener = startRateListener();
    else
        refreshRates();
}

std::optional<docdb::ListenerRegistration> FinanceModel::startRateListener()
{
    // Removed before the checks below, so a currency without a code also ends the previous
    // subscription. The caller has to store the returned registration in m_ratesListener, as that
    // is where removal looks for it.
    removeRatesListener();
    const QString code = rates::rateCode(m_team.preference.CurrencySymbol.purchase);
    const QString path = docpath::rate(code);
    // A currency without a code has no document to follow.
    if (code.isEmpty() || path.isEmpty() || !m_context.db) return std::nullopt;
    return m_context.db->document(path).addSnapshotListener(
        this, [this](const docdb::DocumentSnapshot &snapshot, const Error &error) {
            // A listener error leaves the present quotes in place.
            if (error.code != ErrorCode::Ok) return;
            applyRates(snapshot);
        });
}

void FinanceModel::applyRates(const docdb::DocumentSnapshot &snapshot)
{
    applyRateDocument(snapshot.exists() ? std::optional<QJsonObject>(snapshot.data()) : std::nullopt);
}

// The listener and the api request meet here. A missing or undecodable document is logged and
// leaves both the published quotes and their cached copy as they were.
void FinanceModel::applyRateDocument(const std::optional<QJsonObject> &document)
{
    if (!document) {
        qWarning().noquote() << "rateerror no rate document";
        return;
    }
    const Result<CurrencyRateDocFile> file = fromJson<CurrencyRateDocFile>(*document);
    if (!file) {
        qWarning().noquote() << "rateerror " + file.error().message;
        return;
    }
    setRatesData(file->data);
    m_context.cache->setCodableArray(QStringLiteral("rateData"), m_ratesData);
}

QCoro::Task<void> FinanceModel::refreshRates()
{
    const QString code = rates::rateCode(m_team.preference.CurrencySymbol.purchase);
    if (code.isEmpty() || !m_context.client) co_return;
    // The model may be destroyed while the request is pending, so the members may be touched after
    // the wait only if this pointer is still set.
    QPointer<FinanceModel> self(this);
    const std::optional<QJsonObject> reply = co_await m_context.client->fetchRates(code);
    // No backend, or no answer: the cached quotes stay.
    if (!self || !reply) co_return;
    applyRateDocument(reply);
}

QCoro::Task<void> FinanceModel::refreshFinanceData()
{
    const QString teamId = m_team.id;
    if (m_context.isSDKNetworkMode()) {
        // The old listener goes before the path is checked, so a refresh without a team leaves
        // none running for the previous one.
        removeFinanceDataListener();
        const QString path = docpath::finance(teamId);
        // No team yet: no document to follow.
        if (teamId.isEmpty() || path.isEmpty() || !m_context.db) co_return;
        m_financeDataListener = m_context.db->document(path).addSnapshotListener(
            this, [this](const docdb::DocumentSnapshot &snapshot, const Error &error) {
                if (error.code != ErrorCode::Ok) {
                    qWarning().noquote() << "Error fetching document: " + error.message;
                    return;
                }
                // A document that does not exist counts as empty figures, which clears what was
                // shown.
                const QJsonObject data = snapshot.exists() ? snapshot.data() : QJsonObject();
                // Stored aggregates without a teamId field get it added. The merge leaves the
                // document's other fields alone, and the demo team is left out so that nothing is
                // written for it.
                if (!data.contains(QStringLiteral("teamId")) && !m_team.id.isEmpty()
                    && m_team.id != DemoData::demoId) {
                    // The next snapshot carries it; a failure only leaves the field missing.
                    (void)m_context.db->document(snapshot.path())
                        .set({{QStringLiteral("teamId"), m_team.id}}, docdb::SetOptions::merge());
                }
                applyFinanceData(data);
            });
        co_return;
    }
    if (!m_context.client) co_return;
    QPointer<FinanceModel> self(this);
    const std::optional<QJsonObject> reply = co_await m_context.client->fetchFinance();
    if (!self || !reply) co_return;
    applyFinanceData(*reply);
}

// The aggregate is set before the summaries are derived from it. A slot on financeDataChanged
// therefore still sees the previous salesData; salesDataChanged tells when the new summaries are
// in place.
void FinanceModel::applyFinanceData(const QJsonObject &data)
{
    setFinanceData(data);
    publishSalesData();
    // The closure copies the figures and does not capture the model, so a delayed write stores the
    // data of this call even if the model has moved on.
    const auto write = [cache = m_context.cache, data] {
        cache->setValue(QStringLiteral("financeData"), QJsonDocument(data).toJson(QJsonDocument::Compact));
    };
    if (m_cacheWriter)
        m_cacheWriter->schedule(QStringLiteral("financeData"), write);
    else
        write();
}

void FinanceModel::publishSalesData()
{
    SalesData sales;
    // Without an aggregate the list stays empty, instead of holding thirteen months of zeros.
    if (!m_financeData.isEmpty()) {
        sales.last12Months = recentMonthSummaries(currentFiscalMonthString());
        sortMonthlySummariesNewestFirst(sales.last12Months);
    }
    if (sales == m_salesData) return;
    m_salesData = sales;
    Q_EMIT salesDataChanged();
}

void FinanceModel::clearTeam()
{
    // Listeners are dropped first so that no late snapshot refills what is cleared below.
    removeFinanceDataListener();
    removeRatesListener();
    m_team = AppTeam {};
    // Invalidates a month load under way: one that started as number 4 finds 5 here and leaves the
    // list alone.
    ++m_monthLoads;
    m_transactionMonth.clear();
    setFinanceData({});
    setTransactionList({});
    publishSalesData();
}

void FinanceModel::showDemo(
    const AppTeam &team, const QJsonObject &figures, const QList<Transaction> &entries)
{
    // Clearing first removes the listeners, which could otherwise overwrite the sample figures,
    // and retires pending month loads.
    clearTeam();
    m_team = team;
    setFinanceData(figures);
    setTransactionList(entries);
    publishSalesData();
}

namespace {

QJsonObject yearMap(const QJsonObject &aggregate, const QString &fiscalMonth)
{
    // The first four characters of the month are the year key; a year that is absent gives an
    // empty object.
    return aggregate.value(fiscalMonth.left(4)).toObject();
}

} // namespace

MonthlyFisycalSummary FinanceModel::monthlySummary(const QString &fiscalMonth) const
{
    return summaryFromAggregate(m_financeData, fiscalMonth);
}

Decimal FinanceModel::financeValue(const QString &key, const QString &fiscalMonth) const
{
    // For March 2024 this reads "2024", then the key, then "03". A level that is missing becomes
    // an empty object, so the lookup falls through to the default amount, as does NaN.
    const QJsonValue value
        = yearMap(m_financeData, fiscalMonth).value(key).toObject().value(fiscalMonth.right(2));
    const std::optional<Decimal> amount = Decimal::fromJson(value);
    return amount && !amount->isNaN() ? *amount : Decimal();
}

QList<MonthlyFisycalSummary> FinanceModel::recentMonthSummaries(const QString &fiscalMonth) const
{
    QList<MonthlyFisycalSummary> months;
    QString month = fiscalMonth;
    // Thirteen steps include the starting month: from March 2024 the list runs back to March 2023,
    // which gives the same month a year earlier for comparison.
    for (int i = 0; i < 13; ++i) {
        months.append(monthlySummary(month));
        month = shiftFiscalMonth(MonthDirection::back, month);
    }
    return months;
}

namespace {

// Why an entry cannot be written or deleted, in the user's words; none when it can.
std::optional<Error> ledgerRefusal(const AppTeam &team, bool hasDatabase, const QString &demoText)
{
    // Tested before the database, so the demo user gets the demo text even when no database is
    // present.
    if (team.id == DemoData::demoId) return Error {ErrorCode::PermissionDenied, demoText};
    if (team.id.isEmpty() || !hasDatabase)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("未加入团队，无法记账")};
    return std::nullopt;
}

} // namespace

Result<void> FinanceModel::addTransaction(const Transaction &entry)
{
    // Passing this check also guarantees that the database pointer dereferenced below is set. The
    // write does not touch transactionList; an added entry shows up there once the month is
    // fetched again.
    if (const auto refused
        = ledgerRefusal(m_team, m_context.db != nullptr, QStringLiteral("演示数据不可保存")))
        return *refused;
    const Result<void> written = entrystore::write(*m_context.db, m_team.id, entry);
    if (!written)
        qWarning().noquote() << "Error adding transaction: " + written.error().message;
    else
        qDebug() << "transaction added";
    return written;
}

Result<void> FinanceModel::deleteTransaction(const QString &entryId)
{
    if (const auto refused
        = ledgerRefusal(m_team, m_context.db != nullptr, QStringLiteral("演示数据不可删除")))
        return *refused;
    const Result<void> removed = entrystore::remove(*m_context.db, m_team.id, entryId);
    if (!removed) qWarning().noquote() << "Error deleting transaction: " + removed.error().message;
    return removed;
}

QCoro::Task<void> FinanceModel::fetchMonthTransactions(QString fiscalMonth)
{
    // The demo's ledger is its own list; nothing stored belongs to it.
    if (m_team.id.isEmpty() || m_team.id == DemoData::demoId || !m_context.db) co_return;
    // Each load takes the next number, and only the holder of the latest one may publish.
    const quint64 load = ++m_monthLoads;
    DecodeFailure why;
    const Result<QList<Transaction>> entries = entrystore::month(*m_context.db, m_team.id, fiscalMonth, &why);
    // A later load owns the list now.
    if (load != m_monthLoads) co_return;
    if (!entries) {
        qWarning().noquote() << entries.error().message;
        // The decode details filled in by the read are handed to the schema repair; the list and
        // its month stay unchanged.
        if (m_context.repair) m_context.repair->handleDecodeError(m_team, why, FeatureType::finance);
        co_return;
    }
    // Set before the list, so slots on transactionListChanged read the matching month. If both
    // months have equal lists, such as two empty ones, the month changes without a signal.
    m_transactionMonth = fiscalMonth;
    setTransactionList(*entries);
}

QCoro::Task<QList<Transaction>> FinanceModel::fetchTransactionsById(QStringList ids)
{
    if (!m_context.db || m_team.id.isEmpty() || m_team.id == DemoData::demoId) co_return {};
    co_return entrystore::byId(*m_context.db, m_team.id, ids);
}

void FinanceModel::removeFinanceDataListener()
{
    // Resetting after removal makes repeated calls harmless.
    if (m_financeDataListener) m_financeDataListener->remove();
    m_financeDataListener.reset();
}

void FinanceModel::removeRatesListener()
{
    if (m_ratesListener) m_ratesListener->remove();
    m_ratesListener.reset();
}

#include "moc_financemodel.cpp"
