#!/usr/bin/env python3
"""Makes the iris example's iris.csv once; the build never runs this.

iris.csv: the 150 iris flowers from the copy that Debian's python3-sklearn
ships (sklearn/datasets/data/iris.csv), as a CSV file of one's own would
be: a header row naming the columns, four measurements in centimetres and
the species by name in the last column. The copy there begins with a row
of counts and class names instead of a header and numbers the species
0, 1, 2 in that order; the measurements are taken as they stand.

    python3 make_iris.py [path/to/iris.csv]
"""
import csv
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
COLUMNS = ["sepal length (cm)", "sepal width (cm)", "petal length (cm)", "petal width (cm)", "species"]


def find_data():
    listing = subprocess.run(["dpkg", "-L", "python3-sklearn"], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines():
        if line.endswith("sklearn/datasets/data/iris.csv"):
            return line
    sys.exit("make_iris.py: iris.csv not found in python3-sklearn (apt-get install python3-sklearn)")


def main(source):
    with open(source, newline="") as f:
        rows = list(csv.reader(f))
    head, body = rows[0], rows[1:]
    if head[:2] != ["150", "4"] or len(body) != 150:
        sys.exit("make_iris.py: unexpected layout of %s" % source)
    species = head[2:]
    with open(HERE / "iris.csv", "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(COLUMNS)
        for row in body:
            if len(row) != 5:
                sys.exit("make_iris.py: unexpected row %r in %s" % (row, source))
            out.writerow(row[:4] + [species[int(row[4])]])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else find_data())
