#!/usr/bin/python3
"""The sweeps that chose netprep's default training settings (hidden units,
eta, alpha, iterations, error goal, start weight range), with scikit-learn's
bundled and generated data sets split by scikit-learn's stratified
train_test_split, scaled by the training part's range as netprep scales,
start weights uniform from Python's random, trained by nettrain on one
thread and scored by netscore. Needs python3-sklearn.

    bench/default_sweeps.py BUILD_DIR 'GRID' > runs.jsonl
    bench/default_sweeps.py --table runs.jsonl [KEYS] [VALUE]

GRID is a JSON object of parameter lists, every combination run (JOBS at
once, 8 by default), e.g.
    '{"name": ["iris", "digits", "synth16000_4"], "c": [10, 20, 40], "alpha": [0.9],
      "iters": ["rule"], "goal": ["rel2"], "erule": ["in"], "hidden": ["sqrt16"], "seed": [1, 2]}'
Names: iris, wine, cancer, digits[N], synthN_K (20 features, K classes),
wideN_F_K, moonsN. erule: the eta rule's divisor besides the patterns (N: 1,
sqrtin: sqrt(I + 1), in: I + 1, maxinh: max(I, H) + 1). hidden: sqrt, sqrt8,
sqrt16, 2sqrt, mean8 or a number. iters: a number or "rule" (netprep's).
goal: a number or rel05, rel1, rel2, rel4, rel8 (that fraction of
(K - 1) / K^2). The table gives the mean over seeds of VALUE (acc: held-out
accuracy) per data set and KEYS (default c,alpha), with each column's worst
and mean shortfall from the best column of each data set.
"""
import itertools
import json
import math
import os
import random
import subprocess
import sys
import tempfile
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from sklearn import datasets
from sklearn.model_selection import train_test_split

NETTRAIN = NETSCORE = WORK = None


def load(name):
    if name == "iris": d = datasets.load_iris(); return d.data, d.target
    if name == "wine": d = datasets.load_wine(); return d.data, d.target
    if name == "cancer": d = datasets.load_breast_cancer(); return d.data, d.target
    if name.startswith("digits"):
        d = datasets.load_digits(); X, y = d.data, d.target
        n = int(name[6:]) if len(name) > 6 else len(y)
        if n < len(y):
            idx = np.random.RandomState(3).permutation(len(y))[:n]; idx.sort(); X, y = X[idx], y[idx]
        return X, y
    if name.startswith("synth"):  # synthN_K
        n, k = map(int, name[5:].split("_"))
        X, y = datasets.make_classification(n_samples=n, n_features=20, n_informative=8, n_redundant=4,
                                            n_classes=k, n_clusters_per_class=2, class_sep=1.0, random_state=n + k)
        return X, y
    if name.startswith("wide"):  # wideN_F_K
        n, nf, k = map(int, name[4:].split("_"))
        X, y = datasets.make_classification(n_samples=n, n_features=nf, n_informative=min(nf // 2, 30), n_redundant=5,
                                            n_classes=k, n_clusters_per_class=2, class_sep=1.5, random_state=n + k + nf)
        return X, y
    if name.startswith("moons"):
        n = int(name[5:]); X, y = datasets.make_moons(n_samples=n, noise=0.2, random_state=n); return X, y
    raise SystemExit(name)

def g(x): return "%g" % x

def prepare(name, d, seed=1):
    X, y = load(name)
    classes = sorted(set(y.tolist()))
    Xtr, Xte, ytr, yte, itr, ite = train_test_split(X, y, np.arange(len(y)), test_size=0.2, stratify=y, random_state=seed)
    lo, hi = Xtr.min(0), Xtr.max(0)
    span = np.where(hi > lo, hi - lo, 1)
    def scale(A):
        S = (A - lo) / span
        S = np.clip(S, 0, 1)
        S[:, hi == lo] = 0.5
        return S
    for fn, A, yy, ii in (("train.pat", scale(Xtr), ytr, itr), ("test.pat", scale(Xte), yte, ite)):
        with open(os.path.join(d, fn), "w") as f:
            for a, c, i in zip(A, yy, ii):
                f.write(" ".join([g(v) for v in a] + ["1" if k == classes.index(c) else "0" for k in range(len(classes))] + [str(i + 2)]) + "\n")
    return X.shape[1], len(classes), len(ytr), len(yte)

def weights(d, nin, nh, nout, rule, seed):
    r = random.Random(seed)
    out = []
    for fan, units in ((nin + 1, nh), (nh + 1, nout)):
        R = rule(fan)
        for _ in range(units):
            out.append(" ".join(g(r.uniform(-R, R)) for _ in range(fan)))
    with open(os.path.join(d, "start.wts"), "w") as f:
        f.write("\n".join(out) + "\n")

def run(name, c, alpha, iters, goal, hidden=None, rrule="fan", seed=1, eta_fixed=None, erule="N"):
    """One training: eta = c / (training patterns x F(erule)), held-out and training accuracy."""
    d = tempfile.mkdtemp(dir=WORK)
    nin, nout, ntr, nte = prepare(name, d, seed)
    hr = hidden or "sqrt"
    nh = {"sqrt": max(2, round(math.sqrt(nin * nout))), "sqrt8": max(8, round(math.sqrt(nin * nout))),
          "2sqrt": max(4, round(2 * math.sqrt(nin * nout))), "mean8": max(8, round((nin + nout) / 2)),
          "sqrt16": max(16, round(math.sqrt(nin * nout)))}[hr] if isinstance(hr, str) else hr
    rule = {"fan": lambda f: 1 / math.sqrt(f), "0.05": lambda f: 0.05, "half": lambda f: 0.5 / math.sqrt(f),
            "2fan": lambda f: 2 / math.sqrt(f)}[rrule]
    weights(d, nin, nh, nout, rule, seed)
    F = {"N": 1, "sqrtin": math.sqrt(nin + 1), "in": nin + 1, "sqrtinh": math.sqrt(nin + nh + 2), "inh": (nin+nh+2)/10, "maxinh": max(nin, nh) + 1}[erule]
    eta = eta_fixed if eta_fixed is not None else c / (ntr * F)
    if iters == "rule":
        W = ntr * (nh * (nin + 1) + nout * (nh + 1))
        iters = max(1000, min(10000, int(1e12 / W) // 100 * 100))
    with open(os.path.join(d, "t.run"), "w") as f:
        f.write("2\nres1.out err1.out train.pat start.wts t1.wts %d %d %d %d %d %g %g\n" % (ntr, iters, nin, nh, nout, eta, alpha))
        f.write("res2.out err2.out test.pat t1.wts t2.wts %d 1 %d %d %d 0 0\n" % (nte, nin, nh, nout))
    gv = {"rel1": 0.01 * (nout - 1) / nout ** 2, "rel2": 0.02 * (nout - 1) / nout ** 2, "rel05": 0.005 * (nout - 1) / nout ** 2, "rel4": 0.04 * (nout - 1) / nout ** 2, "rel8": 0.08 * (nout - 1) / nout ** 2}.get(goal, goal)
    p = subprocess.run([NETTRAIN, "-e10", "-d%g" % gv, "t.run"], cwd=d, capture_output=True, text=True,
                       env=dict(os.environ, OMP_NUM_THREADS="1"))
    last = open(os.path.join(d, "err1.out")).read().split()
    it, err = int(last[-2]), float(last[-1])
    s = subprocess.run([NETSCORE, "res2.out", "test.pat", str(nin), str(nout)], cwd=d, capture_output=True, text=True)
    acc = float(s.stdout.split("(")[1].split()[0])
    s1 = subprocess.run([NETSCORE, "res1.out", "train.pat", str(nin), str(nout)], cwd=d, capture_output=True, text=True)
    tracc = float(s1.stdout.split("(")[1].split()[0])
    subprocess.run(["rm", "-rf", d])
    return dict(hidden=hidden, erule=erule, eta=eta, name=name, c=c, alpha=alpha, iters=iters, goal=goal, nh=nh, rrule=rrule, seed=seed, it=it, err=err, acc=acc, tracc=tracc, ntr=ntr)


def table(path, keys, value):
    rows = [json.loads(line) for line in open(path)]
    cols = sorted(set(tuple(r[k] for k in keys) for r in rows), key=str)
    names = list(dict.fromkeys(r["name"] for r in rows))
    agg = defaultdict(list)
    for r in rows:
        agg[(r["name"],) + tuple(r[k] for k in keys)].append(r[value])
    print("%-16s" % "set", " ".join("%10s" % "/".join(map(str, c)) for c in cols))
    shortfall = defaultdict(list)
    for n in names:
        means = {c: sum(agg[(n,) + c]) / len(agg[(n,) + c]) for c in cols if agg[(n,) + c]}
        best = max(means.values())
        for c in means:
            shortfall[c].append(best - means[c])
        print("%-16s" % n, " ".join("%10.4g" % means[c] if c in means else "%10s" % "-" for c in cols))
    if value == "acc":
        print("%-16s" % "worst shortfall", " ".join("%10.4g" % max(shortfall[c]) for c in cols))
        print("%-16s" % "mean shortfall", " ".join("%10.4g" % (sum(shortfall[c]) / len(shortfall[c])) for c in cols))


def main():
    global NETTRAIN, NETSCORE, WORK
    if sys.argv[1] == "--table":
        table(sys.argv[2], (sys.argv[3] if len(sys.argv) > 3 else "c,alpha").split(","),
              sys.argv[4] if len(sys.argv) > 4 else "acc")
        return
    build = os.path.abspath(sys.argv[1])
    NETTRAIN = os.path.join(build, "trainer", "nettrain")
    NETSCORE = os.path.join(build, "trainer", "netscore")
    WORK = tempfile.mkdtemp()
    grid = json.loads(sys.argv[2])
    keys = list(grid)
    combos = [dict(zip(keys, v)) for v in itertools.product(*[grid[k] for k in keys])]
    with ThreadPoolExecutor(int(os.environ.get("JOBS", "8"))) as ex:
        for r in ex.map(lambda kw: run(**kw), combos):
            print(json.dumps(r), flush=True)
    subprocess.run(["rm", "-rf", WORK])


if __name__ == "__main__":
    main()
