#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>

namespace ui {

// Default addresses first, each group in its given order.
QList<ClientAddress> addressesDefaultFirst(const QList<ClientAddress> &addresses);
// An address with no name, no phone and no province cannot be picked.
bool isValidAddress(const ClientAddress &address);

// "€： 12.35" and "¥： 12.35": the cost and the price rounded to the team's precision, halves away
// from zero.
QString lineItemCostLine(const OrderLineItem &lineItem, const AppCurrency &currency);
QString lineItemPriceLine(const OrderLineItem &lineItem, const AppCurrency &currency);
// Finished line items are drawn grey, every other status cyan.
bool lineItemIsFinished(const OrderLineItem &lineItem);
// What LineItemPreview shows of a line item, wherever it is drawn: the brand above the description
// and size, the cost above the price.
struct LineItemPreviewTexts {
    QString brand;
    QString detail;
    QString cost;
    QString price;
    bool operator==(const LineItemPreviewTexts &) const = default;
};
LineItemPreviewTexts lineItemPreviewTexts(const OrderLineItem &lineItem, const AppCurrency &currency);

// Two texts on one line of `room` pixels, `gap` apart: each whole when both fit; otherwise the
// second keeps what the first leaves it, at least half the line, and the first the rest.
struct LineShare {
    int first = 0;
    int second = 0;
    bool operator==(const LineShare &) const = default;
};
LineShare shareLine(int room, int first, int second, int gap);

QString loadingText(const QString &title);
// The demo team's notice, or "本状态下暂无" with the list's name.
QString emptyListText(const QString &teamId, const QString &datalabel);

} // namespace ui
