"""What this host decides itself: 1-D arrays, conversions, str encoding, the
true shapes of empty results, the results' storage, the docstrings."""
import doctest
import gc
import inspect
import pydoc
import re

import numpy as np
import pandas as pd
import pytest

import zolides

V = np.array([3.0, 1.0, 3.0, 2.0, 1.0])
M = np.arange(12.0).reshape(3, 4) - 5.5


def same(got, want):
    assert got.shape == want.shape and got.tobytes() == want.tobytes()


def test_one_dimension_is_a_column_for_design_and_hdir_and_a_row_for_block():
    for function in (zolides.design, zolides.designf):
        same(function(V), function(V.reshape(-1, 1)))
    same(zolides.hdir(V, V), zolides.hdir(V.reshape(-1, 1), V.reshape(-1, 1)))
    assert zolides.hdir(V, M[:, :2].repeat(2, axis=0)[:5]).shape == (5, 2)
    same(zolides.block(V, [7.0]), zolides.block(V.reshape(1, -1), [[7.0]]))
    same(zolides.block(4.0, 5), np.diag([4.0, 5.0]))  # a scalar is 1 x 1
    same(zolides.hdir(3.0, [[1.0, 2.0]]), np.array([[3.0, 6.0]]))


# Inputs that are converted (or, for bytes, made contiguous) once: each
# gives what its C-contiguous float64 (or bytes) equivalent gives.
CONVERTED = [
    ("int32", M.astype(np.int32), M.astype(np.int32).astype(float)),
    ("bool", M > 0, (M > 0).astype(float)),
    ("float32", M.astype(np.float32), M.astype(np.float32).astype(float)),
    ("Fortran order", np.asfortranarray(M), M),
    ("every other column", np.arange(24.0).reshape(3, 8)[:, ::2], np.arange(24.0).reshape(3, 8)[:, ::2].copy()),
    ("big-endian", M.astype(">f8"), M),
    ("a list", M.tolist(), M),
]


@pytest.mark.parametrize("case, given, plain", CONVERTED, ids=[c[0] for c in CONVERTED])
def test_converted_inputs_give_the_same_results(case, given, plain):
    same(zolides.block(given, given), zolides.block(plain, plain))
    same(zolides.hdir(given, given), zolides.hdir(plain, plain))
    column = np.asarray(given)[:, :1]
    same(zolides.design(column), zolides.design(np.ascontiguousarray(plain[:, :1])))


def test_character_inputs_in_any_layout():
    words = np.array([[b"pear", b"fig"], [b"fig", b"kiwi"], [b"pear", b"fig"]])
    same(zolides.design(words[:, 0]), zolides.design(words[:, 0].copy()))  # strided bytes
    text = np.array(["pear", "fig", "pear"])
    same(zolides.design(text.astype(">U4")), zolides.design(text))
    same(zolides.design(text), zolides.design(np.array([b"pear", b"fig", b"pear"])))


# str values: levels in Python's sorted() order, every character counting;
# levels as given.
STR_CASES = [
    ("trailing blanks count", ["a ", "a", "b"], [["a", "a ", "b"], [[0, 1, 0], [1, 0, 0], [0, 0, 1]]]),
    ("a tab sorts after the shorter value", ["a\t", "a"], [["a", "a\t"], [[0, 1], [1, 0]]]),
    ("code point order", ["\u00e9", "z", "\U0001f600", "\u4e2d"],
     [["z", "\u00e9", "\u4e2d", "\U0001f600"], np.eye(4)[[1, 0, 3, 2]]]),
    ("an empty string is not a blank", ["", " ", "x"], [["", " ", "x"], np.eye(3)]),
    ("a NUL inside a value counts", ["a\0b", "a", "ab"], [["a", "a\0b", "ab"], np.eye(3)[[1, 0, 2]]]),
]


@pytest.mark.parametrize("case, values, expected", STR_CASES, ids=[c[0] for c in STR_CASES])
def test_str_values(case, values, expected):
    result, levels = zolides.design(values, levels=True)
    assert levels.tolist() == expected[0]
    same(result, np.asarray(expected[1], dtype=float))


def test_pandas_columns():
    # numbers as they are; text columns (objects, all str or all bytes) as str
    # or bytes arrays, their levels still the column's objects
    same(zolides.design(pd.Series(V)), zolides.design(V))
    result, levels = zolides.design(pd.Series(["red", "blue", "red"]), levels=True)
    same(result, zolides.design(np.array(["red", "blue", "red"])))
    assert levels.dtype == object and levels.tolist() == ["blue", "red"]
    same(zolides.design(pd.Series([b"y", b"x"], dtype=object)), np.array([[0.0, 1.0], [1.0, 0.0]]))
    with pytest.raises(TypeError, match="not all str or all bytes"):
        zolides.design(pd.Series(["a", 1]))


def test_levels_keep_the_values_dtype():
    result, levels = zolides.design(np.array([5, 2, 5, 9], dtype=np.int16), levels=True)
    assert levels.dtype == np.int16 and levels.tolist() == [2, 5, 9]
    result, levels = zolides.designf([b"b", b"a", b"b"], levels=True)
    assert levels.tolist() == [b"a"]  # the largest level has no column
    same(result, np.array([[-1.0], [1.0], [-1.0]]))


EMPTY = [
    ("designf of one level", lambda: zolides.designf([4.0, 4.0, 4.0]), (3, 0)),
    ("designf of one value", lambda: zolides.designf(["x"]), (1, 0)),
    ("design of nothing", lambda: zolides.design([]), (0, 0)),
    ("designf of nothing", lambda: zolides.designf(np.zeros((0, 1))), (0, 0)),
    ("hdir with q = 0", lambda: zolides.hdir(np.ones((4, 3)), np.ones((4, 0))), (4, 0)),
    ("hdir without rows", lambda: zolides.hdir(np.ones((0, 3)), np.ones((0, 2))), (0, 6)),
    ("block of empty blocks", lambda: zolides.block(np.ones((0, 2)), np.ones((3, 0))), (3, 2)),
]


@pytest.mark.parametrize("case, call, shape", EMPTY, ids=[c[0] for c in EMPTY])
def test_empty_results_have_their_true_shape(case, call, shape):
    result = call()
    assert result.shape == shape and result.dtype == np.float64 and result.flags.c_contiguous
    _, levels = (zolides.designf if "designf" in case else zolides.design)([], levels=True)
    assert levels.shape == (0,)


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


def python_page(text):
    """A page as the Python package shows it: the shared text and the
    Python sections, without their marker lines; other hosts' sections left
    out, and the blank lines a dropped section leaves made one."""
    kept, shown = [], True
    for line in text.splitlines(keepends=True):
        marker = re.fullmatch(r"<!-- (\w+) -->\s*", line)
        if marker:
            shown = marker.group(1) in ("end", "python")
        elif shown:
            kept.append(line)
    return re.sub(r"\n\n\n+", "\n\n", "".join(kept))


@pytest.mark.parametrize("name", ["hdir", "design", "designf", "block"])
def test_help_shows_the_python_page(pages, name):
    page = python_page((pages / f"{name.upper()}.md").read_text())
    function = getattr(zolides, name)
    assert function.__doc__ == page and "<!--" not in function.__doc__
    shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert f"{name}{inspect.signature(function)}" in shown
    assert f">>> zolides.{name}(" in shown and "Exceptions: " in shown
    for notation in ("RC_", "(status ", "\n    > ", "ans: ", "zolhost: line "):  # zolhost's
        assert notation not in shown
    lines = [line.strip() for line in shown.splitlines()]
    wanted = [line.strip() for line in page.splitlines() if line.strip()]
    at = 0
    for line in lines:  # every line of the page, in order
        if at < len(wanted) and line == wanted[at]:
            at += 1
    assert at == len(wanted)


@pytest.mark.parametrize("name", ["hdir", "design", "designf", "block"])
def test_the_python_pages_examples_give_what_they_show(name):
    function = getattr(zolides, name)
    examples = doctest.DocTestParser().get_doctest(function.__doc__, {}, name, None, 0)
    assert len(examples.examples) >= 3  # the page's Python sections show some
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(examples)
    assert runner.summarize(verbose=False).failed == 0
