#!/usr/bin/env bash
# kvq values against a PostgreSQL server whose connection goes away part way:
# a backend killed by the administrator, a server stopped. The sensors read
# whole keep their lines, the others are named on stderr, the exit status is
# 1, and the next run after the server is back reads everything. Then kvq
# edit sets and deletes values on the server.
# Usage: kvq_pg_test.sh path/to/kvq
set -u
kvq=$1
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL is not installed (scripts/install-deps installs it)"
  exit 1
fi
work=$(mktemp -d /tmp/kvq-cli-pg-XXXXXX)
chmod 755 "$work"
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" = 0 ] && chown postgres "$work"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pg_start() {  # [extra server options]
  as_pg "$bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w -t 60 \
    -o "-p $port -k $work -c listen_addresses=127.0.0.1 -c fsync=off ${1:-}" start >/dev/null
}
pg_stop() { as_pg "$bin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1; }
trap 'pg_stop; rm -rf "$work"' EXIT
as_pg "$bin/initdb" -D "$work/pg" -U kvq -A trust -E UTF8 --locale=C --no-sync >/dev/null || exit 1
pg_start || { cat "$work/pg.log"; exit 1; }

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data KVQ_PASSWORD=unused
. "$(dirname "$0")/check.sh"
psql_() { "$bin/psql" -X -q -t -A -h 127.0.0.1 -p "$port" -U kvq -d postgres -v ON_ERROR_STOP=1 "$@"; }

aliases=$work/aliases.ini
printf '[PGDB]\nDriver=QPSQL\nDatabase=postgres\nHost=127.0.0.1\nPort=%s\n' "$port" >"$aliases"
"$kvq" db init PGDB --user kvq --aliases "$aliases" >/dev/null 2>&1
check "db init" 0 $?

# Three sensors with a value every 15 minutes for a day; the rows of S2 come
# 20 ms apart through a view, so that a kill lands while kvq waits for them.
psql_ <<'SQL' >/dev/null
INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('ST1', 'Y', 0.25);
INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, RIGHT_DIGIT)
  SELECT 'ST1', s, 'Y', 2 FROM unnest(ARRAY['S1', 'S2', 'S3']) AS s;
INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  SELECT 'ST1', s, TIMESTAMP '2024-05-01 00:00:00' + i * INTERVAL '15 minutes', 'T', i, i
  FROM unnest(ARRAY['S1', 'S2', 'S3']) AS s, generate_series(0, 95) AS i;
ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_BASE;
CREATE FUNCTION KVQ_SLOW(S VARCHAR, V DOUBLE PRECISION) RETURNS DOUBLE PRECISION VOLATILE COST 10000
  LANGUAGE plpgsql AS $$ BEGIN IF S = 'S2' THEN PERFORM pg_sleep(0.02); END IF; RETURN V; END $$;
CREATE VIEW KV_DATA1 AS SELECT STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE,
  KVQ_SLOW(SENSORNAME, ED_VALUE) AS ED_VALUE FROM KV_DATA1_BASE;
SQL
check "test data" 0 $?

values() {  # extra options; writes $work/out and $work/err, returns kvq's status
  "$kvq" "$@" values --alias PGDB --user kvq --aliases "$aliases" \
    --from "05/01/2024 00:00:00" --to "05/01/2024 23:45:00" ST1.S1 ST1.S2 ST1.S3 >"$work/out" 2>"$work/err"
}
# Waits until a backend sleeps in the rows of S2, then terminates it.
kill_sleeping_backend() {
  for _ in $(seq 1 500); do
    pid=$(psql_ -c "SELECT pid FROM pg_stat_activity WHERE wait_event = 'PgSleep'" 2>/dev/null | head -1)
    if [ -n "$pid" ]; then
      sleep 0.3
      psql_ -c "SELECT pg_terminate_backend($pid)" >/dev/null
      return 0
    fi
    sleep 0.02
  done
  return 1
}

kill_sleeping_backend &
killer=$!
values
check "killed: exit status" 1 $?
wait $killer
check "killed: a backend was terminated" 0 $?
check "killed: S1 whole" 96 "$(grep -c ',ST1.S1,' "$work/out")"
check "killed: nothing of S2 and S3" 0 "$(grep -c ',ST1.S[23],' "$work/out")"
check "killed: S2 named" 1 "$(grep -c '^kvq: ST1.S2: Error 1411: Database error - ' "$work/err")"
check "killed: S3 named" 1 "$(grep -c '^kvq: ST1.S3: Error 1411: Database error - ' "$work/err")"
check "killed: no driver warnings" 0 "$(grep -c -e 'QSqlQuery' -e 'Unable to free statement' -e '^libpq: ' "$work/err")"

# -v lets the driver's own warnings through, for finding a fault.
kill_sleeping_backend &
killer=$!
values -v
check "verbose: exit status" 1 $?
wait $killer
check "verbose: driver warnings shown" 1 "$(grep -q -e 'Unable to free statement' -e '^libpq: ' "$work/err" && echo 1 || echo 0)"

# With the server still up, the next run connects anew and reads all.
psql_ -c "CREATE OR REPLACE FUNCTION KVQ_SLOW(S VARCHAR, V DOUBLE PRECISION) RETURNS DOUBLE PRECISION
  LANGUAGE sql AS 'SELECT V'" >/dev/null
values
check "again: exit status" 0 $?
check "again: every value" 288 "$(grep -c ',ST1.S[123],[0-9]' "$work/out")"

# A stopped server: every sensor named, nothing on stdout; then back again.
pg_stop
values
check "stopped: exit status" 1 $?
check "stopped: no lines" 0 "$(wc -l <"$work/out")"
check "stopped: every sensor named" 3 "$(grep -c '^kvq: ST1.S[123]: Error 1411: Database error - ' "$work/err")"
pg_start
values
check "restarted: exit status" 0 $?
check "restarted: every value" 288 "$(grep -c ',ST1.S[123],[0-9]' "$work/out")"
"$kvq" stats --alias PGDB --user kvq --aliases "$aliases" --from "05/01/2024 00:00:00" --to "05/01/2024 23:45:00" \
  --interval 86400 ST1.S1 >"$work/out" 2>"$work/err"
check "restarted: stats" "05/01/2024 00:00:00,ST1.S1,96" "$(cut -d, -f1-3 "$work/out")"

# kvq edit on the server, with the table back in place of the slow view: a
# set and a delete reach it, the other sensors keep their rows.
psql_ <<'SQL' >/dev/null
DROP VIEW KV_DATA1;
DROP FUNCTION KVQ_SLOW;
ALTER TABLE KV_DATA1_BASE RENAME TO KV_DATA1;
SQL
# statistics that leave out flag classes, by the server's own statement
psql_ -c "UPDATE KV_DATA1 SET ROC_FLAG = 1 WHERE SENSORNAME = 'S1' AND TIME_TAG = '2024-05-01 03:00:00';
  UPDATE KV_DATA1 SET FLAG4 = 'x', ORIG_VALUE = ORIG_VALUE + 1 WHERE SENSORNAME = 'S1' AND
  TIME_TAG = '2024-05-01 04:00:00'" >/dev/null
count() {
  "$kvq" stats --alias PGDB --user kvq --aliases "$aliases" --from "05/01/2024 00:00:00" --to "05/01/2024 23:45:00" \
    --interval 86400 "$@" ST1.S1 2>/dev/null | cut -d, -f3
}
check "stats --exclude-flags on the server" "96 95 95 95 94" \
  "$(count) $(count --exclude-flags alarm) $(count --exclude-flags flagged) $(count --exclude-flags corrected) $(count --exclude-flags alarm,flagged,corrected)"
psql_ -c "UPDATE KV_DATA1 SET ROC_FLAG = 0, FLAG4 = NULL, ORIG_VALUE = ED_VALUE WHERE SENSORNAME = 'S1'" >/dev/null
edit() {
  "$kvq" edit --alias PGDB --user kvq --aliases "$aliases" --from "05/01/2024 01:00:00" --to "05/01/2024 02:00:00" \
    "$@" ST1.S1 2>"$work/err"
}
in_range="SENSORNAME = 'S1' AND TIME_TAG BETWEEN '2024-05-01 01:00:00' AND '2024-05-01 02:00:00'"
out=$(edit --set 7.5)
check "edit: set" "0 5 values changed from 05/01/2024 01:00:00 to 05/01/2024 02:00:00" "$? $out"
check "edit: set reaches the server" "7.5" "$(psql_ -c "SELECT DISTINCT ED_VALUE FROM KV_DATA1 WHERE $in_range")"
out=$(edit --delete)
check "edit: delete" "0 5 values deleted from 05/01/2024 01:00:00 to 05/01/2024 02:00:00" "$? $out"
check "edit: delete reaches the server" "0 91 96" "$(psql_ -c "SELECT (SELECT COUNT(*) FROM KV_DATA1 WHERE $in_range),
  (SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'S1'), (SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'S2')" |
  tr '|' ' ')"

# kvq db init --partitioned: a database of its own on the same server; the
# server's own client says what was made and where the rows went.
psql_ -c "CREATE DATABASE parted" >/dev/null
printf '[PARTDB]\nDriver=QPSQL\nDatabase=parted\nHost=127.0.0.1\nPort=%s\n' "$port" >>"$aliases"
psqlp() { "$bin/psql" -X -q -t -A -h 127.0.0.1 -p "$port" -U kvq -d parted -v ON_ERROR_STOP=1 "$@"; }
"$kvq" db init PARTDB --user kvq --aliases "$aliases" --partitioned --months 2024-01..2024-03 >"$work/out" 2>"$work/err"
check "partitioned: exit status" 0 $?
check "partitioned: both tables by range of time_tag" "kv_data1|r kv_ppdata1|r" "$(psqlp -c "SELECT c.relname, p.partstrat
  FROM pg_partitioned_table p JOIN pg_class c ON c.oid = p.partrelid ORDER BY 1" | tr '\n' ' ' | sed 's/ $//')"
check "partitioned: three months and the default each" "8" "$(psqlp -c "SELECT COUNT(*) FROM pg_inherits i
  JOIN pg_class c ON c.oid = i.inhparent WHERE c.relname IN ('kv_data1', 'kv_ppdata1')")"
psqlp -c "INSERT INTO KV_SITES (STATION_ID) VALUES ('ST1');
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('ST1', 'S1', 'Y');
  INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE) VALUES ('ST1', 'S1', '2023-12-05 06:00', 1),
  ('ST1', 'S1', '2024-02-05 06:00', 2)" >/dev/null
check "partitioned: an early time in the default" "kv_data1_default|1 kv_data1_y2024m02|2" "$(psqlp -c "SELECT
  tableoid::regclass, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG" | tr '\n' ' ' | sed 's/ $//')"
"$kvq" db init PARTDB --user kvq --aliases "$aliases" --partitioned --months 2023-12..2024-03 >"$work/out" 2>"$work/err"
check "partitioned again: exit status, no server NOTICEs" "0 0" "$? $(grep -c NOTICE "$work/err")"
check "partitioned again: the row moved into its month" "kv_data1_y2023m12|1 kv_data1_y2024m02|2" "$(psqlp -c "SELECT
  tableoid::regclass, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG" | tr '\n' ' ' | sed 's/ $//')"
"$kvq" values --alias PARTDB --user kvq --aliases "$aliases" --from "12/01/2023 00:00:00" --to "03/01/2024 00:00:00" \
  ST1.S1 >"$work/out" 2>"$work/err"
check "partitioned: values read across partitions" "0 2" "$? $(grep -c ',ST1.S1,' "$work/out")"
"$kvq" db init PGDB --user kvq --aliases "$aliases" --partitioned >"$work/out" 2>"$work/err"
check "partitioned over plain tables: refused" 1 $?
check "partitioned over plain tables: says why" 1 "$(grep -c 'already exists as a plain table' "$work/err")"
"$kvq" db init PARTDB --user kvq --aliases "$aliases" --partitioned --months 2024-05..2024-01 >"$work/out" 2>"$work/err"
check "partitioned: a backward span is a usage error" 2 $?

# Hostile filter files on both layouts, with dblink installed so that an
# attack through it would reach the server: each is refused before anything
# runs, and the server's own client sees the tables unchanged.
. "$(dirname "$0")/filters.sh"
psql_ -c "CREATE DATABASE filters" >/dev/null
printf '[FILTERDB]\nDriver=QPSQL\nDatabase=filters\nHost=127.0.0.1\nPort=%s\n' "$port" >>"$aliases"
"$kvq" db init FILTERDB --user kvq --aliases "$aliases" >/dev/null 2>&1
check "filters: db init" 0 $?
for db in filters parted; do
  "$bin/psql" -X -q -t -A -h 127.0.0.1 -p "$port" -U kvq -d "$db" -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
CREATE EXTENSION dblink;
INSERT INTO KV_SITES (STATION_ID, ENABLED, BASIN, CITY) VALUES ('F1', 'Y', 'Tarn', 'Zürich'), ('F2', 'N', 'Tarn', 'Ayr')
  ON CONFLICT DO NOTHING;
INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('F1', 'STAGE', 'Y'), ('F1', 'RAIN', 'N'),
  ('F2', 'STAGE', 'Y') ON CONFLICT DO NOTHING;
INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE) VALUES ('F1', 'STAGE', '2024-02-01 00:00', 1.5);
SQL
  check "filters: $db: test rows and dblink" 0 $?
done
alias_of() { [ "$1" = filters ] && echo FILTERDB || echo PARTDB; }
for db in filters parted; do
  conninfo="host=127.0.0.1 port=$port dbname=$db user=kvq"
  check "filters: $db: dblink reaches the server" "SET" \
    "$("$bin/psql" -X -q -t -A -h 127.0.0.1 -p "$port" -U kvq -d "$db" -c "SELECT dblink_exec('$conninfo', 'SET search_path = public')")"
  write_hostile_filters "$work/hostile-$db" "$conninfo"
  check_hostile_filters "entries ($db)" "$work/hostile-$db" \
    "'$bin/psql' -X -q -t -A -h 127.0.0.1 -p $port -U kvq -d $db -c \"SELECT md5(string_agg(x, '|' ORDER BY x)) FROM
      (SELECT t::text AS x FROM kv_data1 t UNION ALL SELECT t::text FROM kv_sites t UNION ALL
       SELECT t::text FROM kv_sitesensors t) u\"" \
    --alias "$(alias_of $db)" --user kvq --aliases "$aliases"
  printf "KV_SITES.CITY = 'Z\374rich'\r\n" >"$work/latin1.flt"
  check "filters: $db: a Windows-1252 filter" "F1,STAGE" \
    "$("$kvq" entries --alias "$(alias_of $db)" --user kvq --aliases "$aliases" --filter "$work/latin1.flt" | cut -d, -f1-2)"
done

psqlf() { "$bin/psql" -X -q -t -A -h 127.0.0.1 -p "$port" -U kvq -d filters -v ON_ERROR_STOP=1 "$@"; }
# What kvq edit counts is on the server's disk when it returns, also on a
# server that commits asynchronously: stopped at once (a crash) right after,
# the server comes back with the change.
pg_stop
pg_start "-c synchronous_commit=off" || { cat "$work/pg.log"; exit 1; }
. "$(dirname "$0")/edits.sh"
conc_fill pg "psqlf -c"
for step in 1 2 3; do
  out=$("$kvq" edit --alias FILTERDB --user kvq --aliases "$aliases" --from "02/01/2024 00:00:00" \
    --to "02/01/2024 23:59:00" --offset 1 KVQ.CONC 2>&1)
  pg_stop
  pg_start "-c synchronous_commit=off" || { cat "$work/pg.log"; exit 1; }
  check "durable: offset $step survived an immediate stop" "$conc_rows values changed|$((step + 1)):$conc_rows" \
    "$(echo "$out" | cut -d' ' -f1-3)|$(conc_state "psqlf -c")"
done
# What kvq import counts as written is there after an immediate stop too:
# new rows (streamed in), then the same keys again with other values (the
# insert-or-update, batches pipelined)
for round in 1 2; do
  /usr/bin/python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    for i in range(20000):
        f.write("03/%02d/2009 %02d:%02d:00,DUR%d.STAGE,%d.5\r\n" % (1 + i // 1440, i // 60 % 24, i % 60, i % 4, i + int(sys.argv[2])))
' "$work/durable.log" "$round"
  [ "$round" = 1 ] && psqlf -c "DELETE FROM KV_DATA1 WHERE STATION_ID LIKE 'DUR%'"
  out=$("$kvq" import --alias FILTERDB --user kvq --aliases "$aliases" --format log "$work/durable.log" 2>&1)
  pg_stop
  pg_start "-c synchronous_commit=off" || { cat "$work/pg.log"; exit 1; }
  check "durable: import $round survived an immediate stop" "20000 values written|20000" \
    "$(echo "$out" | head -1 | cut -d, -f1)|$(psqlf -c "SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID LIKE 'DUR%' AND ED_VALUE = ORIG_VALUE + $round - 1")"
done
# Two imports at once of the same values in opposite orders: each waits for
# rows the other holds; the one the server picks gives way, and both finish
/usr/bin/python3 -c '
import sys
lines = ["03/%02d/2010 %02d:%02d:00,ORD%d.STAGE,%d.25\r\n" % (1 + i // 1440, i // 60 % 24, i % 60, i % 5, i) for i in range(30000)]
open(sys.argv[1], "w").writelines(lines)
open(sys.argv[2], "w").writelines(reversed(lines))
' "$work/order.log" "$work/reverse.log"
for round in 1 2; do
  psqlf -c "DELETE FROM KV_DATA1 WHERE STATION_ID LIKE 'ORD%'"
  "$kvq" import --alias FILTERDB --user kvq --aliases "$aliases" --format log "$work/order.log" >"$work/o1" 2>&1 &
  first=$!
  "$kvq" import --alias FILTERDB --user kvq --aliases "$aliases" --format log "$work/reverse.log" >"$work/o2" 2>&1
  second=$?
  wait "$first"
  check "two imports in opposite orders, round $round" "0 0|30000 values written|30000 values written|30000" \
    "$? $second|$(head -1 "$work/o1" | cut -d, -f1)|$(head -1 "$work/o2" | cut -d, -f1)|$(psqlf -c "SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID LIKE 'ORD%'")"
done
# An import run is one batch of the journal of corrections, on both layouts:
# a value it replaced and one it added taken back, row for row
for layout in "FILTERDB psqlf" "PARTDB psqlp"; do
  set -- $layout
  alias_=$1 client=$2
  $client -c "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE, FLAG1)
    VALUES ('JRN', 'Q', '2024-02-01 10:00', 'S', 1, 1, 'E')" >/dev/null
  before=$($client -c "SELECT * FROM KV_DATA1 WHERE STATION_ID = 'JRN' ORDER BY TIME_TAG" | md5sum)
  printf '02/01/2024 10:00:00,JRN.Q,7\n02/01/2024 10:15:00,JRN.Q,8\n' >"$work/journal.log"
  "$kvq" import --alias "$alias_" --user kvq --aliases "$aliases" --format log --source T "$work/journal.log" >/dev/null 2>&1
  check "journal ($alias_): the import journalled" "2" \
    "$($client -c "SELECT COUNT(*) FROM KV_EDIT_JOURNAL WHERE ACTION = 'import' AND STATION_ID = 'JRN'")"
  "$kvq" edit --alias "$alias_" --user kvq --aliases "$aliases" --undo >/dev/null 2>&1
  check "journal ($alias_): the import taken back" "$before" \
    "$($client -c "SELECT * FROM KV_DATA1 WHERE STATION_ID = 'JRN' ORDER BY TIME_TAG" | md5sum)"
done
# A role that may read but not write: the import stops at once, one line
psql_ -c "CREATE ROLE reader LOGIN" >/dev/null 2>&1
psqlf -c "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader" >/dev/null
rm -f "$work/data/KVQuillon/QuillonImport.log"
"$kvq" import --alias FILTERDB --user reader --aliases "$aliases" --format log "$work/order.log" >"$work/o1" 2>&1
check "import without the right to write" "1|1|permission denied" \
  "$?|$(grep -c . "$work/data/KVQuillon/QuillonImport.log")|$(grep -o 'permission denied' "$work/data/KVQuillon/QuillonImport.log")"

pg_stop
pg_start || { cat "$work/pg.log"; exit 1; }

# Two programs editing one range at once, and an edit killed part way, on
# both layouts
concurrent_edits "edit (PostgreSQL)" pg "psqlf -c" --alias FILTERDB --user kvq --aliases "$aliases"
concurrent_edits "edit (partitioned)" pg "psqlp -c" --alias PARTDB --user kvq --aliases "$aliases"

[ $failures -ne 0 ] && { echo "--- last stderr:"; cat "$work/err"; }
finish "all kvq PostgreSQL checks passed"
