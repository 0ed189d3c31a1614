"""Shared settings of the package's tests: hypothesis without deadlines (CI
shares its cores) or a database, warnings of the package's own code as
errors, and where zolhost and the manual's pages lie."""
import os
import pathlib

import hypothesis
import pytest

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
