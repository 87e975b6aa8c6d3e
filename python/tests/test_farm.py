"""The farm on real clusters on this machine: a local cluster of worker
processes, and a dask-scheduler with dask-worker processes on 127.0.0.1;
a worker killed in the middle of a chunk, and a farm interrupted and
resumed. Every frame is compared with a one-machine render."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import psutil
import pytest

import fxhost
from conftest import cli, picture

FRAMES = 12


@pytest.fixture(scope="module")
def job(tmp_path_factory):
    """A 12-frame Tessavane job (slow enough per frame that a worker can be
    caught in the middle of a chunk) and its one-machine render."""
    folder = tmp_path_factory.mktemp("job")
    fxhost.write_image(folder / "card.png", picture(180, 320, 11))
    fxhost.write_image(folder / "map.png", picture(120, 200, 12))
    settings = {
        "plugin": "tessavane", "input": "card.png", "output": "ref/f_%04d.png",
        "frames": f"1-{FRAMES}",
        "params": {"Map Layer": "map.png", "Displacement Amount": [[1, 0], [FRAMES, 2000]],
                   "Smooth Map Layer": "9x9", "Antialiasing": "on"},
    }
    (folder / "job.json").write_text(json.dumps(settings))
    (folder / "ref").mkdir()
    cli("render", "--job", folder / "job.json", "--quiet")
    reference = {f: (folder / "ref" / f"f_{f:04d}.png").read_bytes()
                 for f in range(1, FRAMES + 1)}
    return folder / "job.json", reference


def farm(job_file, out, *args, wait=True):
    cmd = [sys.executable, "-m", "fxhost.farm", str(job_file), "-o", str(out / "f_%04d.png"),
           *map(str, args)]
    if not wait:
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300)


def assert_frames(out, reference):
    names = sorted(os.listdir(out))
    assert names == [f"f_{f:04d}.png" for f in reference], names  # nothing partial either
    for f, data in reference.items():
        assert (out / f"f_{f:04d}.png").read_bytes() == data, f"frame {f}"


def summary(stderr):
    return [line for line in stderr.splitlines() if "frames rendered" in line][-1]


def test_local_cluster_renders_the_one_machine_bytes(job, tmp_path):
    job_file, reference = job
    done = farm(job_file, tmp_path, "--workers", 2, "--chunk", 5)
    assert done.returncode == 0, done.stderr
    assert_frames(tmp_path, reference)
    assert "12 frames rendered, 0 chunks retried, 0 frames failed" in summary(done.stderr)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def loopback_cluster():
    """A dask-scheduler and two dask-worker processes on 127.0.0.1; its address."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"

    def command(name, module):
        found = shutil.which(name)
        return [found] if found else [sys.executable, "-m", module]

    procs = [subprocess.Popen(command("dask-scheduler", "distributed.cli.dask_scheduler") +
                              ["--host", "127.0.0.1", "--port", str(port),
                               "--dashboard-address", "127.0.0.1:0", "--no-show"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        for _ in range(2):
            procs.append(subprocess.Popen(
                command("dask-worker", "distributed.cli.dask_worker") +
                [address, "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard",
                 "--memory-limit", "0"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        from distributed import Client
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in procs:
            p.wait(timeout=30)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, inside the client
def test_scheduler_and_workers_on_the_loopback(job, loopback_cluster, tmp_path):
    job_file, reference = job
    done = farm(job_file, tmp_path, "--scheduler", loopback_cluster, "--chunk", 3)
    assert done.returncode == 0, done.stderr
    assert_frames(tmp_path, reference)


def png_files(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".png"))


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_an_interrupt_stops_the_workers_before_the_farm_exits(job, loopback_cluster, tmp_path):
    job_file, reference = job
    # One chunk per worker: without a stop, each would go on to its end.
    run = farm(job_file, tmp_path, "--scheduler", loopback_cluster, "--chunk", 6, wait=False)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and run.poll() is None and not png_files(tmp_path):
        time.sleep(0.005)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=120)
    assert run.returncode == 130, err
    assert "no worker is writing" in err.strip().splitlines()[-1], err
    at_exit = png_files(tmp_path)
    time.sleep(3)
    assert png_files(tmp_path) == at_exit and 0 < len(at_exit) < FRAMES, (at_exit, err)
    assert not [n for n in os.listdir(tmp_path) if n.endswith(".part")]
    for name in at_exit:
        assert (tmp_path / name).read_bytes() == reference[int(name[2:6])]


def workers_under(pid):
    """The local cluster's worker processes, which multiprocessing spawns."""
    try:
        return [p for p in psutil.Process(pid).children(recursive=True)
                if any("spawn_main" in part for part in p.cmdline())]
    except psutil.NoSuchProcess:
        return []


def test_a_killed_workers_chunk_is_rendered_again(job, tmp_path):
    job_file, reference = job
    run = farm(job_file, tmp_path, "--workers", 2, "--chunk", 6, "--retries", 2, wait=False)
    # Both workers are in the middle of their chunks once the first frame
    # is written.
    deadline = time.monotonic() + 120
    victim = None
    while victim is None and time.monotonic() < deadline and run.poll() is None:
        if any(name.endswith(".png") for name in os.listdir(tmp_path)):
            workers = workers_under(run.pid)
            if workers:
                victim = workers[0]
                victim.kill()
        time.sleep(0.005)
    out, err = run.communicate(timeout=300)
    assert victim is not None, "no worker was caught rendering"
    assert run.returncode == 0, err
    assert "retrying" in err
    line = summary(err)
    assert "0 frames failed" in line and "0 chunks retried" not in line, line
    assert_frames(tmp_path, reference)


def test_resume_after_an_interruption(job, tmp_path):
    job_file, reference = job
    run = farm(job_file, tmp_path, "--workers", 2, "--chunk", 2, wait=False)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and run.poll() is None:
        if any(name.endswith(".png") for name in os.listdir(tmp_path)):
            break
        time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=120)
    kept = sorted(n for n in os.listdir(tmp_path) if n.endswith(".png"))
    assert 0 < len(kept) < FRAMES, (run.returncode, kept, err)
    assert run.returncode == 130, err
    # What was written is complete; a broken file counts as missing.
    for name in kept:
        assert (tmp_path / name).read_bytes() == reference[int(name[2:6])]
    broken = sorted(set(f"f_{f:04d}.png" for f in reference) - set(kept))[0]
    (tmp_path / broken).write_bytes(reference[int(broken[2:6])][:100])

    done = farm(job_file, tmp_path, "--workers", 2, "--resume")
    assert done.returncode == 0, done.stderr
    assert f"{len(kept)} skipped" in summary(done.stderr)
    assert_frames(tmp_path, reference)


def test_failed_frames_are_retried_then_reported(job, tmp_path):
    job_file, reference = job
    # A map for some frames only: the chunks that need a missing one fail
    # every time; the others are written.
    folder = job_file.parent
    settings = json.loads(job_file.read_text())
    settings["params"]["Map Layer"] = "maps/m_%04d.png"
    (folder / "maps").mkdir(exist_ok=True)
    for f in range(1, 7):
        (folder / "maps" / f"m_{f:04d}.png").write_bytes((folder / "map.png").read_bytes())
    partial = folder / "partial.json"
    partial.write_text(json.dumps(settings))
    done = farm(partial, tmp_path, "--workers", 2, "--chunk", 3, "--retries", 1)
    assert done.returncode == 1, done.stderr
    line = summary(done.stderr)
    # Each failing chunk fails at its first frame; the two after it were
    # never tried, and are counted apart.
    assert "6 frames rendered, 2 chunks retried, 2 frames failed, 4 frames not tried" in line, line
    assert "failed frames: 7, 10" in done.stderr
    assert "not tried, after a failed frame in their chunk: 8-9, 11-12" in done.stderr
    assert sorted(os.listdir(tmp_path)) == [f"f_{f:04d}.png" for f in range(1, 7)]

    # A value the job cannot take stops the farm at once, as a usage error.
    settings["params"]["Antialiasing"] = "sometimes"
    partial.write_text(json.dumps(settings))
    done = farm(partial, tmp_path, "--workers", 2, "--retries", 3)
    assert done.returncode == 2, done.stderr
    assert "/params/Antialiasing: 'sometimes'" in done.stderr.strip().splitlines()[-1]
    assert "retrying" not in done.stderr
    # So does an output that would overwrite a layer file.
    settings["params"]["Antialiasing"] = "on"
    partial.write_text(json.dumps(settings))
    done = subprocess.run([sys.executable, "-m", "fxhost.farm", str(partial), "-o",
                           str(folder / "maps" / "m_%04d.png"), "--frames", "1-6"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 2, done.stderr
    assert "is the input file" in done.stderr


def test_refusals_are_the_command_lines(job, tmp_path):
    job_file, _ = job
    folder = job_file.parent
    settings = json.loads(job_file.read_text())
    # An output that is a hard link of the input is the input, whatever its
    # path says.
    os.link(folder / "card.png", tmp_path / "f_0001.png")
    done = farm(job_file, tmp_path, "--frames", "1")
    assert done.returncode == 2, done.stderr
    assert "is the input file" in done.stderr
    assert (tmp_path / "f_0001.png").read_bytes() == (folder / "card.png").read_bytes()
    os.unlink(tmp_path / "f_0001.png")

    # A module file as the job's plug-in, refused as render refuses it.
    module = [p.path for p in fxhost.plugins() if p.name == "Tessavane"][0]
    by_path = folder / "by_path.json"
    by_path.write_text(json.dumps(dict(settings, plugin=module)))
    status, err = cli("render", "--job", by_path, "-o", tmp_path / "r_%04d.png", check=False)
    done = farm(by_path, tmp_path, "--frames", "1")
    assert status == done.returncode == 2, done.stderr
    assert done.stderr.strip().splitlines()[-1] == err.strip().splitlines()[-1]
    assert os.listdir(tmp_path) == []

    # A module that does not load, a scheduler address that is not one, a
    # scheduler that does not answer: one line each, no traceback.
    broken = folder / "broken.so"
    broken.write_text("not a module\n")
    (folder / "broken.json").write_text(json.dumps(dict(settings, plugin=str(broken))))
    for args, status, says in [
            ((folder / "broken.json", "--allow-job-modules"), 1, "is not a loadable module"),
            ((job_file, "--scheduler", "garbage"), 2, "--scheduler 'garbage': "),
            ((job_file, "--scheduler", f"tcp://127.0.0.1:{free_port()}", "--connect-timeout",
              "1"), 1, "cannot connect within 1 s")]:
        done = subprocess.run([sys.executable, "-m", "fxhost.farm", *map(str, args), "-o",
                               str(tmp_path / "f_%04d.png")], capture_output=True, text=True,
                              timeout=120)
        assert done.returncode == status, done.stderr
        assert "Traceback" not in done.stderr, done.stderr
        assert says in done.stderr.strip().splitlines()[-1], done.stderr
    assert os.listdir(tmp_path) == []

    # A movie output is render's to write.
    done = subprocess.run([sys.executable, "-m", "fxhost.farm", str(job_file), "-o",
                           str(tmp_path / "out.mkv")], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 2, done.stderr
    assert "not a movie" in done.stderr and "fxhost render --job" in done.stderr


def test_allowed_modules_and_movie_inputs_render_as_render_does(job, tmp_path):
    job_file, _ = job
    folder = job_file.parent
    movie = tmp_path / "in.mkv"
    cli("render", "--job", job_file, "-o", movie, "--frames", "1-3", "--quiet")
    module = [p.path for p in fxhost.plugins() if p.name == "Tessavane"][0]
    settings = json.loads(job_file.read_text())
    settings.update(plugin=module, input=str(movie), output="ref/m_%04d.png")
    settings.pop("frames")  # every frame of the movie
    movie_job = folder / "movie.json"
    movie_job.write_text(json.dumps(settings))
    cli("render", "--job", movie_job, "--allow-job-modules", "--quiet")
    reference = {f: (folder / "ref" / f"m_{f:04d}.png").read_bytes() for f in range(1, 4)}
    out = tmp_path / "out"
    out.mkdir()
    done = farm(movie_job, out, "--workers", 1, "--allow-job-modules")
    assert done.returncode == 0, done.stderr
    assert_frames(out, reference)


def test_float_sequences_render_in_float(tmp_path):
    """Two EXR frames with values above 1 through the farm: the frames are
    the command line's, and stay float."""
    rng = np.random.default_rng(3)
    for f in (1, 2):
        img = (rng.uniform(0, 8, (40, 60, 4)) * np.array([1, 1, 1, 0])).astype(np.float32)
        img[..., 3] = 1
        fxhost.write_image(tmp_path / f"in_{f:04d}.exr", img)
    settings = {"plugin": "tessavane", "input": "in_%04d.exr", "output": "ref/o_%04d.exr",
                "frames": "1-2", "params": {"Map Layer": "self", "Displacement Amount": 30}}
    (tmp_path / "job.json").write_text(json.dumps(settings))
    (tmp_path / "ref").mkdir()
    cli("render", "--job", tmp_path / "job.json", "--quiet")
    out = tmp_path / "out"
    out.mkdir()
    done = subprocess.run([sys.executable, "-m", "fxhost.farm", str(tmp_path / "job.json"),
                           "-o", str(out / "o_%04d.exr"), "--workers", "1"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    for f in (1, 2):
        got = fxhost.read_image(out / f"o_{f:04d}.exr")
        assert got.dtype == np.float32
        assert got.max() > 1
        np.testing.assert_array_equal(got, fxhost.read_image(tmp_path / "ref" / f"o_{f:04d}.exr"))
