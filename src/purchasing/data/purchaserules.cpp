/*
 * Computes the figures of a purchase order and edits its lines, fees and receiving batches. The
 * functions keep no state: some return a changed copy, others change the order or list they are
 * given. Edits in place do not touch the derived figures, which stay old until recomputePurchase()
 * tallies the received units and works out the money. Two kinds of identity are in use: a receive
 * item names its line by the line's id, while SKU choice matches lines by product selfId and size
 * name.
 */
#include "purchasing/data/purchaserules.h"

#include "model/dates.h"
#include "model/ids.h"
#include "model/moneyformat.h"
#include "orders/data/orderrules.h"

#include <QSet>
#include <algorithm>

namespace purchasing {

namespace {

// Matched against the order's paymentStatus, so it is more than a label: with another text here,
// orders carrying this one would lose their deposit columns in summaryColumns().
const QString kDeposit = QStringLiteral("已付定金");

} // namespace

Decimal purchaseRate(const QString &rateText)
{
    return leadingRate(rateText).value_or(Decimal(1));
}

// Example with rate 7, fees of 50, and lines of 2 pieces at 100 and 3 pieces at 50. The fee share
// is 50 / 5 = 10 a piece, so refPrice becomes (700 + 10) * 2 = 1420 and (350 + 10) * 3 = 1080. It
// holds the landed cost of the whole line, not of one piece. purchaseValue is 350 and total is 350
// * 7 + 50 = 2500, the sum of the two lines.
PurchaseOrder calculateSummary(PurchaseOrder order, const QString &balanceSymbol)
{
    // The text itself is replaced, so a rate left from another currency cannot enter the figures
    // below.
    if (order.meta.currency == balanceSymbol) order.meta.rate = QStringLiteral("1");
    const Decimal rate = purchaseRate(order.meta.rate);
    Decimal fees;
    for (const GeneralFees &fee : std::as_const(order.fees))
        fees += fee.fee;
    qint64 totalQty = 0;
    for (const PurchaseOrderSku &sku : std::as_const(order.sku))
        totalQty += sku.size.qty;
    // Decides the share before any division by zero. With nothing ordered, fees of 50 still give a
    // total of 50.
    const Decimal feePerUnit = totalQty == 0 ? Decimal() : fees / Decimal(totalQty);
    Decimal purchaseValue;
    for (PurchaseOrderSku &sku : order.sku) {
        const Decimal qty(sku.size.qty);
        sku.size.refPrice = (sku.size.cost * rate + feePerUnit) * qty;
        purchaseValue += sku.size.cost * qty;
    }
    order.summary.purchaseValue = purchaseValue;
    order.summary.total = purchaseValue * rate + fees;
    order.summary.totalQty = totalQty;
    order.summary.fees = fees;
    return order;
}

PurchaseOrderSku tallyReceivedForSku(PurchaseOrderSku sku, const QList<PurchaseReceiveItem> &items)
{
    qint64 sold = 0;
    for (const PurchaseReceiveItem &item : items)
        if (item.idbindSku == sku.id) sold += item.qty;
    // Replaces the old count instead of adding to it, so tallying twice gives the same result.
    sku.size.sold = sold;
    return sku;
}

QList<PurchaseOrderSku> tallyReceivedItems(
    const QList<PurchaseOrderSku> &skus, const QList<PurchaseReceiveItem> &items)
{
    QList<PurchaseOrderSku> tallied;
    tallied.reserve(skus.size());
    for (const PurchaseOrderSku &sku : skus)
        tallied.append(tallyReceivedForSku(sku, items));
    return tallied;
}

PurchaseOrder receiveProcessing(PurchaseOrder order)
{
    // The items of all batches are joined first, because a line may arrive in parts: 2 pieces in
    // one batch and 3 in another make sold 5.
    QList<PurchaseReceiveItem> items;
    for (const PurchaseReceiveOrder &batch : std::as_const(order.receive))
        items.append(batch.receivedItem);
    qint64 received = 0;
    for (const PurchaseReceiveItem &item : std::as_const(items))
        received += item.qty;
    order.summary.qtyReceived = received;
    order.sku = tallyReceivedItems(order.sku, items);
    return order;
}

PurchaseOrder recomputePurchase(
    const PurchaseOrder &previous, PurchaseOrder next, const QString &balanceSymbol)
{
    // An edit of a fee or the rate alone leaves the received counts valid, so only the money
    // figures are worked out again.
    if (previous.receive != next.receive || previous.sku != next.sku)
        next = receiveProcessing(std::move(next));
    return calculateSummary(std::move(next), balanceSymbol);
}

// ---- SKU choice ----

QList<PurchaseOrderSku> makeSkusFromSizes(const Product &product, const std::optional<Decimal> &orderRate)
{
    QList<PurchaseOrderSku> skus;
    // Guards the division below: a missing, NaN, zero or negative rate gives cost 0. NaN is ruled
    // out before the comparison.
    const bool converts = orderRate && !orderRate->isNaN() && *orderRate > Decimal();
    for (const ProductSize &size : product.size) {
        PurchaseOrderSku sku;
        sku.productMeta = product.meta;
        sku.size = size;
        // An existing size offers the product's stock count as its quantity, to be typed over. Inside
        // an order sold is what arrived: the product's sales are not, and would count as received.
        sku.size.sold = 0;
        // Rounded to cents, ¥7000 at 7.8 would come back as ¥7000.03 a piece.
        sku.size.cost = converts ? size.cost / *orderRate : Decimal();
        skus.append(sku);
    }
    return skus;
}

QList<PurchaseOrderSku> makeSkusForSizeNames(const QStringList &names, const Product &product)
{
    QList<PurchaseOrderSku> skus;
    for (const QString &name : names) {
        PurchaseOrderSku sku;
        sku.productMeta = product.meta;
        sku.size = ProductSize {};
        sku.size.sizeName = name;
        sku.size.qty = 1;
        skus.append(sku);
    }
    return skus;
}

void sortSkusBySizeName(QList<PurchaseOrderSku> &skus)
{
    std::stable_sort(skus.begin(), skus.end(), [](const PurchaseOrderSku &a, const PurchaseOrderSku &b) {
        // Comparing QStrings directly would go by UTF-16 units, which puts characters stored as
        // surrogate pairs before some lower code points.
        return a.size.sizeName.toUcs4() < b.size.sizeName.toUcs4();
    });
}

// Line ids play no part, so a freshly built candidate matches a line the order already holds. The
// names are compared exactly: "M" and "m" are two sizes.
bool sameProductSize(const PurchaseOrderSku &a, const PurchaseOrderSku &b)
{
    return a.productMeta.selfId == b.productMeta.selfId && a.size.sizeName == b.size.sizeName;
}

void removeSkusMatchingProductAndSize(const PurchaseOrderSku &target, QList<PurchaseOrderSku> &skus)
{
    skus.removeIf([&](const PurchaseOrderSku &sku) { return sameProductSize(sku, target); });
}

// For a product with sizes S and M, a table row of S, M and L, and an order already holding M, the
// result is L, S.
QList<PurchaseOrderSku> purchaseSkuCandidates(
    const Product &product, const PurchaseOrder &order, const QMap<QString, QStringList> &sizeTable)
{
    // Uses leadingRate() and not purchaseRate(), whose fallback of 1 would offer the unconverted
    // cost as if it were in the order's currency. A cost of 780 at "7.8" gives 100; an unreadable
    // rate gives 0.
    QList<PurchaseOrderSku> all = makeSkusFromSizes(product, leadingRate(order.meta.rate));
    QSet<QString> own;
    for (const PurchaseOrderSku &sku : std::as_const(all))
        own.insert(sku.size.sizeName);
    // A category that is not in the table yields an empty list, which leaves just the product's
    // own sizes.
    QStringList missing;
    for (const QString &name : sizeTable.value(product.meta.category))
        if (!own.contains(name)) missing.append(name);
    all.append(makeSkusForSizeNames(missing, product));
    all.removeIf([&](const PurchaseOrderSku &candidate) {
        return std::any_of(order.sku.cbegin(), order.sku.cend(),
            [&](const PurchaseOrderSku &line) { return sameProductSize(line, candidate); });
    });
    sortSkusBySizeName(all);
    return all;
}

void togglePurchaseSku(PurchaseOrder &order, const PurchaseOrderSku &candidate)
{
    const bool held = std::any_of(order.sku.cbegin(), order.sku.cend(),
        [&](const PurchaseOrderSku &line) { return sameProductSize(line, candidate); });
    if (held) {
        removeSkusMatchingProductAndSize(candidate, order.sku);
        return;
    }
    order.sku.append(candidate);
    if (!order.meta.bindProduct.contains(candidate.productMeta.selfId))
        order.meta.bindProduct.append(candidate.productMeta.selfId);
}

void removeMarkedSkus(PurchaseOrder &order, const QStringList &marked)
{
    order.sku.removeIf([&](const PurchaseOrderSku &sku) { return marked.contains(sku.id); });
    // Built anew from the lines left, since the product of a removed line may still have another
    // one. Removing A/M from A/M, A/L and B/S leaves A and B.
    order.meta.bindProduct.clear();
    for (const PurchaseOrderSku &sku : std::as_const(order.sku))
        order.meta.bindProduct.append(sku.productMeta.selfId);
}

void toggleMark(QStringList &marked, const QString &skuId)
{
    if (marked.contains(skuId))
        marked.removeAll(skuId);
    else
        marked.append(skuId);
}

QList<Product> removeProductsWithId(QList<Product> products, const QString &productId)
{
    products.removeIf([&](const Product &product) { return product.id == productId; });
    return products;
}

// ---- fees ----

void appendFee(PurchaseOrder &order)
{
    GeneralFees fee;
    fee.id = newUuidText();
    // The amount starts at 0, so dropZeroFees() takes the entry out again if it is never filled
    // in.
    order.fees.append(fee);
}

void dropZeroFees(PurchaseOrder &order)
{
    // Only exact zeros go; a negative amount stays and lowers the total.
    order.fees.removeIf([](const GeneralFees &fee) { return fee.fee.isZero(); });
}

QString feeText(const QList<GeneralFees> &fees, const QString &balanceSymbol, int places)
{
    if (fees.isEmpty()) return QStringLiteral("添加采购费用");
    Decimal sum;
    for (const GeneralFees &fee : fees)
        sum += fee.fee;
    // The count includes fees still at 0: one fee of 150 and one empty one read as 2 items.
    return QStringLiteral("共%1项费用，小计%2").arg(fees.size()).arg(moneyText(balanceSymbol, sum, places));
}

// ---- receiving ----

QString receivingStatusText(const PurchaseOrderSummary &summary)
{
    // Tested first, so that an order with 0 ordered and 0 received asks to start and does not
    // report that everything has arrived.
    if (summary.qtyReceived == 0) return QStringLiteral("开始按发货批次入库");
    if (summary.qtyReceived < summary.totalQty)
        return QStringLiteral("还差%1件未入库，继续").arg(summary.totalQty - summary.qtyReceived);
    if (summary.qtyReceived == summary.totalQty) return QStringLiteral("已全部入库");
    return QStringLiteral("超量入库，请检查");
}

QStringList receiveHeaderTexts(const PurchaseOrderSummary &summary)
{
    const QString done = summary.qtyReceived == summary.totalQty
        ? QStringLiteral("已全部入库")
        : QStringLiteral("余%1件未入库").arg(summary.totalQty - summary.qtyReceived);
    return {QStringLiteral("订%1件，入%2件").arg(summary.totalQty).arg(summary.qtyReceived), done};
}

qint64 batchTotal(const PurchaseReceiveOrder &batch)
{
    qint64 total = 0;
    for (const PurchaseReceiveItem &item : batch.receivedItem)
        total += item.qty;
    return total;
}

// The pointer leads into order.sku, so it is valid only until that list is changed or destroyed.
const PurchaseOrderSku *skuLine(const PurchaseOrder &order, const QString &skuId)
{
    for (const PurchaseOrderSku &sku : order.sku)
        if (sku.id == skuId) return &sku;
    return nullptr;
}

// What has arrived is counted from the batches inside the order, not from the lines' stored sold;
// `batch` only tells which lines it already has. Quantities edited in `batch` but not yet written
// back do not count. A line of 5 with 3 received is offered, one with 5 received is not.
QList<PurchaseOrderSku> offeredReceiveSkus(const PurchaseOrder &order, const PurchaseReceiveOrder &batch)
{
    QList<PurchaseReceiveItem> items;
    for (const PurchaseReceiveOrder &each : order.receive)
        items.append(each.receivedItem);
    QList<PurchaseOrderSku> offered;
    for (const PurchaseOrderSku &sku : order.sku) {
        if (tallyReceivedForSku(sku, items).size.sold >= sku.size.qty) continue;
        const bool inBatch = std::any_of(batch.receivedItem.cbegin(), batch.receivedItem.cend(),
            [&](const PurchaseReceiveItem &item) { return item.idbindSku == sku.id; });
        if (!inBatch) offered.append(sku);
    }
    return offered;
}

void appendBatch(PurchaseOrder &order)
{
    PurchaseReceiveOrder batch;
    batch.id = newUuidText();
    batch.timeStamp = nowSeconds();
    order.receive.append(batch);
}

void removeBatch(PurchaseOrder &order, const QString &batchId)
{
    // The counts still include the removed batch until the order goes through recomputePurchase().
    order.receive.removeIf([&](const PurchaseReceiveOrder &batch) { return batch.id == batchId; });
}

void addReceiveItem(PurchaseReceiveOrder &batch, const QString &skuId)
{
    PurchaseReceiveItem item;
    item.id = newUuidText();
    item.idbindSku = skuId;
    // Quantity 0 changes no total yet, but the item is enough for offeredReceiveSkus() to stop
    // offering the line for this batch.
    batch.receivedItem.append(item);
}

PurchaseReceiveOrder normaliseBatch(const PurchaseOrder &order, PurchaseReceiveOrder batch)
{
    for (PurchaseReceiveItem &item : batch.receivedItem) {
        // Comes before the lookup, so it also holds for items whose line has left the order; those
        // otherwise keep their quantity.
        if (item.qty < 0) item.qty = 0;
        const PurchaseOrderSku *line = skuLine(order, item.idbindSku);
        if (!line) continue;
        // sold is the last tally over all batches, this one included. With 5 ordered and 7
        // received the remainder is -2, and an item of 3 falls to 0. With 4 received the remainder
        // is 1, and an item of 3 stays although it exceeds it, so a line can become over-received.
        const qint64 remainder = line->size.qty - line->size.sold;
        if (remainder < item.qty && remainder < 0) item.qty = 0;
    }
    return batch;
}

void writeBackBatch(PurchaseOrder &order, const PurchaseReceiveOrder &batch)
{
    for (PurchaseReceiveOrder &each : order.receive) {
        if (each.id == batch.id) {
            each = batch;
            return;
        }
    }
}

// ---- list cards and summary ----

QList<PurchaseCardCell> purchaseCardCells(const PurchaseOrder &order)
{
    QList<PurchaseCardCell> cells;
    for (const PurchaseOrderSku &sku : order.sku) {
        // A linear search through the list keeps the cells in the order of first appearance:
        // pictures a, b, a give a with 2 lines and b with 1.
        auto cell = std::find_if(cells.begin(), cells.end(),
            [&](const PurchaseCardCell &each) { return each.productMeta.image == sku.productMeta.image; });
        if (cell == cells.end()) {
            cells.append(PurchaseCardCell {sku.productMeta, 1});
            // Appending may move the list's storage and invalidate `cell`, so the loop goes on
            // without touching it.
            continue;
        }
        ++cell->lines;
    }
    return cells;
}

QList<SummaryColumn> summaryColumns(const PurchaseOrder &order, int places, const QString &balanceSymbol)
{
    const PurchaseOrderSummary &s = order.summary;
    QList<SummaryColumn> columns {
        {QStringLiteral("总订"), QStringLiteral("%1件").arg(s.totalQty)},
        {QStringLiteral("入库"), QStringLiteral("%1件").arg(s.qtyReceived)},
    };
    if (order.meta.paymentStatus == kDeposit) {
        columns.append(
            {QStringLiteral("定金"), moneyText(order.meta.currency, order.meta.downPayment, places)});
        // What is still owed on the goods, without fees: a purchase value of 350 with 100 paid
        // down shows 250, in the order's currency.
        columns.append({QStringLiteral("尾款"),
            moneyText(order.meta.currency, s.purchaseValue - order.meta.downPayment, places)});
    }
    columns.append({QStringLiteral("小计"), moneyText(order.meta.currency, s.purchaseValue, places)});
    columns.append({QStringLiteral("费用"), moneyText(balanceSymbol, s.fees, places)});
    // The last three columns add up only after conversion: a subtotal of 350 at rate 7 and fees of
    // 50 show a total of 2500.
    columns.append({QStringLiteral("总计"), moneyText(balanceSymbol, s.total, places)});
    return columns;
}

QStringList cardFooterTexts(const PurchaseOrder &order, int places, const QString &balanceSymbol)
{
    QStringList texts {QStringLiteral("订：%1件").arg(order.summary.totalQty),
        QStringLiteral("入：%1件").arg(order.summary.qtyReceived)};
    // Hides the fee text for a sum of zero or less; the total below still contains that sum.
    if (order.summary.fees > Decimal())
        texts.append(QStringLiteral("费：") + moneyText(balanceSymbol, order.summary.fees, places));
    texts.append(QStringLiteral("总计：") + moneyText(balanceSymbol, order.summary.total, places));
    return texts;
}

} // namespace purchasing
