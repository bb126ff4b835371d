"""The peer of bench_export: the graph's export written with pandas and ElementTree.

usage: python_export.py DATAFILE DATA_OFFSET START_UNIX_SECONDS INTERVAL_SECONDS OUTDIR STATION SENSOR...

The records after the header and sensor table (DATA_OFFSET bytes) are read
once with numpy.fromfile as float32 into one table of the points, series
after series: time, STATION.SENSOR, value (a missing value, a NaN, is no
point). Then, each timed:

- log: the table written with DataFrame.to_csv as "MM/DD/YYYY HH:MM:SS,
  STATION.SENSOR,value" lines ended by CR LF (OUTDIR/peer.log);
- xml: the document built with xml.etree.ElementTree from the table (the
  texts made with numpy: times as "YYYY-MM-DD HH:MM:SS", values in their
  shortest float32 form) and written after the declaration and comment
  (OUTDIR/peer.xml): KV_DATA, a DATA element a point with STATION_ID,
  SENSORNAME, TIME_TAG, SOURCE " " and VALUE.

Prints "log SECONDS" and "xml SECONDS" (the best of their runs; interpreter
start-up, imports and the one read excluded), "xml_runs N", and
"xml_peak_mb MB": the resident memory the first XML run needed beyond what
the table held before it.
"""
import os
import sys
import time
import xml.etree.ElementTree as ET

import numpy as np
import pandas as pd

datafile, offset, start, interval, outdir, station = sys.argv[1:7]
sensors = sys.argv[7:]
offset, start, interval = int(offset), int(start), int(interval)
LOG_RUNS = 3
XML_RUNS = 2

values = np.fromfile(datafile, dtype="<f4", offset=offset).reshape(-1, len(sensors))
times = pd.date_range(pd.Timestamp(start, unit="s"), periods=values.shape[0], freq=pd.Timedelta(seconds=interval))
parts = []
for k, sensor in enumerate(sensors):
    column = values[:, k]
    present = ~np.isnan(column)
    parts.append(pd.DataFrame({"time": times[present], "name": f"{station}.{sensor}", "value": column[present]}))
table = pd.concat(parts, ignore_index=True)


def status_kb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return -1


def write_log(path):
    table.to_csv(path, header=False, index=False, lineterminator="\r\n", date_format="%m/%d/%Y %H:%M:%S")


def write_xml(path):
    stamps = np.datetime_as_string(table["time"].to_numpy(), unit="s")
    time_texts = [s.replace("T", " ") for s in stamps.tolist()]
    value_texts = table["value"].to_numpy().astype(str).tolist()
    names = table["name"].tolist()
    root = ET.Element("KV_DATA")
    sub = ET.SubElement
    for name, stamp, value in zip(names, time_texts, value_texts):
        st, _, sensor = name.partition(".")
        data = sub(root, "DATA")
        sub(data, "STATION_ID").text = st
        sub(data, "SENSORNAME").text = sensor
        sub(data, "TIME_TAG").text = stamp
        sub(data, "SOURCE").text = " "
        sub(data, "VALUE").text = value
    with open(path, "wb") as f:
        f.write(b'<?xml version="1.0"?>\n<!--Exported data from KVQuillon-->\n')
        ET.ElementTree(root).write(f, encoding="utf-8", xml_declaration=False)
        f.write(b"\n")


def best(runs, job, path):
    result = 1e30
    for _ in range(runs):
        t0 = time.perf_counter()
        job(path)
        result = min(result, time.perf_counter() - t0)
    return result


log_seconds = best(LOG_RUNS, write_log, os.path.join(outdir, "peer.log"))
before = status_kb("VmRSS:")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
xml_seconds = best(1, write_xml, os.path.join(outdir, "peer.xml"))
peak_mb = (status_kb("VmHWM:") - before) / 1024.0
xml_seconds = min(xml_seconds, best(XML_RUNS - 1, write_xml, os.path.join(outdir, "peer.xml")))
print(f"log {log_seconds:.6f}")
print(f"xml {xml_seconds:.6f}")
print(f"xml_runs {XML_RUNS}")
print(f"xml_peak_mb {peak_mb:.1f}")
