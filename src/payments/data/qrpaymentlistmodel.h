#pragma once

#include "model/financerecords.h"

#include <QAbstractListModel>

// An order's QR payments in list order (sortedForList), as last loaded.
class QRpaymentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole, /**< the payment's document id */
    };

    explicit QRpaymentListModel(QObject *parent = nullptr);

    // Sorts a copy for the rows; the given list keeps its loaded order for the caller.
    void setPayments(const QList<QRpayment> &payments);
    const QList<QRpayment> &rows() const { return m_rows; }
    const QRpayment &paymentAt(int row) const { return m_rows.at(row); }
    // The row of a payment id, -1 when none.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QRpayment> m_rows;
};
