#pragma once

#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/shippingrecords.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// What each record adds to the team's monthly figures (docs/finance-figures.md). Amounts are in the
// bookkeeping currency and stay unrounded; readers round.
namespace figures {

inline const QString kOrderSale = QStringLiteral("orderSale");
inline const QString kIncome = QStringLiteral("income");
inline const QString kExpense = QStringLiteral("expense");
inline const QString kOrderCost = QStringLiteral("orderCost");
inline const QString kShipping = QStringLiteral("shipping");
inline const QString kPurchase = QStringLiteral("purchase");
inline const QString kStockCost = QStringLiteral("stockCost");
inline const QString kTotalSale = QStringLiteral("totalSale");

// The figure keys of the team's aggregate, in the order the finance page reads them.
const QStringList &keys();

// A fiscal month "yyyyMM" with a month 01 to 12; anything else counts nowhere.
bool isFiscalMonth(const QString &month);

// One amount per (fiscal month, figure key). Zero cells are dropped, so two sheets with the same
// figures compare equal.
class FigureSheet {
public:
    struct Cell {
        QString month; // "yyyyMM"
        QString key;
        Decimal amount;
        bool operator==(const Cell &) const = default;
    };

    void add(const QString &month, const QString &key, const Decimal &amount);
    void add(const FigureSheet &other);
    void subtract(const FigureSheet &other);
    Decimal value(const QString &month, const QString &key) const;
    QList<Cell> cells() const;
    bool isEmpty() const { return m_cells.isEmpty(); }

    // Year -> key -> month -> number, the shape of the team's aggregate and of a client's year maps.
    QJsonObject toYearMaps() const;

    bool operator==(const FigureSheet &) const = default;

private:
    QMap<std::pair<QString, QString>, Decimal> m_cells;
};

// The aggregate (year -> key -> month -> number) with the sheet's amounts added to its cells.
QJsonObject addedToAggregate(const QJsonObject &aggregate, const FigureSheet &sheet);

// The exchange rate an order is written with ("8", "7.85", its leading number); 0 when it has none.
Decimal orderRate(const QString &rateText);

bool isCancelledItem(const OrderLineItem &item);

// A line item's sale, cost (its unit cost at the order's rate) and the stock part of that cost,
// in its own fiscal month; a cancelled item adds nothing.
FigureSheet lineItemFigures(const OrderLineItem &item, const Decimal &rate);
// A shipment's freight and fees in its fiscal month; a cancelled shipment adds nothing.
FigureSheet shipmentFigures(const Shipping &shipment);
// A purchase order's total in the bookkeeping currency in its month; a cancelled one adds nothing.
FigureSheet purchaseFigures(const PurchaseOrder &purchase);
// A ledger entry's amount as income or expense in its fiscal month.
FigureSheet transactionFigures(const Transaction &entry);
// What a team's records add up to: each line item at its order's rate (an item whose order is not
// among them sells nothing), each shipment and each ledger entry.
FigureSheet recordFigures(const QList<Order> &orders, const QList<OrderLineItem> &items,
    const QList<Shipping> &shipments, const QList<Transaction> &entries);
// A line item's sale towards its client's "totalSale" by month; none without a client.
FigureSheet clientSaleFigures(const OrderLineItem &item);

// Pieces and value at cost that a line item takes from its product size.
struct SizeSale {
    qint64 sold = 0;
    Decimal soldValue;
    bool operator==(const SizeSale &) const = default;
};
// None (zero) for an item not sold from stock or cancelled.
SizeSale sizeSale(const OrderLineItem &item);

// Pieces a purchase order has taken into stock for one of its lines, valued at the line's landed
// cost (its converted cost with its share of the fees).
struct StockReceipt {
    QString productId; // the line's productMeta.selfId
    ProductSize lineSize; // the line's size, matched to the product's by matchingSize
    qint64 qty = 0;
    Decimal value;
    bool operator==(const StockReceipt &) const = default;
};
// One receipt per line that received pieces; none for a cancelled order or a line without a product.
QList<StockReceipt> stockReceipts(const PurchaseOrder &purchase);
// Where a purchase line's size goes in its product: the size with the same id, else the same
// non-empty sku, else the same size name; -1 when the product has none (the line brings a new size).
qsizetype matchingSize(const QList<ProductSize> &sizes, const ProductSize &lineSize);
// The product's size a receipt makes when it has no matching one.
ProductSize receivedSize(const StockReceipt &receipt);

// A product's totals over its sizes: pieces and value still in stock (taken in less sold), their
// retail value, pieces sold and the pieces sold beyond what was taken in.
ProductSummary productSummary(const QList<ProductSize> &sizes);

} // namespace figures
