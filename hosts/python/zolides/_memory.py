"""The released result blocks the host keeps for the next results.

A large result (4 MiB and more) lies on pages of its own; when the last array
over it lets go, the host keeps the block, up to 4 blocks and 512 MiB unless
set, so that the next result of that size is written without page faults.
Kept blocks count in the process's memory: release_memory gives them back,
set_kept_memory bounds them (0 keeps none). ZOLIDES_KEPT_RESULT_MIB in the
environment (a whole number of MiB) sets the bound of a process from its
start. zolides.dask's workers keep none unless one of these says otherwise.
"""
import operator
import os

from . import _zolides

# Whether the program chose the bound, through the environment or
# set_kept_memory: then zolides.dask leaves it as chosen.
_chosen = bool(os.environ.get("ZOLIDES_KEPT_RESULT_MIB"))


def release_memory():
    """Gives every result block the host keeps back to the system now, and
    returns the bytes they held. Arrays still in use are not touched."""
    return _zolides.release_memory()


def kept_memory():
    """The bytes of released result blocks the host keeps now."""
    return _zolides.kept_memory()


def set_kept_memory(limit):
    """Keeps at most `limit` bytes of released result blocks for the next
    results (512 MiB unless set; 0 keeps none, so that every large result's
    pages go back to the system when it is let go). Kept blocks past the
    bound go now."""
    global _chosen
    _set(limit, "set_kept_memory")
    _chosen = True


def _set(limit, name):
    limit = operator.index(limit)
    if limit < 0:
        raise ValueError(f"{name}: the limit is a number of bytes, 0 or more, not {limit}")
    _zolides.set_kept_memory(limit)


def keep_by_default(limit):
    """Sets the bound, unless the program chose one."""
    if not _chosen:
        _set(limit, "keep_by_default")
