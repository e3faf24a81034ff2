#include "documents/data/documentrules.h"

#include "shipping/data/shippingrules.h"

namespace documents {

FeatureType featureOf(RelatedInvoiceKind kind)
{
    switch (kind) {
    case RelatedInvoiceKind::lineItem:
        return FeatureType::lineItem;
    case RelatedInvoiceKind::order:
        return FeatureType::order;
    case RelatedInvoiceKind::purchase:
        return FeatureType::purchase;
    }
    return FeatureType::order;
}

QString bindingKey(RelatedInvoiceKind kind)
{
    return QStringLiteral("bind.") + rawValue(kind);
}

QString recordId(RelatedInvoiceKind kind, const RelatedRecords &records)
{
    switch (kind) {
    case RelatedInvoiceKind::lineItem:
        return records.lineitem.id;
    case RelatedInvoiceKind::order:
        return records.order.id;
    case RelatedInvoiceKind::purchase:
        return records.purchaseOrder.id;
    }
    return {};
}

documentTaxTypes relatedTaxType(RelatedInvoiceKind kind)
{
    return kind == RelatedInvoiceKind::order ? documentTaxTypes::Invoice : documentTaxTypes::Receipt;
}

QStringList &boundIds(Document &document, RelatedInvoiceKind kind)
{
    switch (kind) {
    case RelatedInvoiceKind::lineItem:
        return document.bind.lineItem;
    case RelatedInvoiceKind::order:
        return document.bind.order;
    case RelatedInvoiceKind::purchase:
        break;
    }
    return document.bind.purchase;
}

const QStringList &boundIds(const Document &document, RelatedInvoiceKind kind)
{
    return boundIds(const_cast<Document &>(document), kind);
}

DocumentBindRelation uploadBinding(RelatedInvoiceKind kind, const RelatedRecords &records)
{
    DocumentBindRelation bind;
    switch (kind) {
    case RelatedInvoiceKind::lineItem:
        bind.lineItem = {records.lineitem.id};
        bind.client = {records.lineitem.bindContact};
        bind.brand = {records.lineitem.bindBrand};
        break;
    case RelatedInvoiceKind::order:
        bind.order = {records.order.id};
        bind.client = {records.order.bindContact};
        break;
    case RelatedInvoiceKind::purchase:
        bind.purchase = {records.purchaseOrder.id};
        for (const PurchaseOrderSku &sku : records.purchaseOrder.sku) {
            bind.brand.append(sku.productMeta.bindBrand);
            bind.product.append(sku.productMeta.selfId);
        }
        break;
    }
    return bind;
}

QStringList withBoundId(const QStringList &ids, const QString &id)
{
    return uniqueStrings(ids + QStringList {id});
}

QStringList withoutBoundId(const QStringList &ids, const QString &id)
{
    QStringList kept = ids;
    kept.removeAll(id);
    return kept;
}

QList<Document> withoutDocument(const QList<Document> &documents, const QString &id)
{
    QList<Document> kept;
    for (const Document &document : documents)
        if (document.id != id) kept.append(document);
    return kept;
}

QList<Document> documentsToBind(const QList<Document> &before, const QList<Document> &after)
{
    if (after.size() <= before.size()) return {};
    // Only what the new list brought: a document that left the list (unbound elsewhere meanwhile)
    // must not be bound again.
    QList<Document> added;
    for (const Document &document : after)
        if (!before.contains(document) && !added.contains(document)) added.append(document);
    return added;
}

QString localFileName(const Document &document)
{
    QString name = document.id;
    if (!document.meta.ext.isEmpty()) name += QLatin1Char('.') + document.meta.ext;
    QString clean;
    for (const QChar c : std::as_const(name)) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            continue;
        clean.append(c);
    }
    // Nothing left, or only dots, would name the folder itself or its parent.
    if (clean.isEmpty() || clean.count(u'.') == clean.size()) clean = QStringLiteral("document");
    return clean;
}

} // namespace documents
