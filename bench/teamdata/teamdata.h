#pragma once

// A generated team as the program keeps it, in three sizes, for every benchmark of a list, a tab or
// the sign-in: orders of two to six line items with pictures, shipments holding the shipped line
// items (one manifest each), clients, products with sizes and ledger entries, plus the user and the
// team. Each document is made from its number, so every run and every backend sees the same team.
//
//   size    documents  orders   line items  active items  shipments  clients  products  entries
//   small      ~11,000   1,080       ~4,300          ~220       ~410      216       324      810
//   large     ~105,000  10,300      ~41,000        ~2,100     ~3,900    2,060     3,090    7,725
//   huge      ~416,000  40,800     ~163,000        ~8,200    ~15,500    8,160    12,240   30,600

#include "model/orderrecords.h"
#include "model/result.h"
#include "platform/docdb/database.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

namespace teamdata {

enum class Size { Small, Large, Huge };

/** "small", "large", "huge". */
QString sizeName(Size size);
/** For benchmark arguments: 0, 1, 2. */
Size sizeOf(qint64 argument);

/** One document: its path and its data. */
struct Document {
    QString path;
    QJsonObject data;
};

class Team {
public:
    explicit Team(Size size);

    Size size() const { return m_size; }
    QString teamId() const;
    /** The team's leader, who signs in. */
    QString userId() const;
    qint64 documentCount() const;

    int orderCount() const { return int(m_itemStart.size()) - 1; }
    int lineItemCount() const { return m_itemStart.back(); }
    int shipmentCount() const { return int(m_shipmentStart.size()) - 1; }
    int clientCount() const;
    int productCount() const;
    int entryCount() const;

    /**
     * Calls \a visit with the documents in batches of at most \a batchSize, in one fixed order: the
     * user and the team, each order with its line items, each shipment with its manifests, then the
     * clients, products and entries.
     */
    void forEachBatch(int batchSize, const std::function<void(const QList<Document> &)> &visit) const;

    QString orderId(int order) const;
    QString orderPath(int order) const;
    QString lineItemPath(int item) const;
    QString shipmentPath(int shipment) const;
    QString clientsPath() const;
    QString ordersPath() const;
    QString shipmentsPath() const;
    /** The line items of one order, by their global numbers. */
    std::pair<int, int> itemsOfOrder(int order) const;
    /** Ids of the line items of \a order, as its order tab looks up their shipments. */
    QStringList lineItemIdsOfOrder(int order) const;
    /** An order whose items are all shipped, for an order tab: the \a n-th from the newest. */
    int shippedOrder(int n) const;
    /** Paths of the line items that are not finished: the live pool. */
    QStringList activeLineItemPaths() const;
    /** The first line item of the live pool, for a change another copy makes. */
    int firstActiveItem() const;

    /**
     * Orders of a month busier than the generator's steady ~4,500 line items: \a lineItems more line
     * items of \a fiscalMonth ("yyyyMM"), in finished and paid orders of two to six, each made from its
     * number as the team's own are (their goods and prices those of the team's line items). Written
     * beside the team, they make that month as large as a busier team's.
     */
    QList<Document> busierMonth(const QString &fiscalMonth, int lineItems) const;

    /** Line item \a item as stored. */
    QJsonObject lineItem(int item) const;
    OrderLineItem lineItemRecord(int item) const;

private:
    QList<Document> orderWithItems(int order) const;
    QList<Document> shipmentWithManifests(int shipment) const;
    Document client(int n) const;
    Document product(int n) const;
    Document entry(int n) const;
    QString itemId(int item) const;
    QString shipmentId(int shipment) const;
    QString clientId(int n) const;
    QString itemStatus(int item) const;
    int orderOfItem(int item) const;
    int clientOfOrder(int order) const;

    Size m_size;
    std::vector<int> m_itemStart; // per order, and the total at the end
    std::vector<int> m_shipmentOf; // per line item, -1 when not shipped
    std::vector<int> m_shipmentStart; // shipped line items in shipment order, by shipment
    std::vector<int> m_shippedItems;
};

using Indexes = QList<docdb::Database::IndexDefinition>;

/**
 * Writes \a team through the database layer in batches of \a batchSize, with \a indexes (the
 * program's, programIndexes()) applied first. Returns the nanoseconds spent in the database layer,
 * leaving out the making of the documents; with \a threadCpuNs, also the calling thread's processor
 * time in it (what the commits cost whatever else the machine runs).
 */
Result<qint64> write(docdb::Database &db, const Team &team, const Indexes &indexes, int batchSize = 500,
    qint64 *threadCpuNs = nullptr);

/**
 * An SQLite file holding \a size's team with \a indexes applied (none: a file written before the
 * program declared any), made once and kept between runs under $VEMOR_BENCH_DIR (default: the
 * temporary folder). Callers copy it before they write to it.
 */
QString cachedTeamFile(Size size, const Indexes &indexes);

/** Copies \a source (an SQLite file) to \a target, replacing it. */
bool copyDatabaseFile(const QString &source, const QString &target);

/** A copy of a kept team file in a temporary folder of its own, gone with it. */
class TeamFileCopy {
public:
    explicit TeamFileCopy(const QString &source)
        : m_file(m_dir.filePath(QStringLiteral("team.sqlite")))
        , m_copied(copyDatabaseFile(source, m_file))
    {
    }
    const QString &file() const { return m_file; }
    bool isCopied() const { return m_copied; }

private:
    QTemporaryDir m_dir;
    QString m_file;
    bool m_copied;
};

} // namespace teamdata
