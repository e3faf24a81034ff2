/*
 * Gives the shipping area one object to talk to: it builds the operations, pictures and courier
 * helpers over the store and passes filter, navigator and list calls straight on to it. It holds
 * no copy of that state, so a change made elsewhere through the store is seen here too. Client
 * names are looked up in the client model at each call.
 */
#include "shipping/data/shippingdata.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "store/firestoremanager.h"

ShippingData::ShippingData(FirestoreManager &store, ClientsData &clients, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clients(clients)
    , m_operations(store)
    , m_pictures(store)
    , m_couriers(store)
{
    // The setters below emit nothing themselves: a change goes to the store, whose signal comes
    // back out through these two connections.
    connect(
        &store, &FirestoreManager::shippingListFilterChanged, this, &ShippingData::shippingListFilterChanged);
    connect(
        &store, &FirestoreManager::shippingNavigatorChanged, this, &ShippingData::shippingNavigatorChanged);
}

Session &ShippingData::session() const
{
    // Dereferenced without a check, so the store must have a session by the time this is called.
    return *m_store.session();
}

ClientModel &ShippingData::clients() const
{
    return m_clients.model();
}

const QString &ShippingData::shippingListFilter() const
{
    return m_store.shippingListFilter();
}

void ShippingData::setShippingListFilter(const QString &status)
{
    m_store.setShippingListFilter(status);
}

const std::optional<QString> &ShippingData::shippingNavigator() const
{
    return m_store.shippingNavigator();
}

void ShippingData::setShippingNavigator(const std::optional<QString> &shippingId)
{
    m_store.setShippingNavigator(shippingId);
}

const QList<Shipping> &ShippingData::shippingList() const
{
    return m_store.shippingList();
}

void ShippingData::setOrderNavigator(const std::optional<QString> &orderId)
{
    m_store.setOrderNavigator(orderId);
}

QString ShippingData::cardClientLine(const QString &clientId) const
{
    // By id, as the order cards find theirs: a card paints several of these and the book is long.
    if (clientId.isEmpty()) return QString();
    const Client *client = clients().clientListModel()->recordById(clientId);
    return client ? clientrules::cardClientLine(*client) : QString();
}

// The match is on the record's id, while the text shows its clientId number: number 27 with the
// name ABC gives "27 ABC", with a space that the card's line leaves out.
QString ShippingData::clientLabel(const QString &clientId) const
{
    if (clientId.isEmpty()) return QString();
    for (const Client &client : clients().clientList())
        if (client.id == clientId) return QString::number(client.clientId) + QLatin1Char(' ') + client.name;
    return QString();
}

#include "moc_shippingdata.cpp"
