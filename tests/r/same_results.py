#!/usr/bin/env python3
"""The same columns through the Python package and the R package give the
same results, bit for bit: one order of the levels for every host.

Writes random columns (numbers with NaN payloads and -0, integers and
logicals with missing values, text with NA and trailing blanks, a factor
with unused levels and NA, matrices) into WORK, lets R compute each call
(host_results.R), computes the same calls here and compares the doubles.

    same_results.py RSCRIPT WORK      (PYTHONPATH and R_LIBS find the packages)
"""
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import zolides

R_NA_INTEGER = -2**31


def nan_with(payload):
    return np.array([0x7FF8000000000000 | payload], dtype="<u8").view("<f8")[0]


def columns(rng, n):
    pool = np.array([-1.5, 0.0, -0.0, 2.25, np.inf, -np.inf, 7.0, 1e300, -3.0])
    doubles = rng.choice(pool, n)
    odd = rng.random(n) < 0.1
    doubles[odd] = [nan_with(int(p)) for p in rng.integers(0, 4000, odd.sum())]
    doubles[rng.random(n) < 0.02] = np.array([0x7FF00000000007A2], dtype="<u8").view("<f8")[0]
    ints = rng.integers(-5, 6, n).astype("<i4")
    ints[rng.random(n) < 0.1] = R_NA_INTEGER
    logicals = rng.integers(0, 2, n).astype("<i4")
    logicals[rng.random(n) < 0.1] = R_NA_INTEGER
    words = ["", " ", "a", "a ", "a\t", "B", "b", "\u00e9", "\u00e9t\u00e9", "\u4e2d\u6587", "0",
             "Z", "\u2603 "]
    text = [words[i] for i in rng.integers(0, len(words), n)]
    text_na = (rng.random(n) < 0.1).astype("<i4")
    levels = ["lo", "mid", "hi", "never", "\u00e9"]
    codes = rng.choice([1, 2, 3, 5], n).astype("<i4")  # level 4 unused
    codes[rng.random(n) < 0.1] = R_NA_INTEGER
    return doubles, ints, logicals, text, text_na, levels, codes


def write(work, rng):
    n = 3000
    doubles, ints, logicals, text, text_na, levels, codes = columns(rng, n)
    doubles.astype("<f8").tofile(os.path.join(work, "doubles.f64"))
    ints.tofile(os.path.join(work, "ints.i32"))
    logicals.tofile(os.path.join(work, "logicals.lgl"))
    with open(os.path.join(work, "text.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(t + "\n" for t in text))
    text_na.tofile(os.path.join(work, "text.na"))
    codes.tofile(os.path.join(work, "factor.codes"))
    with open(os.path.join(work, "factor.levels"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(l + "\n" for l in levels))
    matrices = {}
    for name, rows, cols in (("ma", 500, 4), ("mb", 500, 3), ("mc", 7, 9), ("md", 0, 2)):
        m = rng.normal(size=(rows, cols))
        m[rng.random(m.shape) < 0.05] = nan_with(int(rng.integers(1, 99)))
        m[rng.random(m.shape) < 0.05] = -0.0
        np.asfortranarray(m).T.astype("<f8").tofile(os.path.join(work, name + ".f64"))
        np.array([rows, cols], dtype="<i4").tofile(os.path.join(work, name + ".dim"))
        matrices[name] = m
    python = {
        "doubles": doubles,
        "ints": pd.Series(pd.array(np.where(ints == R_NA_INTEGER, None, ints).tolist(),
                                   dtype="Int32")),
        "logicals": pd.Series(pd.array([None if v == R_NA_INTEGER else bool(v) for v in logicals],
                                       dtype="boolean")),
        "text": np.array([None if missing else t for t, missing in zip(text, text_na)],
                         dtype=object),
        "factor": pd.Categorical.from_codes(np.where(codes == R_NA_INTEGER, -1, codes - 1),
                                            categories=levels),
    }
    python.update(matrices)
    return python


CASES = [("design", "doubles"), ("designf", "doubles"), ("design", "ints"), ("designf", "ints"),
         ("design", "logicals"), ("designf", "logicals"), ("design", "text"),
         ("designf", "text"), ("design", "factor"), ("designf", "factor"),
         ("hdir", "ma", "mb"), ("hdir", "mb", "ma"), ("block", "ma", "mc", "md", "mb")]


def main():
    rscript, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    python = write(work, np.random.default_rng(38))
    with open(os.path.join(work, "cases"), "w") as f:
        f.write("".join(" ".join(case) + "\n" for case in CASES))
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([rscript, os.path.join(here, "host_results.R"), work], check=True)
    failed = 0
    for k, (function, *names) in enumerate(CASES):
        got = np.asarray(getattr(zolides, function)(*(python[name] for name in names)))
        rows, cols = np.fromfile(os.path.join(work, f"{k}.dim"), dtype="<i4")
        r = np.fromfile(os.path.join(work, f"{k}.f64"), dtype="<f8").reshape(cols, rows).T
        label = f"{function}({', '.join(names)})"
        if got.shape != r.shape:
            print(f"{label}: Python gives {got.shape}, R {r.shape}")
            failed += 1
        elif not np.array_equal(got.view("<u8"), np.ascontiguousarray(r).view("<u8")):
            print(f"{label}: Python and R differ in {np.sum(got.view('<u8') != r.view('<u8'))} bits")
            failed += 1
        else:
            print(f"{label}: {rows} x {cols}, the same bits")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
