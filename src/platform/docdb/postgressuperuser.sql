-- What the access rules need that only a superuser can give. Run it as a superuser on the team's
-- database once the role the setup runs as owns it, and again after upgrading PostgreSQL or the
-- program; it asks nothing and may run again at any time:
--
--     runuser -u postgres -- psql -v ON_ERROR_STOP=1 -d vemor -f - < postgressuperuser.sql
--
-- The program's setup checks that it ran (and runs it itself when it runs as a superuser). It gives
-- the database's owner, whoever that is, what follows; what it takes from everyone else holds on this
-- database only.

SET client_min_messages = warning;

-- Refuses every command that changes the database's tables or functions to anyone but the owner,
-- before PostgreSQL takes a lock for it: PostgreSQL takes the lock of a rule or a trigger on a table
-- before it checks the right, and everyone's reads and writes queue behind a lock asked for.
CREATE OR REPLACE FUNCTION vemor_refuse_ddl() RETURNS event_trigger
LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF NOT pg_has_role(current_user, (SELECT d.datdba FROM pg_database d WHERE d.datname = current_database()), 'MEMBER') THEN
        RAISE EXCEPTION 'only the owner of the database changes its tables and functions' USING ERRCODE = '42501';
    END IF;
END $$;
DROP EVENT TRIGGER IF EXISTS vemor_no_ddl;
CREATE EVENT TRIGGER vemor_no_ddl ON ddl_command_start EXECUTE FUNCTION vemor_refuse_ddl();

-- Whether a login's password is still the one the setup gave it: only a superuser reads the
-- catalogue's passwords, and the owner puts the server key back only when it changed.
CREATE OR REPLACE FUNCTION vemor_password_is(login name, verifier text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
RETURN EXISTS (SELECT 1 FROM pg_authid a WHERE a.rolname = login AND NOT a.rolsuper AND a.rolpassword = verifier);
REVOKE ALL ON FUNCTION vemor_password_is(name, text) FROM PUBLIC;

DO $$
DECLARE
    owner text := (SELECT r.rolname FROM pg_database d JOIN pg_roles r ON r.oid = d.datdba
        WHERE d.datname = current_database());
    f regprocedure;
BEGIN
    -- The owner bounds every login's temporary files, sees every session, ends and cancels those
    -- that hold up others, and asks whether the shared login still has its key.
    EXECUTE format('GRANT SET ON PARAMETER temp_file_limit TO %I', owner);
    EXECUTE format('GRANT pg_signal_backend, pg_read_all_stats TO %I', owner);
    EXECUTE format('GRANT EXECUTE ON FUNCTION vemor_password_is(name, text) TO %I', owner);
    -- Nobody else ends or cancels anyone's statements.
    REVOKE EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint), pg_cancel_backend(integer) FROM PUBLIC;
    EXECUTE format('GRANT EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint), pg_cancel_backend(integer) TO %I',
        owner);
    -- Advisory locks are the owner's alone: a key anyone may take is a key anyone may hold against
    -- the program's own, and each lock taken at the session's level stays in the server's shared
    -- lock table, which a few thousand fill for every new connection.
    FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
            WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname ~ '^pg_(try_)?advisory_' LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, owner);
    END LOOP;
    -- Large objects land on disk outside every table the rules count: nobody makes or fills one.
    FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
            WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname IN ('lo_create', 'lo_creat',
                'lo_from_bytea', 'lo_import', 'lo_put', 'lowrite', 'lo_truncate', 'lo_truncate64') LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
    END LOOP;
END $$;

-- What anyone kept as large objects before this ran: the program keeps none.
DO $$
DECLARE
    removed bigint;
BEGIN
    SELECT count(lo_unlink(m.oid)) INTO removed FROM pg_largeobject_metadata m JOIN pg_roles r ON r.oid = m.lomowner
    WHERE NOT r.rolsuper AND m.lomowner <> (SELECT d.datdba FROM pg_database d WHERE d.datname = current_database());
    IF removed > 0 THEN
        RAISE WARNING 'removed % large object(s) that logins other than the owner kept', removed;
    END IF;
END $$;

-- The comparisons the program's queries use reveal nothing of their arguments but their result (no
-- error depends on a value), yet PostgreSQL does not say so. Under row-level security only such
-- functions may run before the policy, so without this no index serves a member's query on a
-- document field, nor the product search's token index. Run again after upgrading PostgreSQL.
ALTER FUNCTION pg_catalog.jsonb_extract_path(jsonb, text[]) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_extract_path_text(jsonb, text[]) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_typeof(jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_eq(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_ne(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_lt(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_le(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_gt(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_ge(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.jsonb_cmp(jsonb, jsonb) LEAKPROOF;
ALTER FUNCTION pg_catalog.arraycontains(anyarray, anyarray) LEAKPROOF;
