"""zolides.dask's workers: they keep none of the host's released result
blocks unless the program chose a bound (kept blocks are unmanaged memory to
Dask, which pauses a worker they fill for good), and one without the package
says which it is and what to do."""
import subprocess
import sys
import time

import dask
import dask.array as da
import numpy as np
import pytest
from dask.distributed import Client, LocalCluster

import zolides
import zolides.dask as zd

# 4e5 rows in 4 chunks of 16 levels: each chunk's block is 12.8 MB, a
# result the host would keep.
ROWS, CHUNKS = 400_000, 100_000


def one_worker():
    """A cluster of one worker process of one thread."""
    return LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


@pytest.fixture
def client():
    with one_worker() as cluster, Client(cluster) as c:
        yield c


def held(dask_worker):
    return len(dask_worker.data)


def counts_then_kept(client):
    """The column counts of a design matrix computed on the worker, and then,
    once the worker has let every chunk go, the bytes its host keeps."""
    g = da.arange(ROWS, chunks=CHUNKS) % 16.0
    counts = client.compute(zd.design(g).sum(axis=0)).result()
    assert counts.tolist() == [ROWS / 16] * 16
    while any(client.run(held).values()):  # the chunks' blocks are let go
        time.sleep(0.01)
    return list(client.run(zolides.kept_memory).values())


def test_workers_keep_no_result_blocks(client):
    assert counts_then_kept(client) == [0]


def test_a_bound_the_program_sets_holds_on_the_workers(client):
    client.run(zolides.set_kept_memory, 64 << 20)
    kept = counts_then_kept(client)
    assert len(kept) == 1 and 0 < kept[0] <= 64 << 20
    client.run(zolides.release_memory)
    assert list(client.run(zolides.kept_memory).values()) == [0]


def test_a_bound_the_workers_environment_sets_holds():
    with dask.config.set({"distributed.nanny.environ": {"ZOLIDES_KEPT_RESULT_MIB": "64"}}), \
            one_worker() as cluster, Client(cluster) as c:
        kept = counts_then_kept(c)
    assert len(kept) == 1 and 0 < kept[0] <= 64 << 20


@pytest.fixture
def bare_worker(tmp_path):
    """A scheduler with one worker whose Python does not find the package: a
    process of its own, started from an empty folder in isolated mode (no
    PYTHONPATH, no user site)."""
    found = subprocess.run(
        [sys.executable, "-I", "-c", "import importlib.util; print(importlib.util.find_spec("
         "'zolides') is not None)"], cwd=tmp_path, capture_output=True, text=True, check=True)
    if found.stdout.strip() == "True":
        pytest.skip("every Python here finds an installed zolides")
    with LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None) as cluster, \
            Client(cluster) as c:
        worker = subprocess.Popen(
            [sys.executable, "-I", "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
             "--nthreads", "1", "--no-nanny", "--no-dashboard"],
            cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            c.wait_for_workers(1)
            yield c, next(iter(c.scheduler_info()["workers"]))
        finally:
            worker.terminate()
            worker.wait()


CALLS = [
    ("design: its pass over the column", lambda g: zd.design(g)),
    ("hdir, computed", lambda g: zd.hdir(g, g).compute()),
    ("designf's levels with a frame", lambda g: zd.designf(g.to_dask_dataframe(), as_frame=True)),
]


@pytest.mark.parametrize("case, call", CALLS, ids=[c[0] for c in CALLS])
def test_a_worker_without_the_package_is_named(bare_worker, case, call):
    client, address = bare_worker
    g = da.from_array(np.arange(10.0) % 3, chunks=5)
    with pytest.raises(ModuleNotFoundError) as raised:
        call(g)
    message = str(raised.value)
    assert f"the Dask worker {address} cannot import zolides" in message
    assert f"install the zolides package there (release {zolides.__version__}" in message
