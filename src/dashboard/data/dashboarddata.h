#pragma once

#include "dashboard/data/cardrules.h"
#include "dashboard/data/dashboardmodels.h"
#include "dashboard/data/overviewrules.h"
#include "model/accountrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"
#include "store/relaterecords.h"

#include <QList>
#include <QObject>

class AlertCountKeeper;
class ClientsData;
class DepositPoolKeeper;
class FinanceData;
class FirestoreManager;
class UserModel;

// The signed-in user's dashboard switches and day limits, as the settings store them.
IndexMoudulePref dashboardPreference(const UserModel &user);

// The home overview's data: the month's figures and the thirteen months before, the alerts over the
// store's open-record pools, the client insights over the client book, and each drill-down, all with
// the signed-in user's switches and the store's clock. Everything is read when asked; `changed` says
// that something it reads from has moved.
class DashboardData : public QObject {
    Q_OBJECT
public:
    DashboardData(
        FirestoreManager &store, FinanceData &finance, ClientsData &clients, QObject *parent = nullptr);

    IndexMoudulePref preference() const;
    const AppCurrency &currency() const;
    // Today's fiscal month "yyyyMM" and the one before it.
    QString currentMonth() const;
    QString lastMonth() const;

    // The month and the twelve before it, newest first; empty while the team has no figures.
    QList<MonthlyFisycalSummary> recentMonths() const;
    OverviewTiles tiles() const;

    ProductiveAlertCounts productiveAlertCounts() const;
    ClientInsights clientInsights() const;
    DrillDown drillDown(indexModuleType module, const QList<ClientFinance> &clientData) const;

    RelateRecords dashboardModuleRecords(indexModuleType module) const;
    QList<OrderLineItem> overdueLineItems(const QList<OrderLineItem> &items) const;
    QList<OrderLineItem> overduePurchaseLineItems(const QList<OrderLineItem> &items) const;

    // True the first time it is asked after a team was made in this run: the welcome shows once.
    bool takeNewTeamWelcome();
    void checkTeamSchemaVersion();

Q_SIGNALS:
    void changed();
    // What the productivity alerts read from moved (the open line items and shipments, the user's
    // switches): a part of `changed`, so a client's change leaves the alerts alone.
    void alertsChanged();
    // What the client insights read from moved (a client's stored value, the sales records, the
    // user's switches, the team's currency): a client's other fields and the pools leave them alone.
    void clientInsightsChanged();

private:
    FirestoreManager &m_store;
    FinanceData &m_finance;
    ClientsData &m_clients;
    DepositPoolKeeper *m_deposits;
    AlertCountKeeper *m_alertCounts;
    // Last month's top clients as last chosen, and the month and sales records they were chosen
    // from: chosen again only when one of those changed.
    struct TopClients {
        bool chosen = false;
        QString month;
        int sumYear = 0;
        QList<ClientFinance> clients;
    };
    mutable TopClients m_topClients;
    bool m_welcomeShown = false;
};
