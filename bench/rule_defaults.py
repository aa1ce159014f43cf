#!/usr/bin/python3
"""The weight-change rules and errors of nettrain on the data sets of
prep_defaults.py: which rule, error and eta netprep should write.

Every data set is prepared by netprep with its defaults (hidden units,
iteration limit, error goal, start weights, split), then trained by
nettrain once per candidate (rule, error, eta, alpha), each with netprep's
goal and iteration limit, and scored on the held-out rows by netscore.
Needs Debian's python3-sklearn for the data sets.

    bench/rule_defaults.py BUILD_DIR [SEEDS] [JOBS]
e.g. bench/rule_defaults.py build/release 1,2,3 8

Each nettrain runs on one thread (OMP_NUM_THREADS=1), JOBS at once. The
table gives held-out accuracy and iterations, which do not depend on the
load; the seconds are each run's own wall time and mean something only on
an idle machine with JOBS at most the idle cores.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import prep_defaults  # noqa: E402  (the data sets and their CSV form)

# (label, rule, error, eta or None for netprep's, alpha or None for netprep's)
CANDIDATES = [
    ("bp mse", "bp", "mse", None, None),
    ("bp ce", "bp", "ce", None, None),
    ("adam mse 0.001", "adam", "mse", 0.001, 0.9),
    ("adam mse 0.01", "adam", "mse", 0.01, 0.9),
    ("adam ce 0.001", "adam", "ce", 0.001, 0.9),
    ("adam ce 0.002", "adam", "ce", 0.002, 0.9),
    ("adam ce 0.003", "adam", "ce", 0.003, 0.9),
    ("adam ce 0.005", "adam", "ce", 0.005, 0.9),
    ("adam ce 0.01", "adam", "ce", 0.01, 0.9),
    ("rprop mse 0.05", "rprop", "mse", 0.05, 0.0),
    ("rprop ce 0.05", "rprop", "ce", 0.05, 0.0),
    ("rprop ce 0.01", "rprop", "ce", 0.01, 0.0),
]


def prepare(build, work, data, label_first, seed):
    d = pathlib.Path(tempfile.mkdtemp(dir=work))
    if data is None:
        csv_path = prep_defaults.HERE.parent / "examples" / "iris" / "iris.csv"
    else:
        csv_path = d / "data.csv"
        prep_defaults.write_csv(csv_path, *data, label_first)
    args = [str(build / "prep" / "netprep"), "-s%d" % seed] + (["-l1"] if label_first else [])
    prep = subprocess.run(args + [str(csv_path), str(d / "p")], capture_output=True, text=True, check=True)
    lines = prep.stdout.splitlines()
    return d / "p", lines[-2].split(), lines[-1].split()


def train(build, p, train_cmd, score_cmd, candidate, tag):
    label, rule, error, eta, alpha = candidate
    run = (p / "train.run").read_text().split()
    # The run count, then run 1 (its items 11 and 12 eta and alpha) and the
    # test run, which keeps 0 0.
    if eta is not None:
        run[11] = "%g" % eta
    if alpha is not None:
        run[12] = "%g" % alpha
    names = ["res1.out", "err1.out", run[3], run[4], "t%s.wts" % tag]
    first = names + run[6:13]
    second = ["res2.out", "err2.out", run[15], "t%s.wts" % tag, "u%s.wts" % tag] + run[18:25]
    (p / ("r%s.run" % tag)).write_text("2\n" + " ".join(first) + "\n" + " ".join(second) + "\n")
    opts = [a for a in train_cmd[1:-1]]
    env = dict(os.environ, OMP_NUM_THREADS="1")
    start = time.monotonic()
    subprocess.run([str(build / "trainer" / "nettrain"), "-r" + rule, "-x" + error] + opts + ["r%s.run" % tag],
                   cwd=p, env=env, capture_output=True, check=True)
    seconds = time.monotonic() - start
    score = subprocess.run([str(build / "trainer" / "netscore")] + score_cmd[1:], cwd=p, capture_output=True,
                           text=True, check=True).stdout.split()
    return dict(label=label, accuracy=100.0 * int(score[2]) / int(score[0]),
                iterations=int((p / "err1.out").read_text().split()[-2]), seconds=seconds)


def one(build, work, name, data, label_first, seed):
    p, train_cmd, score_cmd = prepare(build, work, data, label_first, seed)
    out = []
    for i, c in enumerate(CANDIDATES):
        r = train(build, p, train_cmd, score_cmd, c, str(i))
        r.update(name=name, seed=seed)
        out.append(r)
    subprocess.run(["rm", "-rf", str(p.parent)])
    return out


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    seeds = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1,2,3").split(",")]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    work = tempfile.mkdtemp()
    sets = prep_defaults.data_sets()
    with ThreadPoolExecutor(jobs) as ex:
        futures = [ex.submit(one, build, work, name, data, first, seed)
                   for name, data, first in sets for seed in seeds]
        results = [r for f in futures for r in f.result()]
    labels = [c[0] for c in CANDIDATES]
    print("Held-out accuracy %, mean over seeds " + ",".join(map(str, seeds)) +
          " (iterations used, mean; seconds per run, mean, one thread):\n")
    print("| data set | " + " | ".join(labels) + " |")
    print("|---|" + "---:|" * len(labels))
    best_of = {}
    for name, _, _ in sets:
        cells = []
        for label in labels:
            rs = [r for r in results if r["name"] == name and r["label"] == label]
            mean = lambda key: sum(r[key] for r in rs) / len(rs)
            cells.append("%.1f (%d; %.2f s)" % (mean("accuracy"), mean("iterations"), mean("seconds")))
            best_of[(name, label)] = mean("accuracy")
        print("| %s | %s |" % (name, " | ".join(cells)))
    print("\n| candidate | mean shortfall | worst shortfall | total seconds |")
    print("|---|---:|---:|---:|")
    for label in labels:
        short = [max(best_of[(n, l)] for l in labels) - best_of[(n, label)] for n, _, _ in sets]
        seconds = sum(r["seconds"] for r in results if r["label"] == label)
        print("| %s | %.2f | %.2f | %.1f |" % (label, sum(short) / len(short), max(short), seconds))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
