#include "orders/data/fiscalmonthrepair.h"

#include "finance/data/figureupkeep.h"
#include "model/coding.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "orders/data/orderrules.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QHash>

namespace {

// Few enough that a transaction retried after another copy's write reads little again.
constexpr qsizetype kOrdersPerTransaction = 40;

const QString kMonth = QStringLiteral("fisycalMonth");

} // namespace

Result<int> fillMissingFiscalMonths(docdb::Database *db, const QString &teamId, bool allOrders)
{
    if (!db || teamId.isEmpty() || teamId == QLatin1String("demo")) return 0;
    QStringList orderIds;
    if (allOrders) {
        const Result<docdb::QuerySnapshot> orders
            = db->collection(docpath::orders(teamId)).whereEqualTo(kMonth, QString()).get();
        if (!orders) return orders.error();
        for (const docdb::DocumentSnapshot &order : orders->documents())
            orderIds.append(order.id());
    }
    const Result<docdb::QuerySnapshot> items = db->collectionGroup(docpath::kLineItems.toString())
                                                   .whereEqualTo(QStringLiteral("teamId"), teamId)
                                                   .whereEqualTo(kMonth, QString())
                                                   .get();
    if (!items) return items.error();

    // A line item's order is the one its document sits under.
    QHash<QString, QStringList> itemsOf;
    for (const docdb::DocumentSnapshot &item : items->documents()) {
        const QString orderId = item.reference().parent().parent().id();
        orderIds.append(orderId);
        itemsOf[orderId].append(item.id());
    }
    orderIds = distinctNonEmpty(orderIds);

    int filled = 0;
    for (qsizetype start = 0; start < orderIds.size(); start += kOrdersPerTransaction) {
        const QStringList chunk = orderIds.mid(start, kOrdersPerTransaction);
        int written = 0;
        const Result<void> committed
            = db->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
                  written = 0;
                  FigureUpkeep figures(db, teamId);
                  QList<std::pair<docdb::DocumentReference, QString>> months;
                  for (const QString &orderId : chunk) {
                      const docdb::DocumentReference orderDocument
                          = db->document(docpath::order(teamId, orderId));
                      const Result<docdb::DocumentSnapshot> orderRead = transaction.get(orderDocument);
                      if (!orderRead) return orderRead.error();
                      std::optional<Order> order;
                      if (orderRead->exists()) {
                          Result<Order> decoded = decodeRecord<Order>(orderRead->json());
                          if (decoded)
                              order = std::move(*decoded);
                          else
                              qWarning().noquote() << "[fiscal month] " + orderDocument.path() + ": "
                                      + decoded.error().message;
                      }
                      if (order && order->fisycalMonth.isEmpty())
                          months.append({orderDocument, orderFiscalMonth(*order)});
                      const Decimal rate = order ? figures::orderRate(order->rate) : Decimal();
                      for (const QString &itemId : itemsOf.value(orderId)) {
                          const docdb::DocumentReference itemDocument
                              = db->document(docpath::lineItem(teamId, orderId, itemId));
                          const Result<docdb::DocumentSnapshot> itemRead = transaction.get(itemDocument);
                          if (!itemRead) return itemRead.error();
                          if (!itemRead->exists()) continue;
                          const Result<OrderLineItem> item = decodeRecord<OrderLineItem>(itemRead->json());
                          if (!item) {
                              qWarning().noquote()
                                  << "[fiscal month] " + itemDocument.path() + ": " + item.error().message;
                              continue;
                          }
                          // Another copy filled it since the query.
                          if (!item->fisycalMonth.isEmpty()) continue;
                          OrderLineItem dated = *item;
                          dated.fisycalMonth
                              = order ? storedOrFiscalMonth(*order) : fiscalMonthString(item->timeStamp);
                          // An item whose order is gone sells nothing, as the figures' rebuild counts it.
                          if (order) figures.lineItemChanged(*item, rate, dated, rate);
                          months.append({itemDocument, dated.fisycalMonth});
                      }
                  }
                  for (const auto &[document, month] : std::as_const(months))
                      transaction.update(document, docdb::FieldMap {{kMonth, QJsonValue(month)}});
                  figures.addTo(transaction);
                  written = int(months.size());
                  return {};
              });
        if (!committed) return committed.error();
        filled += written;
    }
    if (filled > 0) qDebug().noquote() << "[fiscal month] filled" << filled << "orders and line items";
    return filled;
}
