#pragma once

#include <QStyledItemDelegate>

// One bookkeeping entry in the ledger: the kind's icon, the amount after the bookkeeping currency,
// the category, the note and the date, in columns of fixed width on a light red (expense) or green
// (income) face.
class TransactionRowItemView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TransactionRowItemView(QObject *parent = nullptr);

    // The bookkeeping currency's symbol and the team's precision.
    void setCurrency(const QString &currency, qint64 precision)
    {
        m_currency = currency;
        m_precision = precision;
    }
    const QString &currency() const { return m_currency; }

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The texts of a row's columns, as drawn: amount, category, note, date.
    static QStringList columnTexts(const QModelIndex &index, const QString &currency, qint64 precision);

private:
    QString m_currency;
    qint64 m_precision = 2;
};
