"""zolides.sklearn.DesignEncoder: scikit-learn's own checks of an estimator
(those that apply: see _more_tags), and the encoder inside a Pipeline and a
ColumnTransformer with a LinearRegression, fitted end to end on a data file
of statsmodels, giving the coefficients of the same model with
OneHotEncoder or patsy's coding, bit for bit."""
import numpy as np
import pandas as pd
import patsy
import pytest
import statsmodels.datasets
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LinearRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder
from sklearn.utils.estimator_checks import parametrize_with_checks

import zolides
from support import same_bits
from zolides.sklearn import DesignEncoder


@parametrize_with_checks([DesignEncoder(), DesignEncoder(coding="sum"),
                          DesignEncoder(drop="first", unknown="ignore", missing="last"),
                          DesignEncoder(coding="sum", unknown="ignore", missing="zeros")])
def test_scikit_learns_checks(estimator, check):
    check(estimator)


def grunfeld():
    return statsmodels.datasets.grunfeld.load_pandas().data


def same_fit(ours, theirs):
    assert ours.coef_.shape == theirs.coef_.shape
    same_bits(np.atleast_1d(ours.coef_), np.atleast_1d(theirs.coef_))
    same_bits(np.atleast_1d(ours.intercept_), np.atleast_1d(theirs.intercept_))


# (case, our encoder, the peer's columns: an encoder, or a patsy formula of
# the factor alone)
MODELS = [
    ("treatment coding", DesignEncoder(drop="first"),
     OneHotEncoder(drop="first", sparse_output=False)),
    ("every level, no intercept's worth", DesignEncoder(), OneHotEncoder(sparse_output=False)),
    ("a reference level", DesignEncoder(drop="Chrysler"), "C(firm, Treatment(reference='Chrysler'))"),
    ("sum coding", DesignEncoder(coding="sum"), "C(firm, Sum)"),
    ("sum coding, a level omitted", DesignEncoder(coding="sum", drop="US Steel"),
     "C(firm, Sum(omit='US Steel'))"),
]


@pytest.mark.parametrize("case, ours, theirs", MODELS, ids=[m[0] for m in MODELS])
def test_a_linear_model_in_a_pipeline_is_the_peers(case, ours, theirs):
    # invest ~ firm + value + capital: the factor by the encoder in a
    # ColumnTransformer, the covariates passed through
    data = grunfeld()
    X, y = data[["firm", "value", "capital"]], data.invest
    model = make_pipeline(ColumnTransformer([("firm", ours, ["firm"])], remainder="passthrough"),
                          LinearRegression()).fit(X, y)
    if isinstance(theirs, str):
        coded = np.asarray(patsy.dmatrix(theirs, data, NA_action="raise"))[:, 1:]
        peer = LinearRegression().fit(np.hstack([coded, X[["value", "capital"]].to_numpy()]), y)
    else:
        peer = make_pipeline(ColumnTransformer([("firm", theirs, ["firm"])],
                                               remainder="passthrough"),
                             LinearRegression()).fit(X, y)
    same_fit(model[-1], peer[-1] if not isinstance(peer, LinearRegression) else peer)
    same_bits(model.predict(X), peer.predict(X if not isinstance(theirs, str) else
                                             np.hstack([coded, X[["value", "capital"]]])))


def test_a_pipeline_of_the_encoder_alone_is_one_hot_encoders():
    fair = statsmodels.datasets.fair.load_pandas().data
    X, y = fair[["children", "religious", "occupation"]], fair.affairs
    ours = make_pipeline(DesignEncoder(drop="first"), LinearRegression()).fit(X, y)
    theirs = make_pipeline(OneHotEncoder(drop="first", sparse_output=False),
                           LinearRegression()).fit(X, y)
    same_fit(ours[-1], theirs[-1])
    assert ours[0].get_feature_names_out().tolist() == theirs[0].get_feature_names_out().tolist()
    # the DataFrame scikit-learn makes of it names the columns so
    framed = DesignEncoder(drop="first").set_output(transform="pandas").fit_transform(X)
    assert framed.columns.tolist() == theirs[0].get_feature_names_out().tolist()


TRAIN = pd.DataFrame({"g": ["b", "a", None, "b"], "x": [1.0, 2.0, 1.0, np.nan]})
TEST = pd.DataFrame({"g": ["a", "c", None], "x": [2.0, 1.0, 3.0]})


def test_new_data_is_coded_with_the_fitted_levels():
    encoder = DesignEncoder(missing="last").fit(TRAIN)
    peer = OneHotEncoder(sparse_output=False, handle_unknown="ignore").fit(TRAIN)
    for mine, theirs in zip(encoder.categories_, peer.categories_):
        assert [x if x == x else None for x in mine] == [x if x == x else None for x in theirs]
    with pytest.raises(ValueError, match="design: column 'g': 'c' at row 1 is not one of the "
                                         "categories"):
        encoder.transform(TEST)
    ignoring = DesignEncoder(missing="last", unknown="ignore").fit(TRAIN)
    same_bits(ignoring.transform(TEST), peer.transform(TEST))
    assert ignoring.get_feature_names_out().tolist() == ["g_a", "g_b", "g_None", "x_1.0",
                                                         "x_2.0", "x_nan"]
    # the same levels as zolides.design's on the frame, by the same calls
    _, levels = zolides.design(TRAIN, levels=True, missing="last")
    same_bits(ignoring.transform(TEST),
              zolides.design(TEST, categories=levels, unknown="ignore", missing="last"))


REFUSED = [
    ("a coding it has not", DesignEncoder(coding="effects"), "coding='effects': the choices"),
    ("a level no column has", DesignEncoder(drop="z"), "drop='z' is not a level"),
    ("first in sum coding", DesignEncoder(coding="sum", drop="first"),
     "drop='first' is for coding='indicator'"),
    ("drops for too few columns", DesignEncoder(drop=["first"]), "drop has 1 values for 2"),
    ("missing none of its choices", DesignEncoder(missing="end"), "missing='end'"),
]


@pytest.mark.parametrize("case, encoder, words", REFUSED, ids=[r[0] for r in REFUSED])
def test_refusals_at_fit(case, encoder, words):
    with pytest.raises(ValueError, match=words):
        encoder.fit(TRAIN)
