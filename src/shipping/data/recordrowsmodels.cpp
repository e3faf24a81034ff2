/*
 * Turns documents and manifests into the short texts of compact list rows and serves them through
 * two flat, read-only list models. Manifests are first joined with their line items and shipments
 * by manifestRecords(); the joined list then goes to its model through a setter that replaces all
 * rows at once. The models keep the plain records and format the texts in data() on request, so a
 * text can't drift from its record.
 */
#include "shipping/data/recordrowsmodels.h"

#include "model/dates.h"

#include <algorithm>

// Both fields are strings filled by position, so swapping the two expressions would still compile
// and exchange the row's lines. A document number of 17 ends the first line with " #17".
ReceiptRecordTexts receiptRecordTexts(const Document &document)
{
    return {shortDateString(document.timeStamp) + QStringLiteral(" #") + document.meta.docNum,
        document.meta.issuer + QStringLiteral(" 金额：") + document.meta.amount.toString()};
}

QList<ManifestRecord> manifestRecords(
    const QList<Manifest> &manifests, const QList<OrderLineItem> &items, const QList<Shipping> &shipments)
{
    // One record per manifest, in the manifests' order. Each lookup scans its list from the start,
    // so among duplicate ids the first wins.
    QList<ManifestRecord> records;
    records.reserve(manifests.size());
    for (const Manifest &manifest : manifests) {
        // The empty braces value-initialise the line item and the shipment; a search that finds
        // nothing leaves them so, and the manifest still gets its row.
        ManifestRecord record {manifest, {}, {}};
        const auto item = std::find_if(items.cbegin(), items.cend(),
            [&](const OrderLineItem &i) { return i.id == manifest.bindLineItemId; });
        if (item != items.cend()) record.lineItem = *item;
        const auto shipping = std::find_if(shipments.cbegin(), shipments.cend(),
            [&](const Shipping &s) { return s.id == manifest.bindShippingId; });
        if (shipping != shipments.cend()) record.shipping = *shipping;
        records.append(record);
    }
    return records;
}

ManifestRecordTexts manifestRecordTexts(const ManifestRecord &record)
{
    ManifestRecordTexts texts;
    // The manifest's own date: the day the line item went into the box.
    texts.date = shortDateString(record.item.timeStamp);
    texts.status = record.shipping.status;
    texts.brand = record.lineItem.brand;
    texts.description = record.lineItem.description;
    texts.freight = QStringLiteral("运费 ") + record.item.shippingCost.toString();
    texts.fees = QStringLiteral("费用 ") + record.item.fees.toString();
    return texts;
}

// ---- ReceiptRecordsModel ---------------------------------------------------------------------------

ReceiptRecordsModel::ReceiptRecordsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ReceiptRecordsModel::setDocuments(const QList<Document> &documents)
{
    beginResetModel();
    m_documents = documents;
    endResetModel();
}

int ReceiptRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant ReceiptRecordsModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index, one of another model, one past the last row and one with a
    // parent, which keeps the at() below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Document &document = m_documents.at(index.row());
    switch (role) {
    case IdRole:
        return document.id;
    case ImageRole:
        return document.url;
    case Qt::DisplayRole:
    case FirstLineRole:
        return receiptRecordTexts(document).dateAndNumber;
    case SecondLineRole:
        return receiptRecordTexts(document).issuerAndAmount;
    default:
        return {};
    }
}

// ---- ManifestRecordsModel --------------------------------------------------------------------------

ManifestRecordsModel::ManifestRecordsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ManifestRecordsModel::setRecords(const QList<ManifestRecord> &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

int ManifestRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant ManifestRecordsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ManifestRecord &record = m_records.at(index.row());
    // This is the id of the bound line item, not the manifest's own. It is read from the manifest,
    // so it is there even when no line item was found.
    if (role == IdRole) return record.item.bindLineItemId;
    if (role == ImageRole) return record.lineItem.image;
    // Id and image are answered before this point, which spares them the formatting of the texts.
    const ManifestRecordTexts texts = manifestRecordTexts(record);
    switch (role) {
    case Qt::DisplayRole:
        return texts.brand + QLatin1Char(' ') + texts.description;
    case DateRole:
        return texts.date;
    case StatusRole:
        return texts.status;
    case BrandRole:
        return texts.brand;
    case DescriptionRole:
        return texts.description;
    case FreightRole:
        return texts.freight;
    case FeesRole:
        return texts.fees;
    default:
        return {};
    }
}

#include "moc_recordrowsmodels.cpp"
