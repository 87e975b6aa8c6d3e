"""Builds the package with the project's CMake build: the compiled module,
the fxhost tool and the plug-ins, all placed inside the package so that an
installed copy needs nothing from the source tree.

    python3 -m pip install --no-build-isolation ./python

The repository is this folder's parent (pip builds a local folder in place);
FXHOST_SOURCE_DIR names another. FXHOST_BUILD_JOBS sets the build's jobs.
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("FXHOST_SOURCE_DIR", os.path.dirname(HERE))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not os.path.isfile(os.path.join(SOURCE, "python", "CMakeLists.txt")):
            sys.exit(f"fxhost: {SOURCE} is not the fxhost source tree; build from its python/ "
                     "folder or set FXHOST_SOURCE_DIR")
        tree = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("FXHOST_BUILD_JOBS", str(min(6, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", SOURCE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                        "-DFX_BUILD_TESTS=OFF", "-DFX_BUILD_BENCH=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", tree, "--target", "_fxhost", "-j", jobs],
                       check=True)
        target = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(target)
        os.makedirs(package, exist_ok=True)
        built = glob.glob(os.path.join(tree, "python", "fxhost", "_fxhost*.so"))
        shutil.copy2(built[0], target)
        # The tool looks for plug-ins in ../lib/fxhost/plugins beside itself.
        os.makedirs(os.path.join(package, "bin"), exist_ok=True)
        shutil.copy2(os.path.join(tree, "fxhost", "fxhost"), os.path.join(package, "bin"))
        plugins = os.path.join(package, "lib", "fxhost", "plugins")
        os.makedirs(plugins, exist_ok=True)
        for module in glob.glob(os.path.join(tree, "plugins", "*.so")):
            shutil.copy2(module, plugins)
        with open(os.path.join(package, "_paths.py"), "w", encoding="utf-8") as f:
            f.write("# Written by the build: where this copy's plug-ins and fxhost tool are,\n"
                    "# relative to the package's folder.\n"
                    "PLUGIN_DIR = 'lib/fxhost/plugins'\nTOOL = 'bin/fxhost'\n")


setup(
    packages=["fxhost"],
    package_data={"fxhost": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("fxhost._fxhost", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
