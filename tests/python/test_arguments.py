"""How the package reads its arguments, whatever the function: 1-D arrays
(a column for hdir and design, a row for block, as numpy and scipy read
them) and scalars, inputs converted once, frames of numbers, dtypes and
objects refused by name, text where numbers are needed, and the refusals
of the package's checks before the module is called."""
import re

import numpy as np
import pandas as pd
import pytest

import zolides
from support import V, same


M = np.arange(12.0).reshape(3, 4) - 5.5


def test_one_dimension_is_a_column_for_design_and_hdir_and_a_row_for_block():
    for function in (zolides.design, zolides.designf):
        same(function(V), function(V.reshape(-1, 1)))
    same(zolides.hdir(V, V), zolides.hdir(V.reshape(-1, 1), V.reshape(-1, 1)))
    assert zolides.hdir(V, M[:, :2].repeat(2, axis=0)[:5]).shape == (5, 2)
    same(zolides.block(V, [7.0]), zolides.block(V.reshape(1, -1), [[7.0]]))
    same(zolides.block(4.0, 5), np.diag([4.0, 5.0]))  # a scalar is 1 x 1
    same(zolides.hdir(3.0, [[1.0, 2.0]]), np.array([[3.0, 6.0]]))


# hdir reads a 1-D argument as a column (one value a row), as design does;
# block reads it as a row, as scipy.linalg.block_diag does.
ONE_D = [
    ("1-D b beside a matrix", lambda: zolides.hdir(np.arange(6.0).reshape(3, 2), [1.0, 2.0, 3.0]),
     [[0.0, 1.0], [4.0, 6.0], [12.0, 15.0]]),
    ("both 1-D", lambda: zolides.hdir([1.0, 2.0], [3.0, 4.0]), [[3.0], [8.0]]),
    ("a factor times a covariate", lambda: zolides.hdir(zolides.design(["a", "b", "a"]),
                                                       pd.Series([1.0, 2.0, 3.0])),
     [[1.0, 0.0], [0.0, 2.0], [3.0, 0.0]]),
    ("a scalar is 1 x 1", lambda: zolides.hdir(2.0, [[1.0, 2.0]]), [[2.0, 4.0]]),
    ("a row for block", lambda: zolides.block([1.0, 2.0], 3.0), [[1.0, 2.0, 0.0], [0.0, 0.0, 3.0]]),
    ("a column for design", lambda: zolides.design([2.0, 1.0]), [[0.0, 1.0], [1.0, 0.0]]),
]


@pytest.mark.parametrize("case, call, expected", ONE_D, ids=[c[0] for c in ONE_D])
def test_one_dimensional_arguments(case, call, expected):
    assert call().tolist() == expected


# Inputs that are converted (or, for bytes, made contiguous) once: each
# gives what its C-contiguous float64 (or bytes) equivalent gives.
CONVERTED = [
    ("int32", M.astype(np.int32), M.astype(np.int32).astype(float)),
    ("bool", M > 0, (M > 0).astype(float)),
    ("float32", M.astype(np.float32), M.astype(np.float32).astype(float)),
    ("Fortran order", np.asfortranarray(M), M),
    ("every other column", np.arange(24.0).reshape(3, 8)[:, ::2], np.arange(24.0).reshape(3, 8)[:, ::2].copy()),
    ("big-endian", M.astype(">f8"), M),
    ("a list", M.tolist(), M),
]


@pytest.mark.parametrize("case, given, plain", CONVERTED, ids=[c[0] for c in CONVERTED])
def test_converted_inputs_give_the_same_results(case, given, plain):
    same(zolides.block(given, given), zolides.block(plain, plain))
    same(zolides.hdir(given, given), zolides.hdir(plain, plain))
    column = np.asarray(given)[:, :1]
    same(zolides.design(column), zolides.design(np.ascontiguousarray(plain[:, :1])))


# Data frames and columns of numbers: every numeric dtype, missing values NaN
NUMERIC_FRAMES = [
    ("one dtype", pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0]}), [[1.0, 3.0], [2.0, 4.0]]),
    ("int and float", pd.DataFrame({"a": [1, 2], "b": [0.5, 4.0]}), [[1.0, 0.5], [2.0, 4.0]]),
    ("bool and int", pd.DataFrame({"a": [True, False], "b": [7, 8]}), [[1.0, 7.0], [0.0, 8.0]]),
    ("nullable", pd.DataFrame({"a": pd.array([1, None], dtype="Int64"),
                               "b": pd.array([None, 0.5], dtype="Float64")}),
     [[1.0, np.nan], [np.nan, 0.5]]),
    ("object numbers", pd.DataFrame({"a": pd.Series([1, None], dtype=object)}), [[1.0], [np.nan]]),
]


@pytest.mark.parametrize("case, frame, values", NUMERIC_FRAMES, ids=[c[0] for c in NUMERIC_FRAMES])
def test_frames_of_numbers(case, frame, values):
    want = np.array(values)
    got = zolides.block(frame)
    assert got.shape == want.shape and np.array_equal(got, want, equal_nan=True)
    got = zolides.hdir(frame, np.ones(len(frame)))
    assert np.array_equal(got, want, equal_nan=True)
    for j in range(frame.shape[1]):
        assert np.array_equal(zolides.block(frame.iloc[:, j])[0], want[:, j], equal_nan=True)


# dtypes the package does not take: a TypeError that names the dtype and
# says what the package takes
REFUSED_DTYPES = [
    ("datetime", lambda: zolides.design(np.array(["2024-01-01"], dtype="M8[ns]")),
     "has dtype datetime64[ns]: the package takes numbers (bool, integers, floats), str, bytes or "
     "categoricals"),
    ("timedelta Series", lambda: zolides.designf(pd.Series(pd.to_timedelta([1, 2], unit="s"))),
     "has dtype timedelta64[ns]"),
    ("time zone", lambda: zolides.design(pd.Series(pd.date_range("2024", periods=2, tz="UTC"))),
     "has dtype datetime64[ns, UTC]"),
    ("period", lambda: zolides.design(pd.Series(pd.period_range("2024", periods=2, freq="D"))),
     "has dtype period[D]"),
    ("complex", lambda: zolides.design(np.ones(2, dtype=complex)), "has dtype complex128"),
    ("mixed objects", lambda: zolides.design(pd.Series(["a", 1])),
     "holds objects of types str and int, not all str or all bytes, nor all numbers"),
    ("other objects", lambda: zolides.design(np.array([object()])), "holds objects of types object"),
    ("datetime to hdir", lambda: zolides.hdir(np.array(["2024"], dtype="M8[D]"), [1.0]),
     "a has dtype datetime64[D]: the package takes real numbers"),
    ("complex to block", lambda: zolides.block([[1j]]), "argument 1 has dtype complex128"),
    ("a frame column of dates", lambda: zolides.block(pd.DataFrame({"t": pd.date_range("2024", periods=1)})),
     "argument 1, column 't', has dtype datetime64[ns]"),
]


@pytest.mark.parametrize("case, call, words", REFUSED_DTYPES, ids=[c[0] for c in REFUSED_DTYPES])
def test_refused_dtypes_are_named(case, call, words):
    with pytest.raises(TypeError) as raised:
        call()
    assert words in str(raised.value)


# pandas extension dtypes the package does not take as a factor, from every
# way a column comes (a Series, its array, a one-column DataFrame); hdir and
# block compute with a sparse column's dense values and refuse the others by
# name. (case, a column of three values)
REFUSED = [
    ("sparse float", lambda: pd.Series(pd.arrays.SparseArray([1.0, 0.0, 2.0]))),
    ("sparse int", lambda: pd.Series(pd.arrays.SparseArray([1, 0, 2]))),
    ("sparse bool", lambda: pd.Series(pd.arrays.SparseArray([True, False, True]))),
    ("sparse object", lambda: pd.Series(pd.arrays.SparseArray(["a", "b", "a"],
                                                              dtype=pd.SparseDtype(object, "a")))),
    ("sparse str", lambda: pd.Series(pd.arrays.SparseArray(["a", "b", "a"],
                                                           dtype=pd.SparseDtype(str, "a")))),
    ("interval", lambda: pd.Series(pd.interval_range(0, 3))),
    ("period", lambda: pd.Series(pd.period_range("2020-01", periods=3, freq="M"))),
    ("datetime with a time zone", lambda: pd.Series(pd.date_range("2020", periods=3, tz="UTC"))),
]

FACTOR_CALLS = [
    ("design of the Series", lambda s: zolides.design(s)),
    ("designf of its array", lambda s: zolides.designf(s.array)),
    ("design of a one-column frame, as a frame", lambda s: zolides.design(s.to_frame(),
                                                                          as_frame=True)),
    ("design with levels", lambda s: zolides.design(s, levels=True)),
]


@pytest.mark.parametrize("call_name, call", FACTOR_CALLS, ids=[c[0] for c in FACTOR_CALLS])
@pytest.mark.parametrize("case, column", REFUSED, ids=[c[0] for c in REFUSED])
def test_a_factor_of_another_dtype_is_a_type_error_naming_it(case, column, call_name, call):
    s = column()
    with pytest.raises(TypeError, match="argument 1 has dtype " + re.escape(str(s.dtype))):
        call(s)


@pytest.mark.parametrize("case, column", REFUSED[:3], ids=[c[0] for c in REFUSED[:3]])
def test_hdir_and_block_compute_with_a_sparse_column_s_dense_values(case, column):
    s = column()
    dense = s.sparse.to_dense().to_numpy(dtype=float)
    assert np.array_equal(zolides.hdir(s, s), zolides.hdir(dense, dense))
    assert np.array_equal(zolides.block(s), zolides.block(dense))


@pytest.mark.parametrize("case, column", REFUSED[3:], ids=[c[0] for c in REFUSED[3:]])
def test_hdir_and_block_name_a_dtype_they_do_not_take(case, column):
    s = column()
    expected = "has dtype " + re.escape(str(s.dtype))
    with pytest.raises(TypeError, match=expected):
        zolides.hdir(s, s)
    with pytest.raises(TypeError, match=expected):
        zolides.block(s.to_frame())


def test_text_where_numbers_are_needed_is_the_modules_type_error():
    frame = pd.DataFrame({"g": ["a", "b"], "x": [1.0, 2.0]})
    for call in (lambda: zolides.hdir(frame, [1.0, 2.0]), lambda: zolides.hdir(frame.g, frame.x)):
        with pytest.raises(TypeError, match="^hdir: A is character, not numeric$"):
            call()
    with pytest.raises(TypeError, match="^block: argument 2 is character, not numeric$"):
        zolides.block([[1.0]], pd.Series(["a"], dtype="string"))


# The host's own refusals, before the module is called.
REFUSED = [
    ("no blocks", lambda: zolides.block(), TypeError, "1 to 15 arguments, not 0"),
    ("16 blocks", lambda: zolides.block(*[[[1.0]]] * 16), TypeError, "not 16"),
    ("hdir of one", lambda: zolides.hdir([[1.0]]), TypeError, ""),
    ("design of two", lambda: zolides.design([1.0], [2.0]), TypeError, ""),
    ("complex numbers", lambda: zolides.design(np.ones(3, dtype=complex)), TypeError,
     "complex128"),
    ("objects", lambda: zolides.block(np.array([object(), 1], dtype=object)), TypeError, "object"),
    ("three dimensions", lambda: zolides.block(np.ones((2, 2, 2))), ValueError, "3 dimensions"),
    # an argument is named by its parameter where the signature has several
    ("hdir's b of three dimensions", lambda: zolides.hdir(np.ones((2, 1)), np.ones((2, 2, 2))),
     ValueError, "^b has 3 dimensions; a matrix has at most 2$"),
    ("design's v of three dimensions", lambda: zolides.design(np.ones((2, 2, 2))), ValueError,
     "^argument 1 has 3 dimensions"),
    ("a third block of three dimensions",
     lambda: zolides.block([[1.0]], [[2.0]], np.ones((2, 2, 2))), ValueError,
     "^argument 3 has 3 dimensions"),
    ("a lone surrogate", lambda: zolides.design(np.array(["a", "\ud800"])), ValueError,
     "UTF-8"),
]


@pytest.mark.parametrize("case, call, exception, shown", REFUSED, ids=[s[0] for s in REFUSED])
def test_host_refusals(case, call, exception, shown):
    with pytest.raises(exception, match=shown):
        call()


# A fault in plain arrays is refused by the extension as it reads them (the
# short way); with as_frame=True the same arguments are checked by the
# package first. Either way, one exception in one wording.
SAME_FAULT = [
    ("a factor of three dimensions", lambda **k: zolides.design(np.ones((2, 2, 2)), **k)),
    ("a factor that is no column", lambda **k: zolides.designf(np.ones((2, 3)), **k)),
    ("a third block of three dimensions",
     lambda **k: zolides.block(np.ones((1, 1)), np.ones((1, 1)), np.ones((2, 2, 2)), **k)),
    ("16 blocks", lambda **k: zolides.block(*[np.ones((1, 1))] * 16, **k)),
    ("text for hdir's b", lambda **k: zolides.hdir(np.ones((2, 1)), np.array([["a"], ["b"]]), **k)),
    ("text in a second block", lambda **k: zolides.block(np.ones((1, 1)), np.array([[b"x"]]), **k)),
    ("text and three dimensions", lambda **k: zolides.hdir(np.array([["a"]]), np.ones((1, 1, 1)),
                                                           **k)),
    ("rows that differ, a 1-D a", lambda **k: zolides.hdir(np.ones(2), np.ones((3, 1)), **k)),
    ("columns past the limit", lambda **k: zolides.hdir(np.ones((1, 65536)), np.ones((1, 65536)),
                                                        **k)),
]


@pytest.mark.parametrize("case, call", SAME_FAULT, ids=[c[0] for c in SAME_FAULT])
def test_a_fault_is_refused_alike_either_way(case, call):
    with pytest.raises(Exception) as short:
        call()
    with pytest.raises(short.type) as checked:
        call(as_frame=True)
    assert str(checked.value) == str(short.value)
