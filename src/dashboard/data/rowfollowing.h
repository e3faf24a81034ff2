#pragma once

#include "store/livelistmodel.h"

#include <QObject>
#include <functional>

// Follows the rows of a live list by their records' ids: \a went for each row about to go or to
// change (its id), \a came for each row that came or changed (its id and record), \a replaced
// after the whole list was replaced, and \a settled after each of those. A figure over the list
// kept this way moves by a changed row's own difference, whatever the list's length.
template<IdentifiedRecord T>
void followRows(const RecordListModel<T> &list, QObject *context, std::function<void(const QString &)> went,
    std::function<void(const QString &, const T &)> came, std::function<void()> replaced,
    std::function<void()> settled)
{
    const RecordListModel<T> *rows = &list;
    QObject::connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, context,
        [rows, went, settled](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                went(rows->idAt(row));
            settled();
        });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, context,
        [rows, came, settled](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                came(rows->idAt(row), rows->recordAt(row));
            settled();
        });
    QObject::connect(rows, &QAbstractItemModel::dataChanged, context,
        [rows, went, came, settled](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                const QString id = rows->idAt(row);
                went(id);
                came(id, rows->recordAt(row));
            }
            settled();
        });
    QObject::connect(rows, &QAbstractItemModel::modelReset, context, [replaced, settled] {
        replaced();
        settled();
    });
}
