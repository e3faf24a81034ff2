// The full-text side of the SQLite backend: declared search indexes, their entries kept in step by
// commit(), and searches. The tables are made by the schema of sqlitebackend.cpp:
//   search_indexes  the declared indexes: collection id, its fields (dotted, one per line), version
//   search_rows     one row per indexed document: its key, its collection's key, its folded text
//   search_tokens   FTS5 over the tokens of searchtext.h, keyed by search_rows.id; contentless, so
//                   an entry is removed by handing FTS5 the tokens it was given
#include "platform/docdb/searchtext.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/sqlitesql.h"
#include "platform/docdb/value.h"

#include <QScopeGuard>
#include <sqlite3.h>

namespace docdb {

using sqlite::bindText;

namespace {

// Gives a cached statement back when the scope ends, on error paths too. Without the reset a
// half-read SELECT would keep its read open, and the next bind on the same statement would be
// refused.
struct Use {
    sqlite3_stmt *stmt;
    ~Use()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// The bytes are copied because SQLite's pointer holds only until the next step or reset. The
// length comes from SQLite, so a zero byte inside a key does not cut it short.
QByteArray column(sqlite3_stmt *stmt, int index)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, index));
    return QByteArray(data, sqlite3_column_bytes(stmt, index));
}

// The order of the fields is part of the name: title before body and body before title give
// different names, so applySearchIndexes() takes a change of order for a changed index and builds
// it again.
QByteArray fieldsName(const QList<FieldPath> &fields)
{
    QByteArrayList names;
    for (const FieldPath &field : fields)
        names.append(field.toString().toUtf8());
    return names.join('\n');
}

QList<FieldPath> fieldsFromName(const QByteArray &name)
{
    QList<FieldPath> fields;
    for (const QByteArray &part : name.split('\n')) {
        auto field = FieldPath::fromDotted(QString::fromUtf8(part));
        if (field) fields.append(*field);
    }
    return fields;
}

} // namespace

// The SQL text is the key, so one text has one statement: code that runs while such a statement is
// still being read must not ask for the same text. A failed prepare is not remembered, and the
// next call tries again.
Result<sqlite3_stmt *> SqliteBackend::prepareSearch(const QByteArray &sql)
{
    // A cache of its own: commit() holds statements of the shared cache while it calls in here, and
    // that cache is emptied when it fills up. These few statements are kept for the connection's life.
    if (sqlite3_stmt *cached = m_searchStatements.value(sql)) return cached;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK)
        return sqliteError(QStringLiteral("prepare"));
    m_searchStatements.insert(sql, stmt);
    return stmt;
}

Result<sqlite3_stmt *> SqliteBackend::prepareCheckedSearch(const QByteArray &sql)
{
    auto stmt = prepareSearch(sql);
    if (stmt) checkSearchPlan(*stmt);
    return stmt;
}

Result<SqliteBackend::SearchFields> SqliteBackend::searchIndexes()
{
    auto stmt = prepareSearch("SELECT collection_id, fields FROM search_indexes");
    if (!stmt) return stmt.error();
    Use use {*stmt};
    SearchFields indexes;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
        indexes.insert(QString::fromUtf8(column(*stmt, 0)), fieldsFromName(column(*stmt, 1)));
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read search indexes"));
    return indexes;
}

// The folded text has to be the one stored in search_rows, not the document's present one, and the
// path the same as at the insert: FTS5 takes out the tokens it is handed without checking them, so
// others would leave the index wrong.
Result<void> SqliteBackend::removeSearchTokens(
    qint64 id, const QString &foldedText, const QString &collectionPath)
{
    auto remove
        = prepareSearch("INSERT INTO search_tokens (search_tokens, rowid, tokens) VALUES ('delete', ?1, ?2)");
    if (!remove) return remove.error();
    Use use {*remove};
    sqlite3_bind_int64(*remove, 1, id);
    bindText(*remove, 2, searchtext::indexTokens(foldedText, collectionPath));
    if (sqlite3_step(*remove) != SQLITE_DONE) return sqliteError(QStringLiteral("search index"));
    return {};
}

// The id has to be that of the document's search_rows row, on which search() joins, and the text
// the one stored there, since a later removal makes its tokens from that column.
Result<void> SqliteBackend::addSearchTokens(
    qint64 id, const QString &foldedText, const QString &collectionPath)
{
    auto add = prepareSearch("INSERT INTO search_tokens (rowid, tokens) VALUES (?1, ?2)");
    if (!add) return add.error();
    Use use {*add};
    sqlite3_bind_int64(*add, 1, id);
    bindText(*add, 2, searchtext::indexTokens(foldedText, collectionPath));
    if (sqlite3_step(*add) != SQLITE_DONE) return sqliteError(QStringLiteral("search index"));
    return {};
}

// Compares the stored text with the document's present one and changes row and tokens only if they
// differ. It begins no transaction, so the caller has to hold one: a failure half-way leaves the
// row and the tokens apart until the caller rolls back.
Result<void> SqliteBackend::updateSearchEntry(
    const QString &path, const QList<FieldPath> &fields, const std::optional<QJsonObject> &document)
{
    const QByteArray key = sqlite::encodeKey(path);
    const QString collectionPath = parentPath(path);
    auto read = prepareCheckedSearch("SELECT id, text FROM search_rows WHERE key = ?1");
    if (!read) return read.error();
    std::optional<std::pair<qint64, QString>> stored;
    {
        Use use {*read};
        bindText(*read, 1, key);
        const int rc = sqlite3_step(*read);
        if (rc == SQLITE_ROW)
            stored = {sqlite3_column_int64(*read, 0), QString::fromUtf8(column(*read, 1))};
        else if (rc != SQLITE_DONE)
            return sqliteError(QStringLiteral("search index %1").arg(path));
    }
    // A given document has a text here even with nothing in its fields, so it keeps a row and a
    // search without terms can list it.
    const std::optional<QString> text = document
        ? std::optional(searchtext::fold(searchtext::documentText(*document, fields)))
        : std::nullopt;
    // A change outside the indexed fields folds to the same text and costs one read.
    if (stored && text && stored->second == *text) return {};

    // The old tokens go first, made from the text just read; the update below overwrites that
    // column.
    if (stored) {
        auto removed = removeSearchTokens(stored->first, stored->second, collectionPath);
        if (!removed) return removed;
    }
    if (!text) {
        auto remove = prepareCheckedSearch("DELETE FROM search_rows WHERE id = ?1");
        if (!remove) return remove.error();
        Use use {*remove};
        sqlite3_bind_int64(*remove, 1, stored->first);
        if (sqlite3_step(*remove) != SQLITE_DONE)
            return sqliteError(QStringLiteral("search index %1").arg(path));
        return {};
    }
    qint64 id = 0;
    if (stored) {
        // The id stays, and with it the document's place in the results, which search() orders by
        // id: an edit does not move a document to the front.
        id = stored->first;
        auto change = prepareCheckedSearch("UPDATE search_rows SET text = ?2 WHERE id = ?1");
        if (!change) return change.error();
        Use use {*change};
        sqlite3_bind_int64(*change, 1, id);
        bindText(*change, 2, text->toUtf8());
        if (sqlite3_step(*change) != SQLITE_DONE)
            return sqliteError(QStringLiteral("search index %1").arg(path));
    } else {
        auto insert = prepareSearch(
            "INSERT INTO search_rows (key, parent, collection_id, text) VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return insert.error();
        Use use {*insert};
        bindText(*insert, 1, key);
        // The row holds two forms of the collection. For users/7/notes/n1 the parent is the key of
        // users/7/notes, which a search filters on, and the collection id is notes, the name an
        // index is declared by.
        bindText(*insert, 2, sqlite::encodeKey(collectionPath));
        bindText(*insert, 3, lastSegment(collectionPath).toUtf8());
        bindText(*insert, 4, text->toUtf8());
        if (sqlite3_step(*insert) != SQLITE_DONE)
            return sqliteError(QStringLiteral("search index %1").arg(path));
        // Taken before the tokens are added, as that insert can change the connection's last
        // rowid.
        id = sqlite3_last_insert_rowid(m_db);
    }
    return addSearchTokens(id, *text, collectionPath);
}

// Rows are found by collection id, which collections under different parents can share, so each
// row brings its own parent path, needed to make its tokens again. The tokens come out before the
// rows are deleted, since the rows hold the text they are made from.
Result<void> SqliteBackend::dropSearchEntries(const QString &collectionId)
{
    auto rows = prepareSearch("SELECT id, parent, text FROM search_rows WHERE collection_id = ?1");
    if (!rows) return rows.error();
    QList<std::tuple<qint64, QString, QString>> entries;
    {
        Use use {*rows};
        bindText(*rows, 1, collectionId.toUtf8());
        int rc;
        while ((rc = sqlite3_step(*rows)) == SQLITE_ROW) {
            const QByteArray parent = column(*rows, 1);
            entries.append(
                {sqlite3_column_int64(*rows, 0), sqlite::decodeKey(parent.constData(), int(parent.size())),
                    QString::fromUtf8(column(*rows, 2))});
        }
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("drop search index"));
    }
    for (const auto &[id, collectionPath, text] : std::as_const(entries)) {
        auto removed = removeSearchTokens(id, text, collectionPath);
        if (!removed) return removed;
    }
    auto remove = prepareSearch("DELETE FROM search_rows WHERE collection_id = ?1");
    if (!remove) return remove.error();
    Use use {*remove};
    bindText(*remove, 1, collectionId.toUtf8());
    if (sqlite3_step(*remove) != SQLITE_DONE) return sqliteError(QStringLiteral("drop search index"));
    return {};
}

// Goes through updateSearchEntry() for each document, so a filled index has the same form as one
// kept up entry by entry. The read stays open meanwhile; that works because the writes go to other
// tables and use other SQL texts.
Result<void> SqliteBackend::fillSearchIndex(const QString &collectionId, const QList<FieldPath> &fields)
{
    auto documents = prepareSearch("SELECT key, data FROM documents WHERE collection_id = ?1 ORDER BY key");
    if (!documents) return documents.error();
    // One document at a time: a large collection is never held in memory whole.
    Use use {*documents};
    bindText(*documents, 1, collectionId.toUtf8());
    int rc;
    while ((rc = sqlite3_step(*documents)) == SQLITE_ROW) {
        const QByteArray key = column(*documents, 0);
        const QString path = sqlite::decodeKey(key.constData(), int(key.size()));
        auto document = parseJsonObject(column(*documents, 1));
        if (!document)
            return makeError(document.error().code, path + QStringLiteral(": ") + document.error().message);
        auto ok = updateSearchEntry(path, fields, *document);
        if (!ok) return ok;
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("fill search index"));
    return {};
}

// Makes the declared indexes equal to the given list in one transaction: an index with the same
// fields is left alone, a missing one is filled, one no longer wanted is dropped, and one with
// other fields is dropped and filled anew. An error on the way undoes all of it.
Result<void> SqliteBackend::applySearchIndexes(const QList<SearchIndexSpec> &indexes)
{
    QHash<QString, QByteArray> wanted;
    for (const SearchIndexSpec &index : indexes) {
        if (wanted.contains(index.collectionId))
            return makeError(ErrorCode::InvalidArgument,
                QStringLiteral("Two search indexes for \"%1\"").arg(index.collectionId));
        wanted.insert(index.collectionId, fieldsName(index.fields));
    }
    using Declared = QHash<QString, std::pair<QByteArray, int>>;
    const auto declared = [this]() -> Result<Declared> {
        auto stmt = prepareSearch("SELECT collection_id, fields, version FROM search_indexes");
        if (!stmt) return stmt.error();
        Use use {*stmt};
        Declared found;
        int rc;
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
            found.insert(
                QString::fromUtf8(column(*stmt, 0)), {column(*stmt, 1), sqlite3_column_int(*stmt, 2)});
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read search indexes"));
        return found;
    };
    // With equal counts and each declared index wanted with the same fields, none can be missing,
    // so comparing in one direction is enough.
    const auto upToDate = [&](const Declared &current) {
        if (current.size() != wanted.size()) return false;
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            if (it->second != searchtext::Version || wanted.value(it.key()) != it->first) return false;
        }
        return true;
    };
    auto current = declared();
    if (!current) return current.error();
    // When nothing has changed, this ends without taking the write lock.
    if (upToDate(*current)) return {};

    // IMMEDIATE takes the write lock, so the list read after it cannot change before the commit.
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    // Another program copy may have applied them meanwhile.
    current = declared();
    if (!current) return current.error();
    // The guard ends the transaction, in which nothing was written.
    if (upToDate(*current)) return {};

    const bool otherVersion = std::any_of(current->cbegin(), current->cend(),
        [](const auto &entry) { return entry.second != searchtext::Version; });
    if (otherVersion) {
        // Tokens of another version cannot be taken out one by one: everything is built again.
        for (const char *sql : {"INSERT INTO search_tokens (search_tokens) VALUES ('delete-all')",
                 "DELETE FROM search_rows", "DELETE FROM search_indexes"}) {
            auto ok = exec(sql);
            if (!ok) return ok;
        }
        // With an empty list the next loop has nothing to drop, and the last one fills each wanted
        // index.
        current->clear();
    }
    auto forget = prepareSearch("DELETE FROM search_indexes WHERE collection_id = ?1");
    if (!forget) return forget.error();
    for (auto it = current->cbegin(); it != current->cend(); ++it) {
        // If notes is declared with title and now wanted with title and body, the names differ: it
        // is dropped here, and the loop below, comparing the same two names, fills it. Equal names
        // are skipped in both loops.
        if (wanted.value(it.key()) == it->first) continue;
        auto dropped = dropSearchEntries(it.key());
        if (!dropped) return dropped;
        Use use {*forget};
        bindText(*forget, 1, it.key().toUtf8());
        if (sqlite3_step(*forget) != SQLITE_DONE) return sqliteError(QStringLiteral("drop search index"));
    }
    auto remember
        = prepareSearch("INSERT INTO search_indexes (collection_id, fields, version) VALUES (?1, ?2, ?3)");
    if (!remember) return remember.error();
    for (const SearchIndexSpec &index : indexes) {
        const auto known = current->constFind(index.collectionId);
        if (known != current->constEnd() && known->first == wanted.value(index.collectionId)) continue;
        auto filled = fillSearchIndex(index.collectionId, index.fields);
        if (!filled) return filled;
        Use use {*remember};
        bindText(*remember, 1, index.collectionId.toUtf8());
        bindText(*remember, 2, wanted.value(index.collectionId));
        sqlite3_bind_int(*remember, 3, searchtext::Version);
        if (sqlite3_step(*remember) != SQLITE_DONE)
            return sqliteError(QStringLiteral("declare search index"));
    }
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();
    return {};
}

// Finds one page of a collection's documents, highest position first, in three steps: check that
// an index is declared, collect positions and keys, then read the documents. Documents and
// positions in the result run in parallel, and the last position, passed as the next request's
// after, continues from there.
Result<SearchHits> SqliteBackend::search(const SearchRequest &request)
{
    {
        auto declared = prepareCheckedSearch("SELECT 1 FROM search_indexes WHERE collection_id = ?1");
        if (!declared) return declared.error();
        Use use {*declared};
        bindText(*declared, 1, lastSegment(request.collectionPath).toUtf8());
        const int rc = sqlite3_step(*declared);
        if (rc == SQLITE_DONE)
            return makeError(ErrorCode::FailedPrecondition,
                QStringLiteral("No search index for \"%1\"").arg(lastSegment(request.collectionPath)));
        if (rc != SQLITE_ROW) return sqliteError(QStringLiteral("search"));
    }

    const QByteArray parent = sqlite::encodeKey(request.collectionPath);
    const QStringList terms = searchtext::terms(request.text);
    // The bound is exclusive: after 40, the next page starts at 39 or lower. Without one, the
    // highest number stands in, so the first page starts at the top.
    const qint64 after = request.after.value_or(std::numeric_limits<qint64>::max());
    QList<std::pair<qint64, QByteArray>> hits; // position, key
    if (terms.isEmpty()) {
        // Without terms there is nothing to match, so the token index is left out and the rows are
        // listed directly.
        auto stmt = prepareCheckedSearch(
            "SELECT id, key FROM search_rows WHERE parent = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
        if (!stmt) return stmt.error();
        Use use {*stmt};
        bindText(*stmt, 1, parent);
        sqlite3_bind_int64(*stmt, 2, after);
        sqlite3_bind_int64(*stmt, 3, request.limit);
        int rc;
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
            hits.append({sqlite3_column_int64(*stmt, 0), column(*stmt, 1)});
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("search"));
    } else {
        // The token index narrows to candidates in position order; the substrings are checked here,
        // and reading stops as soon as the page is full.
        auto stmt = prepareCheckedSearch(
            "SELECT r.id, r.key, r.text FROM search_tokens AS t JOIN search_rows AS r ON r.id = t.rowid"
            " WHERE search_tokens MATCH ?1 AND t.rowid < ?2 AND r.parent = ?3 ORDER BY t.rowid DESC");
        if (!stmt) return stmt.error();
        Use use {*stmt};
        bindText(*stmt, 1, searchtext::queryTokens(terms, request.collectionPath));
        sqlite3_bind_int64(*stmt, 2, after);
        bindText(*stmt, 3, parent);
        int rc = SQLITE_DONE;
        // The size is tested before the step, so a full page reads no further row. With a limit of
        // 2, the loop stops after the second match with rc still SQLITE_ROW, which is why the
        // check below accepts both ends.
        while (hits.size() < request.limit && (rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
            if (searchtext::matches(QString::fromUtf8(column(*stmt, 2)), terms))
                hits.append({sqlite3_column_int64(*stmt, 0), column(*stmt, 1)});
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return sqliteError(QStringLiteral("search"));
    }

    // The documents' one index leads with the collection id.
    auto read = prepareCheckedSearch("SELECT data FROM documents WHERE collection_id = ?2 AND key = ?1");
    if (!read) return read.error();
    const QByteArray collectionId = lastSegment(request.collectionPath).toUtf8();
    SearchHits result;
    for (const auto &[position, key] : std::as_const(hits)) {
        // Resets the statement before the next key is bound, also when the turn ends early with
        // continue.
        Use use {*read};
        bindText(*read, 1, key);
        bindText(*read, 2, collectionId);
        const int rc = sqlite3_step(*read);
        if (rc == SQLITE_DONE) continue; // kept in step by every commit; nothing to show otherwise
        if (rc != SQLITE_ROW) return sqliteError(QStringLiteral("search"));
        result.documents.append(
            StoredDocument {sqlite::decodeKey(key.constData(), int(key.size())), column(*read, 0)});
        // Added only together with its document, so a skipped key leaves no position behind.
        result.positions.append(position);
    }
    return result;
}

} // namespace docdb
