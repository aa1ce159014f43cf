#!/usr/bin/env python3
"""Runs epoch_bench binaries and prints, per benchmark, the least seconds
per epoch over repeated runs, side by side.

    bench/min_table.py [--filter REGEX] [--reps N] [--rounds R] [--threads 1,15] NAME=BINARY ...

With R rounds the binaries take turns R times (N repetitions each turn), so
that a minute when the machine is slow falls on all of them alike.

The yardstick is OpenBLAS at its best: OPENBLAS_CORETYPE and
OPENBLAS_L2_SIZE are removed from the benchmarks' environment (they pick
kernels and cache sizes for old OpenBLAS builds and slow a current one),
and the core OpenBLAS ran is printed. "products/SHAPE/threads:N" is the sum
of the five products each timed alone (the least time of each)."""
import argparse, json, os, re, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--filter", default="^(fast|sgemm|products)/")
ap.add_argument("--reps", type=int, default=7)
ap.add_argument("--min-time", default="0.1")
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--threads", default="")
ap.add_argument("binaries", nargs="+")
a = ap.parse_args()

env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
if a.threads:
    env["EPOCH_BENCH_THREADS"] = a.threads
columns, rows, cores = [], {}, set()
for pair in a.binaries * a.rounds:
    name, binary = pair.split("=", 1)
    if name not in columns:
        columns.append(name)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run = subprocess.run([binary, "--benchmark_filter=" + a.filter, "--benchmark_repetitions=%d" % a.reps,
                              "--benchmark_min_time=" + a.min_time, "--benchmark_out=" + out.name,
                              "--benchmark_out_format=json"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             check=True)
        data = json.load(open(out.name))
    cores.update(re.findall(r"^OpenBLAS core: ([^;]*);", run.stdout, re.M))
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        key = b["run_name"].replace("/real_time", "")
        t = b["real_time"] * scale[b["time_unit"]]
        rows.setdefault(key, {})
        rows[key][name] = min(t, rows[key].get(name, float("inf")))

# The products alone: per shape and thread count the sum of the five.
PRODUCTS = 5
sums = {}
for key, by_binary in rows.items():
    m = re.match(r"products/([^/]+)/[^/]+/(threads:\d+)$", key)
    if m:
        s = sums.setdefault("products/%s/%s" % m.groups(), {})
        for name, t in by_binary.items():
            total, count = s.get(name, (0.0, 0))
            s[name] = (total + t, count + 1)
for key, by_binary in sums.items():
    rows[key] = {name: total for name, (total, count) in by_binary.items() if count == PRODUCTS}
rows = {k: v for k, v in rows.items() if not re.match(r"products/[^/]+/[^/]+/threads:", k)}

print("OpenBLAS core: %s; load average now %s" % (", ".join(sorted(cores)) or "-",
                                                  open("/proc/loadavg").read().split()[0]))
print("%-40s" % "benchmark (min s/epoch)" + "".join("%14s" % c for c in columns))
for key in sorted(rows, key=lambda k: (k.split("/")[1:], k)):
    print("%-40s" % key + "".join("%14.4g" % rows[key].get(c, float("nan")) for c in columns))
