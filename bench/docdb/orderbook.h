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

// A whole team as the program keeps it, 100,000 documents: 5,000 orders of 10 line items each,
// 2,000 clients, 3,000 shipments and 40,000 finance entries. One order, item or shipment in twenty
// is still open.
namespace team {

constexpr int Orders = 5000;
constexpr int ItemsPerOrder = 10;
constexpr int Items = Orders * ItemsPerOrder;
constexpr int Clients = 2000;
constexpr int Shipments = 3000;
constexpr int Entries = 40000;
constexpr int Documents = Orders + Items + Clients + Shipments + Entries;
const QString Id = QStringLiteral("team-t");

inline bool isOpen(int n)
{
    return ((quint32(n) * 2654435761u) >> 8) % 20 == 0;
}

// Document \a n of the team (0 <= n < Documents), path and data.
inline std::pair<QString, QJsonObject> document(int n)
{
    QRandomGenerator random {quint32(n) ^ 0x5eedu};
    const qint64 time = qint64(1700000000) + n * 60;
    if (n < Orders) {
        const QString id = uuid(QStringLiteral("order %1").arg(n));
        return {QStringLiteral("ORDER/%1/Order/%2").arg(Id, id),
            {{"id", id}, {"teamId", Id},
                {"status", isOpen(n) ? "active" : (n % 7 ? "completed" : "cancelled")},
                {"bindContact", uuid(QStringLiteral("client %1").arg(n % Clients))}, {"timeStamp", time},
                {"note", QStringLiteral("订单备注 %1").arg(n)}}};
    }
    n -= Orders;
    if (n < Items) {
        QJsonObject data = orderbook::dataOf(n);
        const int order = n / ItemsPerOrder;
        const QString id = uuid(QStringLiteral("item %1").arg(n));
        data.insert("id", id);
        data.insert("teamId", Id);
        data.insert("bindOrder", uuid(QStringLiteral("order %1").arg(order)));
        data.insert("status",
            isOpen(n) ? OpenStatuses.at(random.bounded(int(OpenStatuses.size())))
                      : FinalStatuses.at(random.bounded(2)));
        return {QStringLiteral("ORDER/%1/Order/%2/LineItems/%3")
                    .arg(Id, uuid(QStringLiteral("order %1").arg(order)), id),
            data};
    }
    n -= Items;
    if (n < Clients) {
        const QString id = uuid(QStringLiteral("client %1").arg(n));
        return {QStringLiteral("CLIENT/%1/Client/%2").arg(Id, id),
            {{"id", id}, {"name", QStringLiteral("客户 %1").arg(n)},
                {"phone", QStringLiteral("1380000%1").arg(n, 4, 10, QLatin1Char('0'))},
                {"address", QStringLiteral("上海市 静安区 %1 号").arg(n)}, {"timeStamp", time}}};
    }
    n -= Clients;
    if (n < Shipments) {
        const QString id = uuid(QStringLiteral("shipment %1").arg(n));
        return {QStringLiteral("SHIPPING/%1/Shipping/%2").arg(Id, id),
            {{"id", id}, {"status", isOpen(n) ? "运输中" : "已完成"},
                {"trackingNumber", QStringLiteral("SF%1").arg(n)}, {"timeStamp", time}}};
    }
    n -= Shipments;
    const QString id = uuid(QStringLiteral("entry %1").arg(n));
    return {QStringLiteral("FINANCE/%1/Entry/%2").arg(Id, id),
        {{"id", id}, {"amount", QStringLiteral("%1.00").arg(random.bounded(100000))},
            {"fisycalMonth", QStringLiteral("2024%1").arg(1 + n % 12, 2, 10, QLatin1Char('0'))},
            {"timeStamp", time}}};
}

// The program's three active pools on this team.
inline docdb::Query itemPool(docdb::Database &db)
{
    return db.collectionGroup(QStringLiteral("LineItems"))
        .whereNotIn("status", FinalStatuses)
        .whereEqualTo("teamId", Id);
}

inline docdb::Query orderPool(docdb::Database &db)
{
    return db.collection(QStringLiteral("ORDER/%1/Order").arg(Id))
        .whereNotIn("status", QJsonArray {QStringLiteral("cancelled"), QStringLiteral("completed")});
}

inline docdb::Query shippingPool(docdb::Database &db)
{
    return db.collection(QStringLiteral("SHIPPING/%1/Shipping").arg(Id)).whereNotEqualTo("status", "已完成");
}

} // namespace team

} // namespace orderbook
