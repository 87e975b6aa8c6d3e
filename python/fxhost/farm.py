"""Renders a job file's frames on a Dask cluster.

    python3 -m fxhost.farm JOB.json [--scheduler ADDRESS] [--chunk N] [--retries K] [--resume]
                                    [--allow-job-modules]

The job's frame range is cut into chunks of consecutive frames, rendered on
Dask workers. Each worker process keeps one effect instance for the job and
renders frame after frame as ``fxhost render --job`` does (the same reading of
the job file, the same values, the same files), writing them to the job's
output pattern: every frame is the same bytes as a render of the whole job on
one machine, and every frame file appears complete or not at all. Without
--scheduler a cluster of worker processes is started on this machine; with
one, its workers render, and the job, its input and layer files and the
output folder must be at the same paths on every worker (shared storage),
with this package installed there too. A job file names its plug-in by name;
a module file as its "plugin" runs that file's code on every worker, so it is
refused unless --allow-job-modules is given, as ``fxhost render`` refuses it.
A movie input is read frame by frame as render reads it; the output is one
image file per frame (a movie output is ``fxhost render --job``'s to write).

A chunk whose worker dies or whose render fails is rendered again, on another
worker when there is one, up to --retries times; a chunk stops at a failed
frame, and the frames after it are reported as not tried. --resume skips
frames whose output file exists and reads back complete. An interrupt stops
every worker before its next frame and waits for the frames being written.
The exit status is 0 when every frame was rendered, 1 when some failed or
were not tried, 2 for a usage error, 130 when interrupted.
"""

import argparse
import collections
import concurrent.futures
import math
import os
import sys
import time
import uuid

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130


class UsageError(Exception):
    """What the user asked for cannot be done; no frame is tried."""


class FarmFailed(Exception):
    """The farm cannot start: a module that does not load, a scheduler that
    does not answer; no frame is tried."""


class ChunkFailed(Exception):
    """A chunk's render failed at `frame`; `usage` when retrying cannot help."""

    def __init__(self, message, usage=False, worker=None, frame=None):
        super().__init__(message)
        self.usage = usage
        self.worker = worker
        self.frame = frame


class Plan:
    """What the farm renders: the job as -o, -i, --frames and --threads
    change it, with absolute paths, since workers may run elsewhere."""

    def __init__(self, job, output, input_path, frames, threads, allow_job_modules=False):
        self.job = job
        self.allow_job_modules = allow_job_modules
        self.output = output or ""
        self.input = input_path or ""
        self.frames = frames or ""
        self.threads = threads
        # Where workers announce each frame written, for the progress.
        self.topic = "fxhost-farm-" + uuid.uuid4().hex

    def renderer(self, threads=None, job=None):
        import fxhost
        return fxhost._fxhost._JobRenderer(job or self.job, self.output, self.input, self.frames,
                                           self.threads if threads is None else threads,
                                           self.allow_job_modules)


def make_plan(args):
    """The plan, its frames and their output files; the job is read and every
    value checked here, as fxhost render checks them (no output may be an
    input, told apart by device and inode), before any worker starts."""
    plan = Plan(os.path.abspath(args.job), os.path.abspath(args.output) if args.output else "",
                os.path.abspath(args.input) if args.input else "", args.frames, args.threads,
                allow_job_modules=args.allow_job_modules)
    import fxhost
    try:
        renderer = plan.renderer(threads=1, job=args.job)  # messages name it as given
    except ValueError as e:
        raise UsageError(str(e)) from None
    except fxhost.RenderError as e:  # a module that does not load, as render says it
        raise FarmFailed(str(e)) from None
    for warning in renderer.warnings:
        print(f"fxhost: warning: {warning}", file=sys.stderr)
    return plan, renderer.frames, dict(zip(renderer.frames, renderer.outputs()))


def complete(path):
    """Whether an output file exists and decodes to the end."""
    if not os.path.isfile(path):
        return False
    import fxhost
    try:
        fxhost.read_image(path)
        return True
    except (OSError, ValueError):
        return False


def runs(frames, chunk):
    """Consecutive frames in runs of at most `chunk`."""
    out, current = [], []
    for f in frames:
        if current and (f != current[-1] + 1 or len(current) == chunk):
            out.append((current[0], current[-1]))
            current = []
        current.append(f)
    if current:
        out.append((current[0], current[-1]))
    return out


# On a worker: the renderer of the job it rendered last, kept for the next
# chunk (the plug-in loaded, the masks added, still layers read).
_kept = {}


def render_chunk(plan, first, last):
    """On a worker: renders frames first..last of the plan, stopping before
    the next frame once the farm has been interrupted."""
    try:
        from distributed import Event, get_worker
        this = get_worker()
        worker = this.address
        stop = Event(plan.topic + "-stop")

        def announce(frame):
            this.log_event(plan.topic, frame)

        def stopped():
            return stop.is_set()
    except (ImportError, ValueError):
        worker, announce, stopped = None, lambda frame: None, lambda: False
    start = time.monotonic()
    frame = first
    try:
        stamp = os.stat(plan.job).st_mtime_ns
        key = (plan.job, plan.output, plan.input, plan.frames, plan.threads, stamp)
        renderer = _kept.get(key)
        if renderer is None:
            _kept.clear()
            renderer = _kept[key] = plan.renderer()
        for frame in range(first, last + 1):
            if stopped():
                return {"first": first, "last": frame - 1, "stopped": True, "worker": worker}
            renderer.render(frame)
            announce(frame)
    except ValueError as e:
        raise ChunkFailed(f"frames {first}-{last} on {worker}: {e}", usage=True,
                          worker=worker, frame=frame) from None
    except (OSError, RuntimeError) as e:
        raise ChunkFailed(f"frames {first}-{last} on {worker}: {e}", worker=worker,
                          frame=frame) from None
    return {"first": first, "last": last, "seconds": time.monotonic() - start, "worker": worker}


class Progress:
    """Frames done, frames a second and time left, on stderr."""

    def __init__(self, total, quiet):
        self.total, self.done, self.quiet = total, 0, quiet
        self.start = time.monotonic()
        self.tty = sys.stderr.isatty()

    def update(self, done):
        if done == self.done:
            return
        self.done = done
        if self.quiet:
            return
        elapsed = time.monotonic() - self.start
        fps = self.done / elapsed if elapsed > 0 else 0.0
        left = (self.total - self.done) / fps if fps > 0 else float("nan")
        line = (f"fxhost farm: {self.done}/{self.total} frames, {fps:.2f} frames/s, "
                f"{_duration(left)} left")
        sys.stderr.write(("\r\033[K" + line) if self.tty else line + "\n")
        sys.stderr.flush()

    def note(self, line):
        if self.tty and not self.quiet:
            sys.stderr.write("\r\033[K")
        sys.stderr.write(f"fxhost farm: {line}\n")
        sys.stderr.flush()

    def finish(self):
        if self.tty and not self.quiet and self.done:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _duration(seconds):
    if not math.isfinite(seconds):
        return "?"
    s = int(round(seconds))
    return f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}" if s >= 3600 else f"{s // 60}:{s % 60:02d}"


def local_cluster(workers, threads):
    import dask
    from distributed import LocalCluster
    # A worker's death is reported at once, so that the farm retries the
    # chunk itself (and counts it) rather than the scheduler silently.
    dask.config.set({"distributed.scheduler.allowed-failures": 0})
    # The scheduler serves HTTP whatever is asked; a port of its own on the
    # loopback, so that a busy 8787 brings no warning.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0",
                        memory_limit=0, silence_logs=50)


def farm(args):
    plan, frames, outputs = make_plan(args)
    cores = len(os.sched_getaffinity(0))
    todo = frames
    skipped = 0
    if args.resume:
        with concurrent.futures.ThreadPoolExecutor(max(1, cores)) as pool:
            done = list(pool.map(lambda f: complete(outputs[f]), frames))
        todo = [f for f, d in zip(frames, done) if not d]
        skipped = len(frames) - len(todo)
    progress = Progress(len(todo), args.quiet)
    if skipped:
        progress.note(f"{skipped} of {len(frames)} frames already complete; skipped")
    if not todo:
        progress.note(f"nothing to render: 0 frames rendered, 0 retried, 0 failed, "
                      f"{skipped} skipped")
        return EXIT_OK

    from distributed import Client, as_completed
    cluster = None
    if args.scheduler:
        client = connect(args.scheduler, args.connect_timeout)
    else:
        workers = args.workers or max(1, cores // max(1, plan.threads))
        cluster = local_cluster(workers, plan.threads)
        client = Client(cluster)
    # Frames a second from here on: the cluster's start is not rendering.
    progress.start = time.monotonic()
    try:
        nworkers = max(1, len(client.scheduler_info().get("workers", {})))
        chunk = args.chunk or max(1, min(16, math.ceil(len(todo) / (3 * nworkers))))
        pieces = runs(todo, chunk)
        attempts = {}
        futures = {}

        def submit(piece, avoid=None):
            kw = {}
            if avoid:
                others = [w for w in client.scheduler_info()["workers"] if w != avoid]
                if others:
                    kw = {"workers": others, "allow_other_workers": True}
            fut = client.submit(render_chunk, plan, piece[0], piece[1], pure=False,
                                key=f"fxhost-{piece[0]}-{piece[1]}-{attempts.get(piece, 0)}",
                                **kw)
            futures[fut] = piece
            return fut

        # Frames count as rendered when their worker says they are written;
        # a chunk that fails after some of its frames keeps those.
        written = set()
        announced = collections.deque()  # filled on the client's own thread
        client.subscribe_topic(plan.topic, lambda event: announced.append(event[1]))

        def hear(wait):
            if not announced:
                time.sleep(wait)
            while announced:
                written.add(announced.popleft())
            progress.update(len(written))

        pending = as_completed([submit(p) for p in pieces])
        retried, failed, usage = 0, {}, None
        try:
            usage, retried = collect(pending, futures, failed, written, hear, submit, attempts,
                                     args, progress)
        except KeyboardInterrupt:
            stop_workers(client, plan, futures, progress)
            hear(0)
            progress.finish()
            raise
        hear(0)
        if usage is not None:
            for f in list(futures):
                f.cancel()
            progress.finish()
            raise UsageError(str(usage))
        progress.finish()
        elapsed = time.monotonic() - progress.start
        # The frame a chunk failed at, and the frames after it in the chunk,
        # which were never tried; a chunk whose worker died failed at its
        # first frame not written, the one it was rendering.
        lost_failed, not_tried = [], []
        for (a, b), at in failed.items():
            unwritten = [f for f in range(a, b + 1) if f not in written]
            if not unwritten:
                continue
            at = at if at in unwritten else unwritten[0]
            lost_failed.append(at)
            not_tried.extend(f for f in unwritten if f != at)
        lost_failed.sort()
        not_tried.sort()
        rendered = len(written)
        rate = rendered / elapsed if elapsed > 0 else 0.0
        progress.note(f"{rendered} frames rendered, {retried} chunks retried, "
                      f"{len(lost_failed)} frames failed, {len(not_tried)} frames not tried, "
                      f"{skipped} skipped, in {elapsed:.1f} s ({rate:.2f} frames/s)")
        if lost_failed:
            progress.note("failed frames: " + _ranges(lost_failed))
        if not_tried:
            progress.note("not tried, after a failed frame in their chunk: " +
                          _ranges(not_tried))
        return EXIT_FAILED if lost_failed or not_tried else EXIT_OK
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
            # A worker killed while writing leaves its temporary file; the
            # local workers are gone now, so theirs can all go. (On another
            # machine's cluster the processes are not this machine's to tell.)
            import fxhost
            for folder_target in {os.path.dirname(o): o for o in outputs.values()}.values():
                try:
                    fxhost._fxhost._remove_stale_temporaries(folder_target)
                except (OSError, ValueError):
                    pass


def _ranges(frames):
    return ", ".join(f"{a}-{b}" if b > a else str(a) for a, b in runs(frames, len(frames)))


def collect(pending, futures, failed, written, hear, submit, attempts, args, progress):
    """Takes the chunks' results as they come, retrying failed chunks; returns
    the usage error that stopped the farm (or None) and the retries made."""
    retried, usage = 0, None
    while not pending.is_empty() and usage is None:
            hear(0.05)
            for fut in pending.next_batch(block=False):
                piece = futures.pop(fut)
                try:
                    fut.result()
                    written.update(range(piece[0], piece[1] + 1))
                    continue
                except ChunkFailed as e:
                    error, avoid = e, e.worker
                    if e.usage:
                        usage = e
                        break
                except Exception as e:  # a killed worker, a lost connection
                    error, avoid = e, None
                attempts[piece] = attempts.get(piece, 0) + 1
                if attempts[piece] <= args.retries:
                    retried += 1
                    progress.note(f"frames {piece[0]}-{piece[1]}: {_reason(error)}; retrying "
                                  f"({attempts[piece]} of {args.retries})")
                    pending.add(submit(piece, avoid))
                else:
                    failed[piece] = getattr(error, "frame", None)
                    progress.note(f"frames {piece[0]}-{piece[1]} failed: {_reason(error)}")
    return usage, retried


def connect(address, timeout):
    """A client of the scheduler at `address`; a malformed address is a usage
    error, one that does not answer a failure, each said in one line."""
    from distributed import Client
    try:
        return Client(address, timeout=timeout)
    except (ValueError, TypeError) as e:
        raise UsageError(f"--scheduler {address!r}: {e}") from None
    except (OSError, TimeoutError) as e:
        raise FarmFailed(f"--scheduler {address!r}: cannot connect within {timeout:g} s "
                         f"({_reason(e)})") from None


def stop_workers(client, plan, futures, progress):
    """After an interrupt: no chunk starts, and every running chunk stops
    before its next frame; waits for them, so that no worker is still writing
    when the farm exits. A second interrupt leaves at once."""
    from distributed import Event, wait
    progress.note("interrupted: stopping the workers after the frames they are writing")
    Event(plan.topic + "-stop", client=client).set()
    running = list(futures)
    client.cancel(running)
    try:
        wait(running, timeout=600)
    except Exception:  # a lost connection: nothing more can be told to stop
        pass


def _reason(error):
    text = str(error) or type(error).__name__
    return text if isinstance(error, ChunkFailed) else f"{type(error).__name__}: {text}"


def parser():
    p = argparse.ArgumentParser(
        prog="python3 -m fxhost.farm",
        description="Render a job file's frames on a Dask cluster: this machine's cores by "
        "default, or any cluster by its scheduler's address. Workers render chunks of "
        "consecutive frames as `fxhost render --job JOB` renders them, writing to the job's "
        "output pattern, each frame complete or not at all, the same bytes as a one-machine "
        "render.",
        epilog="A cluster of several machines: start `dask-scheduler` on one (it listens on "
        "tcp://HOST:8786) and `dask-worker tcp://HOST:8786 --nthreads 1 --nworkers N` on each "
        "machine (N about cores / --threads), with this package installed and the job's files "
        "at the same paths everywhere; then pass --scheduler tcp://HOST:8786. Exit status: 0 all frames "
        "rendered, 1 some failed, 2 usage error, 130 interrupted.")
    p.add_argument("job", help="the job file (JSON), as for fxhost render --job")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a Dask scheduler, e.g. tcp://host:8786 (default: a cluster of worker "
                   "processes on this machine)")
    p.add_argument("--chunk", type=int, metavar="N",
                   help="frames per chunk (default: about a third of the frames per worker, "
                   "at most 16)")
    p.add_argument("--retries", type=int, default=2, metavar="K",
                   help="times a failed chunk is rendered again (default 2)")
    p.add_argument("--resume", action="store_true",
                   help="skip frames whose output file exists and reads back complete")
    p.add_argument("--frames", metavar="A-B", help="the frames to render instead of the job's")
    p.add_argument("-o", "--output", help="the output pattern instead of the job's")
    p.add_argument("-i", "--input", help="the input instead of the job's")
    p.add_argument("--workers", type=int, metavar="N",
                   help="worker processes of the local cluster (default: cores / --threads)")
    p.add_argument("--threads", type=int, default=1, metavar="T",
                   help="threads of each frame's render (default 1: one frame per core)")
    p.add_argument("--connect-timeout", type=float, default=30.0, metavar="S",
                   help="seconds to wait for the scheduler (default 30)")
    p.add_argument("--allow-job-modules", action="store_true",
                   help="let the job file name a module file (every worker runs that file's "
                   "code); without it a job file names plug-ins by name only")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress, only the summary")
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    for name in ("chunk", "workers", "threads"):
        value = getattr(args, name)
        if value is not None and value < (0 if name == "threads" else 1):
            print(f"fxhost: --{name} {value}: expected a whole number from "
                  f"{0 if name == 'threads' else 1}", file=sys.stderr)
            return EXIT_USAGE
    if args.retries < 0:
        print(f"fxhost: --retries {args.retries}: expected a whole number from 0",
              file=sys.stderr)
        return EXIT_USAGE
    try:
        return farm(args)
    except UsageError as e:
        print(f"fxhost: {e}", file=sys.stderr)
        return EXIT_USAGE
    except FarmFailed as e:
        print(f"fxhost: {e}", file=sys.stderr)
        return EXIT_FAILED
    except OSError as e:
        print(f"fxhost: {e}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print("fxhost: interrupted; no worker is writing, and the frames written are complete "
              "(--resume goes on)", file=sys.stderr)
        return EXIT_INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
