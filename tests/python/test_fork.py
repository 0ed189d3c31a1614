"""Forks while other threads call the module. A thread may hold one of the
host's locks (its scratch pool's, its result pool's) at the moment another
forks; the child must still be able to call the module, and finish.
multiprocessing's default start method on Linux is fork, so every worker of
a pool is such a child."""
import os
import select
import threading
import time

import numpy as np
import pytest

import zolides

THREADS = 4
FORKS = 1000
LIVE_CHILDREN = 8  # children running at once
HANG_GUARD = 60.0  # seconds: a child still running after that is hung

pytestmark = pytest.mark.skipif(not hasattr(os, "pidfd_open"), reason="no fork to wait on here")


def calls():
    """(function, arguments, its result alone): scratch from the pool and large
    results (from 4 MiB), which come from the host's kept blocks."""
    rng = np.random.default_rng(32)
    v = rng.integers(0, 5, 200_000).astype(float)  # results of 8 and 6.4 MB
    a, b = rng.standard_normal((30, 3)), rng.standard_normal((30, 4))
    big_a, big_b = rng.standard_normal((1100, 32)), rng.standard_normal((1100, 16))  # 4.5 MB
    work = [(zolides.design, (v,)), (zolides.designf, (v,)), (zolides.hdir, (a, b)),
            (zolides.design, (v[:7],)), (zolides.hdir, (big_a, big_b))]
    return [(f, args, f(*args).tobytes()) for f, args in work]


def as_child(work):
    """The child's own calls; its exit status says whether each gave its result."""
    try:
        good = all(f(*args).tobytes() == alone for f, args, alone in work)
    except BaseException:  # noqa: B902: any failure is the status
        good = False
    os._exit(0 if good else 1)


class children:
    """Children running, waited on through their pidfds; one still running
    past the hang guard is killed and counted as hung."""

    def __init__(self):
        self.live = {}  # pidfd: (pid, when it was forked)
        self.statuses = []
        self.hung = 0

    def add(self, pid):
        self.live[os.pidfd_open(pid)] = (pid, time.monotonic())

    def reap(self, wait):
        """Collects the children that have ended; with wait, until one has
        ended or one is taken for hung."""
        while self.live:
            oldest = min(started for _, started in self.live.values())
            timeout = max(0.0, oldest + HANG_GUARD - time.monotonic()) if wait else 0.0
            ended, _, _ = select.select(list(self.live), [], [], timeout)
            for fd in ended:
                pid, _ = self.live.pop(fd)
                os.close(fd)
                self.statuses.append(os.waitpid(pid, 0)[1])
            now = time.monotonic()
            for fd, (pid, started) in list(self.live.items()):
                if now - started > HANG_GUARD:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    os.close(fd)
                    del self.live[fd]
                    self.hung += 1
            if ended or self.hung or not wait:
                return


def test_children_forked_while_threads_call_finish():
    work = calls()
    stop = threading.Event()
    failures = []

    def caller(index):
        try:
            while not stop.is_set():
                for k in range(len(work)):
                    f, args, alone = work[(k + index) % len(work)]  # threads out of step
                    assert f(*args).tobytes() == alone
        except BaseException as e:  # noqa: B902: reported in the main thread
            failures.append(e)

    threads = [threading.Thread(target=caller, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    forked = children()
    try:
        for _ in range(FORKS):
            if len(forked.live) >= LIVE_CHILDREN:
                forked.reap(wait=True)
            if forked.hung or failures:
                break
            pid = os.fork()
            if pid == 0:
                as_child(work)
            forked.add(pid)
            forked.reap(wait=False)
    finally:
        stop.set()
        for t in threads:
            t.join()
        while forked.live:
            forked.reap(wait=True)
    assert not failures, failures
    assert forked.hung == 0, f"a child hung, after {len(forked.statuses)} had finished"
    assert forked.statuses == [0] * FORKS, "a child's calls gave other results"
