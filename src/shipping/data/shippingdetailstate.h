#pragma once

#include "model/decimal.h"
#include "model/shippingrecords.h"
#include "shipping/data/shippingoperations.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class ShippingData;

// The state of one shipment's detail page: the shipment shown and edited, its freight balance, the
// editing mode and the pending save. Edits of the shown shipment recompute the balance and are
// saved together a short while after the first one; edits of a manifest are saved at once. A
// pending save is written before the shipment is replaced or the state goes away.
class ShippingDetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool editingMode READ editingMode WRITE setEditingMode NOTIFY editingModeChanged)

public:
    explicit ShippingDetailState(ShippingData &data, QObject *parent = nullptr);
    ~ShippingDetailState() override;

    ShippingData &data() const { return m_data; }
    FirestoreManager &store() const;
    const Shipping &shipping() const { return m_shipping; }
    // Replaces the shipment. Another value of the shown shipment is an edit: the balance is
    // recomputed and a save scheduled. Another shipment is shown as it comes.
    void setShipping(const Shipping &shipping);
    const Decimal &undestributedCost() const { return m_undestributedCost; }
    // An edit waits to be saved.
    bool updateShipping() const { return m_updateShipping; }
    bool editingMode() const { return m_editingMode; }
    void setEditingMode(bool editing);
    const QString &currentShippingId() const { return m_currentShippingId; }
    // Shows another shipment: a pending edit of the one shown is saved first.
    void setCurrentShippingId(const QString &shippingId);
    std::chrono::milliseconds saveDelay() const { return m_saveDelay; }
    void setSaveDelay(std::chrono::milliseconds delay) { m_saveDelay = delay; }

    // Loads the shipment of \a shippingId (the current id when empty) and computes its balance
    // without counting that as an edit.
    QCoro::Task<void> loadShipping(QString shippingId = QString());
    // Reads the shown shipment again; a changed value counts as an edit.
    QCoro::Task<void> reloadShipping();
    void calculateUndestributedCost();
    void savePendingShipping();
    // Deletes the shown shipment and says how that went; only a done deletion closes the page.
    QCoro::Task<ShippingDeletion> deleteCurrentShipping();

    // ---- edits ----------------------------------------------------------------------------------
    void setStatus(const QString &status);
    void addTracking();
    void removeTracking(int index);
    void setTracking(int index, const ShipmentTracking &tracking);
    // Writes the manifest at once and counts as an edit of the shipment.
    void setManifest(int index, const Manifest &manifest);
    // Takes one line item out of the box and reloads it; the only one is refused with a toast.
    QCoro::Task<void> removeManifest(int index);
    // The line item shown for a manifest, after its order page changed it.
    void setLineItem(const OrderLineItem &item);

Q_SIGNALS:
    void shippingChanged();
    void undestributedCostChanged();
    void updateShippingChanged();
    void editingModeChanged();
    void currentShippingIdChanged();

private:
    void replaceShipping(const Shipping &shipping);
    void setUpdateShipping(bool pending);
    void setUndestributedCost(const Decimal &cost);
    // Tells the user that an edit of the shipment could not be stored.
    void saveFailed(const Error &error);

    ShippingData &m_data;
    ShippingOperations &m_operations;
    Shipping m_shipping;
    QString m_currentShippingId;
    Decimal m_undestributedCost;
    bool m_updateShipping = false;
    bool m_editingMode = false;
    std::chrono::milliseconds m_saveDelay {1500};
    QTimer m_saveTimer;
    // Bumped by every load, so that a load finishing after a later one is dropped.
    quint64 m_loadGeneration = 0;
};
