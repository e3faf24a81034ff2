#pragma once

#include "model/enums.h"
#include "model/orderrecords.h"
#include "store/relaterecords.h"

#include <QList>
#include <QObject>

class FirestoreManager;

// The dashboard's data: the records behind its alert cards, answered from the store's open-record
// pools with the signed-in user's dashboard switches and thresholds and the store's clock.
class DashboardData : public QObject {
    Q_OBJECT
public:
    explicit DashboardData(FirestoreManager &store, QObject *parent = nullptr);

    RelateRecords dashboardModuleRecords(indexModuleType module) const;
    QList<OrderLineItem> overdueLineItems(const QList<OrderLineItem> &items) const;
    QList<OrderLineItem> overduePurchaseLineItems(const QList<OrderLineItem> &items) const;

private:
    FirestoreManager &m_store;
};
