#!/usr/bin/python3
"""The same epoch (batch back-propagation with momentum, float32) in
PyTorch, for comparison only: nothing in the build or tests uses it.

    /usr/bin/python3 bench/torch_epoch.py [THREADS ...]     (default: 1 and all)

Prints per shape and thread count the least seconds per epoch over
repeated timings. PyTorch runs some of its work on other threads even at
set_num_threads(1) (user time twice the wall time on four free cores): for
a one-thread figure pin it to one core, `taskset -c 0 ... torch_epoch.py 1`."""
import os, sys, time
import torch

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


if __name__ == "__main__":
    counts = [int(a) for a in sys.argv[1:]] or [1, os.cpu_count()]
    print("torch %s; load average %s" % (torch.__version__, open("/proc/loadavg").read().strip()))
    for s in SHAPES:
        for c in counts:
            print("%-22s threads %2d  %.4g s/epoch" % ("%d-%d-%dx%d" % s, c, seconds_per_epoch(s, c)))
