#pragma once
// The chain's three kinds of instant, all in UTC:
//   TimePoint       signed 64-bit microseconds since 1970-01-01T00:00:00
//   TimePointSec    unsigned 32-bit seconds since then (a transaction's expiration)
//   BlockTimestamp  unsigned 32-bit half-second block slots since 2000-01-01T00:00:00
// Their common text form is "2024-01-02T03:04:05.678": the UTC date and time with
// exactly three digits of milliseconds (finer digits cut off) and no zone suffix.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "abiserializable.hpp"
#include "error.hpp"

namespace yelv {

namespace json {
class Value;
}

// The time-text reader's error, by the kinds of the date and time library whose
// formats the reader follows. Only OutOfRange, Invalid, TooShort and TooLong arise
// from the two formats read here; the other kinds complete the family.
class TimeParseError final : public Error {
public:
    enum class Kind { OutOfRange, Impossible, NotEnough, Invalid, TooShort, TooLong, BadFormat };
    explicit TimeParseError(Kind kind) noexcept : kind_(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string message() const override;
    // "ParseError(TooShort)"
    [[nodiscard]] std::string debug() const override;
    bool operator==(const TimeParseError&) const = default;

private:
    Kind kind_;
};

// Calendar fields that form no date or no time of day; it holds the values received.
class InvalidTimePoint final : public Error {
public:
    struct Ymd {
        std::int32_t year;
        std::uint32_t month;
        std::uint32_t day;
    };
    struct Hms {
        std::uint32_t hour;
        std::uint32_t min;
        std::uint32_t sec;
    };
    struct HmsMilli {
        std::uint32_t hour;
        std::uint32_t min;
        std::uint32_t sec;
        std::uint32_t milli;
    };
    struct HmsMicro {
        std::uint32_t hour;
        std::uint32_t min;
        std::uint32_t sec;
        std::uint32_t micro;
    };
    YELV_ERROR_KINDS(InvalidTimePoint, Ymd, Hms, HmsMilli, HmsMicro)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// A valid instant that a type cannot hold, or a TimePoint whose date lies outside
// the calendar's years (-32767 to 32767) and so has no text form and no date-time.
class TimeRangeError final : public Error {
public:
    enum class Kind { SecondsTooLate, SecondsTooEarly, SlotTooLate, SlotTooEarly, NoSuchLocalTime };
    explicit TimeRangeError(Kind kind) noexcept : kind_(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    bool operator==(const TimeRangeError&) const = default;

private:
    Kind kind_;
};

// The failure of building a time value from text or from calendar fields. It reads
// as the error it holds (same message, source and debug form), so callers that
// wrap it show the reader's or the calendar's own words.
class TimeError final : public Error {
public:
    YELV_ERROR_KINDS(TimeError, TimeParseError, InvalidTimePoint, TimeRangeError)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// A UTC calendar date with the time of day.
struct UtcDateTime {
    std::chrono::year_month_day date;
    std::uint32_t seconds_of_day = 0;  // 0 to 86399
    std::uint32_t nanoseconds = 0;     // within the second, 0 to 999999999

    [[nodiscard]] int year() const noexcept { return static_cast<int>(date.year()); }
    [[nodiscard]] unsigned month() const noexcept { return static_cast<unsigned>(date.month()); }
    [[nodiscard]] unsigned day() const noexcept { return static_cast<unsigned>(date.day()); }
    [[nodiscard]] unsigned hour() const noexcept { return seconds_of_day / 3600; }
    [[nodiscard]] unsigned minute() const noexcept { return seconds_of_day / 60 % 60; }
    [[nodiscard]] unsigned second() const noexcept { return seconds_of_day % 60; }
    bool operator==(const UtcDateTime&) const = default;
};

// The text form of an instant in a fixed buffer: writing it allocates nothing.
class TimeText {
public:
    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), length_}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: a text view by design
    [[nodiscard]] std::string to_string() const { return std::string(view()); }

    // "%Y-%m-%dT%H:%M:%S%.3f": the year as four digits from 0 to 9999, otherwise
    // with its sign and at least four digits ("+10000", "-0001").
    [[nodiscard]] static TimeText of(const UtcDateTime& datetime) noexcept;

private:
    // sign, five year digits, "-MM-DDTHH:MM:SS.mmm"
    std::array<char, 25> chars_{};
    std::size_t length_ = 0;
};

class TimePoint {
public:
    constexpr TimePoint() noexcept = default;
    // Any 64-bit count is a TimePoint, even where the calendar has no date for it.
    constexpr explicit TimePoint(std::int64_t micros) noexcept : micros_(micros) {}

    // "%Y-%m-%dT%H:%M:%S%.f", else "%Y-%m-%dT%H:%M"; digits finer than a microsecond are dropped.
    [[nodiscard]] static std::expected<TimePoint, TimeError> from_str(std::string_view text);
    // Accepts a leap second: at second 59, milli may reach 1999, which is the next minute.
    [[nodiscard]] static std::expected<TimePoint, InvalidTimePoint> new_(std::int32_t year, std::uint32_t month,
                                                                         std::uint32_t day, std::uint32_t hour,
                                                                         std::uint32_t minute, std::uint32_t second,
                                                                         std::uint32_t milli);

    [[nodiscard]] constexpr std::int64_t micros() const noexcept { return micros_; }
    // Fails with NoSuchLocalTime outside the calendar's years.
    [[nodiscard]] std::expected<UtcDateTime, TimeRangeError> to_datetime() const;
    [[nodiscard]] std::expected<TimeText, TimeRangeError> text() const;
    // A JSON string of the text; fails as text() does.
    [[nodiscard]] std::expected<json::Value, TimeRangeError> to_json() const;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<TimePoint, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const TimePoint&) const noexcept = default;

private:
    std::int64_t micros_ = 0;
};

class TimePointSec {
public:
    constexpr TimePointSec() noexcept = default;
    constexpr explicit TimePointSec(std::uint32_t seconds) noexcept : seconds_(seconds) {}

    // As TimePoint::from_str, then the fraction is dropped; the instant must lie
    // from 1970-01-01T00:00:00 to 2106-02-07T06:28:15.
    [[nodiscard]] static std::expected<TimePointSec, TimeError> from_str(std::string_view text);
    // No leap second here; the instant must lie in the range above.
    [[nodiscard]] static std::expected<TimePointSec, TimeError> new_(std::int32_t year, std::uint32_t month,
                                                                     std::uint32_t day, std::uint32_t hour,
                                                                     std::uint32_t minute, std::uint32_t second);

    [[nodiscard]] constexpr std::uint32_t seconds() const noexcept { return seconds_; }
    [[nodiscard]] UtcDateTime to_datetime() const noexcept;
    [[nodiscard]] TimeText text() const noexcept;
    [[nodiscard]] std::string to_string() const { return text().to_string(); }
    // A JSON string of the text.
    [[nodiscard]] json::Value to_json() const;
    // "TimePointSec(1704164645)"
    [[nodiscard]] std::string debug() const;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<TimePointSec, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const TimePointSec&) const noexcept = default;

private:
    std::uint32_t seconds_ = 0;
};

class BlockTimestamp {
public:
    // Slot 0 begins at 2000-01-01T00:00:00 UTC, this many milliseconds after 1970.
    static constexpr std::int64_t kEpochMillis = 946684800000;
    static constexpr std::int64_t kSlotMillis = 500;

    constexpr BlockTimestamp() noexcept = default;
    constexpr explicit BlockTimestamp(std::uint32_t slot) noexcept : slot_(slot) {}

    // As TimePoint::from_str, then the slot that contains the instant; the instant
    // must lie from 2000-01-01T00:00:00 to 2068-01-19T03:14:07.999.
    [[nodiscard]] static std::expected<BlockTimestamp, TimeError> from_str(std::string_view text);

    [[nodiscard]] constexpr std::uint32_t slot() const noexcept { return slot_; }
    // The beginning of the slot: always ends in .000 or .500.
    [[nodiscard]] TimeText text() const noexcept;
    [[nodiscard]] std::string to_string() const { return text().to_string(); }
    // A JSON string of the text.
    [[nodiscard]] json::Value to_json() const;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<BlockTimestamp, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const BlockTimestamp&) const noexcept = default;

private:
    std::uint32_t slot_ = 0;
};

}  // namespace yelv
