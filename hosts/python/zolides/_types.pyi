# The types the stubs of zolides and zolides.dask share: the arguments of
# design and designf beyond the column. A stub alone: nothing imports it
# when a program runs.
from typing import Any, Hashable, Literal, Mapping, Sequence

import numpy.typing as npt

# The levels of a column, in column order; of several columns, a list of them.
Levels = npt.NDArray[Any] | list[npt.NDArray[Any]]
# Per column of a DataFrame: one value for all, a list in column order, or a
# dict by column label.
PerColumn = str | Sequence[str] | Mapping[Hashable, str]
Columns = Hashable | Sequence[Hashable] | None
Unknown = Literal["error", "ignore"]
Missing = Literal["first", "last", "zeros"]
