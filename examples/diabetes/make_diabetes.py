#!/usr/bin/env python3
"""Makes the diabetes example's diabetes.csv once; the build never runs this.

diabetes.csv: the 442 diabetes patients from the copy that Debian's
python3-sklearn ships (sklearn/datasets/data/diabetes_data_raw.csv.gz,
ten blank-separated measurements a line, and diabetes_target.csv.gz, the
disease progression a line), as a CSV file of one's own would be: a header
row naming the columns, the ten measurements as they stand and the
progression, a whole number, in the last column.

    python3 make_diabetes.py [path/to/sklearn/datasets/data]
"""
import csv
import gzip
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
COLUMNS = ["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5", "s6", "progression"]


def find_data():
    listing = subprocess.run(["dpkg", "-L", "python3-sklearn"], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines():
        if line.endswith("sklearn/datasets/data/diabetes_data_raw.csv.gz"):
            return pathlib.Path(line).parent
    sys.exit("make_diabetes.py: the diabetes data are not in python3-sklearn (apt-get install python3-sklearn)")


def main(source):
    with gzip.open(source / "diabetes_data_raw.csv.gz", "rt") as f:
        rows = [line.split() for line in f if line.strip()]
    with gzip.open(source / "diabetes_target.csv.gz", "rt") as f:
        targets = [float(line) for line in f if line.strip()]
    if len(rows) != 442 or len(targets) != 442 or any(len(r) != 10 for r in rows):
        sys.exit("make_diabetes.py: unexpected layout in %s" % source)
    with open(HERE / "diabetes.csv", "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(COLUMNS)
        for row, y in zip(rows, targets):
            if y != int(y):
                sys.exit("make_diabetes.py: a progression that is not a whole number: %r" % y)
            out.writerow(row + [str(int(y))])


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else find_data())
