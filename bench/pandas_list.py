"""The peer of bench_list: the interval list's pages made with pandas.

usage: pandas_list.py DATAFILE DATA_OFFSET SENSORS START_UNIX_SECONDS INTERVAL_SECONDS PAGES...

The records after the header and sensor table (DATA_OFFSET bytes) are read
once with numpy.fromfile as float32 (the missing-value pattern is a NaN) into
a frame indexed by time. Each PAGES file starts with "NAME MODE FREQ" (MODE
"data" or "stats", FREQ the pandas frequency of the rows) and has a line
"FIRST LAST" (Unix seconds) per page: the first row's time and, for values,
the last row's time, for statistics the last second of the last interval.
Each page is sliced from the frame, made into its rows (asfreq for the
values; resample().agg(min, max, mean, std, sum, count) for the statistics)
and written as CSV text with two decimals and "---.--" for a missing value,
as the list makes its cells.

Prints "NAME SECONDS" per PAGES file, the best of 3 passes over its pages
(interpreter start-up, imports and the one read excluded), and writes
NAME.check beside it: the numbers of the first page, one line per row.
"""
import os
import sys
import time

import numpy as np
import pandas as pd

datafile, offset, sensors, start, interval = sys.argv[1:6]
offset, sensors, start, interval = int(offset), int(sensors), int(start), int(interval)
RUNS = 3

values = np.fromfile(datafile, dtype="<f4", offset=offset).reshape(-1, sensors).astype(np.float64)
index = pd.date_range(pd.Timestamp(start, unit="s"), periods=values.shape[0], freq=pd.Timedelta(seconds=interval))
frame = pd.DataFrame(values, index=index, columns=[f"S{k}" for k in range(sensors)])
STATS = ["min", "max", "mean", "std", "sum", "count"]


def page(mode, freq, first, last):
    part = frame.loc[pd.Timestamp(first, unit="s"):pd.Timestamp(last, unit="s")]
    if mode == "data":
        return part.asfreq(freq)
    return part.resample(freq).agg(STATS)


for pages_file in sys.argv[6:]:
    with open(pages_file) as f:
        name, mode, freq = f.readline().split()
        pages = [tuple(int(x) for x in line.split()) for line in f if line.strip()]
    best = 1e30
    for _ in range(RUNS):
        t0 = time.perf_counter()
        for first, last in pages:
            page(mode, freq, first, last).to_csv(None, header=False, float_format="%.2f", na_rep="---.--")
        best = min(best, time.perf_counter() - t0)
    first_page = page(mode, freq, *pages[0]).to_numpy(dtype=np.float64)
    np.savetxt(os.path.join(os.path.dirname(pages_file), name + ".check"), first_page, fmt="%.17g")
    print(f"{name} {best:.6f}")
