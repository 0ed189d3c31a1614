"""Errors: the exception class of each status, with the words zolhost says
for the same call (one table in the catalog, not a copy)."""
import subprocess

import numpy as np
import pytest

import zolides


def zolhost_error(zolhost, statement):
    run = subprocess.run([zolhost, "-"], input=statement, capture_output=True, text=True)
    assert run.returncode == 1, run
    return run.stderr


ONES_65536 = "{" + " ".join(["1"] * 65536) + "}"

# (case, call, exception, the same call in zolhost)
STATUSES = [
    ("rows differ", lambda: zolides.hdir(np.ones((2, 2)), np.ones((3, 1))), ValueError,
     "HDIR({1 1, 1 1}, {1, 1, 1})"),
    ("character A", lambda: zolides.hdir(np.array([[b"ab"]]), [[1]]), TypeError,
     'HDIR({"ab"}, {1})'),
    ("character B from str", lambda: zolides.hdir([[1]], [["x"]]), TypeError,
     'HDIR({1}, {"x"})'),
    ("columns past the limit", lambda: zolides.hdir(np.ones((1, 65536)), np.ones((1, 65536))),
     ValueError,
     f"HDIR({ONES_65536}, {ONES_65536})"),
    ("design of a matrix", lambda: zolides.design(np.ones((2, 2))), ValueError,
     "DESIGN({1 2, 3 4})"),
    ("designf of a row", lambda: zolides.designf(np.array([["a", "b", "c"]])), ValueError,
     'DESIGNF({"a" "b" "c"})'),
    ("character block", lambda: zolides.block([[1]], [[2, 3]], np.array([[b"x"]])), TypeError,
     'BLOCK({1}, {2 3}, {"x"})'),
]


@pytest.mark.parametrize("case, call, exception, statement", STATUSES,
                         ids=[s[0] for s in STATUSES])
def test_status_words_are_zolhosts(zolhost, case, call, exception, statement):
    with pytest.raises(exception) as raised:
        call()
    name, words = str(raised.value).split(": ", 1)
    assert name == statement.split("(")[0].lower()
    assert words and words in zolhost_error(zolhost, statement)


# Calls that zolhost cannot write: sizes past what a literal can hold.
PAST_LITERALS = [
    ("rows add up past the limit",
     lambda: zolides.block(np.zeros((2147483647, 0)), np.zeros((1, 0))), ValueError,
     "2147483648"),
    ("no storage for the result",  # 2^44 elements: more than the address space
     lambda: zolides.block(np.zeros((2**22, 0)), np.zeros((0, 2**22))), MemoryError,
     "4194304 x 4194304"),
]


@pytest.mark.parametrize("case, call, exception, shown", PAST_LITERALS,
                         ids=[s[0] for s in PAST_LITERALS])
def test_statuses_past_literals(case, call, exception, shown):
    with pytest.raises(exception, match=shown):
        call()


# The host's own refusals, before the module is called.
REFUSED = [
    ("no blocks", lambda: zolides.block(), TypeError, "1 to 15 arguments, not 0"),
    ("16 blocks", lambda: zolides.block(*[[[1.0]]] * 16), TypeError, "not 16"),
    ("hdir of one", lambda: zolides.hdir([[1.0]]), TypeError, ""),
    ("design of two", lambda: zolides.design([1.0], [2.0]), TypeError, ""),
    ("complex numbers", lambda: zolides.design(np.ones(3, dtype=complex)), TypeError,
     "complex128"),
    ("objects", lambda: zolides.block(np.array([object(), 1], dtype=object)), TypeError, "object"),
    ("three dimensions", lambda: zolides.block(np.ones((2, 2, 2))), ValueError, "3 dimensions"),
    # an argument is named by its parameter where the signature has several
    ("hdir's b of three dimensions", lambda: zolides.hdir(np.ones((2, 1)), np.ones((2, 2, 2))),
     ValueError, "^b has 3 dimensions; a matrix has at most 2$"),
    ("design's v of three dimensions", lambda: zolides.design(np.ones((2, 2, 2))), ValueError,
     "^argument 1 has 3 dimensions"),
    ("a third block of three dimensions",
     lambda: zolides.block([[1.0]], [[2.0]], np.ones((2, 2, 2))), ValueError,
     "^argument 3 has 3 dimensions"),
    ("a lone surrogate", lambda: zolides.design(np.array(["a", "\ud800"])), ValueError,
     "UTF-8"),
]


@pytest.mark.parametrize("case, call, exception, shown", REFUSED, ids=[s[0] for s in REFUSED])
def test_host_refusals(case, call, exception, shown):
    with pytest.raises(exception, match=shown):
        call()
