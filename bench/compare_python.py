#!/usr/bin/python3
"""Times numpy, pandas and scipy on the data that bench/ builds (the same
LCG), beside the module called through the Python host (the zolides package
of BUILD_DIR) in the same process, runs the module's own benchmarks for the
same cases, and prints how many times faster the module is.

    bench/compare_python.py [BUILD_DIR]     (default: build/native)

HDIR against numpy.einsum("ij,ik->ijk"), DESIGN against
pandas.get_dummies(dtype=float) (of a numpy array, a pandas Series, a
categorical, and labelled as a DataFrame), BLOCK against
scipy.linalg.block_diag.
Every timed call makes a fresh result, on both sides; the two are called in
turn and the medians compared. Then the cost of a tiny call, and what the
page faults of a fresh 128 MB result cost.
Needs Debian's python3-numpy, python3-pandas and python3-scipy
(scripts/install-deps.sh). numpy is best measured with OPENBLAS_CORETYPE and
OPENBLAS_L2_SIZE unset.
"""
import ctypes
import mmap
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import scipy.linalg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ratios import medians  # noqa: E402

BUILD_DIR = sys.argv[1] if len(sys.argv) > 1 else "build/native"
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
import zolides  # noqa: E402

A = np.uint64(6364136223846793005)
C = np.uint64(1442695040888963407)


def lcg(seed, count):
    """The bench's generator: 64-bit LCG, the top 31 bits of each state.

    Built by doubling: with the states of steps 1..m known, steps m+1..2m are
    the m-step map x -> a_m x + c_m applied to them (arithmetic mod 2^64)."""
    with np.errstate(over="ignore"):
        states = np.array([np.uint64(seed) * A + C], dtype=np.uint64)
        a_m, c_m = A, C  # the map of len(states) steps
        while len(states) < count:
            states = np.concatenate([states, states * a_m + c_m])
            a_m, c_m = a_m * a_m, a_m * c_m + c_m
    return states[:count] >> np.uint64(33)


def level_values(count, levels, seed):
    return (lcg(seed, count) % np.uint64(levels)).astype(np.float64) * 1.5 - 7


def alternate(theirs, ours, repeats=9):
    """Median ms of each, called in turn; each call's result is dropped
    before the next call, as a fresh result."""
    t_theirs, t_ours = [], []
    for _ in range(repeats):
        for fn, times in ((theirs, t_theirs), (ours, t_ours)):
            t0 = time.perf_counter()
            fn()  # the result goes at once
            times.append(time.perf_counter() - t0)
    return statistics.median(t_theirs) * 1e3, statistics.median(t_ours) * 1e3


def compared(theirs, ours):
    """Peer ms, host ms, and host ms when the host keeps no released block
    (every large result on fresh pages)."""
    peer, host = alternate(theirs, ours)
    zolides._zolides._set_kept_result_bytes(0)
    try:
        _, fresh = alternate(theirs, ours)
    finally:
        zolides._zolides._set_kept_result_bytes(KEPT_BYTES)
    return peer, host, fresh


KEPT_BYTES = 512 << 20  # the host's bound


HDIR_SHAPES = [("10000x40x40", 10000, 40, 40), ("100000x10x10", 100000, 10, 10),
               ("1000x10x10", 1000, 10, 10), ("1e6x1x16", 1000000, 1, 16),
               ("1e6x16x1", 1000000, 16, 1), ("16e6x1x1", 16000000, 1, 1)]


def python_cases():
    """(label, bench case, peer ms, Python host ms, the same on fresh pages,
    goal) for every case."""
    for name, n, p, q in HDIR_SHAPES:
        # The bench's values; numpy gets them in its own row-major order.
        a = np.ascontiguousarray(level_values(n * p, 1000, 1).reshape(p, n).T)
        b = np.ascontiguousarray(level_values(n * q, 1000, 2).reshape(q, n).T)
        yield (f"HDIR {name}", f"hdir/{name}",
               *compared(lambda: np.einsum("ij,ik->ijk", a, b).reshape(n, p * q),
                          lambda: zolides.hdir(a, b)),
               2 if name == "10000x40x40" else None)
    n = 1000000
    numeric = level_values(n, 16, 5)
    numeric_series = pd.Series(numeric)
    labels = [f"lvl{c:02d}" for c in lcg(6, n) % np.uint64(16)]
    yield ("DESIGN numeric 1e6 x 16", "design/numeric/1e6x16",
           *compared(lambda: pd.get_dummies(numeric_series, dtype=float),
                      lambda: zolides.design(numeric)), 4)
    # The same column from pandas: a Series (its array, where it lies), a
    # categorical (one pass over its codes) and a labelled result.
    yield ("DESIGN numeric Series 1e6 x 16", "design/numeric/1e6x16",
           *compared(lambda: pd.get_dummies(numeric_series, dtype=float),
                      lambda: zolides.design(numeric_series)), 4)
    categorical = numeric_series.astype("category")
    yield ("DESIGN categorical 1e6 x 16", "design/numeric/1e6x16",
           *compared(lambda: pd.get_dummies(categorical, dtype=float),
                      lambda: zolides.design(categorical)), 4)
    yield ("DESIGN as_frame=True 1e6 x 16", "design/numeric/1e6x16",
           *compared(lambda: pd.get_dummies(numeric_series, dtype=float),
                      lambda: zolides.design(numeric_series, as_frame=True)), 4)
    character = pd.Series(labels)
    text = np.array(labels, dtype="S8")
    yield ("DESIGN char8 1e6 x 16", "design/char8/1e6x16",
           *compared(lambda: pd.get_dummies(character, dtype=float),
                      lambda: zolides.design(text)), None)
    blocks = [level_values(300 * 300, 1000, 10 + m).reshape(300, 300) for m in range(15)]
    yield ("BLOCK 15 x 300x300", "block/15x300x300",
           *compared(lambda: scipy.linalg.block_diag(*blocks),
                      lambda: zolides.block(*blocks)), 3)


def per_call_us(fn, calls=20000, repeats=7):
    for _ in range(calls):  # warm: the first loops of a process run slower
        fn()
    runs = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        runs.append((time.perf_counter() - t0) / calls)
    return statistics.median(runs) * 1e6


def tiny_calls():
    """What a call on 1 x 1 costs, and the Python-side pieces of it."""
    x = np.ones((1, 1))
    series = pd.Series([1.0])
    rows = [
        ("design(1 x 1)", lambda: zolides.design(x)),
        ("designf(1 x 1), no result", lambda: zolides.designf(x)),
        ("hdir(1 x 1, 1 x 1)", lambda: zolides.hdir(x, x)),
        ("block(1 x 1)", lambda: zolides.block(x)),
        ("design([1.0]), from a list", lambda: zolides.design([1.0])),
        ("design(s), s a float64 Series of 1", lambda: zolides.design(series)),
        ("design(x, levels=True)", lambda: zolides.design(x, levels=True)),
        ("for comparison: numpy.asarray(x)", lambda: np.asarray(x)),
        ("for comparison: numpy.empty((1, 1))", lambda: np.empty((1, 1))),
        ("for comparison: x + x", lambda: x + x),
    ]
    for label, fn in rows:
        yield label, per_call_us(fn)


# ---------------------------------------------------------------- page faults

SIZE = 128 << 20
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                      ctypes.c_int, ctypes.c_long]
libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
libc.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
libc.memset.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_size_t]
MADV_HUGEPAGE, MADV_NOHUGEPAGE = 14, 15


def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def timed(fn, repeats=9):
    """Median ms and page faults of a call."""
    times, counts = [], []
    for _ in range(repeats):
        f0, t0 = faults(), time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
        counts.append(faults() - f0)
    return statistics.median(times) * 1e3, int(statistics.median(counts))


def fresh_fill(advice):
    def fn():
        p = libc.mmap(None, SIZE, mmap.PROT_READ | mmap.PROT_WRITE,
                      mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
        if advice is not None:
            libc.madvise(p, SIZE, advice)
        libc.memset(p, 1, SIZE)
        libc.munmap(p, SIZE)
    return fn


def page_fault_rows():
    touched = libc.mmap(None, SIZE, mmap.PROT_READ | mmap.PROT_WRITE,
                        mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    libc.memset(touched, 0, SIZE)
    yield "memset of 128 MB, pages already there", timed(lambda: libc.memset(touched, 1, SIZE))
    libc.munmap(touched, SIZE)
    yield "memset of 128 MB, fresh 4 KiB pages", timed(fresh_fill(MADV_NOHUGEPAGE))
    yield "memset of 128 MB, fresh huge pages", timed(fresh_fill(MADV_HUGEPAGE))
    yield "memset of 128 MB, fresh pages, no advice", timed(fresh_fill(None))
    a = np.ascontiguousarray(level_values(10000 * 40, 1000, 1).reshape(40, 10000).T)
    b = np.ascontiguousarray(level_values(10000 * 40, 1000, 2).reshape(40, 10000).T)
    yield "HDIR 10000x40x40, released block kept", timed(lambda: zolides.hdir(a, b))
    zolides._zolides._set_kept_result_bytes(0)
    try:
        yield "HDIR 10000x40x40, fresh huge pages", timed(lambda: zolides.hdir(a, b))
    finally:
        zolides._zolides._set_kept_result_bytes(KEPT_BYTES)


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "--no-huge-pages":
        # this process only: THP off, so that fresh pages come 4 KiB at a time
        PR_SET_THP_DISABLE = 41
        libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0)
        rows = dict(page_fault_rows())
        print(*rows["HDIR 10000x40x40, fresh huge pages"])  # 4 KiB here
        return
    theirs = list(python_cases())
    pattern = "|".join(f"^{key}/manual_time$" for _, key, *_ in theirs)
    module = medians(BUILD_DIR, pattern, "5")
    print(f"{'case':31} {'module ms':>10} {'host ms':>8} {'fresh ms':>9} {'python ms':>10}"
          f" {'x faster':>9} {'fresh':>6} {'goal':>5}")
    for label, key, python_ms, host_ms, fresh_ms, goal in theirs:
        print(f"{label:31} {module[key][0]:10.2f} {host_ms:8.2f} {fresh_ms:9.2f} {python_ms:10.2f}"
              f" {python_ms / host_ms:9.1f} {python_ms / fresh_ms:6.1f}"
              f" {'' if goal is None else f'>= {goal}':>5}")
    print("\n(module: the module's own benchmark into a reused result; host: the Python"
          " host, a fresh result each call; fresh: the same when the host keeps no"
          " released block; x faster: python / host, python / fresh)\n")
    print(f"{'tiny call':40} {'us':>6}")
    for label, us in tiny_calls():
        print(f"{label:40} {us:6.2f}")
    print(f"\n{'a 128 MB result':40} {'ms':>6} {'faults':>7}")
    for label, (ms, count) in page_fault_rows():
        print(f"{label:40} {ms:6.1f} {count:7d}")
    plain = subprocess.run([sys.executable, __file__, BUILD_DIR, "--no-huge-pages"],
                           check=True, capture_output=True, text=True).stdout.split()
    print(f"{'HDIR 10000x40x40, fresh 4 KiB pages':40} {float(plain[0]):6.1f} {int(plain[1]):7d}")


if __name__ == "__main__":
    main()
