/*
 * Serves an order's payments as a flat list, replaced whole on each load and sorted on the way in,
 * so row numbers follow the sorted order and not the loaded one.
 */
#include "payments/data/qrpaymentlistmodel.h"

#include "payments/data/paymentrules.h"

QRpaymentListModel::QRpaymentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void QRpaymentListModel::setPayments(const QList<QRpayment> &payments)
{
    // The reset invalidates existing indexes, so a selection has to be found again by id through
    // rowOf.
    beginResetModel();
    m_rows = payments::sortedForList(payments);
    endResetModel();
}

int QRpaymentListModel::rowOf(const QString &id) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id == id) return row;
    return -1;
}

int QRpaymentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QRpaymentListModel::data(const QModelIndex &index, int role) const
{
    // Q_ASSERT can be compiled out, so callers must pass a valid index themselves.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const QRpayment &payment = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return payments::yuanText(payment.amount);
    case IdRole:
        return payment.id;
    default:
        return {};
    }
}

#include "moc_qrpaymentlistmodel.cpp"
