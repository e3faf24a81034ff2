#pragma once

#include "model/decimal.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The pure rules of a purchase order: its derived figures, its SKU choice and its receiving batches.
// Unit costs are in the order's currency, fees and landed costs in the team's balance currency.
namespace purchasing {

// The order's rate text as a number ("." is the decimal mark whatever the locale); 1 for a text that
// does not begin with a number.
Decimal purchaseRate(const QString &rateText);

// The derived money figures: the rate "1" when the order's currency is the balance currency, each
// line's landed cost (its cost at the rate plus its share of the fees by quantity), and the summary's
// purchase value, total, ordered quantity and fees. Nothing is rounded. With nothing ordered the fees
// have no unit to spread over, so the landed costs carry no share.
PurchaseOrder calculateSummary(PurchaseOrder order, const QString &balanceSymbol);

// size.sold of a line: the sum of the items that name its id.
PurchaseOrderSku tallyReceivedForSku(PurchaseOrderSku sku, const QList<PurchaseReceiveItem> &items);
QList<PurchaseOrderSku> tallyReceivedItems(
    const QList<PurchaseOrderSku> &skus, const QList<PurchaseReceiveItem> &items);
// The received counts from the batches: each line's size.sold and the summary's qtyReceived (which
// also counts items of lines no longer in the order).
PurchaseOrder receiveProcessing(PurchaseOrder order);

// What the page keeps after an edit from `previous` to `next`: the received counts when the lines or
// the batches changed, then the money figures.
PurchaseOrder recomputePurchase(
    const PurchaseOrder &previous, PurchaseOrder next, const QString &balanceSymbol);

// ---- SKU choice ----

// One line per size of the product, the size copied. Like a line of a new size it orders one piece
// and has received nothing; its unit cost is the size's cost (kept in the bookkeeping currency)
// brought into the order's currency by the order's rate, and 0 while the order has no rate. The cost
// is not rounded: at the same rate it comes back to the size's cost in every figure the order and
// its receiving derive (the cost field shows it to 2 places).
QList<PurchaseOrderSku> makeSkusFromSizes(const Product &product, const std::optional<Decimal> &orderRate);
// One line per name: a new size of quantity 1 and no cost.
QList<PurchaseOrderSku> makeSkusForSizeNames(const QStringList &names, const Product &product);
// Stable, by the size names' code points ("10" before "9", "L" before "M").
void sortSkusBySizeName(QList<PurchaseOrderSku> &skus);
// Whether two lines are the same size of the same product.
bool sameProductSize(const PurchaseOrderSku &a, const PurchaseOrderSku &b);
// Removes every line that is the same size of the same product as `target`.
void removeSkusMatchingProductAndSize(const PurchaseOrderSku &target, QList<PurchaseOrderSku> &skus);

// The sizes offered for a product: its own sizes and the missing names of its category's size table,
// without those already in the order, sorted by size name.
QList<PurchaseOrderSku> purchaseSkuCandidates(
    const Product &product, const PurchaseOrder &order, const QMap<QString, QStringList> &sizeTable);
// A tap on a candidate: removes the order's lines of that product and size, or appends the candidate
// and binds its product once.
void togglePurchaseSku(PurchaseOrder &order, const PurchaseOrderSku &candidate);
// Edit mode's trash: the marked lines leave; bindProduct names the product of each line left.
void removeMarkedSkus(PurchaseOrder &order, const QStringList &marked);
// Marks or unmarks a line in edit mode.
void toggleMark(QStringList &marked, const QString &skuId);
// The pick list without the products of that id.
QList<Product> removeProductsWithId(QList<Product> products, const QString &productId);

// ---- fees ----

// A new fee (empty title, amount 0) at the end.
void appendFee(PurchaseOrder &order);
// Fees of amount 0 are the ones the user removed.
void dropZeroFees(PurchaseOrder &order);
// "添加采购费用", or "共2项费用，小计¥150.5".
QString feeText(const QList<GeneralFees> &fees, const QString &balanceSymbol, int places);

// ---- receiving ----

// The page's receiving button: how much is still to come.
QString receivingStatusText(const PurchaseOrderSummary &summary);
// The batch list's header: "订5件，入3件" and "余2件未入库" or "已全部入库".
QStringList receiveHeaderTexts(const PurchaseOrderSummary &summary);
// Units of the batch.
qint64 batchTotal(const PurchaseReceiveOrder &batch);
// The first line of that id, none when the order has no such line.
const PurchaseOrderSku *skuLine(const PurchaseOrder &order, const QString &skuId);
// The lines a batch may still receive: ordered more than received over all batches, and not in the
// batch yet.
QList<PurchaseOrderSku> offeredReceiveSkus(const PurchaseOrder &order, const PurchaseReceiveOrder &batch);
// A new batch of now, without items, at the end.
void appendBatch(PurchaseOrder &order);
void removeBatch(PurchaseOrder &order, const QString &batchId);
// A picked line: an item of quantity 0 at the end of the batch.
void addReceiveItem(PurchaseReceiveOrder &batch, const QString &skuId);
// The batch as edited, before it goes into the order: no quantity below 0, and an item of a line
// that is already over-received falls back to 0 when it asks for more than the line's remainder.
PurchaseReceiveOrder normaliseBatch(const PurchaseOrder &order, PurchaseReceiveOrder batch);
// Puts the edited batch back in its place; nothing when the order no longer holds it.
void writeBackBatch(PurchaseOrder &order, const PurchaseReceiveOrder &batch);

// ---- list cards and summary ----

struct PurchaseCardCell {
    ProductMeta productMeta;
    int lines = 0;

    bool operator==(const PurchaseCardCell &) const = default;
};
// One cell per picture of the order's lines (exact address text; lines without one share a cell), in
// the order of its first line, holding that line's product and the number of lines with the picture.
QList<PurchaseCardCell> purchaseCardCells(const PurchaseOrder &order);

struct SummaryColumn {
    QString label;
    QString value;

    bool operator==(const SummaryColumn &) const = default;
};
// The summary block: ordered, received, the deposit and the balance while "已付定金", the subtotal in
// the order's currency, the fees and the total (rounded to `places`) in the balance currency.
QList<SummaryColumn> summaryColumns(const PurchaseOrder &order, int places, const QString &balanceSymbol);

// The card's footer texts: "订：5件", "入：3件", the fees (only when above 0) and the rounded total.
QStringList cardFooterTexts(const PurchaseOrder &order, int places, const QString &balanceSymbol);

} // namespace purchasing
