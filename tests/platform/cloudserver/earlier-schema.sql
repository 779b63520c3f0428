-- The schema of a Nimo sync server. Run it once per database as the database's owner (it
-- can be run again to update the functions):
--     psql -v ON_ERROR_STOP=1 -d nimo -f scripts/cloud-schema.sql
-- Every account is a login role in the group role nimo_account (scripts/cloud-add-account).
-- The tables belong to the owner; accounts reach them only as row-level security allows, and
-- change shares and participants only through the functions below, which check the caller.
-- Permissions: 2 read-only, 3 read-write. Item status: 0 done, 10 not allowed, 11 not found.

SET client_min_messages = warning;

BEGIN;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'nimo_account') THEN
        CREATE ROLE nimo_account NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS nimo;
REVOKE ALL ON SCHEMA nimo FROM PUBLIC;
GRANT USAGE ON SCHEMA nimo TO nimo_account;

CREATE TABLE IF NOT EXISTS nimo.zones (
    owner text NOT NULL,
    zone text NOT NULL,
    PRIMARY KEY (owner, zone)
);

CREATE TABLE IF NOT EXISTS nimo.participants (
    owner text NOT NULL,
    zone text NOT NULL,
    member text NOT NULL,
    permission smallint NOT NULL CHECK (permission IN (2, 3)),
    accepted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, zone, member),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS participants_member ON nimo.participants (member);

CREATE SEQUENCE IF NOT EXISTS nimo.change_seq;

CREATE TABLE IF NOT EXISTS nimo.records (
    owner text NOT NULL,
    zone text NOT NULL,
    name text NOT NULL,
    type text NOT NULL,
    fields jsonb NOT NULL DEFAULT '{}',
    tag bigint NOT NULL DEFAULT 0,
    device text,
    modified timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (owner, zone, name),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);

-- The latest change of each record, by sequence number: what a device that last saw a given
-- number has to fetch.
CREATE TABLE IF NOT EXISTS nimo.changes (
    seq bigint PRIMARY KEY,
    owner text NOT NULL,
    zone text NOT NULL,
    name text NOT NULL,
    deleted boolean NOT NULL,
    device text
);
CREATE INDEX IF NOT EXISTS changes_zone ON nimo.changes (owner, zone, seq);
CREATE UNIQUE INDEX IF NOT EXISTS changes_record ON nimo.changes (owner, zone, name);

-- Pictures, by content hash, fetched only when a device needs them.
CREATE TABLE IF NOT EXISTS nimo.assets (
    owner text NOT NULL,
    zone text NOT NULL,
    hash text NOT NULL,
    data bytea NOT NULL,
    PRIMARY KEY (owner, zone, hash),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);

-- Invitation links: only a digest of the token is kept.
CREATE TABLE IF NOT EXISTS nimo.invitations (
    digest text PRIMARY KEY,
    owner text NOT NULL,
    zone text NOT NULL,
    permission smallint NOT NULL CHECK (permission IN (2, 3)),
    single_use boolean NOT NULL,
    used boolean NOT NULL DEFAULT false,
    revoked boolean NOT NULL DEFAULT false,
    created timestamptz NOT NULL DEFAULT now(),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);

-- What the signed-in account may do in a zone: 0 nothing, 2 read, 3 read and write.
CREATE OR REPLACE FUNCTION nimo.access(p_owner text, p_zone text) RETURNS smallint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT CASE WHEN p_owner = session_user THEN 3::smallint
                ELSE coalesce((SELECT permission FROM nimo.participants
                               WHERE owner = p_owner AND zone = p_zone AND member = session_user AND accepted), 0)::smallint
           END
$$;

-- Wakes the listening connections of everyone who reads the zone.
CREATE OR REPLACE FUNCTION nimo.notify_zone(p_owner text, p_zone text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT pg_notify('nimo_' || r.oid, '')
    FROM pg_roles r
    WHERE r.rolname = p_owner
       OR r.rolname IN (SELECT member FROM nimo.participants WHERE owner = p_owner AND zone = p_zone AND accepted)
$$;

-- Writers of one zone take their sequence numbers one transaction at a time, so that within a
-- zone the numbers follow the order of the commits: a device that has read up to a number
-- never misses a change committed later with a smaller one.
CREATE OR REPLACE FUNCTION nimo.next_change(p_owner text, p_zone text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(p_owner || '/' || p_zone, 0));
    RETURN nextval('nimo.change_seq');
END
$$;

CREATE OR REPLACE FUNCTION nimo.stamp() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    NEW.tag := nimo.next_change(NEW.owner, NEW.zone);
    NEW.device := current_setting('nimo.device', true);
    NEW.modified := now();
    RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION nimo.log_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    r nimo.records;
    s bigint;
BEGIN
    IF TG_OP = 'DELETE' THEN
        r := OLD;
        s := nimo.next_change(OLD.owner, OLD.zone);
    ELSE
        r := NEW;
        s := NEW.tag;
    END IF;
    INSERT INTO nimo.changes (seq, owner, zone, name, deleted, device)
    VALUES (s, r.owner, r.zone, r.name, TG_OP = 'DELETE', current_setting('nimo.device', true))
    ON CONFLICT (owner, zone, name) DO UPDATE SET seq = EXCLUDED.seq, deleted = EXCLUDED.deleted, device = EXCLUDED.device;
    PERFORM nimo.notify_zone(r.owner, r.zone);
    -- A share that ends takes its participants and invitations along, after they were told.
    IF TG_OP = 'DELETE' AND OLD.name = 'cloud.zoneshare' THEN
        DELETE FROM nimo.participants WHERE owner = OLD.owner AND zone = OLD.zone;
        DELETE FROM nimo.invitations WHERE owner = OLD.owner AND zone = OLD.zone;
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS stamp ON nimo.records;
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON nimo.records FOR EACH ROW EXECUTE FUNCTION nimo.stamp();
DROP TRIGGER IF EXISTS log_change ON nimo.records;
CREATE TRIGGER log_change AFTER INSERT OR UPDATE OR DELETE ON nimo.records FOR EACH ROW EXECUTE FUNCTION nimo.log_change();

-- Row-level security: the owner sees and changes their zones; an accepted participant sees
-- the zone and, with read-write permission, changes its records but never its share.
ALTER TABLE nimo.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.participants ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.assets ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.invitations ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS zones_read ON nimo.zones;
CREATE POLICY zones_read ON nimo.zones FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS zones_add ON nimo.zones;
CREATE POLICY zones_add ON nimo.zones FOR INSERT WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS zones_remove ON nimo.zones;
CREATE POLICY zones_remove ON nimo.zones FOR DELETE USING (owner = session_user);

DROP POLICY IF EXISTS participants_read ON nimo.participants;
CREATE POLICY participants_read ON nimo.participants FOR SELECT
    USING (member = session_user OR nimo.access(owner, zone) >= 2);

DROP POLICY IF EXISTS records_read ON nimo.records;
CREATE POLICY records_read ON nimo.records FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS records_add ON nimo.records;
CREATE POLICY records_add ON nimo.records FOR INSERT
    WITH CHECK (nimo.access(owner, zone) = 3 AND (name <> 'cloud.zoneshare' OR owner = session_user));
DROP POLICY IF EXISTS records_change ON nimo.records;
CREATE POLICY records_change ON nimo.records FOR UPDATE
    USING (nimo.access(owner, zone) = 3 AND (name <> 'cloud.zoneshare' OR owner = session_user))
    WITH CHECK (nimo.access(owner, zone) = 3 AND (name <> 'cloud.zoneshare' OR owner = session_user));
DROP POLICY IF EXISTS records_remove ON nimo.records;
CREATE POLICY records_remove ON nimo.records FOR DELETE
    USING (nimo.access(owner, zone) = 3 AND (name <> 'cloud.zoneshare' OR owner = session_user));

DROP POLICY IF EXISTS changes_read ON nimo.changes;
CREATE POLICY changes_read ON nimo.changes FOR SELECT USING (nimo.access(owner, zone) >= 2);

DROP POLICY IF EXISTS assets_read ON nimo.assets;
CREATE POLICY assets_read ON nimo.assets FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS assets_add ON nimo.assets;
CREATE POLICY assets_add ON nimo.assets FOR INSERT WITH CHECK (nimo.access(owner, zone) = 3);

REVOKE ALL ON ALL TABLES IN SCHEMA nimo FROM PUBLIC;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA nimo FROM PUBLIC;
GRANT SELECT, INSERT, DELETE ON nimo.zones TO nimo_account;
GRANT SELECT ON nimo.participants, nimo.changes TO nimo_account;
GRANT SELECT, INSERT, UPDATE, DELETE ON nimo.records TO nimo_account;
GRANT SELECT, INSERT ON nimo.assets TO nimo_account;

-- One picture; nothing when the account may not write the zone or it is there already.
CREATE OR REPLACE FUNCTION nimo.put_asset(p_owner text, p_zone text, p_hash text, p_data bytea) RETURNS boolean
LANGUAGE plpgsql SECURITY INVOKER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF nimo.access(p_owner, p_zone) < 3 THEN
        RETURN false;
    END IF;
    IF p_owner = session_user THEN
        INSERT INTO nimo.zones (owner, zone) VALUES (p_owner, p_zone) ON CONFLICT DO NOTHING;
    END IF;
    INSERT INTO nimo.assets (owner, zone, hash, data) VALUES (p_owner, p_zone, p_hash, p_data) ON CONFLICT DO NOTHING;
    RETURN true;
END
$$;

-- Saves records sent as [{owner, zone, name, type, tag, fields}]: the keys sent replace
-- theirs and the others stay as they are, so a device that saved against an older version
-- (its tag) keeps what other devices changed meanwhile; that merged record is returned.
CREATE OR REPLACE FUNCTION nimo.save_records(p_device text, p_records jsonb)
RETURNS TABLE (o_idx int, o_status smallint, o_tag bigint, o_merged jsonb)
LANGUAGE plpgsql SECURITY INVOKER SET search_path = nimo, pg_temp AS $$
DECLARE
    item jsonb;
    i int := 0;
    v_owner text;
    v_zone text;
    v_name text;
    v_tag bigint;
    cur_tag bigint;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    FOR item IN SELECT value FROM jsonb_array_elements(p_records) LOOP
        v_owner := item->>'owner';
        v_zone := item->>'zone';
        v_name := item->>'name';
        v_tag := coalesce((item->>'tag')::bigint, 0);
        o_idx := i;
        o_tag := NULL;
        o_merged := NULL;
        i := i + 1;
        IF nimo.access(v_owner, v_zone) < 3 OR (v_name = 'cloud.zoneshare' AND v_owner <> session_user) THEN
            o_status := 10;
            RETURN NEXT;
            CONTINUE;
        END IF;
        IF v_owner = session_user THEN
            INSERT INTO nimo.zones (owner, zone) VALUES (v_owner, v_zone) ON CONFLICT DO NOTHING;
        END IF;
        SELECT r.tag INTO cur_tag FROM nimo.records r WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name FOR UPDATE;
        IF FOUND THEN
            UPDATE nimo.records r SET fields = r.fields || (item->'fields'), type = item->>'type'
            WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name
            RETURNING r.tag, CASE WHEN cur_tag <> v_tag THEN r.fields END INTO o_tag, o_merged;
        ELSIF v_tag <> 0 THEN
            o_status := 11;
            RETURN NEXT;
            CONTINUE;
        ELSE
            INSERT INTO nimo.records AS r (owner, zone, name, type, fields)
            VALUES (v_owner, v_zone, v_name, item->>'type', item->'fields')
            RETURNING r.tag INTO o_tag;
        END IF;
        o_status := 0;
        RETURN NEXT;
    END LOOP;
END
$$;

-- Deletes records sent as [{owner, zone, name}].
CREATE OR REPLACE FUNCTION nimo.delete_records(p_device text, p_ids jsonb)
RETURNS TABLE (o_idx int, o_status smallint)
LANGUAGE plpgsql SECURITY INVOKER SET search_path = nimo, pg_temp AS $$
DECLARE
    item jsonb;
    i int := 0;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    FOR item IN SELECT value FROM jsonb_array_elements(p_ids) LOOP
        o_idx := i;
        i := i + 1;
        IF nimo.access(item->>'owner', item->>'zone') < 3
           OR (item->>'name' = 'cloud.zoneshare' AND item->>'owner' <> session_user) THEN
            o_status := 10;
        ELSE
            DELETE FROM nimo.records r WHERE r.owner = item->>'owner' AND r.zone = item->>'zone' AND r.name = item->>'name';
            o_status := CASE WHEN FOUND THEN 0 ELSE 11 END;
        END IF;
        RETURN NEXT;
    END LOOP;
END
$$;

-- The owner names the participants of their shared zone: [{member, permission}]. Those not
-- named leave; new ones wait until they accept; a permission changes for every device.
CREATE OR REPLACE FUNCTION nimo.set_participants(p_zone text, p_members jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM nimo.records WHERE owner = session_user AND zone = p_zone AND name = 'cloud.zoneshare') THEN
        RAISE EXCEPTION 'only the owner of a shared zone names its participants' USING ERRCODE = '42501';
    END IF;
    PERFORM nimo.notify_zone(session_user, p_zone);
    DELETE FROM nimo.participants p
    WHERE p.owner = session_user AND p.zone = p_zone
      AND p.member NOT IN (SELECT m->>'member' FROM jsonb_array_elements(p_members) m);
    INSERT INTO nimo.participants (owner, zone, member, permission)
    SELECT session_user, p_zone, m->>'member', CASE WHEN (m->>'permission')::int = 3 THEN 3 ELSE 2 END
    FROM jsonb_array_elements(p_members) m
    WHERE m->>'member' <> session_user
    ON CONFLICT (owner, zone, member) DO UPDATE SET permission = EXCLUDED.permission;
    PERFORM nimo.notify_zone(session_user, p_zone);
END
$$;

-- The caller joins a share whose owner named them.
CREATE OR REPLACE FUNCTION nimo.accept_share(p_owner text, p_zone text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    UPDATE nimo.participants SET accepted = true WHERE owner = p_owner AND zone = p_zone AND member = session_user;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    PERFORM nimo.notify_zone(p_owner, p_zone);
    RETURN true;
END
$$;

-- An invitation to the caller's shared zone; the token is returned once and kept as a digest.
CREATE OR REPLACE FUNCTION nimo.create_invitation(p_zone text, p_permission smallint, p_single_use boolean) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    token text;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM nimo.records WHERE owner = session_user AND zone = p_zone AND name = 'cloud.zoneshare') THEN
        RETURN NULL;
    END IF;
    token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
    INSERT INTO nimo.invitations (digest, owner, zone, permission, single_use)
    VALUES (encode(sha256(convert_to(token, 'UTF8')), 'hex'), session_user, p_zone,
            CASE WHEN p_permission = 3 THEN 3 ELSE 2 END, p_single_use);
    RETURN token;
END
$$;

-- Accepts an invitation: the caller joins the zone with the invitation's permission.
CREATE OR REPLACE FUNCTION nimo.accept_invitation(p_token text) RETURNS TABLE (owner text, zone text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
#variable_conflict use_column
DECLARE
    inv nimo.invitations;
BEGIN
    SELECT * INTO inv FROM nimo.invitations i
    WHERE i.digest = encode(sha256(convert_to(p_token, 'UTF8')), 'hex') AND NOT i.revoked AND NOT (i.single_use AND i.used)
    FOR UPDATE;
    IF NOT FOUND THEN
        RETURN;
    END IF;
    IF inv.owner <> session_user THEN
        INSERT INTO nimo.participants AS p (owner, zone, member, permission, accepted)
        VALUES (inv.owner, inv.zone, session_user, inv.permission, true)
        ON CONFLICT ON CONSTRAINT participants_pkey DO UPDATE SET accepted = true;
        UPDATE nimo.invitations SET used = true WHERE digest = inv.digest;
        -- The owner chose the permission with the invitation: their devices count the new
        -- participant as seen and leave that permission as it is.
        UPDATE nimo.records r
        SET fields = jsonb_set(r.fields, '{participantsSeen}',
                               coalesce(r.fields->'participantsSeen', '[]'::jsonb) || to_jsonb(session_user::text))
        WHERE r.owner = inv.owner AND r.zone = inv.zone AND r.name = 'cloud.zoneshare'
          AND NOT coalesce(r.fields->'participantsSeen', '[]'::jsonb) ? session_user::text;
        PERFORM nimo.notify_zone(inv.owner, inv.zone);
    END IF;
    owner := inv.owner;
    zone := inv.zone;
    RETURN NEXT;
END
$$;

CREATE OR REPLACE FUNCTION nimo.revoke_invitation(p_token text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    UPDATE nimo.invitations SET revoked = true
    WHERE digest = encode(sha256(convert_to(p_token, 'UTF8')), 'hex') AND owner = session_user;
    RETURN FOUND;
END
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA nimo FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nimo.access(text, text), nimo.put_asset(text, text, text, bytea),
    nimo.save_records(text, jsonb), nimo.delete_records(text, jsonb), nimo.set_participants(text, jsonb),
    nimo.accept_share(text, text), nimo.create_invitation(text, smallint, boolean),
    nimo.accept_invitation(text), nimo.revoke_invitation(text) TO nimo_account;

COMMIT;
