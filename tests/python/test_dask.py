"""zolides.dask on a cluster of two worker processes: every result holds the
in-memory call's bits on the whole column, for every chunking, input kind and
scheduler; the faults are the in-memory calls' (or say what to rechunk)."""
import struct

import cloudpickle
import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
import sparse
from dask.distributed import Client, LocalCluster

import zolides
import zolides.dask as zd


@pytest.fixture(scope="module", autouse=True)
def client():
    """Two worker processes of one thread on the loopback address, the
    default scheduler of every test here that names no other."""
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as c:
        yield c


def nan_with(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


PAYLOAD = nan_with(0x7FF8000000000123)
NEGATIVE_PAYLOAD = nan_with(0xFFF8000000000456)
INF = float("inf")

# (case, column): each is cut into 1, 3 and 10 chunks.
COLUMNS = [
    ("each chunk lacks levels", np.repeat([5.0, 1.0, 3.0, 2.0, 4.0], 4)),
    ("chunks of only NaN, the first NaN's payload kept",
     np.array([PAYLOAD] * 6 + [2.0, 1.0] + [NEGATIVE_PAYLOAD] * 6 + [np.nan] * 6)),
    ("+0.0 first, then -0.0", np.array([3.0] * 7 + [0.0] + [-0.0] * 7 + [1.0] + [0.0] * 4)),
    ("-0.0 first, in a later chunk", np.array([3.0] * 9 + [-0.0] + [0.0] * 6 + [1.0] * 4)),
    ("infinities and neighbours",
     np.array([INF, -INF, 1.7976931348623157e308, -5e-324, 5e-324, 0.1 + 0.2, 0.3, 0.0] * 3)),
    ("integers past 2**53",
     np.array([2**53, 2**53 + 1, 3, 2**53, -2**63, 2**63 - 1] * 4, dtype=np.int64)),
    ("booleans", np.array([True, False, False] * 7)),
    ("float32", np.array([1.5, np.nan, -0.0, 0.0, 1e-45] * 4, dtype=np.float32)),
    ("text", np.array(["b", "a ", "\u00e9", "", "b ", "a", "Z", "b\t"] * 3)),
    ("bytes", np.array([b"b", b"a ", b"\xff", b"", b"a"] * 4)),
    ("text objects", np.array(["x", "yy", "x", "\u00e9", "yy "] * 4, dtype=object)),
    ("one level", np.full(12, 7.0)),
    ("every value a level", np.arange(30.0)[::-1]),
    ("fewer rows than chunks", np.array([2.0, 1.0, 2.0])),
]
CHUNKINGS = [1, 3, 10]


def row_chunks(n, count):
    return tuple(len(p) for p in np.array_split(np.arange(n), count))


def as_kind(values, kind, count):
    """The column as an in-memory value and as a dask one of `count` chunks."""
    chunks = row_chunks(len(values), count)
    if kind == "vector":
        return values, da.from_array(values, chunks=(chunks,))
    if kind == "column":
        return values[:, None], da.from_array(values[:, None], chunks=(chunks, 1))
    whole = pd.Series(values, name="g") if kind == "series" else pd.DataFrame({"g": values})
    return whole, cut(whole, count)


def cut(whole, count):
    chunks = row_chunks(len(whole), count)
    starts = np.concatenate([[0], np.cumsum(chunks)])
    return dd.from_delayed([dask.delayed(whole.iloc[s:e]) for s, e in zip(starts[:-1], starts[1:])],
                           meta=whole.iloc[:0])


def assert_same(got, want):
    """The same type, shape and bits (values of an object array compared
    by type and value)."""
    assert type(got) is type(want)
    if isinstance(want, (tuple, list)):
        assert len(got) == len(want)
        for g, w in zip(got, want):
            assert_same(g, w)
    elif isinstance(want, (pd.DataFrame, pd.Series)):
        pd.testing.assert_frame_equal(got, want, check_exact=True) if isinstance(
            want, pd.DataFrame) else pd.testing.assert_series_equal(got, want, check_exact=True)
        assert_same(got.to_numpy(), want.to_numpy())
    elif isinstance(want, np.ndarray):
        assert (got.dtype, got.shape) == (want.dtype, want.shape)
        if want.dtype.kind == "O":
            assert [(type(v), v) for v in got.tolist()] == [(type(v), v) for v in want.tolist()]
        else:
            assert got.tobytes() == want.tobytes()
    else:
        assert got == want


def check_known(result, rows):
    assert result.chunks[0] == rows
    assert not any(c != c for dim in result.chunks for c in dim)


@pytest.fixture
def threads():
    """The threaded scheduler, in this process: for the tables of input kinds,
    whose tasks are the ones that the cluster runs in the tables above them."""
    with dask.config.set(scheduler="threads"):
        yield


def check_designs(name, whole, columns):
    """zolides.dask's design or designf of each dask column (one for each
    of CHUNKINGS, in order) against the in-memory call on the whole: chunks known before
    anything is computed, then the bits, all computed at once."""
    want = getattr(zolides, name)(whole, levels=True)
    results = [getattr(zd, name)(c, levels=True) for c in columns]
    for (result, _), count in zip(results, CHUNKINGS):
        check_known(result, row_chunks(len(whole), count))
    computed = dask.compute(*[r for r, _ in results])
    for got, (_, found) in zip(computed, results):
        assert_same((got, found), want)


def same_sparse(got, want):
    """A computed sparse result (pydata/sparse's COO) against the in-memory
    sparse call's CSR matrix: the same stored values, bit for bit."""
    assert isinstance(got, sparse.COO) and got.dtype == np.float64
    csr = got.tocsr()
    assert csr.shape == want.shape
    assert np.array_equal(csr.indptr, want.indptr) and np.array_equal(csr.indices, want.indices)
    assert csr.data.tobytes() == want.data.tobytes()


def check_sparse_designs(name, whole, columns):
    """As check_designs, with sparse=True: chunks of COO, and their column
    counts and X'X those of the in-memory sparse result."""
    want, found_levels = getattr(zolides, name)(whole, levels=True, sparse=True)
    results = [getattr(zd, name)(c, levels=True, sparse=True) for c in columns]
    for (result, found), count in zip(results, CHUNKINGS):
        check_known(result, row_chunks(len(whole), count))
        assert type(result._meta) is zd.COO
        assert_same(found, found_levels)
    sums = [r.sum(axis=0) for r, _ in results]
    grams = [r.T @ r for r, _ in results]
    computed = dask.compute(*[r for r, _ in results], *sums, *grams)
    dense = want.toarray()
    for got in computed[:len(results)]:
        same_sparse(got, want)
    for got in computed[len(results):2 * len(results)]:
        assert_same(got.todense(), dense.sum(axis=0))
    for got in computed[2 * len(results):]:
        assert_same(got.todense(), dense.T @ dense)


@pytest.mark.parametrize("case, values", COLUMNS, ids=[c[0] for c in COLUMNS])
@pytest.mark.parametrize("name", ["design", "designf"])
@pytest.mark.parametrize("sparse", [False, True], ids=["dense", "sparse"])
def test_arrays_hold_the_whole_columns_bits(sparse, name, case, values):
    check = check_sparse_designs if sparse else check_designs
    check(name, values, [as_kind(values, "vector", n)[1] for n in CHUNKINGS])


KIND_COLUMNS = [c for c in COLUMNS if c[0] in (
    "each chunk lacks levels", "-0.0 first, in a later chunk",
    "chunks of only NaN, the first NaN's payload kept", "text objects", "integers past 2**53",
    "fewer rows than chunks")]


@pytest.mark.parametrize("case, values", KIND_COLUMNS, ids=[c[0] for c in KIND_COLUMNS])
@pytest.mark.parametrize("kind", ["column", "series", "frame"])
@pytest.mark.parametrize("name", ["design", "designf"])
def test_every_input_kind_holds_the_whole_columns_bits(threads, name, kind, case, values):
    check_designs(name, as_kind(values, kind, 1)[0],
                  [as_kind(values, kind, n)[1] for n in CHUNKINGS])


def test_an_empty_column():
    for name in ("design", "designf"):
        empty = np.zeros(0)
        result, found = getattr(zd, name)(da.from_array(empty, chunks=1), levels=True)
        assert_same((result.compute(), found), getattr(zolides, name)(empty, levels=True))


def test_reductions_need_no_further_pass():
    values = np.repeat([5.0, np.nan, 3.0, -0.0, 4.0], [3, 5, 7, 2, 3])
    coded = zd.design(da.from_array(values, chunks=3))
    whole = zolides.design(values)
    counts, gram = dask.compute(coded.sum(axis=0), coded.T @ coded)
    assert_same(counts, whole.sum(axis=0))
    assert_same(gram, whole.T @ whole)


def matrix(rows, cols, seed):
    m = np.random.default_rng(seed).standard_normal((rows, cols))
    m.flat[::7] = np.resize([np.nan, -0.0, INF, PAYLOAD, 0.0, -INF], m.flat[::7].size)
    return m


# (case, A, B): in-memory matrices of 20 rows, cut into 1, 3 and 10 chunks.
PRODUCTS = [
    ("numbers with NaN, -0.0 and inf", matrix(20, 3, 1), matrix(20, 2, 2)),
    ("one column each", matrix(20, 1, 3), matrix(20, 1, 4)),
    ("no columns in A", np.zeros((20, 0)), matrix(20, 3, 5)),
    ("integers and booleans", np.arange(40).reshape(20, 2) - 20, np.eye(20, 3, dtype=bool)),
]


@pytest.mark.parametrize("case, a, b", PRODUCTS, ids=[c[0] for c in PRODUCTS])
@pytest.mark.parametrize("kind", ["arrays", "frames", "a frame and an array"])
def test_products_hold_the_whole_products_bits(request, kind, case, a, b):
    if kind != "arrays":  # frames and arrays side by side: the arrays' tasks, on threads
        request.getfixturevalue("threads")
    results = []
    for count in CHUNKINGS:
        chunks = row_chunks(len(a), count)
        pieces = [cut(pd.DataFrame(m).add_prefix("c"), count) if framed
                  else da.from_array(m, chunks=(chunks, -1))
                  for m, framed in ((a, kind != "arrays"), (b, kind == "frames"))]
        results.append(zd.hdir(*pieces))
        check_known(results[-1], chunks)
    want = zolides.hdir(a, b)
    for got in dask.compute(*results):
        assert_same(got, want)


def test_a_factor_times_a_covariate():
    g = np.array([2.0, 1.0, np.nan, 2.0, 3.0, 1.0, 1.0])
    x = matrix(7, 1, 6)
    result = zd.hdir(zd.designf(da.from_array(g, chunks=3)), da.from_array(x, chunks=(3, 1)))
    assert_same(result.compute(), zolides.hdir(zolides.designf(g), x))


def test_vectors_in_products_are_columns():
    a, b = matrix(9, 1, 7)[:, 0], matrix(9, 2, 8)
    result = zd.hdir(da.from_array(a, chunks=4), da.from_array(b, chunks=(4, 2)))
    assert_same(result.compute(), zolides.hdir(a, b))


SCHEDULERS = ["threads", "sync"]


@pytest.mark.parametrize("scheduler", SCHEDULERS)
def test_local_schedulers_give_the_clusters_results(scheduler):
    g = da.from_array(np.array([PAYLOAD, 2.0, -0.0, 0.0, np.nan, 2.0, 5.0]), chunks=2)
    x = da.from_array(matrix(7, 2, 9), chunks=(2, 2))

    def results():
        coded, found = zd.designf(g, levels=True)
        return dask.compute(coded, zd.hdir(coded, x), zd.design(g).T @ x) + (found,)

    on_cluster = results()
    with dask.config.set(scheduler=scheduler):
        assert_same(results(), on_cluster)


def callables(task):
    """The functions that a task calls, those of fused subgraphs too."""
    if isinstance(task, tuple) and task and callable(task[0]):
        yield task[0]
        for inner in getattr(task[0], "dsk", {}).values():
            yield from callables(inner)
        task = task[1:]
    if isinstance(task, (tuple, list)):
        for part in task:
            yield from callables(part)


def test_tasks_reach_the_workers_by_value():
    """A graph pickles as distributed pickles it (the tasks are closures,
    which cloudpickle carries by value, so that a worker without the package
    can say so), with no objects of the extension, and its only functions of
    the package are zolides.dask's, which find the in-memory ones on the
    worker."""
    text = da.from_array(np.array(["b", "a", "b"]), chunks=2)
    frame = dd.from_pandas(pd.DataFrame({"x": [1.0, 2.0, 3.0]}), npartitions=2)
    for result in (zd.design(text), zd.designf(text), zd.hdir(frame, frame),
                   zd.design(text).T @ zd.design(text)):
        graph = dict(result.__dask_optimize__(result.__dask_graph__(), result.__dask_keys__()))
        cloudpickle.dumps(graph)
        ours = {f.__module__ for task in graph.values() for f in callables(task)
                if getattr(f, "__module__", "").startswith("zolides")}
        assert ours == {"zolides.dask"}


def test_each_worker_loads_the_module_itself(client):
    whole = np.array([2.0, 1.0, 2.0, 3.0])
    result = zd.design(da.from_array(whole, chunks=1))
    workers = list(client.scheduler_info()["workers"])
    assert len(workers) == 2
    for address in workers:
        assert_same(client.compute(result, workers=[address]).result(), zolides.design(whole))


# ---- Several columns, and what the calls are asked for. ----

FRAME = pd.DataFrame({
    "g": pd.Series(["b", "a", None, "b", "c", "a", "b", "a", "c", None, "a", "b"], dtype=object),
    "x": [1.0, 2.0, 1.0, np.nan, 2.0, 1.0, 3.0, 1.0, 2.0, 2.0, 1.0, 3.0],
    "c": pd.Categorical(list("xyxxyxxyxyxx"), categories=["y", "x", "unused"]),
    "n": pd.array([1, None, 3, 2**60, 1, 3, 1, 1, 3, 2**60, None, 1], dtype="Int64")})

# (case, function, its arguments): each on FRAME cut into 1, 3 and 10 chunks
ASKED = [
    ("every column", "design", {}),
    ("treatment coding, missing values last", "design", dict(drop="first", missing="last")),
    ("columns picked, missing values zeros", "design", dict(columns=["x", "g"], missing="zeros")),
    ("a reference level a column", "design", dict(drop={"g": "b", "x": 2.0}, prefix="v")),
    ("a level omitted", "designf", dict(omit={"g": "a"}, missing="last", prefix_sep=":")),
    ("the levels of a column given", "design",
     dict(categories={"g": ["c", "a"]}, unknown="ignore")),
    ("the levels of a column given, sum coding", "designf",
     dict(categories={"x": [3.0, 1.0, 2.0]}, unknown="ignore", columns=["x"])),
]


@pytest.mark.parametrize("case, name, asked", ASKED, ids=[a[0] for a in ASKED])
def test_frames_of_several_columns_hold_the_whole_frames_bits(case, name, asked):
    want = getattr(zolides, name)(FRAME, levels=True, **asked)
    framed = getattr(zolides, name)(FRAME, as_frame=True, **asked)
    for count in CHUNKINGS:
        column = cut(FRAME, count)
        result, found = getattr(zd, name)(column, levels=True, **asked)
        check_known(result, row_chunks(len(FRAME), count))
        assert_same((result.compute(), found), want)
        labelled = getattr(zd, name)(column, as_frame=True, **asked)
        assert labelled.columns.tolist() == framed.columns.tolist()  # str already: prefixed
        assert_same(labelled.compute(), framed)
        assert_same(labelled.mean().compute(), framed.mean())


@pytest.mark.parametrize("case, name, asked", ASKED[1:4], ids=[a[0] for a in ASKED[1:4]])
def test_sparse_frames_of_several_columns_hold_the_whole_frames_values(case, name, asked):
    want = getattr(zolides, name)(FRAME, sparse=True, **asked)
    for count in CHUNKINGS:
        result = getattr(zd, name)(cut(FRAME, count), sparse=True, **asked)
        check_known(result, row_chunks(len(FRAME), count))
        same_sparse(result.compute(), want)


def test_a_frames_levels_given_need_no_pass():
    # every column's levels given: no pass over the column but its row counts
    _, levels = zolides.design(FRAME, levels=True)
    column = cut(FRAME, 3)
    with dask.config.set(scheduler="sync"):
        result = zd.design(column, categories=levels)
    assert_same(result.compute(), zolides.design(FRAME))


# hdir's results: (case, a's columns, b's, rows, row chunks, the chunk size,
# the result's chunks): 4 x 5 columns are 160 bytes a row, 12 rows in 2048
# bytes or in 1920 exactly; 3 x 2 are 48, 42 rows in 2048
PIECES = [
    ("chunks cut in pieces", 4, 5, 300, (100, 150, 50), 2048, 9 + 13 + 5),
    ("a chunk of fewer rows than a piece", 4, 5, 30, (20, 10), 2048, 2 + 1),
    ("a chunk of no rows", 3, 2, 40, (0, 40), 2048, 1 + 1),
    ("a chunk's result exactly the chunk size", 4, 5, 24, (12, 12), 1920, 1 + 1),
    ("a chunk one row past it", 4, 5, 25, (13, 12), 1920, 2 + 1),
]


@pytest.mark.parametrize("case, p, q, n, chunks, most, pieces", PIECES,
                         ids=[c[0] for c in PIECES])
def test_hdir_results_keep_near_the_chunk_size(case, p, q, n, chunks, most, pieces):
    a, b = matrix(n, p, 21), matrix(n, q, 22)
    with dask.config.set({"array.chunk-size": f"{most}B"}):
        got = zd.hdir(da.from_array(a, chunks=(chunks, p)), da.from_array(b, chunks=(chunks, q)))
        labelled = zd.hdir(cut(pd.DataFrame(a), len(chunks)), da.from_array(
            b, chunks=(row_chunks(n, len(chunks)), q)), as_frame=True)
    assert max(got.chunks[0]) * p * q * 8 <= most
    assert sum(got.chunks[0]) == n and len(got.chunks[0]) == pieces
    assert_same(got.compute(), zolides.hdir(a, b))
    assert_same(labelled.compute(), zolides.hdir(pd.DataFrame(a), b, as_frame=True))


def test_a_chunk_of_two_million_rows_times_220_columns_is_cut():
    # 3.5 GB of one chunk's result: pieces of at most 128 MiB, dask's default
    a = da.zeros((2_000_000, 22), chunks=(-1, -1))
    b = da.ones((2_000_000, 10), chunks=(-1, -1))
    with dask.config.set({"array.chunk-size": "128MiB"}):
        got = zd.hdir(a, b)
    assert got.shape == (2_000_000, 220)
    assert max(got.chunks[0]) * 220 * 8 <= 128 * 2**20
    assert len(got.chunks[0]) == -(-2_000_000 * 220 * 8 // (128 * 2**20))  # 27, none smaller


# ---- Faults. ----

def frame_of(m):
    return dd.from_pandas(pd.DataFrame(m, columns=[f"c{j}" for j in range(m.shape[1])]),
                          npartitions=2)


# (case, the call on dask collections, the same call in memory)
FAULTS = [
    ("design of a matrix",
     lambda: zd.design(da.ones((20, 3), chunks=(7, 3))), lambda: zolides.design(np.ones((20, 3)))),
    ("designf of a frame, no column picked",
     lambda: zd.designf(frame_of(np.ones((6, 2))), columns=[]),
     lambda: zolides.designf(pd.DataFrame(np.ones((6, 2)), columns=["c0", "c1"]), columns=[])),
    ("design of a frame, a column it has not",
     lambda: zd.design(frame_of(np.ones((6, 2))), columns=["c0", "c9"]),
     lambda: zolides.design(pd.DataFrame(np.ones((6, 2)), columns=["c0", "c1"]),
                            columns=["c0", "c9"])),
    ("design, a value among no categories",
     lambda: zd.design(da.from_array(np.array([1.0, 2.0, 3.0]), chunks=2),
                       categories=[1.0, 2.0]).compute(),
     lambda: zolides.design(np.array([1.0, 2.0, 3.0]), categories=[1.0, 2.0])),
    ("design of three dimensions",
     lambda: zd.design(da.ones((4, 3, 2), chunks=2)), lambda: zolides.design(np.ones((4, 3, 2)))),
    ("design of complex numbers",
     lambda: zd.design(da.ones(5, chunks=2, dtype=complex)),
     lambda: zolides.design(np.ones(5, dtype=complex))),
    ("designf of mixed objects",
     lambda: zd.designf(da.from_array(np.array(["a", 1], dtype=object), chunks=1)),
     lambda: zolides.designf(np.array(["a", 1], dtype=object))),
    ("hdir rows differ",
     lambda: zd.hdir(da.ones((20, 2), chunks=(7, 2)), da.ones((19, 1), chunks=(7, 1))),
     lambda: zolides.hdir(np.ones((20, 2)), np.ones((19, 1)))),
    ("hdir rows differ, a frame",
     lambda: zd.hdir(frame_of(np.ones((6, 2))), da.ones((5, 1), chunks=(3, 1))),
     lambda: zolides.hdir(np.ones((6, 2)), np.ones((5, 1)))),
    ("hdir of character A",
     lambda: zd.hdir(da.from_array(np.array([["a"]] * 4), chunks=2), da.ones((4, 1), chunks=2)),
     lambda: zolides.hdir(np.array([["a"]] * 4), np.ones((4, 1)))),
    # objects may be numbers: what they are is found when a chunk is computed
    ("hdir of character B from objects",
     lambda: zd.hdir(da.ones((4, 1), chunks=2),
                     da.from_array(np.array([["x"]] * 4, dtype=object), chunks=2)).compute(),
     lambda: zolides.hdir(np.ones((4, 1)), np.array([["x"]] * 4, dtype=object))),
    ("hdir columns past the limit",
     lambda: zd.hdir(da.ones((1, 65536), chunks=(1, -1)), da.ones((1, 65536), chunks=(1, -1))),
     lambda: zolides.hdir(np.ones((1, 65536)), np.ones((1, 65536)))),
]


@pytest.mark.parametrize("case, on_dask, in_memory", FAULTS, ids=[f[0] for f in FAULTS])
def test_faults_are_the_in_memory_calls(case, on_dask, in_memory):
    with pytest.raises(Exception) as want:
        in_memory()
    with pytest.raises(want.type) as got:
        on_dask()
    assert str(got.value) == str(want.value)


# (case, call, exception, words it must say)
OWN_FAULTS = [
    ("A chunked across its columns",
     lambda: zd.hdir(da.ones((6, 4), chunks=(3, 2)), da.ones((6, 1), chunks=(3, 1))),
     ValueError, "a.rechunk({1: -1})"),
    ("B chunked across its columns",
     lambda: zd.hdir(da.ones((6, 1), chunks=(3, 1)), da.ones((6, 4), chunks=(3, 3))),
     ValueError, "b.rechunk({1: -1})"),
    ("row chunks differ",
     lambda: zd.hdir(da.ones((6, 1), chunks=(3, 1)), da.ones((6, 1), chunks=(2, 1))),
     ValueError, "b.rechunk({0: (3, 3)})"),
    ("row chunks differ from a frame's",
     lambda: zd.hdir(frame_of(np.ones((6, 2))), da.ones((6, 1), chunks=(2, 1))),
     ValueError, "b.rechunk({0: (3, 3)})"),
    ("in-memory input", lambda: zd.design(np.ones(3)), TypeError, "call zolides.design"),
    ("in-memory B", lambda: zd.hdir(da.ones((3, 1), chunks=2), np.ones((3, 1))), TypeError,
     "call zolides.hdir"),
    ("unknown categories",
     lambda: zd.design(dd.from_pandas(pd.Series(["a", "b"]), npartitions=1).astype("category")),
     ValueError, ".cat.as_known()"),
    ("block", lambda: zd.block(da.ones((2, 2), chunks=1)), TypeError, "call zolides.block"),
]


@pytest.mark.parametrize("case, call, exception, words", OWN_FAULTS,
                         ids=[f[0] for f in OWN_FAULTS])
def test_faults_say_what_to_do(case, call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)


# ---- Labelled results and pandas columns, as the in-memory package takes them. ----

def check_divisions(result, whole):
    """Divisions, where known, are the first and last labels of the whole."""
    if result.known_divisions:
        assert (result.divisions[0], result.divisions[-1]) == (whole.index[0], whole.index[-1])


def renumbered(whole):
    """A pandas column with an index of its own, which a labelled result keeps."""
    whole = whole.copy()
    whole.index = whole.index * 10 + 100
    return whole


@pytest.mark.parametrize("kind", ["vector", "series", "frame"])
@pytest.mark.parametrize("name", ["design", "designf"])
def test_labelled_designs_are_the_whole_columns(name, kind):
    values = np.array([3.0, np.nan, -0.0, 0.0, 1.0, 3.0, 3.0, 2.0, 1.0, 5.0, 3.0])
    whole = values if kind == "vector" else renumbered(as_kind(values, kind, 1)[0])
    want = getattr(zolides, name)(whole, levels=True, as_frame=True)
    for count in CHUNKINGS:
        column = as_kind(values, kind, count)[1] if kind == "vector" else cut(whole, count)
        result, found = getattr(zd, name)(column, levels=True, as_frame=True)
        assert isinstance(result, dd.DataFrame)
        # the labels as str, a missing level "nan": dask's reductions take them
        labelled = want[0].set_axis(["nan" if x != x else str(x) for x in want[0].columns],
                                    axis=1) if kind == "vector" else want[0]
        pd.testing.assert_index_equal(result.columns, labelled.columns, exact=True)
        assert_same((result.compute(), found), (labelled, want[1]))
        assert_same(result.sum().compute(), labelled.sum())
        check_divisions(result, want[0])


@pytest.mark.parametrize("kind", ["arrays", "frames"])
def test_labelled_products_are_the_whole_products(kind):
    a, b = matrix(20, 2, 10), matrix(20, 3, 11)
    wholes = (a, b) if kind == "arrays" else \
        (renumbered(pd.DataFrame(a, columns=["x", "y"])),
         renumbered(pd.DataFrame(b, columns=["p", "q", "r"])))
    want = zolides.hdir(*wholes, as_frame=True)
    for count in CHUNKINGS:
        pieces = [da.from_array(m, chunks=(row_chunks(20, count), -1)) if kind == "arrays"
                  else cut(m, count) for m in wholes]
        result = zd.hdir(*pieces, as_frame=True)
        pd.testing.assert_index_equal(result.columns, want.columns, exact=True)
        assert_same(result.compute(), want)
        check_divisions(result, want)


# (case, column): pandas columns, cut into 1, 3 and 10 chunks.
PANDAS_COLUMNS = [
    ("categorical: an unused category, NaN in one chunk only",
     pd.Series(pd.Categorical(["b", "a", "b", "c", "a", "b", "c", None, "a", "b", "b", "a"],
                              categories=["c", "b", "a", "unused"]))),
    ("categorical: no missing value",
     pd.Series(pd.Categorical(["b", "a", "b", "c"] * 3, categories=["c", "b", "a"]))),
    ("ordered numeric categorical",
     pd.Series(pd.Categorical([3, 1, 2, 3, 3, 1] * 2, categories=[3, 2, 1, 0], ordered=True))),
    ("nullable integers past 2**53",
     pd.Series([1, None, 3, 2**60, 2**60 + 1, 1] * 2, dtype="Int64")),
    ("nullable booleans", pd.Series([True, None, False, True] * 3, dtype="boolean")),
    ("nullable floats", pd.Series([1.5, None, -0.0, 0.0] * 3, dtype="Float64")),
    ("text with missing values", pd.Series(["b", None, "a", "", np.nan, "b"] * 2, dtype=object)),
    ("string dtype", pd.Series(["b", None, "a", "", "b", "a"] * 2, dtype="string")),
]


@pytest.mark.parametrize("case, whole", PANDAS_COLUMNS, ids=[c[0] for c in PANDAS_COLUMNS])
@pytest.mark.parametrize("kind", ["series", "frame"])
@pytest.mark.parametrize("name", ["design", "designf"])
def test_pandas_columns_hold_the_whole_columns_bits(request, name, kind, case, whole):
    """Series on the cluster (their chunks and levels travel to the workers
    and back); one-column frames, whose tasks are the same, on threads."""
    if kind == "frame":
        request.getfixturevalue("threads")
        whole = whole.to_frame("g")
    check_designs(name, whole, [cut(whole, n) for n in CHUNKINGS])


# ---------------------------------------------------------------- sparse=True

SPARSE_PANDAS = [c for c in PANDAS_COLUMNS if c[0] in (
    "categorical: an unused category, NaN in one chunk only", "nullable integers past 2**53",
    "text with missing values")]


@pytest.mark.parametrize("case, whole", SPARSE_PANDAS, ids=[c[0] for c in SPARSE_PANDAS])
@pytest.mark.parametrize("name", ["design", "designf"])
def test_sparse_pandas_columns_hold_the_whole_columns_values(threads, name, case, whole):
    check_sparse_designs(name, whole, [cut(whole, n) for n in CHUNKINGS])


@pytest.mark.parametrize("name", ["design", "designf"])
def test_sparse_labelled_designs_are_the_whole_columns(name):
    whole = renumbered(pd.Series(["b", None, "a", "c", "a", "b", "b", "", "a", "c", "b"]))
    want = getattr(zolides, name)(whole, as_frame=True, sparse=True)
    want.columns = ["nan" if x is None else x for x in want.columns]  # dask's labels are str
    for count in CHUNKINGS:
        result = getattr(zd, name)(cut(whole, count), as_frame=True, sparse=True)
        pd.testing.assert_index_equal(result.columns, want.columns, exact=True)
        got = result.compute()
        assert all(isinstance(d, pd.SparseDtype) for d in got.dtypes)
        assert_same(got.sparse.to_dense(), want.sparse.to_dense())


def test_many_levels_are_coded_among_the_columns():
    """More levels than a chunk holds and than the level table holds: each
    chunk's levels are found among the column's."""
    rng = np.random.default_rng(7)
    values = rng.integers(0, 3000, 12000).astype(np.float64)
    column = da.from_array(values, chunks=1000)
    want = zolides.design(values, sparse=True)
    same_sparse(zd.design(column, sparse=True).compute(), want)
    assert_same(zd.design(column[:2000]).compute(), zolides.design(values[:2000]))


def test_sparse_products_over_chunks_of_no_rows():
    """A chunk of no rows adds nothing to a product (sparse 0.13's own
    product of such chunks returns storage it never wrote)."""
    values = np.array([2.0, 1.0, 2.0, 3.0])
    chunks = ((0, 2, 0, 0, 2, 0),)
    coded = zd.design(da.from_array(values, chunks=chunks), sparse=True)
    y = da.from_array(np.array([0.5, 1.5, -2.0, 4.0]), chunks=chunks)
    whole = zolides.design(values)
    got = dask.compute(coded.T @ coded, coded.T.dot(coded), da.tensordot(coded, coded, (0, 0)),
                       coded.T @ y)
    for product in got[:3]:
        assert_same(product.todense(), whole.T @ whole)
    assert_same(got[3], whole.T @ np.array([0.5, 1.5, -2.0, 4.0]))


def test_a_sparse_chunk_sent_between_workers_stays_one():
    """distributed sends pydata/sparse's COO in frames of its own, which make
    a plain COO again: a chunk sent to another worker keeps the products of
    chunks of no rows zeros there too."""
    from distributed.protocol import deserialize, serialize
    chunk = zd.design(da.from_array(np.array([2.0, 1.0]), chunks=1), sparse=True).blocks[0]
    got = chunk.compute(scheduler="sync")
    sent = deserialize(*serialize(got))
    assert type(sent) is zd.COO
    same_sparse(sent, zolides.design(np.array([2.0, 1.0]), sparse=True)[:1])
    empty = sent[:0]
    assert_same((empty.T @ empty).todense(), np.zeros((2, 2)))
