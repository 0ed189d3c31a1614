# Types of zolides.dask, for type checkers and editors: the in-memory
# functions' arguments, on dask collections; results are dask arrays of
# float64, or dask DataFrames with as_frame=True.
from typing import Any, Hashable, Literal, Mapping, NoReturn, Sequence, overload

import numpy.typing as npt
from dask.array.core import Array
from dask.dataframe.core import DataFrame, Series

__all__: list[str]

_Data = Array | Series | DataFrame
_Levels = npt.NDArray[Any] | list[npt.NDArray[Any]]
_PerColumn = str | Sequence[str] | Mapping[Hashable, str]
_Columns = Hashable | Sequence[Hashable] | None
_Unknown = Literal["error", "ignore"]
_Missing = Literal["first", "last", "zeros"]

@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> Array: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[DataFrame, _Levels]: ...
@overload
def design(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> (Array | DataFrame |
                                        tuple[Array | DataFrame, _Levels]): ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> Array: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> DataFrame: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[DataFrame, _Levels]: ...
@overload
def designf(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> (Array | DataFrame |
                                         tuple[Array | DataFrame, _Levels]): ...
@overload
def hdir(a: _Data, b: _Data, *, as_frame: Literal[False] = ...) -> Array: ...
@overload
def hdir(a: _Data, b: _Data, *, as_frame: Literal[True]) -> DataFrame: ...
@overload
def hdir(a: _Data, b: _Data, *, as_frame: bool) -> Array | DataFrame: ...

# Not offered on dask collections: zolides.block on the in-memory blocks.
def block(*matrices: Any, as_frame: bool = ...) -> NoReturn: ...
