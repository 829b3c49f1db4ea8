"""A case computed as a batch of program runs: `run` and its pieces.

    dataset = irradsim.run("case.toml")            # or a dict of the keys

The case is checked whole before anything runs (CaseError); the spectral
table is read once; the times become sun positions and runs (`plan`); the
runs go to a pool of local worker processes (`runner`); their reports
become one dataset (`dataset`).
"""

import os
import resource
import sys
import time
from dataclasses import dataclass, field

from .case import CaseError, load_case
from .checks import InputsRefused, check_batch
from .dataset import assemble
from .plan import make_plan
from .runner import ProgramError, RunTask, find_program, run_local
from .spectral_table import TableError, read_table
from .times import case_times


class BatchError(Exception):
    """The batch cannot start: the case, the table or the program."""


@dataclass
class BatchStats:
    """What a batch did and what it cost (seconds)."""
    times: int = 0
    daylight: int = 0
    records: int = 0
    runs: int = 0
    failed_runs: int = 0
    failed_times: int = 0
    reused_runs: int = 0
    failures: list = field(default_factory=list)   # (run index, text)
    planning_seconds: float = 0.0     # case, table, sun positions, files
    program_seconds: float = 0.0      # the program's runs, summed
    program_cpu_seconds: float = 0.0  # their processor time, summed
    batch_cpu_seconds: float = 0.0    # processor time of this process and
    #                                   the local workers, the program's not
    run_overhead_seconds: float = 0.0  # directories, copies, reports, summed
    running_seconds: float = 0.0      # wall time of the runs
    assembly_seconds: float = 0.0     # the dataset
    wall_seconds: float = 0.0


def prepare(case, binary=None, beside=None, local=True, force=False):
    """(case, table, plan, program) of a case, checked; BatchError when the
    case, its table or the program cannot be used, or when the table or
    the parameter files would give wrong results (unless `force`).  For
    runs elsewhere (`local` false) the program is looked for where they
    run, not here."""
    try:
        case = load_case(case)
        table = read_table(case.table)
        records = case.records if case.records is not None else table.records
        times, atmosphere = case_times(case)
        plan = make_plan(case, times, atmosphere, records)
        check_batch(table, plan.runs, force=force)
        program = find_program(binary, beside) if plan.runs and local \
            else binary
    except (CaseError, TableError, ProgramError, InputsRefused) as e:
        raise BatchError(str(e)) from None
    return case, table, plan, program


def run(case, jobs=None, binary=None, keep=None, resume=None, progress=None,
        stats=None, beside=None, engine=None, scheduler=None, force=False):
    """Compute a case and return its dataset (an xarray.Dataset).

    case: a path to a case file or a dict of the same keys.
    jobs: runs at once (default: the machine's cores).
    binary: the irradsim to run (default: beside `beside`, then PATH).
    keep: a directory that keeps every run's directory; resume: one whose
    completed runs are taken instead of being run again (and kept there).
    progress: True for a progress bar on stderr (default: when stderr is a
    terminal). stats: a BatchStats filled in.
    scheduler: the address of a Dask scheduler (for example
    "tcp://10.0.0.5:8786") whose workers run the runs instead of the local
    pool; binary is then the program's path on the workers (default: their
    PATH).  engine: a callable(tasks, program, table, on_done) that runs the
    tasks instead (the cluster's engine is one).
    force: run even when the table or the parameter files would give
    wrong results (their findings are then shown as warnings on stderr).

    Raises BatchError before anything runs when the case cannot be used,
    or when the cluster cannot run the batch.
    A run that fails leaves NaN and its failure text in the dataset.
    """
    begun = time.perf_counter()
    cpu_begun = _cpu()
    stats = stats if stats is not None else BatchStats()
    if scheduler is not None:
        if keep or resume:
            raise BatchError("--keep and --resume keep run directories on "
                             "this machine; they cannot be used with a "
                             "scheduler, whose workers share no files")
        from .cluster import DaskEngine
        engine = DaskEngine(scheduler, binary)
    case, table, plan, program = prepare(case, binary, beside,
                                         local=engine is None, force=force)
    keep_dir = resume or keep
    if keep_dir is not None:
        try:
            os.makedirs(keep_dir, exist_ok=True)
        except OSError as e:
            raise BatchError("%s: cannot make the directory for the runs: %s"
                             % (keep_dir, e.strerror or e)) from None
        keep_dir = os.path.abspath(keep_dir)
    stats.times = len(plan.times)
    stats.daylight = int(plan.daylight.sum())
    stats.records = plan.records
    stats.runs = len(plan.runs)
    stats.planning_seconds = time.perf_counter() - begun

    tasks = [RunTask(r.index, r.parameter_file, keep_dir,
                     len(r.time_indices) * max(plan.records, 0))
             for r in plan.runs]
    outcomes = {}
    bar = _progress_bar(len(tasks), progress)

    def on_done(outcome):
        outcomes[outcome.key] = outcome
        stats.program_seconds += outcome.program_seconds
        stats.program_cpu_seconds += outcome.program_cpu_seconds
        stats.run_overhead_seconds += outcome.own_seconds
        stats.reused_runs += outcome.reused
        if bar is not None:
            bar.update(1)

    running = time.perf_counter()
    try:
        if engine is None:
            run_local(tasks, program, (table.data, table.sha256),
                      jobs or os.cpu_count() or 1, on_done)
        elif tasks:
            try:
                engine(tasks, program, (table.data, table.sha256), on_done)
            except Exception as e:
                if type(e).__name__ == "SchedulerError":
                    raise BatchError(str(e)) from None
                raise
    finally:
        if bar is not None:
            bar.close()

    assembling = time.perf_counter()
    stats.running_seconds = assembling - running
    dataset = assemble(case, table, plan, outcomes,
                       engine="local" if engine is None else
                       getattr(engine, "name", "custom"))
    for r in plan.runs:
        failure = outcomes[r.index].failure
        if failure is not None:
            stats.failed_runs += 1
            stats.failed_times += len(r.time_indices)
            stats.failures.append((r.index, failure))
    stats.assembly_seconds = time.perf_counter() - assembling
    stats.wall_seconds = time.perf_counter() - begun
    stats.batch_cpu_seconds = _cpu() - cpu_begun - stats.program_cpu_seconds
    return dataset


def _cpu():
    """Processor seconds of this process and of its waited-for children
    (the local workers, once the pool has ended, with their programs)."""
    total = 0.0
    for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
        usage = resource.getrusage(who)
        total += usage.ru_utime + usage.ru_stime
    return total


def _progress_bar(total, progress):
    if progress is None:
        progress = sys.stderr.isatty()
    if not progress or total == 0:
        return None
    from tqdm import tqdm
    return tqdm(total=total, unit="run", file=sys.stderr, leave=False,
                desc="irradsim runs")
