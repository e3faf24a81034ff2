-- The accounts' side of the access rules: sign-up, sign-in, sessions, resets, the login role of
-- each person and the member key a person shows to join a team. Every function here that a member's
-- or the shared login may call checks its arguments first and answers a bad one with a plain
-- "invalid argument", never with a message naming the server's tables.

-- Wrong guesses at a session secret, per session and per connection, and failed sign-ins per
-- address, account and place. A failure also costs the guesser a pause, which a rolled-back
-- transaction cannot take back. A key quiet for a day is forgotten.
CREATE TABLE IF NOT EXISTS vemor_guesses (
    key text PRIMARY KEY,
    failures integer NOT NULL DEFAULT 0,
    locked_until timestamptz);
ALTER TABLE vemor_guesses ADD COLUMN IF NOT EXISTS since timestamptz NOT NULL DEFAULT now();
ALTER TABLE vemor_guesses ADD COLUMN IF NOT EXISTS last_at timestamptz NOT NULL DEFAULT now();
CREATE INDEX IF NOT EXISTS vemor_guesses_last ON vemor_guesses (last_at);

-- Where a caller connects from: its address (an IPv6 network, which one machine may spread
-- over), or this machine's socket.
CREATE OR REPLACE FUNCTION vemor_client_place() RETURNS text
LANGUAGE sql STABLE RETURN coalesce(CASE WHEN family(inet_client_addr()) = 6
    THEN host(network(set_masklen(inet_client_addr(), 64))) || '/64' ELSE host(inet_client_addr()) END, 'local');

-- Takes the rows of the keys in one order for every caller: tries on one account wait for each
-- other, so the counts hold under parallel calls, and never for each other in a circle. A try
-- held up past the server's limits ends the session that holds it up.
CREATE OR REPLACE FUNCTION vemor_guess_hold(keys text[]) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    k text;
    attempt integer;
BEGIN
    FOR k IN SELECT DISTINCT x COLLATE "C" FROM unnest(keys) AS x ORDER BY 1 LOOP
        FOR attempt IN 1..4 LOOP
            BEGIN
                INSERT INTO vemor_guesses AS g (key) VALUES (k) ON CONFLICT (key) DO UPDATE SET failures = g.failures;
                EXIT;
            EXCEPTION WHEN lock_not_available THEN
                IF attempt = 4 THEN
                    RAISE;
                END IF;
                PERFORM vemor_end_stalling();
            END;
        END LOOP;
    END LOOP;
END $$;

CREATE OR REPLACE FUNCTION vemor_guess_locked(what text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM vemor_guesses g WHERE g.key = what AND g.locked_until > clock_timestamp())
$$;

-- After five failures a key waits, longer after each further one, up to a quarter of an hour.
-- An account's failures from anywhere ("anywhere:") are counted per hour: thirty of them
-- lock it until that hour ends, however many more come meanwhile.
CREATE OR REPLACE FUNCTION vemor_guess_failed(what text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    hourly boolean := what LIKE 'anywhere:%';
BEGIN
    INSERT INTO vemor_guesses AS g (key, failures, since, last_at)
    VALUES (what, 1, clock_timestamp(), clock_timestamp())
    ON CONFLICT (key) DO UPDATE SET
        failures = CASE WHEN hourly AND g.since < clock_timestamp() - interval '1 hour' THEN 1 ELSE g.failures + 1 END,
        since = CASE WHEN hourly AND g.since < clock_timestamp() - interval '1 hour' THEN clock_timestamp() ELSE g.since END,
        last_at = clock_timestamp();
    UPDATE vemor_guesses g SET locked_until = CASE WHEN hourly THEN g.since + interval '1 hour'
        ELSE clock_timestamp() + least(interval '30 seconds' * power(2, least(g.failures - 5, 6)), interval '15 minutes') END
    WHERE g.key = what AND g.failures >= CASE WHEN hourly THEN 30 ELSE 5 END;
END $$;

-- Failures and sign-in outcomes nobody asks for any more; rows another caller holds are left.
CREATE OR REPLACE FUNCTION vemor_forget_old_tries() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    DELETE FROM vemor_guesses g WHERE g.key IN (SELECT o.key FROM vemor_guesses o
        WHERE o.last_at < clock_timestamp() - interval '1 day' AND coalesce(o.locked_until, '-infinity') < clock_timestamp()
        LIMIT 200 FOR UPDATE SKIP LOCKED);
    DELETE FROM vemor_auth_outcomes a WHERE a.ticket IN (SELECT o.ticket FROM vemor_auth_outcomes o
        WHERE o.made_at < now() - interval '10 minutes' LIMIT 200 FOR UPDATE SKIP LOCKED);
END $$;

-- A text argument a caller may not leave out nor make longer than the server expects.
CREATE OR REPLACE FUNCTION vemor_arg(value text, longest integer) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF value IS NULL OR length(value) > longest THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    RETURN value;
END $$;

CREATE OR REPLACE FUNCTION vemor_arg(value bigint) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF value IS NULL THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    RETURN value;
END $$;

-- The person a session speaks for when the secret is right; nobody (and a counted failure)
-- when it is not. Refused while too many wrong guesses lock the session or the connection.
CREATE OR REPLACE FUNCTION vemor_session_owner(session_id text, secret text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
    connection text := 'connection:' || pg_backend_pid() || ':' || coalesce((SELECT a.backend_start::text
        FROM pg_stat_activity a WHERE a.pid = pg_backend_pid()), '');
BEGIN
    PERFORM vemor_arg(session_id, 128), vemor_arg(secret, 256);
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
END $$;

-- The person a signed-in copy's call speaks for, checked as above, once the caller keeps the time
-- limits every copy sets.
CREATE OR REPLACE FUNCTION vemor_session_person(session_id text, secret text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM vemor_check_time_limits();
    RETURN vemor_session_owner(session_id, secret);
END $$;

-- The account an address names: an older row keyed by the lower-cased address first.
CREATE OR REPLACE FUNCTION vemor_auth_find(email_key text, older_key text)
RETURNS SETOF vemor_auth_accounts
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT a.* FROM vemor_auth_accounts a WHERE a.email_key IN ($1, $2)
    ORDER BY a.email_key = $2 DESC LIMIT 1
$$;

CREATE OR REPLACE FUNCTION vemor_auth_is_hash(hash text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT hash ~ '^\$argon2id\$v=19\$m=[0-9]+,t=[0-9]+,p=[0-9]+\$[A-Za-z0-9+/]+\$[A-Za-z0-9+/]+$'
$$;

-- What keeps the answers for unknown addresses steady without telling them apart.
CREATE TABLE IF NOT EXISTS vemor_server_key (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    key text NOT NULL);
INSERT INTO vemor_server_key (key)
VALUES (replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', ''))
ON CONFLICT DO NOTHING;

-- What a copy needs to hash a typed password as the account's own hash was made: its
-- parameters and salt, never the hash. An unknown address gets settings of the same shape,
-- the same at every call, so the answer does not tell which addresses have accounts.
CREATE OR REPLACE FUNCTION vemor_auth_salt(email_key text, older_key text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    known text;
    costs text;
BEGIN
    -- A sign-in starts here: whoever holds the shared login's connections past their limits goes.
    PERFORM vemor_check_time_limits();
    PERFORM vemor_end_stalling();
    PERFORM vemor_arg(email_key, 320), vemor_arg(older_key, 320);
    SELECT regexp_replace(a.password_hash, '\$[^$]*$', '') INTO known FROM vemor_auth_find($1, $2) a
    WHERE vemor_auth_is_hash(a.password_hash);
    IF known IS NOT NULL THEN
        RETURN known;
    END IF;
    SELECT substring(a.password_hash FROM '^\$argon2id\$v=19\$m=[0-9]+,t=[0-9]+,p=[0-9]+') INTO costs
    FROM vemor_auth_accounts a WHERE vemor_auth_is_hash(a.password_hash) ORDER BY a.created_at DESC LIMIT 1;
    RETURN coalesce(costs, '$argon2id$v=19$m=65536,t=2,p=1') || '$'
        || rtrim(encode(substring(sha256(convert_to((SELECT k.key FROM vemor_server_key k) || '/salt/' || email_key,
            'UTF8')) FROM 1 FOR 16), 'base64'), '=');
END $$;

-- The login role of each person: made at sign-up (or by the administrator's setup for an
-- older account), a member of vemor_member, its password known to the server only as the
-- SCRAM verifier the copy sent. The secret behind it follows from the password's hash
-- (loginSecret()); the server stores none, and a copy keeps it only in its keychain, with the
-- session it restores.
CREATE TABLE IF NOT EXISTS vemor_logins (
    uid text PRIMARY KEY,
    role text NOT NULL UNIQUE);

CREATE OR REPLACE FUNCTION vemor_login_secret(password_hash text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT encode(sha256(convert_to('vemor-login' || chr(10) || password_hash, 'UTF8')), 'hex')
$$;

-- How many connections one person's login may hold at once: a few copies of the program, and
-- one copy's two (its documents and its account calls) until the person is on a team.
DROP FUNCTION IF EXISTS vemor_person_connections();

CREATE OR REPLACE FUNCTION vemor_person_connections(account text) RETURNS integer
LANGUAGE sql STABLE RETURN CASE WHEN vemor_on_a_team(account) THEN 4 ELSE 2 END;

-- Gives a person who joined or made a team the connections of one.
CREATE OR REPLACE FUNCTION vemor_widen_login(account text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    made text;
BEGIN
    SELECT l.role INTO made FROM vemor_logins l JOIN pg_roles r ON r.rolname = l.role
    WHERE l.uid = account AND r.rolconnlimit BETWEEN 0 AND 3;
    IF made IS NOT NULL THEN
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT 4', made);
    END IF;
END $$;

CREATE OR REPLACE FUNCTION vemor_is_verifier(verifier text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT verifier ~ '^SCRAM-SHA-256\$[0-9]{1,7}:[A-Za-z0-9+/=]{1,64}\$[A-Za-z0-9+/=]{1,64}:[A-Za-z0-9+/=]{1,64}$'
$$;

-- Makes the person's login role when there is none, or gives it the verifier as its password.
CREATE OR REPLACE FUNCTION vemor_ensure_login(account text, verifier text, renew boolean) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    made text;
BEGIN
    IF NOT coalesce(vemor_is_verifier(verifier), false) THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    SELECT l.role INTO made FROM vemor_logins l WHERE l.uid = account;
    IF made IS NOT NULL AND EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = made) THEN
        IF renew THEN
            EXECUTE format('ALTER ROLE %I PASSWORD %L', made, verifier);
        END IF;
        RETURN made;
    END IF;
    made := coalesce(made, 'vemor_p_' || left(replace(gen_random_uuid()::text, '-', ''), 24));
    -- A person's connections are few (a copy holds one), so one person cannot take the server's;
    -- their statements, idle transactions and sorts' temporary files are bounded on the server as
    -- well (the administrator lets the owner bound the files).
    EXECUTE format('CREATE ROLE %I LOGIN INHERIT CONNECTION LIMIT %s IN ROLE vemor_member PASSWORD %L',
        made, vemor_person_connections(account), verifier);
    PERFORM vemor_keep_login_defaults(made);
    INSERT INTO vemor_logins (uid, role) VALUES (account, made)
    ON CONFLICT (uid) DO UPDATE SET role = excluded.role;
    PERFORM vemor_make_ledger(made);
    RETURN made;
END $$;

CREATE OR REPLACE FUNCTION vemor_drop_login(account text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    made text;
BEGIN
    DELETE FROM vemor_logins l WHERE l.uid = account RETURNING l.role INTO made;
    IF made IS NULL THEN
        RETURN;
    END IF;
    EXECUTE format('DROP SEQUENCE IF EXISTS public.%I', made || '_brought');
    DELETE FROM vemor_brought b WHERE b.login = made;
    IF NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = made) THEN
        RETURN;
    END IF;
    BEGIN
        EXECUTE format('DROP ROLE %I', made);
    EXCEPTION WHEN OTHERS THEN
        EXECUTE format('ALTER ROLE %I NOLOGIN PASSWORD NULL', made);
    END;
END $$;

-- The ledgers of the logins made before there were any (vemor_make_room()).
SELECT vemor_make_ledger(l.role) FROM vemor_logins l JOIN pg_roles r ON r.rolname = l.role
WHERE vemor_ledger(l.role) IS NULL;

-- The network a place belongs to, as one holder of addresses has it: an IPv4 address, an
-- IPv6 /48 (what a provider hands one customer at most), or this machine.
CREATE OR REPLACE FUNCTION vemor_place_network(place text) RETURNS text
LANGUAGE sql IMMUTABLE RETURN CASE WHEN place LIKE '%:%'
    THEN host(network(set_masklen(split_part(place, '/', 1)::inet, 48))) || '/48' ELSE place END;

-- Sign-ups per day from one place and on the whole server, each up to the administrator's
-- ceiling (vemor_limits). Counted with the account, so a refused or rolled-back sign-up
-- makes nothing and counts nothing. The server's ceiling bounds how fast accounts and their
-- logins pile up when someone signs up from many places; so that using it up locks nobody
-- out for the day, the first sign-up of the day from a network nobody signed up from that
-- day goes through past it: a person a team wants joins from their own.
CREATE TABLE IF NOT EXISTS vemor_sign_ups (
    key text PRIMARY KEY,
    day date NOT NULL,
    made integer NOT NULL);

CREATE OR REPLACE FUNCTION vemor_count_sign_up() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    today date := (now() AT TIME ZONE 'UTC')::date;
    place text := vemor_client_place();
    k text;
    made integer;
    counted jsonb := '{}';
    attempt integer;
BEGIN
    FOR k IN SELECT x FROM unnest(ARRAY['address:' || place, 'network:' || vemor_place_network(place), 'server']) AS x
            ORDER BY x COLLATE "C" LOOP
        FOR attempt IN 1..4 LOOP
            BEGIN
                INSERT INTO vemor_sign_ups AS s (key, day, made) VALUES (k, today, 1)
                ON CONFLICT (key) DO UPDATE SET made = CASE WHEN s.day = today THEN s.made + 1 ELSE 1 END, day = today
                RETURNING s.made INTO made;
                EXIT;
            EXCEPTION WHEN lock_not_available THEN
                IF attempt = 4 THEN
                    RAISE;
                END IF;
                PERFORM vemor_end_stalling();
            END;
        END LOOP;
        counted := counted || jsonb_build_object(split_part(k, ':', 1), made);
    END LOOP;
    IF (counted ->> 'address')::int > (SELECT l.value FROM vemor_limits l WHERE l.name = 'sign-ups per address per day')
        OR ((counted ->> 'server')::int > (SELECT l.value FROM vemor_limits l WHERE l.name = 'sign-ups per day')
            AND (counted ->> 'network')::int > 1) THEN
        RAISE EXCEPTION 'too many sign-ups today' USING ERRCODE = '53400';
    END IF;
    -- The counts of other days count nothing any more.
    DELETE FROM vemor_sign_ups s WHERE s.key IN (SELECT o.key FROM vemor_sign_ups o WHERE o.day < today
        LIMIT 50 FOR UPDATE SKIP LOCKED);
END $$;

-- A new account with its first session and its login role. A uid that records or teams still
-- name is refused, so nobody inherits a deleted person's place.
DROP FUNCTION IF EXISTS vemor_auth_sign_up(text, text, text, text, bigint, text, text, text);

CREATE OR REPLACE FUNCTION vemor_auth_sign_up(new_uid text, email text, email_key text,
    password_hash text, created_at bigint, session_id text, secret_hash text, secret_sha256 text, verifier text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM vemor_check_time_limits();
    PERFORM vemor_end_stalling();
    PERFORM vemor_arg(email, 320), vemor_arg(email_key, 320), vemor_arg(session_id, 128),
        vemor_arg(secret_hash, 256), vemor_arg(created_at);
    IF NOT coalesce(vemor_auth_is_hash(password_hash), false) OR coalesce(new_uid, '') !~ '^[A-Za-z0-9]{20,64}$'
        OR length(secret_sha256) IS DISTINCT FROM 64 THEN
        RAISE EXCEPTION 'not an account' USING ERRCODE = '22023';
    END IF;
    IF EXISTS (SELECT 1 FROM docdb_documents d WHERE d.path = 'USER/' || new_uid)
        OR EXISTS (SELECT 1 FROM docdb_documents t WHERE t.parent = 'TEAM' AND t.data -> 'member' ? new_uid) THEN
        RAISE EXCEPTION 'the uid is taken' USING ERRCODE = '23505';
    END IF;
    PERFORM vemor_count_sign_up();
    BEGIN
        INSERT INTO vemor_auth_accounts (uid, email, email_key, password_hash, created_at, password_changed_at)
        VALUES (new_uid, email, email_key, password_hash, created_at, created_at);
        INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)
        VALUES (session_id, new_uid, secret_hash, created_at, secret_sha256);
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'the address is taken' USING ERRCODE = '23505';
    END;
    RETURN vemor_ensure_login(new_uid, verifier, true);
END $$;

-- Signing in takes two calls, each its own transaction. The first counts the attempt as a
-- failure and notes whether the password was right where no member can read it; the second,
-- only once the first has committed, tells the outcome and takes the count back when it was
-- right. So nothing can be learnt of a guess before its count is kept: rolling the first call
-- back undoes the count and the answer alike, and the first call does the same work whatever
-- the password. Tries of one account wait for each other. Failures are counted per address,
-- per account and per place a try comes from (its network address), and per account from
-- anywhere: after five from one place the address and the account wait a growing while there,
-- whatever copy, connection or spelling of the address asks; thirty in an hour from anywhere
-- lock the account until that hour ends. A try from a computer the account signed in from
-- before (its copy's device proof) is counted on its own, so a stranger's failures never lock
-- a person out of their own computers.
DROP FUNCTION IF EXISTS vemor_auth_sign_in(text, text, text, text, text, text, bigint);
DROP FUNCTION IF EXISTS vemor_auth_sign_in(text, text, text, text, text, text, bigint, text);
DROP FUNCTION IF EXISTS vemor_auth_try_sign_in(text, text, text, text, text, text, bigint, text);
CREATE TABLE IF NOT EXISTS vemor_auth_outcomes (
    ticket text PRIMARY KEY,
    ok boolean NOT NULL,
    uid text,
    keys text[] NOT NULL,
    secret_hash text,
    secret_sha256 text,
    created_at bigint,
    password_hash text,
    verifier text,
    code_hash text,
    made_in xid8 NOT NULL DEFAULT pg_current_xact_id(),
    made_at timestamptz NOT NULL DEFAULT now());
ALTER TABLE vemor_auth_outcomes ADD COLUMN IF NOT EXISTS device text;

-- The computers (their copies' device proofs) each account signed in from: a stranger's
-- failures elsewhere never lock a person out of those.
CREATE TABLE IF NOT EXISTS vemor_known_devices (
    uid text NOT NULL,
    device text NOT NULL,
    seen_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (uid, device));

-- The outcome of an attempt whose transaction has ended (one still open is this caller's own).
CREATE OR REPLACE FUNCTION vemor_auth_take_outcome(ticket text) RETURNS vemor_auth_outcomes
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    found vemor_auth_outcomes;
BEGIN
    PERFORM vemor_arg(ticket, 128);
    DELETE FROM vemor_auth_outcomes o WHERE o.ticket = vemor_auth_take_outcome.ticket
        AND o.made_in IS DISTINCT FROM pg_current_xact_id_if_assigned()
    RETURNING o.* INTO found;
    RETURN found;
END $$;

CREATE OR REPLACE FUNCTION vemor_auth_try_sign_in(email_key text, older_key text, attempt text,
    session_id text, secret_hash text, secret_sha256 text, created_at bigint, verifier text, device text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account vemor_auth_accounts;
    place text := vemor_client_place();
    whom text;
    keys text[];
    k text;
BEGIN
    PERFORM vemor_check_time_limits();
    PERFORM vemor_arg(email_key, 320), vemor_arg(older_key, 320), vemor_arg(attempt, 512),
        vemor_arg(session_id, 128), vemor_arg(secret_hash, 256), vemor_arg(secret_sha256, 64),
        vemor_arg(created_at), vemor_arg(verifier, 512), vemor_arg(device, 64);
    IF length(secret_sha256) <> 64 THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    -- An unknown address is counted under a key of its own, so known and unknown ones cost alike.
    whom := coalesce(account.uid, 'none:' || older_key);
    IF device <> '' AND EXISTS (SELECT 1 FROM vemor_known_devices d
            WHERE d.uid = account.uid AND d.device = vemor_auth_try_sign_in.device) THEN
        keys := ARRAY['device:' || account.uid || ':' || device];
    ELSE
        keys := ARRAY['sign-in:' || email_key || '@' || place, 'sign-in:' || older_key || '@' || place,
            'account:' || whom || '@' || place, 'anywhere:' || whom];
    END IF;
    PERFORM vemor_guess_hold(keys);
    FOREACH k IN ARRAY keys LOOP
        IF vemor_guess_locked(k) THEN
            RAISE EXCEPTION 'too many failed sign-ins; try again later' USING ERRCODE = '53400';
        END IF;
    END LOOP;
    FOREACH k IN ARRAY ARRAY(SELECT DISTINCT x FROM unnest(keys) AS x) LOOP
        PERFORM vemor_guess_failed(k);
    END LOOP;
    PERFORM vemor_forget_old_tries();
    BEGIN
        INSERT INTO vemor_auth_outcomes (ticket, ok, uid, keys, secret_hash, secret_sha256, created_at, verifier, device)
        VALUES (session_id, account.uid IS NOT NULL AND attempt = account.password_hash, account.uid, keys,
            secret_hash, secret_sha256, created_at, verifier, nullif(device, ''));
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END;
END $$;

-- The second call: the uid, the address and the login role with a new session when the
-- password was right; nulls when it was not (or the attempt is unknown or not committed).
-- An account keeps its fifty newest sessions and its twenty most recent computers.
CREATE OR REPLACE FUNCTION vemor_auth_signed_in(session_id text)
RETURNS TABLE (uid text, email text, login text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    outcome vemor_auth_outcomes;
    account vemor_auth_accounts;
BEGIN
    PERFORM vemor_check_time_limits();
    outcome := vemor_auth_take_outcome(session_id);
    SELECT * INTO account FROM vemor_auth_accounts a WHERE a.uid = outcome.uid;
    IF outcome.ok IS NOT TRUE OR account.uid IS NULL THEN
        RETURN QUERY SELECT NULL::text, NULL::text, NULL::text;
        RETURN;
    END IF;
    PERFORM vemor_guess_hold(outcome.keys);
    DELETE FROM vemor_guesses g WHERE g.key = ANY (outcome.keys);
    BEGIN
        INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)
        VALUES (outcome.ticket, account.uid, outcome.secret_hash, outcome.created_at, outcome.secret_sha256);
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account.uid AND s.id NOT IN (SELECT n.id
        FROM vemor_auth_sessions n WHERE n.uid = account.uid ORDER BY n.created_at DESC, n.id LIMIT 50);
    IF outcome.device IS NOT NULL THEN
        INSERT INTO vemor_known_devices AS d (uid, device) VALUES (account.uid, outcome.device)
        ON CONFLICT ON CONSTRAINT vemor_known_devices_pkey DO UPDATE SET seen_at = now();
        DELETE FROM vemor_known_devices d WHERE d.uid = account.uid AND d.device NOT IN (SELECT n.device
            FROM vemor_known_devices n WHERE n.uid = account.uid ORDER BY n.seen_at DESC LIMIT 20);
    END IF;
    RETURN QUERY SELECT account.uid, account.email, vemor_ensure_login(account.uid, outcome.verifier, false);
END $$;

-- The person of a kept session with their login role and its secret; no row when the
-- session has ended or its account is gone.
DROP FUNCTION IF EXISTS vemor_auth_restore(text, text);

CREATE OR REPLACE FUNCTION vemor_auth_restore(session_id text, secret text)
RETURNS TABLE (uid text, email text, login text, login_secret text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
BEGIN
    -- A copy starts here: whoever holds the shared login's connections past their limits goes.
    PERFORM vemor_check_time_limits();
    PERFORM vemor_end_stalling();
    account := vemor_session_owner(session_id, secret);
    IF account IS NOT NULL AND NOT EXISTS (SELECT 1 FROM vemor_auth_accounts a WHERE a.uid = account) THEN
        DELETE FROM vemor_auth_sessions s WHERE s.id = session_id;
    END IF;
    RETURN QUERY SELECT a.uid, a.email, l.role, vemor_login_secret(a.password_hash)
    FROM vemor_auth_accounts a LEFT JOIN vemor_logins l ON l.uid = a.uid WHERE a.uid = account;
END $$;

CREATE OR REPLACE FUNCTION vemor_auth_sign_out(session_id text, secret text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    IF vemor_session_person(session_id, secret) IS NOT NULL THEN
        DELETE FROM vemor_auth_sessions s WHERE s.id = session_id;
    END IF;
END $$;

-- A new password ends the account's other sessions and every ID token, and gives the login
-- role the verifier of the new password's secret.
DROP FUNCTION IF EXISTS vemor_auth_change_password(text, text, text, bigint);

CREATE OR REPLACE FUNCTION vemor_auth_change_password(session_id text, secret text,
    password_hash text, changed_at bigint, verifier text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
BEGIN
    account := vemor_session_person(session_id, secret);
    IF account IS NULL THEN
        RETURN false;
    END IF;
    IF NOT coalesce(vemor_auth_is_hash(password_hash), false) OR NOT coalesce(vemor_is_verifier(verifier), false)
        OR changed_at IS NULL THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    UPDATE vemor_auth_accounts a SET password_hash = vemor_auth_change_password.password_hash,
        password_changed_at = changed_at WHERE a.uid = account;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account AND s.id <> session_id;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account;
    PERFORM vemor_ensure_login(account, verifier, true);
    RETURN true;
END $$;

CREATE OR REPLACE FUNCTION vemor_auth_delete_account(session_id text, secret text)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
BEGIN
    account := vemor_session_person(session_id, secret);
    IF account IS NULL THEN
        RETURN false;
    END IF;
    -- A member may not change a team's list: the account leaves its teams and its record goes here.
    UPDATE docdb_documents t SET data = jsonb_set(t.data, '{member}', (t.data -> 'member') - account)
    WHERE t.parent = 'TEAM' AND jsonb_typeof(t.data -> 'member') = 'array' AND t.data -> 'member' ? account;
    DELETE FROM docdb_documents u WHERE u.path = 'USER/' || account;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = account;
    DELETE FROM vemor_auth_reset_codes c WHERE c.uid = account;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account;
    DELETE FROM vemor_member_keys k WHERE k.uid = account;
    DELETE FROM vemor_auth_accounts a WHERE a.uid = account;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    PERFORM vemor_drop_login(account);
    RETURN true;
END $$;

CREATE OR REPLACE FUNCTION vemor_auth_issue_token(session_id text, secret text,
    token_hash text, expires_at bigint, issued_at bigint)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account text;
BEGIN
    account := vemor_session_person(session_id, secret);
    IF account IS NULL THEN
        RETURN false;
    END IF;
    IF length(token_hash) IS DISTINCT FROM 64 OR expires_at IS NULL OR issued_at IS NULL THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    DELETE FROM vemor_auth_id_tokens t WHERE t.expires_at <= issued_at;
    BEGIN
        INSERT INTO vemor_auth_id_tokens (token_hash, uid, expires_at) VALUES (token_hash, account, expires_at);
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END;
    -- A copy needs one at a time; an account keeps its twenty newest.
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = account AND t.token_hash NOT IN (SELECT n.token_hash
        FROM vemor_auth_id_tokens n WHERE n.uid = account ORDER BY n.expires_at DESC LIMIT 20);
    RETURN true;
END $$;

-- A reset asked for from a copy. No copy ever sees a code: the administrator's mailer (run
-- as the owner) makes the codes and mails them. An unknown address is answered alike.
CREATE TABLE IF NOT EXISTS vemor_auth_reset_requests (
    uid text PRIMARY KEY,
    requested_at bigint NOT NULL);

CREATE OR REPLACE FUNCTION vemor_auth_request_reset(email_key text, older_key text, asked_at bigint)
RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    account vemor_auth_accounts;
BEGIN
    PERFORM vemor_check_time_limits();
    PERFORM vemor_end_stalling();
    PERFORM vemor_arg(email_key, 320), vemor_arg(older_key, 320), vemor_arg(asked_at);
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    IF account.uid IS NOT NULL THEN
        INSERT INTO vemor_auth_reset_requests AS r (uid, requested_at) VALUES (account.uid, asked_at)
        ON CONFLICT (uid) DO UPDATE SET requested_at = excluded.requested_at;
    END IF;
    RETURN true;
END $$;

-- The hash settings of the address's pending code (none without one); every address reads
-- as known, so the answer tells nothing of accounts.
CREATE OR REPLACE FUNCTION vemor_auth_reset_settings(email_key text, older_key text)
RETURNS TABLE (known boolean, settings text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM vemor_check_time_limits();
    PERFORM vemor_end_stalling();
    PERFORM vemor_arg(email_key, 320), vemor_arg(older_key, 320);
    RETURN QUERY SELECT true, (SELECT regexp_replace(c.code_hash, '\$[^$]*$', '')
        FROM vemor_auth_reset_codes c WHERE c.uid = a.uid AND vemor_auth_is_hash(c.code_hash))
    FROM (SELECT 1) one LEFT JOIN vemor_auth_find($1, $2) a ON true;
END $$;

-- A code is tried as a password is (above): the first call counts the try and notes whether
-- the code was right; the second, once the first has committed, sets the new password,
-- ending every session and ID token. Expiry and the number of tries are the server's alone:
-- no caller can run a code out early.
DROP FUNCTION IF EXISTS vemor_auth_confirm_reset(text, text, text, text, bigint, integer);
DROP FUNCTION IF EXISTS vemor_auth_confirm_reset(text, text, text, text, text);

CREATE OR REPLACE FUNCTION vemor_auth_try_reset(email_key text, older_key text, attempt text,
    password_hash text, verifier text, ticket text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
SET lock_timeout = '10s' AS $$
DECLARE
    account vemor_auth_accounts;
    code vemor_auth_reset_codes;
    moment bigint := extract(epoch FROM clock_timestamp())::bigint;
BEGIN
    PERFORM vemor_check_time_limits();
    PERFORM vemor_arg(email_key, 320), vemor_arg(older_key, 320), vemor_arg(attempt, 512),
        vemor_arg(password_hash, 512), vemor_arg(verifier, 512), vemor_arg(ticket, 128);
    IF NOT coalesce(vemor_auth_is_hash(password_hash), false) OR NOT coalesce(vemor_is_verifier(verifier), false) THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END IF;
    SELECT * INTO account FROM vemor_auth_find(email_key, older_key);
    SELECT * INTO code FROM vemor_auth_reset_codes c WHERE c.uid = account.uid FOR UPDATE;
    IF code.uid IS NOT NULL AND (code.expires_at <= moment OR code.failed_tries >= 5) THEN
        DELETE FROM vemor_auth_reset_codes c WHERE c.uid = account.uid;
        code := NULL;
    END IF;
    UPDATE vemor_auth_reset_codes c SET failed_tries = c.failed_tries + 1 WHERE c.uid = code.uid;
    PERFORM vemor_forget_old_tries();
    BEGIN
        INSERT INTO vemor_auth_outcomes (ticket, ok, uid, keys, password_hash, verifier, code_hash)
        VALUES (ticket, code.uid IS NOT NULL AND attempt = code.code_hash, code.uid, '{}', password_hash,
            verifier, code.code_hash);
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'invalid argument' USING ERRCODE = '22023';
    END;
END $$;

CREATE OR REPLACE FUNCTION vemor_auth_reset_done(ticket text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    outcome vemor_auth_outcomes;
    moment bigint := extract(epoch FROM clock_timestamp())::bigint;
BEGIN
    PERFORM vemor_check_time_limits();
    outcome := vemor_auth_take_outcome(ticket);
    -- The code that was right must still be the pending one.
    IF outcome.ok IS NOT TRUE OR NOT EXISTS (SELECT 1 FROM vemor_auth_reset_codes c
            WHERE c.uid = outcome.uid AND c.code_hash = outcome.code_hash) THEN
        RETURN false;
    END IF;
    DELETE FROM vemor_auth_reset_codes c WHERE c.uid = outcome.uid;
    UPDATE vemor_auth_accounts a SET password_hash = outcome.password_hash, password_changed_at = moment
    WHERE a.uid = outcome.uid;
    DELETE FROM vemor_auth_sessions s WHERE s.uid = outcome.uid;
    DELETE FROM vemor_auth_id_tokens t WHERE t.uid = outcome.uid;
    PERFORM vemor_ensure_login(outcome.uid, outcome.verifier, true);
    RETURN true;
END $$;

-- The member key: a secret of the person, random, kept here and shown only to the person
-- (vemor_my_member_key()); a leader who is shown it may add that person to the team they
-- lead. Using it renews it, and the person may renew it at any time.
CREATE TABLE IF NOT EXISTS vemor_member_keys (
    uid text PRIMARY KEY,
    key text NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS vemor_invitations (
    team text NOT NULL,
    uid text NOT NULL,
    made_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (team, uid));

CREATE OR REPLACE FUNCTION vemor_renew_member_key() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    me text := vemor_uid();
    made text := replace(gen_random_uuid()::text, '-', '');
BEGIN
    IF me IS NULL THEN
        RETURN NULL;
    END IF;
    INSERT INTO vemor_member_keys AS k (uid, key) VALUES (me, made)
    ON CONFLICT (uid) DO UPDATE SET key = excluded.key;
    DELETE FROM vemor_invitations i WHERE i.uid = me;
    RETURN made;
END $$;

CREATE OR REPLACE FUNCTION vemor_my_member_key() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    found text;
BEGIN
    SELECT k.key INTO found FROM vemor_member_keys k WHERE k.uid = vemor_uid();
    RETURN coalesce(found, vemor_renew_member_key());
END $$;

-- A leader adding a person by the member key they show cannot read that person's record yet.
-- Only for a leader and an exact key of a person without a team; only what the team page
-- shows of them. The leader's teams may then list that person, once.
DROP FUNCTION IF EXISTS vemor_find_teamless(text);

CREATE OR REPLACE FUNCTION vemor_find_teamless(member_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    led text[] := vemor_led_teams();
    person text;
    shown jsonb;
BEGIN
    IF member_key IS NULL OR length(member_key) > 128 OR member_key = '' OR cardinality(led) = 0 THEN
        RETURN NULL;
    END IF;
    SELECT k.uid INTO person FROM vemor_member_keys k WHERE k.key = member_key;
    SELECT jsonb_strip_nulls(jsonb_build_object('id', split_part(u.path, '/', 2),
        'name', u.data -> 'name', 'email', u.data -> 'email', 'avatar', u.data -> 'avatar',
        'role', u.data -> 'role', 'bindKey', to_jsonb(member_key), 'teamId', u.data -> 'teamId'))
    INTO shown FROM docdb_documents u
    WHERE u.path = 'USER/' || person AND u.data -> 'teamId' = '""';
    IF shown IS NULL THEN
        RETURN NULL;
    END IF;
    INSERT INTO vemor_invitations (team, uid) SELECT t, person FROM unnest(led) AS t
    ON CONFLICT (team, uid) DO UPDATE SET made_at = now();
    RETURN shown;
END $$;

