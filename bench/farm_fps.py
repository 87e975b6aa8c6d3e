"""Frames a second of the farm on a local cluster against fxhost render on
the same cores.

A 24-frame 1920x1080 8-bit Tessavane job (map layer from a file, keyframed
amount, PNG frames) is rendered twice with this process and its children
held to the same N cores: by `fxhost render --job --threads N` (one frame at
a time on N threads), and by `python3 -m fxhost.farm --workers N --threads 1`
(N worker processes, one frame each at a time). The farm's figure is that of
its summary (from the cluster being ready to the last frame); its wall time
with the cluster's start is shown beside it. Frames are compared byte for
byte.

    PYTHONPATH=build/python /usr/bin/python3 bench/farm_fps.py [--cores N] [--frames F]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import fxhost

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from python_overhead import picture  # noqa: E402  the same test pictures


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cores", type=int, default=4)
    p.add_argument("--frames", type=int, default=24)
    p.add_argument("--chunk", type=int, help="the farm's --chunk (default: its own)")
    args = p.parse_args()
    cores = sorted(os.sched_getaffinity(0))[:args.cores]
    os.sched_setaffinity(0, cores)
    n = len(cores)
    with tempfile.TemporaryDirectory() as folder:
        fxhost.write_image(os.path.join(folder, "in.png"), picture(1080, 1920, 1))
        fxhost.write_image(os.path.join(folder, "map.png"), picture(1080, 1920, 2))
        job = os.path.join(folder, "job.json")
        with open(job, "w") as f:
            json.dump({"plugin": "tessavane", "input": "in.png", "frames": f"1-{args.frames}",
                       "params": {"Map Layer": "map.png",
                                  "Displacement Amount": [[1, 0], [args.frames, 2000]]}}, f)
        os.mkdir(os.path.join(folder, "one"))
        os.mkdir(os.path.join(folder, "farm"))
        start = time.monotonic()
        subprocess.run([fxhost.TOOL, "render", "--job", job, "-o",
                        os.path.join(folder, "one", "f_%04d.png"), "--threads", str(n),
                        "--quiet"], check=True)
        one = args.frames / (time.monotonic() - start)
        start = time.monotonic()
        done = subprocess.run([sys.executable, "-m", "fxhost.farm", job, "-o",
                               os.path.join(folder, "farm", "f_%04d.png"), "--workers", str(n),
                               "--threads", "1", "--quiet"] +
                              (["--chunk", str(args.chunk)] if args.chunk else []),
                              check=True, capture_output=True,
                              text=True)
        wall = args.frames / (time.monotonic() - start)
        farm = float(re.search(r"\(([0-9.]+) frames/s\)", done.stderr).group(1))
        same = all(
            open(os.path.join(folder, "one", name), "rb").read() ==
            open(os.path.join(folder, "farm", name), "rb").read()
            for name in os.listdir(os.path.join(folder, "one")))
    print(f"{args.frames} frames 1920x1080 8-bit Tessavane, PNG, on {n} cores")
    print(f"fxhost render --threads {n}:  {one:6.2f} frames/s")
    print(f"farm, {n} workers x 1 thread: {farm:6.2f} frames/s ({farm / one:.2f}x); "
          f"{wall:.2f} frames/s with the cluster's start ({wall / one:.2f}x)")
    print("frames identical" if same else "FRAMES DIFFER")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
