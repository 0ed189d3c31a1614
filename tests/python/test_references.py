"""The four functions against independent references, bit for bit: numpy.kron
row by row for hdir, pandas.get_dummies for design and designf (the NaN level
first, character values in byte order), scipy.linalg.block_diag for block."""
import numpy as np
import pandas as pd
import scipy.linalg
from hypothesis import given, strategies as st
from hypothesis.extra import numpy as hnp

import zolides


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def same_bits(got, want):
    assert got.dtype == np.float64 and got.flags.c_contiguous
    assert got.shape == want.shape
    assert np.array_equal(bits(got), bits(want))


# Any double: NaNs of either sign with any payload, both zeros, infinities,
# subnormals, and the numbers between.
any_double = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True, allow_subnormal=True),
    st.integers(0, 2**64 - 1).map(lambda b: np.uint64(b).view(np.float64)))


def matrices(rows, cols):
    return hnp.arrays(np.float64, (rows, cols), elements=any_double)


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
    same_bits(got, want)


# ---------------------------------------------------------------- design

def dummies(keys):
    """pandas' indicator columns of `keys`, sorted, the NaN level first."""
    series = pd.Series(keys) if isinstance(keys, np.ndarray) else pd.Series(keys, dtype=object)
    d = pd.get_dummies(series, dummy_na=True, dtype=float)
    columns = d.to_numpy(dtype=float).reshape(len(keys), d.shape[1])
    # dummy_na puts the NaN column last, also when there is no NaN
    nan, others = columns[:, -1:], columns[:, :-1]
    return np.hstack([nan, others]) if nan.any() else others


def full_rank(design):
    if design.shape[1] == 0:
        return design
    last = design[:, -1] == 1
    out = design[:, :-1].copy()
    out[last] = -1.0
    return out


def check_design(v, keys):
    want = dummies(keys)
    same_bits(zolides.design(v), want)
    same_bits(zolides.designf(v), full_rank(want))
    for function, columns in ((zolides.design, want), (zolides.designf, full_rank(want))):
        result, levels = function(v, levels=True)
        same_bits(result, columns)
        # each column's level is v at the column's first 1, in v's own dtype
        flat = np.asarray(v).reshape(-1)
        first = [int(np.flatnonzero(columns[:, j] == 1)[0]) for j in range(columns.shape[1])]
        assert levels.dtype == flat.dtype and levels.shape == (columns.shape[1],)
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


# ---------------------------------------------------------------- block

@given(st.lists(st.tuples(st.integers(0, 5), st.integers(0, 5)), min_size=1, max_size=15)
       .flatmap(lambda shapes: st.tuples(*[matrices(r, c) for r, c in shapes])))
def test_block_is_block_diag(blocks):
    same_bits(zolides.block(*blocks), scipy.linalg.block_diag(*blocks))
