#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/purchaserecords.h"

#include <QDate>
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

// ---- the document centre and its rows ------------------------------------------------------------

// With the switch on only documents that count for tax are listed.
bool passesTaxFilter(const Document &document, bool showTaxValid);
// The rows of the centre: the documents that pass the filter, newest time stamp first; equal time
// stamps keep the order they were read in.
QList<Document> visibleDocuments(const QList<Document> &presenting, bool showTaxValid);

// The records a document is bound to, counted by kind ("付款单:2客户:1"); brands, products and
// deeper bindings are not counted. Empty when it is bound to none of the five.
QString bindSummary(const DocumentBindRelation &bind);
// First line of a row: "PDF " for a PDF, the type, two spaces, the short date.
QString documentRowTitle(const Document &document);
// Second line of a row, empty when there is none: "金额 " and the amount when it is not zero, then
// the issuer and ",#" with the number when there is one. Shown only when the issuer or number is
// set or the amount is above zero.
QString documentRowDetail(const Document &document);

// What the picker offers: documents the selection does not hold (by id) whose issuer, number or
// amount text holds the search text (case kept; an empty search passes all).
bool offeredForRelation(const Document &document, const QList<Document> &selection, const QString &search);

// ---- one document's page -----------------------------------------------------------------------

// Suggested names when the file is saved: "ERP-Pic-<seconds>" for a picture, the short date for a
// PDF, never with "/" (which would name a folder).
QString savedPictureName(qint64 now);
QString savedPdfName(qint64 now);
// The moment moved to another day, keeping its time of day (current time zone).
qint64 withDay(qint64 moment, QDate day);
// The document's date set to \a moment, its fiscal month following it.
Document redated(Document document, qint64 moment);
// Dotted "meta.<field>" names of the metadata the page edits that differ between the two.
QStringList changedMetaFields(const DocumentMeta &before, const DocumentMeta &after);

} // namespace documents
