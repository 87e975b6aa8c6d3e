"""Runs every example of a Markdown page against the built fxhost.

Shell blocks (```sh) run as they are written, one bash script per block that
stops at the first failing command, in a folder laid out as the repository
is after a build: build/bin/fxhost, build/examples (the generated
pictures), examples/, out/, and `fxhost` on the PATH. The pictures that the
pages' examples name (card.png, blob.png, pictures/map_0001.png, a movie
clip.mp4 of 12 frames, ...) are there too.

JSON blocks run as what they are: a job file (it has "plugin" or "params")
is rendered with `fxhost render --job`, given an input and output when it
names none; a mask file (only "masks") is measured with `fxhost mask
measure`.

A block right after the comment <!-- not run: REASON --> is left out, for
the few that drive the whole build. A block right after <!-- serves: TEXT -->
holds commands that serve until Ctrl-C: each runs until it prints a line
that begins with TEXT, is then sent SIGINT and must exit 0. The build's
frei0r/, gegl_operations/, python/ and plugins/ folders are there too, for
the examples that load them. With --sanitized (a sanitizer build) the shell
blocks that run ffmpeg, melt, GStreamer, gegl or Python are left out: those
programs cannot load instrumented modules. Exit status 0 when every block
ran.

  doc_examples.py --fxhost EXE --make-examples EXE --repo DIR PAGE.md
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

FENCE = re.compile(r"(?P<before>[^\n]*)\n```(?P<lang>[a-z]*)\n(?P<body>.*?)\n```", re.S)
NOT_RUN = "<!-- not run:"
SERVES = re.compile(r"<!-- serves: (?P<text>.*?) -->")
SERVE_SECONDS = 60
OUTSIDE_PROGRAMS = re.compile(r"(^|[\s;|&(])(ffmpeg|melt|gst-launch-1\.0|gegl|\S*python3)\s", re.M)


def blocks(text):
    """(line number, language, body, serving text or None) of every fenced
    block to run."""
    for m in FENCE.finditer("\n" + text):
        if m.group("lang") not in ("sh", "json"):
            continue
        before = m.group("before").strip()
        if before.startswith(NOT_RUN):
            continue
        serves = SERVES.fullmatch(before)
        line = text.count("\n", 0, m.start("body") - 1) + 1
        yield line, m.group("lang"), m.group("body"), serves.group("text") if serves else None


def commands(body):
    """The commands of a shell block, continuation lines joined."""
    found, current = [], ""
    for raw in body.split("\n"):
        current += raw
        if current.endswith("\\"):
            current = current[:-1] + " "
            continue
        if current.strip() and not current.strip().startswith("#"):
            found.append(current)
        current = ""
    return found


def run_serving(body, prefix, root, env, what):
    """Each command until it prints `prefix`, then Ctrl-C: it must end with 0."""
    for cmd in commands(body):
        p = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", "exec " + cmd], cwd=root,
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             start_new_session=True)
        timer = threading.Timer(SERVE_SECONDS, p.kill)
        timer.start()
        served = False
        for out in p.stdout:
            if out.startswith(prefix):
                served = True
                break
        timer.cancel()
        if served:
            os.killpg(p.pid, signal.SIGINT)
        try:
            _, err = p.communicate(timeout=SERVE_SECONDS)
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
        if not served or p.returncode != 0:
            print("FAILED: %s: %s (%s, exit %s)\n%s" % (
                what, cmd, "served" if served else "never printed " + repr(prefix),
                p.returncode, err[-4000:]))
            return False
    return True


def make_folder(root, args):
    """The folder the examples run in."""
    exe_dir = os.path.join(root, "build", "bin")
    os.makedirs(exe_dir)
    os.symlink(os.path.abspath(args.fxhost), os.path.join(exe_dir, "fxhost"))
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.abspath(args.fxhost), os.path.join(bin_dir, "fxhost"))
    # The build's module folders, for the examples that load them.
    build = os.path.dirname(os.path.dirname(os.path.abspath(args.fxhost)))
    for folder in ("frei0r", "gegl_operations", "python", "plugins"):
        if os.path.isdir(os.path.join(build, folder)):
            os.symlink(os.path.join(build, folder), os.path.join(root, "build", folder))
    pictures = os.path.join(root, "build", "examples")
    subprocess.run([args.make_examples, pictures], check=True, stdout=subprocess.DEVNULL)
    shutil.copytree(os.path.join(args.repo, "examples"), os.path.join(root, "examples"))
    os.makedirs(os.path.join(root, "out"))
    # The pictures that the pages' shorter examples name by themselves.
    for name in os.listdir(pictures):
        shutil.copy(os.path.join(pictures, name), root)
    shutil.copy(os.path.join(pictures, "card.png"), os.path.join(root, "in.png"))
    os.makedirs(os.path.join(root, "pictures"))
    shutil.copy(os.path.join(pictures, "card.png"), os.path.join(root, "pictures"))
    for frame in range(1, 49):
        shutil.copy(os.path.join(pictures, "blob.png" if frame % 2 else "ramp.png"),
                    os.path.join(root, "pictures", "map_%04d.png" % frame))
    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_examples")
    shutil.copytree(fixture, root, dirs_exist_ok=True)
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    # A movie of 12 frames, made by the tool itself.
    subprocess.run(["fxhost", "render", "tessavane", "-q", "-i", "card.png", "-o", "clip.mp4",
                    "--frames", "1-12", "--set", "Displacement Amount=0"],
                   cwd=root, env=env, check=True)
    return env


def run(cmd, root, env, what):
    r = subprocess.run(cmd, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    if r.returncode != 0:
        print("FAILED: %s (exit %d)\n%s%s" % (what, r.returncode, r.stdout[-2000:],
                                              r.stderr[-4000:]))
        return False
    return True


def run_json(body, index, root, env, what):
    doc = json.loads(body)
    if "plugin" in doc or "params" in doc:
        path = "doc_job_%d.json" % index
        with open(os.path.join(root, path), "w") as f:
            f.write(body)
        cmd = ["fxhost", "render", "-q", "--job", path]
        if "input" not in doc:
            cmd += ["-i", "card.png"]
        if "output" not in doc:
            cmd += ["-o", "out/doc_job_%d%s.png" % (index, "_%04d" if "frames" in doc else "")]
        return run(cmd, root, env, what)
    if set(doc) == {"masks"}:
        path = "doc_masks_%d.json" % index
        with open(os.path.join(root, path), "w") as f:
            f.write(body)
        return run(["fxhost", "mask", "measure", "@" + path], root, env, what)
    print("FAILED: %s: a JSON example that is neither a job nor a mask file" % what)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fxhost", required=True)
    parser.add_argument("--make-examples", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("page")
    args = parser.parse_args()
    with open(args.page, encoding="utf-8") as f:
        text = f.read()
    name = os.path.relpath(args.page, args.repo)
    ok = True
    count = left_out = 0
    with tempfile.TemporaryDirectory(prefix="fxhost_docs_") as root:
        env = make_folder(root, args)
        for index, (line, lang, body, serves) in enumerate(blocks(text)):
            what = "%s:%d (%s block)" % (name, line, lang)
            if args.sanitized and lang == "sh" and OUTSIDE_PROGRAMS.search(body):
                print("%s: left out in a sanitizer build (runs another program over our modules)"
                      % what)
                left_out += 1
                continue
            count += 1
            if serves is not None:
                ok &= run_serving(body, serves, root, env, what)
            elif lang == "sh":
                ok &= run(["bash", "-e", "-o", "pipefail", "-c", body], root, env, what)
            else:
                ok &= run_json(body, index, root, env, what)
    print("%s: %d examples run%s" % (name, count, "" if ok else ", some FAILED"))
    # A page must show something that runs, unless a sanitizer build left out
    # every example it has.
    return 0 if ok and (count > 0 or left_out > 0) else 1


if __name__ == "__main__":
    sys.exit(main())
