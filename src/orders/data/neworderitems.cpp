/*
 * Keeps line items and pictures as two parallel lists behind one list model. Rows enter and leave
 * both lists inside a single begin/end pair, and itemsEdited follows once the model is consistent
 * again.
 */
#include "orders/data/neworderitems.h"

int NewOrderItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant NewOrderItemsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const OrderLineItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.description;
    case Qt::UserRole:
        return item.id;
    default:
        return {};
    }
}

void NewOrderItemsModel::append(const OrderLineItem &item, const QImage &picture)
{
    // The old size is the new row: with 2 items, row 2 is announced before either list grows.
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    m_pictures.append(picture);
    endInsertRows();
    Q_EMIT itemsEdited();
}

void NewOrderItemsModel::removeAt(int row)
{
    if (row < 0 || row >= m_items.size()) return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    m_pictures.removeAt(row);
    endRemoveRows();
    Q_EMIT itemsEdited();
}

void NewOrderItemsModel::setItem(int row, const OrderLineItem &item)
{
    // An equal item stops here too, so writing back an unchanged one emits nothing.
    if (row < 0 || row >= m_items.size() || m_items.at(row) == item) return;
    m_items[row] = item;
    Q_EMIT dataChanged(index(row), index(row));
    Q_EMIT itemsEdited();
}

void NewOrderItemsModel::setPicture(int row, const QImage &picture)
{
    // Unlike in setItem, the same picture given again still emits both signals.
    if (row < 0 || row >= m_items.size()) return;
    m_pictures[row] = picture;
    Q_EMIT dataChanged(index(row), index(row));
    Q_EMIT itemsEdited();
}

#include "moc_neworderitems.cpp"
