/*
 * Turns a list of line items into read-only rows of display text. The model keeps the items, the
 * category flag and the currency, and formats on demand: data() builds the texts afresh through
 * orderRecordTexts, so no formatted text is stored that could go stale. A new list resets the
 * model, while a changed flag or currency only announces that the existing rows now read
 * differently.
 */
#include "orders/data/orderrecordsmodel.h"

#include "model/dates.h"
#include "model/moneyformat.h"

OrderRecordTexts orderRecordTexts(const OrderLineItem &item, bool showCat, const AppCurrency &currency)
{
    OrderRecordTexts texts;
    texts.date = shortDateString(item.timeStamp);
    texts.status = item.status;
    // A space between brand and category, as between brand and season or description elsewhere.
    texts.title
        = showCat && !item.sizeType.isEmpty() ? item.brand + QLatin1Char(' ') + item.sizeType : item.brand;
    texts.detail = item.description + QLatin1Char(' ') + item.size;
    // Cost and price carry separate symbols, purchase for what is paid and balance for the sale,
    // but share one precision.
    texts.cost = currency.purchase + QLatin1Char(' ') + moneyAmountText(item.unitCost, currency.percition);
    texts.price = currency.balance + QLatin1Char(' ') + moneyAmountText(item.unitPrice, currency.percition);
    return texts;
}

OrderRecordsModel::OrderRecordsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void OrderRecordsModel::setLineItems(const QList<OrderLineItem> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

void OrderRecordsModel::setShowCat(bool showCat)
{
    if (showCat == m_showCat) return;
    m_showCat = showCat;
    allChanged();
}

void OrderRecordsModel::setCurrency(const AppCurrency &currency)
{
    if (currency == m_currency) return;
    m_currency = currency;
    allChanged();
}

void OrderRecordsModel::allChanged()
{
    // An empty model has no valid first or last index to name. With three rows the range runs from
    // 0 to 2, and as no roles are given, views treat all of them as changed.
    if (!m_items.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
}

int OrderRecordsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant OrderRecordsModel::data(const QModelIndex &index, int role) const
{
    // Also turns away rows past the end, which keeps the at() below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const OrderLineItem &item = m_items.at(index.row());
    // The id and picture address are answered before any money or date is formatted.
    if (role == IdRole) return item.id;
    if (role == ImageRole) return item.image;
    const OrderRecordTexts texts = orderRecordTexts(item, m_showCat, m_currency);
    switch (role) {
    case Qt::DisplayRole:
        return texts.title + QLatin1Char(' ') + texts.detail;
    case DateRole:
        return texts.date;
    case StatusRole:
        return texts.status;
    case TitleRole:
        return texts.title;
    case DetailRole:
        return texts.detail;
    case CostRole:
        return texts.cost;
    case PriceRole:
        return texts.price;
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderRecordsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    const std::pair<int, const char *> own[] {{IdRole, "id"}, {ImageRole, "image"}, {DateRole, "date"},
        {StatusRole, "status"}, {TitleRole, "title"}, {DetailRole, "detail"}, {CostRole, "cost"},
        {PriceRole, "price"}};
    for (const auto &[role, name] : own)
        names.insert(role, name);
    return names;
}

#include "moc_orderrecordsmodel.cpp"
