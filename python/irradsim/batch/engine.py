"""Running a batch's runs on the core, on threads of this process.

A run is the core's run of its parameter file on the spectral table read
once (`core`); no process is started and no file is written for it.  The
core releases the interpreter's lock while it computes, so a pool of
threads keeps every core busy.

A run kept for later (`keep`) also gets a directory named after the bytes
of its inputs, holding its parameter file, the spectral table (a link to
one copy in the keep directory) and its report, as the program would write
them in that directory: running the program there gives the same report.
A file `run-status` written last (through a rename) marks it complete with
its exit status and failure report, the table's digest and the core's
build (`core.build_id`), so that a later batch with `resume` takes its
report instead of computing it again: only a run that succeeded, of the
same parameter file, table and core build (a failed one is computed
again).
"""

import hashlib
import itertools
import json
import os
import queue
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np

import irradsim.core as core
from irradsim.files import OutputError, write_whole
from irradsim.formats.report import LayoutError, layout as report_layout
from irradsim.formats.units import BY_CASE_NAME
from irradsim.formats.report_arrays import read_report_arrays

STATUS_FILE = "run-status"


class RunTable:
    """The spectral table of a batch's runs: its bytes, their digest, and
    the core's reading of them (for up to `records` records)."""

    def __init__(self, data, sha256, records):
        self.data = data
        self.sha256 = sha256
        self.core = core.Table(data, records)

    def kept_copy(self, keep_dir):
        """The one copy of the table in `keep_dir`, which kept runs link
        to; written once (whole, through a rename)."""
        path = os.path.join(keep_dir, "table-%s.txt" % self.sha256[:16])
        if not os.path.exists(path):
            write_whole(path, lambda f: f.write(self.data), binary=True)
        return path


@dataclass
class RunTask:
    """One run of a batch."""
    key: int                    # the run's index in the plan
    parameter_file: bytes
    positions: int
    records: int
    keep_dir: str | None = None
    # where the core writes the run's lines in place of giving them back
    # (core.run_many's target), for a run of this process not kept only
    into: tuple | None = None

    @property
    def lines(self):
        """The spectral lines the run computes (its weight)."""
        return self.positions * max(self.records, 0)


@dataclass
class RunOutcome:
    """A run's result: its values (`lines`, `positions` as in
    core.RunValues), or its failure (`failure` not None)."""
    key: int
    status: int
    failure: str | None
    lines: np.ndarray | None = None
    positions: np.ndarray | None = None
    seconds: float = 0.0        # wall time of the run, its files included
    reused: bool = False
    core_version: str | None = None     # of the core that computed it
    # as the core found them (RunValues): whether it looked at the run's
    # wavelengths, the first off, and whether it wrote the lines into the
    # task's target (`lines` None then)
    wavelengths_checked: bool = False
    wavelength_off: tuple | None = None
    written: bool = False


def run_key(parameter_file, table_sha256):
    """The name of a kept run's directory: a digest of its inputs and of
    the core's build."""
    digest = hashlib.sha256(core.build_id().encode() + b"\0"
                            + table_sha256.encode() + b"\0" + parameter_file)
    return "run-" + digest.hexdigest()[:20]


def perform_run(task, table, catalogue=None):
    """One RunTask on a core.Table; a RunOutcome.  Never raises for what
    the run does: a failure is a failed outcome.  A kept run's files are
    written here; OSError when they cannot be."""
    begun = time.perf_counter()
    directory = None
    if task.keep_dir is not None:
        directory = os.path.join(task.keep_dir,
                                 run_key(task.parameter_file, table.sha256))
        reused = _reuse(task, table, directory)
        if reused is not None:
            reused.seconds = time.perf_counter() - begun
            return reused
    values = core.run(task.parameter_file, table.core, task.positions,
                      task.records, report=directory is not None,
                      catalogue=catalogue)
    if directory is not None:
        _keep(task, table, directory, values)
    return _outcome(task, values, time.perf_counter() - begun)


def _outcome(task, values, seconds):
    """The RunOutcome of a task from the core's RunValues."""
    outcome = RunOutcome(task.key, values.status, values.failure,
                         seconds=seconds, core_version=core.load().__version__,
                         wavelengths_checked=values.wavelengths_checked,
                         wavelength_off=values.wavelength_off,
                         written=values.written)
    if values.failure is None:
        outcome.lines, outcome.positions = values.lines, values.positions
    return outcome


def _keep(task, table, directory, values):
    """The kept run's files: its parameter file, the table, its report
    (what the program writes, up to its failure), then its status;
    OutputError when they cannot be written."""
    try:
        _write_kept(task, table, directory, values)
    except OSError as e:
        raise OutputError("%s: cannot write: %s"
                          % (directory, e.strerror or e)) from None


def _write_kept(task, table, directory, values):
    os.makedirs(directory, exist_ok=True)
    write_whole(os.path.join(directory, core.load().PARAMETER_FILE),
                lambda f: f.write(task.parameter_file), binary=True)
    table_path = os.path.join(directory, core.load().TABLE_FILE)
    if not os.path.exists(table_path):
        try:
            os.link(table.kept_copy(task.keep_dir), table_path)
        except OSError:
            write_whole(table_path, lambda f: f.write(table.data),
                        binary=True)
    write_whole(os.path.join(directory, core.load().REPORT_FILE),
                lambda f: f.write(values.report), binary=True)
    status = {"status": values.status,
              "failure": values.failure if values.failure else "",
              "table_sha256": table.sha256,
              "core": core.build_id()}
    write_whole(os.path.join(directory, STATUS_FILE),
                lambda f: json.dump(status, f), binary=False,
                encoding="utf-8")


def _reuse(task, table, directory):
    """The outcome of a run kept in `directory` that succeeded with the
    same parameter file, table and core, or None."""
    try:
        with open(os.path.join(directory, STATUS_FILE)) as f:
            status = json.load(f)
        if int(status["status"]) != 0 or \
                status.get("table_sha256") != table.sha256 or \
                status.get("core") != core.build_id():
            return None
        with open(os.path.join(directory, core.load().PARAMETER_FILE),
                  "rb") as f:
            if f.read() != task.parameter_file:
                return None
        with open(os.path.join(directory, core.load().REPORT_FILE),
                  "rb") as f:
            arrays = read_report_arrays(f.read())
    except (OSError, ValueError, KeyError, TypeError, LayoutError):
        return None
    if arrays.positions.shape[0] != task.positions or \
            arrays.values.shape[1] != task.records:
        return None
    lines = np.full(arrays.values.shape[:2] + (4,), np.nan)
    lines[:, :, :arrays.values.shape[2]] = arrays.values
    return RunOutcome(task.key, 0, None, lines, arrays.positions,
                      reused=True)


LOCAL_TASK_LINES = 20_000   # spectral lines a task of the pool aims at
TASKS_PER_WORKER = 4        # at least, for the load to spread evenly


def group_runs(tasks, workers, task_lines=LOCAL_TASK_LINES):
    """The runs in groups of consecutive runs, one group a task of a pool.

    Handing a task over costs some microseconds on either side, as much as
    a short run: groups of about `task_lines` spectral lines keep that
    small beside the runs' work, and at least TASKS_PER_WORKER groups per
    worker keep every worker busy to the end.  Each run keeps its own key
    inside its group."""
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


def perform_runs(tasks, table, catalogue=None, wavelengths=None):
    """A group of RunTasks, one after the other: their RunOutcomes.  Runs
    kept for later go one by one (their files); the others in one call to
    the core, which with `wavelengths` (`printed_wavelengths`) finds too
    whether each run's are the table's, as `checked` asks, and writes the
    lines of a task with a target (`into`) there."""
    if any(task.keep_dir is not None for task in tasks):
        return [perform_run(task, table, catalogue) for task in tasks]
    records = {task.records for task in tasks}
    if len(records) > 1:
        return [outcome for task in tasks
                for outcome in perform_runs([task], table, catalogue,
                                            wavelengths)]
    begun = time.perf_counter()
    values, tolerance = (None, 0.0) if wavelengths is None else \
        (wavelengths[0][0], _tolerance(wavelengths[1]))
    results = core.run_many([task.parameter_file for task in tasks],
                            table.core, [task.positions for task in tasks],
                            records.pop(), catalogue=catalogue,
                            wavelengths=values, tolerance=tolerance,
                            targets=_targets(tasks))
    seconds = (time.perf_counter() - begun) / max(len(tasks), 1)
    return [_outcome(task, values, seconds)
            for task, values in zip(tasks, results)]


def _targets(tasks):
    """The tasks' targets for the core, or None when none has one."""
    if all(task.into is None for task in tasks):
        return None
    return [task.into for task in tasks]


def run_local(tasks, table, jobs, on_done, wavelengths=None, opening=None):
    """Run every RunTask on up to `jobs` threads, calling `on_done(outcome)`
    in the calling thread as each run ends (`wavelengths`: as for
    perform_runs).  A bounded window of groups is in flight at a time, so
    that memory stays flat; `opening(group)`, when given, is called in the
    calling thread before a group is handed over (to give its tasks their
    targets)."""
    tasks = list(tasks)
    if not tasks:
        return
    jobs = max(1, min(jobs, len(tasks)))
    catalogue = core.catalogue_path()
    ended = queue.SimpleQueue()
    in_flight = set()
    with ThreadPoolExecutor(max_workers=jobs,
                            thread_name_prefix="irradsim-run") as pool:
        waiting = iter(group_runs(tasks, jobs))

        def submit(group):
            if opening is not None:
                opening(group)
            future = pool.submit(perform_runs, group, table, catalogue,
                                 wavelengths)
            in_flight.add(future)
            future.add_done_callback(ended.put)

        try:
            for group in itertools.islice(waiting, 2 * jobs):
                submit(group)
            while in_flight:
                future = ended.get()
                in_flight.discard(future)
                for outcome in future.result():
                    on_done(outcome)
                for group in itertools.islice(waiting, 1):
                    submit(group)
        except BaseException:
            for future in in_flight:
                future.cancel()
            raise


def checked(outcome, task, wavelengths=None):
    """`outcome` when its values are of the run's shape and, with
    `wavelengths` (the table's, as the first column prints them to within
    half its last decimal: (values, decimals)), of the table's records;
    otherwise a failed outcome that says so (never such data).  Lines the
    core wrote into the task's target are of its shape; their wavelengths
    are as the core found them."""
    if outcome.failure is not None:
        return outcome
    want_lines = (task.positions, task.records, core.load().LINE_FIELDS)
    want_positions = (task.positions, core.load().POSITION_VALUES)
    lines_shape = want_lines if outcome.written else \
        getattr(outcome.lines, "shape", None)
    why = None
    if lines_shape != want_lines or \
            getattr(outcome.positions, "shape", None) != want_positions:
        why = ("the run's values are not of the shape it was asked for (%s "
               "and %s, found %s and %s)" % (
                   want_lines, want_positions, lines_shape,
                   getattr(outcome.positions, "shape", None)))
    elif wavelengths is not None and task.positions:
        values, decimals = wavelengths
        off = outcome.wavelength_off if outcome.wavelengths_checked else \
            _wavelength_off(outcome.lines[:, :, 0], values, decimals)
        if off is not None:
            _, i, value = off
            why = ("the run's wavelengths are not the table's (record %d: "
                   "%r, the table's %r)" % (i + 1, float(value),
                                            float(values[0, i])))
    if why is None:
        return outcome
    return RunOutcome(outcome.key, 1, why, seconds=outcome.seconds,
                      reused=outcome.reused)


def _wavelength_off(printed, values, decimals):
    """As the core's wavelength_off, of lines given back: the first
    (position, record, value) whose printed wavelength does not lie within
    the tolerance of the table's (a printed NaN excepted), or None."""
    tolerance = _tolerance(decimals)
    # at once when no field shows asterisks (the maximum is NaN then)
    if np.abs(printed - values).max(initial=0.0) <= tolerance:
        return None
    off = ~(np.abs(printed - values) <= tolerance)
    off &= ~np.isnan(printed)
    if not off.any():
        return None
    p, i = np.argwhere(off)[0]
    return int(p), int(i), float(printed[p, i])


def _tolerance(decimals):
    """How far a printed wavelength may lie from the table's: half the
    last decimal, and a little more."""
    return 0.5001 * 10.0 ** -decimals


def printed_wavelengths(units, table, records):
    """(the table's wavelengths, the decimals the report's first column
    prints them with) for runs in `units` (a case's) of energy or photons
    per micrometre (whose
    first column is the wavelength); None otherwise, or when the table
    is shorter than the runs (they fail)."""
    shape = BY_CASE_NAME[units].shape
    template = getattr(report_layout(), shape).template
    first = next(p for p in template.pieces if hasattr(p, "decimals"))
    if first.name != "WL" or table.records < records:
        return None
    return (table.wavelengths[:records].astype(np.float64)[None, :],
            first.decimals)
