#!/usr/bin/python3
"""netprep --regression's defaults on numeric data sets, against
scikit-learn's MLPRegressor on the same splits.

Every data set is written as a CSV file (the diabetes example as shipped,
and generated ones), prepared by netprep --regression with its defaults (-s
for the seed), trained by nettrain with the command netprep prints, and
scored on the held-out rows: R² from netscore. The variants change one
setting at a time in the prepared directory: the learning rate in
train.run (times 0.5 or 2), the iterations, the range the targets are
scaled into (the pattern files' targets mapped linearly from 0.1..0.9 into
another; R² does not change under such a map, so all are comparable), and
nettrain's -rrprop and -radam with their own eta. MLPRegressor (one hidden layer of 100 units, its
defaults otherwise, max_iter 2000) learns from the very train.pat, its
targets standardized, and predicts test.pat. Needs Debian's python3-sklearn.

    bench/regression_defaults.py BUILD_DIR [SEEDS] [JOBS]
e.g. bench/regression_defaults.py build/release 1,2,3 4

Each nettrain runs on one thread (OMP_NUM_THREADS=1), JOBS of them at once,
and so does each MLPRegressor (OPENBLAS_NUM_THREADS=1); nothing here is a
timing.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
    os.environ.pop(name, None)

import csv
import pathlib
import shutil
import subprocess
import sys
import tempfile
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from sklearn import datasets
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPRegressor

HERE = pathlib.Path(__file__).resolve().parent

VARIANTS = ["default", "eta x0.5", "eta x2", "eta x4", "iterations x0.3", "iterations x3", "range 0.2..0.8",
            "range 0..1", "-rrprop eta =0.01", "-radam eta =0.001"]


def generated(kind, n, seed):
    if kind == "friedman1":
        X, y = datasets.make_friedman1(n_samples=n, noise=1.0, random_state=seed)
    elif kind == "friedman2":
        X, y = datasets.make_friedman2(n_samples=n, noise=10.0, random_state=seed)
    elif kind == "friedman3":
        X, y = datasets.make_friedman3(n_samples=n, noise=0.1, random_state=seed)
    else:
        X, y = datasets.make_regression(n_samples=n, n_features=20, n_informative=10, noise=10.0,
                                        random_state=seed)
    return X, y


def write_csv(path, X, y):
    with open(path, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["x%d" % i for i in range(X.shape[1])] + ["y"])
        for x, t in zip(X, y):
            out.writerow(["%.6g" % v for v in x] + ["%.6g" % t])


def data_sets():
    return [("diabetes", None), ("friedman1 500", ("friedman1", 500)), ("friedman1 5000", ("friedman1", 5000)),
            ("friedman2 1000", ("friedman2", 1000)), ("friedman3 1000", ("friedman3", 1000)),
            ("linear 1000x20", ("linear", 1000))]


def r_squared(y, p):
    return 1.0 - float(np.sum((y - p) ** 2)) / float(np.sum((y - np.mean(y)) ** 2))


def remap(path, nin, low, high):
    rows = np.loadtxt(path, ndmin=2)
    rows[:, nin:-1] = low + (rows[:, nin:-1] - 0.1) / 0.8 * (high - low)
    with open(path, "w") as f:
        for r in rows:
            f.write(" ".join("%g" % v for v in r[:-1]) + " %d\n" % r[-1])


def train(build, d, variant, train_cmd, nin):
    """One variant in a copy of the prepared directory d; its held-out R²."""
    v = d.parent / ("v%d" % VARIANTS.index(variant))
    shutil.copytree(d, v)
    run = (v / "train.run").read_text().split("\n")
    first = run[1].split()
    args = list(train_cmd[1:])
    words = variant.split()
    if words[0].startswith("-r"):
        args = [words.pop(0)] + args
    for word, what in zip(words[::2], words[1::2]):
        if word == "eta":
            first[10] = what[1:] if what[0] == "=" else "%g" % (float(first[10]) * float(what[1:]))
        elif word == "iterations":
            first[6] = str(min(32767, round(float(what[1:]) * int(first[6]))))
    if variant.startswith("range"):
        low, high = (float(x) for x in variant.split()[1].split(".."))
        for part in ("train.pat", "test.pat"):
            remap(v / part, nin, low, high)
    run[1] = " ".join(first)
    (v / "train.run").write_text("\n".join(run))
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([str(build / "trainer" / "nettrain")] + args, cwd=v, env=env, capture_output=True, check=True)
    test = np.loadtxt(v / "test.pat", ndmin=2)
    out = np.loadtxt(v / "res2.out", ndmin=2)
    return r_squared(test[:, nin], out[:, 1])


def one(build, work, name, data, seed):
    d = pathlib.Path(tempfile.mkdtemp(dir=work))
    if data is None:
        csv_path = HERE.parent / "examples" / "diabetes" / "diabetes.csv"
    else:
        csv_path = d / "data.csv"
        write_csv(csv_path, *generated(*data, seed))
    args = [str(build / "prep" / "netprep"), "--regression", "-s%d" % seed]
    prep = subprocess.run(args + [str(csv_path), str(d / "p")], capture_output=True, text=True, check=True)
    lines = prep.stdout.splitlines()
    train_cmd = lines[-2].split()
    score_cmd = lines[-1].split()
    nin = int(score_cmd[-2])
    run = (d / "p" / "train.run").read_text().split()
    results = {v: train(build, d / "p", v, train_cmd, nin) for v in VARIANTS}
    # netscore's figure for the default, which must be the same R².
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([str(build / "trainer" / "nettrain")] + train_cmd[1:], cwd=d / "p", env=env,
                   capture_output=True, check=True)
    score = subprocess.run([str(build / "trainer" / "netscore")] + score_cmd[1:], cwd=d / "p",
                           capture_output=True, text=True, check=True).stdout.splitlines()
    netscore_r2 = float(score[2].split()[-1])
    train_rows = np.loadtxt(d / "p" / "train.pat", ndmin=2)
    test_rows = np.loadtxt(d / "p" / "test.pat", ndmin=2)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        mlp = MLPRegressor(hidden_layer_sizes=(100,), max_iter=2000, random_state=seed)
        # The targets standardized by the training rows' mean and
        # deviation, as MLPRegressor's identity output prefers; R² is the
        # same in any linear units.
        mean, deviation = np.mean(train_rows[:, nin]), np.std(train_rows[:, nin])
        mlp.fit(train_rows[:, :nin], (train_rows[:, nin] - mean) / deviation)
    theirs = r_squared(test_rows[:, nin], mean + deviation * mlp.predict(test_rows[:, :nin]))
    shutil.rmtree(d)
    return dict(name=name, seed=seed, rows=int(run[6]) + int(run[18]), nin=nin, nh=int(run[9]), limit=int(run[7]),
                eta=run[11], ours=results, netscore=netscore_r2, theirs=theirs)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    seeds = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1,2,3").split(",")]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    work = tempfile.mkdtemp()
    sets = data_sets()
    with ThreadPoolExecutor(jobs) as ex:
        futures = [ex.submit(one, build, work, name, data, seed) for name, data in sets for seed in seeds]
        results = [f.result() for f in futures]
    print("| data set | rows | network | eta | " + " | ".join("R² " + v for v in VARIANTS) + " | R² MLPRegressor |")
    print("|---|---|---|---|" + "---|" * (len(VARIANTS) + 1))
    for name, _ in sets:
        rs = [r for r in results if r["name"] == name]
        r0 = rs[0]
        cells = ["%.3f" % (sum(r["ours"][v] for r in rs) / len(rs)) for v in VARIANTS]
        print("| %s | %d | %d-%d-1 | %s | %s | %.3f (%s) |" % (
            name, r0["rows"], r0["nin"], r0["nh"], r0["eta"], " | ".join(cells),
            sum(r["theirs"] for r in rs) / len(rs), " ".join("%.3f" % r["theirs"] for r in rs)))
    print("\nper run, the default (seeds %s): %s" % (",".join(map(str, seeds)), "; ".join(
        "%s %s" % (name, " ".join("%.3f" % r["ours"]["default"] for r in results if r["name"] == name))
        for name, _ in sets)))
    worst = max(abs(r["netscore"] - r["ours"]["default"]) for r in results)
    print("netscore's R² against the one worked out here: at most %.4f apart" % worst)
    for v in VARIANTS:
        diff = [r["ours"][v] - r["theirs"] for r in results]
        print("%s minus MLPRegressor, per run: mean %+.3f, worst %+.3f" % (v, sum(diff) / len(diff), min(diff)))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
