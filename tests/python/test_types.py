"""The stubs as a user's type checker reads them: mypy --strict (Debian's
python3-mypy) passes on a program that calls every public function of
zolides, zolides.dask and zolides.sklearn, flags given as a plain bool too,
and finds the mistakes a stub is there to find. pandas, scipy and
scikit-learn have no types of their own, so the program's configuration lets their
imports go, as a user's must (and lets dask's modules export what they
import, as its own functions are reached so: dask.array.from_array)."""
import pathlib
import subprocess
import sys

import pytest

import zolides

PROGRAM = '''
import dask.array as da
import dask.dataframe as dd
import numpy as np
import numpy.typing as npt
import pandas as pd
from sklearn.pipeline import make_pipeline

import zolides
import zolides.dask
from zolides.sklearn import DesignEncoder

flag: bool = True
x = np.array([3.0, 1.0, 3.0])
frame = pd.DataFrame({"g": ["b", "a", "b"], "x": [1.0, 2.0, 1.0]})

plain: npt.NDArray[np.float64] = zolides.design(x)
either = zolides.design(x, as_frame=flag)
coded, levels = zolides.design(frame, levels=True, drop="first", missing="last")
labelled: pd.DataFrame = zolides.designf(frame.g, as_frame=True, omit="a", prefix="g")
again = zolides.design(frame, categories=levels, unknown="ignore", columns=["g", "x"],
                       prefix_sep=":")
both = zolides.designf(x, levels=flag, as_frame=flag, sparse=flag)
sparse_coded = zolides.design(frame, sparse=True, drop="first").tocsr()
sparse_cells = zolides.hdir(zolides.design(x, sparse=True), x)
cells: npt.NDArray[np.float64] = zolides.hdir(plain, x)
framed = zolides.hdir(plain, x, as_frame=flag)
blocks: npt.NDArray[np.float64] = zolides.block(plain, cells)
blocks_framed = zolides.block(plain, as_frame=flag)
kept: int = zolides.kept_memory()
released: int = zolides.release_memory()
zolides.set_kept_memory(kept)

column = da.from_array(x, chunks=2)  # type: ignore[no-untyped-call]  # dask's own: untyped
lazy: da.Array = zolides.dask.design(column)
lazy_levels = zolides.dask.designf(column, levels=True, missing="zeros", sparse=flag)[1]
lazy_frame: dd.DataFrame = zolides.dask.design(dd.from_pandas(frame, npartitions=1),
                                               as_frame=True, drop={"g": "a"})
lazy_either = zolides.dask.hdir(column, column, as_frame=flag)

encoder = DesignEncoder(coding="sum", drop=None, unknown="ignore", missing="last")
matrix: npt.NDArray[np.float64] = encoder.fit(frame).transform(frame)
names = encoder.get_feature_names_out()
model = make_pipeline(DesignEncoder(drop="first"))
print(plain.shape, either, coded, levels, labelled, again, both, sparse_coded, sparse_cells,
      framed,
      blocks_framed, released,
      lazy, lazy_levels, lazy_frame, lazy_either, matrix, names, encoder.categories_, model)
'''

# (case, a line, what mypy says of it)
MISTAKES = [
    ("a choice it has not", 'zolides.design(x, missing="end")', "No overload variant"),
    ("a keyword it has not", "zolides.design(x, level=True)", "No overload variant"),
    ("levels=True gives a pair", "print(zolides.design(x, levels=True).shape)",
     'has no attribute "shape"'),
    ("sum coding's omit, not drop", 'zolides.designf(x, drop="a")', "No overload variant"),
    ("an encoder's coding", 'DesignEncoder(coding="effects")', "Argument \"coding\""),
]

CONFIG = """[mypy]
cache_dir = {cache}
[mypy-pandas.*]
ignore_missing_imports = True
[mypy-sklearn.*]
ignore_missing_imports = True
[mypy-scipy.*]
ignore_missing_imports = True
[mypy-dask.*]
implicit_reexport = True
"""


def mypy(program, folder):
    """mypy --strict on the program, zolides found where it was imported
    from (its stubs beside it)."""
    (folder / "program.py").write_text(program)
    (folder / "mypy.ini").write_text(CONFIG.format(cache=folder / "cache"))
    package = pathlib.Path(zolides.__file__).resolve().parents[1]
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--config-file", str(folder / "mypy.ini"),
         str(folder / "program.py")],
        capture_output=True, text=True, cwd=folder, env={"MYPYPATH": str(package),
                                                         "PATH": "/usr/bin:/bin"})


@pytest.fixture(scope="module")
def checked(tmp_path_factory):
    """The program and every mistake after it, checked by one run of mypy."""
    lines = PROGRAM.strip().splitlines()
    program = "\n".join(lines + [m[1] for m in MISTAKES]) + "\n"
    run = mypy(program, tmp_path_factory.mktemp("mypy"))
    return len(lines), run


def test_a_program_that_calls_every_public_function_passes(checked):
    count, run = checked
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert not [e for e in errors if int(e.split(":")[1]) <= count], run.stdout


@pytest.mark.parametrize("case, line, says", MISTAKES, ids=[m[0] for m in MISTAKES])
def test_the_stubs_find_mistakes(checked, case, line, says):
    count, run = checked
    at = count + 1 + [m[1] for m in MISTAKES].index(line)
    said = [e for e in run.stdout.splitlines() if e.split(":")[1:2] == [str(at)]]
    assert said and says in said[0], run.stdout
