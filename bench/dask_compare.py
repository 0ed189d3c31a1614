#!/usr/bin/python3
"""Times zolides.dask beside dask.dataframe.get_dummies on one local cluster
of worker processes (one thread each, on 127.0.0.1):

- 2e7 rows in 20 chunks, 16 levels, on 4 workers: the column counts
  (D.sum(axis=0)) and X'X (D.T @ D) of the design matrix, from the same
  persisted dask Series; get_dummies after .astype("category").cat.as_known()
  (and .cat.as_ordered(), which changes no data), with dtype float64 (the same matrix), its X'X through
  .to_dask_array(lengths=True). Each figure is the time from the call to the
  computed result, so both sides' passes that find the levels count; the two
  sides alternate, best of 3.
- X'X once more without dask's low-level fusion, which otherwise makes each
  chunk twice for D.T @ D (once for each side of the product).
- Scaling: zolides.dask's column counts on 1 and on 4 workers, best of 3.
- 2e8 rows in chunks of 1e7, made on the workers (never held whole): the
  column counts and X'X of a design matrix of 25.6 GB, more than this
  machine's memory, with a memory limit per worker; the workers' peak
  resident memory shows that each holds only the chunks it works on.
- Many levels, on 4 workers, each case on fresh workers: the column counts
  of 6e4 rows of 3e4 levels and of 1e5 levels, dense and sparse=True,
  beside get_dummies (float64, and sparse=True where dask takes it), with
  each case's time and the largest worker's peak resident memory; then the
  column counts of 2e8 rows of 1e5 levels with sparse=True, made on the
  workers in chunks of 1e7.

    bench/dask_compare.py [BUILD_DIR [big|small|levels]]   (default: build/native, all)

Run with OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset (X'X is a BLAS
product on both sides). Needs Debian's python3-dask and python3-distributed
(scripts/install-deps.sh installs them).
"""
import os
import resource
import sys
import time

import numpy as np

ROWS, CHUNKS, LEVELS = 20_000_000, 20, 16
BIG_ROWS, BIG_CHUNK = 200_000_000, 10_000_000
RUNS = 3


def column(rows, chunk, levels=LEVELS):
    """A factor of `levels` float levels, made chunk by chunk on the workers."""
    import dask.array as da
    return da.random.RandomState(7).randint(0, levels, size=rows, chunks=chunk).astype(np.float64)


def timed(work):
    t = time.perf_counter()
    work()
    return time.perf_counter() - t


def best(cases):
    """Runs the named cases in turn RUNS times; the best time of each, s."""
    times = {name: [] for name in cases}
    for _ in range(RUNS):
        for name, work in cases.items():
            times[name].append(timed(work))
    return {name: min(t) for name, t in times.items()}


def cluster(workers, memory_limit="auto"):
    from dask.distributed import Client, LocalCluster
    c = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                     dashboard_address=None, memory_limit=memory_limit)
    return c, Client(c)


def small():
    import dask
    import dask.dataframe as dd
    from dask.distributed import wait

    import zolides.dask as zd

    def ours_counts(s):
        return lambda: zd.design(s).sum(axis=0).compute()

    def ours_gram(s):
        return lambda: (lambda d: (d.T @ d).compute())(zd.design(s))

    def theirs(s):
        # Ordered: dask's sum over columns labelled by an unordered categorical fails.
        known = s.astype("category").cat.as_known().cat.as_ordered()
        return dd.get_dummies(known, dtype=np.float64)

    def theirs_counts(s):
        return lambda: theirs(s).sum(axis=0).compute()

    def theirs_gram(s):
        return lambda: (lambda d: (d.T @ d).compute())(theirs(s).to_dask_array(lengths=True))

    print(f"{ROWS:.0e} rows, {CHUNKS} chunks, {LEVELS} levels; best of {RUNS}, alternated (s)")
    for workers in (4, 1):
        c, client = cluster(workers)
        with c, client:
            g = column(ROWS, ROWS // CHUNKS)
            s = dd.from_dask_array(g).persist()
            wait(s)
            ours = zd.design(s)
            want = theirs(s)
            assert np.array_equal(ours.sum(axis=0).compute(), want.sum(axis=0).compute().to_numpy())
            assert np.array_equal(ours.blocks[:2].compute(),
                                  want.partitions[:2].compute().to_numpy()), "not the same matrix"
            if workers == 4:
                t = best({"ours counts": ours_counts(s), "theirs counts": theirs_counts(s),
                          "ours gram": ours_gram(s), "theirs gram": theirs_gram(s)})
                print(f"| column counts, 4 workers | {t['ours counts']:.3f} | "
                      f"{t['theirs counts']:.3f} | {t['theirs counts'] / t['ours counts']:.1f} |")
                print(f"| X'X, 4 workers | {t['ours gram']:.3f} | {t['theirs gram']:.3f} | "
                      f"{t['theirs gram'] / t['ours gram']:.1f} |")
                four = t["ours counts"]
                # dask's low-level fusion puts a chunk's task into D.T @ D once for each
                # side of the product: without it each chunk is made once.
                with dask.config.set({"optimization.fuse.active": False}):
                    t = best({"ours gram": ours_gram(s), "theirs gram": theirs_gram(s)})
                print(f"| X'X, 4 workers, no low-level fusion | {t['ours gram']:.3f} | "
                      f"{t['theirs gram']:.3f} | {t['theirs gram'] / t['ours gram']:.1f} |")
            else:
                t = best({"ours counts": ours_counts(s), "theirs counts": theirs_counts(s)})
                print(f"| column counts, 1 worker | {t['ours counts']:.3f} | "
                      f"{t['theirs counts']:.3f} | {t['theirs counts'] / t['ours counts']:.1f} |")
                print(f"scaling of zolides.dask's counts, 1 to 4 workers: "
                      f"{t['ours counts'] / four:.2f}x")


def worker_peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def big():
    import dask
    import zolides.dask as zd

    c, client = cluster(4, memory_limit="5GiB")
    with c, client:
        g = column(BIG_ROWS, BIG_CHUNK)
        t = time.perf_counter()
        d = zd.design(g)
        found = time.perf_counter() - t
        counts, gram = dask.compute(d.sum(axis=0), d.T @ d)
        total = time.perf_counter() - t
        assert counts.sum() == BIG_ROWS and np.array_equal(np.diag(gram), counts)
        assert np.count_nonzero(gram - np.diag(counts)) == 0
        peaks = client.run(worker_peak_mib)
        size = BIG_ROWS * LEVELS * 8 / 1e9
        print(f"{BIG_ROWS:.0e} rows in chunks of {BIG_CHUNK:.0e}, {LEVELS} levels: a {size:.1f} GB "
              f"design matrix; 4 workers of 5 GiB at most")
        print(f"levels found in {found:.2f} s; counts and X'X together in {total:.2f} s")
        print(f"peak resident memory per worker: {max(peaks.values()):.0f} MiB "
              f"(the largest of {sorted(round(p) for p in peaks.values())})")


def many_levels():
    import dask.dataframe as dd

    import zolides.dask as zd

    def loaded():
        __import__("zolides.dask")

    c, client = cluster(4, memory_limit="5GiB")
    with c, client:
        def fresh():
            client.restart()  # fresh workers: their peaks are the next case's
            client.run(loaded)

        def case(label, work):
            """The first run on fresh workers (pydata/sparse compiles its
            loops on each worker then), the second, and the peak of both."""
            fresh()
            took = []
            for _ in range(2):
                t = time.perf_counter()
                try:
                    value = work()
                except Exception as e:  # a worker killed for its memory, typically
                    print(f"| {label} | failed: {type(e).__name__} | |", flush=True)
                    return None
                took.append(time.perf_counter() - t)
            peak = max(client.run(worker_peak_mib).values())
            print(f"| {label} | {took[0]:.2f} / {took[1]:.2f} | {peak:.0f} |", flush=True)
            return value

        def ours(g, sparse):
            counts = zd.design(g, sparse=sparse).sum(axis=0).compute()
            return counts.todense() if sparse else counts

        def theirs(g):
            s = dd.from_dask_array(g).astype("category").cat.as_known().cat.as_ordered()
            counts = dd.get_dummies(s, dtype=np.float64).sum(axis=0).compute()
            # as_known's categories come in no order: in the levels' order here
            return counts.to_numpy()[np.argsort(np.asarray(counts.index, dtype=np.float64))]

        fresh()
        print(f"4 workers; one that has loaded zolides.dask holds "
              f"{max(client.run(worker_peak_mib).values()):.0f} MiB")
        print("| case | s, first / second run | the largest worker's peak MiB |")
        rows = 60_000
        g = column(rows, 6_000, 30_000)
        name = f"{rows:.0e} rows of 3e4 levels in chunks of 6000"
        sparse = case(f"{name}, sparse=True", lambda: ours(g, True))
        for other in (case(f"{name}, dense", lambda: ours(g, False)),
                      case(f"{name}, get_dummies(dtype=float64)", lambda: theirs(g))):
            assert other is None or np.array_equal(sparse, other)
        g = column(rows, 6_000, 100_000)
        name = f"{rows:.0e} rows of 1e5 levels in chunks of"
        sparse = case(f"{name} 6000, sparse=True", lambda: ours(g, True))
        for other in (case(f"{name} 1000, dense", lambda: ours(g.rechunk(1_000), False)),
                      case(f"{name} 6000, dense", lambda: ours(g, False))):
            assert other is None or np.array_equal(sparse, other)
        g = column(BIG_ROWS, BIG_CHUNK, 100_000)
        counts = case(f"{BIG_ROWS:.0e} rows of 1e5 levels in chunks of {BIG_CHUNK:.0e}, "
                      f"sparse=True", lambda: ours(g, True))
        assert counts.sum() == BIG_ROWS and len(counts) == 100_000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    which = sys.argv[2] if len(sys.argv) > 2 else "both"  # both: every part
    # The workers are started from this process and find the package as it does.
    python = os.path.abspath(os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [python, os.environ.get("PYTHONPATH")]))
    sys.path.insert(0, python)
    if which in ("small", "both"):
        small()
    if which in ("big", "both"):
        big()
    if which in ("levels", "both"):
        many_levels()


if __name__ == "__main__":
    main()
