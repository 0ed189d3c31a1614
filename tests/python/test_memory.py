"""Inputs handed to the module where they lie: no copy of a large
C-contiguous float64 or bytes array, and one conversion of anything else.
numpy reports its array storage to tracemalloc; the module's results come
from the host's own storage, which tracemalloc does not see."""
import tracemalloc

import numpy as np
import pandas as pd
import pytest

import zolides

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
