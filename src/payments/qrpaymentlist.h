#pragma once

#include "payments/data/qrpaymentlistmodel.h"

#include <QStyledItemDelegate>
#include <functional>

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
