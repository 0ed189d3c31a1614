"""Labelled results (as_frame=True): a pandas DataFrame over the result the
module wrote, with no copy of it."""


def frame(result, index, columns):
    """The DataFrame of `result`: rows labelled by `index` (a RangeIndex
    where it is None), columns by `columns` (their positions where None)."""
    import pandas as pd

    if index is None:
        index = pd.RangeIndex(result.shape[0])
    if columns is None:
        columns = pd.RangeIndex(result.shape[1])
    return pd.DataFrame(result, index=index, columns=columns, copy=False)
