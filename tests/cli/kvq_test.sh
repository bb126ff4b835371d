#!/usr/bin/env bash
# End-to-end checks of the kvq command-line tool: exit codes and outputs of
# its commands on a scratch folder. Usage: kvq_test.sh path/to/kvq
set -u
kvq=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
. "$(dirname "$0")/check.sh"

now='03/09/2009 12:00:00'
check "time keyword" "03/09/2009 00:00:00" "$("$kvq" time TODAY --now "$now")"
check "time offset" "03/08/2009 10:30:00" "$("$kvq" time "NOW-0/1/0 1:30" --now "$now")"
check "time month offset" "02/09/2009 12:00:00" "$("$kvq" time "NOW-1/0" --now "$now")"
"$kvq" time TODAY --now "garbage" >/dev/null 2>&1
check "bad --now is a usage error" 2 $?
"$kvq" nosuchcommand >/dev/null 2>&1
check "unknown command" 2 $?

d=$work/files
mkdir -p "$d"
"$kvq" cmd -d "$d" 'CREATE,RIVER1,"RIVER1",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,1' >/dev/null 2>&1
check "create" 0 $?
"$kvq" put -d "$d" "POINT,RIVER1.STAGE,03/07/2009 00:30:00" 1.25 2>/dev/null
check "put" 0 $?
"$kvq" put -d "$d" "POINT,NOPE.X,03/07/2009 00:30:00" 1 2>/dev/null
check "put to an unknown sensor fails" 1 $?
# a file holds 32-bit numbers: a value past them is refused, the file unchanged
sum=$(md5sum "$d"/*.DAT)
for v in 1e39 -1e39; do
  "$kvq" put -d "$d" "POINT,RIVER1.STAGE,03/07/2009 00:30:00" "$v" >/dev/null 2>"$work/err"
  check "put $v refused" "1 1" "$? $(grep -c "too large for the file's numbers" "$work/err")"
done
check "put: refused values left the files" "$sum" "$(md5sum "$d"/*.DAT)"
check "point" "1.25" "$("$kvq" cmd -d "$d" "POINT,RIVER1.STAGE,03/07/2009 00:35:00" 2>/dev/null)"
check "raw as hex" "00000000ffffffffffffffff" "$("$kvq" cmd -d "$d" "RAW,RIVER1,03/07/2009 00:00:00,03/07/2009 00:00:00" 2>/dev/null)"
check "not available" "N/A" "$("$kvq" cmd -d "$d" "POINT,NOPE.X,TODAY" 2>/dev/null)"
"$kvq" cmd -d "$d" "FILES" "PEEK,X" >/dev/null 2>&1
check "a failed command makes exit 1" 1 $?
"$kvq" cmd -d "$work/none" FILES >/dev/null 2>&1
check "missing folder" 2 $?

# --follow pulls a whole range in 4096-byte raw replies: the file now holds
# 1200 records of 8 bytes up to a value stored 12.5 days after its start
"$kvq" put -d "$d" "POINT,RIVER1.STAGE,03/19/2009 11:45:00" 7 2>/dev/null
rm -f "$work/raw"
"$kvq" cmd -d "$d" --follow --raw-file "$work/raw" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "follow exit" 0 $?
check "follow delivers every record once" $((1200 * 8)) "$(stat -c %s "$work/raw")"
check "raw read: no progress messages without -v" "" "$(cat "$work/err")"
"$kvq" -v cmd -d "$d" --follow --raw-file "$work/raw.v" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "raw read with -v: a progress message a reply" "0 3" "$? $(grep -c "^Reading - $d/RIVER1.DAT$" "$work/err")"
check "raw read with -v: the same records" "$(cksum <"$work/raw")" "$(cksum <"$work/raw.v")"
# a range whose last reply takes the file's last 512 records exactly ends
# there, whether the replies are printed or go to a file
out=$("$kvq" cmd -d "$d" --follow "RAW,RIVER1,03/14/2009 04:00:00,03/20/2009 00:00:00" 2>"$work/err" | wc -c; echo "${PIPESTATUS[0]}")
check "follow to the file end in whole replies: printed, no message" "8201 0" "$(echo $out)$(cat "$work/err")"
rm -f "$work/raw.end"
"$kvq" -v cmd -d "$d" --follow --raw-file "$work/raw.end" "RAW,RIVER1,03/14/2009 04:00:00,03/20/2009 00:00:00" 2>"$work/err"
check "follow to the file end in whole replies: reply by reply" "0 4096 1" \
  "$? $(stat -c %s "$work/raw.end") $(grep -c . "$work/err")"
# a data file of the folder is no raw file: its records would become its own
sum=$(md5sum "$d/RIVER1.DAT")
"$kvq" cmd -d "$d" --follow --raw-file "$d/RIVER1.DAT" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "raw file: a data file refused, left as it was" "2 kvq: --raw-file $d/RIVER1.DAT is the data file $d/RIVER1.DAT $sum" \
  "$? $(cat "$work/err") $(md5sum "$d/RIVER1.DAT")"
# a data file named by its path in the command, outside the folder: refused too
mkdir -p "$work/elsewhere"
sum=$(md5sum "$d/RIVER1.DAT")
"$kvq" cmd -d "$work/elsewhere" --follow --raw-file "$d/RIVER1.DAT" "RAW,$d/RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "raw file: the data file named by path refused, left as it was" "2 $sum" "$? $(md5sum "$d/RIVER1.DAT")"
# a file size limit part way (as a full disk): the raw file keeps whole records only
printf 'abcd' >"$work/raw.lim"
(ulimit -f 5; "$kvq" cmd -d "$d" --follow --raw-file "$work/raw.lim" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00") 2>"$work/err"
check "raw file over the size limit: what it held, and why" "1 4 kvq: cannot write $work/raw.lim: File too large" \
  "$? $(stat -c %s "$work/raw.lim") $(cat "$work/err")"
# into a pipe: the records as they come
check "raw file: a pipe takes the same records" "$(cksum <"$work/raw")" \
  "$("$kvq" cmd -d "$d" --follow --raw-file /dev/stdout "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>&1 | cksum)"
# appended to a file that holds something: the file keeps it
head -c 280 /dev/zero >"$work/raw.k"
"$kvq" cmd -d "$d" --follow --raw-file "$work/raw.k" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "raw file appended: the same records after what it held" \
  "0 $(cksum <"$work/raw") $(head -c 280 /dev/zero | cksum)" \
  "$? $(tail -c +281 "$work/raw.k" | cksum) $(head -c 280 "$work/raw.k" | cksum)"
# a write that fails (a full disk) says why and fails, for the records and
# for the printed replies and lines alike
"$kvq" cmd -d "$d" --follow --raw-file /dev/full "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00" 2>"$work/err"
check "raw file on a full disk" "1 kvq: cannot write /dev/full: No space left on device" "$? $(cat "$work/err")"
on_full=(
  'cmd -d "$d" "RAW,RIVER1,03/07/2009 00:00:00,03/19/2009 11:45:00"'
  'cmd -d "$d" FILES'
  'values -d "$d" --from 03/07/2009 --to 03/19/2009 RIVER1.STAGE'
  'stats -d "$d" --from 03/07/2009 --to 03/19/2009 --interval 3600 RIVER1.STAGE'
)
for c in "${on_full[@]}"; do
  eval "\"\$kvq\" $c" >/dev/full 2>"$work/err"
  check "output on a full disk: $c" "1 kvq: cannot write the output: No space left on device" "$? $(cat "$work/err")"
done

. "$(dirname "$0")/changed-under-read.sh"

demo=$work/demo
"$kvq" demo "$demo" --now "$now" >/dev/null 2>&1
check "demo" 0 $?
check "demo files" "HILLTOP.DAT LAKEVIEW.DAT MILLBROOK.DAT demo.sqlite" "$(cd "$demo" && ls | tr '\n' ' ' | sed 's/ $//')"
check "settings list both sources" 2 "$(grep -cE '^DataSourceID[0-9]+=' "$XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG")"
"$kvq" demo "$demo" --now "$now" >/dev/null 2>&1
"$kvq" demo "$demo/" --now "$now" >/dev/null 2>&1
check "demo twice lists them once" 2 "$(grep -cE '^DataSourceID[0-9]+=' "$XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG")"

lines=$("$kvq" values -d "$demo" --from "03/09/2009 00:00:00" --to "03/09/2009 01:00:00" LAKEVIEW.ELEV 2>/dev/null)
check "values: one line an hour" 2 "$(echo "$lines" | wc -l)"
check "values: first line" "03/09/2009 00:00:00,LAKEVIEW.ELEV," "$(echo "$lines" | head -1 | cut -d, -f1-2),"
stats=$("$kvq" stats -d "$demo" --from "03/09/2009 00:00:00" --to "03/09/2009 01:00:00" --interval 3600 MILLBROOK.STAGE 2>/dev/null)
check "stats: 13 columns" 13 "$(echo "$stats" | head -1 | awk -F, '{print NF}')"
check "stats: count of the first hour" 4 "$(echo "$stats" | head -1 | cut -d, -f3)"
dbstats=$("$kvq" stats --alias DEMO --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00" --interval 86400 KSL010.STAGE 2>/dev/null)
check "stats from the database" "03/08/2009 00:00:00,KSL010.STAGE" "$(echo "$dbstats" | head -1 | cut -d, -f1-2)"
# The database's rows, every one at its own time, agree with its own client,
# also once other software has rewritten the times without milliseconds.
rows_sql="SELECT strftime('%m/%d/%Y %H:%M:%S', TIME_TAG) || ',KSL010.STAGE,' || printf('%.2f', ED_VALUE) FROM KV_DATA1
  WHERE STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE' AND ED_VALUE IS NOT NULL
  AND TIME_TAG BETWEEN '2009-03-08 00:00:00' AND '2009-03-08 02:00:00.000' ORDER BY TIME_TAG"
for layout in "as written" "without milliseconds"; do
  [ "$layout" = "without milliseconds" ] &&
    sqlite3 "$demo/demo.sqlite" "UPDATE KV_DATA1 SET TIME_TAG = substr(TIME_TAG, 1, 19)"
  expected=$(sqlite3 "$demo/demo.sqlite" "$rows_sql")
  check "database rows $layout: some" 1 "$([ "$(echo "$expected" | wc -l)" -gt 4 ] && echo 1 || echo 0)"
  check "database rows $layout: every row at its time" "$expected" \
    "$("$kvq" values --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 02:00:00" KSL010.STAGE 2>/dev/null)"
  day=$(sqlite3 "$demo/demo.sqlite" "SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID = 'KSL010' AND
    SENSORNAME = 'STAGE' AND ED_VALUE IS NOT NULL AND TIME_TAG >= '2009-03-08' AND TIME_TAG < '2009-03-09'")
  check "database rows $layout: a day's statistics count every row" "$day" \
    "$("$kvq" stats --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 00:00:00" --interval 86400 \
      KSL010.STAGE 2>/dev/null | head -1 | cut -d, -f3)"
done
# The tree's entries through the main window's loader and filter agree with
# the database's own client; a hostile filter is refused and deletes nothing.
printf "KV_SITES.BASIN = 'Tarn' AND\nKV_SITES.REPORTING_INTERVAL > 0\n" >"$work/tarn.flt"
check "entries: filtered as the database answers" \
  "$(sqlite3 "$demo/demo.sqlite" "SELECT DISTINCT s.STATION_ID || ',' || e.SENSORNAME FROM KV_SITES s, KV_SITESENSORS e
     WHERE s.STATION_ID = e.STE_STATION_ID AND s.ENABLED = 'Y' AND e.ENABLED = 'Y' AND s.BASIN = 'Tarn'
     AND s.REPORTING_INTERVAL > 0 ORDER BY 1" | sort)" \
  "$("$kvq" entries --alias DEMO --filter "$work/tarn.flt" 2>/dev/null | cut -d, -f1-2 | sort)"
check "entries: the filter narrows" 1 \
  "$([ "$("$kvq" entries --alias DEMO | wc -l)" -gt "$("$kvq" entries --alias DEMO --filter "$work/tarn.flt" | wc -l)" ] && echo 1 || echo 0)"
check "entries: a data folder" "HILLTOP,AIRTEMP,HILLTOP.DAT" "$("$kvq" entries -d "$demo" 2>/dev/null | grep -m1 '^HILLTOP,AIRTEMP')"
. "$(dirname "$0")/conventions.sh"
. "$(dirname "$0")/filters.sh"
write_hostile_filters "$work/hostile" "dbname=unused"
check_hostile_filters "entries (SQLite)" "$work/hostile" \
  "sqlite3 '$demo/demo.sqlite' 'SELECT * FROM KV_DATA1; SELECT * FROM KV_SITES; SELECT * FROM KV_SITESENSORS' | md5sum" \
  --alias DEMO
# a filter of comments alone filters nothing and says so; a FIFO is no filter
# file (it would block)
printf -- '-- only a comment\n/* x */\n' >"$work/empty.flt"
"$kvq" entries --alias DEMO --filter "$work/empty.flt" >"$work/out" 2>"$work/err"
check "entries: a filter without a condition" "0 $("$kvq" entries --alias DEMO | wc -l) 1" \
  "$? $(wc -l <"$work/out") $(grep -c 'holds no condition; the entries are not filtered' "$work/err")"
mkfifo "$work/fifo.flt"
timeout 20 "$kvq" entries --alias DEMO --filter "$work/fifo.flt" >/dev/null 2>&1
check "entries: a FIFO as filter file" 2 $?
# a filter saved in Windows-1252 finds the names the database holds in UTF-8
city=$(sqlite3 "$demo/demo.sqlite" "SELECT CITY FROM KV_SITES WHERE ENABLED = 'Y' AND CITY IS NOT NULL LIMIT 1")
sqlite3 "$demo/demo.sqlite" "UPDATE KV_SITES SET CITY = 'Zürich' WHERE CITY = '$city'"
printf "KV_SITES.CITY = 'Z\374rich'\r\n" >"$work/latin1.flt"
check "entries: a Windows-1252 filter" "$(sqlite3 "$demo/demo.sqlite" "SELECT COUNT(*) FROM KV_SITES s, KV_SITESENSORS e
  WHERE s.STATION_ID = e.STE_STATION_ID AND s.ENABLED = 'Y' AND e.ENABLED = 'Y' AND s.CITY = 'Zürich'")" \
  "$("$kvq" entries --alias DEMO --filter "$work/latin1.flt" | wc -l)"
sqlite3 "$demo/demo.sqlite" "UPDATE KV_SITES SET CITY = '$city' WHERE CITY = 'Zürich'"
err=$("$kvq" db init DEMO --partitioned 2>&1 >/dev/null)
check "db init --partitioned on SQLite: a usage error" "2 1" "$? $(grep -c 'needs a PostgreSQL database' <<<"$err")"
"$kvq" entries --alias DEMO --filter "$work/missing.flt" >/dev/null 2>&1
check "entries: a filter file that cannot be read" 2 $?
"$kvq" values -d "$demo" --from "NOW" --to "NOW-1:00" LAKEVIEW.ELEV >/dev/null 2>&1
check "values: start after end" 2 $?
KVQ_PASSWORD=wrong "$kvq" values --alias NOSUCHALIAS --from TODAY --to NOW X.Y >/dev/null 2>&1
check "values: unknown alias fails" 1 $?

# kvq plot: the graph drawn headless to PNG and PDF
"$kvq" plot -d "$demo" --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00" --multi-axes --markers \
  --size 640x400 -o "$work/graph.png" MILLBROOK.STAGE MILLBROOK.RAIN >"$work/out" 2>/dev/null
check "plot: png" 0 $?
check "plot: png size" "640 400" "$(/usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$work/graph.png")"
check "plot: what was drawn" "$work/graph.png: 2 series, 194 points" "$(cat "$work/out")"
"$kvq" plot --alias DEMO --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00" -o "$work/graph.pdf" \
  KSL010.STAGE >/dev/null 2>&1
check "plot: pdf" "0 %PDF" "$? $(head -c 4 "$work/graph.pdf")"
"$kvq" plot -d "$demo" --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00" --size 640x400 \
  -o "$work/graph.svg" MILLBROOK.STAGE >/dev/null 2>&1
check "plot: svg" 0 $?
xmllint --noout "$work/graph.svg"
check "plot: svg is well-formed XML" 0 $?
check "plot: svg size" 1 "$(grep -c 'viewBox="0 0 640 400"' "$work/graph.svg")"
"$kvq" plot -d "$demo" --from TODAY --to NOW -o "$work/graph.txt" MILLBROOK.STAGE >/dev/null 2>&1
check "plot: unknown format" 2 $?

# kvq list: the list view's rows as CSV. Values on the rows of the interval,
# as `kvq values` gives them; two files of other record intervals side by
# side at "(All Data)", a row for every record of either.
day=(-d "$demo" --from "03/08/2009 00:00:00" --to "03/08/2009 05:59:59")
out=$("$kvq" list "${day[@]}" --interval "1 hour" MILLBROOK.STAGE LAKEVIEW.ELEV 2>&1)
check "list: values exit" 0 $?
expected=$(
  echo "Time,MILLBROOK.STAGE,LAKEVIEW.ELEV"
  "$kvq" values "${day[@]}" MILLBROOK.STAGE LAKEVIEW.ELEV 2>/dev/null | /usr/bin/python3 -c '
import sys
rows = {}
for line in sys.stdin:
    t, sensor, v = line.strip().split(",")
    if t.endswith(":00:00"):
        rows.setdefault(t[:6] + t[8:], {})[sensor] = v
for t in sorted(rows):
    print(",".join([t, rows[t]["MILLBROOK.STAGE"], rows[t]["LAKEVIEW.ELEV"]]))
')
check "list: hourly values" "$expected" "$out"
out=$("$kvq" list -d "$demo" --from "03/08/2009 00:00:00" --to "03/08/2009 01:00:00" --interval "(All Data)" \
  MILLBROOK.STAGE LAKEVIEW.ELEV 2>&1)
# minutes of each row, and "v" where LAKEVIEW.ELEV has a value, "-" where not
check "list: (All Data) steps by the shortest record interval" "00v 15- 30- 45- 00v" \
  "$(echo "$out" | tail -n +2 | awk -F, '{printf "%s%s ", substr($1, 13, 2), ($3 == "" ? "-" : "v")}' | sed 's/ $//')"

# A file whose records lie off the round minutes (:02, :07, ...) beside an
# end-of-interval file: "(All Data)" lists every record at its own time, and
# boundaries take a minute offset below the interval
mkdir -p "$work/offs"
"$kvq" cmd -d "$work/offs" 'CREATE,OFFS,"OFFS",03/01/2024,00:02:00,00:05:00,No,OFFS.A,2' \
  'CREATE,EOI,"EOI",03/01/2024,00:05:00,00:15:00,Yes,EOI.B,2' >/dev/null 2>&1
for i in $(seq 0 12); do
  "$kvq" put -d "$work/offs" "POINT,OFFS.A,$("$kvq" time "03/01/2024 00:02:00+0:$((i * 5)):0")" "$i" >/dev/null
done
for i in 1 2 3; do
  "$kvq" put -d "$work/offs" "POINT,EOI.B,$("$kvq" time "03/01/2024 00:05:00+0:$((i * 15)):0")" "$((100 + i))" >/dev/null
done
out=$("$kvq" list -d "$work/offs" --from "03/01/2024 00:00:00" --to "03/01/2024 00:40:00" --interval "(all data)" \
  OFFS.A EOI.B 2>&1)
check "list: (All Data) at every record's own time" \
  "00:02:00,0.00, 00:07:00,1.00, 00:12:00,2.00, 00:17:00,3.00, 00:20:00,,101.00 00:22:00,4.00, 00:27:00,5.00, 00:32:00,6.00, 00:35:00,,102.00 00:37:00,7.00," \
  "$(echo "$out" | tail -n +2 | cut -c10- | tr '\n' ' ' | sed 's/ $//')"
out=$("$kvq" list -d "$work/offs" --from "03/01/2024 00:00:00" --to "03/01/2024 00:40:00" --interval "10 Min" \
  --offset-minute 7 OFFS.A 2>&1)
check "list: a minute offset below a 10-minute interval" "00:07:00,1.00 00:17:00,3.00 00:27:00,5.00 00:37:00,7.00" \
  "$(echo "$out" | tail -n +2 | cut -c10- | tr '\n' ' ' | sed 's/ $//')"
out=$("$kvq" list -d "$work/offs" --from "03/01/2024 00:00:00" --to "03/01/2024 00:40:00" --interval "10 Min" \
  --offset-minute 10 OFFS.A 2>&1)
check "list: an offset the interval has no room for" "2|kvq: --offset-minute 10: the interval \"10 Min\" takes 0 to 9" \
  "$?|$(echo "$out" | head -1)"

# sampled at 2 hours from before the data begin: the first boundary keeps
# its value (the first record at or after it); statistics at 1 hour are
# labelled at their start, every interval of the range has its line
check "values: the first boundary's value when the data start after --from" "00:02:00,OFFS.A,0.00" \
  "$("$kvq" values -d "$work/offs" --from "02/29/2024 23:00:00" --to "03/01/2024 00:59:00" --interval 7200 OFFS.A | cut -c12-)"
check "stats: intervals at their start, empty ones too" "00:00:00,OFFS.A,12 01:00:00,OFFS.A,1 02:00:00,OFFS.A,0" \
  "$("$kvq" stats -d "$work/offs" --from "03/01/2024 00:00:00" --to "03/01/2024 02:00:00" --interval 3600 OFFS.A | cut -d, -f1-3 | cut -c12- | tr '\n' ' ' | sed 's/ $//')"

# values --follow on a database: the rows another program inserts after the
# last one printed, also late ones before the end of the range
sqlite3 "$demo/demo.sqlite" "INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('FOLLOW1', 'Y', 0.25);
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, RIGHT_DIGIT) VALUES ('FOLLOW1', 'Q', 'Y', 1);
  INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
    VALUES ('FOLLOW1', 'Q', '2009-03-08 00:00:00.000', 'C', 1, 1)"
"$kvq" values --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 01:00:00" --follow --poll 0.1 FOLLOW1.Q \
  >"$work/follow-db.out" 2>&1 &
follower=$!
sleep 0.5
sqlite3 "$demo/demo.sqlite" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  VALUES ('FOLLOW1', 'Q', '2009-03-08 00:15:00.000', 'C', 2, 2), ('FOLLOW1', 'Q', '2009-03-08 01:15:00.000', 'C', 3, 3)"
for _ in $(seq 50); do grep -q "01:15:00" "$work/follow-db.out" && break; sleep 0.1; done
# a row stored later within the same second as the last one printed
sqlite3 "$demo/demo.sqlite" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  VALUES ('FOLLOW1', 'Q', '2009-03-08 01:15:00.500', 'C', 4, 4)"
for _ in $(seq 50); do grep -q "01:15:00,FOLLOW1.Q,4.0" "$work/follow-db.out" && break; sleep 0.1; done
kill "$follower"
wait "$follower" 2>/dev/null
check "values --follow on a database" "03/08/2009 00:00:00,FOLLOW1.Q,1.0 03/08/2009 00:15:00,FOLLOW1.Q,2.0 03/08/2009 01:15:00,FOLLOW1.Q,3.0 03/08/2009 01:15:00,FOLLOW1.Q,4.0" \
  "$(tr '\n' ' ' <"$work/follow-db.out" | sed 's/ $//')"
# values another program stored for a sensor it never described: read as
# the lists read them (the default three decimals)
sqlite3 "$demo/demo.sqlite" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  VALUES ('FOLLOW1', 'UNDESCRIBED', '2009-03-08 00:30:00.000', 'C', 7.25, 7.25)"
check "values of a sensor without its record" "03/08/2009 00:30:00,FOLLOW1.UNDESCRIBED,7.250|0" \
  "$("$kvq" values --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 01:00:00" FOLLOW1.UNDESCRIBED 2>&1)|$?"
# its reader gone (| head) while nothing arrives: it ends within a poll
timeout 20 sh -c "'$kvq' values --alias DEMO --from '03/08/2009 00:00:00' --to '03/08/2009 01:00:00' --follow --poll 0.2 FOLLOW1.Q | head -1 >/dev/null"
check "values --follow ends when its reader goes" 0 $?

# values --follow: what another program appends comes within a poll; a
# value filled in later before the last one printed does not
"$kvq" values -d "$work/offs" --from "03/01/2024 00:40:00" --to "03/01/2024 01:00:00" --follow --poll 0.1 \
  OFFS.A EOI.B >"$work/follow.out" 2>&1 &
follower=$!
sleep 0.5
"$kvq" put -d "$work/offs" "POINT,OFFS.A,03/01/2024 01:07:00" 21 >/dev/null
"$kvq" put -d "$work/offs" "POINT,EOI.B,03/01/2024 01:20:00" 120 >/dev/null
for _ in $(seq 50); do grep -q "01:20:00,EOI.B" "$work/follow.out" && break; sleep 0.1; done
"$kvq" put -d "$work/offs" "POINT,OFFS.A,03/01/2024 01:02:00" 20 >/dev/null
sleep 0.5
kill "$follower"
wait "$follower" 2>/dev/null
# (sorted: each poll prints file by file)
check "values --follow: the range, then what arrives" \
  "00:42:00,OFFS.A,8.00 00:47:00,OFFS.A,9.00 00:50:00,EOI.B,103.00 00:52:00,OFFS.A,10.00 00:57:00,OFFS.A,11.00 01:02:00,OFFS.A,12.00 01:07:00,OFFS.A,21.00 01:20:00,EOI.B,120.00" \
  "$(sort "$work/follow.out" | cut -c12- | tr '\n' ' ' | sed 's/ $//')"
# ... and a file another program removes is said to be gone; with nothing
# left to follow, the command ends with exit 1
cp -r "$work/offs" "$work/offs-gone"
timeout 20 "$kvq" values -d "$work/offs-gone" --from "03/01/2024 00:40:00" --to "03/01/2024 01:00:00" --follow \
  --poll 0.1 OFFS.A >/dev/null 2>"$work/gone.err" &
follower=$!
sleep 0.5
rm "$work"/offs-gone/OFFS.*
wait "$follower"
check "values --follow: every file followed removed" 1 $?
check "values --follow: the removed file named" 1 "$(grep -c 'OFFS.* was removed by another program' "$work/gone.err")"
# ... a file cut short ends it too, and a sensor a CHANGE took out is named
rm -rf "$work/offs-gone" && cp -r "$work/offs" "$work/offs-gone"
timeout 20 "$kvq" values -d "$work/offs-gone" --from "03/01/2024 00:40:00" --to "03/01/2024 01:00:00" --follow \
  --poll 0.1 OFFS.A EOI.B >/dev/null 2>"$work/gone.err" &
follower=$!
sleep 0.5
"$kvq" cmd -d "$work/offs-gone" 'CHANGE,OFFS,"OFFS",03/01/2024,00:02:00,00:05:00,No,OFFS.C,2' >/dev/null 2>&1
sleep 0.5
truncate -s 100 "$work"/offs-gone/EOI.*
wait "$follower"
check "values --follow: a file cut short, a sensor taken out" "1 1 1" \
  "$? $(grep -c 'OFFS.A is no longer in its data file' "$work/gone.err") $(grep -c 'EOI.* can no longer be read' "$work/gone.err")"
check "values --follow: --poll alone" "2" "$("$kvq" values -d "$work/offs" --from "03/01/2024 00:40:00" --to "03/01/2024 01:00:00" --poll 1 OFFS.A >/dev/null 2>&1; echo $?)"

# Statistics per 6 hours of a weather station, against the same day's
# records read raw (float32, every sensor of the file in a record) and
# reduced here: min and max with their earlier times on ties, the mean of
# the sum taken in record order, the range, the sum and the count.
rm -f "$work/raw"
"$kvq" cmd -d "$demo" --follow --raw-file "$work/raw" "RAW,HILLTOP,03/07/2009 00:00:00,03/07/2009 23:50:00" >/dev/null 2>&1
out=$("$kvq" list -d "$demo" --from "03/07/2009 00:00:00" --to "03/07/2009 23:59:59" --interval "6 Hours" \
  --stats count,SUM,delta,avg,timemax,Max,timemin,min HILLTOP.AIRTEMP 2>&1)
check "list: statistics exit" 0 $?
expected=$(/usr/bin/python3 - "$work/raw" "$("$kvq" cmd -d "$demo" SENSOR,HILLTOP 2>/dev/null)" \
  "$("$kvq" cmd -d "$demo" FORMAT,HILLTOP 2>/dev/null)" <<'PY'
import math, struct, sys
raw, sensors, layout = open(sys.argv[1], "rb").read(), sys.argv[2].split(","), sys.argv[3].split(",")
digits = int(layout[layout.index("HILLTOP.AIRTEMP") + 1])  # the file's decimals of the sensor
column, n = sensors.index("HILLTOP.AIRTEMP"), len(sensors)
def text(v):
    t = "%.*f" % (digits, v)
    return t[1:] if t.startswith("-") and not t.strip("-0.") else t
print(",".join(["Time"] + ["HILLTOP.AIRTEMP " + k for k in
                           ("Min", "Time of Min", "Max", "Time of Max", "Avg", "Delta", "Sum", "Count")]))
for quarter in range(4):
    values = []
    for r in range(quarter * 36, quarter * 36 + 36):
        v = struct.unpack_from("<f", raw, (r * n + column) * 4)[0]
        if not math.isnan(v):
            values.append((r * 600, v))
    lo = min(values, key=lambda p: p[1])  # min() keeps the first of equals
    hi = max(values, key=lambda p: p[1])
    total = 0.0
    for _, v in values:
        total += v
    hms = lambda s: "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
    print(",".join(["03/07/09 " + hms(quarter * 21600), text(lo[1]), hms(lo[0]), text(hi[1]), hms(hi[0]),
                    text(total / len(values)), text(hi[1] - lo[1]), text(total), str(len(values))]))
PY
)
check "list: statistics of raw records" "$expected" "$out"

# the interval and the kinds by the list's names only; --rows N gives the
# page of a list N rows high from --top
"$kvq" list "${day[@]}" --interval "2 hrs" MILLBROOK.STAGE >/dev/null 2>"$work/err"
check "list: unknown interval" 2 $?
check "list: the intervals named" 1 "$(grep -c '"1 Sec", .*"1 Hour", .*"(All Data)"' "$work/err")"
out=$("$kvq" list "${day[@]}" --interval "1 Hour" --top "03/08/2009 01:20:00" --rows 3 MILLBROOK.STAGE 2>&1)
check "list: --rows" "Time,MILLBROOK.STAGE 03/08/09 02:00:00 03/08/09 03:00:00 03/08/09 04:00:00" \
  "$(echo "$out" | cut -d, -f1-2 | sed 's/,1\.[0-9]*$//' | tr '\n' ' ' | sed 's/ $//')"
for bad in "--stats good" "--stats avg,nope" "--rows 0" "--rows 2x" "--alias DEMO" "--stats"; do
  # shellcheck disable=SC2086
  "$kvq" list "${day[@]}" --interval "1 Hour" $bad MILLBROOK.STAGE >/dev/null 2>&1
  check "list: usage error '$bad'" 2 $?
done
out=$("$kvq" list "${day[@]}" --interval "1 Hour" --rows 1 NOPE.X MILLBROOK.STAGE 2>"$work/err")
check "list: an unknown sensor is named, the others listed" "1 Time,MILLBROOK.STAGE kvq: no data file holds NOPE.X" \
  "$? $(echo "$out" | head -1) $(cat "$work/err")"
# a sensor named twice is one column, as in the retrieval list
out=$("$kvq" list "${day[@]}" --interval "1 Hour" --rows 1 MILLBROOK.STAGE LAKEVIEW.ELEV MILLBROOK.STAGE 2>"$work/err")
check "list: a sensor named twice is taken once" \
  "0 Time,MILLBROOK.STAGE,LAKEVIEW.ELEV kvq: MILLBROOK.STAGE is named more than once; it is taken once" \
  "$? $(echo "$out" | head -1) $(cat "$work/err")"

# kvq list --alias: the database list's rows against the database's own client
ksl_sql="FROM KV_DATA1 WHERE STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE' AND ED_VALUE IS NOT NULL
  AND TIME_TAG >= '2009-03-08 00:00:00' AND TIME_TAG <= '2009-03-08 03:00:00.000'"
ksl=(--alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 03:00:00")
# values show the sensor's decimals, as the tree has them
ksl_digits=$(sqlite3 "$demo/demo.sqlite" "SELECT RIGHT_DIGIT FROM KV_SITESENSORS WHERE STE_STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE'")
out=$("$kvq" list "${ksl[@]}" --interval "(All Data)" KSL010.STAGE 2>"$work/err")
check "list --alias: (All Data) exit" 0 $?
check "list --alias: (All Data) is every stored row" \
  "Time,KSL010.STAGE
$(sqlite3 "$demo/demo.sqlite" "SELECT strftime('%m/%d/%Y %H:%M:%S', TIME_TAG) || ',' || printf('%.${ksl_digits}f', ED_VALUE) $ksl_sql
  ORDER BY TIME_TAG" | sed -E 's|^([0-9]{2}/[0-9]{2}/)[0-9]{2}([0-9]{2})|\1\2|')" "$out"
out=$("$kvq" list "${ksl[@]}" --interval "1 Hour" --stats count,avg,max KSL010.STAGE 2>&1)
# the average may round either way at a half of the last decimal: it is
# compared as a number, the rest as text
check "list --alias: hourly statistics" \
  "Time,KSL010.STAGE Max,KSL010.STAGE Avg,KSL010.STAGE Count
$(sqlite3 "$demo/demo.sqlite" "SELECT strftime('%m/%d/%Y %H:00:00', TIME_TAG) || ',' || printf('%.${ksl_digits}f', MAX(ED_VALUE))
  || ',' || AVG(ED_VALUE) || ',' || COUNT(*) $ksl_sql GROUP BY strftime('%H', TIME_TAG) ORDER BY 1" |
  sed -E 's|^([0-9]{2}/[0-9]{2}/)[0-9]{2}([0-9]{2})|\1\2|')" \
  "$(echo "$out" | awk -F, -v exact="$(sqlite3 "$demo/demo.sqlite" "SELECT group_concat(a, ' ') FROM (SELECT AVG(ED_VALUE) AS a
    $ksl_sql GROUP BY strftime('%H', TIME_TAG) ORDER BY strftime('%H', TIME_TAG))")" -v digits="$ksl_digits" '
    BEGIN { n = split(exact, avg, " ") }
    NR == 1 { print; next }
    { d = $3 - avg[NR - 1]; if (d < 0) d = -d
      printf "%s,%s,%s,%s\n", $1, $2, (d <= 0.5 * 10 ^ -digits + 1e-9 ? avg[NR - 1] : $3), $4 }')"
"$kvq" list "${ksl[@]}" --interval "(All Data)" --approx 5 KSL010.STAGE >/dev/null 2>&1
check "list --alias: --approx needs an interval" 2 $?
out=$("$kvq" list --alias DEMO --from "03/07/2009 00:00:00" --to "03/09/2009 00:00:00" --interval "1 Sec" \
  KSL010.STAGE 2>&1)
check "list --alias: too many rows" \
  "1 kvq: Error 1406: KV Quillon can only display a maximum number of 86399 records." "$? $out"

# kvq print: the list's rows through the print template, every value of
# `kvq list` in order in the PDF's text, headings on every page
two_days=(-d "$demo" --from "03/07/2009 00:00:00" --to "03/08/2009 23:59:59")
"$kvq" print "${two_days[@]}" --interval "15 Min" -o "$work/list.pdf" MILLBROOK.STAGE LAKEVIEW.ELEV >"$work/out" 2>"$work/err"
pages=$(pdfinfo "$work/list.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
check "print: list" "0 $work/list.pdf: $pages pages" "$? $(cat "$work/out")"
check "print: several pages" 1 "$([ "${pages:-0}" -gt 1 ] && echo 1 || echo 0)"
check "print: headings on every page" "$pages" "$(pdftotext -layout "$work/list.pdf" - | grep -c 'MILLBROOK *LAKEVIEW')"
check "print: page numbers" "Page $pages of $pages" "$(pdftotext -layout "$work/list.pdf" - | grep -o "Page [0-9]* of [0-9]*" | tail -1)"
check "print: a data folder's list is titled as one" "1 0" \
  "$(pdftotext -layout "$work/list.pdf" - | grep -m1 -c 'Data File List') $(pdftotext "$work/list.pdf" - | grep -c 'Database List')"
check "print: the rows of kvq list in order" \
  "$("$kvq" list "${two_days[@]}" --interval "15 Min" MILLBROOK.STAGE LAKEVIEW.ELEV 2>/dev/null | tail -n +2 | tr ',' ' ' | tr -s ' ' | sed 's/ $//')" \
  "$(pdftotext -layout "$work/list.pdf" - | grep -E '^ *[0-9]{2}/[0-9]{2}/[0-9]{2} ' | sed 's/^ *//' | tr -s ' ' | sed 's/ $//')"
"$kvq" print "${day[@]}" --interval "1 Hour" --stats avg,max --paper Letter --landscape -o "$work/stats.pdf" \
  MILLBROOK.STAGE >/dev/null 2>&1
check "print: statistics on Letter landscape" "0 792 x 612" \
  "$? $(pdfinfo "$work/stats.pdf" 2>/dev/null | sed -n 's/^Page size: *\([0-9]*\) x \([0-9]*\).*/\1 x \2/p')"
check "print: statistics headings: station, sensor, statistic" "MILLBROOK MILLBROOK STAGE STAGE Max Avg" \
  "$(pdftotext -layout "$work/stats.pdf" - | grep -E '^ *(Time +)?(MILLBROOK|STAGE|Max)' | tr -s ' \n' ' ' | sed 's/^ *Time //; s/ $//')"
printf 'old\n' >"$work/kept.pdf"
"$kvq" print "${day[@]}" --interval "1 Hour" -o "$work/kept.pdf" MILLBROOK.STAGE MILLBROOK.STAGE MILLBROOK.RAIN LAKEVIEW.ELEV \
  LAKEVIEW.WTEMP HILLTOP.AIRTEMP HILLTOP.PRESS HILLTOP.RAIN HILLTOP.RH HILLTOP.WDIR HILLTOP.WSPD LAKEVIEW.ELEV >/dev/null 2>&1
check "print: 10 columns fit the 12-column template" 0 $?
for bad in "--paper A3" "--interval nope" "--stats nope" "--station X" "--alias DEMO"; do
  # shellcheck disable=SC2086
  "$kvq" print "${day[@]}" --interval "1 Hour" $bad -o "$work/bad.pdf" MILLBROOK.STAGE >/dev/null 2>&1
  check "print: usage error '$bad'" 2 $?
done
check "print: nothing written on a usage error" 0 "$(ls "$work"/bad.pdf 2>/dev/null | wc -l)"

# kvq export: the graph's series written as the graph's Export writes them,
# read back with other programs. The log of the demo files holds every value
# that `kvq values` gives for the range, series after series.
day=(-d "$demo" --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00")
sensors=(MILLBROOK.STAGE MILLBROOK.RAIN LAKEVIEW.ELEV)
out=$("$kvq" export "${day[@]}" --format log -o "$work/exp.log" "${sensors[@]}" 2>&1)
check "export log: exit" 0 $?
"$kvq" values "${day[@]}" "${sensors[@]}" >"$work/values.csv" 2>/dev/null
lines=$(grep -c . "$work/exp.log")
check "export log: what was written" "$work/exp.log: 3 series, $lines points" "$out"
check "export log: the values of kvq values" "ok $lines" "$(/usr/bin/python3 - "$work/exp.log" "$work/values.csv" <<'EOF2'
import csv, itertools, struct, sys
from datetime import datetime
def f32(x): return struct.unpack('<f', struct.pack('<f', float(x)))[0]
raw = open(sys.argv[1], 'rb').read()
if raw.count(b'\n') != raw.count(b'\r\n'): sys.exit('a line without CR LF')
exported = list(csv.reader(open(sys.argv[1], newline='')))
values = [r for r in csv.reader(open(sys.argv[2], newline='')) if r[2] != '']
key = lambda r: (r[1], datetime.strptime(r[0], '%m/%d/%Y %H:%M:%S'))
if any(len(r) != 3 for r in exported): sys.exit('a line without three fields')
names = [r[1] for r in exported]
runs = [k for k, _ in itertools.groupby(names)]
if len(runs) != len(set(runs)): sys.exit('series not one after the other')
for _, run in itertools.groupby(exported, key=lambda r: r[1]):
    times = [key(r) for r in run]
    if times != sorted(times): sys.exit('times out of order')
if len(exported) != len(values): sys.exit(f'{len(exported)} lines, kvq values {len(values)}')
for e, v in zip(sorted(exported, key=key), sorted(values, key=key)):
    decimals = len(v[2].split('.')[1]) if '.' in v[2] else 0
    digits = e[2].lstrip('-').replace('.', '').lstrip('0')
    if e[:2] != v[:2] or abs(f32(e[2]) - float(v[2])) > 0.5 * 10 ** -decimals + 1e-9 or len(digits) > 9:
        sys.exit(f'{e} against {v}')
print('ok', len(exported))
EOF2
)"
"$kvq" export "${day[@]}" --format XML -o "$work/exp.xml" "${sensors[@]}" >/dev/null 2>&1
check "export xml: exit" 0 $?
xmllint --noout "$work/exp.xml"
check "export xml: well-formed" 0 $?
check "export xml: a DATA element a log line" "$lines" "$(xmllint --xpath 'count(/KV_DATA/DATA)' "$work/exp.xml")"
first=$(head -1 "$work/exp.log" | tr -d '\r')
check "export xml: the first point as in the log" "$first" \
  "$(xmllint --xpath 'concat(substring(//DATA[1]/TIME_TAG, 6, 2), "/", substring(//DATA[1]/TIME_TAG, 9, 2), "/",
    substring(//DATA[1]/TIME_TAG, 1, 4), substring(//DATA[1]/TIME_TAG, 11), ",", //DATA[1]/STATION_ID, ".",
    //DATA[1]/SENSORNAME, ",", //DATA[1]/VALUE)' "$work/exp.xml")"
"$kvq" export --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 06:00:00" --format xml \
  -o "$work/db.xml" KSL010.STAGE >/dev/null 2>&1
check "export xml from the database: exit" 0 $?
xmllint --noout "$work/db.xml"
check "export xml from the database: well-formed" 0 $?
check "export xml from the database: every stored value" \
  "$("$kvq" values --alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 06:00:00" KSL010.STAGE 2>/dev/null |
    grep -vc ',$')" \
  "$(xmllint --xpath 'count(/KV_DATA/DATA[STATION_ID="KSL010"][SENSORNAME="STAGE"])' "$work/db.xml")"
"$kvq" export "${day[@]}" --format xls -o "$work/exp.xls" "${sensors[@]}" >/dev/null 2>&1
check "export xls: a BIFF2 sheet" "0 09000400" "$? $(head -c 4 "$work/exp.xls" | od -An -tx1 | tr -d ' \n')"
# CSV for pandas: a column a series, times with the zone's standard offset
# from UTC also on the day the clocks go forward (the records go on through
# the hour the clocks skip: the files keep standard time), every value of
# the log at its time
TZ=America/Chicago "$kvq" export "${day[@]}" --format csv -o "$work/exp.csv" "${sensors[@]}" >/dev/null 2>&1
check "export csv: exit" 0 $?
TZ=America/Chicago "$kvq" export "${day[@]}" --format csv --long -o "$work/long.csv" "${sensors[@]}" >/dev/null 2>&1
check "export csv --long: exit" 0 $?
check "export csv: read back by pandas" "ok $lines" "$(/usr/bin/python3 - "$work/exp.csv" "$work/long.csv" "$work/exp.log" <<'EOF2'
import csv, struct, sys
from datetime import datetime
import pandas as pd
def f32(x): return struct.unpack('<f', struct.pack('<f', float(x)))[0]
for name in sys.argv[1:3]:
    raw = open(name, 'rb').read()
    if raw.count(b'\n') != raw.count(b'\r\n'): sys.exit(f'{name}: a line without CR LF')
wide = pd.read_csv(sys.argv[1])
if list(wide.columns) != ['time', 'MILLBROOK.STAGE', 'MILLBROOK.RAIN', 'LAKEVIEW.ELEV']: sys.exit(f'columns {list(wide.columns)}')
utc = pd.to_datetime(wide['time'], utc=True)
if not utc.is_monotonic_increasing or utc.duplicated().any(): sys.exit('the times with their offsets are not in order')
offsets = {t[:13]: t[19:] for t in wide['time']}
if set(offsets.values()) != {'-06:00'}: sys.exit(f'offsets {offsets}')
log = list(csv.reader(open(sys.argv[3], newline='')))
local = {t[:19]: i for i, t in enumerate(wide['time'])}
for t, series, value in log:
    at = datetime.strptime(t, '%m/%d/%Y %H:%M:%S').strftime('%Y-%m-%dT%H:%M:%S')
    got = wide[series][local[at]]
    if abs(f32(got) - f32(value)) > 1e-6: sys.exit(f'{t} {series}: {got} against {value}')
if int(wide.iloc[:, 1:].notna().sum().sum()) != len(log): sys.exit('cells without a log line')
long = pd.read_csv(sys.argv[2])
if list(long.columns) != ['time', 'station', 'sensor', 'value'] or len(long) != len(log): sys.exit('long form')
if [f'{r.station}.{r.sensor}' for r in long.itertuples()] != [r[1] for r in log]: sys.exit('long form order')
print('ok', len(log))
EOF2
)"
# WaterML 2.0 of the database: valid against the schema set of the tests,
# a point a stored value, the unit, and a qualifier a flag class where the
# database flags a value (set here, and put back after)
sqlite3 "$demo/demo.sqlite" "UPDATE KV_DATA1 SET HIGH_FLAG = 1, FLAG2 = 'E' WHERE STATION_ID = 'KSL010' AND
  SENSORNAME = 'FLOW' AND TIME_TAG LIKE '2009-03-08 05:00%';
  UPDATE KV_DATA1 SET ORIG_VALUE = ORIG_VALUE + 1 WHERE STATION_ID = 'KSL010' AND SENSORNAME = 'FLOW' AND
  TIME_TAG LIKE '2009-03-08 05:15%'"
TZ=America/Chicago "$kvq" export --alias DEMO --from "03/08/2009 04:00:00" --to "03/08/2009 06:00:00" \
  --format waterml -o "$work/db.wml" KSL010.FLOW KSLR01.RAIN >/dev/null 2>"$work/err"
check "export waterml: exit" "0 " "$? $(cat "$work/err")"
xmllint --noout --schema "$(cd "$here/../views/waterml" && pwd)/waterml2.xsd" "$work/db.wml" 2>"$work/err"
check "export waterml: valid" "0 $work/db.wml validates" "$? $(cat "$work/err")"
wml() { xmllint --xpath "$1" "$work/db.wml"; }
check "export waterml: a point a stored value" \
  "$("$kvq" values --alias DEMO --from "03/08/2009 04:00:00" --to "03/08/2009 06:00:00" KSL010.FLOW 2>/dev/null |
    grep -vc ',$')" \
  "$(wml 'count((//*[local-name()="OM_Observation"])[1]//*[local-name()="MeasurementTVP"])')"
check "export waterml: unit, interpolation of rain" "m3/s TotalPrec" \
  "$(wml 'string((//*[local-name()="uom"])[1]/@code)') $(wml 'substring-after(string((//*[local-name()="interpolationType"])[2]/@*[local-name()="href"]), "interpolationType/")')"
check "export waterml: the flag classes of the flagged values" "alarm flagged corrected" \
  "$(wml '//*[local-name()="Category"]/*[local-name()="label"]/text()' | tr '\n' ' ' | sed 's/ $//')"
check "export waterml: an alarm is suspect" "1" "$(wml 'count(//*[local-name()="quality"])')"
# values that are no number (stored by other software as infinite): the log
# spells them as the import reads them back (see the import's tests), WaterML
# says why a point is nil, and a series without a stored unit says it is
# unknown
sqlite3 "$demo/demo.sqlite" "UPDATE KV_DATA1 SET ED_VALUE = 9e999 WHERE STATION_ID = 'KSL010' AND
  SENSORNAME = 'FLOW' AND TIME_TAG LIKE '2009-03-08 04:15%';
  UPDATE KV_DATA1 SET ED_VALUE = -9e999 WHERE STATION_ID = 'KSL010' AND SENSORNAME = 'FLOW' AND
  TIME_TAG LIKE '2009-03-08 04:30%';
  UPDATE KV_SITESENSORS SET UNITS = NULL WHERE STE_STATION_ID = 'KSLR01' AND SENSORNAME = 'RAIN'"
"$kvq" export --alias DEMO --from "03/08/2009 04:00:00" --to "03/08/2009 05:00:00" --format log -o "$work/inf.log" \
  KSL010.FLOW >/dev/null 2>&1
check "export log: values that are no number" "03/08/2009 04:15:00,KSL010.FLOW,INF 03/08/2009 04:30:00,KSL010.FLOW,-INF" \
  "$(grep -E ',-?INF' "$work/inf.log" | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')"
TZ=America/Chicago "$kvq" export --alias DEMO --from "03/08/2009 04:00:00" --to "03/08/2009 06:00:00" \
  --format waterml -o "$work/db.wml" KSL010.FLOW KSLR01.RAIN >/dev/null 2>"$work/err"
xmllint --noout --schema "$(cd "$here/../views/waterml" && pwd)/waterml2.xsd" "$work/db.wml" 2>"$work/err"
check "export waterml of values that are no number: valid" "0 $work/db.wml validates" "$? $(cat "$work/err")"
check "export waterml: nil points and why" "2 AboveDetectionRange BelowDetectionRange" \
  "$(wml 'count(//*[@*[local-name()="nil"]="true"])') $(wml '//*[local-name()="nilReason"]/@*[local-name()="href"]' |
     sed 's|.*/||; s/"$//' | tr '\n' ' ' | sed 's/ $//')"
check "export waterml: every series has its unit" "2 m3/s unknown" \
  "$(wml 'count(//*[local-name()="DefaultTVPMeasurementMetadata"]/*[local-name()="uom"])') $(wml 'string((//*[local-name()="uom"])[1]/@code)') $(wml 'string((//*[local-name()="uom"])[2]/@code)')"
sqlite3 "$demo/demo.sqlite" "UPDATE KV_DATA1 SET ED_VALUE = ORIG_VALUE WHERE STATION_ID = 'KSL010' AND
  SENSORNAME = 'FLOW' AND TIME_TAG >= '2009-03-08 04:15' AND TIME_TAG < '2009-03-08 04:31';
  UPDATE KV_SITESENSORS SET UNITS = 'mm' WHERE STE_STATION_ID = 'KSLR01' AND SENSORNAME = 'RAIN'"
# a database that stores UTC (kvq import --gmt): export --gmt writes the
# same instants, in UTC where the format says its zone and in local time
# in a log, which the import --gmt reads back to the same rows; the import
# is taken back after
printf '03/10/2020 10:00:00,KSL010.FLOW,1.5\r\n03/10/2020 10:15:00,KSL010.FLOW,2.5\r\n' >"$work/gmt.log"
TZ=America/Chicago "$kvq" import --alias DEMO --format log --gmt --skip-last-update "$work/gmt.log" >/dev/null 2>&1
check "import --gmt: stored in UTC" "2020-03-10 16:00:00.000 2020-03-10 16:15:00.000" \
  "$(sqlite3 "$demo/demo.sqlite" "SELECT TIME_TAG FROM KV_DATA1 WHERE TIME_TAG LIKE '2020%' ORDER BY TIME_TAG" | tr '\n' ' ' | sed 's/ $//')"
gmt=(--alias DEMO --from "03/10/2020 09:00:00" --to "03/10/2020 11:00:00")
TZ=America/Chicago "$kvq" export "${gmt[@]}" --gmt --format csv --long -o "$work/gmt.csv" KSL010.FLOW >/dev/null 2>&1
check "export --gmt: csv in UTC" "2020-03-10T16:00:00Z 2020-03-10T16:15:00Z" \
  "$(tail -n +2 "$work/gmt.csv" | cut -d, -f1 | tr '\r\n' '  ' | tr -s ' ' | sed 's/ $//')"
TZ=America/Chicago "$kvq" export "${gmt[@]}" --gmt --format log -o "$work/gmt.back.log" KSL010.FLOW >/dev/null 2>&1
check "export --gmt: the log the import --gmt read" "$(md5sum <"$work/gmt.log")" "$(md5sum <"$work/gmt.back.log")"
TZ=America/Chicago "$kvq" export "${gmt[@]}" --gmt --format waterml -o "$work/gmt.wml" KSL010.FLOW >/dev/null 2>&1
check "export --gmt: waterml in UTC" "2020-03-10T16:00:00Z" \
  "$(xmllint --xpath 'string((//*[local-name()="MeasurementTVP"])[1]/*[local-name()="time"])' "$work/gmt.wml")"
"$kvq" export -d "$demo" --gmt --from TODAY --to NOW --format log -o "$work/x.log" MILLBROOK.STAGE >/dev/null 2>&1
check "export --gmt goes with --alias" 2 $?
"$kvq" edit --alias DEMO --undo >/dev/null 2>&1
check "import --gmt taken back" 0 "$(sqlite3 "$demo/demo.sqlite" "SELECT COUNT(*) FROM KV_DATA1 WHERE TIME_TAG LIKE '2020%'")"
# statistics that leave out flag classes: read by the statement itself
hour=(--alias DEMO --from "03/08/2009 05:00:00" --to "03/08/2009 05:00:00" --interval 3600 KSL010.FLOW)
count() { "$kvq" stats "${hour[@]}" "$@" 2>/dev/null | cut -d, -f3; }
check "stats --exclude-flags: each class" "4 3 3 3 2" \
  "$(count) $(count --exclude-flags alarm) $(count --exclude-flags flagged) $(count --exclude-flags corrected) $(count --exclude-flags 'Alarm, corrected')"
"$kvq" stats "${hour[@]}" --exclude-flags estimated >/dev/null 2>&1
check "stats --exclude-flags: an unknown class" 2 $?
"$kvq" stats -d "$demo" --from "03/08/2009 05:00:00" --to "03/08/2009 05:00:00" --interval 3600 \
  --exclude-flags alarm MILLBROOK.STAGE >/dev/null 2>&1
check "stats --exclude-flags: data files keep none" 2 $?
check "list --flags: the flags beside the values" "KSL010.FLOW flags|alarm: high; FLAG2 E" \
  "$("$kvq" list --alias DEMO --from "03/08/2009 05:00:00" --to "03/08/2009 05:00:00" --interval "(All Data)" --flags \
     KSL010.FLOW 2>/dev/null | /usr/bin/python3 -c 'import csv,sys; r=list(csv.reader(sys.stdin)); print(r[0][2] + "|" + r[1][2].split("; source")[0])')"
check "list --exclude-flags: statistics without the flagged" "2" \
  "$("$kvq" list --alias DEMO --from "03/08/2009 05:00:00" --to "03/08/2009 05:45:00" --interval "1 Hour" --stats Count \
     --exclude-flags alarm,corrected KSL010.FLOW 2>/dev/null | tail -1 | cut -d, -f2)"
sqlite3 "$demo/demo.sqlite" "UPDATE KV_DATA1 SET HIGH_FLAG = 0, FLAG2 = NULL, ORIG_VALUE = ED_VALUE WHERE
  STATION_ID = 'KSL010' AND SENSORNAME = 'FLOW' AND TIME_TAG LIKE '2009-03-08 05%'"
# failures: nothing written, the old file kept, the reason said
"$kvq" export "${day[@]}" --format log -o "$work/none/x.log" MILLBROOK.STAGE >/dev/null 2>"$work/err"
check "export: missing folder" "1 1 1" "$? $(grep -c '^kvq: Error 1409: Unable to export graph data to CSV file.$' "$work/err") $(grep -c "^$work/none/x.log: No such file or directory$" "$work/err")"
printf 'old\r\n' >"$work/kept.xml"
(trap '' XFSZ; ulimit -f 1; exec "$kvq" export "${day[@]}" --format xml -o "$work/kept.xml" "${sensors[@]}") \
  >/dev/null 2>"$work/err"
check "export: no room" "1 1" "$? $(grep -c '^kvq: Error 1408: Unable to export graph data to XML file.$' "$work/err")"
check "export: no room leaves the old file" "old" "$(tr -d '\r' <"$work/kept.xml")"
check "export: no room leaves nothing beside it" "" "$(ls "$work" | grep -F 'kept.xml.')"
out=$("$kvq" export "${day[@]}" --format log -o "$work/some.log" NOPE.X MILLBROOK.STAGE 2>"$work/err")
check "export: an unknown sensor is named, the others written" "1 $work/some.log: 1 series, 97 points kvq: no data file holds NOPE.X" \
  "$? $out $(cat "$work/err")"
"$kvq" export "${day[@]}" --format log -o "$work/nothing.log" NOPE.X >/dev/null 2>&1
check "export: no sensor, no file" "1 0" "$? $(ls "$work" | grep -c nothing.log)"
# a data file that cannot be read: nothing written, rather than a file
# that looks complete
mkdir -p "$work/broken"
cp "$demo"/*.DAT "$work/broken/"
truncate -s 200 "$work/broken/MILLBROOK.DAT"
"$kvq" export -d "$work/broken" "${day[@]:2}" --format log -o "$work/broken.log" LAKEVIEW.ELEV MILLBROOK.STAGE \
  >/dev/null 2>"$work/err"
check "export: unreadable values, no file" "1 0 1" \
  "$? $(ls "$work" | grep -c broken.log) $(grep -c "^kvq: $work/broken.log was not written" "$work/err")"
for bad in "--format json -o $work/x" "--format log" "--format log -o $work/x --alias DEMO" "--format" \
           "--format xml --long -o $work/x"; do
  # shellcheck disable=SC2086
  "$kvq" export "${day[@]}" $bad MILLBROOK.STAGE >/dev/null 2>&1
  check "export: usage error '$bad'" 2 $?
done
"$kvq" export -d "$demo" --from NOW --to NOW-1:00 --format log -o "$work/x" MILLBROOK.STAGE >/dev/null 2>&1
check "export: start after end" 2 $?

# kvq edit: the database values of a range set, offset and deleted in one
# transaction, the range it evaluated in the summary (the demo database's
# times are stored without milliseconds by now)
db=$demo/demo.sqlite
range=(--alias DEMO --from "03/08/2009 03:00:00" --to "03/08/2009 04:00:00")
stage="STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE' AND ED_VALUE IS NOT NULL"
in_range="$stage AND TIME_TAG BETWEEN '2009-03-08 03:00:00' AND '2009-03-08 04:00:00.000'"
rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $in_range")
check "edit: some rows" 1 "$([ "$rows" -gt 2 ] && echo 1 || echo 0)"
out=$("$kvq" edit "${range[@]}" --set 12.5 KSL010.STAGE 2>/dev/null)
check "edit: set" "0 $rows values changed from 03/08/2009 03:00:00 to 03/08/2009 04:00:00" "$? $out"
check "edit: set reaches the database" "12.5" "$(sqlite3 "$db" "SELECT DISTINCT ED_VALUE FROM KV_DATA1 WHERE $in_range")"
out=$("$kvq" edit "${range[@]}" --offset -2.5 KSL010.STAGE 2>/dev/null)
check "edit: offset" "0 $rows values changed from 03/08/2009 03:00:00 to 03/08/2009 04:00:00" "$? $out"
check "edit: offset reaches the database" "10.0" "$(sqlite3 "$db" "SELECT DISTINCT ED_VALUE FROM KV_DATA1 WHERE $in_range")"
out=$("$kvq" edit --alias DEMO --from "03/08/2009 03:00:00" --to "03/08/2009 03:30:00" --delete KSL010.STAGE 2>/dev/null)
check "edit: delete" "0 3 values deleted from 03/08/2009 03:00:00 to 03/08/2009 03:30:00" "$? $out"
check "edit: delete reaches the database" "$((rows - 3))" "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $in_range")"
daily="STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE' AND DATA_LABEL = 'DAILY_MEAN'
  AND TIME_TAG BETWEEN '2009-03-05 00:00:00' AND '2009-03-07 00:00:00.000'"
out=$("$kvq" edit --alias DEMO --from "03/05/2009 00:00:00" --to "03/07/2009 00:00:00" --set 3 \
  --post-processed DAILY_MEAN KSL010.STAGE 2>/dev/null)
check "edit: post-processed set" "0 3 values changed from 03/05/2009 00:00:00 to 03/07/2009 00:00:00" "$? $out"
check "edit: post-processed values" "3.0 3.0 3.0" "$(sqlite3 "$db" "SELECT group_concat(PP_VALUE, ' ') FROM KV_PPDATA1 WHERE $daily")"
# a write the database refuses: nothing of the command is written, exit 1
later="$stage AND TIME_TAG BETWEEN '2009-03-08 03:45:00' AND '2009-03-08 05:00:00.000'"
rows_later=$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $later")
sqlite3 "$db" "CREATE TRIGGER KVQ_LOCK BEFORE UPDATE ON KV_DATA1 WHEN OLD.TIME_TAG = '2009-03-08 04:00:00'
  BEGIN SELECT RAISE(ABORT, 'row locked'); END"
out=$("$kvq" edit --alias DEMO --from "03/08/2009 03:45:00" --to "03/08/2009 05:00:00" --set 11 KSL010.STAGE 2>"$work/err")
check "edit: a failed write" "1 " "$? $out"
check "edit: the failure said" "1 1" "$(grep -c '^kvq: Error 628: The values could not be written; nothing was written.' \
  "$work/err") $(grep -c 'row locked' "$work/err")"
check "edit: nothing written" 0 "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $later AND ED_VALUE = 11")"
check "edit: the failed row kept" "10.0" \
  "$(sqlite3 "$db" "SELECT ED_VALUE FROM KV_DATA1 WHERE $stage AND TIME_TAG = '2009-03-08 04:00:00'")"
sqlite3 "$db" "DROP TRIGGER KVQ_LOCK"
# an alias the settings list as an HDB source takes no changes
printf '[DataSourceHDBSettings]\nDataSourceID1=1\n\n[DataSourceID1]\nDataSourceDSN=DEMO\n' >"$work/hdb.kfg"
"$kvq" edit --settings "$work/hdb.kfg" "${range[@]}" --delete KSL010.STAGE >/dev/null 2>"$work/err"
check "edit: HDB refused" "1 kvq: Updates for HDB are not supported." "$? $(cat "$work/err")"
check "edit: HDB nothing deleted" "$((rows - 3))" "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $in_range")"
for bad in "--set 1,5" "--offset 2x" "--set 1 --delete" "" "--set inf" "--offset 1e999"; do
  # shellcheck disable=SC2086
  "$kvq" edit "${range[@]}" $bad KSL010.STAGE >/dev/null 2>&1
  check "edit: usage error '$bad'" 2 $?
done
# times read strictly: ISO 8601 as it says, anything else refused before a write
before=$(sqlite3 "$db" "SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1")
for t in "2009-03-08 03:00:00" "2009-03-08T03:00" "03/08/2009 03:00" "NOW-0/0/20"; do
  "$kvq" edit --alias DEMO --from "$t" --to "$t" --offset 0 KSL010.STAGE >"$work/out" 2>"$work/err"
  check "edit: time '$t' read" 0 $?
done
check "edit: ISO 8601 read as it says" "0 values changed from 03/08/2009 03:00:00 to 03/08/2009 03:00:00" \
  "$("$kvq" edit --alias DEMO --from "2009-03-08T03:00:00" --to "2009-03-08 03:00" --offset 0 KSL010.STAGE)"
for t in "2026-12-01 00:00:00x" "garbage" "25/12/2026" "yesterdya" "2026-13-01" "03/08/2009 25:00" "NOW-1:x" \
  "NOW+0/0/100" "NOW+0/0/136" "TODAY+9999/0/0"; do
  "$kvq" edit --alias DEMO --from "$t" --to NOW --delete KSL010.STAGE >/dev/null 2>"$work/err"
  check "edit: time '$t' refused" "2 1" "$? $(grep -c "is not a time" "$work/err")"
done
check "edit: refused times deleted nothing" "$before" "$(sqlite3 "$db" "SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1")"
# the journal of corrections: an offset and a delete taken back exactly,
# row for row (source, original value and flags too), a redo, a later change
# not overwritten unasked, the history as CSV, values as they stood
dump() { sqlite3 "$db" "SELECT TIME_TAG, SOURCE, quote(ORIG_VALUE), quote(ED_VALUE), FLAG1, HIGH_FLAG FROM KV_DATA1
  WHERE $stage ORDER BY TIME_TAG" | md5sum; }
sqlite3 "$db" "UPDATE KV_DATA1 SET FLAG1 = 'E', HIGH_FLAG = 1 WHERE $stage AND TIME_TAG = '2009-03-08 06:15:00'"
start=$(dump)
jrange=(--alias DEMO --from "03/08/2009 06:00:00" --to "03/08/2009 07:00:00")
shown=$("$kvq" values "${jrange[@]}" KSL010.STAGE)
asof=$(date '+%Y-%m-%d %H:%M:%S')
sleep 1.1
"$kvq" edit "${jrange[@]}" --offset 2 KSL010.STAGE >/dev/null 2>"$work/err"
check "journal: an edit says nothing of the journal" "" "$(cat "$work/err")"
"$kvq" edit "${jrange[@]}" --delete KSL010.STAGE >/dev/null
check "journal: values as they stood before the edits" "$shown" "$("$kvq" values "${jrange[@]}" --as-of "$asof" KSL010.STAGE)"
check "journal: values now" "" "$("$kvq" values "${jrange[@]}" KSL010.STAGE)"
check "journal: history as CSV" "15 11" "$("$kvq" history "${jrange[@]}" KSL010.STAGE |
  /usr/bin/python3 -c 'import csv,sys; r=list(csv.reader(sys.stdin)); print(len(r[0]), len(r))')"
check "journal: undo of the delete" "0" "$("$kvq" edit --alias DEMO --undo >/dev/null; echo $?)"
check "journal: undo of the offset leaves the rows as they were" "$start" \
  "$("$kvq" edit --alias DEMO --undo >/dev/null; dump)"
out=$("$kvq" edit --alias DEMO --redo)
check "journal: redo" "0 5 rows restored" "$? $(echo "$out" | grep -o '[0-9]* rows restored')"
redone=$(echo "$out" | sed 's/.*(batch \([0-9]*\)).*/\1/')
"$kvq" edit "${jrange[@]}" --set 9 KSL010.STAGE >/dev/null
"$kvq" edit --alias DEMO --undo "$redone" >/dev/null 2>"$work/err"
check "journal: a later change is not overwritten unasked" "1 1" "$? $(grep -c 'changed again after it' "$work/err")"
check "journal: --overwrite takes it back anyway" "0" "$("$kvq" edit --alias DEMO --undo --overwrite "$redone" >/dev/null; echo $?)"
# an import run is one batch: a value it replaced and one it added taken back
before_import=$(dump)
printf '03/08/2009 06:15:00,KSL010.STAGE,42\n03/08/2009 06:07:00,KSL010.STAGE,43\n' >"$work/journal.log"
"$kvq" import --alias DEMO --format log --source T "$work/journal.log" >/dev/null 2>&1
check "journal: the import landed" "42.0 43.0" "$(sqlite3 "$db" "SELECT group_concat(ED_VALUE, ' ') FROM (SELECT ED_VALUE
  FROM KV_DATA1 WHERE $stage AND julianday(TIME_TAG) IN (julianday('2009-03-08 06:15'), julianday('2009-03-08 06:07'))
  ORDER BY 1)")"
check "journal: an import taken back" "$before_import" "$("$kvq" edit --alias DEMO --undo >/dev/null; dump)"
# the list's originals beside a corrected value
"$kvq" edit --alias DEMO --from "03/08/2009 06:15:00" --to "03/08/2009 06:15:00" --set 5 KSL010.STAGE >/dev/null
orig=$(sqlite3 "$db" "SELECT ORIG_VALUE FROM KV_DATA1 WHERE $stage AND julianday(TIME_TAG) = julianday('2009-03-08 06:15')")
check "list: the original beside a corrected value" "KSL010.STAGE original 5.0 $orig 1" \
  "$("$kvq" list "${jrange[@]}" --interval "15 Min" --originals KSL010.STAGE | /usr/bin/python3 -c '
import csv, sys
r = list(csv.reader(sys.stdin))
changed = [x for x in r[1:] if x[2]]
print(r[0][2], float(changed[0][1]), float(changed[0][2]), len(changed))')"
"$kvq" list "${jrange[@]}" --interval "15 Min" --originals --stats avg KSL010.STAGE >/dev/null 2>&1
check "list: --originals takes no --stats" 2 $?
"$kvq" edit --alias DEMO --undo >/dev/null
"$kvq" edit --alias DEMO --undo abc >/dev/null 2>&1
check "journal: a batch that is no number" 2 $?
"$kvq" edit --alias DEMO --undo 99999999999 >/dev/null 2>"$work/err"
check "journal: a batch the journal does not know" "1 1" "$? $(grep -c 'no batch 99999999999' "$work/err")"
# a sensor the database does not know: named, nothing changed, exit 1
"$kvq" edit "${range[@]}" --offset 1 KSL010.STAGE KSL010.NOSUCH X.Y >"$work/out" 2>"$work/err"
check "edit: unknown sensors" "1 2" "$? $(grep -c '^kvq: Error 629: The database has no sensor \(KSL010.NOSUCH\|X.Y\)' "$work/err")"
check "edit: unknown sensors changed nothing" "$before" "$(sqlite3 "$db" "SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1")"
# a station ID with dots: every command splits at the last dot
sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('Zürich.Pegel', 'Y');
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('Zürich.Pegel', '2', 'Y');
  INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
    VALUES ('Zürich.Pegel', '2', '2009-03-29 02:00:00.000', 'X', 2, 2)"
check "dotted station: edit" "1 value changed" \
  "$("$kvq" edit --alias DEMO --from 03/29/2009 --to 03/30/2009 --offset 1 Zürich.Pegel.2 | cut -d' ' -f1-3)"
check "dotted station: values" "03/29/2009 02:00:00,Zürich.Pegel.2,3.000" \
  "$("$kvq" values --alias DEMO --from 03/29/2009 --to 03/30/2009 Zürich.Pegel.2)"
"$kvq" values --alias DEMO --from 03/29/2009 --to 03/30/2009 Zürich.Pegel.9 >/dev/null 2>&1
check "values: an unknown sensor exits 1" 1 $?
# approximate times: a value 2 minutes off its row lands on it within 5 minutes
sqlite3 "$db" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  VALUES ('Zürich.Pegel', '2', '2009-03-29 02:17:00.000', 'X', 4, 4)"
for a in "" "--approx 5" "--approx 1"; do
  printf '%s|%s\n' "$a" "$("$kvq" list --alias DEMO --from "03/29/2009 02:00" --to "03/29/2009 02:30" \
    --interval "15 Min" $a Zürich.Pegel.2 | sed -n 3p)"
done >"$work/approx"
check "list: --approx puts a value on its nearest row" "|03/29/09 02:15:00,
--approx 5|03/29/09 02:15:00,4.000
--approx 1|03/29/09 02:15:00," "$(cat "$work/approx")"
"$kvq" list --alias DEMO --from "03/29/2009 02:00" --to "03/29/2009 02:30" --interval "15 Min" --originals \
  --post-processed L Zürich.Pegel.2 >/dev/null 2>&1
check "list: --originals takes no --post-processed" 2 $?
sqlite3 "$db" "DELETE FROM KV_DATA1 WHERE STATION_ID = 'Zürich.Pegel' AND TIME_TAG = '2009-03-29 02:17:00.000'"
# stored times that are no time, and text values: the range is refused whole
sqlite3 "$db" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES
  ('Zürich.Pegel', '2', '2009/03/29 12:00:00', 'X', 5, 5), ('Zürich.Pegel', '2', '2009-03-30 06:00:00', 'X', 5, '1,5')"
before=$(sqlite3 "$db" "SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1")
"$kvq" edit --alias DEMO --from 03/28/2009 --to 01/02/2010 --delete Zürich.Pegel.2 >/dev/null 2>"$work/err"
check "edit: unreadable stored times refuse a delete" "1 1" "$? $(grep -c '^kvq: Error 630: 1 of the stored times' "$work/err")"
"$kvq" edit --alias DEMO --from 03/30/2009 --to 03/31/2009 --offset -1 Zürich.Pegel.2 >/dev/null 2>"$work/err"
check "edit: a text value refuses an offset" "1 1" "$? $(grep -c '^kvq: Error 631: 1 of the stored values' "$work/err")"
check "edit: the refusals changed nothing" "$before" "$(sqlite3 "$db" "SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1")"
sqlite3 "$db" "DELETE FROM KV_DATA1 WHERE STATION_ID = 'Zürich.Pegel'"
# times other software stored as text: with "T", without seconds, a date
# alone; read and changed as times, on the range's first and last day too
for t in "2009-03-09T00:15:00" "2009-03-09 00:30" "2009-03-09T23:45:00" "2009-03-10"; do
  sqlite3 "$db" "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
    VALUES ('KVQ', 'LAYOUT', '$t', 'X', 1, 1)"
done
sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('KVQ', 'Y');
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('KVQ', 'LAYOUT', 'Y')"
check "layouts: kvq values reads every layout, in time order" \
  "03/09/2009 00:15:00 03/09/2009 00:30:00 03/09/2009 23:45:00 03/10/2009 00:00:00" \
  "$("$kvq" values --alias DEMO --from "03/09/2009 00:00:00" --to "03/10/2009 00:00:00" KVQ.LAYOUT | cut -d, -f1 |
    tr '\n' ' ' | sed 's/ $//')"
check "layouts: an offset reaches every layout" "0 4 values changed" \
  "$("$kvq" edit --alias DEMO --from "03/09/2009 00:00:00" --to "03/10/2009 00:00:00" --offset 1 KVQ.LAYOUT | cut -d' ' -f1-3 |
    sed 's/^/0 /')"
deleted=$("$kvq" edit --alias DEMO --from "03/09/2009 00:15:00" --to "2009-03-10" --delete KVQ.LAYOUT | cut -d' ' -f1)
check "layouts: a delete reaches every layout, nothing else" "4 0" \
  "$deleted $(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID = 'KVQ'")"
sqlite3 "$db" "DELETE FROM KV_SITESENSORS WHERE STE_STATION_ID = 'KVQ'; DELETE FROM KV_SITES WHERE STATION_ID = 'KVQ'"
. "$(dirname "$0")/edits.sh"
# an offset whose results would not be numbers is refused before a write
conc_fill sqlite "sqlite3 '$db'"
conc=(--alias DEMO --from "02/01/2024 00:00:00" --to "02/01/2024 23:59:00")
"$kvq" edit "${conc[@]}" --set 1e308 KVQ.CONC >/dev/null 2>&1
"$kvq" edit "${conc[@]}" --offset 1e308 KVQ.CONC >/dev/null 2>"$work/err"
check "edit: an infinite result refused" "1 1" "$? $(grep -c "^kvq: Error 626: $conc_rows of the new values" "$work/err")"
check "edit: no infinity stored" 0 "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE ED_VALUE > 1e308")"
concurrent_edits "edit (SQLite)" sqlite "sqlite3 '$db'" --alias DEMO

# kvq print: the station and sensor sheets of the parameter windows, the
# database's values in the sheet's order
"$kvq" print --alias DEMO --station KSL010 -o "$work/station.pdf" >/dev/null 2>&1
check "print: station sheet" "0 1" "$? $(pdfinfo "$work/station.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')"
check "print: station sheet values in order" \
  "KSL010 $(sqlite3 "$db" "SELECT SITE_LONG_NAME FROM KV_SITES WHERE STATION_ID = 'KSL010'")" \
  "$(pdftotext -layout "$work/station.pdf" - | grep -E 'Station ID|Site name' | sed -E 's/.*Station ID +([^ ]+).*/\1/; s/.*Site name +//' | tr '\n' ' ' | sed 's/ $//')"
"$kvq" print --alias DEMO --station KSL010 --sensor STAGE -o "$work/sensor.pdf" >/dev/null 2>&1
check "print: sensor sheet" 0 $?
check "print: sensor sheet units" "$(sqlite3 "$db" "SELECT UNITS FROM KV_SITESENSORS WHERE STE_STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE'")" \
  "$(pdftotext -layout "$work/sensor.pdf" - | sed -n -E 's/.*Units +([^ ]+).*/\1/p')"
"$kvq" print --alias DEMO --station NOPE -o "$work/none.pdf" >/dev/null 2>"$work/err"
check "print: unknown station" "1 kvq: the database of DEMO has no station NOPE 0" \
  "$? $(grep '^kvq:' "$work/err") $(ls "$work"/none.pdf 2>/dev/null | wc -l)"
"$kvq" print --alias DEMO --station KSL010 --sensor NOPE -o "$work/none.pdf" >/dev/null 2>&1
check "print: unknown sensor" 1 $?
# the database list's printout: the rows of kvq list --alias, in order
dbday=(--alias DEMO --from "03/08/2009 00:00:00" --to "03/08/2009 12:00:00" --interval "1 Hour")
"$kvq" print "${dbday[@]}" -o "$work/dblist.pdf" KSL010.STAGE KSL010.FLOW >/dev/null 2>&1
check "print --alias: the list" 0 $?
check "print --alias: the rows of kvq list --alias in order" \
  "$("$kvq" list "${dbday[@]}" KSL010.STAGE KSL010.FLOW 2>/dev/null | tail -n +2 | tr ',' ' ' | tr -s ' ' | sed 's/ $//')" \
  "$(pdftotext -layout "$work/dblist.pdf" - | grep -E '^ *[0-9]{2}/[0-9]{2}/[0-9]{2} ' | sed 's/^ *//' | tr -s ' ' | sed 's/ $//')"

# Data files as they are named on disk: any letter case of ".dat", dots in
# the base name.
n=$work/names
mkdir -p "$n"
for f in "RIVERX:river.dat:RIVER.STAGE" "LAKEX:Lake.Dat:LAKE.ELEV" "R2020:RIVER.2020.DAT:R2020.Q"; do
  IFS=: read -r made name sensor <<<"$f"
  "$kvq" cmd -d "$n" "CREATE,$made,\"$made\",03/07/2009,00:00:00,00:15:00,No,$sensor,2" >/dev/null 2>&1
  mv "$n/$made.DAT" "$n/$name"
  "$kvq" put -d "$n" "POINT,$sensor,03/07/2009 00:15:00" 1.25 2>/dev/null
  check "named $name: put" 0 $?
  check "named $name: values" "03/07/2009 00:15:00,$sensor,1.25" \
    "$("$kvq" values -d "$n" --from "03/07/2009 00:15:00" --to "03/07/2009 00:15:00" "$sensor" 2>/dev/null)"
done

# A data file shared with another program: a write waits for the other's
# lock, then gives up without writing; a full disk names the reason; both
# leave the file as it was and exit 1.
s=$work/shared
mkdir -p "$s"
gauge='CREATE,GAUGE,"GAUGE",03/07/2009,00:00:00,00:15:00,No,GAUGE.STAGE,2,GAUGE.RAIN,1'
"$kvq" cmd -d "$s" "$gauge" >/dev/null 2>&1
"$kvq" put -d "$s" "POINT,GAUGE.STAGE,03/07/2009 00:00:00" 1.5 2>/dev/null
before=$(cksum <"$s/GAUGE.DAT")
flock -o "$s/GAUGE.DAT" sleep 20 &
holder=$!
for _ in $(seq 1 100); do flock -n "$s/GAUGE.DAT" true || break; sleep 0.02; done
"$kvq" put -d "$s" --lock-wait 0.3 "POINT,GAUGE.STAGE,03/07/2009 00:15:00" 2 2>"$work/err"
check "locked: put fails" 1 $?
check "locked: Error 622 names the file" 1 \
  "$(grep -c "Error 622: Unable to lock file $s/GAUGE.DAT for writing: another program has held it" "$work/err")"
"$kvq" cmd -d "$s" --lock-wait 0.3 'CHANGE,GAUGE,"GAUGE",03/07/2009,00:00:00,00:05:00,No,GAUGE.STAGE,2' \
  >"$work/out" 2>/dev/null
check "locked: CHANGE fails" "1 2" "$? $(cat "$work/out")"
kill $holder 2>/dev/null
wait $holder 2>/dev/null
check "locked: file unchanged" "$before" "$(cksum <"$s/GAUGE.DAT")"
"$kvq" put -d "$s" "POINT,GAUGE.STAGE,03/07/2009 00:15:00" 2 2>/dev/null
check "lock gone: put" 0 $?
check "lock gone: value there" "2.00" "$("$kvq" cmd -d "$s" "POINT,GAUGE.STAGE,03/07/2009 00:15:00" 2>/dev/null)"

# A full disk: a small tmpfs where this user may mount one, else a file size
# limit (the write then fails with "File too large").
full=$work/full
mkdir -p "$full"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  mounted=1
  reason="No space left on device"
  limit=""
else
  mounted=0
  reason="File too large"
  limit="ulimit -f 1;"  # 1 KiB: room for the file as it is, not for more
fi
"$kvq" cmd -d "$full" "$gauge" >/dev/null 2>&1
"$kvq" put -d "$full" "POINT,GAUGE.STAGE,03/07/2009 00:00:00" 1.5 2>/dev/null
"$kvq" put -d "$full" "POINT,GAUGE.STAGE,03/07/2009 20:00:00" 1.7 2>/dev/null  # 928 bytes
[ $mounted = 1 ] && dd if=/dev/zero of="$full/filler" bs=1k count=64 2>/dev/null
before=$(cksum <"$full/GAUGE.DAT")
limited() { (trap '' XFSZ; eval "$limit"; exec "$kvq" "$@"); }
limited put -d "$full" "POINT,GAUGE.STAGE,03/20/2009 00:00:00" 3 2>"$work/err"
check "full: put fails" 1 $?
check "full: the reason" 1 "$(grep -c "Error 623: Unable to write to file $full/GAUGE.DAT: $reason" "$work/err")"
limited cmd -d "$full" 'CHANGE,GAUGE,"GAUGE",03/07/2009,00:00:00,00:01:00,No,GAUGE.STAGE,2,GAUGE.RAIN,1' \
  >"$work/out" 2>"$work/err"
check "full: CHANGE fails" "1 2" "$? $(cat "$work/out")"
check "full: CHANGE says why" 1 "$(grep -c "Error 623: Unable to write to file $full/GAUGE.DAT: $reason" "$work/err")"
check "full: file unchanged" "$before" "$(cksum <"$full/GAUGE.DAT")"
check "full: nothing left behind" "GAUGE.DAT" "$(cd "$full" && ls | grep -v filler)"
rm -f "$full/filler"
[ $mounted = 1 ] && umount "$full"

# Output targets of every writer: a link is followed and kept, a FIFO with a
# reader and "-" get the whole file, a full device fails with the system's
# reason and stays a device, an old file stays whole when a write fails.
day_range=(-d "$demo" --from "03/08/2009 00:00:00" --to "03/09/2009 00:00:00")
writers=("export --format xml" "export --format log" "export --format xls" "plot --format png" "plot --format svg"
         "plot --format pdf" "print --interval 1_Hour")
# a file's size; a PDF's whole form instead (its title is the file's name)
sig() { if [ "$(head -c4 "$1")" = "%PDF" ]; then tail -c 7 "$1" | tr -d '\r\n'; else cksum <"$1" | cut -d' ' -f2; fi; }
ro_mounted=0
mkdir -p "$work/ro"
[ "$(id -u)" = 0 ] && mount -t tmpfs -o ro,size=64k tmpfs "$work/ro" 2>/dev/null && ro_mounted=1
k=0
for w in "${writers[@]}"; do
  k=$((k + 1))
  read -r cmd opt val <<<"$w"; val=${val//_/ }
  run() { "$kvq" "$cmd" "${day_range[@]}" "$opt" "$val" -o "$1" MILLBROOK.STAGE; }
  mkdir -p "$work/out$k/archive"; o=$work/out$k
  run "$o/plain" >/dev/null 2>&1
  ln -s archive/kept "$o/link"
  run "$o/link" >/dev/null 2>&1
  check "target $w: a link kept, its target written" "link $(sig "$o/plain")" \
    "$([ -L "$o/link" ] && echo link) $(sig "$o/archive/kept")"
  mkfifo "$o/fifo"
  (cat "$o/fifo" >"$o/from-fifo") & reader=$!
  run "$o/fifo" >/dev/null 2>&1
  wait $reader
  check "target $w: a FIFO gets the file" "fifo $(sig "$o/plain")" \
    "$([ -p "$o/fifo" ] && echo fifo) $(sig "$o/from-fifo")"
  run - >"$o/from-stdout" 2>"$o/err"
  check "target $w: standard output gets the file, the summary stderr" "0 $(sig "$o/plain") 1" \
    "$? $(sig "$o/from-stdout") $(grep -c '^-: ' "$o/err")"
  run /dev/full >/dev/null 2>"$o/err"
  check "target $w: /dev/full fails and stays a device" "1 1 char" \
    "$? $(grep -c 'No space left on device' "$o/err") $([ -c /dev/full ] && echo char)"
  if [ "$ro_mounted" = 1 ]; then
    run "$work/ro/$k.out" >/dev/null 2>"$o/err"
    check "target $w: a read-only folder fails, saying why" "1 1 0" \
      "$? $(grep -c 'Read-only file system' "$o/err") $(ls -A "$work/ro" | wc -l)"
  fi
  echo old >"$o/old"
  (ulimit -f 1; trap '' XFSZ; "$kvq" "$cmd" "${day_range[@]}" "$opt" "$val" -o "$o/old" MILLBROOK.STAGE) >/dev/null 2>"$o/err"
  check "target $w: a failed write leaves the old file and no other" "1 old 1" \
    "$? $(cat "$o/old") $(ls -A "$o" | grep -c '^old')"
done

[ "$ro_mounted" = 1 ] && umount "$work/ro"
# /dev/stdout is the file the shell opened: an append keeps what was there;
# a summary that cannot be written is a failure
echo before >"$work/running.log"
"$kvq" export "${day_range[@]}" --format log -o /dev/stdout MILLBROOK.STAGE >>"$work/running.log" 2>/dev/null
check "export to /dev/stdout appends" "0 before" "$? $(head -1 "$work/running.log")"
check "export to /dev/stdout: the values follow" 1 "$(grep -c '^03/08/2009 00:15:00,MILLBROOK.STAGE,' "$work/running.log")"
"$kvq" export "${day_range[@]}" --format log -o "$work/summary.log" MILLBROOK.STAGE >/dev/full 2>/dev/null
check "export: a summary that cannot be written exits 1" 1 $?
# a folder whose name holds a comma, and a file stamped at the end of its
# intervals: export and values read the same points, none past --to
mkdir -p "$work/Gauges, north"
"$kvq" cmd -d "$work/Gauges, north" 'CREATE,HOURLY,"HOURLY",03/07/2009,00:00:00,01:00:00,Yes,HOURLY.RAIN,1' >/dev/null 2>&1
for h in 01 02 03 04; do "$kvq" put -d "$work/Gauges, north" "POINT,HOURLY.RAIN,03/07/2009 $h:00:00" "$h" >/dev/null 2>&1; done
hourly=(-d "$work/Gauges, north" --from "03/07/2009 00:30:00" --to "03/07/2009 02:30:00")
check "comma folder, end of interval: values" "03/07/2009 01:00:00 03/07/2009 02:00:00" \
  "$("$kvq" values "${hourly[@]}" HOURLY.RAIN 2>&1 | cut -d, -f1 | tr '\n' ' ' | sed 's/ $//')"
check "comma folder, end of interval: export" "03/07/2009 01:00:00 03/07/2009 02:00:00" \
  "$("$kvq" export "${hourly[@]}" --format log -o - HOURLY.RAIN 2>&1 | tr -d '\r' | grep -v ': 1 series' | cut -d, -f1 |
    tr '\n' ' ' | sed 's/ $//')"
# kvq import: log and data files into the station database of DEMO with the
# Import dialog's engine. The round trip: what kvq export writes of a range
# of the database comes back as it was after the rows are gone.
db=$demo/demo.sqlite
span=(--from "03/08/2009 12:00:00" --to "03/08/2009 18:00:00")
trip="STATION_ID = 'KSL020' AND SENSORNAME IN ('STAGE', 'FLOW')
  AND TIME_TAG BETWEEN '2009-03-08 12:00:00' AND '2009-03-08 18:00:00.000'"
"$kvq" values --alias DEMO "${span[@]}" KSL020.STAGE KSL020.FLOW >"$work/trip.before" 2>/dev/null
"$kvq" export --alias DEMO "${span[@]}" --format log -o "$work/trip.log" KSL020.STAGE KSL020.FLOW >/dev/null 2>&1
check "import round trip: exported" 0 $?
trip_rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $trip")
sqlite3 "$db" "DELETE FROM KV_DATA1 WHERE $trip"
out=$("$kvq" import --alias DEMO --format log "$work/trip.log" 2>"$work/err")
check "import round trip: every line written" \
  "0 $trip_rows values written, 0 lines refused, 0 values failed|import log: $XDG_DATA_HOME/KVQuillon/QuillonImport.log|Import complete." \
  "$? $(tr '\n' '|' <<<"$out" | sed 's/|$//')"
check "import round trip: nothing on stderr" "" "$(cat "$work/err")"
"$kvq" values --alias DEMO "${span[@]}" KSL020.STAGE KSL020.FLOW >"$work/trip.after" 2>/dev/null
check "import round trip: the values as before" "$(cksum <"$work/trip.before")" "$(cksum <"$work/trip.after")"
check "import round trip: the rows as before" "$trip_rows" "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $trip")"
check "import round trip: source code C" "C" "$(sqlite3 "$db" "SELECT DISTINCT SOURCE FROM KV_DATA1 WHERE $trip")"
check "import round trip: the journal mode given back" "delete" "$(sqlite3 "$db" 'PRAGMA journal_mode')"
"$kvq" import --alias DEMO --format log --source r "$work/trip.log" >/dev/null 2>&1
check "import again: no twin rows, source R" "0 $trip_rows|R" \
  "$? $(sqlite3 "$db" "SELECT COUNT(*), group_concat(DISTINCT SOURCE) FROM KV_DATA1 WHERE $trip")"
odd="STATION_ID = 'KSL010' AND SENSORNAME = 'FLOW' AND TIME_TAG BETWEEN '2009-03-08 12:00:00' AND '2009-03-08 18:00:00.000'"
odd_rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $odd AND length(TIME_TAG) = 19")
check "import: rows stored without milliseconds" 1 "$([ "$odd_rows" -gt 10 ] && echo 1 || echo 0)"
"$kvq" export --alias DEMO "${span[@]}" --format log -o "$work/odd.log" KSL010.FLOW >/dev/null 2>&1
"$kvq" import --alias DEMO --format log --source T "$work/odd.log" >/dev/null 2>&1
check "import over rows stored without milliseconds: no twins" "0 $odd_rows|$odd_rows|T" \
  "$? $(sqlite3 "$db" "SELECT COUNT(*), SUM(length(TIME_TAG) = 19), group_concat(DISTINCT SOURCE) FROM KV_DATA1 WHERE $odd")"

# names with commas, quotes, dots, line breaks and umlauts: export to a log
# and import give back the same stations, sensors, times and values
names=("GAUGE 7, NORTH|STAGE" 'O"BRIEN|ST"AGE' "ST.1|STAGE" "ZÜRICH-SÜD|TEMP" "LINE
BREAK|X" " LEAD|STAGE" "LEAD|STAGE" "TRAIL |STAGE" $'CR\r\nLF|X' $'TAB\tX|Y')
args=()
q() { local t=${1//\'/\'\'}; printf '%s' "$t"; }
named="STATION_ID IN ("
for n in "${names[@]}"; do
  st=${n%%|*}; se=${n#*|}
  named+="'$(q "$st")',"
  sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('$(q "$st")', 'Y');
    INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('$(q "$st")', '$(q "$se")', 'Y');
    INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES
      ('$(q "$st")', '$(q "$se")', '2009-03-08 12:00:00.000', 'C', 1.5, 1.5),
      ('$(q "$st")', '$(q "$se")', '2009-03-08 12:15:00.000', 'C', -2.25, -2.25)"
  args+=("$st.$se")
done
named="${named%,})"
sqlite3 "$db" "SELECT STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE $named ORDER BY 1, 2, 3" >"$work/names.before"
check "names round trip: rows" 20 "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $named")"
"$kvq" export --alias DEMO "${span[@]}" --format log -o "$work/names.log" "${args[@]}" >/dev/null 2>"$work/err"
check "names round trip: exported" "0 " "$? $(cat "$work/err")"
sqlite3 "$db" "DELETE FROM KV_DATA1 WHERE $named"
"$kvq" import --alias DEMO --format log "$work/names.log" >/dev/null 2>"$work/err"
check "names round trip: imported" "0 " "$? $(cat "$work/err")"
sqlite3 "$db" "SELECT STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE $named ORDER BY 1, 2, 3" >"$work/names.after"
check "names round trip: the same rows" "$(cat "$work/names.before")" "$(cat "$work/names.after")"
# under a German locale the import reads the manual's layout and the dates
# the desktop program writes there; its log has the manual's stamps
printf '03/08/2009 13:00:00,KSL020.STAGE,7.5\r\n03.08.2009 13:15:00,KSL020.STAGE,8.5\r\n03-08-2009 13:30:00,KSL020.STAGE,9\r\n' >"$work/de.log"
LC_ALL=de_DE.UTF-8 "$kvq" import --alias DEMO --format log "$work/de.log" >/dev/null 2>&1
check "import under de_DE: both layouts, one refused" "1 7.5 8.5" \
  "$? $(sqlite3 "$db" "SELECT group_concat(ED_VALUE, ' ') FROM (SELECT ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'KSL020'
    AND SENSORNAME = 'STAGE' AND TIME_TAG IN ('2009-03-08 13:00:00.000', '2009-03-08 13:15:00.000') ORDER BY TIME_TAG)")"
check "import under de_DE: the log's stamp layout" 1 \
  "$(tail -1 "$XDG_DATA_HOME/KVQuillon/QuillonImport.log" | grep -c '^[0-9][0-9]/[0-9][0-9]/[0-9]\{4\} [0-9:]\{8\}   Line 3 of')"
# random names and values: exported to a log and a spreadsheet (read back
# with xlrd), the log imported into the emptied table gives every row back
cp "$db" "$work/trip.sqlite"
printf '\n[TRIP]\nDriver=QSQLITE\nDatabase=%s\n' "$work/trip.sqlite" >>"$XDG_CONFIG_HOME/KVQuillon/aliases.ini"
for seed in 1 2 3 4; do
  /usr/bin/python3 "$(dirname "$0")/roundtrip.py" "$kvq" "$work/trip.sqlite" TRIP "$work" "$seed" >"$work/rt.out" 2>&1
  check "random names round trip (seed $seed)" "0 " "$? $(cat "$work/rt.out")"
done
rm -f "$work/trip.sqlite"
# stations that differ only in letter case are two stations to every command
sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('lake', 'Y'), ('LAKE', 'Y');
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('lake', 'elev', 'Y'), ('LAKE', 'ELEV', 'Y');
  INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES
    ('lake', 'elev', '2009-03-08 12:00:00.000', 'C', 1, 1), ('LAKE', 'ELEV', '2009-03-08 12:00:00.000', 'C', 2, 2)"
check "export: lake.elev and LAKE.ELEV apart" "03/08/2009 12:00:00,lake.elev,1|03/08/2009 12:00:00,LAKE.ELEV,2|" \
  "$("$kvq" export --alias DEMO "${span[@]}" --format log -o - lake.elev LAKE.ELEV 2>/dev/null | tr -d '\r' | tr '\n' '|')"
# a logger's Windows-1252 names stay apart and come in upper case
printf '03/08/2009 12:00:00,Z\xfcrich.TEMP,1\r\n03/08/2009 12:00:00,Z\xe4rich.TEMP,2\r\n03/08/2009 12:00:00,Zürich-Süd.TEMP,3\r\n' >"$work/cp1252.log"
"$kvq" import --alias DEMO --format log "$work/cp1252.log" >/dev/null 2>&1
check "import: Windows-1252 names apart, upper case" "ZÄRICH|2.0 ZÜRICH-SÜD|3.0 ZÜRICH|1.0" \
  "$(sqlite3 "$db" "SELECT STATION_ID || '|' || ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'TEMP' AND TIME_TAG = '2009-03-08 12:00:00.000' AND STATION_ID LIKE 'Z%' ORDER BY 1" | tr '\n' ' ' | sed 's/ $//')"

# refused lines: counted, each in the import log with its line number, and exit 1
printf '! comment\r\n03/08/2009 19:00:00,KSL020.STAGE,1.5\r\n02/30/2009 00:00:00,KSL020.STAGE,1\r\n03/08/2009 19:15:00,KSL020.STAGE,12,5\r\n' \
  >"$work/bad.log"
out=$("$kvq" import --alias DEMO --format log "$work/bad.log" 2>"$work/err")
check "import refused lines: exit and counts" "1 1 value written, 2 lines refused, 0 values failed" "$? $(head -1 <<<"$out")"
check "import refused lines: not complete" 0 "$(grep -c 'Import complete' <<<"$out")"
check "import refused lines: the warning names the log" 1 "$(grep -c "See the import log $XDG_DATA_HOME/KVQuillon/QuillonImport.log" "$work/err")"
check "import refused lines: logged by number" "1 1" \
  "$(grep -c "Line 3 of $work/bad.log refused" "$XDG_DATA_HOME/KVQuillon/QuillonImport.log") $(grep -c "Line 4 of $work/bad.log refused" "$XDG_DATA_HOME/KVQuillon/QuillonImport.log")"

# a folder: its files of the format in any letter case, not those of its subfolders
mkdir -p "$work/logs/sub"
printf '03/10/2009 20:00:00,KSL030.STAGE,1\n' >"$work/logs/a.LOG"
printf '03/10/2009 20:15:00,KSL030.STAGE,2\n' >"$work/logs/b.log"
printf '03/10/2009 20:30:00,KSL030.STAGE,3\n' >"$work/logs/sub/c.log"
out=$("$kvq" import --alias DEMO --format log "$work/logs" 2>&1)
check "import folder" "0 2 values written, 0 lines refused, 0 values failed" "$? $(head -1 <<<"$out")"
check "import folder: last update" "2009-03-10 20:15:00.000" \
  "$(sqlite3 "$db" "SELECT LAST_UPDATE FROM KV_SITES WHERE STATION_ID = 'KSL030'")"
# a link in the folder whose file is gone is counted, not passed over
ln -s nowhere.LOG "$work/logs/gone.LOG"
"$kvq" import --alias DEMO --format log "$work/logs" >/dev/null 2>"$work/err"
check "import folder: a dangling link is an unreadable file" "1 1" "$? $(grep -c '1 file unreadable' "$work/err")"
rm "$work/logs/gone.LOG"
# failures that cannot heal stop the run at once with one line in the log:
# a database without KV_DATA1, and one whose disk fills up
ilog=$XDG_DATA_HOME/KVQuillon/QuillonImport.log
printf '\n[NOTABLE]\nDriver=QSQLITE\nDatabase=%s\n[SMALL]\nDriver=QSQLITE\nDatabase=%s\n' "$work/notable.sqlite" \
  "$work/small/small.sqlite" >>"$XDG_CONFIG_HOME/KVQuillon/aliases.ini"
sqlite3 "$work/notable.sqlite" "CREATE TABLE KV_SITES (STATION_ID TEXT)"
/usr/bin/python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    for i in range(60000):
        f.write("03/%02d/2009 %02d:%02d:00,ST%d.STAGE,%d.25\r\n" % (1 + i // 1440, i // 60 % 24, i % 60, i % 7, i))
' "$work/many.log"
lines=$(wc -l <"$ilog")
"$kvq" import --alias NOTABLE --format log "$work/bad.log" "$work/many.log" >"$work/out" 2>"$work/err"
check "import without KV_DATA1: stops, one log line, nothing read" "1 1 0 values written, 0 lines refused|1|1" \
  "$? $(($(wc -l <"$ilog") - lines)) $(head -1 "$work/out" | cut -d, -f1-2)|$(grep -c '^The file was not read' "$work/err")|$(grep -c 'many.log: not read, the import stopped' "$work/err")"
if [ "$(id -u)" = 0 ] && mkdir -p "$work/small" && mount -t tmpfs -o size=512k tmpfs "$work/small" 2>/dev/null; then
  "$kvq" db init SMALL >/dev/null 2>&1
  lines=$(wc -l <"$ilog")
  "$kvq" import --alias SMALL --format log "$work/many.log" "$work/bad.log" >"$work/out" 2>"$work/err"
  status=$?
  written=$(head -1 "$work/out" | cut -d' ' -f1)
  check "import on a full disk: stops with one log line, the next file not read" "1 1 1 1" \
    "$status $(($(wc -l <"$ilog") - lines)) $(grep -c 'The import stopped: database or disk is full' "$work/err")\
 $(grep -c 'bad.log: not read, the import stopped' "$work/err")"
  check "import on a full disk: what it counts is there" "$written" \
    "$(sqlite3 "$work/small/small.sqlite" "SELECT COUNT(*) FROM KV_DATA1")"
  # every line is counted: written, failed, or not read
  failed=$(head -1 "$work/out" | sed 's/.* \([0-9]*\) values\? failed.*/\1/')
  unread=$(grep -o '[0-9]* lines\? of the file not read' "$work/err" | cut -d' ' -f1)
  check "import on a full disk: every line accounted for" 60000 $((written + failed + ${unread:-0}))
  umount "$work/small"
fi
for bad in "--format xls" "--format log --source X" "--format dat --skip-first-line" "--format log --bogus"; do
  # shellcheck disable=SC2086
  "$kvq" import --alias DEMO $bad "$work/bad.log" >/dev/null 2>&1
  check "import: usage error '$bad'" 2 $?
done
"$kvq" import --format log "$work/bad.log" >/dev/null 2>&1
check "import: --alias needed" 2 $?

# a data file: every value of it, from its first record to its last
out=$("$kvq" import --alias DEMO --format dat "$demo/LAKEVIEW.DAT" 2>&1)
dat_values=$("$kvq" values -d "$demo" --from "01/01/1985" --to "01/01/2050" LAKEVIEW.ELEV LAKEVIEW.WTEMP 2>/dev/null | grep -c ',[^,]*[0-9]$')
check "import dat: every value" "0 $dat_values values written, 0 lines refused, 0 values failed" "$? $(head -1 <<<"$out")"
check "import dat: the rows" "$dat_values" "$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID = 'LAKEVIEW'")"

# killed with kill -9 at moments of its run: the database stays whole, holds
# whole batches with their last updates, and a second run completes it
sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID) VALUES ('KILL1'); INSERT INTO KV_SITES (STATION_ID) VALUES ('KILL2')"
/usr/bin/python3 - "$work/kill.log" <<'EOF2'
import datetime, sys
t0 = datetime.datetime(2030, 1, 1)
with open(sys.argv[1], 'w') as f:
    for i in range(240000):
        t = t0 + datetime.timedelta(minutes=15 * (i // 2))
        f.write(f'{t:%m/%d/%Y %H:%M:%S},KILL{i % 2 + 1}.STAGE,{i % 1000}\n')
EOF2
killed="STATION_ID IN ('KILL1', 'KILL2')"
last_ok() {  # every station's LAST_UPDATE is the newest time stored for it
  sqlite3 "$db" "SELECT COUNT(*) FROM KV_SITES s WHERE s.STATION_ID IN ('KILL1', 'KILL2') AND
    s.LAST_UPDATE IS NOT (SELECT MAX(TIME_TAG) FROM KV_DATA1 d WHERE d.STATION_ID = s.STATION_ID)"
}
# each kill on a fresh start, later and later, until three landed in the middle
midway=0
for delay in 0.1 0.2 0.3 0.45 0.6 0.8 1.0 1.5 2.0 3.0; do
  [ $midway -ge 3 ] && break
  sqlite3 "$db" "DELETE FROM KV_DATA1 WHERE $killed; UPDATE KV_SITES SET LAST_UPDATE = NULL WHERE $killed"
  delay=$delay$((RANDOM % 100))  # a moment of its own each run
  "$kvq" import --alias DEMO --format log "$work/kill.log" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check "import killed after ${delay}s: database whole" ok "$(sqlite3 "$db" 'PRAGMA integrity_check')"
  n=$(sqlite3 "$db" "SELECT COUNT(*) FROM KV_DATA1 WHERE $killed")
  check "import killed after ${delay}s: whole batches ($n rows)" 0 $((n % 10000))
  check "import killed after ${delay}s: last updates of what is stored" 0 "$(last_ok)"
  [ "$n" -gt 0 ] && [ "$n" -lt 240000 ] && midway=$((midway + 1))
done
check "import: kills landed in the middle of runs" 3 $midway
out=$("$kvq" import --alias DEMO --format log "$work/kill.log" 2>&1)
check "import after the kills: complete" "0 240000 values written" "$? $(head -1 <<<"$out" | cut -d, -f1)"
check "import after the kills: every row once" "240000|240000" \
  "$(sqlite3 "$db" "SELECT COUNT(*), COUNT(DISTINCT STATION_ID || SENSORNAME || TIME_TAG) FROM KV_DATA1 WHERE $killed")"
check "import after the kills: last updates" "0 2033-06-03 23:45:00.000" \
  "$(last_ok) $(sqlite3 "$db" "SELECT LAST_UPDATE FROM KV_SITES WHERE STATION_ID = 'KILL2'")"
check "import after the kills: database whole" ok "$(sqlite3 "$db" 'PRAGMA integrity_check')"

finish "all kvq checks passed"
