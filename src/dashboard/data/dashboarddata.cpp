/*
 * Gathers the dashboard's figures from the store, the finance data and the client book, reading
 * the user's switches and the store's clock when a getter is called. Two child keepers supply the
 * alert counts and the stored-value pool, and last month's top clients are cached in this object.
 * The constructor's connections turn the sources' signals into three coarser ones, so a listener
 * can follow just the part it shows. Those signals carry no data, so the listener calls the
 * getters again. drillDown() gathers records, currency, clock and header cells into one value that
 * DrillDownModel can show without coming back here.
 */
#include "dashboard/data/dashboarddata.h"

#include "accounts/data/teamcreation.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "dashboard/data/alertcountkeeper.h"
#include "dashboard/data/dashboardalerts.h"
#include "dashboard/data/depositpoolkeeper.h"
#include "finance/data/financedata.h"
#include "model/dates.h"
#include "model/fiscalmonth.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"
#include "store/usermodel.h"

IndexMoudulePref dashboardPreference(const UserModel &user)
{
    return user.currentUser().preference.indexModule;
}

// The keepers are children of this object and go with it. The three sources are held by reference,
// and the deposit keeper refers to the client list model as well, so they must outlive this
// object.
DashboardData::DashboardData(
    FirestoreManager &store, FinanceData &finance, ClientsData &clients, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_finance(finance)
    , m_clients(clients)
    , m_deposits(new DepositPoolKeeper(*clients.model().clientListModel(), this))
    , m_alertCounts(
          new AlertCountKeeper(*store.activeOrderItemPoolModel(), *store.activeShippingPoolModel(), this))
{
    for (auto signal :
        {&FirestoreManager::activeOrderItemPoolChanged, &FirestoreManager::activeShippingPoolChanged})
        connect(&store, signal, this, &DashboardData::alertsChanged);
    connect(store.user(), &UserModel::currentUserChanged, this, &DashboardData::alertsChanged);
    // Forwarding makes a pool or user change reach `changed` through alertsChanged, so those
    // sources need no direct connection to it.
    connect(this, &DashboardData::alertsChanged, this, &DashboardData::changed);
    connect(store.team(), &TeamModel::teamChanged, this, &DashboardData::changed);
    connect(finance.model(), &FinanceModel::financeDataChanged, this, &DashboardData::changed);
    connect(&clients.model(), &ClientModel::clientListChanged, this, &DashboardData::changed);
    connect(&clients.model(), &ClientModel::clientSumDataChanged, this, &DashboardData::changed);

    connect(m_deposits, &DepositPoolKeeper::changed, this, &DashboardData::clientInsightsChanged);
    // The flag is cleared before the signal goes out, so a listener that calls clientInsights() at
    // once gets a new choice and not the cached one.
    connect(&clients.model(), &ClientModel::clientSumDataChanged, this, [this] {
        m_topClients.chosen = false;
        Q_EMIT clientInsightsChanged();
    });
    connect(store.user(), &UserModel::currentUserChanged, this, &DashboardData::clientInsightsChanged);
    connect(store.team(), &TeamModel::teamChanged, this, &DashboardData::clientInsightsChanged);
}

IndexMoudulePref DashboardData::preference() const
{
    return dashboardPreference(*m_store.user());
}

// Hands out a reference; drillDown() copies the currency into its page, which then keeps its own.
const AppCurrency &DashboardData::currency() const
{
    return m_store.team()->team().preference.CurrencySymbol;
}

QString DashboardData::currentMonth() const
{
    return fiscalMonthString(m_store.now());
}

// Steps back across the year's end too: while the current month is "202401" this gives "202312".
QString DashboardData::lastMonth() const
{
    return shiftFiscalMonth(MonthDirection::back, currentMonth());
}

QList<MonthlyFisycalSummary> DashboardData::recentMonths() const
{
    const FinanceModel &model = *m_finance.model();
    if (model.financeData().isEmpty()) return {};
    // Counted from today rather than from when the figures arrived, so a run into a new month moves on.
    return model.recentMonthSummaries(currentMonth());
}

OverviewTiles DashboardData::tiles() const
{
    return overviewTiles(recentMonths(), currentMonth());
}

// The clock goes in with each call because a line item becomes overdue by time passing alone, and
// no connection in the constructor follows the clock.
ProductiveAlertCounts DashboardData::productiveAlertCounts() const
{
    return m_alertCounts->counts(preference(), m_store.now());
}

ClientInsights DashboardData::clientInsights() const
{
    const ClientModel &clients = m_clients.model();
    const DepositPool pool = m_deposits->pool();
    ClientInsights insights;
    insights.cash = pool.cash;
    insights.cashClients = pool.cashClients;
    // With the switch off the top list stays empty, and the cached choice is left as it is for
    // when the switch comes back on.
    if (preference().mvcOn) {
        const QString month = lastMonth();
        TopClients &top = m_topClients;
        // The month is part of the key because it moves without a signal: when the current month
        // goes from "202403" to "202404", last month becomes "202403" and the choice made for
        // "202402" no longer matches.
        if (!top.chosen || top.month != month || top.sumYear != clients.clientSumYear()) {
            top.chosen = true;
            top.month = month;
            top.sumYear = clients.clientSumYear();
            top.clients = topClientsOfMonth(clients.clientSumData(), month, top.sumYear);
        }
        insights.topClient = top.clients;
    }
    return insights;
}

DrillDown DashboardData::drillDown(indexModuleType module, const QList<ClientFinance> &clientData) const
{
    const ClientModel &clients = m_clients.model();
    DrillDown page;
    page.type = module;
    page.currency = currency();
    page.now = m_store.now();
    page.lastMonth = lastMonth();
    page.sumYear = clients.clientSumYear();
    // Stays empty for the two client modules, whose rows come from page.clients, and for a module
    // the user switched off.
    page.records = dashboardModuleRecords(module);
    const IndexMoudulePref pref = preference();
    switch (module) {
    case indexModuleType::ODorder:
        page.spec = lineItemSpec(page.records.LineItemList, page.currency, pref.overdueOrderDay);
        break;
    case indexModuleType::ODpurchase:
        page.spec = lineItemSpec(page.records.LineItemList, page.currency, pref.overueOrderPurchaseDay);
        break;
    case indexModuleType::shippingCost:
        page.spec = shippingSpec(page.records.shippingList, page.currency);
        break;
    case indexModuleType::MVC: {
        page.clientData = clientData;
        Decimal topSum;
        // Rows keep the order of clientData. The sale is added before the client is looked up, so
        // a client no longer in the book, seen here as an empty id, loses its row but still counts
        // in the header's sum.
        for (const ClientFinance &finance : clientData) {
            topSum += clientMonthSale(finance, page.lastMonth, page.sumYear);
            const Client client = clients.getClient(finance.id);
            if (!client.id.isEmpty()) page.clients.append(client);
        }
        // The team's total comes from the finance figures, not from the records handed in, which
        // cover just the top clients.
        const Decimal monthTotal
            = m_finance.model()->financeValue(QStringLiteral("orderSale"), page.lastMonth);
        page.spec = mvcSpec(monthTotal, topSum, page.currency);
        break;
    }
    case indexModuleType::deposit:
        // Rows are clients with cash, while the header's credit pool also counts clients who hold
        // store credit alone.
        page.clients = cashHolders(clients.clientList());
        page.spec = depositSpec(m_deposits->pool(), page.currency);
        break;
    }
    return page;
}

RelateRecords DashboardData::dashboardModuleRecords(indexModuleType module) const
{
    // The leading :: is needed: the member of the same name hides the free function inside the
    // class.
    return ::dashboardModuleRecords(
        module, preference(), m_store.activeOrderItemPool(), m_store.activeShippingPool(), m_store.now());
}

QList<OrderLineItem> DashboardData::overdueLineItems(const QList<OrderLineItem> &items) const
{
    return ::overdueLineItems(items, preference().overdueOrderDay, m_store.now());
}

QList<OrderLineItem> DashboardData::overduePurchaseLineItems(const QList<OrderLineItem> &items) const
{
    return ::overduePurchaseLineItems(items, preference().overueOrderPurchaseDay, m_store.now());
}

bool DashboardData::takeNewTeamWelcome()
{
    // Asking before a team exists does not use the welcome up, since the flag is set only after
    // both checks pass.
    if (m_welcomeShown || !teamJustCreated()) return false;
    m_welcomeShown = true;
    return true;
}

void DashboardData::checkTeamSchemaVersion()
{
    m_store.checkTeamSchemaVersion();
}

#include "moc_dashboarddata.cpp"
