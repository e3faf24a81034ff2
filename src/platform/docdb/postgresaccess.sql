-- Who reaches which documents on a shared server: the group roles, who is on which team, which
-- connection speaks for whom, and the row-level rules on the documents.
--
-- A function of these files that runs with the owner's rights names pg_temp last in its search_path:
-- otherwise a member's temporary table of the same name would stand in for the owner's.

DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vemor_member') THEN
        CREATE ROLE vemor_member NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vemor_gate') THEN
        CREATE ROLE vemor_gate NOLOGIN;
    END IF;
END $$;

-- Ids a member list holds, whatever was stored: nothing unless it is a list.
CREATE OR REPLACE FUNCTION vemor_member_ids(data jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE RETURN CASE WHEN jsonb_typeof(data -> 'member') = 'array' THEN data -> 'member' ELSE '[]'::jsonb END;

-- Who is on which team, kept from the teams' member lists by a trigger (below): the rules look a
-- person's teams up here by the person, so their cost does not grow with the other teams on the
-- server.
CREATE TABLE IF NOT EXISTS vemor_team_members (uid text NOT NULL, team text NOT NULL, PRIMARY KEY (uid, team));
CREATE INDEX IF NOT EXISTS vemor_team_members_team ON vemor_team_members (team);

CREATE OR REPLACE FUNCTION vemor_keep_team_members() RETURNS trigger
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
END $$;

DROP TRIGGER IF EXISTS vemor_team_members_insert ON docdb_documents;
DROP TRIGGER IF EXISTS vemor_team_members_update ON docdb_documents;
DROP TRIGGER IF EXISTS vemor_team_members_delete ON docdb_documents;
CREATE TRIGGER vemor_team_members_insert AFTER INSERT ON docdb_documents FOR EACH ROW
    WHEN (NEW.parent = 'TEAM') EXECUTE FUNCTION vemor_keep_team_members();
CREATE TRIGGER vemor_team_members_update AFTER UPDATE ON docdb_documents FOR EACH ROW
    WHEN ((OLD.parent = 'TEAM' OR NEW.parent = 'TEAM') AND (OLD.path IS DISTINCT FROM NEW.path
        OR OLD.data -> 'member' IS DISTINCT FROM NEW.data -> 'member')) EXECUTE FUNCTION vemor_keep_team_members();
CREATE TRIGGER vemor_team_members_delete AFTER DELETE ON docdb_documents FOR EACH ROW
    WHEN (OLD.parent = 'TEAM') EXECUTE FUNCTION vemor_keep_team_members();

-- Counted again from the teams at every setup; the trigger made above holds off every writer until
-- the setup commits.
DELETE FROM vemor_team_members;
INSERT INTO vemor_team_members (uid, team)
SELECT DISTINCT x, split_part(t.path, '/', 2)
FROM docdb_documents t, jsonb_array_elements_text(vemor_member_ids(t.data)) AS x WHERE t.parent = 'TEAM';

-- Which connection speaks for whom. The nonce lives in a setting of the connection; only
-- vemor_bind() makes one, and a binding holds only for the backend that made it.
CREATE TABLE IF NOT EXISTS vemor_bindings (
    nonce text PRIMARY KEY,
    pid integer NOT NULL,
    uid text NOT NULL,
    team text NOT NULL DEFAULT '',
    bound_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS vemor_bindings_pid ON vemor_bindings (pid);

-- The session secret as the server can check it (the program's own hash is BLAKE2b).
ALTER TABLE vemor_auth_sessions ADD COLUMN IF NOT EXISTS secret_sha256 text;

CREATE OR REPLACE FUNCTION vemor_binding() RETURNS vemor_bindings
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT b.* FROM vemor_bindings b
    WHERE b.nonce = current_setting('vemor.binding', true) AND b.pid = pg_backend_pid()
$$;

CREATE OR REPLACE FUNCTION vemor_uid() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT (vemor_binding()).uid
$$;

CREATE OR REPLACE FUNCTION vemor_bind(session_id text, secret text) RETURNS text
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
END $$;

CREATE OR REPLACE FUNCTION vemor_unbind() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    DELETE FROM vemor_bindings WHERE pid = pg_backend_pid();
    PERFORM set_config('vemor.binding', '', false);
END $$;

-- The teams whose member list holds the bound person. A person taken off the team they were bound
-- with is refused outright until they sign in again.
CREATE OR REPLACE FUNCTION vemor_my_teams() RETURNS text[]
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
END $$;

CREATE OR REPLACE FUNCTION vemor_led_teams() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(m.team), '{}') FROM vemor_team_members m
    JOIN docdb_documents t ON t.path = 'TEAM/' || m.team
    WHERE m.uid = vemor_uid() AND t.data ->> 'teamLeader' = vemor_uid()
$$;

-- Everyone on the bound person's teams, the person included.
CREATE OR REPLACE FUNCTION vemor_team_mates() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT coalesce(array_agg(DISTINCT mate.uid), '{}') FROM vemor_team_members mine
    JOIN vemor_team_members mate ON mate.team = mine.team
    WHERE mine.uid = vemor_uid()
$$;

-- Bodies bound when made, so no search_path is set around each call of these row checks.
CREATE OR REPLACE FUNCTION vemor_may_read(path text, uid text, teams text[], mates text[])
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
    END;

CREATE OR REPLACE FUNCTION vemor_may_write(path text, uid text, teams text[])
RETURNS boolean LANGUAGE sql IMMUTABLE
    RETURN uid IS NOT NULL AND CASE split_part(path, '/', 1)
        WHEN 'GLOBALS' THEN false
        WHEN 'USER' THEN split_part(path, '/', 2) = uid
        WHEN 'users' THEN split_part(path, '/', 2) = uid
        WHEN 'status' THEN split_part(path, '/', 2) = uid
        WHEN 'presence' THEN true
        WHEN 'TEAM' THEN split_part(path, '/', 2) = ANY (teams) AND split_part(path, '/', 3) <> 'PaymentSetting'
        ELSE split_part(path, '/', 2) = ANY (teams)
    END;

CREATE TABLE IF NOT EXISTS vemor_presence_makers (
    path text PRIMARY KEY,
    uid text NOT NULL);

-- The guard reads these before the accounts' statements run.
CREATE TABLE IF NOT EXISTS vemor_member_keys (uid text PRIMARY KEY, key text NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS vemor_invitations (team text NOT NULL, uid text NOT NULL,
    made_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (team, uid));
CREATE TABLE IF NOT EXISTS vemor_logins (uid text PRIMARY KEY, role text NOT NULL UNIQUE);

-- Whether a member's write changes a team's settings: a key that differs, except those every
-- member writes and those a repair fills in where they were missing.
CREATE OR REPLACE FUNCTION vemor_settings_changed(old jsonb, new jsonb, free text[], fillable text[])
RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
    SELECT old IS NOT NULL AND (
        (jsonb_typeof(old) = 'object' AND jsonb_typeof(new) IS DISTINCT FROM 'object')
        OR EXISTS (SELECT 1 FROM (
                SELECT jsonb_object_keys(CASE jsonb_typeof(old) WHEN 'object' THEN old ELSE '{}' END)
                UNION SELECT jsonb_object_keys(CASE jsonb_typeof(new) WHEN 'object' THEN new ELSE '{}' END)) AS k(key)
            WHERE NOT k.key = ANY (free) AND (old -> k.key) IS DISTINCT FROM (new -> k.key)
                AND NOT ((old -> k.key) IS NULL AND k.key = ANY (fillable))))
$$;
