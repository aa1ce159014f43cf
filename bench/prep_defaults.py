#!/usr/bin/python3
"""netprep's default training settings on data sets of 100 to 16,000 rows,
against scikit-learn's MLPClassifier on the same splits.

Every data set is written as a CSV file (scikit-learn's bundled sets, and
generated ones), prepared by netprep with its defaults (only -l where the
label is not the last column, and -s for the seed), trained by nettrain
with the command netprep prints, and scored by netscore on the held-out
rows. MLPClassifier (one hidden layer of 100 units, its defaults otherwise,
max_iter 2000) learns from the very train.pat and predicts test.pat. Needs
Debian's python3-sklearn (scripts/install-deps.sh --regenerate).

    bench/prep_defaults.py BUILD_DIR [SEEDS] [JOBS]
e.g. bench/prep_defaults.py build/release 1,2,3 8

Each nettrain runs on one thread (OMP_NUM_THREADS=1), JOBS of them at once,
and so does each MLPClassifier (OPENBLAS_NUM_THREADS=1); nothing here is a
timing. OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are removed before numpy
loads OpenBLAS, as in every script here that runs it.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
    os.environ.pop(name, None)

import csv
import pathlib
import subprocess
import sys
import tempfile
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from sklearn import datasets
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPClassifier

HERE = pathlib.Path(__file__).resolve().parent


def bundled(name):
    d = {"wine": datasets.load_wine, "cancer": datasets.load_breast_cancer,
         "digits": datasets.load_digits}[name]()
    return d.data, [str(d.target_names[t]) for t in d.target], list(d.feature_names)


def generated(kind, n, features=20, classes=4):
    if kind == "moons":
        X, y = datasets.make_moons(n_samples=n, noise=0.2, random_state=n)
    else:
        X, y = datasets.make_classification(n_samples=n, n_features=features, n_informative=min(features // 2, 30),
                                            n_redundant=min(5, features // 4), n_classes=classes,
                                            n_clusters_per_class=2, random_state=n + classes + features)
    return X, ["c%d" % t for t in y], ["f%d" % i for i in range(X.shape[1])]


def subset(X, labels, n):
    idx = np.sort(np.random.RandomState(3).permutation(len(labels))[:n])
    return X[idx], [labels[i] for i in idx]


def write_csv(path, X, labels, names, label_first):
    """The label first with every text cell quoted, as many tools export,
    or last and quoted only where needed."""
    with open(path, "w", newline="") as f:
        if label_first:
            out = csv.writer(f, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")
            out.writerow(["class"] + names)
            for x, c in zip(X, labels):
                out.writerow([c] + ["%.6g" % v for v in x])
        else:
            out = csv.writer(f, lineterminator="\n")
            out.writerow(names + ["class"])
            for x, c in zip(X, labels):
                out.writerow(["%.6g" % v for v in x] + [c])


def data_sets():
    sets = [("iris", None, None)]
    X, y, names = bundled("wine")
    sets.append(("wine", (X, y, names), True))
    X, y, names = bundled("cancer")
    sets.append(("breast cancer", (X, y, names), True))
    X, y, names = bundled("digits")
    for n in (100, 300, 1000):
        sets.append(("digits %d" % n, subset(X, y, n) + (names,), False))
    sets.append(("digits", (X, y, names), False))
    sets.append(("moons 100", generated("moons", 100), False))
    sets.append(("moons 16000", generated("moons", 16000), False))
    sets.append(("gen 1000x20 4", generated("gen", 1000), False))
    sets.append(("gen 16000x20 4", generated("gen", 16000), False))
    sets.append(("gen 1000x200 3", generated("gen", 1000, 200, 3), False))
    sets.append(("gen 4000x500 5", generated("gen", 4000, 500, 5), False))
    sets.append(("gen 16000x64 10", generated("gen", 16000, 64, 10), False))
    return sets


def read_patterns(path, nin):
    rows = np.loadtxt(path, ndmin=2)
    return rows[:, :nin], rows[:, nin:-1].argmax(axis=1)


def one(build, work, name, data, label_first, seed):
    d = pathlib.Path(tempfile.mkdtemp(dir=work))
    if data is None:
        csv_path = HERE.parent / "examples" / "iris" / "iris.csv"
    else:
        csv_path = d / "data.csv"
        write_csv(csv_path, *data, label_first)
    args = [str(build / "prep" / "netprep"), "-s%d" % seed] + (["-l1"] if label_first else [])
    prep = subprocess.run(args + [str(csv_path), str(d / "p")], capture_output=True, text=True, check=True)
    lines = prep.stdout.splitlines()
    train_cmd = lines[-2].split()
    score_cmd = lines[-1].split()
    nin, nout = int(score_cmd[-2]), int(score_cmd[-1])
    run = (d / "p" / "train.run").read_text().split()
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([str(build / "trainer" / "nettrain")] + train_cmd[1:], cwd=d / "p", env=env,
                   capture_output=True, check=True)
    score = subprocess.run([str(build / "trainer" / "netscore")] + score_cmd[1:], cwd=d / "p", capture_output=True,
                           text=True, check=True).stdout.split()
    ours = 100.0 * int(score[2]) / int(score[0])
    iterations = int((d / "p" / "err1.out").read_text().split()[-2])
    Xtr, ytr = read_patterns(d / "p" / "train.pat", nin)
    Xte, yte = read_patterns(d / "p" / "test.pat", nin)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        mlp = MLPClassifier(hidden_layer_sizes=(100,), max_iter=2000, random_state=seed).fit(Xtr, ytr)
    theirs = 100.0 * mlp.score(Xte, yte)
    subprocess.run(["rm", "-rf", str(d)])
    return dict(name=name, seed=seed, rows=int(run[6]) + int(run[18]), nin=nin, nout=nout, nh=int(run[9]),
                limit=int(run[7]), iterations=iterations, ours=ours, theirs=theirs)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    seeds = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1,2,3").split(",")]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    work = tempfile.mkdtemp()
    sets = data_sets()
    with ThreadPoolExecutor(jobs) as ex:
        futures = [(name, ex.submit(one, build, work, name, data, first, seed))
                   for name, data, first in sets for seed in seeds]
        results = [f.result() for _, f in futures]
    print("| data set | rows | network | iterations (limit) | held-out % netprep + nettrain | held-out % MLPClassifier |")
    print("|---|---|---|---|---|---|")
    for name, _, _ in sets:
        rs = [r for r in results if r["name"] == name]
        r0 = rs[0]
        mean = lambda key: sum(r[key] for r in rs) / len(rs)
        print("| %s | %d | %d-%d-%d | %s (%d) | %.1f (%s) | %.1f (%s) |" % (
            name, r0["rows"], r0["nin"], r0["nh"], r0["nout"], "/".join(str(r["iterations"]) for r in rs),
            r0["limit"], mean("ours"), " ".join("%.1f" % r["ours"] for r in rs), mean("theirs"),
            " ".join("%.1f" % r["theirs"] for r in rs)))
    ours = [r["ours"] - r["theirs"] for r in results]
    print("\nnetprep + nettrain minus MLPClassifier, per run: mean %+.2f, worst %+.2f points" % (
        sum(ours) / len(ours), min(ours)))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
