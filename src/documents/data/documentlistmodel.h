#pragma once

#include "model/documentrecords.h"

#include <QAbstractListModel>
#include <QList>

// The documents a panel shows, one row each, in the order given. The list belongs to the page that
// opened the panel: every change is reported with the list as it was before, so the page keeps the
// result and the panel can tell what was added.
class DocumentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole, ///< document id
        TypeRole, ///< "Invoice" or "Receipt"
        DateRole, ///< the document's date, seconds since 1970
        ExtRole, ///< file extension
        UrlRole, ///< address of the stored file
    };

    explicit DocumentListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Document> &documents() const { return m_documents; }
    const Document &documentAt(int row) const { return m_documents.at(row); }
    // Replaces the whole list (a reload, or the page's own list).
    void setDocuments(const QList<Document> &documents);
    void appendDocument(const Document &document);
    // Every row whose document has this id leaves.
    void removeDocuments(const QString &id);
    // The row is replaced in place; no change is reported for an equal document.
    void replaceDocument(int row, const Document &document);

Q_SIGNALS:
    void documentsChanged(const QList<Document> &before);

private:
    QList<Document> m_documents;
};
