#!/bin/sh
# The before/after tables of the fast epoch, to re-run on an idle machine:
#
#     bench/before_after.sh BEFORE_BIN_DIR AFTER_BUILD_DIR
#
# BEFORE_BIN_DIR holds an older nettrain and epoch_bench; AFTER_BUILD_DIR is
# a release build directory (build/release). Prints the load average
# beside every part; figures are the least of repeated runs.
#
# The peers run at their best: min_table.py and torch_epoch.py remove
# OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE from their environment and print
# the OpenBLAS core they ran.
set -eu
before=$(realpath "$1")
after=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
all=$(nproc)
echo "== epoch_bench, seconds per epoch (least of 5 rounds of 2, the binaries taking turns), load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/min_table.py" --reps 2 --rounds 5 --threads "1,$all" before="$before/epoch_bench" after="$after/bench/epoch_bench"
echo "== whole nettrain processes (bench/whole_process.sh)"
for shape in "64 32 10 1797" "64 256 10 1797" "128 128 10 4096" "1024 512 64 8192"; do
    for threads in 1 "$all"; do
        iterations="10 210"
        [ "$shape" = "1024 512 64 8192" ] && iterations="2 22"
        # shellcheck disable=SC2086
        echo "before $(OMP_NUM_THREADS=$threads "$here/whole_process.sh" "$before/nettrain" $shape $iterations 3)"
        # shellcheck disable=SC2086
        echo "after  $(OMP_NUM_THREADS=$threads "$here/whole_process.sh" "$after/trainer/nettrain" $shape $iterations 3)"
    done
done
echo "== many runs at once (bench/sweep.sh): $all digits runs, then one alone"
for bin in "$before/nettrain" "$after/trainer/nettrain"; do
    "$here/sweep.sh" "$bin" "$all"
    "$here/sweep.sh" "$bin" "$all" OMP_NUM_THREADS=1
    "$here/sweep.sh" "$bin" 1
    "$here/sweep.sh" "$bin" 1 OMP_NUM_THREADS=1
done
if /usr/bin/python3 -c "import torch" 2>/dev/null; then
    echo "== PyTorch (its one-thread figure pinned to one processor, BLAS threads limited)"
    /usr/bin/python3 "$here/torch_epoch.py" 1 "$all"
fi
