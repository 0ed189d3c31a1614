"""hdir: the row-wise Kronecker product against numpy.kron row by row, bit
for bit; its messages where the rows differ say how a 1-D argument was
read; its labelled columns are a:b, and its interactions patsy's; a sparse
argument gives a sparse result of the dense one's values."""
import numpy as np
import pandas as pd
import patsy
import pytest
import scipy.sparse
from hypothesis import given, strategies as st
from hypothesis.extra import numpy as hnp

import zolides
from support import bits, matrices, same_bits, same_result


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
    x = pd.Series([10.0, 20.0], name="x", index=["u", "w"])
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
    """patsy's columns by name, "C(a)[x]:C(b)[y]" as "a_x:b_y", as the
    labels of design of the Series a and b are named."""
    names = matrix.design_info.column_names
    plain = [":".join(part[2:].replace(")[", "_").rstrip("]") if "[" in part else part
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


# ---------------------------------------------------------------- sparse arguments
# A CSR matrix of the dense hdir's values: the products of each row's
# stored values, NaN stored where a stored infinity or NaN meets an unstored
# zero.

def same_products(got, dense):
    """A sparse hdir: CSR float64, the dense result's values (NaN where it
    has NaN; a stored value its bits)."""
    assert type(got) is scipy.sparse.csr_matrix and got.dtype == np.float64
    assert got.shape == dense.shape and got.has_canonical_format
    values = got.toarray()
    assert np.array_equal(values, dense, equal_nan=True)
    rows = np.repeat(np.arange(got.shape[0]), np.diff(got.indptr))
    stored = dense[rows, got.indices]
    both_nan = np.isnan(stored) & np.isnan(got.data)
    assert np.array_equal(bits(got.data[~both_nan]), bits(stored[~both_nan]))


@st.composite
def sparse_operands(draw):
    """A sparse matrix of any doubles, some stored (zeros of both signs
    too), the dense matrix of its values (an unstored one +0.0; toarray()
    would add each stored value to +0.0), and a dense one of as many rows."""
    n, p, q = draw(st.integers(0, 6)), draw(st.integers(0, 5)), draw(st.integers(0, 4))
    values = draw(matrices(n, p))
    stored = draw(hnp.arrays(bool, (n, p)))
    rows, cols = np.nonzero(stored)
    sparse = scipy.sparse.csr_matrix((values[rows, cols], (rows, cols)), shape=(n, p))
    return sparse, np.where(stored, values, 0.0), draw(matrices(n, q))


@given(sparse_operands())
def test_hdir_of_a_sparse_argument_is_the_dense_hdir(operands):
    a, dense_a, b = operands
    # scipy.sparse stores no zero of a dense matrix: -0.0 is then +0.0.
    b_stored = scipy.sparse.csr_matrix(b), np.where(b == 0, 0.0, b)
    for x, y, dense_x, dense_y in ((a, b, dense_a, b), (b, a, b, dense_a), (a, a, dense_a, dense_a),
                                   (a, b_stored[0], dense_a, b_stored[1])):
        same_products(zolides.hdir(x, y), zolides.hdir(dense_x, dense_y))


def test_a_factor_times_a_covariate():
    df = pd.DataFrame({"g": ["u", "w", "u", "v"], "x": [0.5, -1.5, np.inf, np.nan]},
                      index=list("pqrs"))
    for groups in (zolides.design(df.g, sparse=True),
                   zolides.design(df.g, as_frame=True, sparse=True)):
        got = zolides.hdir(groups, df.x)
        same_products(got, zolides.hdir(zolides.design(df.g), df.x))
        same_products(zolides.hdir(df.x, groups), zolides.hdir(df.x, zolides.design(df.g)))
    # one stored value a row where the covariate is finite
    assert zolides.hdir(zolides.design(df.g[:2], sparse=True), df.x[:2]).nnz == 2
    frame = zolides.hdir(zolides.design(df.g, as_frame=True, sparse=True), df.x, as_frame=True)
    want = zolides.hdir(zolides.design(df.g, as_frame=True), df.x, as_frame=True)
    assert frame.index.equals(want.index) and list(frame.columns) == list(want.columns)
    assert all(isinstance(d, pd.SparseDtype) for d in frame.dtypes)
    assert np.array_equal(frame.sparse.to_dense().to_numpy(), want.to_numpy(), equal_nan=True)


def test_hdir_faults_are_the_dense_calls():
    sparse = zolides.design([1, 2, 1], sparse=True)
    dense = zolides.design([1, 2, 1])
    for b, exception in ((np.ones(4), ValueError), (np.array(["a", "b", "c"]), TypeError),
                         (np.ones((2, 1)), ValueError)):
        with pytest.raises(exception) as want:
            zolides.hdir(dense, b)
        with pytest.raises(exception) as got:
            zolides.hdir(sparse, b)
        assert str(got.value) == str(want.value)
    with pytest.raises(TypeError, match="complex"):
        zolides.hdir(scipy.sparse.csr_matrix(np.array([[1j]])), np.ones(1))


# pandas inputs' rows are matched by their index: equal ones go through,
# any other of as many rows is refused at the first label that differs
INDEXES = [
    ("the issue's slices", lambda g: (g.value[:3], g.capital[3:6]), "row 0 is labelled 0 in a, 3 in b"),
    ("one label differs", lambda g: (g.value, g.capital.rename(index={4: 9})),
     "row 4 is labelled 4 in a, 9 in b"),
    ("the last label differs", lambda g: (g.value, g.capital.rename(index={5: 9})),
     "row 5 is labelled 5 in a, 9 in b"),
    ("the same labels in another order", lambda g: (g.value, g.capital[::-1]),
     "row 0 is labelled 0 in a, 5 in b"),
    ("a frame and a Series", lambda g: (g, g.capital.set_axis(list("abcdef"))),
     "row 0 is labelled 0 in a, 'a' in b"),
]


@pytest.mark.parametrize("case, operands, words", INDEXES, ids=[c[0] for c in INDEXES])
def test_rows_are_matched_by_index(case, operands, words):
    g = pd.DataFrame({"value": np.arange(1.0, 7.0), "capital": np.arange(6.0, 0.0, -1)})
    a, b = operands(g)
    for as_frame in (False, True):
        with pytest.raises(ValueError, match=words + ": reindex one to the other's index"):
            zolides.hdir(a, b, as_frame=as_frame)
    # equal indexes, an array beside a Series, and unequal lengths as before
    same_bits(zolides.hdir(g.value, g.capital.copy()), zolides.hdir(g.value.to_numpy(),
                                                                   g.capital.to_numpy()))
    same_bits(zolides.hdir(g.value[3:6], g.capital[3:6].to_numpy()),
              zolides.hdir(g.value.to_numpy()[3:6], g.capital.to_numpy()[3:6]))
    for short in (g.value[:3], g.value[:5]):
        with pytest.raises(ValueError, match=f"hdir: A has {len(short)} rows, B has 6"):
            zolides.hdir(short, g.capital)
