"""The build step of the zolides package (pyproject.toml holds the rest):
CMake builds the module (zolides.so) and the package's extension
(_zolides), the targets of the Python package alone, in Release, and both go
into the package beside its Python files.

CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (else one a core);
ZOLIDES_CMAKE_ARGS adds options to CMake's configure step.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup, sic
from setuptools.command.build_ext import build_ext
from setuptools.command.egg_info import egg_info

SOURCE = Path(__file__).resolve().parent


def release():
    """The module's release string, as CMakeLists.txt sets it: the
    package's version, kept as written ("1.00")."""
    found = re.search(r'set\(ZOLIDES_RELEASE "([^"]+)"', (SOURCE / "CMakeLists.txt").read_text())
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DZOLIDES_HOST=OFF", "-DZOLIDES_TESTS=OFF", "-DZOLIDES_BENCH=OFF",
                     "-DZOLIDES_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("ZOLIDES_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "zolides_python", "-j", jobs],
                       check=True)
        built = build / "python" / "zolides"
        target.parent.mkdir(parents=True, exist_ok=True)
        extension = [p for p in built.glob("_zolides*.so")]
        if len(extension) != 1:
            raise RuntimeError(f"CMake built {extension} in {built}, not one extension")
        shutil.copy2(extension[0], target)
        shutil.copy2(built / "zolides.so", target.parent / "zolides.so")
        # The debug information stays in the build (the module ships with it
        # split off): the package holds code and symbols only.
        if shutil.which("strip"):
            subprocess.run(["strip", "--strip-debug", str(target), str(target.parent / "zolides.so")],
                           check=True)


class AsWritten(egg_info):
    """The metadata's version as written, "1.00", where setuptools would
    write its normal form "1.0" (the same version to pip, which shows that
    form; importlib.metadata.version gives the metadata's)."""

    def tagged_version(self):
        return self._maybe_tag(self.distribution.get_version())


setup(version=sic(release()),
      ext_modules=[Extension("zolides._zolides", sources=[])],
      cmdclass={"build_ext": CMakeBuild, "egg_info": AsWritten})
