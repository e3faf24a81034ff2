/*
 * Holds the small decisions behind address, line item, loading and empty list views as pure
 * functions without widgets, so that a widget and a painted row can share one result.
 */
#include "ui/smallviewrules.h"

#include "model/moneyformat.h"

#include <algorithm>

namespace ui {

QList<ClientAddress> addressesDefaultFirst(const QList<ClientAddress> &addresses)
{
    QList<ClientAddress> sorted = addresses;
    // Stable, so that [a, b default, c] becomes [b, a, c]; a plain partition could swap a and c.
    std::stable_partition(sorted.begin(), sorted.end(), [](const ClientAddress &a) { return a.isdefault; });
    return sorted;
}

bool isValidAddress(const ClientAddress &address)
{
    return !address.name.isEmpty() || !address.phone.isEmpty() || !address.province.isEmpty();
}

LineShare shareLine(int room, int first, int second, int gap)
{
    if (first + gap + second <= room) return {first, second};
    // With room 200, gap 8 and a second text of 80, a first text of 150 does not fit: the second
    // may take max(100, 42), needs 80 and gets it, and the first is left 112. The limits at 0
    // cover a room that is zero or negative.
    const int kept = std::max(0, std::min(second, std::max(room / 2, room - gap - first)));
    return {std::max(0, room - gap - kept), kept};
}

QString lineItemCostLine(const OrderLineItem &lineItem, const AppCurrency &currency)
{
    return currency.purchase + QStringLiteral("： ") + moneyAmountText(lineItem.unitCost, currency.percition);
}

QString lineItemPriceLine(const OrderLineItem &lineItem, const AppCurrency &currency)
{
    return currency.balance + QStringLiteral("： ") + moneyAmountText(lineItem.unitPrice, currency.percition);
}

bool lineItemIsFinished(const OrderLineItem &lineItem)
{
    return lineItem.status == u"已完成";
}

LineItemPreviewTexts lineItemPreviewTexts(const OrderLineItem &lineItem, const AppCurrency &currency)
{
    return {lineItem.brand, lineItem.description + QLatin1Char(' ') + lineItem.size,
        lineItemCostLine(lineItem, currency), lineItemPriceLine(lineItem, currency)};
}

QString loadingText(const QString &title)
{
    return QStringLiteral("获取最新") + title + QStringLiteral("数据...");
}

QString emptyListText(const QString &teamId, const QString &datalabel)
{
    if (teamId == u"demo")
        return QStringLiteral("Demo演示模式仅限浏览界面，核心关联记录功能暂不可用，注册登陆后获得完整体验");
    return QStringLiteral("本状态下暂无") + datalabel;
}

} // namespace ui
