"""design and designf, one function made twice, and the levels they share,
for every kind of column the package takes: against pandas.get_dummies of
the same column (the result bit for bit, the levels, the labelled result
with the input's index and the levels as labels), numpy.unique and sorted()
of the values themselves, patsy's Treatment coding and sklearn's
OneHotEncoder. A missing value is a level of its own, sorted first; a
categorical keeps its category order and its unused categories; levels
that a conversion could merge stay apart (integers past 2**53, str values
with every character counting, longdouble values a double cannot hold,
masked values' hidden data), and those that must not merge with a missing
value (a longdouble NaN, the top category of 255 or 256). A column is
refused by its shape before its values are looked at."""
import warnings

import numpy as np
import pandas as pd
import patsy
import pytest
import scipy.sparse
from hypothesis import given, settings, strategies as st
from hypothesis.extra import numpy as hnp
from sklearn.preprocessing import OneHotEncoder

import zolides
from support import (V, any_double, as_objects, bits, column_values, full_rank, is_missing,
                     patsy_column, reference, same, same_bits, same_labels, same_result)


# ---------------------------------------------------------------- against get_dummies

def dummies(keys):
    """pandas' indicator columns of `keys`, sorted, the NaN level first."""
    series = pd.Series(keys) if isinstance(keys, np.ndarray) else pd.Series(keys, dtype=object)
    d = pd.get_dummies(series, dummy_na=True, dtype=float)
    columns = d.to_numpy(dtype=float).reshape(len(keys), d.shape[1])
    # dummy_na puts the NaN column last, also when there is no NaN
    nan, others = columns[:, -1:], columns[:, :-1]
    return np.hstack([nan, others]) if nan.any() else others


def check_design(v, keys):
    want = dummies(keys)
    same_result(zolides.design(v), want)
    same_result(zolides.designf(v), full_rank(want))
    for function, coded in ((zolides.design, want), (zolides.designf, full_rank(want))):
        result, levels = function(v, levels=True)
        same_result(result, coded)
        # each column's level is v at the column's first 1, in v's own dtype
        flat = np.asarray(v).reshape(-1)
        first = [int(np.flatnonzero(coded[:, j] == 1)[0]) for j in range(coded.shape[1])]
        assert levels.dtype == flat.dtype and levels.shape == (coded.shape[1],)
        assert levels.tobytes() == flat[first].tobytes()


# Few distinct values, so that levels repeat: NaNs of several payloads and
# signs, both zeros, infinities.
few_doubles = st.sampled_from([
    0.0, -0.0, 1.5, -7.0, 1e300, -np.inf, np.inf, 5e-324, np.nan,
    np.uint64(0xFFF8000000000001).view(np.float64),
    np.uint64(0x7FF0000000000001).view(np.float64)])


@given(hnp.arrays(np.float64, st.integers(0, 40), elements=few_doubles))
def test_numeric_design_is_get_dummies(v):
    check_design(v, v)


@given(st.lists(st.binary(min_size=0, max_size=3).filter(lambda b: not b.endswith(b"\0")),
                max_size=30), st.integers(1, 4))
def test_bytes_design_is_get_dummies_in_byte_order(values, extra):
    width = max([len(x) for x in values] + [1]) + extra - 1
    v = np.array(values, dtype=f"S{width}")
    # the values as the module reads them: every byte of the item, NULs too
    raw = v.tobytes()
    keys = [raw[i * width:(i + 1) * width] for i in range(len(values))]
    check_design(v, keys)


@given(st.lists(st.text(alphabet="ab \t\u00e9\u4e2d\U0001f600", max_size=3), max_size=30))
def test_str_design_is_get_dummies_in_python_order(values):
    v = np.array(values, dtype=str) if values else np.array([], dtype="U1")
    check_design(v, [str(s) for s in v])  # pandas sorts str objects as sorted() does


# ---------------------------------------------------------------- every kind of column

def expected_index(given, n):
    if isinstance(given, (pd.Series, pd.DataFrame)):
        return given.index
    return pd.RangeIndex(n)


@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_every_kind_is_get_dummies(column_kind, data):
    kind, pool, missing, build = column_kind
    values = data.draw(column_values(pool, missing))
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
        if isinstance(given_column, pd.DataFrame):  # labelled by the column, as get_dummies does
            na = "nan" if given_column.dtypes.iloc[0] == object else "<NA>"
            assert frame.columns.tolist() == [f"g_{na if is_missing(x) else x}" for x in kept]
        else:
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


def test_levels_keep_the_values_dtype():
    result, levels = zolides.design(np.array([5, 2, 5, 9], dtype=np.int16), levels=True)
    assert levels.dtype == np.int16 and levels.tolist() == [2, 5, 9]


# str values: levels in Python's sorted() order, every character counting;
# levels as given.
STR_CASES = [
    ("trailing blanks count", ["a ", "a", "b"], [["a", "a ", "b"], [[0, 1, 0], [1, 0, 0], [0, 0, 1]]]),
    ("a tab sorts after the shorter value", ["a\t", "a"], [["a", "a\t"], [[0, 1], [1, 0]]]),
    ("code point order", ["\u00e9", "z", "\U0001f600", "\u4e2d"],
     [["z", "\u00e9", "\u4e2d", "\U0001f600"], np.eye(4)[[1, 0, 3, 2]]]),
    ("an empty string is not a blank", ["", " ", "x"], [["", " ", "x"], np.eye(3)]),
    ("a NUL inside a value counts", ["a\0b", "a", "ab"], [["a", "a\0b", "ab"], np.eye(3)[[1, 0, 2]]]),
]


@pytest.mark.parametrize("case, values, expected", STR_CASES, ids=[c[0] for c in STR_CASES])
def test_str_values(case, values, expected):
    result, levels = zolides.design(values, levels=True)
    assert levels.tolist() == expected[0]
    same(result, np.asarray(expected[1], dtype=float))


def test_pandas_columns():
    # numbers as they are; text columns (objects, all str or all bytes) as str
    # or bytes arrays, their levels still the column's objects
    same(zolides.design(pd.Series(V)), zolides.design(V))
    result, levels = zolides.design(pd.Series(["red", "blue", "red"]), levels=True)
    same(result, zolides.design(np.array(["red", "blue", "red"])))
    assert levels.dtype == object and levels.tolist() == ["blue", "red"]
    same(zolides.design(pd.Series([b"y", b"x"], dtype=object)), np.array([[0.0, 1.0], [1.0, 0.0]]))
    with pytest.raises(TypeError, match="not all str or all bytes"):
        zolides.design(pd.Series(["a", 1]))


def test_character_inputs_in_any_layout():
    words = np.array([[b"pear", b"fig"], [b"fig", b"kiwi"], [b"pear", b"fig"]])
    same(zolides.design(words[:, 0]), zolides.design(words[:, 0].copy()))  # strided bytes
    text = np.array(["pear", "fig", "pear"])
    same(zolides.design(text.astype(">U4")), zolides.design(text))
    same(zolides.design(text), zolides.design(np.array([b"pear", b"fig", b"pear"])))


# ---------------------------------------------------------------- levels a conversion could merge

def indicators(values, levels):
    """Row i has its 1 in the column of values[i]'s level."""
    out = np.zeros((len(values), len(levels)))
    position = {level: j for j, level in enumerate(levels)}
    for i, v in enumerate(values):
        out[i, position[v]] = 1.0
    return out


def check(column, values, levels):
    result, got = zolides.design(column, levels=True)
    assert result.tobytes() == indicators(values, levels).tobytes()
    assert got.tolist() == list(levels)
    result, got = zolides.designf(column, levels=True)
    assert got.tolist() == list(levels)[:-1]


BIG = 2**53

near = st.sampled_from([0, 1, -1, BIG - 1, BIG, BIG + 1, BIG + 2, -BIG - 1, -BIG, -BIG + 1,
                        2**62 + 1, 2**63 - 1, 2**63 - 2, -(2**63), -(2**63) + 1, 12345])


@given(st.lists(near, max_size=30))
def test_int64_past_2_53_keeps_its_levels_apart_in_order(values):
    v = np.array(values, dtype=np.int64)
    check(v, values, np.unique(v).tolist())
    check(pd.Series(v), values, np.unique(v).tolist())


@given(hnp.arrays(np.uint64, st.integers(0, 30), elements=st.sampled_from(
    [0, 1, BIG, BIG + 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64 - 2])))
def test_uint64_past_2_53(v):
    check(v, v.tolist(), np.unique(v).tolist())


@given(st.lists(st.one_of(near, st.none()), max_size=30))
def test_nullable_int64_past_2_53_with_missing_values_first(values):
    present = sorted(set(x for x in values if x is not None))
    levels = ([None] if None in values else []) + present
    check(pd.Series(values, dtype="Int64"), values, levels)
    check(pd.Series(values, dtype=object), values, levels)  # object column of int


def test_levels_of_int64_are_exact_in_every_case():
    # one value a double cannot hold makes the whole column exact
    v = np.array([BIG + 1, 3, BIG, 3])
    result, levels = zolides.design(v, levels=True)
    assert levels.dtype == np.int64 and levels.tolist() == [3, BIG, BIG + 1]
    # hdir and block compute in doubles, as numpy does
    assert zolides.hdir(v, [1, 1, 1, 1])[0, 0] == float(BIG + 1) == float(BIG)
    with pytest.raises(ValueError, match="past 64 bits"):
        zolides.design(np.array([2**64, 1], dtype=object))


# Text that a conversion to fixed-width values could merge or misorder: a
# trailing blank, tab or NUL; a value and its prefixes; code points of every
# UTF-8 length.
awkward = st.text(alphabet=["a", "b", " ", "\t", "\0", "\x7f", "\u00e9", "\u4e2d", "\U0001f600",
                            "\ufffd"], max_size=4)


@given(st.lists(awkward, max_size=30))
def test_str_values_come_in_sorted_order_and_every_character_counts(values):
    column = np.array(values, dtype=object)  # numpy's str arrays drop trailing NULs
    check(column, values, sorted(set(values)))
    check(pd.Series(values, dtype="string"), values, sorted(set(values)))
    stripped = [s.rstrip("\0") for s in values]
    check(np.array(stripped, dtype=str) if values else np.array([], dtype="U1"), stripped,
          sorted(set(stripped)))


@given(st.lists(st.one_of(awkward, st.none()), max_size=30))
def test_str_with_missing_values_a_level_sorted_first(values):
    present = sorted(set(x for x in values if x is not None))
    levels = ([None] if None in values else []) + present
    check(pd.Series(values, dtype=object), values, levels)


def fresh(x):
    """An object equal to x but not x itself (where Python makes one)."""
    if isinstance(x, str):
        return (x + ".")[:-1]
    return (x + b".")[:-1] if isinstance(x, bytes) else x


class Text(str):
    """A str subclass, hashed by its own __hash__, which the package never calls."""

    def __hash__(self):
        raise AssertionError("hashed")


@given(st.lists(st.tuples(st.one_of(awkward, st.none(), st.just(np.nan)),
                          st.sampled_from(["shared", "fresh", "subclass"])), max_size=40),
       st.booleans())
def test_text_is_read_by_its_distinct_values(cells, masked):
    # Cells that share one object (as read_csv makes them), equal values in
    # objects of their own and str subclasses are one level; the levels are
    # those of the values encoded one by one (a str array of them), and a
    # masked cell is missing even where its object is another row's value.
    pool = {}
    column = np.empty(len(cells), dtype=object)
    for i, (x, how) in enumerate(cells):
        shared = pool.setdefault(x if x == x else "nan", x)
        column[i] = shared if how == "shared" or not isinstance(x, str) else \
            fresh(x) if how == "fresh" else Text(x)
    mask = np.array([masked and i % 3 == 0 for i in range(len(cells))], dtype=bool)
    plain = [None if m or x is None or x != x else x for (x, _), m in zip(cells, mask)]
    present = sorted(set(x for x in plain if x is not None))
    levels = ([None] if None in plain else []) + present
    given_column = np.ma.masked_array(column, mask=mask) if masked else column
    check(given_column, plain, levels)
    codes, first = zolides._zolides.codes(column, mask if masked else None)
    assert codes.tolist() == [levels.index(x) for x in plain]
    assert [plain[r] for r in first] == levels


def test_text_of_many_distinct_values_and_a_value_utf8_cannot_encode():
    # more distinct objects than the table of recent ones holds, each twice
    words = [f"w{i:05d}" for i in range(3000)]
    column = np.array(words + [fresh(w) for w in words], dtype=object)
    result, levels = zolides.design(column, levels=True)
    assert levels.tolist() == words
    same(result, np.vstack([np.eye(3000), np.eye(3000)]))
    with pytest.raises(ValueError, match="value 2 holds code point 55296"):
        zolides.design(np.array(["a", "b", "\ud800", "\ud800"], dtype=object))


# Objects that come back about the size of the table of recent ones (256):
# (case, the distinct words, the rows as positions among them)
RECENT = [
    (f"{k} objects, each twice", k, list(range(k)) * 2) for k in (255, 256, 257)] + [
    (f"one object back after {k} others", k + 1, [0] + list(range(1, k + 1)) + [0, k, 0])
    for k in (255, 256, 257)]


@pytest.mark.parametrize("case, count, rows", RECENT, ids=[c[0] for c in RECENT])
def test_objects_met_again_are_their_first_rows_levels(case, count, rows):
    # each row one of `count` objects of its own, in an order that is not
    # the levels': the codes of a str array of the same values
    words = [fresh(f"w{(i * 7919) % count:04d}") for i in range(count)]
    column = np.array([words[r] for r in rows], dtype=object)
    codes, first = zolides._zolides.codes(column)
    want_codes, want_first = zolides._zolides.codes(column.astype(str))
    assert codes.tolist() == want_codes.tolist() and first.tolist() == want_first.tolist()
    same(zolides.design(column), zolides.design(column.astype(str)))


def test_longdouble_values_a_double_cannot_hold_are_refused():
    one = np.longdouble(1)
    tiny = np.longdouble(2) ** -62
    if one + tiny == one:
        pytest.skip("longdouble is a double here")
    with pytest.raises(ValueError, match="1.0000000000000000002.*cannot hold exactly"):
        zolides.design(np.array([one, one + tiny]))
    # values a double holds are levels as they are; hdir computes in doubles
    result, levels = zolides.design(np.array([one, np.longdouble(0.5), one]), levels=True)
    assert levels.dtype == np.longdouble and levels.tolist() == [0.5, 1.0]
    assert zolides.hdir(np.array([one + tiny]), [1.0]).tolist() == [[1.0]]


# ---------------------------------------------------------------- boundaries

# A longdouble NaN is a missing value, not a value a double cannot hold.
NAN = np.longdouble("nan")


@pytest.fixture
def longdouble():
    """numpy's longdouble, where it holds more than a double."""
    if np.finfo(np.longdouble).nmant <= np.finfo(np.float64).nmant:
        pytest.skip("longdouble is a double here")
    return np.longdouble


@pytest.mark.parametrize("function", [zolides.design, zolides.designf])
@pytest.mark.parametrize("values", [[2.0, "nan", 1.0, "nan"], ["nan"], ["nan", 0.5]])
def test_a_longdouble_nan_is_missing(longdouble, function, values):
    v = np.array([longdouble(x) for x in values])
    result, levels = function(v, levels=True)
    expected, expected_levels = function(v.astype(np.float64), levels=True)
    assert np.array_equal(result, expected)
    assert levels.dtype == np.longdouble
    assert np.array_equal(levels, expected_levels.astype(np.longdouble), equal_nan=True)


def test_a_longdouble_nan_beside_a_value_a_double_cannot_hold(longdouble):
    inexact = longdouble(1) + longdouble(2) ** -62
    with pytest.raises(ValueError, match="which a double cannot hold exactly"):
        zolides.design(np.array([NAN, inexact]))


def test_a_masked_longdouble_nan(longdouble):
    v = np.ma.masked_array(np.array([NAN, 1.0, 2.0], dtype=np.longdouble), mask=[0, 0, 1])
    result, levels = zolides.design(v, levels=True)
    assert np.array_equal(result, [[1, 0], [0, 1], [1, 0]])
    assert np.isnan(levels[0]) and levels[1:].tolist() == [1.0]


# Categoricals on either side of the widths of their codes (int8 up to 126
# categories, int16 from 127) and of the character values they go to the
# module as (one byte holds the codes of up to 255 categories and a missing
# value, two from 256) and of how the categories follow the codes (every
# one up to 256 categories, past that those no code names). Category counts
# about each width, and the dtype of pandas' codes for them.
COUNTS = [(126, np.int8), (127, np.int16), (128, np.int16), (255, np.int16), (256, np.int16),
          (257, np.int16)]


@pytest.mark.parametrize("step", [1, 2], ids=["every category used", "every other one unused"])
@pytest.mark.parametrize("missing", [False, True], ids=["no missing value", "a missing value"])
@pytest.mark.parametrize("count, code_type", COUNTS, ids=[str(c) for c, _ in COUNTS])
def test_every_category_of_a_categorical_keeps_its_column(count, code_type, missing, step):
    # the categories used (every one, or every other one: the rest in no
    # row), the last first and twice, and the missing value where there is
    # one: each row's 1 lies in its category's column, and an unused
    # category's column is zeros
    codes = np.array(([-1] if missing else []) + [count - 1] + list(range(0, count, step)) +
                     [count - 1])
    s = pd.Series(pd.Categorical.from_codes(codes, categories=[f"c{i}" for i in range(count)]))
    assert s.cat.codes.dtype == code_type
    columns = codes + 1 if missing else codes
    expected = np.zeros((len(codes), count + missing))
    expected[np.arange(len(codes)), columns] = 1.0
    result, levels = zolides.design(s, levels=True)
    assert np.array_equal(result, expected)
    assert list(levels) == [None] * missing + list(s.cat.categories)
    full = zolides.designf(s)
    top = codes == count - 1
    assert np.array_equal(full[~top], expected[~top, :-1])
    assert (full[top] == -1.0).all()


MASKED = [
    ("floats", np.ma.masked_array([1.0, 2.0, 1.0], mask=[False, True, False]), [np.nan, 1.0]),
    ("a masked value's data is another's", np.ma.masked_array([1.0, 1.0], mask=[True, False]),
     [np.nan, 1.0]),
    ("int64 past 2**53", np.ma.masked_array([BIG + 1, 5], mask=[False, True]), [None, BIG + 1]),
    ("str", np.ma.masked_array(["b", "a", "b"], mask=[True, False, False]), [None, "a", "b"]),
    ("nothing masked", np.ma.masked_array([2.0, 1.0]), [1.0, 2.0]),
]


@pytest.mark.parametrize("case, column, levels", MASKED, ids=[m[0] for m in MASKED])
def test_masked_values_are_missing_values(case, column, levels):
    result, got = zolides.design(column, levels=True)
    assert len(got) == len(levels)
    for g, w in zip(got.tolist(), levels):
        assert (g is None and w is None) or (g != g and w != w) or g == w
    missing = np.ma.getmaskarray(column)
    if missing.any():
        assert (result[missing, 0] == 1).all() and (result[~missing, 0] == 0).all()


# ---------------------------------------------------------------- peers

@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_treatment_coding_is_patsys(whole_kind, data):
    given_column, frame = patsy_column(data, whole_kind)
    treatment = np.asarray(patsy.dmatrix("C(g, Treatment)", frame, NA_action="raise"))
    assert (treatment[:, 0] == 1).all()  # the intercept
    same_bits(treatment[:, 1:], zolides.design(given_column)[:, 1:])


def one_hot(series):
    """OneHotEncoder's columns, the missing values' column (which it puts
    last) first."""
    if isinstance(series.dtype, pd.CategoricalDtype):
        encoder = OneHotEncoder(categories=[list(series.cat.categories)], sparse_output=False)
        return encoder.fit_transform(np.asarray(series, dtype=object).reshape(-1, 1))
    plain = as_objects(series)
    encoder = OneHotEncoder(sparse_output=False)
    out = encoder.fit_transform(plain.to_numpy().reshape(-1, 1))
    if len(encoder.categories_[0]) and is_missing(encoder.categories_[0][-1]):
        out = np.hstack([out[:, -1:], out[:, :-1]])
    return out


@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_design_is_one_hot_encoding(encoded_kind, data):
    kind, pool, missing, build = encoded_kind
    values = data.draw(column_values(pool, missing).filter(len))
    given_column, series = build(values)
    same_bits(zolides.design(given_column), one_hot(series))


# ---------------------------------------------------------------- refusals

# A factor that is not a column is refused in the module's words before
# its values are looked at, whatever they are.
NOT_COLUMNS = [
    ("no column picked", lambda: zolides.design(pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}),
                                                columns=[]),
     "design: the argument is 2 x 0, not a column vector"),
    ("a frame of no columns", lambda: zolides.designf(pd.DataFrame(index=[1, 2, 3])),
     "designf: the argument is 3 x 0, not a column vector"),
    ("a row of mixed objects", lambda: zolides.design(np.array([["a", 1, None]], dtype=object)),
     "design: the argument is 1 x 3, not a column vector"),
    ("a matrix of dates", lambda: zolides.design(np.zeros((2, 2), dtype="M8[D]")),
     "design: the argument is 2 x 2, not a column vector"),
]


@pytest.mark.parametrize("case, call, message", NOT_COLUMNS, ids=[c[0] for c in NOT_COLUMNS])
def test_a_factor_that_is_no_column_is_refused_by_its_shape(case, call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value).startswith(message)

# ---------------------------------------------------------------- sparse=True
# A scipy.sparse CSR matrix from the column's codes, without the dense
# matrix: the dense result's values bit for bit after .toarray(), its levels
# and labels; OneHotEncoder(sparse_output=True) and get_dummies(sparse=True).

SPARSE_FUNCTIONS = [zolides.design, zolides.designf]


def same_as_dense(got, dense):
    """A sparse result: a canonical CSR matrix of float64 whose dense form
    is the dense call's result bit for bit."""
    assert type(got) is scipy.sparse.csr_matrix and got.dtype == np.float64
    assert got.has_canonical_format
    assert got.shape == dense.shape
    assert np.array_equal(bits(got.toarray()), bits(dense))


def same_frames(got, want):
    """A frame of SparseDtype columns holding a dense frame's values, labels
    and index."""
    assert all(isinstance(d, pd.SparseDtype) and d.subtype == np.float64 and d.fill_value == 0
               for d in got.dtypes)
    assert got.index.equals(want.index)
    same_labels(got.columns, list(want.columns))
    assert type(got.columns) is type(want.columns)
    dense = got.sparse.to_dense().to_numpy(dtype=np.float64) if got.shape[1] else \
        np.zeros(got.shape)
    assert np.array_equal(bits(dense), bits(want.to_numpy(dtype=np.float64)))


def check_sparse(column):
    for function in SPARSE_FUNCTIONS:
        dense, dense_levels = function(column, levels=True)
        same_as_dense(function(column, sparse=True), dense)
        got, got_levels = function(column, levels=True, sparse=True)
        same_as_dense(got, dense)
        assert got_levels.dtype == dense_levels.dtype
        same_labels(got_levels, list(dense_levels))
        same_frames(function(column, as_frame=True, sparse=True), function(column, as_frame=True))


@given(data=st.data())
@settings(max_examples=40)  # for each of the many kinds
def test_sparse_every_kind_is_the_dense_result(column_kind, data):
    _, pool, missing, build = column_kind
    column, _ = build(data.draw(column_values(pool, missing)))
    check_sparse(column)


@given(hnp.arrays(np.float64, st.integers(0, 60), elements=any_double))
def test_sparse_any_doubles_are_the_dense_result(values):
    check_sparse(values)


# Columns of every level count around the level table's sizes and past
# them, where the codes come from the hash and the sort of the levels.
@pytest.mark.parametrize("levels", [1, 2, 17, 256, 1024, 1025, 3000])
def test_sparse_many_levels_are_the_dense_result(levels):
    rng = np.random.default_rng(levels)
    pool = rng.standard_normal(levels)
    numbers = pool[rng.integers(0, levels, 2 * levels + 5)]
    numbers[:levels] = pool
    text = np.array([f"level {x:.6f}" for x in numbers], dtype=object)
    for column in (numbers, text, numbers.astype(np.int64)):
        rng.shuffle(column)
        check_sparse(column)


@pytest.mark.parametrize("function", SPARSE_FUNCTIONS)
def test_sparse_design_stores_one_value_a_row(function):
    g = np.array([5.0, 1.0, 5.0, 3.0, 1.0, 3.0])
    result = function(g, sparse=True)
    assert result.indices.dtype == result.indptr.dtype == np.int32
    if function is zolides.design:
        assert result.nnz == len(g) and np.array_equal(result.indices, [2, 0, 2, 1, 0, 1])
    else:  # the largest level's rows: -1 in each column
        assert result.nnz == 4 + 2 * 2
        assert np.array_equal(result.indptr, [0, 2, 3, 5, 6, 7, 8])


DEGENERATE = [
    ("no rows", np.zeros(0)),
    ("one level", np.full(7, 2.5)),
    ("one row", np.array(["x"])),
    ("an empty categorical", pd.Series(pd.Categorical([], categories=["a", "b"]))),
    ("a categorical of missing values", pd.Series(pd.Categorical([None, None], categories=["a"]))),
]


@pytest.mark.parametrize("case, column", DEGENERATE, ids=[c[0] for c in DEGENERATE])
def test_sparse_degenerate_columns_have_the_dense_shape(case, column):
    check_sparse(column)


@pytest.mark.parametrize("function", SPARSE_FUNCTIONS)
def test_sparse_faults_are_the_dense_calls(function):
    for bad, exception in ((np.ones((3, 2)), ValueError),
                           (np.array([1 + 2j, 3j]), TypeError),
                           (pd.DataFrame(index=[1, 2]), ValueError)):
        with pytest.raises(exception) as dense:
            function(bad)
        with pytest.raises(exception) as sparse:
            function(bad, sparse=True)
        assert str(sparse.value) == str(dense.value)


REFERENCE_COLUMNS = [
    ("numbers", np.array([2.5, -1.0, 2.5, 0.0, 1e300, -1e308, -0.0, 7.0])),
    ("integers", np.array([30, 10, 20, 10, -(2**40)], dtype=np.int64)),
    ("str", np.array(["b", "a", "", "b", "a ", "\u00e9", "Z"], dtype=object)),
    ("many levels", np.random.default_rng(3).integers(0, 2000, 5000).astype(np.float64)),
]


@pytest.mark.parametrize("case, column", REFERENCE_COLUMNS, ids=[c[0] for c in REFERENCE_COLUMNS])
def test_sparse_is_one_hot_encoder_and_get_dummies_sparse(case, column):
    ours, levels = zolides.design(column, sparse=True, levels=True)
    encoder = OneHotEncoder(sparse_output=True)
    theirs = encoder.fit_transform(column.reshape(-1, 1)).tocsr()
    assert (ours != theirs).nnz == 0 and ours.shape == theirs.shape
    same_labels(levels, list(encoder.categories_[0]))
    with warnings.catch_warnings():  # pandas 1.5 warns of its own Index inference
        warnings.simplefilter("ignore", FutureWarning)
        dummies = pd.get_dummies(pd.Series(column), sparse=True)
    assert (ours != dummies.sparse.to_coo().tocsr()).nnz == 0
    same_labels(levels, list(dummies.columns))
    frame = zolides.design(pd.Series(column), as_frame=True, sparse=True)
    assert all(isinstance(d, pd.SparseDtype) for d in frame.dtypes)
    assert (frame.sparse.to_coo().tocsr() != dummies.sparse.to_coo().tocsr()).nnz == 0
