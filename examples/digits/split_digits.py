#!/usr/bin/env python3
"""Splits digits.pat once into a training file and a held-out test file; the
build never runs this.

The 1,797 patterns are shuffled with a fixed seed (SEED below); the first
TEST_PATTERNS of the shuffle go to digits-test.pat, the rest to
digits-train.pat. Both files keep the patterns' order and bytes as they
stand in digits.pat, so together they hold exactly its lines.

    python3 split_digits.py
"""
import pathlib
import random
import sys

SEED = 1797
TEST_PATTERNS = 360
HERE = pathlib.Path(__file__).resolve().parent


def main():
    lines = (HERE / "digits.pat").read_text().splitlines(keepends=True)
    if len(lines) != 1797:
        sys.exit("split_digits.py: %d patterns in digits.pat, expected 1797" % len(lines))
    order = list(range(len(lines)))
    random.Random(SEED).shuffle(order)
    test = set(order[:TEST_PATTERNS])
    (HERE / "digits-train.pat").write_text("".join(l for p, l in enumerate(lines) if p not in test))
    (HERE / "digits-test.pat").write_text("".join(l for p, l in enumerate(lines) if p in test))


if __name__ == "__main__":
    main()
