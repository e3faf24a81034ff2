/*
 * Holds one shipment while its page shows and edits it. An edit copies the shipment, changes the
 * copy and hands it to setShipping(), which rebalances the freight, shows the result and marks it
 * pending; a timer or a change of page then writes it through savePendingShipping(). Loads run as
 * coroutines, and a generation counter drops those that a later load has overtaken. Values that
 * come from loading go in through replaceShipping(), which marks nothing as pending.
 */
#include "shipping/data/shippingdetailstate.h"

#include "model/failurereason.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "store/firestoremanager.h"

#include <QPointer>

ShippingDetailState::ShippingDetailState(ShippingData &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_operations(data.operations())
{
    // Fires once per batch of edits; setUpdateShipping() starts it again for the next batch.
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &ShippingDetailState::savePendingShipping);
}

FirestoreManager &ShippingDetailState::store() const
{
    return m_data.store();
}

// The write, and the toast if it fails, go through m_data and m_operations, so the ShippingData
// must outlive this object.
ShippingDetailState::~ShippingDetailState()
{
    // An edit made just before the page closed is still written.
    savePendingShipping();
}

void ShippingDetailState::setShipping(const Shipping &shipping)
{
    if (shipping == m_shipping) return;
    // Two empty ids don't count as the same shipment, so changing the blank shipment shown before
    // a load never schedules a save.
    const bool sameShipment = !shipping.id.isEmpty() && shipping.id == m_shipping.id;
    if (!sameShipment) {
        replaceShipping(shipping);
        return;
    }
    // The balance works on this copy and returns the cost left over, so listeners get a single
    // change with the freight already shared out.
    Shipping edited = shipping;
    const Decimal rest = applyFreightBalance(edited);
    replaceShipping(edited);
    setUndestributedCost(rest);
    setUpdateShipping(true);
}

void ShippingDetailState::replaceShipping(const Shipping &shipping)
{
    if (shipping == m_shipping) return;
    m_shipping = shipping;
    Q_EMIT shippingChanged();
}

void ShippingDetailState::setUpdateShipping(bool pending)
{
    // A second edit returns here and leaves the running timer alone. With the default 1500 ms,
    // edits at 0 and 1000 ms are both written at 1500 ms, so steady typing can't put the save off
    // for ever.
    if (m_updateShipping == pending) return;
    m_updateShipping = pending;
    // One write covers every edit made until it runs.
    if (pending) m_saveTimer.start(m_saveDelay);
    Q_EMIT updateShippingChanged();
}

void ShippingDetailState::setUndestributedCost(const Decimal &cost)
{
    if (m_undestributedCost == cost) return;
    m_undestributedCost = cost;
    Q_EMIT undestributedCostChanged();
}

void ShippingDetailState::setEditingMode(bool editing)
{
    if (m_editingMode == editing) return;
    m_editingMode = editing;
    Q_EMIT editingModeChanged();
}

void ShippingDetailState::setCurrentShippingId(const QString &shippingId)
{
    if (m_currentShippingId == shippingId) return;
    m_currentShippingId = shippingId;
    Q_EMIT currentShippingIdChanged();
    // The old shipment must be saved while m_shipping still holds it; after the next line its
    // edits would be lost. The blank shipment then keeps the old one from showing under the new id
    // until the load ends.
    savePendingShipping();
    replaceShipping(Shipping());
    setUndestributedCost(Decimal());
    loadShipping(shippingId);
}

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> ShippingDetailState::loadShipping(QString shippingId)
{
    if (shippingId.isEmpty()) shippingId = m_currentShippingId;
    // If load 1 is still waiting when load 2 starts, the counter stands at 2 and load 1 drops its
    // result on resuming, whichever finishes first.
    const quint64 generation = ++m_loadGeneration;
    QPointer<ShippingDetailState> self(this);
    const Shipping loaded = co_await m_operations.getSingleShipping(shippingId);
    // self is tested first: if the page has gone during the wait, reading m_loadGeneration would
    // touch a destroyed object.
    if (!self || generation != m_loadGeneration) co_return;
    replaceShipping(loaded);
    calculateUndestributedCost();
}

QCoro::Task<void> ShippingDetailState::reloadShipping()
{
    if (m_shipping.id.isEmpty()) co_return;
    // Noted before the save, which clears the flag. It tells the merge below that the reload may
    // still carry the values from before that write.
    const bool wrote = m_updateShipping;
    savePendingShipping();
    const quint64 generation = ++m_loadGeneration;
    QPointer<ShippingDetailState> self(this);
    Shipping loaded = co_await m_operations.getSingleShipping(m_shipping.id);
    if (!self || generation != m_loadGeneration) co_return;
    // The shipment list hears of a write a turn later, and the user may have edited meanwhile: what
    // this page edits stays as the page has it, the rest (manifests, bind lists) comes from the reload.
    if (wrote || m_updateShipping) {
        loaded.status = m_shipping.status;
        loaded.tracking = m_shipping.tracking;
    }
    // Goes in as an edit on purpose: manifests that changed need a new balance, and that balance
    // has to be stored. An unchanged shipment returns at once and schedules nothing.
    setShipping(loaded);
}

void ShippingDetailState::calculateUndestributedCost()
{
    if (m_shipping.id.isEmpty()) {
        setUndestributedCost(Decimal());
        return;
    }
    // The same balancing as in setShipping(), but without the pending flag, so merely opening a
    // shipment writes nothing.
    Shipping balanced = m_shipping;
    const Decimal rest = applyFreightBalance(balanced);
    replaceShipping(balanced);
    setUndestributedCost(rest);
}

void ShippingDetailState::savePendingShipping()
{
    // Stopped first so that a direct call doesn't leave the timer to fire later. The flag is
    // cleared after a failed write as well; the next attempt comes with the next edit.
    m_saveTimer.stop();
    if (!m_updateShipping) return;
    if (!m_shipping.id.isEmpty())
        if (const Result<void> written = m_operations.updateShipping(m_shipping); !written)
            saveFailed(written.error());
    setUpdateShipping(false);
}

void ShippingDetailState::saveFailed(const Error &error)
{
    m_data.store().presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(error));
}

QCoro::Task<ShippingDeletion> ShippingDetailState::deleteCurrentShipping()
{
    QPointer<ShippingDetailState> self(this);
    // Taken before the wait, so that the outcome can still be reported when this object is gone by
    // then.
    FirestoreManager &store = m_data.store();
    // Nothing of a shipment that is going may be written after it.
    m_saveTimer.stop();
    const bool hadPending = m_updateShipping;
    setUpdateShipping(false);
    store.presentToast(ToastState::loading, QStringLiteral("删除中"), QString());
    const ShippingDeletion outcome = co_await m_operations.deleteShipping(m_shipping);
    switch (outcome) {
    case ShippingDeletion::done:
        store.presentToast(ToastState::ok, QStringLiteral("成功"), QString());
        store.setShippingNavigator(std::nullopt);
        break;
    case ShippingDeletion::refusedOffline:
        // The operation's own alert says why.
        break;
    case ShippingDeletion::refusedDemo:
        store.presentToast(ToastState::alert, QStringLiteral("演示账户"), QStringLiteral("演示数据不可删除"));
        break;
    case ShippingDeletion::failed:
        store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        break;
    }
    // The shipment is still there, so an edit held back for the deletion becomes pending again
    // with a full delay.
    if (self && outcome != ShippingDeletion::done && hadPending) setUpdateShipping(true);
    co_return outcome;
}

void ShippingDetailState::setStatus(const QString &status)
{
    Shipping edited = m_shipping;
    edited.status = status;
    setShipping(edited);
}

void ShippingDetailState::addTracking()
{
    ShipmentTracking tracking;
    tracking.id = QString::number(m_data.store().now());
    Shipping edited = m_shipping;
    edited.tracking.append(tracking);
    setShipping(edited);
}

void ShippingDetailState::removeTracking(int index)
{
    // An index from a row that has since gone is ignored.
    if (index < 0 || index >= m_shipping.tracking.size()) return;
    Shipping edited = m_shipping;
    edited.tracking.removeAt(index);
    setShipping(edited);
}

void ShippingDetailState::setTracking(int index, const ShipmentTracking &tracking)
{
    if (index < 0 || index >= m_shipping.tracking.size()) return;
    Shipping edited = m_shipping;
    edited.tracking[index] = tracking;
    setShipping(edited);
}

void ShippingDetailState::setManifest(int index, const Manifest &manifest)
{
    // An unchanged manifest stops here, which spares a write, since this method stores at once
    // instead of waiting for the timer.
    if (index < 0 || index >= m_shipping.manifest.size() || m_shipping.manifest.at(index) == manifest) return;
    Shipping edited = m_shipping;
    edited.manifest[index] = manifest;
    if (const Result<void> written = m_operations.updateManifest(manifest); !written)
        saveFailed(written.error());
    setShipping(edited);
}

QCoro::Task<void> ShippingDetailState::removeManifest(int index)
{
    if (index < 0 || index >= m_shipping.manifest.size()) co_return;
    if (m_shipping.manifest.size() < 2) {
        m_data.store().presentToast(
            ToastState::faild, QStringLiteral("不可以"), QStringLiteral("箱中仅一件物品，请直接删除运单"));
        co_return;
    }
    savePendingShipping();
    QPointer<ShippingDetailState> self(this);
    // A copy, because m_shipping may be replaced while the removal is awaited.
    const Manifest manifest = m_shipping.manifest.at(index);
    const ShippingDeletion outcome = co_await m_operations.removeManifestFromShipping(manifest, m_shipping);
    if (!self) co_return;
    // An offline refusal has its own alert.
    if (outcome == ShippingDeletion::failed)
        m_data.store().presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
    // Read again after a refusal or failure too, so the page ends up with what is stored. The
    // object may go away during this second wait, hence the second check.
    const Shipping reloaded = co_await m_operations.getSingleShipping(m_shipping.id);
    if (!self) co_return;
    setShipping(reloaded);
}

// Changes only what is shown: no balance and no save. If no line item has this id, the copy equals
// the shown shipment and no signal goes out.
void ShippingDetailState::setLineItem(const OrderLineItem &item)
{
    Shipping edited = m_shipping;
    for (OrderLineItem &shown : edited.lineItemsData)
        if (shown.id == item.id) shown = item;
    replaceShipping(edited);
}

#include "moc_shippingdetailstate.cpp"
