# Types of the zolides package's public functions, for type checkers and
# editors. Inputs are numpy arrays, anything numpy.asarray takes, masked
# arrays and pandas columns; results are float64 arrays, or DataFrames with
# as_frame=True.
from typing import Any, Literal, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str
__all__: list[str]

# A column (design, designf) or a matrix (hdir, block): numpy arrays and what
# numpy.asarray takes, masked arrays, pandas Series, Index, DataFrames and
# Categoricals.
_Data = npt.ArrayLike | pd.Series | pd.DataFrame | pd.Index | pd.Categorical
_Result = npt.NDArray[np.float64]
_Levels = npt.NDArray[Any]

@overload
def hdir(a: _Data, b: _Data, *, as_frame: Literal[False] = ...) -> _Result: ...
@overload
def hdir(a: _Data, b: _Data, *, as_frame: Literal[True]) -> pd.DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...) -> _Result: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...) -> tuple[_Result, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True]) -> pd.DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[True]) -> tuple[pd.DataFrame, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...) -> _Result: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...) -> tuple[_Result, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True]) -> pd.DataFrame: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[True]) -> tuple[pd.DataFrame, _Levels]: ...
@overload
def block(*matrices: _Data, as_frame: Literal[False] = ...) -> _Result: ...
@overload
def block(*matrices: _Data, as_frame: Literal[True]) -> pd.DataFrame: ...
