#!/usr/bin/python3
"""zolides.dask on workers whose memory is tight: 2 worker processes of one
thread and 450 MiB each, the column counts of a design matrix of 16e6 rows in
chunks of 2e6 (16 levels: each chunk's block is 256 MB). Kept result blocks
are unmanaged memory to Dask, which pauses a worker past 80 % of its limit;
a paused worker makes no call, so blocks it kept were never given back and
the job hung. Prints the time to the result, the workers' resident memory
after it and the bytes their hosts keep; exits 1 if the result has not come
within the wait.

    bench/dask_tight_memory.py [BUILD_DIR [KEPT_BYTES [WAIT_SECONDS]]]

KEPT_BYTES, when given, is the bound the workers are set to first
(client.run(zolides.set_kept_memory, KEPT_BYTES)): 536870912 shows the old
default, which hangs. The default: build/native, the workers' own bound
(none kept), a wait of 120 s.

A chunk's block and its inputs take 290 MB of the 450 MiB: the rest is the
worker's own. Where Debian's python3-sparse is installed, dask.array imports
it and it imports numba, some 90 MiB more in every worker; then a worker
passes 95 % of its limit in its first task and its nanny restarts it, kept
blocks or not (KilledWorker): hide sparse (a sparse.py that raises
ImportError first on PYTHONPATH) to measure what the kept blocks cost.
"""
import os
import sys
import time


def resident(dask_worker):
    import psutil
    return psutil.Process().memory_info().rss


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    kept = int(sys.argv[2]) if len(sys.argv) > 2 else None
    wait = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    import dask.array as da
    from dask.distributed import Client, LocalCluster

    import zolides
    import zolides.dask as zd

    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", memory_limit="450MiB",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        if kept is not None:
            client.run(zolides.set_kept_memory, kept)
        g = da.random.randint(0, 16, size=16_000_000, chunks=2_000_000).astype(float)
        start = time.perf_counter()
        try:
            counts = client.compute(zd.design(g).sum(axis=0)).result(timeout=wait)
        except TimeoutError:
            print(f"no result after {wait:.0f} s")
            return 1
        took = time.perf_counter() - start
        assert counts.sum() == 16_000_000
        rss = client.run(resident)
        held = client.run(zolides.kept_memory)
        print(f"the column counts in {took:.2f} s")
        for address in sorted(rss):
            print(f"  {address}: {rss[address] / 2**20:.0f} MiB resident, "
                  f"{held[address] / 2**20:.0f} MiB of result blocks kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
