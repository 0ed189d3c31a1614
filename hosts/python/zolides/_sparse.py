"""Sparse results (sparse=True): design matrices as scipy.sparse CSR
matrices of float64, made from a column's codes (each row's level, in the
module's order, from the extension's codes(), as _coding chooses them)
without the dense n x k matrix; and hdir where an argument is sparse.

A design matrix is its codes: row i has one non-zero, 1 in the column of its
level; designf's rows of the last level have -1 in every column. So the CSR
matrix of design is the codes as its column indices, ones as its data and
one entry a row; nothing of n x k is ever made.
"""
import sys

import numpy as np

from . import _inputs, _zolides

_INT32 = np.iinfo(np.int32).max


def _scipy_sparse():
    import scipy.sparse
    return scipy.sparse


def _index_dtype(*sizes):
    """The index dtype scipy takes for a matrix of these entries and sides."""
    return np.int32 if max(sizes, default=0) <= _INT32 else np.int64


def csr(codes, count, full_rank):
    """The design matrix (designf's with full_rank) of codes of `count`
    levels, as a CSR matrix of float64: the codes are its column indices;
    a code of -1 is a row of zeros, with nothing stored."""
    sp = _scipy_sparse()
    n = codes.size
    k = max(count - int(full_rank), 0)
    if k == 0:
        return sp.csr_matrix((n, 0), dtype=np.float64)
    zeros = codes < 0 if codes.dtype.kind == "i" and n and codes.min() < 0 else None
    if not full_rank and zeros is None:
        index = _index_dtype(n + 1, k)
        return sp.csr_matrix((np.ones(n), codes.astype(index, copy=False),
                              np.arange(n + 1, dtype=index)), shape=(n, k), copy=False)
    # designf: the last level's rows hold -1 in all k columns.
    last = codes == k if full_rank else np.zeros(n, dtype=bool)
    m = int(np.count_nonzero(last))
    index = _index_dtype(n - m + m * k, n + 1, k)
    per_row = np.ones(n, dtype=index)
    per_row[last] = k
    if zeros is not None:
        per_row[zeros] = 0
    indptr = np.zeros(n + 1, dtype=index)
    np.cumsum(per_row, out=indptr[1:])
    del per_row
    indices = np.empty(int(indptr[-1]), dtype=index)
    data = np.ones(indices.size)
    starts = indptr[:-1]
    kept = ~last if zeros is None else ~(last | zeros)
    indices[starts[kept]] = codes[kept]
    del kept
    spread = (starts[last][:, None] + np.arange(k, dtype=index)).reshape(-1)
    indices[spread] = np.tile(np.arange(k, dtype=index), m)
    data[spread] = -1.0
    return sp.csr_matrix((data, indices, indptr), shape=(n, k), copy=False)


def hstack(parts, rows):
    """Sparse results side by side, as one CSR matrix (no columns: rows x 0)."""
    sp = _scipy_sparse()
    if not parts:
        return sp.csr_matrix((rows, 0), dtype=np.float64)
    return sp.hstack(parts, format="csr", dtype=np.float64)


def frame(result, index, columns):
    """A DataFrame of SparseDtype columns over a sparse result, as
    pandas.get_dummies(sparse=True) gives one."""
    import pandas as pd

    if index is None:
        index = pd.RangeIndex(result.shape[0])
    if columns is None:
        columns = pd.RangeIndex(result.shape[1])
    return pd.DataFrame.sparse.from_spmatrix(result, index=index, columns=columns)


# ------------------------------------------------------------------ hdir

def is_sparse(x):
    """Whether x is a scipy.sparse matrix or array, or a DataFrame of sparse
    columns whose fill value is 0 (as sparse results are)."""
    sp = sys.modules.get("scipy.sparse")
    if sp is not None and sp.issparse(x):
        return True
    pd = sys.modules.get("pandas")
    if pd is None or not isinstance(x, pd.DataFrame) or x.shape[1] == 0:
        return False
    return all(isinstance(d, pd.SparseDtype) and d.fill_value == 0 and
               np.dtype(d.subtype).kind in "biuf" for d in x.dtypes)


class _Operand:
    """An argument of hdir: its rows as a canonical CSR matrix of float64
    (a dense one with every value stored), its shape, whether it is text,
    and what labels it."""

    def __init__(self, x, position):
        sp = _scipy_sparse()
        name = _inputs.NAMES["hdir"][position]
        self.index, self.names, self.rows, self.text = None, None, None, False
        pd = sys.modules.get("pandas")
        if pd is not None and isinstance(x, pd.DataFrame) and is_sparse(x):
            self.index, self.names = x.index, [str(c) for c in x.columns]
            x = x.sparse.to_coo()
        if sp.issparse(x):
            if x.dtype.kind not in "biuf":
                _inputs._refuse_dtype("hdir", name, x.dtype)
            m = sp.csr_matrix(x, dtype=np.float64)
            if not m.has_canonical_format:
                m = m.copy()
                m.sum_duplicates()
            self.rows, self.shape = m, m.shape
        else:
            numbers = _inputs._numbers(x, "hdir", name)
            self.index, self.names = numbers.index, numbers.column_names()
            self.shape, self.text, values = numbers.shape, numbers.text, numbers.values
            if not self.text:
                self.rows = _stored_whole(np.ascontiguousarray(values, dtype=np.float64))
        if self.names is None:
            self.names = [str(j) for j in range(self.rows.shape[1])]


def _stored_whole(values):
    """A dense matrix (a 1-D one a column, a scalar 1 x 1) as CSR, every
    value stored."""
    sp = _scipy_sparse()
    n, q = values.shape if values.ndim == 2 else (values.size, 1)
    index = _index_dtype(n * q + 1, q)
    return sp.csr_matrix((values.reshape(-1), np.tile(np.arange(q, dtype=index), n),
                          np.arange(n + 1, dtype=index) * q), shape=(n, q), copy=False)


def _nonfinite_rows(m):
    """Whether each row holds a stored infinity or NaN."""
    rows = np.zeros(m.shape[0], dtype=bool)
    bad = ~np.isfinite(m.data)
    if bad.any():
        rows[np.repeat(np.arange(m.shape[0]), np.diff(m.indptr))[bad]] = True
    return rows


def _full_rows(m, full):
    """m with the rows where `full` is True holding every value, zeros too."""
    if not full.any():
        return m
    sp = _scipy_sparse()
    n, p = m.shape
    counts = np.diff(m.indptr)
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(np.where(full, p, counts), out=indptr[1:])
    data = np.empty(int(indptr[-1]))
    indices = np.empty(data.size, dtype=np.int64)
    entry_row = np.repeat(np.arange(n), counts)
    whole = full[entry_row]
    kept = np.flatnonzero(~whole)
    at = indptr[entry_row[kept]] + (kept - m.indptr[entry_row[kept]])
    data[at] = m.data[kept]
    indices[at] = m.indices[kept]
    # The full rows: zeros, then each stored value at its column, as it is
    # (-0.0 too).
    rows = np.flatnonzero(full)
    at = (indptr[rows][:, None] + np.arange(p)).reshape(-1)
    data[at] = 0.0
    indices[at] = np.tile(np.arange(p), rows.size)
    moved = np.flatnonzero(whole)
    data[indptr[entry_row[moved]] + m.indices[moved]] = m.data[moved]
    return sp.csr_matrix((data, indices, indptr), shape=m.shape)


def _row_kron(a, b):
    """The row-wise Kronecker product of two canonical CSR matrices with as
    many rows: row i's entries are the products of a's stored values in row
    i with b's, in column order. Where a stored infinity or NaN meets the
    other's unstored zeros, that row of the other is stored whole, so that
    those products are NaN, as the dense result has them."""
    sp = _scipy_sparse()
    a, b = _full_rows(a, _nonfinite_rows(b)), _full_rows(b, _nonfinite_rows(a))
    n, q = a.shape[0], b.shape[1]
    na, nb = np.diff(a.indptr), np.diff(b.indptr)
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(na * nb, out=indptr[1:])
    total = int(indptr[-1])
    a_row = np.repeat(np.arange(n), na)  # each stored value of a: its row
    pairs = nb[a_row]                    # and how many of b's it meets
    a_of = np.repeat(np.arange(a_row.size), pairs)
    b_of = np.arange(total) - np.repeat(np.cumsum(pairs) - pairs, pairs) + \
        np.repeat(b.indptr[:-1][a_row], pairs)
    with np.errstate(all="ignore"):  # as the module computes: no warnings
        data = a.data[a_of] * b.data[b_of]
    index = _index_dtype(total, n + 1, a.shape[1] * q)
    indices = (a.indices[a_of].astype(index) * q + b.indices[b_of]).astype(index, copy=False)
    return sp.csr_matrix((data, indices, indptr.astype(index, copy=False)),
                         shape=(n, a.shape[1] * q), copy=False)


def hdir(a, b, as_frame):
    """hdir where a or b is sparse: a CSR matrix of the same values as the
    dense result (its unstored values are +0.0, where the dense result may
    have -0.0)."""
    # The checks of the dense call, in its order and words: each one's
    # dtype, each one's shape, text, then the module's rows and width.
    x, y = _Operand(a, 0), _Operand(b, 1)
    shapes = [x.shape, y.shape]
    for i, shape in enumerate(shapes):
        _inputs.check_shape("hdir", i, shape)
    text = [i for i, m in enumerate((x, y)) if m.text]
    if text:
        raise _inputs.status_error("hdir", _inputs.RC_WRONG_TYPE, shapes, text)
    p, q = x.rows.shape[1], y.rows.shape[1]
    for status, refused in ((_inputs.RC_NONCONFORM, x.rows.shape[0] != y.rows.shape[0]),
                            (_zolides.RC_TOO_LARGE, p * q > _INT32)):
        if refused:
            raise _inputs.status_error("hdir", status, shapes)
    result = _row_kron(x.rows, y.rows)
    if not as_frame:
        return result
    names = [f"{p}:{q}" for p in x.names for q in y.names]
    return frame(result, x.index if x.index is not None else y.index, names)
