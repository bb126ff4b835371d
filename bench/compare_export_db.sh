#!/usr/bin/env bash
# The log export of 2,000,000 database points (kvq export --alias, the whole
# process) against Python's csv module writing the same lines from the same
# SQLite file, best of three each. Usage: compare_export_db.sh [BUILD]
set -euo pipefail
build=${1:-build}
kvq=$(cd "$build" && pwd)/bin/kvq
rows=${KVQ_BENCH_EXPORT_ROWS:-2000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$XDG_CONFIG_HOME/KVQuillon"
db=$work/points.sqlite
printf '[POINTS]\nDriver=QSQLITE\nDatabase=%s\n' "$db" >"$XDG_CONFIG_HOME/KVQuillon/aliases.ini"
"$kvq" db init POINTS >/dev/null
sqlite3 "$db" "INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('ST1', 'Y');
  INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('ST1', 'STAGE', 'Y');
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $rows - 1)
  INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
    SELECT 'ST1', 'STAGE', strftime('%Y-%m-%d %H:%M:%f', '2000-01-01', '+' || (i * 60) || ' seconds'), 'C',
           (i % 1000) / 8.0, (i % 1000) / 8.0 FROM n;"
last=$(sqlite3 "$db" "SELECT MAX(TIME_TAG) FROM KV_DATA1")
to=$(date -d "${last:0:19}" +"%m/%d/%Y %H:%M:%S")

best() {  # best wall time of three runs of the command, in seconds
  local b=1e9 t s e
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    b=$(awk -v a="$b" -v s="$s" -v e="$e" 'BEGIN { t = e - s; print (t < a) ? t : a }')
  done
  echo "$b"
}
ours=$(best "$kvq" export --alias POINTS --from "01/01/2000 00:00:00" --to "$to" --format log -o "$work/kvq.log" ST1.STAGE)
cat >"$work/peer.py" <<'EOF'
import csv, sqlite3, sys
from datetime import datetime
db = sqlite3.connect(sys.argv[1])
with open(sys.argv[2], "w", newline="") as f:
    w = csv.writer(f, lineterminator="\r\n")
    for t, v in db.execute("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'ST1' AND SENSORNAME = 'STAGE' "
                           "ORDER BY TIME_TAG"):
        d = datetime.strptime(t[:19], "%Y-%m-%d %H:%M:%S")
        w.writerow([d.strftime("%m/%d/%Y %H:%M:%S"), "ST1.STAGE", repr(v)])
EOF
peer=$(best /usr/bin/python3 "$work/peer.py" "$db" "$work/peer.log")
lines=$(wc -l <"$work/kvq.log")
echo "LOG export of $lines database points: kvq export ${ours} s, Python csv ${peer} s"
awk -v p="$peer" -v o="$ours" 'BEGIN { printf "LOG export of database points vs Python csv: %.2f (goal >= 1)\n", p / o }'
