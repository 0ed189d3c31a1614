"""Inputs handed to the module where they lie: no copy of a large
C-contiguous float64 or bytes array, and one conversion of anything else.
numpy reports its array storage to tracemalloc; the module's results come
from the host's own storage, which tracemalloc does not see: adopted by
the arrays returned, and a released large block kept for the next, as long
as the program's bound allows (release_memory, kept_memory,
set_kept_memory)."""
import gc
import os
import subprocess
import sys
import tracemalloc

import numpy as np
import pandas as pd
import pytest

import zolides
from support import V, same
from zolides import _memory

N = 2_000_000
SIZE = N * 8  # bytes of a large input

# (case, an N/4 x 4 matrix, an N x 1 column of three levels, copies made)
INPUTS = [
    ("C-contiguous float64", lambda: np.arange(float(N)).reshape(N // 4, 4),
     lambda: (np.arange(N) % 3.0).reshape(N, 1), 0),
    ("bytes", lambda: None,  # design only: hdir and block take numbers
     lambda: np.array([b"pear", b"fig", b"kiwi"], dtype="S8")[np.arange(N) % 3], 0),
    ("Fortran order and strided", lambda: np.asfortranarray(np.arange(float(N)).reshape(N // 4, 4)),
     lambda: (np.arange(2 * N) % 3.0).reshape(N, 2)[:, :1], 1),
    ("int64", lambda: np.arange(N, dtype=np.int64).reshape(N // 4, 4),
     lambda: (np.arange(N) % 3).reshape(N, 1), 1),
]


def peak_during(call):
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        call()
        return tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("case, matrix, column, copies", INPUTS, ids=[c[0] for c in INPUTS])
def test_large_inputs_are_copied_only_when_they_must_be(case, matrix, column, copies):
    a, v = matrix(), column()
    # hdir's result is n x 0, block's and design's the host's own storage:
    # nothing of the input's size on numpy's side but a copy of it
    calls = [lambda: zolides.design(v)]
    if a is not None:
        empty = np.zeros((a.shape[0], 0))
        calls += [lambda: zolides.hdir(a, empty), lambda: zolides.block(a)]
    for call in calls:
        grown = peak_during(call)
        if copies:
            assert SIZE * copies <= grown < SIZE * copies + SIZE // 2, case
        else:
            assert grown < SIZE // 20, case


# pandas columns: (case, a column of N values, the bytes numpy allocates for
# design of it, at most and at least)
COLUMNS = [
    ("float64 Series", lambda: pd.Series(np.arange(N) % 3.0), 0),
    ("float64 Series, labelled", lambda: pd.Series(np.arange(N) % 3.0), 0),
    ("one-column DataFrame", lambda: pd.DataFrame({"g": np.arange(N) % 3.0}), 0),
    # its codes, read once into the host's own storage: never its values
    ("categorical", lambda: pd.Series(pd.Categorical.from_codes(np.arange(N) % 3, ["c", "b", "a"])),
     0),
]


@pytest.mark.parametrize("case, column, allocated", COLUMNS, ids=[c[0] for c in COLUMNS])
def test_pandas_columns_are_copied_only_when_they_must_be(case, column, allocated):
    v = column()
    grown = peak_during(lambda: zolides.design(v, as_frame="labelled" in case))
    assert allocated <= grown < allocated + SIZE // 20, case


def test_results_own_their_storage():
    small, large = zolides.design(V), zolides.design(np.arange(600000.0) % 7)  # 33.6 MB
    for r in (small, large):
        assert r.dtype == np.float64 and r.flags.c_contiguous and r.flags.writeable
        assert not r.flags.owndata and r.base is not None  # the host's storage, adopted
        assert r.ctypes.data % 64 == 0
    copy = large.copy()
    gc.collect()
    zolides.design(np.arange(600000.0) % 5)  # may reuse a released block: never this one
    same(large, copy)
    large[0, 0] = 5.0  # writeable
    assert large[0, 0] == 5.0


def test_released_large_results_are_kept_for_the_next():
    v = np.arange(600000.0) % 8
    first = zolides.design(v)
    address = first.ctypes.data
    del first
    gc.collect()
    count, size = zolides._zolides._kept_result_blocks()
    assert count >= 1 and size >= 600000 * 8 * 8
    again = zolides.design(v)
    assert again.ctypes.data == address  # the same pages, already mapped
    assert again.tobytes() == zolides.design(v).tobytes()
    zolides._zolides._set_kept_result_bytes(0)  # keep none: every block goes back
    try:
        assert zolides._zolides._kept_result_blocks() == (0, 0)
        fresh = zolides.design(v)
        assert fresh.tobytes() == again.tobytes()
        del fresh
        gc.collect()
        assert zolides._zolides._kept_result_blocks() == (0, 0)
    finally:
        zolides._zolides._set_kept_result_bytes(512 << 20)


# The released result blocks as a program manages them: release_memory gives
# them back, kept_memory counts them, set_kept_memory bounds them;
# zolides.dask's default on a worker (none) never overrides a bound the
# program chose.
LARGE = np.arange(600_000) % 8.0  # a design matrix of 38.4 MB, past the smallest kept block


@pytest.fixture
def bound():
    """The default bound, put back after the test; nothing kept before it."""
    chosen = _memory._chosen
    zolides.release_memory()
    yield
    zolides.set_kept_memory(512 << 20)
    _memory._chosen = chosen


def released_result():
    """A large result made and let go: its block is kept if the bound allows."""
    zolides.design(LARGE)
    gc.collect()


def test_release_memory_gives_back_every_kept_block(bound):
    released_result()
    kept = zolides.kept_memory()
    assert kept >= LARGE.size * 8 * 8
    assert zolides.release_memory() == kept
    assert zolides.kept_memory() == 0
    assert zolides.release_memory() == 0


# (case, the bound, of the bytes of the result's block, whether it is kept)
BOUNDS = [
    ("none", lambda block: 0, False),
    ("one byte less than the result", lambda block: LARGE.size * 8 * 8 - 1, False),
    ("a page more than the result", lambda block: LARGE.size * 8 * 8 + (2 << 20), True),
    ("one byte less than its block", lambda block: block - 1, False),
    ("exactly its block", lambda block: block, True),
]


@pytest.mark.parametrize("case, limit, keeps", BOUNDS, ids=[b[0] for b in BOUNDS])
def test_set_kept_memory_bounds_the_kept_blocks(bound, case, limit, keeps):
    # a block is a whole number of 2 MiB pages: its bytes, as the default
    # bound keeps it
    released_result()
    limit = limit(zolides.release_memory())
    zolides.set_kept_memory(limit)
    released_result()
    assert (zolides.kept_memory() > 0) == keeps
    assert zolides.kept_memory() <= limit


def test_a_lower_bound_lets_the_kept_blocks_past_it_go_now(bound):
    released_result()
    assert zolides.kept_memory() > 0
    zolides.set_kept_memory(0)
    assert zolides.kept_memory() == 0


@pytest.mark.parametrize("limit, error", [(-1, ValueError), (1.5, TypeError), ("1", TypeError)])
def test_a_bound_is_a_count_of_bytes(bound, limit, error):
    with pytest.raises(error):
        zolides.set_kept_memory(limit)


def test_the_default_of_zolides_dask_leaves_a_chosen_bound(bound):
    _memory._chosen = False
    _memory.keep_by_default(0)
    released_result()
    assert zolides.kept_memory() == 0
    zolides.set_kept_memory(512 << 20)
    _memory.keep_by_default(0)
    released_result()
    assert zolides.kept_memory() > 0


@pytest.mark.parametrize("setting, chosen", [(None, False), ("", False), ("0", True),
                                             ("256", True)])
def test_the_environment_chooses_a_bound(setting, chosen, tmp_path):
    environment = dict(os.environ)
    environment.pop("ZOLIDES_KEPT_RESULT_MIB", None)
    if setting is not None:
        environment["ZOLIDES_KEPT_RESULT_MIB"] = setting
    said = subprocess.run([sys.executable, "-c", "import zolides._memory as m; print(m._chosen)"],
                          env=environment, cwd=tmp_path, capture_output=True, text=True,
                          check=True).stdout
    assert said.strip() == str(chosen)
