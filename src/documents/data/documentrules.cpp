/*
 * Holds the decisions behind the document panels, the document centre and a document's page, as
 * functions that keep no state and touch no store. Some map a panel's kind to a feature, a list
 * name and ids; others work out which documents or ids to add or drop; the rest filter, sort and
 * word the rows, and handle dates and changed fields. List functions return new lists, whereas the
 * non-const boundIds() gives a reference through which the caller edits the document.
 */
#include "documents/data/documentrules.h"

#include "model/dates.h"
#include "model/idchunks.h"

#include <QDateTime>
#include <algorithm>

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
    // Reached only by a value outside the three enumerators. The switch has no default, so
    // compiler warnings can point here when a kind is added.
    return FeatureType::order;
}

QString bindingKey(RelatedInvoiceKind kind)
{
    // The name comes from the raw table in EnumInfo, whose entries stand in the order of the
    // enumerators; changing one order without the other would address the wrong list.
    return QStringLiteral("bind.") + rawValue(kind);
}

// A record that was never filled in gives an empty id, for which
// DocumentRecords::fetchBoundDocuments() asks nothing.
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
        // Leaves the switch for the final return, so that every path yields a reference to a real
        // list.
        break;
    }
    return document.bind.purchase;
}

const QStringList &boundIds(const Document &document, RelatedInvoiceKind kind)
{
    // The cast is sound because the other overload only picks a member and writes nothing; the
    // result is const again. It refers into the document, so it must not outlive it.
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
        // Brand and product are appended in pairs, so equal positions belong to the same SKU: two
        // SKUs of brand B with products P and Q give {B, B} and {P, Q}. Removing repeats from one
        // list would break that pairing.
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
    // Growth is judged by size alone. From {A, B} to {B, C} nothing is bound, as the size is
    // equal; from {A, B} to {B, C, D} the result is C and D.
    if (after.size() <= before.size()) return {};
    // Only what the new list brought: a document that left the list (unbound elsewhere meanwhile)
    // must not be bound again.
    QList<Document> added;
    for (const Document &document : after)
        if (!before.contains(document) && !added.contains(document)) added.append(document);
    return added;
}

bool passesTaxFilter(const Document &document, bool showTaxValid)
{
    return !showTaxValid || document.meta.validForTax;
}

QList<Document> visibleDocuments(const QList<Document> &presenting, bool showTaxValid)
{
    QList<Document> visible;
    for (const Document &document : presenting)
        if (passesTaxFilter(document, showTaxValid)) visible.append(document);
    // The comparison must stay strict: with >= two equal time stamps would each come before the
    // other, which the sort does not allow.
    std::stable_sort(visible.begin(), visible.end(),
        [](const Document &a, const Document &b) { return a.timeStamp > b.timeStamp; });
    return visible;
}

QString bindSummary(const DocumentBindRelation &bind)
{
    // The table fixes both the labels and their order in the text. It holds pointers, so the id
    // lists are not copied.
    const std::pair<const char16_t *, const QStringList *> parts[] = {
        {u"付款单:", &bind.order},
        {u"子订单:", &bind.lineItem},
        {u"客户:", &bind.client},
        {u"采购单:", &bind.purchase},
        {u"费用单:", &bind.transaction},
    };
    QString summary;
    for (const auto &[label, ids] : parts)
        if (!ids->isEmpty()) summary += QString::fromUtf16(label) + QString::number(ids->size());
    return summary;
}

QString documentRowTitle(const Document &document)
{
    // The extension is compared exactly, so only lower-case "pdf" gets the prefix.
    const QString prefix = document.meta.ext == u"pdf" ? QStringLiteral("PDF ") : QString();
    return prefix + document.meta.type + QStringLiteral("  ") + shortDateString(document.meta.date);
}

QString documentRowDetail(const Document &document)
{
    const DocumentMeta &meta = document.meta;
    // A negative amount alone gives no second line, but it is shown once an issuer or a number is
    // set.
    if (meta.issuer.isEmpty() && meta.docNum.isEmpty() && !(meta.amount > Decimal(0))) return {};
    QString amount = meta.amount.isZero() ? QString() : QStringLiteral("金额 ") + meta.amount.toString();
    QString issuer = meta.issuer;
    // With issuer X, number 7 and an amount written as 12 the line reads "金额 12 X,#7". A number
    // without an issuer keeps its comma: ",#7".
    if (!meta.docNum.isEmpty()) issuer += QStringLiteral(",#") + meta.docNum;
    if (amount.isEmpty()) return issuer;
    return issuer.isEmpty() ? amount : amount + QLatin1Char(' ') + issuer;
}

bool offeredForRelation(const Document &document, const QList<Document> &selection, const QString &search)
{
    // Compared by id and not by all fields, so a document edited since it was selected still
    // counts as held.
    for (const Document &held : selection)
        if (held.id == document.id) return false;
    if (search.isEmpty()) return true;
    // The amount is searched as text, so "12" finds 12 as well as 112.
    return document.meta.issuer.contains(search) || document.meta.docNum.contains(search)
        || document.meta.amount.toString().contains(search);
}

QString savedPictureName(qint64 now)
{
    return QStringLiteral("ERP-Pic-") + QString::number(now);
}

QString savedPdfName(qint64 now)
{
    QString name = shortDateString(now);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

qint64 withDay(qint64 moment, QDate day)
{
    // Works in local time, so 14:30 stays 14:30 on the new day even when a clock change lies
    // between. An invalid day returns the moment unchanged.
    const QDateTime was = QDateTime::fromSecsSinceEpoch(moment);
    if (!day.isValid()) return moment;
    return QDateTime(day, was.time()).toSecsSinceEpoch();
}

Document redated(Document document, qint64 moment)
{
    document.meta.date = moment;
    // fetchTaxDocuments() selects by this field, so a date moved without it would leave the
    // document listed under its old month.
    document.meta.physicalMonth = fiscalMonthString(moment);
    return document;
}

// Other metadata, such as the type and the extension, is not compared, so a change there is not
// reported. A date moved within its fiscal month yields "meta.date" alone; moved to another month,
// it yields "meta.physicalMonth" as well.
QStringList changedMetaFields(const DocumentMeta &before, const DocumentMeta &after)
{
    QStringList changed;
    if (before.date != after.date) changed << QStringLiteral("meta.date");
    if (before.physicalMonth != after.physicalMonth) changed << QStringLiteral("meta.physicalMonth");
    if (before.validForTax != after.validForTax) changed << QStringLiteral("meta.validForTax");
    if (before.docNum != after.docNum) changed << QStringLiteral("meta.docNum");
    if (before.issuer != after.issuer) changed << QStringLiteral("meta.issuer");
    if (before.amount != after.amount) changed << QStringLiteral("meta.amount");
    return changed;
}

} // namespace documents
