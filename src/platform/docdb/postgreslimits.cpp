// What one member (or anyone on the shared login) can make a server with access rules do and keep:
// time limits on every statement that reads or writes the documents, sessions that hold up others
// ended by the server's own rules, and the bytes each team (and each person) keeps there, counted as
// they land on disk.
#include "platform/docdb/postgresaccess.h"

#include <tuple>

namespace docdb::postgres {

namespace {

// A statement trigger's function that adds the bytes its rows brought or took (\a deltas: a query of
// holder and bytes over the transition tables) to their holders' counts, then checks the holders that
// grew. \a after runs once the counts are kept.
QByteArray countingTrigger(const char *name, const char *deltas, const char *after = "")
{
    return QByteArray("CREATE OR REPLACE FUNCTION ") + name + R"sql(() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    grown text[];
BEGIN
    WITH d AS ()sql"
        + deltas + R"sql(),
    s AS (SELECT d.holder, sum(d.bytes)::bigint AS bytes FROM d GROUP BY d.holder),
    w AS (INSERT INTO vemor_usage AS u (holder, shard, bytes) SELECT s.holder, pg_backend_pid() % 16, s.bytes FROM s
        ON CONFLICT (holder, shard) DO UPDATE SET bytes = u.bytes + excluded.bytes)
    SELECT ARRAY(SELECT s.holder FROM s WHERE s.bytes > 0) INTO grown;
    )sql"
        + after + R"sql(
    -- What the rows brought is in the count now: the next statement weighs its rows against that.
    DELETE FROM vemor_room r WHERE r.pid = pg_backend_pid();
    PERFORM vemor_check_usage(grown);
    RETURN NULL;
END $$)sql";
}

// The statements that put a counting trigger of \a function on \a table for \a event.
QList<QByteArray> countingTriggerOn(
    const char *table, const char *trigger, const char *event, const char *function)
{
    const QByteArray transitions = QByteArray(event) == "INSERT" ? "REFERENCING NEW TABLE AS vemor_new"
        : QByteArray(event) == "DELETE"                          ? "REFERENCING OLD TABLE AS vemor_old"
                                        : "REFERENCING OLD TABLE AS vemor_old NEW TABLE AS vemor_new";
    return {QByteArray("DROP TRIGGER IF EXISTS ") + trigger + " ON " + table,
        QByteArray("CREATE TRIGGER ") + trigger + " AFTER " + event + " ON " + table + ' ' + transitions
            + " FOR EACH STATEMENT EXECUTE FUNCTION " + function + "()"};
}

// The statements that put the row check of \a function before each \a table's row is written.
QList<QByteArray> roomCheckOn(const char *table, const char *function)
{
    return {QByteArray("DROP TRIGGER IF EXISTS vemor_usage_room ON ") + table,
        QByteArray("CREATE TRIGGER vemor_usage_room BEFORE INSERT OR UPDATE ON ") + table
            + " FOR EACH ROW EXECUTE FUNCTION " + function + "()"};
}

// What the documents, their search entries and the markers of sent offline batches hold, per holder
// and in bytes as counted: the count from scratch.
constexpr char Holdings[] = R"sql(
    SELECT vemor_usage_holder(d.path) AS holder, vemor_document_cost(d.path, d.body, c.btree, c.gin) AS bytes
    FROM docdb_documents d LEFT JOIN vemor_collection_indexes c ON c.collection_id = d.collection_id
    UNION ALL SELECT 'person/' || coalesce(r.uid, ''), vemor_replayed_cost(r.client) FROM docdb_replayed r)sql";
constexpr char SearchHoldings[] = R"sql(
    UNION ALL SELECT vemor_usage_holder(s.path), vemor_search_cost(s.path, s.text, s.grams) FROM docdb_search s)sql";

} // namespace

QList<QByteArray> limitStatements()
{
    QList<QByteArray> statements = {
        // A time setting as the server shows it ("15s", "1min", "0") in milliseconds.
        R"sql(CREATE OR REPLACE FUNCTION vemor_milliseconds(setting text) RETURNS bigint
LANGUAGE sql IMMUTABLE RETURN CASE WHEN setting ~ '^[0-9]{1,12}(ms|s|min|h|d)?$' THEN
    substring(setting FROM '^[0-9]+')::bigint * CASE substring(setting FROM '[a-z]+$')
        WHEN 's' THEN 1000 WHEN 'min' THEN 60000 WHEN 'h' THEN 3600000 WHEN 'd' THEN 86400000 ELSE 1 END
END)sql",
        // A member may set his own time limits, and store them for his login; the documents are
        // reached only through the policies, and the server's functions only through their first
        // step, which ask for this first, so their statements run only within the limits every copy
        // keeps.
        R"sql(CREATE OR REPLACE FUNCTION vemor_check_time_limits() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    statement bigint := vemor_milliseconds(current_setting('statement_timeout'));
    idle bigint := vemor_milliseconds(current_setting('idle_in_transaction_session_timeout'));
BEGIN
    IF NOT (statement BETWEEN 1 AND 30000) OR NOT (idle BETWEEN 1 AND 60000) THEN
        RAISE EXCEPTION 'a member''s statements run within 30 s and wait in a transaction at most 60 s'
            USING ERRCODE = '42501';
    END IF;
END $$)sql",
        // Sessions of the members' and the shared login that hold up others past the server's
        // limits, whatever they set for themselves: a transaction idle for a minute, a statement
        // running for half of one, a transaction that holds what others may need (a row it wrote or
        // locked, a whole table, an advisory lock) and idles for seconds or blocks others for long,
        // and a shared login's session idle after its sign-in. Every copy calls this when a
        // statement of its own waited too long, and the sign-in functions call it before they start.
        R"sql(CREATE OR REPLACE FUNCTION vemor_end_stalling() RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    ended integer := 0;
    target integer;
    limit_of jsonb := (SELECT jsonb_object_agg(l.name, l.value) FROM vemor_limits l WHERE l.name LIKE '% seconds');
    idle_transaction interval := make_interval(secs => coalesce((limit_of ->> 'idle transaction seconds')::int, 60));
    statement interval := make_interval(secs => coalesce((limit_of ->> 'statement seconds')::int, 30));
    holding_idle interval := make_interval(secs => coalesce((limit_of ->> 'holding idle seconds')::int, 5));
    blocking interval := make_interval(secs => coalesce((limit_of ->> 'blocking transaction seconds')::int, 20));
    gate_idle interval := make_interval(secs => coalesce((limit_of ->> 'shared login idle seconds')::int, 30));
BEGIN
    FOR target IN
        WITH s AS (
            SELECT a.pid, a.state, a.state_change, a.query_start, a.xact_start, a.backend_xid,
                pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER') AS gate
            FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
            WHERE a.backend_type = 'client backend' AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
                AND (pg_has_role(a.usesysid, 'vemor_member', 'MEMBER') OR pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER'))),
        holding AS (
            SELECT s.*, s.xact_start IS NOT NULL AND (s.backend_xid IS NOT NULL OR EXISTS (
                SELECT 1 FROM pg_locks l WHERE l.pid = s.pid AND l.granted AND (l.locktype = 'advisory'
                    OR (l.locktype = 'relation' AND l.mode IN ('ShareLock', 'ShareRowExclusiveLock',
                        'ExclusiveLock', 'AccessExclusiveLock'))))) AS holds
            FROM s)
        SELECT h.pid FROM holding h
        WHERE (h.state LIKE 'idle in transaction%' AND h.state_change < clock_timestamp() - idle_transaction)
            OR (h.state = 'active' AND h.query_start < clock_timestamp() - statement)
            OR (h.holds AND h.state LIKE 'idle in transaction%' AND h.state_change < clock_timestamp() - holding_idle)
            OR (h.holds AND h.xact_start < clock_timestamp() - blocking AND EXISTS (
                SELECT 1 FROM pg_stat_activity w WHERE w.wait_event_type = 'Lock' AND h.pid = ANY (pg_blocking_pids(w.pid))))
            OR (h.gate AND h.state = 'idle' AND h.state_change < clock_timestamp() - gate_idle)
            OR (h.gate AND h.state LIKE 'idle in transaction%' AND h.state_change < clock_timestamp() - least(gate_idle, holding_idle * 2))
    LOOP
        IF pg_terminate_backend(target) THEN
            ended := ended + 1;
        END IF;
    END LOOP;
    RETURN ended;
END $$)sql",
        // The bytes each holder keeps, in a few rows per holder so that concurrent writers seldom
        // wait for one another; the sum is the holder's use.
        "CREATE TABLE IF NOT EXISTS vemor_usage ("
        " holder text NOT NULL,"
        " shard integer NOT NULL,"
        " bytes bigint NOT NULL,"
        " PRIMARY KEY (holder, shard))",
        // The administrator may raise these (as the owner: UPDATE vemor_limits SET value = ...).
        "CREATE TABLE IF NOT EXISTS vemor_limits (name text PRIMARY KEY, value bigint NOT NULL)",
        // The stalls' limits are the server's (vemor_end_stalling()): a transaction may idle a minute,
        // a statement run half of one, a transaction holding what others may need idle five seconds
        // or hold them up twenty, and the shared login's session idle half a minute after a sign-in.
        "INSERT INTO vemor_limits (name, value) VALUES ('team bytes', 4294967296), ('person bytes', "
        "67108864),"
        " ('teamless person bytes', 65536), ('sign-ups per address per day', 5), ('sign-ups per day', 50),"
        " ('idle transaction seconds', 60), ('statement seconds', 30), ('holding idle seconds', 5),"
        " ('blocking transaction seconds', 20), ('shared login idle seconds', 30)"
        " ON CONFLICT (name) DO NOTHING",
        // What the setup last did that later setups need to know of.
        "CREATE TABLE IF NOT EXISTS vemor_setup (name text PRIMARY KEY, value text NOT NULL)",
        // Whose a document's bytes are: a person's records are theirs, a copy's heartbeat its
        // maker's (whoever clears it later), everything else its team's.
        R"sql(CREATE OR REPLACE FUNCTION vemor_usage_holder(path text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN CASE split_part(path, '/', 1)
    WHEN 'USER' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'users' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'status' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'presence' THEN coalesce((SELECT 'person/' || m.uid FROM vemor_presence_makers m WHERE m.path = $1), 'presence')
    WHEN 'GLOBALS' THEN 'globals'
    ELSE 'team/' || split_part(path, '/', 2) END)sql",
        // What a document costs on disk, measured on the server's own layout: the row (the path as
        // path, parent and sort key; the data and the text copies read), the three indexes on the
        // path, and an entry in each declared index of its collection (a B-tree entry holds one
        // field's value, at most what a B-tree takes; a GIN entry holds the elements of one).
        R"sql(CREATE OR REPLACE FUNCTION vemor_document_cost(path text, body text, btree integer, gin integer)
RETURNS bigint LANGUAGE sql IMMUTABLE
RETURN 130 + 8 * octet_length(path)::bigint + 23 * octet_length(body)::bigint / 10
    + coalesce(btree, 0) * (35 + 3 * octet_length(path)::bigint / 2 + 3 * least(octet_length(body), 2700)::bigint / 2)
    + coalesce(gin, 0) * (35 + 3 * octet_length(body)::bigint / 2))sql",
        // A product's search entry: its row and indexes, its folded text, and for each character
        // and pair of characters an element of the array and an entry in the GIN index.
        R"sql(CREATE OR REPLACE FUNCTION vemor_search_cost(path text, text text, grams text[]) RETURNS bigint
LANGUAGE sql IMMUTABLE
RETURN 150 + 6 * octet_length(path)::bigint + 2 * octet_length(text)::bigint
    + 24 * coalesce(cardinality(grams), 0)::bigint + 2 * octet_length(array_to_string(grams, ''))::bigint)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_replayed_cost(client text) RETURNS bigint
LANGUAGE sql IMMUTABLE RETURN 90 + 3 * octet_length(client)::bigint)sql",
        // The declared indexes of each collection (written by the setup), for what a document there costs.
        "CREATE TABLE IF NOT EXISTS vemor_collection_indexes ("
        " collection_id text PRIMARY KEY,"
        " btree integer NOT NULL,"
        " gin integer NOT NULL)",
        // Whether a person is on a team: without one an account stores next to nothing, and holds
        // fewer connections.
        R"sql(CREATE OR REPLACE FUNCTION vemor_on_a_team(person text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN EXISTS (SELECT 1 FROM docdb_documents t WHERE t.parent = 'TEAM' AND vemor_member_ids(t.data) ? person))sql",
        // The most a holder keeps; none for what only the administrator writes.
        R"sql(CREATE OR REPLACE FUNCTION vemor_holder_limit(holder text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN (SELECT l.value FROM vemor_limits l WHERE l.name = CASE
    WHEN holder LIKE 'team/%' THEN 'team bytes'
    WHEN holder LIKE 'person/%' THEN CASE WHEN vemor_on_a_team(substring(holder FROM 8)) THEN 'person bytes'
        ELSE 'teamless person bytes' END
    END))sql",
        // Refuses a member's statement that leaves a holder it made grow over its limit; the
        // administrator may always write, and anyone may free.
        R"sql(CREATE OR REPLACE FUNCTION vemor_check_usage(grown text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    full_holder text;
BEGIN
    IF cardinality(grown) = 0 OR NOT pg_has_role(session_user, 'vemor_member', 'MEMBER')
        OR (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user) THEN
        RETURN;
    END IF;
    SELECT g INTO full_holder FROM unnest(grown) AS g
    WHERE (SELECT sum(u.bytes) FROM vemor_usage u WHERE u.holder = g) > vemor_holder_limit(g)
    LIMIT 1;
    IF full_holder IS NOT NULL THEN
        RAISE EXCEPTION 'the server keeps no more for this %: its storage is full', split_part(full_holder, '/', 1)
            USING ERRCODE = '53100';
    END IF;
END $$)sql",
        // What each statement of a member's that is still writing rows has brought per holder, and
        // the room the holder had when it began; emptied as the statement's rows are counted (or
        // taken back with them). Only the server's functions write it: a member cannot forge it in
        // the middle of a statement, as he could a setting of his session.
        "CREATE UNLOGGED TABLE IF NOT EXISTS vemor_room ("
        " pid integer NOT NULL,"
        " holder text NOT NULL,"
        " room bigint,"
        " brought bigint NOT NULL,"
        " PRIMARY KEY (pid, holder))",
        // Refuses a member's row before it is written when, with what the statement's rows brought
        // before it, it would take its holder past the limit: a refused statement leaves at most
        // the room that was left and one row on disk, not all it tried to write. The count at the
        // statement's end stays the exact one.
        R"sql(CREATE OR REPLACE FUNCTION vemor_make_room(target text, bytes bigint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    noted vemor_room;
BEGIN
    IF NOT pg_has_role(session_user, 'vemor_member', 'MEMBER')
        OR (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user) THEN
        RETURN;
    END IF;
    SELECT * INTO noted FROM vemor_room r WHERE r.pid = pg_backend_pid() AND r.holder = target;
    IF noted.pid IS NULL THEN
        noted.room := vemor_holder_limit(target)
            - coalesce((SELECT sum(u.bytes) FROM vemor_usage u WHERE u.holder = target), 0);
        noted.brought := 0;
    END IF;
    IF bytes > 0 AND noted.brought + bytes > noted.room THEN
        RAISE EXCEPTION 'the server keeps no more for this %: its storage is full', split_part(target, '/', 1)
            USING ERRCODE = '53100';
    END IF;
    INSERT INTO vemor_room AS r (pid, holder, room, brought) VALUES (pg_backend_pid(), target, noted.room, noted.brought + bytes)
    ON CONFLICT (pid, holder) DO UPDATE SET brought = excluded.brought;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_room_for_document() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    holder text := vemor_usage_holder(NEW.path);
    bytes bigint;
BEGIN
    -- The text copy is made from the data after this: its size is that of the data as text.
    SELECT vemor_document_cost(NEW.path, NEW.data::text, c.btree, c.gin) INTO bytes
    FROM (SELECT 1) one LEFT JOIN vemor_collection_indexes c ON c.collection_id = NEW.collection_id;
    IF TG_OP = 'UPDATE' AND vemor_usage_holder(OLD.path) = holder THEN
        bytes := bytes - coalesce((SELECT vemor_document_cost(OLD.path, OLD.body, c.btree, c.gin)
            FROM (SELECT 1) one LEFT JOIN vemor_collection_indexes c ON c.collection_id = OLD.collection_id), 0);
    END IF;
    PERFORM vemor_make_room(holder, bytes);
    RETURN NEW;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_room_for_replayed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    holder text := 'person/' || coalesce(NEW.uid, '');
    bytes bigint := vemor_replayed_cost(NEW.client);
BEGIN
    IF TG_OP = 'UPDATE' AND 'person/' || coalesce(OLD.uid, '') = holder THEN
        bytes := bytes - vemor_replayed_cost(OLD.client);
    END IF;
    PERFORM vemor_make_room(holder, bytes);
    RETURN NEW;
END $$)sql",
        countingTrigger("vemor_count_inserted",
            "SELECT vemor_usage_holder(n.path) AS holder, vemor_document_cost(n.path, n.body, c.btree, "
            "c.gin) AS bytes"
            " FROM vemor_new n LEFT JOIN vemor_collection_indexes c ON c.collection_id = n.collection_id"),
        countingTrigger("vemor_count_updated",
            "SELECT vemor_usage_holder(n.path) AS holder, vemor_document_cost(n.path, n.body, c.btree, "
            "c.gin) AS bytes"
            " FROM vemor_new n LEFT JOIN vemor_collection_indexes c ON c.collection_id = n.collection_id\n"
            "        UNION ALL SELECT vemor_usage_holder(o.path), -vemor_document_cost(o.path, o.body, "
            "c.btree, c.gin)"
            " FROM vemor_old o LEFT JOIN vemor_collection_indexes c ON c.collection_id = o.collection_id"),
        // A heartbeat's maker is forgotten only once its bytes went back to him.
        countingTrigger("vemor_count_deleted",
            "SELECT vemor_usage_holder(o.path) AS holder, -vemor_document_cost(o.path, o.body, c.btree, "
            "c.gin) AS bytes"
            " FROM vemor_old o LEFT JOIN vemor_collection_indexes c ON c.collection_id = o.collection_id",
            "DELETE FROM vemor_presence_makers m WHERE m.path IN (SELECT o.path FROM vemor_old o"
            " WHERE split_part(o.path, '/', 1) = 'presence');"),
        countingTrigger("vemor_count_replayed_inserted",
            "SELECT 'person/' || coalesce(n.uid, '') AS holder, vemor_replayed_cost(n.client) AS bytes FROM "
            "vemor_new n"),
        countingTrigger("vemor_count_replayed_updated",
            "SELECT 'person/' || coalesce(n.uid, '') AS holder, vemor_replayed_cost(n.client) AS bytes FROM "
            "vemor_new n\n"
            "        UNION ALL SELECT 'person/' || coalesce(o.uid, ''), -vemor_replayed_cost(o.client) FROM "
            "vemor_old o"),
        countingTrigger("vemor_count_replayed_deleted",
            "SELECT 'person/' || coalesce(o.uid, '') AS holder, -vemor_replayed_cost(o.client) AS bytes FROM "
            "vemor_old o"),
        countingTrigger("vemor_count_search_inserted",
            "SELECT vemor_usage_holder(n.path) AS holder, vemor_search_cost(n.path, n.text, n.grams) AS "
            "bytes FROM vemor_new n"),
        countingTrigger("vemor_count_search_updated",
            "SELECT vemor_usage_holder(n.path) AS holder, vemor_search_cost(n.path, n.text, n.grams) AS "
            "bytes FROM vemor_new n\n"
            "        UNION ALL SELECT vemor_usage_holder(o.path), -vemor_search_cost(o.path, o.text, "
            "o.grams) FROM vemor_old o"),
        countingTrigger("vemor_count_search_deleted",
            "SELECT vemor_usage_holder(o.path) AS holder, -vemor_search_cost(o.path, o.text, o.grams) AS "
            "bytes FROM vemor_old o"),
    };
    statements
        += countingTriggerOn("docdb_documents", "vemor_usage_insert", "INSERT", "vemor_count_inserted");
    statements += countingTriggerOn("docdb_documents", "vemor_usage_update", "UPDATE", "vemor_count_updated");
    statements += countingTriggerOn("docdb_documents", "vemor_usage_delete", "DELETE", "vemor_count_deleted");
    statements += countingTriggerOn(
        "docdb_replayed", "vemor_usage_insert", "INSERT", "vemor_count_replayed_inserted");
    statements += countingTriggerOn(
        "docdb_replayed", "vemor_usage_update", "UPDATE", "vemor_count_replayed_updated");
    statements += countingTriggerOn(
        "docdb_replayed", "vemor_usage_delete", "DELETE", "vemor_count_replayed_deleted");
    statements += roomCheckOn("docdb_documents", "vemor_room_for_document");
    statements += roomCheckOn("docdb_replayed", "vemor_room_for_replayed");
    // The product search's entries, where the setup made the search.
    QByteArray search = "DO $$ BEGIN\nIF to_regclass('docdb_search') IS NOT NULL THEN\n";
    for (const auto &[trigger, event, function] :
        {std::tuple {"vemor_usage_insert", "INSERT", "vemor_count_search_inserted"},
            std::tuple {"vemor_usage_update", "UPDATE", "vemor_count_search_updated"},
            std::tuple {"vemor_usage_delete", "DELETE", "vemor_count_search_deleted"}}) {
        for (const QByteArray &sql : countingTriggerOn("docdb_search", trigger, event, function))
            search += "    EXECUTE '" + sql + "';\n";
    }
    statements.append(search + "END IF;\nEND $$");
    // The count starts from what is stored, and starts again whenever what a write costs was worked
    // out anew (a new program, other declared indexes): the writes meanwhile wait for it.
    statements.append(QByteArray(R"sql(DO $$
DECLARE
    searched boolean := to_regclass('docdb_search') IS NOT NULL;
    counted text := 'usage 2 ' || searched || ' ' || coalesce((SELECT string_agg(c.collection_id || ':' || c.btree
        || ':' || c.gin, ',' ORDER BY c.collection_id) FROM vemor_collection_indexes c), '');
BEGIN
    IF NOT EXISTS (SELECT 1 FROM vemor_setup s WHERE s.name = 'usage counted as' AND s.value = counted) THEN
        LOCK TABLE docdb_documents, docdb_replayed IN SHARE MODE;
        IF searched THEN
            LOCK TABLE docdb_search IN SHARE MODE;
        END IF;
        DELETE FROM vemor_usage;
        EXECUTE $q$INSERT INTO vemor_usage (holder, shard, bytes) SELECT h.holder, 0, sum(h.bytes) FROM ()sql")
        + Holdings + "$q$ || CASE WHEN searched THEN $q$" + SearchHoldings + R"sql($q$ ELSE '' END
            || ') AS h GROUP BY h.holder';
        INSERT INTO vemor_setup (name, value) VALUES ('usage counted as', counted)
        ON CONFLICT (name) DO UPDATE SET value = excluded.value;
    END IF;
END $$)sql");
    return statements;
}

} // namespace docdb::postgres
