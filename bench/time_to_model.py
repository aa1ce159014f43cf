#!/usr/bin/python3
"""Time to a good model: held-out accuracy against wall time for nettrain's
rules, beside scikit-learn's MLPClassifier (its defaults), a full-batch
Adam loop in PyTorch on the same network, and the C library for small
networks' own iRprop- (bench/fann_rprop, built where libfann-dev is
installed). Needs Debian's python3-sklearn and python3-torch
(scripts/install-deps.sh --bench).

    /usr/bin/python3 bench/time_to_model.py BUILD_DIR [SET ...]
e.g. /usr/bin/python3 bench/time_to_model.py build/release digits "breast cancer"

Every data set is prepared by netprep with seed 1 and its defaults (the
harder generated table with -h64), so every method learns from the same
train.pat and is scored on the same test.pat, largest output against
largest target. nettrain is timed as a user runs it: the whole process
(reading the files, training, the test run, writing), with -d0 so that it
runs all its iterations; each count of iterations is a run of its own. The
peers are timed at their best: only their training loops, on tensors and
arrays already made. One thread: OMP_NUM_THREADS=1 for nettrain, and the
peers' own thread counts and OpenBLAS's set to 1 (threadpoolctl) with the
process pinned to one processor; all threads: every processor (the peers
only with PEER_THREADS=1,N). Run it on
an idle machine; it prints the load average before and after.
"""
import os
import sys

if "OPENBLAS_CORETYPE" in os.environ or "OPENBLAS_L2_SIZE" in os.environ:
    env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import pathlib
import subprocess
import tempfile
import time
import warnings

import numpy as np
import threadpoolctl
import torch
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPClassifier

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import prep_defaults  # noqa: E402

NPROC = os.cpu_count()
# The peers' thread counts: one by default, their best on these small
# networks (PyTorch's full-batch loop on the digits took 179 s for 3,000
# epochs on 15 threads against 1.0 s on one); PEER_THREADS=1,15 for both.
PEER_THREADS = [int(t) for t in os.environ.get("PEER_THREADS", "1").split(",")]

# name in prep_defaults.data_sets(), extra netprep options, iteration counts
SETS = {
    "digits": ([], [100, 300, 600, 1000, 3000]),
    "breast cancer": ([], [100, 300, 1000, 3000]),
    "gen 16000x20 4": ([], [300, 1000, 3000]),
    "gen 16000x64 10": (["-h64"], [300, 1000, 2000]),
}

# label, nettrain options, eta (None: netprep's), alpha (None: netprep's)
RULES = [
    ("bp (netprep's eta for bp)", ["-rbp"], None, None),
    ("adam ce 0.003 (netprep's default)", ["-radam", "-xce"], 0.003, 0.9),
    ("adam mse 0.01", ["-radam", "-xmse"], 0.01, 0.9),
    ("adam ce 0.01", ["-radam", "-xce"], 0.01, 0.9),
    ("rprop ce 0.05", ["-rrprop", "-xce"], 0.05, 0.0),
]


def read_patterns(path, nin, nout):
    rows = np.loadtxt(path, ndmin=2, dtype=np.float32)
    return rows[:, :nin], rows[:, nin:nin + nout]


def accuracy(outputs, targets):
    return 100.0 * float((outputs.argmax(axis=1) == targets.argmax(axis=1)).mean())


def prepare(build, work, name, extra):
    for set_name, data, label_first in prep_defaults.data_sets():
        if set_name == name:
            break
    else:
        raise SystemExit("no data set %r" % name)
    d = pathlib.Path(tempfile.mkdtemp(dir=work))
    csv_path = d / "data.csv"
    prep_defaults.write_csv(csv_path, *data, label_first)
    # bp's own eta in the run file, for the rule that keeps it.
    args = [str(build / "prep" / "netprep"), "-s1", "--rule=bp"] + extra + (["-l1"] if label_first else [])
    out = subprocess.run(args + [str(csv_path), str(d / "p")], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    score = lines[-1].split()
    run = (d / "p" / "train.run").read_text().split()
    return d / "p", lines[-2].split(), int(score[-2]), int(run[9]), int(score[-1]), run


def nettrain_point(build, p, run, options, eta, alpha, iterations, threads):
    r = list(run)
    r[7] = str(iterations)
    if eta is not None:
        r[11] = "%g" % eta
    if alpha is not None:
        r[12] = "%g" % alpha
    (p / "t.run").write_text("2\n" + " ".join(r[1:13]) + "\n" + " ".join(r[13:25]) + "\n")
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    cmd = [str(build / "trainer" / "nettrain")] + options + ["-d0", "-e1000", "t.run"]
    if threads == 1:
        cmd = ["taskset", "-c", "0"] + cmd
    start = time.monotonic()
    subprocess.run(cmd, cwd=p, env=env, capture_output=True, check=True)
    seconds = time.monotonic() - start
    out = np.loadtxt(p / "res2.out", ndmin=2)
    nout = out.shape[1] - 2
    _, targets = read_patterns(p / "test.pat", int(r[20]), nout)
    return seconds, accuracy(out[:, 1:1 + nout], targets)


def torch_points(xtr, ttr, xte, tte, nh, loss, lr, counts, threads):
    torch.set_num_threads(threads)
    g = torch.Generator().manual_seed(1)
    ni, no = xtr.shape[1], ttr.shape[1]
    l1, l2 = torch.nn.Linear(ni, nh), torch.nn.Linear(nh, no)
    for layer, fan in ((l1, ni), (l2, nh)):
        bound = 1.0 / (fan + 1) ** 0.5
        with torch.no_grad():
            layer.weight.uniform_(-bound, bound, generator=g)
            layer.bias.uniform_(-bound, bound, generator=g)
    params = list(l1.parameters()) + list(l2.parameters())
    opt = torch.optim.Adam(params, lr=lr, betas=(0.9, 0.999), eps=1e-8)
    x, t = torch.from_numpy(xtr), torch.from_numpy(ttr)
    xt = torch.from_numpy(xte)
    points, done, seconds = [], 0, 0.0
    for target in counts:
        start = time.perf_counter()
        for _ in range(target - done):
            opt.zero_grad()
            y = torch.sigmoid(l2(torch.sigmoid(l1(x))))
            # Summed over patterns, as nettrain's gradients are; Adam does
            # not see the scale.
            err = ((y - t) ** 2).sum() / 2 if loss == "mse" else torch.nn.functional.binary_cross_entropy(
                y, t, reduction="sum")
            err.backward()
            opt.step()
        seconds += time.perf_counter() - start
        done = target
        with torch.no_grad():
            out = torch.sigmoid(l2(torch.sigmoid(l1(xt)))).numpy()
        points.append((target, seconds, accuracy(out, tte)))
    return points


def mlp_point(xtr, ttr, xte, tte):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        start = time.perf_counter()
        mlp = MLPClassifier(random_state=1).fit(xtr, ttr.argmax(axis=1))
        seconds = time.perf_counter() - start
    return mlp.n_iter_, seconds, 100.0 * mlp.score(xte, tte.argmax(axis=1))


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    names = sys.argv[2:] or list(SETS)
    print("load before: %s" % open("/proc/loadavg").read().strip())
    print("OpenBLAS core: %s" % ", ".join(i.get("architecture", "?") for i in threadpoolctl.threadpool_info()
                                          if i.get("internal_api") == "openblas"))
    work = tempfile.mkdtemp()
    for name in names:
        extra, counts = SETS[name]
        p, _, nin, nh, nout, run = prepare(build, work, name, extra)
        xtr, ttr = read_patterns(p / "train.pat", nin, nout)
        xte, tte = read_patterns(p / "test.pat", nin, nout)
        print("\n### %s: %d-%d-%d, %d training and %d held-out rows\n" % (name, nin, nh, nout, len(xtr), len(xte)))
        print("| method | threads | iterations | seconds | held-out % |")
        print("|---|---:|---:|---:|---:|")
        for threads in (1, NPROC):
            for label, options, eta, alpha in RULES:
                for n in counts:
                    s, a = nettrain_point(build, p, run, options, eta, alpha, n, threads)
                    print("| nettrain %s | %d | %d | %.3f | %.2f |" % (label, threads, n, s, a), flush=True)
        for threads in PEER_THREADS:
            if threads == 1:
                os.sched_setaffinity(0, {0})
            with threadpoolctl.threadpool_limits(threads):
                for loss in ("mse", "ce"):
                    for n, s, a in torch_points(xtr, ttr, xte, tte, nh, loss, 0.01, counts, threads):
                        print("| PyTorch full-batch Adam %s 0.01 | %d | %d | %.3f | %.2f |" % (loss, threads, n, s, a),
                              flush=True)
                n, s, a = mlp_point(xtr, ttr, xte, tte)
                print("| MLPClassifier defaults (100 hidden) | %d | %d | %.3f | %.2f |" % (threads, n, s, a), flush=True)
            os.sched_setaffinity(0, set(range(NPROC)))
        fann = build / "bench" / "fann_rprop"
        if fann.exists():
            out = subprocess.run(["taskset", "-c", "0", str(fann), str(p / "train.pat"), str(p / "test.pat"),
                                  str(nin), str(nh), str(nout), ",".join(map(str, counts))],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                n, s, a, _ = line.split()
                print("| libfann iRprop- | 1 | %s | %.3f | %.2f |" % (n, float(s), float(a)), flush=True)
    print("\nload after: %s" % open("/proc/loadavg").read().strip())
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
