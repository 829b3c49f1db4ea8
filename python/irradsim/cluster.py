"""Runs on a Dask cluster instead of the local pool.

    dataset = irradsim.run("case.toml", scheduler="tcp://host:8786")

The batch is the same; only where its runs happen changes.  A task is a
few consecutive runs (see `runner.group_runs`): it carries their parameter files
and the scattered spectral table (sent once to every worker, not once per
task), runs the program for each in a fresh temporary directory on the
worker and returns the reports' values, or the runs' failures, never a
path: the workers share no file system with the client.  The client
assembles the dataset exactly as for a local batch.

The workers need the program (and its catalogue beside it) on their PATH,
or at the path given as `binary`; this package is sent to them as a zip
file through a worker plugin, so that workers joining later get it too.

Faults: a worker that dies takes its running task with it, and the
scheduler gives the task to another worker; every task has its own key and
every run its own index, so a run is neither lost nor counted twice.  A run that fails in the program
is an outcome like any other (its failure recorded), not an error, so it
is never retried.  An unreachable scheduler fails within `timeout`
seconds; an interrupt cancels the batch's tasks on the cluster.

Nothing here is imported unless a scheduler is given.
"""

import hashlib
import io
import os
import shutil
import uuid
import zipfile

from .runner import ProgramError, group_runs, perform_run, read_outcomes

ENGINE = "dask"
CONNECT_TIMEOUT = 3     # seconds to reach the scheduler
CLUSTER_TASK_LINES = 50_000   # a task's spectral lines: tens of milliseconds


class SchedulerError(Exception):
    """The scheduler cannot be reached, or the cluster cannot run the batch."""


def package_zip():
    """The bytes of a zip file holding this package's modules."""
    here = os.path.dirname(os.path.abspath(__file__))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(here)):
            if name.endswith(".py"):
                archive.write(os.path.join(here, name), "irradsim/" + name)
    return buffer.getvalue()


def _package_forgetter():
    """A function for the workers that drops the modules of a package sent
    by an earlier batch, so that this batch's (its zip now first on
    sys.path) is imported.  Nested, so that it travels by value: a worker
    holding an older package may not know a function of this one."""
    def forget_older_package():
        import sys as modules
        for name in [n for n in modules.modules
                     if n.startswith("irradsim.")]:
            del modules.modules[name]
    return forget_older_package


_programs = {}


def _worker_program(binary):
    """The program's path on this worker: `binary` if given, else the
    first irradsim on the worker's PATH; ProgramError names the worker."""
    if binary in _programs:
        return _programs[binary]
    from distributed import get_worker
    try:
        where = get_worker().address
    except ValueError:
        where = "a worker"
    if binary:
        path = binary if os.sep in binary else shutil.which(binary)
        if not path or not os.access(path, os.X_OK):
            raise ProgramError("worker %s: the program %s is not an "
                               "executable file there" % (where, binary))
    else:
        path = shutil.which("irradsim")
        if not path:
            raise ProgramError("worker %s: no irradsim on its PATH; install "
                               "the program and its catalogue there, or "
                               "give --binary with its path on the workers"
                               % where)
    _programs[binary] = os.path.abspath(path)
    return _programs[binary]


def run_on_worker(tasks, binary, table):
    """A group of runs, on a worker: their RunOutcomes."""
    program = _worker_program(binary)
    return read_outcomes([perform_run(task, program, table, read=False)
                          for task in tasks])


class DaskEngine:
    """Runs a batch's tasks on the Dask scheduler at `address`."""

    name = ENGINE

    def __init__(self, address, binary=None, timeout=CONNECT_TIMEOUT):
        self.address = address
        self.binary = binary
        self.timeout = timeout

    def connect(self):
        """A distributed.Client of the scheduler; SchedulerError when it
        cannot be reached within the timeout."""
        try:
            from distributed import Client
        except ImportError:
            raise SchedulerError("running on a cluster needs Dask's "
                                 "distributed (Debian package "
                                 "python3-distributed)") from None
        try:
            return Client(self.address, timeout=self.timeout,
                          set_as_default=False)
        except (OSError, TimeoutError, ValueError) as e:
            raise SchedulerError(
                "cannot reach the Dask scheduler at %s within %g s (%s); "
                "check the address and that dask-scheduler runs there"
                % (self.address, self.timeout, e)) from None

    def __call__(self, tasks, program, table, on_done):
        from distributed import as_completed
        from distributed.diagnostics.plugin import UploadFile
        import tempfile

        client = self.connect()
        futures = []
        try:
            # The zip's name follows its content: a worker that holds the
            # modules of another version imports this one afresh.
            data = package_zip()
            name = "irradsim-%s.zip" % hashlib.sha256(data).hexdigest()[:16]
            with tempfile.TemporaryDirectory(prefix="irradsim-zip-") as d:
                path = os.path.join(d, name)
                with open(path, "wb") as f:
                    f.write(data)
                client.register_worker_plugin(UploadFile(path),
                                              name="irradsim-package")
            client.run(_package_forgetter())
            table_future = client.scatter(table, broadcast=True, hash=False)
            batch = uuid.uuid4().hex[:12]
            threads = max(1, sum(client.nthreads().values()))
            futures = [client.submit(run_on_worker, group, self.binary,
                                     table_future, pure=False, retries=0,
                                     key="irradsim-runs-%s-%d-%d" % (
                                         batch, group[0].key, group[-1].key))
                       for group in group_runs(tasks, threads,
                                               CLUSTER_TASK_LINES)]
            # Results are fetched by the client's event loop as the tasks
            # end, not one round trip at a time from here.
            seen = set()
            completed = as_completed(futures, loop=client.loop,
                                     with_results=True)
            while True:
                try:
                    future, outcomes = next(completed)
                except StopIteration:
                    break
                except ProgramError as e:
                    raise SchedulerError(str(e)) from None
                except Exception as e:
                    raise SchedulerError("a run failed on the cluster: %s: %s"
                                         % (type(e).__name__, e)) from None
                future.release()
                for outcome in outcomes:
                    if outcome.key not in seen:
                        seen.add(outcome.key)
                        on_done(outcome)
        except BaseException:
            if futures:
                try:
                    client.cancel(futures)
                except Exception:
                    pass
            raise
        finally:
            client.close()
