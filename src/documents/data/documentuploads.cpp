/*
 * Turns local files and pictures into stored objects with a Document record each. Both upload
 * paths fill in the Document first, with an address that carries the object's secret, and pass it
 * to uploadDocumentData, which stores the bytes and then writes the record. The functions in the
 * documents namespace build a DocumentUploads for a single call, keep it alive across the await
 * and take down the last progress toast themselves.
 */
#include "documents/data/documentuploads.h"

#include "backend/uploads.h"
#include "model/dates.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <vector>

DocumentUploads::DocumentUploads(std::shared_ptr<Uploader> uploader, DocumentRecords records)
    : m_uploader(std::move(uploader))
    , m_records(std::move(records))
{
}

QCoro::Task<std::optional<QString>> DocumentUploads::uploadDocumentData(QByteArray bytes, Document document)
{
    // An address like "base!abc" splits into "base" and "abc", so index 1 is the secret; without a
    // "!" value(1) gives an empty string.
    const QString secret = document.url.split(u'!', Qt::SkipEmptyParts).value(1);
    const QString contentType
        = document.meta.ext == u"pdf" ? QStringLiteral("application/pdf") : QStringLiteral("image/jpeg");
    const bool stored
        = co_await m_uploader->storeObject(std::move(bytes), document.path, secret, contentType);
    if (!stored) co_return std::nullopt;

    // The record comes after the bytes, so a failed transfer writes no record for a file that did
    // not arrive.
    const Result<void> written = m_records.saveUploadedRecord(document);
    if (!written) {
        // The file is stored, but without its record nothing lists it: the upload has not succeeded.
        qDebug().noquote() << "Error writing document record: " + written.error().message;
        m_uploader->present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法保存记录"));
        co_return std::nullopt;
    }
    co_return document.url;
}

QCoro::Task<std::optional<QString>> DocumentUploads::uploadCounted(
    QByteArray bytes, Document document, std::shared_ptr<int> finished, int total)
{
    std::optional<QString> url = co_await uploadDocumentData(std::move(bytes), std::move(document));
    // The counter is shared by one batch and goes up on failure too: with 3 files it reaches 3/3
    // even when one was refused.
    ++*finished;
    m_uploader->present(
        ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("%1/%2").arg(*finished).arg(total));
    co_return url;
}

QCoro::Task<QList<Document>> DocumentUploads::uploadFile(QList<QUrl> files, documentTaxTypes taxType,
    QString category, DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta)
{
    if (files.isEmpty()) co_return QList<Document>();
    m_uploader->present(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等"));

    QList<std::pair<Document, QByteArray>> pending;
    // A file that cannot be opened or read gets no entry in pending, yet the closing toast still
    // counts it as missing.
    for (const QUrl &file : std::as_const(files)) {
        QFile in(file.toLocalFile());
        if (!in.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) continue;
        Document document;
        // The caller's id goes to the first file that could be read: when file 1 fails to open,
        // file 2 gets it.
        document.id = pending.isEmpty() && !documentId.isEmpty() ? documentId : newUploadSecret();
        const QString extension = QFileInfo(file.path()).suffix();
        document.path = storagePath(category, document.id, extension);
        document.url = m_uploader->publicAddress(document.path, newUploadSecret());
        document.category = category;
        document.timeStamp = m_uploader->now();
        document.TeamId = m_records.currentTeamId();
        document.meta.date = date;
        document.meta.physicalMonth = fiscalMonthString(date);
        // These four fields are all that is taken from the caller's meta; date, month, extension
        // and type come from the other arguments and the file name.
        document.meta.validForTax = meta.validForTax;
        document.meta.docNum = meta.docNum;
        document.meta.issuer = meta.issuer;
        document.meta.amount = meta.amount;
        document.meta.ext = extension;
        document.meta.type
            = taxType == documentTaxTypes::Receipt ? QStringLiteral("Receipt") : QStringLiteral("Invoice");
        document.bind = bind;
        pending.append({std::move(document), bytes});
    }

    // Every upload starts at once; each one counts itself when it ends, in the order they end.
    const int total = int(pending.size());
    auto finished = std::make_shared<int>(0);
    std::vector<QCoro::Task<std::optional<QString>>> running;
    running.reserve(pending.size());
    // Each task gets its own copies, and running[i] belongs to pending[i], which the loop below
    // relies on to find the Document again.
    for (const auto &[document, bytes] : std::as_const(pending))
        running.push_back(uploadCounted(bytes, document, finished, total));

    QList<Document> stored;
    for (qsizetype i = 0; i < qsizetype(running.size()); ++i) {
        // Awaited in the order picked, so the result keeps that order whichever upload ends first.
        const std::optional<QString> url = co_await std::move(running[i]);
        if (url) stored.append(pending[i].first);
    }
    // The last progress count would hide each failure's own toast: a file not stored is told last.
    if (const qsizetype missing = files.size() - stored.size(); missing > 0)
        m_uploader->present(ToastState::faild, QStringLiteral("上传失败"),
            QStringLiteral("%1 个文件未上传，请重试").arg(missing));
    else
        m_uploader->hideLater();
    co_return stored;
}

QCoro::Task<std::optional<Document>> DocumentUploads::uploadPicture(
    QImage picture, QString category, QString id, DocumentBindRelation bind)
{
    const std::optional<QByteArray> jpeg = m_uploader->pictureBytes(picture, Uploader::pictureLimit);
    if (!jpeg) co_return std::nullopt;

    const QString secret = newUploadSecret();
    const qint64 time = m_uploader->now();
    Document document;
    // The path follows from category and id, so a repeated id leads to the same path, while the
    // secret in the address is new each time.
    document.id = id.isEmpty() ? secret : id;
    document.bind = std::move(bind);
    document.path = storagePath(category, document.id, QStringLiteral("jpeg"));
    document.url = m_uploader->publicAddress(document.path, secret);
    document.category = category;
    document.timeStamp = time;
    document.TeamId = m_records.currentTeamId();
    document.meta.date = time;
    document.meta.physicalMonth = fiscalMonthString(time);
    document.meta.validForTax = false;
    document.meta.ext = QStringLiteral("jpeg");
    document.meta.docNum.clear();
    document.meta.issuer.clear();
    document.meta.amount = Decimal();
    document.meta.type = QStringLiteral("none");

    const std::optional<QString> url = co_await uploadDocumentData(*jpeg, document);
    if (!url) co_return std::nullopt;
    m_uploader->hideLater();
    co_return document;
}

namespace documents {

namespace {

std::optional<DocumentUploads> storeUploads(FirestoreManager &store)
{
    if (!store.db()) return std::nullopt;
    FirestoreManager *team = &store;
    // The team id is read when the function runs, not captured here, so it is the team current at
    // that moment. The function holds a bare pointer to the store.
    return DocumentUploads(
        store.makeUploader(), DocumentRecords(*store.db(), [team] { return team->team()->team().id; }));
}

} // namespace

QCoro::Task<std::optional<Document>> uploadPicture(
    FirestoreManager &store, QImage picture, QString category, QString id, DocumentBindRelation bind)
{
    std::optional<DocumentUploads> uploads = storeUploads(store);
    if (!uploads) co_return std::nullopt;
    QPointer<FirestoreManager> self(&store);
    // This coroutine works on the object inside `uploads`, which must therefore stay in this frame
    // until the await is over.
    QCoro::Task<std::optional<Document>> uploading
        = uploads->uploadPicture(std::move(picture), std::move(category), std::move(id), std::move(bind));
    std::optional<Document> stored = co_await std::move(uploading);
    // Its progress toasts are queued, and its own deferred hiding dies with it: hidden after them.
    if (self && stored) self->hideToast();
    co_return stored;
}

QCoro::Task<QList<Document>> uploadFiles(FirestoreManager &store, QList<QUrl> files, documentTaxTypes taxType,
    QString category, DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta)
{
    std::optional<DocumentUploads> uploads = storeUploads(store);
    if (!uploads) co_return QList<Document>();
    QPointer<FirestoreManager> self(&store);
    // Taken before `files` is moved from; one skipped or refused file makes the counts differ and
    // keeps the failure toast up.
    const qsizetype asked = files.size();
    QCoro::Task<QList<Document>> uploading = uploads->uploadFile(std::move(files), taxType,
        std::move(category), std::move(bind), std::move(documentId), date, std::move(meta));
    QList<Document> stored = co_await std::move(uploading);
    // The uploader's own deferred hiding dies with it; its last progress toast must not stay up.
    // A failure's toast stays.
    if (self && stored.size() == asked) self->hideToast();
    co_return stored;
}

} // namespace documents
