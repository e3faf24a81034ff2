/*
 * Collects writes for one database and hands them over in a single commit. Each builder call first
 * passes its document through accept(), then turns its arguments into a Write for append(). The
 * first failure of either step stays in m_error; from then on builders add nothing and commit()
 * returns that error.
 */
#include "platform/docdb/writebatch.h"

#include "platform/docdb/database.h"

namespace docdb {

bool WriteBatch::accept(const DocumentReference &document)
{
    if (m_error) return false;
    if (m_committed) {
        m_error = makeError(
            ErrorCode::FailedPrecondition, QStringLiteral("A write batch can be committed only once"));
        return false;
    }
    if (document.error()) {
        m_error = *document.error();
        return false;
    }
    // A default-constructed batch has no database, so a valid document is refused here too.
    if (!m_database || document.database() != m_database) {
        m_error = makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Document \"%1\" belongs to another database").arg(shortened(document.path())));
        return false;
    }
    return true;
}

void WriteBatch::append(Result<Write> write)
{
    if (write)
        m_writes.append(std::move(*write));
    else if (!m_error)
        m_error = write.error();
}

WriteBatch &WriteBatch::set(
    const DocumentReference &document, const FieldMap &data, const SetOptions &options)
{
    if (accept(document)) append(makeSetWrite(document.path(), data, options));
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentReference &document, const FieldMap &fields)
{
    if (accept(document)) append(makeUpdateWrite(document.path(), fields));
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentReference &document)
{
    if (accept(document)) append(makeDeleteWrite(document.path()));
    return *this;
}

Result<void> WriteBatch::commit()
{
    // Comes first, so past this point a missing database means that no builder was called:
    // accept() would have stored an error.
    if (m_error) return *m_error;
    if (!m_database)
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("The batch belongs to no database"));
    if (m_committed)
        return makeError(
            ErrorCode::FailedPrecondition, QStringLiteral("A write batch can be committed only once"));
    // Set before the database answers, so a commit that fails uses up the batch as well.
    m_committed = true;
    return m_database->commit(m_writes);
}

} // namespace docdb
