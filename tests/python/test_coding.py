"""What design and designf are asked for beyond one column coded as it is:
several columns of a DataFrame side by side with labels that carry the
column (prefix, prefix_sep), reference levels (drop=, omit=), training
levels on new data (categories=, unknown=) and where missing values go
(missing=). Held to pandas.get_dummies(prefix, drop_first, dummy_na),
sklearn's OneHotEncoder(categories, drop, handle_unknown) and patsy's
Treatment(reference) and Sum(omit), bit for bit, on hypothesis-drawn
columns and on the data files that ship with scikit-learn and statsmodels."""
import pathlib
import warnings

import numpy as np
import pandas as pd
import patsy
import pytest
import sklearn.datasets
import statsmodels.datasets
from hypothesis import assume, given, settings, strategies as st
from sklearn.preprocessing import OneHotEncoder

import zolides
from support import as_objects, column_values, is_missing, patsy_column, reference, same_bits


# ---------------------------------------------------------------- columns of a frame

def text_column(values):
    return pd.Series(values, dtype=object)


def float_column(values):
    return pd.Series([np.nan if is_missing(x) else x for x in values], dtype=float)


def categorical_column(values):
    return pd.Series(pd.Categorical(values, categories=["lo", "hi", "mid", "unused"]))


# (kind, values it draws from, missing values, the column): the kinds of a
# frame's columns get_dummies and the package both code ("nan" is no value
# of text here: get_dummies labels a missing level so)
FRAME_KINDS = [
    ("text", ["b", "a", "", "\u00e9", "Z"], [None], text_column),
    ("floats", [0.5, -1.0, 2.0, 1e300], [np.nan], float_column),
    ("categorical", ["lo", "hi", "mid"], [None], categorical_column),
    ("int64", [3, -2, 7], [], lambda v: pd.Series(v, dtype=np.int64)),
    ("bool", [True, False], [], lambda v: pd.Series(v, dtype=bool)),
    ("string dtype", ["x", "y", "w"], [pd.NA], lambda v: pd.Series(v, dtype="string")),
    ("nullable Int64", [1, 5, -3], [pd.NA], lambda v: pd.Series(v, dtype="Int64")),
]


@st.composite
def frames(draw, min_columns=1):
    """A DataFrame of 1 to 3 columns of FRAME_KINDS, labelled as given, of
    one length, with an index of its own."""
    kinds = draw(st.lists(st.sampled_from(FRAME_KINDS), min_size=min_columns, max_size=3))
    n = draw(st.integers(0, 25))
    columns = {}
    for j, (kind, pool, missing, build) in enumerate(kinds):
        cells = draw(st.lists(st.sampled_from(pool + missing), min_size=n, max_size=n))
        columns[f"{kind}{j}"] = build(cells).to_numpy() if kind != "categorical" and \
            kind not in ("string dtype", "nullable Int64") else build(cells).array
    return pd.DataFrame(columns, index=[f"r{i}" for i in range(n)])


def has_missing(frame, label):
    return bool(frame[label].isna().any())


def dummies(frame, *, drop_first=False, dummy_na=False, prefix=None, prefix_sep="_"):
    """get_dummies of each column, side by side; dummy_na only for a column
    that holds a missing value (pandas gives every other column an idle
    column of them, and makes the levels of integers floats for it)."""
    parts = []
    for j, c in enumerate(frame.columns):
        p = prefix[c] if isinstance(prefix, dict) else \
            prefix[j] if isinstance(prefix, list) else prefix
        sep = prefix_sep[c] if isinstance(prefix_sep, dict) else prefix_sep
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", FutureWarning)
            parts.append(pd.get_dummies(frame[[c]], columns=[c], prefix=p, prefix_sep=sep,
                                        drop_first=drop_first,
                                        dummy_na=dummy_na and has_missing(frame, c), dtype=float))
    return pd.concat(parts, axis=1) if parts else pd.DataFrame(index=frame.index)


def same_frame(got, want):
    assert got.columns.tolist() == want.columns.tolist()
    assert got.index.equals(want.index)
    same_bits(got.to_numpy(), want.to_numpy(dtype=float).reshape(want.shape))


# get_dummies' choices and the package's: (dummy_na, drop_first) and (missing, drop)
DUMMIES = [
    ("missing values zeros", dict(), dict(missing="zeros")),
    ("missing values last", dict(dummy_na=True), dict(missing="last")),
    ("treatment coding", dict(drop_first=True), dict(missing="zeros", drop="first")),
    ("treatment coding, missing values last", dict(drop_first=True, dummy_na=True),
     dict(missing="last", drop="first")),
]


@pytest.mark.parametrize("case, theirs, ours", DUMMIES, ids=[d[0] for d in DUMMIES])
@given(frame=frames())
def test_several_columns_are_get_dummies(case, theirs, ours, frame):
    same_frame(zolides.design(frame, as_frame=True, **ours), dummies(frame, **theirs))
    plain = zolides.design(frame, **ours)
    assert plain.flags.c_contiguous
    same_bits(plain, dummies(frame, **theirs).to_numpy(dtype=float).reshape(plain.shape))


@given(frame=frames(), data=st.data())
def test_prefixes_are_get_dummies(frame, data):
    names = list(frame.columns)
    prefix = data.draw(st.sampled_from([
        "v", [f"p{j}" for j in range(len(names))], {c: c.upper() for c in names}]))
    sep = data.draw(st.sampled_from(["_", ":", "", {c: "." for c in names}]))
    same_frame(zolides.design(frame, as_frame=True, prefix=prefix, prefix_sep=sep,
                              missing="zeros"),
               dummies(frame, prefix=prefix, prefix_sep=sep))


@given(frame=frames(min_columns=2))
def test_the_columns_side_by_side_are_each_columns_own(frame):
    # missing values first, as one column's call gives them; design and
    # designf alike, levels a list of each column's
    for function in (zolides.design, zolides.designf):
        got, levels = function(frame, levels=True, as_frame=True)
        parts = [function(frame[c], levels=True, as_frame=True) for c in frame.columns]
        same_bits(got.to_numpy(), np.hstack([p[0].to_numpy() for p in parts]))
        assert got.columns.tolist() == [x for p in parts for x in p[0].columns]
        assert len(levels) == len(parts)
        for mine, (_, theirs) in zip(levels, parts):
            assert mine.tobytes() == theirs.tobytes() if mine.dtype != object else \
                [None if is_missing(x) else x for x in mine] == \
                [None if is_missing(x) else x for x in theirs]
        # columns= picks some, in the order it names them
        picked = list(frame.columns[::-1][:2])
        same_bits(function(frame, columns=picked),
                  np.hstack([function(frame[c]) for c in picked]))


def test_labels_carry_the_column():
    f = pd.DataFrame({"children": [0.0, 1.0, 0.0], "religious": [1, 2, 2]})
    # the issue's case: two columns' labels no longer collide
    both = pd.concat([zolides.design(f.children, as_frame=True),
                      zolides.design(f.religious, as_frame=True)], axis=1)
    assert both.columns.tolist() == ["children_0.0", "children_1.0", "religious_1",
                                     "religious_2"]
    assert zolides.design(f, as_frame=True).columns.tolist() == both.columns.tolist()
    # a Series without a name keeps its bare levels; an explicit prefix wins
    assert zolides.design(pd.Series(["b", "a"]), as_frame=True).columns.tolist() == ["a", "b"]
    assert zolides.design(f.children, as_frame=True, prefix="c", prefix_sep="=").columns.tolist() \
        == ["c=0.0", "c=1.0"]
    assert zolides.design(f.religious, as_frame=True, prefix="", prefix_sep="").columns.tolist() \
        == ["1", "2"]
    # hdir's labels of them: "a_x:b_y"
    cells = zolides.hdir(zolides.design(f.children, as_frame=True), f.religious, as_frame=True)
    assert cells.columns.tolist() == ["children_0.0:religious", "children_1.0:religious"]


# every choice of the calls, sparse: the dense result's values, levels and labels
CHOICES = [dict(), dict(missing="last", drop="first"), dict(missing="zeros", drop="if_binary"),
           dict(prefix="v", prefix_sep=":")]


@pytest.mark.parametrize("asked", CHOICES, ids=[str(c) for c in CHOICES])
@given(frame=frames())
def test_sparse_results_of_every_choice_are_the_dense_ones(asked, frame):
    one = frame.shape[1] == 1  # one column's levels are one array, as for a Series
    for function in (zolides.design, zolides.designf):
        options = {k: v for k, v in asked.items() if k != "drop" or function is zolides.design}
        dense, levels = function(frame, levels=True, **options)
        sparse, sparse_levels = function(frame, levels=True, sparse=True, **options)
        assert sparse.format == "csr" and sparse.shape == dense.shape
        same_bits(sparse.toarray(), dense)
        for mine, theirs in zip(*(([x] if one else x) for x in (sparse_levels, levels))):
            assert [None if is_missing(x) else x for x in mine] == \
                [None if is_missing(x) else x for x in theirs]
        framed = function(frame, as_frame=True, sparse=True, **options)
        assert framed.columns.tolist() == function(frame, as_frame=True, **options).columns.tolist()
        assert all(isinstance(d, pd.SparseDtype) for d in framed.dtypes)
    # training levels on new data: an unknown value's row stores nothing
    _, levels = zolides.design(frame.iloc[: len(frame) // 2], levels=True)
    same_bits(zolides.design(frame, categories=levels, unknown="ignore", sparse=True).toarray(),
              zolides.design(frame, categories=levels, unknown="ignore"))


# ---------------------------------------------------------------- OneHotEncoder

OHE_POOL = ["b", "a", "c", "d"]


def one_hot(**options):
    return OneHotEncoder(sparse_output=False, **options)


def as_column(values):
    return np.array(values, dtype=object).reshape(-1, 1)


@given(train=st.lists(st.sampled_from(OHE_POOL + [None]), min_size=1, max_size=20),
       test=st.lists(st.sampled_from(OHE_POOL + ["e", None]), max_size=20), data=st.data())
def test_training_levels_on_new_data_are_one_hot_encoders(train, test, data):
    present = sorted(set(x for x in train if x is not None)) + ([None] if None in train else [])
    drop = data.draw(st.sampled_from([None, "first", "if_binary"] + present))
    unknown = data.draw(st.sampled_from(["error", "ignore"]))
    encoder = one_hot(drop=[drop] if drop not in (None, "first", "if_binary") else drop,
                      handle_unknown=unknown)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)  # ignore with drop: sklearn warns
        encoder.fit(as_column(train))
        _, levels = zolides.design(pd.Series(train, dtype=object), missing="last", levels=True)
        assert list(levels) == list(encoder.categories_[0])
        ours = dict(categories=levels, drop=drop, unknown=unknown, missing="last")
        unseen = [x for x in test if x not in present]
        if unseen and unknown == "error":
            with pytest.raises(ValueError):
                encoder.transform(as_column(test))
            first = next(i for i, x in enumerate(test) if x not in present)
            described = "a missing value" if test[first] is None else repr(test[first])
            with pytest.raises(ValueError, match=f"{described} at row {first} is not one of"):
                zolides.design(pd.Series(test, dtype=object), **ours)
            return
        want = encoder.transform(as_column(test)) if test else \
            np.zeros((0, len(encoder.get_feature_names_out())))
    same_bits(zolides.design(pd.Series(test, dtype=object), **ours), want)
    # the levels the call gives are the columns' levels
    _, kept = zolides.design(pd.Series(test, dtype=object), levels=True, **ours)
    assert [f"x0_{x}" for x in kept] == encoder.get_feature_names_out().tolist()


# drop="if_binary" about two levels (a missing value one of them)
IF_BINARY = [("one level", ["a", "a"]), ("two levels", ["b", "a", "b"]),
             ("three levels", ["b", "a", "c", "a"]), ("a level and a missing value", ["a", None]),
             ("two levels and a missing value", ["b", None, "a"])]


@pytest.mark.parametrize("case, values", IF_BINARY, ids=[c[0] for c in IF_BINARY])
def test_drop_if_binary_is_one_hot_encoders(case, values):
    want = one_hot(drop="if_binary").fit_transform(as_column(values))
    for column in (pd.Series(values, dtype=object), pd.Series(values, dtype="category")):
        same_bits(zolides.design(column, drop="if_binary", missing="last"), want)


@given(values=st.lists(st.sampled_from(OHE_POOL + ["e"]), max_size=20),
       categories=st.permutations(OHE_POOL), unknown=st.sampled_from(["error", "ignore"]))
def test_categories_in_an_order_of_their_own_are_one_hot_encoders(values, categories, unknown):
    # the columns are the categories, in their order; a categorical column
    # and an array of str are coded to the same columns
    encoder = one_hot(categories=[categories], handle_unknown=unknown).fit(as_column(OHE_POOL))
    for column in (pd.Series(values, dtype=object), np.array(values, dtype=str),
                   pd.Series(pd.Categorical(values))):
        if "e" in values and unknown == "error":
            with pytest.raises(ValueError, match="'e' at row"):
                zolides.design(column, categories=categories)
            continue
        got, levels = zolides.design(column, categories=categories, unknown=unknown,
                                     levels=True)
        same_bits(got, encoder.transform(as_column(values)) if values else np.zeros((0, 4)))
        assert levels.tolist() == categories


@given(train=st.lists(st.sampled_from([0.5, 2.0, -1.0, np.nan]), min_size=1, max_size=20),
       test=st.lists(st.sampled_from([0.5, 2.0, -1.0, 7.0, np.nan]), max_size=20))
def test_number_levels_on_new_data_are_one_hot_encoders(train, test):
    encoder = one_hot(handle_unknown="ignore").fit(np.array(train).reshape(-1, 1))
    _, levels = zolides.design(np.array(train), missing="last", levels=True)
    assert np.array_equal(levels, encoder.categories_[0], equal_nan=True)
    got = zolides.design(np.array(test), categories=levels, unknown="ignore", missing="last")
    same_bits(got, encoder.transform(np.array(test).reshape(-1, 1)) if test else
              np.zeros((0, len(levels))))


# ---------------------------------------------------------------- patsy

@given(data=st.data())
@settings(max_examples=40)  # for each of the many kinds
def test_reference_levels_are_patsys(whole_kind, data):
    given_column, frame = patsy_column(data, whole_kind)
    level = data.draw(st.sampled_from(list(frame.g)))
    env = patsy.EvalEnvironment([{"level": level}])
    treatment = np.asarray(patsy.dmatrix("C(g, Treatment(reference=level))", frame,
                                         eval_env=env, NA_action="raise"))
    same_bits(treatment[:, 1:], zolides.design(given_column, drop=level))
    total = np.asarray(patsy.dmatrix("C(g, Sum(omit=level))", frame, eval_env=env,
                                     NA_action="raise"))
    same_bits(total[:, 1:], zolides.designf(given_column, omit=level))
    # without a reference: the first level, as drop="first" leaves out
    first = np.asarray(patsy.dmatrix("C(g, Treatment)", frame, NA_action="raise"))
    same_bits(first[:, 1:], zolides.design(given_column, drop="first"))


# ---------------------------------------------------------------- every kind of column

@given(data=st.data())
@settings(max_examples=40)  # for each of the many kinds
def test_every_kind_with_missing_values_last_or_zeros(column_kind, data):
    # get_dummies' dummy_na (missing values last) and its default (zeros),
    # for design and designf; the levels as the labelled result's
    kind, pool, missing, build = column_kind
    given_column, series = build(data.draw(column_values(pool, missing)))
    want, labels = reference(series)
    has = len(labels) > 0 and is_missing(labels[0]) and any(is_missing(x) for x in series)
    order = list(range(1, len(labels))) + [0] if has else list(range(len(labels)))
    kept = list(range(1, len(labels))) if has else list(range(len(labels)))
    for missing_, columns_ in (("last", order), ("zeros", kept)):
        coded = want[:, columns_]
        got, levels = zolides.design(given_column, missing=missing_, levels=True)
        same_bits(got, coded)
        assert [is_missing(x) for x in levels] == [is_missing(labels[j]) for j in columns_]
        # designf: the largest level is still the one omitted
        values = [labels[j] for j in columns_]
        real = [j for j, x in enumerate(values) if not is_missing(x)]
        if coded.shape[1] and real:
            last = real[-1]
            expected = np.delete(coded, last, axis=1)
            expected[coded[:, last] == 1] = -1
            same_bits(zolides.designf(given_column, missing=missing_), expected)


# ---------------------------------------------------------------- data files

SKLEARN_DATA = pathlib.Path(sklearn.datasets.__file__).parent / "data"


def boston():
    return pd.read_csv(SKLEARN_DATA / "boston_house_prices.csv", skiprows=1)


def iris():
    frame = sklearn.datasets.load_iris(as_frame=True).frame
    names = np.array(sklearn.datasets.load_iris().target_names, dtype=object)
    return frame.assign(species=names[frame.target])


def diabetes():
    return sklearn.datasets.load_diabetes(as_frame=True, scaled=False).frame


def grunfeld():
    return statsmodels.datasets.grunfeld.load_pandas().data


def fair():
    return statsmodels.datasets.fair.load_pandas().data


def anes96():
    return statsmodels.datasets.anes96.load_pandas().data


# (data file, its frame, the columns coded as factors)
DATA_FILES = [
    ("boston CHAS, RAD", boston, ["CHAS", "RAD"]),
    ("iris species (text)", iris, ["species"]),
    ("diabetes sex, s4", diabetes, ["sex", "s4"]),
    ("grunfeld firm (text from read_csv), year", grunfeld, ["firm", "year"]),
    ("fair children, religious, occupation", fair, ["children", "religious", "occupation"]),
    ("anes96 vote, educ, income", anes96, ["vote", "educ", "income"]),
]


def with_missing(frame, every=7):
    """Every 7th value of each column missing (None among text)."""
    out = frame.copy()
    for j, c in enumerate(out.columns):
        rows = np.arange(j, len(out), every)
        out[c] = out[c].astype(object) if out[c].dtype == object else out[c]
        out.loc[out.index[rows], c] = None if out[c].dtype == object else np.nan
    return out


@pytest.mark.parametrize("case, load, factors", DATA_FILES, ids=[d[0] for d in DATA_FILES])
def test_data_files(case, load, factors):
    frame = load()[factors]
    for data in (frame, with_missing(frame)):
        for _, theirs, ours in DUMMIES:
            same_frame(zolides.design(data, as_frame=True, **ours), dummies(data, **theirs))
    # OneHotEncoder fitted on one half, coding the other
    half = len(frame) // 2
    train, test = with_missing(frame).iloc[:half], with_missing(frame).iloc[half:]
    encoder = one_hot(drop="first", handle_unknown="ignore")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        want = encoder.fit([[None if is_missing(x) else x for x in row] for row in
                            train.astype(object).to_numpy()]).transform(
            [[None if is_missing(x) else x for x in row] for row in test.astype(object).to_numpy()])
    _, levels = zolides.design(train, missing="last", levels=True)
    if len(factors) == 1:  # one column's levels, as for a Series
        levels = [levels]
    for mine, theirs in zip(levels, encoder.categories_):
        assert [None if is_missing(x) else x for x in mine] == \
            [None if is_missing(x) else x for x in theirs]
    same_bits(zolides.design(test, categories=levels, drop="first", unknown="ignore",
                             missing="last"), want)
    # patsy: the first factor against its most frequent level, in both codings
    g = frame[factors[0]]
    level = g.value_counts().index[0]
    env = patsy.EvalEnvironment([{"level": level}])
    for formula, function, option in (("C(g, Treatment(reference=level))", zolides.design, "drop"),
                                      ("C(g, Sum(omit=level))", zolides.designf, "omit")):
        coded = np.asarray(patsy.dmatrix(formula, pd.DataFrame({"g": as_objects(g)}),
                                         eval_env=env, NA_action="raise"))
        same_bits(coded[:, 1:], function(g, **{option: level}))


# ---------------------------------------------------------------- refusals

G = pd.Series(["b", "a", "c", "a"], name="g")
FRAME = pd.DataFrame({"g": G, "x": [1.0, 2.0, 1.0, np.nan]})

REFUSED = [
    ("a value among no categories", lambda: zolides.design(G, categories=["a", "b"]), ValueError,
     "design: 'c' at row 2 is not one of the categories (unknown='ignore' makes its rows zeros)"),
    ("a missing value among no categories",
     lambda: zolides.design(FRAME, categories=[["a", "b", "c"], [1.0, 2.0]]), ValueError,
     "design: column 'x': a missing value at row 3 is not one of the categories"),
    ("a category twice", lambda: zolides.design(G, categories=["a", "b", "a"]), ValueError,
     "design: categories hold 'a' twice"),
    ("missing values zeros and a missing category",
     lambda: zolides.design(G, categories=["a", None], missing="zeros"), ValueError,
     "design: categories hold a missing value, which missing='zeros' gives no column"),
    ("drop a value that is no level", lambda: zolides.design(G, drop="z"), ValueError,
     "design: drop='z' is not a level of the column with a column of its own (its levels: "
     "'a', 'b', 'c')"),
    ("omit a value of another kind", lambda: zolides.designf(G, omit=3), ValueError,
     "designf: omit=3 is not a level of the column"),
    ("missing is none of its choices", lambda: zolides.design(G, missing="end"), ValueError,
     "design: missing='end': the choices are 'first', 'last', 'zeros'"),
    ("unknown is none of its choices", lambda: zolides.designf(G, unknown="skip"), ValueError,
     "designf: unknown='skip': the choices are 'error', 'ignore'"),
    ("columns of a Series", lambda: zolides.design(G, columns=["g"]), TypeError,
     "design: columns= picks columns of a DataFrame, and the argument is pandas.core.series.Series"),
    ("a column the frame has not", lambda: zolides.design(FRAME, columns=["g", "y"]), KeyError,
     "design: the DataFrame has no column 'y'"),
    ("prefixes for too few columns", lambda: zolides.design(FRAME, prefix=["a"]), ValueError,
     "1 values for 2 columns"),
    ("a column of a dtype the package takes not", lambda: zolides.design(
        FRAME.assign(d=pd.date_range("2020", periods=4))), TypeError,
     "argument 1, column 'd', has dtype datetime64[ns]"),
]


@pytest.mark.parametrize("case, call, exception, words", REFUSED, ids=[r[0] for r in REFUSED])
def test_refusals(case, call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)


def test_levels_round_trip_and_unknown_rows_are_zeros():
    train = FRAME
    result, levels = zolides.design(train, levels=True)
    same_bits(zolides.design(train, categories=levels), result)
    new = pd.DataFrame({"g": ["c", "q", None], "x": [2.0, 9.0, 1.0]})
    got = zolides.design(new, categories=levels, unknown="ignore", as_frame=True)
    assert got.columns.tolist() == ["g_a", "g_b", "g_c", "x_nan", "x_1.0", "x_2.0"]
    assert got.to_numpy().tolist() == [[0, 0, 1, 0, 0, 1], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 1, 0]]
    # a dict of categories by column; a column without any is coded as it is
    same_bits(zolides.design(new, categories={"x": levels[1]}, unknown="ignore"),
              np.hstack([zolides.design(new.g), got.to_numpy()[:, 3:]]))


@given(st.lists(st.sampled_from(["b", "a", None]), max_size=12),
       st.sampled_from(["first", "last", "zeros"]))
def test_designf_omits_any_level_as_sum_coding_does(values, missing):
    # the omitted level's rows are -1 in every column, the others as
    # design; NaN names the missing level (None is the default, the largest)
    column = pd.Series(values, dtype=object)
    _, levels = zolides.design(column, levels=True, missing=missing)
    assume(len(levels) > 0)
    for j, level in enumerate(levels):
        full, kept = zolides.design(column, missing=missing, levels=True)
        want = np.delete(full, j, axis=1)
        want[full[:, j] == 1] = -1
        got, named = zolides.designf(column, omit=np.nan if level is None else level,
                                     missing=missing, levels=True)
        same_bits(got, want)
        assert [x for x in named] == [x for i, x in enumerate(kept) if i != j]
