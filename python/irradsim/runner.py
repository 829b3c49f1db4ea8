"""Running the program: one run in a directory of its own, and a local pool.

A run gets a fresh directory holding its parameter file and its own copy of
the spectral table (a copy, never a link: the program opens its files for
exclusive use, so two runs cannot share one), runs the program there with
standard input from /dev/null and the program's directory first on PATH
(where it finds its message catalogue), and reads the report into arrays.

A run kept for later (`keep`) gets a directory named after the bytes of its
inputs; a file `run-status` written last (through a rename) marks it
complete with the program's exit status and standard output, so that a
later batch with `resume` takes its report instead of running it again.
"""

import gc
import hashlib
import itertools
import json
import mmap
import multiprocessing
import os
import queue
import resource
import shutil
import signal
import subprocess
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass


from .plan import PARAMETER_FILE, REPORT_FILE, TABLE_FILE
from .report import LayoutError
from .report_arrays import read_report_arrays, read_reports_arrays

STATUS_FILE = "run-status"
FAILED = 4                      # the program's exit status after a failure


class ProgramError(Exception):
    """The program cannot be found or started."""


@dataclass
class RunTask:
    """What a worker needs for one run besides the table."""
    key: int                    # the run's index in the plan
    parameter_file: bytes
    keep_dir: str | None = None
    lines: int = 0              # spectral lines the run writes (its weight)


@dataclass
class RunOutcome:
    """A run's result: its values, or its failure (`failure` not None)."""
    key: int
    status: int
    failure: str | None
    report: object = None       # ReportArrays when the run succeeded
    program_seconds: float = 0.0
    program_cpu_seconds: float = 0.0   # the program's processor time
    own_seconds: float = 0.0    # this module's work around the program
    reused: bool = False


SHARED_MEMORY = "/dev/shm"
SHARED_MEMORY_NEEDED = 1 << 30  # bytes free before run directories go there

_scratch = []


def scratch_root():
    """Where fresh run directories go: $TMPDIR when set; else the
    memory-backed /dev/shm when it is a writable directory with at least
    1 GiB free (a run's files are scratch, and a disk's journal makes
    thousands of small runs pay for every file twice); else the system's
    temporary directory."""
    if not _scratch:
        root = None
        if not os.environ.get("TMPDIR") and os.path.isdir(SHARED_MEMORY) \
                and os.access(SHARED_MEMORY, os.W_OK | os.X_OK):
            try:
                fs = os.statvfs(SHARED_MEMORY)
                if fs.f_bavail * fs.f_frsize >= SHARED_MEMORY_NEEDED:
                    root = SHARED_MEMORY
            except OSError:
                pass
        _scratch.append(root or tempfile.gettempdir())
    return _scratch[0]


def find_program(binary=None, beside=None):
    """The path of the `irradsim` to run: `binary` when given, else the one
    in the directory `beside`, else the first on PATH.  ProgramError names
    what was tried."""
    if binary:
        path = shutil.which(binary) if os.sep not in binary else binary
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
        raise ProgramError("the program %s is not an executable file" % binary)
    if beside:
        path = os.path.join(beside, "irradsim")
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    path = shutil.which("irradsim")
    if path:
        return os.path.abspath(path)
    raise ProgramError("cannot find the program irradsim beside this command "
                       "or on PATH; build it (cmake --build build) and give "
                       "--binary build/irradsim, or install it")


def failure_text(stdout):
    """The failure report of the program's standard output, unfolded into
    one line: the closing pause removed, the continuation lines joined."""
    text = stdout.decode("ascii", "replace")
    text = text.split("\nProgram completed", 1)[0]
    return text.replace("\r\n", "").strip()


def run_key(parameter_file, table_sha256):
    """The name of a kept run's directory: a digest of its inputs."""
    digest = hashlib.sha256(table_sha256.encode() + b"\0" + parameter_file)
    return "run-" + digest.hexdigest()[:20]


def perform_run(task, program, table, read=True):
    """Run the program for one RunTask with the table's bytes; a RunOutcome.

    `table` is (bytes, sha256).  Never raises for what the program does: a
    failure of the program, or a report that does not follow its layout,
    is a failed outcome.  With `read` false a successful outcome holds the
    report's bytes, for read_outcomes."""
    begun = time.perf_counter()
    table_bytes, table_sha256 = table
    if task.keep_dir is not None:
        directory = os.path.join(task.keep_dir, run_key(task.parameter_file,
                                                        table_sha256))
        reused = _reuse(task, directory, begun, read)
        if reused is not None:
            return reused
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
    else:
        directory = tempfile.mkdtemp(prefix="irradsim-run-",
                                     dir=scratch_root())
    try:
        with open(os.path.join(directory, PARAMETER_FILE), "wb") as f:
            f.write(task.parameter_file)
        with open(os.path.join(directory, TABLE_FILE), "wb") as f:
            f.write(table_bytes)
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(program) + os.pathsep + \
            env.get("PATH", "")
        started = time.perf_counter()
        before = _children_cpu()
        done = subprocess.run([program], cwd=directory,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env)
        program_seconds = time.perf_counter() - started
        program_cpu = _children_cpu() - before
        outcome = _outcome(task.key, done.returncode, done.stdout, directory,
                           read)
        if task.keep_dir is not None:
            _write_status(directory, done.returncode, done.stdout)
    finally:
        if task.keep_dir is None:
            shutil.rmtree(directory, ignore_errors=True)
    outcome.program_seconds = program_seconds
    outcome.program_cpu_seconds = program_cpu
    outcome.own_seconds = time.perf_counter() - begun - program_seconds
    return outcome


def _children_cpu():
    """Processor seconds of this process's waited-for children so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def _outcome(key, status, stdout, directory, read=True):
    if status != 0:
        if status == FAILED:
            why = failure_text(stdout) or "the program failed (exit status 4)"
        elif status < 0:
            why = "the program was ended by signal %d" % -status
        else:
            why = "the program ended with exit status %d: %s" % (
                status, failure_text(stdout))
        return RunOutcome(key, status, why)
    try:
        path = os.path.join(directory, REPORT_FILE)
        if not read and os.path.getsize(path) <= READ_TOGETHER_BYTES:
            with open(path, "rb") as f:
                return RunOutcome(key, status, None, f.read())
        arrays = _read_report(path)
    except OSError as e:
        return RunOutcome(key, status, "cannot read the report: %s"
                          % (e.strerror or e))
    except LayoutError as e:
        return RunOutcome(key, status, "the report does not follow its "
                          "layout: %s" % e)
    return RunOutcome(key, status, None, arrays)


def _read_report(path):
    """The report's arrays, read through a map of the file (its pages,
    in memory already, are not copied into a string first)."""
    with open(path, "rb") as f:
        try:
            data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:                  # an empty file cannot be mapped
            return read_report_arrays(f.read())
    try:
        return read_report_arrays(data)
    finally:
        try:
            data.close()
        except BufferError:                 # a view still held: left to GC
            pass


def _write_status(directory, status, stdout):
    path = os.path.join(directory, STATUS_FILE)
    with open(path + ".part", "w") as f:
        json.dump({"status": status, "stdout": stdout.decode("latin-1")}, f)
    os.replace(path + ".part", path)


def _reuse(task, directory, begun, read=True):
    """The outcome of a completed kept run in `directory`, or None."""
    try:
        with open(os.path.join(directory, STATUS_FILE)) as f:
            status = json.load(f)
        with open(os.path.join(directory, PARAMETER_FILE), "rb") as f:
            if f.read() != task.parameter_file:
                return None
    except (OSError, ValueError):
        return None
    outcome = _outcome(task.key, int(status["status"]),
                       status["stdout"].encode("latin-1"), directory, read)
    outcome.reused = True
    outcome.own_seconds = time.perf_counter() - begun
    return outcome


# ---------------------------------------------------------------------------
# The local pool: worker processes that each hold the table once.

_worker_state = {}


def _init_worker(program, table):
    # Ctrl-C reaches the whole process group: the batch's process handles
    # it; a worker lets its current run end (the program is interrupted
    # too) and is then shut down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _worker_state["program"] = program
    _worker_state["table"] = table


def _work(tasks):
    return read_outcomes([perform_run(task, _worker_state["program"],
                                      _worker_state["table"], read=False)
                          for task in tasks])


def read_outcomes(outcomes):
    """The outcomes of perform_run(..., read=False) with their reports read,
    all of them together (read_reports_arrays); the time it takes is shared
    among them as their own.  (A report above READ_TOGETHER_BYTES was read
    at once, through a map of its file, rather than held as bytes: read
    alone, its lines are already many.)"""
    begun = time.perf_counter()
    done = [o for o in outcomes
            if o.failure is None and isinstance(o.report, bytes)]
    for outcome, arrays in zip(done, read_reports_arrays(
            [o.report for o in done])):
        if isinstance(arrays, LayoutError):
            outcome.failure = ("the report does not follow its layout: %s"
                               % arrays)
            outcome.report = None
        else:
            outcome.report = arrays
    if done:
        share = (time.perf_counter() - begun) / len(done)
        for outcome in done:
            outcome.own_seconds += share
    return outcomes


LOCAL_TASK_LINES = 20_000   # spectral lines a local task aims at
READ_TOGETHER_BYTES = 4 << 20   # reports up to this size are read together
TASKS_PER_WORKER = 4        # at least, for the load to spread evenly


def group_runs(tasks, workers, task_lines=LOCAL_TASK_LINES):
    """The runs in groups of consecutive runs, one group a task of a pool.

    Handing a task to a worker and its result back costs a fraction of a
    millisecond on either side, as much as a short run: groups of about
    `task_lines` spectral lines keep that small beside the program's work,
    and at least TASKS_PER_WORKER groups per worker keep every worker busy
    to the end.  Each run keeps its own key inside its group."""
    total = sum(max(task.lines, 1) for task in tasks)
    target = max(1, min(task_lines,
                        total // max(1, workers * TASKS_PER_WORKER)))
    groups, group, weight = [], [], 0
    for task in tasks:
        group.append(task)
        weight += max(task.lines, 1)
        if weight >= target:
            groups.append(group)
            group, weight = [], 0
    if group:
        groups.append(group)
    return groups


def run_local(tasks, program, table, jobs, on_done):
    """Run every RunTask on up to `jobs` local worker processes, calling
    `on_done(outcome)` in the calling process as each run ends.

    The workers are forked from this process with its objects frozen out
    of the garbage collector's reach: otherwise each worker's collector
    would touch, and so copy page by page, every object this process holds
    (its libraries and the plan).  A bounded window of runs is in flight at
    a time, so that memory stays flat; each run's end is handed over
    through a queue, at a constant cost."""
    tasks = list(tasks)
    if not tasks:
        return
    jobs = max(1, min(jobs, len(tasks)))
    context = multiprocessing.get_context("fork")
    ended = queue.SimpleQueue()
    in_flight = set()
    gc.freeze()
    with ProcessPoolExecutor(max_workers=jobs, mp_context=context,
                             initializer=_init_worker,
                             initargs=(program, table)) as pool:
        waiting = iter(group_runs(tasks, jobs))
        try:
            for group in itertools.islice(waiting, 4 * jobs):
                _submit(pool, group, in_flight, ended)
            while in_flight:
                future = ended.get()
                in_flight.discard(future)
                for outcome in future.result():
                    on_done(outcome)
                for group in itertools.islice(waiting, 1):
                    _submit(pool, group, in_flight, ended)
        except BaseException:
            for future in in_flight:
                future.cancel()
            raise
        finally:
            gc.unfreeze()


def _submit(pool, group, in_flight, ended):
    future = pool.submit(_work, group)
    in_flight.add(future)
    future.add_done_callback(ended.put)
