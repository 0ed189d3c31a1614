"""Shared settings and fixtures of the package's tests: hypothesis without
deadlines (CI shares its cores) or a database, warnings of the package's own
code as errors, where zolhost and the manual's pages lie, and the tables of
column kinds (support.py) as fixtures, one test for each kind."""
import os
import pathlib

import hypothesis
import pytest

from support import ENCODED, KINDS, WHOLE

hypothesis.settings.register_profile(
    "zolides", deadline=None, database=None, max_examples=150,
    suppress_health_check=[hypothesis.HealthCheck.too_slow])
hypothesis.settings.load_profile("zolides")

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def pytest_configure(config):
    # A warning raised from the package's own code (pandas warns from where
    # it was called) fails the test.
    config.addinivalue_line("filterwarnings", "error:::zolides")


@pytest.fixture(scope="session")
def zolhost():
    """zolhost of the same build: ctest names it, else it lies two folders
    above the package."""
    import zolides
    path = os.environ.get("ZOLHOST") or str(
        pathlib.Path(zolides.__file__).resolve().parents[2] / "zolhost")
    assert os.access(path, os.X_OK), f"no zolhost at {path}"
    return path


@pytest.fixture(scope="session")
def pages():
    return SOURCE / "docs" / "functions"


def kinds(table):
    """A fixture's parameters: a table of kinds, each test named by its kind.
    Module-scoped, as hypothesis wants the fixtures of its tests."""
    return {"params": table, "ids": [k[0] for k in table], "scope": "module"}


@pytest.fixture(**kinds(KINDS))
def column_kind(request):
    """(kind, values a column draws from, missing values it may hold, the
    column): every kind of column the package takes."""
    return request.param


@pytest.fixture(**kinds(WHOLE))
def whole_kind(request):
    """The kinds that have values, drawn without missing ones (patsy drops
    rows with missing values)."""
    return request.param


@pytest.fixture(**kinds(ENCODED))
def encoded_kind(request):
    """The kinds with the values and the missing values OneHotEncoder takes."""
    return request.param
