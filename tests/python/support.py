"""What the package's suites share: the comparisons of results, the values
they draw from, and the kinds of column the package takes (each as the
input and as the pandas column a reference codes). conftest.py gives the
tables of kinds to the tests as fixtures."""
import warnings

import numpy as np
import pandas as pd
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp


# A column of three levels, for calls where its values do not matter.
V = np.array([3.0, 1.0, 3.0, 2.0, 1.0])


# ---------------------------------------------------------------- comparisons

def same(got, want):
    assert got.shape == want.shape and got.tobytes() == want.tobytes()


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def same_result(got, want):
    """A result: C-contiguous float64 of the same shape and bits."""
    assert got.dtype == np.float64 and got.flags.c_contiguous
    assert got.shape == want.shape
    assert np.array_equal(bits(got), bits(want))


def is_missing(x):
    return x is None or x is pd.NA or (isinstance(x, (float, np.floating)) and np.isnan(x))


def same_bits(got, want):
    assert got.dtype == np.float64 and got.shape == want.shape
    assert np.ascontiguousarray(got).view(np.uint64).tobytes() == \
        np.ascontiguousarray(want, dtype=np.float64).view(np.uint64).tobytes()


def same_labels(got, want):
    """Levels equal one for one, every missing value one of another."""
    assert len(got) == len(want), (list(got), want)
    for g, w in zip(got, want):
        assert (is_missing(g) and is_missing(w)) or (not is_missing(g) and g == w), (g, w)


# ---------------------------------------------------------------- values

# Any double: NaNs of either sign with any payload, both zeros, infinities,
# subnormals, and the numbers between.
any_double = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True, allow_subnormal=True),
    st.integers(0, 2**64 - 1).map(lambda b: np.uint64(b).view(np.float64)))


def matrices(rows, cols):
    return hnp.arrays(np.float64, (rows, cols), elements=any_double)


def full_rank(design):
    if design.shape[1] == 0:
        return design
    last = design[:, -1] == 1
    out = design[:, :-1].copy()
    out[last] = -1.0
    return out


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


# ---------------------------------------------------------------- kinds of column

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
def column_values(draw, pool, missing):
    choices = [("value", x) for x in pool] + [("missing", m) for m in missing]
    if not choices:
        return []
    cells = draw(st.lists(st.sampled_from(choices), max_size=40))
    return [x for _, x in cells]


def as_objects(series):
    """A column patsy and sklearn take: a categorical as it is, anything
    else as Python values (pandas' nullable dtypes are new to them)."""
    if isinstance(series.dtype, pd.CategoricalDtype):
        return series
    values = [None if is_missing(x) else x for x in series.tolist()]
    if all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in values
           if x is not None):
        return pd.Series([np.nan if x is None else float(x) for x in values], dtype=float)
    return pd.Series(values, dtype=object)


# patsy drops rows with missing values: columns without them. A kind of
# no values (a categorical of no categories) has nothing to code.
WHOLE = [k for k in KINDS if k[1]]


def encodable(x):
    """-0.0 and 0.0 are two categories to OneHotEncoder, which refuses
    infinities."""
    return not (isinstance(x, float) and ((x == 0 and np.signbit(x)) or np.isinf(x)))


# OneHotEncoder takes one kind of missing value a column (None among
# objects, NaN among numbers) and none in a categorical.
ENCODED = [(name, [x for x in pool if encodable(x)], [] if "categorical" in name else missing[:1],
            build) for name, pool, missing, build in WHOLE]


def patsy_column(data, kind):
    """A column of `kind` drawn for patsy, and the frame patsy codes: no
    missing values, and both levels in a column of bools (patsy gives such
    a column both, whichever it holds)."""
    _, pool, _, build = kind
    both = all(isinstance(x, bool) for x in pool)
    values = data.draw(column_values(pool, []).filter(
        lambda v: len(set(v)) == 2 if both else len(v)))
    given_column, series = build(values)
    frame = pd.DataFrame({"g": as_objects(series).to_numpy()}) \
        if not isinstance(series.dtype, pd.CategoricalDtype) else pd.DataFrame({"g": series})
    return given_column, frame
