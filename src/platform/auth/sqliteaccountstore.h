#pragma once

#include "platform/auth/accountstore.h"

#include <QHash>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace auth {

/**
 * The account tables in an SQLite file, over a connection of their own (WAL, busy timeout), so
 * they may live in the document database's file. Not thread-safe: use it on one thread.
 */
class SqliteAccountStore final : public SqlAccountStore {
public:
    ~SqliteAccountStore() override;

    /// Opens (and creates) \a filePath; ":memory:" is a private database in memory.
    static Result<std::unique_ptr<SqliteAccountStore>> open(const QString &filePath);

protected:
    Result<Rows> run(const char *sql, const Params &params) override;
    Result<void> transaction(const std::function<Result<void>()> &body) override;

private:
    explicit SqliteAccountStore(sqlite3 *db);
    Result<void> setUp();
    Result<void> exec(const char *sql);
    Error lastError(const char *context) const;

    sqlite3 *m_db = nullptr;
    QHash<const char *, sqlite3_stmt *> m_statements; // by the text's address: all are literals
    bool m_inTransaction = false;
};

} // namespace auth
