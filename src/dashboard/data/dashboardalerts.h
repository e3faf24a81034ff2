#pragma once

#include "dashboard/data/cardrules.h"
#include "model/accountrecords.h"
#include "model/enums.h"
#include "store/relaterecords.h"

// The records behind the dashboard's alert cards, answered from the open-record pools in memory.
// `now` is the current time in whole seconds; ages and thresholds saturate at the 64-bit limits.

// A record made at `timeStamp` is older than `days` days (strictly). Later records are never older.
bool olderThanDays(qint64 timeStamp, qint64 days, qint64 now);
// The line item waits for purchase ("待采购").
bool awaitsPurchase(const OrderLineItem &item);

// Line items older than `days` days (strictly), in input order.
QList<OrderLineItem> overdueLineItems(const QList<OrderLineItem> &items, qint64 days, qint64 now);

// Line items still "待采购" and older than `days` days (strictly), in input order.
QList<OrderLineItem> overduePurchaseLineItems(const QList<OrderLineItem> &items, qint64 days, qint64 now);

// At most one list is filled: line items for the two overdue modules, shipments whose freight is not
// yet apportioned for shippingCost; nothing when the user switched the module off.
RelateRecords dashboardModuleRecords(indexModuleType module, const IndexMoudulePref &pref,
    const QList<OrderLineItem> &lineItemPool, const QList<Shipping> &shippingPool, qint64 now);

// The sizes of the three lists dashboardModuleRecords gives (0 for a module switched off), counted
// without copying them.
ProductiveAlertCounts productiveAlertCounts(const IndexMoudulePref &pref,
    const QList<OrderLineItem> &lineItemPool, const QList<Shipping> &shippingPool, qint64 now);
