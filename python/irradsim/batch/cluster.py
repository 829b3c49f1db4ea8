"""Runs on a Dask cluster instead of this process's threads.

    dataset = irradsim.run("case.toml", scheduler="tcp://host:8786")

The batch is the same; only where its runs happen changes.  A task is a
chunk of the dataset (`chunked`): it carries the parameter files of the
chunk's runs; the spectral table is scattered once to every worker, which
reads it into the core once; the worker computes the runs with its core,
fills the chunk and, when the output is a Zarr store it sees (a file
system shared with the client), writes the chunk's spectra there itself.
It sends back the runs' status and the chunk's per-time values, and the
spectra only when it did not write them; the client writes what it was
sent.  A bounded window of tasks is in flight, so that the client's
memory stays flat.  (Engines given to `run` without chunks take groups of
runs, `engine.group_runs`, and send back their values.)

The workers need this package installed where they run, its compiled
core included, of the same version as the client's: before any task is
sent, every worker is asked, and one that lacks the package or the core,
or holds another version, is refused by its address with what to do.

Faults: a worker that dies takes its running task with it, and the
scheduler gives the task to another worker; a task whose result died with
its worker before it reached the client is submitted again.  Every task
has its own key and every run its own index, so a run is neither lost nor
counted twice (a chunk written again is written with the same values).  A
run that fails is an outcome like any other (its failure recorded), not an
error, so it is never retried.  An unreachable scheduler fails within
`timeout` seconds, an address that is none at once; a scheduler left
without workers ends the batch after `workerless_timeout` seconds (60 by
default) with what was not done; an interrupt cancels the batch's tasks on
the cluster.

Nothing here is imported unless a scheduler is given.
"""

import itertools
import threading
import time
import uuid

from dataclasses import dataclass

from irradsim.core import CoreError
from irradsim.batch.chunks import fill_chunk, take_outcome
from irradsim.batch.engine import (RunOutcome, RunTable, group_runs,
                                   perform_runs)
from irradsim.batch.output import sees_store, write_zarr_blocks
from irradsim.version import __version__

ENGINE = "dask"
CONNECT_TIMEOUT = 3     # seconds to reach the scheduler
CLUSTER_TASK_LINES = 50_000   # a task's spectral lines: tens of milliseconds
WINDOW_PER_THREAD = 4   # tasks in flight for each of the workers' threads
WORKERLESS_TIMEOUT = 60   # seconds without a worker before the batch ends
_POLL = 0.05              # seconds between looks at the results
_WORKERS_POLL = 1.0       # seconds between looks at the workers


_LOST_AGAIN = 3           # times a task whose result was lost is submitted again


@dataclass
class _Job:
    """A task of the batch: its function, arguments and key."""
    function: object
    arguments: tuple
    key: str


class SchedulerError(Exception):
    """The scheduler cannot be reached, or the cluster cannot run the batch."""


def _worker_check():
    """A function for the workers that says what stands in the way of
    running this version's tasks there, or None.  Nested, so that it
    travels by value: a worker without this package cannot import it."""
    def check_worker(version):
        try:
            from irradsim.version import __version__ as theirs
        except ImportError as e:
            return ("the irradsim package is not installed there (%s); "
                    "install the package, its core included, where the "
                    "workers run" % e)
        if theirs != version:
            return ("it has irradsim %s, the client %s; install the same "
                    "version on both" % (theirs, version))
        try:
            from irradsim.core import load
            load()
        except Exception as e:
            return str(e)
        return None
    return check_worker


_tables = {}
_tables_lock = threading.Lock()     # a worker's threads share the cache


def run_on_worker(tasks, table):
    """A group of runs, on a worker: their RunOutcomes.  `table` is (bytes,
    sha256, records); the worker reads it into its core once."""
    data, sha256, records = table
    key = (sha256, records)
    with _tables_lock:
        run_table = _tables.get(key)
        if run_table is None:
            _tables.clear()
            try:
                run_table = _tables[key] = RunTable(data, sha256, records)
            except CoreError as e:
                from distributed import get_worker
                raise CoreError("worker %s: %s" % (get_worker().address,
                                                   e)) from None
    return perform_runs(tasks, run_table)


@dataclass
class ChunkJob:
    """A chunk to fill on a worker, and where its spectra go."""
    chunk: object               # a chunked.Chunk, its outcomes not in
    wavelengths: object         # the table's, to check the runs' against
    store: str | None           # the Zarr store being written, or None
    mark: str | None            # its mark, which a worker that sees it finds
    version: str                # the client's
    work: object = None         # what runs the runs (run_on_worker)


def fill_chunk_on_worker(job, table):
    """A chunk's runs, on a worker, and the chunk's blocks: (the chunk's
    index, its outcomes per part without their values, its blocks).  The
    worker writes the blocks' spectra into the store when it sees it (they
    are then left out of what it sends back)."""
    chunk = job.chunk
    outcomes = (job.work or run_on_worker)(chunk.tasks, table)
    if job.version != __version__:
        # a worker that joined after the workers were asked
        outcomes = [RunOutcome(o.key, 1, "computed on a worker whose "
                               "irradsim is of another version (%s, the "
                               "client %s); install the same version on "
                               "both" % (__version__, job.version))
                    for o in outcomes]
    for outcome in outcomes:
        take_outcome(chunk, outcome, job.wavelengths)
    blocks = fill_chunk(chunk)
    if job.store is not None and sees_store(job.store, job.mark):
        names = list(blocks[0].spectra)
        has_sites = chunk.parts[0].name is not None
        write_zarr_blocks(job.store, has_sites, chunk.sites, chunk.times,
                          names, blocks)
        for block in blocks:
            block.spectra = None
    for part in chunk.outcomes:
        for outcome in part.values():
            outcome.lines = outcome.positions = None
    return chunk.index, chunk.outcomes, blocks


class DaskEngine:
    """Runs a batch's tasks on the Dask scheduler at `address`."""

    name = ENGINE

    def __init__(self, address, timeout=CONNECT_TIMEOUT, work=None,
                 workerless_timeout=WORKERLESS_TIMEOUT):
        """`work`: the function a worker runs for a group of runs, called
        as run_on_worker is (by default, run_on_worker itself)."""
        self.address = address
        self.timeout = timeout
        self.work = work or run_on_worker
        self.workerless_timeout = workerless_timeout

    def connect(self):
        """A distributed.Client of the scheduler; SchedulerError when it
        cannot be reached within the timeout."""
        try:
            from distributed import Client
        except ImportError:
            raise SchedulerError("running on a cluster needs Dask's "
                                 "distributed (Debian package "
                                 "python3-distributed)") from None
        self.check_address()
        try:
            return Client(self.address, timeout=self.timeout,
                          set_as_default=False)
        except (OSError, TimeoutError, ValueError) as e:
            raise SchedulerError(
                "cannot reach the Dask scheduler at %s within %g s (%s); "
                "check the address and that dask-scheduler runs there"
                % (self.address, self.timeout, e)) from None

    def check_address(self):
        """SchedulerError when the address is not one (before a client is
        made of it, which would linger and fail again at exit)."""
        from distributed.comm.addressing import parse_address, parse_host_port
        try:
            protocol, location = parse_address(str(self.address))
            if protocol in ("tcp", "tls"):
                parse_host_port(location)
        except (ValueError, TypeError) as e:
            raise SchedulerError(
                "%r is not the address of a Dask scheduler (%s); give one "
                "such as tcp://10.0.0.5:8786" % (self.address, e)) from None

    def check_workers(self, client):
        """SchedulerError naming every worker that cannot run this
        version's tasks, or one when there is no worker."""
        answers = client.run(_worker_check(), __version__)
        if not answers:
            raise SchedulerError("the Dask scheduler at %s has no workers"
                                 % self.address)
        refused = ["worker %s: %s" % (address, why)
                   for address, why in sorted(answers.items()) if why]
        if refused:
            raise SchedulerError("; ".join(refused))

    def __call__(self, tasks, table, on_done):
        """Run the RunTasks, calling on_done(outcome) here as each run
        ends."""
        records = tasks[0].records if tasks else 0

        def handle(outcomes):
            for outcome in outcomes:
                on_done(_same_core(outcome))

        def jobs(table_future, batch, threads):
            for group in group_runs(tasks, threads, CLUSTER_TASK_LINES):
                yield _Job(self.work, (group, table_future),
                           "irradsim-runs-%s-%d-%d" % (batch, group[0].key,
                                                        group[-1].key))
        self._drive(jobs, (table[0], table[1], records), len(tasks),
                    handle, counted=len)

    def run_chunks(self, chunks, table, wavelengths, store, mark, on_chunk):
        """Fill the dataset's chunks (chunked.Chunk), a task each, calling
        on_chunk(index, outcomes, blocks) here as each ends.  store, mark:
        the Zarr store being written and its mark (chunked.output); a
        worker that sees it there writes the chunk's spectra itself and
        sends back only the rest, one that does not sends them all."""
        if not chunks:
            return
        records = chunks[0].parts[0].records

        def handle(result):
            on_chunk(*result)

        def jobs(table_future, batch, threads):
            for chunk in chunks:
                job = ChunkJob(chunk, wavelengths, store, mark, __version__,
                               None if self.work is run_on_worker
                               else self.work)
                yield _Job(fill_chunk_on_worker, (job, table_future),
                           "irradsim-chunk-%s-%d" % (batch, chunk.index))
        self._drive(jobs, (table[0], table[1], records),
                    sum(len(c.tasks) for c in chunks), handle,
                    counted=lambda result: sum(map(len, result[1])))

    def _drive(self, jobs, table, runs, handle, counted):
        """Submit the tasks of the _Jobs `jobs(table_future, batch,
        threads)` yields, a bounded window of them at a time (so that their
        results, which only this process writes, never pile up here), and
        handle(result) of each here as it ends.  A task whose result was
        lost with its worker before it reached here is submitted again
        (under a key of its own): its runs give the same outcomes."""
        from distributed import as_completed

        client = self.connect()
        futures = set()
        job_of = {}

        def submitted(job, attempt=0):
            key = job.key if attempt == 0 else "%s-again-%d" % (job.key,
                                                                 attempt)
            future = client.submit(job.function, *job.arguments, pure=False,
                                   retries=0, key=key)
            job_of[future.key] = (job, attempt)
            return future

        try:
            self.check_workers(client)
            table_future = client.scatter(table, broadcast=True, hash=False)
            batch = uuid.uuid4().hex[:12]
            threads = max(1, sum(client.nthreads().values()))
            waiting = (submitted(job) for job in
                       jobs(table_future, batch, threads))
            window = WINDOW_PER_THREAD * threads
            futures = set(itertools.islice(waiting, window))
            # Results are fetched by the client's event loop as the tasks
            # end, not one round trip at a time from here.
            completed = as_completed(list(futures), loop=client.loop,
                                     with_results=True)
            done = 0
            watch = _WorkerWatch(self, client, runs)
            while not completed.is_empty():
                if not completed.has_ready():
                    watch.check(done)
                    time.sleep(_POLL)
                    continue
                try:
                    future, result = next(completed)
                except Exception as e:
                    raise SchedulerError("a run failed on the cluster: %s: %s"
                                         % (type(e).__name__, e)) from None
                job, attempt = job_of.pop(future.key)
                if future.status == "lost" and attempt < _LOST_AGAIN:
                    futures.discard(future)
                    future.release()
                    again = submitted(job, attempt + 1)
                    futures.add(again)
                    completed.add(again)
                    continue
                if future.status != "finished":
                    raise SchedulerError(
                        "the cluster of the scheduler at %s gave up a group "
                        "of runs (%s); %d of %d runs were done"
                        % (self.address, future.status, done, runs))
                futures.discard(future)
                future.release()
                watch.alive()
                done += counted(result)
                handle(result)
                for more in itertools.islice(waiting, 1):
                    futures.add(more)
                    completed.add(more)
        except BaseException:
            if futures:
                try:
                    client.cancel(list(futures))
                except Exception:
                    pass
            raise
        finally:
            client.close()


def _same_core(outcome):
    """`outcome`, or a failed one when a core of another version computed
    it (a worker that joined after the workers were asked)."""
    if outcome.reused or outcome.core_version == __version__:
        return outcome
    return RunOutcome(outcome.key, 1, "computed on a worker whose irradsim "
                      "core is of another version (%s, here %s); install the "
                      "same version on both" % (outcome.core_version,
                                                __version__),
                      seconds=outcome.seconds)


class _WorkerWatch:
    """Ends the batch when the scheduler has had no worker for the
    engine's workerless_timeout seconds."""

    def __init__(self, engine, client, runs):
        self.engine, self.client, self.runs = engine, client, runs
        self.looked = time.monotonic()
        self.since = None       # when the workers were first seen gone

    def alive(self):
        self.since = None

    def check(self, done):
        now = time.monotonic()
        if now - self.looked < min(_WORKERS_POLL,
                                   self.engine.workerless_timeout / 4):
            return
        self.looked = now
        try:
            threads = self.client.nthreads()
        except Exception as e:
            raise SchedulerError(
                "lost the Dask scheduler at %s (%s: %s); %d of %d runs were "
                "done, nothing is written" % (self.engine.address,
                                              type(e).__name__, e, done,
                                              self.runs)) from None
        if threads:
            self.since = None
            return
        self.since = self.since if self.since is not None else now
        if now - self.since >= self.engine.workerless_timeout:
            raise SchedulerError(
                "the Dask scheduler at %s has had no workers for %g s; %d of "
                "%d runs were done, nothing is written; start workers and "
                "run the batch again" % (self.engine.address,
                                         self.engine.workerless_timeout,
                                         done, self.runs))
