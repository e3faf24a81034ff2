/*
 * Two read-only Qt models that turn finished dashboard values into cell texts. MonthlyFinanceModel
 * is a table with a row per month; DrillDownModel is a list whose rows are line items, shipments
 * or clients, depending on the module in the stored DrillDown. Both take their whole content
 * through one setter that resets the model, and keep their own copy, so later changes in the store
 * show up only after the setter is called again. Amounts, dates and day counts are formatted on
 * request in data(), with the currency and clock that came with the content.
 */
#include "dashboard/data/dashboardmodels.h"

#include "dashboard/data/overviewrules.h"
#include "finance/data/financerules.h"
#include "model/dates.h"
#include "model/moneyformat.h"
#include "orders/data/orderrecordsmodel.h"

void MonthlyFinanceModel::setMonths(const QList<MonthlyFisycalSummary> &months, qint64 precision)
{
    // A reset makes views drop their selection and persistent indexes, so equal content is not set
    // again. The precision is compared too, because it changes the amounts' text even when the
    // months are the same.
    if (m_months == months && m_precision == precision) return;
    beginResetModel();
    m_months = months;
    m_precision = precision;
    endResetModel();
}

int MonthlyFinanceModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells of a flat table have no children; Qt expects 0 there.
    return parent.isValid() ? 0 : int(m_months.size());
}

int MonthlyFinanceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MonthlyFinanceModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, so the row passed to at() lies within
    // m_months.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MonthlyFisycalSummary &month = m_months.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // Worked out inside this case so that alignment and month lookups do not pay for it.
        const FinanceFigures figures = financeFigures(month);
        switch (Column(index.column())) {
        case YearColumn:
            // Two-digit year: "202403" is cut to "2024", then to "24".
            return month.fisycalMonth.left(4).right(2);
        case MonthColumn:
            return month.fisycalMonth.right(2);
        case InColumn:
            return overviewAmountText(figures.totalIn, m_precision);
        case OutColumn:
            return overviewAmountText(figures.totalOut, m_precision);
        case NetColumn:
            return overviewAmountText(figures.net, m_precision);
        // The number of columns, not a column; it is named so that the switch covers the whole
        // enum, and it falls to the empty value below.
        case ColumnCount:
            break;
        }
        return {};
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    // The full "yyyyMM" key, the same from any column of the row, since the year and month cells
    // show only parts of it.
    case MonthRole:
        return month.fisycalMonth;
    default:
        return {};
    }
}

QVariant MonthlyFinanceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    static const char *const titles[] = {"年", "月", "总入", "总出", "净值"};
    // The titles stand in the order of Column. A new column needs its title at the same place, or
    // the bounds check, which goes by ColumnCount, would let the index run past the array.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

// Resets without comparing, unlike setMonths(). Type and records are replaced together inside the
// reset, because the type decides which list the rows come from.
void DrillDownModel::setDrillDown(const DrillDown &drillDown)
{
    beginResetModel();
    m_drillDown = drillDown;
    endResetModel();
}

// The one place that maps a module to its list. rowCount() and data() both ask it, so the count
// and the row lookup refer to the same list; a module added to the enum falls to clients unless it
// gets a case here.
DrillDownModel::RowKind DrillDownModel::rowKind() const
{
    switch (m_drillDown.type) {
    case indexModuleType::ODorder:
    case indexModuleType::ODpurchase:
        return RowKind::LineItem;
    case indexModuleType::shippingCost:
        return RowKind::Shipment;
    case indexModuleType::MVC:
    case indexModuleType::deposit:
        break;
    }
    return RowKind::Client;
}

int DrillDownModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) return 0;
    switch (rowKind()) {
    case RowKind::LineItem:
        return int(m_drillDown.records.LineItemList.size());
    case RowKind::Shipment:
        return int(m_drillDown.records.shippingList.size());
    case RowKind::Client:
        break;
    }
    return int(m_drillDown.clients.size());
}

QVariant DrillDownModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    switch (rowKind()) {
    case RowKind::LineItem:
        return lineItemData(m_drillDown.records.LineItemList.at(index.row()), role);
    case RowKind::Shipment:
        return shipmentData(m_drillDown.records.shippingList.at(index.row()), role);
    case RowKind::Client:
        break;
    }
    return clientData(m_drillDown.clients.at(index.row()), role);
}

QVariant DrillDownModel::lineItemData(const OrderLineItem &item, int role) const
{
    const OrderRecordTexts texts = orderRecordTexts(item, false, m_drillDown.currency);
    const LineItemRowAmounts amounts = lineItemRowAmounts(item, m_drillDown.currency);
    switch (role) {
    case IdRole:
        return item.id;
    case OpenIdRole:
        return item.bindOrder;
    case ImageRole:
        return item.image;
    case DateRole:
        return texts.date;
    case StatusRole:
        return texts.status;
    case Qt::DisplayRole:
    case TitleRole:
        return texts.title;
    case DetailRole:
        // The piece count follows the detail because cost and price below are for the whole
        // quantity, not for one piece.
        return texts.detail + QLatin1Char(' ') + amounts.pieces;
    case CostRole:
        return amounts.cost;
    case PriceRole:
        return amounts.sale;
    case DaysRole:
        // Counted against the page's own clock, so the number stands still while the page is
        // shown: 200000 seconds of age read "2天".
        return QString::number(elapsedDays(item.timeStamp, m_drillDown.now)) + QStringLiteral("天");
    default:
        return {};
    }
}

QVariant DrillDownModel::shipmentData(const Shipping &shipping, int role) const
{
    const AppCurrency &currency = m_drillDown.currency;
    switch (role) {
    case IdRole:
    case OpenIdRole:
        return shipping.id;
    case ImagesRole: {
        QStringList images;
        // One entry per line item, empty addresses included, so the list is as long as the
        // shipment's line items.
        for (const OrderLineItem &item : shipping.lineItemsData)
            images.append(item.image);
        return images;
    }
    case Qt::DisplayRole:
    case DateRole:
        return shortDateString(shipping.shippingDate);
    case StatusRole:
        return shipping.status;
    case FreightRole:
        return balanceText(currency, shipping.shippingCost);
    case UnapportionedRole:
        return balanceText(currency, unapportionedFreight(shipping));
    default:
        return {};
    }
}

QVariant DrillDownModel::clientData(const Client &client, int role) const
{
    const AppCurrency &currency = m_drillDown.currency;
    switch (role) {
    case IdRole:
    case OpenIdRole:
        return client.id;
    case Qt::DisplayRole:
    case TitleRole:
        return QString::number(client.clientId) + QLatin1Char(' ') + client.name;
    case DetailRole: {
        const QString level = client.level.toUpper();
        // The city comes from the first address. With city "Hangzhou" and level "vip" the text is
        // "Hangzhou VIP"; without an address it is "VIP".
        return client.address.isEmpty() ? level : client.address.first().city + QLatin1Char(' ') + level;
    }
    case OrdersRole:
        return QString::number(client.totalOrder);
    case TotalRole:
        return balanceText(currency, client.totalSale);
    case CashRole:
        // A client without a deposit summary reads as an amount of zero, not as a blank; the
        // credit below follows the same rule.
        return QStringLiteral("储值：")
            + balanceText(
                currency, Decimal(client.clientDepositSummary ? client.clientDepositSummary->cash : 0));
    case CreditRole:
        return QStringLiteral("赠金：")
            + balanceText(currency,
                Decimal(client.clientDepositSummary ? client.clientDepositSummary->storeCredit : 0));
    case LastMonthRole: {
        // Sales records are filled in for the top-clients module alone, so the other modules give
        // no value here.
        if (m_drillDown.type != indexModuleType::MVC) return {};
        // Matched by id, since clients missing from the book have no row and positions in the two
        // lists can differ. A record without a figure for the month gives a zero amount, while no
        // record at all gives the bare symbol.
        for (const ClientFinance &finance : m_drillDown.clientData) {
            if (finance.id == client.id)
                return balanceText(
                    currency, clientMonthSale(finance, m_drillDown.lastMonth, m_drillDown.sumYear));
        }
        return currency.balance;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DrillDownModel::roleNames() const
{
    // Starts from the base class's names so that the standard ones such as "display" stay
    // available. A role missing from this table cannot be reached by name from QML.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{IdRole, "id"}, {OpenIdRole, "openId"}, {ImageRole, "image"}, {ImagesRole, "images"},
        {DateRole, "date"}, {StatusRole, "status"}, {TitleRole, "title"}, {DetailRole, "detail"},
        {CostRole, "cost"}, {PriceRole, "price"}, {DaysRole, "days"}, {FreightRole, "freight"},
        {UnapportionedRole, "unapportioned"}, {OrdersRole, "orders"}, {TotalRole, "total"},
        {CashRole, "cash"}, {CreditRole, "credit"}, {LastMonthRole, "lastMonth"}});
    return names;
}

#include "moc_dashboardmodels.cpp"
