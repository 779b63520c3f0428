-- The schema of a Nimo sync server. Run it once per database as a superuser (it can be run
-- again to update a server made with an earlier version):
--     psql -v ON_ERROR_STOP=1 -d nimo -f scripts/cloud-schema.sql
-- Every account is a login role in the group role nimo_account (scripts/cloud-add-account).
-- The tables belong to the owner; accounts read them as row-level security allows and change
-- them only through the functions below, which check the caller.
-- Permissions: 2 read-only, 3 read-write. Item status: 0 done, 10 not allowed, 11 not found,
-- 27 too large.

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
    seq bigint NOT NULL,
    owner text NOT NULL,
    zone text NOT NULL,
    name text NOT NULL,
    deleted boolean NOT NULL,
    device text
);
CREATE INDEX IF NOT EXISTS changes_zone ON nimo.changes (owner, zone, seq);
CREATE UNIQUE INDEX IF NOT EXISTS changes_record ON nimo.changes (owner, zone, name);
-- Every read of the log is of one zone. An index on the number alone would let the planner
-- walk every other account's newer changes to find that there is nothing new in this zone.
ALTER TABLE nimo.changes DROP CONSTRAINT IF EXISTS changes_pkey;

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

-- Each device saves for the one account that first saved from it: a change carries its
-- device so that the device does not fetch it back, and no other login may name it. Devices
-- that saved before servers kept this are known to no account; a change also carries the
-- login that made it, and a device skips only its own login's changes.
ALTER TABLE nimo.changes ADD COLUMN IF NOT EXISTS account text;
DO $$
BEGIN
    IF to_regclass('nimo.devices') IS NULL THEN
        CREATE TABLE nimo.devices (
            device text PRIMARY KEY CHECK (octet_length(device) <= 100),
            account text
        );
        INSERT INTO nimo.devices (device) SELECT DISTINCT device FROM nimo.changes WHERE device <> '';
    END IF;
END
$$;

-- Each account hears of changes on a channel named by a secret only it can read.
CREATE TABLE IF NOT EXISTS nimo.channels (
    account text PRIMARY KEY,
    secret text NOT NULL
);

-- Bounds on what one record and one picture hold; a picture is stored under the digest of
-- its bytes. Servers made before these checks keep their rows; pictures stored under a hash
-- that is not theirs are dropped, so that the right bytes can take their place.
CREATE OR REPLACE FUNCTION nimo.record_fits(p_fields jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT octet_length(p_fields::text) <= 8388608 $$;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'record_at_most_8_mb') THEN
        ALTER TABLE nimo.records ADD CONSTRAINT record_at_most_8_mb CHECK (nimo.record_fits(fields)) NOT VALID;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'picture_at_most_16_mb') THEN
        ALTER TABLE nimo.assets ADD CONSTRAINT picture_at_most_16_mb
            CHECK (octet_length(data) <= 16777216) NOT VALID;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'picture_stored_under_its_sha256') THEN
        DELETE FROM nimo.assets WHERE hash <> encode(sha256(data), 'hex');
        ALTER TABLE nimo.assets ADD CONSTRAINT picture_stored_under_its_sha256
            CHECK (hash = encode(sha256(data), 'hex'));
    END IF;
END
$$;

-- What the signed-in account may do in a zone: 0 nothing, 2 read, 3 read and write.
CREATE OR REPLACE FUNCTION nimo.access(p_owner text, p_zone text) RETURNS smallint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT CASE WHEN p_owner = session_user THEN 3::smallint
                ELSE coalesce((SELECT permission FROM nimo.participants
                               WHERE owner = p_owner AND zone = p_zone AND member = session_user AND accepted), 0)::smallint
           END
$$;

-- The caller's channel, made on first use. Its name is the secret: whoever knows it could
-- listen, so it is never shown to other accounts.
CREATE OR REPLACE FUNCTION nimo.channel() RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    found_secret text;
BEGIN
    INSERT INTO nimo.channels (account, secret)
    VALUES (session_user, replace(gen_random_uuid()::text, '-', ''))
    ON CONFLICT (account) DO NOTHING;
    SELECT secret INTO found_secret FROM nimo.channels WHERE account = session_user;
    RETURN 'nimo_' || found_secret;
END
$$;

-- Wakes the listening connections of everyone who reads the zone. The notification carries
-- nothing: a woken device asks the server what changed.
CREATE OR REPLACE FUNCTION nimo.notify_zone(p_owner text, p_zone text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT pg_notify('nimo_' || c.secret, '')
    FROM (SELECT p_owner AS account
          UNION
          SELECT member FROM nimo.participants WHERE owner = p_owner AND zone = p_zone AND accepted) readers
    JOIN nimo.channels c ON c.account = readers.account
$$;

-- The device the caller's session saves from (the setting nimo.device), bound to the caller
-- on first use; none when the session names none. A device of another account is refused.
CREATE OR REPLACE FUNCTION nimo.device() RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    wanted text := nullif(current_setting('nimo.device', true), '');
    holder text;
BEGIN
    IF wanted IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT account INTO holder FROM nimo.devices WHERE device = wanted;
    IF NOT FOUND THEN
        INSERT INTO nimo.devices (device, account) VALUES (wanted, session_user) ON CONFLICT DO NOTHING;
        SELECT account INTO holder FROM nimo.devices WHERE device = wanted;
    END IF;
    -- (A device from before servers bound them has no holder and binds no one.)
    IF holder <> session_user THEN
        RAISE EXCEPTION 'the device % saves for another account', wanted USING ERRCODE = '42501';
    END IF;
    RETURN wanted;
END
$$;

-- Writers of one zone take their sequence numbers one transaction at a time, so that within a
-- zone the numbers follow the order of the commits: a device that has read up to a number
-- never misses a change committed later with a smaller one. The lock is the zone's row, which
-- only a write that row-level security let through reaches: no account can take it to hold
-- up another's saves. (Not FOR UPDATE: the key-share locks of foreign keys must not wait.)
CREATE OR REPLACE FUNCTION nimo.next_change(p_owner text, p_zone text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM 1 FROM nimo.zones WHERE owner = p_owner AND zone = p_zone FOR NO KEY UPDATE;
    RETURN nextval('nimo.change_seq');
END
$$;

CREATE OR REPLACE FUNCTION nimo.stamp() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    -- A record never moves: the change log and every device know it by this key.
    IF TG_OP = 'UPDATE' AND (NEW.owner, NEW.zone, NEW.name) IS DISTINCT FROM (OLD.owner, OLD.zone, OLD.name) THEN
        RAISE EXCEPTION 'a record keeps its owner, zone and name' USING ERRCODE = '42501';
    END IF;
    NEW.tag := nimo.next_change(NEW.owner, NEW.zone);
    NEW.device := nimo.device();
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
        r.device := nimo.device();
    ELSE
        r := NEW;
        s := NEW.tag;
    END IF;
    INSERT INTO nimo.changes (seq, owner, zone, name, deleted, device, account)
    VALUES (s, r.owner, r.zone, r.name, TG_OP = 'DELETE', r.device, session_user)
    ON CONFLICT (owner, zone, name)
    DO UPDATE SET seq = EXCLUDED.seq, deleted = EXCLUDED.deleted, device = EXCLUDED.device, account = EXCLUDED.account;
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

-- Row-level security: the owner sees their zones; an accepted participant sees the zone.
-- Accounts read the tables and change them only through the functions below, which check
-- the caller: a login holding no right to write a table cannot lock it either, so no account
-- can hold up another's saves.
ALTER TABLE nimo.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.participants ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.assets ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.invitations ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.devices ENABLE ROW LEVEL SECURITY;
ALTER TABLE nimo.channels ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS zones_read ON nimo.zones;
CREATE POLICY zones_read ON nimo.zones FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS participants_read ON nimo.participants;
CREATE POLICY participants_read ON nimo.participants FOR SELECT
    USING (member = session_user OR nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS records_read ON nimo.records;
CREATE POLICY records_read ON nimo.records FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS changes_read ON nimo.changes;
CREATE POLICY changes_read ON nimo.changes FOR SELECT USING (nimo.access(owner, zone) >= 2);
DROP POLICY IF EXISTS assets_read ON nimo.assets;
CREATE POLICY assets_read ON nimo.assets FOR SELECT USING (nimo.access(owner, zone) >= 2);
-- Servers made before writes went through the functions had policies for them.
DROP POLICY IF EXISTS zones_add ON nimo.zones;
DROP POLICY IF EXISTS zones_remove ON nimo.zones;
DROP POLICY IF EXISTS records_add ON nimo.records;
DROP POLICY IF EXISTS records_change ON nimo.records;
DROP POLICY IF EXISTS records_remove ON nimo.records;
DROP POLICY IF EXISTS assets_add ON nimo.assets;

REVOKE ALL ON ALL TABLES IN SCHEMA nimo FROM PUBLIC, nimo_account;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA nimo FROM PUBLIC, nimo_account;
GRANT SELECT ON nimo.zones, nimo.participants, nimo.records, nimo.changes, nimo.assets TO nimo_account;

-- One picture; nothing when the account may not write the zone or it is there already.
CREATE OR REPLACE FUNCTION nimo.put_asset(p_owner text, p_zone text, p_hash text, p_data bytea) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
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
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    item jsonb;
    i int := 0;
    v_owner text;
    v_zone text;
    v_name text;
    v_tag bigint;
    cur_tag bigint;
    merged jsonb;
    known boolean;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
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
        SELECT r.tag, r.fields || (item->'fields') INTO cur_tag, merged
        FROM nimo.records r WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name FOR UPDATE;
        known := FOUND;
        -- Too large a record is refused on its own, the rest of the batch is saved.
        IF NOT nimo.record_fits(coalesce(merged, item->'fields')) THEN
            o_status := 27;
            RETURN NEXT;
            CONTINUE;
        END IF;
        IF known THEN
            UPDATE nimo.records r SET fields = merged, type = item->>'type'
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
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    item jsonb;
    i int := 0;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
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
        ON CONFLICT ON CONSTRAINT participants_pkey
        DO UPDATE SET accepted = true, permission = greatest(p.permission, EXCLUDED.permission);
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

-- Reclaims the space of pictures that no record of their zone refers to any more; the number
-- of pictures removed. For the server's administrator, in one pass over the records. Saves
-- that send pictures wait meanwhile, and those under way are waited for, so that a picture a
-- record is about to use is not taken away.
CREATE OR REPLACE FUNCTION nimo.remove_unused_pictures() RETURNS bigint
LANGUAGE sql SET search_path = nimo, pg_temp AS $$
    LOCK TABLE nimo.assets IN SHARE ROW EXCLUSIVE MODE;
    WITH used AS (
        SELECT DISTINCT r.owner, r.zone, f.value->>'$asset' AS hash
        FROM nimo.records r CROSS JOIN LATERAL jsonb_each(r.fields) f
        WHERE jsonb_typeof(f.value) = 'object' AND f.value ? '$asset'
    ), removed AS (
        DELETE FROM nimo.assets a
        WHERE NOT EXISTS (SELECT 1 FROM used u WHERE u.owner = a.owner AND u.zone = a.zone AND u.hash = a.hash)
        RETURNING 1
    )
    SELECT count(*) FROM removed
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA nimo FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nimo.access(text, text), nimo.channel(), nimo.put_asset(text, text, text, bytea),
    nimo.save_records(text, jsonb), nimo.delete_records(text, jsonb), nimo.set_participants(text, jsonb),
    nimo.accept_share(text, text), nimo.create_invitation(text, smallint, boolean),
    nimo.accept_invitation(text), nimo.revoke_invitation(text) TO nimo_account;

-- An account sees no other account's name and not who is online: what the server shows every
-- login about roles and sessions is withdrawn in this database. Catalogs belong to the
-- superuser, so only a superuser can do this.
DO $$
BEGIN
    IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
        RAISE WARNING 'run as a superuser so that accounts cannot list each other (see scripts/README.md)';
        RETURN;
    END IF;
    REVOKE SELECT ON pg_catalog.pg_roles, pg_catalog.pg_user, pg_catalog.pg_group, pg_catalog.pg_auth_members,
        pg_catalog.pg_db_role_setting, pg_catalog.pg_shdepend, pg_catalog.pg_stat_activity, pg_catalog.pg_stat_ssl,
        pg_catalog.pg_stat_gssapi, pg_catalog.pg_locks, pg_catalog.pg_stat_database FROM PUBLIC;
    REVOKE EXECUTE ON FUNCTION pg_catalog.pg_get_userbyid(oid), pg_catalog.pg_stat_get_activity(integer),
        pg_catalog.pg_stat_get_backend_idset(), pg_catalog.pg_stat_get_backend_pid(integer),
        pg_catalog.pg_stat_get_backend_userid(integer), pg_catalog.pg_stat_get_backend_dbid(integer),
        pg_catalog.pg_stat_get_backend_client_addr(integer), pg_catalog.pg_stat_get_db_numbackends(oid),
        pg_catalog.pg_lock_status(), pg_catalog.pg_blocking_pids(integer), pg_catalog.pg_safe_snapshot_blocking_pids(integer)
        FROM PUBLIC;
END
$$;

COMMIT;
