#include "time.hpp"

#include <datetime.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>

namespace yelv::py {

namespace {

// The interpreter's datetime interface, loaded by the first operation that
// needs it (nullptr with the exception set when it cannot be). Threads that
// load it at once each store the same pointer; it is read and written
// atomically, in place of the header's plain PyDateTimeAPI variable, which
// PyDateTime_IMPORT writes unguarded. A failed load stores nothing.
const PyDateTime_CAPI* datetime_api() noexcept {
    static std::atomic<const PyDateTime_CAPI*> api{nullptr};
    const PyDateTime_CAPI* loaded = api.load(std::memory_order_acquire);
    if (loaded != nullptr) return loaded;
    loaded = static_cast<const PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (loaded != nullptr) api.store(loaded, std::memory_order_release);
    return loaded;
}

bool is_datetime(const PyDateTime_CAPI& api, PyObject* object) noexcept {
    return PyObject_TypeCheck(object, api.DateTimeType) != 0;
}

// Calendar fields as the library's constructors take them; `fraction` is the
// millisecond, which only TimePoint has.
struct Fields {
    std::int32_t year = 0;
    std::uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
};

template <class T>
struct TimeClass;

template <>
struct TimeClass<TimePoint> {
    using Binding = PyTimePoint;
    static constexpr std::size_t kTupleSize = 7;
    static constexpr std::string_view kWrongShape =
        "need a string, a datetime or a tuple (year, month, day, hour, minute, second, millisecond)";

    static std::expected<TimePoint, InvalidTimePoint> from_fields(const Fields& f) {
        return TimePoint::new_(f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction);
    }
    static std::expected<UtcDateTime, TimeRangeError> utc(const TimePoint& self) { return self.to_datetime(); }
    static std::expected<TimeText, TimeRangeError> text(const TimePoint& self) { return self.text(); }
};

template <>
struct TimeClass<TimePointSec> {
    using Binding = PyTimePointSec;
    static constexpr std::size_t kTupleSize = 6;
    static constexpr std::string_view kWrongShape =
        "need a string, a datetime or a tuple (year, month, day, hour, minute, second)";

    static std::expected<TimePointSec, TimeError> from_fields(const Fields& f) {
        return TimePointSec::new_(f.year, f.month, f.day, f.hour, f.minute, f.second);
    }
    static std::expected<UtcDateTime, TimeRangeError> utc(const TimePointSec& self) { return self.to_datetime(); }
    static std::expected<TimeText, TimeRangeError> text(const TimePointSec& self) { return self.text(); }
};

// ---- construction ---------------------------------------------------------------

enum class Conversion { Done, Refused, Failed };

// A tuple element as an integer from low to high: Refused when it is no integer
// or lies outside, Failed when reading it raised something else (passed on).
Conversion integer_between(PyObject* item, long long low, long long high, long long& out) {
    Ref index = Ref::steal(PyNumber_Index(item));
    if (!index) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return Conversion::Failed;
        PyErr_Clear();
        return Conversion::Refused;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (value == -1 && PyErr_Occurred() != nullptr) return Conversion::Failed;
    if (overflow != 0 || value < low || value > high) return Conversion::Refused;
    out = value;
    return Conversion::Done;
}

// The fields of a tuple of the class's size, or nothing with the exception set
// (the class's fixed text for a value of the wrong shape).
template <class T>
std::optional<Fields> tuple_fields(PyObject* dt) {
    using Class = TimeClass<T>;
    if (!PyTuple_Check(dt) || PyTuple_GET_SIZE(dt) != static_cast<Py_ssize_t>(Class::kTupleSize)) {
        raise_text(PyExc_ValueError, Class::kWrongShape);
        return std::nullopt;
    }
    std::array<long long, 7> values{};
    for (std::size_t i = 0; i < Class::kTupleSize; ++i) {
        const long long low = i == 0 ? std::numeric_limits<std::int32_t>::min() : 0;
        const long long high =
            i == 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::uint32_t>::max();
        switch (integer_between(PyTuple_GET_ITEM(dt, static_cast<Py_ssize_t>(i)), low, high, values[i])) {
            case Conversion::Done: break;
            case Conversion::Refused: raise_text(PyExc_ValueError, Class::kWrongShape); return std::nullopt;
            case Conversion::Failed: return std::nullopt;
        }
    }
    const auto field = [&](std::size_t i) { return static_cast<std::uint32_t>(values[i]); };
    return Fields{static_cast<std::int32_t>(values[0]), field(1), field(2), field(3), field(4), field(5), field(6)};
}

// The wall-clock fields of a datetime, taken as UTC whatever its tzinfo and fold;
// the microseconds become whole milliseconds.
Fields datetime_fields(PyObject* dt) noexcept {
    return Fields{PyDateTime_GET_YEAR(dt),
                  static_cast<std::uint32_t>(PyDateTime_GET_MONTH(dt)),
                  static_cast<std::uint32_t>(PyDateTime_GET_DAY(dt)),
                  static_cast<std::uint32_t>(PyDateTime_DATE_GET_HOUR(dt)),
                  static_cast<std::uint32_t>(PyDateTime_DATE_GET_MINUTE(dt)),
                  static_cast<std::uint32_t>(PyDateTime_DATE_GET_SECOND(dt)),
                  static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(dt) / 1000)};
}

// From text, a datetime (or a subclass), or a tuple of calendar fields.
template <class T>
std::expected<T, Raised> make_time(PyObject* dt) {
    if (PyUnicode_Check(dt)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(dt, &size);
        if (data == nullptr) return std::unexpected(Raised{});
        return raising(T::from_str(std::string_view(data, static_cast<std::size_t>(size))));
    }
    const PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr) return std::unexpected(Raised{});
    std::optional<Fields> fields;
    if (is_datetime(*api, dt)) {
        fields = datetime_fields(dt);
    } else {
        fields = tuple_fields<T>(dt);
        if (!fields) return std::unexpected(Raised{});
    }
    return raising(TimeClass<T>::from_fields(*fields));
}

// ---- forms ----------------------------------------------------------------------

template <class T>
std::expected<TimeText, TimeRangeError> time_text(const T& self) {
    return TimeClass<T>::text(self);
}

// An aware datetime in UTC with the microseconds; the interpreter refuses years
// outside 1 to 9999 with its own error.
template <class T>
std::expected<Ref, TimeRangeError> to_datetime(const T& self) {
    auto utc = TimeClass<T>::utc(self);
    if (!utc) return std::unexpected(utc.error());
    const PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr) return Ref();
    return Ref::steal(api->DateTime_FromDateAndTime(
        utc->year(), static_cast<int>(utc->month()), static_cast<int>(utc->day()), static_cast<int>(utc->hour()),
        static_cast<int>(utc->minute()), static_cast<int>(utc->second()), static_cast<int>(utc->nanoseconds / 1000),
        api->TimeZone_UTC, api->DateTimeType));
}

// Little-endian: the signed microsecond count in 8 bytes, the second count in 4.
std::array<std::uint8_t, 8> time_point_bytes(const TimePoint& self) noexcept {
    const auto value = static_cast<std::uint64_t>(self.micros());
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

std::array<std::uint8_t, 4> time_point_sec_bytes(const TimePointSec& self) noexcept {
    const std::uint32_t value = self.seconds();
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// The UTC calendar fields, computed without the interpreter's datetime, so
// they also work for years that it cannot hold.
template <class T>
std::expected<int, TimeRangeError> year_of(const T& self) {
    auto utc = TimeClass<T>::utc(self);
    if (!utc) return std::unexpected(utc.error());
    return utc->year();
}

template <class T, unsigned (UtcDateTime::*Field)() const noexcept>
std::expected<unsigned, TimeRangeError> field_of(const T& self) {
    auto utc = TimeClass<T>::utc(self);
    if (!utc) return std::unexpected(utc.error());
    return ((*utc).*Field)();
}

std::expected<unsigned, TimeRangeError> milli_of(const TimePoint& self) {
    auto utc = self.to_datetime();
    if (!utc) return std::unexpected(utc.error());
    return utc->nanoseconds / 1'000'000;
}

// ---- equality -------------------------------------------------------------------

// Equal to an object of the same class with the same count; to a str equal to
// the text form byte for byte; to a datetime in UTC (or a naive one, taken as
// UTC) of the same instant to the microsecond. Anything else is not equal.
template <class T>
std::expected<bool, Raised> time_equals(const T& self, PyObject* other) {
    using Class = TimeClass<T>;
    if (const auto* same = instance_of<typename Class::Binding>(other)) return self == same->value;
    if (PyUnicode_Check(other)) {
        auto theirs = utf8_text(other);
        if (!theirs) return std::unexpected(Raised{});
        const auto text = Class::text(self);
        return theirs->has_value() && text && text->view() == **theirs;
    }
    const PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr) return std::unexpected(Raised{});
    if (!is_datetime(*api, other)) return false;
    PyObject* const tzinfo = PyDateTime_DATE_GET_TZINFO(other);  // borrowed; None when naive
    if (tzinfo != Py_None) {
        const int utc_zone = PyObject_RichCompareBool(tzinfo, api->TimeZone_UTC, Py_EQ);
        if (utc_zone < 0) return std::unexpected(Raised{});
        if (utc_zone == 0) return false;
    }
    const auto utc = Class::utc(self);
    if (!utc) return false;  // outside the calendar, so no datetime's instant
    const Fields theirs = datetime_fields(other);
    const auto micro = static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(other));
    return utc->year() == theirs.year && utc->month() == theirs.month && utc->day() == theirs.day &&
           utc->hour() == theirs.hour && utc->minute() == theirs.minute && utc->second() == theirs.second &&
           utc->nanoseconds == micro * 1000;
}

// ---- members --------------------------------------------------------------------

// The members both classes share, as one group of each class.
template <class T>
const MemberGroup& common_members() {
    return members<typename TimeClass<T>::Binding>(
        constructor<&make_time<T>>, method<"to_datetime($self)", &to_datetime<T>>, str<&time_text<T>>,
        common_repr<&time_text<T>>, equality<&time_equals<T>>, getter<"year", &year_of<T>>,
        getter<"month", &field_of<T, &UtcDateTime::month>>, getter<"day", &field_of<T, &UtcDateTime::day>>,
        getter<"hour", &field_of<T, &UtcDateTime::hour>>, getter<"minute", &field_of<T, &UtcDateTime::minute>>,
        getter<"second", &field_of<T, &UtcDateTime::second>>);
}

[[maybe_unused]] const MemberGroup& time_point_common = common_members<TimePoint>();
[[maybe_unused]] const MemberGroup& time_point_own = members<PyTimePoint>(
    method<"__bytes__($self)", &time_point_bytes>, getter<"milli", &milli_of>);

[[maybe_unused]] const MemberGroup& time_point_sec_common = common_members<TimePointSec>();
[[maybe_unused]] const MemberGroup& time_point_sec_own =
    members<PyTimePointSec>(method<"__bytes__($self)", &time_point_sec_bytes>);

}  // namespace

}  // namespace yelv::py
