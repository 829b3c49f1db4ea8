"""A case computed into a dataset file chunk by chunk: `run_to`.

    stats = irradsim.run_to("fleet.toml", "fleet.zarr")

The same batch as `run`, but its dataset is never held whole: the file's
frame is written first, then each chunk of sites and times (`chunks`) as
soon as its runs have ended, and the file appears under its name once
whole (`output`).  The batch's memory is that of the runs and chunks in
flight, which a bounded window of them keeps flat, whatever the case's
size.  The values are those of `run`, bit for bit.
"""

import os
import time
from dataclasses import dataclass, field

from irradsim.batch import chunks
from irradsim.batch.compute import (BatchError, BatchStats, _checked,
                                    _lock_keep_dir, _printed_wavelengths,
                                    _progress_bar, prepare_all)
from irradsim.batch.dataset import (AIR_MASS_ATTRS, FAILURE_ATTRS,
                                    _fixed_coordinates, assemble, fill_block,
                                    frame_encoding, join_sites,
                                    spectral_attrs, spectral_variables)
from irradsim.batch.engine import RunTable, RunTask, run_local
from irradsim.batch.output import open_output
from irradsim.files import OutputError


@dataclass
class Chunk:
    """A chunk of the dataset and the runs that fill it."""
    sites: tuple                # (first, end): the sites' indices
    times: tuple                # (first, end): the times' indices
    runs: list                  # per site of the span: the plan's Runs
    outcomes: list              # per site of the span: {run key: outcome}
    pending: set = field(default_factory=set)   # the tasks' keys not done


def run_to(case, output, jobs=None, keep=None, resume=None, progress=None,
           stats=None, scheduler=None, force=False, compress=False,
           prepared=None, engine=None):
    """Compute a case into the dataset file `output` (.nc: NetCDF4,
    .zarr: a Zarr store), chunk by chunk; its BatchStats.

    The options are those of `run` (`compress`: NetCDF's lossless
    compression).  Raises BatchError before anything runs when the case
    cannot be used, OutputError when the output cannot be written (it is
    then left as it was)."""
    begun = time.perf_counter()
    cpu_begun = time.process_time()
    stats = stats if stats is not None else BatchStats()
    if prepared is None:
        prepared = prepare_all(case, force=force)
    elif isinstance(prepared, tuple):
        prepared = [prepared]
    if keep and resume:
        raise BatchError("give either keep or resume, not both (resume "
                         "keeps the new runs in its directory too)")
    if scheduler is not None:
        if keep or resume:
            raise BatchError("--keep and --resume keep run directories on "
                             "this machine; they cannot be used with a "
                             "scheduler, whose workers share no files")
        from irradsim.batch.cluster import DaskEngine
        engine = DaskEngine(scheduler)
    keep_dir = resume or keep
    lock = None
    if keep_dir is not None:
        lock = _lock_keep_dir(keep_dir)
        keep_dir = os.path.abspath(keep_dir)
    try:
        _run_chunks(prepared, output, keep_dir, jobs, progress, stats,
                    engine, compress, begun)
    finally:
        if lock is not None:
            lock.close()
    stats.wall_seconds = time.perf_counter() - begun
    stats.cpu_seconds = time.process_time() - cpu_begun
    return stats


def _frame(prepared, engine_name):
    """The dataset's frame: every variable but those the runs give."""
    cases = [case for case, _, _ in prepared]
    frames = [assemble(case, table, plan, {}, engine=engine_name,
                       spectra=False) for case, table, plan in prepared]
    if cases[0].site_name is None:
        return frames[0]
    return join_sites(frames, cases)


def _run_chunks(prepared, output, keep_dir, jobs, progress, stats, engine,
                compress, begun):
    cases = [case for case, _, _ in prepared]
    plans = [plan for _, _, plan in prepared]
    table = prepared[0][1]
    sites = len(prepared) if cases[0].site_name is not None else 0
    records = plans[0].records
    layout = chunks.layout(sites, len(plans[0].times), records)
    engine_name = "local" if engine is None else getattr(engine, "name",
                                                         "custom")
    frame = _fixed_coordinates(_frame(prepared, engine_name))
    spectral = [(name, spectral_attrs(cases[0], long_name))
                for name, _, long_name in spectral_variables(cases[0])]
    out = open_output(output, frame, frame_encoding(frame, compress),
                      spectral, {"air_mass": AIR_MASS_ATTRS,
                                 "failure": FAILURE_ATTRS},
                      layout, records, compress)
    del frame
    try:
        _fill(out, layout, cases, plans, table, keep_dir, jobs, progress,
              stats, engine, begun)
        writing = time.perf_counter()
        out.close()
        stats.assembly_seconds += time.perf_counter() - writing
    except BaseException:
        out.abort()
        raise


def _chunks_and_tasks(layout, plans, keep_dir):
    """The Chunks in writing order, their RunTasks (keyed across the
    sites), and for each task's key its (chunk, site in the span, the
    run's key in its plan)."""
    span = layout.time_chunk
    by_span = []            # per site: {time chunk: [runs]}
    for plan in plans:
        spans = {}
        for run in plan.runs:
            spans.setdefault(int(run.time_indices[0]) // span, []).append(run)
        by_span.append(spans)
    offsets, offset = [], 0
    for plan in plans:
        offsets.append(offset)
        offset += 2 * len(plan.runs)
    work, tasks, owner = [], [], {}
    for (s0, s1), (t0, t1) in layout.chunks():
        chunk = Chunk((s0, s1), (t0, t1), [], [])
        for k in range(s0, s1):
            plan = plans[k]
            runs = by_span[k].get(t0 // span, [])
            chunk.runs.append(runs)
            chunk.outcomes.append({})
            for run in runs:
                twins = [(run.index, run.parameter_file)]
                if run.horizontal_file is not None:
                    twins.append((len(plan.runs) + run.index,
                                  run.horizontal_file))
                for key, parameter_file in twins:
                    task = RunTask(offsets[k] + key, parameter_file,
                                   len(run.time_indices), plan.records,
                                   keep_dir)
                    tasks.append(task)
                    owner[task.key] = (chunk, k - s0, key, task)
                    chunk.pending.add(task.key)
        work.append(chunk)
    return work, tasks, owner


def _fill(out, layout, cases, plans, table, keep_dir, jobs, progress, stats,
          engine, begun):
    work, tasks, owner = _chunks_and_tasks(layout, plans, keep_dir)
    wavelengths = _printed_wavelengths(cases[0], table, plans[0].records)
    stats.times = sum(len(plan.times) for plan in plans)
    stats.daylight = sum(int(plan.daylight.sum()) for plan in plans)
    stats.records = plans[0].records
    stats.runs = len(tasks)
    writing = [0.0]

    def finish(chunk):
        began = time.perf_counter()
        s0, s1 = chunk.sites
        blocks = []
        for j, k in enumerate(range(s0, s1)):
            plan, outcomes = plans[k], chunk.outcomes[j]
            blocks.append(fill_block(cases[k], plan, outcomes, *chunk.times,
                                     chunk.runs[j]))
            _count_failures(stats, cases[k], plan, chunk.runs[j], outcomes)
        try:
            out.write(chunk.sites, chunk.times, blocks)
        except OutputError as e:
            raise _WriteFailed(e) from None
        chunk.outcomes = chunk.runs = None      # the chunk's memory freed
        writing[0] += time.perf_counter() - began

    for chunk in work:
        if not chunk.pending:
            finish(chunk)       # night only: zeros
    bar = _progress_bar(len(tasks), progress)

    def on_done(outcome):
        owned = owner.get(outcome.key)
        if owned is None:
            return      # not a run of this batch
        chunk, j, key, task = owned
        if outcome.key not in chunk.pending:
            return      # one already taken
        outcome = _checked(outcome, task, wavelengths)
        outcome.key = key
        chunk.outcomes[j][key] = outcome
        chunk.pending.discard(task.key)
        del owner[task.key]
        stats.run_seconds += outcome.seconds
        stats.reused_runs += outcome.reused
        if bar is not None:
            bar.update(1)
        if not chunk.pending:
            finish(chunk)

    stats.planning_seconds = time.perf_counter() - begun
    running = time.perf_counter()
    try:
        _compute(tasks, table, plans[0].records, jobs, engine, on_done)
    except _WriteFailed as e:
        raise e.error from None
    finally:
        if bar is not None:
            bar.close()
    stats.running_seconds = time.perf_counter() - running - writing[0]
    stats.assembly_seconds = writing[0]
    for chunk in work:
        if chunk.outcomes is not None:      # an engine that left runs out
            finish(chunk)


class _WriteFailed(Exception):
    """A chunk could not be written (`error`: the OutputError), told apart
    from a kept run's files that could not be."""

    def __init__(self, error):
        super().__init__(str(error))
        self.error = error


def _compute(tasks, table, records, jobs, engine, on_done):
    """The tasks on this process's threads, or on `engine`."""
    if engine is None:
        run_table = RunTable(table.data, table.sha256, records)
        try:
            run_local(tasks, run_table, jobs or os.cpu_count() or 1, on_done)
        except OutputError as e:
            raise BatchError("cannot keep a run: %s" % e) from None
    elif tasks:
        try:
            engine(tasks, (table.data, table.sha256), on_done)
        except Exception as e:
            if type(e).__name__ == "SchedulerError":
                raise BatchError(str(e)) from None
            raise


def _count_failures(stats, case, plan, runs, outcomes):
    """Count the failed runs of a chunk (a run whose horizontal twin
    failed is failed)."""
    for run in runs:
        outcome = outcomes.get(run.index)
        failure = "not run" if outcome is None else outcome.failure
        if failure is None and run.horizontal_file is not None:
            flat = outcomes.get(len(plan.runs) + run.index)
            failure = "not run" if flat is None else flat.failure
        if failure is not None:
            stats.failed_runs += 1
            stats.failed_times += len(run.time_indices)
            if case.site_name is not None:
                failure = "site %s: %s" % (case.site_name, failure)
            stats.failures.append((run.index, failure))
