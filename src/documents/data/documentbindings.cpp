#include "documents/data/documentbindings.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QDebug>

QCoro::Task<void> verifyDocumentBindings(docdb::Database &db, QString teamId, Document document)
{
    const auto exists = [&](const QString &path) {
        const Result<docdb::DocumentSnapshot> read = db.document(path).get();
        // A failed read keeps the binding: only a record known to be gone is dropped.
        return !read || read->exists();
    };
    const auto lineItemExists = [&](const QString &id) {
        const Result<docdb::QuerySnapshot> read = db.collectionGroup(docpath::kLineItems.toString())
                                                      .whereEqualTo(QStringLiteral("teamId"), teamId)
                                                      .whereEqualTo(QStringLiteral("id"), id)
                                                      .limit(1)
                                                      .get();
        return !read || !read->isEmpty();
    };
    const auto keep = [](const QStringList &ids, const auto &present) {
        QStringList kept;
        for (const QString &id : ids)
            if (present(id)) kept.append(id);
        return kept;
    };
    DocumentBindRelation bind = document.bind;
    bind.order = keep(bind.order, [&](const QString &id) { return exists(docpath::order(teamId, id)); });
    bind.lineItem = keep(bind.lineItem, lineItemExists);
    bind.purchase
        = keep(bind.purchase, [&](const QString &id) { return exists(docpath::purchase(teamId, id)); });
    bind.client = keep(bind.client, [&](const QString &id) { return exists(docpath::client(teamId, id)); });
    bind.transaction
        = keep(bind.transaction, [&](const QString &id) { return exists(docpath::transaction(teamId, id)); });
    if (bind == document.bind) co_return;
    const Result<void> written = db.document(docpath::document(teamId, document.category, document.id))
                                     .update({{QStringLiteral("bind"), toDictionary(bind)}});
    if (!written) qWarning().noquote() << "verifyDocumentBindings:" << written.error().message;
}
