#!/usr/bin/python3
"""Iterations each weight-change rule needs on the examples' digits run
(examples/digits/digits.run: 64-32-10, 1,437 training and 360 held-out
digits) to reach a held-out score, by default 97.5 %.

    bench/rule_iterations.py BUILD_DIR [TARGET_PERCENT] [STEP] [JOBS]
e.g. bench/rule_iterations.py build/release 97.5 20 8

The run file is changed only in its iteration count, its eta and alpha
(and the rule's option). Every count of iterations is a training of its
own from start.wts (the rules keep state, so a training cannot be cut
into pieces), run with -d0 so that it runs all its iterations; the counts
are the multiples of STEP, and the table gives the first that reaches the
target and the first from which every count up to the largest tried stays
at or above it (the score moves by a digit or two from count to count). Iterations and scores do not depend on the load or the threads.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = pathlib.Path(__file__).resolve().parent
DIGITS = HERE.parent / "examples" / "digits"

# label, nettrain options, eta, alpha, largest count tried
RULES = [
    ("bp (the example's eta 0.002, alpha 0.5)", ["-rbp"], 0.002, 0.5, 4000),
    ("bp, cross-entropy", ["-rbp", "-xce"], 0.002, 0.5, 4000),
    ("adam 0.01, alpha 0.9", ["-radam"], 0.01, 0.9, 1500),
    ("adam 0.01, alpha 0.9, cross-entropy", ["-radam", "-xce"], 0.01, 0.9, 1500),
    ("rprop 0.05", ["-rrprop"], 0.05, 0.0, 1500),
    ("rprop 0.05, cross-entropy", ["-rrprop", "-xce"], 0.05, 0.0, 1500),
]


def score(build, work, options, eta, alpha, iterations):
    d = pathlib.Path(tempfile.mkdtemp(dir=work))
    for f in ("digits-train.pat", "digits-test.pat", "start.wts"):
        os.symlink(DIGITS / f, d / f)
    lines = (DIGITS / "digits.run").read_text().splitlines()
    first = lines[1].split()
    first[6], first[10], first[11] = str(iterations), "%g" % eta, "%g" % alpha
    (d / "t.run").write_text("\n".join([lines[0], " ".join(first)] + lines[2:]) + "\n")
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([str(build / "trainer" / "nettrain")] + options + ["-d0", "-e1000", "t.run"], cwd=d, env=env,
                   capture_output=True, check=True)
    right = 0
    rows = (d / "res2.out").read_text().split("\n")
    targets = [line.split()[64:74] for line in (DIGITS / "digits-test.pat").read_text().splitlines() if line.strip()]
    outputs = [r.split()[1:11] for r in rows if r.strip()]
    for out, target in zip(outputs, targets):
        o = [float(v) for v in out]
        t = [float(v) for v in target]
        right += o.index(max(o)) == t.index(max(t))
    shutil.rmtree(d)
    return 100.0 * right / len(targets)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    target = float(sys.argv[2]) if len(sys.argv) > 2 else 97.5
    step = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    work = tempfile.mkdtemp()
    print("| rule | first multiple of %d iterations at %.1f %% or more | held-out %% there | "
          "first from which it stays there up to the largest count | "
          "best held-out %% up to the largest count (at) |" % (step, target))
    print("|---|---:|---:|---:|---:|")
    with ThreadPoolExecutor(jobs) as ex:
        for label, options, eta, alpha, most in RULES:
            counts = list(range(step, most + 1, step))
            scores = list(ex.map(lambda n: score(build, work, options, eta, alpha, n), counts))
            reached = [(n, s) for n, s in zip(counts, scores) if s >= target]
            best = max(zip(scores, counts), key=lambda sc: (sc[0], -sc[1]))
            first = "%d | %.2f" % reached[0] if reached else "not within %d | -" % most
            stays = [n for i, n in enumerate(counts) if all(s >= target for s in scores[i:])]
            stays_text = str(stays[0]) if stays else "-"
            print("| %s | %s | %s | %.2f (%d) |" % (label, first, stays_text, best[0], best[1]), flush=True)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
