#!/usr/bin/env python3
"""Makes the digits example's files once; the build never runs this.

digits.pat: the 1,797 8 x 8 handwritten digits from the copy that Debian's
python3-sklearn ships (sklearn/datasets/data/digits.csv.gz), one pattern a
line: 64 inputs (pixel / 16, so 0 to 1), 10 targets (1 for the digit's
output, 0 for the others) and the digit as the tag.

start.wts: the start weights of a 64-32-10 network, uniform in -0.05..0.05
from a fixed seed, in the layout nettrain writes.

After a new digits.pat, split_digits.py makes the training and test files
again.

    python3 make_digits.py [path/to/digits.csv.gz]
"""
import csv
import gzip
import pathlib
import random
import subprocess
import sys

NINPUTS, NHIDDEN, NOUTPUTS = 64, 32, 10
SEED = 1797
SPREAD = 0.05
HERE = pathlib.Path(__file__).resolve().parent


def find_data():
    listing = subprocess.run(["dpkg", "-L", "python3-sklearn"], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines():
        if line.endswith("sklearn/datasets/data/digits.csv.gz"):
            return line
    sys.exit("make_digits.py: digits.csv.gz not found in python3-sklearn (apt-get install python3-sklearn)")


def number(x):
    return "%g" % x


def write_patterns(source):
    lines = []
    with gzip.open(source, "rt") as f:
        for row in csv.reader(f):
            pixels = [int(v) for v in row[:NINPUTS]]
            digit = int(row[NINPUTS])
            if len(row) != NINPUTS + 1 or not 0 <= digit <= 9 or any(not 0 <= p <= 16 for p in pixels):
                sys.exit("make_digits.py: unexpected row in %s" % source)
            targets = ["1" if k == digit else "0" for k in range(NOUTPUTS)]
            lines.append(" ".join([number(p / 16) for p in pixels] + targets + [str(digit)]))
    if len(lines) != 1797:
        sys.exit("make_digits.py: %d patterns, expected 1797" % len(lines))
    (HERE / "digits.pat").write_text("\n".join(lines) + "\n")


def write_weights():
    rng = random.Random(SEED)
    out = []
    # nettrain's layout: a line feed after every eighth value of a hidden row,
    # and after every value of output rows 7, 15, ...
    for _ in range(NHIDDEN):
        for i in range(NINPUTS + 1):
            out.append(number(rng.uniform(-SPREAD, SPREAD)) + ("\n" if i % 8 == 7 else " "))
    for k in range(NOUTPUTS):
        for _ in range(NHIDDEN + 1):
            out.append(number(rng.uniform(-SPREAD, SPREAD)) + ("\n" if k % 8 == 7 else " "))
    (HERE / "start.wts").write_text("".join(out))


if __name__ == "__main__":
    write_patterns(sys.argv[1] if len(sys.argv) > 1 else find_data())
    write_weights()
