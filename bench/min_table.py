#!/usr/bin/env python3
"""Runs epoch_bench binaries and prints, per benchmark, the minimum seconds
per epoch over repeated runs, side by side.

    bench/min_table.py [--filter REGEX] [--reps N] [--rounds R] [--threads 1,15] NAME=BINARY ...

With R rounds the binaries take turns R times (N repetitions each turn), so
that a minute when the machine is slow falls on all of them alike.

OPENBLAS_CORETYPE is passed through (set it where OpenBLAS does not know the
processor: its fallback kernels make a poor yardstick)."""
import argparse, json, os, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--filter", default="^(fast|sgemm)/")
ap.add_argument("--reps", type=int, default=7)
ap.add_argument("--min-time", default="0.1")
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--threads", default="")
ap.add_argument("binaries", nargs="+")
a = ap.parse_args()

columns, rows = [], {}
for pair in a.binaries * a.rounds:
    name, binary = pair.split("=", 1)
    if name not in columns:
        columns.append(name)
    env = dict(os.environ)
    if a.threads:
        env["EPOCH_BENCH_THREADS"] = a.threads
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_filter=" + a.filter, "--benchmark_repetitions=%d" % a.reps,
                        "--benchmark_min_time=" + a.min_time, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], env=env, stdout=subprocess.DEVNULL, check=True)
        data = json.load(open(out.name))
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        key = b["run_name"].replace("/real_time", "")
        t = b["real_time"] * scale[b["time_unit"]]
        rows.setdefault(key, {})
        rows[key][name] = min(t, rows[key].get(name, float("inf")))

print("%-40s" % "benchmark (min s/epoch)" + "".join("%14s" % c for c in columns))
for key in sorted(rows, key=lambda k: (k.split("/")[1:], k)):
    print("%-40s" % key + "".join("%14.4g" % rows[key].get(c, float("nan")) for c in columns))
