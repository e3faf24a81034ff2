#pragma once

#include "model/result.h"
#include "platform/docdb/fieldvalue.h"
#include "platform/docdb/snapshot.h"
#include "platform/docdb/write.h"

#include <QList>
#include <QSet>
#include <optional>

namespace docdb {

class Database;
class DocumentReference;

/**
 * One attempt of Database::runTransaction(): reads first, then writes. get() after a write fails
 * with InvalidArgument (and so does the attempt). The writes are committed together when the
 * function returns success, and only if no document the attempt read has changed since; otherwise
 * the attempt is thrown away and the function runs again.
 */
class Transaction {
public:
    /** The document now; fails when a write came before. */
    Result<DocumentSnapshot> get(const DocumentReference &document);
    Transaction &set(
        const DocumentReference &document, const FieldMap &data, const SetOptions &options = SetOptions());
    /** Fails the commit with NotFound when the document does not exist then. */
    Transaction &update(const DocumentReference &document, const FieldMap &fields);
    Transaction &remove(const DocumentReference &document);

private:
    friend class Database;
    explicit Transaction(Database *database)
        : m_database(database)
    {
    }
    bool accept(const DocumentReference &document);
    void append(Result<Write> write);
    /** The checks of what was read, then the writes. */
    QList<Write> commitWrites() const;

    Database *m_database = nullptr;
    QList<Write> m_reads;
    QSet<QString> m_readPaths;
    QList<Write> m_writes;
    std::optional<Error> m_error;
};

} // namespace docdb
