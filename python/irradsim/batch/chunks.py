"""The dataset's chunks: blocks of sites and times, all wavelengths together;
their layout, and what fills one (a Chunk, which travels to a worker).

A batch written to a file is computed and written chunk by chunk, so that
its memory is bounded by the chunks in flight, not by the case.  A chunk
holds about CHUNK_BYTES of each spectral variable: a span of times of one
site when a site's times are more than that, else whole sites (their
every time) together.  The plan splits a run at the chunks' time bounds,
so that each run lies in one chunk (values are the same: a run's
positions are computed one by one).
"""

from dataclasses import dataclass, field

import numpy as np

from irradsim.batch.dataset import (HORIZONTAL_VARIABLES, fill_block,
                                    spectral_variables_of)
from irradsim.batch.engine import checked
from irradsim.formats.units import BY_CASE_NAME

# The bytes of one spectral variable in a chunk, at most: large enough
# that a chunk is many runs and little overhead, small enough that a few
# per job stay well within memory.
CHUNK_BYTES = 8 << 20
# A dataset is cut into at least this many chunks where they can be of
# MIN_CHUNK_BYTES or more: on a cluster a chunk is a task, and a few per
# worker keep every worker busy to the end.
CHUNKS = 64
MIN_CHUNK_BYTES = 1 << 20


@dataclass(frozen=True)
class Layout:
    """How a dataset of `sites` sites (0: one site, no site dimension) of
    `times` times is cut: `site_chunk` sites and `time_chunk` times a
    chunk."""
    sites: int
    times: int
    site_chunk: int
    time_chunk: int

    def site_spans(self):
        """[(first site, end)] of the chunks along site."""
        n = max(self.sites, 1)
        return [(s, min(s + self.site_chunk, n))
                for s in range(0, n, self.site_chunk)]

    def time_spans(self):
        """[(first time, end)] of the chunks along time."""
        return [(t, min(t + self.time_chunk, self.times))
                for t in range(0, max(self.times, 1), self.time_chunk)]

    def chunks(self):
        """[((first site, end), (first time, end))] in writing order: site
        by site, then time by time."""
        return [(s, t) for s in self.site_spans() for t in self.time_spans()]

    def shape(self, records):
        """The chunk shape of a spectral variable."""
        time = (min(self.time_chunk, max(self.times, 1)), max(records, 1))
        return time if self.sites == 0 else (self.site_chunk,) + time


def layout(sites, times, records, time_chunk=None):
    """The Layout of a dataset of `sites` sites (0 for a case of one
    site), `times` times and `records` wavelengths: chunks of at most
    CHUNK_BYTES a spectral variable, at least CHUNKS of them where they can
    be of MIN_CHUNK_BYTES.  time_chunk: the plans' (`Plan.time_chunk`),
    when they were made."""
    per_time = max(records, 1) * 8
    whole = per_time * max(times, 1) * max(sites, 1)
    chunk_bytes = max(min(MIN_CHUNK_BYTES, CHUNK_BYTES),
                      min(CHUNK_BYTES, whole // CHUNKS))
    if time_chunk is None:
        time_chunk = max(1, min(max(times, 1), chunk_bytes // per_time))
    site_chunk = 1
    if time_chunk >= times and sites > 1:
        site_chunk = max(1, min(sites, chunk_bytes // (per_time *
                                                       max(times, 1))))
    return Layout(sites, times, site_chunk, time_chunk)


@dataclass
class ChunkSite:
    """What filling a chunk needs of one of its sites (it travels with the
    chunk to a worker)."""
    units: str                  # the case's
    horizontal: bool            # runs on the horizontal surface too
    records: int
    run_count: int              # the runs of the site's plan
    runs: list                  # its Runs in the chunk, without their files
    offset: int                 # its runs' keys across the sites: + offset
    name: str | None            # the site's, with [sites]

    def owns(self, key):
        return self.offset <= key < self.offset + 2 * self.run_count


@dataclass
class Chunk:
    """A chunk of the dataset and the runs that fill it."""
    index: int
    sites: tuple                # (first, end): the sites' indices
    times: tuple                # (first, end): the times' indices
    parts: list                 # a ChunkSite per site of the span
    tasks: list                 # the RunTasks, keyed across the sites
    outcomes: list = None       # per part: {the run's key in its plan: ...}
    pending: dict = field(default_factory=dict)  # the tasks not done, by key
    # per part, once opened here (`open_chunk`): its spectral arrays, which
    # its runs write into
    spectra: list = None


def open_chunk(chunk, blank=np.empty):
    """Give a chunk of this process its spectral arrays (from
    `blank(shape)`, of any values) and each of its pending runs its
    target there (RunTask.into): the rows of its times, and the columns of
    its lines that the chunk keeps.  The times of no run are set to 0 by
    the thread of a run of the part (its target's blank rows), or here
    when the part has none.  Runs kept in a directory, and a part of
    photon energies, are left without targets: the former write their
    files, and the latter's first run's lines give the energies."""
    chunk.spectra = []
    start, end = chunk.times
    for part in chunk.parts:
        units = BY_CASE_NAME[part.units]
        spectra = {name: blank((end - start, part.records)) for name, _, _ in
                   spectral_variables_of(units, part.horizontal)}
        chunk.spectra.append(spectra)
        of_runs = np.zeros(end - start, dtype=bool)
        for run in part.runs:
            of_runs[run.time_indices - start] = True
        blank_rows = np.flatnonzero(~of_runs)
        # the arrays of the runs' lines, and of their horizontal twins'
        groups = [[(spectra[name], column) for name, column, _ in
                   units.variables]]
        if part.horizontal:
            groups.append([(spectra[name], column) for name, column, _ in
                           HORIZONTAL_VARIABLES])
        for twin, to in enumerate(groups):
            blanked = False
            for run in part.runs if units.axis != "photon_energy" else ():
                task = chunk.pending.get(part.offset + run.index +
                                         twin * part.run_count)
                if task is None or task.keep_dir is not None:
                    continue
                task.into = (run.time_indices - start, to)
                if not blanked:
                    task.into += (blank_rows,)
                    blanked = True
            if not blanked and len(blank_rows):
                for array, _ in to:
                    array[blank_rows] = 0.0


def fill_chunk(chunk, blank=np.empty):
    """The dataset.Blocks of a chunk whose outcomes are in (their arrays
    the chunk's own once opened, else from `blank`, as fill_block's)."""
    spectra = chunk.spectra or [None] * len(chunk.parts)
    return [fill_block(part.units, part.horizontal, part.records,
                       part.run_count, outcomes, *chunk.times, part.runs,
                       blank, arrays)
            for part, outcomes, arrays in zip(chunk.parts, chunk.outcomes,
                                              spectra)]


def take_outcome(chunk, outcome, wavelengths):
    """Put a run's outcome (keyed across the sites) in its chunk, checked
    (`engine.checked`) and keyed as in its plan; False when it is none of
    the chunk's pending runs."""
    task = chunk.pending.pop(outcome.key, None)
    if task is None:
        return False
    task.into = None    # its lines are in: the chunk's arrays are its own
    j, part = next((j, p) for j, p in enumerate(chunk.parts)
                   if p.owns(outcome.key))
    outcome = checked(outcome, task, wavelengths)
    outcome.key -= part.offset
    chunk.outcomes[j][outcome.key] = outcome
    return True
