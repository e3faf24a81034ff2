#pragma once

#include "model/financerecords.h"

#include <QAbstractListModel>
#include <QStringList>

class FinanceModel;

// The ledger's rows: the entries of the finance model's list that belong to the shown month and the
// chosen category ("全部" for all), in the list's order, with the category options and subtotals of
// what is shown.
class LedgerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1 };

    explicit LedgerModel(FinanceModel &finance, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QString &month() const { return m_month; }
    void setMonth(const QString &fiscalMonth);
    const QString &category() const { return m_category; }
    void setCategory(const QString &category);
    const QList<Transaction> &entries() const { return m_rows; }
    Transaction entry(int row) const { return m_rows.value(row); }
    QString subtotalText(qint64 precision) const;
    // Rows of at most five options, "全部" first; empty when the month's entries have no category.
    const QList<QStringList> &categoryRows() const { return m_categoryRows; }
    // Options afresh from the month's entries, and the filter back to "全部".
    void rebuildCategoryFilter();

Q_SIGNALS:
    void categoriesChanged();

private:
    void refilter();

    FinanceModel &m_finance;
    QString m_month;
    QString m_category = QStringLiteral("全部");
    QList<Transaction> m_rows;
    QList<QStringList> m_categoryRows;
};
