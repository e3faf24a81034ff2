#pragma once

// The order book both database benchmarks measure: 1,000 orders of 100 line items each in
// ORDER/<team>/Order/<order>/LineItems/<id>, about 2,000 of them still open. Line items are made from
// their number when needed, so every run and every backend sees the same data.

#include "platform/docdb/docdb.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace orderbook {

constexpr int Orders = 1000;
constexpr int ItemsPerOrder = 100;
constexpr int Documents = Orders * ItemsPerOrder;
const QString Team = QStringLiteral("team-a");
const QJsonArray FinalStatuses = {QStringLiteral("已完成"), QStringLiteral("已取消")};
const QStringList OpenStatuses
    = {QStringLiteral("待采购"), QStringLiteral("已采购"), QStringLiteral("已发货"), QStringLiteral("保留")};

// Line items are made from their number when needed: a benchmark that kept 100,000 QJsonObjects
// alive would mostly measure the fragmented heap they leave behind.
inline QString uuid(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces);
}

// Nine orders in ten belong to the measured team; one line item in fifty is open.
inline QString teamOf(int order)
{
    return order % 10 == 9 ? QStringLiteral("team-b") : Team;
}

inline bool isOpen(int n)
{
    return ((quint32(n) * 2654435761u) >> 8) % 50 == 0;
}

inline QString pathOf(int n)
{
    const int order = n / ItemsPerOrder;
    return QStringLiteral("ORDER/%1/Order/%2/LineItems/%3")
        .arg(teamOf(order), uuid(QString::number(order)),
            uuid(QStringLiteral("%1/%2").arg(order).arg(n % ItemsPerOrder)));
}

inline QJsonObject dataOf(int n)
{
    QRandomGenerator random {quint32(n)};
    const int order = n / ItemsPerOrder;
    const int i = n % ItemsPerOrder;
    const QString status = isOpen(n) ? OpenStatuses.at(random.bounded(int(OpenStatuses.size())))
                                     : FinalStatuses.at(random.bounded(2)).toString();
    return QJsonObject {
        {"id", uuid(QStringLiteral("%1/%2").arg(order).arg(i))},
        {"teamId", teamOf(order)},
        {"status", status},
        {"description", QStringLiteral("Prada 尼龙双肩包 黑色 %1").arg(i)},
        {"qty", 1 + random.bounded(3)},
        {"unitCost", QStringLiteral("%1.50").arg(800 + random.bounded(4000))},
        {"unitPrice", QStringLiteral("%1.00").arg(1200 + random.bounded(6000))},
        {"cost", QStringLiteral("%1.50").arg(800 + random.bounded(4000))},
        {"price", QStringLiteral("%1.00").arg(1200 + random.bounded(6000))},
        {"bindOrder", uuid(QString::number(order))},
        {"bindBrand", "Prada"},
        {"bindContact", uuid(QStringLiteral("client %1").arg(order % 97))},
        {"bind", QJsonObject {{"bindProductId", ""}, {"bindProductSizeId", ""}, {"lockedCost", 0}}},
        {"timeStamp", qint64(1700000000) + order * 3600 + i},
        {"fisycalMonth", QStringLiteral("2024%1").arg(1 + order % 12, 2, 10, QLatin1Char('0'))},
        {"image", ""},
        {"imageRef", ""},
        {"bindShipping", ""},
    };
}

// Paths of the measured team's open line items: what the live pool returns.
inline QStringList openPathsOfTeam()
{
    QStringList open;
    for (int n = 0; n < Documents; ++n) {
        if (isOpen(n) && teamOf(n / ItemsPerOrder) == Team) open << pathOf(n);
    }
    return open;
}

// The live pool the program keeps: the team's line items that are not finished.
inline docdb::Query livePool(docdb::Database &db)
{
    return db.collectionGroup(QStringLiteral("LineItems"))
        .whereEqualTo("teamId", Team)
        .whereNotIn("status", FinalStatuses);
}

} // namespace orderbook
