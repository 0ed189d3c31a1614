"""What the package takes, made into what its extension takes: plain numpy
arrays, with a mask of the missing values where there are some.

Every public function normalises its arguments here, and only here:

- numpy arrays, masked arrays (a masked value is missing), lists and
  scalars (numpy.asarray of them);
- pandas Series, Index, one-column DataFrames (design, designf) and
  DataFrames (hdir, block) of every dtype a data column commonly has: float,
  int, bool, the nullable Int*, UInt*, Float* and boolean (NA is missing),
  object columns of numbers, of str or of bytes (None, NaN and pandas.NA are
  missing), the string dtype, and categoricals (design, designf: one column
  a category, in the category order; hdir, block: their values).

A missing value is NaN where the values are numbers; in text it is a level
of its own, sorted first. Integers are exact in design and designf (the
extension keeps int64 values past 2**53 apart); hdir and block compute in
doubles, as numpy does. A longdouble value that a double cannot hold is a
ValueError in design and designf, where it would merge with a neighbour.
pandas is never imported here: a pandas object can only come from a
program that imported it.
"""
import sys

import numpy as np

from . import _zolides

# The dtypes (by numpy's character code) that the extension takes as they
# are: bool, integers, floats up to 8 bytes, bytes and str.
DIRECT = frozenset("?bBhHiIlLqQefdSU")

TAKES_FACTOR = ("numbers (bool, integers, floats), str, bytes or categoricals, in numpy arrays, "
                "lists or pandas columns (nullable dtypes too)")
TAKES_NUMBERS = ("real numbers (bool, integers, floats), in numpy arrays, lists or pandas "
                 "columns (nullable dtypes too)")


def _pandas():
    """pandas, if the program has imported it."""
    return sys.modules.get("pandas")


def _refuse(name, what, takes):
    raise TypeError(f"{name} {what}: the package takes {takes}")


class Factor:
    """A column for design and designf: the array and mask the extension is
    given (or a categorical's codes), and what names the levels."""

    __slots__ = ("values", "mask", "codes", "categorical", "index", "extension", "source")

    def __init__(self, values, mask=None, index=None, source=None):
        self.values = values        # the extension's argument
        self.source = source        # the values the levels are, where not those
        self.mask = mask            # None, or bool of values.size: True where missing
        self.codes = None           # a categorical's codes (-1 missing), else None
        self.categorical = None     # the pandas Categorical of those codes
        self.index = index          # the rows' pandas Index, or None
        self.extension = None       # a pandas extension array the levels are taken from

    def levels(self, rows, missing, full_rank):
        """The levels of the result's columns, as a numpy array: each
        column's value (or category); a missing level first, NaN where the
        levels are floats, else None."""
        if self.codes is not None:
            cats = np.asarray(self.categorical.categories)
            if missing:
                cats = _with_missing_first(cats)
            return cats[:-1] if full_rank else cats
        flat = (self.values if self.source is None else self.source).reshape(-1)
        levels = flat.take(rows)
        if len(rows) and self.mask is not None and self.mask[rows[0]]:
            levels = _with_missing_first(levels[1:])
        return levels

    def labels(self, rows, levels, missing, full_rank):
        """The result's column labels, as pandas.get_dummies labels a
        Series' columns: the levels, in the column's own dtype."""
        pd = _pandas()
        if self.codes is not None:
            count = len(self.categorical.categories)
            codes = ([-1] if missing else []) + list(range(count - 1 if full_rank else count))
            if full_rank and missing and count == 0:
                codes = []
            return pd.CategoricalIndex(pd.Categorical.from_codes(
                codes, dtype=self.categorical.dtype))
        if self.extension is not None:
            return pd.Index(self.extension.take(rows))
        return pd.Index(levels, dtype=object if levels.dtype.kind in "OSU" else levels.dtype)


def _with_missing_first(levels):
    if levels.dtype.kind == "f":
        return np.concatenate([np.array([np.nan], dtype=levels.dtype), levels])
    out = np.empty(len(levels) + 1, dtype=object)
    out[0] = None
    out[1:] = levels
    return out


def series_array(v):
    """The array of a pandas Series whose dtype the extension takes as it
    is (a Series of floats, integers or bools), else None: the short way."""
    pd = _pandas()
    if pd is None or type(v) is not pd.Series:
        return None
    values = v.values
    return values if type(values) is np.ndarray and values.dtype.char in DIRECT else None


def factor(v, name="argument 1"):
    """A column for design and designf."""
    pd = _pandas()
    index = None
    if pd is not None:
        if isinstance(v, pd.DataFrame):
            if v.shape[1] != 1:  # the module says what it takes
                return Factor(np.broadcast_to(np.float64(0), v.shape), index=v.index)
            v = v.iloc[:, 0]
        if isinstance(v, (pd.Series, pd.Index)):
            index = v.index if isinstance(v, pd.Series) else None
            # A numpy dtype's own array, with no copy. Dates (which keep
            # their time zone in the array) and objects that may stand for
            # an extension's values (periods) are taken from the array.
            values = v.values
            if type(values) is np.ndarray and (values.dtype.kind not in "mMO" or
                                               isinstance(v.dtype, np.dtype)):
                return _numpy_factor(values, None, index, name)
            v = v.array
        if isinstance(v, pd.api.extensions.ExtensionArray):
            return _pandas_factor(pd, v, index, name)
    v, mask = _array_and_mask(v)
    return _numpy_factor(v, mask, index, name)


def _array_and_mask(v):
    """v as a numpy array, and a masked array's mask flattened (None where
    nothing is masked)."""
    if isinstance(v, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(v).reshape(-1)
        return np.asarray(v.data), (mask if mask.any() else None)
    return (v if type(v) is np.ndarray else np.asarray(v)), None


def _column_shaped(v):
    return v.ndim < 2 or (v.ndim == 2 and v.shape[1] == 1)


def _numpy_factor(v, mask, index, name):
    if not _column_shaped(v):
        return Factor(v, index=index)  # refused by the module, in its words
    kind = v.dtype.kind
    if v.dtype.char in DIRECT:
        return Factor(v, mask, index)
    if kind == "f":  # longdouble
        return Factor(_exact_doubles(v, mask, name), mask, index, source=v)
    if kind == "O":
        return _object_factor(v, mask, index, name)
    _refuse(name, f"has dtype {v.dtype}", TAKES_FACTOR)


def _exact_doubles(v, mask, name):
    doubles = v.astype(np.float64)
    with np.errstate(invalid="ignore"):
        inexact = (doubles != v) & ~np.isnan(v)
    if mask is not None:
        inexact &= ~mask.reshape(v.shape)
    if inexact.any():
        bad = v[inexact].reshape(-1)[0]
        raise ValueError(f"{name} holds {np.format_float_positional(bad)} ({v.dtype}), which a "
                         f"double cannot hold exactly: it would be one level with "
                         f"{np.format_float_positional(doubles[inexact].reshape(-1)[0])}")
    return doubles


def _object_factor(v, mask, index, name):
    kind, missing, seen = _zolides.object_kind(v)
    if mask is not None:
        missing = mask if missing is None else (missing | mask)
    if kind in ("str", "bytes", "missing"):
        return Factor(v, missing, index)
    if kind == "integer":
        return Factor(_object_integers(v, missing, name), missing, index)
    if kind == "number":
        return Factor(_object_numbers(v, missing), None, index)
    _refuse(name, f"holds objects of types {seen}, not all str or all bytes, nor all numbers",
            TAKES_FACTOR)


def _filled(v, missing, fill):
    """A C-contiguous copy of v with `fill` where a value is missing."""
    if missing is None:
        return v
    filled = np.array(v, order="C")
    filled.reshape(-1)[missing] = fill
    return filled


def _object_integers(v, missing, name):
    filled = _filled(v, missing, 0)
    for dtype in (np.int64, np.uint64):
        try:
            return filled.astype(dtype)
        except OverflowError:
            pass
    raise ValueError(f"{name} holds an integer past 64 bits: the package takes integers of "
                     "int64 or uint64")


def _object_numbers(v, missing):
    return _filled(v, missing, np.nan).astype(np.float64)


def _pandas_factor(pd, array, index, name):
    dtype = array.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        f = Factor(None, index=index)
        f.codes = np.asarray(array.codes)
        f.categorical = array
        return f
    if dtype.kind in "iub":  # Int*, UInt*, boolean
        mask = np.asarray(array.isna())
        f = Factor(array.to_numpy(dtype=dtype.numpy_dtype, na_value=dtype.numpy_dtype.type(0)),
                   mask if mask.any() else None, index)
    elif dtype.kind == "f":  # Float*
        f = Factor(array.to_numpy(dtype=dtype.numpy_dtype, na_value=np.nan), None, index)
    elif isinstance(dtype, pd.StringDtype):
        f = _object_factor(array.to_numpy(dtype=object, na_value=None), None, index, name)
    elif isinstance(dtype, np.dtype) or type(array).__name__ == "PandasArray":
        return _numpy_factor(array.to_numpy(), None, index, name)
    else:
        _refuse(name, f"has dtype {dtype}", TAKES_FACTOR)
    f.extension = array
    return f


# ---------------------------------------------------------------- numbers

class Numbers:
    """A matrix for hdir and block: the array and mask the extension is
    given, and the names of its rows and columns for a labelled result."""

    __slots__ = ("values", "index", "columns")

    def __init__(self, values, index=None, columns=None):
        self.values = values    # the extension's argument, missing values NaN
        self.index = index      # the rows' pandas Index, or None
        self.columns = columns  # the columns' names, or None (their positions)

    def column_names(self):
        """hdir's names of the columns: their labels, else their positions
        (a 1-D array is one column)."""
        if self.columns is not None:
            return [str(c) for c in self.columns]
        return [str(j) for j in range(self.values.shape[1] if self.values.ndim == 2 else 1)]


def numbers(v, name):
    """A matrix for hdir and block."""
    pd = _pandas()
    if pd is not None:
        if isinstance(v, pd.DataFrame):
            return _frame_numbers(pd, v, name)
        if isinstance(v, (pd.Series, pd.Index)):
            return Numbers(_series_numbers(pd, v, name),
                           v.index if isinstance(v, pd.Series) else None,
                           [v.name if v.name is not None else 0])
        if isinstance(v, pd.api.extensions.ExtensionArray):
            return Numbers(_series_numbers(pd, v, name))
    v, mask = _array_and_mask(v)
    return Numbers(_numpy_numbers(v, mask, name))


def _numpy_numbers(v, mask, name):
    """The values as the extension takes them, missing values NaN."""
    kind = v.dtype.kind
    if kind == "O":
        what, missing, seen = _zolides.object_kind(v)
        if what in ("str", "bytes"):
            return v  # refused by the module, in its words
        if what not in ("integer", "number", "missing"):
            _refuse(name, f"holds objects of types {seen}", TAKES_NUMBERS)
        if mask is not None:
            missing = mask if missing is None else (missing | mask)
        return _object_numbers(v, missing)
    if v.dtype.char not in DIRECT and kind != "f":  # longdouble: computed in doubles
        _refuse(name, f"has dtype {v.dtype}", TAKES_NUMBERS)
    if mask is None:
        return v if kind != "f" or v.dtype.itemsize <= 8 else v.astype(np.float64)
    if kind in "SU":
        return v  # refused by the module, in its words
    return _filled(np.array(v, dtype=np.float64, order="C"), mask, np.nan)


def _series_numbers(pd, column, name):
    """A pandas column's values (a Series, an Index or an extension array)
    for hdir and block, missing values NaN."""
    dtype = column.dtype
    if isinstance(dtype, (np.dtype, pd.CategoricalDtype)) or type(dtype).__name__ == "PandasDtype":
        return _numpy_numbers(np.asarray(column), None, name)
    if dtype.kind in "iubf":  # nullable
        return column.to_numpy(dtype=np.float64, na_value=np.nan)
    if isinstance(dtype, pd.StringDtype):
        return _numpy_numbers(column.to_numpy(dtype=object, na_value=None), None, name)
    _refuse(name, f"has dtype {dtype}", TAKES_NUMBERS)


def _frame_numbers(pd, frame, name):
    dtypes = list(frame.dtypes)
    if all(isinstance(d, np.dtype) and d.char in DIRECT and d.kind not in "SU" for d in dtypes):
        # one dtype: the frame's own block where it has one; else one copy
        values = frame.to_numpy() if len(set(dtypes)) == 1 else frame.to_numpy(np.float64)
    else:
        columns = [_series_numbers(pd, frame.iloc[:, j], f"{name}, column {c!r},")
                   for j, c in enumerate(frame.columns)]
        if any(v.dtype.kind in "SUO" for v in columns):
            # text: refused by the module, in its words
            values = np.broadcast_to(np.bytes_(b" "), frame.shape)
        else:
            values = np.empty(frame.shape, dtype=np.float64)
            for j, v in enumerate(columns):
                values[:, j] = v
    return Numbers(values, frame.index, list(frame.columns))
