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
the storage the module wrote, or pandas DataFrames with as_frame=True.
help(zolides.design) and the others give each function's manual page.
"""
import os as _os

import numpy as _np

from . import _zolides

_zolides.load(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "zolides.so"))

from . import _inputs, _labels  # noqa: E402

__version__ = _zolides.release()
__all__ = ["hdir", "design", "designf", "block"]

_ndarray, _asarray = _np.ndarray, _np.asarray
_DIRECT = _inputs.DIRECT
_hdir, _design, _designf, _block = _zolides.hdir, _zolides.design, _zolides.designf, _zolides.block
_design_codes, _designf_codes = _zolides.design_codes, _zolides.designf_codes
_FEWEST_BLOCKS, _MOST_BLOCKS = _zolides.arguments("BLOCK")


# A plain numpy array (or a list of numbers or str) goes straight to the
# extension; anything else is made one by _inputs first.


def hdir(a, b, *, as_frame=False):
    if (type(a) is _ndarray and type(b) is _ndarray and a.dtype.char in _DIRECT
            and b.dtype.char in _DIRECT and not as_frame):
        return _hdir(a, b)
    x, y = _inputs.numbers(a, "a"), _inputs.numbers(b, "b")
    result = _hdir(x.values, y.values)
    if not as_frame:
        return result
    names = [f"{p}:{q}" for p in x.column_names() for q in y.column_names()]
    return _labels.frame(result, x.index if x.index is not None else y.index, names)


def design(v, *, levels=False, as_frame=False):
    if type(v) is list:
        v = _asarray(v)
    if type(v) is _ndarray and v.dtype.char in _DIRECT and not as_frame:
        if not levels:
            return _design(v)
        result, rows = _design(v, None, True)
        return result, v.reshape(-1).take(rows)
    return _coded(v, levels, as_frame, False)


def designf(v, *, levels=False, as_frame=False):
    if type(v) is list:
        v = _asarray(v)
    if type(v) is _ndarray and v.dtype.char in _DIRECT and not as_frame:
        if not levels:
            return _designf(v)
        result, rows = _designf(v, None, True)
        return result, v.reshape(-1).take(rows)
    return _coded(v, levels, as_frame, True)


def _coded(v, levels, as_frame, full_rank):
    """design or designf of any column the package takes."""
    call = _designf if full_rank else _design
    if not (levels or as_frame):
        plain = _inputs.series_array(v)
        if plain is not None:
            return call(plain)
    f = _inputs.factor(v)
    rows, missing = None, False
    if f.codes is not None:
        result, missing = (_designf_codes if full_rank else _design_codes)(
            f.codes, len(f.categorical.categories))
    elif levels or as_frame:
        result, rows = call(f.values, f.mask, True)
    else:
        return call(f.values, f.mask)
    if not (levels or as_frame):
        return result
    found = f.levels(rows, missing, full_rank)
    if as_frame:
        result = _labels.frame(result, f.index, f.labels(rows, found, missing, full_rank))
    return (result, found) if levels else result


def block(*matrices, as_frame=False):
    if not as_frame:
        for m in matrices:
            if type(m) is not _ndarray or m.dtype.char not in _DIRECT:
                break
        else:
            return _block(*matrices)
    if not _FEWEST_BLOCKS <= len(matrices) <= _MOST_BLOCKS:
        _block(*matrices)  # the extension counts before it reads an argument, and raises
    result = _block(*[_inputs.numbers(m, f"argument {i + 1}").values
                      for i, m in enumerate(matrices)])
    return _labels.frame(result, None, None) if as_frame else result


for _f in (hdir, design, designf, block):
    _f.__doc__ = _zolides.page(_f.__name__.upper())
del _f
