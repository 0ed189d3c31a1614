#!/usr/bin/python3
"""Runs the module's benchmarks and prints each case's time against its
limit, the faster of the two fills timed alternately with it in the same
run (the counters limit_memset and limit_stream), or, for a case whose
inputs are as large as its result, the bare loop of its job (limit_loop).

    bench/ratios.py [BUILD_DIR] [FILTER] [REPETITIONS] [MIN_TIME]
        (defaults: build/native, every case, 5, Google Benchmark's own)

Exits non-zero when a case fails (ctest's bench_smoke runs every case once
that way, with no time asked for). A case without limits (DESIGN of 1e6
distinct values, which has no result to write) is printed with its time
alone.
"""
import json
import subprocess
import sys


def medians(build_dir, pattern, repetitions, min_time=None):
    """Each case's median times in ms: the module's, memset's, the
    streaming fill's and the bare loop's (None where the case has none)."""
    out = subprocess.run(
        [f"{build_dir}/zolides_bench", f"--benchmark_filter={pattern}",
         "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true"]
        + ([f"--benchmark_min_time={min_time}"] if min_time is not None else []),
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") != "median" or b["run_name"].startswith("BM_"):
            continue
        scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        name = b["run_name"].removesuffix("/manual_time")
        times[name] = (b["real_time"] * scale, b.get("limit_memset"), b.get("limit_stream"),
                       b.get("limit_loop"))
    return times


AGAINST_SMALLEST_HDIR = ("design/numeric/1x1", "design/numeric/10x1")


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    pattern = sys.argv[2] if len(sys.argv) > 2 else "."
    repetitions = sys.argv[3] if len(sys.argv) > 3 else "5"
    min_time = sys.argv[4] if len(sys.argv) > 4 else None
    times = medians(build_dir, pattern, repetitions, min_time)
    if not times:
        sys.exit(f"no case matches {pattern}")
    print(f"{'case':34} {'module ms':>10} {'memset ms':>10} {'stream ms':>10} {'loop ms':>10} "
          f"{'x limit':>8}")
    for name, (mine, fill, stream, loop) in times.items():
        if fill is None:  # timed alone: nothing to write (design/numeric/1e6-distinct)
            print(f"{name:34} {mine:10.4g} {'':10} {'':10} {'':10} {'-':>8}")
            continue
        limit = loop if loop is not None else min(fill, stream)
        shown = f"{loop:10.4g}" if loop is not None else f"{'':10}"
        print(f"{name:34} {mine:10.4g} {fill:10.4g} {stream:10.4g} {shown} {mine / limit:8.2f}")
    # The smallest calls, whose limit is the cost of any call: against HDIR's.
    smallest = times.get("hdir/1x1x1", (None,))[0]
    for name in AGAINST_SMALLEST_HDIR:
        if smallest and name in times:
            mine = times[name][0]
            print(f"{name:34} {mine * 1e6:8.1f} ns, x hdir/1x1x1 ({smallest * 1e6:.1f} ns): "
                  f"{mine / smallest:.2f}")


if __name__ == "__main__":
    main()
