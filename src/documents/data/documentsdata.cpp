/*
 * Exports stored documents into a folder the user picks, and looks up clients and the session
 * through the store, which is held by reference and so must outlive this object. An export goes
 * from the loading toast to the folder choice to the writing of files, then hides the toast and
 * reports failures last.
 */
#include "documents/data/documentsdata.h"

#include "documents/data/documentexport.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "store/desktoppanels.h"
#include "store/firestoremanager.h"
#include "store/session.h"

#include <QPointer>

DocumentsData::DocumentsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_operations(store)
{
}

Session &DocumentsData::session() const
{
    return *m_store.session();
}

Client DocumentsData::client(const QString &id) const
{
    // No client book before the clients' data is made (tests of documents alone).
    ClientModel *clients = clientModelOf(m_store);
    return clients ? clients->getClient(id) : Client {};
}

QCoro::Task<void> DocumentsData::downloadDocumentsToFolder(QList<Document> documents, QString folderName)
{
    QPointer<DocumentsData> self(this);
    Session &session = this->session();
    session.presentToast(ToastState::loading, QStringLiteral("下载凭证中"), QStringLiteral("请稍等"));
    const std::optional<QString> folder = session.panels().chooseExportFolder(folderName);
    ExportOutcome outcome;
    if (folder) {
        outcome = co_await exportDocuments(documents, *folder);
        // This object may be destroyed while the files are written; the session was reached
        // through it, so neither is touched after that.
        if (!self) co_return;
    }
    // Queued behind the loading toast, which may not be up yet.
    session.hideToast();
    if (outcome.failed > 0)
        session.presentToast(ToastState::faild, QStringLiteral("部分凭证未能下载"),
            QStringLiteral("%1 个文件下载失败").arg(outcome.failed));
}

#include "moc_documentsdata.cpp"
