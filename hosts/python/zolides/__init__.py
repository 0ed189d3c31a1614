"""zolides: HDIR, DESIGN, DESIGNF and BLOCK on numpy arrays and pandas columns.

    >>> import zolides
    >>> zolides.design([3, 1, 3, 2, 1])
    array([[0., 0., 1.],
           [1., 0., 0.],
           [0., 0., 1.],
           [0., 1., 0.],
           [1., 0., 0.]])

The package is a host of the zolides module: it loads zolides.so, which lies
beside this file, through the module's one export, and calls its functions
with numpy arrays, which it hands over without a copy where they are
C-contiguous float64 (or bytes). Results are float64 C-contiguous arrays over
the storage the module wrote, or pandas DataFrames with as_frame=True; with
sparse=True design and designf give scipy.sparse CSR matrices of the same
values, made from the column's codes without the dense matrix, and hdir of a
sparse argument is sparse.
help(zolides.design) and the others give each function's manual page.
release_memory(), kept_memory() and set_kept_memory(limit) manage the
released result blocks the host keeps for the next results.
"""
import os as _os

import numpy as _np

from . import _zolides

_zolides.load(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "zolides.so"))

from . import _coding, _inputs, _labels, _sparse  # noqa: E402
from ._memory import kept_memory, release_memory, set_kept_memory  # noqa: E402,F401

__version__ = _zolides.release()
__all__ = ["hdir", "design", "designf", "block", "release_memory", "kept_memory",
           "set_kept_memory"]

_ndarray, _asarray = _np.ndarray, _np.asarray
_DIRECT = _inputs.DIRECT
_hdir, _design, _designf, _block = _zolides.hdir, _zolides.design, _zolides.designf, _zolides.block
_coded, _series_array = _coding.coded, _inputs.series_array


# Each function takes the short way first: plain numpy arrays (a list made
# one) of dtypes the extension takes as they are go straight to it, and its
# conversion checks them as it reads them. Anything else is checked and made
# plain arrays by _inputs, in the same order and words, before the call;
# design and designf of anything else, or with more asked of them, are
# _coding's.


def hdir(a, b, *, as_frame=False):
    if (type(a) is _ndarray and type(b) is _ndarray and a.dtype.char in _DIRECT
            and b.dtype.char in _DIRECT and not as_frame):
        return _hdir(a, b)
    if _sparse.is_sparse(a) or _sparse.is_sparse(b):
        return _sparse.hdir(a, b, as_frame)
    x, y = _inputs.matrices("hdir", (a, b))
    _inputs.check_same_rows("hdir", x, y)
    result = _hdir(x.values, y.values)
    if not as_frame:
        return result
    names = [f"{p}:{q}" for p in x.column_names() for q in y.column_names()]
    return _labels.frame(result, x.index if x.index is not None else y.index, names)


def _factor(name, call, v, levels, as_frame, sparse, columns, prefix, prefix_sep, drop, omit,
            categories, unknown, missing):
    """design or designf: the short way, where it takes one (a plain numpy
    array of a dtype the extension takes as it is, or a Series of one, with
    nothing asked beyond its levels), else _coding's."""
    if (not as_frame and not sparse and drop is None and omit is None and categories is None and
            missing == "first" and unknown == "error" and columns is None):
        if type(v) is list:
            v = _asarray(v)
        if type(v) is _ndarray and v.dtype.char in _DIRECT:
            if not levels:
                return call(v)
            result, rows = call(v, None, True)
            return result, v.reshape(-1).take(rows)
        if not levels:
            plain = _series_array(v)
            if plain is not None:
                return call(plain)
    return _coded(name, v, levels, as_frame, columns, prefix, prefix_sep, drop, omit, categories,
                  unknown, missing, sparse)


def design(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None,
           prefix_sep="_", drop=None, categories=None, unknown="error", missing="first"):
    return _factor("design", _design, v, levels, as_frame, sparse, columns, prefix, prefix_sep,
                   drop, None, categories, unknown, missing)


def designf(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None,
            prefix_sep="_", omit=None, categories=None, unknown="error", missing="first"):
    return _factor("designf", _designf, v, levels, as_frame, sparse, columns, prefix, prefix_sep,
                   None, omit, categories, unknown, missing)


def block(*matrices, as_frame=False):
    if not as_frame:
        for m in matrices:
            if type(m) is not _ndarray or m.dtype.char not in _DIRECT:
                break
        else:
            return _block(*matrices)
    blocks = _inputs.matrices("block", matrices)
    result = _block(*[m.values for m in blocks])
    return _labels.frame(result, None, None) if as_frame else result


for _f in (hdir, design, designf, block):
    _f.__doc__ = _zolides.page(_f.__name__.upper())
del _f
