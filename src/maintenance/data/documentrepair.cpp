/*
 * Copies documents from the older collections into the current ones, converting each record on the
 * way and keeping its id. A first pass notes which targets already carry "meta"; a second walks
 * the older collections and commits the conversions in groups. A failed read or commit ends the
 * run as Failed with earlier groups kept, and a later run leaves alone the targets that have
 * "meta" by then.
 */
#include "maintenance/data/appupdater.h"
#include "maintenance/data/repairrules.h"
#include "model/docpaths.h"
#include "model/documentrecords.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QSet>

using repair::RepairOutcome;

namespace {

// Any one of these four keys starts the same full conversion; which of them was missing makes no
// further difference.
bool isLayoutKey(const QString &key)
{
    return key == QLatin1String("meta") || key == QLatin1String("ext") || key == QLatin1String("bind")
        || key == QLatin1String("physicalMonth");
}

} // namespace

QCoro::Task<RepairOutcome> AppUpdater::repairDocuments(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId) || !isLayoutKey(missingKey)) co_return RepairOutcome::Skipped;
    co_await pause();

    // The older collections stay in place, so a copy already made is known by its target carrying the
    // current layout; converting again would overwrite what the user changed on it since.
    QSet<QString> converted;
    for (const QString &category :
        {DocumentCategory::taxDoc, DocumentCategory::productPic, DocumentCategory::orderPic}) {
        const Result<docdb::QuerySnapshot> targets
            = m_db->collection(docpath::documents(m_teamId, category)).get();
        // Going on without this list would risk overwriting copies the user has edited, so a
        // failed read ends the repair before anything is written.
        if (!targets) {
            qWarning().noquote() << "updateDoc:" << targets.error().message;
            co_return RepairOutcome::Failed;
        }
        for (const docdb::DocumentSnapshot &document : targets->documents()) {
            if (document.data().contains(QLatin1String("meta")))
                converted.insert(category + u'/' + document.id());
        }
    }

    for (const repair::OldDocumentCollection &from : repair::oldDocumentCollections()) {
        const Result<docdb::QuerySnapshot> read
            = m_db->collection(docpath::documents(m_teamId, from.source)).get();
        if (!read) {
            qWarning().noquote() << "updateDoc:" << read.error().message;
            co_return RepairOutcome::Failed;
        }
        const QList<docdb::DocumentSnapshot> documents = read->documents();
        if (documents.isEmpty()) continue;
        qInfo().noquote() << "update doc to new version" << documents.size();
        for (qsizetype start = 0; start < documents.size(); start += repair::kDocumentGroup) {
            docdb::WriteBatch batch = m_db->batch();
            const qsizetype end = std::min(documents.size(), start + repair::kDocumentGroup);
            for (qsizetype i = start; i < end; ++i) {
                const docdb::DocumentSnapshot &old = documents.at(i);
                const QJsonObject data = old.data();
                // Two reasons to pass over a record: it has the current layout itself, or its copy
                // in the target collection does.
                if (data.contains(QLatin1String("meta")) || converted.contains(from.target + u'/' + old.id()))
                    continue;
                const std::optional<QJsonObject> record = repair::convertOldDocument(from, data);
                // A record that cannot be converted is logged and passed over without stopping the
                // run, so Repaired does not mean that every old record was converted.
                if (!record) {
                    qWarning().noquote()
                        << "updateDoc: left as it is, not of the older layout:" << old.path();
                    continue;
                }
                // Writing under the old id means that a repeated conversion lands on the same
                // document and creates no duplicate.
                batch.set(m_db->document(docpath::document(m_teamId, from.target, old.id())),
                    docdb::FieldMap(*record));
            }
            const bool committed = co_await commitGroup(batch, "updateDoc:");
            if (!committed) co_return RepairOutcome::Failed;
        }
    }
    qInfo() << "updateDoc succsess";
    co_return RepairOutcome::Repaired;
}
