/*
 * Splits a set of line item ids into parts and starts one query for each on the database backend,
 * whose callback decodes the records and fulfils a promise. take() later gathers the parts that
 * have arrived, reads the others itself and merges them into one list. The database is held by
 * reference and must still exist when take() runs.
 */
#include "shipping/data/lineitemreadahead.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "model/idchunks.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/queryspec.h"
#include "store/recordreads.h"

#include <QJsonArray>
#include <algorithm>
#include <memory>

namespace {

// Below this many ids a part is not worth a connection of its own.
constexpr qsizetype kPartSize = 300;
// Parts read side by side at most, besides those that the chunk limit needs.
constexpr qsizetype kParts = 3;

docdb::Query lineItemsOfTeam(docdb::Database &db, const QString &teamId)
{
    return db.collectionGroup(docpath::kLineItems.toString()).whereEqualTo(QStringLiteral("teamId"), teamId);
}

// Records that fail to decode are skipped and the first error is kept beside the good ones, so a
// part can hold both records and a failure.
LineItemReadAhead::Part decodePart(const Result<QList<docdb::StoredDocument>> &read)
{
    LineItemReadAhead::Part part;
    if (!read) {
        part.failure = read.error();
        return part;
    }
    part.records.reserve(read->size());
    for (const docdb::StoredDocument &stored : *read) {
        Result<OrderLineItem> record = decodeRecord<OrderLineItem>(stored.json);
        if (!record) {
            if (!part.failure) part.failure = record.error();
            continue;
        }
        part.records.append(std::move(record).value());
    }
    return part;
}

} // namespace

LineItemReadAhead::LineItemReadAhead(docdb::Database &db, const QString &teamId, const QStringList &ids)
    : m_db(db)
    , m_teamId(teamId)
{
    QStringList wanted;
    for (const QString &id : ids) {
        if (id.isEmpty() || m_ids.contains(id)) continue;
        m_ids.insert(id);
        wanted.append(id);
    }
    if (wanted.isEmpty()) return;
    docdb::Backend *backend = db.backend();
    // The chunk limit sets the least number of parts; beyond that, size decides, between one and
    // kParts. With 1000 ids, 1000 / 300 gives 3, and unless the limit needs more, rounding up
    // makes the parts 334, 334 and 332 long.
    const qsizetype parts = std::max((wanted.size() + kIdReadChunk - 1) / kIdReadChunk,
        std::clamp<qsizetype>(wanted.size() / kPartSize, 1, kParts));
    const qsizetype size = (wanted.size() + parts - 1) / parts;
    for (qsizetype at = 0; at < wanted.size(); at += size) {
        Pending pending {wanted.mid(at, size), {}};
        const docdb::Query query
            = lineItemsOfTeam(db, teamId)
                  .whereIn(QStringLiteral("id"), QJsonArray::fromStringList(pending.ids));
        const docdb::QuerySpec spec = docdb::withImpliedOrder(query.spec());
        // A query that cannot run on the side is no error here: the part is still stored, without
        // a future, and take() reads it.
        if (backend && query.isValid() && docdb::validateQuerySpec(spec)) {
            auto promise = std::make_shared<std::promise<Part>>();
            std::future<Part> read = promise->get_future();
            // The callback owns the promise through the shared pointer and captures nothing of
            // this object, so it does not depend on the read-ahead still existing.
            const bool started
                = backend->startQuery(spec, [promise](Result<QList<docdb::StoredDocument>> stored) {
                      promise->set_value(decodePart(stored));
                  });
            if (started) pending.read = std::move(read);
        }
        m_parts.push_back(std::move(pending));
    }
}

// A future obtained from a promise does not block when destroyed, so dropping an untaken
// read-ahead does not wait for its reads.
LineItemReadAhead::~LineItemReadAhead() = default;

Result<QList<OrderLineItem>> LineItemReadAhead::take()
{
    // A part not in from the side yet is read here, while the others may still come in.
    std::vector<Part> parts(m_parts.size());
    std::vector<bool> done(m_parts.size(), false);
    const auto collect = [&] {
        for (size_t i = 0; i < m_parts.size(); ++i) {
            std::future<Part> &read = m_parts[i].read;
            if (done[i] || !read.valid()
                || read.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                continue;
            parts[i] = read.get();
            // A part that failed on the side stays open, so the loop below reads it here when it
            // reaches it.
            done[i] = !parts[i].failure;
        }
    };
    for (size_t i = 0; i < m_parts.size(); ++i) {
        collect();
        if (done[i]) continue;
        ChunkedRecords<OrderLineItem> here = readInChunks<OrderLineItem>(
            lineItemsOfTeam(m_db, m_teamId), QStringLiteral("id"), m_parts[i].ids);
        parts[i] = Part {std::move(here.records), std::move(here.failure)};
    }
    // A second call would find no parts and return an empty list, not the records again.
    m_parts.clear();

    QList<OrderLineItem> records;
    QSet<QString> seen;
    std::optional<Error> failure;
    for (Part &part : parts) {
        // The first failure in part order is reported, whatever order the parts arrived in, and it
        // discards the records of all parts.
        if (part.failure && !failure) failure = part.failure;
        // Each record once by id, the first met, as the chunked read keeps them.
        for (OrderLineItem &record : part.records) {
            if (seen.contains(record.id)) continue;
            seen.insert(record.id);
            records.append(std::move(record));
        }
    }
    if (failure) return *failure;
    return records;
}
