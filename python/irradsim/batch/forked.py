"""Work spread over forked processes, for what holds the interpreter's
lock: the sun's positions (PyEphem keeps it while it computes) and the
planning of a fleet's sites.

A process forked from this one starts with its state (the core loaded,
the table read), so nothing is imported again; the arguments and results
travel pickled.  Forking is done only while this process has no other
thread (a thread's locks would be copied held); otherwise, and for one
piece of work, the pieces are done here one after the other.  The results
are those of doing them here, in order.
"""

import multiprocessing
import os
import signal
import threading
from concurrent.futures import ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool

# A piece of work is worth a process of its own from about this many
# times (sun positions at about 18 us each: some 70 ms).  A process forked
# from a batch's costs about 15 ms of processor time (its pages mapped
# again, copied as they are written, let go at its end): with pieces of
# 1,000 times, the year of hourly times took 0.34 s of processor time to
# plan in 8 processes against 0.21 s in this one, for 0.05 s less wall
# time; in pieces of 4,000, 0.24 s.
TIMES_A_PROCESS = 4000


def processes_for(times, jobs=None):
    """The processes worth forking for work on `times` times in all."""
    return max(1, min(jobs or os.cpu_count() or 1,
                      times // TIMES_A_PROCESS))


_in_child = False      # a forked process forks no more


def _quiet():
    # The batch's signals are the parent's to handle: a child ends with it
    # (the pool is shut down), never with a traceback of its own.
    global _in_child
    _in_child = True
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def forked_map(function, pieces, processes):
    """[function(*piece) for piece in pieces], on up to `processes`
    forked processes."""
    pieces = list(pieces)
    if processes <= 1 or len(pieces) <= 1 or _in_child or \
            threading.active_count() > 1:
        return [function(*piece) for piece in pieces]
    context = multiprocessing.get_context("fork")
    try:
        with ProcessPoolExecutor(min(processes, len(pieces)),
                                 mp_context=context,
                                 initializer=_quiet) as pool:
            futures = [pool.submit(function, *piece) for piece in pieces]
            return [future.result() for future in futures]
    except BrokenProcessPool:
        # a process that ended before its work was done (killed, out of
        # memory): all of it here instead
        return [function(*piece) for piece in pieces]
