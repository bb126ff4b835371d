"""The peer of bench_graph: the same graphs drawn with numpy and matplotlib (Agg).

usage: matplotlib_graph.py DATAFILE DATA_OFFSET SENSORS START_UNIX_SECONDS INTERVAL_SECONDS
                           DATABASE STATION SENSOR[,SENSOR...] FROM_TEXT TO_TEXT OUTDIR

From the data file: the records after the header and sensor table (DATA_OFFSET
bytes) read with numpy.fromfile as float32 (the missing-value pattern is a NaN,
which breaks the line as the graph does), one line per sensor on one axis,
and on one axis per sensor (stacked, sharing the time axis); from the station
database: each sensor's KV_DATA1 rows of the range through the sqlite3 module
and numpy.fromiter. Each figure is 1000 x 600 pixels with a legend and a
date-time axis and is saved as a PNG. Then the single-axis figure is redrawn
after zooming into the middle half of the time range and panning.

Prints one line per figure, "NAME SECONDS": reading, plotting and saving
(interpreter start-up and imports excluded); "redraw" is the time of one
set_xlim + canvas.draw.
"""
import itertools
import sqlite3
import sys
import time

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
import matplotlib.dates as mdates

(datafile, offset, sensors, start, interval, database, station, names, t_from, t_to, outdir) = sys.argv[1:12]
offset, sensors, start, interval = int(offset), int(sensors), int(start), int(interval)
names = names.split(",")
REDRAW_ROUNDS = 4


def new_figure(rows):
    fig = Figure(figsize=(10, 6), dpi=100)
    FigureCanvasAgg(fig)
    axes = fig.subplots(rows, 1, sharex=True, squeeze=False)[:, 0]
    return fig, axes


def finish(fig, axes, lines, path):
    axes[-1].xaxis.set_major_formatter(mdates.DateFormatter("%m/%d/%y %H:%M:%S"))
    for label in axes[-1].get_xticklabels():
        label.set_rotation(90)
    # a fixed place: "best" would weigh every point against the legend
    fig.legend(lines, [line.get_label() for line in lines], loc="upper center", ncol=4, frameon=False)
    fig.savefig(path, dpi=100)


def draw(times, columns, labels, multi, path):
    fig, axes = new_figure(len(columns) if multi else 1)
    lines = []
    for k, (t, v) in enumerate(zip(times, columns)):
        ax = axes[k] if multi else axes[0]
        lines += ax.plot(t, v, linewidth=1, label=labels[k])
    finish(fig, axes, lines, path)
    return fig, axes


def from_file(multi, path):
    values = np.fromfile(datafile, dtype="<f4", offset=offset).reshape(-1, sensors)
    days = start / 86400.0 + np.arange(values.shape[0]) * (interval / 86400.0)
    labels = [f"S{k}" for k in range(sensors)]
    return draw([days] * sensors, [values[:, k] for k in range(sensors)], labels, multi, path)


def from_database(path):
    con = sqlite3.connect(database)
    times, columns = [], []
    t0 = time.perf_counter()
    for name in names:
        cursor = con.execute(
            "SELECT (julianday(TIME_TAG) - 2440587.5), ED_VALUE FROM KV_DATA1 WHERE (STATION_ID=?) AND "
            "(SENSORNAME=?) AND (? <= TIME_TAG) AND (TIME_TAG <= ?) ORDER BY TIME_TAG",
            (station, name, t_from, t_to),
        )
        pairs = np.fromiter(itertools.chain.from_iterable(cursor), dtype=np.float64).reshape(-1, 2)
        times.append(pairs[:, 0])
        columns.append(pairs[:, 1])
    draw(times, columns, [f"{station}.{n}" for n in names], False, path)
    elapsed = time.perf_counter() - t0
    con.close()
    return elapsed, sum(len(c) for c in columns)


def timed(f, *args):
    t0 = time.perf_counter()
    result = f(*args)
    return time.perf_counter() - t0, result


# one untimed drawing first, as the C++ side has: fonts, caches and the
# allocator are warm for both
from_file(False, f"{outdir}/peer-warm.png")
single, (fig, axes) = timed(from_file, False, f"{outdir}/peer-single.png")
multi, _ = timed(from_file, True, f"{outdir}/peer-multi.png")
db, points = from_database(f"{outdir}/peer-db.png")

# zoom into the middle half, then pan by an eighth of the range each time
lo, hi = axes[0].get_xlim()
span = hi - lo
t0 = time.perf_counter()
for r in range(REDRAW_ROUNDS):
    axes[0].set_xlim(lo + span / 4, hi - span / 4)
    fig.canvas.draw()
    axes[0].set_xlim(lo + span / 4 + span / 8, hi - span / 4 + span / 8)
    fig.canvas.draw()
redraw = (time.perf_counter() - t0) / (2 * REDRAW_ROUNDS)

print(f"single {single:.6f}")
print(f"multi {multi:.6f}")
print(f"database {db:.6f}")
print(f"points {points}")
print(f"redraw {redraw:.6f}")
