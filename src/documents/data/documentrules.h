#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/purchaserecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// Which record a documents panel is about; its raw value names the binding list it writes.
enum class RelatedInvoiceKind { lineItem, order, purchase };

template<> struct EnumInfo<RelatedInvoiceKind> {
    static constexpr std::array<QStringView, 3> raw {u"lineItem", u"order", u"purchase"};
};

namespace documents {

// The three records a panel may be opened on; only the one of its kind is read.
struct RelatedRecords {
    OrderLineItem lineitem;
    Order order;
    PurchaseOrder purchaseOrder;
};

// The feature whose "bind." list the panel reads.
FeatureType featureOf(RelatedInvoiceKind kind);
// "bind.lineItem", "bind.order" or "bind.purchase".
QString bindingKey(RelatedInvoiceKind kind);
QString recordId(RelatedInvoiceKind kind, const RelatedRecords &records);
// Orders relate issued invoices; line items and purchase orders relate receipts.
documentTaxTypes relatedTaxType(RelatedInvoiceKind kind);

// The document's binding list for the kind.
const QStringList &boundIds(const Document &document, RelatedInvoiceKind kind);
QStringList &boundIds(Document &document, RelatedInvoiceKind kind);

// What a file uploaded from the panel is bound to: the record itself and, for a line item its
// client and brand, for an order its client, for a purchase order the brand and product of every
// SKU in order (repeats kept).
DocumentBindRelation uploadBinding(RelatedInvoiceKind kind, const RelatedRecords &records);

// The list with `id` appended, each id once, first occurrences in order.
QStringList withBoundId(const QStringList &ids, const QString &id);
// The list without any entry equal to `id`.
QStringList withoutBoundId(const QStringList &ids, const QString &id);

// The documents without every one whose id is `id`.
QList<Document> withoutDocument(const QList<Document> &documents, const QString &id);

// The documents to bind after the shown list changed from `before` to `after`: none unless the list
// grew; otherwise those of `after` that `before` does not hold (compared by all fields), each once.
QList<Document> documentsToBind(const QList<Document> &before, const QList<Document> &after);

// A file name for a document opened on this machine: its id and extension, with "/", "\\" and
// control characters removed so that it stays one harmless path component.
QString localFileName(const Document &document);

} // namespace documents
