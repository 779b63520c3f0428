-- The schema of a Nimo sync server. Run it once per database as a superuser (it can be run
-- again to update a server made with an earlier version):
--     psql -v ON_ERROR_STOP=1 -d nimo -f scripts/cloud-schema.sql
-- Every account is a login role in the group role nimo_account (scripts/cloud-add-account).
-- The tables belong to the owner; accounts read and change them only through the functions
-- below, which check the caller: they hold no right on any table, so nothing they run can
-- count or lock another account's rows.
-- Permissions: 2 read-only, 3 read-write. Item status: 0 done, 10 not allowed, 11 not found,
-- 27 too large or beyond the account's limits.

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

-- What the administrator bounds (scripts/README.md): the row of account '' holds everyone's
-- limits, a row naming an account that account's own.
--   zones, records, bytes: what an account's collections may hold (records and pictures, as
--     stored), whoever writes them;
--   batch_records, batch_bytes: what one call may send;
--   hold_seconds: how long an account's transaction may hold up another's save before the
--     server ends that account's session.
CREATE TABLE IF NOT EXISTS nimo.limits (
    account text NOT NULL DEFAULT '',
    name text NOT NULL CHECK (name IN ('zones', 'records', 'bytes', 'batch_records', 'batch_bytes', 'hold_seconds')),
    value bigint NOT NULL CHECK (value >= 0),
    PRIMARY KEY (account, name)
);
INSERT INTO nimo.limits (account, name, value)
VALUES ('', 'zones', 20), ('', 'records', 200000), ('', 'bytes', 8589934592),
       ('', 'batch_records', 500), ('', 'batch_bytes', 16777216), ('', 'hold_seconds', 10)
ON CONFLICT DO NOTHING;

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

-- What each zone holds, kept by the triggers below so that an account's limits are checked
-- without reading its rows. Servers made before count what they hold once.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM information_schema.columns
                   WHERE table_schema = 'nimo' AND table_name = 'zones' AND column_name = 'bytes') THEN
        ALTER TABLE nimo.zones ADD COLUMN records bigint NOT NULL DEFAULT 0, ADD COLUMN bytes bigint NOT NULL DEFAULT 0;
        UPDATE nimo.zones z
        SET records = coalesce((SELECT count(*) FROM nimo.records r WHERE r.owner = z.owner AND r.zone = z.zone), 0),
            bytes = coalesce((SELECT sum(pg_column_size(r.fields)) FROM nimo.records r
                              WHERE r.owner = z.owner AND r.zone = z.zone), 0)
                  + coalesce((SELECT sum(pg_column_size(a.data)) FROM nimo.assets a
                              WHERE a.owner = z.owner AND a.zone = z.zone), 0);
    END IF;
END
$$;

-- An account's limit of a kind.
CREATE OR REPLACE FUNCTION nimo.limit_of(p_account text, p_name text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT value FROM nimo.limits WHERE name = p_name AND account IN (p_account, '') ORDER BY account DESC LIMIT 1
$$;

-- Whether the owner's collections can take more: a new zone, records and bytes.
CREATE OR REPLACE FUNCTION nimo.fits(p_owner text, p_new_zone boolean, p_records bigint, p_bytes bigint) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT (NOT p_new_zone OR count(*) < nimo.limit_of(p_owner, 'zones'))
       AND (p_records <= 0 OR coalesce(sum(records), 0) + p_records <= nimo.limit_of(p_owner, 'records'))
       AND (p_bytes <= 0 OR coalesce(sum(bytes), 0) + p_bytes <= nimo.limit_of(p_owner, 'bytes'))
    FROM nimo.zones WHERE owner = p_owner
$$;

-- The items of one call, as the caller's limits allow: refused whole before they are read
-- when they take more bytes, after when they are more items.
CREATE OR REPLACE FUNCTION nimo.batch(p_items text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    items jsonb;
BEGIN
    IF octet_length(p_items) > nimo.limit_of(session_user, 'batch_bytes') THEN
        RAISE EXCEPTION 'one call takes at most % bytes', nimo.limit_of(session_user, 'batch_bytes')
            USING ERRCODE = '54000';
    END IF;
    items := p_items::jsonb;
    IF jsonb_typeof(items) <> 'array' THEN
        RAISE EXCEPTION 'the items of a call are a list' USING ERRCODE = '22023';
    END IF;
    IF jsonb_array_length(items) > nimo.limit_of(session_user, 'batch_records') THEN
        RAISE EXCEPTION 'one call takes at most % items', nimo.limit_of(session_user, 'batch_records')
            USING ERRCODE = '54000';
    END IF;
    RETURN items;
END
$$;

-- Writers of a zone take it one transaction at a time, before any row of it, so that within
-- a zone sequence numbers follow the order of the commits (a device that has read up to a
-- number never misses a change committed later with a smaller one) and no two writers wait
-- on each other's rows. A writer kept waiting ends the session of an account that has held
-- the zone for longer than its hold_seconds, whatever timeouts that session set itself: no
-- account holds up another's saves for longer. Only these functions take the lock, and
-- accounts may take no advisory lock of their own.
CREATE OR REPLACE FUNCTION nimo.lock_zone(p_owner text, p_zone text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp SET lock_timeout = '200ms' AS $$
DECLARE
    key bigint := hashtextextended(p_owner || '/' || p_zone, 0);
BEGIN
    IF pg_try_advisory_xact_lock(key) THEN
        RETURN;
    END IF;
    LOOP
        BEGIN
            PERFORM pg_advisory_xact_lock(key);
            RETURN;
        EXCEPTION WHEN lock_not_available THEN
            BEGIN
                PERFORM pg_terminate_backend(a.pid)
                FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid
                WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 1
                  AND l.database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())
                  AND ((l.classid::bigint << 32) | l.objid::bigint) = key
                  AND a.pid <> pg_backend_pid()
                  AND a.usesysid IN (SELECT m.member FROM pg_catalog.pg_auth_members m
                                     WHERE m.roleid = 'nimo_account'::regrole)
                  AND a.xact_start < clock_timestamp() - make_interval(secs => nimo.limit_of(a.usename, 'hold_seconds'));
            EXCEPTION WHEN insufficient_privilege THEN
                NULL;
            END;
        END;
    END LOOP;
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

-- A change's sequence number. Every write of an account has taken its zone (lock_zone); the
-- zone's row keeps writes the server's administrator makes in that order too. (Not FOR
-- UPDATE: the key-share locks of foreign keys must not wait.)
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
    added int := 0;
    grown bigint;
BEGIN
    IF TG_OP = 'DELETE' THEN
        r := OLD;
        s := nimo.next_change(OLD.owner, OLD.zone);
        r.device := nimo.device();
        added := -1;
        grown := -pg_column_size(OLD.fields);
    ELSE
        r := NEW;
        s := NEW.tag;
        IF TG_OP = 'INSERT' THEN
            added := 1;
            grown := pg_column_size(NEW.fields);
        ELSE
            grown := pg_column_size(NEW.fields) - pg_column_size(OLD.fields);
        END IF;
    END IF;
    INSERT INTO nimo.changes (seq, owner, zone, name, deleted, device, account)
    VALUES (s, r.owner, r.zone, r.name, TG_OP = 'DELETE', r.device, session_user)
    ON CONFLICT (owner, zone, name)
    DO UPDATE SET seq = EXCLUDED.seq, deleted = EXCLUDED.deleted, device = EXCLUDED.device, account = EXCLUDED.account;
    UPDATE nimo.zones z SET records = z.records + added, bytes = z.bytes + grown
    WHERE z.owner = r.owner AND z.zone = r.zone;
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

CREATE OR REPLACE FUNCTION nimo.count_asset() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        UPDATE nimo.zones SET bytes = bytes + pg_column_size(NEW.data) WHERE owner = NEW.owner AND zone = NEW.zone;
    ELSE
        UPDATE nimo.zones SET bytes = bytes - pg_column_size(OLD.data) WHERE owner = OLD.owner AND zone = OLD.zone;
    END IF;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS count_asset ON nimo.assets;
CREATE TRIGGER count_asset AFTER INSERT OR DELETE ON nimo.assets FOR EACH ROW EXECUTE FUNCTION nimo.count_asset();

-- Accounts hold no right on the tables: they read and write through the functions below,
-- which check the caller, so no plan of theirs reads (or counts, as EXPLAIN ANALYZE would)
-- rows of others, and no lock of theirs holds up another's saves. Row-level security stays as
-- a second wall.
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

ALTER TABLE nimo.limits ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON ALL TABLES IN SCHEMA nimo FROM PUBLIC, nimo_account;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA nimo FROM PUBLIC, nimo_account;

-- The zones the caller owns (scope 2) or takes part in (scope 3).
CREATE OR REPLACE FUNCTION nimo.my_zones(p_scope int) RETURNS TABLE (o_owner text, o_zone text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
BEGIN
    IF p_scope = 2 THEN
        RETURN QUERY SELECT z.owner, z.zone FROM nimo.zones z WHERE z.owner = me ORDER BY z.zone;
    ELSE
        RETURN QUERY SELECT p.owner, p.zone FROM nimo.participants p
                     WHERE p.member = me AND p.accepted AND p.owner <> me ORDER BY p.owner, p.zone;
    END IF;
END
$$;

-- The participants of a zone the caller reads; of another, only the caller's own invitation.
CREATE OR REPLACE FUNCTION nimo.zone_participants(p_owner text, p_zone text)
RETURNS TABLE (o_member text, o_permission smallint, o_accepted boolean)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
BEGIN
    RETURN QUERY SELECT p.member, p.permission, p.accepted FROM nimo.participants p
                 WHERE p.owner = p_owner AND p.zone = p_zone AND (p.member = me OR nimo.access(p_owner, p_zone) >= 2)
                 ORDER BY p.member;
END
$$;

-- One record of a zone the caller reads.
CREATE OR REPLACE FUNCTION nimo.fetch_record(p_owner text, p_zone text, p_name text)
RETURNS TABLE (o_type text, o_fields text, o_tag bigint, o_modified bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    RETURN QUERY SELECT r.type, r.fields::text, r.tag, (extract(epoch FROM r.modified) * 1000)::bigint
                 FROM nimo.records r WHERE r.owner = p_owner AND r.zone = p_zone AND r.name = p_name;
END
$$;

-- The latest change of each record of a zone the caller reads, changed after a sequence
-- number, oldest first, at most p_limit of them (and at most batch_records). A change is told
-- as made by a device only to the login that made it.
CREATE OR REPLACE FUNCTION nimo.changes_since(p_owner text, p_zone text, p_after bigint, p_limit int)
RETURNS TABLE (o_seq bigint, o_name text, o_device text, o_type text, o_fields text, o_tag bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
BEGIN
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    -- Ordered as the zone's index is, so that the plan reads only this zone's newer changes
    -- however many other accounts' changes the table holds.
    RETURN QUERY SELECT c.seq, c.name, CASE WHEN c.account = me THEN coalesce(c.device, '') ELSE '' END,
                        r.type, r.fields::text, r.tag
                 FROM nimo.changes c LEFT JOIN nimo.records r ON r.owner = c.owner AND r.zone = c.zone AND r.name = c.name
                 WHERE c.owner = p_owner AND c.zone = p_zone AND c.seq > p_after
                 ORDER BY c.owner, c.zone, c.seq
                 LIMIT least(greatest(p_limit, 0), nimo.limit_of(me, 'batch_records'));
END
$$;

-- Pictures of a zone the caller reads, by hash (at most batch_records of them).
CREATE OR REPLACE FUNCTION nimo.fetch_assets(p_owner text, p_zone text, p_hashes text[])
RETURNS TABLE (o_hash text, o_data bytea)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    IF cardinality(p_hashes) > nimo.limit_of(session_user, 'batch_records') THEN
        RAISE EXCEPTION 'one call takes at most % items', nimo.limit_of(session_user, 'batch_records')
            USING ERRCODE = '54000';
    END IF;
    RETURN QUERY SELECT a.hash, a.data FROM nimo.assets a
                 WHERE a.owner = p_owner AND a.zone = p_zone AND a.hash = ANY(p_hashes);
END
$$;

-- One picture, as an item status: 0 stored (or there already), 10 not allowed, 27 beyond the
-- owner's limits. (Servers made before answered true or false.)
DROP FUNCTION IF EXISTS nimo.put_asset(text, text, text, bytea);
CREATE FUNCTION nimo.put_asset(p_owner text, p_zone text, p_hash text, p_data bytea) RETURNS smallint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    new_zone boolean;
BEGIN
    IF nimo.access(p_owner, p_zone) < 3 THEN
        RETURN 10;
    END IF;
    PERFORM nimo.lock_zone(p_owner, p_zone);
    IF EXISTS (SELECT 1 FROM nimo.assets WHERE owner = p_owner AND zone = p_zone AND hash = p_hash) THEN
        RETURN 0;
    END IF;
    new_zone := NOT EXISTS (SELECT 1 FROM nimo.zones WHERE owner = p_owner AND zone = p_zone);
    IF NOT nimo.fits(p_owner, new_zone, 0, octet_length(p_data)) THEN
        RETURN 27;
    END IF;
    IF new_zone THEN
        INSERT INTO nimo.zones (owner, zone) VALUES (p_owner, p_zone) ON CONFLICT DO NOTHING;
    END IF;
    INSERT INTO nimo.assets (owner, zone, hash, data) VALUES (p_owner, p_zone, p_hash, p_data) ON CONFLICT DO NOTHING;
    RETURN 0;
END
$$;

-- Saves records sent as [{owner, zone, name, type, tag, fields}] (JSON text, at most
-- batch_records of them in batch_bytes): the keys sent replace theirs and the others stay as
-- they are, so a device that saved against an older version (its tag) keeps what other
-- devices changed meanwhile; that merged record is returned. (Servers made before took the
-- records as jsonb, read whole however large.)
DROP FUNCTION IF EXISTS nimo.save_records(text, jsonb);
CREATE OR REPLACE FUNCTION nimo.save_records(p_device text, p_records text)
RETURNS TABLE (o_idx int, o_status smallint, o_tag bigint, o_merged jsonb)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    items jsonb := nimo.batch(p_records);
    item jsonb;
    i int := 0;
    v_owner text;
    v_zone text;
    v_name text;
    v_tag bigint;
    cur_tag bigint;
    cur_size int;
    merged jsonb;
    known boolean;
    new_zone boolean;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
    FOR item IN SELECT value FROM jsonb_array_elements(items) LOOP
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
        PERFORM nimo.lock_zone(v_owner, v_zone);
        new_zone := NOT EXISTS (SELECT 1 FROM nimo.zones z WHERE z.owner = v_owner AND z.zone = v_zone);
        SELECT r.tag, r.fields || (item->'fields'), pg_column_size(r.fields) INTO cur_tag, merged, cur_size
        FROM nimo.records r WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name FOR UPDATE;
        known := FOUND;
        -- Too large a record, or one beyond the owner's limits, is refused on its own; the rest
        -- of the batch is saved.
        IF NOT nimo.record_fits(coalesce(merged, item->'fields'))
           OR NOT nimo.fits(v_owner, new_zone, CASE WHEN known THEN 0 ELSE 1 END,
                            pg_column_size(coalesce(merged, item->'fields')) - coalesce(cur_size, 0)) THEN
            o_status := 27;
            RETURN NEXT;
            CONTINUE;
        END IF;
        IF new_zone THEN
            INSERT INTO nimo.zones (owner, zone) VALUES (v_owner, v_zone) ON CONFLICT DO NOTHING;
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

-- Deletes records sent as [{owner, zone, name}] (JSON text, bounded as save_records').
DROP FUNCTION IF EXISTS nimo.delete_records(text, jsonb);
CREATE OR REPLACE FUNCTION nimo.delete_records(p_device text, p_ids text)
RETURNS TABLE (o_idx int, o_status smallint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    items jsonb := nimo.batch(p_ids);
    item jsonb;
    i int := 0;
BEGIN
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
    FOR item IN SELECT value FROM jsonb_array_elements(items) LOOP
        o_idx := i;
        i := i + 1;
        IF nimo.access(item->>'owner', item->>'zone') < 3
           OR (item->>'name' = 'cloud.zoneshare' AND item->>'owner' <> session_user) THEN
            o_status := 10;
        ELSE
            PERFORM nimo.lock_zone(item->>'owner', item->>'zone');
            DELETE FROM nimo.records r WHERE r.owner = item->>'owner' AND r.zone = item->>'zone' AND r.name = item->>'name';
            o_status := CASE WHEN FOUND THEN 0 ELSE 11 END;
        END IF;
        RETURN NEXT;
    END LOOP;
END
$$;

-- The owner names the participants of their shared zone: [{member, permission}] (JSON text,
-- bounded as save_records'). Those not named leave; new ones wait until they accept; a
-- permission changes for every device.
DROP FUNCTION IF EXISTS nimo.set_participants(text, jsonb);
CREATE OR REPLACE FUNCTION nimo.set_participants(p_zone text, p_list text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    p_members jsonb := nimo.batch(p_list);
BEGIN
    PERFORM nimo.lock_zone(session_user, p_zone);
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
    IF NOT EXISTS (SELECT 1 FROM nimo.participants WHERE owner = p_owner AND zone = p_zone AND member = session_user) THEN
        RETURN false;
    END IF;
    PERFORM nimo.lock_zone(p_owner, p_zone);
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
        PERFORM nimo.lock_zone(inv.owner, inv.zone);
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
GRANT EXECUTE ON FUNCTION nimo.access(text, text), nimo.channel(), nimo.my_zones(int),
    nimo.zone_participants(text, text), nimo.fetch_record(text, text, text),
    nimo.changes_since(text, text, bigint, int), nimo.fetch_assets(text, text, text[]),
    nimo.put_asset(text, text, text, bytea), nimo.save_records(text, text), nimo.delete_records(text, text),
    nimo.set_participants(text, text), nimo.accept_share(text, text), nimo.create_invitation(text, smallint, boolean),
    nimo.accept_invitation(text), nimo.revoke_invitation(text) TO nimo_account;

-- Each account: a few connections (a desktop holds two), and sessions that cannot idle in a
-- transaction or run a statement for long. scripts/cloud-add-account sets these; accounts
-- made before get them here, values an administrator chose are kept.
DO $$
DECLARE
    account record;
BEGIN
    IF NOT (SELECT rolsuper OR rolcreaterole FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
        RAISE WARNING 'run as a superuser so that accounts made before get their limits (see scripts/README.md)';
        RETURN;
    END IF;
    FOR account IN SELECT r.oid, r.rolname, r.rolconnlimit FROM pg_catalog.pg_roles r
                   JOIN pg_catalog.pg_auth_members m ON m.member = r.oid AND m.roleid = 'nimo_account'::regrole
                   WHERE r.rolcanlogin AND NOT r.rolsuper LOOP
        IF account.rolconnlimit < 0 THEN
            EXECUTE format('ALTER ROLE %I CONNECTION LIMIT 8', account.rolname);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_db_role_setting s
                       WHERE s.setrole = account.oid AND s.setdatabase = 0
                         AND EXISTS (SELECT 1 FROM unnest(s.setconfig) c WHERE c LIKE 'idle_in_transaction_session_timeout=%')) THEN
            EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = ''10s''', account.rolname);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_db_role_setting s
                       WHERE s.setrole = account.oid AND s.setdatabase = 0
                         AND EXISTS (SELECT 1 FROM unnest(s.setconfig) c WHERE c LIKE 'statement_timeout=%')) THEN
            EXECUTE format('ALTER ROLE %I SET statement_timeout = ''60s''', account.rolname);
        END IF;
    END LOOP;
END
$$;

-- An account sees no other account's name, not who is online and not when anyone writes: what
-- the server shows every login about roles, sessions, statistics and sizes is withdrawn in
-- this database, and so are advisory locks, which only the schema's functions take. Catalogs
-- belong to the superuser, so only a superuser can do this.
DO $$
DECLARE
    withdrawn record;
    columns text;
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
    FOR withdrawn IN SELECT p.oid::regprocedure AS f FROM pg_catalog.pg_proc p
                     WHERE p.pronamespace = 'pg_catalog'::regnamespace
                       AND (p.proname LIKE 'pg\_stat\_get\_%' OR p.proname LIKE '%advisory%'
                            OR p.proname IN ('pg_relation_size', 'pg_total_relation_size', 'pg_table_size',
                                             'pg_indexes_size', 'pg_database_size', 'pg_tablespace_size')) LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', withdrawn.f);
    END LOOP;
    FOR withdrawn IN SELECT c.oid::regclass AS v FROM pg_catalog.pg_class c
                     WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
                       AND (c.relname LIKE 'pg\_stat\_%' OR c.relname LIKE 'pg\_statio\_%') LOOP
        EXECUTE format('REVOKE SELECT ON %s FROM PUBLIC', withdrawn.v);
    END LOOP;
    -- The size of every table as the planner last counted it.
    SELECT string_agg(quote_ident(a.attname), ', ') INTO columns FROM pg_catalog.pg_attribute a
    WHERE a.attrelid = 'pg_catalog.pg_class'::regclass AND a.attnum > 0 AND NOT a.attisdropped
      AND a.attname NOT IN ('relpages', 'reltuples', 'relallvisible');
    REVOKE SELECT ON pg_catalog.pg_class FROM PUBLIC;
    EXECUTE format('GRANT SELECT (%s) ON pg_catalog.pg_class TO PUBLIC', columns);
END
$$;

COMMIT;
