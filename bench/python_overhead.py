"""The Python module's cost per render beside the render itself.

For 1920x1080 8-bit RGBA frames: the render time that `fxhost render --stats`
reports (the host's render command alone), and the time of Effect.render
(array in, values applied, render, array out) with what it spent beyond its
own render command (Effect.render_seconds), measured in the same call so that
the load of a shared machine does not move one against the other. The
overhead is that excess over the command line's render time; all medians
over the frames.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [--frames N] [--threads T]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import fxhost

CASES = {
    "Tessavane": ("tessavane", {"Map Layer": "MAP", "Displacement Amount": 1500}, []),
    "Orrelin": ("orrelin", {"Path": 1, "Map Layer": "MAP", "Displacement Amount": 30,
                            "Map Time Scale": 20},
                ["M 100 900 C 500 100 1400 100 1800 900"]),
}


def picture(h, w, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    img = np.empty((h, w, 4), np.uint8)
    for c in range(3):
        f = rng.uniform(0.002, 0.02, 2)
        img[..., c] = (127.5 + 127.5 * np.sin(x * f[0] + y * f[1])).astype(np.uint8)
    img[..., 3] = 255
    return img


def cli_render_ms(tool, plugin, inp, map_file, params, masks, frames, threads, folder):
    args = [tool, "render", plugin, "-i", inp, "-o", os.path.join(folder, "o_%04d.png"),
            "--frames", f"1-{frames}", "--threads", str(threads), "--stats", "--quiet"]
    for k, v in params.items():
        args += ["--set", f"{k}={map_file if v == 'MAP' else v}"]
    for m in masks:
        args += ["--mask", m]
    err = subprocess.run(args, check=True, capture_output=True, text=True).stderr
    return [float(ms) for ms in re.findall(r"render ([0-9.]+) ms", err.split("total:")[0])]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--frames", type=int, default=24)
    p.add_argument("--threads", type=int, default=0)
    args = p.parse_args()
    image = picture(1080, 1920, 1)
    map_image = picture(1080, 1920, 2)
    with tempfile.TemporaryDirectory() as folder:
        inp = os.path.join(folder, "in.png")
        map_file = os.path.join(folder, "map.png")
        fxhost.write_image(inp, image)
        fxhost.write_image(map_file, map_image)
        print(f"1920x1080 8-bit, {args.frames} frames, threads {args.threads or 'all'} "
              f"({os.cpu_count()} cores); medians")
        print(f"{'effect':10} {'fxhost render':>14} {'Effect.render':>14} {'its render':>11} "
              f"{'excess':>8} {'overhead':>9}")
        for name, (plugin, params, masks) in CASES.items():
            cli = cli_render_ms(fxhost.TOOL, plugin, inp, map_file, params, masks, args.frames,
                                args.threads, folder)
            fx = fxhost.Effect(plugin)
            values = {k: (map_image if v == "MAP" else v) for k, v in params.items()}
            fx.render(image, params=values, masks=masks, threads=args.threads)  # warm
            times, own, excess = [], [], []
            for frame in range(1, args.frames + 1):
                start = time.perf_counter()
                fx.render(image, params=values, masks=masks, frame=frame, threads=args.threads)
                wall = (time.perf_counter() - start) * 1000
                times.append(wall)
                own.append(fx.render_seconds * 1000)
                excess.append(wall - fx.render_seconds * 1000)
            c, m = statistics.median(cli), statistics.median(times)
            r, e = statistics.median(own), statistics.median(excess)
            print(f"{name:10} {c:11.1f} ms {m:11.1f} ms {r:8.1f} ms {e:5.2f} ms "
                  f"{100 * e / c:8.1f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
