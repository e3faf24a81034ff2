/*
 * Reads, uploads and deletes the picture records of line items through the store. Uploading and
 * deleting both pass refusal() before they touch anything, while reading only needs an open
 * database. Uploads are handed over as one batch and awaited; deletions run one record at a time
 * and report a single outcome.
 */
#include "shipping/data/qualitycontrolpictures.h"

#include "backend/uploads.h"
#include "documents/data/documentrecords.h"
#include "documents/data/documentuploads.h"
#include "model/demodata.h"
#include "model/enums.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "store/firestoremanager.h"
#include "ui/utilities.h"

#include <QDebug>

namespace {

const QString kKind = DocumentCategory::qaImages;

} // namespace

QualityControlPictures::QualityControlPictures(FirestoreManager &store)
    : m_store(store)
{
}

QList<Document> QualityControlPictures::fetch(const QStringList &lineItemIds) const
{
    if (!m_store.db()) return {};
    // The lambda captures this pointer instead of the picture object, and asks for the team id
    // when it is called.
    FirestoreManager *store = &m_store;
    const DocumentRecords records(*m_store.db(), [store] { return store->team()->team().id; });
    return records.fetchBoundDocuments(kKind, FeatureType::lineItem, lineItemIds);
}

std::optional<Error> QualityControlPictures::refusal(const QString &offlineText) const
{
    // Tested before the team, so a demo team that is offline gets the offline error and its toast.
    if (!m_store.googleReachble()) {
        m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(m_store.serverRefusal(), offlineText));
        return Error {ErrorCode::Unavailable, QStringLiteral("offline")};
    }
    const QString team = m_store.team()->team().id;
    // A missing team id counts as the demo team. No toast is shown here: upload() adds its own for
    // this code, and remove() just returns the error.
    if (team.isEmpty() || team == DemoData::demoId)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    return std::nullopt;
}

QCoro::Task<Result<QList<Document>>> QualityControlPictures::upload(QList<QUrl> files, QString lineItemId)
{
    // Comes before the refusal, so choosing no files raises neither a toast nor an error, even
    // offline.
    if (files.isEmpty()) co_return QList<Document>();
    if (auto refused = refusal(QStringLiteral("暂无法上传图片，请在网络恢复时重试"))) {
        if (refused->code == ErrorCode::FailedPrecondition)
            m_store.presentToast(
                ToastState::alert, QStringLiteral("无法新增记录"), QStringLiteral("注册登陆后获得完整体验"));
        co_return *refused;
    }
    if (lineItemId.isEmpty()) co_return Error {ErrorCode::InvalidArgument, QStringLiteral("no line item")};

    DocumentBindRelation bind;
    bind.lineItem = {lineItemId};
    // Read once before the upload, so the whole batch is passed the same time however long it
    // takes.
    const qint64 now = m_store.now();

    // Named arguments: g++ 12 destroys temporaries handed to a coroutine by value twice.
    QString kind = kKind;
    QString generatedName;
    DocumentMeta meta;
    QCoro::Task<QList<Document>> uploading
        = documents::uploadFiles(m_store, std::move(files), documentTaxTypes::Receipt, std::move(kind),
            std::move(bind), std::move(generatedName), now, std::move(meta));
    const QList<Document> stored = co_await std::move(uploading);
    // Must stay behind the await, when the upload no longer runs.
    ui::clearTemporaryDirectory();
    // A success whatever its length; a caller that cares about files left out has to compare the
    // counts.
    co_return stored;
}

Result<void> QualityControlPictures::remove(const QList<Document> &pictures)
{
    if (pictures.isEmpty()) return {};
    if (auto refused = refusal(QStringLiteral("暂无法进行删除操作，请在网络恢复时重试"))) return *refused;
    if (!m_store.db()) return Error {ErrorCode::FailedPrecondition, QStringLiteral("no database")};
    FirestoreManager *store = &m_store;
    const DocumentRecords records(*m_store.db(), [store] { return store->team()->team().id; });
    Result<void> outcome;
    for (const Document &picture : pictures) {
        const Result<void> deleted = records.deleteDocumentRecord(kKind, picture);
        if (!deleted) {
            qWarning().noquote() << "Error deleting document: " + deleted.error().message;
            // Keeps the first error only. If B and C of A, B, C fail, C is still tried and B's
            // error is returned.
            if (outcome) outcome = deleted;
        }
    }
    // Shown once after the loop, so several failures give one toast.
    if (!outcome)
        m_store.presentToast(ToastState::faild, QStringLiteral("删除失败"), failureReason(outcome.error()));
    return outcome;
}
