"""The released result blocks the host keeps, as a program manages them:
release_memory gives them back, kept_memory counts them, set_kept_memory
bounds them; zolides.dask's default on a worker (none) never overrides a
bound the program chose."""
import gc
import os
import subprocess
import sys

import numpy as np
import pytest

import zolides
from zolides import _memory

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


@pytest.mark.parametrize("limit, keeps", [(0, False), (LARGE.size * 8 * 8 - 1, False),
                                          (LARGE.size * 8 * 8 + (2 << 20), True)])
def test_set_kept_memory_bounds_the_kept_blocks(bound, limit, keeps):
    # a block is a whole number of 2 MiB pages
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
