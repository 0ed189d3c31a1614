"""zolides.dask: hdir, design and designf chunk by chunk on a Dask cluster.

    >>> import dask.array as da, zolides.dask
    >>> g = da.from_array([3.0, 1, 3, 2, 1, 2], chunks=2)
    >>> D = zolides.dask.design(g)          # finds the levels now, in one pass
    >>> D                                    # 6 x 3, row chunks (2, 2, 2)
    >>> D.sum(axis=0).compute()              # the column counts
    array([2., 2., 2.])
    >>> (D.T @ D).compute()                  # X'X, summed over the chunks

Each chunk of rows is coded on a worker by the in-memory package's own code
(the codes of zolides.design and designf, with their input rules; hdir's by
zolides.hdir), so every result holds the same bits as the in-memory call on
the whole column, whatever the chunking. The results are dask
arrays (or, with as_frame=True, dask DataFrames labelled as the in-memory
package labels them) whose chunk sizes and column counts are known, so that
D.sum(axis=0), D.T @ D and D.to_zarr(...) need no further pass.

How the levels are found: design and designf make one pass over the column
when they are called, before they return. Each chunk gives its row count and
its distinct values, each value at its first occurrence, in the order of
those occurrences (pandas' hash table: a cheap pass that does not order
anything). The lists are joined in chunk order, so the first value of each
level in the join is its first occurrence in the whole column; the codes of
the join (the in-memory package's own, from the module's ordering code: no
design matrix of it is made) put the levels in order as the call on the
whole column would: NaN payloads, -0.0 and +0.0 as one level with the first
one's bits, text as the in-memory package reads it. Each chunk is then coded
alone, and its levels found among the column's by the codes of the column's
levels in order followed by one row of each of the chunk's levels; so a
chunk's task holds its rows, its result and O(levels) more, never a matrix
of the levels by themselves. The levels in order are one value of the graph,
sent to each worker once. A categorical column
with known categories needs no distinct-values pass: its levels are its
categories, in their order, unused ones included; its pass only counts the
rows and asks whether a value is missing. A categorical whose categories are
unknown is a ValueError: .cat.as_known() finds them. The pass computes the
column's chunks once more than the result does: persist the column first
when it is costly to make.

With sparse=True the chunks of design and designf are sparse: pydata/sparse's
COO (zolides.dask.COO, which adds the squeeze that dask's matmul asks of a
chunk and zeros for a product of a chunk of no rows, which sparse 0.13
leaves unwritten), one stored value a row (designf: every column's -1 in the rows of
the largest level), so that D.sum(axis=0) and D.T @ D of a column of 1e5
levels never hold a dense block; .compute() gives a COO whose .tocsr() is
the in-memory call's sparse result. scipy.sparse's matrices cannot be dask's
chunks: they take no keepdims in .sum and no axes in .transpose. With
as_frame=True too, the partitions are DataFrames of SparseDtype columns.

Inputs are dask arrays, dask Series and one-column dask DataFrames (hdir
takes DataFrames of any width). An array is split by rows only: a 2-D array
in more than one chunk across its columns is a ValueError that says to
rechunk it to one (x.rechunk({1: -1})), and hdir's two arguments must have
the same row chunks (else a ValueError that says which to rechunk to what).
Any other fault has the in-memory call's exception and words, found when the
function is called where that is cheap (shapes, dtypes), else when a chunk
is computed.

block is not offered: a block-diagonal matrix is as wide as all its blocks
together, so call zolides.block on the in-memory blocks.

On a cluster elsewhere, install the zolides package on every worker (the
tasks hold only this module's functions and plain data: each worker imports
zolides and loads the module itself) and connect a client before the calls:

    >>> from dask.distributed import Client
    >>> client = Client("tcp://HOST:8786")
    >>> client.run(lambda: __import__("zolides").__version__)  # each worker's

client.run gives each worker's answer, keyed by its address; a worker
without the package raises ModuleNotFoundError there. The pass that finds
the levels runs on the default scheduler, the client's once one is made.
"""
import numpy as _np
import pandas as _pd

import dask as _dask
import dask.array as _da
import dask.dataframe as _dd
from dask.base import tokenize as _tokenize
from dask.blockwise import blockwise as _blockwise
from dask.highlevelgraph import HighLevelGraph as _HighLevelGraph

import zolides as _zolides
from zolides import _inputs, _labels, _memory, _sparse

__all__ = ["hdir", "design", "designf", "block"]


# ---- Task functions: they run on the workers. ----

def _values(part):
    """A chunk as the in-memory functions take a column: an array's values
    flattened (a column n x 1 or a vector), a Series or a one-column
    DataFrame as it is."""
    return part.reshape(-1) if isinstance(part, _np.ndarray) else part


def _distinct(part):
    """A chunk's row count and its distinct values, each at its first
    occurrence, in the order of those occurrences, in the chunk's own type."""
    values = _values(part)
    if isinstance(values, _np.ndarray):
        found = _np.asarray(_pd.unique(values))
        return len(values), found.astype(values.dtype, copy=False)
    return len(values), values.drop_duplicates()


def _counted(part):
    """A categorical chunk's row count and whether a value is missing."""
    values = _values(part)
    return len(values), bool(values.isna().to_numpy().any())


def _joined(first, values):
    if isinstance(values, _np.ndarray):
        return _np.concatenate([first, values])
    if isinstance(values, _pd.DataFrame):  # by its column, as in _distinct_values
        return _joined(first.iloc[:, 0], values.iloc[:, 0]).to_frame(values.columns[0])
    return _pd.concat([first, values], ignore_index=True)


def _take(values, rows):
    return values.take(rows) if isinstance(values, _np.ndarray) else values.iloc[rows]


def _codes(name, ordered, count, values, local):
    """A chunk's codes among the column's `count` levels: each row's level,
    by rank. The chunk is coded alone (`local`), and its levels are found
    among the column's by one call on the column's levels in order
    (`ordered`) followed by a row of each of the chunk's. A categorical's
    codes are its own, after the missing values' level where the column has
    one."""
    if local.rows is None:
        return local.codes + _np.int32(count - local.count)
    if local.count == 0:
        return local.codes
    held = len(ordered)
    joined = _sparse.Coded(_joined(ordered, _take(values, local.rows)), name)
    if joined.count != held or not _np.array_equal(joined.codes[:held], _np.arange(held)):
        raise RuntimeError(f"zolides.dask.{name}: a chunk holds a value that the pass over the "
                           f"column did not find: did the column change between the passes?")
    return joined.codes[held:][local.codes]


def _dense(name, count, values, local, ordered):
    """A chunk's dense block: the in-memory call's on a chunk that holds
    every level of the column (its levels are the column's, so its block is
    the whole column's rows); else written from its codes, as the module
    writes its rows."""
    if local.count == count:
        return getattr(_zolides, name)(values)
    codes = _codes(name, ordered, count, values, local)
    k = max(count - int(name == "designf"), 0)
    out = _np.zeros((codes.size, k))
    if k:
        kept = codes < k
        out.reshape(-1)[_np.flatnonzero(kept) * k + codes[kept]] = 1.0
        out[~kept] = -1.0
    return out


def _block(name, count, sparse, part, ordered):
    """A chunk's block of a design matrix, dense or sparse, and its values."""
    values = _values(part)
    local = _sparse.Coded(values, name)
    if not sparse:
        return _dense(name, count, values, local, ordered), values
    return _sparse.csr(_codes(name, ordered, count, values, local), count,
                       name == "designf"), values


def _product_shape(kind, a, b, axes=2):
    """The shape of matmul(a, b), dot(a, b) or tensordot(a, b, axes)."""
    if kind == "tensordot":
        if isinstance(axes, int):
            axes = (range(a.ndim - axes, a.ndim), range(axes))
        summed = [{int(i) % x.ndim for i in _np.atleast_1d(ax)} for x, ax in zip((a, b), axes)]
        return tuple(d for x, out in zip((a, b), summed)
                     for i, d in enumerate(x.shape) if i not in out)
    if kind == "dot":
        return a.shape[:-1] + (b.shape[:-2] + b.shape[-1:] if b.ndim > 1 else ())
    left = a.shape if a.ndim > 1 else (1,) + a.shape
    right = b.shape if b.ndim > 1 else b.shape + (1,)
    shape = _np.broadcast_shapes(left[:-2], right[:-2]) + (left[-2], right[-1])
    return shape[:len(shape) - 2] + shape[len(shape) - 2 + (a.ndim == 1):len(shape) - (b.ndim == 1)]


def _coo_type():
    """The sparse chunks of zolides.dask's results: pydata/sparse's COO, made
    fit for dask's reductions and products of it. sparse 0.13 lacks the
    squeeze that dask's matmul (X.T @ X) asks of every chunk, and its
    products of an operand with no values (a chunk of no rows: (k x 0) @
    (0 x k)) return storage it never wrote; here such a product is zeros.
    What numpy's functions, its ufuncs and indexing make of one is one too,
    so that the chunks of a product keep it, and so is one that a worker
    receives (distributed would make it a plain COO). Made when first asked for
    (sparse loads numba, which takes a while), and named zolides.dask.COO,
    as workers find it when they unpickle a chunk."""
    made = globals().get("COO")
    if made is not None:
        return made
    try:
        import sparse
    except ImportError:
        raise ImportError("zolides.dask's sparse=True makes chunks of pydata/sparse's COO: "
                          "install the sparse package (Debian: python3-sparse)") from None
    from dask.array.dispatch import tensordot_lookup

    def empty_product(kind, a, b, axes=2):
        """Zeros, where a or b has no values; else None."""
        if getattr(a, "size", 1) and getattr(b, "size", 1):
            return None
        shape = _product_shape(kind, a, b, axes)
        dtype = _np.result_type(a.dtype, b.dtype)
        if isinstance(a, _np.ndarray) or isinstance(b, _np.ndarray):
            return _np.zeros(shape, dtype=dtype)
        return COO._kept(sparse.zeros(shape, dtype=dtype))

    products = {_np.matmul: "matmul", _np.dot: "dot", _np.tensordot: "tensordot"}

    class COO(sparse.COO):
        @classmethod
        def _kept(cls, made):
            if type(made) is sparse.COO:
                kept = cls.__new__(cls)
                kept.__dict__.update(made.__dict__)
                return kept
            return made

        def __array_function__(self, func, types, args, kwargs):
            if func in products:
                zeros = empty_product(products[func], *args[:3], **kwargs)
                if zeros is not None:
                    return zeros
            types = tuple(sparse.COO if t is COO else t for t in types)
            return COO._kept(super().__array_function__(func, types, args, kwargs))

        def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
            if ufunc is _np.matmul and method == "__call__":
                zeros = empty_product("matmul", *inputs)
                if zeros is not None:
                    return zeros
            return COO._kept(super().__array_ufunc__(ufunc, method, *inputs, **kwargs))

        def __getitem__(self, key):
            return COO._kept(super().__getitem__(key))

        def transpose(self, axes=None):
            return COO._kept(super().transpose(axes))

        T = property(transpose)

        def reshape(self, shape, order="C"):
            return COO._kept(super().reshape(shape, order=order))

        def __matmul__(self, other):
            return _np.matmul(self, other)

        def __rmatmul__(self, other):
            return _np.matmul(other, self)

        def dot(self, other):
            return _np.dot(self, other)

        def squeeze(self, axis=None):
            axes = range(self.ndim) if axis is None else _np.atleast_1d(axis)
            drop = {int(a) % self.ndim for a in axes if self.shape[int(a)] == 1}
            return self.reshape(tuple(d for i, d in enumerate(self.shape) if i not in drop))

    def tensordot(a, b, axes=2):
        zeros = empty_product("tensordot", a, b, axes)
        return COO._kept(sparse.tensordot(a, b, axes=axes)) if zeros is None else zeros

    COO.__module__, COO.__qualname__ = __name__, "COO"
    tensordot_lookup.register(COO, tensordot)
    try:  # a chunk sent between workers stays one: distributed's own frames for sparse's COO
        from distributed.protocol import dask_deserialize, dask_serialize
        from distributed.protocol.sparse import deserialize_sparse, serialize_sparse
    except ImportError:
        pass
    else:
        dask_serialize.register(COO)(serialize_sparse)
        dask_deserialize.register(COO)(lambda header, frames: COO._kept(
            deserialize_sparse(header, frames)))
    globals()["COO"] = COO
    return COO


def __getattr__(name):
    if name == "COO":
        return _coo_type()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _coo(m):
    """A CSR block as a COO chunk."""
    rows = _np.repeat(_np.arange(m.shape[0]), _np.diff(m.indptr))
    return _coo_type()(_np.stack([rows, m.indices]), m.data, shape=m.shape,
                       has_duplicates=False, sorted=True)


def _code(name, count, sparse, part, ordered):
    """A chunk's block of a design matrix: dense, or a COO chunk."""
    block, _ = _block(name, count, sparse, part, ordered)
    return _coo(block) if sparse else block


def _code_frame(name, count, sparse, labels, part, start, ordered):
    """The same, labelled with the column's labels: the chunk's own index,
    else its row numbers."""
    block, values = _block(name, count, sparse, part, ordered)
    index = values.index if isinstance(values, (_pd.Series, _pd.DataFrame)) else \
        _pd.RangeIndex(start, start + len(values))
    return (_sparse.frame if sparse else _labels.frame)(block, index, labels)


def _product(a, b):
    """A chunk's block of hdir: the in-memory call on the two chunks."""
    return _zolides.hdir(a, b)


def _product_frame(a, b, start, numbered):
    """The same, labelled; numbered by rows where neither chunk has an index."""
    coded = _zolides.hdir(a, b, as_frame=True)
    if numbered:
        coded.index = _pd.RangeIndex(start, start + len(coded))
    return coded


def _on_worker(name, release=_zolides.__version__):
    """The task function `name` of this module, as the graphs hold it: a
    closure, which reaches the workers by value (distributed pickles it with
    cloudpickle), so that a worker without the package says which it is and
    what to do, where a function pickled by reference would fail to load
    with a bare ModuleNotFoundError. It imports zolides.dask on the worker
    and calls the function there; its own code uses nothing but builtins."""
    def task(*args):
        try:
            from zolides import dask as here
        except ImportError as missing:
            try:
                from distributed import get_worker
                where = f"the Dask worker {get_worker().address}"
            except (ImportError, ValueError):
                where = "this Dask process"
            raise type(missing)(
                f"zolides.dask: {where} cannot import zolides ({missing}): install the zolides "
                f"package there (release {release}, as on the client)", name=missing.name
            ) from missing
        return here._run(name, args)

    task.__name__ = name
    return task


_memory_set = False  # whether this process's kept memory was looked at


def _run(name, args):
    """A task on this process: on a Dask worker, the first one sets the
    host's kept result blocks to none, unless the program chose a bound
    (zolides.set_kept_memory, ZOLIDES_KEPT_RESULT_MIB): Dask counts kept
    blocks as the worker's unmanaged memory, and pauses a worker whose
    memory they fill, for good, since a paused worker makes no call that
    would give them back."""
    global _memory_set
    if not _memory_set:
        _memory_set = True
        try:
            from distributed import get_worker
            get_worker()
        except (ImportError, ValueError):
            pass
        else:
            _memory.keep_by_default(0)
    return globals()[name](*args)


_distinct_task, _counted_task, _code_task, _code_frame_task, _product_task, _product_frame_task = (
    _on_worker(name) for name in ("_distinct", "_counted", "_code", "_code_frame", "_product",
                                  "_product_frame"))


# ---- Arguments. ----

class _Rows:
    """An argument split into chunks of rows: its kind ("array", "series" or
    "frame"), the chunks as delayed values in row order and their row counts
    (NaN where dask does not know them)."""

    def __init__(self, x, function):
        if isinstance(x, _da.Array):
            if x.ndim == 0:
                x = x.reshape(1, 1)  # a scalar is 1 x 1, as in memory
            self.kind = "array"
            self.counts = tuple(x.chunks[0]) if x.ndim else ()
            blocks = x.to_delayed()
            self.parts = list(blocks[:, 0] if x.ndim == 2 else blocks.reshape(-1))
        elif isinstance(x, (_dd.Series, _dd.DataFrame)):
            self.kind = "series" if isinstance(x, _dd.Series) else "frame"
            self.counts = (float("nan"),) * x.npartitions
            self.parts = list(x.to_delayed())
        else:
            raise TypeError(
                f"{function}: the argument is {type(x).__module__}.{type(x).__name__}: "
                f"zolides.dask takes dask arrays, Series and DataFrames; call "
                f"zolides.{function} on in-memory data")
        self.x = x

    @property
    def known(self):
        return all(c == c for c in self.counts)

    @property
    def pandas(self):
        return self.kind != "array"

    def empty(self):
        """No rows of the argument, in its own dtypes: the in-memory
        package's checks of dtypes run on it, and its calls give the
        result's columns and labels."""
        if self.pandas:
            return self.x._meta
        return _np.zeros((0,) + self.x.shape[1:], dtype=self.x.dtype)

    def shape(self, rows):
        """The numpy shape of the argument were it in memory with `rows` rows."""
        if self.kind == "array":
            return (rows,) + self.x.shape[1:]
        return (rows,) if self.kind == "series" else (rows, len(self.x.columns))

    def chunked_across_columns(self):
        return self.kind == "array" and self.x.ndim == 2 and len(self.x.chunks[1]) > 1


def _counts(*arguments):
    """Each argument's row counts, with one pass over those that dask does not
    know."""
    unknown = [r for r in arguments if not r.known]
    found = _dask.compute(*[[_dask.delayed(len, pure=True)(p) for p in r.parts]
                            for r in unknown])
    for r, counts in zip(unknown, found):
        r.counts = tuple(int(c) for c in counts)
    return [tuple(int(c) for c in r.counts) for r in arguments]


def _starts(counts):
    return list(_np.concatenate([[0], _np.cumsum(counts, dtype=_np.int64)])[:-1])


def _divisions(rows, counts):
    """The divisions of a labelled result: a frame's own, or for an array
    the first and last row numbers of the chunks where none is empty."""
    if rows.pandas:
        return rows.x.divisions if rows.x.known_divisions else None
    if not counts or min(counts) == 0:
        return None
    starts = _starts(counts)
    return tuple(int(s) for s in starts) + (int(sum(counts)) - 1,)


def _arrays(task, arguments, counts, columns, meta=None, held=None):
    """A dask array of float64 whose chunk i is task of the arguments: of
    each _Rows its chunk i, of anything else itself; `held`, a delayed
    value, is passed to every chunk's task after them (one key of the
    graph, sent to each worker once). One blockwise layer, so that dask's
    optimizations fuse it as they fuse their own (a chunk used twice, as by
    D.T @ D, is still made once)."""
    name = task.__name__.strip("_") + "-" + _tokenize(
        task, held, *[a.x if isinstance(a, _Rows) else a for a in arguments])
    pairs, numblocks, rows, new_axes = [], {}, [], {"j": columns}
    for a in arguments:
        if isinstance(a, _Rows):
            two = a.kind == "array" and a.x.ndim == 2
            key = a.x.name if a.kind == "array" else a.x._name
            pairs += [key, "ij" if two else "i"]
            if two:  # its one chunk of columns is the result's
                new_axes = {}
            numblocks[key] = a.x.numblocks if a.kind == "array" else (a.x.npartitions,)
            rows.append(a)
        else:
            pairs += [a, None]
    if held is not None:  # its key, which the scheduler gives the task its value for
        pairs += [held.key, None]
    layer = _blockwise(task, name, "ij", *pairs, numblocks=numblocks, new_axes=new_axes)
    graph = _HighLevelGraph.from_collections(
        name, layer, dependencies=[r.x for r in rows] + ([] if held is None else [held]))
    return _da.Array(graph, name, chunks=(tuple(counts), (columns,)), dtype=_np.float64,
                     meta=_np.empty((0, 0), dtype=_np.float64) if meta is None else meta)


def _frame(blocks, meta, divisions):
    return _dd.from_delayed(blocks, meta=meta, divisions=divisions, verify_meta=False)


def _categorical(x):
    """The categorical dtype of a column, or None."""
    dtype = x.dtype if isinstance(x, _dd.Series) else \
        (x.dtypes.iloc[0] if isinstance(x, _dd.DataFrame) and len(x.columns) == 1 else None)
    return dtype if isinstance(dtype, _pd.CategoricalDtype) else None


def _categories(rows, dtype, missing):
    """A categorical column's distinct values: a missing one where one occurs,
    then each category in its order."""
    codes = ([-1] if missing else []) + list(range(len(dtype.categories)))
    values = _pd.Series(_pd.Categorical.from_codes(codes, dtype=dtype),
                        name=rows.x.name if rows.kind == "series" else None)
    return values.to_frame(rows.x.columns[0]) if rows.kind == "frame" else values


def _distinct_values(name, rows):
    """The pass over a column: each chunk's row count, and the column's
    distinct values in order of first occurrence, in the column's own type
    (a categorical's: its categories, after a missing value if one occurs)."""
    dtype = _categorical(rows.x)
    if dtype is not None:
        column = rows.x if rows.kind == "series" else rows.x.iloc[:, 0]
        if not column.cat.known:
            raise ValueError(
                f"{name}: the categorical column's categories are unknown: make them known "
                f"with .cat.as_known() (one pass), or give the categories with "
                f".astype(pandas.CategoricalDtype(categories))")
        found = _dask.compute(*[_dask.delayed(_counted_task, pure=True)(p) for p in rows.parts])
        return [c for c, _ in found], _categories(rows, dtype, any(m for _, m in found))
    found = _dask.compute(*[_dask.delayed(_distinct_task, pure=True)(p) for p in rows.parts])
    counts = [c for c, _ in found]
    if rows.kind == "array":
        distinct = _np.asarray(_pd.unique(_np.concatenate([d for _, d in found])))
        return counts, distinct.astype(rows.x.dtype, copy=False)
    # Joined by their columns: a frame's concat rewrites parts that are all NaN.
    distinct = _pd.concat([d if rows.kind == "series" else d.iloc[:, 0] for _, d in found],
                          ignore_index=True).drop_duplicates().reset_index(drop=True)
    return counts, distinct.to_frame(rows.x.columns[0]) if rows.kind == "frame" else distinct


def _levels_of(name, x, levels, as_frame, sparse):
    rows = _Rows(x, name)
    # The in-memory checks: the shape (a matrix's words give its rows, which
    # a DataFrame's pass counts), then the dtypes, on no rows.
    if _inputs.shape_error(name, 0, rows.shape(0)) is not None:
        _inputs.check_shape(name, 0, rows.shape(sum(_counts(rows)[0])))
    _inputs.factor(rows.empty(), name)

    counts, distinct = _distinct_values(name, rows)

    # The levels put in order by the codes of the distinct values, as the
    # in-memory call orders them; each chunk is coded among them.
    full_rank = name == "designf"
    coded = _sparse.Coded(distinct, name)
    count, columns = coded.count, coded.columns(full_rank)
    found_levels = coded.levels(full_rank)
    ordered = None if coded.rows is None else _take(distinct, coded.rows)
    if isinstance(ordered, (_pd.Series, _pd.DataFrame)):
        ordered = ordered.reset_index(drop=True)
    held = _dask.delayed(ordered, pure=True)
    if not as_frame:
        meta = _coo(_sparse.csr(_np.empty(0, dtype=_np.int32), 0, False)) if sparse else None
        result = _arrays(_code_task, [name, count, sparse, rows], counts, columns, meta, held)
    else:
        labels = coded.labels(full_rank, found_levels)
        blocks = [_dask.delayed(_code_frame_task, pure=True)(name, count, sparse, labels, p,
                                                             int(s), held)
                  for p, s in zip(rows.parts, _starts(counts))]
        index = rows.x._meta.index if rows.pandas else _pd.RangeIndex(0)
        empty = _sparse.csr(_np.empty(0, dtype=_np.int32), count, full_rank)
        meta = _sparse.frame(empty, index, labels) if sparse else \
            _labels.frame(empty.toarray(), index, labels)
        result = _frame(blocks, meta, _divisions(rows, counts))
    return (result, found_levels) if levels else result


# ---- The functions. ----

def design(v, *, levels=False, as_frame=False, sparse=False):
    """design(v, *, levels=False, as_frame=False, sparse=False): the design
    matrix of a dask column, chunk by chunk: zolides.design's result on the
    whole column, as a dask array of float64 with v's row chunks and one
    column per level (or, with as_frame=True, a dask DataFrame labelled as
    zolides.design labels it). With sparse=True its chunks are sparse
    (zolides.dask.COO, pydata/sparse's COO), one stored value a row; with
    as_frame=True too, the partitions' columns are SparseDtype.

    v is a dask array (a vector or one column), a dask Series or a
    one-column dask DataFrame. The levels are found when design is called,
    in one pass over v: each chunk's distinct values in order of first
    occurrence, joined in chunk order and put in order by their codes, as
    zolides.design orders them; a categorical's levels are its categories
    (see the module's help). With levels=True the levels come too, in column
    order, as zolides.design(v, levels=True) gives them.
    """
    return _levels_of("design", v, levels, as_frame, sparse)


def designf(v, *, levels=False, as_frame=False, sparse=False):
    """designf(v, *, levels=False, as_frame=False, sparse=False): the full-rank design
    matrix of a dask column, chunk by chunk: zolides.designf's result on the
    whole column, as a dask array with v's row chunks (or, with
    as_frame=True, a labelled dask DataFrame; with sparse=True, sparse
    chunks, as for design).

    v and the levels as for zolides.dask.design; with levels=True the levels
    of the kept columns come too, as zolides.designf(v, levels=True) gives
    them.
    """
    return _levels_of("designf", v, levels, as_frame, sparse)


def hdir(a, b, *, as_frame=False):
    """hdir(a, b, *, as_frame=False): the row-wise Kronecker product of two
    dask matrices with the same row chunks: zolides.hdir on each pair of
    chunks, as a dask array of float64 with those chunks and p*q columns
    (or, with as_frame=True, a dask DataFrame labelled as zolides.hdir
    labels it).

    a and b are dask arrays (split by rows only: x.rechunk({1: -1}) puts a
    2-D array's columns in one chunk), dask Series or dask DataFrames; a 1-D
    array or a Series is a column, as zolides.hdir reads it. Their row
    chunks must be the same: rechunk one to the other's,
    b.rechunk({0: a.chunks[0]}). Nothing is computed when hdir is called,
    but the row counts of DataFrames, which dask does not know.
    """
    first, second = _Rows(a, "hdir"), _Rows(b, "hdir")
    for rows, letter in ((first, "A"), (second, "B")):
        if rows.chunked_across_columns():
            raise ValueError(
                f"hdir: {letter} is in {len(rows.x.chunks[1])} chunks across its columns "
                f"{rows.x.chunks[1]}: its rows are split, not its columns; rechunk it to one "
                f"chunk across the columns, {letter.lower()}.rechunk({{1: -1}})")
    # Dimensions and dtypes, on no rows: the column count and the labels.
    columns = _zolides.hdir(first.empty(), second.empty()).shape[1]

    counts_a, counts_b = _counts(first, second)
    if sum(counts_a) != sum(counts_b):
        raise _inputs.status_error("hdir", _inputs.RC_NONCONFORM,
                                   [first.shape(sum(counts_a)), second.shape(sum(counts_b))])
    if counts_a != counts_b:
        raise ValueError(
            f"hdir: A's row chunks {counts_a} and B's {counts_b} differ: rechunk one to the "
            f"other's, b.rechunk({{0: {counts_a}}}) (a DataFrame's partitions stay as they "
            f"are: rechunk the array beside it to their row counts)")

    if not as_frame:
        return _arrays(_product_task, [first, second], counts_a, columns)
    numbered = not (first.pandas or second.pandas)
    blocks = [_dask.delayed(_product_frame_task, pure=True)(pa, pb, int(s), numbered)
              for pa, pb, s in zip(first.parts, second.parts, _starts(counts_a))]
    meta = _zolides.hdir(first.empty(), second.empty(), as_frame=True)
    framed = [r for r in (first, second) if r.pandas]
    if not framed:
        divisions = _divisions(first, counts_a)
    elif all(r.x.known_divisions and r.x.divisions == framed[0].x.divisions for r in framed):
        divisions = framed[0].x.divisions
    else:
        divisions = None
    return _frame(blocks, meta, divisions)


def block(*matrices, as_frame=False):
    """block is not offered on dask collections: a block-diagonal matrix is
    as wide as all its blocks together. Call zolides.block on the in-memory
    blocks: zolides.block(*dask.compute(*matrices))."""
    raise TypeError("zolides.dask.block is not offered: call zolides.block on the in-memory "
                    "blocks, zolides.block(*dask.compute(*matrices))")
