"""design, designf and hdir against the coding of the usual model-matrix
libraries, for every kind of column: patsy's Treatment coding (design's
columns but the first, beside an intercept), its Sum coding (designf), its
interactions (hdir of two designs; a factor times a covariate) and
sklearn's OneHotEncoder (design)."""
import numpy as np
import pandas as pd
import patsy
import pytest
from hypothesis import given, settings, strategies as st
from sklearn.preprocessing import OneHotEncoder

import zolides
from test_input_kinds import KINDS, columns, is_missing, same_bits


def as_objects(series):
    """A column patsy and sklearn take: a categorical as it is, anything
    else as Python values (pandas' nullable dtypes are new to them)."""
    if isinstance(series.dtype, pd.CategoricalDtype):
        return series
    values = [None if is_missing(x) else x for x in series.tolist()]
    if all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in values
           if x is not None):
        return pd.Series([np.nan if x is None else float(x) for x in values], dtype=float)
    return pd.Series(values, dtype=object)


# patsy drops rows with missing values: columns without them. A kind of
# no values (a categorical of no categories) has nothing to code.
WHOLE = [k for k in KINDS if k[1]]


@pytest.mark.parametrize("kind, pool, missing, build", WHOLE, ids=[k[0] for k in WHOLE])
@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_treatment_and_sum_coding_are_patsys(kind, pool, missing, build, data):
    # patsy gives a column of bools both levels, whichever it holds
    both = all(isinstance(x, bool) for x in pool)
    values = data.draw(columns(pool, []).filter(lambda v: len(set(v)) == 2 if both else len(v)))
    given_column, series = build(values)
    frame = pd.DataFrame({"g": as_objects(series).to_numpy()}) \
        if not isinstance(series.dtype, pd.CategoricalDtype) else pd.DataFrame({"g": series})
    treatment = np.asarray(patsy.dmatrix("C(g, Treatment)", frame, NA_action="raise"))
    assert (treatment[:, 0] == 1).all()  # the intercept
    same_bits(treatment[:, 1:], zolides.design(given_column)[:, 1:])
    total = np.asarray(patsy.dmatrix("C(g, Sum)", frame, NA_action="raise"))
    same_bits(total[:, 1:], zolides.designf(given_column))


def patsy_columns(matrix):
    """patsy's columns by name, "C(a)[x]:C(b)[y]" as "x:y"."""
    names = matrix.design_info.column_names
    plain = [":".join(part.split("[", 1)[1].rstrip("]") if "[" in part else part
                      for part in name.split(":")) for name in names]
    return dict(zip(plain, np.asarray(matrix).T))


@given(st.lists(st.tuples(st.sampled_from(["p", "q", "r"]), st.sampled_from(["x", "y"]),
                          st.floats(-1e6, 1e6)), min_size=1, max_size=30))
def test_interactions_are_patsys(rows):
    data = pd.DataFrame(rows, columns=["a", "b", "x"], index=np.arange(len(rows)) * 10)
    cells = zolides.hdir(zolides.design(data.a, as_frame=True),
                         zolides.design(data.b, as_frame=True), as_frame=True)
    want = patsy_columns(patsy.dmatrix("0 + C(a):C(b)", data, NA_action="raise"))
    assert sorted(cells.columns) == sorted(want) and cells.index.equals(data.index)
    for name, column in want.items():
        same_bits(cells[name].to_numpy(), column)
    # a factor times a covariate: the Series is a column
    slopes = zolides.hdir(zolides.design(data.a, as_frame=True), data.x, as_frame=True)
    want = patsy_columns(patsy.dmatrix("0 + C(a):x", data, NA_action="raise"))
    assert sorted(slopes.columns) == sorted(want)
    for name, column in want.items():
        same_bits(slopes[name].to_numpy(), column)


def one_hot(series):
    """OneHotEncoder's columns, the missing values' column (which it puts
    last) first."""
    if isinstance(series.dtype, pd.CategoricalDtype):
        encoder = OneHotEncoder(categories=[list(series.cat.categories)], sparse_output=False)
        return encoder.fit_transform(np.asarray(series, dtype=object).reshape(-1, 1))
    plain = as_objects(series)
    encoder = OneHotEncoder(sparse_output=False)
    out = encoder.fit_transform(plain.to_numpy().reshape(-1, 1))
    if len(encoder.categories_[0]) and is_missing(encoder.categories_[0][-1]):
        out = np.hstack([out[:, -1:], out[:, :-1]])
    return out


def encodable(x):
    """-0.0 and 0.0 are two categories to OneHotEncoder, which refuses
    infinities."""
    return not (isinstance(x, float) and ((x == 0 and np.signbit(x)) or np.isinf(x)))


# OneHotEncoder takes one kind of missing value a column (None among
# objects, NaN among numbers) and none in a categorical.
ENCODED = [(name, [x for x in pool if encodable(x)], [] if "categorical" in name else missing[:1],
            build) for name, pool, missing, build in WHOLE]


@pytest.mark.parametrize("kind, pool, missing, build", ENCODED, ids=[k[0] for k in ENCODED])
@given(data=st.data())
@settings(max_examples=60)  # for each of the many kinds
def test_design_is_one_hot_encoding(kind, pool, missing, build, data):
    values = data.draw(columns(pool, missing).filter(len))
    given_column, series = build(values)
    same_bits(zolides.design(given_column), one_hot(series))
