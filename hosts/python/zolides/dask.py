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
by the in-memory function with those levels as its categories= (and the
call's other arguments: drop, omit, missing, prefix...): the chunk's own
levels are found among them by their codes, and the module writes the
chunk's block; so a chunk's task holds its rows, its result and O(levels)
more, never a matrix of the levels by themselves. The levels and the
arguments are one value of the graph, sent to each worker once. A dask
DataFrame's columns (those columns= names) are coded side by side, one
pass finding every column's levels; a column whose categories= are given
needs none. A categorical column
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

Inputs are dask arrays, dask Series and dask DataFrames. An array is split
by rows only: a 2-D array
in more than one chunk across its columns is a ValueError that says to
rechunk it to one (x.rechunk({1: -1})), and hdir's two arguments must have
the same row chunks (else a ValueError that says which to rechunk to what).
hdir keeps its result chunks near dask's array.chunk-size: a row chunk whose
result would be larger is cut into pieces of rows, each a task of its own.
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
from dask.utils import parse_bytes as _parse_bytes

import zolides as _zolides
from zolides import _coding, _inputs, _memory

__all__ = ["hdir", "design", "designf", "block"]


# ---- Task functions: they run on the workers. ----

def _values(part):
    """A chunk as the in-memory functions take a column: an array's values
    flattened (a column n x 1 or a vector), a Series or a one-column
    DataFrame as it is."""
    return part.reshape(-1) if isinstance(part, _np.ndarray) else part


def _distinct(part, labels=None):
    """A chunk's row count and, for each column (the one column, or those of
    a frame that `labels` names), its distinct values, each at its first
    occurrence, in the order of those occurrences, in the chunk's own type;
    for a categorical column only whether a value is missing."""
    values = _values(part)
    if labels is None:
        columns = [values.iloc[:, 0] if isinstance(values, _pd.DataFrame) else values]
    else:
        columns = [values[label] for label in labels]
    found = []
    for column in columns:
        if isinstance(column, _np.ndarray):
            found.append(_np.asarray(_pd.unique(column)).astype(column.dtype, copy=False))
        elif isinstance(column.dtype, _pd.CategoricalDtype):
            found.append(bool(column.isna().to_numpy().any()))
        else:
            found.append(column.drop_duplicates())
    return len(values), found


def _coded(name, values, as_frame, options, start):
    """The in-memory function of the name on a chunk (whose first row is
    row `start` of the column, in its messages)."""
    kept = {k: v for k, v in options.items() if k not in ("drop", "omit")}
    return _coding.coded(name, values, False, as_frame, drop=options.get("drop"),
                         omit=options.get("omit"), first_row=int(start), **kept)


def _code(name, part, start, options):
    """A chunk's block of a design matrix: the in-memory function on the
    chunk, its levels those the pass found on the whole column (`start`
    holds the chunk's first row; `options` the call's arguments, one key of
    the graph); sparse, a COO chunk."""
    block = _coded(name, _values(part), False, options, start[0])
    return _coo(block) if options["sparse"] else block


def _code_frame(name, part, start, options):
    """The same, labelled: the chunk's own index, else its row numbers; the
    labels as text."""
    values = _values(part)
    coded = _text_labels(_coded(name, values, True, options, start))
    if not isinstance(values, (_pd.Series, _pd.DataFrame)):
        coded.index = _pd.RangeIndex(start, start + len(values))
    return coded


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


def _text_labels(frame):
    """A labelled result whose column labels are str, as dask's reductions
    of a frame want them: a level as it prints, a missing one "nan"."""
    frame.columns = [c if isinstance(c, str) else
                     "nan" if _inputs.is_missing_value(c) else str(c) for c in frame.columns]
    return frame


def _rows_of(part, start, stop):
    return part[start:stop] if isinstance(part, _np.ndarray) else part.iloc[start:stop]


def _product(a, b, start=None, stop=None):
    """A chunk's block of hdir: the in-memory call on the two chunks, or on
    their rows start to stop."""
    if start is not None:
        a, b = _rows_of(a, start, stop), _rows_of(b, start, stop)
    return _zolides.hdir(a, b)


def _product_frame(a, b, start, numbered, first=None, stop=None):
    """The same, labelled; numbered by rows where neither chunk has an index
    (`start` the first row's number)."""
    if first is not None:
        a, b = _rows_of(a, first, stop), _rows_of(b, first, stop)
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


_distinct_task, _code_task, _code_frame_task, _product_task, _product_frame_task = (
    _on_worker(name) for name in ("_distinct", "_code", "_code_frame", "_product",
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


def _pieces(counts, columns):
    """Each result chunk of hdir as (the argument's row chunk, its first
    row, its end): a row chunk whose result would be larger than dask's
    array.chunk-size is cut into as many pieces as it takes, of rows as
    even as they can be, so that no worker holds a block much larger."""
    most = _parse_bytes(_dask.config.get("array.chunk-size"))
    rows = max(1, most // max(1, 8 * columns))
    out = []
    for i, count in enumerate(counts):
        cuts = _np.linspace(0, count, -(-count // rows) + 1 if count else 2).round().astype(int)
        out += [(i, int(lo), int(hi)) for lo, hi in zip(cuts[:-1], cuts[1:])]
    return out


def _split_products(first, second, pieces, columns):
    """hdir's dask array of pieces of row chunks (_pieces): each piece one
    task, the in-memory call on those rows of both chunks."""
    name = "product-" + _tokenize(_product, first.x, second.x, pieces)
    keys = [_row_keys(r) for r in (first, second)]
    layer = {(name, b, 0): (_product_task, keys[0][i], keys[1][i], lo, hi)
             for b, (i, lo, hi) in enumerate(pieces)}
    graph = _HighLevelGraph.from_collections(name, layer, dependencies=[first.x, second.x])
    return _da.Array(graph, name, chunks=(tuple(hi - lo for _, lo, hi in pieces), (columns,)),
                     dtype=_np.float64, meta=_np.empty((0, 0), dtype=_np.float64))


def _row_keys(rows):
    """The graph keys of an argument's row chunks, in row order."""
    keys = rows.x.__dask_keys__()
    if rows.kind == "array" and rows.x.ndim == 2:
        return [k[0] for k in keys]
    return list(keys)


def _frame(blocks, meta, divisions):
    return _dd.from_delayed(blocks, meta=meta, divisions=divisions, verify_meta=False)


def _category_levels(dtype, missing, name):
    """A categorical column's distinct values: a missing one where one occurs,
    then each category in its order."""
    codes = ([-1] if missing else []) + list(range(len(dtype.categories)))
    return _pd.Series(_pd.Categorical.from_codes(codes, dtype=dtype), name=name)


def _distinct_values(name, rows, labels, needed):
    """The pass over the columns whose levels are not given (`needed`, by
    position among `labels`, the picked columns of a frame or [None] for
    the one column): each chunk's row count, and each such column's distinct
    values in order of first occurrence, in the column's own type (a
    categorical's: its categories, after a missing value if one occurs)."""
    meta = rows.empty()
    columns = [meta if label is None and not isinstance(meta, _pd.DataFrame) else
               (meta.iloc[:, 0] if label is None else meta[label]) for label in labels]
    for label, column in zip(labels, columns):
        if isinstance(getattr(column, "dtype", None), _pd.CategoricalDtype):
            whole = rows.x if label is None and rows.kind == "series" else \
                (rows.x.iloc[:, 0] if label is None else rows.x[label])
            if not whole.cat.known:
                raise ValueError(
                    f"{name}: the categorical column's categories are unknown: make them known "
                    f"with .cat.as_known() (one pass), or give the categories with "
                    f".astype(pandas.CategoricalDtype(categories))")
    picked = None if labels == [None] else [labels[j] for j in needed]
    found = _dask.compute(*[_dask.delayed(_distinct_task, pure=True)(p, picked)
                            for p in rows.parts])
    counts = [c for c, _ in found]
    distinct = {}
    for k, j in enumerate(needed):
        parts = [d[k] for _, d in found]
        column = columns[j]
        if rows.kind == "array":
            distinct[j] = _np.asarray(_pd.unique(_np.concatenate(parts))).astype(
                rows.x.dtype, copy=False)
        elif isinstance(column.dtype, _pd.CategoricalDtype):
            distinct[j] = _category_levels(column.dtype, any(parts), column.name)
        else:
            # joined as Series: a frame's concat rewrites parts that are all NaN
            distinct[j] = _pd.concat(parts, ignore_index=True).drop_duplicates().reset_index(
                drop=True)
    return counts, distinct


def _factors(name, x, levels, as_frame, options):
    """design or designf (name) of a dask column, or of a dask DataFrame's
    columns side by side, as zolides' function of the name gives it on the
    whole: the levels found in one pass (or given), then each chunk coded
    by the in-memory function with them as its categories."""
    function = getattr(_zolides, name)
    rows = _Rows(x, name)
    _inputs.check_choice(name, "unknown", options["unknown"])
    _inputs.check_choice(name, "missing", options["missing"])
    meta = rows.empty()
    if isinstance(options["columns"], (list, tuple)) and not options["columns"]:
        # no column picked: the module's words, which give the rows
        _inputs.check_shape(name, 0, (sum(_counts(rows)[0]), 0))
    picked = _inputs.frame_columns(meta, options["columns"], name)
    if picked is None:
        # The in-memory checks: the shape (a matrix's words give its rows,
        # which a DataFrame's pass counts), then the dtypes, on no rows.
        if _inputs.shape_error(name, 0, rows.shape(0)) is not None:
            _inputs.check_shape(name, 0, rows.shape(sum(_counts(rows)[0])))
        _inputs.factor(meta, name)
        labels = [None]
    else:
        labels = [label for label, _ in picked]
        for label, column in picked:
            _inputs.factor(column, name, f"{_inputs.NAMES[name][0]}, column {label!r},")
    given = _coding._per_column_categories(options["categories"], labels, len(labels))
    needed = [j for j, g in enumerate(given) if g is None]
    if needed:
        counts, distinct = _distinct_values(name, rows, labels, needed)
    else:
        counts, distinct = list(_counts(rows)[0]), {}
    found = [given[j] if given[j] is not None else
             _coding.levels_only(name, distinct[j], options["missing"]) for j in range(len(labels))]
    coding = dict(options, categories=found if picked is not None else found[0])

    # The in-memory call on no rows: the checks of the options, the columns,
    # the levels and the labels.
    empty, kept = function(meta, levels=True, **coding)
    columns = empty.shape[1]
    held = _dask.delayed(coding, pure=True)  # one key: each worker gets it once
    if not as_frame:
        starts = _Rows(_da.from_array(_np.array(_starts(counts), dtype=_np.int64), chunks=1), name)
        result = _arrays(_code_task, [name, rows, starts], counts, columns,
                         _coo(empty[:0]) if options["sparse"] else None, held)
    else:
        blocks = [_dask.delayed(_code_frame_task, pure=True)(name, p, int(s), held)
                  for p, s in zip(rows.parts, _starts(counts))]
        framed = _text_labels(function(meta, as_frame=True, **coding))
        framed.index = rows.x._meta.index if rows.pandas else _pd.RangeIndex(0)
        result = _frame(blocks, framed, _divisions(rows, counts))
    return (result, kept) if levels else result


# ---- The functions. ----

def design(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None,
           prefix_sep="_", drop=None, categories=None, unknown="error", missing="first"):
    """design(v, *, levels=False, as_frame=False, sparse=False, columns=None,
    prefix=None, prefix_sep='_', drop=None, categories=None, unknown='error',
    missing='first'): the design matrix of a dask column, chunk by chunk:
    zolides.design's result on the whole column, as a dask array of float64
    with v's row chunks and one column per level (or, with as_frame=True, a
    dask DataFrame labelled as zolides.design labels it, the labels as str).
    With sparse=True its chunks are sparse (zolides.dask.COO, pydata/sparse's
    COO), one stored value a row; with as_frame=True too, the partitions'
    columns are SparseDtype.

    v is a dask array (a vector or one column), a dask Series or a dask
    DataFrame, whose columns (those columns= names) are coded side by side.
    The levels are found when design is called, in one pass over v: each
    chunk's distinct values in order of first occurrence, joined in chunk
    order and put in order by the in-memory package; a categorical's levels
    are its categories (see the module's help). Each chunk is then coded by
    zolides.design with those levels as its categories, and the other
    arguments as zolides.design takes them; where categories= gives a
    column's levels, its pass is not made. With levels=True the levels come
    too, as zolides.design(v, levels=True) gives them.
    """
    return _factors("design", v, levels, as_frame, dict(
        sparse=sparse, columns=columns, prefix=prefix, prefix_sep=prefix_sep, drop=drop,
        categories=categories, unknown=unknown, missing=missing))


def designf(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None,
            prefix_sep="_", omit=None, categories=None, unknown="error", missing="first"):
    """designf(v, *, levels=False, as_frame=False, sparse=False, columns=None,
    prefix=None, prefix_sep='_', omit=None, categories=None, unknown='error',
    missing='first'): the full-rank design matrix of a dask column, chunk by
    chunk: zolides.designf's result on the whole column, as a dask array
    with v's row chunks (or, with as_frame=True, a labelled dask DataFrame;
    with sparse=True, sparse chunks, as for design).

    v, the levels and the arguments as for zolides.dask.design, omit= as
    zolides.designf takes it; with levels=True the levels of the kept
    columns come too, as zolides.designf(v, levels=True) gives them.
    """
    return _factors("designf", v, levels, as_frame, dict(
        sparse=sparse, columns=columns, prefix=prefix, prefix_sep=prefix_sep, omit=omit,
        categories=categories, unknown=unknown, missing=missing))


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

    pieces = _pieces(counts_a, columns)
    if not as_frame:
        if len(pieces) == len(counts_a):
            return _arrays(_product_task, [first, second], counts_a, columns)
        return _split_products(first, second, pieces, columns)
    numbered = not (first.pandas or second.pandas)
    starts = _starts(counts_a)
    blocks = [_dask.delayed(_product_frame_task, pure=True)(
        first.parts[i], second.parts[i], int(starts[i] + lo), numbered, lo, hi)
        for i, lo, hi in pieces]
    meta = _zolides.hdir(first.empty(), second.empty(), as_frame=True)
    framed = [r for r in (first, second) if r.pandas]
    if len(pieces) != len(counts_a):
        divisions = None  # a piece's first label is not known before it is computed
    elif not framed:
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
