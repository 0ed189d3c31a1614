# Types of zolides.dask, for type checkers and editors: the in-memory
# functions' arguments, on dask collections; results are dask arrays of
# float64 (of sparse chunks with sparse=True), or dask DataFrames with
# as_frame=True.
from typing import Any, Literal, NoReturn, overload

from dask.array.core import Array
from dask.dataframe.core import DataFrame, Series

from zolides._types import Columns as _Columns, Levels as _Levels, Missing as _Missing
from zolides._types import PerColumn as _PerColumn, Unknown as _Unknown

__all__: list[str]

_Data = Array | Series | DataFrame
# The chunks of sparse=True: pydata/sparse's COO, made fit for dask's sums and
# products (made when first asked for).
COO: Any

@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
           sparse: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> Array: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
           sparse: Literal[False] = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
           sparse: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> Array: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
           sparse: Literal[True],
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def design(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> DataFrame: ...
@overload
def design(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> tuple[DataFrame, _Levels]: ...
@overload
def design(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
           sparse: bool = ...,
           columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
           drop: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
           missing: _Missing = ...) -> (Array | DataFrame |
                                 tuple[Array | DataFrame, _Levels]): ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
            sparse: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> Array: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
            sparse: Literal[False] = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[False] = ...,
            sparse: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> Array: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[False] = ...,
            sparse: Literal[True],
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[Array, _Levels]: ...
@overload
def designf(v: _Data, *, levels: Literal[False] = ..., as_frame: Literal[True],
            sparse: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> DataFrame: ...
@overload
def designf(v: _Data, *, levels: Literal[True], as_frame: Literal[True],
            sparse: bool = ...,
            columns: _Columns = ..., prefix: _PerColumn | None = ..., prefix_sep: _PerColumn = ...,
            omit: Any = ..., categories: Any = ..., unknown: _Unknown = ...,
            missing: _Missing = ...) -> tuple[DataFrame, _Levels]: ...
@overload
def designf(v: _Data, *, levels: bool = ..., as_frame: bool = ...,
            sparse: bool = ...,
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
