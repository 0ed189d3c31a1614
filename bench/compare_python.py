#!/usr/bin/python3
"""Times numpy, pandas and scipy on the data that bench/ builds (the same
LCG), runs the module's benchmarks for the same cases, and prints how many
times faster the module is.

    bench/compare_python.py [BUILD_DIR]     (default: build/native)

HDIR against numpy.einsum("ij,ik->ijk"), DESIGN against
pandas.get_dummies(dtype=float), BLOCK against scipy.linalg.block_diag.
Needs Debian's python3-pandas and python3-scipy (scripts/install-deps.sh
installs them with ZOLIDES_BENCH_SCRIPTS=1).
"""
import os
import sys
import time

import numpy as np
import pandas as pd
import scipy.linalg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ratios import medians  # noqa: E402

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


def best_of(fn, repeats=7):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3  # ms


HDIR_SHAPES = [("10000x40x40", 10000, 40, 40), ("100000x10x10", 100000, 10, 10),
               ("1000x10x10", 1000, 10, 10), ("1e6x1x16", 1000000, 1, 16),
               ("1e6x16x1", 1000000, 16, 1), ("16e6x1x1", 16000000, 1, 1)]


def python_cases():
    """(label, bench case, timing in ms) for every compared case."""
    for name, n, p, q in HDIR_SHAPES:
        # The bench's values; numpy gets them in its own row-major order.
        a = np.ascontiguousarray(level_values(n * p, 1000, 1).reshape(p, n).T)
        b = np.ascontiguousarray(level_values(n * q, 1000, 2).reshape(q, n).T)
        yield (f"HDIR {name}", f"hdir/{name}",
               best_of(lambda: np.einsum("ij,ik->ijk", a, b).reshape(n, p * q)))
    n = 1000000
    numeric = pd.Series(level_values(n, 16, 5))
    character = pd.Series([f"lvl{c:02d}" for c in lcg(6, n) % np.uint64(16)])
    yield ("DESIGN numeric 1e6 x 16", "design/numeric/1e6x16",
           best_of(lambda: pd.get_dummies(numeric, dtype=float)))
    yield ("DESIGN char8 1e6 x 16", "design/char8/1e6x16",
           best_of(lambda: pd.get_dummies(character, dtype=float)))
    blocks = [level_values(300 * 300, 1000, 10 + m).reshape(300, 300) for m in range(15)]
    yield ("BLOCK 15 x 300x300", "block/15x300x300",
           best_of(lambda: scipy.linalg.block_diag(*blocks)))


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    theirs = list(python_cases())
    pattern = "|".join(f"^{key}/real_time$" for _, key, _ in theirs)
    ours = medians(build_dir, pattern, "5")
    print(f"{'case':28} {'zolides ms':>11} {'python ms':>10} {'x faster':>9}")
    for label, key, python_ms in theirs:
        mine = ours[key]
        print(f"{label:28} {mine:11.2f} {python_ms:10.2f} {python_ms / mine:9.1f}")


if __name__ == "__main__":
    main()
