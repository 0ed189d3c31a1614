"""Object columns whose values run code of their own: a __class__ that empties
the array or raises, number and str subclasses whose __float__, __index__,
__str__, __eq__ or __hash__ raise or change the array. No call crashes the
interpreter or returns with an exception set (SystemError): each gives the
plain values' result, the package's TypeError, or the value's own
exception."""
import numpy as np
import pandas as pd
import pytest

import zolides
from zolides import _zolides


class Raised(Exception):
    """The exception the hostile values raise."""


def raises(*_):
    raise Raised()


class Column:
    """An object array of values made once the array exists, so that their
    code can reach it."""

    def __init__(self, make):
        self.values = np.empty(0, dtype=object)
        items = make(self)
        self.values = np.empty(len(items), dtype=object)
        for i, x in enumerate(items):
            self.values[i] = x

    def empty(self):
        self.values[:] = None


def class_that_empties(column):
    class Emptying:
        @property
        def __class__(self):
            column.empty()
            return Emptying
    return [Emptying(), Emptying(), Emptying()]


class ClassRaises:
    @property
    def __class__(self):
        raise Raised()


class ClassLies:
    """Says it is a numpy integer."""
    @property
    def __class__(self):
        return np.int64


class FloatRaises(float):
    __float__ = raises


class IntRaises(int):
    __index__ = __int__ = raises


class StrRaises(str):
    __str__ = __eq__ = __hash__ = __lt__ = __len__ = raises


class BytesRaises(bytes):
    __bytes__ = __eq__ = __hash__ = __lt__ = __len__ = raises


class FloatCompares(float):
    __eq__ = __hash__ = __lt__ = raises


class IntCompares(int):
    __eq__ = __hash__ = __lt__ = raises


class NumpyFloat(np.float64):
    __float__ = __eq__ = __hash__ = raises


class NumpyInt(np.int64):
    __index__ = __int__ = __eq__ = __hash__ = raises


def changing(base):
    """A subclass of base whose conversions empty the column they are in."""
    def make(column):
        class Changing(base):
            def __float__(self):
                column.empty()
                return 1.0

            def __index__(self):
                column.empty()
                return 1
            __int__ = __index__
        return [Changing(2), Changing(1), base(2)]
    return make


# (case, the values, what design gives: the plain values whose result it
# is, the package's TypeError, or the values' own exception)
CASES = [
    ("__class__ empties the array", class_that_empties, TypeError),
    ("__class__ raises", lambda _: [1.5, ClassRaises()], TypeError),
    ("__class__ says numpy.int64", lambda _: [ClassLies(), ClassLies()], TypeError),
    ("a float whose __float__ raises", lambda _: [FloatRaises(2.5), 1.5], Raised),
    ("an int whose __index__ raises", lambda _: [IntRaises(2), 1], Raised),
    ("an int past 2**53 whose __index__ raises", lambda _: [IntRaises(2**60), 1], Raised),
    ("a str whose __str__, __eq__ and __hash__ raise",
     lambda _: [StrRaises("b"), StrRaises("a"), "b"], ["b", "a", "b"]),
    ("bytes whose __bytes__, __eq__ and __hash__ raise",
     lambda _: [BytesRaises(b"b"), BytesRaises(b"a"), b"b"], [b"b", b"a", b"b"]),
    ("a float whose __eq__ and __hash__ raise",
     lambda _: [FloatCompares(2.0), FloatCompares(1.0), 2.0], [2.0, 1.0, 2.0]),
    ("an int whose __eq__ and __hash__ raise",
     lambda _: [IntCompares(2), IntCompares(1), 2], [2, 1, 2]),
    ("a numpy float whose __float__ and __hash__ raise",
     lambda _: [NumpyFloat(2.0), NumpyFloat(1.0), 2.0], [2.0, 1.0, 2.0]),
    ("a numpy int whose __index__ and __hash__ raise",
     lambda _: [NumpyInt(2), NumpyInt(1), 2], [2, 1, 2]),
]

CALLS = [
    ("design", lambda v: zolides.design(v)),
    ("designf with levels", lambda v: zolides.designf(v, levels=True)),
    ("design of a Series, as a frame", lambda v: zolides.design(pd.Series(v), as_frame=True)),
]


def plain(x):
    """A value as its builtin type holds it, run through none of its own code."""
    if isinstance(x, str):
        return str.__str__(x)
    if isinstance(x, bytes):
        return bytes(memoryview(x))
    return x


def same(got, expected):
    if isinstance(got, tuple):
        return len(got) == len(expected) and all(same(g, e) for g, e in zip(got, expected))
    if isinstance(got, pd.DataFrame):
        return (same(got.to_numpy(), expected.to_numpy())
                and [plain(c) for c in got.columns] == list(expected.columns))
    if got.dtype == object:
        return [plain(x) for x in got] == list(expected)
    return np.array_equal(got, expected)


@pytest.mark.parametrize("call_name, call", CALLS, ids=[c[0] for c in CALLS])
@pytest.mark.parametrize("case, make, gives", CASES, ids=[c[0] for c in CASES])
def test_hostile_values_give_a_result_or_an_exception(case, make, gives, call_name, call):
    column = Column(make)
    if gives is TypeError:  # the package's, naming the values' types
        with pytest.raises(TypeError, match="holds objects of types"):
            call(column.values)
    elif isinstance(gives, type):
        with pytest.raises(gives):
            call(column.values)
    else:
        plain = np.empty(len(gives), dtype=object)
        plain[:] = gives
        assert same(call(column.values), call(plain)), case


@pytest.mark.parametrize("case, make, gives", CASES[:3], ids=[c[0] for c in CASES[:3]])
def test_hdir_names_what_a_hostile_type_is(case, make, gives):
    values = Column(make).values
    with pytest.raises(TypeError, match="holds objects of types"):
        zolides.hdir(values, np.ones(len(values)))


@pytest.mark.parametrize("base", [float, int])
@pytest.mark.parametrize("call_name, call", CALLS + [
    ("hdir", lambda v: zolides.hdir(v, v))], ids=[c[0] for c in CALLS] + ["hdir"])
def test_conversions_that_empty_the_array_end_in_a_result_or_an_exception(base, call_name, call):
    # numpy converts the values one by one: what follows a conversion that
    # emptied the array is None (missing, or numpy's TypeError for an int)
    column = Column(changing(base))
    try:
        call(column.values)
    except TypeError:
        pass
    assert zolides.design(np.array([2.0, 1.0])).shape == (2, 2)


def test_the_first_reproducers():
    # a __class__ that drops the array's references while its values are
    # looked at; one that raises, in a pandas column
    column = Column(class_that_empties)
    with pytest.raises(TypeError, match="Emptying"):
        zolides.design(column.values)
    with pytest.raises(TypeError, match="float and ClassRaises"):
        zolides.design(pd.Series([1.5, ClassRaises()], dtype=object))


def test_what_an_object_array_holds_is_asked_of_arrays_only():
    with pytest.raises(TypeError, match="takes an object array"):
        _zolides.object_kind([1.5, "a"])
    with pytest.raises(TypeError, match="takes an object array"):
        _zolides.object_kind(np.array([1.5]))
