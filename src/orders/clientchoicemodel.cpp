/*
 * Lists the clients an order can be bound to: row 0 for no client, then the book, then at most one
 * extra row holding an id the book lacks. rowFor() finds the row of an id and adds, replaces or
 * removes the extra row as needed, so it changes the model while bookRow() only searches.
 */
#include "orders/clientchoicemodel.h"

void ClientChoiceModel::setBook(const QList<Client> &clients, std::function<int(const QString &id)> rowOf)
{
    beginResetModel();
    m_book = clients;
    m_shared = nullptr;
    m_rowOf = std::move(rowOf);
    m_rowById.clear();
    m_extra.clear();
    endResetModel();
}

// Keeps the pointer, so the caller's list must stay alive while the model uses it.
void ClientChoiceModel::setBook(const QList<Client> *clients, std::function<int(const QString &id)> rowOf)
{
    beginResetModel();
    m_book.clear();
    m_shared = clients;
    m_rowOf = std::move(rowOf);
    m_rowById.clear();
    m_extra.clear();
    endResetModel();
}

int ClientChoiceModel::bookRow(const QString &id) const
{
    if (m_rowOf) {
        // A negative answer is final, while a row that no longer holds this id falls through to
        // the model's own index.
        const int row = m_rowOf(id);
        if (row < 0) return -1;
        if (row < book().size() && book().at(row).id == id) return row + 1;
        // The list moved on without the book: the book answers for itself.
    }
    // Built on first need. Running backwards lets the first duplicate win: for ids a, b, a the
    // entry for a goes from 3 to 1.
    if (m_rowById.isEmpty() && !book().isEmpty()) {
        m_rowById.reserve(book().size());
        // The first of equal ids, as a search from the top finds it.
        for (qsizetype at = book().size() - 1; at >= 0; --at)
            m_rowById.insert(book().at(at).id, int(at) + 1);
    }
    return m_rowById.value(id, -1);
}

int ClientChoiceModel::rowFor(const QString &id)
{
    const int found = id.isEmpty() ? 0 : bookRow(id);
    if (found >= 0) {
        // The client listed by its id goes with the order bound to it.
        if (!m_extra.isEmpty()) {
            beginRemoveRows(QModelIndex(), rowCount() - 1, rowCount() - 1);
            m_extra.clear();
            endRemoveRows();
        }
        // Still valid after the removal, because the extra row lies behind all book rows.
        return found;
    }
    if (m_extra == id) return rowCount() - 1;
    if (m_extra.isEmpty()) {
        beginInsertRows(QModelIndex(), rowCount(), rowCount());
        m_extra = id;
        endInsertRows();
    } else {
        // Another unknown id takes over the same row, so the row count stays and only its data
        // changes.
        m_extra = id;
        Q_EMIT dataChanged(index(rowCount() - 1), index(rowCount() - 1));
    }
    return rowCount() - 1;
}

int ClientChoiceModel::rowCount(const QModelIndex &parent) const
{
    // Three clients give 4 rows, or 5 with the extra one.
    return parent.isValid() ? 0 : int(book().size()) + 1 + (m_extra.isEmpty() ? 0 : 1);
}

QVariant ClientChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole) return {};
    const int row = index.row();
    if (row == 0) return role == Qt::UserRole ? QString() : QStringLiteral("未绑顾客");
    // Past the book only the extra row remains, and its id serves as both text and value.
    if (row > book().size()) return m_extra;
    const Client &client = book().at(row - 1);
    return role == Qt::UserRole ? client.id : QString::number(client.clientId) + client.name;
}
