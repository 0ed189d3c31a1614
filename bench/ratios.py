#!/usr/bin/python3
"""Runs the module's benchmarks and prints each case's time against its
limit, the faster of the two fills measured in the same run.

    bench/ratios.py [BUILD_DIR] [FILTER] [REPETITIONS]
        (defaults: build/native, every case, 5)
"""
import json
import subprocess
import sys


def medians(build_dir, pattern, repetitions):
    out = subprocess.run(
        [f"{build_dir}/zolides_bench", f"--benchmark_filter={pattern}",
         "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
            times[b["run_name"].removesuffix("/real_time")] = b["real_time"] * scale
    return times


AGAINST_SMALLEST_HDIR = ("design/numeric/1x1", "design/numeric/10x1")


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    pattern = sys.argv[2] if len(sys.argv) > 2 else "."
    repetitions = sys.argv[3] if len(sys.argv) > 3 else "5"
    times = medians(build_dir, pattern, repetitions)
    print(f"{'case':34} {'module ms':>10} {'memset ms':>10} {'stream ms':>10} {'x limit':>8}")
    for name, mine in times.items():
        if "/limit_" in name or f"{name}/limit_memset" not in times:
            continue
        fill = times[f"{name}/limit_memset"]
        stream = times[f"{name}/limit_stream"]
        print(f"{name:34} {mine:10.3f} {fill:10.3f} {stream:10.3f} {mine / min(fill, stream):8.2f}")
    # The smallest calls, whose limit is the cost of any call: against HDIR's.
    smallest = times.get("hdir/1x1x1")
    for name, mine in times.items():
        if smallest and name in AGAINST_SMALLEST_HDIR:
            print(f"{name:34} {mine * 1e6:8.1f} ns, x hdir/1x1x1 ({smallest * 1e6:.1f} ns): "
                  f"{mine / smallest:.2f}")


if __name__ == "__main__":
    main()
