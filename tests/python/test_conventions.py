"""What a Python user expects of the package besides its results: real
signatures and a stub that agrees with them, __version__, TypeErrors in
Python's words for a wrong call, the exception class of each status with
the words zolhost says for the same call (one table in the catalog, not a
copy), the true shapes of empty results, and help() showing each
function's page, whose examples give what they show."""
import ast
import doctest
import inspect
import pathlib
import pydoc
import re
import subprocess

import numpy as np
import pandas as pd
import pytest

import zolides


V = np.array([3.0, 1.0, 3.0])

SIGNATURES = [
    ("hdir", "(a, b, *, as_frame=False)"),
    ("design", "(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None, "
               "prefix_sep='_', drop=None, categories=None, unknown='error', missing='first')"),
    ("designf", "(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None, "
                "prefix_sep='_', omit=None, categories=None, unknown='error', missing='first')"),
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
