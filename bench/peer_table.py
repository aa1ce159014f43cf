#!/usr/bin/env python3
"""The fast epoch against its peers, in rounds that take turns: per round
epoch_bench (the fast epoch and OpenBLAS doing the five products alone,
their repetitions interleaved at random in one process, so that a slow
stretch of the machine falls on both alike; optionally an older epoch_bench
for the fast epoch before) and then bench/torch_epoch.py (PyTorch), at one
thread and at all threads. Prints per shape the least and the median over
all repetitions of all rounds, and the load average at the start of each
round.

    bench/peer_table.py [--rounds 3] [--threads 1,15] [--before EPOCH_BENCH] EPOCH_BENCH

The peers run at their best: OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are
removed from every command's environment, the OpenBLAS core is printed,
and PyTorch's one-thread figure is pinned to one processor with its BLAS
limited to one thread (torch_epoch.py)."""
import argparse, json, os, re, statistics, subprocess, sys, tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--threads", default="1,%d" % os.cpu_count())
ap.add_argument("--reps", type=int, default=9)
ap.add_argument("--before", default="")
ap.add_argument("--no-torch", action="store_true")
ap.add_argument("epoch_bench")
a = ap.parse_args()

here = os.path.dirname(os.path.abspath(__file__))
env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
env["EPOCH_BENCH_THREADS"] = a.threads
threads = [int(t) for t in a.threads.split(",")]
SHAPES = ["64-32-10x1797", "64-256-10x1797", "128-128-10x4096", "1024-512-64x8192"]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
values = {}  # (what, shape, threads) -> [seconds per round]
loads, cores = [], set()


def epoch_bench(binary, name, pattern):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % a.reps,
                              "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_out=" + out.name, "--benchmark_out_format=json"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        data = json.load(open(out.name))
    cores.update(re.findall(r"^OpenBLAS core: ([^;]*);", run.stdout, re.M))
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        times.setdefault(b["run_name"].replace("/real_time", ""), []).append(b["real_time"] * scale[b["time_unit"]])
    for key, ts in times.items():
        m = re.match(r"(fast|products)/([^/]+)/(?:[^/]+/)?threads:(\d+)$", key)
        if not m or m.group(2) not in SHAPES:
            continue
        what = name if m.group(1) == "fast" else "products"
        k = (what, m.group(2), int(m.group(3)))
        if what == "products":  # the five summed, this round: repetition by repetition, in order of time
            partial.setdefault(k, []).append(sorted(ts))
        else:
            values.setdefault(k, []).extend(ts)


for r in range(a.rounds):
    loads.append(open("/proc/loadavg").read().split()[0])
    partial = {}
    epoch_bench(a.epoch_bench, "nettrain", "^(fast|products)/(64|128|1024)")
    if a.before:
        epoch_bench(a.before, "before", "^fast/(64|128|1024)")
    for k, sorted_times in partial.items():
        if len(sorted_times) == 5:  # the q-th least of each summed: least with least, median with median
            values.setdefault(k, []).extend(sum(t[q] for t in sorted_times) for q in range(len(sorted_times[0])))
    if not a.no_torch:
        run = subprocess.run(["/usr/bin/python3", os.path.join(here, "torch_epoch.py")] + [str(t) for t in threads],
                             env=env, stdout=subprocess.PIPE, text=True, check=True)
        for line in run.stdout.splitlines():
            m = re.match(r"(\S+)\s+threads\s+(\d+)\s+(\S+) s/epoch", line)
            if m:
                values.setdefault(("pytorch", m.group(1), int(m.group(2))), []).append(float(m.group(3)))
            elif line.startswith("torch "):
                cores.update(re.findall(r"core (\w+)", line))
    print("round %d done, load average at its start %s" % (r + 1, loads[-1]), file=sys.stderr)


def cell(what, shape, t):
    v = values.get((what, shape, t))
    return (min(v), statistics.median(v)) if v else None


def fmt(x):
    return "-" if x is None else ("%.3g ms" % (x * 1e3) if x >= 1e-3 else "%.3g us" % (x * 1e6))


print("OpenBLAS core: %s; %d rounds, load average at the rounds' starts: %s" % (", ".join(sorted(cores)) or "-",
                                                                              a.rounds, " ".join(loads)))
print("seconds per epoch, least (median) over all repetitions of the rounds")
cols = [("products", "OpenBLAS products alone"), ("pytorch", "PyTorch"), ("nettrain", "nettrain")]
if a.before:
    cols.append(("before", "before"))
for t in threads:
    print("\n%d thread%s:" % (t, "" if t == 1 else "s"))
    print("| shape | " + " | ".join(h for _, h in cols) + " | nettrain / products speed | nettrain / PyTorch speed |")
    print("|---|" + "---:|" * (len(cols) + 2))
    for s in SHAPES:
        cells = [cell(w, s, t) for w, _ in cols]
        row = ["%s (%s)" % (fmt(c[0]), fmt(c[1])) if c else "-" for c in cells]
        nt, pr, pt = cell("nettrain", s, t), cell("products", s, t), cell("pytorch", s, t)
        ratio = lambda peer: "%.0f%% (%.0f%%)" % (100 * peer[0] / nt[0], 100 * peer[1] / nt[1]) if peer and nt else "-"
        print("| %s | %s | %s | %s |" % (s, " | ".join(row), ratio(pr), ratio(pt)))
