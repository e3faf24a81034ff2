#pragma once

#include "model/accountrecords.h"
#include "model/clientrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>
#include <optional>

// The productivity card's three alert lists; a list whose switch is off is empty.
struct ProductiveAlerts {
    QList<OrderLineItem> overDuedOrder;
    QList<OrderLineItem> overPurchase;
    QList<Shipping> undistributeShipping;

    bool operator==(const ProductiveAlerts &) const = default;
};

// How many records each alert list holds: all the card's tiles show. Counted over the pools without
// copying thousands of records on every change.
struct ProductiveAlertCounts {
    qsizetype overDuedOrder = 0;
    qsizetype overPurchase = 0;
    qsizetype undistributeShipping = 0;

    bool operator==(const ProductiveAlertCounts &) const = default;
};

// The client insight card: the cash pool and last month's top clients (empty while MVC is off).
struct ClientInsights {
    Decimal cash;
    qint64 cashClients = 0;
    QList<ClientFinance> topClient;

    bool operator==(const ClientInsights &) const = default;
};

// One tile of the dashboard cards and the drill-down it opens (none for the finished tile).
struct ModuleTile {
    QString title;
    QString iconName;
    // A named colour; empty for plain black.
    QString circleColor;
    QString msg;
    QString secondMsg;
    bool complete = false;
    std::optional<indexModuleType> opens;
    QString sheetTitle;
    QString sheetSubtitle;

    bool operator==(const ModuleTile &) const = default;
};

// Freight not shared out, purchases waiting, overdue orders; "全部完成" alone when none is pending.
QList<ModuleTile> productiveTiles(const ProductiveAlertCounts &counts);
QList<ModuleTile> productiveTiles(const ProductiveAlerts &alerts);
// The stored-value pool while it is switched on, last month's best client when there is one.
QList<ModuleTile> insightTiles(const ClientInsights &insights, bool depositOn, const AppCurrency &currency);
