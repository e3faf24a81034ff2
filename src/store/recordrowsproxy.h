#pragma once

#include <QSortFilterProxyModel>
#include <functional>

// The rows of one record list: a source model's rows kept or dropped by a predicate and, when an
// order is given, sorted by it (stably, so equal records keep the source's order).
class RecordRowsProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using Accept = std::function<bool(int sourceRow)>;
    using Less = std::function<bool(int leftRow, int rightRow)>;

    explicit RecordRowsProxy(QObject *parent = nullptr);
    // Replaces the rows' source, predicate and order at once.
    void show(QAbstractItemModel *source, Accept accept, Less less);
    int sourceRow(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    Accept m_accept;
    Less m_less;
};
