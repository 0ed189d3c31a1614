#!/usr/bin/python3
"""Times pandas.get_dummies and scipy.linalg.block_diag on the data that
bench/zolides_bench.cpp builds (the same LCG), runs the module's benchmarks
for the same cases, and prints the ratios.

    bench/compare_python.py [BUILD_DIR]     (default: build/native)

Needs Debian's python3-pandas and python3-scipy (scripts/install-deps.sh
installs them with ZOLIDES_BENCH_SCRIPTS=1).
"""
import json
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import scipy.linalg

MASK = (1 << 64) - 1


def lcg(seed, count):
    """The bench's generator: 64-bit LCG, the top 31 bits of each state."""
    out = np.empty(count, dtype=np.uint64)
    state = seed
    for i in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        out[i] = state >> 33
    return out


def level_values(count, levels, seed):
    return (lcg(seed, count) % levels).astype(np.float64) * 1.5 - 7


def best_of(fn, repeats=7):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3  # ms


def module_times(build_dir, pattern):
    out = subprocess.run(
        [f"{build_dir}/zolides_bench", f"--benchmark_filter={pattern}",
         "--benchmark_format=json", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
            times[b["run_name"]] = b["real_time"] * scale
    return times


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    n = 1000000
    numeric = pd.Series(level_values(n, 16, 5))
    codes = lcg(6, n) % 16
    character = pd.Series([f"lvl{c:02d}" for c in codes])
    blocks = [level_values(300 * 300, 1000, 10 + m).reshape(300, 300) for m in range(15)]

    ours = module_times(build_dir, "^design/(numeric|char8)/1e6x16/real|^block/15")
    rows = [
        ("DESIGN numeric 1e6 x 16", "design/numeric/1e6x16/real_time",
         best_of(lambda: pd.get_dummies(numeric, dtype=float))),
        ("DESIGN char8 1e6 x 16", "design/char8/1e6x16/real_time",
         best_of(lambda: pd.get_dummies(character, dtype=float))),
        ("BLOCK 15 x 300x300", "block/15x300x300/real_time",
         best_of(lambda: scipy.linalg.block_diag(*blocks))),
    ]
    print(f"{'case':28} {'zolides ms':>11} {'python ms':>10} {'ratio':>7} {'x faster':>9}")
    for name, key, theirs in rows:
        mine = ours[key]
        print(f"{name:28} {mine:11.2f} {theirs:10.2f} {mine / theirs:7.2f} {theirs / mine:9.1f}")


if __name__ == "__main__":
    main()
