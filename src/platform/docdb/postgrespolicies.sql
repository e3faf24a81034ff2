-- The row-level rules of the documents and of the markers of sent offline batches.

ALTER TABLE docdb_documents ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS vemor_read ON docdb_documents;
DROP POLICY IF EXISTS vemor_insert ON docdb_documents;
DROP POLICY IF EXISTS vemor_update ON docdb_documents;
DROP POLICY IF EXISTS vemor_delete ON docdb_documents;

-- Each policy asks for the bound person once per statement. The team's own records, nearly every
-- row read, pass by a plain comparison before the full check is called.
CREATE POLICY vemor_read ON docdb_documents FOR SELECT TO vemor_member USING (
    (split_part(path, '/', 1) NOT IN ('GLOBALS', 'USER', 'users', 'status', 'presence')
        AND split_part(path, '/', 3) <> 'PaymentSetting'
        AND split_part(path, '/', 2) = ANY ((SELECT vemor_my_teams())::text[]))
    OR vemor_may_read(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()), (SELECT vemor_team_mates())));

-- The payment provider's credentials: only the team's leader reads or writes them, so a member can
-- neither copy the private key nor swap in other credentials.
DROP POLICY IF EXISTS vemor_payment_setting ON docdb_documents;
CREATE POLICY vemor_payment_setting ON docdb_documents TO vemor_member USING (
    split_part(path, '/', 1) = 'TEAM' AND split_part(path, '/', 3) = 'PaymentSetting'
    AND split_part(path, '/', 2) = ANY ((SELECT vemor_led_teams())::text[]))
WITH CHECK (split_part(path, '/', 1) = 'TEAM' AND split_part(path, '/', 3) = 'PaymentSetting'
    AND split_part(path, '/', 2) = ANY ((SELECT vemor_led_teams())::text[]));

-- A leader also sees the records that still name the team, to take a removed member off.
DROP POLICY IF EXISTS vemor_read_led ON docdb_documents;
CREATE POLICY vemor_read_led ON docdb_documents FOR SELECT TO vemor_member USING (
    parent = 'USER' AND data ->> 'teamId' = ANY ((SELECT vemor_led_teams())::text[]));

-- A new team lists its maker alone, as its leader.
CREATE POLICY vemor_insert ON docdb_documents FOR INSERT TO vemor_member WITH CHECK (
    vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))
    OR (parent = 'TEAM' AND data -> 'member' = jsonb_build_array((SELECT vemor_uid()))
        AND data ->> 'teamLeader' = (SELECT vemor_uid())));

-- A leader also updates a team mate's record (its team and role; the guard checks which).
CREATE POLICY vemor_update ON docdb_documents FOR UPDATE TO vemor_member
USING (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))
    OR (parent = 'USER' AND split_part(path, '/', 2) = ANY ((SELECT vemor_team_mates())::text[]))
    OR (parent = 'USER' AND data ->> 'teamId' = ANY ((SELECT vemor_led_teams())::text[])))
WITH CHECK (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams()))
    OR (parent = 'USER' AND split_part(path, '/', 2) = ANY ((SELECT vemor_team_mates())::text[]))
    OR (parent = 'USER' AND coalesce(data ->> 'teamId', '') = ''));

CREATE POLICY vemor_delete ON docdb_documents FOR DELETE TO vemor_member
USING (vemor_may_write(path, (SELECT vemor_uid()), (SELECT vemor_my_teams())));

-- Deletions under the rules go through here: a member holds no right to delete from a table, which
-- would be the right to lock it whole against every team. The same rows as the policies let a
-- member delete; the owner and an administrator pass as before.
CREATE OR REPLACE FUNCTION docdb_delete(p text) RETURNS void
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
END $$;

-- A batch's documents as its copy read them, locked in path order for the rest of the transaction.
-- Under these rules a row the member may read but not change is left out of a locking read: that
-- is the rules' refusal, not a change since the read, which trying again never mends.
CREATE OR REPLACE FUNCTION docdb_lock_unchanged(p text[], digests text[]) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, public, pg_temp AS $fn$
DECLARE
    locked text[];
    same bigint;
    kept text;
BEGIN
    SELECT coalesce(array_agg(l.path), '{}'), count(*) FILTER (WHERE e.digest = md5(l.body))
    INTO locked, same
    FROM (SELECT d.path, d.body FROM docdb_documents d WHERE d.path = ANY (p) ORDER BY d.path FOR UPDATE) AS l
    JOIN unnest(p, digests) AS e(p, digest) ON e.p = l.path COLLATE "C";
    IF same < cardinality(p) THEN
        SELECT d.path INTO kept FROM docdb_documents d
        WHERE d.path = ANY (p) AND NOT d.path = ANY (locked) LIMIT 1;
        IF kept IS NOT NULL THEN
            RAISE EXCEPTION 'the server''s access rules refuse the change of %', left(kept, 200)
                USING ERRCODE = '42501';
        END IF;
        RAISE EXCEPTION 'documents changed since they were read' USING ERRCODE = '40001';
    END IF;
END $fn$;

-- The markers of sent offline batches: each person's own.
ALTER TABLE docdb_replayed ADD COLUMN IF NOT EXISTS uid text DEFAULT vemor_uid();
ALTER TABLE docdb_replayed ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS vemor_own ON docdb_replayed;
CREATE POLICY vemor_own ON docdb_replayed TO vemor_member USING (uid = (SELECT vemor_uid()))
WITH CHECK (uid = (SELECT vemor_uid()));

-- A copy forgets the markers of its batches (all of them, or those before the sequence "below").
CREATE OR REPLACE FUNCTION vemor_forget_replayed(client text, below bigint) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    DELETE FROM docdb_replayed r WHERE r.client = $1 AND ($2 IS NULL OR r.sequence < $2) AND r.uid = vemor_uid()
$$;
