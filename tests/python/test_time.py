"""yelv.time.TimePoint and TimePointSec: construction, forms, getters and equality."""

import datetime as dt
import inspect

import pytest

import yelv
from yelv.time import TimePoint, TimePointSec

UTC = dt.timezone.utc
PLUS_TWO = dt.timezone(dt.timedelta(hours=2))
TP_SHAPES = "need a string, a datetime or a tuple (year, month, day, hour, minute, second, millisecond)"
TPS_SHAPES = "need a string, a datetime or a tuple (year, month, day, hour, minute, second)"


def test_module_and_class_properties():
    assert yelv.time.__all__ == ["TimePoint", "TimePointSec"]
    for cls, signature in ((TimePoint, "(dt)"), (TimePointSec, "(dt)")):
        assert cls.__module__ == "yelv.time" and cls.__qualname__ == cls.__name__
        assert str(inspect.signature(cls)) == signature
        assert cls.to_datetime.__text_signature__ == "($self)"
        assert cls.__bytes__.__text_signature__ == "($self)"
        assert "__init__" not in cls.__dict__
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
        value = cls("2024-01-01T00:00:00")
        with pytest.raises(AttributeError):
            value.year = 2000  # getters only
        with pytest.raises(TypeError):
            hash(value)
    assert hasattr(TimePoint, "milli") and not hasattr(TimePointSec, "milli")


@pytest.mark.parametrize(
    "cls, given, text, fields",
    [
        (TimePoint, "2024-01-01T12:34:56.789", "2024-01-01T12:34:56.789", (2024, 1, 1, 12, 34, 56, 789)),
        (TimePointSec, "2024-01-01T12:34:56.789", "2024-01-01T12:34:56.000", (2024, 1, 1, 12, 34, 56)),
        (TimePoint, "2024-01-01T12:34", "2024-01-01T12:34:00.000", (2024, 1, 1, 12, 34, 0, 0)),
        (TimePointSec, "2024-01-01T12:34", "2024-01-01T12:34:00.000", (2024, 1, 1, 12, 34, 0)),
        (TimePoint, "2024-01-01T00:00:00.123456", "2024-01-01T00:00:00.123", (2024, 1, 1, 0, 0, 0, 123)),
        (TimePoint, "1969-12-31T23:59:59.999", "1969-12-31T23:59:59.999", (1969, 12, 31, 23, 59, 59, 999)),
        (TimePoint, (2024, 1, 1, 0, 0, 0, 500), "2024-01-01T00:00:00.500", (2024, 1, 1, 0, 0, 0, 500)),
        (TimePoint, (2016, 12, 31, 23, 59, 59, 1500), "2017-01-01T00:00:00.500", (2017, 1, 1, 0, 0, 0, 500)),
        (TimePointSec, (2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59.000", (2024, 2, 29, 23, 59, 59)),
        (TimePoint, dt.datetime(2024, 1, 1, 0, 0, 0, 123456), "2024-01-01T00:00:00.123", (2024, 1, 1, 0, 0, 0, 123)),
        (TimePointSec, dt.datetime(2024, 5, 6, 7, 8, 9, 999999), "2024-05-06T07:08:09.000", (2024, 5, 6, 7, 8, 9)),
        # A zone is ignored: the wall-clock fields are taken as UTC.
        (TimePoint, dt.datetime(2024, 1, 1, 10, 0, tzinfo=PLUS_TWO), "2024-01-01T10:00:00.000", (2024, 1, 1, 10, 0, 0, 0)),
        (TimePoint, "+10000-01-01T00:00", "+10000-01-01T00:00:00.000", (10000, 1, 1, 0, 0, 0, 0)),
    ],
)
def test_construction_text_and_getters(cls, given, text, fields):
    value = cls(given)
    assert str(value) == text
    assert repr(value) == f"<yelv.{cls.__name__}: {text}>"
    names = ("year", "month", "day", "hour", "minute", "second", "milli")[: len(fields)]
    assert tuple(getattr(value, name) for name in names) == fields


def test_argument_forms():
    class Text(str):
        pass

    class Stamp(dt.datetime):
        pass

    assert TimePoint(dt="2024-01-01T00:00") == TimePoint("2024-01-01T00:00")
    assert TimePoint(Text("2024-01-01T00:00")) == "2024-01-01T00:00:00.000"
    assert TimePoint(Stamp(2024, 1, 1)) == "2024-01-01T00:00:00.000"
    assert TimePoint((True, 1, 1, 0, 0, 0, 0)).year == 1  # an int subclass is an integer
    for call in (lambda: TimePoint(), lambda: TimePoint("a", "b"), lambda: TimePointSec(text="a")):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(UnicodeEncodeError):
        TimePoint("\ud800")


class Index:
    def __index__(self):
        return 3


class BrokenIndex:
    def __index__(self):
        raise RuntimeError("no index")


def test_tuple_elements_convert_through_index():
    assert TimePointSec((2024, Index(), 1, 0, 0, 0)).month == 3
    with pytest.raises(RuntimeError, match="no index"):
        TimePointSec((2024, BrokenIndex(), 1, 0, 0, 0))


@pytest.mark.parametrize(
    "cls, given, message",
    [
        (TimePoint, [2024, 1, 1, 0, 0, 0, 500], TP_SHAPES),
        (TimePoint, (2024, 1, 1, 0, 0, 0), TP_SHAPES),
        (TimePoint, (2024, -1, 1, 0, 0, 0, 0), TP_SHAPES),
        (TimePoint, (2024, 1, 1, 0, 0, 0, 2**32), TP_SHAPES),
        (TimePoint, (2**31, 1, 1, 0, 0, 0, 0), TP_SHAPES),
        (TimePoint, (2024, 1.0, 1, 0, 0, 0, 0), TP_SHAPES),
        (TimePoint, (2024, "1", 1, 0, 0, 0, 0), TP_SHAPES),
        (TimePoint, 1704067200, TP_SHAPES),
        (TimePoint, dt.date(2024, 1, 1), TP_SHAPES),
        (TimePoint, b"2024-01-01T00:00", TP_SHAPES),
        (TimePoint, None, TP_SHAPES),
        (TimePointSec, (2024, 1, 1, 0, 0, 0, 0), TPS_SHAPES),
        (TimePointSec, (2024, 1, 1, 0, 0), TPS_SHAPES),
        (TimePointSec, dt.date(2024, 1, 1), TPS_SHAPES),
        (TimePoint, (2024, 13, 1, 0, 0, 0, 0), "Invalid year-month-day: 2024-13-1"),
        (TimePoint, (2024, 2, 30, 0, 0, 0, 0), "Invalid year-month-day: 2024-2-30"),
        (TimePoint, (2024, 1, 1, 24, 0, 0, 0), "Invalid hour:minute:second.milli: 24:0:0.0"),
        (TimePoint, (2024, 1, 1, 0, 0, 58, 1000), "Invalid hour:minute:second.milli: 0:0:58.1000"),
        (TimePoint, (-2**31, 1, 1, 0, 0, 0, 0), "Invalid year-month-day: -2147483648-1-1"),
        (TimePointSec, (2024, 1, 1, 0, 0, 60), "Invalid hour:minute:second: 0:0:60"),
        (TimePointSec, (2024, 2, 30, 0, 0, 0), "Invalid year-month-day: 2024-2-30"),
        (TimePoint, "2024-01-02T03:04:05Z", "trailing input"),
        (TimePoint, "2024-01-02 03:04:05", "input contains invalid characters"),
        (TimePoint, "2024-01-02", "premature end of input"),
        (TimePoint, "2024-13-01T00:00:00", "input is out of range"),
        (TimePointSec, "", "premature end of input"),
    ],
)
def test_refused_values(cls, given, message):
    with pytest.raises(ValueError) as error:
        cls(given)
    assert error.value.args == (message,)


TOO_LATE = "date too far in the future: number of seconds exceeds `u32` capacity"


@pytest.mark.parametrize(
    "given",
    ["2106-02-07T06:28:16", (2106, 2, 7, 6, 28, 16), dt.datetime(2106, 2, 7, 6, 28, 16), "9999-12-31T23:59:59"],
)
def test_time_point_sec_after_its_range(given):
    with pytest.raises(ValueError) as error:
        TimePointSec(given)
    assert str(error.value) == TOO_LATE


@pytest.mark.parametrize(
    "given", ["1969-12-31T23:59:59", (1969, 12, 31, 23, 59, 59), dt.datetime(1, 1, 1), "0000-01-01T00:00"]
)
def test_time_point_sec_before_1970(given):
    with pytest.raises(ValueError):
        TimePointSec(given)


@pytest.mark.parametrize(
    "given, hex_bytes",
    [
        ("1970-01-01T00:00:00", "00000000"),
        ("1970-01-01T00:00:01", "01000000"),
        ("2106-02-07T06:28:15", "ffffffff"),  # the last second it holds
        ((2106, 2, 7, 6, 28, 15), "ffffffff"),
        (dt.datetime(2106, 2, 7, 6, 28, 15), "ffffffff"),
    ],
)
def test_time_point_sec_bytes_and_limits(given, hex_bytes):
    value = TimePointSec(given)
    assert bytes(value).hex() == hex_bytes
    assert TimePointSec(str(value)) == value


@pytest.mark.parametrize(
    "text, micros",
    [
        ("1970-01-01T00:00:00.001", 1000),
        ("1970-01-01T00:00:00", 0),
        ("1969-12-31T23:59:59.999999", -1),
        ("2024-01-02T03:04:05.678", 1704164645678000),
        ("2024-01-02T03:04:05.6789999", 1704164645678999),
    ],
)
def test_time_point_bytes(text, micros):
    assert bytes(TimePoint(text)) == micros.to_bytes(8, "little", signed=True)


@pytest.mark.parametrize(
    "cls, text, expected",
    [
        (TimePoint, "2024-01-01T00:00:00.123456", dt.datetime(2024, 1, 1, 0, 0, 0, 123456, tzinfo=UTC)),
        (TimePoint, "1969-12-31T23:59:59.999999", dt.datetime(1969, 12, 31, 23, 59, 59, 999999, tzinfo=UTC)),
        (TimePointSec, "2024-01-01T12:00:00.900", dt.datetime(2024, 1, 1, 12, tzinfo=UTC)),
        (TimePointSec, "2106-02-07T06:28:15", dt.datetime(2106, 2, 7, 6, 28, 15, tzinfo=UTC)),
    ],
)
def test_to_datetime(cls, text, expected):
    value = cls(text)
    result = value.to_datetime()
    assert result == expected and result.tzinfo is UTC and result.fold == 0
    assert value == result  # it compares equal to the object it came from


@pytest.mark.parametrize("text", ["+10000-01-01T00:00", "0000-06-01T00:00", "-0001-01-01T00:00"])
def test_to_datetime_outside_the_years_of_datetime(text):
    value = TimePoint(text)
    assert value.month == 1 or value.month == 6  # the getters still work
    # The interpreter's own refusal comes through, in its words (they differ between versions).
    with pytest.raises(ValueError) as refused:
        dt.datetime(value.year, value.month, value.day, tzinfo=UTC)
    with pytest.raises(ValueError) as raised:
        value.to_datetime()
    assert str(raised.value) == str(refused.value)


class Other:
    pass


@pytest.mark.parametrize(
    "given, other, equal",
    [
        ("2024-01-01T00:00:00", TimePoint("2024-01-01T00:00:00.000"), True),
        ("2024-01-01T00:00:00", TimePoint("2024-01-01T00:00:00.001"), False),
        ("2024-01-01T00:00:00", "2024-01-01T00:00:00.000", True),
        ("2024-01-01T00:00:00", "2024-01-01T00:00:00", False),
        ("2024-01-01T00:00:00", "\ud800", False),
        ("2024-01-01T00:00:00.123456", dt.datetime(2024, 1, 1, 0, 0, 0, 123456), True),
        ("2024-01-01T00:00:00.123456", dt.datetime(2024, 1, 1, 0, 0, 0, 123000), False),
        ("2024-01-01T00:00:00.123456", "2024-01-01T00:00:00.123", True),
        (dt.datetime(2024, 1, 1, 0, 0, 0, 123456), dt.datetime(2024, 1, 1, 0, 0, 0, 123456), False),
        (dt.datetime(2024, 1, 1, 0, 0, 0, 123456), dt.datetime(2024, 1, 1, 0, 0, 0, 123000), True),
        ("2024-01-01T00:00:00", dt.datetime(2024, 1, 1, tzinfo=UTC), True),
        ("2024-01-01T00:00:00", dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(0))), True),
        ("2024-01-01T00:00:00", dt.datetime(2024, 1, 1, 2, tzinfo=PLUS_TWO), False),  # same instant, other zone
        (dt.datetime(2024, 1, 1, tzinfo=PLUS_TWO), dt.datetime(2024, 1, 1, tzinfo=PLUS_TWO), False),
        (dt.datetime(2024, 1, 1, tzinfo=PLUS_TWO), dt.datetime(2024, 1, 1), True),
        ("2024-01-01T00:00:00", dt.date(2024, 1, 1), False),
        ("2024-01-01T00:00:00", TimePointSec("2024-01-01T00:00:00"), False),
        ("1970-01-01T00:00:00", 0, False),
        ("1970-01-01T00:00:00", None, False),
        ("1970-01-01T00:00:00", Other(), False),
    ],
)
def test_time_point_equality(given, other, equal):
    value = TimePoint(given)
    assert (value == other) is equal
    assert (other == value) is equal
    assert (value != other) is (not equal)


@pytest.mark.parametrize(
    "other, equal",
    [
        (TimePointSec("2024-01-01T00:00:00.999"), True),
        ("2024-01-01T00:00:00.000", True),
        ("2024-01-01T00:00:00", False),
        (dt.datetime(2024, 1, 1), True),
        (dt.datetime(2024, 1, 1, 0, 0, 0, 1), False),  # the datetime's microseconds count
        (dt.datetime(2024, 1, 1, tzinfo=UTC), True),
        (dt.datetime(2024, 1, 1, tzinfo=PLUS_TWO), False),
        (TimePoint("2024-01-01T00:00:00"), False),
        (1704067200, False),
    ],
)
def test_time_point_sec_equality(other, equal):
    value = TimePointSec("2024-01-01T00:00:00")
    assert (value == other) is equal
    assert (other == value) is equal
    assert (value != other) is (not equal)


def test_equality_with_a_zone_whose_comparison_raises():
    class Zone(dt.tzinfo):
        def utcoffset(self, when):
            return dt.timedelta(0)

        def __eq__(self, other):
            raise RuntimeError("zone compared")

        __hash__ = object.__hash__

    value = TimePoint("2024-01-01T00:00")
    with pytest.raises(RuntimeError, match="zone compared"):
        value == dt.datetime(2024, 1, 1, tzinfo=Zone())
    with pytest.raises(RuntimeError, match="zone compared"):
        value != dt.datetime(2024, 1, 1, tzinfo=Zone())


def test_ordering_is_refused():
    a, b = TimePoint("2024-01-01T00:00"), TimePoint("2024-01-02T00:00")
    s = TimePointSec("2024-01-01T00:00")
    for compare in (lambda: a < b, lambda: a <= b, lambda: a > b, lambda: a >= b, lambda: s < s, lambda: a < "x"):
        with pytest.raises(TypeError):
            compare()
