/*
 * Stands between the document pages and the database: it checks that an operation may run, passes
 * it on to DocumentRecords or uploadFiles(), and shows a toast when a write fails. A
 * DocumentRecords is made for each call and gets a function that returns the team id, so the class
 * holds nothing but the store. Results go back to the caller as well as to the toast, so a page
 * can keep its own state when something was refused.
 */
#include "documents/data/documentoperations.h"

#include "documents/data/documentrecords.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentuploads.h"
#include "model/coding.h"
#include "model/demodata.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QJsonArray>

DocumentOperations::DocumentOperations(FirestoreManager &store)
    : m_store(store)
{
}

QString DocumentOperations::teamId() const
{
    // Read from the store at each call and not kept, so a change of team takes effect at once.
    return m_store.team()->team().id;
}

QList<Document> DocumentOperations::fetchBoundDocuments(
    const QString &category, FeatureType feature, const QStringList &ids) const
{
    // Without a database the caller gets an empty list, which looks the same as a read that found
    // nothing.
    if (!m_store.db()) return {};
    return DocumentRecords(*m_store.db(), [this] {
        return teamId();
    }).fetchBoundDocuments(category, feature, ids);
}

QList<Document> DocumentOperations::fetchTaxDocuments(documentTaxTypes type, const QString &fiscalMonth) const
{
    if (!m_store.db()) return {};
    return DocumentRecords(*m_store.db(), [this] { return teamId(); }).fetchTaxDocuments(type, fiscalMonth);
}

Result<void> DocumentOperations::changeBinding(
    const Document &document, const QString &list, const QString &id, bool add) const
{
    if (!m_store.db()) return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no database"));
    // An empty id is turned away before it can be stored in a bind list. This refusal and the one
    // above show no toast; only a failed write does.
    if (id.isEmpty()) return makeError(ErrorCode::InvalidArgument, QStringLiteral("no record id"));
    const QJsonArray ids {id};
    docdb::FieldMap fields;
    // Only one list is addressed, for example "bind.order" for the list "order". arrayUnion adds
    // an id only if it is absent and arrayRemove ignores one that is not there, so repeating a
    // call does no harm, and ids added elsewhere are kept.
    fields.insert(QStringLiteral("bind.") + list,
        add ? docdb::FieldValue::arrayUnion(ids) : docdb::FieldValue::arrayRemove(ids));
    const Result<void> written
        = DocumentRecords(*m_store.db(), [this] { return teamId(); }).updateDocumentFields(document, fields);
    if (!written) {
        qWarning().noquote() << "Error updating document binding: " + written.error().message;
        m_store.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
    }
    return written;
}

Result<void> DocumentOperations::addBinding(
    const Document &document, const QString &list, const QString &id) const
{
    return changeBinding(document, list, id, true);
}

Result<void> DocumentOperations::removeBinding(
    const Document &document, const QString &list, const QString &id) const
{
    return changeBinding(document, list, id, false);
}

Result<void> DocumentOperations::saveMeta(const Document &before, const Document &after) const
{
    const QStringList changed = documents::changedMetaFields(before.meta, after.meta);
    // Compared before the database is looked at, so saving an unchanged document succeeds even
    // when there is none.
    if (changed.isEmpty()) return {};
    if (!m_store.db()) return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no database"));
    const QJsonObject meta = toJson(after.meta);
    docdb::FieldMap fields;
    // Each name serves twice: whole as the path to update, and without its first five characters,
    // the length of "meta.", as the key in the JSON. A field "meta.docNum" would take the value
    // stored under "docNum".
    for (const QString &field : changed)
        fields.insert(field, meta.value(field.mid(5)));
    const Result<void> written
        = DocumentRecords(*m_store.db(), [this] { return teamId(); }).updateDocumentFields(after, fields);
    if (!written) {
        qWarning().noquote() << "Error saving document: " + written.error().message;
        m_store.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
    }
    return written;
}

Result<void> DocumentOperations::deleteDocumentRecord(const QString &category, const Document &document) const
{
    // The checks run in order: connection, demo team, missing team, database. Each returns an
    // error before any record is touched, which is what lets callers leave their rows alone on
    // failure.
    if (!m_store.context().googleReachble()) {
        m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(
                m_store.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
        return makeError(ErrorCode::Unavailable, QStringLiteral("offline"));
    }
    const QString team = teamId();
    if (team == DemoData::demoId) {
        m_store.presentToast(ToastState::alert, DemoData::refusalTitle, DemoData::deletionRefused);
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team to delete in"));
    }
    // An empty id means the team has not been loaded yet, so the user is asked to try again in a
    // few seconds.
    if (team.isEmpty()) {
        m_store.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team to delete in"));
    }
    // The only refusal in this method that shows no toast; the caller learns of it from the error
    // alone.
    if (!m_store.db()) return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no database"));
    const Result<void> removed = DocumentRecords(*m_store.db(),
        [this] { return teamId(); }).deleteDocumentRecord(category, document);
    if (!removed) {
        qWarning().noquote() << "Error deleting document: " + removed.error().message;
        m_store.presentToast(ToastState::faild, QStringLiteral("删除失败"), failureReason(removed.error()));
    }
    return removed;
}

// Parameters are taken by value because a coroutine can outlive the caller's arguments. Mind the
// order when changing the call below: uploadFiles() takes the document id before the date and
// metadata, while here it comes last.
QCoro::Task<Result<QList<Document>>> DocumentOperations::uploadFile(QList<QUrl> files,
    documentTaxTypes taxType, QString category, DocumentBindRelation bind, qint64 date, DocumentMeta meta,
    QString documentId)
{
    // No files counts as success, and it is tested before the team, so a cancelled file picker
    // brings up no refusal toast.
    if (files.isEmpty()) co_return QList<Document>();
    const QString team = teamId();
    if (team == DemoData::demoId) {
        m_store.presentToast(ToastState::alert, DemoData::additionTitle, DemoData::additionRefused);
        co_return makeError(ErrorCode::FailedPrecondition, QStringLiteral("demo team"));
    }
    if (team.isEmpty()) {
        m_store.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        co_return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team"));
    }
    // Made before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QList<Document>> uploading = documents::uploadFiles(m_store, std::move(files), taxType,
        std::move(category), std::move(bind), std::move(documentId), date, std::move(meta));
    // The task yields a plain list with no error in it, so whatever it holds, even nothing, is
    // returned as success. The upload works with m_store, which must therefore stay alive until it
    // ends.
    QList<Document> stored = co_await std::move(uploading);
    co_return stored;
}
