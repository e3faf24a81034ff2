/*
 * Gathers a transaction's reads and changes into one list of writes to commit. Each call first
 * passes accept(), and the first error kept in m_error sticks, so later calls add nothing. Reads
 * come before changes, and a document read leaves a verify write holding what was seen.
 */
#include "platform/docdb/transaction.h"

#include "platform/docdb/database.h"

namespace docdb {

bool Transaction::accept(const DocumentReference &document)
{
    if (m_error) return false;
    if (document.error()) {
        m_error = *document.error();
        return false;
    }
    if (document.database() != m_database) {
        m_error = makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Document \"%1\" belongs to another database").arg(shortened(document.path())));
        return false;
    }
    return true;
}

// A write that could not be built is dropped and its error kept unless an earlier one stands.
void Transaction::append(Result<Write> write)
{
    if (write)
        m_writes.append(std::move(*write));
    else if (!m_error)
        m_error = write.error();
}

Result<DocumentSnapshot> Transaction::get(const DocumentReference &document)
{
    if (!accept(document)) return *m_error;
    if (!m_writes.isEmpty()) {
        m_error = makeError(ErrorCode::InvalidArgument,
            QStringLiteral("A transaction reads every document before it writes any"));
        return *m_error;
    }
    auto snapshot = document.get();
    if (!snapshot) return snapshot.error();
    // Reading one path twice records a single verify write, with the first snapshot's data, or
    // nullopt if the document was absent.
    if (!m_readPaths.contains(document.path())) {
        m_readPaths.insert(document.path());
        m_reads.append(makeVerifyWrite(document.path(),
            snapshot->exists() ? std::optional<QJsonObject>(snapshot->data()) : std::nullopt));
    }
    return snapshot;
}

Transaction &Transaction::set(
    const DocumentReference &document, const FieldMap &data, const SetOptions &options)
{
    if (accept(document)) append(makeSetWrite(document.path(), data, options));
    return *this;
}

Transaction &Transaction::update(const DocumentReference &document, const FieldMap &fields)
{
    if (accept(document)) append(makeUpdateWrite(document.path(), fields));
    return *this;
}

Transaction &Transaction::remove(const DocumentReference &document)
{
    if (accept(document)) append(makeDeleteWrite(document.path()));
    return *this;
}

QList<Write> Transaction::commitWrites() const
{
    // Verify writes go first, as they describe documents before this transaction's own changes.
    return m_reads + m_writes;
}

} // namespace docdb
