-- What one member (or anyone on the shared login) can make the server do and keep: time limits on
-- every statement that reads or writes the documents, sessions that hold up others ended by the
-- server's own rules, and the bytes each team (and each person) keeps, counted as they land on disk.

-- Every session the server's rules end, for the administrator: whose it was, from where, the rule
-- it broke (a limit's name in vemor_limits, "advisory lock", "notification queue", "a new server
-- key", or "in the way of the setup" for one the setup ended), when, and whose call ended it. Kept for
-- 90 days.
CREATE TABLE IF NOT EXISTS vemor_ended_sessions (
    ended_at timestamptz NOT NULL DEFAULT now(),
    login text NOT NULL,
    person text,
    address inet,
    rule text NOT NULL);
CREATE INDEX IF NOT EXISTS vemor_ended_sessions_at ON vemor_ended_sessions (ended_at);
ALTER TABLE vemor_ended_sessions ADD COLUMN IF NOT EXISTS ended_by text;
ALTER TABLE vemor_ended_sessions ALTER COLUMN ended_by SET DEFAULT session_user;

-- Every default a login stored for itself that the sweeps undid (vemor_keep_login_defaults()), for
-- the administrator: whose login, the person it speaks for, what it had stored. Kept for 90 days.
CREATE TABLE IF NOT EXISTS vemor_undone_defaults (
    undone_at timestamptz NOT NULL DEFAULT now(),
    login text NOT NULL,
    person text,
    stored text NOT NULL);
CREATE INDEX IF NOT EXISTS vemor_undone_defaults_at ON vemor_undone_defaults (undone_at);

CREATE OR REPLACE FUNCTION vemor_end_session(target integer, rule text) RETURNS boolean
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
END $$;

-- A key holder may set another password for the shared login (PostgreSQL lets every login set its
-- own): the key the setup gave it is put back by the sweeps (vemor_end_stalling()), only when it
-- was changed, since each write leaves the catalogue a dead row. The setup's superuser step gives the
-- owner vemor_password_is(), which compares the login's password with the kept one.
CREATE OR REPLACE FUNCTION vemor_keep_server_key() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp SET lock_timeout = '2s' AS $$
DECLARE
    login text := (SELECT s.value FROM vemor_setup s WHERE s.name = 'shared login key');
    verifier text := (SELECT s.value FROM vemor_setup s WHERE s.name = 'shared login verifier');
BEGIN
    IF login IS NULL OR verifier IS NULL OR NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = login)
            OR vemor_password_is(login, verifier) THEN
        RETURN;
    END IF;
    BEGIN
        EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);
    EXCEPTION WHEN lock_not_available OR internal_error THEN
        -- Another session holds the login's row, or changed it meanwhile: a later sweep puts the key
        -- back, once the rules ended whoever holds it.
        NULL;
    END;
END $$;

-- What a login keeps stored as its own defaults (ALTER ROLE ... SET), and nothing else: the limits
-- every copy keeps, which a session may still lift for itself (the rules then refuse its statements).
-- The shared login's are tighter: it only signs in.
CREATE OR REPLACE FUNCTION vemor_login_defaults(login name) RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, public, pg_temp
RETURN CASE WHEN pg_has_role(login, 'vemor_gate', 'MEMBER')
    THEN ARRAY['idle_in_transaction_session_timeout=10s', 'statement_timeout=15s', 'temp_file_limit=32MB']
    ELSE ARRAY['idle_in_transaction_session_timeout=60s', 'statement_timeout=30s', 'temp_file_limit=1GB'] END;

-- Every login may store defaults for itself, in every database (PostgreSQL lets it): a search path
-- of megabytes that each of its new sessions reads, limits lifted for good. Puts what \a login
-- stored back to vemor_login_defaults(), writing the catalogue only when they differ, and records
-- what was undone besides the login's own defaults. A key holder's concurrent change of the login's
-- row is an error here: the caller tries again later.
CREATE OR REPLACE FUNCTION vemor_keep_login_defaults(login name) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    wanted text[] := vemor_login_defaults(login);
    role oid := (SELECT r.oid FROM pg_roles r WHERE r.rolname = login);
    stored text[];
    foreign_ones text[];
    place text;
    setting text;
BEGIN
    SELECT coalesce(array_agg(CASE WHEN s.setdatabase = 0 THEN x
            ELSE 'in database ' || coalesce((SELECT d.datname FROM pg_database d WHERE d.oid = s.setdatabase), '?')
                || ': ' || x END ORDER BY 1), '{}')
    INTO stored FROM pg_db_role_setting s, unnest(s.setconfig) AS x WHERE s.setrole = role;
    IF role IS NULL OR stored = (SELECT array_agg(w ORDER BY w) FROM unnest(wanted) AS w) THEN
        RETURN false;
    END IF;
    foreign_ones := ARRAY(SELECT x FROM unnest(stored) AS x WHERE NOT x = ANY (wanted));
    FOR place IN SELECT d.datname FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase
            WHERE s.setrole = role LOOP
        EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET ALL', login, place);
    END LOOP;
    EXECUTE format('ALTER ROLE %I RESET ALL', login);
    FOREACH setting IN ARRAY wanted LOOP
        EXECUTE format('ALTER ROLE %I SET %I = %L', login, split_part(setting, '=', 1),
            substring(setting FROM position('=' IN setting) + 1));
    END LOOP;
    IF cardinality(foreign_ones) > 0 THEN
        INSERT INTO vemor_undone_defaults (login, person, stored)
        VALUES (login, (SELECT l.uid FROM vemor_logins l WHERE l.role = login),
            left(array_to_string(foreign_ones, ', '), 300));
        DELETE FROM vemor_undone_defaults u WHERE u.undone_at < now() - interval '90 days';
    END IF;
    RETURN true;
END $$;

-- The sweep's part: every login of the members and the shared login.
CREATE OR REPLACE FUNCTION vemor_keep_stored_defaults() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
SET lock_timeout = '2s' AS $$
DECLARE
    login name;
BEGIN
    FOR login IN SELECT r.rolname FROM pg_roles r
            WHERE r.rolcanlogin AND NOT r.rolsuper AND r.rolname NOT IN ('vemor_member', 'vemor_gate')
                AND (pg_has_role(r.oid, 'vemor_member', 'MEMBER') OR pg_has_role(r.oid, 'vemor_gate', 'MEMBER'))
                AND coalesce((SELECT array_agg(x ORDER BY x) FROM pg_db_role_setting s, unnest(s.setconfig) AS x
                    WHERE s.setrole = r.oid), '{}')
                    IS DISTINCT FROM (SELECT array_agg(w ORDER BY w) FROM unnest(vemor_login_defaults(r.rolname)) AS w) LOOP
        BEGIN
            PERFORM vemor_keep_login_defaults(login);
        EXCEPTION WHEN lock_not_available OR internal_error THEN
            -- Someone holds or changed the login's row meanwhile: a later sweep puts it back.
            NULL;
        END;
    END LOOP;
END $$;

-- PostgreSQL keeps every notification in one queue for the whole server until each session that
-- listens has read it, and once that is full every transaction that notifies fails at its commit: a
-- document write announces itself, so all of them would. A session that listens and stops reading
-- (its client reads nothing, or it idles in a transaction, or runs a long statement) holds the queue
-- for everyone. Once the queue is filling, whoever of the members and the shared login has been in
-- one transaction past the holding limit goes: a session that reads its notifications is in one for
-- a moment, and the one held up writing to a client that reads nothing is in the one that reads the
-- queue. Cheap until the queue fills: every signed-in copy calls it every few seconds. The sessions
-- it ended.
CREATE OR REPLACE FUNCTION vemor_end_queue_holders() RETURNS integer[]
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    ended integer[] := '{}';
    target integer;
    holding interval;
BEGIN
    -- A thousandth of the queue is some 8 MB of notifications not read; the program reads its own in
    -- moments.
    IF pg_notification_queue_usage() < 0.001 THEN
        RETURN ended;
    END IF;
    holding := make_interval(secs => coalesce((SELECT l.value FROM vemor_limits l WHERE l.name = 'holding idle seconds'), 5));
    FOR target IN SELECT a.pid FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
            WHERE a.backend_type = 'client backend' AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
                AND (pg_has_role(a.usesysid, 'vemor_member', 'MEMBER') OR pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER'))
                AND a.xact_start < clock_timestamp() - holding LOOP
        IF vemor_end_session(target, 'notification queue') THEN
            ended := ended || target;
        END IF;
    END LOOP;
    RETURN ended;
END $$;

-- A time setting as the server shows it ("15s", "1min", "0") in milliseconds.
CREATE OR REPLACE FUNCTION vemor_milliseconds(setting text) RETURNS bigint
LANGUAGE sql IMMUTABLE RETURN CASE WHEN setting ~ '^[0-9]{1,12}(ms|s|min|h|d)?$' THEN
    substring(setting FROM '^[0-9]+')::bigint * CASE substring(setting FROM '[a-z]+$')
        WHEN 's' THEN 1000 WHEN 'min' THEN 60000 WHEN 'h' THEN 3600000 WHEN 'd' THEN 86400000 ELSE 1 END
END;

-- A member may set his own time limits, and store them for his login; the documents are
-- reached only through the policies, and the server's functions only through their first
-- step, which ask for this first, so their statements run only within the limits every copy
-- keeps.
CREATE OR REPLACE FUNCTION vemor_check_time_limits() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    statement bigint := vemor_milliseconds(current_setting('statement_timeout'));
    idle bigint := vemor_milliseconds(current_setting('idle_in_transaction_session_timeout'));
BEGIN
    IF NOT (statement BETWEEN 1 AND 30000) OR NOT (idle BETWEEN 1 AND 60000) THEN
        RAISE EXCEPTION 'a member''s statements run within 30 s and wait in a transaction at most 60 s'
            USING ERRCODE = '42501';
    END IF;
END $$;

-- Sessions of the members' and the shared login that hold up others past the server's limits,
-- whatever they set for themselves: a transaction idle for a minute, a statement running for half
-- of one, a transaction that holds what others may need (a row it wrote or locked, a whole table)
-- and idles for seconds or keeps it for long however it slices its statements, an advisory lock
-- (only the owner's functions take one for them) held idle or waited for, the setup's key held past
-- a sweep, a shared login's session idle after its sign-in, and whoever holds the notification queue
-- (vemor_end_queue_holders()). Each one ended is recorded with the rule it broke
-- (vemor_end_session()). Every copy calls this when a statement of its own waited too long, and the
-- sign-in functions call it before they start; a member's call (or the administrator's) also puts the
-- server key and the logins' stored defaults back and keeps the count of what refused writes left.
CREATE OR REPLACE FUNCTION vemor_end_stalling() RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    ended integer := 0;
    gone integer[];
    target integer;
    broke text;
    limit_of jsonb := (SELECT jsonb_object_agg(l.name, l.value) FROM vemor_limits l WHERE l.name LIKE '% seconds');
    idle_transaction interval := make_interval(secs => coalesce((limit_of ->> 'idle transaction seconds')::int, 60));
    statement interval := make_interval(secs => coalesce((limit_of ->> 'statement seconds')::int, 30));
    holding_idle interval := make_interval(secs => coalesce((limit_of ->> 'holding idle seconds')::int, 5));
    blocking interval := make_interval(secs => coalesce((limit_of ->> 'blocking transaction seconds')::int, 20));
    gate_idle interval := make_interval(secs => coalesce((limit_of ->> 'shared login idle seconds')::int, 30));
BEGIN
    gone := vemor_end_queue_holders();
    ended := cardinality(gone);
    FOR target, broke IN
        WITH s AS (
            SELECT a.pid, a.state, a.state_change, a.query_start, a.xact_start, a.backend_xid,
                pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER') AS gate,
                EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.granted AND l.locktype = 'advisory') AS advisory,
                EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.granted AND l.locktype = 'advisory'
                    AND l.classid = 1 AND l.objid = 1346341175 AND l.objsubid = 1) AS setup_key,
                EXISTS (SELECT 1 FROM pg_stat_activity w WHERE w.wait_event_type = 'Lock'
                    AND a.pid = ANY (pg_blocking_pids(w.pid))) AS blocks
            FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
            WHERE a.backend_type = 'client backend' AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
                AND NOT a.pid = ANY (gone)
                AND (pg_has_role(a.usesysid, 'vemor_member', 'MEMBER') OR pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER'))),
        holding AS (
            SELECT s.*, s.xact_start IS NOT NULL AND (s.backend_xid IS NOT NULL OR s.advisory OR EXISTS (
                SELECT 1 FROM pg_locks l WHERE l.pid = s.pid AND l.granted AND l.locktype = 'relation'
                    AND l.mode IN ('ShareLock', 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock'))) AS holds
            FROM s)
        SELECT h.pid, CASE
            -- The setup's key (5641308471), which a sweep holds while it writes: only as long as
            -- the sweep's own statement, and never while a setup waits for it.
            WHEN h.setup_key AND (h.state <> 'active' OR h.xact_start < clock_timestamp() - holding_idle)
                THEN 'advisory lock'
            WHEN h.advisory AND (h.blocks OR (h.state LIKE 'idle%' AND h.state_change < clock_timestamp() - holding_idle))
                THEN 'advisory lock'
            WHEN h.state = 'active' AND h.query_start < clock_timestamp() - statement THEN 'statement seconds'
            WHEN h.holds AND h.state LIKE 'idle in transaction%' AND h.state_change < clock_timestamp() - holding_idle
                THEN 'holding idle seconds'
            WHEN (h.holds OR h.blocks) AND h.xact_start < clock_timestamp() - blocking THEN 'blocking transaction seconds'
            WHEN h.state LIKE 'idle in transaction%' AND h.state_change < clock_timestamp() - idle_transaction
                THEN 'idle transaction seconds'
            WHEN h.gate AND h.state = 'idle' AND h.state_change < clock_timestamp() - gate_idle
                THEN 'shared login idle seconds'
            WHEN h.gate AND h.state LIKE 'idle in transaction%'
                AND h.state_change < clock_timestamp() - least(gate_idle, holding_idle * 2) THEN 'shared login idle seconds'
            END AS rule
        FROM holding h
    LOOP
        IF broke IS NOT NULL AND vemor_end_session(target, broke) THEN
            ended := ended + 1;
        END IF;
    END LOOP;
    -- What only a sweep writes, it writes while no setup runs, under the setup's key: the shared
    -- login, which could hold such a write in a transaction of its own, writes none.
    IF (NOT pg_has_role(session_user, 'vemor_gate', 'MEMBER')
            OR (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user))
            AND pg_try_advisory_xact_lock_shared(5641308471) THEN
        PERFORM vemor_keep_server_key();
        PERFORM vemor_keep_stored_defaults();
        PERFORM vemor_reclaim_leftovers();
    END IF;
    RETURN ended;
END $$;

-- The bytes each holder keeps, in a few rows per holder so that concurrent writers seldom
-- wait for one another; the sum is the holder's use.
CREATE TABLE IF NOT EXISTS vemor_usage (
    holder text NOT NULL,
    shard integer NOT NULL,
    bytes bigint NOT NULL,
    PRIMARY KEY (holder, shard));

-- The administrator may raise these (as the owner: UPDATE vemor_limits SET value = ...).
CREATE TABLE IF NOT EXISTS vemor_limits (
    name text PRIMARY KEY,
    value bigint NOT NULL);

-- The stalls' limits are the server's (vemor_end_stalling()): a transaction may idle a minute,
-- a statement run half of one, a transaction holding what others may need idle five seconds
-- or hold them up twenty, and the shared login's session idle half a minute after a sign-in.
INSERT INTO vemor_limits (name, value) VALUES ('team bytes', 4294967296), ('person bytes', 67108864),
    ('teamless person bytes', 65536), ('sign-ups per address per day', 5), ('sign-ups per day', 50),
    ('idle transaction seconds', 60), ('statement seconds', 30), ('holding idle seconds', 5),
    ('blocking transaction seconds', 20), ('shared login idle seconds', 30)
ON CONFLICT (name) DO NOTHING;

-- What the setup last did that later setups need to know of.
CREATE TABLE IF NOT EXISTS vemor_setup (
    name text PRIMARY KEY,
    value text NOT NULL);

-- Whose a document's bytes are: a person's records are theirs, a copy's heartbeat its
-- maker's (whoever clears it later), everything else its team's.
CREATE OR REPLACE FUNCTION vemor_usage_holder(path text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN CASE split_part(path, '/', 1)
    WHEN 'USER' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'users' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'status' THEN 'person/' || split_part(path, '/', 2)
    WHEN 'presence' THEN coalesce((SELECT 'person/' || m.uid FROM vemor_presence_makers m WHERE m.path = $1), 'presence')
    WHEN 'GLOBALS' THEN 'globals'
    ELSE 'team/' || split_part(path, '/', 2) END;

-- What a document costs on disk, measured on the server's own layout: the row (the path as
-- path, parent and sort key; the data and the text copies read), the three indexes on the
-- path, and an entry in each declared index of its collection (a B-tree entry holds one
-- field's value, at most what a B-tree takes; a GIN entry holds the elements of one).
CREATE OR REPLACE FUNCTION vemor_document_cost(path text, body text, btree integer, gin integer)
RETURNS bigint LANGUAGE sql IMMUTABLE
RETURN 130 + 8 * octet_length(path)::bigint + 23 * octet_length(body)::bigint / 10
    + coalesce(btree, 0) * (35 + 3 * octet_length(path)::bigint / 2 + 3 * least(octet_length(body), 2700)::bigint / 2)
    + coalesce(gin, 0) * (35 + 3 * octet_length(body)::bigint / 2);

-- A product's search entry: its row and indexes, its folded text, and for each character
-- and pair of characters an element of the array and an entry in the GIN index.
CREATE OR REPLACE FUNCTION vemor_search_cost(path text, text text, grams text[]) RETURNS bigint
LANGUAGE sql IMMUTABLE
RETURN 150 + 6 * octet_length(path)::bigint + 2 * octet_length(text)::bigint
    + 24 * coalesce(cardinality(grams), 0)::bigint + 2 * octet_length(array_to_string(grams, ''))::bigint;

CREATE OR REPLACE FUNCTION vemor_replayed_cost(client text) RETURNS bigint
LANGUAGE sql IMMUTABLE RETURN 90 + 3 * octet_length(client)::bigint;

-- The declared indexes of each collection (written by the setup), for what a document there costs.
CREATE TABLE IF NOT EXISTS vemor_collection_indexes (
    collection_id text PRIMARY KEY,
    btree integer NOT NULL,
    gin integer NOT NULL);

-- Whether a person is on a team: without one an account stores next to nothing, and holds
-- fewer connections.
CREATE OR REPLACE FUNCTION vemor_on_a_team(person text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN EXISTS (SELECT 1 FROM vemor_team_members m WHERE m.uid = person);

-- The most a holder keeps; none for what only the administrator writes.
CREATE OR REPLACE FUNCTION vemor_holder_limit(holder text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
RETURN (SELECT l.value FROM vemor_limits l WHERE l.name = CASE
    WHEN holder LIKE 'team/%' THEN 'team bytes'
    WHEN holder LIKE 'person/%' THEN CASE WHEN vemor_on_a_team(substring(holder FROM 8)) THEN 'person bytes'
        ELSE 'teamless person bytes' END
    END);

-- Refuses a member's statement that leaves a holder it made grow over its limit; the
-- administrator may always write, and anyone may free.
CREATE OR REPLACE FUNCTION vemor_check_usage(grown text[]) RETURNS void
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
END $$;

-- What each statement of a member's that is still writing rows has brought per holder, and the
-- room the holder had when it began; emptied as the statement's rows are counted (or taken back
-- with them). Only the server's functions write it: a member cannot forge it in the middle of a
-- statement, as he could a setting of his session.
CREATE UNLOGGED TABLE IF NOT EXISTS vemor_room (
    pid integer NOT NULL,
    holder text NOT NULL,
    room bigint,
    brought bigint NOT NULL,
    PRIMARY KEY (pid, holder));
ALTER TABLE vemor_room ADD COLUMN IF NOT EXISTS charged bigint NOT NULL DEFAULT 0;

-- A refused or rolled-back write leaves its rows on disk until the server reclaims them, whatever
-- the counts say. So every row a member's login writes is charged, as it is written, to a sequence
-- of the login's own (vemor_ledger()), which no rollback takes back; what commits is kept here.
-- What a login's charges exceed its kept bytes by is in flight in its other sessions or was left
-- behind: it counts against the login's room until a sweep saw it ("seen", "seen_at") and the
-- server vacuumed the documents since.
CREATE TABLE IF NOT EXISTS vemor_brought (
    login text PRIMARY KEY,
    kept bigint NOT NULL DEFAULT 0,
    seen bigint NOT NULL DEFAULT 0,
    seen_at timestamptz);

CREATE OR REPLACE FUNCTION vemor_ledger(login text) RETURNS regclass
LANGUAGE sql STABLE RETURN to_regclass('public.' || quote_ident(login || '_brought'));

-- Makes a login's ledger, when it has none.
CREATE OR REPLACE FUNCTION vemor_make_ledger(login text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    EXECUTE format('CREATE SEQUENCE IF NOT EXISTS public.%I', login || '_brought');
    INSERT INTO vemor_brought (login) VALUES (login) ON CONFLICT DO NOTHING;
END $$;

-- Refuses a member's row before it is written when, with what the statement's rows brought before
-- it, it would take its holder past the limit: a refused statement leaves at most the room that was
-- left and one row on disk, not all it tried to write. What the login's other writes brought and
-- nothing keeps (in flight elsewhere, or left by a refused or rolled-back write) counts against the
-- room of a larger statement too, so concurrent statements share one room and what refused writes
-- leave is bounded over time as well: whichever records they go to, never past a person's own room
-- (a team's room is a thousand times larger). A small statement (at most 256 KiB) only needs that to
-- stay below 16 MiB: a person whose large writes were refused, and a copy whose write was rolled back
-- now and then, still write the small ones. The count at the statement's end stays the exact one.
CREATE OR REPLACE FUNCTION vemor_make_room(target text, bytes bigint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    small constant bigint := 262144;
    small_left_over constant bigint := 16777216;
    noted vemor_room;
    ledger regclass;
    charged bigint;
    statement_charged bigint := 0;
    left_over bigint := 0;
    past_room boolean;
    left_behind boolean;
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
        noted.charged := 0;
    END IF;
    IF bytes > 0 THEN
        ledger := vemor_ledger(session_user);
        IF ledger IS NOT NULL THEN
            -- The login's sessions add to its ledger one at a time, for as long as a row takes.
            PERFORM pg_advisory_lock(1447382348, hashtext(session_user));
            charged := coalesce(pg_sequence_last_value(ledger), 0);
            statement_charged := (SELECT coalesce(sum(r.charged), 0) FROM vemor_room r WHERE r.pid = pg_backend_pid());
            left_over := greatest(0, charged - statement_charged
                - coalesce((SELECT b.kept FROM vemor_brought b WHERE b.login = session_user), 0));
        END IF;
        past_room := noted.brought + bytes > noted.room;
        IF statement_charged + bytes <= small THEN
            left_behind := left_over + bytes > small_left_over;
        ELSE
            left_behind := noted.brought + bytes + left_over > noted.room
                OR left_over + bytes > (SELECT l.value FROM vemor_limits l WHERE l.name = 'person bytes');
        END IF;
        IF past_room OR left_behind THEN
            IF ledger IS NOT NULL THEN
                PERFORM pg_advisory_unlock(1447382348, hashtext(session_user));
            END IF;
            IF past_room THEN
                RAISE EXCEPTION 'the server keeps no more for this %: its storage is full', split_part(target, '/', 1)
                    USING ERRCODE = '53100';
            END IF;
            RAISE EXCEPTION 'the server keeps no more for this % until it has reclaimed what refused writes left',
                split_part(target, '/', 1) USING ERRCODE = '53100';
        END IF;
        IF ledger IS NOT NULL THEN
            PERFORM setval(ledger, charged + bytes);
            PERFORM pg_advisory_unlock(1447382348, hashtext(session_user));
            noted.charged := noted.charged + bytes;
        END IF;
    END IF;
    INSERT INTO vemor_room AS r (pid, holder, room, brought, charged)
    VALUES (pg_backend_pid(), target, noted.room, noted.brought + bytes, noted.charged)
    ON CONFLICT (pid, holder) DO UPDATE SET brought = excluded.brought, charged = excluded.charged;
END $$;

-- Where refused and rolled-back writes leave their rows (the documents, their large values' TOAST
-- table, the markers of sent batches), autovacuum reclaims them once 200 are dead, whatever the size
-- of the table: with its stock thresholds (a fifth of the table) a large one waits for many thousands,
-- a few rows left below them never go, and the people who left them would wait with them.
DO $$
DECLARE
    eager constant text[] := '{autovacuum_vacuum_threshold=200,autovacuum_vacuum_scale_factor=0}';
BEGIN
    IF NOT coalesce((SELECT c.reloptions @> eager AND t.reloptions @> eager FROM pg_class c
            JOIN pg_class t ON t.oid = c.reltoastrelid WHERE c.oid = 'docdb_documents'::regclass), false) THEN
        ALTER TABLE docdb_documents SET (autovacuum_vacuum_threshold = 200, autovacuum_vacuum_scale_factor = 0,
            toast.autovacuum_vacuum_threshold = 200, toast.autovacuum_vacuum_scale_factor = 0);
    END IF;
    IF NOT coalesce((SELECT c.reloptions @> eager FROM pg_class c WHERE c.oid = 'docdb_replayed'::regclass), false) THEN
        ALTER TABLE docdb_replayed SET (autovacuum_vacuum_threshold = 200, autovacuum_vacuum_scale_factor = 0);
    END IF;
END $$;

-- What refused or rolled-back writes left is reclaimed once a sweep saw it, at a moment none of the
-- login's sessions was in a transaction (so nothing of it was in flight), and each of those tables was
-- vacuumed since or keeps at most the few dead rows autovacuum leaves to themselves (above): what is
-- left of it then is those few rows at most. The dead rows are counted a moment after the rollback,
-- so that path waits a little. Rows another sweep holds are left to it.
CREATE OR REPLACE FUNCTION vemor_reclaim_leftovers() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    vacuumed timestamptz := (SELECT min(CASE WHEN s.n_dead_tup <= 200
                THEN greatest(clock_timestamp() - interval '15 seconds', s.last_vacuum, s.last_autovacuum)
            ELSE coalesce(greatest(s.last_vacuum, s.last_autovacuum), '-infinity') END)
        FROM pg_stat_all_tables s WHERE s.relid IN ('docdb_documents'::regclass, 'docdb_replayed'::regclass,
            (SELECT c.reltoastrelid FROM pg_class c WHERE c.oid = 'docdb_documents'::regclass)));
BEGIN
    UPDATE vemor_brought b SET kept = b.kept + b.seen, seen = 0, seen_at = NULL
    WHERE b.login IN (SELECT o.login FROM vemor_brought o WHERE o.seen > 0 AND o.seen_at < vacuumed
        FOR UPDATE SKIP LOCKED);
    UPDATE vemor_brought b SET seen = x.left_over, seen_at = clock_timestamp()
    FROM (SELECT o.login, coalesce(pg_sequence_last_value(vemor_ledger(o.login)), 0) - o.kept AS left_over
        FROM vemor_brought o WHERE o.seen = 0
            AND NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.usename = o.login AND a.xact_start IS NOT NULL)
        FOR UPDATE SKIP LOCKED) AS x
    WHERE b.login = x.login AND x.left_over > 0;
END $$;

CREATE OR REPLACE FUNCTION vemor_room_for_document() RETURNS trigger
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
END $$;

CREATE OR REPLACE FUNCTION vemor_room_for_replayed() RETURNS trigger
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
END $$;


-- What a statement's rows brought or took, per holder, goes into the holders' counts; the holders
-- that grew are checked. Once per statement, from the counting triggers below.
CREATE OR REPLACE FUNCTION vemor_count_usage(holders text[], bytes bigint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    grown text[];
BEGIN
    WITH s AS (SELECT d.holder, sum(d.bytes)::bigint AS bytes FROM unnest(holders, bytes) AS d(holder, bytes)
        GROUP BY d.holder),
    w AS (INSERT INTO vemor_usage AS u (holder, shard, bytes) SELECT s.holder, pg_backend_pid() % 16, s.bytes FROM s
        ON CONFLICT (holder, shard) DO UPDATE SET bytes = u.bytes + excluded.bytes)
    SELECT ARRAY(SELECT s.holder FROM s WHERE s.bytes > 0) INTO grown;
    -- What the rows brought is in the count now: the next statement weighs its rows against that,
    -- and what they charged to the login's ledger is kept once this commits.
    UPDATE vemor_brought b SET kept = b.kept + x.charged
    FROM (SELECT sum(r.charged) AS charged FROM vemor_room r WHERE r.pid = pg_backend_pid()) AS x
    WHERE b.login = session_user AND x.charged > 0;
    DELETE FROM vemor_room r WHERE r.pid = pg_backend_pid();
    PERFORM vemor_check_usage(grown);
END $$;

-- The counting triggers: each statement's rows over its transition tables (vemor_new, vemor_old).
CREATE OR REPLACE FUNCTION vemor_count_documents() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    holders text[];
    bytes bigint[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg(vemor_usage_holder(n.path)), array_agg(vemor_document_cost(n.path, n.body, c.btree, c.gin))
        INTO holders, bytes
        FROM vemor_new n LEFT JOIN vemor_collection_indexes c ON c.collection_id = n.collection_id;
    ELSIF TG_OP = 'UPDATE' THEN
        SELECT array_agg(d.holder), array_agg(d.bytes) INTO holders, bytes FROM (
            SELECT vemor_usage_holder(n.path) AS holder, vemor_document_cost(n.path, n.body, c.btree, c.gin) AS bytes
            FROM vemor_new n LEFT JOIN vemor_collection_indexes c ON c.collection_id = n.collection_id
            UNION ALL
            SELECT vemor_usage_holder(o.path), -vemor_document_cost(o.path, o.body, c.btree, c.gin)
            FROM vemor_old o LEFT JOIN vemor_collection_indexes c ON c.collection_id = o.collection_id) AS d;
    ELSE
        SELECT array_agg(vemor_usage_holder(o.path)), array_agg(-vemor_document_cost(o.path, o.body, c.btree, c.gin))
        INTO holders, bytes
        FROM vemor_old o LEFT JOIN vemor_collection_indexes c ON c.collection_id = o.collection_id;
        -- A heartbeat's maker is forgotten only once its bytes went back to him.
        DELETE FROM vemor_presence_makers m WHERE m.path IN (SELECT o.path FROM vemor_old o
            WHERE split_part(o.path, '/', 1) = 'presence');
    END IF;
    PERFORM vemor_count_usage(holders, bytes);
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION vemor_count_replayed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    holders text[];
    bytes bigint[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg('person/' || coalesce(n.uid, '')), array_agg(vemor_replayed_cost(n.client))
        INTO holders, bytes FROM vemor_new n;
    ELSIF TG_OP = 'UPDATE' THEN
        SELECT array_agg(d.holder), array_agg(d.bytes) INTO holders, bytes FROM (
            SELECT 'person/' || coalesce(n.uid, '') AS holder, vemor_replayed_cost(n.client) AS bytes FROM vemor_new n
            UNION ALL
            SELECT 'person/' || coalesce(o.uid, ''), -vemor_replayed_cost(o.client) FROM vemor_old o) AS d;
    ELSE
        SELECT array_agg('person/' || coalesce(o.uid, '')), array_agg(-vemor_replayed_cost(o.client))
        INTO holders, bytes FROM vemor_old o;
    END IF;
    PERFORM vemor_count_usage(holders, bytes);
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION vemor_count_search() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    holders text[];
    bytes bigint[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg(vemor_usage_holder(n.path)), array_agg(vemor_search_cost(n.path, n.text, n.grams))
        INTO holders, bytes FROM vemor_new n;
    ELSIF TG_OP = 'UPDATE' THEN
        SELECT array_agg(d.holder), array_agg(d.bytes) INTO holders, bytes FROM (
            SELECT vemor_usage_holder(n.path) AS holder, vemor_search_cost(n.path, n.text, n.grams) AS bytes
            FROM vemor_new n
            UNION ALL
            SELECT vemor_usage_holder(o.path), -vemor_search_cost(o.path, o.text, o.grams) FROM vemor_old o) AS d;
    ELSE
        SELECT array_agg(vemor_usage_holder(o.path)), array_agg(-vemor_search_cost(o.path, o.text, o.grams))
        INTO holders, bytes FROM vemor_old o;
    END IF;
    PERFORM vemor_count_usage(holders, bytes);
    RETURN NULL;
END $$;

-- Older setups made a counting function per table and event.
DROP FUNCTION IF EXISTS vemor_count_inserted(), vemor_count_updated(), vemor_count_deleted(),
    vemor_count_replayed_inserted(), vemor_count_replayed_updated(), vemor_count_replayed_deleted(),
    vemor_count_search_inserted(), vemor_count_search_updated(), vemor_count_search_deleted() CASCADE;

DROP TRIGGER IF EXISTS vemor_usage_insert ON docdb_documents;
DROP TRIGGER IF EXISTS vemor_usage_update ON docdb_documents;
DROP TRIGGER IF EXISTS vemor_usage_delete ON docdb_documents;
CREATE TRIGGER vemor_usage_insert AFTER INSERT ON docdb_documents REFERENCING NEW TABLE AS vemor_new
    FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_documents();
CREATE TRIGGER vemor_usage_update AFTER UPDATE ON docdb_documents
    REFERENCING OLD TABLE AS vemor_old NEW TABLE AS vemor_new FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_documents();
CREATE TRIGGER vemor_usage_delete AFTER DELETE ON docdb_documents REFERENCING OLD TABLE AS vemor_old
    FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_documents();

DROP TRIGGER IF EXISTS vemor_usage_insert ON docdb_replayed;
DROP TRIGGER IF EXISTS vemor_usage_update ON docdb_replayed;
DROP TRIGGER IF EXISTS vemor_usage_delete ON docdb_replayed;
CREATE TRIGGER vemor_usage_insert AFTER INSERT ON docdb_replayed REFERENCING NEW TABLE AS vemor_new
    FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_replayed();
CREATE TRIGGER vemor_usage_update AFTER UPDATE ON docdb_replayed
    REFERENCING OLD TABLE AS vemor_old NEW TABLE AS vemor_new FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_replayed();
CREATE TRIGGER vemor_usage_delete AFTER DELETE ON docdb_replayed REFERENCING OLD TABLE AS vemor_old
    FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_replayed();

DROP TRIGGER IF EXISTS vemor_usage_room ON docdb_documents;
CREATE TRIGGER vemor_usage_room BEFORE INSERT OR UPDATE ON docdb_documents
    FOR EACH ROW EXECUTE FUNCTION vemor_room_for_document();
DROP TRIGGER IF EXISTS vemor_usage_room ON docdb_replayed;
CREATE TRIGGER vemor_usage_room BEFORE INSERT OR UPDATE ON docdb_replayed
    FOR EACH ROW EXECUTE FUNCTION vemor_room_for_replayed();

-- The product search's entries, where the setup made the search.
DO $$ BEGIN
IF to_regclass('docdb_search') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS vemor_usage_insert ON docdb_search;
    DROP TRIGGER IF EXISTS vemor_usage_update ON docdb_search;
    DROP TRIGGER IF EXISTS vemor_usage_delete ON docdb_search;
    CREATE TRIGGER vemor_usage_insert AFTER INSERT ON docdb_search REFERENCING NEW TABLE AS vemor_new
        FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_search();
    CREATE TRIGGER vemor_usage_update AFTER UPDATE ON docdb_search
        REFERENCING OLD TABLE AS vemor_old NEW TABLE AS vemor_new FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_search();
    CREATE TRIGGER vemor_usage_delete AFTER DELETE ON docdb_search REFERENCING OLD TABLE AS vemor_old
        FOR EACH STATEMENT EXECUTE FUNCTION vemor_count_search();
END IF;
END $$;

-- The count starts from what is stored, and starts again whenever what a write costs was worked out
-- anew (a new program, other declared indexes): the writes meanwhile wait for it.
DO $$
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
        INSERT INTO vemor_usage (holder, shard, bytes)
        SELECT h.holder, 0, sum(h.bytes) FROM (
            SELECT vemor_usage_holder(d.path) AS holder, vemor_document_cost(d.path, d.body, c.btree, c.gin) AS bytes
            FROM docdb_documents d LEFT JOIN vemor_collection_indexes c ON c.collection_id = d.collection_id
            UNION ALL
            SELECT 'person/' || coalesce(r.uid, ''), vemor_replayed_cost(r.client) FROM docdb_replayed r) AS h
        GROUP BY h.holder;
        IF searched THEN
            INSERT INTO vemor_usage AS u (holder, shard, bytes)
            SELECT vemor_usage_holder(s.path), 0, sum(vemor_search_cost(s.path, s.text, s.grams))
            FROM docdb_search s GROUP BY 1
            ON CONFLICT (holder, shard) DO UPDATE SET bytes = u.bytes + excluded.bytes;
        END IF;
        INSERT INTO vemor_setup (name, value) VALUES ('usage counted as', counted)
        ON CONFLICT (name) DO UPDATE SET value = excluded.value;
    END IF;
END $$;
