#!/usr/bin/python3
"""Installs a clean copy of the source tree as a user would, with no
package index: python3 -m build makes a wheel, pip installs the tree into one
fresh venv and the wheel into another (both made with
--system-site-packages, for Debian's numpy and pandas), and each venv's
python imports the package from a folder of its own and calls it.

    pip_install.py SOURCE WORK

The copy is what git tracks (and what it would add) in SOURCE, or SOURCE
without its build output when it is not a git checkout. CMake builds once:
pip builds in the tree where python3 -m build did.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap

SOURCE, WORK = (pathlib.Path(a).resolve() for a in sys.argv[1:3])
PYTHON = "/usr/bin/python3"
LEFT_OUT = {"build", "dist", ".git", "__pycache__", ".hypothesis", ".pytest_cache"}


def run(*command, cwd=None):
    print("$", " ".join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], cwd=cwd, env=ENV, check=True)


def source_files():
    if (SOURCE / ".git").exists():
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], check=True, capture_output=True).stdout
        return [pathlib.Path(p.decode()) for p in listed.split(b"\0") if p]
    return [p.relative_to(SOURCE) for p in SOURCE.rglob("*")
            if p.is_file() and not LEFT_OUT & set(p.relative_to(SOURCE).parts)
            and not any(part.endswith(".egg-info") for part in p.parts)]


def copy_tree(to):
    for relative in source_files():
        if (SOURCE / relative).is_file():  # tracked files deleted in the tree are left out
            (to / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE / relative, to / relative)


# Nothing from the calling environment: no package index, no configuration,
# no package folder of a build.
ENV = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
ENV.update(PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
           PIP_NO_CACHE_DIR="1", PYTHONDONTWRITEBYTECODE="1")
ENV.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")

RELEASE = re.search(r'set\(ZOLIDES_RELEASE "([^"]+)"',
                    (SOURCE / "CMakeLists.txt").read_text()).group(1)

# Run in a folder of its own: the installed package, not a source or build
# folder, must be the one imported.
CHECK = textwrap.dedent(f"""
    import importlib.metadata, inspect, pathlib, sys
    import pandas as pd
    import zolides
    where = pathlib.Path(zolides.__file__).parent
    assert where.is_relative_to(pathlib.Path(sys.prefix)), where
    for name in ("zolides.so", "__init__.pyi", "py.typed"):
        assert (where / name).is_file(), name
    assert zolides.__version__ == {RELEASE!r}, zolides.__version__
    assert importlib.metadata.version("zolides") == {RELEASE!r}
    assert str(inspect.signature(zolides.design)).startswith("(v, *, levels=False, as_frame=False")
    frame = zolides.design(pd.Series(["b", "a", "b"], index=[7, 8, 9]), as_frame=True)
    assert frame.columns.tolist() == ["a", "b"] and frame.index.tolist() == [7, 8, 9]
    assert zolides.hdir([1.0, 2.0], [3.0, 4.0]).tolist() == [[3.0], [8.0]]
    print("zolides", zolides.__version__, "from", where)
    """)


def check(venv):
    elsewhere = WORK / f"{venv.name}-elsewhere"
    elsewhere.mkdir()
    run(venv / "bin" / "python", "-c", CHECK, cwd=elsewhere)
    shown = subprocess.run([venv / "bin" / "python", "-m", "pip", "show", "zolides"], env=ENV,
                           check=True, capture_output=True, text=True).stdout
    print(shown, flush=True)
    # pip shows a version in its normal form: 1.00 is 1.0
    normal = ".".join(str(int(p)) for p in RELEASE.split("."))
    assert f"Version: {normal}\n" in shown, shown


def main():
    if WORK.exists():
        shutil.rmtree(WORK)
    tree, dist = WORK / "source", WORK / "dist"
    copy_tree(tree)
    run(PYTHON, "-m", "build", "--wheel", "--no-isolation", "--outdir", dist, tree)
    from_tree, from_wheel = WORK / "venv-tree", WORK / "venv-wheel"
    for venv in (from_tree, from_wheel):
        run(PYTHON, "-m", "venv", "--system-site-packages", venv)
    run(from_tree / "bin" / "python", "-m", "pip", "install", "--no-index", "--no-build-isolation",
        tree)
    wheels = list(dist.glob("zolides-*.whl"))
    assert len(wheels) == 1, wheels
    run(from_wheel / "bin" / "python", "-m", "pip", "install", "--no-index", wheels[0])
    for venv in (from_tree, from_wheel):
        check(venv)
    print("installed from the tree and from the wheel: both import and run")


if __name__ == "__main__":
    main()
