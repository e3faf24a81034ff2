#pragma once

#include "model/clientrecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <functional>

// The order's client picker: "未绑顾客", then the client book ("number name"), then, while the order
// is bound to a client missing from the book, that client's id. Texts are made for the rows a view
// shows and a client's row is found by its id without walking the book, so a book of thousands
// costs nothing until it is opened. Qt::UserRole gives the client's id (empty for the first row).
class ClientChoiceModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // \a rowOf, when given, finds a client's row (-1: none) in the list the book is a copy of, kept
    // in step with it (an index the list keeps anyway); without it the model indexes the book.
    void setBook(const QList<Client> &clients, std::function<int(const QString &id)> rowOf = {});
    // The same over a list its owner keeps (the live client list), read in place: a copy would make
    // every change of one client copy the whole book. Called again after each change of the list.
    void setBook(const QList<Client> *clients, std::function<int(const QString &id)> rowOf = {});
    // The row that shows the client of \a id, added at the end when the book lacks it; 0 for none.
    int rowFor(const QString &id);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // The book's row (from 1) of the client, -1 when the book lacks it.
    int bookRow(const QString &id) const;

    const QList<Client> &book() const { return m_shared ? *m_shared : m_book; }

    QList<Client> m_book;
    const QList<Client> *m_shared = nullptr;
    std::function<int(const QString &)> m_rowOf;
    mutable QHash<QString, int> m_rowById; // made at the first look-up after a change
    QString m_extra;
};
