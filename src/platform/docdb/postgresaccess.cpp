#include "platform/docdb/postgresaccess.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace docdb::postgres {

QList<QByteArray> accessControlStatements()
{
    QList<QByteArray> statements = {
        R"sql(DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vemor_member') THEN
        CREATE ROLE vemor_member NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vemor_gate') THEN
        CREATE ROLE vemor_gate NOLOGIN;
    END IF;
END $$)sql",
        // Ids a member list holds, whatever was stored: nothing unless it is a list.
        R"sql(CREATE OR REPLACE FUNCTION vemor_member_ids(data jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE RETURN CASE WHEN jsonb_typeof(data -> 'member') = 'array' THEN data -> 'member' ELSE '[]'::jsonb END)sql",
        // Who is on which team, kept from the teams' member lists by a trigger (below): the rules
        // look a person's teams up here by the person, so their cost does not grow with the other
        // teams on the server.
        "CREATE TABLE IF NOT EXISTS vemor_team_members (uid text NOT NULL, team text NOT NULL, PRIMARY KEY "
        "(uid, team))",
        "CREATE INDEX IF NOT EXISTS vemor_team_members_team ON vemor_team_members (team)",
        R"sql(CREATE OR REPLACE FUNCTION vemor_keep_team_members() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    IF TG_OP <> 'INSERT' AND OLD.parent = 'TEAM' THEN
        DELETE FROM vemor_team_members m WHERE m.team = split_part(OLD.path, '/', 2);
    END IF;
    IF TG_OP <> 'DELETE' AND NEW.parent = 'TEAM' THEN
        INSERT INTO vemor_team_members (uid, team)
        SELECT x, split_part(NEW.path, '/', 2) FROM jsonb_array_elements_text(vemor_member_ids(NEW.data)) AS x
        ON CONFLICT DO NOTHING;
    END IF;
    RETURN NULL;
END $$)sql",
        "DROP TRIGGER IF EXISTS vemor_team_members_insert ON docdb_documents",
        "DROP TRIGGER IF EXISTS vemor_team_members_update ON docdb_documents",
        "DROP TRIGGER IF EXISTS vemor_team_members_delete ON docdb_documents",
        "CREATE TRIGGER vemor_team_members_insert AFTER INSERT ON docdb_documents FOR EACH ROW"
        " WHEN (NEW.parent = 'TEAM') EXECUTE FUNCTION vemor_keep_team_members()",
        "CREATE TRIGGER vemor_team_members_update AFTER UPDATE ON docdb_documents FOR EACH ROW"
        " WHEN ((OLD.parent = 'TEAM' OR NEW.parent = 'TEAM') AND (OLD.path IS DISTINCT FROM NEW.path"
        " OR OLD.data -> 'member' IS DISTINCT FROM NEW.data -> 'member')) EXECUTE FUNCTION "
        "vemor_keep_team_members()",
        "CREATE TRIGGER vemor_team_members_delete AFTER DELETE ON docdb_documents FOR EACH ROW"
        " WHEN (OLD.parent = 'TEAM') EXECUTE FUNCTION vemor_keep_team_members()",
        // Counted again from the teams at every setup; the trigger made above holds off every
        // writer until the setup commits.
        "DELETE FROM vemor_team_members",
        "INSERT INTO vemor_team_members (uid, team) SELECT DISTINCT x, split_part(t.path, '/', 2)"
        " FROM docdb_documents t, jsonb_array_elements_text(vemor_member_ids(t.data)) AS x WHERE t.parent = "
        "'TEAM'",
        // Which connection speaks for whom. The nonce lives in a setting of the connection; only
        // vemor_bind() makes one, and a binding holds only for the backend that made it.
        "CREATE TABLE IF NOT EXISTS vemor_bindings ("
        " nonce text PRIMARY KEY,"
        " pid integer NOT NULL,"
        " uid text NOT NULL,"
        " team text NOT NULL DEFAULT '',"
        " bound_at timestamptz NOT NULL DEFAULT now())",
        "CREATE INDEX IF NOT EXISTS vemor_bindings_pid ON vemor_bindings (pid)",
        // The session secret as the server can check it (the program's own hash is BLAKE2b).
        "ALTER TABLE vemor_auth_sessions ADD COLUMN IF NOT EXISTS secret_sha256 text",
        // Every function below that runs with the owner's rights names pg_temp last: otherwise a
        // member's temporary table of the same name would stand in for the owner's.
        R"sql(CREATE OR REPLACE FUNCTION vemor_binding() RETURNS vemor_bindings
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT b.* FROM vemor_bindings b
    WHERE b.nonce = current_setting('vemor.binding', true) AND b.pid = pg_backend_pid()
$$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_uid() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT (vemor_binding()).uid
$$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_bind(session_id text, secret text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
    made text;
    joined text;
BEGIN
    -- Rows another bind is taking away already are left to it: after a restart every connection
    -- of every copy binds at once, and none may queue behind another's transaction.
    DELETE FROM vemor_bindings b WHERE b.nonce IN (SELECT s.nonce FROM vemor_bindings s
        WHERE s.pid = pg_backend_pid()
            OR s.pid NOT IN (SELECT a.pid FROM pg_stat_activity a WHERE a.pid IS NOT NULL)
        FOR UPDATE SKIP LOCKED);
    PERFORM set_config('vemor.binding', '', false);
    -- A wrong secret binds nobody; raising here would take back the counted guess.
    account := vemor_session_owner(session_id, secret);
    IF account IS NULL THEN
        RETURN NULL;
    END IF;
    -- A session speaks only through its person's own login: the shared login binds nobody.
    IF NOT EXISTS (SELECT 1 FROM vemor_logins l WHERE l.uid = account AND l.role = session_user) THEN
        RETURN NULL;
    END IF;
    -- The team the person belongs to now: losing it later refuses every statement.
    SELECT coalesce(u.data ->> 'teamId', '') INTO joined FROM docdb_documents u WHERE u.path = 'USER/' || account;
    IF coalesce(joined, '') <> '' AND NOT EXISTS (SELECT 1 FROM docdb_documents t
            WHERE t.path = 'TEAM/' || joined AND vemor_member_ids(t.data) ? account) THEN
        joined := '';
    END IF;
    made := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
    INSERT INTO vemor_bindings (nonce, pid, uid, team) VALUES (made, pg_backend_pid(), account, coalesce(joined, ''));
    PERFORM set_config('vemor.binding', made, false);
    RETURN account;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_unbind() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    DELETE FROM vemor_bindings WHERE pid = pg_backend_pid();
    PERFORM set_config('vemor.binding', '', false);
END $$)sql",
        // The teams whose member list holds the bound person. A person taken off the team they were
        // bound with is refused outright until they sign in again.
        R"sql(CREATE OR REPLACE FUNCTION vemor_my_teams() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    me vemor_bindings;
    teams text[];
BEGIN
    PERFORM vemor_check_time_limits();
    me := vemor_binding();
    IF me.uid IS NULL THEN
        RETURN '{}';
    END IF;
    SELECT coalesce(array_agg(m.team), '{}') INTO teams FROM vemor_team_members m WHERE m.uid = me.uid;
    IF me.team <> '' AND NOT me.team = ANY (teams) THEN
        RAISE EXCEPTION 'no longer a member of the team' USING ERRCODE = '42501';
    END IF;
    RETURN teams;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_led_teams() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(m.team), '{}') FROM vemor_team_members m
    JOIN docdb_documents t ON t.path = 'TEAM/' || m.team
    WHERE m.uid = vemor_uid() AND t.data ->> 'teamLeader' = vemor_uid()
$$)sql",
        // Everyone on the bound person's teams, the person included.
        R"sql(CREATE OR REPLACE FUNCTION vemor_team_mates() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(DISTINCT mate.uid), '{}') FROM vemor_team_members mine
    JOIN vemor_team_members mate ON mate.team = mine.team
    WHERE mine.uid = vemor_uid()
$$)sql",
        // Bodies bound when made, so no search_path is set around each call of these row checks.
        R"sql(CREATE OR REPLACE FUNCTION vemor_may_read(path text, uid text, teams text[], mates text[])
RETURNS boolean LANGUAGE sql IMMUTABLE
    RETURN CASE split_part(path, '/', 1)
        WHEN 'GLOBALS' THEN true
        WHEN 'USER' THEN uid IS NOT NULL AND (split_part(path, '/', 2) = uid
            OR (split_part(path, '/', 3) = '' AND split_part(path, '/', 2) = ANY (mates)))
        WHEN 'users' THEN uid IS NOT NULL AND (split_part(path, '/', 2) = uid OR split_part(path, '/', 2) = ANY (mates))
        WHEN 'status' THEN uid IS NOT NULL AND (split_part(path, '/', 2) = uid OR split_part(path, '/', 2) = ANY (mates))
        WHEN 'presence' THEN uid IS NOT NULL
        WHEN 'TEAM' THEN uid IS NOT NULL AND split_part(path, '/', 2) = ANY (teams)
            AND split_part(path, '/', 3) <> 'PaymentSetting'
        ELSE uid IS NOT NULL AND split_part(path, '/', 2) = ANY (teams)
    END)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_may_write(path text, uid text, teams text[])
RETURNS boolean LANGUAGE sql IMMUTABLE
    RETURN uid IS NOT NULL AND CASE split_part(path, '/', 1)
        WHEN 'GLOBALS' THEN false
        WHEN 'USER' THEN split_part(path, '/', 2) = uid
        WHEN 'users' THEN split_part(path, '/', 2) = uid
        WHEN 'status' THEN split_part(path, '/', 2) = uid
        WHEN 'presence' THEN true
        WHEN 'TEAM' THEN split_part(path, '/', 2) = ANY (teams) AND split_part(path, '/', 3) <> 'PaymentSetting'
        ELSE split_part(path, '/', 2) = ANY (teams)
    END)sql",
        "CREATE TABLE IF NOT EXISTS vemor_presence_makers ("
        " path text PRIMARY KEY,"
        " uid text NOT NULL)",
        // The guard reads these before the accounts' statements run.
        "CREATE TABLE IF NOT EXISTS vemor_member_keys (uid text PRIMARY KEY, key text NOT NULL UNIQUE)",
        "CREATE TABLE IF NOT EXISTS vemor_invitations (team text NOT NULL, uid text NOT NULL,"
        " made_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (team, uid))",
        "CREATE TABLE IF NOT EXISTS vemor_logins (uid text PRIMARY KEY, role text NOT NULL UNIQUE)",
        // Whether a member's write changes a team's settings: a key that differs, except those every
        // member writes and those a repair fills in where they were missing.
        R"sql(CREATE OR REPLACE FUNCTION vemor_settings_changed(old jsonb, new jsonb, free text[], fillable text[])
RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
    SELECT old IS NOT NULL AND (
        (jsonb_typeof(old) = 'object' AND jsonb_typeof(new) IS DISTINCT FROM 'object')
        OR EXISTS (SELECT 1 FROM (
                SELECT jsonb_object_keys(CASE jsonb_typeof(old) WHEN 'object' THEN old ELSE '{}' END)
                UNION SELECT jsonb_object_keys(CASE jsonb_typeof(new) WHEN 'object' THEN new ELSE '{}' END)) AS k(key)
            WHERE NOT k.key = ANY (free) AND (old -> k.key) IS DISTINCT FROM (new -> k.key)
                AND NOT ((old -> k.key) IS NULL AND k.key = ANY (fillable))))
$$)sql",
    };
    statements += guardStatements();
    statements += {
        "ALTER TABLE docdb_documents ENABLE ROW LEVEL SECURITY",
        "DROP POLICY IF EXISTS vemor_read ON docdb_documents",
        "DROP POLICY IF EXISTS vemor_insert ON docdb_documents",
        "DROP POLICY IF EXISTS vemor_update ON docdb_documents",
        "DROP POLICY IF EXISTS vemor_delete ON docdb_documents",
        // Each policy asks for the bound person once per statement. The team's own records, nearly
        // every row read, pass by a plain comparison before the full check is called.
        "CREATE POLICY vemor_read ON docdb_documents FOR SELECT TO vemor_member USING ("
        " (split_part(path, '/', 1) NOT IN ('GLOBALS', 'USER', 'users', 'status', 'presence')"
        " AND split_part(path, '/', 3) <> 'PaymentSetting'"
        " AND split_part(path, '/', 2) = ANY ((SELECT vemor_my_teams())::text[]))"
        " OR vemor_may_read(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()), (SELECT "
        "vemor_team_mates())))",
        // The payment provider's credentials: only the team's leader reads or writes them, so a
        // member can neither copy the private key nor swap in other credentials.
        "DROP POLICY IF EXISTS vemor_payment_setting ON docdb_documents",
        "CREATE POLICY vemor_payment_setting ON docdb_documents TO vemor_member USING ("
        " split_part(path, '/', 1) = 'TEAM' AND split_part(path, '/', 3) = 'PaymentSetting'"
        " AND split_part(path, '/', 2) = ANY ((SELECT vemor_led_teams())::text[]))"
        " WITH CHECK (split_part(path, '/', 1) = 'TEAM' AND split_part(path, '/', 3) = 'PaymentSetting'"
        " AND split_part(path, '/', 2) = ANY ((SELECT vemor_led_teams())::text[]))",
        // A leader also sees the records that still name the team, to take a removed member off.
        "DROP POLICY IF EXISTS vemor_read_led ON docdb_documents",
        "CREATE POLICY vemor_read_led ON docdb_documents FOR SELECT TO vemor_member USING ("
        " parent = 'USER' AND data ->> 'teamId' = ANY ((SELECT vemor_led_teams())::text[]))",
        // A new team lists its maker alone, as its leader.
        "CREATE POLICY vemor_insert ON docdb_documents FOR INSERT TO vemor_member WITH CHECK ("
        " vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))"
        " OR (parent = 'TEAM' AND data -> 'member' = jsonb_build_array((SELECT vemor_uid()))"
        " AND data ->> 'teamLeader' = (SELECT vemor_uid())))",
        // A leader also updates a team mate's record (its team and role; the guard checks which).
        "CREATE POLICY vemor_update ON docdb_documents FOR UPDATE TO vemor_member"
        " USING (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))"
        " OR (parent = 'USER' AND split_part(path, '/', 2) = ANY ((SELECT vemor_team_mates())::text[]))"
        " OR (parent = 'USER' AND data ->> 'teamId' = ANY ((SELECT vemor_led_teams())::text[])))"
        " WITH CHECK (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))"
        " OR (parent = 'USER' AND split_part(path, '/', 2) = ANY ((SELECT vemor_team_mates())::text[]))"
        " OR (parent = 'USER' AND coalesce(data ->> 'teamId', '') = ''))",
        "CREATE POLICY vemor_delete ON docdb_documents FOR DELETE TO vemor_member"
        " USING (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams())))",
        // Deletions under the rules go through here: a member holds no right to delete from a
        // table, which would be the right to lock it whole against every team. The same rows as
        // the policies let a member delete; the owner and an administrator pass as before.
        R"sql(CREATE OR REPLACE FUNCTION docdb_delete(p text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    me text;
BEGIN
    IF pg_has_role(session_user, 'vemor_member', 'MEMBER')
            AND NOT (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user) THEN
        me := vemor_uid();
        IF NOT (vemor_may_write(p, me, vemor_my_teams())
                OR (split_part(p, '/', 1) = 'TEAM' AND split_part(p, '/', 3) = 'PaymentSetting'
                    AND split_part(p, '/', 2) = ANY (vemor_led_teams()))) THEN
            RAISE EXCEPTION 'the server''s access rules refused the deletion of %', left(p, 200)
                USING ERRCODE = '42501';
        END IF;
    END IF;
    DELETE FROM docdb_documents WHERE path = p;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'the server''s access rules refused the deletion of %', left(p, 200) USING ERRCODE = '42501';
    END IF;
END $$)sql",
        // The markers of sent offline batches: each person's own.
        "ALTER TABLE docdb_replayed ADD COLUMN IF NOT EXISTS uid text DEFAULT vemor_uid()",
        "ALTER TABLE docdb_replayed ENABLE ROW LEVEL SECURITY",
        "DROP POLICY IF EXISTS vemor_own ON docdb_replayed",
        "CREATE POLICY vemor_own ON docdb_replayed TO vemor_member USING (uid = (SELECT vemor_uid()))"
        " WITH CHECK (uid = (SELECT vemor_uid()))",
        // A copy forgets the markers of its batches (all of them, or those before \a below).
        R"sql(CREATE OR REPLACE FUNCTION vemor_forget_replayed(client text, below bigint) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    DELETE FROM docdb_replayed r WHERE r.client = $1 AND ($2 IS NULL OR r.sequence < $2) AND r.uid = vemor_uid()
$$)sql",
    };
    statements += {
        // Every session the server's rules end, for the administrator: whose it was, from where,
        // the rule it broke (a limit's name in vemor_limits, "advisory lock" or "a new server key")
        // and when. Kept for 90 days.
        "CREATE TABLE IF NOT EXISTS vemor_ended_sessions ("
        " ended_at timestamptz NOT NULL DEFAULT now(),"
        " login text NOT NULL,"
        " person text,"
        " address inet,"
        " rule text NOT NULL)",
        "CREATE INDEX IF NOT EXISTS vemor_ended_sessions_at ON vemor_ended_sessions (ended_at)",
        R"sql(CREATE OR REPLACE FUNCTION vemor_end_session(target integer, rule text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    login text;
    address inet;
    person text;
BEGIN
    SELECT a.usename, a.client_addr INTO login, address FROM pg_stat_activity a WHERE a.pid = target;
    SELECT b.uid INTO person FROM vemor_bindings b WHERE b.pid = target ORDER BY b.bound_at DESC LIMIT 1;
    IF login IS NULL OR NOT pg_terminate_backend(target) THEN
        RETURN false;
    END IF;
    INSERT INTO vemor_ended_sessions (login, person, address, rule) VALUES (login, person, address, rule);
    DELETE FROM vemor_ended_sessions e WHERE e.ended_at < now() - interval '90 days';
    RETURN true;
END $$)sql",
        // A key holder may set another password for the shared login (PostgreSQL lets every login
        // set its own): the key the setup gave it is put back, by every sweep of a signed-in copy.
        R"sql(CREATE OR REPLACE FUNCTION vemor_keep_server_key() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    login text := (SELECT s.value FROM vemor_setup s WHERE s.name = 'shared login key');
    verifier text;
BEGIN
    -- One sweep at a time puts it back; the others find the row taken and go on.
    SELECT s.value INTO verifier FROM vemor_setup s WHERE s.name = 'shared login verifier' FOR UPDATE SKIP LOCKED;
    IF login IS NULL OR verifier IS NULL OR NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = login) THEN
        RETURN;
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);
END $$)sql",
    };
    statements += limitStatements();
    statements += accountStatements();
    statements += {
        // Privileges: nothing by default, then exactly what a member needs.
        "REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC",
        "REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC",
        "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
        "GRANT USAGE ON SCHEMA public TO vemor_member",
        // No table-level UPDATE or DELETE: PostgreSQL lets whoever holds either lock the table in
        // every mode, and one member would stall every team. INSERT and SELECT take only modes that
        // stop no writer; a write changes the data alone, a deletion goes through docdb_delete().
        "REVOKE ALL ON docdb_documents, docdb_replayed, docdb_meta FROM vemor_member",
        "GRANT SELECT, INSERT ON docdb_documents TO vemor_member",
        "GRANT UPDATE (data) ON docdb_documents TO vemor_member",
        "GRANT SELECT ON docdb_meta TO vemor_member",
        "GRANT SELECT, INSERT ON docdb_replayed TO vemor_member",
        "GRANT EXECUTE ON FUNCTION vemor_bind(text, text), vemor_unbind(), vemor_uid(), vemor_my_teams(),"
        " vemor_led_teams(), vemor_team_mates(), vemor_binding(), vemor_find_teamless(text),"
        " vemor_my_member_key(), vemor_renew_member_key(), vemor_may_read(text, text, text[], text[]),"
        " vemor_may_write(text, text, text[]), docdb_sort_key(jsonb), docdb_update(text, jsonb),"
        " docdb_update_all(text[], jsonb[]), docdb_lock_unchanged(text[], text[]),"
        " docdb_delete(text), docdb_fits(jsonb, text), docdb_spaces(jsonb), vemor_forget_replayed(text, "
        "bigint)"
        " TO vemor_member",
        // A signed-in copy's account calls speak for its session; whatever a copy stalls on, it has
        // the server end what is over its limits.
        "GRANT EXECUTE ON FUNCTION vemor_auth_restore(text, text), vemor_auth_sign_out(text, text),"
        " vemor_auth_change_password(text, text, text, bigint, text), vemor_auth_delete_account(text, text),"
        " vemor_auth_issue_token(text, text, text, bigint, bigint), vemor_end_stalling() TO vemor_member",
        // The shared login: the sign-up, sign-in and reset functions and nothing else, no table and
        // no other function of ours.
        "REVOKE EXECUTE ON FUNCTION vemor_auth_salt(text, text),"
        " vemor_auth_sign_up(text, text, text, text, bigint, text, text, text, text), "
        "vemor_auth_signed_in(text),"
        " vemor_auth_request_reset(text, text, bigint), vemor_auth_reset_settings(text, text),"
        " vemor_auth_try_reset(text, text, text, text, text, text), vemor_auth_reset_done(text) FROM "
        "vemor_member",
        "GRANT USAGE ON SCHEMA public TO vemor_gate",
        "GRANT EXECUTE ON FUNCTION vemor_auth_salt(text, text),"
        " vemor_auth_sign_up(text, text, text, text, bigint, text, text, text, text),"
        " vemor_auth_try_sign_in(text, text, text, text, text, text, bigint, text, text), "
        "vemor_auth_signed_in(text),"
        " vemor_auth_restore(text, text), vemor_auth_request_reset(text, text, bigint),"
        " vemor_auth_reset_settings(text, text), vemor_auth_try_reset(text, text, text, text, text, text),"
        " vemor_auth_reset_done(text) TO vemor_gate",
        // No temporary tables for members: they would grow without a bound, and the owner's own
        // functions could be shadowed by them.
        R"sql(DO $$ BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO %I', current_database(), current_user);
END $$)sql",
        // Member keys live on the server now: the keys older copies wrote into the records (derived
        // from the uid) are taken out, so none of them finds anybody any more.
        "UPDATE docdb_documents SET data = data || '{\"bindKey\": \"\"}'::jsonb"
        " WHERE parent = 'USER' AND coalesce(data ->> 'bindKey', '') <> ''",
        // The product search kept by the server: a member's write keeps it through the trigger, which
        // runs as the owner; a member reads only the entries of documents it may read.
        R"sql(DO $$ BEGIN
IF to_regclass('docdb_search') IS NOT NULL THEN
    ALTER TABLE docdb_search ENABLE ROW LEVEL SECURITY;
    DROP POLICY IF EXISTS docdb_search_readable ON docdb_search;
    CREATE POLICY docdb_search_readable ON docdb_search FOR SELECT TO vemor_member
        USING (EXISTS (SELECT 1 FROM docdb_documents d WHERE d.path = docdb_search.path));
    GRANT SELECT ON docdb_search, docdb_search_indexes TO vemor_member;
    GRANT EXECUTE ON FUNCTION docdb_search_fold(text), docdb_search_terms(text),
        docdb_search_query_grams(text[], text), docdb_search_text(jsonb, text[]),
        docdb_search_grams(text, text) TO vemor_member;
    ALTER FUNCTION docdb_search_sync() SECURITY DEFINER SET search_path = public, pg_temp;
END IF;
END $$)sql",
    };
    return statements;
}

QList<QByteArray> leakproofComparisonStatements()
{
    // These reveal nothing of their arguments but their result (no error depends on a value), yet
    // PostgreSQL does not say so. Under row-level security only such functions may run before the
    // policy, so without this no index serves a member's query on a document field.
    QList<QByteArray> statements;
    for (const char *function : {"jsonb_extract_path(jsonb, text[])",
             "jsonb_extract_path_text(jsonb, text[])", "jsonb_typeof(jsonb)", "jsonb_eq(jsonb, jsonb)",
             "jsonb_ne(jsonb, jsonb)", "jsonb_lt(jsonb, jsonb)", "jsonb_le(jsonb, jsonb)",
             "jsonb_gt(jsonb, jsonb)", "jsonb_ge(jsonb, jsonb)", "jsonb_cmp(jsonb, jsonb)",
             // The product search's containment of its tokens: without it a member's search reads
             // the team's entries one by one instead of through the token index.
             "arraycontains(anyarray, anyarray)"})
        statements.append(QByteArray("ALTER FUNCTION pg_catalog.") + function + " LEAKPROOF");
    return statements;
}

QList<QByteArray> ownerPowerStatements(const QByteArray &owner)
{
    QByteArray quoted = owner;
    quoted.replace('"', "\"\"");
    quoted = '"' + quoted + '"';
    return {"GRANT SET ON PARAMETER temp_file_limit TO " + quoted,
        "GRANT pg_signal_backend, pg_read_all_stats TO " + quoted,
        "REVOKE EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint), pg_cancel_backend(integer) FROM "
        "PUBLIC",
        "GRANT EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint), pg_cancel_backend(integer) TO "
            + quoted};
}

QByteArray newServerKey()
{
    // No look-alikes (0/o, 1/l/i): the key is read out and typed.
    static constexpr char Letters[] = "23456789abcdefghjkmnpqrstuvwxyz";
    QByteArray key;
    for (int i = 0; i < 24; ++i) {
        if (i > 0 && i % 4 == 0) key += '-';
        key += Letters[QRandomGenerator::system()->bounded(int(sizeof(Letters) - 1))];
    }
    return key;
}

bool isPlainRoleName(const QByteArray &name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace docdb::postgres
