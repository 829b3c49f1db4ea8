"""A batch prepared: its case checked, its table read, its runs planned
(`prepare`, `prepare_all`), and what it will need (`estimate`).

    prepared = prepare_all("case.toml")            # or a dict of the keys

The case is checked whole before anything runs (CaseError); the spectral
table is read once; the times become sun positions and runs (`plan`; a
fleet's sites on forked processes); the runs and their parameter files
are checked.  `chunked` then computes the batch: on a pool of threads in
this process (`engine`) or on the workers of a Dask cluster (`cluster`),
into one dataset (`dataset`, `output`).  No program is started and no
file is written per run.
"""

import fcntl
import io
import os
import sys
from dataclasses import dataclass, field

import numpy as np

from irradsim.batch import chunks
from irradsim.batch.case import CaseError, load_case, site_cases
from irradsim.checks import InputsRefused, check_batch
from irradsim.core import CoreError, load as load_core
from irradsim.formats.units import BY_CASE_NAME
from irradsim.batch.plan import make_plan
from irradsim.batch.engine import LOCAL_TASK_LINES
from irradsim.batch.forked import forked_map, processes_for
from irradsim.batch.spectral_table import TableError, read_table
from irradsim.batch.times import case_times, read_times


# The file in a keep directory whose lock a batch holds while it runs.
KEEP_LOCK = ".irradsim-batch.lock"


class BatchError(Exception):
    """The batch cannot start: the case, the table or the core."""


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
    planning_seconds: float = 0.0     # case, table, sun positions, checks
    run_seconds: float = 0.0          # the runs' own wall times, summed
    cpu_seconds: float = 0.0          # processor time of this process
    running_seconds: float = 0.0      # wall time of the runs
    assembly_seconds: float = 0.0     # the dataset
    wall_seconds: float = 0.0


def prepare(case, force=False, stream=None, table=None, times=None,
            check_table=True, sites=0):
    """(case, table, plan) of a case, checked; BatchError when the case or
    its table cannot be used, when the table or the runs would give wrong
    results (unless `force`), or when the core is missing here (it writes
    the runs' parameter files).  table, times: the table and `read_times`'s
    result when already read (for the sites of a case, which share them);
    check_table: False when the table was checked for another of them;
    sites: how many sites the case has (0: one, without [sites]), which
    the dataset's chunks depend on."""
    try:
        load_core()
        case = load_case(case)
        table = table if table is not None else read_table(case.table)
        records = case.records if case.records is not None else table.records
        if records > table.records:
            raise CaseError(
                "%s: [spectrum] records = %d: above the %d records the "
                "program reads from the table %s; give at most %d, or leave "
                "it out for every record" % (case.source, records,
                                             table.records, case.table,
                                             table.records))
        times, atmosphere = case_times(case, times)
        plan = make_plan(case, times, atmosphere, records,
                         time_chunk=chunks.layout(sites, len(times),
                                                  records).time_chunk)
        check_batch(table, plan.runs, force=force, source=case.source,
                    stream=stream, check_table=check_table)
    except (CaseError, TableError, CoreError, InputsRefused) as e:
        raise BatchError(str(e)) from None
    return case, table, plan


@dataclass
class Estimate:
    """What a planned batch will do and need, before it computes."""
    times: int
    daylight: int
    runs: int                   # the runs computed (horizontal ones too)
    lines: int                  # spectral lines computed
    output_bytes: int           # the dataset's values, about (NetCDF)
    memory_bytes: int           # the batch's memory at its peak, about
    values: int = 0             # the dataset's spectral values


# The interpreter, the packages and the core, before any work (about).
BASE_MEMORY = 100 << 20


def estimate(case, table, plan, sites=1, jobs=None, whole=False, writers=4):
    """The Estimate of a prepared batch (`prepare`'s case, table, plan)
    of one site of `sites` alike, run on `jobs` threads: written chunk by
    chunk (`run_to`, by `writers` threads), or held whole (`whole`:
    `run`).  Its memory counts this site's share of the interpreter's."""
    units = BY_CASE_NAME[case.units]
    variables = len(units.variables) + (2 if case.horizontal else 0)
    runs = len(plan.runs) * (2 if case.horizontal else 1)
    n_times, records = len(plan.times), plan.records
    daylight = int(plan.daylight.sum())
    lines = daylight * records * (2 if case.horizontal else 1)
    per_time = 16 * 8 * n_times       # the angles, atmosphere, flags
    output = n_times * records * variables * 8 + per_time + records * 16
    if whole:
        # the dataset in memory, and the runs' values held until it is made
        # (four float64 a line)
        memory = output + lines * 4 * 8
    else:
        # the plan and the frame, and the chunks in flight: those that the
        # runs of two tasks a thread write into (a run kept, or of photon
        # energies, holds its lines, four float64 a line, until taken),
        # those waiting to be written, the one in writing and two written
        # whose arrays are kept to be filled again (a share of them here)
        jobs = jobs or os.cpu_count() or 1
        largest = max((len(r.time_indices) for r in plan.runs), default=0)
        in_flight = 2 * jobs * max(LOCAL_TASK_LINES, largest * records)
        shape = chunks.layout(sites if sites > 1 else 0, n_times, records,
                              plan.time_chunk).shape(records)
        chunk = int(np.prod(shape)) * variables * 8
        chunk_lines = max(1, int(np.prod(shape)) * daylight // max(n_times, 1))
        filling = (in_flight // chunk_lines + 2) * chunk
        memory = 2 * per_time + min(output, (max(filling, in_flight * 4 * 8)
                                             + (2 * writers + 3) * chunk)
                                    / sites)
    memory += (len(table.data) * 2 + BASE_MEMORY) / sites
    return Estimate(n_times, daylight, runs, lines, output, int(memory),
                    n_times * records * variables)


def prepare_all(case, force=False):
    """[(case, table, plan)] of a case: one per site of a case with
    [sites] (in the sites file's order), else the one of `prepare`."""
    try:
        loaded = load_case(case)
    except CaseError as e:
        raise BatchError(str(e)) from None
    if not loaded.sites:
        return [prepare(loaded, force=force)]
    once = _Once(sys.stderr)        # a warning the sites share, once
    try:
        # the table and the times read once, the table checked once
        table = read_table(loaded.table)
        read = read_times(loaded)
    except (CaseError, TableError) as e:
        raise BatchError(str(e)) from None
    sites = site_cases(loaded)
    # the first here (it checks the table), the others spread over forked
    # processes (their sun positions hold the interpreter's lock)
    first = prepare(sites[0], force=force, stream=once, table=table,
                    times=read, sites=len(sites))
    rest = sites[1:]
    processes = processes_for(len(rest) * len(first[2].times))
    size = -(-len(rest) // (4 * processes)) if rest else 1
    groups = [(rest[k:k + size], force, table, read, len(sites))
              for k in range(0, len(rest), size)]
    prepared = [first]
    for group in forked_map(_prepare_sites, groups, processes):
        for case, plan, warnings in group:
            prepared.append((case, table, plan))
            once.write(warnings)
    return prepared


def _prepare_sites(sites, force, table, read, count):
    """[(case, plan, the warnings written)] of sites that share a table
    (checked already) and times; BatchError as `prepare`."""
    prepared = []
    for site in sites:
        stream = io.StringIO()
        case, _, plan = prepare(site, force=force, stream=stream,
                                table=table, times=read, check_table=False,
                                sites=count)
        prepared.append((case, plan, stream.getvalue()))
    return prepared


class _Once:
    """A stream that passes each line on once."""

    def __init__(self, stream):
        self.stream, self.seen = stream, set()

    def write(self, text):
        for line in text.splitlines(keepends=True):
            if line not in self.seen:
                self.seen.add(line)
                self.stream.write(line)

    def flush(self):
        self.stream.flush()


def estimate_all(prepared, jobs=None, whole=False, writers=4):
    """The Estimate of all of `prepare_all`'s batches together (see
    `estimate`)."""
    sites = len(prepared)
    parts = [estimate(*p, sites=sites, jobs=jobs, whole=whole,
                      writers=writers) for p in prepared]
    total = Estimate(*[sum(getattr(e, f) for e in parts)
                       for f in ("times", "daylight", "runs", "lines",
                                 "output_bytes", "memory_bytes", "values")])
    if whole and len(parts) > 1:
        # the sites' datasets, and the one they are joined into
        total.memory_bytes += total.output_bytes
    return total


def _lock_keep_dir(keep_dir):
    """The keep directory made and locked for this batch (an open file
    holding the lock, released when closed); BatchError when another
    batch holds it."""
    try:
        os.makedirs(keep_dir, exist_ok=True)
        lock = open(os.path.join(keep_dir, KEEP_LOCK), "a")
    except OSError as e:
        raise BatchError("%s: cannot make the directory for the runs: %s"
                         % (keep_dir, e.strerror or e)) from None
    try:
        fcntl.flock(lock.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        raise BatchError("%s: another batch is using this directory for its "
                         "runs; wait for it to end, or give another "
                         "directory" % keep_dir) from None
    return lock


def _progress_bar(total, progress):
    if progress is None:
        progress = sys.stderr.isatty()
    if not progress or total == 0:
        return None
    from tqdm import tqdm
    return tqdm(total=total, unit="run", file=sys.stderr, leave=False,
                desc="irradsim runs")
