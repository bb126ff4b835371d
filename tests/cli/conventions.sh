# The command line's conventions, sourced by kvq_test.sh (it sets kvq, work,
# demo, now and the DEMO alias): help and usage of every command, exit
# codes, strict times, names, CSV fields.

# Every command: --help and "kvq help" print its own usage on stdout with
# exit 0; a mistyped option, or an option where a name belongs, exits 2 with
# the usage line on stderr; and nothing is done: no folder, no file, no
# change of the settings.
mkdir -p "$work/empty"
settings_before=$(cat "$XDG_CONFIG_HOME"/KVQuillon/* 2>/dev/null | md5sum)
for c in time cmd put demo-files "db aliases" "db init" entries values stats plot edit list print export import demo; do
  out=$(cd "$work/empty" && "$kvq" $c --help 2>&1)
  check "$c --help" "0 Usage:" "$? $(echo "$out" | head -1)"
  check "$c --help names its options" 1 "$(echo "$out" | grep -c '^Options:')"
  check "kvq help $c is --help" "$out" "$(cd "$work/empty" && "$kvq" help $c 2>&1)"
  for bad in "--bogus-option" "-x" "--help=1"; do
    (cd "$work/empty" && "$kvq" $c $bad >"$work/usage.out" 2>"$work/usage.err")
    check "$c $bad" "2 0 1" "$? $(wc -c <"$work/usage.out") $(grep -c "^usage: kvq $c" "$work/usage.err")"
  done
done
# an option in the place of a folder or an alias is never taken as one
for line in "demo --help x" "demo-files --now --help x" "db init --user --help X" "values -d --help --from TODAY --to NOW A.B" \
            "entries --alias --help" "import --alias -d --format log x"; do
  (cd "$work/empty" && "$kvq" $line >/dev/null 2>&1)
  rc=$?
  [ "${line#demo --help}" != "$line" ] && expected=0 || expected=2
  check "kvq $line" $expected $rc
done
check "nothing made by help and usage errors" "" "$(ls -A "$work/empty")"
check "settings untouched by help and usage errors" "$settings_before" "$(cat "$XDG_CONFIG_HOME"/KVQuillon/* 2>/dev/null | md5sum)"
"$kvq" >"$work/bare.out" 2>"$work/bare.err"
check "bare kvq: short usage on stderr, exit 2" "2 0 1" "$? $(wc -c <"$work/bare.out") $(grep -c '^usage: kvq' "$work/bare.err")"
check "kvq --version" "0 kvq" "$("$kvq" --version >"$work/v.out"; echo $?) $(cut -d' ' -f1 "$work/v.out")"
check "kvq --help: exit 0" 0 "$("$kvq" --help >/dev/null; echo $?)"
check "-- ends the options" "03/09/2009 11:00:00" "$("$kvq" time --now "$now" -- -1:00)"

# Times are read strictly: the forms of the manual, nothing guessed, and only
# times the store can hold
while IFS='|' read -r text expected; do
  out=$("$kvq" time "$text" --now "$now" 2>/dev/null)
  check "time \"$text\"" "$expected" "$? $out"
done <<'EOF'
2026-12-01|0 12/01/2026 00:00:00
2026-12-01T10:30|0 12/01/2026 10:30:00
2026-12-01 10:30:15|0 12/01/2026 10:30:15
12/01/2026 10|0 12/01/2026 10:00:00
today|0 03/09/2009 00:00:00
LAST WEEK|0 03/01/2009 00:00:00
+1:00|0 03/09/2009 13:00:00
01/18/2053 03:14:07|0 01/18/2053 03:14:07
25/12/2026|2 
2026-13-01|2 
2026-02-30|2 
2026-12-01T25:00|2 
yesterdya|2 
LAST WEEKK|2 
NOW+1 hour|2 
01/18/2053 03:14:08|2 
12/31/1984 23:59:59|2 
2053-06-01|2 
NOW+0/0/100|2 
EOF
"$kvq" time 25/12/2026 2>"$work/time.err"
check "a refused time shows the text and the forms" 1 "$(grep -c '"25/12/2026" is not a time: write MM/DD/YYYY' "$work/time.err")"
"$kvq" time 2053-06-01 2>"$work/time.err"
check "a time past the store names its range" 1 "$(grep -c '01/01/1985 00:00:00 to 01/18/2053 03:14:07' "$work/time.err")"
for c in "values -d $demo" "stats -d $demo --interval 3600" "list -d $demo --interval '1 Hour'" "plot -d $demo -o $work/p.png" \
         "export -d $demo --format log -o $work/e.log" "print -d $demo --interval '1 Hour' -o $work/p.pdf"; do
  eval "\"\$kvq\" $c --from 2009-03-08 --to yesterdya MILLBROOK.STAGE" >/dev/null 2>&1
  check "$c: a mistyped --to" 2 $?
done
check "values: ISO --from" "03/08/2009 00:00:00,MILLBROOK.STAGE" \
  "$("$kvq" values -d "$demo" --from 2009-03-08 --to "2009-03-08T00:00" MILLBROOK.STAGE | cut -d, -f1,2)"

# A named sensor that does not exist: exit 1 after what could be written,
# each missing one named
for c in "values -d $demo" "stats -d $demo --interval 3600" "values --alias DEMO" "stats --alias DEMO --interval 3600" \
         "list --alias DEMO --interval '1 Hour'" "list -d $demo --interval '1 Hour'"; do
  case "$c" in *DEMO*) good=KSL010.STAGE ;; *) good=MILLBROOK.STAGE ;; esac
  out=$(eval "\"\$kvq\" $c --from '03/08/2009 00:00:00' --to '03/08/2009 01:00:00' $good NOPE.X" 2>"$work/missing.err")
  rc=$?
  check "$c: a missing sensor" "1 1 yes" "$rc $(grep -c 'NOPE.X' "$work/missing.err") $(echo "$out" | grep -q "$good" && echo yes)"
done
for c in "plot -d $demo -o $work/missing.png" "plot --alias DEMO -o $work/missing.png" \
         "export --alias DEMO --format log -o $work/missing.log"; do
  $kvq $c --from "03/08/2009 00:00:00" --to "03/08/2009 01:00:00" NOPE.X >/dev/null 2>"$work/missing.err"
  check "$c: only missing sensors" "1 1" "$? $(grep -c 'NOPE.X' "$work/missing.err")"
done
check "nothing drawn or written for missing sensors" "" "$(ls "$work"/missing.png "$work"/missing.log 2>/dev/null)"
# a refused CREATE prints its store error: a failure, whatever the reply
"$kvq" cmd -d "$work/empty" 'CREATE,ODD,"ODD",03/07/2009,00:00:00,00:07:00,No,ODD.A,2' >/dev/null 2>"$work/create.err"
check "cmd: a refused CREATE" "1 1" "$? $(grep -c 'Error 624' "$work/create.err")"
rm -f "$work"/empty/*

# One name rule: the sensor is the part after the last dot, in data files
# and databases alike; names with commas and quotes are CSV fields
mkdir -p "$work/dotted"
"$kvq" cmd -d "$work/dotted" 'CREATE,ZURICH,"Zurich",03/07/2009,00:00:00,01:00:00,No,ST.1.RAIN,1' >/dev/null
"$kvq" put -d "$work/dotted" "POINT,ST.1.RAIN,03/07/2009 01:00:00" 2.5
check "entries: a dotted station of a data file" "ST.1,RAIN,ZURICH.DAT" "$("$kvq" entries -d "$work/dotted")"
check "values: a dotted station of a data file" "03/07/2009 01:00:00,ST.1.RAIN,2.5" \
  "$("$kvq" values -d "$work/dotted" --from "03/07/2009 01:00:00" --to "03/07/2009 01:00:00" ST.1.RAIN)"
sqlite3 "$demo/demo.sqlite" <<'EOF'
INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('Gauge 7, north', 'Y', 3600), ('O''Brien "Q"', 'Y', 3600);
INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('Gauge 7, north', 'FLOW', 'Y'), ('O''Brien "Q"', 'FLOW', 'Y');
INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE)
  VALUES ('Gauge 7, north', 'FLOW', '2009-03-08 01:00:00.000', 'C', 1.5, 1.5), ('O''Brien "Q"', 'FLOW', '2009-03-08 01:00:00.000', 'C', 2.5, 2.5);
EOF
for c in "values" "stats --interval 3600" "list --interval '1 Hour'"; do
  eval "\"\$kvq\" $c --alias DEMO --from '03/08/2009 01:00:00' --to '03/08/2009 01:00:00'" \
    '"Gauge 7, north.FLOW"' "'O'\"'\"'Brien \"Q\".FLOW'" >"$work/quoted.csv" 2>"$work/quoted.err"
  check "$c: names with a comma and quotes" "0 Gauge 7, north.FLOW|O'Brien \"Q\".FLOW 1" \
    "$? $(/usr/bin/python3 -c '
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
fields = {f for r in rows for f in r}
names = ["Gauge 7, north.FLOW", "O\x27Brien \"Q\".FLOW"]
print("|".join(n for n in names if n in fields), len({len(r) for r in rows}))' "$work/quoted.csv")"
done
sqlite3 "$demo/demo.sqlite" "DELETE FROM KV_DATA1 WHERE SENSORNAME = 'FLOW' AND STATION_ID IN ('Gauge 7, north', 'O''Brien \"Q\"');
  DELETE FROM KV_SITESENSORS WHERE STE_STATION_ID IN ('Gauge 7, north', 'O''Brien \"Q\"');
  DELETE FROM KV_SITES WHERE STATION_ID IN ('Gauge 7, north', 'O''Brien \"Q\"')"
# an empty interval shows its counts only: no sum
check "stats: an empty interval" "03/07/2009 00:00:00,ST.1.RAIN,0,,,,,,,,,0,0" \
  "$("$kvq" stats -d "$work/dotted" --from "03/07/2009 00:00:00" --to "03/07/2009 00:00:00" --interval 3600 ST.1.RAIN)"

# Values written where the command line says: a POINT's time is read as
# strictly as --from, nothing stored otherwise
mkdir -p "$work/strict"
"$kvq" cmd -d "$work/strict" 'CREATE,P,"P",03/07/2009,00:00:00,01:00:00,No,P.A,2' >/dev/null
sum=$(md5sum "$work"/strict/P.*)
for t in "31/05/2009 10:00" "13/45/2009" "03/07/2009 25:00" "garbage" ""; do
  "$kvq" put -d "$work/strict" "POINT,P.A,$t" 7.5 >/dev/null 2>&1
  check "put at \"$t\"" 2 $?
done
check "put: nothing stored at a bad time" "$sum" "$(md5sum "$work"/strict/P.*)"
"$kvq" put -d "$work/strict" "POINT,P.A,2009-03-07T02:00" 7.5
check "put at an ISO time" "03/07/2009 02:00:00,P.A,7.50" \
  "$("$kvq" values -d "$work/strict" --from 2009-03-07T02:00 --to 2009-03-07T02:00 P.A)"
# numbers read whole
for bad in "--interval 1e3" "--interval 3600abc" "--interval ''" "--offset 60abc"; do
  eval "\"\$kvq\" stats -d \"$work/strict\" --from 2009-03-07 --to 2009-03-08 $bad P.A" >/dev/null 2>&1
  check "stats $bad" 2 $?
done
check "cmd -m 1x" 2 "$("$kvq" cmd -d "$work/strict" -m 1x FILES >/dev/null 2>&1; echo $?)"
"$kvq" cmd -d "$work/strict" BOGUS >/dev/null 2>"$work/bogus.err"
check "cmd: an unknown verb is named" "1 1" "$? $(grep -c '"BOGUS" failed' "$work/bogus.err")"
# the demo's 400 days must fit the times a data file holds
"$kvq" demo-files "$work/late" --now "01/18/2053 03:14:07" >/dev/null 2>&1
check "demo-files at the end of the time base" "1 0" "$? $(ls "$work/late" 2>/dev/null | wc -l)"
# a data file of the folder that cannot be read: what could be read comes,
# and the exit status says not all of it
mkdir -p "$work/partly"
cp "$work"/strict/P.* "$work/dotted"/*.DAT "$work/partly/"
truncate -s 100 "$work"/partly/P.*
out=$("$kvq" entries -d "$work/partly" 2>/dev/null)
check "entries: a file that cannot be read" "1 ST.1,RAIN,ZURICH.DAT" "$? $out"
# output that cannot be written is a failure, for every command
for line in "db aliases" "time NOW" "entries -d $work/dotted" "demo-files $work/full"; do
  $kvq $line >/dev/full 2>/dev/null
  check "kvq $line >/dev/full" 1 $?
done

# The manual's kvq page names every option of every command's help
for c in time cmd put demo-files "db aliases" "db init" entries values stats plot edit list print export import demo; do
  for option in $("$kvq" $c --help | sed -n '/^Options:/,/^Example:/p' | grep -oE '^  (-[a-z], )?-[-a-z]+' | sed 's/.*, //; s/^ *//'); do
    case "$option" in -h | --help | -v | --verbose) continue ;; esac
    grep -q -- "$option" "$(dirname "$0")/../../docs/kvq.html" || check "docs/kvq.html names $c $option" yes no
  done
done
