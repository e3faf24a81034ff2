// What one member can make a server with access rules do and keep: time limits on every statement
// that reads or writes the documents, and the bytes each team (and each person) keeps there.
#include "platform/docdb/postgresaccess.h"

namespace docdb::postgres {

namespace {

// A statement trigger's function that adds the bytes its rows brought or took (\a deltas: a query of
// holder and bytes over the transition tables) to their holders' counts, then checks the holders that grew.
QByteArray countingTrigger(const char *name, const char *deltas)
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
    PERFORM vemor_check_usage(grown);
    RETURN NULL;
END $$)sql";
}

} // namespace

QList<QByteArray> limitStatements()
{
    return {
        // A time setting as the server shows it ("15s", "1min", "0") in milliseconds.
        R"sql(CREATE OR REPLACE FUNCTION vemor_milliseconds(setting text) RETURNS bigint
LANGUAGE sql IMMUTABLE RETURN CASE WHEN setting ~ '^[0-9]{1,12}(ms|s|min|h|d)?$' THEN
    substring(setting FROM '^[0-9]+')::bigint * CASE substring(setting FROM '[a-z]+$')
        WHEN 's' THEN 1000 WHEN 'min' THEN 60000 WHEN 'h' THEN 3600000 WHEN 'd' THEN 86400000 ELSE 1 END
END)sql",
        // A member may set his own time limits, and store them for his login; the documents are
        // reached only through the policies, which ask for this first, so statements on them run
        // only within the limits every copy keeps.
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
        // The bytes each holder keeps, in a few rows per holder so that concurrent writers seldom
        // wait for one another; the sum is the holder's use.
        "CREATE TABLE IF NOT EXISTS vemor_usage ("
        " holder text NOT NULL,"
        " shard integer NOT NULL,"
        " bytes bigint NOT NULL,"
        " PRIMARY KEY (holder, shard))",
        // The administrator may raise these (as the owner: UPDATE vemor_limits SET value = ...).
        "CREATE TABLE IF NOT EXISTS vemor_limits (name text PRIMARY KEY, value bigint NOT NULL)",
        "INSERT INTO vemor_limits (name, value) VALUES ('team bytes', 4294967296), ('person bytes', 67108864)"
        " ON CONFLICT (name) DO NOTHING",
        // Whose a document's bytes are: a person's records are theirs, a copy's heartbeat its
        // writer's, everything else its team's.
        R"sql(CREATE OR REPLACE FUNCTION vemor_usage_holder(path text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN CASE split_part(path, '/', 1)
    WHEN 'USER' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'users' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'status' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'presence' THEN 'person/' || coalesce(vemor_uid(), '')
    WHEN 'GLOBALS' THEN 'globals'
    ELSE 'team/' || split_part(path, '/', 2) END)sql",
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
    WHERE (SELECT sum(u.bytes) FROM vemor_usage u WHERE u.holder = g) > (SELECT l.value FROM vemor_limits l
        WHERE l.name = CASE WHEN g LIKE 'team/%' THEN 'team bytes' ELSE 'person bytes' END)
    LIMIT 1;
    IF full_holder IS NOT NULL THEN
        RAISE EXCEPTION 'the server keeps no more for this %: its storage is full', split_part(full_holder, '/', 1)
            USING ERRCODE = '53100';
    END IF;
END $$)sql",
        countingTrigger("vemor_count_inserted",
            "SELECT vemor_usage_holder(n.path) AS holder, octet_length(n.body)::bigint AS bytes FROM "
            "vemor_new n"),
        countingTrigger("vemor_count_updated",
            "SELECT vemor_usage_holder(n.path) AS holder, octet_length(n.body)::bigint AS bytes FROM "
            "vemor_new n\n"
            "        UNION ALL SELECT vemor_usage_holder(o.path), -octet_length(o.body)::bigint FROM "
            "vemor_old o"),
        countingTrigger("vemor_count_deleted",
            "SELECT vemor_usage_holder(o.path) AS holder, -octet_length(o.body)::bigint AS bytes FROM "
            "vemor_old o"),
        "DROP TRIGGER IF EXISTS vemor_usage_insert ON docdb_documents",
        "DROP TRIGGER IF EXISTS vemor_usage_update ON docdb_documents",
        "DROP TRIGGER IF EXISTS vemor_usage_delete ON docdb_documents",
        "CREATE TRIGGER vemor_usage_insert AFTER INSERT ON docdb_documents REFERENCING NEW TABLE AS vemor_new"
        " FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_inserted()",
        "CREATE TRIGGER vemor_usage_update AFTER UPDATE ON docdb_documents"
        " REFERENCING OLD TABLE AS vemor_old NEW TABLE AS vemor_new FOR EACH STATEMENT EXECUTE FUNCTION "
        "vemor_count_updated()",
        "CREATE TRIGGER vemor_usage_delete AFTER DELETE ON docdb_documents REFERENCING OLD TABLE AS vemor_old"
        " FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_deleted()",
        // What was stored before the count began is counted once.
        R"sql(DO $$ BEGIN
IF NOT EXISTS (SELECT 1 FROM vemor_usage) THEN
    INSERT INTO vemor_usage (holder, shard, bytes)
    SELECT vemor_usage_holder(d.path), 0, sum(octet_length(d.body)) FROM docdb_documents d GROUP BY 1;
END IF;
END $$)sql",
    };
}

} // namespace docdb::postgres
