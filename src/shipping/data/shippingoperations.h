#pragma once

#include "model/labelrecords.h"
#include "model/orderrecords.h"
#include "model/result.h"
#include "model/shippingrecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
namespace docdb {
class Query;
class WriteBatch;
} // namespace docdb

// How a deletion of the shipment operations ended: the caller tells the user only what happened.
enum class ShippingDeletion {
    done,
    // Refused: offline (the store's alert toast is up) or the demo team (nothing to say).
    refusedOffline,
    refusedDemo,
    // A read or the commit failed; nothing was changed.
    failed,
};

// The shipment operations: the shipment list pages, creating and extending shipments,
// lookups, saves and deletions together with the bindings that orders and line items keep to
// shipments. Every operation reads the team id when it starts. Reads and writes go to the store's
// database; the changes reach the shipment pool through its listener. Failures are printed with the
// operation's prefix and come back as values; only the deletions' offline refusal shows a toast.
//
// Cheap to make: it holds nothing but the store.
class ShippingOperations {
public:
    explicit ShippingOperations(FirestoreManager &store);

    // ---- filling and lookups -------------------------------------------------------------------
    // Each shipment with its line items (the open-item pool first, the rest read ten ids a query)
    // and, with \a withManifest, its manifests. A failed line-item read returns the list unchanged;
    // a failed manifest read leaves the shipments from the failed chunk on without manifests.
    QCoro::Task<QList<Shipping>> fillManifest(QList<Shipping> shippings, bool withManifest);
    // The same for callers that cannot wait: every read here is a local one.
    QList<Shipping> fillShipments(QList<Shipping> shippings, bool withManifest);
    // The team's line items with these ids as stored, whichever order holds them; any failed read
    // fails it.
    Result<QList<OrderLineItem>> readLineItemsByIds(const QStringList &ids);
    // The manifests below the shipments, ten shipments a query; stops at the first failed query
    // with what it read before.
    QList<Manifest> fetchManifestsOfShipments(const QStringList &shippingIds, bool *failed = nullptr);
    // One shipment with its line items and manifests: the pool's copy when open, else the stored
    // one; the default shipment (empty id) when there is none.
    QCoro::Task<Shipping> getSingleShipping(QString shippingId);
    // The manifests of the line items, whichever shipments hold them; what could be read.
    QCoro::Task<QList<Manifest>> fetchManifestsByLineItemIds(QStringList lineItemIds);
    // The shipments holding any of the line items, filled with manifests; every failure gives none.
    QCoro::Task<QList<Shipping>> getShippingByLineItemIds(QStringList lineItemIds);
    // The same without filling, for callers inside a write: each shipment once, with the manifests
    // stored below it. Fails when any read fails.
    Result<QList<Shipping>> shippingsHoldingLineItems(const QStringList &lineItemIds);
    // The manifests of the team whose "bindOrderId" is the order, wherever they lie; none for an
    // empty id.
    Result<QList<Manifest>> manifestsOfOrder(const QString &orderId);

    // The team's line items in no shipment, neither completed nor cancelled, in the order read;
    // one document that does not decode fails the read.
    Result<QList<OrderLineItem>> getUnbindedLineItems();

    // The order and the line item a manifest row shows: the open pools first, else one read; the
    // default record when there is none.
    Order getParentOrder(const QString &orderId);
    OrderLineItem getLineItemById(const QString &lineItemId);

    // ---- the published shipment list ------------------------------------------------------------
    // The team's shipments of one status, newest shipping date first and ties by id: the list pages' query.
    docdb::Query shippingListQuery(const QString &status) const;
    // The team's shipments of one fiscal month, oldest shipping date first.
    docdb::Query monthShippingQuery(const QString &fiscalMonth) const;
    // Rebuilds the store's shippingList for its shippingListFilter from the pool; "已完成" is left to
    // the list's pages (ShippingListPages), which read it page by page and publish it.
    QCoro::Task<void> reloadShippingList(bool withManifest);

    // ---- writing --------------------------------------------------------------------------------
    // A new shipment of the line items in one batch: its document, one manifest each, the shipment
    // in every order's bindShipping, and every line item bound to it and "已发货". On success the
    // main window switches to the shipment tab with the new shipment to open. Nothing in the demo
    // team; nothing at all when any write cannot be made.
    Result<Shipping> createShipping(const QList<OrderLineItem> &items);
    // Packs more line items into an existing shipment in one batch, then reloads the list.
    QCoro::Task<Result<void>> addLineItemsToShipping(Shipping shipping, QList<OrderLineItem> items);
    // Saves what the detail screen edits of a shipment: status, preceding waybills, the totals
    // recomputed from its lists, and the completeness flag. A deleted shipment is not brought
    // back. A shipment that becomes "已完成" takes its line items to "已完成" in the same batch.
    Result<void> updateShipping(const Shipping &shipping);
    // Writes one manifest whole (merged) at its place below its shipment.
    Result<void> updateManifest(const Manifest &manifest);

    // ---- courier labels (written by the backend) ---------------------------------------------------
    // The labels of a shipment in the order stored; one that does not decode fails the read.
    Result<QList<ShippingLabel>> fetchLabels(const QString &shippingId);
    // Marks a fetched label "已打印" at its own shipment.
    Result<void> markLabelPrinted(const ShippingLabel &label);
    // Deletes the record of a label; the courier order is not touched. Refused offline and in the
    // demo team.
    Result<void> deleteLabel(const ShippingLabel &label);
    // The team's label defaults as stored; none when there is no such document.
    Result<std::optional<LabelSetting>> fetchLabelSetting();
    Result<void> saveLabelSetting(const LabelSetting &setting);

    // ---- deleting -------------------------------------------------------------------------------
    // The shipment, every manifest stored below it (and those the record names), the shipment in
    // each order's list, and every line item still bound to it. Refused offline and in the demo team.
    QCoro::Task<ShippingDeletion> deleteShipping(Shipping shipping);
    // Takes one line item out of its shipment: the shipment's lists are rebuilt from the manifests
    // that stay and its fees lowered by the manifest's exact fees; the order names the shipments of
    // its other line items; the line item is unbound and its manifest deleted; one batch. Then the
    // shipment list is reloaded. Refused offline.
    QCoro::Task<ShippingDeletion> removeManifestFromShipping(Manifest manifest, Shipping shipping);

    // ---- shrinking shipments inside another write ----------------------------------------------------
    // The two rules above for a caller that deletes orders or line items in one batch of its own:
    // each reads what is stored first, then adds its writes to \a batch without committing; a failed
    // read adds nothing. Line items, orders and shipments named in \a deleted go in the same batch
    // (a shipment deleted by the other rule included): they are not written and count as gone. At
    // most one call per shipment and batch; no refusal here.
    Result<void> deleteShipping(
        docdb::WriteBatch &batch, const Shipping &shipping, const QStringList &deleted = {});
    // Takes the manifests' line items out of their one shipment, as removeManifestFromShipping does
    // for one; a shipment left without manifests stays (deleteShipping takes it away).
    Result<void> removeManifestFromShipping(
        docdb::WriteBatch &batch, const QList<Manifest> &manifests, const QStringList &deleted = {});

private:
    QString teamId() const;
    bool isDemo() const;
    bool refuseOffline() const;

    FirestoreManager &m_store;
};
