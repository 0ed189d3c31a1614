"""Levels that a conversion could merge stay apart: integers past 2**53 (in
any order, with missing values, from int64, uint64, nullable and object
columns), str values in Python's sorted() order with every character
counting, longdouble values a double cannot hold (a ValueError, never a
merge) and the hidden data of masked values. The reference is numpy.unique
(or sorted) of the values themselves, with no conversion."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import given, strategies as st
from hypothesis.extra import numpy as hnp

import zolides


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
