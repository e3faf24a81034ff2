-- Privileges: nothing by default, then exactly what a member and the shared login need.

REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO vemor_member;

-- No table-level UPDATE or DELETE: PostgreSQL lets whoever holds either lock the table in every
-- mode, and one member would stall every team. INSERT and SELECT take only modes that stop no
-- writer; a write changes the data alone, a deletion goes through docdb_delete().
REVOKE ALL ON docdb_documents, docdb_replayed, docdb_meta FROM vemor_member;
GRANT SELECT, INSERT ON docdb_documents TO vemor_member;
GRANT UPDATE (data) ON docdb_documents TO vemor_member;
GRANT SELECT ON docdb_meta TO vemor_member;
GRANT SELECT, INSERT ON docdb_replayed TO vemor_member;
GRANT EXECUTE ON FUNCTION vemor_bind(text, text), vemor_unbind(), vemor_uid(), vemor_my_teams(),
    vemor_led_teams(), vemor_team_mates(), vemor_binding(), vemor_find_teamless(text),
    vemor_my_member_key(), vemor_renew_member_key(), vemor_may_read(text, text, text[], text[]),
    vemor_may_write(text, text, text[]), docdb_sort_key(jsonb), docdb_update(text, jsonb),
    docdb_update_all(text[], jsonb[]), docdb_lock_unchanged(text[], text[]),
    docdb_delete(text), docdb_fits(jsonb, text), docdb_spaces(jsonb), vemor_forget_replayed(text, bigint)
    TO vemor_member;

-- A signed-in copy's account calls speak for its session; whatever a copy stalls on, it has the
-- server end what is over its limits, and it looks after the notification queue every few seconds.
GRANT EXECUTE ON FUNCTION vemor_auth_restore(text, text), vemor_auth_sign_out(text, text),
    vemor_auth_change_password(text, text, text, bigint, text), vemor_auth_delete_account(text, text),
    vemor_auth_issue_token(text, text, text, bigint, bigint), vemor_end_stalling(),
    vemor_end_queue_holders() TO vemor_member;

-- The shared login: the sign-up, sign-in and reset functions and nothing else, no table and no
-- other function of ours.
REVOKE EXECUTE ON FUNCTION vemor_auth_salt(text, text),
    vemor_auth_sign_up(text, text, text, text, bigint, text, text, text, text), vemor_auth_signed_in(text),
    vemor_auth_request_reset(text, text, bigint), vemor_auth_reset_settings(text, text),
    vemor_auth_try_reset(text, text, text, text, text, text), vemor_auth_reset_done(text) FROM vemor_member;
GRANT USAGE ON SCHEMA public TO vemor_gate;
GRANT EXECUTE ON FUNCTION vemor_auth_salt(text, text),
    vemor_auth_sign_up(text, text, text, text, bigint, text, text, text, text),
    vemor_auth_try_sign_in(text, text, text, text, text, text, bigint, text, text), vemor_auth_signed_in(text),
    vemor_auth_restore(text, text), vemor_auth_request_reset(text, text, bigint),
    vemor_auth_reset_settings(text, text), vemor_auth_try_reset(text, text, text, text, text, text),
    vemor_auth_reset_done(text) TO vemor_gate;

-- No temporary tables for members: they would grow without a bound, and the owner's own functions
-- could be shadowed by them.
DO $$ BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO %I', current_database(), current_user);
END $$;

-- Member keys live on the server now: the keys older copies wrote into the records (derived from
-- the uid) are taken out, so none of them finds anybody any more.
UPDATE docdb_documents SET data = data || '{"bindKey": ""}'::jsonb
WHERE parent = 'USER' AND coalesce(data ->> 'bindKey', '') <> '';

-- The product search kept by the server: a member's write keeps it through the trigger, which runs
-- as the owner; a member reads only the entries of documents it may read.
DO $$ BEGIN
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
END $$;
