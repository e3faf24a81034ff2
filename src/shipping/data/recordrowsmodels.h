#pragma once

#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"

#include <QAbstractListModel>
#include <QList>

// What the compact row of a document shows: its date and number, its issuer and amount.
struct ReceiptRecordTexts {
    QString dateAndNumber;
    QString issuerAndAmount;
    bool operator==(const ReceiptRecordTexts &) const = default;
};
ReceiptRecordTexts receiptRecordTexts(const Document &document);

// A manifest with the line item it carries and the shipment it belongs to.
struct ManifestRecord {
    Manifest item;
    OrderLineItem lineItem;
    Shipping shipping;
};

// What the compact row of a manifest shows: the manifest's own date and the shipment's status, the
// line item's brand and description, its share of freight and its fees as stored.
struct ManifestRecordTexts {
    QString date;
    QString status;
    QString brand;
    QString description;
    QString freight;
    QString fees;
    bool operator==(const ManifestRecordTexts &) const = default;
};
ManifestRecordTexts manifestRecordTexts(const ManifestRecord &record);
// Each manifest with the first line item and the first shipment of its ids among those read; a
// default one where none was read.
QList<ManifestRecord> manifestRecords(
    const QList<Manifest> &manifests, const QList<OrderLineItem> &items, const QList<Shipping> &shipments);

// Documents (invoices, receipts, photos) as compact rows for the related-record lists of other screens.
class ReceiptRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, ImageRole, FirstLineRole, SecondLineRole };

    explicit ReceiptRecordsModel(QObject *parent = nullptr);
    void setDocuments(const QList<Document> &documents);
    const QList<Document> &documents() const { return m_documents; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Document> m_documents;
};

// Manifests with their line items and shipments as compact rows.
class ManifestRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ImageRole,
        DateRole,
        StatusRole,
        BrandRole,
        DescriptionRole,
        FreightRole,
        FeesRole,
    };

    explicit ManifestRecordsModel(QObject *parent = nullptr);
    void setRecords(const QList<ManifestRecord> &records);
    const QList<ManifestRecord> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ManifestRecord> m_records;
};
