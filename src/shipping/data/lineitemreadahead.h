#pragma once

#include "model/orderrecords.h"
#include "model/result.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <future>
#include <optional>
#include <vector>

namespace docdb {
class Database;
}

// The team's line items with these ids, read while the caller goes on building its screen: on a
// file the parts are read and decoded on the database's reading connections (as the listeners'
// first results are). take() gives what readLineItemsByIds() gives for the same ids, as of a moment
// after the read-ahead was made; it never waits for the side: a part not in yet (or failed there, or
// never started there, as on a server) is read here instead.
class LineItemReadAhead {
public:
    LineItemReadAhead(docdb::Database &db, const QString &teamId, const QStringList &ids);
    ~LineItemReadAhead();
    LineItemReadAhead(const LineItemReadAhead &) = delete;
    LineItemReadAhead &operator=(const LineItemReadAhead &) = delete;

    // The ids asked for, without repeats or empty ones.
    const QSet<QString> &ids() const { return m_ids; }
    // At most once.
    Result<QList<OrderLineItem>> take();

    // What one part read: its records in the order read and the first failure.
    struct Part {
        QList<OrderLineItem> records;
        std::optional<Error> failure;
    };

private:
    struct Pending {
        QStringList ids;
        // Not valid for a part read here when taken.
        std::future<Part> read;
    };

    docdb::Database &m_db;
    QString m_teamId;
    QSet<QString> m_ids;
    std::vector<Pending> m_parts;
};
