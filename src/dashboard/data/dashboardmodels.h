#pragma once

#include "dashboard/data/drilldownrules.h"
#include "model/enums.h"
#include "model/financerecords.h"
#include "store/relaterecords.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>

// The thirteen months of the overview's table, newest first: year, month, total in, total out and
// net value, the figures at the team's precision.
class MonthlyFinanceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { YearColumn, MonthColumn, InColumn, OutColumn, NetColumn, ColumnCount };
    enum Role { MonthRole = Qt::UserRole + 1 /**< the row's fiscal month "yyyyMM" */ };

    using QAbstractTableModel::QAbstractTableModel;

    void setMonths(const QList<MonthlyFisycalSummary> &months, qint64 precision);
    const QList<MonthlyFisycalSummary> &months() const { return m_months; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<MonthlyFisycalSummary> m_months;
    qint64 m_precision = 2;
};

// What a drill-down shows: its module, the header's cells and the records behind it.
struct DrillDown {
    indexModuleType type = indexModuleType::ODorder;
    QList<SpecCell> spec;
    RelateRecords records;
    // The clients of the two client modules, in row order.
    QList<Client> clients;
    // The sales records handed over with the top clients.
    QList<ClientFinance> clientData;
    // Last month and the year the sales records' `thisYear` stands for.
    QString lastMonth;
    int sumYear = 0;
    AppCurrency currency;
    qint64 now = 0;
};

// The rows of one drill-down: line items, shipments or clients, as the module lists them. Each row
// gives the id of the page it opens (the line item's order, the shipment, the client).
class DrillDownModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, /**< the row's record id */
        OpenIdRole, /**< the order, shipment or client the row opens */
        ImageRole, /**< a line item's picture address */
        ImagesRole, /**< a shipment's line items' picture addresses */
        DateRole,
        StatusRole,
        TitleRole,
        DetailRole,
        CostRole,
        PriceRole,
        DaysRole, /**< "N天" since the line item was made */
        FreightRole,
        UnapportionedRole,
        OrdersRole,
        TotalRole,
        CashRole,
        CreditRole,
        LastMonthRole, /**< MVC: the client's sales of last month, the symbol alone when unknown */
    };
    enum class RowKind { LineItem, Shipment, Client };

    using QAbstractListModel::QAbstractListModel;

    void setDrillDown(const DrillDown &drillDown);
    const DrillDown &drillDown() const { return m_drillDown; }
    RowKind rowKind() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QVariant lineItemData(const OrderLineItem &item, int role) const;
    QVariant shipmentData(const Shipping &shipping, int role) const;
    QVariant clientData(const Client &client, int role) const;

    DrillDown m_drillDown;
};
