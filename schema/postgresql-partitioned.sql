-- KV Quillon station database, PostgreSQL, partitioned layout: the additions.
--
-- `kvq db init ALIAS --partitioned` runs schema/postgresql.sql with KV_DATA1
-- and KV_PPDATA1 made "PARTITION BY RANGE (TIME_TAG)" (same columns, same
-- keys: TIME_TAG is part of both keys, as a partitioned key must be), then
-- this file, then KV_ADD_MONTH_PARTITIONS for the months asked for. Statements
-- and the import functions run on the partitioned tables unchanged.
--
-- Every time has a home: a time outside the monthly partitions lands in the
-- table's DEFAULT partition. Every statement is idempotent.

CREATE TABLE IF NOT EXISTS KV_DATA1_DEFAULT PARTITION OF KV_DATA1 DEFAULT;

CREATE TABLE IF NOT EXISTS KV_PPDATA1_DEFAULT PARTITION OF KV_PPDATA1 DEFAULT;

-- Adds the monthly partitions KV_DATA1_YyyyyMmm and KV_PPDATA1_YyyyyMmm for
-- every month from FIRST_MONTH to LAST_MONTH (days are ignored) that has none
-- yet. Rows of such a month that wait in the DEFAULT partition move into the
-- new partition in the same transaction, so nothing is lost and no key is
-- doubled. Returns the number of partitions made (0 when all were there).
CREATE OR REPLACE FUNCTION KV_ADD_MONTH_PARTITIONS(FIRST_MONTH DATE, LAST_MONTH DATE)
RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  m DATE := date_trunc('month', FIRST_MONTH)::date;
  next_m DATE;
  parent TEXT;
  part TEXT;
  made integer := 0;
  waiting boolean;
BEGIN
  WHILE m <= date_trunc('month', LAST_MONTH)::date LOOP
    next_m := (m + interval '1 month')::date;
    FOREACH parent IN ARRAY ARRAY['kv_data1', 'kv_ppdata1'] LOOP
      part := parent || '_y' || to_char(m, 'YYYY') || 'm' || to_char(m, 'MM');
      IF to_regclass(part) IS NULL THEN
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE TIME_TAG >= %L AND TIME_TAG < %L)',
                       parent || '_default', m, next_m) INTO waiting;
        IF waiting THEN
          EXECUTE format('CREATE TEMP TABLE kv_moving ON COMMIT DROP AS '
                         'SELECT * FROM %I WHERE TIME_TAG >= %L AND TIME_TAG < %L',
                         parent || '_default', m, next_m);
          EXECUTE format('DELETE FROM %I WHERE TIME_TAG >= %L AND TIME_TAG < %L',
                         parent || '_default', m, next_m);
        END IF;
        EXECUTE format('CREATE TABLE %I PARTITION OF %I FOR VALUES FROM (%L) TO (%L)',
                       part, parent, m, next_m);
        IF waiting THEN
          EXECUTE format('INSERT INTO %I SELECT * FROM kv_moving', part);
          DROP TABLE kv_moving;
        END IF;
        made := made + 1;
      END IF;
    END LOOP;
    m := next_m;
  END LOOP;
  RETURN made;
END;
$$;
