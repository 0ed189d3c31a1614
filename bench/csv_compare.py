#!/usr/bin/python3
"""Times zolhost's read_csv and write_csv beside pandas.read_csv and
DataFrame.to_csv on the same files: a 1e6-row, 3-column file read, a
1e6 x 16 matrix written. Both sides take the median of their runs, in turn,
each run a fresh process pinned to one core; the peak memory is the largest
of the runs. A read is zolhost's whole process (started, the module loaded,
the file read, ended) against pandas' call alone: the time from starting
`time taskset zolhost` to its end, less the same for /bin/true (time's and
taskset's own start, measured in the same rounds). A write is the
statement's own time on both sides.

    bench/csv_compare.py [BUILD_DIR [CORE]]   (default: build/native, core 12)

Needs Debian's python3-pandas (scripts/install-deps.sh installs it with
ZOLIDES_BENCH_SCRIPTS=1).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

RUNS = 5


def pinned(core, argv):
    """Runs argv on one core; returns its standard error, its peak memory in
    MiB and the ms from its start to its end (with time's and taskset's own
    start, so a little more than the program's)."""
    started = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "maxrss %M", "taskset", "-c", str(core)] + argv,
                       capture_output=True, text=True, check=True)
    ms = (time.perf_counter() - started) * 1e3
    rss = int(r.stderr.rsplit("maxrss ", 1)[1]) / 1024
    return r.stderr, rss, ms


def zolhost_time(err, line):
    """The total time zolhost's --time gives for one line, in ms."""
    for row in err.splitlines():
        if row.startswith(f"time, line {line}:"):
            return float(row.split("total ")[1].split(" ms")[0])
    raise RuntimeError(err)


PANDAS_READ = """
import sys, time, pandas as pd
t = time.perf_counter(); df = pd.read_csv(sys.argv[1]); m = df.to_numpy()
print(f"ms {(time.perf_counter() - t) * 1e3:.3f}", file=sys.stderr)
"""
PANDAS_WRITE = """
import sys, time, pandas as pd
df = pd.read_csv(sys.argv[1], header=None)
t = time.perf_counter(); df.to_csv(sys.argv[2], header=False, index=False)
print(f"ms {(time.perf_counter() - t) * 1e3:.3f}", file=sys.stderr)
"""


def pandas_time(err):
    return float(err.split("ms ")[1].split()[0])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    core = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    zolhost = os.path.join(build, "zolhost")
    rng = np.random.default_rng(20)
    with tempfile.TemporaryDirectory() as d:
        three = os.path.join(d, "three.csv")
        sixteen = os.path.join(d, "sixteen.csv")
        out = os.path.join(d, "out.csv")
        pd.DataFrame(rng.standard_normal((1000000, 3)), columns=["a", "b", "c"]).to_csv(
            three, index=False)
        pd.DataFrame(rng.standard_normal((1000000, 16))).to_csv(sixteen, index=False,
                                                                header=False)
        results = {k: [] for k in ("zr", "zs", "pr", "zw", "pw", "true")}
        rss = {k: 0.0 for k in ("zr", "pr", "zw", "pw")}
        for _ in range(RUNS):
            results["true"].append(pinned(core, ["/bin/true"])[2])
            err, m, ms = pinned(core, [zolhost, "--time", "-e", f"x = read_csv('{three}');"])
            results["zr"].append(ms)
            results["zs"].append(zolhost_time(err, 1))
            rss["zr"] = max(rss["zr"], m)
            err, m, _ = pinned(core, ["/usr/bin/python3", "-c", PANDAS_READ, three])
            results["pr"].append(pandas_time(err))
            rss["pr"] = max(rss["pr"], m)
            err, m, _ = pinned(core, [zolhost, "--time", "-e",
                                      f"m = read_csv('{sixteen}');\nwrite_csv(m, '{out}')"])
            results["zw"].append(zolhost_time(err, 2))
            rss["zw"] = max(rss["zw"], m)
            err, m, _ = pinned(core, ["/usr/bin/python3", "-c", PANDAS_WRITE, sixteen, out])
            results["pw"].append(pandas_time(err))
            rss["pw"] = max(rss["pw"], m)
        size3 = os.path.getsize(three) / 2**20
        size16 = os.path.getsize(sixteen) / 2**20
    med = {k: statistics.median(v) for k, v in results.items()}
    med["zr"] -= med["true"]
    print(f"read 1e6 x 3 ({size3:.0f} MiB file, data 22.9 MiB): zolhost's process "
          f"{med['zr']:.0f} ms (the statement {med['zs']:.0f} ms; time and taskset "
          f"{med['true']:.1f} ms left out), "
          f"peak {rss['zr']:.0f} MiB; pandas.read_csv {med['pr']:.0f} ms, peak "
          f"{rss['pr']:.0f} MiB; zolhost {med['pr'] / med['zr']:.1f}x faster")
    print(f"write 1e6 x 16 ({size16:.0f} MiB file): zolhost {med['zw']:.0f} ms; "
          f"DataFrame.to_csv {med['pw']:.0f} ms; zolhost {med['pw'] / med['zw']:.1f}x faster")


if __name__ == "__main__":
    main()
