# A data file changed by another program while kvq reads it, for kvq_test.sh
# (it needs $kvq, $work and check): the reader is held part way on a pipe
# that nobody reads yet, another program restructures the file (CHANGE
# swapping its two sensors), then the pipe is drained. Every value that
# came out is the sensor's own, and a read that ends early says so, naming
# the file, with exit 1. Also: a raw file that is a data file of the folder
# under another name, and copies killed part way.

u=$work/under
mkdir -p "$u"
# SWAP.X = minutes since 03/07/2009 00:00, SWAP.Y = -(minutes + 1): sixty
# days of one-minute records, so that a value of the other sensor shows
"$kvq" cmd -d "$u" 'CREATE,SWAP,"SWAP",03/07/2009,00:00:00,00:01:00,No,SWAP.X,0,SWAP.Y,0' >/dev/null 2>&1
/usr/bin/python3 - "$u/SWAP.DAT" <<'EOF'
import array, sys
values = array.array('f')
for r in range(86400):
    values.append(r)
    values.append(-r - 1)
with open(sys.argv[1], 'ab') as f:
    values.tofile(f)
EOF
swap_from='03/07/2009 00:00:00'
swap_to='05/05/2009 23:59:00'
swapped_to() {  # X_FIRST|Y_FIRST: the file restructured by another program
  local order='SWAP.X,0,SWAP.Y,0'
  [ "$1" = Y_FIRST ] && order='SWAP.Y,0,SWAP.X,0'
  "$kvq" cmd -d "$u" "CHANGE,SWAP,\"SWAP\",03/07/2009,00:00:00,00:01:00,No,$order" 2>/dev/null
}

# under_read OUT ERR ORDER KVQ-ARGS...: runs kvq with its output (or its
# --raw-file, when KVQ-ARGS name "$u/p") into a pipe, restructures the
# file to ORDER (X_FIRST, Y_FIRST; CUT: cuts it short in a record instead)
# once kvq is held writing into the full pipe, drains the pipe into OUT;
# prints kvq's exit status and whether it was held.
under_read() {
  local out=$1 err=$2 order=$3
  shift 3
  rm -f "$u/p" "$u/go"
  mkfifo "$u/p"
  # the reader opens the pipe at once, and reads once told to
  (while [ ! -e "$u/go" ]; do sleep 0.02; done; cat) <"$u/p" >"$out" &
  local reader=$!
  case " $* " in
    *" $u/p "*) "$kvq" "$@" >/dev/null 2>"$err" & ;;
    *) "$kvq" "$@" >"$u/p" 2>"$err" & ;;
  esac
  local pid=$!
  for _ in $(seq 400); do
    grep -q pipe_write "/proc/$pid/wchan" 2>/dev/null && break
    sleep 0.02
  done
  local held=no
  grep -q pipe_write "/proc/$pid/wchan" 2>/dev/null && held=yes
  if [ "$order" = CUT ]; then
    truncate -s $((280 + 50000 * 8 + 3)) "$u/SWAP.DAT"
  else
    swapped_to "$order" >/dev/null
  fi
  touch "$u/go"
  wait "$pid"
  local rc=$?
  wait "$reader"
  echo "$rc $held"
}

# value lines: "MM/DD/YYYY HH:MM:SS,SWAP.X,VALUE", the value the minutes
# since the start; prints "ok LINES" or the first line that is not
check_minutes() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys, datetime
start = datetime.datetime(2009, 3, 7)
n = 0
for line in open(sys.argv[1]):
    f = line.rstrip('\n').split(',')
    t = datetime.datetime.strptime(f[0], '%m/%d/%Y %H:%M:%S')
    minutes = int((t - start).total_seconds() // 60)
    # values: the value; stats: count, min, max and sum of one record
    fields = [f[2]] if len(f) == 3 else [f[3], f[5], f[10]]
    if f[1] != 'SWAP.X' or any(float(v) != minutes for v in fields):
        print('line', n + 1, line.strip())
        sys.exit()
    n += 1
print('ok', n)
EOF
}

status=$(under_read "$u/values.out" "$u/values.err" Y_FIRST values -d "$u" --from "$swap_from" --to "$swap_to" SWAP.X)
check "values held on a pipe while the file changed: exit 1" "1 yes" "$status"
check "values held on a pipe while the file changed: the file named" \
  "kvq: SWAP.X: $u/SWAP.DAT changed its layout during the read" "$(cat "$u/values.err")"
result=$(check_minutes "$u/values.out")
check "values held on a pipe while the file changed: every value the sensor's own" ok "${result%% *}"
n=${result#ok }
check "values held on a pipe while the file changed: ended part way" yes \
  "$([ "${n:-0}" -gt 2000 ] && [ "${n:-0}" -lt 86400 ] && echo yes || echo "no: $result")"
check "values after the change: the sensor in its new column" "05/05/2009 23:59:00,SWAP.X,86399" \
  "$("$kvq" values -d "$u" --from "05/05/2009 23:59:00" --to "$swap_to" SWAP.X 2>&1)"

status=$(under_read "$u/stats.out" "$u/stats.err" X_FIRST stats -d "$u" --from "$swap_from" --to "$swap_to" \
  --interval 60 SWAP.X)
check "stats held on a pipe while the file changed: exit 1, the file named" \
  "1 yes kvq: SWAP.X: $u/SWAP.DAT changed its layout during the read" "$status $(cat "$u/stats.err")"
result=$(check_minutes "$u/stats.out")
check "stats held on a pipe while the file changed: every interval the sensor's own" ok "${result%% *}"

# a file cut short under the read: what was read before, whole, and the reason
cp "$u/SWAP.DAT" "$u/SWAP.KEEP"
status=$(under_read "$u/cut.out" "$u/cut.err" CUT values -d "$u" --from "$swap_from" --to "$swap_to" SWAP.X)
check "values held on a pipe while the file was cut short: exit 1, why" \
  "1 yes Error 606: Unable to read data from file $u/SWAP.DAT: another program cut it short during the read" \
  "$status $(head -1 "$u/cut.err")"
result=$(check_minutes "$u/cut.out")
check "values held on a pipe while the file was cut short: every value the sensor's own" ok "${result%% *}"
mv "$u/SWAP.KEEP" "$u/SWAP.DAT"

# raw records (reply by reply with -v): the records of one layout only
records_of() {  # FILE X_FIRST|Y_FIRST: "ok RECORDS" when each record is the layout's
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import array, sys
v = array.array('f')
data = open(sys.argv[1], 'rb').read()
if len(data) % 8:
    print('a part record:', len(data), 'bytes')
    sys.exit()
v.frombytes(data)
x_first = sys.argv[2] == 'X_FIRST'
for r in range(len(v) // 2):
    a, b = v[2 * r], v[2 * r + 1]
    x, y = (a, b) if x_first else (b, a)
    if x != r or y != -r - 1:
        print('record', r, a, b)
        sys.exit()
print('ok', len(v) // 2)
EOF
}
status=$(under_read "$u/raw.v" "$u/raw.err" Y_FIRST -v cmd -d "$u" --follow --raw-file "$u/p" \
  "RAW,SWAP,$swap_from,$swap_to")
check "raw file reply by reply while the file changed: exit 1, the file named" \
  "1 yes kvq: $u/SWAP.DAT changed its layout during the read" "$status $(grep -v '^Reading - ' "$u/raw.err")"
result=$(records_of "$u/raw.v" X_FIRST)
check "raw file reply by reply while the file changed: the old layout's records only" ok "${result%% *}"
# a range copied at once reads the file as it was when it began, whole
status=$(under_read "$u/raw.all" "$u/raw.err" X_FIRST cmd -d "$u" --follow --raw-file "$u/p" \
  "RAW,SWAP,$swap_from,$swap_to")
check "raw file at once while the file changed: whole, of the layout it began with" "0 yes ok 86400" \
  "$status $(records_of "$u/raw.all" Y_FIRST)"

# A raw file that is a data file of the folder under another name (a link
# in the folder, a hard link elsewhere) is refused, the data file untouched.
"$kvq" cmd -d "$u" 'CREATE,OTHER,"OTHER",03/07/2009,00:00:00,00:01:00,No,OTHER.A,1' >/dev/null 2>&1
ln -sf "$u/OTHER.DAT" "$u/other-link"
ln -f "$u/OTHER.DAT" "$work/other-hard"
sum=$(md5sum <"$u/OTHER.DAT")
for target in "$u/other-link" "$work/other-hard"; do
  "$kvq" cmd -d "$u" --follow --raw-file "$target" "RAW,SWAP,$swap_from,$swap_to" >/dev/null 2>"$u/err"
  check "raw file $target, another data file of the folder: refused" \
    "2 kvq: --raw-file $target is the data file $u/OTHER.DAT $sum" "$? $(cat "$u/err") $(md5sum <"$u/OTHER.DAT")"
done
rm -f "$u/other-link" "$work/other-hard"
# ... a data file of another folder, without -d too (known by what it holds)
mkdir -p "$work/elsewhere2"
cp "$u/OTHER.DAT" "$work/elsewhere2/B.DAT"
sum=$(md5sum <"$work/elsewhere2/B.DAT")
for folder in "" "-d $u"; do
  "$kvq" cmd $folder --follow --raw-file "$work/elsewhere2/B.DAT" "RAW,$u/SWAP.DAT,$swap_from,$swap_to" \
    >/dev/null 2>"$u/err"
  check "raw file, a data file of another folder (${folder:-no folder}): refused" \
    "2 kvq: --raw-file $work/elsewhere2/B.DAT is the data file $work/elsewhere2/B.DAT $sum" \
    "$? $(cat "$u/err") $(md5sum <"$work/elsewhere2/B.DAT")"
done
# ... and a new file named as a data file in the folder: refused, and not made
for new in NEW.DAT new.dat SWAP.OLD; do
  "$kvq" cmd -d "$u" --follow --raw-file "$u/$new" "RAW,SWAP,$swap_from,$swap_to" >/dev/null 2>"$u/err"
  check "raw file $new in the data folder: refused, not made" \
    "2 kvq: --raw-file $u/$new would be taken for a data file of $u no file" \
    "$? $(cat "$u/err") $([ -e "$u/$new" ] && echo made || echo no file)"
done
check "the folder reads as before" 0 \
  "$("$kvq" values -d "$u" --from "$swap_from" --to "03/07/2009 00:10:00" SWAP.X >/dev/null 2>&1; echo $?)"

# Copies killed part way, each at a moment of its own: the next copy into
# the same file leaves whole records, the killed copy's first and its own
# after them. (Three sensors: records of 12 bytes, which pages cut.)
"$kvq" cmd -d "$u" 'CREATE,THREE,"THREE",01/01/2009,00:00:00,00:01:00,No,THREE.A,1,THREE.B,1,THREE.C,1' \
  >/dev/null 2>&1
/usr/bin/python3 - "$u/THREE.DAT" <<'EOF'
import array, sys
v = array.array('f', (float(i) for i in range(3 * 525600)))
with open(sys.argv[1], 'ab') as f:
    v.tofile(f)
EOF
three="RAW,THREE,01/01/2009 00:00:00,12/31/2009 23:59:00"
"$kvq" cmd -d "$u" --follow --raw-file "$u/three.whole" "$three" 2>/dev/null
whole_size=$(stat -c %s "$u/three.whole")
check "a year of three sensors copied whole" $((525600 * 12)) "$whole_size"
for delay in 0.006 0.008 0.01 0.012 0.014 0.016 0.02 0.03; do
  rm -f "$u/three.raw"
  "$kvq" cmd -d "$u" --follow --raw-file "$u/three.raw" "$three" 2>/dev/null &
  pid=$!
  sleep "$delay$((RANDOM % 10))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  killed=$(stat -c %s "$u/three.raw" 2>/dev/null || echo 0)
  "$kvq" cmd -d "$u" --follow --raw-file "$u/three.raw" "$three" 2>/dev/null
  size=$(stat -c %s "$u/three.raw")
  kept=$((size - whole_size))
  check "copy killed after ${delay}s, then a whole one: whole records" "0 0" \
    "$((size % 12)) $([ $kept -ge 0 ] && [ $kept -le "$killed" ] && echo 0 || echo "kept $kept of $killed")"
  check "copy killed after ${delay}s, then a whole one: the records in order" \
    "$(head -c "$kept" "$u/three.whole" | md5sum) $(md5sum <"$u/three.whole")" \
    "$(head -c "$kept" "$u/three.raw" | md5sum) $(tail -c "$whole_size" "$u/three.raw" | md5sum)"
done
# two copies into one file at the same time: one after the other, whole
rm -f "$u/three.two"
"$kvq" cmd -d "$u" --follow --raw-file "$u/three.two" "$three" 2>/dev/null &
"$kvq" cmd -d "$u" --follow --raw-file "$u/three.two" "$three" 2>/dev/null &
wait
check "two copies into one file at once: one after the other" "$(cat "$u/three.whole" "$u/three.whole" | md5sum)" \
  "$(md5sum <"$u/three.two")"
