"""What the package takes, checked and made into what its extension takes:
plain numpy arrays, with a mask of the missing values where there are some.

Every public function checks and normalises its arguments here, in its
first lines, but for the short way: a plain numpy array of a dtype the
extension takes as it is (DIRECT) goes straight to the extension, whose
conversion refuses what it cannot read with the same words (the words of
every refusal are the extension's: the catalog's for the module's statuses,
the conversion's for shapes, dtypes and objects). What is taken:

- numpy arrays, masked arrays (a masked value is missing), lists and
  scalars (numpy.asarray of them);
- pandas Series, Index, one-column DataFrames (design, designf) and
  DataFrames (hdir, block) of every dtype a data column commonly has: float,
  int, bool, the nullable Int*, UInt*, Float* and boolean (NA is missing),
  object columns of numbers, of str or of bytes (None, NaN and pandas.NA are
  missing), the string dtype, and categoricals (design, designf: one column
  a category, in the category order; hdir, block: their values).

The checks come in the order the extension and the module make them, so
that a call gives the same exception whichever way it goes: the count of
arguments; for a column (design, designf) its shape, whatever its values,
then its dtype; for matrices (hdir, block) each one's dtype, then each
one's shape, then text where numbers are needed.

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

# How the messages name each function's arguments.
NAMES = {name: _zolides.argument_names(name) for name in ("hdir", "design", "designf", "block")}

RC_NONCONFORM, RC_WRONG_TYPE = _zolides.RC_NONCONFORM, _zolides.RC_WRONG_TYPE
status_error, shape_error = _zolides.status_error, _zolides.shape_error


def _pandas():
    """pandas, if the program has imported it."""
    return sys.modules.get("pandas")


pandas = _pandas


def is_missing_value(x):
    """A missing level's value: None, NaN, pandas.NA or NaT."""
    if x is None:
        return True
    if isinstance(x, (float, np.floating)):
        return x != x
    return type(x).__name__ in ("NAType", "NaTType")


def level_array(values):
    """Levels a call gives (categories=): a numpy array of them, as
    levels=True returns them; a pandas column's values."""
    pd = _pandas()
    if pd is not None and isinstance(values, (pd.Series, pd.Index, pd.Categorical)):
        values = values.to_numpy(dtype=object) if not isinstance(values.dtype, np.dtype) \
            else values.to_numpy()
    array = values if isinstance(values, np.ndarray) else np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"categories are {array.ndim}-D: the levels of a column are a list of "
                         "values, as levels=True gives them")
    return array


def check_count(function, count):
    """A TypeError for a count of arguments the function does not take."""
    refused = _zolides.count_error(function, count)
    if refused is not None:
        raise refused


def check_shape(function, position, shape):
    """A ValueError for an argument of a numpy shape the function does not
    take: more than 2 dimensions, or for design and designf not a column."""
    refused = shape_error(function, position, shape)
    if refused is not None:
        raise refused


def _refuse_dtype(function, name, dtype):
    raise _zolides.dtype_error(function, name, str(dtype))


def _refuse_objects(function, name, types):
    raise _zolides.objects_error(function, name, types)


CHOICES = {"unknown": ("error", "ignore"), "missing": ("first", "last", "zeros")}


def check_choice(function, option, value):
    """A ValueError for a value of unknown= or missing= that is none of its
    choices."""
    if not (isinstance(value, str) and value in CHOICES[option]):
        choices = ", ".join(repr(c) for c in CHOICES[option])
        raise ValueError(f"{function}: {option}={value!r}: the choices are {choices}")


def frame_columns(v, columns, function):
    """The columns of a DataFrame that design and designf code side by
    side, as (label, Series) pairs: those `columns` names, in its order
    (a label or a list of them), else all of them; None where v is one
    column (anything but a DataFrame, or one of one column)."""
    pd = _pandas()
    if pd is None or not isinstance(v, pd.DataFrame):
        if columns is not None:
            raise TypeError(f"{function}: columns= picks columns of a DataFrame, and the "
                            f"argument is {type(v).__module__}.{type(v).__name__}")
        return None
    if columns is None:
        if v.shape[1] <= 1:
            return None  # one column, or none: the module's words
        return [(v.columns[j], v.iloc[:, j]) for j in range(v.shape[1])]
    labels = list(columns) if isinstance(columns, (list, tuple, pd.Index, np.ndarray)) else \
        [columns]
    if not labels:
        check_shape(function, 0, (v.shape[0], 0))
    picked = []
    for label in labels:
        if label not in v.columns:
            raise KeyError(f"{function}: the DataFrame has no column {label!r}")
        at = v.columns.get_loc(label)
        if not isinstance(at, (int, np.integer)):
            raise ValueError(f"{function}: {label!r} labels several columns of the DataFrame")
        picked.append((label, v.iloc[:, at]))
    return picked


class Factor:
    """A column for design and designf: the array and mask the extension is
    given (or a categorical's codes, or a text column's ranks), and what
    names the levels."""

    __slots__ = ("values", "mask", "codes", "categorical", "index", "extension", "source",
                 "ranks", "first", "missing")

    def __init__(self, values, mask=None, index=None, source=None):
        self.values = values        # the extension's argument
        self.source = source        # the values the levels are, where not those
        self.mask = mask            # None, or bool of values.size: True where missing
        self.codes = None           # a categorical's codes (-1 missing), else None
        self.categorical = None     # the pandas Categorical of those codes
        self.index = index          # the rows' pandas Index, or None
        self.extension = None       # a pandas extension array the levels are taken from
        self.ranks = None           # text read by its distinct values: each row's rank,
        self.first = None           # each level's first row,
        self.missing = False        # and whether the first level is the missing values'

    def is_missing(self, row):
        """Whether the value at `row` (a level's first row) is missing."""
        if self.ranks is not None:
            return self.missing and row == self.first[0]
        if self.mask is not None:
            return bool(self.mask[row])
        value = self.values.reshape(-1)[row]
        return self.values.dtype.kind == "f" and value != value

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
        if len(rows) and (self.mask is not None or self.ranks is not None) and \
                self.is_missing(rows[0]):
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


def factor(v, function, name=None):
    """The column of design or designf, checked: its shape first, whatever
    its values (the module refuses a matrix before it reads a value), then
    its dtype; `name` names it in messages (the function's argument, else)."""
    pd = _pandas()
    name = NAMES[function][0] if name is None else name
    index = None
    if pd is not None:
        if isinstance(v, pd.DataFrame):
            check_shape(function, 0, v.shape)
            v = v.iloc[:, 0]
        if isinstance(v, (pd.Series, pd.Index)):
            index = v.index if isinstance(v, pd.Series) else None
            # A numpy dtype's own array, with no copy. Dates (which keep
            # their time zone in the array) and objects that may stand for
            # an extension's values (periods) are taken from the array.
            values = v.values
            if type(values) is np.ndarray and (values.dtype.kind not in "mMO" or
                                               isinstance(v.dtype, np.dtype)):
                return _numpy_factor(values, None, index, function, name)
            v = v.array
        if isinstance(v, pd.api.extensions.ExtensionArray):
            return _pandas_factor(pd, v, index, function, name)
    v, mask = _array_and_mask(v)
    return _numpy_factor(v, mask, index, function, name)


def _array_and_mask(v):
    """v as a numpy array, and a masked array's mask flattened (None where
    nothing is masked)."""
    if isinstance(v, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(v).reshape(-1)
        return np.asarray(v.data), (mask if mask.any() else None)
    return (v if type(v) is np.ndarray else np.asarray(v)), None


def _numpy_factor(v, mask, index, function, name):
    check_shape(function, 0, v.shape)
    kind = v.dtype.kind
    if v.dtype.char in DIRECT:
        return Factor(v, mask, index)
    if kind == "f":  # longdouble
        return Factor(_exact_doubles(v, mask, name), mask, index, source=v)
    if kind == "O":
        return _object_factor(v, mask, index, function, name)
    _refuse_dtype(function, name, v.dtype)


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


def _object_factor(v, mask, index, function, name):
    # Text first, read by its distinct values: one pass, no mask made. A
    # column of text or missing values alone never gets past it.
    text = _zolides.text_levels(v, mask, function)
    if text is not None:
        f = Factor(v, None, index)
        f.ranks, f.first, f.missing = text
        return f
    kind, missing, seen = _zolides.object_kind(v)
    if mask is not None:
        missing = mask if missing is None else (missing | mask)
    if kind == "integer":
        return Factor(_object_integers(v, missing, name), missing, index)
    if kind == "number":
        return Factor(_object_numbers(v, missing), None, index)
    _refuse_objects(function, name, seen)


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


def _pandas_factor(pd, array, index, function, name):
    dtype = array.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        f = Factor(None, index=index)
        f.codes = np.asarray(array.codes)
        f.categorical = array
        return f
    # The nullable arrays by their class: other extension dtypes (sparse
    # ones) have the same kinds, and no numpy_dtype.
    if isinstance(array, (pd.arrays.IntegerArray, pd.arrays.BooleanArray)):  # Int*, UInt*, boolean
        mask = np.asarray(array.isna())
        f = Factor(array.to_numpy(dtype=dtype.numpy_dtype, na_value=dtype.numpy_dtype.type(0)),
                   mask if mask.any() else None, index)
    elif isinstance(array, pd.arrays.FloatingArray):  # Float*
        f = Factor(array.to_numpy(dtype=dtype.numpy_dtype, na_value=np.nan), None, index)
    elif isinstance(dtype, pd.StringDtype):
        # the objects where they lie (str and pandas.NA) where pandas keeps them so
        held = np.asarray(array) if dtype.storage == "python" else None
        if held is None or held.dtype.kind != "O":
            held = array.to_numpy(dtype=object, na_value=None)
        f = _object_factor(held, None, index, function, name)
    elif isinstance(dtype, np.dtype) or type(array).__name__ == "PandasArray":
        return _numpy_factor(array.to_numpy(), None, index, function, name)
    else:
        _refuse_dtype(function, name, dtype)
    f.extension = array
    return f


# ---------------------------------------------------------------- numbers

class Numbers:
    """A matrix for hdir and block: the array the extension is given, the
    names of its rows and columns for a labelled result, and whether it is
    text (which the module refuses where it computes with numbers)."""

    __slots__ = ("values", "index", "columns", "text", "shape")

    def __init__(self, values, index=None, columns=None, text=False, shape=None):
        self.values = values    # the extension's argument, missing values NaN (None: text)
        self.index = index      # the rows' pandas Index, or None
        self.columns = columns  # the columns' names, or None (their positions)
        self.text = text        # values (or a frame's columns) of text
        self.shape = values.shape if shape is None else shape

    def column_names(self):
        """hdir's names of the columns: their labels, else their positions
        (a 1-D array is one column)."""
        if self.columns is not None:
            return [str(c) for c in self.columns]
        return [str(j) for j in range(self.values.shape[1] if self.values.ndim == 2 else 1)]


def matrices(function, given):
    """The arguments of hdir or block, checked in the order a call on plain
    arrays is: their count, each one's dtype, each one's shape, then text
    where numbers are needed (the module's words for the status it gives)."""
    check_count(function, len(given))
    names = NAMES[function]
    converted = [_numbers(v, function, names[i]) for i, v in enumerate(given)]
    for i, m in enumerate(converted):
        check_shape(function, i, m.shape)
    text = [i for i, m in enumerate(converted) if m.text]
    if text:
        raise status_error(function, RC_WRONG_TYPE, [m.shape for m in converted], text)
    return converted


def check_same_rows(function, *given):
    """A ValueError where pandas inputs of as many rows have indexes that
    differ: their rows are matched by label, and not one by one. Inputs of
    other lengths are the module's to refuse."""
    framed = [(j, m.index) for j, m in enumerate(given) if m.index is not None]
    for (i, first), (j, other) in zip(framed, framed[1:]):
        if first is other or len(first) != len(other) or first.equals(other):
            continue
        at = next(r for r in range(len(first)) if not _same_label(first[r], other[r]))
        names = NAMES[function]
        raise ValueError(f"{function}: the rows of {names[i]} and {names[j]} are matched by their "
                         f"index, and row {at} is labelled {first[at]!r} in {names[i]}, "
                         f"{other[at]!r} in {names[j]}: reindex one to the other's index "
                         f"(b.reindex(a.index)), or pass one's values (b.to_numpy()) to match "
                         f"rows by position")


def _same_label(a, b):
    return a == b or (is_missing_value(a) and is_missing_value(b))


def _numbers(v, function, name):
    """A matrix for hdir and block."""
    pd = _pandas()
    if pd is not None:
        if isinstance(v, pd.DataFrame):
            return _frame_numbers(pd, v, function, name)
        if isinstance(v, (pd.Series, pd.Index)):
            values = _series_numbers(pd, v, function, name)
            return Numbers(values, v.index if isinstance(v, pd.Series) else None,
                           [v.name if v.name is not None else 0], _is_text(values))
        if isinstance(v, pd.api.extensions.ExtensionArray):
            values = _series_numbers(pd, v, function, name)
            return Numbers(values, text=_is_text(values))
    v, mask = _array_and_mask(v)
    values = _numpy_numbers(v, mask, function, name)
    return Numbers(values, text=_is_text(values))


def _is_text(values):
    return values.dtype.kind in "SUO"


def _numpy_numbers(v, mask, function, name):
    """The values as the extension takes them, missing values NaN; text
    as it is."""
    kind = v.dtype.kind
    if kind == "O":
        what, missing, seen = _zolides.object_kind(v)
        if what in ("str", "bytes"):
            return v
        if what not in ("integer", "number", "missing"):
            _refuse_objects(function, name, seen)
        if mask is not None:
            missing = mask if missing is None else (missing | mask)
        return _object_numbers(v, missing)
    if v.dtype.char not in DIRECT and kind != "f":  # longdouble: computed in doubles
        _refuse_dtype(function, name, v.dtype)
    if mask is None or kind in "SU":
        return v if kind != "f" or v.dtype.itemsize <= 8 else v.astype(np.float64)
    return _filled(np.array(v, dtype=np.float64, order="C"), mask, np.nan)


def _series_numbers(pd, column, function, name):
    """A pandas column's values (a Series, an Index or an extension array)
    for hdir and block, missing values NaN."""
    dtype = column.dtype
    if isinstance(dtype, (np.dtype, pd.CategoricalDtype)) or type(dtype).__name__ == "PandasDtype":
        return _numpy_numbers(np.asarray(column), None, function, name)
    if dtype.kind in "iubf":  # nullable
        return column.to_numpy(dtype=np.float64, na_value=np.nan)
    if isinstance(dtype, pd.StringDtype):
        return _numpy_numbers(column.to_numpy(dtype=object, na_value=None), None, function, name)
    _refuse_dtype(function, name, dtype)


def _frame_numbers(pd, frame, function, name):
    dtypes = list(frame.dtypes)
    if all(isinstance(d, np.dtype) and d.char in DIRECT and d.kind not in "SU" for d in dtypes):
        # one dtype: the frame's own block where it has one; else one copy
        values = frame.to_numpy() if len(set(dtypes)) == 1 else frame.to_numpy(np.float64)
        return Numbers(values, frame.index, list(frame.columns))
    columns = [_series_numbers(pd, frame.iloc[:, j], function, f"{name}, column {c!r},")
               for j, c in enumerate(frame.columns)]
    if any(_is_text(v) for v in columns):
        return Numbers(None, frame.index, list(frame.columns), text=True, shape=frame.shape)
    values = np.empty(frame.shape, dtype=np.float64)
    for j, v in enumerate(columns):
        values[:, j] = v
    return Numbers(values, frame.index, list(frame.columns))
