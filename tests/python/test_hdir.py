"""hdir: the row-wise Kronecker product against numpy.kron row by row, bit
for bit; its messages where the rows differ say how a 1-D argument was
read; its labelled columns are a:b, and its interactions patsy's."""
import numpy as np
import pandas as pd
import patsy
import pytest
from hypothesis import given, strategies as st

import zolides
from support import matrices, same_bits, same_result


@st.composite
def hdir_operands(draw):
    n, p, q = draw(st.integers(0, 6)), draw(st.integers(0, 5)), draw(st.integers(0, 5))
    return draw(matrices(n, p)), draw(matrices(n, q))


@given(hdir_operands())
def test_hdir_is_kron_of_each_row(operands):
    a, b = operands
    with np.errstate(all="ignore"):
        want = np.array([np.kron(a[i], b[i]) for i in range(a.shape[0])]).reshape(
            a.shape[0], a.shape[1] * b.shape[1])
    got = zolides.hdir(a, b)
    # A product of two NaNs is a NaN of either one's payload: the processor
    # takes its first operand's, and compilers order the operands as they
    # like (numpy and the module alike). Every other product bit for bit.
    both = np.array([np.kron(np.isnan(a[i]), np.isnan(b[i])) for i in range(a.shape[0])],
                    dtype=bool).reshape(want.shape)
    assert np.isnan(got[both]).all()
    got[both] = want[both] = 0
    same_result(got, want)


ROW = np.ones((1, 3))

NOT_CONFORMING = [
    ("1-D b", lambda: zolides.hdir(ROW, [1.0, 2.0, 3.0]),
     "hdir: A has 1 row, B has 3 (b is 1-D, read as a 3 x 1 column; pass b[None, :] for a row)"),
    ("1-D a", lambda: zolides.hdir(np.array([1.0, 2.0]), ROW),
     "hdir: A has 2 rows, B has 1 (a is 1-D, read as a 2 x 1 column; pass a[None, :] for a row)"),
    ("both 1-D", lambda: zolides.hdir([1.0, 2.0], [1.0, 2.0, 3.0]),
     "hdir: A has 2 rows, B has 3 (a and b are 1-D, each read as a column; pass a[None, :] and "
     "b[None, :] for rows)"),
    ("a Series", lambda: zolides.hdir(zolides.design(["a", "b", "a"]), pd.Series([1.0, 2.0])),
     "hdir: A has 3 rows, B has 2 (b is 1-D, read as a 2 x 1 column; pass b[None, :] for a row)"),
    ("two matrices: the module's words alone", lambda: zolides.hdir(np.ones((2, 1)), ROW),
     "hdir: A has 2 rows, B has 1"),
]


@pytest.mark.parametrize("case, call, message", NOT_CONFORMING,
                         ids=[c[0] for c in NOT_CONFORMING])
def test_messages_say_how_a_1d_argument_was_read(case, call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_the_other_reading_that_a_message_suggests_works():
    b = np.array([1.0, 2.0, 3.0])
    assert zolides.hdir(ROW, b[None, :]).shape == (1, 9)


def test_hdir_labels_its_columns_a_colon_b():
    a = pd.DataFrame({"p": [1.0, 2.0], "q": [3.0, 4.0]}, index=["u", "w"])
    x = pd.Series([10.0, 20.0], name="x")
    got = zolides.hdir(a, x, as_frame=True)
    assert got.columns.tolist() == ["p:x", "q:x"] and got.index.tolist() == ["u", "w"]
    assert got.to_numpy().tolist() == [[10.0, 30.0], [40.0, 80.0]]
    # positions where there are no names; the index of whichever is pandas
    got = zolides.hdir(np.ones((2, 2)), pd.Series([1.0, 2.0], index=[5, 6]), as_frame=True)
    assert got.columns.tolist() == ["0:0", "1:0"] and got.index.tolist() == [5, 6]
    got = zolides.hdir(np.ones((1, 2)), np.ones((1, 3)), as_frame=True)
    assert got.columns.tolist() == ["0:0", "0:1", "0:2", "1:0", "1:1", "1:2"]
    assert isinstance(got.index, pd.RangeIndex)


def patsy_columns(matrix):
    """patsy's columns by name, "C(a)[x]:C(b)[y]" as "x:y"."""
    names = matrix.design_info.column_names
    plain = [":".join(part.split("[", 1)[1].rstrip("]") if "[" in part else part
                      for part in name.split(":")) for name in names]
    return dict(zip(plain, np.asarray(matrix).T))


@given(st.lists(st.tuples(st.sampled_from(["p", "q", "r"]), st.sampled_from(["x", "y"]),
                          st.floats(-1e6, 1e6)), min_size=1, max_size=30))
def test_interactions_are_patsys(rows):
    data = pd.DataFrame(rows, columns=["a", "b", "x"], index=np.arange(len(rows)) * 10)
    cells = zolides.hdir(zolides.design(data.a, as_frame=True),
                         zolides.design(data.b, as_frame=True), as_frame=True)
    want = patsy_columns(patsy.dmatrix("0 + C(a):C(b)", data, NA_action="raise"))
    assert sorted(cells.columns) == sorted(want) and cells.index.equals(data.index)
    for name, column in want.items():
        same_bits(cells[name].to_numpy(), column)
    # a factor times a covariate: the Series is a column
    slopes = zolides.hdir(zolides.design(data.a, as_frame=True), data.x, as_frame=True)
    want = patsy_columns(patsy.dmatrix("0 + C(a):x", data, NA_action="raise"))
    assert sorted(slopes.columns) == sorted(want)
    for name, column in want.items():
        same_bits(slopes[name].to_numpy(), column)
