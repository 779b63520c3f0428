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

-- seq: the zone's last change number (nimo.next_change).
CREATE TABLE IF NOT EXISTS nimo.zones (
    owner text NOT NULL,
    zone text NOT NULL,
    seq bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone)
);

-- What the administrator bounds (scripts/README.md): the row of account '' holds everyone's
-- limits, a row naming an account that account's own.
--   zones: the zones an account owns;
--   records, bytes: what an account is charged for (nimo.charges), wherever it wrote it;
--   batch_records, batch_bytes: what one call may send, and what one page of changes holds;
--   hold_seconds: how long an account's transaction may hold up another's save before the
--     server ends that account's session;
--   statement_seconds, idle_seconds: how long an account's session may run one statement, or
--     sit in a transaction between two, before the server ends it (nimo.watch_sessions);
--   transaction_seconds: how long an account's transaction may last, however busy it keeps
--     itself, and how long its session may go without a sign that it holds none of the
--     notification queue while that is held, before the server ends its session
--     (nimo.watch_sessions);
--   piece_seconds: how long the pieces of a picture wait for the next one (nimo.picture_pieces);
--   invitations, devices: the invitation links an account keeps, the devices it saves from.
CREATE TABLE IF NOT EXISTS nimo.limits (
    account text NOT NULL DEFAULT '',
    name text NOT NULL,
    value bigint NOT NULL CHECK (value >= 0),
    PRIMARY KEY (account, name)
);
ALTER TABLE nimo.limits DROP CONSTRAINT IF EXISTS limits_name_check;
ALTER TABLE nimo.limits ADD CONSTRAINT limits_name_check
    CHECK (name IN ('zones', 'records', 'bytes', 'batch_records', 'batch_bytes', 'hold_seconds',
                    'statement_seconds', 'idle_seconds', 'invitations', 'devices', 'transaction_seconds',
                    'piece_seconds'));
INSERT INTO nimo.limits (account, name, value)
VALUES ('', 'zones', 20), ('', 'records', 200000), ('', 'bytes', 8589934592),
       ('', 'batch_records', 500), ('', 'batch_bytes', 16777216), ('', 'hold_seconds', 10),
       ('', 'statement_seconds', 60), ('', 'idle_seconds', 10), ('', 'invitations', 100), ('', 'devices', 100),
       ('', 'transaction_seconds', 120), ('', 'piece_seconds', 86400)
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

-- payer: the account charged for the record, the one that last wrote it.
CREATE TABLE IF NOT EXISTS nimo.records (
    owner text NOT NULL,
    zone text NOT NULL,
    name text NOT NULL,
    type text NOT NULL,
    fields jsonb NOT NULL DEFAULT '{}',
    tag bigint NOT NULL DEFAULT 0,
    device text,
    modified timestamptz NOT NULL DEFAULT now(),
    payer text NOT NULL,
    PRIMARY KEY (owner, zone, name),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);

-- The latest change of each record, by the zone's change number: what a device that last saw
-- a given number has to fetch.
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

-- Pictures, by content hash, fetched only when a device needs them; payer: the account that
-- stored the picture, charged for it.
CREATE TABLE IF NOT EXISTS nimo.assets (
    owner text NOT NULL,
    zone text NOT NULL,
    hash text NOT NULL,
    data bytea NOT NULL,
    payer text NOT NULL,
    PRIMARY KEY (owner, zone, hash),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);

-- Invitation links: only a digest of the token is kept, and only while the link works.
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
CREATE INDEX IF NOT EXISTS invitations_owner ON nimo.invitations (owner);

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
CREATE INDEX IF NOT EXISTS devices_account ON nimo.devices (account);

-- Each account hears of changes on a channel named by a secret only it can read.
CREATE TABLE IF NOT EXISTS nimo.channels (
    account text PRIMARY KEY,
    secret text NOT NULL
);

-- What each account is charged for, by the zone it wrote in (kept by the triggers below, so
-- that limits are checked without reading rows).
CREATE TABLE IF NOT EXISTS nimo.charges (
    owner text NOT NULL,
    zone text NOT NULL,
    account text NOT NULL,
    records bigint NOT NULL DEFAULT 0,
    bytes bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone, account),
    FOREIGN KEY (owner, zone) REFERENCES nimo.zones ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS charges_account ON nimo.charges (account);

-- What the pieces of pictures each account has sent and not yet finished take (kept by the
-- triggers of nimo.picture_pieces): they count against the account's bytes like what it stores.
CREATE TABLE IF NOT EXISTS nimo.piece_charges (
    account text PRIMARY KEY,
    bytes bigint NOT NULL DEFAULT 0
);

-- Bounds on what one record and one picture hold, no larger than what the desktops send; a
-- picture is stored under the digest of its bytes. Servers made before these checks keep
-- their rows; pictures stored under a hash that is not theirs are dropped, so that the right
-- bytes can take their place.
CREATE OR REPLACE FUNCTION nimo.record_fits(p_fields jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT octet_length(p_fields::text) <= 8388608 $$;

CREATE OR REPLACE FUNCTION nimo.names_fit(p_zone text, p_name text, p_type text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT octet_length(p_zone) <= 100 AND octet_length(p_name) <= 100 AND octet_length(p_type) <= 100
$$;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'record_at_most_8_mb') THEN
        ALTER TABLE nimo.records ADD CONSTRAINT record_at_most_8_mb CHECK (nimo.record_fits(fields)) NOT VALID;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'record_names_at_most_100_bytes') THEN
        ALTER TABLE nimo.records ADD CONSTRAINT record_names_at_most_100_bytes
            CHECK (nimo.names_fit(zone, name, type)) NOT VALID;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'zone_name_at_most_100_bytes') THEN
        ALTER TABLE nimo.zones ADD CONSTRAINT zone_name_at_most_100_bytes CHECK (octet_length(zone) <= 100) NOT VALID;
    END IF;
    -- A member is named as PostgreSQL names roles.
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'member_name_at_most_63_bytes') THEN
        ALTER TABLE nimo.participants ADD CONSTRAINT member_name_at_most_63_bytes
            CHECK (octet_length(member) <= 63) NOT VALID;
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

-- What rows cost the server, as accounts are charged for them: the bytes of their values as
-- stored and what each row takes beside them (its header and its keys in the indexes). A
-- record's entry in the change log is charged to the login that made the change; it stays
-- when the record is deleted, so that devices learn of the deletion.
CREATE OR REPLACE FUNCTION nimo.log_cost(p_owner text, p_zone text, p_name text) RETURNS bigint
LANGUAGE sql IMMUTABLE AS $$ SELECT 3 * octet_length(p_owner || p_zone || p_name)::bigint + 200 $$;

-- A record's fields count as they read, however the server compresses them where they are
-- kept: an edit is charged what it changes, whichever copy of the record is measured.
CREATE OR REPLACE FUNCTION nimo.record_cost(p_owner text, p_zone text, p_name text, p_type text, p_fields jsonb)
RETURNS bigint LANGUAGE sql STABLE AS $$
    SELECT 2 * octet_length(p_owner || p_zone || p_name)::bigint + octet_length(p_type) + octet_length(p_fields::text) + 150
$$;

CREATE OR REPLACE FUNCTION nimo.picture_cost(p_owner text, p_zone text, p_hash text, p_data bytea) RETURNS bigint
LANGUAGE sql STABLE AS $$
    SELECT 2 * octet_length(p_owner || p_zone || p_hash)::bigint + pg_column_size(p_data) + 130
$$;

-- Servers made before: change numbers per zone continue after every number the server gave
-- out; records and pictures are charged to who last wrote them (a participant, or else the
-- owner); links that no longer work are dropped. Their triggers are made again below, so that
-- none of this counts as a change.
DROP TRIGGER IF EXISTS stamp ON nimo.records;
DROP TRIGGER IF EXISTS log_change ON nimo.records;
DROP TRIGGER IF EXISTS count_asset ON nimo.assets;
ALTER TABLE nimo.zones ADD COLUMN IF NOT EXISTS seq bigint NOT NULL DEFAULT 0;
ALTER TABLE nimo.records ADD COLUMN IF NOT EXISTS payer text;
-- shares: what accounts other than the payer added to the record with their edits, in bytes by
-- account; the payer is charged the rest. Servers made before measured records as compressed
-- and charged every edit to its editor whole: what each account is charged is counted anew.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute
                   WHERE attrelid = 'nimo.records'::regclass AND attname = 'shares' AND NOT attisdropped) THEN
        ALTER TABLE nimo.records ADD COLUMN shares jsonb NOT NULL DEFAULT '{}';
        DELETE FROM nimo.charges;
    END IF;
END
$$;
ALTER TABLE nimo.assets ADD COLUMN IF NOT EXISTS payer text;
DO $$
BEGIN
    IF to_regclass('nimo.change_seq') IS NOT NULL THEN
        UPDATE nimo.zones SET seq = (SELECT last_value FROM nimo.change_seq);
        DROP SEQUENCE nimo.change_seq;
    END IF;
    UPDATE nimo.records r
    SET payer = coalesce((SELECT c.account FROM nimo.changes c
                          JOIN nimo.participants p ON p.owner = c.owner AND p.zone = c.zone AND p.member = c.account
                          WHERE c.owner = r.owner AND c.zone = r.zone AND c.name = r.name), r.owner)
    WHERE r.payer IS NULL;
    UPDATE nimo.assets SET payer = owner WHERE payer IS NULL;
    IF NOT EXISTS (SELECT 1 FROM nimo.charges) THEN
        INSERT INTO nimo.charges (owner, zone, account, records, bytes)
        SELECT owner, zone, account, sum(records), sum(bytes)
        FROM (SELECT owner, zone, payer AS account, 1 AS records, nimo.record_cost(owner, zone, name, type, fields) AS bytes
              FROM nimo.records
              UNION ALL
              SELECT owner, zone, coalesce(account, owner), 0, nimo.log_cost(owner, zone, name) FROM nimo.changes
              UNION ALL
              SELECT owner, zone, payer, 0, nimo.picture_cost(owner, zone, hash, data) FROM nimo.assets) charged
        GROUP BY owner, zone, account;
    END IF;
    DELETE FROM nimo.invitations WHERE revoked OR (single_use AND used);
END
$$;
ALTER TABLE nimo.records ALTER COLUMN payer SET NOT NULL;
ALTER TABLE nimo.assets ALTER COLUMN payer SET NOT NULL;

-- Who a record is charged to: its payer for the record itself and all that the others named in
-- its shares did not add, each of those for what it added.
CREATE OR REPLACE FUNCTION nimo.record_charges(p_record nimo.records)
RETURNS TABLE (account text, records int, bytes bigint) LANGUAGE sql STABLE AS $$
    SELECT p_record.payer, 1, nimo.record_cost(p_record.owner, p_record.zone, p_record.name, p_record.type, p_record.fields)
                              - coalesce((SELECT sum(s.value::bigint) FROM jsonb_each_text(p_record.shares) s), 0)
    WHERE p_record.payer IS NOT NULL
    UNION ALL
    SELECT s.key, 0, s.value::bigint FROM jsonb_each_text(p_record.shares) s
$$;

-- A record's shares after an edit that changed what it costs (p_cost before) by p_delta: what
-- an edit adds is its editor's (the payer's own part, or the editor's share); what it takes
-- away comes off the editor's part first, then off the others' shares, then off the payer's.
CREATE OR REPLACE FUNCTION nimo.shares_after(p_payer text, p_shares jsonb, p_cost bigint, p_editor text, p_delta bigint)
RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    result jsonb := p_shares;
    owed bigint := -p_delta;
    share record;
    taken bigint;
BEGIN
    IF p_delta >= 0 THEN
        IF p_editor = p_payer OR p_delta = 0 THEN
            RETURN p_shares;
        END IF;
        RETURN jsonb_set(p_shares, ARRAY[p_editor], to_jsonb(coalesce((p_shares->>p_editor)::bigint, 0) + p_delta));
    END IF;
    IF p_editor = p_payer THEN
        owed := owed - least(owed, p_cost - coalesce((SELECT sum(s.value::bigint) FROM jsonb_each_text(p_shares) s), 0));
    END IF;
    FOR share IN SELECT s.key, s.value::bigint AS bytes FROM jsonb_each_text(p_shares) s ORDER BY s.key <> p_editor, s.key LOOP
        EXIT WHEN owed <= 0;
        taken := least(owed, share.bytes);
        owed := owed - taken;
        result := CASE WHEN taken = share.bytes THEN result - share.key
                       ELSE jsonb_set(result, ARRAY[share.key], to_jsonb(share.bytes - taken)) END;
    END LOOP;
    RETURN result;
END
$$;
ALTER TABLE nimo.zones DROP COLUMN IF EXISTS records, DROP COLUMN IF EXISTS bytes;

-- An account's limit of a kind.
CREATE OR REPLACE FUNCTION nimo.limit_of(p_account text, p_name text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT value FROM nimo.limits WHERE name = p_name AND account IN (p_account, '') ORDER BY account DESC LIMIT 1
$$;

-- What an account holds against its limits: the records and bytes it is charged for, with the
-- pieces of pictures it is sending (nimo.piece_charges), and those limits.
CREATE OR REPLACE FUNCTION nimo.holdings(p_account text, OUT o_records bigint, OUT o_bytes bigint,
                                         OUT o_most_records bigint, OUT o_most_bytes bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT coalesce(sum(records), 0)::bigint,
           coalesce(sum(bytes), 0)::bigint
           + coalesce((SELECT p.bytes FROM nimo.piece_charges p WHERE p.account = p_account), 0),
           nimo.limit_of(p_account, 'records'), nimo.limit_of(p_account, 'bytes')
    FROM nimo.charges WHERE account = p_account
$$;

-- Whether p_records more records and p_bytes more bytes fit beside what is held (nimo.holdings).
CREATE OR REPLACE FUNCTION nimo.within(p_held_records bigint, p_held_bytes bigint, p_most_records bigint,
                                       p_most_bytes bigint, p_records bigint, p_bytes bigint) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT (p_records <= 0 OR p_held_records + p_records <= p_most_records)
       AND (p_bytes <= 0 OR p_held_bytes + p_bytes <= p_most_bytes)
$$;

-- Whether an account may be charged for more records and bytes. Checked while the account's
-- lock is held (nimo.lock_account), so that calls at once cannot pass the limits together.
DROP FUNCTION IF EXISTS nimo.fits(text, boolean, bigint, bigint);
CREATE OR REPLACE FUNCTION nimo.fits(p_account text, p_records bigint, p_bytes bigint) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT nimo.within(h.o_records, h.o_bytes, h.o_most_records, h.o_most_bytes, p_records, p_bytes)
    FROM nimo.holdings(p_account) h
$$;

-- Whether the owner may have one more zone.
CREATE OR REPLACE FUNCTION nimo.zone_fits(p_owner text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT count(*) < nimo.limit_of(p_owner, 'zones') FROM nimo.zones WHERE owner = p_owner
$$;

-- Adds to what an account is charged for in a zone; nothing while the zone itself is deleted,
-- which takes its charges along.
CREATE OR REPLACE FUNCTION nimo.charge(p_owner text, p_zone text, p_account text, p_records bigint, p_bytes bigint)
RETURNS void LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    INSERT INTO nimo.charges AS c (owner, zone, account, records, bytes)
    SELECT p_owner, p_zone, p_account, p_records, p_bytes
    WHERE EXISTS (SELECT 1 FROM nimo.zones z WHERE z.owner = p_owner AND z.zone = p_zone)
    ON CONFLICT (owner, zone, account) DO UPDATE SET records = c.records + EXCLUDED.records, bytes = c.bytes + EXCLUDED.bytes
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

-- The sessions of accounts in this database (never another role's, nor the caller's own), as
-- they are now. (Servers made before told no wait event nor when the session began.)
DROP FUNCTION IF EXISTS nimo.account_sessions();
CREATE FUNCTION nimo.account_sessions()
RETURNS TABLE (o_pid int, o_account text, o_state text, o_xact_start timestamptz, o_query_start timestamptz,
               o_state_change timestamptz, o_wait_event text, o_backend_start timestamptz)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM pg_catalog.pg_stat_clear_snapshot();
    RETURN QUERY
        SELECT a.pid, a.usename::text, a.state, a.xact_start, a.query_start, a.state_change, a.wait_event::text,
               a.backend_start
        FROM pg_catalog.pg_stat_activity a
        WHERE a.datname = current_database() AND a.pid <> pg_backend_pid()
          AND a.usesysid IN (SELECT m.member FROM pg_catalog.pg_auth_members m WHERE m.roleid = 'nimo_account'::regrole);
END
$$;

-- Ends sessions of accounts; how many. Only a superuser's schema can: elsewhere none is ended.
CREATE OR REPLACE FUNCTION nimo.end_account_sessions(p_pids int[]) RETURNS int
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    RETURN (SELECT count(*) FILTER (WHERE pg_terminate_backend(s.o_pid))
            FROM nimo.account_sessions() s WHERE s.o_pid = ANY(p_pids));
EXCEPTION WHEN insufficient_privilege THEN
    RETURN 0;
END
$$;

-- The locks that writers take one transaction at a time are each stamped with when they were
-- asked for (nimo.take), so that a writer kept waiting counts a holder's time from its last
-- request, the one that was granted, and not from the start of its transaction, which may have
-- waited its turn: a shared lock of the same session beside it, keyed by the lock's tag and that
-- moment (in milliseconds, modulo 2^31). Only the schema's functions take advisory locks.
CREATE OR REPLACE FUNCTION nimo.hold_tag(p_key bigint) RETURNS int
LANGUAGE sql IMMUTABLE AS $$ SELECT ((p_key # (p_key >> 31)) & 2147483647)::int $$;

CREATE OR REPLACE FUNCTION nimo.hold_clock() RETURNS bigint
LANGUAGE sql VOLATILE AS $$ SELECT floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint % 2147483648 $$;

-- The accounts' sessions that hold one of those locks or wait for it; of a holder, since when
-- (its stamp, or the start of the transaction of a holder that took it unstamped, before this
-- server's update) and for how long.
CREATE OR REPLACE FUNCTION nimo.holders(p_key bigint)
RETURNS TABLE (o_pid int, o_account text, o_granted boolean, o_since text, o_held_ms bigint)
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    WITH locks AS MATERIALIZED (
        SELECT l.pid, l.objsubid, l.granted, l.classid::bigint AS high, l.objid::bigint AS low
        FROM pg_catalog.pg_locks l
        WHERE l.locktype = 'advisory'
          AND l.database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())),
    clock AS MATERIALIZED (SELECT nimo.hold_clock() AS now),
    holds AS (
        SELECT s.o_pid, s.o_account, h.granted, s.o_xact_start,
               (array_agg(t.low ORDER BY (c.now - t.low + 2147483648) % 2147483648 DESC)
                    FILTER (WHERE t.low IS NOT NULL))[1] AS stamp
        FROM nimo.account_sessions() s
        JOIN locks h ON h.pid = s.o_pid AND h.objsubid = 1 AND ((h.high << 32) | h.low) = p_key
        LEFT JOIN locks t ON t.pid = s.o_pid AND t.objsubid = 2 AND t.granted AND t.high = nimo.hold_tag(p_key)
        CROSS JOIN clock c
        GROUP BY s.o_pid, s.o_account, h.granted, s.o_xact_start)
    SELECT h.o_pid, h.o_account, h.granted, coalesce(h.stamp::text, h.o_xact_start::text),
           CASE WHEN h.granted THEN coalesce((c.now - h.stamp + 2147483648) % 2147483648,
                                             (extract(epoch FROM clock_timestamp() - h.o_xact_start) * 1000)::bigint) END
    FROM holds h CROSS JOIN clock c
$$;

-- Takes one of the locks that writers take one transaction at a time, until the transaction
-- ends. A writer kept waiting ends the session of an account that has held the lock for longer
-- than its hold_seconds since it was granted, and the sessions of an account that, taking turns,
-- has held it for longer than that since the writer began to wait (counting the hold it met
-- from its grant), whatever timeouts those sessions set themselves: no other account holds up a
-- save for longer, and a save is never ended for its own wait. Only these functions take the
-- locks, and accounts may take no advisory lock of their own.
CREATE OR REPLACE FUNCTION nimo.take(p_key bigint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp SET lock_timeout = '200ms' AS $$
DECLARE
    -- How long each hold seen while this writer waited has lasted, by session and grant, with
    -- its account.
    seen jsonb := '{}';
    overdue int[];
    h record;
BEGIN
    -- A lock taken again in the same transaction keeps its first stamp.
    IF position(',' || p_key || ',' IN coalesce(current_setting('nimo.stamped', true), '')) > 0
       AND pg_try_advisory_xact_lock(p_key) THEN
        RETURN;
    END IF;
    LOOP
        BEGIN
            -- Stamped as it asks, so that no writer ever sees it hold the lock unstamped; an
            -- attempt that times out takes its stamp along.
            PERFORM pg_advisory_xact_lock_shared(nimo.hold_tag(p_key), nimo.hold_clock()::int);
            PERFORM set_config('nimo.stamped', coalesce(nullif(current_setting('nimo.stamped', true), ''), ',')
                                               || p_key || ',', true);
            PERFORM pg_advisory_xact_lock(p_key);
            RETURN;
        EXCEPTION WHEN lock_not_available THEN
            FOR h IN SELECT * FROM nimo.holders(p_key) WHERE o_granted LOOP
                seen := jsonb_set(seen, ARRAY[h.o_pid || '/' || h.o_since],
                                  jsonb_build_object('account', h.o_account, 'ms', h.o_held_ms));
            END LOOP;
            -- An account past its turn loses the sessions that hold the lock and those that
            -- wait to take it after, which would only hold it again.
            overdue := ARRAY(
                SELECT s.o_pid FROM nimo.holders(p_key) s
                WHERE (s.o_granted AND s.o_held_ms > 1000 * nimo.limit_of(s.o_account, 'hold_seconds'))
                   OR (s.o_account <> session_user
                       AND (SELECT sum((e.value->>'ms')::bigint) FROM jsonb_each(seen) e
                            WHERE e.value->>'account' = s.o_account) > 1000 * nimo.limit_of(s.o_account, 'hold_seconds')));
            PERFORM nimo.end_account_sessions(overdue);
        END;
    END LOOP;
END
$$;

-- Writers of a zone take it, before any row of it, so that within a zone change numbers
-- follow the order of the commits (a device that has read up to a number never misses a
-- change committed later with a smaller one) and no two writers wait on each other's rows.
CREATE OR REPLACE FUNCTION nimo.lock_zone(p_owner text, p_zone text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT nimo.take(hashtextextended(p_owner || '/' || p_zone, 0))
$$;

-- Takes the zones of a call's items ([{owner, zone}]) that the caller writes, in one order, so
-- that two calls never wait on each other.
CREATE OR REPLACE FUNCTION nimo.lock_zones(p_items jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    z record;
BEGIN
    FOR z IN SELECT DISTINCT i->>'owner' AS owner, i->>'zone' AS zone FROM jsonb_array_elements(p_items) i
             ORDER BY 1, 2 LOOP
        IF nimo.access(z.owner, z.zone) >= 3 THEN
            PERFORM nimo.lock_zone(z.owner, z.zone);
        END IF;
    END LOOP;
END
$$;

-- A call that may add to what an account is charged for, or to what it keeps, takes the
-- account after its zones (nimo.lock_zones): its limits are checked against what the calls
-- before it committed, and a call waiting for a zone that others write holds up none of the
-- account's calls in other zones. That holds only when each statement sees what committed
-- before it, as it does at the read committed level that clients use.
CREATE OR REPLACE FUNCTION nimo.lock_account(p_account text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF current_setting('transaction_isolation') <> 'read committed' THEN
        RAISE EXCEPTION 'saves run at the read committed level' USING ERRCODE = '25000';
    END IF;
    PERFORM nimo.take(hashtextextended(p_account, 1));
END
$$;

-- What a session keeps in memory of its own, resident or swapped out; none where the server's
-- processes cannot be read so (a system other than Linux, a schema made by no superuser).
CREATE OR REPLACE FUNCTION nimo.private_memory(p_pid int) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    status text;
BEGIN
    status := pg_catalog.pg_read_file('/proc/' || p_pid || '/status');
    RETURN 1024 * (coalesce(substring(status FROM 'RssAnon:\s*(\d+)'), '0')::bigint
                   + coalesce(substring(status FROM 'VmSwap:\s*(\d+)'), '0')::bigint);
EXCEPTION WHEN OTHERS THEN
    RETURN NULL;
END
$$;

-- The sessions that hold temporary files, in any tablespace; none where they cannot be listed.
CREATE OR REPLACE FUNCTION nimo.temporary_file_holders() RETURNS SETOF int
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    RETURN QUERY SELECT DISTINCT substring(f.name FROM '^pgsql_tmp(\d+)\.')::int
                 FROM pg_catalog.pg_tablespace t CROSS JOIN LATERAL pg_catalog.pg_ls_tmpdir(t.oid) f
                 WHERE t.spcname <> 'pg_global';
EXCEPTION WHEN OTHERS THEN
    RETURN;
END
$$;

-- A session that listens to no channel holds none of the notification queue, and one that
-- LISTENs later starts reading where the queue's head then is: so each call of the schema's
-- functions that finds its session listening to nothing leaves a mark of it that accounts cannot
-- take themselves, which the watcher reads in pg_locks. One for the session, keyed by that moment
-- (nimo.hold_clock), in place of the one before; and one for the transaction, which goes as it
-- ends: a LISTEN takes effect only once its transaction commits, so a session seen holding it
-- listens to nothing then. Unlike a moment when a session is idle, neither needs the watcher to
-- look at the right time.
CREATE OR REPLACE FUNCTION nimo.not_listening_tag() RETURNS int
LANGUAGE sql IMMUTABLE AS $$ SELECT -1 $$;

CREATE OR REPLACE FUNCTION nimo.not_listening_now_tag() RETURNS int
LANGUAGE sql IMMUTABLE AS $$ SELECT -2 $$;

CREATE OR REPLACE FUNCTION nimo.mark_not_listening() RETURNS void
LANGUAGE plpgsql SET search_path = nimo, pg_temp AS $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_listening_channels()) THEN
        -- The schema takes no other advisory lock for a whole session.
        PERFORM pg_catalog.pg_advisory_unlock_all();
        PERFORM pg_catalog.pg_advisory_lock_shared(nimo.not_listening_tag(), nimo.hold_clock()::int);
        PERFORM pg_catalog.pg_advisory_xact_lock_shared(nimo.not_listening_now_tag(), 0);
    END IF;
END
$$;

-- Of each account session that left them, its last mark as a moment in nimo.hold_clock, and
-- whether it holds the mark of its transaction.
CREATE OR REPLACE FUNCTION nimo.not_listening_marks()
RETURNS TABLE (o_pid int, o_mark bigint, o_now boolean)
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT l.pid, max(l.objid::bigint) FILTER (WHERE l.classid::bigint = nimo.not_listening_tag() & 4294967295),
           bool_or(l.classid::bigint = nimo.not_listening_now_tag() & 4294967295)
    FROM pg_catalog.pg_locks l
    WHERE l.locktype = 'advisory' AND l.objsubid = 2 AND l.granted
      AND l.database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())
      AND l.classid::bigint IN (nimo.not_listening_tag() & 4294967295, nimo.not_listening_now_tag() & 4294967295)
    GROUP BY l.pid
$$;

-- How many milliseconds before p_at a moment of nimo.hold_clock was, for moments within 12 days;
-- one a little after p_at counts as p_at.
CREATE OR REPLACE FUNCTION nimo.clock_since(p_moment bigint, p_at timestamptz) RETURNS bigint
LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN d > 1073741824 THEN 0 ELSE d END
    FROM (SELECT (floor(extract(epoch FROM p_at) * 1000)::bigint - p_moment) % 2147483648 AS d) x
$$;

-- What the watcher has seen of each account session, kept in its own session across its rounds:
-- since when it has seen no sign that the session might keep the notification queue every
-- session shares from being emptied (free_at): it was idle outside any transaction, the one
-- state in which a session reads its notifications, or it listened to nothing (the last mark
-- the watcher took account of, mark); when it last saw it keep nothing (no temporary files, no
-- more than 128 MB of memory); and since then, the start of the statement it first saw running
-- while the session kept them, which may keep them until it ends, or -infinity where it first
-- saw them kept between statements. A session first seen counts as seen idle and keeping
-- nothing then.
CREATE OR REPLACE FUNCTION nimo.sightings_kept() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF to_regclass('pg_temp.session_sightings') IS NULL THEN
        CREATE TEMPORARY TABLE session_sightings (
            pid int NOT NULL,
            began timestamptz NOT NULL,
            free_at timestamptz NOT NULL,
            mark bigint,
            clear_at timestamptz NOT NULL,
            held_statement timestamptz,
            PRIMARY KEY (pid, began));
        -- The sessions as one round sees them, emptied as it commits, so that rounds leave
        -- nothing behind for a vacuum that never comes to temporary tables.
        CREATE TEMPORARY TABLE session_round (
            o_pid int, o_account text, o_state text, o_xact_start timestamptz, o_query_start timestamptz,
            o_state_change timestamptz, o_wait_event text, o_backend_start timestamptz, o_keeps boolean,
            o_mark bigint, o_free boolean)
            ON COMMIT DELETE ROWS;
    END IF;
END
$$;

-- Of a session first seen keeping memory or temporary files, the statement that may keep them.
CREATE OR REPLACE FUNCTION nimo.held_statement(p_state text, p_query_start timestamptz) RETURNS timestamptz
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN p_state = 'active' THEN p_query_start ELSE '-infinity' END
$$;

-- How long an account's session may go without a sign that it holds none of the notification
-- queue while the queue is held, the queue filled to p_usage: its transaction_seconds, and once
-- an eighth of the queue is in use, whoever fills it, no longer than twice its idle_seconds (a
-- desktop's session shows a sign at each call, and sits in a transaction between two for no
-- longer than that), so that the accounts together cannot fill it.
CREATE OR REPLACE FUNCTION nimo.unsigned_seconds(p_account text, p_usage double precision) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT CASE WHEN p_usage > 0.125
                THEN least(nimo.limit_of(p_account, 'transaction_seconds'), 2 * nimo.limit_of(p_account, 'idle_seconds'))
                ELSE nimo.limit_of(p_account, 'transaction_seconds') END
$$;

-- Ends the sessions of accounts that have run a statement for longer than their
-- statement_seconds, sat in a transaction for longer than their idle_seconds, or kept one
-- transaction open for longer than their transaction_seconds, however short its statements (a
-- cursor holds its memory and temporary files until the transaction ends), whatever timeouts
-- they set themselves; while the notification queue is held, those that have shown no sign
-- that they hold none of it (nimo.sightings_kept) for longer than nimo.unsigned_seconds,
-- however short each transaction (a listener reads its notifications only while idle outside a
-- transaction); those that have sat idle for longer than idle_seconds while the server waits
-- to write to them (their notifications then hold the queue every session shares); and those
-- seen keeping temporary files or more than 128 MB of memory for longer than idle_seconds,
-- whatever their state, but for the statement first seen running while they kept them, until
-- it ends (a cursor kept past its transaction holds them across statements). How many.
CREATE OR REPLACE FUNCTION nimo.end_overdue_sessions() RETURNS int
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    at timestamptz := clock_timestamp();
    -- More of the queue in use than the few pages that the server frees only now and then,
    -- which happens only while a listener does not read what came for it.
    usage double precision := pg_catalog.pg_notification_queue_usage();
BEGIN
    PERFORM nimo.sightings_kept();
    INSERT INTO session_round
    SELECT s.*, s.o_pid IN (SELECT nimo.temporary_file_holders()) OR nimo.private_memory(s.o_pid) > 134217728,
           m.o_mark, s.o_state = 'idle' OR coalesce(m.o_now, false)
    FROM nimo.account_sessions() s LEFT JOIN nimo.not_listening_marks() m ON m.o_pid = s.o_pid;
    DELETE FROM session_sightings k
    WHERE NOT EXISTS (SELECT FROM session_round s WHERE s.o_pid = k.pid AND s.o_backend_start = k.began);
    UPDATE session_sightings k
    SET free_at = CASE WHEN s.o_free THEN at
                       WHEN s.o_mark IS DISTINCT FROM k.mark
                       THEN greatest(k.free_at, at - make_interval(secs => nimo.clock_since(s.o_mark, at) / 1000.0))
                       ELSE k.free_at END,
        mark = s.o_mark,
        clear_at = CASE WHEN s.o_keeps THEN k.clear_at ELSE at END,
        held_statement = CASE WHEN NOT s.o_keeps THEN NULL
                              ELSE coalesce(k.held_statement, nimo.held_statement(s.o_state, s.o_query_start)) END
    FROM session_round s WHERE s.o_pid = k.pid AND s.o_backend_start = k.began;
    INSERT INTO session_sightings (pid, began, free_at, mark, clear_at, held_statement)
    SELECT s.o_pid, s.o_backend_start, at, s.o_mark, at,
           CASE WHEN s.o_keeps THEN nimo.held_statement(s.o_state, s.o_query_start) END
    FROM session_round s
    ON CONFLICT DO NOTHING;
    RETURN nimo.end_account_sessions(ARRAY(
        SELECT s.o_pid FROM session_round s JOIN session_sightings k ON k.pid = s.o_pid AND k.began = s.o_backend_start
        WHERE (s.o_state IN ('active', 'fastpath function call')
               AND s.o_query_start < at - make_interval(secs => nimo.limit_of(s.o_account, 'statement_seconds')))
           OR (s.o_state IN ('idle in transaction', 'idle in transaction (aborted)')
               AND s.o_state_change < at - make_interval(secs => nimo.limit_of(s.o_account, 'idle_seconds')))
           OR (s.o_state <> 'idle'
               AND s.o_xact_start < at - make_interval(secs => nimo.limit_of(s.o_account, 'transaction_seconds')))
           OR (usage > 0.0001 AND k.free_at < at - make_interval(secs => nimo.unsigned_seconds(s.o_account, usage)))
           OR (s.o_state = 'idle' AND s.o_wait_event = 'ClientWrite'
               AND s.o_state_change < at - make_interval(secs => nimo.limit_of(s.o_account, 'idle_seconds')))
           OR (s.o_keeps AND (s.o_state <> 'active' OR s.o_query_start IS DISTINCT FROM k.held_statement)
               AND k.clear_at < at - make_interval(secs => nimo.limit_of(s.o_account, 'idle_seconds')))));
END
$$;

DROP FUNCTION IF EXISTS nimo.not_idle(int[]);
DROP FUNCTION IF EXISTS nimo.unseen_idle();
DROP FUNCTION IF EXISTS nimo.queue_held();

-- The transactions that accounts prepared in this database: a prepared transaction keeps its
-- locks, the collections it wrote in among them, with no session that could be ended, and no
-- desktop prepares one. None where the caller could not roll them back (a watcher that is no
-- superuser).
CREATE OR REPLACE FUNCTION nimo.prepared_by_accounts() RETURNS SETOF text
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT p.gid FROM pg_catalog.pg_prepared_xacts p
    WHERE p.database = current_database()
      AND p.owner IN (SELECT r.rolname FROM pg_catalog.pg_roles r JOIN pg_catalog.pg_auth_members m ON m.member = r.oid
                      WHERE m.roleid = 'nimo_account'::regrole)
      AND (SELECT r.rolsuper FROM pg_catalog.pg_roles r WHERE r.rolname = session_user)
$$;

-- Ends overdue sessions, and drops the pieces of pictures nobody finished, every so often, for
-- as long as it runs: the administrator keeps it running (scripts/cloud-watch-sessions). Each
-- round commits, so that it holds nothing back. It returns when an account has prepared a
-- transaction, which only a statement of its own can roll back (the script does so, and calls
-- it again).
CREATE OR REPLACE PROCEDURE nimo.watch_sessions(p_pause double precision DEFAULT 1)
LANGUAGE plpgsql AS $$
BEGIN
    LOOP
        PERFORM nimo.end_overdue_sessions();
        COMMIT;
        PERFORM nimo.drop_stale_pieces();
        COMMIT;
        EXIT WHEN EXISTS (SELECT FROM nimo.prepared_by_accounts());
        PERFORM pg_sleep(p_pause);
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
    PERFORM nimo.mark_not_listening();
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
-- on first use, as one of at most `devices` of the account; none when the session names
-- none. A device of another account is refused.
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
        PERFORM nimo.lock_account(session_user);
        IF (SELECT count(*) FROM nimo.devices WHERE account = session_user) >= nimo.limit_of(session_user, 'devices') THEN
            RAISE EXCEPTION 'an account saves from at most % devices', nimo.limit_of(session_user, 'devices')
                USING ERRCODE = '54000';
        END IF;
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

-- A change's number, the next of its zone: it tells nothing of other zones. Every write of an
-- account has taken its zone (lock_zone); the zone's row keeps writes the server's
-- administrator makes in that order too.
CREATE OR REPLACE FUNCTION nimo.next_change(p_owner text, p_zone text) RETURNS bigint
LANGUAGE sql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    UPDATE nimo.zones SET seq = seq + 1 WHERE owner = p_owner AND zone = p_zone RETURNING seq
$$;

-- Whether a record's change is one of a call of nimo.save_records, which numbers its changes
-- beyond the zone's last one as it goes and logs, charges and notifies for them at its end,
-- so that a large save updates the zone's row and each account's charges once, not once a
-- record. Every other write, the administrator's too, leaves the number as it is (or 0).
CREATE OR REPLACE FUNCTION nimo.saved_in_call(p_record nimo.records) RETURNS boolean
LANGUAGE sql STABLE AS $$
    SELECT p_record.tag > (SELECT z.seq FROM nimo.zones z WHERE z.owner = p_record.owner AND z.zone = p_record.zone)
$$;

CREATE OR REPLACE FUNCTION nimo.stamp() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    -- A record never moves: the change log and every device know it by this key.
    IF TG_OP = 'UPDATE' AND (NEW.owner, NEW.zone, NEW.name) IS DISTINCT FROM (OLD.owner, OLD.zone, OLD.name) THEN
        RAISE EXCEPTION 'a record keeps its owner, zone and name' USING ERRCODE = '42501';
    END IF;
    IF NOT coalesce(nimo.saved_in_call(NEW), false) THEN
        NEW.tag := nimo.next_change(NEW.owner, NEW.zone);
    END IF;
    NEW.device := nimo.device();
    NEW.modified := now();
    -- Rows the server's administrator adds are the owner's.
    NEW.payer := coalesce(NEW.payer, NEW.owner);
    RETURN NEW;
END
$$;

-- Logs a record's change as its zone's change p_seq (p_old: the record before, p_new after,
-- NULL for none; p_deleted: whether it is gone): what moves of what the record costs from who
-- was charged for it to who is now (nimo.record_charges), and of what its log entry costs from
-- the login that made the change before to this one, each account's share added up, so that a
-- writer's own edit costs one update of its charges.
CREATE OR REPLACE FUNCTION nimo.log_record(p_old nimo.records, p_new nimo.records, p_seq bigint, p_deleted boolean,
                                           p_device text)
RETURNS TABLE (o_account text, o_records bigint, o_bytes bigint) LANGUAGE plpgsql AS $$
DECLARE
    r nimo.records := CASE WHEN p_deleted THEN p_old ELSE p_new END;
    logged_by text;
    entry bigint := nimo.log_cost(r.owner, r.zone, r.name);
BEGIN
    SELECT coalesce(c.account, c.owner) INTO logged_by FROM nimo.changes c
    WHERE c.owner = r.owner AND c.zone = r.zone AND c.name = r.name;
    INSERT INTO nimo.changes (seq, owner, zone, name, deleted, device, account)
    VALUES (p_seq, r.owner, r.zone, r.name, p_deleted, p_device, session_user)
    ON CONFLICT (owner, zone, name)
    DO UPDATE SET seq = EXCLUDED.seq, deleted = EXCLUDED.deleted, device = EXCLUDED.device, account = EXCLUDED.account;
    RETURN QUERY
    SELECT m.account, sum(m.records)::bigint, sum(m.bytes)::bigint
    FROM (SELECT o.account, -o.records, -o.bytes FROM nimo.record_charges(p_old) o
          UNION ALL
          SELECT n.account, n.records, n.bytes FROM nimo.record_charges(p_new) n
          UNION ALL
          VALUES (logged_by, 0, -entry), (session_user::text, 0, entry)) m (account, records, bytes)
    WHERE m.account IS NOT NULL
    GROUP BY m.account
    HAVING sum(m.records) <> 0 OR sum(m.bytes) <> 0;
END
$$;

-- Logs a record's change and charges for it, but those of a call of nimo.save_records, which
-- does so for all of them at its end.
CREATE OR REPLACE FUNCTION nimo.log_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    r nimo.records;
    s bigint;
BEGIN
    IF TG_OP = 'DELETE' THEN
        r := OLD;
        s := nimo.next_change(OLD.owner, OLD.zone);
        -- (None when the whole zone is deleted.)
        IF s IS NULL THEN
            RETURN NULL;
        END IF;
        r.device := nimo.device();
    ELSIF nimo.saved_in_call(NEW) THEN
        RETURN NULL;
    ELSE
        r := NEW;
        s := NEW.tag;
    END IF;
    PERFORM nimo.charge(r.owner, r.zone, m.o_account, m.o_records, m.o_bytes)
    FROM nimo.log_record(OLD, NEW, s, TG_OP = 'DELETE', r.device) m;
    PERFORM nimo.notify_zone(r.owner, r.zone);
    -- A share that ends takes its participants and invitations along, after they were told.
    IF TG_OP = 'DELETE' AND OLD.name = 'cloud.zoneshare' THEN
        DELETE FROM nimo.participants WHERE owner = OLD.owner AND zone = OLD.zone;
        DELETE FROM nimo.invitations WHERE owner = OLD.owner AND zone = OLD.zone;
    END IF;
    RETURN NULL;
END
$$;

-- Who pays for a record is no change of it (nimo.hand_to_owner).
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE OF owner, zone, name, type, fields ON nimo.records
    FOR EACH ROW EXECUTE FUNCTION nimo.stamp();
CREATE TRIGGER log_change AFTER INSERT OR UPDATE OF owner, zone, name, type, fields OR DELETE ON nimo.records
    FOR EACH ROW EXECUTE FUNCTION nimo.log_change();

CREATE OR REPLACE FUNCTION nimo.count_asset() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM nimo.charge(NEW.owner, NEW.zone, NEW.payer, 0, nimo.picture_cost(NEW.owner, NEW.zone, NEW.hash, NEW.data));
    ELSE
        PERFORM nimo.charge(OLD.owner, OLD.zone, OLD.payer, 0, -nimo.picture_cost(OLD.owner, OLD.zone, OLD.hash, OLD.data));
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER count_asset AFTER INSERT OR DELETE ON nimo.assets FOR EACH ROW EXECUTE FUNCTION nimo.count_asset();

-- Hands to a zone's owner what an account that no longer takes part in it was charged for
-- there: the records it pays for or added to, the log entries of its changes and the pictures
-- it stored. The records keep their change numbers.
CREATE OR REPLACE FUNCTION nimo.hand_to_owner(p_owner text, p_zone text, p_account text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    handed nimo.charges;
BEGIN
    IF p_account = p_owner THEN
        RETURN;
    END IF;
    DELETE FROM nimo.charges WHERE owner = p_owner AND zone = p_zone AND account = p_account RETURNING * INTO handed;
    IF NOT FOUND THEN
        RETURN;
    END IF;
    UPDATE nimo.records r
    SET payer = CASE WHEN r.payer = p_account THEN p_owner ELSE r.payer END,
        shares = CASE WHEN r.payer IN (p_account, p_owner) THEN r.shares - p_account - p_owner
                      WHEN r.shares ? p_account
                      THEN jsonb_set(r.shares - p_account, ARRAY[p_owner],
                                     to_jsonb(coalesce((r.shares->>p_owner)::bigint, 0) + (r.shares->>p_account)::bigint))
                      ELSE r.shares END
    WHERE r.owner = p_owner AND r.zone = p_zone AND (r.payer = p_account OR r.shares ? p_account);
    UPDATE nimo.changes SET account = p_owner, device = NULL
    WHERE owner = p_owner AND zone = p_zone AND account = p_account;
    UPDATE nimo.assets SET payer = p_owner WHERE owner = p_owner AND zone = p_zone AND payer = p_account;
    PERFORM nimo.charge(p_owner, p_zone, p_owner, handed.records, handed.bytes);
END
$$;

-- A participant who leaves a zone, or whom its owner removes, no longer pays for what stays.
CREATE OR REPLACE FUNCTION nimo.release_participant() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.hand_to_owner(OLD.owner, OLD.zone, OLD.member);
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS release_participant ON nimo.participants;
CREATE TRIGGER release_participant AFTER DELETE ON nimo.participants
    FOR EACH ROW EXECUTE FUNCTION nimo.release_participant();
-- (Servers made before kept charging those who had left.)
DO $$
BEGIN
    PERFORM nimo.hand_to_owner(c.owner, c.zone, c.account) FROM nimo.charges c
    WHERE c.account <> c.owner
      AND NOT EXISTS (SELECT 1 FROM nimo.participants p WHERE p.owner = c.owner AND p.zone = c.zone AND p.member = c.account);
END
$$;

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
ALTER TABLE nimo.charges ENABLE ROW LEVEL SECURITY;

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
    PERFORM nimo.mark_not_listening();
    IF p_scope = 2 THEN
        RETURN QUERY SELECT z.owner, z.zone FROM nimo.zones z WHERE z.owner = me ORDER BY z.zone;
    ELSE
        RETURN QUERY SELECT p.owner, p.zone FROM nimo.participants p
                     WHERE p.member = me AND p.accepted AND p.owner <> me ORDER BY p.owner, p.zone;
    END IF;
END
$$;

-- The participants of a zone the caller reads; of another, only the caller's own invitation.
-- The caller is checked first: for another's zone no query but the look-up of the caller's
-- own row runs, so neither its time nor its plan tells of the zone's participants.
CREATE OR REPLACE FUNCTION nimo.zone_participants(p_owner text, p_zone text)
RETURNS TABLE (o_member text, o_permission smallint, o_accepted boolean)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) >= 2 THEN
        RETURN QUERY SELECT p.member, p.permission, p.accepted FROM nimo.participants p
                     WHERE p.owner = p_owner AND p.zone = p_zone ORDER BY p.member;
    ELSE
        RETURN QUERY SELECT p.member, p.permission, p.accepted FROM nimo.participants p
                     WHERE p.owner = p_owner AND p.zone = p_zone AND p.member = me;
    END IF;
END
$$;

-- One record of a zone the caller reads.
CREATE OR REPLACE FUNCTION nimo.fetch_record(p_owner text, p_zone text, p_name text)
RETURNS TABLE (o_type text, o_fields text, o_tag bigint, o_modified bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    RETURN QUERY SELECT r.type, r.fields::text, r.tag, (extract(epoch FROM r.modified) * 1000)::bigint
                 FROM nimo.records r WHERE r.owner = p_owner AND r.zone = p_zone AND r.name = p_name;
END
$$;

-- The latest change of each record of a zone the caller reads, changed after a change number,
-- oldest first: at most p_limit of them (and at most batch_records), and no more once they
-- hold batch_bytes, so that a page takes bounded memory however large its records. A change
-- is told as made by a device only to the login that made it.
CREATE OR REPLACE FUNCTION nimo.changes_since(p_owner text, p_zone text, p_after bigint, p_limit int)
RETURNS TABLE (o_seq bigint, o_name text, o_device text, o_type text, o_fields text, o_tag bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
    room bigint := nimo.limit_of(me, 'batch_bytes');
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    -- Ordered as the zone's index is, so that the plan reads only this zone's newer changes
    -- however many other accounts' changes the table holds; each change's record is looked up
    -- by its whole key, even where the statistics, taken before a large save, hold the zone
    -- for empty (a plain join then reads the zone's records for every change).
    FOR o_seq, o_name, o_device, o_type, o_fields, o_tag IN
        SELECT c.seq, c.name, CASE WHEN c.account = me THEN coalesce(c.device, '') ELSE '' END,
               r.type, r.fields::text, r.tag
        FROM nimo.changes c
        LEFT JOIN LATERAL (SELECT r.type, r.fields, r.tag FROM nimo.records r
                           WHERE r.owner = c.owner AND r.zone = c.zone AND r.name = c.name LIMIT 1) r ON true
        WHERE c.owner = p_owner AND c.zone = p_zone AND c.seq > p_after
        ORDER BY c.owner, c.zone, c.seq
        LIMIT least(greatest(p_limit, 0), nimo.limit_of(me, 'batch_records'))
    LOOP
        RETURN NEXT;
        room := room - octet_length(o_name) - coalesce(octet_length(o_fields), 0);
        EXIT WHEN room <= 0;
    END LOOP;
END
$$;

-- Pictures of a zone the caller reads, by hash (at most batch_records of them).
-- Planned for the digests of each call: a plan for any digests would read every picture of the
-- zone to compare it with them.
CREATE OR REPLACE FUNCTION nimo.fetch_assets(p_owner text, p_zone text, p_hashes text[])
RETURNS TABLE (o_hash text, o_data bytea)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp SET plan_cache_mode = force_custom_plan AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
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

-- At most p_size bytes (at most 1 MB) of a picture of a zone the caller reads, from byte p_at
-- on, and the picture's size: desktops fetch a picture in pieces sized to their line, each
-- its own short statement, and go on where a download cut short stopped. No row when the
-- zone holds no such picture.
CREATE OR REPLACE FUNCTION nimo.fetch_picture_piece(p_owner text, p_zone text, p_hash text, p_at bigint, p_size int)
RETURNS TABLE (o_size bigint, o_data bytea)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN;
    END IF;
    IF p_at NOT BETWEEN 0 AND 16777216 OR p_size NOT BETWEEN 1 AND 1048576 THEN
        RAISE EXCEPTION 'a piece of a picture holds 1 byte to 1 MB, from its start on' USING ERRCODE = '22023';
    END IF;
    RETURN QUERY SELECT octet_length(a.data)::bigint, substring(a.data FROM (p_at + 1)::int FOR p_size)
                 FROM nimo.assets a WHERE a.owner = p_owner AND a.zone = p_zone AND a.hash = p_hash;
END
$$;

-- The number of the latest change of a zone the caller reads (0 for none): a desktop reads
-- the changes up to where the zone stood when its sync began, and those made meanwhile with
-- the next one.
CREATE OR REPLACE FUNCTION nimo.last_change(p_owner text, p_zone text) RETURNS bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN 0;
    END IF;
    RETURN coalesce((SELECT max(c.seq) FROM nimo.changes c WHERE c.owner = p_owner AND c.zone = p_zone), 0);
END
$$;

-- How many changes of a zone the caller reads lie after a change number and up to another:
-- the most a sync reads to get where the zone stood when it began.
CREATE OR REPLACE FUNCTION nimo.count_changes(p_owner text, p_zone text, p_after bigint, p_upto bigint)
RETURNS bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 2 THEN
        RETURN 0;
    END IF;
    RETURN (SELECT count(*) FROM nimo.changes c
            WHERE c.owner = p_owner AND c.zone = p_zone AND c.seq > p_after AND c.seq <= p_upto);
END
$$;

GRANT EXECUTE ON FUNCTION nimo.fetch_picture_piece(text, text, text, bigint, int), nimo.last_change(text, text),
    nimo.count_changes(text, text, bigint, bigint) TO nimo_account;

-- One picture, as an item status: 0 stored (or there already), 10 not allowed, 27 beyond the
-- limits. The caller is charged for it. (Servers made before answered true or false.)
DROP FUNCTION IF EXISTS nimo.put_asset(text, text, text, bytea);
CREATE FUNCTION nimo.put_asset(p_owner text, p_zone text, p_hash text, p_data bytea) RETURNS smallint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
    new_zone boolean;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 3 THEN
        RETURN 10;
    END IF;
    IF octet_length(p_data) > 16777216 THEN
        RAISE EXCEPTION 'a picture holds at most 16 MB' USING ERRCODE = '54000';
    END IF;
    PERFORM nimo.lock_zone(p_owner, p_zone);
    PERFORM nimo.lock_account(me);
    IF EXISTS (SELECT 1 FROM nimo.assets WHERE owner = p_owner AND zone = p_zone AND hash = p_hash) THEN
        RETURN 0;
    END IF;
    new_zone := NOT EXISTS (SELECT 1 FROM nimo.zones WHERE owner = p_owner AND zone = p_zone);
    IF (new_zone AND NOT (octet_length(p_zone) <= 100 AND nimo.zone_fits(p_owner)))
       OR NOT nimo.fits(me, 0, nimo.picture_cost(p_owner, p_zone, p_hash, p_data)) THEN
        RETURN 27;
    END IF;
    IF new_zone THEN
        INSERT INTO nimo.zones (owner, zone) VALUES (p_owner, p_zone) ON CONFLICT DO NOTHING;
    END IF;
    INSERT INTO nimo.assets (owner, zone, hash, data, payer) VALUES (p_owner, p_zone, p_hash, p_data, me)
    ON CONFLICT DO NOTHING;
    RETURN 0;
END
$$;

-- The pictures that go with a save, side by side in the arrays, as nimo.put_asset takes them
-- one at a time: each one's status by its place in them, from 1. Their zones and the account
-- are taken once, in put_asset's order, and the limits are checked once for what they add
-- together; when that does not fit, or a picture would open a zone, each is decided in turn
-- as put_asset decides it, so that those that fit are stored all the same. A call holds at
-- most batch_records pictures in batch_bytes, as every call does. Its statements are planned
-- once a session rather than each time around the pictures' bytes.
CREATE OR REPLACE FUNCTION nimo.put_assets(p_owners text[], p_zones text[], p_hashes text[], p_data bytea[])
RETURNS TABLE (o_idx int, o_status smallint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp SET plan_cache_mode = force_generic_plan AS $$
DECLARE
    me text := session_user;
    n int := coalesce(cardinality(p_owners), 0);
    allowed boolean[];
BEGIN
    PERFORM nimo.mark_not_listening();
    IF coalesce(cardinality(p_zones), 0) <> n OR coalesce(cardinality(p_hashes), 0) <> n
       OR coalesce(cardinality(p_data), 0) <> n THEN
        RAISE EXCEPTION 'each picture comes with its owner, zone, digest and bytes' USING ERRCODE = '22023';
    END IF;
    IF n > nimo.limit_of(me, 'batch_records') THEN
        RAISE EXCEPTION 'one call takes at most % items', nimo.limit_of(me, 'batch_records') USING ERRCODE = '54000';
    END IF;
    IF (SELECT coalesce(sum(octet_length(d)), 0) FROM unnest(p_data) d) > nimo.limit_of(me, 'batch_bytes') THEN
        RAISE EXCEPTION 'one call takes at most % bytes', nimo.limit_of(me, 'batch_bytes') USING ERRCODE = '54000';
    END IF;
    allowed := ARRAY(SELECT coalesce(nimo.access(p.o, p.z) >= 3, false)
                     FROM unnest(p_owners, p_zones) WITH ORDINALITY p (o, z, i) ORDER BY p.i);
    IF EXISTS (SELECT 1 FROM unnest(p_data, allowed) p (d, w) WHERE p.w AND octet_length(p.d) > 16777216) THEN
        RAISE EXCEPTION 'a picture holds at most 16 MB' USING ERRCODE = '54000';
    END IF;
    PERFORM nimo.lock_zones((SELECT coalesce(jsonb_agg(DISTINCT jsonb_build_object('owner', p.o, 'zone', p.z)), '[]')
                             FROM unnest(p_owners, p_zones, allowed) p (o, z, w) WHERE p.w));
    PERFORM nimo.lock_account(me);
    IF NOT EXISTS (SELECT 1 FROM unnest(p_owners, p_zones, allowed) p (o, z, w)
                   WHERE p.w AND NOT EXISTS (SELECT 1 FROM nimo.zones WHERE owner = p.o AND zone = p.z))
       AND nimo.fits(me, 0, (SELECT coalesce(sum(f.cost), 0)::bigint
                             FROM (SELECT DISTINCT ON (p.o, p.z, p.h) nimo.picture_cost(p.o, p.z, p.h, p.d) AS cost
                                   FROM unnest(p_owners, p_zones, p_hashes, p_data, allowed) WITH ORDINALITY p (o, z, h, d, w, i)
                                   WHERE p.w AND NOT EXISTS (SELECT 1 FROM nimo.assets a
                                                             WHERE a.owner = p.o AND a.zone = p.z AND a.hash = p.h)
                                   ORDER BY p.o, p.z, p.h, p.i) f)) THEN
        INSERT INTO nimo.assets (owner, zone, hash, data, payer)
        SELECT DISTINCT ON (p.o, p.z, p.h) p.o, p.z, p.h, p.d, me
        FROM unnest(p_owners, p_zones, p_hashes, p_data, allowed) WITH ORDINALITY p (o, z, h, d, w, i)
        WHERE p.w
        ORDER BY p.o, p.z, p.h, p.i
        ON CONFLICT DO NOTHING;
        RETURN QUERY SELECT p.i::int, CASE WHEN p.w THEN 0 ELSE 10 END::smallint
                     FROM unnest(allowed) WITH ORDINALITY p (w, i) ORDER BY p.i;
        RETURN;
    END IF;
    FOR i IN 1..n LOOP
        o_idx := i;
        o_status := nimo.put_asset(p_owners[i], p_zones[i], p_hashes[i], p_data[i]);
        RETURN NEXT;
    END LOOP;
END
$$;

-- Pictures sent in pieces, each its own short statement, so that a picture of any size
-- reaches the server over a slow line within the bounds of a statement: the pieces wait here,
-- each at its place in the picture, until the save that uses the picture puts them together
-- (nimo.finish_picture). payer: the account that sent them, charged for them until then. An
-- account keeps at most 64 MB of pieces, and the pieces of a picture nobody added to for
-- piece_seconds are dropped (nimo.drop_stale_pieces).
CREATE TABLE IF NOT EXISTS nimo.picture_pieces (
    payer text NOT NULL,
    owner text NOT NULL,
    zone text NOT NULL,
    hash text NOT NULL,
    at bigint NOT NULL,
    data bytea NOT NULL,
    sent timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (payer, owner, zone, hash, at)
);
CREATE INDEX IF NOT EXISTS picture_pieces_sent ON nimo.picture_pieces (sent);
ALTER TABLE nimo.picture_pieces ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON nimo.picture_pieces FROM PUBLIC, nimo_account;

-- What a piece takes on the server, as its account is charged for it: its keys in the row and
-- in the indexes, the row's header, and its bytes, which from about 1 kB on are kept in chunks
-- of their own of about 2 kB each.
CREATE OR REPLACE FUNCTION nimo.piece_cost(p_payer text, p_owner text, p_zone text, p_hash text, p_size bigint)
RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT 3 * octet_length(p_payer || p_owner || p_zone || p_hash)::bigint + 200
           + CASE WHEN p_size <= 1000 THEN p_size ELSE ceil(p_size / 1996.0)::bigint * 2100 END
$$;

-- Keeps what each account's pieces take (nimo.piece_charges) as they come and go, once a
-- statement.
CREATE OR REPLACE FUNCTION nimo.count_pieces() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO nimo.piece_charges AS c (account, bytes)
        SELECT a.payer, sum(nimo.piece_cost(a.payer, a.owner, a.zone, a.hash, octet_length(a.data))) FROM added a
        GROUP BY a.payer
        ON CONFLICT (account) DO UPDATE SET bytes = c.bytes + EXCLUDED.bytes;
    ELSE
        UPDATE nimo.piece_charges c SET bytes = c.bytes - g.bytes
        FROM (SELECT r.payer, sum(nimo.piece_cost(r.payer, r.owner, r.zone, r.hash, octet_length(r.data))) AS bytes
              FROM removed r GROUP BY r.payer) g
        WHERE c.account = g.payer;
    END IF;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS count_pieces_added ON nimo.picture_pieces;
DROP TRIGGER IF EXISTS count_pieces_removed ON nimo.picture_pieces;
CREATE TRIGGER count_pieces_added AFTER INSERT ON nimo.picture_pieces
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION nimo.count_pieces();
CREATE TRIGGER count_pieces_removed AFTER DELETE ON nimo.picture_pieces
    REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION nimo.count_pieces();
-- Counted anew from the pieces, which servers made before did not charge.
LOCK TABLE nimo.picture_pieces IN SHARE ROW EXCLUSIVE MODE;
DELETE FROM nimo.piece_charges;
INSERT INTO nimo.piece_charges (account, bytes)
SELECT payer, sum(nimo.piece_cost(payer, owner, zone, hash, octet_length(data))) FROM nimo.picture_pieces GROUP BY payer;
ALTER TABLE nimo.piece_charges ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON nimo.piece_charges FROM PUBLIC, nimo_account;

-- Drops the pieces of pictures that nobody added to for their account's piece_seconds: one
-- account's (begin_picture drops the caller's), or every account's (the watcher's rounds).
-- Nothing here waits: an account whose pieces a transaction of its own holds keeps them until a
-- later round, and so does everyone while the schema is updated (which takes the limits first,
-- as this does, so that neither waits for the other).
CREATE OR REPLACE FUNCTION nimo.drop_stale_pieces(p_payer text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp SET lock_timeout = '100ms' AS $$
DECLARE
    shortest bigint;
    stale record;
BEGIN
    shortest := (SELECT min(value) FROM nimo.limits WHERE name = 'piece_seconds');
    FOR stale IN SELECT DISTINCT p.payer, now() - make_interval(secs => nimo.limit_of(p.payer, 'piece_seconds')) AS since
                 FROM nimo.picture_pieces p
                 WHERE p.sent < now() - make_interval(secs => shortest) AND (p_payer IS NULL OR p.payer = p_payer) LOOP
        BEGIN
            DELETE FROM nimo.picture_pieces p
            WHERE p.payer = stale.payer AND p.sent < stale.since
              AND NOT EXISTS (SELECT 1 FROM nimo.picture_pieces q
                              WHERE q.payer = p.payer AND q.owner = p.owner AND q.zone = p.zone AND q.hash = p.hash
                                AND q.sent >= stale.since);
        EXCEPTION WHEN lock_not_available THEN
            NULL;
        END;
    END LOOP;
EXCEPTION WHEN lock_not_available THEN
    NULL;
END
$$;

-- The bytes of a picture the caller has sent so far.
CREATE OR REPLACE FUNCTION nimo.picture_received(p_owner text, p_zone text, p_hash text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT coalesce(sum(octet_length(data)), 0)::bigint FROM nimo.picture_pieces
    WHERE payer = session_user AND owner = p_owner AND zone = p_zone AND hash = p_hash
$$;

-- How long one of the caller's statements may run: desktops size what they send at length (a
-- picture's pieces, batches of records) to fit well inside it.
CREATE OR REPLACE FUNCTION nimo.statement_seconds() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT nimo.limit_of(session_user, 'statement_seconds')
$$;

-- Leaves, in the caller's transaction, the marks that its session listens to nothing
-- (nimo.mark_not_listening), that of the transaction held until it ends. A desktop calls it
-- first in the transaction of a statement that takes its line a while to carry: while the
-- statement's parameters arrive, none of the schema's functions runs to leave them, and the
-- watcher would take the session for one that keeps the notification queue from being emptied.
CREATE OR REPLACE FUNCTION nimo.sending_at_length() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
END
$$;

-- Where the caller stands with a picture it is about to send in pieces. o_status: 0 go on, 10
-- not allowed, 27 larger than 16 MB or beyond the account's limits; o_received: the bytes of it
-- the server holds from the caller already, so that a picture cut short goes on where it
-- stopped (its size when the zone holds the picture); o_seconds: how long one of the caller's
-- statements may run, which a piece must fit in.
CREATE OR REPLACE FUNCTION nimo.begin_picture(p_owner text, p_zone text, p_hash text, p_size bigint)
RETURNS TABLE (o_status smallint, o_received bigint, o_seconds bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
    held bigint;
BEGIN
    PERFORM nimo.mark_not_listening();
    o_seconds := nimo.limit_of(me, 'statement_seconds');
    o_received := 0;
    o_status := 0;
    PERFORM nimo.drop_stale_pieces(me);
    IF nimo.access(p_owner, p_zone) < 3 THEN
        o_status := 10;
    ELSIF EXISTS (SELECT 1 FROM nimo.assets WHERE owner = p_owner AND zone = p_zone AND hash = p_hash) THEN
        o_received := p_size;
    ELSE
        SELECT coalesce(sum(octet_length(data)), 0), coalesce(sum(nimo.piece_cost(payer, owner, zone, hash, octet_length(data))), 0)
        INTO o_received, held FROM nimo.picture_pieces
        WHERE payer = me AND owner = p_owner AND zone = p_zone AND hash = p_hash;
        -- What is left to send must fit beside what the account holds, and so must the picture
        -- once its pieces make it.
        IF p_size NOT BETWEEN 0 AND 16777216
           OR NOT nimo.fits(me, 0, nimo.piece_cost(me, p_owner, p_zone, p_hash, greatest(p_size - o_received, 0)))
           OR NOT nimo.fits(me, 0, nimo.picture_cost(p_owner, p_zone, p_hash, ''::bytea) + p_size - held) THEN
            o_status := 27;
            o_received := 0;
        END IF;
    END IF;
    RETURN NEXT;
END
$$;

-- Adds a piece of at most 1 MB at its place, the bytes of the picture the caller has sent so
-- far; the bytes sent after it. A piece for another place is not kept: the answer says where
-- to go on.
CREATE OR REPLACE FUNCTION nimo.put_picture_piece(p_owner text, p_zone text, p_hash text, p_at bigint, p_data bytea)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
    received bigint;
    cost bigint;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 3 THEN
        RAISE EXCEPTION '% may not add pictures to this zone', me USING ERRCODE = '42501';
    END IF;
    IF octet_length(p_data) > 1048576 OR p_hash !~ '^[0-9a-f]{64}$' OR octet_length(p_zone) > 100 THEN
        RAISE EXCEPTION 'a piece of a picture holds at most 1 MB, under the picture''s digest' USING ERRCODE = '22023';
    END IF;
    PERFORM nimo.lock_account(me);
    received := nimo.picture_received(p_owner, p_zone, p_hash);
    IF p_at <> received THEN
        RETURN received;
    END IF;
    IF received + octet_length(p_data) > 16777216 THEN
        RAISE EXCEPTION 'a picture holds at most 16 MB' USING ERRCODE = '54000';
    END IF;
    cost := nimo.piece_cost(me, p_owner, p_zone, p_hash, octet_length(p_data));
    IF coalesce((SELECT bytes FROM nimo.piece_charges WHERE account = me), 0) + cost > 67108864 THEN
        RAISE EXCEPTION 'an account sends at most 64 MB of pictures at once' USING ERRCODE = '54000';
    END IF;
    IF NOT nimo.fits(me, 0, cost) THEN
        RAISE EXCEPTION 'the pieces of pictures go beyond the account''s limits' USING ERRCODE = '54000';
    END IF;
    INSERT INTO nimo.picture_pieces (payer, owner, zone, hash, at, data) VALUES (me, p_owner, p_zone, p_hash, p_at, p_data);
    RETURN received + octet_length(p_data);
END
$$;

-- Stores a picture the caller sent in pieces, as nimo.put_asset does, and drops its pieces: the
-- status put_asset gives, or 11 when the pieces do not make the picture (the caller sends it
-- again).
CREATE OR REPLACE FUNCTION nimo.finish_picture(p_owner text, p_zone text, p_hash text) RETURNS smallint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    whole bytea;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF nimo.access(p_owner, p_zone) < 3 THEN
        RETURN 10;
    END IF;
    IF EXISTS (SELECT 1 FROM nimo.assets WHERE owner = p_owner AND zone = p_zone AND hash = p_hash) THEN
        DELETE FROM nimo.picture_pieces WHERE payer = session_user AND owner = p_owner AND zone = p_zone AND hash = p_hash;
        RETURN 0;
    END IF;
    SELECT string_agg(data, ''::bytea ORDER BY at) INTO whole FROM nimo.picture_pieces
    WHERE payer = session_user AND owner = p_owner AND zone = p_zone AND hash = p_hash;
    DELETE FROM nimo.picture_pieces WHERE payer = session_user AND owner = p_owner AND zone = p_zone AND hash = p_hash;
    IF whole IS NULL OR encode(sha256(whole), 'hex') <> p_hash THEN
        RETURN 11;
    END IF;
    RETURN nimo.put_asset(p_owner, p_zone, p_hash, whole);
END
$$;

GRANT EXECUTE ON FUNCTION nimo.statement_seconds(), nimo.sending_at_length(), nimo.begin_picture(text, text, text, bigint),
    nimo.put_picture_piece(text, text, text, bigint, bytea), nimo.finish_picture(text, text, text) TO nimo_account;

-- Whether an item of save_records may be saved, whatever the zone holds: false when it is
-- another owner's share, named too long or larger than any record.
CREATE OR REPLACE FUNCTION nimo.item_allowed(p_item jsonb) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
    SELECT NOT (p_item->>'name' = 'cloud.zoneshare' AND p_item->>'owner' <> session_user)
       AND nimo.names_fit(p_item->>'zone', p_item->>'name', p_item->>'type')
       AND nimo.record_fits(coalesce(p_item->'fields', '{}'))
$$;

-- Saves records sent as [{owner, zone, name, type, tag, fields}] (JSON text, at most
-- batch_records of them in batch_bytes): the keys sent replace theirs and the others stay as
-- they are, so a device that saved against an older version (its tag) keeps what other
-- devices changed meanwhile; that merged record is returned. The caller is charged for what
-- it saves. (Servers made before took the records as jsonb, read whole however large.)
-- The records take their zone's next change numbers as they go, and the zones' rows, the
-- charges and the notifications follow once, at the end (nimo.saved_in_call).
DROP FUNCTION IF EXISTS nimo.save_records(text, jsonb);
CREATE OR REPLACE FUNCTION nimo.save_records(p_device text, p_records text)
RETURNS TABLE (o_idx int, o_status smallint, o_tag bigint, o_merged jsonb)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    me text := session_user;
    items jsonb := nimo.batch(p_records);
    item jsonb;
    i int := 0;
    v_owner text;
    v_zone text;
    v_name text;
    v_type text;
    v_tag bigint;
    old_row nimo.records;
    new_row nimo.records;
    cur_cost bigint;
    new_cost bigint;
    merged jsonb;
    known boolean;
    new_zone boolean;
    -- The zones written and the last change number each gave out so far.
    zone_keys text[] := '{}';
    zone_owners text[] := '{}';
    zone_names text[] := '{}';
    zone_seqs bigint[] := '{}';
    z int;
    -- What the saves move between the accounts charged; what the caller holds with its part.
    moved record;
    moved_owners text[] := '{}';
    moved_zones text[] := '{}';
    moved_accounts text[] := '{}';
    moved_records bigint[] := '{}';
    moved_bytes bigint[] := '{}';
    held record;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF octet_length(p_device) > 100 THEN
        RETURN QUERY SELECT n - 1, 27::smallint, NULL::bigint, NULL::jsonb FROM generate_series(1, jsonb_array_length(items)) n;
        RETURN;
    END IF;
    -- Items refused for themselves take nothing that others wait for.
    PERFORM nimo.lock_zones((SELECT coalesce(jsonb_agg(i.value), '[]') FROM jsonb_array_elements(items) i
                             WHERE nimo.item_allowed(i.value) IS NOT FALSE));
    PERFORM nimo.lock_account(me);
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
    SELECT * INTO held FROM nimo.holdings(me);
    FOR item IN SELECT value FROM jsonb_array_elements(items) LOOP
        v_owner := item->>'owner';
        v_zone := item->>'zone';
        v_name := item->>'name';
        v_type := item->>'type';
        v_tag := coalesce((item->>'tag')::bigint, 0);
        o_idx := i;
        o_tag := NULL;
        o_merged := NULL;
        i := i + 1;
        IF nimo.access(v_owner, v_zone) < 3 OR (v_name = 'cloud.zoneshare' AND v_owner <> me) THEN
            o_status := 10;
            RETURN NEXT;
            CONTINUE;
        END IF;
        IF NOT nimo.item_allowed(item) THEN
            o_status := 27;
            RETURN NEXT;
            CONTINUE;
        END IF;
        new_zone := NOT EXISTS (SELECT 1 FROM nimo.zones z WHERE z.owner = v_owner AND z.zone = v_zone);
        SELECT r.* INTO old_row
        FROM nimo.records r WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name FOR UPDATE;
        known := FOUND;
        merged := CASE WHEN known THEN old_row.fields || (item->'fields') ELSE item->'fields' END;
        cur_cost := nimo.record_cost(old_row.owner, old_row.zone, old_row.name, old_row.type, old_row.fields);
        new_cost := nimo.record_cost(v_owner, v_zone, v_name, v_type, merged);
        -- Too large a record, or one beyond the limits, is refused on its own; the rest of the
        -- batch is saved. The caller takes on a new record whole, and of an edit what it adds.
        IF NOT nimo.record_fits(merged) OR NOT nimo.names_fit(v_zone, v_name, v_type)
           OR (new_zone AND NOT nimo.zone_fits(v_owner))
           OR NOT nimo.within(held.o_records, held.o_bytes, held.o_most_records, held.o_most_bytes,
                              CASE WHEN known THEN 0 ELSE 1 END,
                              CASE WHEN known THEN new_cost - cur_cost
                                   ELSE new_cost + nimo.log_cost(v_owner, v_zone, v_name) END) THEN
            o_status := 27;
            RETURN NEXT;
            CONTINUE;
        END IF;
        IF new_zone THEN
            INSERT INTO nimo.zones (owner, zone) VALUES (v_owner, v_zone) ON CONFLICT DO NOTHING;
        END IF;
        IF NOT known AND v_tag <> 0 THEN
            o_status := 11;
            RETURN NEXT;
            CONTINUE;
        END IF;
        -- The zone's row is held from its first record on, as the administrator's writes
        -- number theirs after this call's.
        z := array_position(zone_keys, jsonb_build_array(v_owner, v_zone)::text);
        IF z IS NULL THEN
            zone_keys := zone_keys || jsonb_build_array(v_owner, v_zone)::text;
            zone_owners := zone_owners || v_owner;
            zone_names := zone_names || v_zone;
            zone_seqs := zone_seqs || (SELECT z.seq FROM nimo.zones z WHERE z.owner = v_owner AND z.zone = v_zone
                                       FOR NO KEY UPDATE);
            z := cardinality(zone_keys);
        END IF;
        zone_seqs[z] := zone_seqs[z] + 1;
        IF known THEN
            UPDATE nimo.records r
            SET fields = merged, type = v_type, tag = zone_seqs[z],
                shares = nimo.shares_after(old_row.payer, old_row.shares, cur_cost, me, new_cost - cur_cost)
            WHERE r.owner = v_owner AND r.zone = v_zone AND r.name = v_name
            RETURNING r.* INTO new_row;
            o_merged := CASE WHEN old_row.tag <> v_tag THEN new_row.fields END;
        ELSE
            old_row := NULL;
            INSERT INTO nimo.records AS r (owner, zone, name, type, fields, payer, tag)
            VALUES (v_owner, v_zone, v_name, v_type, item->'fields', me, zone_seqs[z])
            RETURNING r.* INTO new_row;
        END IF;
        FOR moved IN SELECT * FROM nimo.log_record(old_row, new_row, new_row.tag, false, new_row.device) LOOP
            moved_owners := moved_owners || v_owner;
            moved_zones := moved_zones || v_zone;
            moved_accounts := moved_accounts || moved.o_account;
            moved_records := moved_records || moved.o_records;
            moved_bytes := moved_bytes || moved.o_bytes;
            IF moved.o_account = me THEN
                held.o_records := held.o_records + moved.o_records;
                held.o_bytes := held.o_bytes + moved.o_bytes;
            END IF;
        END LOOP;
        o_tag := new_row.tag;
        o_status := 0;
        RETURN NEXT;
    END LOOP;
    UPDATE nimo.zones z SET seq = s.seq
    FROM unnest(zone_owners, zone_names, zone_seqs) s (owner, zone, seq)
    WHERE z.owner = s.owner AND z.zone = s.zone;
    PERFORM nimo.charge(m.owner, m.zone, m.account, sum(m.records)::bigint, sum(m.bytes)::bigint)
    FROM unnest(moved_owners, moved_zones, moved_accounts, moved_records, moved_bytes) m (owner, zone, account, records, bytes)
    GROUP BY m.owner, m.zone, m.account
    HAVING sum(m.records) <> 0 OR sum(m.bytes) <> 0;
    PERFORM nimo.notify_zone(s.owner, s.zone) FROM unnest(zone_owners, zone_names) s (owner, zone);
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
    PERFORM nimo.mark_not_listening();
    IF octet_length(p_device) > 100 THEN
        RETURN QUERY SELECT n - 1, 27::smallint FROM generate_series(1, jsonb_array_length(items)) n;
        RETURN;
    END IF;
    PERFORM nimo.lock_zones(items);
    PERFORM set_config('nimo.device', coalesce(p_device, ''), true);
    PERFORM nimo.device();
    FOR item IN SELECT value FROM jsonb_array_elements(items) LOOP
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

-- The owner names the participants of their shared zone: [{member, permission}] (JSON text,
-- bounded as save_records'). Those not named leave; new ones wait until they accept; a
-- permission changes for every device.
DROP FUNCTION IF EXISTS nimo.set_participants(text, jsonb);
CREATE OR REPLACE FUNCTION nimo.set_participants(p_zone text, p_list text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    p_members jsonb := nimo.batch(p_list);
BEGIN
    PERFORM nimo.mark_not_listening();
    PERFORM nimo.lock_zone(session_user, p_zone);
    IF NOT EXISTS (SELECT 1 FROM nimo.records WHERE owner = session_user AND zone = p_zone AND name = 'cloud.zoneshare') THEN
        RAISE EXCEPTION 'only the owner of a shared zone names its participants' USING ERRCODE = '42501';
    END IF;
    PERFORM nimo.notify_zone(session_user, p_zone);
    DELETE FROM nimo.participants p
    WHERE p.owner = session_user AND p.zone = p_zone
      AND p.member NOT IN (SELECT m->>'member' FROM jsonb_array_elements(p_members) m);
    -- Participants whose permission stays are left alone: a participant's row is never waited for
    -- unless it changes.
    INSERT INTO nimo.participants (owner, zone, member, permission)
    SELECT session_user, p_zone, m.member, m.permission
    FROM (SELECT m->>'member' AS member, CASE WHEN (m->>'permission')::int = 3 THEN 3 ELSE 2 END AS permission
          FROM jsonb_array_elements(p_members) m) m
    WHERE m.member <> session_user
      AND NOT EXISTS (SELECT 1 FROM nimo.participants p WHERE p.owner = session_user AND p.zone = p_zone
                      AND p.member = m.member AND p.permission = m.permission)
    ON CONFLICT (owner, zone, member) DO UPDATE SET permission = EXCLUDED.permission;
    PERFORM nimo.notify_zone(session_user, p_zone);
END
$$;

-- The caller joins a share whose owner named them. It takes no zone: nothing a participant
-- calls holds up the owner's saves, and once joined a call changes nothing.
CREATE OR REPLACE FUNCTION nimo.accept_share(p_owner text, p_zone text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    PERFORM nimo.mark_not_listening();
    IF EXISTS (SELECT 1 FROM nimo.participants
               WHERE owner = p_owner AND zone = p_zone AND member = session_user AND accepted) THEN
        RETURN true;
    END IF;
    UPDATE nimo.participants SET accepted = true WHERE owner = p_owner AND zone = p_zone AND member = session_user;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    PERFORM nimo.notify_zone(p_owner, p_zone);
    RETURN true;
END
$$;

-- An invitation to the caller's shared zone, one of at most `invitations` the account keeps;
-- the token is returned once and kept as a digest.
CREATE OR REPLACE FUNCTION nimo.create_invitation(p_zone text, p_permission smallint, p_single_use boolean) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    token text;
BEGIN
    PERFORM nimo.mark_not_listening();
    IF NOT EXISTS (SELECT 1 FROM nimo.records WHERE owner = session_user AND zone = p_zone AND name = 'cloud.zoneshare') THEN
        RETURN NULL;
    END IF;
    PERFORM nimo.lock_account(session_user);
    IF (SELECT count(*) FROM nimo.invitations WHERE owner = session_user) >= nimo.limit_of(session_user, 'invitations') THEN
        RAISE EXCEPTION 'an account keeps at most % invitations', nimo.limit_of(session_user, 'invitations')
            USING ERRCODE = '54000';
    END IF;
    token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
    INSERT INTO nimo.invitations (digest, owner, zone, permission, single_use)
    VALUES (encode(sha256(convert_to(token, 'UTF8')), 'hex'), session_user, p_zone,
            CASE WHEN p_permission = 3 THEN 3 ELSE 2 END, p_single_use);
    RETURN token;
END
$$;

-- Accepts an invitation: the caller joins the zone with the invitation's permission. A
-- single-use invitation is gone once used.
CREATE OR REPLACE FUNCTION nimo.accept_invitation(p_token text) RETURNS TABLE (owner text, zone text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
#variable_conflict use_column
DECLARE
    inv nimo.invitations;
BEGIN
    PERFORM nimo.mark_not_listening();
    SELECT * INTO inv FROM nimo.invitations i
    WHERE i.digest = encode(sha256(convert_to(p_token, 'UTF8')), 'hex') AND NOT i.revoked AND NOT (i.single_use AND i.used);
    IF NOT FOUND THEN
        RETURN;
    END IF;
    -- A link used again by who joined with it changes nothing, and takes nothing the owner's
    -- saves or revocations wait for.
    IF inv.owner <> session_user AND NOT (inv.used AND EXISTS (
           SELECT 1 FROM nimo.participants p JOIN nimo.records r
               ON r.owner = p.owner AND r.zone = p.zone AND r.name = 'cloud.zoneshare'
           WHERE p.owner = inv.owner AND p.zone = inv.zone AND p.member = session_user AND p.accepted
             AND p.permission >= inv.permission AND coalesce(r.fields->'participantsSeen', '[]'::jsonb) ? session_user::text)) THEN
        PERFORM nimo.lock_zone(inv.owner, inv.zone);
        SELECT * INTO inv FROM nimo.invitations i
        WHERE i.digest = inv.digest AND NOT i.revoked AND NOT (i.single_use AND i.used)
        FOR UPDATE;
        IF NOT FOUND THEN
            RETURN;
        END IF;
        INSERT INTO nimo.participants AS p (owner, zone, member, permission, accepted)
        VALUES (inv.owner, inv.zone, session_user, inv.permission, true)
        ON CONFLICT ON CONSTRAINT participants_pkey
        DO UPDATE SET accepted = true, permission = greatest(p.permission, EXCLUDED.permission);
        IF inv.single_use THEN
            DELETE FROM nimo.invitations WHERE digest = inv.digest;
        ELSE
            UPDATE nimo.invitations SET used = true WHERE digest = inv.digest;
        END IF;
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
    PERFORM nimo.mark_not_listening();
    DELETE FROM nimo.invitations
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
    nimo.put_asset(text, text, text, bytea), nimo.put_assets(text[], text[], text[], bytea[]),
    nimo.save_records(text, text), nimo.delete_records(text, text),
    nimo.set_participants(text, text), nimo.accept_share(text, text), nimo.create_invitation(text, smallint, boolean),
    nimo.accept_invitation(text), nimo.revoke_invitation(text) TO nimo_account;

-- An account's bounds on a statement and on a transaction left open, as its role's defaults:
-- PostgreSQL holds its sessions to them even where no watcher runs (nimo.watch_sessions). A
-- session can lift them; the watcher holds them all the same. They follow nimo.limits.
CREATE OR REPLACE FUNCTION nimo.set_session_defaults(p_account text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
BEGIN
    EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', p_account,
                   nimo.limit_of(p_account, 'statement_seconds') || 's');
    EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %L', p_account,
                   nimo.limit_of(p_account, 'idle_seconds') || 's');
END
$$;

CREATE OR REPLACE FUNCTION nimo.follow_limits() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = nimo, pg_temp AS $$
DECLARE
    changed text := coalesce(NEW.account, OLD.account);
BEGIN
    PERFORM nimo.set_session_defaults(r.rolname) FROM pg_catalog.pg_roles r
    JOIN pg_catalog.pg_auth_members m ON m.member = r.oid AND m.roleid = 'nimo_account'::regrole
    WHERE r.rolcanlogin AND NOT r.rolsuper AND (changed = '' OR r.rolname = changed);
    RETURN NULL;
EXCEPTION WHEN insufficient_privilege THEN
    RAISE WARNING 'the accounts'' session defaults follow their limits only in a schema a superuser made';
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS follow_limits ON nimo.limits;
CREATE TRIGGER follow_limits AFTER INSERT OR UPDATE OR DELETE ON nimo.limits
    FOR EACH ROW EXECUTE FUNCTION nimo.follow_limits();

-- Each account: a few connections (a desktop holds two), temporary files of bounded size, a
-- bound no session of it can lift, and its session defaults. scripts/cloud-add-account sets
-- these; accounts made before get them here, values an administrator chose are kept.
DO $$
DECLARE
    account record;
BEGIN
    IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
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
                         AND EXISTS (SELECT 1 FROM unnest(s.setconfig) c WHERE c LIKE 'temp_file_limit=%')) THEN
            EXECUTE format('ALTER ROLE %I SET temp_file_limit = ''256MB''', account.rolname);
        END IF;
        PERFORM nimo.set_session_defaults(account.rolname);
    END LOOP;
END
$$;

-- An account sees no other account's name, not who is online and not when anyone writes: what
-- the server shows every login about roles, sessions, statistics, sizes, transaction numbers
-- and the write-ahead log is withdrawn in this database, and so are advisory locks, which
-- only the schema's functions take. Nor can an account keep anything past the schema's
-- counting: large objects, temporary tables and tables of its own are withdrawn too. Catalogs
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
    -- Every write of the server moves the transaction numbers and the log's position.
    FOR withdrawn IN SELECT p.oid::regprocedure AS f FROM pg_catalog.pg_proc p
                     WHERE p.pronamespace = 'pg_catalog'::regnamespace
                       AND (p.proname IN ('txid_current', 'txid_current_if_assigned', 'txid_current_snapshot',
                                          'txid_status', 'pg_current_xact_id', 'pg_current_xact_id_if_assigned',
                                          'pg_current_snapshot', 'pg_xact_status', 'pg_export_snapshot',
                                          'pg_get_multixact_members', 'pg_xact_commit_timestamp',
                                          'pg_xact_commit_timestamp_origin', 'pg_last_committed_xact',
                                          'pg_prepared_xact', 'pg_current_wal_lsn', 'pg_current_wal_insert_lsn',
                                          'pg_current_wal_flush_lsn', 'pg_last_wal_receive_lsn',
                                          'pg_last_wal_replay_lsn', 'pg_last_xact_replay_timestamp',
                                          'pg_control_system', 'pg_control_checkpoint', 'pg_control_recovery',
                                          'pg_control_init', 'pg_notification_queue_usage',
                                          'lo_create', 'lo_creat', 'lo_from_bytea', 'lo_import')
                            OR p.oid IN ('pg_catalog.age(xid)'::regprocedure, 'pg_catalog.mxid_age(xid)'::regprocedure)) LOOP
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
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    IF to_regnamespace('public') IS NOT NULL THEN
        REVOKE CREATE ON SCHEMA public FROM PUBLIC;
    END IF;
    -- The notification queue is the whole server's: only the schema's functions fill it, with
    -- empty notifications. PostgreSQL lets every login send NOTIFY, one statement at a time,
    -- which cannot be withdrawn; pg_notify() and the loops of DO blocks can.
    REVOKE EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) FROM PUBLIC;
    REVOKE USAGE ON LANGUAGE plpgsql FROM PUBLIC;
END
$$;

COMMIT;
