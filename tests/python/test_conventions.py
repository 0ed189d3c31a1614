"""What a Python user expects of the package besides its results: real
signatures and a stub that agrees with them, __version__, TypeErrors in the
package's own words for a wrong call, numpy's reading of 1-D arguments and
messages that say how an argument was read, dtypes refused by name, and
labelled results of hdir and block."""
import ast
import inspect
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

import zolides

V = np.array([3.0, 1.0, 3.0])

SIGNATURES = [
    ("hdir", "(a, b, *, as_frame=False)"),
    ("design", "(v, *, levels=False, as_frame=False)"),
    ("designf", "(v, *, levels=False, as_frame=False)"),
    ("block", "(*matrices, as_frame=False)"),
]


@pytest.mark.parametrize("name, signature", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(zolides, name))) == signature
    assert name in zolides.__all__


def test_version_is_the_modules_release(zolhost):
    described = subprocess.run([zolhost, "describe"], capture_output=True, text=True,
                               check=True).stdout
    release = next(line.split()[1] for line in described.splitlines()
                   if line.strip().startswith("release"))
    assert zolides.__version__ == release == "1.00"


def stub_parameters(function):
    """(name, kind) of each parameter of a stub's def. An overload may
    leave out a default (as_frame: Literal[True] must be given)."""
    a = function.args
    out = [(p.arg, "positional") for p in a.args]
    if a.vararg:
        out.append((a.vararg.arg, "var"))
    return out + [(p.arg, "keyword") for p in a.kwonlyargs]


def runtime_parameters(function):
    kinds = {inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
             inspect.Parameter.VAR_POSITIONAL: "var", inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [(p.name, kinds[p.kind]) for p in inspect.signature(function).parameters.values()]


def test_the_stub_declares_every_function_as_it_is():
    folder = pathlib.Path(zolides.__file__).parent
    assert (folder / "py.typed").is_file()
    stub = ast.parse((folder / "__init__.pyi").read_text())
    defs = [node for node in stub.body if isinstance(node, ast.FunctionDef)]
    assert {d.name for d in defs} == set(zolides.__all__)
    for d in defs:
        assert stub_parameters(d) == runtime_parameters(getattr(zolides, d.name)), d.name
    annotated = {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign)}
    assert "__version__" in annotated


# (case, call, the message) for calls that do not fit a signature
WRONG_CALLS = [
    ("an unknown keyword", lambda: zolides.design(V, level=True),
     "design() got an unexpected keyword argument 'level'"),
    ("levels by position", lambda: zolides.designf(V, True),
     "designf() takes 1 positional argument but 2 were given"),
    ("no column", lambda: zolides.design(), "design() missing 1 required positional argument: 'v'"),
    ("hdir of one", lambda: zolides.hdir(V), "hdir() missing 1 required positional argument: 'b'"),
    ("hdir of three", lambda: zolides.hdir(V, V, V),
     "hdir() takes 2 positional arguments but 3 were given"),
    ("block with an unknown keyword", lambda: zolides.block(V, frame=True),
     "block() got an unexpected keyword argument 'frame'"),
    ("no blocks", lambda: zolides.block(), "block takes 1 to 15 arguments, not 0"),
    ("16 blocks, labelled", lambda: zolides.block(*[pd.DataFrame([[1.0]])] * 16, as_frame=True),
     "block takes 1 to 15 arguments, not 16"),
]


@pytest.mark.parametrize("case, call, message", WRONG_CALLS, ids=[c[0] for c in WRONG_CALLS])
def test_wrong_calls_are_type_errors_in_the_packages_words(case, call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


# hdir reads a 1-D argument as a column (one value a row), as design does;
# block reads it as a row, as scipy.linalg.block_diag does.
ONE_D = [
    ("1-D b beside a matrix", lambda: zolides.hdir(np.arange(6.0).reshape(3, 2), [1.0, 2.0, 3.0]),
     [[0.0, 1.0], [4.0, 6.0], [12.0, 15.0]]),
    ("both 1-D", lambda: zolides.hdir([1.0, 2.0], [3.0, 4.0]), [[3.0], [8.0]]),
    ("a factor times a covariate", lambda: zolides.hdir(zolides.design(["a", "b", "a"]),
                                                       pd.Series([1.0, 2.0, 3.0])),
     [[1.0, 0.0], [0.0, 2.0], [3.0, 0.0]]),
    ("a scalar is 1 x 1", lambda: zolides.hdir(2.0, [[1.0, 2.0]]), [[2.0, 4.0]]),
    ("a row for block", lambda: zolides.block([1.0, 2.0], 3.0), [[1.0, 2.0, 0.0], [0.0, 0.0, 3.0]]),
    ("a column for design", lambda: zolides.design([2.0, 1.0]), [[0.0, 1.0], [1.0, 0.0]]),
]


@pytest.mark.parametrize("case, call, expected", ONE_D, ids=[c[0] for c in ONE_D])
def test_one_dimensional_arguments(case, call, expected):
    assert call().tolist() == expected


ROW = np.ones((1, 3))
NOT_CONFORMING = [
    ("1-D b", lambda: zolides.hdir(ROW, [1.0, 2.0, 3.0]),
     "hdir: A has 1 row, B has 3 (b is 1-D, read as a 3 x 1 column; pass b[None, :] for a row)"),
    ("1-D a", lambda: zolides.hdir(np.array([1.0, 2.0]), ROW),
     "hdir: A has 2 rows, B has 1 (a is 1-D, read as a 2 x 1 column; pass a[None, :] for a row)"),
    ("both 1-D", lambda: zolides.hdir([1.0, 2.0], [1.0, 2.0, 3.0]),
     "hdir: A has 2 rows, B has 3 (a and b are 1-D, each read as a column; pass a[None, :] and "
     "b[None, :] for rows)"),
    ("a Series", lambda: zolides.hdir(zolides.design(["a", "b", "a"]), pd.Series([1.0, 2.0])),
     "hdir: A has 3 rows, B has 2 (b is 1-D, read as a 2 x 1 column; pass b[None, :] for a row)"),
    ("two matrices: the module's words alone", lambda: zolides.hdir(np.ones((2, 1)), ROW),
     "hdir: A has 2 rows, B has 1"),
]


@pytest.mark.parametrize("case, call, message", NOT_CONFORMING,
                         ids=[c[0] for c in NOT_CONFORMING])
def test_messages_say_how_a_1d_argument_was_read(case, call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_the_other_reading_that_a_message_suggests_works():
    b = np.array([1.0, 2.0, 3.0])
    assert zolides.hdir(ROW, b[None, :]).shape == (1, 9)


# dtypes the package does not take: a TypeError that names the dtype and
# says what the package takes
REFUSED_DTYPES = [
    ("datetime", lambda: zolides.design(np.array(["2024-01-01"], dtype="M8[ns]")),
     "has dtype datetime64[ns]: the package takes numbers (bool, integers, floats), str, bytes or "
     "categoricals"),
    ("timedelta Series", lambda: zolides.designf(pd.Series(pd.to_timedelta([1, 2], unit="s"))),
     "has dtype timedelta64[ns]"),
    ("time zone", lambda: zolides.design(pd.Series(pd.date_range("2024", periods=2, tz="UTC"))),
     "has dtype datetime64[ns, UTC]"),
    ("period", lambda: zolides.design(pd.Series(pd.period_range("2024", periods=2, freq="D"))),
     "has dtype period[D]"),
    ("complex", lambda: zolides.design(np.ones(2, dtype=complex)), "has dtype complex128"),
    ("mixed objects", lambda: zolides.design(pd.Series(["a", 1])),
     "holds objects of types str and int, not all str or all bytes, nor all numbers"),
    ("other objects", lambda: zolides.design(np.array([object()])), "holds objects of types object"),
    ("datetime to hdir", lambda: zolides.hdir(np.array(["2024"], dtype="M8[D]"), [1.0]),
     "a has dtype datetime64[D]: the package takes real numbers"),
    ("complex to block", lambda: zolides.block([[1j]]), "argument 1 has dtype complex128"),
    ("a frame column of dates", lambda: zolides.block(pd.DataFrame({"t": pd.date_range("2024", periods=1)})),
     "argument 1, column 't', has dtype datetime64[ns]"),
]


@pytest.mark.parametrize("case, call, words", REFUSED_DTYPES, ids=[c[0] for c in REFUSED_DTYPES])
def test_refused_dtypes_are_named(case, call, words):
    with pytest.raises(TypeError) as raised:
        call()
    assert words in str(raised.value)


def test_text_where_numbers_are_needed_is_the_modules_type_error():
    frame = pd.DataFrame({"g": ["a", "b"], "x": [1.0, 2.0]})
    for call in (lambda: zolides.hdir(frame, [1.0, 2.0]), lambda: zolides.hdir(frame.g, frame.x)):
        with pytest.raises(TypeError, match="^hdir: A is character, not numeric$"):
            call()
    with pytest.raises(TypeError, match="^block: argument 2 is character, not numeric$"):
        zolides.block([[1.0]], pd.Series(["a"], dtype="string"))


def test_hdir_labels_its_columns_a_colon_b():
    a = pd.DataFrame({"p": [1.0, 2.0], "q": [3.0, 4.0]}, index=["u", "w"])
    x = pd.Series([10.0, 20.0], name="x")
    got = zolides.hdir(a, x, as_frame=True)
    assert got.columns.tolist() == ["p:x", "q:x"] and got.index.tolist() == ["u", "w"]
    assert got.to_numpy().tolist() == [[10.0, 30.0], [40.0, 80.0]]
    # positions where there are no names; the index of whichever is pandas
    got = zolides.hdir(np.ones((2, 2)), pd.Series([1.0, 2.0], index=[5, 6]), as_frame=True)
    assert got.columns.tolist() == ["0:0", "1:0"] and got.index.tolist() == [5, 6]
    got = zolides.hdir(np.ones((1, 2)), np.ones((1, 3)), as_frame=True)
    assert got.columns.tolist() == ["0:0", "0:1", "0:2", "1:0", "1:1", "1:2"]
    assert isinstance(got.index, pd.RangeIndex)


def test_block_labels_rows_and_columns_by_position():
    got = zolides.block(pd.DataFrame([[1.0, 2.0]], index=["r"]), [[3.0]], as_frame=True)
    assert isinstance(got.index, pd.RangeIndex) and isinstance(got.columns, pd.RangeIndex)
    assert got.to_numpy().tolist() == [[1.0, 2.0, 0.0], [0.0, 0.0, 3.0]]


# Data frames and columns of numbers: every numeric dtype, missing values NaN
NUMERIC_FRAMES = [
    ("one dtype", pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0]}), [[1.0, 3.0], [2.0, 4.0]]),
    ("int and float", pd.DataFrame({"a": [1, 2], "b": [0.5, 4.0]}), [[1.0, 0.5], [2.0, 4.0]]),
    ("bool and int", pd.DataFrame({"a": [True, False], "b": [7, 8]}), [[1.0, 7.0], [0.0, 8.0]]),
    ("nullable", pd.DataFrame({"a": pd.array([1, None], dtype="Int64"),
                               "b": pd.array([None, 0.5], dtype="Float64")}),
     [[1.0, np.nan], [np.nan, 0.5]]),
    ("object numbers", pd.DataFrame({"a": pd.Series([1, None], dtype=object)}), [[1.0], [np.nan]]),
]


@pytest.mark.parametrize("case, frame, values", NUMERIC_FRAMES, ids=[c[0] for c in NUMERIC_FRAMES])
def test_frames_of_numbers(case, frame, values):
    want = np.array(values)
    got = zolides.block(frame)
    assert got.shape == want.shape and np.array_equal(got, want, equal_nan=True)
    got = zolides.hdir(frame, np.ones(len(frame)))
    assert np.array_equal(got, want, equal_nan=True)
    for j in range(frame.shape[1]):
        assert np.array_equal(zolides.block(frame.iloc[:, j])[0], want[:, j], equal_nan=True)


# A factor that is not a column is refused in the module's words before
# its values are looked at, whatever they are.
NOT_COLUMNS = [
    ("a frame of two columns", lambda: zolides.design(pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})),
     "design: the argument is 2 x 2, not a column vector"),
    ("a frame of no columns", lambda: zolides.designf(pd.DataFrame(index=[1, 2, 3])),
     "designf: the argument is 3 x 0, not a column vector"),
    ("a row of mixed objects", lambda: zolides.design(np.array([["a", 1, None]], dtype=object)),
     "design: the argument is 1 x 3, not a column vector"),
    ("a matrix of dates", lambda: zolides.design(np.zeros((2, 2), dtype="M8[D]")),
     "design: the argument is 2 x 2, not a column vector"),
]


@pytest.mark.parametrize("case, call, message", NOT_COLUMNS, ids=[c[0] for c in NOT_COLUMNS])
def test_a_factor_that_is_no_column_is_refused_by_its_shape(case, call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value).startswith(message)
