#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace purchasing {

// A table over rows that live elsewhere (the page's purchase order): the owner hands in how many rows
// there are, what a cell shows and how an edit lands, and resets it when the order changed.
class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RowTableModel(int columns, const QStringList &headers, QObject *parent = nullptr);

    std::function<int()> rows;
    std::function<QVariant(int row, int column, int role)> value;
    // An edit of a cell; null or false when the column is not editable.
    std::function<bool(int row, int column, const QVariant &value)> edit;
    std::function<bool(int column)> editable;
    // Paging: whether more rows may follow, and the request for them (the view asks at the end).
    std::function<bool()> hasMore;
    std::function<void()> more;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    void reload();
    // A column's caption that follows the record (the unit price names the order's currency).
    void setHeader(int section, const QString &text);

private:
    int m_columns;
    QStringList m_headers;
};

} // namespace purchasing
