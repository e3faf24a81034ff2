-- Change announcements: LISTEN needs no privilege, so what keeps a copy from hearing of other
-- teams' documents is that it cannot name their channels. Each team, each team's leadership and
-- each person has a channel whose name is derived from a key only the owner reads, handed out by
-- the server only to connections bound to someone who may read what the channel announces.

CREATE TABLE IF NOT EXISTS vemor_channel_key (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    key text NOT NULL);
INSERT INTO vemor_channel_key (key)
VALUES (replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', ''))
ON CONFLICT DO NOTHING;

-- How often a scope's channel was renamed; a scope never renamed has no row.
CREATE TABLE IF NOT EXISTS vemor_channel_renewals (
    scope text PRIMARY KEY,
    generation bigint NOT NULL);
REVOKE ALL ON vemor_channel_key, vemor_channel_renewals FROM PUBLIC;

-- The name of a scope's channel ("team:ID", "lead:ID", "user:UID", "signed-in"). Cut short,
-- the hash gives nothing to extend, and without the key no other name follows from it.
CREATE OR REPLACE FUNCTION vemor_channel(scope text) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    name text;
BEGIN
    -- PL/pgSQL keeps the plan; the trigger calls this for every row written.
    SELECT 'vemor_' || left(encode(sha256(convert_to(k.key || '/' || vemor_channel.scope || '/'
        || coalesce(r.generation, 0), 'UTF8')), 'hex'), 40)
    INTO name FROM vemor_channel_key k LEFT JOIN vemor_channel_renewals r ON r.scope = vemor_channel.scope;
    RETURN name;
END $$;

CREATE OR REPLACE FUNCTION vemor_renew_channel(scope text) RETURNS void
LANGUAGE sql VOLATILE SET search_path = pg_catalog, public, pg_temp AS $$
    INSERT INTO vemor_channel_renewals AS r (scope, generation) VALUES ($1, 1)
    ON CONFLICT (scope) DO UPDATE SET generation = r.generation + 1
$$;

-- What the bound person may hear: their own records, the presence of copies, each team whose
-- member list holds them, and the leadership of the teams they lead. Nothing for nobody.
CREATE OR REPLACE FUNCTION vemor_listen_channels() RETURNS SETOF text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
    WITH me AS (SELECT vemor_uid() AS uid)
    SELECT DISTINCT vemor_channel(s.scope) FROM me, LATERAL (
        SELECT 'user:' || me.uid
        UNION ALL SELECT 'signed-in'
        UNION ALL SELECT 'team:' || m.team FROM vemor_team_members m WHERE m.uid = me.uid
        UNION ALL SELECT 'lead:' || m.team FROM vemor_team_members m
            JOIN docdb_documents t ON t.path = 'TEAM/' || m.team
            WHERE m.uid = me.uid AND t.data ->> 'teamLeader' = me.uid
    ) AS s(scope)
    WHERE me.uid IS NOT NULL
$$;

-- Announces a changed document on the channels of those the read policies let read it. A
-- person's whole record also goes to the leaders of the team it names, who read it to take
-- a removed member off.
CREATE OR REPLACE FUNCTION vemor_announce() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    p text := coalesce(NEW.path, OLD.path);
    head text := split_part(p, '/', 1);
    owner_of text := split_part(p, '/', 2);
    whole boolean := split_part(p, '/', 3) = '';
    scopes text[];
    before text[] := '{}';
    after text[] := '{}';
    person text;
    scope text;
BEGIN
    IF head = 'GLOBALS' THEN
        PERFORM pg_notify('docdb_changes', p);
        RETURN NULL;
    ELSIF head = 'presence' THEN
        scopes := ARRAY['signed-in'];
    ELSIF head IN ('USER', 'users', 'status') THEN
        scopes := ARRAY['user:' || owner_of];
        IF head <> 'USER' OR whole THEN
            scopes := scopes || ARRAY(SELECT 'team:' || m.team FROM vemor_team_members m WHERE m.uid = owner_of);
        END IF;
        IF head = 'USER' AND whole THEN
            scopes := scopes || ARRAY(SELECT DISTINCT 'lead:' || x
                FROM unnest(ARRAY[OLD.data ->> 'teamId', NEW.data ->> 'teamId']) AS x WHERE coalesce(x, '') <> '');
        END IF;
    ELSE
        scopes := ARRAY['team:' || owner_of];
    END IF;
    IF head = 'TEAM' AND whole THEN
        IF jsonb_typeof(OLD.data -> 'member') = 'array' THEN
            before := ARRAY(SELECT e FROM jsonb_array_elements_text(OLD.data -> 'member') AS e WHERE e <> '');
        END IF;
        IF jsonb_typeof(NEW.data -> 'member') = 'array' THEN
            after := ARRAY(SELECT e FROM jsonb_array_elements_text(NEW.data -> 'member') AS e WHERE e <> '');
        END IF;
        -- Who joins or leaves changes who reads their record; their copies learn of the team.
        FOR person IN SELECT x FROM unnest(before) AS x WHERE NOT x = ANY (after)
                UNION SELECT x FROM unnest(after) AS x WHERE NOT x = ANY (before) LOOP
            PERFORM pg_notify(vemor_channel('team:' || owner_of), 'USER/' || person);
            PERFORM pg_notify(vemor_channel('user:' || person), p);
        END LOOP;
    END IF;
    FOREACH scope IN ARRAY scopes LOOP
        PERFORM pg_notify(vemor_channel(scope), p);
    END LOOP;
    -- Renamed after this last word on the old name: whoever left hears nothing more.
    IF head = 'TEAM' AND whole THEN
        IF EXISTS (SELECT 1 FROM unnest(before) AS x WHERE NOT x = ANY (after)) THEN
            PERFORM vemor_renew_channel('team:' || owner_of);
        END IF;
        IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.data -> 'teamLeader' IS DISTINCT FROM NEW.data -> 'teamLeader') THEN
            PERFORM vemor_renew_channel('lead:' || owner_of);
        END IF;
    END IF;
    RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS vemor_announce ON docdb_documents;
CREATE TRIGGER vemor_announce AFTER INSERT OR UPDATE OR DELETE ON docdb_documents
    FOR EACH ROW EXECUTE FUNCTION vemor_announce();
REVOKE ALL ON FUNCTION vemor_channel(text), vemor_renew_channel(text), vemor_listen_channels(),
    vemor_announce() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vemor_listen_channels() TO vemor_member;

