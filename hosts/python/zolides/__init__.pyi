# Types of the zolides package's public functions, for type checkers and
# editors. Inputs are numpy arrays, anything numpy.asarray takes, masked
# arrays and pandas columns; results are float64 arrays, or DataFrames with
# as_frame=True, or scipy.sparse CSR matrices with sparse=True (and from
# hdir of a sparse argument). Each function has an overload for each
# choice of literal flags and one for flags known only as bool, whose
# result is any of theirs.
from typing import Any, Literal, Protocol, TypeAlias, overload

import numpy as np
import numpy.typing as npt
import pandas as pd
import scipy.sparse

from zolides._types import Columns as _Columns, Levels as _Levels, Missing as _Missing
from zolides._types import PerColumn as _PerColumn, Unknown as _Unknown

__version__: str
__all__: list[str]

# A column (design, designf) or a matrix (hdir, block): numpy arrays and what
# numpy.asarray takes, masked arrays, pandas Series, Index, DataFrames and
# Categoricals.
_Data = npt.ArrayLike | pd.Series | pd.DataFrame | pd.Index | pd.Categorical
_Result = npt.NDArray[np.float64]
# sparse=True, and hdir of a sparse argument. scipy has no types (a user's
# checker lets its import go, making its classes Any): a sparse argument is
# told by what it has, which no numpy array or pandas column has.
_Sparse: TypeAlias = scipy.sparse.csr_matrix

class _SparseData(Protocol):
    nnz: int
    def tocsr(self) -> Any: ...

@overload
def hdir(a: _SparseData, b: _Data | _SparseData, *, as_frame: Literal[False] = ...) -> _Sparse: ...
@overload
def hdir(a: _Data, b: _SparseData, *, as_frame: Literal[False] = ...) -> _Sparse: ...
@overload
def hdir(a: _Data, b: _Data, *, as_frame: Literal[False] = ...) -> _Result: ...
@overload
def hdir(a: _Data | _SparseData, b: _Data | _SparseData, *, as_frame: Literal[True]) -> pd.DataFrame: ...
@overload
def hdir(a: _Data | _SparseData, b: _Data | _SparseData, *,
         as_frame: bool) -> _Result | _Sparse | pd.DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
           sparse: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> _Result: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
           sparse: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[_Result, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
           sparse: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> _Sparse: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
           sparse: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[_Sparse, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> pd.DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[pd.DataFrame, _Levels]: ...
@overload
def design(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> (_Result | _Sparse | pd.DataFrame |
                                 tuple[_Result | _Sparse | pd.DataFrame, _Levels]): ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
            sparse: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> _Result: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
            sparse: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[_Result, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
            sparse: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> _Sparse: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
            sparse: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[_Sparse, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
            sparse: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> pd.DataFrame: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
            sparse: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[pd.DataFrame, _Levels]: ...
@overload
def designf(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
            sparse: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> (_Result | _Sparse | pd.DataFrame |
                                  tuple[_Result | _Sparse | pd.DataFrame, _Levels]): ...
@overload
def block(*matrices: _Data, as_frame: Literal[False] = ...) -> _Result: ...
@overload
def block(*matrices: _Data, as_frame: Literal[True]) -> pd.DataFrame: ...
@overload
def block(*matrices: _Data, as_frame: bool) -> _Result | pd.DataFrame: ...

# The released result blocks the host keeps for the next results.
def release_memory() -> int: ...
def kept_memory() -> int: ...
def set_kept_memory(limit: int) -> None: ...
