#pragma once

#include "dashboard/data/insightrules.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>

// One label/value cell of a drill-down's summary header.
struct SpecCell {
    QString label;
    QString value;

    bool operator==(const SpecCell &) const = default;
};

// A currency symbol directly followed by the amount's own decimal text: "¥-12.5".
QString amountText(const QString &symbol, const Decimal &amount);

// Overdue line items: cost (purchase currency, 2 places) and sale (bookkeeping currency) count every
// piece of a line item, then the threshold in days.
QList<SpecCell> lineItemSpec(const QList<OrderLineItem> &items, const AppCurrency &currency, qint64 days);
// Shipments' freight, the part already apportioned to their manifests and what is left.
QList<SpecCell> shippingSpec(const QList<Shipping> &shipments, const QString &symbol);
// Last month's sales of the team and of its top clients.
QList<SpecCell> mvcSpec(const Decimal &monthTotal, const Decimal &topSum, const QString &symbol);
// The stored-value pools and how many clients hold cash.
QList<SpecCell> depositSpec(const DepositPool &pool, const QString &symbol);

// The shipment's freight not yet apportioned to its manifests; negative when they carry more.
Decimal unapportionedFreight(const Shipping &shipping);
// Whole days since the time stamp, fraction dropped.
qint64 elapsedDays(qint64 timeStamp, qint64 now);
