/*
 * Presents a flat list of documents to Qt views and reports each change twice: through the model's
 * own signals for the views, and through documentsChanged() with the previous list for the page.
 * Each method that changes the list first copies m_documents, which is cheap because QList shares
 * its data until one side is modified, and emits documentsChanged() after the views have been
 * told.
 */
#include "documents/data/documentlistmodel.h"

#include "model/dates.h"

DocumentListModel::DocumentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int DocumentListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    // Callers must pass a valid top-level index; Q_ASSERT tests this only in builds with
    // assertions on.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Document &document = m_documents.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return document.meta.type + QLatin1Char(' ') + shortDateString(document.meta.date);
    case IdRole:
        return document.id;
    case TypeRole:
        return document.meta.type;
    case DateRole:
        return document.meta.date;
    case ExtRole:
        return document.meta.ext;
    case UrlRole:
        return document.url;
    default:
        return {};
    }
}

QHash<int, QByteArray> DocumentListModel::roleNames() const
{
    // Starting from the base names keeps the standard ones, such as "display", available beside
    // the added roles.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(TypeRole, "type");
    names.insert(DateRole, "date");
    names.insert(ExtRole, "ext");
    names.insert(UrlRole, "url");
    return names;
}

void DocumentListModel::setDocuments(const QList<Document> &documents)
{
    const QList<Document> before = m_documents;
    beginResetModel();
    m_documents = documents;
    endResetModel();
    // This is emitted even when the new list equals the old one, unlike in removeDocuments() and
    // replaceDocument().
    Q_EMIT documentsChanged(before);
}

void DocumentListModel::appendDocument(const Document &document)
{
    const QList<Document> before = m_documents;
    const int row = int(m_documents.size());
    // The new row's index equals the old size, and the views must be told before the list grows.
    beginInsertRows({}, row, row);
    m_documents.append(document);
    endInsertRows();
    Q_EMIT documentsChanged(before);
}

void DocumentListModel::removeDocuments(const QString &id)
{
    const QList<Document> before = m_documents;
    // Going from the end keeps the rows still to be visited at their places: with ids a, b, a,
    // removing a takes row 2, then row 0, and leaves b.
    for (int row = int(m_documents.size()) - 1; row >= 0; --row) {
        if (m_documents.at(row).id != id) continue;
        beginRemoveRows({}, row, row);
        m_documents.removeAt(row);
        endRemoveRows();
    }
    // One report covers all removed rows; an id that matched nothing reports nothing.
    if (m_documents.size() != before.size()) Q_EMIT documentsChanged(before);
}

void DocumentListModel::replaceDocument(int row, const Document &document)
{
    if (row < 0 || row >= m_documents.size() || m_documents.at(row) == document) return;
    const QList<Document> before = m_documents;
    m_documents[row] = document;
    // No roles are named, which tells views that any of them may have changed.
    Q_EMIT dataChanged(index(row), index(row));
    Q_EMIT documentsChanged(before);
}

#include "moc_documentlistmodel.cpp"
