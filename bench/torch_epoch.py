#!/usr/bin/python3
"""The same epoch (batch back-propagation with momentum, float32) in
PyTorch, for comparison only: nothing in the build or tests uses it.

    /usr/bin/python3 bench/torch_epoch.py [THREADS ...]     (default: 1 and all)

Prints per shape and thread count the least seconds per epoch over
repeated timings, and the BLAS PyTorch ran (threadpoolctl).

PyTorch is measured at its best: OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE
(set on some machines for old OpenBLAS builds; they slow a current one)
are removed from its environment before it loads. Its products run in
OpenBLAS, whose threads torch.set_num_threads does not limit, so the
thread count is also set for the BLAS (threadpoolctl) and the one-thread
figure is taken with the process pinned to one processor. With more
threads PyTorch's own (OpenMP, spinning between regions) and OpenBLAS's
take the same processors, and the best split differs by shape: N threads
are tried as N x N, N x 1, 1 x N and N/2 x N/2 (PyTorch's x the BLAS's),
and the least is printed with its split."""
import os, sys, time

if "OPENBLAS_CORETYPE" in os.environ or "OPENBLAS_L2_SIZE" in os.environ:
    env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import torch

try:
    import threadpoolctl
except ImportError:
    threadpoolctl = None

SHAPES = [(64, 32, 10, 1797), (64, 256, 10, 1797), (128, 128, 10, 4096), (1024, 512, 64, 8192)]


def epoch(x, t, w1, b1, w2, b2, d1, db1, d2, db2, eta=1e-5, alpha=0.075):
    h = torch.sigmoid(torch.addmm(b1, x, w1.t()))
    o = torch.sigmoid(torch.addmm(b2, h, w2.t()))
    od = (t - o) * o * (1 - o)
    hd = h * (1 - h) * (od @ w2)
    for w, d, g in ((w2, d2, od.t() @ h), (b2, db2, od.sum(0)), (w1, d1, hd.t() @ x), (b1, db1, hd.sum(0))):
        d.mul_(alpha).add_(g, alpha=eta)
        w.add_(d)


def seconds_per_epoch(shape, threads):
    torch.set_num_threads(threads)
    ni, nh, no, np_ = shape
    g = torch.Generator().manual_seed(7)
    x, t = torch.rand(np_, ni, generator=g), torch.rand(np_, no, generator=g)
    w1 = (torch.rand(nh, ni, generator=g) * 2 - 1) * (2 / ni ** 0.5)
    w2 = (torch.rand(no, nh, generator=g) * 2 - 1) * (2 / nh ** 0.5)
    b1, b2 = torch.zeros(nh), torch.zeros(no)
    state = (x, t, w1, b1, w2, b2, torch.zeros_like(w1), torch.zeros_like(b1), torch.zeros_like(w2),
             torch.zeros_like(b2))
    with torch.no_grad():
        for _ in range(3):
            epoch(*state)
        best = float("inf")
        for _ in range(7):
            n, t0 = 0, time.perf_counter()
            while True:
                epoch(*state)
                n += 1
                el = time.perf_counter() - t0
                if el > 0.2:
                    break
            best = min(best, el / n)
    return best


def pin(cpus):
    """Every thread of this process (the pools' too) onto cpus."""
    for task in os.listdir("/proc/self/task"):
        try:
            os.sched_setaffinity(int(task), cpus)
        except OSError:
            pass


def timed(shape, threads, blas_threads):
    """Least seconds per epoch and the CPU seconds per wall second."""
    limits = threadpoolctl.threadpool_limits(blas_threads, user_api="blas") if threadpoolctl else None
    cpus = os.sched_getaffinity(0)
    if threads == 1 and blas_threads == 1:
        pin({min(cpus)})
    try:
        c0, w0 = time.process_time(), time.perf_counter()
        s = seconds_per_epoch(shape, threads)
        busy = (time.process_time() - c0) / (time.perf_counter() - w0)
    finally:
        pin(cpus)
        if limits:
            limits.unregister()
    return s, busy


def best(shape, n):
    """The least over the splits of n threads: (seconds, cpu/wall, split)."""
    splits = [(1, 1)] if n == 1 else sorted({(n, n), (n, 1), (1, n), (max(1, n // 2), max(1, n // 2))})
    if not threadpoolctl:
        splits = [(n, n)]
    return min(timed(shape, t, b) + ("%dx%d" % (t, b),) for t, b in splits)


def blas_name():
    if not threadpoolctl:
        return "unknown (no threadpoolctl)"
    blas = [i for i in threadpoolctl.threadpool_info() if i.get("user_api") == "blas"]
    return ", ".join("%s %s core %s" % (i.get("internal_api"), i.get("version"), i.get("architecture"))
                     for i in blas) or "none found"


if __name__ == "__main__":
    counts = [int(a) for a in sys.argv[1:]] or [1, os.cpu_count()]
    torch.zeros(2, 2) @ torch.zeros(2, 2)  # loads the BLAS
    print("torch %s; BLAS: %s; load average %s" % (torch.__version__, blas_name(),
                                                  open("/proc/loadavg").read().strip()))
    for s in SHAPES:
        for c in counts:
            sec, busy, split = best(s, c)
            print("%-22s threads %2d  %.4g s/epoch  (cpu/wall %.2f, threads %s)" % ("%d-%d-%dx%d" % s, c, sec, busy,
                                                                                   split))
