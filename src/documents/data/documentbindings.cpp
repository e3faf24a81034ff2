/*
 * Looks up every id in a document's five bind lists, then sends a single update that takes the
 * missing ones out. Two lookup lambdas answer whether a record exists, the gone lambda turns those
 * answers into removal lists, and the update is built only after all lookups have finished.
 * Nothing in the body is co_awaited, so it runs to its end inside the call.
 */
#include "documents/data/documentbindings.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QJsonArray>

QCoro::Task<void> verifyDocumentBindings(docdb::Database &db, QString teamId, Document document)
{
    const auto exists = [&](const QString &path) {
        const Result<docdb::DocumentSnapshot> read = db.document(path).get();
        // A failed read keeps the binding: only a record known to be gone is dropped.
        return !read || read->exists();
    };
    // Line items are found by their id field across all collections of that name, narrowed to the
    // team, because no path is built for them here. One hit is enough, hence the limit.
    const auto lineItemExists = [&](const QString &id) {
        const Result<docdb::QuerySnapshot> read = db.collectionGroup(docpath::kLineItems.toString())
                                                      .whereEqualTo(QStringLiteral("teamId"), teamId)
                                                      .whereEqualTo(QStringLiteral("id"), id)
                                                      .limit(1)
                                                      .get();
        return !read || !read->isEmpty();
    };
    // Ids known to be gone, each once, per list; only these leave the stored lists, so a binding
    // another screen added since the caller read the document survives.
    const auto gone = [](const QStringList &ids, const auto &present) {
        // For ids a, b, a with only a missing, the result holds a once. The contains test runs
        // first, so a missing id that repeats is not looked up again.
        QJsonArray dropped;
        for (const QString &id : ids)
            if (!dropped.contains(id) && !present(id)) dropped.append(id);
        return dropped;
    };
    const std::pair<const char *, QJsonArray> lists[] = {
        {"order",
            gone(document.bind.order, [&](const QString &id) { return exists(docpath::order(teamId, id)); })},
        {"lineItem", gone(document.bind.lineItem, lineItemExists)},
        {"purchase",
            gone(document.bind.purchase,
                [&](const QString &id) { return exists(docpath::purchase(teamId, id)); })},
        {"client",
            gone(document.bind.client,
                [&](const QString &id) { return exists(docpath::client(teamId, id)); })},
        {"transaction",
            gone(document.bind.transaction,
                [&](const QString &id) { return exists(docpath::transaction(teamId, id)); })},
    };
    docdb::FieldMap fields;
    // If only the order list lost an id, the map holds just "bind.order" and the other lists stay
    // out of the update.
    for (const auto &[list, dropped] : lists)
        if (!dropped.isEmpty())
            fields.insert(
                QStringLiteral("bind.") + QLatin1String(list), docdb::FieldValue::arrayRemove(dropped));
    if (fields.isEmpty()) co_return;
    const Result<void> written
        = db.document(docpath::document(teamId, document.category, document.id)).update(fields);
    if (!written) qWarning().noquote() << "verifyDocumentBindings:" << written.error().message;
}
