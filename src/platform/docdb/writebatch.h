#pragma once

#include "model/result.h"
#include "platform/docdb/fieldvalue.h"
#include "platform/docdb/write.h"

#include <QList>
#include <optional>

namespace docdb {

class Database;
class DocumentReference;

/**
 * Writes committed together: all of them or none. The builders chain; the first bad argument is
 * kept and returned by commit(), which then writes nothing.
 */
class WriteBatch {
public:
    WriteBatch() = default;

    WriteBatch &set(
        const DocumentReference &document, const FieldMap &data, const SetOptions &options = SetOptions());
    /** Fails the whole commit with NotFound when the document does not exist at commit time. */
    WriteBatch &update(const DocumentReference &document, const FieldMap &fields);
    WriteBatch &remove(const DocumentReference &document);

    Result<void> commit();
    qsizetype size() const { return m_writes.size(); }

private:
    friend class Database;
    explicit WriteBatch(Database *database)
        : m_database(database)
    {
    }
    bool accept(const DocumentReference &document);
    void append(Result<Write> write);

    Database *m_database = nullptr;
    QList<Write> m_writes;
    std::optional<Error> m_error;
    bool m_committed = false;
};

} // namespace docdb
