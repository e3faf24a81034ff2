/*
 * Turns alert counts and client insights into the tiles the dashboard cards draw. Each tile
 * carries its own text together with the module it opens and the headings for that sheet, so the
 * card needs no rules of its own. The order of the checks is the order on screen. Alerts always
 * give at least one tile, while insights may give none.
 */
#include "dashboard/data/cardrules.h"

#include "model/moneyformat.h"

namespace {

// The count is both the tile's line and the sheet's title, and the tile's title becomes the
// sheet's subtitle: 3 gives "3笔" in both places. The values are matched by position, so they must
// follow the field order of ModuleTile.
ModuleTile alertTile(const QString &title, const QString &icon, qsizetype count, indexModuleType opens)
{
    const QString counted = QString::number(count) + QStringLiteral("笔");
    return {title, icon, QStringLiteral("yellow"), counted, QString(), false, opens, counted, title};
}

} // namespace

QList<ModuleTile> productiveTiles(const ProductiveAlertCounts &counts)
{
    QList<ModuleTile> tiles;
    if (counts.undistributeShipping > 0)
        tiles.append(alertTile(QStringLiteral("运费未摊"), QStringLiteral("airplane"),
            counts.undistributeShipping, indexModuleType::shippingCost));
    if (counts.overPurchase > 0)
        tiles.append(alertTile(QStringLiteral("采购提醒"), QStringLiteral("alarm"), counts.overPurchase,
            indexModuleType::ODpurchase));
    if (counts.overDuedOrder > 0)
        tiles.append(alertTile(QStringLiteral("超时订单"), QStringLiteral("clock.badge.exclamationmark"),
            counts.overDuedOrder, indexModuleType::ODorder));
    // With no module to open, this tile gets neither a click handler nor a hand cursor, and its
    // empty colour gives a black ring.
    if (tiles.isEmpty())
        tiles.append({QStringLiteral("全部完成"), QStringLiteral("crown"), QString(),
            QStringLiteral("效率奇高"), QString(), true, std::nullopt, QString(), QString()});
    return tiles;
}

// Reduces the lists to their sizes, so both overloads give the same tiles for the same alerts. The
// sizes must stay in the field order of the counts.
QList<ModuleTile> productiveTiles(const ProductiveAlerts &alerts)
{
    return productiveTiles(ProductiveAlertCounts {
        alerts.overDuedOrder.size(), alerts.overPurchase.size(), alerts.undistributeShipping.size()});
}

QList<ModuleTile> insightTiles(const ClientInsights &insights, bool depositOn, const AppCurrency &currency)
{
    QList<ModuleTile> tiles;
    if (depositOn) {
        const QString total = balanceText(currency, insights.cash) + QStringLiteral("元");
        tiles.append({QStringLiteral("储值金池"), QStringLiteral("sparkles"), QStringLiteral("green"), total,
            QString::number(insights.cashClients) + QStringLiteral("位客户"), false, indexModuleType::deposit,
            total, QStringLiteral("储值金池")});
    }
    // The first entry is shown as the best, so the list must arrive with the highest spender in
    // front. The client's number and name, joined by a space, serve as the second text and the
    // sheet's title.
    if (!insights.topClient.isEmpty()) {
        const ClientFinance &best = insights.topClient.first();
        const QString name = QString::number(best.clientId) + QLatin1Char(' ') + best.name;
        tiles.append({QStringLiteral("MVC"), QStringLiteral("face.smiling"), QStringLiteral("green"),
            QStringLiteral("上月消费最高"), name, false, indexModuleType::MVC, name,
            QStringLiteral("上月消费最高")});
    }
    return tiles;
}
