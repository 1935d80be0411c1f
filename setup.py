"""Builds the extension module `yelv` with the project's CMake build, for `pip install .` and `pip wheel .`.

Only the library and the module are built, in Release. Extra CMake arguments come from the
environment variable CMAKE_ARGS, for example CMAKE_ARGS="-DYELV_VAULTA_ENDPOINT=https://node.example".
The build runs in parallel: `build_ext -j N`, else CMAKE_BUILD_PARALLEL_LEVEL, else one job a core.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version written in CMakeLists.txt's project(), the module's __version__ too."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*yelv\s+VERSION\s+(\d+(?:\.\d+)*)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt has no project(yelv VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension whose sources are built by CMake, not by setuptools."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DYELV_BUILD_PYTHON=ON", "-DYELV_BUILD_TESTS=OFF", "-DYELV_BUILD_BENCH=OFF",
        ]
        # The generator can be chosen only when the build folder is new.
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "yelv", "--parallel", str(jobs)],
                       check=True)

        built = Path((build_dir / "yelv-module-path.txt").read_text(encoding="utf-8").strip())
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    # The package is the one extension module; no Python packages to look for.
    packages=[],
    ext_modules=[CMakeExtension("yelv")],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the folders of scripts/build.sh, which are build/ and build-*/.
    options={"build": {"build_base": "build-wheel"}},
)
