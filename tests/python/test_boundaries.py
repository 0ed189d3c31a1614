"""Columns on the package's boundaries: a longdouble column holding NaN (a
missing value, not a value a double cannot hold), and categoricals on either
side of the widths of their codes (int8 codes up to 126 categories, int16
from 127) and of the character values they go to the module as (one byte
holds the codes of up to 255 categories and a missing value, two from 256)."""
import numpy as np
import pandas as pd
import pytest

import zolides

NAN = np.longdouble("nan")


@pytest.fixture
def longdouble():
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


# Category counts about each width, and the dtype of pandas' codes for them.
COUNTS = [(126, np.int8), (127, np.int16), (128, np.int16), (255, np.int16), (256, np.int16),
          (257, np.int16)]


@pytest.mark.parametrize("missing", [False, True], ids=["no missing value", "a missing value"])
@pytest.mark.parametrize("count, code_type", COUNTS, ids=[str(c) for c, _ in COUNTS])
def test_every_category_of_a_categorical_keeps_its_column(count, code_type, missing):
    # every category, the last first and twice, and the missing value where
    # there is one: each row's 1 lies in its category's column
    codes = np.array(([-1] if missing else []) + [count - 1] + list(range(count)) + [count - 1])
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
