// The full-text side of the PostgreSQL backend. The server keeps the search entries itself: a row
// trigger on docdb_documents, present only for the declared collections, writes the folded text and
// its characters and pairs of characters (searchtext.h) to docdb_search in the same transaction as
// the document, whichever program copy or statement wrote it. A GIN index over that array finds the
// candidates; the terms are then checked as substrings of the text.
//
// The pairs are kept by us rather than by pg_trgm: pg_trgm only sees characters that the server's
// locale classes as letters (none of Chinese under a "C" locale) and cannot use its index for a
// pattern of fewer than three characters, while a two-character Chinese word must be found at once.
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgressql.h"
#include "platform/docdb/searchtext.h"
#include "platform/docdb/value.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace docdb {

namespace {

// Serialises the search set-up of all program copies on one database.
constexpr char SearchLockKey[] = "5641308473";
constexpr int RefillTimeoutMs = 10 * 60 * 1000;

// Newest first within a collection, on a column of its own: with (parent, id) the planner walked the
// primary key backwards through every other collection's entries to find a large one's newest, and
// an index on the expression -id serves no member, whose conditions must be leakproof (unary minus
// is not: it fails on the smallest bigint).
constexpr char NewestIndex[]
    = "CREATE INDEX IF NOT EXISTS docdb_search_order ON docdb_search (parent, newest)";
constexpr char GramsIndex[]
    = "CREATE INDEX IF NOT EXISTS docdb_search_grams ON docdb_search USING gin (grams)";

// The fold, the text of a document and the tokens, as searchtext.h describes them.
const char *const SearchFunctions[] = {
    R"sql(CREATE TABLE IF NOT EXISTS docdb_search_indexes (
    collection_id text COLLATE "C" PRIMARY KEY,
    paths text[] NOT NULL,
    version integer NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS docdb_search (
    id bigserial PRIMARY KEY,
    path text COLLATE "C" NOT NULL UNIQUE,
    parent text COLLATE "C" NOT NULL,
    collection_id text COLLATE "C" NOT NULL,
    text text NOT NULL,
    grams text[] NOT NULL))sql",
    "ALTER TABLE docdb_search ADD COLUMN IF NOT EXISTS newest bigint GENERATED ALWAYS AS (-id) STORED",
    NewestIndex,
    "DROP INDEX IF EXISTS docdb_search_parent",
    "DROP INDEX IF EXISTS docdb_search_newest",
    GramsIndex,
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_fold(t text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$ SELECT lower(normalize(t, NFKC)) $fn$)sql",
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_text(data jsonb, paths text[]) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
    SELECT docdb_search_fold(coalesce(string_agg(e.t, E'\n' ORDER BY p.n, q.n, e.n), ''))
    FROM unnest(paths) WITH ORDINALITY AS p(path, n)
    CROSS JOIN LATERAL jsonb_path_query(data, p.path::jsonpath) WITH ORDINALITY AS q(v, n)
    CROSS JOIN LATERAL (
        SELECT x #>> '{}', k FROM jsonb_array_elements(
            CASE WHEN jsonb_typeof(q.v) = 'array' THEN q.v ELSE jsonb_build_array(q.v) END)
            WITH ORDINALITY AS a(x, k)
        WHERE jsonb_typeof(x) = 'string') AS e(t, n)
$fn$)sql",
    // Characters and pairs of characters, each word's split once into its characters: substr() at
    // every place would walk a long word again for each.
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_grams(t text, scope text) RETURNS text[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
    SELECT ARRAY[chr(1) || scope] || coalesce((
        SELECT array_agg(DISTINCT v.g) FROM (
            SELECT ch.c, lead(ch.c) OVER (PARTITION BY w.n ORDER BY ch.k) AS d
            FROM regexp_split_to_table(t, '\s+') WITH ORDINALITY AS w(word, n)
            CROSS JOIN LATERAL unnest(string_to_array(w.word, NULL)) WITH ORDINALITY AS ch(c, k)) s
        CROSS JOIN LATERAL (VALUES (s.c), (s.c || s.d)) AS v(g)
        WHERE v.g IS NOT NULL AND v.g <> ''), '{}')
$fn$)sql",
    // A search text has a bound, beyond which the server refuses it rather than fold it.
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_terms(q text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
BEGIN
    IF length(q) > 2000 THEN
        RAISE EXCEPTION 'the search text is too long' USING ERRCODE = '22023';
    END IF;
    RETURN (SELECT coalesce(array_agg(w ORDER BY n), '{}')
        FROM regexp_split_to_table(docdb_search_fold(q), '\s+') WITH ORDINALITY AS s(w, n) WHERE w <> '');
END $fn$)sql",
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_query_grams(terms text[], scope text) RETURNS text[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
    SELECT ARRAY[chr(1) || scope] || coalesce((
        SELECT array_agg(DISTINCT s.g) FROM (
            SELECT w.term AS g FROM unnest(terms) AS w(term) WHERE length(w.term) = 1
            UNION ALL
            SELECT ch.c || lead(ch.c) OVER (PARTITION BY w.n ORDER BY ch.k)
            FROM unnest(terms) WITH ORDINALITY AS w(term, n)
            CROSS JOIN LATERAL unnest(string_to_array(w.term, NULL)) WITH ORDINALITY AS ch(c, k)) s
        WHERE s.g IS NOT NULL), '{}')
$fn$)sql",
    // Runs as its owner, so that a member's write under the access rules keeps the entries too.
    R"sql(CREATE OR REPLACE FUNCTION docdb_search_sync() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $fn$
DECLARE
    wanted text[];
    folded text;
    kept text;
BEGIN
    IF TG_OP = 'DELETE' THEN
        DELETE FROM docdb_search WHERE path = OLD.path;
        RETURN NULL;
    END IF;
    SELECT paths INTO wanted FROM docdb_search_indexes WHERE collection_id = NEW.collection_id;
    IF wanted IS NULL THEN
        RETURN NULL;
    END IF;
    folded := docdb_search_text(NEW.data, wanted);
    SELECT text INTO kept FROM docdb_search WHERE path = NEW.path;
    IF FOUND THEN
        IF kept IS DISTINCT FROM folded THEN
            UPDATE docdb_search SET text = folded, grams = docdb_search_grams(folded, NEW.parent)
            WHERE path = NEW.path;
        END IF;
    ELSE
        INSERT INTO docdb_search (path, parent, collection_id, text, grams)
        VALUES (NEW.path, NEW.parent, NEW.collection_id, folded, docdb_search_grams(folded, NEW.parent));
    END IF;
    RETURN NULL;
END
$fn$)sql",
};

// A lax SQL/JSON path of a field: $."meta"."name" (the grammar of FieldPath rules out quotes).
QString jsonPathOf(const FieldPath &field)
{
    QString path = QStringLiteral("lax $");
    for (const QString &segment : field.segments())
        path += QStringLiteral(".\"") + segment + u'"';
    return path;
}

// The dotted field of a path jsonPathOf() made.
QString dottedFromJsonPath(const QString &path)
{
    static const QRegularExpression segment(QStringLiteral("\"([^\"]*)\""));
    QStringList segments;
    for (auto it = segment.globalMatch(path); it.hasNext();)
        segments.append(it.next().captured(1));
    return segments.join(u'.');
}

void rollbackQuietly(postgres::Connection &connection)
{
    if (connection.inTransaction() && !connection.isBroken()) (void)connection.exec("ROLLBACK");
}

} // namespace

namespace postgres {

QList<QByteArray> searchFunctionStatements()
{
    QList<QByteArray> statements;
    for (const char *sql : SearchFunctions) {
        if (QByteArray(sql).startsWith("CREATE OR REPLACE FUNCTION")) statements.append(sql);
    }
    return statements;
}

} // namespace postgres

Result<void> PostgresBackend::applySearchIndexes(const QList<SearchIndexSpec> &indexes)
{
    if (!m_online) return unavailable();
    auto done = tryApplySearchIndexes(indexes);
    if (!done) {
        if (m_main && !m_main->isBroken()) rollbackQuietly(*m_main);
        checkConnection();
        return done;
    }
    for (const SearchIndexSpec &index : indexes) {
        QStringList fields;
        for (const FieldPath &field : index.fields)
            fields.append(field.toString());
        learnSearchFields(index.collectionId, fields);
    }
    return done;
}

Result<void> PostgresBackend::tryApplySearchIndexes(const QList<SearchIndexSpec> &indexes)
{
    QHash<QString, QStringList> wanted;
    for (const SearchIndexSpec &index : indexes) {
        if (wanted.contains(index.collectionId))
            return makeError(ErrorCode::InvalidArgument,
                QStringLiteral("Two search indexes for \"%1\"").arg(index.collectionId));
        QStringList paths;
        for (const FieldPath &field : index.fields)
            paths.append(jsonPathOf(field));
        wanted.insert(index.collectionId, paths);
    }
    using Declared = QHash<QString, std::pair<QByteArray, int>>;
    // The entries of a server set up by an older program lack the order column; its setup adds it.
    bool laidOut = true;
    const auto declared = [this, &laidOut]() -> Result<Declared> {
        auto exists = m_main->exec(
            "SELECT to_regclass('docdb_search_indexes') IS NOT NULL, EXISTS (SELECT 1 FROM pg_attribute"
            " WHERE attrelid = to_regclass('docdb_search') AND attname = 'newest' AND NOT attisdropped)");
        if (!exists) return exists.error();
        Declared found;
        if (exists->bytes(0, 0) != "t") return found;
        laidOut = exists->bytes(0, 1) == "t";
        auto rows = m_main->exec("SELECT collection_id, paths::text, version FROM docdb_search_indexes");
        if (!rows) return rows.error();
        for (int row = 0; row < rows->rows(); ++row)
            found.insert(rows->text(row, 0), {rows->bytes(row, 1), rows->text(row, 2).toInt()});
        return found;
    };
    const auto upToDate = [&](const Declared &current) {
        if (current.size() != wanted.size() || (!current.isEmpty() && !laidOut)) return false;
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            if (it->second != searchtext::Version
                || postgres::textArrayLiteral(wanted.value(it.key())) != it->first)
                return false;
        }
        return true;
    };
    auto current = declared();
    if (!current) return current.error();
    if (upToDate(*current)) return {};

    // Filling the index from a large existing collection takes far longer than the session's
    // statement timeout allows; it runs once per declaration, so it gets a bound of its own.
    auto locked = m_main->execPipeline({{"BEGIN", {}},
        {"SELECT set_config('statement_timeout', $1, true)", {QByteArray::number(RefillTimeoutMs)}},
        {"SELECT pg_advisory_xact_lock($1::bigint)", {SearchLockKey}}});
    if (!locked) return locked.error();
    current = declared();
    if (!current) return current.error();
    if (upToDate(*current)) {
        auto committed = m_main->exec("COMMIT");
        if (!committed) return committed.error();
        return {};
    }

    for (const char *sql : SearchFunctions) {
        auto made = m_main->exec(sql);
        if (!made) return made.error();
    }
    const bool otherVersion = std::any_of(current->cbegin(), current->cend(),
        [](const auto &entry) { return entry.second != searchtext::Version; });
    QStringList collections;
    QStringList refills;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        collections.append(it.key());
        const auto known = current->constFind(it.key());
        if (otherVersion || known == current->constEnd()
            || known->first != postgres::textArrayLiteral(it.value()))
            refills.append(it.key());
    }
    if (!refills.isEmpty()) {
        // Filling many entries at once: the entries are computed by parallel workers into a
        // staging table (an INSERT ... SELECT runs on one process), copied over, and the indexes
        // are built afterwards from the whole table instead of entry by entry.
        auto prepared = m_main->execPipeline({
            {"SELECT set_config('max_parallel_workers_per_gather', '4', true),"
             " set_config('maintenance_work_mem', '256MB', true), set_config('work_mem', '256MB', true)",
                {}},
            {"DROP INDEX IF EXISTS docdb_search_grams", {}},
            {"DROP INDEX IF EXISTS docdb_search_order", {}},
        });
        if (!prepared) return prepared.error();
    }
    for (const QString &collectionId : std::as_const(refills)) {
        const QByteArray collection = collectionId.toUtf8();
        const QByteArray paths = postgres::textArrayLiteral(wanted.value(collectionId));
        auto refilled = m_main->execPipeline({
            {"DELETE FROM docdb_search WHERE collection_id = $1::text", {collection}},
            {"INSERT INTO docdb_search_indexes (collection_id, paths, version) VALUES ($1::text, $2::text[], "
             "$3::integer) ON CONFLICT (collection_id) DO UPDATE SET paths = EXCLUDED.paths, version = "
             "EXCLUDED.version",
                {collection, paths, QByteArray::number(searchtext::Version)}},
            {"CREATE TEMP TABLE docdb_search_staging ON COMMIT DROP AS"
             " SELECT path, parent, collection_id, t, docdb_search_grams(t, parent) AS grams FROM ("
             "SELECT path, parent, collection_id, docdb_search_text(data, $2::text[]) AS t"
             " FROM docdb_documents WHERE collection_id = $1::text) s",
                {collection, paths}},
            // In path order, so that entries of documents already stored keep a stable order.
            {"INSERT INTO docdb_search (path, parent, collection_id, text, grams)"
             " SELECT path, parent, collection_id, t, grams FROM docdb_search_staging ORDER BY path",
                {}},
            {"DROP TABLE docdb_search_staging", {}},
        });
        if (!refilled) return refilled.error();
    }
    if (!refills.isEmpty()) {
        for (const char *sql : {NewestIndex, GramsIndex}) {
            auto indexed = m_main->exec(sql);
            if (!indexed) return indexed.error();
        }
    }
    for (auto it = current->cbegin(); it != current->cend(); ++it) {
        if (wanted.contains(it.key())) continue;
        const QByteArray collection = it.key().toUtf8();
        auto dropped = m_main->execPipeline({
            {"DELETE FROM docdb_search WHERE collection_id = $1::text", {collection}},
            {"DELETE FROM docdb_search_indexes WHERE collection_id = $1::text", {collection}},
        });
        if (!dropped) return dropped.error();
    }
    // The triggers fire only for the declared collections; trigger DDL takes no parameters, so the
    // server quotes the list itself.
    for (const char *sql : {"DROP TRIGGER IF EXISTS docdb_search_write ON docdb_documents",
             "DROP TRIGGER IF EXISTS docdb_search_delete ON docdb_documents"}) {
        auto dropped = m_main->exec(sql);
        if (!dropped) return dropped.error();
    }
    if (!collections.isEmpty()) {
        auto ddl = m_main->exec(
            "SELECT format('CREATE TRIGGER docdb_search_write AFTER INSERT OR UPDATE ON docdb_documents FOR "
            "EACH "
            "ROW WHEN (NEW.collection_id = ANY (%L::text[])) EXECUTE FUNCTION docdb_search_sync()', "
            "$1::text),"
            " format('CREATE TRIGGER docdb_search_delete AFTER DELETE ON docdb_documents FOR EACH ROW WHEN "
            "(OLD.collection_id = ANY (%L::text[])) EXECUTE FUNCTION docdb_search_sync()', $1::text)",
            {postgres::textArrayLiteral(collections)});
        if (!ddl) return ddl.error();
        for (int column : {0, 1}) {
            auto made = m_main->exec(ddl->bytes(0, column));
            if (!made) return made.error();
        }
    }
    auto committed = m_main->exec("COMMIT");
    if (!committed) return committed.error();
    auto analysed = m_main->exec("ANALYZE docdb_search");
    if (!analysed) return analysed.error();
    return {};
}

Result<SearchHits> PostgresBackend::search(const SearchRequest &request)
{
    auto valid = validateCollectionPath(request.collectionPath);
    if (!valid) return valid.error();
    if (speaksForNobody()) return SearchHits();
    if (isServingFromCache()) return searchCache(request);
    const QString collectionId = lastSegment(request.collectionPath);
    auto declared = m_main->exec(postgres::searchDeclarationStatement(collectionId));
    if (!declared) {
        checkConnection();
        if (!m_online) return searchCache(request);
        return declared.error();
    }
    if (declared->rows() == 0)
        return makeError(
            ErrorCode::FailedPrecondition, QStringLiteral("No search index for \"%1\"").arg(collectionId));
    QStringList fields;
    for (const QString &path : declared->text(0, 0).split(u'\n'))
        fields.append(dottedFromJsonPath(path));
    learnSearchFields(collectionId, fields);

    auto rows = m_main->exec(postgres::searchStatement(request));
    if (!rows) {
        checkConnection();
        if (!m_online) return searchCache(request);
        return rows.error();
    }
    SearchHits hits;
    for (int row = 0; row < rows->rows(); ++row) {
        hits.documents.append(StoredDocument {rows->text(row, 0), rows->bytes(row, 1)});
        hits.positions.append(rows->bytes(row, 2).toLongLong());
        m_rememberedPlaces.insert(hits.documents.constLast().path, hits.positions.constLast());
    }
    // What the search showed is found again while the server is away.
    QList<OfflineStore::Entry> entries;
    for (const StoredDocument &document : std::as_const(hits.documents))
        entries.append({document.path, document.json});
    if (!entries.isEmpty()) remember(entries);
    return hits;
}

Result<SearchHits> PostgresBackend::searchCache(const SearchRequest &request)
{
    writeRemembered();
    const QString collectionId = lastSegment(request.collectionPath);
    auto names = m_offline->searchFields(collectionId);
    if (!names) return names.error();
    if (!*names)
        return awayError(QStringLiteral(
            "The database server %1 is not reachable and its search of \"%2\" was not used before")
                             .arg(m_where.display(), collectionId));
    QList<FieldPath> fields;
    for (const QString &name : std::as_const(**names)) {
        auto field = FieldPath::fromDotted(name);
        if (field) fields.append(*field);
    }
    auto candidates = m_offline->searchCandidates(request.collectionPath);
    if (!candidates) return candidates.error();
    const QStringList terms = searchtext::terms(request.text);
    QList<OfflineStore::SearchCandidate> hits;
    for (OfflineStore::SearchCandidate &candidate : *candidates) {
        if (!terms.isEmpty()) {
            auto data = parseJsonObject(candidate.json);
            if (!data) continue;
            if (!searchtext::matches(searchtext::fold(searchtext::documentText(*data, fields)), terms))
                continue;
        }
        hits.append(std::move(candidate));
    }
    // The server's order where its search placed a document for this copy; those it never placed
    // (only read through lists) come last.
    std::sort(hits.begin(), hits.end(), [](const auto &a, const auto &b) {
        if (a.position.has_value() != b.position.has_value()) return a.position.has_value();
        if (a.position != b.position) return *a.position > *b.position;
        return a.path > b.path;
    });
    // Places here are ranks counted down, so that they fall along the order as the server's do; a
    // cursor of the server's (positive) starts from the top.
    const qsizetype start = request.after && *request.after < 0 ? qsizetype(-*request.after) : 0;
    SearchHits result;
    for (qsizetype rank = start; rank < hits.size() && result.documents.size() < request.limit; ++rank) {
        result.documents.append(StoredDocument {hits.at(rank).path, hits.at(rank).json});
        result.positions.append(-qint64(rank) - 1);
    }
    return result;
}

void PostgresBackend::learnSearchFields(const QString &collectionId, const QStringList &dottedFields)
{
    if (!m_offline || m_searchFields.value(collectionId) == dottedFields) return;
    auto kept = m_offline->rememberSearchFields(collectionId, dottedFields);
    if (!kept) {
        qWarning().noquote() << "docdb:" << kept.error().message;
        return;
    }
    m_searchFields.insert(collectionId, dottedFields);
}

void PostgresBackend::placeCreatedAsNewest(const QStringList &created)
{
    QStringList searched;
    for (const QString &path : created) {
        auto fields = m_offline->searchFields(lastSegment(parentPath(path)));
        if (fields && *fields) searched.append(path);
    }
    auto placed = m_offline->placeAsNewest(searched);
    if (!placed) qWarning().noquote() << "docdb:" << placed.error().message;
}

namespace postgres {

Statement searchDeclarationStatement(const QString &collectionId)
{
    return {"SELECT array_to_string(paths, E'\\n') FROM docdb_search_indexes WHERE collection_id = $1::text",
        {collectionId.toUtf8()}};
}

Statement searchStatement(const SearchRequest &request)
{
    const QByteArray after = QByteArray::number(request.after.value_or(std::numeric_limits<qint64>::max()));
    const QByteArray limit = QByteArray::number(request.limit);
    const QByteArray parent = request.collectionPath.toUtf8();
    if (searchtext::terms(request.text).isEmpty()) {
        return {"SELECT d.path, d.body, s.id FROM docdb_search s JOIN docdb_documents d ON d.path = s.path"
                " WHERE s.parent = $1::text AND s.newest > -$2::bigint ORDER BY s.newest LIMIT $3::bigint",
            {parent, after, limit}};
    }
    // The functions are immutable, so the planner sees the query's own tokens and chooses between
    // the token index and reading the collection newest first.
    return {"SELECT d.path, d.body, s.id FROM docdb_search s JOIN docdb_documents d ON d.path = s.path"
            " WHERE s.parent = $1::text AND s.newest > -$2::bigint"
            " AND s.grams @> docdb_search_query_grams(docdb_search_terms($4::text), $1::text)"
            " AND NOT EXISTS (SELECT 1 FROM unnest(docdb_search_terms($4::text)) AS t(w)"
            " WHERE strpos(s.text, t.w) = 0)"
            " ORDER BY s.newest LIMIT $3::bigint",
        {parent, after, limit, request.text.toUtf8()}};
}

} // namespace postgres

} // namespace docdb
