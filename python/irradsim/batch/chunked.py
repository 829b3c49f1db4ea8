"""A case computed chunk by chunk: into a dataset file (`run_to`), or
into memory (`run`); `run_batch` drives both.

    stats = irradsim.run_to("fleet.toml", "fleet.zarr")

Into a file, the dataset is never held whole: the file's frame is written
first, then each chunk of sites and times (`chunks`) as soon as its runs
have ended, and the file appears under its name once whole (`output`).
The batch's memory is that of the frame and of the runs and chunks in
flight, which a bounded window of them keeps flat, whatever the number of
wavelengths.  The values are those of `run`, bit for bit, whatever the
chunks.
"""

import collections
import dataclasses
import os
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from irradsim.batch import chunks
from irradsim.batch.chunks import (Chunk, ChunkSite, fill_chunk, open_chunk,
                                   take_outcome)
from irradsim.batch.compute import (BatchError, BatchStats, _lock_keep_dir,
                                    _progress_bar, prepare_all)
from irradsim.batch.dataset import (AIR_MASS_ATTRS, FAILURE_ATTRS,
                                    _fixed_coordinates, frame,
                                    frame_encoding, sites_frame,
                                    spectral_attrs, spectral_variables)
from irradsim.batch.engine import (RunTable, RunTask, printed_wavelengths,
                                   run_local)
from irradsim.batch.output import MemoryOutput, open_output
from irradsim.files import OutputError


def run(case, jobs=None, keep=None, resume=None, progress=None, stats=None,
        engine=None, scheduler=None, force=False, prepared=None):
    """Compute a case and return its dataset (an xarray.Dataset).

    case: a path to a case file or a dict of the same keys.
    jobs: runs at once (default: the machine's cores).
    keep: a directory that keeps every run's parameter file, table and
    report (to run the program there by hand); resume: one whose completed
    runs are taken instead of being computed again (and kept there).
    progress: True for a progress bar on stderr (default: when stderr is a
    terminal). stats: a BatchStats filled in.
    scheduler: the address of a Dask scheduler (for example
    "tcp://10.0.0.5:8786") whose workers compute the runs instead of this
    process (the package, its core included, installed there).
    engine: a callable(tasks, table, on_done) that runs the tasks instead
    (the cluster's engine is one).
    force: run even when the table or the runs would give wrong results
    (their findings are then shown as warnings on stderr).
    prepared: `prepare_all`'s list (or `prepare`'s one) for the case,
    when made.

    The runs are computed and their values gathered chunk by chunk as
    `run_to` writes them, here into the dataset in memory.  A case with
    [sites] has the dimension `site` before `time`, with the sites' names
    as its coordinate and their latitude, longitude, elevation (and a tilted
    surface's tilt and azimuth) along it.

    Raises BatchError before anything runs when the case cannot be used,
    or when the cluster cannot run the batch.
    A run that fails leaves NaN and its failure text in the dataset.
    """
    return run_batch(case, MemoryOutput, jobs, keep, resume, progress, stats,
                     scheduler, force, prepared, engine).dataset


def run_to(case, output, jobs=None, keep=None, resume=None, progress=None,
           stats=None, scheduler=None, force=False, compress=False,
           prepared=None, engine=None):
    """Compute a case into the dataset file `output` (.nc: NetCDF4,
    .zarr: a Zarr store), chunk by chunk; its BatchStats.

    The options are those of `run` (`compress`: NetCDF's lossless
    compression).  Raises BatchError before anything runs when the case
    cannot be used, OutputError when the output cannot be written (it is
    then left as it was)."""
    stats = stats if stats is not None else BatchStats()

    def opened(frame, *shape):
        return open_output(output, frame, frame_encoding(frame, compress),
                           *shape, compress=compress)
    run_batch(case, opened, jobs, keep, resume, progress, stats, scheduler,
              force, prepared, engine)
    return stats


def run_batch(case, opened, jobs=None, keep=None, resume=None,
              progress=None, stats=None, scheduler=None, force=False,
              prepared=None, engine=None):
    """Compute a case chunk by chunk into the output that
    `opened(frame, spectral, per_time, layout, records)` gives (see
    `output.open_output`); the output, closed.  The options: as `run`'s."""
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
        out = _run_chunks(prepared, opened, keep_dir, jobs, progress, stats,
                          engine, begun)
    finally:
        if lock is not None:
            lock.close()
    stats.wall_seconds = time.perf_counter() - begun
    stats.cpu_seconds = time.process_time() - cpu_begun
    return out


def _frame(prepared, engine_name):
    """The dataset's frame: every variable but those the runs give."""
    if prepared[0][0].site_name is None:
        return frame(*prepared[0], engine=engine_name)
    return sites_frame(prepared, engine=engine_name)


def _run_chunks(prepared, opened, keep_dir, jobs, progress, stats, engine,
                begun):
    cases = [case for case, _, _ in prepared]
    plans = [plan for _, _, plan in prepared]
    table = prepared[0][1]
    sites = len(prepared) if cases[0].site_name is not None else 0
    records = plans[0].records
    # the plans' spans of times, which no run spans beyond
    layout = chunks.layout(sites, len(plans[0].times), records,
                           plans[0].time_chunk)
    if any(plan.time_chunk != layout.time_chunk for plan in plans):
        raise BatchError("the sites were planned apart: plan them together "
                         "(prepare_all)")
    engine_name = "local" if engine is None else getattr(engine, "name",
                                                         "custom")
    spectral = [(name, spectral_attrs(cases[0], long_name))
                for name, _, long_name in spectral_variables(cases[0])]
    out = opened(_fixed_coordinates(_frame(prepared, engine_name)),
                 spectral, {"air_mass": AIR_MASS_ATTRS,
                            "failure": FAILURE_ATTRS}, layout, records)
    try:
        try:
            _fill(out, layout, cases, plans, table, keep_dir, jobs, progress,
                  stats, engine, begun)
        except _WriteFailed as e:
            raise e.error from None
        writing = time.perf_counter()
        out.close()
        stats.assembly_seconds += time.perf_counter() - writing
    except BaseException:
        out.abort()
        raise
    return out


def _chunks(layout, cases, plans, keep_dir):
    """The Chunks in writing order, with their RunTasks (keyed across the
    sites: a site's keys follow the previous site's)."""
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
    work = []
    for (s0, s1), (t0, t1) in layout.chunks():
        chunk = Chunk(len(work), (s0, s1), (t0, t1), [], [])
        for k in range(s0, s1):
            case, plan = cases[k], plans[k]
            runs = by_span[k].get(t0 // span, [])
            chunk.parts.append(ChunkSite(
                case.units, case.horizontal, plan.records, len(plan.runs),
                [dataclasses.replace(run, parameter_file=b"",
                                     horizontal_file=None) for run in runs],
                offsets[k], case.site_name))
            for run in runs:
                twins = [(run.index, run.parameter_file)]
                if run.horizontal_file is not None:
                    twins.append((len(plan.runs) + run.index,
                                  run.horizontal_file))
                chunk.tasks += [RunTask(offsets[k] + key, parameter_file,
                                        len(run.time_indices), plan.records,
                                        keep_dir)
                                for key, parameter_file in twins]
        chunk.outcomes = [{} for _ in chunk.parts]
        chunk.pending = {task.key: task for task in chunk.tasks}
        work.append(chunk)
    return work


def _fill(out, layout, cases, plans, table, keep_dir, jobs, progress, stats,
          engine, begun):
    work = _chunks(layout, cases, plans, keep_dir)
    tasks = [task for chunk in work for task in chunk.tasks]
    wavelengths = printed_wavelengths(cases[0].units, table,
                                      plans[0].records)
    stats.times = sum(len(plan.times) for plan in plans)
    stats.daylight = sum(int(plan.daylight.sum()) for plan in plans)
    stats.records = plans[0].records
    stats.runs = len(tasks)
    writing = [0.0]
    # a NetCDF file's bytes depend on the order its chunks are written in:
    # the runs' chunks go in their order, after the chunks of night only
    writer = _Writer(out, [chunk.index for chunk in work if chunk.pending]
                     if out.ordered else None)

    def finish(chunk, blocks=None):
        """Write a chunk whose outcomes are in, or its blocks when a
        worker filled them (only their per-time values when it wrote the
        spectra too)."""
        began = time.perf_counter()
        for part, outcomes in zip(chunk.parts, chunk.outcomes):
            _count_failures(stats, part, outcomes)
        blocks = fill_chunk(chunk, writer.blank) if blocks is None \
            else blocks
        writer.write(chunk.index, chunk.sites, chunk.times, blocks)
        chunk.outcomes = chunk.parts = chunk.tasks = None   # memory freed
        chunk.spectra = None
        writing[0] += time.perf_counter() - began

    owner = {task.key: chunk for chunk in work for task in chunk.tasks}
    for chunk in work:
        if not chunk.pending:
            finish(chunk)       # night only: zeros
    bar = _progress_bar(len(tasks), progress)

    def opening(group):
        """Open the chunks of a group of runs about to be handed over, so
        that the core writes their lines there."""
        for task in group:
            chunk = owner.get(task.key)
            if chunk is not None and chunk.spectra is None and \
                    chunk.outcomes is not None:
                open_chunk(chunk, writer.blank)

    def on_done(outcome):
        chunk = owner.pop(outcome.key, None)
        if chunk is None or not take_outcome(chunk, outcome, wavelengths):
            return      # not a run of this batch, or one already taken
        stats.run_seconds += outcome.seconds
        stats.reused_runs += outcome.reused
        if bar is not None:
            bar.update(1)
        if not chunk.pending:
            finish(chunk)

    def on_chunk(index, outcomes, blocks):
        """A chunk a worker filled: its runs' outcomes (per part, without
        their values) and its blocks."""
        chunk = work[index]
        if chunk.outcomes is None:
            return      # one already taken
        chunk.outcomes = outcomes
        chunk.pending.clear()
        for part in outcomes:
            for outcome in part.values():
                stats.run_seconds += outcome.seconds
        if bar is not None:
            bar.update(len(chunk.tasks))
        finish(chunk, blocks)

    stats.planning_seconds = time.perf_counter() - begun
    running = time.perf_counter()
    try:
        try:
            if engine is None:
                _compute_local(tasks, table, plans[0].records, jobs, on_done,
                               wavelengths, opening)
            elif hasattr(engine, "run_chunks"):
                # the cluster's: a task a chunk
                _on_engine(engine.run_chunks,
                           [chunk for chunk in work if chunk.pending],
                           (table.data, table.sha256), wavelengths,
                           out.temp if out.mark else None, out.mark,
                           on_chunk)
            elif tasks:
                _on_engine(engine, tasks, (table.data, table.sha256),
                           on_done)
        finally:
            if bar is not None:
                bar.close()
        for chunk in work:
            if chunk.outcomes is not None:  # an engine that left runs out
                finish(chunk)
        writer.finish()
    except BaseException:
        writer.cancel()
        raise
    stats.running_seconds = time.perf_counter() - running - writing[0]
    stats.assembly_seconds = writing[0]


class _Writer:
    """Writes the chunks' spectra on threads of its own (the output's
    `writers`), so that writing overlaps the runs; at most two chunks a
    thread wait, so that memory stays bounded.  The per-time values are
    kept in the calling thread.  order: the indices of the chunks to be
    written in that order (each waits for those before it), or None; any
    other chunk is written at once.

    The arrays of a chunk written are filled again for a later chunk
    (`blank`): fresh ones of megabytes each are memory the system must
    map and clear page by page, as much processor time again as the
    writing of the values into them."""

    def __init__(self, out, order=None):
        self.out = out
        self.pool = None
        if out.writers:
            self.pool = ThreadPoolExecutor(out.writers,
                                           thread_name_prefix="irradsim-write")
        self.waiting = collections.deque()
        self.order = collections.deque(order or ())
        self.ordered = set(self.order)
        self.held = {}          # chunks done before their turn, by index
        self.spare = []         # arrays of chunks written, to fill again

    def blank(self, shape):
        """An array of `shape`, of any values: a written chunk's when one
        is of that shape."""
        for k, array in enumerate(self.spare):
            # (a worker's arrays may come back read-only)
            if array.shape == shape and array.flags.writeable:
                del self.spare[k]
                return array
        return np.empty(shape)

    def _written(self, blocks):
        """A chunk's arrays, once written, kept to be filled again: those
        of two chunks at most, which the next chunks opened take."""
        arrays = [array for block in blocks
                  for array in block.spectra.values()]
        self.spare = (self.spare + arrays)[-2 * len(arrays):]

    def write(self, index, sites, times, blocks):
        try:
            self.out.record(sites, times, blocks)
            if blocks[0].spectra is None:
                return      # a worker wrote them
            if index not in self.ordered:
                self._write(sites, times, blocks)
                return
            self.held[index] = (sites, times, blocks)
            while self.order and self.order[0] in self.held:
                self._write(*self.held.pop(self.order.popleft()))
        except OutputError as e:
            raise _WriteFailed(e) from None

    def _write(self, sites, times, blocks):
        if self.pool is None:
            self.out.write_spectra(sites, times, blocks)
            self._written(blocks)
            return
        self.waiting.append((self.pool.submit(self.out.write_spectra, sites,
                                              times, blocks), blocks))
        while self.waiting and (self.waiting[0][0].done() or
                                len(self.waiting) > 2 * self.out.writers):
            self._settle()

    def _settle(self):
        """The first chunk in writing: waited for, its arrays kept."""
        future, blocks = self.waiting.popleft()
        future.result()
        self._written(blocks)

    def finish(self):
        """Wait for every chunk to be written; OutputError if one
        could not be."""
        try:
            while self.waiting:
                self._settle()
        except OutputError as e:
            raise _WriteFailed(e) from None
        finally:
            self.cancel()

    def cancel(self):
        if self.pool is not None:
            self.pool.shutdown(wait=True, cancel_futures=True)
            self.pool = None


class _WriteFailed(Exception):
    """A chunk could not be written (`error`: the OutputError), told apart
    from a kept run's files that could not be."""

    def __init__(self, error):
        super().__init__(str(error))
        self.error = error


def _compute_local(tasks, table, records, jobs, on_done, wavelengths,
                   opening):
    """The tasks on this process's threads, the core finding whether each
    run's wavelengths are the table's and writing its lines into its
    chunk's arrays (opened by `opening`)."""
    run_table = RunTable(table.data, table.sha256, records)
    try:
        run_local(tasks, run_table, jobs or os.cpu_count() or 1, on_done,
                  wavelengths, opening)
    except OutputError as e:
        raise BatchError("cannot keep a run: %s" % e) from None


def _on_engine(call, *args):
    """call(*args), its SchedulerError a BatchError."""
    try:
        call(*args)
    except Exception as e:
        if type(e).__name__ == "SchedulerError":
            raise BatchError(str(e)) from None
        raise


def _count_failures(stats, part, outcomes):
    """Count the failed runs of a site's part of a chunk (a run whose
    horizontal twin failed is failed)."""
    for run in part.runs:
        outcome = outcomes.get(run.index)
        failure = "not run" if outcome is None else outcome.failure
        if failure is None and part.horizontal:
            flat = outcomes.get(part.run_count + run.index)
            failure = "not run" if flat is None else flat.failure
        if failure is not None:
            stats.failed_runs += 1
            stats.failed_times += len(run.time_indices)
            if part.name is not None:
                failure = "site %s: %s" % (part.name, failure)
            stats.failures.append((run.index, failure))
