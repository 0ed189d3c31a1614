"""pandas extension dtypes the package does not take as a factor: each is a
TypeError that names the dtype, from every way a column comes (a Series, its
array, a one-column DataFrame); hdir and block compute with a sparse column's
dense values and refuse the others by name."""
import re

import numpy as np
import pandas as pd
import pytest

import zolides

# (case, a column of three values)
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
