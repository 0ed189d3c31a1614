"""A program that returns while daemon threads are inside calls exits as
any program does: the threads that were in a call when the interpreter shut
down end with the process, not with SIGABRT."""
import subprocess
import sys

import pytest

# Four daemon threads call one function over and over; the main thread
# returns once each has finished a call, so that they are all at work (most
# of a call's time is the module's, with the interpreter lock released).
PROGRAM = """
import sys
import threading
import numpy as np
import pandas as pd
import zolides

column = np.arange(200_000) % 16.0
codes = pd.Series(pd.Categorical.from_codes(np.arange(200_000) % 16, list("abcdefghijklmnop")))
matrix = np.arange(400_000.0).reshape(-1, 4)
CALLS = {
    "design": lambda: zolides.design(column),
    "designf of a categorical": lambda: zolides.designf(codes),
    "hdir": lambda: zolides.hdir(matrix, matrix),
    "block": lambda: zolides.block(matrix, matrix),
}
call = CALLS[sys.argv[1]]

def work(done):
    while True:
        call()
        done.set()

started = [threading.Event() for _ in range(4)]
for done in started:
    threading.Thread(target=work, args=(done,), daemon=True).start()
for done in started:
    done.wait()
"""


@pytest.mark.parametrize("call", ["design", "designf of a categorical", "hdir", "block"])
def test_a_program_returns_while_daemon_threads_are_in_calls(call, tmp_path):
    ended = subprocess.run([sys.executable, "-c", PROGRAM, call], cwd=tmp_path,
                           capture_output=True, text=True)
    assert (ended.returncode, ended.stderr) == (0, "")
