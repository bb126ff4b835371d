# Two programs changing one range at once, and an edit killed part way, for
# the kvq end-to-end scripts: source it after check.sh (it needs $kvq and
# $work), then call
#   concurrent_edits NAME DIALECT SQL KVQ-ARGS...
# DIALECT is sqlite or pg, SQL a command that runs its argument as SQL on
# the database of KVQ-ARGS (e.g. "sqlite3 FILE"). Each round starts from
# fresh rows of the sensor KVQ.CONC; the outcome must be one that the two
# commands give one after the other, never a mixture, a lost change or an
# invented row.
conc_rows=1440
conc_fill() {  # dialect sql: the sensor KVQ.CONC with its rows a minute apart, value 1 (orig 0.5)
  eval "$2 \"DELETE FROM KV_DATA1 WHERE STATION_ID = 'KVQ'\""
  eval "$2 \"DELETE FROM KV_SITESENSORS WHERE STE_STATION_ID = 'KVQ'\""
  eval "$2 \"INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('KVQ', 'CONC', 'Y')\""
  if [ "$1" = pg ]; then
    eval "$2 \"INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
      SELECT 'KVQ', 'CONC', TIMESTAMP '2024-02-01' + i * INTERVAL '1 minute', 'T', 0.5, 1
      FROM generate_series(0, $((conc_rows - 1))) AS i\""
  else
    eval "$2 \"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $((conc_rows - 1)))
      INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
      SELECT 'KVQ', 'CONC', strftime('%Y-%m-%d %H:%M:%f', '2024-02-01', '+' || i || ' minutes'), 'T', 0.5, 1 FROM n\""
  fi
}
# "ED_VALUE:count ..." of the rows, and whether an original value changed
conc_state() {
  eval "$1 \"SELECT CAST(ED_VALUE AS INTEGER) || ':' || COUNT(*) FROM KV_DATA1 WHERE STATION_ID = 'KVQ'
    GROUP BY ED_VALUE ORDER BY ED_VALUE\"" | tr '\n' ' ' | sed 's/ $//'
}
conc_orig() {
  eval "$1 \"SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID = 'KVQ' AND (ORIG_VALUE <> 0.5 OR SOURCE <> 'T')\""
}

concurrent_edits() {
  local name=$1 dialect=$2 sql=$3
  shift 3
  local span=(--from "02/01/2024 00:00:00" --to "02/01/2024 23:59:00")
  local n=$conc_rows round a b state
  for round in 1 2 3 4 5; do
    # two offsets at once: both land
    conc_fill "$dialect" "$sql"
    "$kvq" edit "$@" "${span[@]}" --offset 1 KVQ.CONC >"$work/a" 2>&1 &
    "$kvq" edit "$@" "${span[@]}" --offset 10 KVQ.CONC >"$work/b" 2>&1 &
    wait
    check "$name: two offsets at once, round $round" "12:$n|0|$n values changed|$n values changed" \
      "$(conc_state "$sql")|$(conc_orig "$sql")|$(cut -d' ' -f1-3 "$work/a")|$(cut -d' ' -f1-3 "$work/b")"
    # an offset and a delete at once: the rows are gone either way, none comes back
    conc_fill "$dialect" "$sql"
    "$kvq" edit "$@" "${span[@]}" --offset 1 KVQ.CONC >"$work/a" 2>&1 &
    "$kvq" edit "$@" "${span[@]}" --delete KVQ.CONC >"$work/b" 2>&1 &
    wait
    a=$(cut -d' ' -f1 "$work/a")
    check "$name: offset against delete, round $round" "|$n values deleted|1" \
      "$(conc_state "$sql")|$(cut -d' ' -f1-3 "$work/b")|$([ "$a" = 0 ] || [ "$a" = "$n" ] && echo 1)"
    # a set and an import of the same times at once: one wins whole
    conc_fill "$dialect" "$sql"
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "02/01/2024 %02d:%02d:00,KVQ.CONC,42\n", i / 60, i % 60 }' \
      >"$work/conc.log"
    "$kvq" edit "$@" "${span[@]}" --set 7 KVQ.CONC >"$work/a" 2>&1 &
    "$kvq" import "$@" --format log --skip-last-update "$work/conc.log" >"$work/b" 2>&1 &
    wait
    state=$(conc_state "$sql")
    check "$name: set against import, round $round" "1" \
      "$([ "$state" = "7:$n" ] || [ "$state" = "42:$n" ] && echo 1 || echo "$state")"
  done
  # killed part way through a change of many rows: all of it or none, and
  # the next run works
  conc_rows=200000
  n=$conc_rows
  local big=(--from "02/01/2024 00:00:00" --to "06/30/2024 00:00:00")
  for delay in 0.02 0.05 0.1 0.2 0.4; do
    conc_fill "$dialect" "$sql"
    "$kvq" edit "$@" "${big[@]}" --offset 1 KVQ.CONC >/dev/null 2>&1 &
    sleep "$delay"
    kill -9 $! 2>/dev/null
    wait 2>/dev/null
    state=$(conc_state "$sql")
    check "$name: killed after ${delay}s" 1 "$([ "$state" = "1:$n" ] || [ "$state" = "2:$n" ] && echo 1 || echo "$state")"
  done
  "$kvq" edit "$@" "${big[@]}" --delete KVQ.CONC >"$work/a" 2>&1
  check "$name: the next edit after a kill" "0 $n values deleted" "$? $(cut -d' ' -f1-3 "$work/a")"
  conc_rows=1440
}
