# Random stations and sensors (dots, commas, quotes, blanks, line breaks,
# non-ASCII letters) with values, stored in a copy of a station database,
# exported by kvq to a log and a spreadsheet and the log imported again into
# the emptied table: everything comes back. The spreadsheet is read back with
# xlrd. Usage: roundtrip.py KVQ DATABASE ALIAS WORKDIR SEED
import os
import random
import sqlite3
import subprocess
import sys

import xlrd

kvq, database, alias, work, seed = sys.argv[1:6]
rng = random.Random(int(seed))
letters = "ABCXYZ019 .,\"'-_\u00c4\u00d6\u00dc\u00c9\u0160\u017d\u0141\u0391\u0416\n\t"


def name(upper):
    text = "".join(rng.choice(letters) for _ in range(rng.randint(1, 12)))
    # stored as the import stores it: upper case, no empty part
    text = text.upper() if upper else text
    # (a leading "-" would read as an option on the command line)
    return text if text.strip(" \t") and not text.startswith("-") else "X" + text


pairs = set()
while len(pairs) < 12:
    station, sensor = name(True), name(True)
    if "." in sensor:  # the sensor is the part after the last dot
        continue
    pairs.add((station, sensor))
pairs = sorted(pairs)
rows = []
for k, (station, sensor) in enumerate(pairs):
    for i in range(rng.randint(1, 4)):
        rows.append((station, sensor, "2009-03-08 %02d:%02d:00.000" % (12 + i, 15 * (k % 4)), rng.choice(
            [1.5, -2.25, 0.0, 1e-7, 123456.789, round(rng.uniform(-1e6, 1e6), 6)])))

db = sqlite3.connect(database)
db.executemany("INSERT OR IGNORE INTO KV_SITES (STATION_ID, ENABLED) VALUES (?, 'Y')", {(s,) for s, _ in pairs})
db.executemany("INSERT OR IGNORE INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES (?, ?, 'Y')", pairs)
db.executemany("INSERT OR REPLACE INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) "
               "VALUES (?, ?, ?, 'C', ?, ?)", [(s, n, t, v, v) for s, n, t, v in rows])
db.commit()
names = ["%s.%s" % p for p in pairs]
span = ["--from", "03/08/2009 12:00:00", "--to", "03/08/2009 18:00:00"]
failures = 0


def check(what, expected, actual):
    global failures
    if expected != actual:
        failures += 1
        print("FAIL: round trip (seed %s): %s\n  expected: %r\n  actual:   %r" % (seed, what, expected, actual))


def stored():
    # the rows of these sensors alone (an earlier run may share a station)
    found = []
    for station, sensor in pairs:
        found += db.execute("SELECT STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE STATION_ID = ? AND "
                            "SENSORNAME = ?", (station, sensor)).fetchall()
    return sorted(found)


before = stored()
check("rows stored", len(rows), len(before))
log, xls = os.path.join(work, "trip%s.log" % seed), os.path.join(work, "trip%s.xls" % seed)
for fmt, out in (("log", log), ("xls", xls)):
    r = subprocess.run([kvq, "export", "--alias", alias] + span + ["--format", fmt, "-o", out] + names,
                       capture_output=True)
    check("export " + fmt, (0, b""), (r.returncode, r.stderr))

# the spreadsheet: station, sensor, time, blank, value; Windows-1252 text
sheet = xlrd.open_workbook(xls).sheet_by_index(0)
cells = sorted((sheet.cell_value(r, 0), sheet.cell_value(r, 1), sheet.cell_value(r, 4)) for r in range(sheet.nrows))
shown = sorted((s.encode("cp1252", "replace").decode("cp1252"), n.encode("cp1252", "replace").decode("cp1252"), v)
               for s, n, _, v in before)
check("spreadsheet cells", shown, cells)

db.executemany("DELETE FROM KV_DATA1 WHERE STATION_ID = ? AND SENSORNAME = ?", pairs)
db.commit()
r = subprocess.run([kvq, "import", "--alias", alias, "--format", "log", log], capture_output=True)
check("import exit", (0, b""), (r.returncode, r.stderr))
check("rows back", before, stored())
sys.exit(1 if failures else 0)
