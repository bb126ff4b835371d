"""The peer of bench_dblist: the database list's two fills made with pandas.

usage: pandas_dblist.py TIMES.i64 VALUES.f64 SENSORS DECIMALS OUTDIR

TIMES holds SENSORS rows of int64 Unix milliseconds (ascending in each row),
VALUES the float64 values beside them, all rows of one length. Each row
becomes a Series with a DatetimeIndex (made before the clock starts: that is
the view data cache of the list). Then, each timed:

- "(All Data)": the outer concat(axis=1) of the series (one row per distinct
  point time), written as text as the list shows it: the row label
  "mm/dd/yy hh:nn:ss" of the time to the nearest second, a tab before each
  cell, the value with DECIMALS decimals or nothing where the sensor has no
  point at that time, CR LF between lines;
- statistics at "1 Hour": each series resampled by the hour at its exact
  times (a point at 00:59:59.6 counts in the hour from 00:00, as in the
  list; seconds are floored, not rounded, so as not to move it) with
  agg(min, max, mean, std, sum, count), the results side by side, written
  the same way (counts as whole numbers).

Prints "alldata SECONDS" and "stats SECONDS", the best of 3 runs
(interpreter start-up, imports and reading the files excluded), and writes
each text to OUTDIR/alldata.txt and OUTDIR/stats.txt for the caller to
compare cell by cell.
"""
import os
import sys
import time

import numpy as np
import pandas as pd

times_file, values_file, sensors, decimals, outdir = sys.argv[1:6]
sensors, decimals = int(sensors), int(decimals)
RUNS = 3
LABEL = "%m/%d/%y %H:%M:%S"
FLOAT = f"%.{decimals}f"
STATS = ["min", "max", "mean", "std", "sum", "count"]

times = np.fromfile(times_file, dtype="<i8").reshape(sensors, -1)
values = np.fromfile(values_file, dtype="<f8").reshape(sensors, -1)
series = [
    pd.Series(values[k], index=pd.DatetimeIndex(times[k].astype("datetime64[ms]")), name=f"S{k}")
    for k in range(sensors)
]


def all_data():
    frame = pd.concat(series, axis=1, join="outer", sort=True)
    frame.index = frame.index.round("s")
    return frame.to_csv(None, sep="\t", header=False, float_format=FLOAT, na_rep="", date_format=LABEL,
                        lineterminator="\r\n")


def stats():
    parts = [pd.Series(s.to_numpy(), index=s.index.floor("s")).resample("1h").agg(STATS) for s in series]
    frame = pd.concat(parts, axis=1)
    return frame.to_csv(None, sep="\t", header=False, float_format=FLOAT, na_rep="", date_format=LABEL,
                        lineterminator="\r\n")


for name, make in (("alldata", all_data), ("stats", stats)):
    best = 1e30
    text = ""
    for _ in range(RUNS):
        t0 = time.perf_counter()
        text = make()
        best = min(best, time.perf_counter() - t0)
    with open(os.path.join(outdir, name + ".txt"), "w", newline="") as f:
        f.write(text)
    print(f"{name} {best:.6f}")
