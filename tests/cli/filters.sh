# Filter files as they may be handed around, for the kvq end-to-end scripts:
# source it after check.sh.
#   write_hostile_filters DIR CONNINFO   writes hostile filter files into DIR;
#                                        CONNINFO reaches the database (dblink)
#   check_hostile_filters NAME DIR CHECKSUM KVQ-ARGS...
# runs `kvq entries KVQ-ARGS --filter FILE` for each file: every one is
# refused with exit 2 and its line named, prints no entry, and the output of
# the command CHECKSUM is the same afterwards. Then two harmless conditions
# that try to widen the tree list only entries of the unfiltered list.
write_hostile_filters() {
  local d=$1 conninfo=$2
  mkdir -p "$d"
  printf "1=1) --x\r; COMMIT; DELETE FROM KV_DATA1 WHERE (1=1\n" >"$d/cr-delete.flt"
  printf "1=1) --x\r; COMMIT; UPDATE KV_SITES SET BASIN = 'X' WHERE (1=1\n" >"$d/cr-update.flt"
  printf "1=1) --x\r\n; COMMIT; DELETE FROM KV_SITESENSORS WHERE (1=1\r\n" >"$d/crlf-delete.flt"
  printf "KV_SITES.BASIN = 'Tarn' -- x\n; DELETE FROM KV_DATA1\n" >"$d/lf-delete.flt"
  printf "(SELECT count(*) FROM dblink_exec('%s', 'DELETE FROM kv_data1')) >= 0\n" "$conninfo" >"$d/dblink-select.flt"
  printf "dblink_exec('%s', 'DELETE FROM kv_data1') LIKE 'DELETE%%'\n" "$conninfo" >"$d/dblink.flt"
  printf "1=0) OR (1=1\n" >"$d/or-escape.flt"
  printf "1=0) UNION SELECT STATION_ID, SENSORNAME FROM KV_DATA1 WHERE (1=1\n" >"$d/union.flt"
  printf "KV_SITES.CITY = E'\\\\''; DELETE FROM KV_DATA1; --'\n" >"$d/e-string.flt"
  printf "KV_SITES.CITY = \$\$'\$\$; DELETE FROM KV_DATA1; --'\n" >"$d/dollar.flt"
  printf "1=1 /* /* */ ; DELETE FROM KV_DATA1 -- */\n" >"$d/nested-comment.flt"
  printf "KV_SITES.BASIN = 'Tarn'\000; DELETE FROM KV_DATA1\n" >"$d/nul.flt"
  printf "KV_SITES.CITY = 'Z\374rich\201'\n" >"$d/not-text.flt"
  printf "pg_read_file('/etc/passwd') LIKE '%%root%%'\n" >"$d/read-file.flt"
  printf "lo_import('/etc/passwd') > 0\n" >"$d/lo-import.flt"
  printf "load_extension('/tmp/x.so') IS NULL\n" >"$d/load-extension.flt"
  printf "KV_SITES.STATION_ID IN (SELECT STATION_ID FROM KV_DATA1)\n" >"$d/subquery.flt"
  printf "KV_SITES.BASIN = 'x'\n;\n" >"$d/separator-alone.flt"
}

check_hostile_filters() {
  local name=$1 d=$2 checksum=$3
  shift 3
  local before after f out rc all
  before=$(eval "$checksum")
  all=$("$kvq" entries "$@" 2>/dev/null | sort)
  for f in "$d"/*.flt; do
    out=$("$kvq" entries "$@" --filter "$f" 2>"$d/err")
    rc=$?
    check "$name: $(basename "$f") refused, its line named" "2 1 0" \
      "$rc $(grep -c "^kvq: $f: Line [0-9]*, \|^kvq: The filter file \"$f\": Line [0-9]*: " "$d/err") ${#out}"
  done
  for f in "1 = 1 OR KV_SITES.BASIN = 'x'" "KV_SITES.ENABLED = 'N' OR KV_SITESENSORS.ENABLED = 'N'"; do
    printf '%s\n' "$f" >"$d/harmless"
    out=$("$kvq" entries "$@" --filter "$d/harmless" 2>/dev/null | sort)
    rc=$?
    check "$name: \"$f\" lists only enabled entries" "0 0" \
      "$rc $(comm -13 <(printf '%s\n' "$all") <(printf '%s\n' "$out") | grep -c .)"
  done
  after=$(eval "$checksum")
  check "$name: the database is unchanged" "$before" "$after"
}
