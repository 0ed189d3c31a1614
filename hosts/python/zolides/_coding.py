"""design and designf of any column the package takes, and of several
columns side by side: the codings the calls ask for (drop, omit), training
levels on new data (categories, unknown) and where missing values go
(missing).

Every matrix is the module's. A column's levels and each row's code come
from the extension's codes (the host layer's levels, in the module's order,
from the module's own ordering code); the package then chooses which level
has which column, as a code a row, and the module writes the design matrix
of those codes (the extension's design_codes, as for a categorical). A code
of -1 is a row of zeros: the module gives such rows a first column of their
own, which is left out. designf's omitted level is given the last code, as
the module omits the largest.

Values are matched to levels (categories, drop=value, omit=value) by the
same codes: the values are coded after the levels, as one column of the
column's kind, so that a value is a level exactly where the module would
make them one.
"""
import numpy as np

from . import _inputs, _labels, _sparse, _zolides


# ---------------------------------------------------------------- one column, as it is

def plain(name, call, call_codes, v, levels, as_frame, prefix, prefix_sep, named=None):
    """design or designf of one column, its levels in the module's order
    (the missing values' first), every level a column: (result, levels,
    labels), the last two None unless asked for. `named` names the column
    in messages, where it is one of several."""
    if not (levels or as_frame):
        array = _inputs.series_array(v)
        if array is not None:  # a Series of numbers, in a DataFrame of several
            return call(array), None, None
    f = _inputs.factor(v, name, named)
    rows, missing = None, False
    if f.codes is not None:
        result, missing = call_codes(f.codes, len(f.categorical.categories))
    elif f.ranks is not None:  # text, by its distinct values: the module codes their ranks
        result, _ = call_codes(f.ranks, len(f.first))
        rows = f.first[:result.shape[1]]
    elif levels or as_frame:
        result, rows = call(f.values, f.mask, True)
    else:
        return call(f.values, f.mask), None, None
    if not (levels or as_frame):
        return result, None, None
    full_rank = name == "designf"
    found = f.levels(rows, missing, full_rank)
    labels = None
    if as_frame:
        labels = f.labels(rows, found, missing, full_rank) if prefix is None else \
            prefixed(f, prefix, prefix_sep, found)
    return result, found, labels


def prefixed(f, prefix, prefix_sep, levels):
    """Labels as pandas.get_dummies makes them with a prefix: "g_a", and
    for a missing level "g_nan", or "g_<NA>" in pandas' nullable dtypes."""
    missing = "<NA>" if f.extension is not None else "nan"
    return [f"{prefix}{prefix_sep}{missing if _inputs.is_missing_value(x) else x}"
            for x in levels]


# ---------------------------------------------------------------- a column's levels

class Levels:
    """A set of levels in an order of their own, each with a code: the
    column's (codes 0 to count-1 in the module's order; a categorical's are
    its categories' codes, its missing values -1) or the categories a call
    gives (their positions). `values` holds the levels by code, and at
    `count` (where code -1 reads) the missing level of a categorical;
    `order` is the codes in column order; `missing` the missing level's
    code, or None."""

    __slots__ = ("count", "values", "order", "missing", "labels", "plain")

    def __init__(self, count, values, order, missing, labels, plain=None):
        self.count, self.values, self.order, self.missing = count, values, order, missing
        self.labels = labels  # the codes' labels (an Index by code, or what makes them), or None
        self.plain = values if plain is None else plain  # in the column's dtype, missing or not

    def labels_of(self, order):
        """The labels of these codes: by code, or made of them."""
        if self.labels is None:
            return None
        return self.labels(order) if callable(self.labels) else self.labels.take(order)

    def taken(self, order):
        """The levels of these codes, as levels=True gives them: in the
        column's own dtype but where a missing level is among them."""
        return (self.values if self.missing in order else self.plain).take(order)


def codes_of(name, f):
    """Each row's code and each level's first row, by the extension's codes,
    and whether the first level is the missing values' (not a categorical)."""
    if f.ranks is not None:  # text, read by its distinct values already
        return f.ranks, f.first, f.missing
    codes, first = _zolides.codes(f.values, f.mask, name)
    return codes, first, len(first) > 0 and f.is_missing(first[0])


def column_levels(name, f, labelled=False):
    """A column's levels and each row's code; their labels where `labelled`."""
    if f.codes is not None:  # a categorical: its categories, then a missing value
        codes = np.asarray(f.codes)
        cats = np.asarray(f.categorical.categories)
        count = len(cats)
        missing = bool(codes.size) and bool((codes < 0).any())
        by_code = None
        if labelled:
            labels = f.labels(None, None, missing, False)
            by_code = labels[1:].append(labels[:1]) if missing else labels
        values = _with_missing_last(cats) if missing else cats
        return codes, Levels(count, values, ([-1] if missing else []) +
                             list(range(count)), -1 if missing else None, by_code, cats)
    codes, first, missing = codes_of(name, f)
    values = f.levels(first, False, False)
    plain = (f.values if f.source is None else f.source).reshape(-1).take(first) if missing \
        else values
    made = Levels(len(first), values, list(range(len(first))), 0 if missing else None, None,
                  plain)
    if labelled:  # as the column's labels are made: from the rows of the levels
        made.labels = lambda order: f.labels(np.asarray(first).take(order), made.taken(order),
                                             False, False)
    return codes, made


def _with_missing_last(values):
    out = np.empty(len(values) + 1, dtype=values.dtype if values.dtype.kind == "f" else object)
    out[:-1] = values
    out[-1] = np.nan if values.dtype.kind == "f" else None
    return out


def matched(name, levels, wanted):
    """For each value of `wanted`, the position of the level of `levels`
    (distinct values, an array) that is that value as the module sees it,
    else -1; and the codes of the levels (their order: the module's). Both
    are coded as one column, the levels first; values of another kind than
    the levels are none of them."""
    wanted = np.asarray(wanted, dtype=object if levels.dtype.kind == "O" else None).reshape(-1)
    k = len(levels)
    kinds = {levels.dtype.kind, wanted.dtype.kind}
    try:
        if "O" not in kinds and kinds & set("SU") and len(kinds) > 1:
            raise TypeError("text and numbers, or str and bytes")  # numpy would join them
        joined = np.concatenate([levels, wanted])
        codes, _, _ = codes_of(name, _inputs.factor(joined, name))
    except (TypeError, ValueError):
        try:
            codes, _, _ = codes_of(name, _inputs.factor(levels, name))
        except (TypeError, ValueError):
            codes = np.arange(k)
        return np.full(len(wanted), -1), codes[:k]
    own, theirs = codes[:k], codes[k:]
    at = np.full(int(codes.max(initial=-1)) + 1, -1, dtype=np.int64)
    at[own[::-1]] = np.arange(k - 1, -1, -1)  # the first level of each code
    return at.take(theirs), own


# ---------------------------------------------------------------- choices

def _level_text(value):
    return "a missing value" if _inputs.is_missing_value(value) else repr(value)


def _position(name, subject, option, levels, value):
    """The code of the level `value` names."""
    values = levels.values[:levels.count]
    found, _ = matched(name, values, [value]) if levels.count else (np.array([-1]), None)
    code = int(found[0])
    if code < 0 and levels.missing == -1 and _inputs.is_missing_value(value):
        code = -1
    if code < 0 or code not in levels.order:
        raise ValueError(f"{subject}: {option}={value!r} is not a level of the column with a "
                         f"column of its own (its levels: {_listed(levels)})")
    return code


def _listed(levels, most=8):
    shown = [_level_text(levels.values[c]) for c in levels.order[:most]]
    return ", ".join(shown) + (", ..." if len(levels.order) > most else "")


def placed(levels, missing):
    """The codes in column order, the missing level first, last or left
    out (its rows zeros)."""
    order = list(levels.order)
    if levels.missing is not None and levels.missing in order:
        order.remove(levels.missing)
        if missing == "first":
            order.insert(0, levels.missing)
        elif missing == "last":
            order.append(levels.missing)
    return order


def omitted(name, subject, levels, omit):
    """designf's omitted level: the one `omit` names, else the largest (the
    last of the levels' order, as patsy's Sum omits the last of the levels
    it is given) that is not the missing level, else that one; None where
    there is no level."""
    if omit is not None:
        return _position(name, subject, "omit", levels, omit)
    return next((c for c in reversed(levels.order) if c != levels.missing), levels.missing)


def dropped(name, subject, levels, drop, order):
    """The code of the column `drop` leaves out, or None."""
    if drop is None or not order:
        return None
    if isinstance(drop, str) and drop == "first":
        return order[0]
    if isinstance(drop, str) and drop == "if_binary":
        return order[0] if len(order) == 2 else None
    return _position(name, subject, "drop", levels, drop)


# ---------------------------------------------------------------- categories

def with_categories(name, subject, codes, own, categories, unknown, missing, first_row=0):
    """The categories as the levels: each of the column's codes mapped to a
    category's position (-1: none), checked for values that are none."""
    given = _inputs.level_array(categories)
    count = len(given)
    found, cat_codes = matched(name, given, own.values[:own.count])
    if len(np.unique(cat_codes)) < count:
        seen = set()
        twice = next(given[j] for j in range(count)
                     if cat_codes[j] in seen or seen.add(cat_codes[j]))
        raise ValueError(f"{subject}: categories hold {_level_text(twice)} twice")
    missing_at = next((j for j in range(count) if _inputs.is_missing_value(given[j])), None)
    if missing_at is not None and missing == "zeros":
        raise ValueError(f"{subject}: categories hold a missing value, which missing='zeros' gives "
                         f"no column")
    to_category = np.full(own.count + 1, -1, dtype=np.int64)  # at own.count: code -1
    to_category[:own.count] = found
    if own.missing is not None and missing_at is not None:
        to_category[own.missing] = missing_at
    unseen = [c for c in own.order if to_category[c] < 0 and
              not (c == own.missing and missing == "zeros")]
    if unseen and unknown == "error":
        held = np.isin(codes, unseen)
        if held.any():
            row = int(held.argmax())
            raise ValueError(f"{subject}: {_level_text(own.values[codes[row]])} at row "
                             f"{first_row + row} is not one of the categories (unknown='ignore' "
                             f"makes its rows zeros)")
    labels = None
    if own.labels is not None:  # labels as the column's are, not prefixed
        pd = _inputs.pandas()
        labels = pd.Index(given, dtype=object if given.dtype.kind in "OSU" else given.dtype)
    return to_category, Levels(count, given, list(range(count)), missing_at, labels)


# ---------------------------------------------------------------- the call

def column(name, v, want_levels, want_frame, prefix, prefix_sep, drop, omit, categories,
           unknown, missing, named=None, subject=None, first_row=0, sparse=False):
    """design or designf of one column as the call asks: (result, levels,
    labels), the last two None unless asked for. `named` names the column
    in the package's checks, `subject` in the words here, where it is one
    of several; `first_row` is the number of the column's first row, in the
    words of an unknown value's row. With `sparse` the result is a CSR
    matrix of the same codes (_sparse.csr)."""
    full_rank = name == "designf"
    f = _inputs.factor(v, name, named)
    subject = name if subject is None else subject
    codes, own = column_levels(name, f, want_frame and prefix is None)
    if categories is not None:
        to_category, levels = with_categories(name, subject, codes, own, categories, unknown,
                                              missing, first_row)
        order = list(levels.order)  # their order (a missing one is refused with missing='zeros')
    else:
        to_category, levels = None, own
        order = placed(levels, missing)
    last = None
    if full_rank:
        last = omitted(name, subject, levels, omit)
        order = [c for c in order if c != last]
    else:
        gone = dropped(name, subject, levels, drop, order)
        order = [c for c in order if c != gone]

    # each level's column (-1: zeros), designf's omitted level last, and the
    # column's codes through the categories where they are given
    to_column = np.full(levels.count + 1, -1, dtype=np.int64)
    to_column[order] = np.arange(len(order))
    if last is not None:
        to_column[last] = len(order)
    if to_category is not None:
        to_column = to_column.take(to_category)
    columns = len(order) + (last is not None)
    mapped = to_column.astype(_code_dtype(columns)).take(codes)
    if sparse:
        result = _sparse.csr(mapped, columns, full_rank)
    elif full_rank and last is None:  # nothing to omit: no level at all
        result = np.empty((len(codes), 0))
    else:
        call = _zolides.designf_codes if full_rank else _zolides.design_codes
        result, zeros = call(mapped, columns)
        if zeros:  # the rows of zeros had a column of their own, the first
            result = np.ascontiguousarray(result[:, 1:])
    found = levels.taken(order) if (want_levels or want_frame) else None
    labels = None
    if want_frame:
        labels = prefixed(f, prefix, prefix_sep, found) if prefix is not None else \
            levels.labels_of(order)
    return result, found, labels


def _code_dtype(count):
    for dtype in (np.int8, np.int16, np.int32):
        if count < np.iinfo(dtype).max:
            return dtype
    return np.int64


# ---------------------------------------------------------------- several columns

def _per_column(option, labels, count):
    """An option for each of `count` columns labelled `labels`: a dict's
    value for the column (None where it has none), a list's (or tuple's)
    in order, else the one value for all."""
    if isinstance(option, dict):
        return [option.get(label) for label in labels]
    if isinstance(option, (list, tuple)):
        if len(option) != count:
            raise ValueError(f"{len(option)} values for {count} columns")
        return list(option)
    return [option] * count


def _per_column_categories(categories, labels, count):
    """categories= for each column: a dict's levels for the column, a list
    of one list of levels a column, or (one column) the levels themselves."""
    if categories is None or isinstance(categories, dict):
        return _per_column(categories, labels, count)
    if isinstance(categories, (list, tuple)) and len(categories) == count and all(
            np.ndim(c) == 1 for c in categories):
        return list(categories)
    if count == 1:
        return [categories]
    raise ValueError(f"categories: a list of the levels of each of the {count} columns (as "
                     "levels=True gives them), or a dict of them by column")


def coded(name, v, levels, as_frame, columns, prefix, prefix_sep, drop, omit, categories,
          unknown, missing, sparse=False, first_row=0):
    """design or designf (name) of any input, as the call asks (with sparse,
    as a CSR matrix); `first_row` numbers v's first row in messages
    (zolides.dask's chunks)."""
    _inputs.check_choice(name, "unknown", unknown)
    _inputs.check_choice(name, "missing", missing)
    pd = _inputs.pandas()
    kind = type(v) if pd is None else \
        (pd.DataFrame if isinstance(v, pd.DataFrame) else pd.Series if isinstance(v, pd.Series)
         else None)
    picked = _inputs.frame_columns(v, columns, name) if \
        pd is not None and kind is pd.DataFrame or columns is not None else None
    if picked is None:  # one column
        label, index = None, None
        if pd is not None and kind is pd.Series:
            label, index = v.name, v.index
        elif pd is not None and kind is pd.DataFrame:
            label, index = (v.columns[0] if v.shape[1] == 1 else None), v.index
        one = [label]
        options = [o if type(o) not in (dict, list, tuple) else _per_column(o, one, 1)[0]
                   for o in (prefix, prefix_sep, drop, omit)]
        result, found, labels = _one(
            name, v, levels, as_frame, options[0] if options[0] is not None else label,
            options[1], options[2], options[3], _per_column_categories(categories, one, 1)[0],
            unknown, missing, first_row=first_row, sparse=sparse)
        if as_frame:
            result = (_sparse.frame if sparse else _labels.frame)(result, index, labels)
        return (result, found) if levels else result
    names = [label for label, _ in picked]
    count = len(picked)
    prefixes = [p if p is not None else label
                for p, label in zip(_per_column(prefix, names, count), names)]
    separators = [s if s is not None else "_" for s in _per_column(prefix_sep, names, count)]
    drops, omits = _per_column(drop, names, count), _per_column(omit, names, count)
    levels_of = _per_column_categories(categories, names, count)
    parts = [_one(name, col, levels, as_frame, prefixes[j], separators[j], drops[j], omits[j],
                  levels_of[j], unknown, missing, label, first_row, sparse)
             for j, (label, col) in enumerate(picked)]
    if sparse:
        result = _sparse.hstack([p[0] for p in parts], len(v))
    else:
        result = np.hstack([p[0] for p in parts]) if parts else np.empty((len(v), 0))
    if as_frame:
        result = (_sparse.frame if sparse else _labels.frame)(
            result, v.index, [x for p in parts for x in p[2]])
    return (result, [p[1] for p in parts]) if levels else result


def _one(name, v, levels, as_frame, prefix, prefix_sep, drop, omit, categories, unknown,
         missing, label=None, first_row=0, sparse=False):
    """One column's part: `label` is its label where it is one of several.
    A sparse one is the CSR matrix of the codes _coding chooses, whatever
    the call asks."""
    named = None if label is None else f"{_inputs.NAMES[name][0]}, column {label!r},"
    subject = name if label is None else f"{name}: column {label!r}"
    if drop is None and omit is None and categories is None and missing == "first" and \
            not sparse:
        return plain(name, getattr(_zolides, name), getattr(_zolides, name + "_codes"), v,
                     levels, as_frame, prefix, prefix_sep, named)
    return column(name, v, levels, as_frame, prefix, prefix_sep, drop, omit, categories, unknown,
                  missing, named, subject, first_row, sparse)


def levels_only(name, v, missing, named=None):
    """A column's levels in column order (the missing level where `missing`
    puts it), as levels=True gives them, without the design matrix."""
    _inputs.check_choice(name, "missing", missing)
    codes, own = column_levels(name, _inputs.factor(v, name, named))
    return own.taken(placed(own, missing))
