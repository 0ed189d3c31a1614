# Types of zolides.sklearn, for type checkers and editors. scikit-learn has
# no types of its own: the transformer's methods are declared here as it
# has them (its own, and those of TransformerMixin and BaseEstimator).
from typing import Any, Literal

import numpy as np
import numpy.typing as npt

__all__: list[str]

class DesignEncoder:
    coding: Literal["indicator", "sum"]
    drop: Any
    unknown: Literal["error", "ignore"]
    missing: Literal["first", "last", "zeros"]
    categories_: list[npt.NDArray[Any]]
    n_features_in_: int
    feature_names_in_: npt.NDArray[np.object_]
    def __init__(self, coding: Literal["indicator", "sum"] = ..., drop: Any = ...,
                 unknown: Literal["error", "ignore"] = ...,
                 missing: Literal["first", "last", "zeros"] = ...) -> None: ...
    def fit(self, X: Any, y: Any = ...) -> DesignEncoder: ...
    def transform(self, X: Any) -> npt.NDArray[np.float64]: ...
    def fit_transform(self, X: Any, y: Any = ..., **fit_params: Any) -> npt.NDArray[np.float64]: ...
    def get_feature_names_out(self, input_features: Any = ...) -> npt.NDArray[np.object_]: ...
    def set_output(self, *, transform: Literal["default", "pandas"] | None = ...) -> DesignEncoder: ...
    def get_params(self, deep: bool = ...) -> dict[str, Any]: ...
    def set_params(self, **params: Any) -> DesignEncoder: ...
