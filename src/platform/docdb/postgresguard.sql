-- The guard of the documents: what the policies cannot say row by row. A member's write of a
-- team's or a person's own record is checked for its shape whatever the stored shape was before, so
-- no detour through another type passes a check meant for one.

-- A document's place follows from its path, which holds whole segments in pairs: the
-- rules select teams and collections by these columns.
DO $$ BEGIN
IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'docdb_documents_place') THEN
    ALTER TABLE docdb_documents ADD CONSTRAINT docdb_documents_place CHECK (
        path ~ '^[^/]+/[^/]+(/[^/]+/[^/]+)*$'
        AND parent = regexp_replace(path, '/[^/]*$', '')
        AND collection_id = regexp_replace(parent, '^.*/', '')) NOT VALID;
END IF;
END $$;

-- Rows written before the constraint are checked too; one that breaks it stays (and is
-- reported) rather than stopping the setup.
DO $$ BEGIN
    ALTER TABLE docdb_documents VALIDATE CONSTRAINT docdb_documents_place;
EXCEPTION WHEN check_violation THEN
    RAISE WARNING 'documents whose path does not match their parent or collection are kept as they are';
END $$;

-- Why a member may not store "new" as a team's record (NULL when it may). A value that
-- changes must have its own type; the member list must always be a list of person ids.
CREATE OR REPLACE FUNCTION vemor_team_refusal(old jsonb, new jsonb, team text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF jsonb_typeof(new) IS DISTINCT FROM 'object' THEN
        RETURN 'a team is an object';
    END IF;
    IF jsonb_typeof(new -> 'member') IS DISTINCT FROM 'array' THEN
        RETURN 'a team''s members are a list of person ids';
    END IF;
    IF EXISTS (SELECT 1 FROM jsonb_array_elements(new -> 'member') AS m(v) WHERE jsonb_typeof(m.v) <> 'string') THEN
        RETURN 'a team''s members are a list of person ids';
    END IF;
    IF new -> 'id' IS DISTINCT FROM old -> 'id' AND new -> 'id' IS DISTINCT FROM to_jsonb(team) THEN
        RETURN 'a team''s id is the id of its path';
    END IF;
    IF new -> 'teamLeader' IS DISTINCT FROM old -> 'teamLeader' AND (jsonb_typeof(new -> 'teamLeader') IS DISTINCT FROM 'string'
            OR NOT (new -> 'member') ? (new ->> 'teamLeader')) THEN
        RETURN 'a team''s leader is one of its members';
    END IF;
    IF new -> 'teamName' IS DISTINCT FROM old -> 'teamName' AND jsonb_typeof(new -> 'teamName') IS DISTINCT FROM 'string' THEN
        RETURN 'a team''s name is a text';
    END IF;
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION vemor_person_refusal(old jsonb, new jsonb, person text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF jsonb_typeof(new) IS DISTINCT FROM 'object' THEN
        RETURN 'a person''s record is an object';
    END IF;
    IF new -> 'id' IS DISTINCT FROM old -> 'id' AND new -> 'id' IS DISTINCT FROM to_jsonb(person) THEN
        RETURN 'a person''s id is the id of their record';
    END IF;
    IF new -> 'teamId' IS DISTINCT FROM old -> 'teamId' AND new -> 'teamId' IS NOT NULL
            AND jsonb_typeof(new -> 'teamId') <> 'string' THEN
        RETURN 'a person''s team is a team id';
    END IF;
    IF new -> 'role' IS DISTINCT FROM old -> 'role' AND new -> 'role' IS NOT NULL
            AND jsonb_typeof(new -> 'role') <> 'string' THEN
        RETURN 'a person''s role is a text';
    END IF;
    RETURN NULL;
END $$;

-- Who may change a team's members, leader or name, who joins a team, a person's team and
-- role, and whose a copy's heartbeat is.
CREATE OR REPLACE FUNCTION vemor_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    me text;
    p text := coalesce(NEW.path, OLD.path);
    root text := split_part(p, '/', 1);
    owner_of text := split_part(p, '/', 2);
    whole boolean := split_part(p, '/', 3) = '';
    was jsonb := CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE OLD.data END;
    refuse text;
    joined text;
    maker text;
BEGIN
    -- Nearly every write is of a team's own records, which the policies judge alone. A document
    -- never moves: a moved team record would be a team dissolved by anyone.
    IF NOT (root IN ('TEAM', 'USER') AND whole) AND root <> 'presence'
        AND (TG_OP <> 'UPDATE' OR NEW.path = OLD.path) THEN
        RETURN coalesce(NEW, OLD);
    END IF;
    -- A superuser (an administrator) passes by the rules, as row-level security lets them.
    IF NOT pg_has_role(session_user, 'vemor_member', 'MEMBER')
        OR (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user) THEN
        RETURN coalesce(NEW, OLD);
    END IF;
    IF TG_OP = 'UPDATE' AND NEW.path IS DISTINCT FROM OLD.path THEN
        RAISE EXCEPTION 'a document keeps its path' USING ERRCODE = '42501';
    END IF;
    me := vemor_uid();
    IF root = 'TEAM' AND whole THEN
        IF TG_OP = 'DELETE' THEN
            IF OLD.data ->> 'teamLeader' IS DISTINCT FROM me THEN
                refuse := 'only the team leader dissolves the team';
            END IF;
        ELSE
            refuse := vemor_team_refusal(was, NEW.data, owner_of);
        END IF;
        IF refuse IS NULL AND TG_OP = 'INSERT' AND (NEW.data -> 'member' IS DISTINCT FROM jsonb_build_array(me)
                OR NEW.data ->> 'teamLeader' IS DISTINCT FROM me) THEN
            refuse := 'a new team lists its maker alone, as its leader';
        ELSIF refuse IS NULL AND TG_OP = 'INSERT' THEN
            PERFORM vemor_widen_login(me);
        ELSIF refuse IS NULL AND TG_OP = 'UPDATE' AND OLD.data ->> 'teamLeader' IS DISTINCT FROM me
            AND (OLD.data -> 'teamLeader' IS DISTINCT FROM NEW.data -> 'teamLeader'
                OR OLD.data -> 'teamName' IS DISTINCT FROM NEW.data -> 'teamName'
                -- Leaving (an account's deletion) takes the person off the list, nobody else.
                OR (OLD.data -> 'member' IS DISTINCT FROM NEW.data -> 'member'
                    AND NEW.data -> 'member' IS DISTINCT FROM vemor_member_ids(OLD.data) - me)) THEN
            refuse := 'only the team leader changes the members, the leader or the name';
        ELSIF refuse IS NULL AND TG_OP = 'UPDATE' AND OLD.data ->> 'teamLeader' IS DISTINCT FROM me
            AND (vemor_settings_changed(OLD.data -> 'preference', NEW.data -> 'preference',
                    '{lastUsedRate,shippingStatus}', '{fashionSeason,qrcodePayment}')
                OR vemor_settings_changed(OLD.data -> 'invoiceSetting', NEW.data -> 'invoiceSetting',
                    '{}', '{receiptTerm}')) THEN
            refuse := 'only the team leader changes the team''s settings';
        ELSIF refuse IS NULL AND TG_OP = 'UPDATE' THEN
            -- Whoever the list gains joins by their own act: the leader was shown their member key.
            FOR joined IN SELECT x FROM jsonb_array_elements_text(NEW.data -> 'member') AS x
                    WHERE NOT vemor_member_ids(OLD.data) ? x LOOP
                IF NOT EXISTS (SELECT 1 FROM vemor_invitations i WHERE i.team = owner_of AND i.uid = joined
                        AND i.made_at > now() - interval '1 day') THEN
                    refuse := 'a person joins only through the member key they showed';
                    EXIT;
                END IF;
                -- Used once: the key that brought them in is theirs no more.
                DELETE FROM vemor_invitations i WHERE i.uid = joined;
                UPDATE vemor_member_keys k SET key = replace(gen_random_uuid()::text, '-', '') WHERE k.uid = joined;
                PERFORM vemor_widen_login(joined);
            END LOOP;
        END IF;
    ELSIF root = 'USER' AND whole THEN
        IF TG_OP <> 'DELETE' THEN
            refuse := vemor_person_refusal(was, NEW.data, owner_of);
            -- The member key is kept by the server, never in the record others may read.
            IF coalesce(NEW.data ->> 'bindKey', '') <> '' THEN
                NEW.data := NEW.data || '{"bindKey": ""}'::jsonb;
            END IF;
        END IF;
        IF refuse IS NOT NULL THEN
            NULL;
        ELSIF owner_of = me THEN
            IF coalesce(NEW.data ->> 'teamId', '') IS DISTINCT FROM coalesce(OLD.data ->> 'teamId', '')
                AND coalesce(NEW.data ->> 'teamId', '') <> ''
                AND NOT (NEW.data ->> 'teamId') = ANY (vemor_my_teams()) THEN
                refuse := 'a person joins only a team that lists them';
            ELSIF coalesce(NEW.data ->> 'role', '') IS DISTINCT FROM coalesce(OLD.data ->> 'role', '')
                AND coalesce(NEW.data ->> 'role', '') <> ''
                AND NOT coalesce(NEW.data ->> 'teamId', '') = ANY (vemor_led_teams()) THEN
                refuse := 'the role is set by the team leader';
            END IF;
        ELSIF TG_OP <> 'UPDATE' OR (OLD.data - 'teamId' - 'role' - 'bindKey') IS DISTINCT FROM (NEW.data - 'teamId' - 'role' - 'bindKey') THEN
            refuse := 'another person''s record';
        ELSIF NOT ((OLD.data ->> 'teamId') = ANY (vemor_led_teams()) AND coalesce(NEW.data ->> 'teamId', '') = '')
            AND NOT ((NEW.data ->> 'teamId') = ANY (vemor_led_teams()) AND EXISTS (SELECT 1 FROM docdb_documents t
                WHERE t.path = 'TEAM/' || (NEW.data ->> 'teamId') AND vemor_member_ids(t.data) ? owner_of)) THEN
            refuse := 'only the team leader adds or removes members';
        END IF;
    ELSIF root = 'presence' THEN
        -- A copy's heartbeat is its person's: others only clear one that has run out.
        SELECT m.uid INTO maker FROM vemor_presence_makers m WHERE m.path = p;
        IF TG_OP = 'INSERT' THEN
            IF maker IS NOT NULL AND maker <> me THEN
                refuse := 'another person''s presence';
            ELSE
                INSERT INTO vemor_presence_makers AS m (path, uid) VALUES (p, me)
                ON CONFLICT (path) DO UPDATE SET uid = excluded.uid;
            END IF;
        ELSIF maker IS DISTINCT FROM me AND maker IS NOT NULL AND NOT (TG_OP = 'DELETE'
                AND jsonb_typeof(OLD.data -> 'expiresAt') = 'number'
                AND (OLD.data ->> 'expiresAt')::numeric < extract(epoch FROM now())) THEN
            refuse := 'another person''s presence';
        END IF;
    END IF;
    IF refuse IS NOT NULL THEN
        RAISE EXCEPTION '%', refuse USING ERRCODE = '42501';
    END IF;
    RETURN coalesce(NEW, OLD);
END $$;

DROP TRIGGER IF EXISTS vemor_guard ON docdb_documents;
CREATE TRIGGER vemor_guard BEFORE INSERT OR UPDATE OR DELETE ON docdb_documents
    FOR EACH ROW EXECUTE FUNCTION vemor_guard();
