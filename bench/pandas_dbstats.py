"""The peer of bench_dbcache's daily statistics: the rows of one sensor read
from the station database with pandas, resampled per day (count, min, max,
mean, std, sum) and written as CSV, as a user would do it instead of kvq
stats --alias. Timed whole, interpreter start-up included, as kvq is.

usage: pandas_dbstats.py sqlite PATH QUERY
       pandas_dbstats.py psql "PSQL ARGS..." QUERY   (rows through COPY)
"""
import io
import shlex
import sqlite3
import subprocess
import sys

import pandas as pd

kind, where, query = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "sqlite":
    with sqlite3.connect(where) as con:
        frame = pd.read_sql(query, con)
else:
    copy = subprocess.run(shlex.split(where) + ["-c", "\\copy (%s) to stdout with csv header" % query],
                          check=True, capture_output=True)
    frame = pd.read_csv(io.BytesIO(copy.stdout))
frame.columns = [c.upper() for c in frame.columns]
series = frame.set_index(pd.to_datetime(frame["TIME_TAG"]))["ED_VALUE"]
result = series.resample("1D").agg(["count", "min", "max", "mean", "std", "sum"])
result.to_csv(sys.stdout)
