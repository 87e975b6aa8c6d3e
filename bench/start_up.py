"""Start-up and small stills as a user meets them: whole processes, ours
beside the tools a user would compare us with, measured in one run.

Each pair runs interleaved (ours, theirs, ours, theirs ...) so that the load
of a shared machine moves both alike; the figures are medians of wall time
and of peak resident memory (each process's own, from wait4). Prints a
Markdown table with the ratio of each pair and the target it is held to.

    /usr/bin/python3 bench/start_up.py [--build build] [--repeats 15]

Needs ImageMagick (`convert`, `composite`) for the comparisons; a pair whose
other tool is missing is skipped with a note.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, env, cwd):
    """Wall seconds and peak resident kilobytes of one whole process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"start_up: {' '.join(argv)} failed ({proc.returncode}): {err.strip()}")
    return wall, usage.ru_maxrss


def measure_pair(ours, theirs, repeats, env, cwd):
    """Medians (seconds, KB) of both commands, run alternately after a warm-up each."""
    run_once(ours, env, cwd)
    run_once(theirs, env, cwd)
    a, b = [], []
    for _ in range(repeats):
        a.append(run_once(ours, env, cwd))
        b.append(run_once(theirs, env, cwd))

    def median(samples):
        return (statistics.median(s[0] for s in samples),
                statistics.median(s[1] for s in samples))
    return median(a), median(b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--repeats", type=int, default=15, help="runs of each command (15)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    fx = os.path.join(build, "bin", "fxhost")
    examples = os.path.join(build, "examples")
    if not os.access(fx, os.X_OK):
        sys.exit(f"start_up: {fx} is not built")
    if not os.path.exists(os.path.join(examples, "card.png")):
        subprocess.run([os.path.join(build, "bin", "make_examples"), examples], check=True,
                       stdout=subprocess.DEVNULL)
    card, blob = os.path.join(examples, "card.png"), os.path.join(examples, "blob.png")
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    python = "/usr/bin/python3"
    work = tempfile.mkdtemp(prefix="fxhost_startup.")

    # (what, ours, theirs' name, theirs, ratio target, our peak target in MB)
    pairs = [
        ("`fxhost --version` / `convert -version`", [fx, "--version"],
         "convert", ["convert", "-version"], 3.0, 30),
        ("`fxhost params tessavane` / `convert -version`", [fx, "params", "tessavane"],
         "convert", ["convert", "-version"], 3.0, 30),
        ("640x360 PNG still through Tessavane / `composite -displace 20x20`",
         [fx, "render", "-q", "tessavane", "-i", card, "-o", os.path.join(work, "fx.png"),
          "--set", f"Map Layer={blob}", "--set", "Displacement Amount=1500"],
         "composite", ["composite", "-displace", "20x20", blob, card,
                       os.path.join(work, "im.png")], 0.5, None),
        ("`import fxhost` / `import numpy`", [python, "-c", "import fxhost"],
         python, [python, "-c", "import numpy"], 1.3, None),
    ]
    print(f"Medians of {args.repeats} runs each, interleaved, on {os.cpu_count()} cores.\n")
    print("| pair | ours | theirs | ratio | target | ours peak | theirs peak |")
    print("|---|---|---|---|---|---|---|")
    try:
        for what, ours, tool, theirs, target, peak_target in pairs:
            if shutil.which(tool) is None:
                print(f"| {what} | | | | skipped: {tool} is not installed | | |")
                continue
            (ta, ma), (tb, mb) = measure_pair(ours, theirs, args.repeats, env, work)
            ratio = ta / tb
            verdict = "met" if ratio <= target else "missed"
            peak = f"{ma / 1024:.1f} MB"
            if peak_target is not None:
                peak += f" ({'within' if ma / 1024 <= peak_target else 'over'} {peak_target} MB)"
            print(f"| {what} | {ta * 1000:.1f} ms | {tb * 1000:.1f} ms | {ratio:.2f}x | "
                  f"at most {target}x: {verdict} | {peak} | {mb / 1024:.1f} MB |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
