"""zolides.sklearn: the module's design matrices as a scikit-learn transformer.

    >>> from sklearn.compose import ColumnTransformer
    >>> from sklearn.linear_model import LinearRegression
    >>> from sklearn.pipeline import make_pipeline
    >>> from zolides.sklearn import DesignEncoder
    >>> model = make_pipeline(
    ...     ColumnTransformer([("groups", DesignEncoder(drop="first"), ["firm"])],
    ...                       remainder="passthrough"),
    ...     LinearRegression())
    >>> model.fit(frame[["firm", "value", "capital"]], frame.invest)

DesignEncoder learns each column's levels when it is fitted (in the
module's order, as zolides.design(column, levels=True) gives them, without
making the design matrix) and codes any data of the same columns with
exactly those columns afterwards (zolides.design(column, categories=...)):
a value it did not see is a ValueError naming it and its row, or with
unknown="ignore" a row of zeros, as OneHotEncoder's handle_unknown. Every
matrix is the module's, float64 and dense.
"""
import numpy as np
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.utils.validation import _check_feature_names_in, check_is_fitted

from zolides import _coding, _inputs

__all__ = ["DesignEncoder"]

_CODINGS = ("indicator", "sum")


class DesignEncoder(TransformerMixin, BaseEstimator):
    """Design matrices of the columns of X, side by side, by the zolides
    module.

    Parameters
    ----------
    coding : "indicator" or "sum"
        "indicator" (zolides.design): a column for each level, 1 where a row
        is at that level; "sum" (zolides.designf, effect coding): the
        omitted level's rows are -1 in all its columns.
    drop : None, "first", "if_binary", a level, or a list of those, one a column
        For "indicator", the level whose column is left out: none, the
        first (treatment coding, as OneHotEncoder's drop="first"), the
        first of a column of two levels, or the one named. For "sum", the
        omitted level: the largest where None, else the one named.
    unknown : "error" or "ignore"
        A value transform did not see in fit: a ValueError naming it and
        its row, or a row of zeros.
    missing : "first", "last" or "zeros"
        Where the missing values' level goes among the levels (None, NaN,
        pandas.NA are missing): first (the module's order), last (as
        OneHotEncoder puts it), or no level at all: their rows are zeros,
        as pandas.get_dummies gives them.

    Attributes
    ----------
    categories_ : list of arrays
        The levels of each column, in column order, as
        zolides.design(column, levels=True, missing=missing) gives them.
    n_features_in_ : int
    feature_names_in_ : array of str, where X was a DataFrame of str labels
    """

    def __init__(self, coding="indicator", drop=None, unknown="error", missing="first"):
        self.coding = coding
        self.drop = drop
        self.unknown = unknown
        self.missing = missing

    def fit(self, X, y=None):
        """Learns each column's levels."""
        self._check_parameters()
        columns = self._columns(X, reset=True)
        name = self._function()
        self.categories_ = [_coding.levels_only(name, column, self.missing, self._named(j))
                            for j, column in enumerate(columns)]
        drops = self._drops(len(columns))
        # every level named must be one of the column's
        self._kept = [self._coded(j, column[:0], drops[j])[1]
                      for j, column in enumerate(columns)]
        return self

    def transform(self, X):
        """The design matrices of X's columns side by side: float64, one
        column for each kept level of each column."""
        check_is_fitted(self, "categories_")
        columns = self._columns(X, reset=False)
        drops = self._drops(len(columns))
        parts = [self._coded(j, column, drops[j])[0] for j, column in enumerate(columns)]
        if not parts:
            return np.empty((0, 0))
        return np.hstack(parts) if len(parts) > 1 else parts[0]

    def get_feature_names_out(self, input_features=None):
        """"x0_a", ... as OneHotEncoder names them: each column's name (the
        frame's, else x0, x1, ...), "_" and the level."""
        check_is_fitted(self, "categories_")
        names = _check_feature_names_in(self, input_features)
        return np.asarray([f"{feature}_{level}" for feature, kept in zip(names, self._kept)
                           for level in kept], dtype=object)

    def _more_tags(self):
        tags = {"allow_nan": True, "X_types": ["2darray", "string"]}
        if self.unknown == "error":
            # The check transforms other data than it fitted, of continuous
            # values: every value of it is one fit did not see.
            tags["_xfail_checks"] = {
                "check_fit_idempotent": "with unknown='error' a value fit did not see is an "
                                        "error, and every value of the check's second data is one"}
        return tags

    # ---------------------------------------------------------------- helpers

    def _function(self):
        return "design" if self.coding == "indicator" else "designf"

    def _check_parameters(self):
        if self.coding not in _CODINGS:
            raise ValueError(f"DesignEncoder: coding={self.coding!r}: the choices are "
                             "'indicator', 'sum'")
        _inputs.check_choice(self._function(), "unknown", self.unknown)
        _inputs.check_choice(self._function(), "missing", self.missing)

    def _named(self, j):
        """How messages name column j: its label in a DataFrame, else its
        position."""
        names = getattr(self, "feature_names_in_", None)
        return f"column {names[j]!r}" if names is not None else f"column {j}"

    def _columns(self, X, reset):
        """X's columns as the module's functions take them: a DataFrame's as
        they are, of any dtype; an array's (checked by scikit-learn's own
        rules) one by one."""
        pd = _inputs.pandas()
        if pd is not None and isinstance(X, pd.DataFrame):
            self._check_feature_names(X, reset=reset)
            self._check_n_features(X, reset=reset)
            if len(X) == 0:
                raise ValueError(f"Found array with 0 sample(s) (shape={X.shape}) while a "
                                 "minimum of 1 is required by DesignEncoder.")
            return [X.iloc[:, j] for j in range(X.shape[1])]
        X = self._validate_data(X, reset=reset, dtype=None, force_all_finite=False)
        return [X[:, j] for j in range(X.shape[1])]

    def _drops(self, count):
        drop = self.drop
        if isinstance(drop, (list, tuple, np.ndarray)):
            if len(drop) != count:
                raise ValueError(f"DesignEncoder: drop has {len(drop)} values for {count} "
                                 "columns")
            return list(drop)
        return [drop] * count

    def _coded(self, j, column, drop):
        """(the design matrix of column j, its kept levels): zolides.design
        (or designf) of the column with the fitted levels as categories."""
        name = self._function()
        omit = None
        if name == "designf":
            if isinstance(drop, str) and drop in ("first", "if_binary"):
                raise ValueError(f"DesignEncoder: drop={drop!r} is for coding='indicator'; "
                                 "with coding='sum' drop names the omitted level")
            drop, omit = None, drop
        named = self._named(j)
        result, kept, _ = _coding.column(name, column, True, False, None, "_", drop, omit,
                                         self.categories_[j], self.unknown, self.missing, named,
                                         f"{name}: {named}")
        return result, kept
