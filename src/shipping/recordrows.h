#pragma once

#include "model/documentrecords.h"
#include "shipping/data/recordrowsmodels.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

namespace imagecache {
class ImageCache;
}

// Paints a document as a compact row: its 40 x 40 picture beside its date and number over its
// issuer and amount, on a faint rounded card.
class ReceiptRecordsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    explicit ReceiptRecordsDelegate(imagecache::ImageCache *images, QObject *parent = nullptr);
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPointer<imagecache::ImageCache> m_images;
};

// Paints a manifest as a compact row: date over shipment status, the line item's 40 x 40 picture,
// brand over description, and freight over fees in a column 70 points wide on the right.
class ManifestRecordsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    explicit ManifestRecordsDelegate(imagecache::ImageCache *images, QObject *parent = nullptr);
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPointer<imagecache::ImageCache> m_images;
};

// Documents (invoices, receipts, photos) as compact rows in another screen's list of related records;
// the list attaches its own action to a click. The rows write nothing.
class ReceiptRecordsView : public QListView {
    Q_OBJECT
public:
    explicit ReceiptRecordsView(imagecache::ImageCache *images, QWidget *parent = nullptr);

    void setDocuments(const QList<Document> &documents);
    const Document &documentAt(int row) const;
    ReceiptRecordsModel *recordsModel() const { return m_model; }

private:
    ReceiptRecordsModel *m_model;
};

// Manifests with their line items and shipments as compact rows in another screen's list of related
// records (a client's shipments); the list attaches its own action to a click.
class ManifestRecords : public QListView {
    Q_OBJECT
public:
    explicit ManifestRecords(imagecache::ImageCache *images, QWidget *parent = nullptr);

    void setRecords(const QList<ManifestRecord> &records);
    const ManifestRecord &recordAt(int row) const;
    ManifestRecordsModel *recordsModel() const { return m_model; }

private:
    ManifestRecordsModel *m_model;
};
