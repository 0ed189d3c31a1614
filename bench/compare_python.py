#!/usr/bin/python3
"""Times numpy, pandas and scipy on the data that bench/ builds (the same
LCG), beside the module called through the Python host (the zolides package
of BUILD_DIR) in the same process, runs the module's own benchmarks for the
same cases, and prints how many times faster the module is.

    bench/compare_python.py [BUILD_DIR]     (default: build/native)

HDIR against numpy.einsum("ij,ik->ijk"), DESIGN against
pandas.get_dummies(dtype=float) (of a numpy array, a pandas Series, a
categorical, labelled as a DataFrame, and text columns as read_csv and the
string dtype hold them), BLOCK against scipy.linalg.block_diag. Sparse design
matrices of many levels (design(v, sparse=True)) against scikit-learn's
OneHotEncoder(sparse_output=True).fit_transform and
pandas.get_dummies(sparse=True), with the peak memory of each call beside
the size of the CSR matrix it makes.
Every timed call makes a fresh result, on both sides; the two are called in
turn and the medians compared. Then the cost of a tiny call, and what the
page faults of a fresh 128 MB result cost.
Needs Debian's python3-numpy, python3-pandas and python3-scipy
(scripts/install-deps.sh). numpy is best measured with OPENBLAS_CORETYPE and
OPENBLAS_L2_SIZE unset.
"""
import ctypes
import gc
import io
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


def read_text(codes, levels):
    """A column of words, one for each code, as pandas.read_csv reads it
    from a file."""
    words = np.array([f"level{c:05d}" for c in range(levels)])
    return pd.read_csv(io.StringIO("g\n" + "\n".join(words[codes.astype(np.int64)]) + "\n"))["g"]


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
    # Text columns as pandas' CSV reader gives them (object, equal cells one
    # str object), the same as the string dtype, and one of 1e4 distinct
    # values, every row its own.
    words = read_text(lcg(7, n) % np.uint64(11), 11)
    yield ("DESIGN text from read_csv 1e6 x 11", None,
           *compared(lambda: pd.get_dummies(words, dtype=float),
                      lambda: zolides.design(words)), 3)
    strings = words.astype("string")
    yield ("DESIGN string dtype 1e6 x 11", None,
           *compared(lambda: pd.get_dummies(strings, dtype=float),
                      lambda: zolides.design(strings)), 3)
    distinct = read_text(np.random.default_rng(8).permutation(10000), 10000)
    yield ("DESIGN text 1e4 rows, 1e4 levels", None,
           *compared(lambda: pd.get_dummies(distinct, dtype=float),
                      lambda: zolides.design(distinct)), 3)
    blocks = [level_values(300 * 300, 1000, 10 + m).reshape(300, 300) for m in range(15)]
    yield ("BLOCK 15 x 300x300", "block/15x300x300",
           *compared(lambda: scipy.linalg.block_diag(*blocks),
                      lambda: zolides.block(*blocks)), 3)


# ---------------------------------------------------------------- sparse results

def resident_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def peak_mb(fn):
    """The most memory a call takes above what the process held before it,
    its result included: the peak resident size, reset before the call,
    once the memory that the process freed is given back."""
    gc.collect()
    libc.malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak resident size starts again from now
    before = resident_kib("VmRSS")
    result = fn()
    peak = resident_kib("VmHWM") - before
    del result
    return peak * 1024 / 1e6


def csr_mb(m):
    return (m.data.nbytes + m.indices.nbytes + m.indptr.nbytes) / 1e6


def best_ms(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times) * 1e3


MANY_LEVELS = [(1_000_000, 10_000), (10_000_000, 100_000)]


def many_level_column(rows, levels, text):
    """Numbers, or text as read_csv gives it (an object Series of str)."""
    codes = lcg(20, rows) % np.uint64(levels)
    if not text:
        return codes.astype(np.float64) * 0.25 - 99
    csv = "g\n" + "\n".join(f"L{c:06d}" for c in codes.tolist()) + "\n"
    return pd.read_csv(io.StringIO(csv))["g"]


def sparse_calls(column):
    """Ours, the encoder's and get_dummies' calls on a column."""
    from sklearn.preprocessing import OneHotEncoder

    frame = column.to_frame() if isinstance(column, pd.Series) else column.reshape(-1, 1)
    series = column if isinstance(column, pd.Series) else pd.Series(column)
    return {"ours": lambda: zolides.design(column, sparse=True),
            "encoder": lambda: OneHotEncoder(sparse_output=True).fit_transform(frame),
            "dummies": lambda: pd.get_dummies(series, sparse=True)}


def sparse_peak(rows, levels, text, which):
    """In a process of its own: the column made, every module the call
    loads loaded, then the peak of the one call."""
    import scipy.sparse  # noqa: F401
    import sklearn.preprocessing  # noqa: F401
    call = sparse_calls(many_level_column(rows, levels, text))[which]
    print(peak_mb(call))


def peak_in_child(rows, levels, text, which):
    out = subprocess.run([sys.executable, __file__, BUILD_DIR, "--sparse-peak", str(rows),
                          str(levels), str(int(text)), which],
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def sparse_rows():
    """(label, ours ms, OneHotEncoder ms, get_dummies ms or None, the peaks
    of the three (MB), the CSR's MB) for each column. get_dummies is left
    out of the largest columns (a minute and more); the peers there are
    timed once."""
    for rows, levels in MANY_LEVELS:
        for text in (False, True):
            label = f"{'str from read_csv' if text else 'numbers'}, {rows:.0e} x {levels:.0e}"
            column = many_level_column(rows, levels, text)
            calls = sparse_calls(column)
            result = calls["ours"]()
            assert (result != calls["encoder"]().tocsr()).nnz == 0, "not the encoder's matrix"
            size = csr_mb(result)
            del result
            small = rows <= 1_000_000
            peers = ["encoder", "dummies"] if small else ["encoder"]
            times = {w: best_ms(calls[w], 5 if small or w == "ours" else 1)
                     for w in ["ours"] + peers}
            peaks = {w: peak_in_child(rows, levels, text, w) for w in ["ours"] + peers}
            yield (label, times["ours"], times["encoder"], times.get("dummies"), peaks["ours"],
                   peaks["encoder"], peaks.get("dummies"), size)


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
        ("hdir(s, s), its index checked", lambda: zolides.hdir(series, series)),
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
libc.malloc_trim.argtypes = [ctypes.c_size_t]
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
    if len(sys.argv) > 2 and sys.argv[2] == "--sparse-peak":
        rows, levels, text, which = sys.argv[3:7]
        sparse_peak(int(rows), int(levels), text == "1", which)
        return
    if len(sys.argv) > 2 and sys.argv[2] == "--no-huge-pages":
        # this process only: THP off, so that fresh pages come 4 KiB at a time
        PR_SET_THP_DISABLE = 41
        libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0)
        rows = dict(page_fault_rows())
        print(*rows["HDIR 10000x40x40, fresh huge pages"])  # 4 KiB here
        return
    theirs = list(python_cases())
    pattern = "|".join(f"^{key}/manual_time$" for _, key, *_ in theirs if key is not None)
    module = medians(BUILD_DIR, pattern, "5")
    print(f"{'case':36} {'module ms':>10} {'host ms':>8} {'fresh ms':>9} {'python ms':>10}"
          f" {'x faster':>9} {'fresh':>6} {'goal':>5}")
    for label, key, python_ms, host_ms, fresh_ms, goal in theirs:
        bench = f"{module[key][0]:10.2f}" if key is not None else f"{'':10}"
        print(f"{label:36} {bench} {host_ms:8.2f} {fresh_ms:9.2f} {python_ms:10.2f}"
              f" {python_ms / host_ms:9.1f} {python_ms / fresh_ms:6.1f}"
              f" {'' if goal is None else f'>= {goal}':>5}")
    print("\n(module: the module's own benchmark into a reused result; host: the Python"
          " host, a fresh result each call; fresh: the same when the host keeps no"
          " released block; x faster: python / host, python / fresh)\n")
    print(f"{'tiny call':40} {'us':>6}")
    for label, us in tiny_calls():
        print(f"{label:40} {us:6.2f}")
    print(f"\n{'design(v, sparse=True)':36} {'ours ms':>8} {'encoder':>8} {'dummies':>8}"
          f" {'x faster':>8} {'peak MB':>8} {'CSR MB':>7} {'peak/CSR':>8} {'peers MB':>15}")
    for label, ours, encoder, dummies, peak, encoder_peak, dummies_peak, size in sparse_rows():
        bar = encoder if dummies is None else min(encoder, dummies)
        peers = f"{encoder_peak:.0f}" + ("" if dummies_peak is None else f" / {dummies_peak:.0f}")
        print(f"{label:36} {ours:8.1f} {encoder:8.1f} "
              f"{'-' if dummies is None else f'{dummies:.1f}':>8} {bar / ours:8.1f} {peak:8.1f}"
              f" {size:7.1f} {peak / size:8.2f} {peers:>15}")
    print("(encoder: OneHotEncoder(sparse_output=True).fit_transform; dummies:"
          " get_dummies(sparse=True); x faster: the faster of the two / ours; peak: the most a"
          " call holds above what the process held before it, its result included;"
          " peers: the encoder's peak / get_dummies')")
    print(f"\n{'a 128 MB result':40} {'ms':>6} {'faults':>7}")
    for label, (ms, count) in page_fault_rows():
        print(f"{label:40} {ms:6.1f} {count:7d}")
    plain = subprocess.run([sys.executable, __file__, BUILD_DIR, "--no-huge-pages"],
                           check=True, capture_output=True, text=True).stdout.split()
    print(f"{'HDIR 10000x40x40, fresh 4 KiB pages':40} {float(plain[0]):6.1f} {int(plain[1]):7d}")


if __name__ == "__main__":
    main()
