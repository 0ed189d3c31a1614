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

from . import _inputs, _labels, _sparse  # noqa: E402
from ._memory import kept_memory, release_memory, set_kept_memory  # noqa: E402,F401

__version__ = _zolides.release()
__all__ = ["hdir", "design", "designf", "block", "release_memory", "kept_memory",
           "set_kept_memory"]

_ndarray, _asarray = _np.ndarray, _np.asarray
_DIRECT = _inputs.DIRECT
_hdir, _design, _designf, _block = _zolides.hdir, _zolides.design, _zolides.designf, _zolides.block


# Each function takes the short way first: plain numpy arrays (a list made
# one) of dtypes the extension takes as they are go straight to it, and its
# conversion checks them as it reads them. Anything else is checked and made
# plain arrays by _inputs, in the same order and words, before the call.


def hdir(a, b, *, as_frame=False):
    if (type(a) is _ndarray and type(b) is _ndarray and a.dtype.char in _DIRECT
            and b.dtype.char in _DIRECT and not as_frame):
        return _hdir(a, b)
    if _sparse.is_sparse(a) or _sparse.is_sparse(b):
        return _sparse.hdir(a, b, as_frame)
    x, y = _inputs.matrices("hdir", (a, b))
    result = _hdir(x.values, y.values)
    if not as_frame:
        return result
    names = [f"{p}:{q}" for p in x.column_names() for q in y.column_names()]
    return _labels.frame(result, x.index if x.index is not None else y.index, names)


def _coding(name, call, call_codes):
    """design or designf, over the extension's function of that name and its
    function of a categorical's codes."""

    def coding(v, *, levels=False, as_frame=False, sparse=False):
        if sparse:
            return _sparse.design(name, v, levels, as_frame)
        if type(v) is list:
            v = _asarray(v)
        if type(v) is _ndarray and v.dtype.char in _DIRECT and not as_frame:
            if not levels:
                return call(v)
            result, rows = call(v, None, True)
            return result, v.reshape(-1).take(rows)
        return _coded(name, call, call_codes, v, levels, as_frame)

    coding.__name__ = coding.__qualname__ = name
    return coding


def _coded(name, call, call_codes, v, levels, as_frame):
    """design or designf of any column the package takes."""
    if not (levels or as_frame):
        plain = _inputs.series_array(v)
        if plain is not None:
            return call(plain)
    f = _inputs.factor(v, name)
    rows, missing = None, False
    if f.codes is not None:
        result, missing = call_codes(f.codes, len(f.categorical.categories))
    elif f.ranks is not None:  # text, by its distinct values: the module codes their ranks
        result, _ = call_codes(f.ranks, len(f.first))
        rows = f.first[:result.shape[1]]
    elif levels or as_frame:
        result, rows = call(f.values, f.mask, True)
    else:
        return call(f.values, f.mask)
    if not (levels or as_frame):
        return result
    full_rank = name == "designf"
    found = f.levels(rows, missing, full_rank)
    if as_frame:
        result = _labels.frame(result, f.index, f.labels(rows, found, missing, full_rank))
    return (result, found) if levels else result


design = _coding("design", _design, _zolides.design_codes)
designf = _coding("designf", _designf, _zolides.designf_codes)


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
