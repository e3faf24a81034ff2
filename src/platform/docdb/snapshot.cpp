/*
 * Gives document snapshots value semantics around a parse that is made on demand, and builds the
 * change list of a first query result just as late. The JSON text is what a snapshot owns;
 * parsed() publishes its parse through an atomic pointer, copies made afterwards add a reference,
 * and release() gives one up. Const reads may race on that pointer, but assigning to, moving from
 * or destroying a snapshot needs it to be out of use elsewhere.
 */
#include "platform/docdb/snapshot.h"

#include "platform/docdb/diff.h"
#include "platform/docdb/query.h"
#include "platform/docdb/value.h"

#include <QDebug>

namespace docdb {

// Valid even with an empty text: a missing document still has its path, id and reference.
DocumentSnapshot::DocumentSnapshot(Database *database, QString path, QByteArray json)
    : m_database(database)
    , m_path(std::move(path))
    , m_json(std::move(json))
    , m_valid(true)
{
}

// The acquire load makes the fields filled in by the parsing thread visible here. A copy taken
// before any parse starts with null and parses for itself.
DocumentSnapshot::DocumentSnapshot(const DocumentSnapshot &other)
    : m_database(other.m_database)
    , m_path(other.m_path)
    , m_json(other.m_json)
    , m_parsed(other.m_parsed.load(std::memory_order_acquire))
    , m_valid(other.m_valid)
    , m_fromCache(other.m_fromCache)
{
    // \a other keeps its reference meanwhile, so the parse cannot go away under this one.
    if (auto *parsed = m_parsed.load(std::memory_order_relaxed))
        parsed->references.fetch_add(1, std::memory_order_relaxed);
}

// The reference changes hands, so the count stays the same and the source, now null and invalid,
// has nothing to release.
DocumentSnapshot::DocumentSnapshot(DocumentSnapshot &&other) noexcept
    : m_database(other.m_database)
    , m_path(std::move(other.m_path))
    , m_json(std::move(other.m_json))
    , m_parsed(other.m_parsed.exchange(nullptr, std::memory_order_acq_rel))
    , m_valid(std::exchange(other.m_valid, false))
    , m_fromCache(other.m_fromCache)
{
}

DocumentSnapshot &DocumentSnapshot::operator=(const DocumentSnapshot &other)
{
    // The temporary holds its own reference before the old one is released: with two snapshots on
    // one parse the count goes 2, 3, 2.
    if (this != &other) *this = DocumentSnapshot(other);
    return *this;
}

DocumentSnapshot &DocumentSnapshot::operator=(DocumentSnapshot &&other) noexcept
{
    if (this == &other) return *this;
    // Must come before the store below, which would otherwise overwrite the pointer and leak its
    // reference.
    release();
    m_database = other.m_database;
    m_path = std::move(other.m_path);
    m_json = std::move(other.m_json);
    m_parsed.store(other.m_parsed.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
    m_valid = std::exchange(other.m_valid, false);
    m_fromCache = other.m_fromCache;
    return *this;
}

DocumentSnapshot::~DocumentSnapshot()
{
    release();
}

void DocumentSnapshot::release()
{
    // Only for this snapshot going or being overwritten, which nothing reads meanwhile.
    auto *parsed = m_parsed.load(std::memory_order_relaxed);
    if (!parsed) return; // most documents of a result are never parsed
    m_parsed.store(nullptr, std::memory_order_relaxed);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
    if (parsed->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete parsed;
}

// The returned reference points into the shared parse and lasts only while a snapshot holds it.
// Unreadable text leaves an empty object, which is kept, so it is not parsed again.
const QJsonObject &DocumentSnapshot::parsed() const
{
    if (const auto *known = m_parsed.load(std::memory_order_acquire)) return known->data;
    auto *made = new detail::ParsedDocument;
    auto object = parseJsonObject(m_json);
    if (object)
        made->data = std::move(*object);
    else
        qWarning().noquote() << "docdb: unreadable document" << m_path << object.error().message;
    // Another thread may have parsed the same snapshot meanwhile: the first parse stays.
    detail::ParsedDocument *expected = nullptr;
    // On failure the exchange puts the winner's pointer into expected.
    if (m_parsed.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made->data;
    delete made;
    return expected->data;
}

QString DocumentSnapshot::id() const
{
    return m_valid ? lastSegment(m_path) : QString();
}

DocumentReference DocumentSnapshot::reference() const
{
    if (!m_valid) return {};
    return DocumentReference(m_database, m_path);
}

QJsonObject DocumentSnapshot::data() const
{
    return exists() ? parsed() : QJsonObject();
}

QJsonValue DocumentSnapshot::get(const QString &fieldPath) const
{
    auto field = FieldPath::fromDotted(fieldPath);
    // A malformed field path gives the same Undefined as a missing field.
    if (!field || !exists()) return QJsonValue(QJsonValue::Undefined);
    return valueAt(parsed(), *field).value_or(QJsonValue(QJsonValue::Undefined));
}

bool DocumentSnapshot::operator==(const DocumentSnapshot &other) const
{
    // Two invalid snapshots are equal. Whether a snapshot came from the cache is not compared.
    if (m_valid != other.m_valid) return false;
    return !m_valid || (m_path == other.m_path && m_json == other.m_json);
}

QuerySnapshot QuerySnapshot::allAdded(
    QList<DocumentSnapshot> documents, bool fromCache, std::shared_ptr<void> prepared)
{
    QuerySnapshot snapshot(std::move(documents), {}, fromCache, std::move(prepared));
    snapshot.m_allAdded = std::make_shared<detail::AllAddedChanges>();
    return snapshot;
}

const QList<DocumentChange> &QuerySnapshot::documentChanges() const
{
    if (!m_allAdded) return m_changes;
    // The flag lives in the shared block, so copies of this result build the list once between
    // them.
    std::call_once(m_allAdded->makeOnce, [this] { m_allAdded->changes = initialChanges(m_documents); });
    return m_allAdded->changes;
}

} // namespace docdb
