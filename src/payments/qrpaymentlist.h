#pragma once

#include "model/financerecords.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>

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

// Paints one payment row: the amount, the "qrcode" symbol while the code may still be paid, and
// on the right whether it is paid, what was refunded, its expiry or what to do, and its id. A row
// that carries an editor widget takes that widget's height instead.
class QRpaymentListRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    QRpaymentListRowView(const QRpaymentListModel &model, std::function<qint64()> clock, QObject *parent);

    // The row whose place an editor widget fills, with that widget's height; none with an empty id.
    void setEditorRow(const QString &paymentId, int height);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kRowHeight = 78;

private:
    const QRpaymentListModel &m_model;
    std::function<qint64()> m_clock;
    QString m_editorId;
    int m_editorHeight = 0;
};
