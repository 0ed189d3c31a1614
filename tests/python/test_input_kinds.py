"""design and designf of every kind of column the package takes, against
pandas.get_dummies of the same column: the result bit for bit, the levels,
and the labelled result (as_frame=True) with the input's index and the
levels as labels. A missing value is a level of its own, sorted first; a
categorical keeps its category order and its unused categories."""
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

import zolides
from test_references import full_rank


def is_missing(x):
    return x is None or x is pd.NA or (isinstance(x, (float, np.floating)) and np.isnan(x))


def reference(series):
    """get_dummies of a Series, its missing values' column first (and left
    out where none is missing); the levels as its labels."""
    with warnings.catch_warnings():  # pandas 1.5 warns of its own Index inference
        warnings.simplefilter("ignore", FutureWarning)
        d = pd.get_dummies(series, dummy_na=True, dtype=float)
    labels = list(d.columns)
    values = d.to_numpy(dtype=float).reshape(len(series), len(labels))
    missing = values[:, -1].any()
    order = [len(labels) - 1] + list(range(len(labels) - 1)) if missing else range(len(labels) - 1)
    return values[:, list(order)], [labels[j] for j in order]


def same_bits(got, want):
    assert got.dtype == np.float64 and got.shape == want.shape
    assert np.ascontiguousarray(got).view(np.uint64).tobytes() == \
        np.ascontiguousarray(want, dtype=np.float64).view(np.uint64).tobytes()


def same_labels(got, want):
    """Levels equal one for one, every missing value one of another."""
    assert len(got) == len(want), (list(got), want)
    for g, w in zip(got, want):
        assert (is_missing(g) and is_missing(w)) or (not is_missing(g) and g == w), (g, w)


INDEX = [f"r{i}" for i in range(64)]


def series_kind(dtype, index=True):
    """A pandas column of `dtype`: the input and get_dummies' column."""
    def build(values):
        s = pd.Series(values, dtype=dtype, index=INDEX[:len(values)] if index else None)
        return s, s
    return build


def numpy_kind(dtype, fill=None):
    def build(values):
        v = np.array([fill if is_missing(x) else x for x in values], dtype=dtype)
        return v, pd.Series(v.tolist() if v.dtype.kind in "SU" else v, dtype=object
                            if v.dtype.kind in "SU" else None)
    return build


def masked_kind(dtype, fill):
    def build(values):
        mask = [is_missing(x) for x in values]
        data = np.array([fill if m else x for x, m in zip(values, mask)], dtype=dtype)
        return (np.ma.masked_array(data, mask=mask),
                pd.Series([None if m else x for x, m in zip(data.tolist(), mask)], dtype=object))
    return build


def categorical_kind(categories, ordered=False):
    def build(values):
        s = pd.Series(pd.Categorical(values, categories=categories, ordered=ordered),
                      index=INDEX[:len(values)])
        return s, s
    return build


def frame_kind(dtype):
    def build(values):
        s = pd.Series(values, dtype=dtype, index=INDEX[:len(values)])
        return pd.DataFrame({"g": s}), s
    return build


def list_kind(values):
    return list(values), pd.Series(list(values), dtype=object)


def index_kind(values):
    return pd.Index(values, dtype=object), pd.Series(values, dtype=object)


TEXT = ["b", "a", "", " ", "a ", "a\t", "\u00e9", "Z", "\U0001f600"]
FLOATS = [0.0, -0.0, 1.5, -7.0, np.inf, -np.inf, 1e300]
INTS = [0, 3, -2, 7, 2**31, -(2**40)]
MISSING = [None, np.nan, pd.NA]

# (kind, values a column draws from, missing values it may hold, the column)
KINDS = [
    ("float64 array", FLOATS, [np.nan], numpy_kind(np.float64, np.nan)),
    ("float64 Series", FLOATS, [np.nan], series_kind(np.float64)),
    ("float32 Series", FLOATS[:5], [np.nan], series_kind(np.float32)),
    ("int64 Series", INTS, [], series_kind(np.int64)),
    ("uint8 array", [0, 1, 200, 255], [], numpy_kind(np.uint8)),
    ("int16 Series without an index", [5, -5, 300], [], series_kind(np.int16, index=False)),
    ("bool Series", [True, False], [], series_kind(bool)),
    ("nullable Int64", INTS, [pd.NA, None], series_kind("Int64")),
    ("nullable UInt16", [0, 9, 65535], [pd.NA], series_kind("UInt16")),
    ("nullable Int8", [-128, 0, 127], [pd.NA], series_kind("Int8")),
    ("nullable Float64", FLOATS[:4], [pd.NA], series_kind("Float64")),
    ("nullable boolean", [True, False], [pd.NA], series_kind("boolean")),
    ("object column of numbers", [1, 2.5, -3, 0, 1e20], [None, np.nan], series_kind(object)),
    ("object column of int", [1, -3, 2**40], [None], series_kind(object)),
    ("object column of str", TEXT, MISSING, series_kind(object)),
    ("string dtype", TEXT, [pd.NA, None], series_kind("string")),
    ("object column of bytes", [b"b", b"a", b"", b"ab", b"\xff"], [None], series_kind(object)),
    ("str array", TEXT, [], numpy_kind(str)),
    ("bytes array", [b"b", b"a", b"ab", b"\x01"], [], numpy_kind("S3")),
    ("categorical", ["z", "b", "a"], [None, np.nan], categorical_kind(["z", "b", "a", "unused"])),
    ("categorical of numbers", [30, 10, 20], [None], categorical_kind([30, 10, 20, 5])),
    ("ordered categorical", ["lo", "mid", "hi"], [None],
     categorical_kind(["lo", "mid", "hi"], ordered=True)),
    ("categorical of no categories", [], [None], categorical_kind([])),
    ("masked float64 array", FLOATS, [None], masked_kind(np.float64, 99.0)),
    ("masked int64 array", INTS, [None], masked_kind(np.int64, 7)),
    ("masked str array", TEXT, [None], masked_kind(str, "a")),
    ("list of str and None", TEXT, [None], list_kind),
    ("list of numbers", INTS[:4], [], list_kind),
    ("pandas Index of str", TEXT, [None], index_kind),
    ("one-column DataFrame, nullable", INTS, [pd.NA], frame_kind("Int64")),
    ("one-column DataFrame, text", TEXT, [None], frame_kind(object)),
]


@st.composite
def columns(draw, pool, missing):
    choices = [("value", x) for x in pool] + [("missing", m) for m in missing]
    if not choices:
        return []
    cells = draw(st.lists(st.sampled_from(choices), max_size=40))
    return [x for _, x in cells]


def expected_index(given, n):
    if isinstance(given, (pd.Series, pd.DataFrame)):
        return given.index
    return pd.RangeIndex(n)


@pytest.mark.parametrize("kind, pool, missing, build", KINDS, ids=[k[0] for k in KINDS])
@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_every_kind_is_get_dummies(kind, pool, missing, build, data):
    values = data.draw(columns(pool, missing))
    given_column, series = build(values)
    want, labels = reference(series)
    for function, columns_, kept in ((zolides.design, want, labels),
                                     (zolides.designf, full_rank(want), labels[:-1])):
        same_bits(function(given_column), columns_)
        result, levels = function(given_column, levels=True)
        same_bits(result, columns_)
        same_labels(levels, kept)
        frame = function(given_column, as_frame=True)
        assert isinstance(frame, pd.DataFrame)
        same_bits(frame.to_numpy(), columns_)
        same_labels(frame.columns, kept)
        assert frame.index.equals(expected_index(given_column, len(values)))


# The type of the levels: the column's own where it holds no missing
# value; a missing level is NaN among floats, else None.
LEVEL_TYPES = [
    ("int16 array", np.array([5, 2, 5], dtype=np.int16), np.int16, [2, 5]),
    ("bool array", np.array([True, False]), bool, [False, True]),
    ("str array", np.array(["b", "a"]), np.dtype("U1"), ["a", "b"]),
    ("float Series with NaN", pd.Series([2.0, np.nan]), np.float64, [np.nan, 2.0]),
    ("Int64 with NA", pd.Series([3, None, 1], dtype="Int64"), object, [None, 1, 3]),
    ("Int64 without NA", pd.Series([3, 1], dtype="Int64"), np.int64, [1, 3]),
    ("Float64 with NA", pd.Series([0.5, None], dtype="Float64"), np.float64, [np.nan, 0.5]),
    ("text with NaN", pd.Series(["x", np.nan]), object, [None, "x"]),
    ("string with NA", pd.Series(["x", None], dtype="string"), object, [None, "x"]),
    ("categorical with NaN", pd.Series(pd.Categorical(["b", None], categories=["b", "a"])),
     object, [None, "b", "a"]),
    ("masked floats", np.ma.masked_array([1.0, 2.0], mask=[True, False]), np.float64,
     [np.nan, 2.0]),
]


@pytest.mark.parametrize("case, column, dtype, levels", LEVEL_TYPES, ids=[c[0] for c in LEVEL_TYPES])
def test_levels_types(case, column, dtype, levels):
    _, got = zolides.design(column, levels=True)
    assert got.dtype == dtype
    assert len(got) == len(levels)
    for g, w in zip(got, levels):
        if w is None:
            assert g is None
        elif isinstance(w, float) and np.isnan(w):
            assert np.isnan(g)
        else:
            assert g == w


def test_labels_have_the_columns_dtype_as_get_dummies_gives_them():
    for series in (pd.Series([3, 1, None], dtype="Int64"), pd.Series(["b", None], dtype="string"),
                   pd.Series([True, False], dtype="boolean")):
        assert zolides.design(series, as_frame=True).columns.dtype == series.dtype
    cat = pd.Series(pd.Categorical(["b", "a"], categories=["b", "a", "c"]))
    columns = zolides.design(cat, as_frame=True).columns
    assert isinstance(columns, pd.CategoricalIndex) and columns.tolist() == ["b", "a", "c"]
    assert zolides.designf(cat, as_frame=True).columns.tolist() == ["b", "a"]


def test_a_missing_value_is_not_the_empty_string():
    result, levels = zolides.design(pd.Series(["", None, "", pd.NA, np.nan]), levels=True)
    assert levels.tolist() == [None, ""]
    same_bits(result, np.array([[0, 1], [1, 0], [0, 1], [1, 0], [1, 0]], dtype=float))


def test_a_categorical_costs_no_sort_of_its_categories():
    # the category order, not the sorted one; a missing column only where a
    # value is missing
    s = pd.Series(pd.Categorical(["c", "a", "c"], categories=["c", "b", "a"]))
    same_bits(zolides.design(s), np.array([[1, 0, 0], [0, 0, 1], [1, 0, 0]], dtype=float))
    same_bits(zolides.designf(s), np.array([[1, 0], [-1, -1], [1, 0]], dtype=float))
    assert zolides.design(s[:0]).shape == (0, 3)
