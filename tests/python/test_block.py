"""block: the block-diagonal matrix against scipy.linalg.block_diag, bit for
bit; labelled by position; sizes past what a matrix holds."""
import numpy as np
import pandas as pd
import pytest
import scipy.linalg
from hypothesis import given, strategies as st

import zolides
from support import matrices, same_result


@given(st.lists(st.tuples(st.integers(0, 5), st.integers(0, 5)), min_size=1, max_size=15)
       .flatmap(lambda shapes: st.tuples(*[matrices(r, c) for r, c in shapes])))
def test_block_is_block_diag(blocks):
    same_result(zolides.block(*blocks), scipy.linalg.block_diag(*blocks))


def test_block_labels_rows_and_columns_by_position():
    got = zolides.block(pd.DataFrame([[1.0, 2.0]], index=["r"]), [[3.0]], as_frame=True)
    assert isinstance(got.index, pd.RangeIndex) and isinstance(got.columns, pd.RangeIndex)
    assert got.to_numpy().tolist() == [[1.0, 2.0, 0.0], [0.0, 0.0, 3.0]]


# Calls that zolhost cannot write: sizes past what a literal can hold.
PAST_LITERALS = [
    ("rows add up past the limit",
     lambda: zolides.block(np.zeros((2147483647, 0)), np.zeros((1, 0))), ValueError,
     "2147483648"),
    ("no storage for the result",  # 2^44 elements: more than the address space
     lambda: zolides.block(np.zeros((2**22, 0)), np.zeros((0, 2**22))), MemoryError,
     "4194304 x 4194304"),
]


@pytest.mark.parametrize("case, call, exception, shown", PAST_LITERALS,
                         ids=[s[0] for s in PAST_LITERALS])
def test_statuses_past_literals(case, call, exception, shown):
    with pytest.raises(exception, match=shown):
        call()
