/*
 * Opens two database listeners, one on the order's document and one on its line-item collection,
 * and emits each snapshot that decodes as a signal. The two run independently, so receivers must
 * not count on the order arriving before its items. Both last until the destructor removes them.
 */
#include "orders/data/orderwatch.h"

#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/querydecoding.h"

// Defined here to keep the database types out of the header. An empty optional is a listener that
// was never opened.
struct OrderWatch::Listeners {
    std::optional<docdb::ListenerRegistration> order;
    std::optional<docdb::ListenerRegistration> items;
};

OrderWatch::OrderWatch(FirestoreManager &store, const QString &orderId, QObject *parent)
    : QObject(parent)
    , m_listeners(std::make_unique<Listeners>())
{
    const QString team = store.team()->team().id;
    docdb::Database *db = store.db();
    // Returning early leaves both listeners empty: the object is still valid but emits nothing.
    if (!db || team.isEmpty() || team == QLatin1String("demo") || orderId.isEmpty()) return;
    m_listeners->order
        = db->document(docpath::order(team, orderId))
              .addSnapshotListener(this, [this](const docdb::DocumentSnapshot &snapshot, const Error &error) {
                  // On an error or a deleted order, receivers simply keep the last order they were
                  // sent.
                  if (error.code != ErrorCode::Ok || !snapshot.exists()) return;
                  if (const Result<Order> order = decodeRecord<Order>(snapshot.json()))
                      Q_EMIT orderStored(*order);
              });
    m_listeners->items
        = db->collection(docpath::lineItems(team, orderId))
              .addSnapshotListener(this, [this](const docdb::QuerySnapshot &snapshot, const Error &error) {
                  if (error.code != ErrorCode::Ok) return;
                  if (const Result<QList<OrderLineItem>> items
                      = decodeDocuments<OrderLineItem>(snapshot.documents()))
                      Q_EMIT lineItemsStored(*items);
              });
}

OrderWatch::~OrderWatch()
{
    if (m_listeners->order) m_listeners->order->remove();
    if (m_listeners->items) m_listeners->items->remove();
}

#include "moc_orderwatch.cpp"
