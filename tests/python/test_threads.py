"""Calls from several threads at once: each gives what it gives alone, and
the calls run in the module at the same time (the interpreter lock is
released while the module runs)."""
import threading

import numpy as np

import zolides

THREADS = 8
rng = np.random.default_rng(24)


def calls():
    """(function, arguments): every function, small and large results."""
    v = rng.integers(0, 9, 300_000).astype(float)
    v[::7] = np.nan
    words = rng.choice(np.array(["oak", "ash", "élan", "yew"]), 50_000)
    a, b = rng.standard_normal((20_000, 12)), rng.standard_normal((20_000, 9))
    blocks = [rng.standard_normal((r, c)) for r, c in [(300, 200), (1, 1), (0, 4), (250, 320)]]
    return [(zolides.design, (v,)), (zolides.designf, (v,)), (zolides.design, (words,)),
            (zolides.hdir, (a, b)), (zolides.hdir, (a[:50], b[:50])), (zolides.block, blocks),
            (zolides.designf, (v[:1000],))]


def run_threads(work):
    start = threading.Barrier(THREADS)
    failures = []

    def body(index):
        try:
            start.wait()
            work(index)
        except BaseException as e:  # noqa: B902: reported in the main thread
            failures.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, failures


def test_threads_give_the_results_of_calls_alone():
    work = calls()
    alone = [function(*args).tobytes() for function, args in work]

    def each(index):
        for round_ in range(6):
            for k in range(len(work)):
                which = (k + index + round_) % len(work)  # threads out of step
                function, args = work[which]
                assert function(*args).tobytes() == alone[which], (index, which)

    run_threads(each)


def test_calls_run_in_the_module_at_the_same_time():
    # DESIGN holds one scratch block through its call: two at once means two
    # calls inside the module at once. Each thread calls until it sees that,
    # or gives up after many calls (with the lock held, it could never be).
    v = rng.integers(0, 4, 1_000_000).astype(float)
    zolides._zolides._reset_peak_scratch()
    seen = threading.Event()

    def each(index):
        for _ in range(300):
            if seen.is_set():
                return
            zolides.design(v)
            if zolides._zolides._scratch_counts()[1] >= 2:
                seen.set()

    run_threads(each)
    assert zolides._zolides._scratch_counts()[1] >= 2
