#!/usr/bin/env bash
# Plots the fall of the mean squared error from a nettrain error file.
#   scripts/plot-error.sh ERRORFILE OUTPUT.png [TITLE]
# Needs gnuplot (Debian: apt-get install gnuplot-nox). docs/digits-error.png
# was made with
#   scripts/plot-error.sh build/digits/err1.out docs/digits-error.png \
#     "digits 64-32-10 on 1,437 training patterns, eta 0.002, alpha 0.5"
# after training the digits example in build/digits as README.md shows.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 ERRORFILE OUTPUT.png [TITLE]" >&2
  exit 1
fi
command -v gnuplot >/dev/null || { echo "$0: gnuplot is not installed (apt-get install gnuplot-nox)" >&2; exit 1; }
errors=$1 out=$2 title=${3:-$1}
[ -r "$errors" ] || { echo "$0: can't open file $errors" >&2; exit 1; }

# The error file's logged lines come first; the empty line and the final line
# end it, so the first block (every :::0::0) is the fall of the error.
gnuplot <<GNUPLOT
set terminal pngcairo size 720,420 noenhanced font ",10"
set output "$out"
set title "$title"
set xlabel "iteration"
set ylabel "mean squared error"
set logscale y
set grid
set key off
plot "$errors" every :::0::0 using 1:2 with lines linewidth 2
GNUPLOT
