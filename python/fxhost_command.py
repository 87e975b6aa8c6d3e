"""The `fxhost` command a pip install puts on PATH: the program the package
carries, started in this process's place. The package itself is found, not
imported, so that the command starts as fast as the program."""

import importlib.util
import os
import sys


def main():
    found = importlib.util.find_spec("fxhost")
    if found is None or not found.submodule_search_locations:
        sys.exit("fxhost: the fxhost package is not installed beside this command")
    tool = os.path.join(found.submodule_search_locations[0], "bin", "fxhost")
    try:
        os.execv(tool, [tool] + sys.argv[1:])
    except OSError as e:
        sys.exit(f"fxhost: {tool}: {e.strerror}")


if __name__ == "__main__":
    main()
