"""zolides: HDIR, DESIGN, DESIGNF and BLOCK on numpy arrays.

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
the storage the module wrote. help(zolides.design) and the others give each
function's manual page.
"""
import os as _os

from . import _zolides

_zolides._load(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "zolides.so"))

from ._zolides import block, design, designf, hdir  # noqa: E402

__all__ = ["hdir", "design", "designf", "block"]
