"""designf: design's levels in the full-rank coding, the last level's column
left out and its rows -1 in every other column: patsy's Sum coding."""
import numpy as np
import patsy
from hypothesis import given, settings, strategies as st

import zolides
from support import patsy_column, same, same_bits


def test_the_largest_level_has_no_column():
    result, levels = zolides.designf([b"b", b"a", b"b"], levels=True)
    assert levels.tolist() == [b"a"]  # the largest level has no column
    same(result, np.array([[-1.0], [1.0], [-1.0]]))


@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_sum_coding_is_patsys(whole_kind, data):
    given_column, frame = patsy_column(data, whole_kind)
    total = np.asarray(patsy.dmatrix("C(g, Sum)", frame, NA_action="raise"))
    same_bits(total[:, 1:], zolides.designf(given_column))
