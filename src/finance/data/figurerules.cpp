/*
 * Turns business records into amounts per fiscal month and figure key, and into sold or received
 * stock per product size. The record functions touch no database: each builds a fresh sheet or
 * value from its arguments, so a caller gets a change by subtracting the figures of the old record
 * and adding those of the new one. Amounts enter a sheet through FigureSheet::add, which refuses
 * bad months and drops cells that reach zero. They stay Decimal in the sheet and become doubles
 * when toYearMaps or addedToAggregate writes them as JSON.
 */
#include "finance/data/figurerules.h"

#include "model/ratetext.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace figures {

namespace {

// Compared as exact text with the stored status, so a record with any other wording counts in
// full.
const QString kCancelled = QStringLiteral("已取消");

} // namespace

const QStringList &keys()
{
    static const QStringList value {
        kOrderSale, kIncome, kExpense, kOrderCost, kShipping, kPurchase, kStockCost};
    return value;
}

bool isFiscalMonth(const QString &month)
{
    // Requiring six ASCII digits lets the rest of the code split a month by position: "202407"
    // gives "2024" and "07". "2024-7" fails on the dash, "202413" on the range.
    if (month.size() != 6) return false;
    for (const QChar c : month)
        if (c < u'0' || c > u'9') return false;
    const int m = QStringView(month).right(2).toInt();
    return m >= 1 && m <= 12;
}

void FigureSheet::add(const QString &month, const QString &key, const Decimal &amount)
{
    // The gate for the whole sheet: rule functions hand over unchecked months and amounts and rely
    // on it.
    if (amount.isZero() || amount.isNaN() || !isFiscalMonth(month)) return;
    const auto cell = std::make_pair(month, key);
    const Decimal sum = m_cells.value(cell) + amount;
    // 100 followed by -100 leaves no cell at all, which isEmpty() and the comparison of sheets
    // depend on.
    if (sum.isZero())
        m_cells.remove(cell);
    else
        m_cells.insert(cell, sum);
}

void FigureSheet::add(const FigureSheet &other)
{
    for (auto it = other.m_cells.cbegin(); it != other.m_cells.cend(); ++it)
        add(it.key().first, it.key().second, it.value());
}

void FigureSheet::subtract(const FigureSheet &other)
{
    // The other sheet must not be this one, since cells that reach zero are removed while the loop
    // runs.
    for (auto it = other.m_cells.cbegin(); it != other.m_cells.cend(); ++it)
        add(it.key().first, it.key().second, -it.value());
}

Decimal FigureSheet::value(const QString &month, const QString &key) const
{
    return m_cells.value(std::make_pair(month, key));
}

QList<FigureSheet::Cell> FigureSheet::cells() const
{
    QList<Cell> result;
    result.reserve(m_cells.size());
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        result.append({it.key().first, it.key().second, it.value()});
    return result;
}

QJsonObject FigureSheet::toYearMaps() const
{
    // Groups the flat cells by year, then key: ("202407", "income") with 12.5 becomes {"2024":
    // {"income": {"07": 12.5}}}.
    QMap<QString, QMap<QString, QJsonObject>> years;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const QString &month = it.key().first;
        years[month.left(4)][it.key().second].insert(month.right(2), it.value().toDouble());
    }
    QJsonObject result;
    for (auto year = years.cbegin(); year != years.cend(); ++year) {
        QJsonObject figures;
        for (auto key = year->cbegin(); key != year->cend(); ++key)
            figures.insert(key.key(), key.value());
        result.insert(year.key(), figures);
    }
    return result;
}

QJsonObject addedToAggregate(const QJsonObject &aggregate, const FigureSheet &sheet)
{
    QJsonObject result = aggregate;
    for (const FigureSheet::Cell &cell : sheet.cells()) {
        const QString year = cell.month.left(4);
        const QString month = cell.month.right(2);
        // toObject() returns a copy, or an empty object when the year or key is missing. So the
        // changed maps have to be put back from the inside out, months into figures and figures
        // into the year.
        QJsonObject figures = result.value(year).toObject();
        QJsonObject months = figures.value(cell.key).toObject();
        // A month that is missing or does not read as a number starts from zero.
        const Decimal before = Decimal::fromJson(months.value(month)).value_or(Decimal());
        months.insert(month, (before + cell.amount).toDouble());
        figures.insert(cell.key, months);
        result.insert(year, figures);
    }
    return result;
}

Decimal orderRate(const QString &rateText)
{
    // The leading number, as the order's totals read it ("7.8 中行" is 7.8).
    return rateOrZero(rateText);
}

bool isCancelledItem(const OrderLineItem &item)
{
    return item.status == kCancelled;
}

// For 3 pieces at price 20, unit cost 2, lockCost 5 and rate 7.8, the sheet gets orderSale 60,
// orderCost 46.8 and stockCost 15. The rate applies to orderCost alone; at rate 0 that cell is
// dropped and the other two remain.
FigureSheet lineItemFigures(const OrderLineItem &item, const Decimal &rate)
{
    FigureSheet sheet;
    if (isCancelledItem(item)) return sheet;
    const Decimal qty(item.qty);
    sheet.add(item.fisycalMonth, kOrderSale, item.unitPrice * qty);
    sheet.add(item.fisycalMonth, kOrderCost, item.unitCost * qty * rate);
    sheet.add(item.fisycalMonth, kStockCost, item.bind.lockCost * qty);
    return sheet;
}

FigureSheet shipmentFigures(const Shipping &shipment)
{
    FigureSheet sheet;
    if (shipment.status == kCancelled) return sheet;
    sheet.add(shipment.fisycalMonth, kShipping, shipment.shippingCost + shipment.fees);
    return sheet;
}

FigureSheet purchaseFigures(const PurchaseOrder &purchase)
{
    FigureSheet sheet;
    if (purchase.meta.status == kCancelled) return sheet;
    sheet.add(purchase.meta.physicalMonth, kPurchase, purchase.summary.total);
    return sheet;
}

FigureSheet transactionFigures(const Transaction &entry)
{
    FigureSheet sheet;
    sheet.add(entry.fisycalMonth, entry.isExpense ? kExpense : kIncome, entry.amount);
    return sheet;
}

// Takes no purchase orders, so the kPurchase figure has to be added separately through
// purchaseFigures.
FigureSheet recordFigures(const QList<Order> &orders, const QList<OrderLineItem> &items,
    const QList<Shipping> &shipments, const QList<Transaction> &entries)
{
    QHash<QString, Decimal> rates;
    for (const Order &order : orders)
        rates.insert(order.id, orderRate(order.rate));
    FigureSheet sheet;
    for (const OrderLineItem &item : items)
        if (const auto rate = rates.constFind(item.bindOrder); rate != rates.constEnd())
            sheet.add(lineItemFigures(item, *rate));
    for (const Shipping &shipment : shipments)
        sheet.add(shipmentFigures(shipment));
    for (const Transaction &entry : entries)
        sheet.add(transactionFigures(entry));
    return sheet;
}

FigureSheet clientSaleFigures(const OrderLineItem &item)
{
    FigureSheet sheet;
    if (isCancelledItem(item) || item.bindContact.isEmpty()) return sheet;
    sheet.add(item.fisycalMonth, kTotalSale, item.unitPrice * Decimal(item.qty));
    return sheet;
}

SizeSale sizeSale(const OrderLineItem &item)
{
    if (isCancelledItem(item) || item.bind.bindProductId.isEmpty() || item.bind.bindProductSizeId.isEmpty())
        return {};
    return {item.qty, item.bind.lockCost * Decimal(item.qty)};
}

QList<StockReceipt> stockReceipts(const PurchaseOrder &purchase)
{
    QList<StockReceipt> receipts;
    if (purchase.meta.status == kCancelled) return receipts;
    // Pieces are summed over the slips first, so a line received as 4 and then 6 yields one
    // receipt of 10.
    QHash<QString, qint64> received; // line id -> pieces
    for (const PurchaseReceiveOrder &slip : purchase.receive)
        for (const PurchaseReceiveItem &item : slip.receivedItem)
            received[item.idbindSku] += item.qty;
    QSet<QString> seen;
    for (const PurchaseOrderSku &line : purchase.sku) {
        // Items go to the first line of an id.
        if (seen.contains(line.id)) continue;
        seen.insert(line.id);
        const qint64 pieces = received.value(line.id);
        if (pieces == 0 || line.productMeta.selfId.isEmpty()) continue;
        // refPrice holds the line's landed subtotal over the pieces ordered.
        Decimal unit;
        // A refPrice of 120 for 10 ordered pieces makes 12 a piece, so 4 received pieces are worth
        // 48. Without an ordered quantity or a usable refPrice the pieces still count, at value
        // zero.
        if (line.size.qty != 0 && !line.size.refPrice.isNaN())
            unit = line.size.refPrice / Decimal(line.size.qty);
        receipts.append({line.productMeta.selfId, line.size, pieces, unit * Decimal(pieces)});
    }
    return receipts;
}

// Runs one full pass per criterion, so a size further down with the same id wins over an earlier
// one that shares just the sku.
qsizetype matchingSize(const QList<ProductSize> &sizes, const ProductSize &lineSize)
{
    for (qsizetype i = 0; i < sizes.size(); ++i)
        if (sizes.at(i).id == lineSize.id) return i;
    if (!lineSize.sku.isEmpty())
        for (qsizetype i = 0; i < sizes.size(); ++i)
            if (sizes.at(i).sku == lineSize.sku) return i;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        if (sizes.at(i).sizeName == lineSize.sizeName) return i;
    return -1;
}

ProductSize receivedSize(const StockReceipt &receipt)
{
    ProductSize size;
    size.id = receipt.lineSize.id;
    size.sku = receipt.lineSize.sku;
    size.sizeName = receipt.lineSize.sizeName;
    size.price = receipt.lineSize.price;
    // Turns the receipt's value back into a cost per piece: 48 over 4 pieces is 12.
    size.cost = receipt.qty != 0 ? receipt.value / Decimal(receipt.qty) : Decimal();
    size.qty = receipt.qty;
    size.sold = 0;
    size.stockValue = receipt.value;
    return size;
}

ProductSummary productSummary(const QList<ProductSize> &sizes)
{
    ProductSummary summary;
    for (const ProductSize &size : sizes) {
        // What a shopper can still sell: a sale leaves the stock count at once.
        const qint64 inStock = size.qty - size.sold;
        summary.totalQty += inStock;
        summary.stockValue += size.stockValue - size.soldValue;
        summary.retailValue += size.price * Decimal(inStock);
        summary.sold += Decimal(size.sold);
        if (inStock < 0) summary.exceedSold += Decimal(-inStock);
    }
    return summary;
}

} // namespace figures
