"""Builds the package with the project's CMake build and carries everything
an installed copy needs inside the package: the compiled module, the fxhost
program (also on PATH as the `fxhost` command), the plug-ins, the image and
movie modules, and the frei0r and GEGL modules.

    python3 -m pip install --no-build-isolation ./python

The repository is this folder's parent (pip builds a local folder in place);
FXHOST_SOURCE_DIR names another. FXHOST_BUILD_JOBS sets the build's jobs;
FXHOST_BUILD_TREE reuses a CMake build folder already made (its installed
layout is the same). Nothing is written into the source tree: setuptools'
build and metadata folders go to a temporary folder.
"""

import atexit
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("FXHOST_SOURCE_DIR", os.path.dirname(HERE))
# Out of the source tree, which pip builds in place; a folder of this run's
# own, removed at its end.
SCRATCH = tempfile.mkdtemp(prefix="fxhost-python-build-")
atexit.register(shutil.rmtree, SCRATCH, True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not os.path.isfile(os.path.join(SOURCE, "python", "CMakeLists.txt")):
            sys.exit(f"fxhost: {SOURCE} is not the fxhost source tree; build from its python/ "
                     "folder or set FXHOST_SOURCE_DIR")
        tree = os.environ.get("FXHOST_BUILD_TREE") or os.path.join(SCRATCH, "cmake")
        stage = os.path.join(SCRATCH, "stage")
        jobs = os.environ.get("FXHOST_BUILD_JOBS", str(min(6, os.cpu_count() or 1)))
        if not os.environ.get("FXHOST_BUILD_TREE"):
            subprocess.run(["cmake", "-S", SOURCE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                            "-DFX_BUILD_TESTS=OFF", "-DFX_BUILD_BENCH=OFF",
                            f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", tree, "-j", jobs], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "--install", tree, "--prefix", stage], check=True,
                       stdout=subprocess.DEVNULL)

        target = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(target)
        os.makedirs(package, exist_ok=True)
        built = glob.glob(os.path.join(stage, "**", "fxhost", "_fxhost*.so"), recursive=True)
        if not built:
            sys.exit(f"fxhost: the build installed no _fxhost module into {stage}")
        shutil.copy2(built[0], target)
        # The installed layout below the package: bin/fxhost finds
        # ../lib/fxhost (modules, plug-ins), the frei0r modules find
        # ../fxhost/plugins, as under any prefix.
        for folder in ("bin", "lib"):
            shutil.rmtree(os.path.join(package, folder), ignore_errors=True)
            shutil.copytree(os.path.join(stage, folder), os.path.join(package, folder),
                            symlinks=False,
                            ignore=shutil.ignore_patterns("python3*", "site-packages",
                                                          "dist-packages"))
        with open(os.path.join(package, "_paths.py"), "w", encoding="utf-8") as f:
            f.write("# Written by the build: where this copy's plug-ins, media modules and\n"
                    "# fxhost tool are, relative to the package's folder.\n"
                    "PLUGIN_DIR = 'lib/fxhost/plugins'\nMEDIA_DIR = 'lib/fxhost'\n"
                    "TOOL = 'bin/fxhost'\n")


setup(
    packages=["fxhost"],
    py_modules=["fxhost_command"],
    package_data={"fxhost": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("fxhost._fxhost", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join(SCRATCH, "setuptools")},
             "egg_info": {"egg_base": SCRATCH}},
)
