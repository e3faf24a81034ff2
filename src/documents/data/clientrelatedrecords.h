#pragma once

#include "clients/data/clientmodel.h"
#include "store/relaterecords.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class DocumentListModel;
class DocumentsData;

// A client's related records of one tab, a page of 20 at a time: line items ("order"), manifests
// with their line items and shipments ("shipping") or documents ("receipt"). Line items and
// manifests are rows of text here; documents are rows of documents(). A read that returns after a
// newer one started (another client or tab) is dropped, and a next page is not asked for while one
// is on its way. The records shown follow what is stored: when the tab's records change (an order
// made on the client's page, a line item edited in its sheet) they are read again, as far as shown.
class ClientRelatedRecords : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole, ///< line item id, or the manifest's line item id
        OpenIdRole, ///< the order of a line item, the shipment of a manifest
    };

    // How a page is read: client id, tab, the last record shown (none for the first page).
    using Reader = std::function<QCoro::Task<RelateRecords>(QString, QString, RelatedRecordCursor)>;
    // How the stored records are followed: client id, tab, how many of the first records, and what
    // to call with the first result and after each change of them.
    using Watch = std::function<docdb::ListenerRegistration(QString, QString, int, std::function<void()>)>;

    ClientRelatedRecords(DocumentsData &data, ClientModel &clients, QObject *parent = nullptr);
    ClientRelatedRecords(DocumentsData &data, Reader reader, Watch watch = {}, QObject *parent = nullptr);
    ~ClientRelatedRecords() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    DocumentListModel *documents() const { return m_documents; }
    const RelateRecords &records() const { return m_records; }
    const QString &tab() const { return m_tab; }
    const QString &clientId() const { return m_clientId; }
    bool loadingPage() const { return m_pageInFlight; }
    // The tab's records may go on after those shown (no page came back empty) and no page is on
    // its way.
    bool hasMorePages() const { return !m_lastPageRead && !m_pageInFlight && listsTab(m_tab); }

    // The first page of the tab for the client; a new tab empties the lists at once. "note" and
    // "stats" load nothing.
    QCoro::Task<void> show(QString clientId, QString tab);
    // The page after the last record of the tab, appended; nothing once a page came back empty.
    QCoro::Task<void> loadNextPage();
    // The document record goes (its stored file stays) and its row leaves. Refused offline and in the
    // demo team: the row then stays.
    bool deleteReceipt(int row);
    // A document page changed the document.
    void documentEdited(const Document &document);

Q_SIGNALS:
    void loaded();

private:
    static bool listsTab(const QString &tab);
    void notePage(const RelateRecords &page);
    qsizetype shownCount() const;
    // Follows the records shown; a new watch only for another client, tab or length.
    void follow();
    // What is shown, read again to the same length; applied only when it changed.
    QCoro::Task<void> readAgain();
    void showRecords();
    QStringList lines() const;

    DocumentsData &m_data;
    Reader m_read;
    Watch m_watch;
    docdb::ListenerRegistration m_watching;
    QString m_watched; // client, tab and length of the watch
    DocumentListModel *m_documents;
    RelateRecords m_records;
    QStringList m_lines;
    QString m_clientId;
    QString m_tab;
    quint64 m_generation = 0;
    bool m_pageInFlight = false;
    bool m_readAgainAfterPage = false;
    bool m_lastPageRead = false;
};
