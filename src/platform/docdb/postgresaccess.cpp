#include "platform/docdb/postgresaccess.h"

#include <QRegularExpression>

namespace docdb::postgres {

QList<QByteArray> accessControlStatements()
{
    return {
        R"sql(DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vemor_member') THEN
        CREATE ROLE vemor_member NOLOGIN;
    END IF;
END $$)sql",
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
    DELETE FROM vemor_bindings WHERE pid = pg_backend_pid()
        OR pid NOT IN (SELECT a.pid FROM pg_stat_activity a WHERE a.pid IS NOT NULL);
    PERFORM set_config('vemor.binding', '', false);
    -- A wrong secret binds nobody; raising here would take back the counted guess.
    account := vemor_session_owner(session_id, secret);
    IF account IS NULL THEN
        RETURN NULL;
    END IF;
    -- The team the person belongs to now: losing it later refuses every statement.
    SELECT coalesce(u.data ->> 'teamId', '') INTO joined FROM docdb_documents u WHERE u.path = 'USER/' || account;
    IF coalesce(joined, '') <> '' AND NOT EXISTS (SELECT 1 FROM docdb_documents t
            WHERE t.path = 'TEAM/' || joined AND t.data -> 'member' ? account) THEN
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
    me := vemor_binding();
    IF me.uid IS NULL THEN
        RETURN '{}';
    END IF;
    SELECT coalesce(array_agg(split_part(t.path, '/', 2)), '{}') INTO teams FROM docdb_documents t
    WHERE t.parent = 'TEAM' AND t.data -> 'member' ? me.uid;
    IF me.team <> '' AND NOT me.team = ANY (teams) THEN
        RAISE EXCEPTION 'no longer a member of the team' USING ERRCODE = '42501';
    END IF;
    RETURN teams;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_led_teams() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(split_part(t.path, '/', 2)), '{}') FROM docdb_documents t
    WHERE t.parent = 'TEAM' AND t.data -> 'member' ? vemor_uid() AND t.data ->> 'teamLeader' = vemor_uid()
$$)sql",
        // Everyone on the bound person's teams, the person included.
        R"sql(CREATE OR REPLACE FUNCTION vemor_team_mates() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(DISTINCT m), '{}') FROM docdb_documents t,
        jsonb_array_elements_text(t.data -> 'member') AS m
    WHERE t.parent = 'TEAM' AND t.data -> 'member' ? vemor_uid()
$$)sql",
        // A leader adding a person by the member key they show cannot read that person's record yet.
        // Only for a leader and an exact key of a person without a team; only what the team page
        // shows of them.
        R"sql(CREATE OR REPLACE FUNCTION vemor_find_teamless(member_key text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT jsonb_strip_nulls(jsonb_build_object('id', split_part(u.path, '/', 2),
        'name', u.data -> 'name', 'email', u.data -> 'email', 'avatar', u.data -> 'avatar',
        'role', u.data -> 'role', 'bindKey', u.data -> 'bindKey', 'teamId', u.data -> 'teamId'))
    FROM docdb_documents u
    WHERE u.parent = 'USER' AND u.data -> 'bindKey' = to_jsonb(member_key) AND u.data -> 'teamId' = '""'
        AND member_key <> '' AND cardinality(vemor_led_teams()) > 0
    ORDER BY u.path LIMIT 1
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
        // What the policies cannot say row by row: who may change a team's members or leader, and
        // a person's team and role.
        R"sql(CREATE OR REPLACE FUNCTION vemor_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    me text;
    p text := coalesce(NEW.path, OLD.path);
    owner_of text := split_part(p, '/', 2);
    whole boolean := split_part(p, '/', 3) = '';
    refuse text;
BEGIN
    IF NOT pg_has_role(session_user, 'vemor_member', 'MEMBER') THEN
        RETURN coalesce(NEW, OLD);
    END IF;
    me := vemor_uid();
    IF split_part(p, '/', 1) = 'TEAM' AND whole THEN
        IF TG_OP = 'DELETE' AND OLD.data ->> 'teamLeader' IS DISTINCT FROM me THEN
            refuse := 'only the team leader dissolves the team';
        ELSIF TG_OP = 'UPDATE' AND OLD.data ->> 'teamLeader' IS DISTINCT FROM me
            AND (OLD.data -> 'member' IS DISTINCT FROM NEW.data -> 'member'
                OR OLD.data -> 'teamLeader' IS DISTINCT FROM NEW.data -> 'teamLeader') THEN
            refuse := 'only the team leader changes the members or the leader';
        END IF;
    ELSIF split_part(p, '/', 1) = 'USER' AND whole THEN
        IF owner_of = me THEN
            IF coalesce(NEW.data ->> 'teamId', '') IS DISTINCT FROM coalesce(OLD.data ->> 'teamId', '')
                AND coalesce(NEW.data ->> 'teamId', '') <> ''
                AND NOT (NEW.data ->> 'teamId') = ANY (vemor_my_teams()) THEN
                refuse := 'a person joins only a team that lists them';
            ELSIF coalesce(NEW.data ->> 'role', '') IS DISTINCT FROM coalesce(OLD.data ->> 'role', '')
                AND coalesce(NEW.data ->> 'role', '') <> ''
                AND NOT coalesce(NEW.data ->> 'teamId', '') = ANY (vemor_led_teams()) THEN
                refuse := 'the role is set by the team leader';
            END IF;
        ELSIF TG_OP <> 'UPDATE' OR (OLD.data - 'teamId' - 'role') IS DISTINCT FROM (NEW.data - 'teamId' - 'role') THEN
            refuse := 'another person''s record';
        ELSIF NOT ((OLD.data ->> 'teamId') = ANY (vemor_led_teams()) AND coalesce(NEW.data ->> 'teamId', '') = '')
            AND NOT ((NEW.data ->> 'teamId') = ANY (vemor_led_teams()) AND EXISTS (SELECT 1 FROM docdb_documents t
                WHERE t.path = 'TEAM/' || (NEW.data ->> 'teamId') AND t.data -> 'member' ? owner_of)) THEN
            refuse := 'only the team leader adds or removes members';
        END IF;
    END IF;
    IF refuse IS NOT NULL THEN
        RAISE EXCEPTION '%', refuse USING ERRCODE = '42501';
    END IF;
    RETURN coalesce(NEW, OLD);
END $$)sql",
        "DROP TRIGGER IF EXISTS vemor_guard ON docdb_documents",
        "CREATE TRIGGER vemor_guard BEFORE INSERT OR UPDATE OR DELETE ON docdb_documents"
        " FOR EACH ROW EXECUTE FUNCTION vemor_guard()",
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
        // The markers of sent offline batches: each person's own.
        "ALTER TABLE docdb_replayed ADD COLUMN IF NOT EXISTS uid text DEFAULT vemor_uid()",
        "ALTER TABLE docdb_replayed ENABLE ROW LEVEL SECURITY",
        "DROP POLICY IF EXISTS vemor_own ON docdb_replayed",
        "CREATE POLICY vemor_own ON docdb_replayed TO vemor_member USING (uid = (SELECT vemor_uid()))"
        " WITH CHECK (uid = (SELECT vemor_uid()))",
        // Wrong guesses at a session secret, per session and per connection. A failure also costs
        // the guesser a pause, which a rolled-back transaction cannot take back.
        "CREATE TABLE IF NOT EXISTS vemor_guesses ("
        " key text PRIMARY KEY,"
        " failures integer NOT NULL DEFAULT 0,"
        " locked_until timestamptz)",
        R"sql(CREATE OR REPLACE FUNCTION vemor_guess_locked(what text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM vemor_guesses g WHERE g.key = what AND g.locked_until > clock_timestamp())
$$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_guess_failed(what text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    INSERT INTO vemor_guesses AS g (key, failures) VALUES (what, 1)
    ON CONFLICT (key) DO UPDATE SET failures = g.failures + 1;
    UPDATE vemor_guesses g SET locked_until = clock_timestamp()
        + least(interval '30 seconds' * power(2, least(g.failures - 5, 6)), interval '15 minutes')
    WHERE g.key = what AND g.failures >= 5;
END $$)sql",
        // The person a session speaks for when the secret is right; nobody (and a counted failure)
        // when it is not. Refused while too many wrong guesses lock the session or the connection.
        R"sql(CREATE OR REPLACE FUNCTION vemor_session_owner(session_id text, secret text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
    connection text := 'connection:' || pg_backend_pid() || ':' || coalesce((SELECT a.backend_start::text
        FROM pg_stat_activity a WHERE a.pid = pg_backend_pid()), '');
BEGIN
    IF vemor_guess_locked('session:' || session_id) OR vemor_guess_locked(connection) THEN
        RAISE EXCEPTION 'too many wrong session secrets; try again later' USING ERRCODE = '28000';
    END IF;
    SELECT s.uid INTO account FROM vemor_auth_sessions s
    WHERE s.id = session_id AND s.secret_sha256 IS NOT NULL
      AND s.secret_sha256 = encode(sha256(convert_to(secret, 'UTF8')), 'hex');
    IF account IS NULL THEN
        PERFORM vemor_guess_failed('session:' || session_id);
        PERFORM vemor_guess_failed(connection);
        PERFORM pg_sleep(0.2);
        RETURN NULL;
    END IF;
    DELETE FROM vemor_guesses WHERE key IN ('session:' || session_id, connection);
    RETURN account;
END $$)sql",
        // The account an address names: an older row keyed by the lower-cased address first.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_find(email_key text, older_key text)
RETURNS SETOF vemor_auth_accounts
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT a.* FROM vemor_auth_accounts a WHERE a.email_key IN ($1, $2)
    ORDER BY a.email_key = $2 DESC LIMIT 1
$$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_is_hash(hash text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT hash ~ '^\$argon2id\$v=19\$m=[0-9]+,t=[0-9]+,p=[0-9]+\$[A-Za-z0-9+/]+\$[A-Za-z0-9+/]+$'
$$)sql",
        // What a copy needs to hash a typed password as the account's own hash was made: its
        // parameters and salt, never the hash. Nothing for an unknown address.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_salt(email_key text, older_key text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT regexp_replace(a.password_hash, '\$[^$]*$', '') FROM vemor_auth_find($1, $2) a
    WHERE vemor_auth_is_hash(a.password_hash)
$$)sql",
        // A new account with its first session. A uid that records or teams still name is refused,
        // so nobody inherits a deleted person's place.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_sign_up(new_uid text, email text, email_key text,
    password_hash text, created_at bigint, session_id text, secret_hash text, secret_sha256 text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    IF NOT vemor_auth_is_hash(password_hash) OR new_uid !~ '^[A-Za-z0-9]{20,64}$'
        OR length(secret_sha256) <> 64 THEN
        RAISE EXCEPTION 'not an account' USING ERRCODE = '22023';
    END IF;
    IF EXISTS (SELECT 1 FROM docdb_documents d WHERE d.path = 'USER/' || new_uid)
        OR EXISTS (SELECT 1 FROM docdb_documents t WHERE t.parent = 'TEAM' AND t.data -> 'member' ? new_uid) THEN
        RAISE EXCEPTION 'the uid is taken' USING ERRCODE = '23505';
    END IF;
    INSERT INTO vemor_auth_accounts (uid, email, email_key, password_hash, created_at, password_changed_at)
    VALUES (new_uid, email, email_key, password_hash, created_at, created_at);
    INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)
    VALUES (session_id, new_uid, secret_hash, created_at, secret_sha256);
END $$)sql",
        // A new session when the password hashed with the account's salt matches. One row:
        // the uid and address, or nulls when the address or the password is wrong.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_sign_in(email_key text, older_key text, attempt text,
    session_id text, secret_hash text, secret_sha256 text, created_at bigint)
RETURNS TABLE (uid text, email text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account vemor_auth_accounts;
BEGIN
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    IF account.uid IS NULL OR attempt IS DISTINCT FROM account.password_hash OR length(secret_sha256) <> 64 THEN
        RETURN QUERY SELECT NULL::text, NULL::text;
        RETURN;
    END IF;
    INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)
    VALUES (session_id, account.uid, secret_hash, created_at, secret_sha256);
    RETURN QUERY SELECT account.uid, account.email;
END $$)sql",
        // The person of a kept session; no row when it has ended or its account is gone.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_restore(session_id text, secret text)
RETURNS TABLE (uid text, email text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text := vemor_session_owner(session_id, secret);
BEGIN
    IF account IS NOT NULL AND NOT EXISTS (SELECT 1 FROM vemor_auth_accounts a WHERE a.uid = account) THEN
        DELETE FROM vemor_auth_sessions s WHERE s.id = session_id;
    END IF;
    RETURN QUERY SELECT a.uid, a.email FROM vemor_auth_accounts a WHERE a.uid = account;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_sign_out(session_id text, secret text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    IF vemor_session_owner(session_id, secret) IS NOT NULL THEN
        DELETE FROM vemor_auth_sessions s WHERE s.id = session_id;
    END IF;
END $$)sql",
        // A new password ends the account's other sessions and every ID token.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_change_password(session_id text, secret text,
    password_hash text, changed_at bigint)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text := vemor_session_owner(session_id, secret);
BEGIN
    IF account IS NULL THEN
        RETURN false;
    END IF;
    IF NOT vemor_auth_is_hash(password_hash) THEN
        RAISE EXCEPTION 'not a password hash' USING ERRCODE = '22023';
    END IF;
    UPDATE vemor_auth_accounts a SET password_hash = vemor_auth_change_password.password_hash,
        password_changed_at = changed_at WHERE a.uid = account;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account AND s.id <> session_id;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account;
    RETURN true;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_delete_account(session_id text, secret text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text := vemor_session_owner(session_id, secret);
BEGIN
    IF account IS NULL THEN
        RETURN false;
    END IF;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account;
    DELETE FROM vemor_auth_reset_codes c WHERE c.uid = account;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account;
    DELETE FROM vemor_auth_accounts a WHERE a.uid = account;
    RETURN FOUND;
END $$)sql",
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_issue_token(session_id text, secret text,
    token_hash text, expires_at bigint, issued_at bigint)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text := vemor_session_owner(session_id, secret);
BEGIN
    IF account IS NULL OR length(token_hash) <> 64 THEN
        RETURN false;
    END IF;
    DELETE FROM vemor_auth_id_tokens t WHERE t.expires_at <= issued_at;
    INSERT INTO vemor_auth_id_tokens (token_hash, uid, expires_at) VALUES (token_hash, account, expires_at);
    RETURN true;
END $$)sql",
        // A reset asked for from a copy. No copy ever sees a code: the administrator's mailer (run
        // as the owner) makes the codes and mails them.
        "CREATE TABLE IF NOT EXISTS vemor_auth_reset_requests ("
        " uid text PRIMARY KEY,"
        " requested_at bigint NOT NULL)",
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_request_reset(email_key text, older_key text, asked_at bigint)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account vemor_auth_accounts;
BEGIN
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    IF account.uid IS NULL THEN
        RETURN false;
    END IF;
    INSERT INTO vemor_auth_reset_requests AS r (uid, requested_at) VALUES (account.uid, asked_at)
    ON CONFLICT (uid) DO UPDATE SET requested_at = excluded.requested_at;
    RETURN true;
END $$)sql",
        // Whether the address is known, and the hash settings of its pending code (none without one).
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_reset_settings(email_key text, older_key text)
RETURNS TABLE (known boolean, settings text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT a.uid IS NOT NULL, (SELECT regexp_replace(c.code_hash, '\$[^$]*$', '')
        FROM vemor_auth_reset_codes c WHERE c.uid = a.uid AND vemor_auth_is_hash(c.code_hash))
    FROM (SELECT 1) one LEFT JOIN vemor_auth_find($1, $2) a ON true
$$)sql",
        // Uses up a pending code whose hash matches and sets the new password, ending every session
        // and ID token. The server's clock decides expiry when it is later than the copy's.
        R"sql(CREATE OR REPLACE FUNCTION vemor_auth_confirm_reset(email_key text, older_key text, attempt text,
    password_hash text, stated_now bigint, max_tries integer)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account vemor_auth_accounts;
    code vemor_auth_reset_codes;
    moment bigint := greatest(stated_now, extract(epoch FROM clock_timestamp())::bigint);
BEGIN
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    SELECT * INTO code FROM vemor_auth_reset_codes c WHERE c.uid = account.uid FOR UPDATE;
    IF code.uid IS NULL THEN
        RETURN false;
    END IF;
    IF code.expires_at <= moment OR code.failed_tries >= least(max_tries, 5) THEN
        DELETE FROM vemor_auth_reset_codes c WHERE c.uid = account.uid;
        RETURN false;
    END IF;
    IF attempt IS DISTINCT FROM code.code_hash THEN
        UPDATE vemor_auth_reset_codes c SET failed_tries = c.failed_tries + 1 WHERE c.uid = account.uid;
        RETURN false;
    END IF;
    IF NOT vemor_auth_is_hash(password_hash) THEN
        RAISE EXCEPTION 'not a password hash' USING ERRCODE = '22023';
    END IF;
    DELETE FROM vemor_auth_reset_codes c WHERE c.uid = account.uid;
    UPDATE vemor_auth_accounts a SET password_hash = vemor_auth_confirm_reset.password_hash,
        password_changed_at = moment WHERE a.uid = account.uid;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account.uid;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account.uid;
    RETURN true;
END $$)sql",
        // Privileges: nothing by default, then exactly what a member needs.
        "REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC",
        "REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC",
        "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
        "GRANT USAGE ON SCHEMA public TO vemor_member",
        "GRANT SELECT, INSERT, UPDATE, DELETE ON docdb_documents TO vemor_member",
        "GRANT SELECT ON docdb_meta TO vemor_member",
        "GRANT SELECT, INSERT, DELETE ON docdb_replayed TO vemor_member",
        "GRANT EXECUTE ON FUNCTION vemor_bind(text, text), vemor_unbind(), vemor_uid(), vemor_my_teams(),"
        " vemor_led_teams(), vemor_team_mates(), vemor_binding(), vemor_find_teamless(text),"
        " vemor_may_read(text, text, text[], text[]),"
        " vemor_may_write(text, text, text[]), docdb_sort_key(jsonb), docdb_update(text, jsonb, text),"
        " docdb_delete(text) TO vemor_member",
        "GRANT EXECUTE ON FUNCTION vemor_auth_salt(text, text),"
        " vemor_auth_sign_up(text, text, text, text, bigint, text, text, text),"
        " vemor_auth_sign_in(text, text, text, text, text, text, bigint), vemor_auth_restore(text, text),"
        " vemor_auth_sign_out(text, text), vemor_auth_change_password(text, text, text, bigint),"
        " vemor_auth_delete_account(text, text), vemor_auth_issue_token(text, text, text, bigint, bigint),"
        " vemor_auth_request_reset(text, text, bigint), vemor_auth_reset_settings(text, text),"
        " vemor_auth_confirm_reset(text, text, text, text, bigint, integer) TO vemor_member",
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

bool isPlainRoleName(const QByteArray &name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace docdb::postgres
