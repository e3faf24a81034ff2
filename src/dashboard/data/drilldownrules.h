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

// Amounts are shown by the money rule: the currency's symbol, the amount rounded once to the team's
// precision.

// Overdue line items: cost (purchase currency) and sale (bookkeeping currency) count every piece of a
// line item, then the threshold in days.
QList<SpecCell> lineItemSpec(const QList<OrderLineItem> &items, const AppCurrency &currency, qint64 days);
// A line item's row under that header: its cost and sale for all its pieces, so the rows add up to
// the header, and the pieces ("×2").
struct LineItemRowAmounts {
    QString cost;
    QString sale;
    QString pieces;
    bool operator==(const LineItemRowAmounts &) const = default;
};
LineItemRowAmounts lineItemRowAmounts(const OrderLineItem &item, const AppCurrency &currency);
// Shipments' freight, the part already apportioned to their manifests and what is left.
QList<SpecCell> shippingSpec(const QList<Shipping> &shipments, const AppCurrency &currency);
// Last month's sales of the team and of its top clients.
QList<SpecCell> mvcSpec(const Decimal &monthTotal, const Decimal &topSum, const AppCurrency &currency);
// The stored-value pools and how many clients hold cash.
QList<SpecCell> depositSpec(const DepositPool &pool, const AppCurrency &currency);

// The shipment's freight not yet apportioned to its manifests; negative when they carry more.
Decimal unapportionedFreight(const Shipping &shipping);
// Whole days since the time stamp, fraction dropped.
qint64 elapsedDays(qint64 timeStamp, qint64 now);
