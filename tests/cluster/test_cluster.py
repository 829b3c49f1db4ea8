"""Batches on a real Dask scheduler with worker processes on 127.0.0.1.

The scheduler and workers are started here on free ports, for at most a
few minutes (their own idle timeout and lifetime stop them otherwise), and
stopped at the end.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "python"))
sys.path.insert(0, os.path.join(REPO, "tests", "batch"))

import numpy as np  # noqa: E402

import irradsim  # noqa: E402
from irradsim.batch.dataset import write_dataset  # noqa: E402
from irradsim.batch.cluster import DaskEngine  # noqa: E402
from support import BATCH, BINARY, CASE, run_command  # noqa: E402
from test_batch import failing_on  # noqa: E402


def slow_work():
    """The workers' work for a group of runs, a fifth of a second slower.
    Made here, so that it travels to the workers by value."""
    def work(tasks, table):
        import time as clock
        from irradsim.batch.cluster import run_on_worker
        clock.sleep(0.2)
        return run_on_worker(tasks, table)
    return work


def failing_work(marker):
    """The workers' work, the runs whose parameter file holds `marker`
    given one sun position fewer than their NUMSPT (as failing_on)."""
    def work(tasks, table):
        from irradsim.batch.cluster import run_on_worker
        for task in tasks:
            if marker in task.parameter_file:
                task.parameter_file = task.parameter_file.rsplit(
                    b"\r\n", 2)[0] + b"\r\n"
        return run_on_worker(tasks, table)
    return work

DASK_SCHEDULER = shutil.which("dask-scheduler", path="/usr/bin")
DASK_WORKER = shutil.which("dask-worker", path="/usr/bin")
LIFETIME = "300s"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A scheduler and single-threaded workers on 127.0.0.1."""

    def __init__(self, directory):
        self.directory = directory
        self.address = "tcp://127.0.0.1:%d" % free_port()
        self.processes = []
        self.logs = []
        self.scheduler = self._start(
            [DASK_SCHEDULER, "--host", "127.0.0.1", "--port",
             self.address.rsplit(":", 1)[1], "--no-dashboard",
             "--idle-timeout", LIFETIME], "scheduler")

    def _start(self, command, name, env=None):
        log = open(os.path.join(self.directory, name + ".log"), "wb")
        self.logs.append(log)
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT,
                                   env=env, cwd=self.directory)
        self.processes.append(process)
        return process

    def add_worker(self, with_core=True):
        """A worker with this package on its path, and its core unless
        `with_core` is false."""
        env = dict(os.environ)
        env["PYTHONPATH"] = os.path.join(REPO, "python")
        name = "worker%d" % len(self.processes)
        if not with_core:
            env["IRRADSIM_CORE_DIR"] = os.path.join(self.directory, name
                                                    + "-no-core")
            os.makedirs(env["IRRADSIM_CORE_DIR"])
        return self._start(
            [DASK_WORKER, self.address, "--nthreads", "1", "--no-nanny",
             "--no-dashboard", "--host", "127.0.0.1", "--lifetime", LIFETIME,
             "--local-directory", os.path.join(self.directory, name)],
            name, env)

    def wait_for_workers(self, count, timeout=60):
        """Until the scheduler is up with `count` workers (0: up)."""
        from distributed import Client
        with Client(self.address, timeout=30, set_as_default=False) as c:
            if count:
                c.wait_for_workers(count, timeout=timeout)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for log in self.logs:
            log.close()


class WithoutACluster(unittest.TestCase):
    """The engine's judgement of what the cluster does, on stand-ins."""

    def test_values_of_another_core_are_a_failed_run(self):
        from irradsim.batch.cluster import _same_core
        from irradsim.batch.engine import RunOutcome
        lines, positions = np.zeros((1, 2, 4)), np.zeros((1, 7))
        same = RunOutcome(3, 0, None, lines, positions,
                          core_version=irradsim.__version__)
        self.assertIs(_same_core(same), same)
        other = _same_core(RunOutcome(3, 0, None, lines, positions,
                                      core_version="0.0.1"))
        self.assertEqual((other.key, other.lines), (3, None))
        self.assertIn("another version (0.0.1", other.failure)

    def test_no_workers_for_the_timeout_ends_the_batch(self):
        from irradsim.batch.cluster import SchedulerError, _WorkerWatch

        class Workerless:
            def nthreads(self):
                return {}
        engine = DaskEngine("tcp://127.0.0.1:1", workerless_timeout=0.2)
        watch = _WorkerWatch(engine, Workerless(), 7)
        begun = time.monotonic()
        with self.assertRaises(SchedulerError) as caught:
            while time.monotonic() - begun < 10:
                watch.check(3)
                time.sleep(0.01)
        self.assertIn("tcp://127.0.0.1:1 has had no workers for 0.2 s; 3 of "
                      "7 runs were done", str(caught.exception))
        self.assertLess(time.monotonic() - begun, 2)


@unittest.skipUnless(BINARY and DASK_SCHEDULER and DASK_WORKER,
                     "needs IRRADSIM_BIN and Debian's python3-distributed")
class OnACluster(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="irradsim-cluster-")
        cls.cluster = Cluster(cls.tmp)
        cls.cluster.add_worker()
        cls.cluster.add_worker()
        cls.cluster.wait_for_workers(2)
        table = os.path.join(cls.tmp, "table.txt")
        with open(os.path.join(REPO, "examples", "IRRADSIM_TAPE2.txt"),
                  "rb") as f:
            lines = f.read().split(b"\r\n")[:40]
        with open(table, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
        cls.case_path = os.path.join(cls.tmp, "case.toml")
        with open(cls.case_path, "w") as f:
            f.write(CASE.replace('step = "3h"', 'step = "20min"'))

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def assertSameDataset(self, on_cluster, local):
        self.assertEqual(on_cluster.attrs["engine"], "dask")
        self.assertEqual(local.attrs["engine"], "local")
        local = local.copy()
        local.attrs["engine"] = "dask"
        a = os.path.join(self.tmp, "a.nc")
        b = os.path.join(self.tmp, "b.nc")
        write_dataset(on_cluster, a)
        write_dataset(local, b)
        with open(a, "rb") as f, open(b, "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_the_dataset_equals_the_local_one(self):
        local = irradsim.run(self.case_path, progress=False)
        remote = irradsim.run(self.case_path, scheduler=self.cluster.address,
                              progress=False)
        self.assertGreater(int(remote["daylight"].sum()), 10)
        self.assertSameDataset(remote, local)

    def many_runs_case(self):
        """A case of 12 runs (the atmosphere changing through the day)."""
        case = os.path.join(self.tmp, "many-runs.toml")
        times = os.path.join(self.tmp, "many-runs.csv")
        with open(times, "w") as f:
            f.write("time,tau5\n")
            for hour in range(14, 24):
                for minute in range(0, 60, 10):
                    f.write("2026-06-21T%02d:%02d:00Z,%.2f\n"
                            % (hour, minute, 0.05 + 0.01 * minute / 10
                               + 0.1 * (hour % 2)))
        with open(case, "w") as f:
            f.write(CASE.split("[times]")[0]
                    + '[times]\nfile = "many-runs.csv"\n')
        return case

    def test_a_worker_killed_during_the_batch_loses_no_run(self):
        # Slow tasks, so that the batch is still running when the third
        # worker is killed.
        case = self.many_runs_case()
        victim = self.cluster.add_worker()
        self.cluster.wait_for_workers(3)
        done = []
        killer = threading.Thread(target=self._kill_when, args=(victim, done))
        killer.start()
        stats = irradsim.batch.BatchStats()
        remote = self._run_counting(case, done, stats)
        killer.join()
        self.assertIsNotNone(victim.poll(), "the worker was not killed")
        local = irradsim.run(case, progress=False, jobs=4)
        self.assertEqual(stats.runs, 12)
        self.assertFalse(np.isnan(remote["global"].values).any())
        self.assertSameDataset(remote, local)

    def test_a_result_lost_with_its_worker_is_computed_again(self):
        # Stand-ins for the client: the second task's result dies with its
        # worker before it reaches the client (its future comes back
        # "lost"); the batch submits that task again and loses no run.
        import distributed

        class Future:
            def __init__(self, key, status, result):
                self.key, self.status, self.result = key, status, result

            def release(self):
                pass

        class Client:
            loop = None

            def __init__(self):
                self.keys = []

            def run(self, function, *arguments):
                return {"tcp://stand-in": None}

            def scatter(self, data, **options):
                return data

            def nthreads(self):
                return {"tcp://stand-in": 1}

            def submit(self, function, *arguments, key, **options):
                self.keys.append(key)
                if len(self.keys) == 2:
                    return Future(key, "lost", None)
                return Future(key, "finished", function(*arguments))

            def cancel(self, futures):
                pass

            def close(self):
                pass

        class AsCompleted:
            def __init__(self, futures, loop=None, with_results=False):
                self.queue = list(futures)

            def is_empty(self):
                return not self.queue

            def has_ready(self):
                return bool(self.queue)

            def add(self, future):
                self.queue.append(future)

            def __next__(self):
                future = self.queue.pop(0)
                return future, future.result

        from irradsim.batch import cluster as dask_engine
        client = Client()
        engine = DaskEngine(self.cluster.address)
        engine.connect = lambda: client

        def by_groups(tasks, table, on_done):       # a group a run
            engine(tasks, table, on_done)
        by_groups.name = engine.name
        as_completed, task_lines = (distributed.as_completed,
                                    dask_engine.CLUSTER_TASK_LINES)
        distributed.as_completed, dask_engine.CLUSTER_TASK_LINES = (
            AsCompleted, 1)
        case = self.many_runs_case()
        try:
            stats = irradsim.batch.BatchStats()
            remote = irradsim.run(case, engine=by_groups, progress=False,
                                  stats=stats)
        finally:
            distributed.as_completed, dask_engine.CLUSTER_TASK_LINES = (
                as_completed, task_lines)
        self.assertGreater(len(client.keys), 2)
        self.assertIn(client.keys[1] + "-again-1", client.keys)
        self.assertEqual(len(set(client.keys)), len(client.keys))
        local = irradsim.run(case, progress=False, jobs=2)
        self.assertEqual(stats.runs, 12)
        self.assertSameDataset(remote, local)

    def _run_counting(self, case, done, stats):
        """The batch on the cluster in slow tasks, noting in `done` each
        run's end."""
        engine = DaskEngine(self.cluster.address, work=slow_work())

        def counting(tasks, table, on_done):
            def seen(outcome):
                done.append(outcome.key)
                on_done(outcome)
            engine(tasks, table, seen)
        counting.name = engine.name
        return irradsim.run(case, progress=False, stats=stats,
                            engine=counting)

    @staticmethod
    def _kill_when(victim, done, timeout=60):
        deadline = time.monotonic() + timeout
        while not done and time.monotonic() < deadline:
            time.sleep(0.02)
        victim.send_signal(signal.SIGKILL)
        victim.wait()

    TIMES = 37      # of a fleet's case: 10:00 to 22:00 every 20 minutes

    def fleet(self, sites, name="fleet"):
        """A case of `sites` sites (TIMES times each)."""
        with open(os.path.join(self.tmp, name + ".csv"), "w") as f:
            f.write("name,latitude,longitude\n")
            for k in range(sites):
                f.write("s%d,%.2f,%.2f\n" % (k, -50 + 100 * k / sites,
                                              -120 + 240 * k / sites))
        path = os.path.join(self.tmp, name + ".toml")
        with open(path, "w") as f:
            f.write(CASE.replace('step = "3h"', 'step = "20min"').replace(
                "[site]\nlatitude = 39.74\nlongitude = -105.18\n"
                "elevation = 1829\n", '[sites]\nfile = "%s.csv"\n' % name))
        return path

    def assertSameFile(self, on_cluster, local):
        import xarray as xr
        opened = [xr.open_zarr(p).load() if p.endswith(".zarr")
                  else xr.open_dataset(p).load() for p in (on_cluster, local)]
        self.assertEqual(opened[0].attrs.pop("engine"), "dask")
        self.assertEqual(opened[1].attrs.pop("engine"), "local")
        self.assertTrue(opened[0].identical(opened[1]))

    def test_the_workers_write_their_chunks_of_a_store(self):
        from irradsim.batch import chunks
        real = chunks.CHUNK_BYTES
        self.addCleanup(setattr, chunks, "CHUNK_BYTES", real)
        chunks.CHUNK_BYTES = 2 * self.TIMES * 40 * 8     # two sites a chunk
        case = self.fleet(9)
        local = os.path.join(self.tmp, "local.zarr")
        irradsim.run_to(case, local, progress=False)
        engine = DaskEngine(self.cluster.address)
        received = []
        real_run_chunks = engine.run_chunks

        def run_chunks(*args):
            on_chunk = args[-1]

            def seen(index, outcomes, blocks):
                received.append([b.spectra for b in blocks])
                on_chunk(index, outcomes, blocks)
            real_run_chunks(*args[:-1], seen)
        engine.run_chunks = run_chunks
        for output in ("fleet.zarr", "fleet.nc"):
            with self.subTest(output):
                received.clear()
                path = os.path.join(self.tmp, output)
                irradsim.run_to(case, path, progress=False, engine=engine)
                self.assertSameFile(path, local)
                # (some chunks are all night: nothing to compute)
                self.assertGreater(len(received), 2)
                # the store's chunks written there, not sent back
                self.assertEqual(all(s is None for b in received for s in b),
                                 output.endswith(".zarr"))

    def test_a_worker_killed_while_writing_a_store_loses_nothing(self):
        from irradsim.batch import chunks
        real = chunks.CHUNK_BYTES
        self.addCleanup(setattr, chunks, "CHUNK_BYTES", real)
        chunks.CHUNK_BYTES = self.TIMES * 40 * 8         # a site a chunk
        case = self.fleet(8, "killed")
        victim = self.cluster.add_worker()
        self.cluster.wait_for_workers(3)
        done = []
        engine = DaskEngine(self.cluster.address, work=slow_work())
        real_run_chunks = engine.run_chunks

        def run_chunks(*args):
            on_chunk = args[-1]

            def seen(*result):
                done.append(result[0])
                on_chunk(*result)
            real_run_chunks(*args[:-1], seen)
        engine.run_chunks = run_chunks
        killer = threading.Thread(target=self._kill_when, args=(victim, done))
        killer.start()
        path = os.path.join(self.tmp, "killed.zarr")
        stats = irradsim.run_to(case, path, progress=False, engine=engine)
        killer.join()
        self.assertIsNotNone(victim.poll(), "the worker was not killed")
        self.assertEqual(stats.failed_runs, 0)
        local = os.path.join(self.tmp, "killed-local.zarr")
        irradsim.run_to(case, local, progress=False)
        self.assertSameFile(path, local)

    def test_the_clients_memory_stays_flat_when_workers_write(self):
        # what the client holds while the workers compute and write, not
        # the case's frame (its times and angles) made before
        import tracemalloc
        from irradsim.batch import chunks
        real = chunks.CHUNK_BYTES
        self.addCleanup(setattr, chunks, "CHUNK_BYTES", real)
        chunks.CHUNK_BYTES = 4 * self.TIMES * 40 * 8
        engine = DaskEngine(self.cluster.address)
        real_run_chunks, peaks = engine.run_chunks, []

        def run_chunks(*args):
            tracemalloc.start()
            try:
                real_run_chunks(*args)
                peaks.append(tracemalloc.get_traced_memory()[1])
            finally:
                tracemalloc.stop()
        engine.run_chunks = run_chunks
        for sites in (100, 400):
            irradsim.run_to(self.fleet(sites, "memory%d" % sites),
                            os.path.join(self.tmp, "memory.zarr"),
                            progress=False, engine=engine)
        spectra = 3 * 400 * self.TIMES * 40 * 8
        self.assertLess(peaks[1], spectra / 5)
        self.assertLess(peaks[1], 1.5 * peaks[0])

    def test_an_unreachable_scheduler_fails_fast_with_status_2(self):
        begun = time.monotonic()
        result = run_command(BATCH, "run", self.case_path, "-o",
                             os.path.join(self.tmp, "never.nc"),
                             "--scheduler", "tcp://127.0.0.1:%d" % free_port())
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("cannot reach the Dask scheduler", result.stderr)
        self.assertLess(time.monotonic() - begun, 15)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "never.nc")))

    def test_an_address_that_is_none_fails_at_once_and_cleanly(self):
        result = run_command(BATCH, "run", self.case_path, "-o",
                             os.path.join(self.tmp, "never.nc"),
                             "--scheduler", "garbage")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("'garbage' is not the address of a Dask scheduler",
                      result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)

    def test_a_scheduler_without_workers_is_refused_at_once(self):
        cluster = Cluster(tempfile.mkdtemp(dir=self.tmp))
        self.addCleanup(cluster.stop)
        cluster.wait_for_workers(0)     # the scheduler is up
        begun = time.monotonic()
        result = run_command(BATCH, "run", self.case_path, "-o",
                             os.path.join(self.tmp, "never.nc"),
                             "--scheduler", cluster.address)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("the Dask scheduler at %s has no workers"
                      % cluster.address, result.stderr)
        self.assertLess(time.monotonic() - begun, 30)

    def test_losing_every_worker_ends_the_batch_in_time(self):
        cluster = Cluster(tempfile.mkdtemp(dir=self.tmp))
        self.addCleanup(cluster.stop)
        victim = cluster.add_worker()
        cluster.wait_for_workers(1)
        times = os.path.join(self.tmp, "lost.csv")
        with open(times, "w") as f:
            f.write("time,tau5\n")
            for k in range(60):
                f.write("2026-06-21T%02d:%02d:00Z,%.2f\n"
                        % (14 + k // 6, 10 * (k % 6), 0.05 + 0.01 * k))
        case = os.path.join(self.tmp, "lost.toml")
        with open(case, "w") as f:
            f.write(CASE.split("[times]")[0] + '[times]\nfile = "lost.csv"\n')
        engine = DaskEngine(cluster.address, work=slow_work(),
                            workerless_timeout=2)
        done = []

        def counting(tasks, table, on_done):
            def seen(outcome):
                done.append(outcome.key)
                on_done(outcome)
            engine(tasks, table, seen)
        killer = threading.Thread(target=self._kill_when, args=(victim, done))
        killer.start()
        begun = time.monotonic()
        with self.assertRaises(irradsim.batch.BatchError) as caught:
            irradsim.run(case, progress=False, engine=counting)
        killer.join()
        # the scheduler gives the runs up, or the batch stops waiting
        self.assertIn(cluster.address, str(caught.exception))
        self.assertRegex(str(caught.exception), "no workers for 2 s|gave up")
        self.assertIn("of 60 runs were done", str(caught.exception))
        self.assertLess(time.monotonic() - begun, 60)

    def test_a_failing_run_is_recorded_as_locally(self):
        # The run of tau5 0.37 fails, on the workers as here.
        times = os.path.join(self.tmp, "two.csv")
        with open(times, "w") as f:
            f.write("time,tau5\n2026-06-21T18:00:00Z,0.37\n"
                    "2026-06-21T19:00:00Z,0.1\n")
        case = os.path.join(self.tmp, "two.toml")
        with open(case, "w") as f:
            f.write(CASE.split("[times]")[0] + '[times]\nfile = "two.csv"\n')
        local = irradsim.run(case, progress=False,
                             engine=failing_on(b"\r\n0.37 "))
        local.attrs["engine"] = "local"
        remote = irradsim.run(case, progress=False, engine=DaskEngine(
            self.cluster.address, work=failing_work(b"\r\n0.37 ")))
        self.assertIn("FILE=IRRADSIM_TAPE1.txt",
                      str(remote["failure"].values[0]))
        self.assertEqual(remote["failure"].values[1], "")
        self.assertSameDataset(remote, local)

    def test_a_worker_without_the_core_names_itself(self):
        cluster = Cluster(tempfile.mkdtemp(dir=self.tmp))
        self.addCleanup(cluster.stop)
        cluster.add_worker(with_core=False)
        cluster.wait_for_workers(1)
        result = run_command(BATCH, "run", self.case_path, "-o",
                             os.path.join(self.tmp, "none.nc"),
                             "--scheduler", cluster.address)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("worker tcp://127.0.0.1:", result.stderr)
        self.assertIn("the irradsim core", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "none.nc")))

if __name__ == "__main__":
    unittest.main()
