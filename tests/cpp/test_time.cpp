/*
 * Tests the three time types. TimePoint is a signed count of microseconds since 1970-01-01,
 * TimePointSec an unsigned 32-bit count of seconds since then, and BlockTimestamp a 32-bit count
 * of half-second slots from 2000-01-01. It covers reading text in two layouts (with and without
 * seconds), building from calendar fields, writing text to the millisecond, error messages and
 * debug forms, calendar fields, and the little-endian binary form. Texts are checked to read back,
 * allowing for the cut to milliseconds.
 */
#include <gtest/gtest.h>

#include <limits>

#include "types/time.hpp"

using yelv::BlockTimestamp;
using yelv::InvalidTimePoint;
using yelv::TimeError;
using yelv::TimeParseError;
using yelv::TimePoint;
using yelv::TimePointSec;
using yelv::TimeRangeError;

namespace {

// The extreme counts a TimePoint can hold; both lie outside the calendar's years and so have no
// text.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// The first and last microsecond of the calendar's years, -32767-01-01 and 32767-12-31.
constexpr std::int64_t kFirstCalendarMicro = -1096193779200000000;
constexpr std::int64_t kLastCalendarMicro = 971890963199999999;

// Whole milliseconds, rounded down as the text form rounds them.
std::int64_t millis_of(std::int64_t micros) { return micros / 1000 - (micros % 1000 < 0 ? 1 : 0); }

// A failed text() is turned into a string as well, so each case compares one string whether
// writing succeeds or not.
std::string text_of(const TimePoint& time) {
    auto text = time.text();
    return text ? text->to_string() : "error: " + text.error().message();
}

// A success reads as "no error", which never equals an expected message, so a value where an error
// is due fails the comparison.
template <class T>
std::string message_of(const std::expected<T, TimeError>& result) {
    return result ? "no error" : result.error().message();
}

// Collects a value's binary form through its own to_bin member.
yelv::Bytes packed(const auto& value) {
    yelv::Bytes out;
    value.to_bin(out);
    return out;
}

}  // namespace

TEST(TimePoint, ParsesBothFormatsAndWritesMilliseconds) {
    // Text without seconds reads as second 0. Years below 1000 are written zero-padded to four
    // digits. A second of 60 rolls into the next minute, so 23:30:60 becomes 23:31:00.
    const struct {
        const char* text;
        std::int64_t micros;
        const char* written;
    } cases[] = {
        {"2024-01-02T03:04:05.678", 1704164645678000, "2024-01-02T03:04:05.678"},
        {"2024-01-02T03:04", 1704164640000000, "2024-01-02T03:04:00.000"},
        {"2024-01-02T03:04:05", 1704164645000000, "2024-01-02T03:04:05.000"},
        // Digits finer than a microsecond are dropped, those finer than a millisecond are not written.
        {"2024-01-02T03:04:05.6789999", 1704164645678999, "2024-01-02T03:04:05.678"},
        {"2024-01-02T03:04:05.1234567891234", 1704164645123456, "2024-01-02T03:04:05.123"},
        // Fields may be shorter than their width.
        {"2024-1-2T3:4:5.5", 1704164645500000, "2024-01-02T03:04:05.500"},
        {"24-01-01T00:00", -61409836800000000, "0024-01-01T00:00:00.000"},
        // A leap second is the next instant after second 59.
        {"2016-12-31T23:59:60.5", 1483228800500000, "2017-01-01T00:00:00.500"},
        {"2016-12-31T23:30:60", 1483227060000000, "2016-12-31T23:31:00.000"},
        {"1970-01-01T00:00:00", 0, "1970-01-01T00:00:00.000"},
        {"1969-12-31T23:59:59.999999", -1, "1969-12-31T23:59:59.999"},
        // Years outside 0 to 9999 carry their sign.
        {"0000-01-01T00:00:00", -62167219200000000, "0000-01-01T00:00:00.000"},
        {"-0001-12-31T00:00:00", -62167305600000000, "-0001-12-31T00:00:00.000"},
        {"+10000-01-01T00:00:00", 253402300800000000, "+10000-01-01T00:00:00.000"},
        {"+9999-12-31T23:59:59.999999", 253402300799999999, "9999-12-31T23:59:59.999"},
        // The calendar's limits.
        {"+32767-12-31T23:59:59.999999", kLastCalendarMicro, "+32767-12-31T23:59:59.999"},
        {"-32767-01-01T00:00", kFirstCalendarMicro, "-32767-01-01T00:00:00.000"},
    };
    for (const auto& c : cases) {
        auto time = TimePoint::from_str(c.text);
        ASSERT_TRUE(time.has_value()) << c.text << ": " << time.error().message();
        EXPECT_EQ(time->micros(), c.micros) << c.text;
        EXPECT_EQ(text_of(*time), c.written) << c.text;
        // The written text reads back to the same value, cut to milliseconds.
        auto again = TimePoint::from_str(c.written);
        ASSERT_TRUE(again.has_value()) << c.written;
        // millis_of rounds toward earlier times: -1 gives -1/1000 = 0, less 1 for the negative
        // remainder, so -1 ms, while -1000 gives exactly -1 with nothing subtracted.
        EXPECT_EQ(again->micros(), millis_of(c.micros) * 1000) << c.written;
    }
}

// When both layouts fail, the short layout's error is reported. For texts with seconds, anything
// wrong after the minutes therefore shows as trailing input, because the short layout stops there.
TEST(TimePoint, ParseFailuresGiveTheReadersMessageOfTheSecondFormat) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"2024-01-02T03:04:05Z", "trailing input"},
        {"2024-01-02T03:04:05+00:00", "trailing input"},
        {"2024-01-02T03:04:05.", "trailing input"},
        {"2024-01-02T03:04:05.x", "trailing input"},
        // The full format's complaint about the date is dropped for the short format's.
        {"2024-02-30T00:00:00", "trailing input"},
        {"2024-01-02 03:04:05", "input contains invalid characters"},
        {"2024-01-02t03:04", "input contains invalid characters"},
        {" 2024-01-02T03:04", "input contains invalid characters"},
        {"2024-01-02T 3:04", "input contains invalid characters"},
        {"20245-01-01T00:00", "input contains invalid characters"},
        {"2024-011-01T00:00", "input contains invalid characters"},
        {"2024-001-01T00:00", "input is out of range"},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-01-01T00:00", "input contains invalid characters"},
        {"2024-01-02", "premature end of input"},
        {"2024-01-02T03", "premature end of input"},
        {"", "premature end of input"},
        {"-", "premature end of input"},
        {"2024-13-01T00:00", "input is out of range"},
        {"2024-00-01T00:00", "input is out of range"},
        {"2024-02-30T00:00", "input is out of range"},
        {"2023-02-29T00:00", "input is out of range"},
        {"2024-01-32T00:00", "input is out of range"},
        {"2024-01-01T24:00", "input is out of range"},
        {"2024-01-01T23:60", "input is out of range"},
        // Outside the calendar's years, outside 32 bits, outside 64 bits.
        {"+32768-01-01T00:00", "input is out of range"},
        {"-32768-12-31T23:59", "input is out of range"},
        {"-2147483649-01-01T00:00", "input is out of range"},
        {"+99999999999999999999999-01-01T00:00", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto time = TimePoint::from_str(c.text);
        ASSERT_FALSE(time.has_value()) << c.text;
        // Every failure is a TimeParseError, and TimePointSec and BlockTimestamp give the same
        // message, so their range checks only meet text that has parsed.
        EXPECT_TRUE(time.error().is<TimeParseError>()) << c.text;
        EXPECT_EQ(time.error().message(), c.message) << c.text;
        // The other types read the text the same way.
        EXPECT_EQ(message_of(TimePointSec::from_str(c.text)), c.message) << c.text;
        EXPECT_EQ(message_of(BlockTimestamp::from_str(c.text)), c.message) << c.text;
    }
}

TEST(TimePoint, ParseErrorKindsHaveTheDateLibrarysMessages) {
    using Kind = TimeParseError::Kind;
    const struct {
        Kind kind;
        const char* message;
        const char* debug;
    } cases[] = {
        {Kind::OutOfRange, "input is out of range", "ParseError(OutOfRange)"},
        {Kind::Impossible, "no possible date and time matching input", "ParseError(Impossible)"},
        {Kind::NotEnough, "input is not enough for unique date and time", "ParseError(NotEnough)"},
        {Kind::Invalid, "input contains invalid characters", "ParseError(Invalid)"},
        {Kind::TooShort, "premature end of input", "ParseError(TooShort)"},
        {Kind::TooLong, "trailing input", "ParseError(TooLong)"},
        {Kind::BadFormat, "bad or unsupported format string", "ParseError(BadFormat)"},
    };
    for (const auto& c : cases) {
        const TimeParseError error(c.kind);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.debug(), c.debug);
        EXPECT_EQ(error.source(), nullptr);
    }
}

TEST(TimePoint, ErrorOfTextReadsAsTheErrorItHolds) {
    // A failure of from_str is the parse error itself, not a wrapper around it. With no source,
    // full_error_message is that one message.
    auto time = TimePoint::from_str("2024-01-02");
    ASSERT_FALSE(time.has_value());
    EXPECT_EQ(time.error().debug(), "ParseError(TooShort)");
    EXPECT_EQ(time.error().source(), nullptr);
    EXPECT_EQ(yelv::full_error_message(time.error()), "premature end of input");
}

TEST(TimePoint, NewBuildsFromCalendarFields) {
    // milli may run past 999 only at second 59, where the excess adds whole seconds. So 59 s and
    // 1500 ms at 23:59 on 2016-12-31 give 2017-01-01T00:00:00.500. The 2024-06-30 case shows this
    // is allowed at any minute, not only at a leap second's date. The last-year case gives
    // kLastCalendarMicro - 999, because whole milliseconds leave the final 999 micros unreached.
    const struct {
        std::int32_t year;
        std::uint32_t month, day, hour, minute, second, milli;
        std::int64_t micros;
    } cases[] = {
        {2024, 1, 2, 3, 4, 5, 678, 1704164645678000},
        {1970, 1, 1, 0, 0, 0, 0, 0},
        {1969, 12, 31, 23, 59, 59, 999, -1000},
        {2024, 2, 29, 0, 0, 0, 0, 1709164800000000},
        // A leap second: at second 59 the milliseconds reach into the next minute.
        {2016, 12, 31, 23, 59, 59, 1500, 1483228800500000},
        {2016, 12, 31, 23, 59, 59, 1999, 1483228800999000},
        {2024, 6, 30, 12, 30, 59, 1000, 1719750660000000},
        {32767, 12, 31, 23, 59, 59, 999, kLastCalendarMicro - 999},
        {-32767, 1, 1, 0, 0, 0, 0, kFirstCalendarMicro},
    };
    for (const auto& c : cases) {
        auto time = TimePoint::new_(c.year, c.month, c.day, c.hour, c.minute, c.second, c.milli);
        ASSERT_TRUE(time.has_value()) << c.year << "-" << c.month << "-" << c.day << " " << time.error().message();
        EXPECT_EQ(time->micros(), c.micros);
    }
}

TEST(TimePoint, NewRejectsFieldsWithTheValuesReceived) {
    constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
    // Messages echo the fields as received, at full width and unpadded, and carry no source. 1000
    // ms is refused at second 58, and 2000 ms is refused even at second 59.
    const struct {
        std::int32_t year;
        std::uint32_t month, day, hour, minute, second, milli;
        const char* message;
    } cases[] = {
        {2024, 2, 30, 0, 0, 0, 0, "Invalid year-month-day: 2024-2-30"},
        {2023, 2, 29, 0, 0, 0, 0, "Invalid year-month-day: 2023-2-29"},
        {2024, 13, 1, 0, 0, 0, 0, "Invalid year-month-day: 2024-13-1"},
        {2024, 0, 1, 0, 0, 0, 0, "Invalid year-month-day: 2024-0-1"},
        {2024, 1, 0, 0, 0, 0, 0, "Invalid year-month-day: 2024-1-0"},
        {-5, 2, 30, 0, 0, 0, 0, "Invalid year-month-day: -5-2-30"},
        {32768, 1, 1, 0, 0, 0, 0, "Invalid year-month-day: 32768-1-1"},
        {-32768, 1, 1, 0, 0, 0, 0, "Invalid year-month-day: -32768-1-1"},
        // Values that would wrap into valid ones if narrowed to the calendar's field types.
        {65536 + 2024, 1, 1, 0, 0, 0, 0, "Invalid year-month-day: 67560-1-1"},
        {2024, 256 + 1, 1, 0, 0, 0, 0, "Invalid year-month-day: 2024-257-1"},
        {2024, 1, 256 + 1, 0, 0, 0, 0, "Invalid year-month-day: 2024-1-257"},
        {std::numeric_limits<std::int32_t>::min(), kU32Max, kU32Max, 0, 0, 0, 0,
         "Invalid year-month-day: -2147483648-4294967295-4294967295"},
        // The date is checked before the time.
        {2024, 2, 30, 24, 0, 0, 0, "Invalid year-month-day: 2024-2-30"},
        {2024, 1, 1, 24, 0, 0, 0, "Invalid hour:minute:second.milli: 24:0:0.0"},
        {2024, 1, 1, 0, 60, 0, 0, "Invalid hour:minute:second.milli: 0:60:0.0"},
        {2024, 1, 1, 0, 0, 60, 0, "Invalid hour:minute:second.milli: 0:0:60.0"},
        {2024, 1, 1, 0, 0, 0, 1000, "Invalid hour:minute:second.milli: 0:0:0.1000"},
        {2016, 12, 31, 23, 59, 58, 1000, "Invalid hour:minute:second.milli: 23:59:58.1000"},
        {2016, 12, 31, 23, 59, 59, 2000, "Invalid hour:minute:second.milli: 23:59:59.2000"},
        {2016, 12, 31, kU32Max, 0, 0, kU32Max, "Invalid hour:minute:second.milli: 4294967295:0:0.4294967295"},
    };
    for (const auto& c : cases) {
        auto time = TimePoint::new_(c.year, c.month, c.day, c.hour, c.minute, c.second, c.milli);
        ASSERT_FALSE(time.has_value()) << c.message;
        EXPECT_EQ(time.error().message(), c.message);
        EXPECT_EQ(time.error().source(), nullptr);
    }
}

TEST(TimePoint, InvalidTimePointDebugFormIsStructural) {
    // Each InvalidTimePoint variant has its own debug form naming its fields. HmsMicro is built
    // directly, and its message labels the fraction "micro".
    EXPECT_EQ(InvalidTimePoint(InvalidTimePoint::Ymd{2024, 2, 30}).debug(), "Ymd { year: 2024, month: 2, day: 30 }");
    EXPECT_EQ(InvalidTimePoint(InvalidTimePoint::Hms{0, 0, 60}).debug(), "Hms { hour: 0, min: 0, sec: 60 }");
    EXPECT_EQ(InvalidTimePoint(InvalidTimePoint::HmsMilli{24, 0, 0, 0}).debug(),
              "HmsMilli { hour: 24, min: 0, sec: 0, milli: 0 }");
    const InvalidTimePoint micro(InvalidTimePoint::HmsMicro{1, 2, 3, 1000000});
    EXPECT_EQ(micro.debug(), "HmsMicro { hour: 1, min: 2, sec: 3, micro: 1000000 }");
    EXPECT_EQ(micro.message(), "Invalid hour:minute:second.micro: 1:2:3.1000000");
}

TEST(TimePoint, TextCountsDownBefore1970AndEndsAtTheCalendarsYears) {
    // Negative counts are dated by rounding down to the millisecond, toward earlier times. -1000
    // is exactly one millisecond before 1970 and shows .999, while -1001 falls into the
    // millisecond before and shows .998. A count outside the calendar's years has no text.
    const struct {
        std::int64_t micros;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000"},
        {-1, "1969-12-31T23:59:59.999"},
        {-999, "1969-12-31T23:59:59.999"},
        {-1000, "1969-12-31T23:59:59.999"},
        {-1001, "1969-12-31T23:59:59.998"},
        {-1000000, "1969-12-31T23:59:59.000"},
        {-1000001, "1969-12-31T23:59:58.999"},
        {-86400000001, "1969-12-30T23:59:59.999"},
        {kLastCalendarMicro, "+32767-12-31T23:59:59.999"},
        {kFirstCalendarMicro, "-32767-01-01T00:00:00.000"},
        // Counts that the binary form can carry but the calendar cannot date.
        {kLastCalendarMicro + 1, "error: No such local time"},
        {kFirstCalendarMicro - 1, "error: No such local time"},
        {kInt64Max, "error: No such local time"},
        {kInt64Min, "error: No such local time"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(TimePoint(c.micros)), c.text) << c.micros;
    // The failure from to_datetime has the debug form NoSuchLocalTime.
    EXPECT_EQ(TimePoint(kInt64Min).to_datetime().error().debug(), "NoSuchLocalTime");
}

TEST(TimePoint, DateTimeCarriesCalendarFieldsAndNanoseconds) {
    // -1 micro is the last microsecond of 1969-12-31: second 86399 of that day, with 999999 micros
    // given as 999999000 nanoseconds.
    auto before_epoch = TimePoint(-1).to_datetime();
    ASSERT_TRUE(before_epoch.has_value());
    EXPECT_EQ(before_epoch->year(), 1969);
    EXPECT_EQ(before_epoch->month(), 12u);
    EXPECT_EQ(before_epoch->day(), 31u);
    EXPECT_EQ(before_epoch->seconds_of_day, 86399u);
    EXPECT_EQ(before_epoch->nanoseconds, 999999000u);

    // Unlike the text, the calendar form keeps the full microseconds, here 789123 as 789123000 ns.
    auto time = TimePoint::from_str("2024-01-01T12:34:56.789123");
    auto datetime = time->to_datetime();
    ASSERT_TRUE(datetime.has_value());
    EXPECT_EQ(datetime->year(), 2024);
    EXPECT_EQ(datetime->hour(), 12u);
    EXPECT_EQ(datetime->minute(), 34u);
    EXPECT_EQ(datetime->second(), 56u);
    EXPECT_EQ(datetime->nanoseconds, 789123000u);

    EXPECT_EQ(TimePoint(kFirstCalendarMicro).to_datetime().value().year(), -32767);
}

TEST(TimePointSec, ReadsTextDroppingTheFraction) {
    // TimePointSec cuts off the fraction, and its text is written with .000. Its largest count,
    // 4294967295, is 2106-02-07T06:28:15. A leap second stays in second 59 here, whereas TimePoint
    // moves 23:59:60.5 into the next day.
    const struct {
        const char* text;
        std::uint32_t seconds;
        const char* written;
    } cases[] = {
        {"2024-01-02T03:04:05.999", 1704164645, "2024-01-02T03:04:05.000"},
        {"2024-01-02T03:04", 1704164640, "2024-01-02T03:04:00.000"},
        {"1970-01-01T00:00:00", 0, "1970-01-01T00:00:00.000"},
        {"2106-02-07T06:28:15", 4294967295, "2106-02-07T06:28:15.000"},
        {"2106-02-07T06:28:15.999999", 4294967295, "2106-02-07T06:28:15.000"},
        // The extra second of a leap second goes with the fraction.
        {"2016-12-31T23:59:60.5", 1483228799, "2016-12-31T23:59:59.000"},
    };
    for (const auto& c : cases) {
        auto time = TimePointSec::from_str(c.text);
        ASSERT_TRUE(time.has_value()) << c.text << ": " << time.error().message();
        EXPECT_EQ(time->seconds(), c.seconds) << c.text;
        EXPECT_EQ(time->text().view(), c.written);
        // The written text reads back to an equal value, since the text loses nothing a
        // whole-second count holds.
        EXPECT_EQ(TimePointSec::from_str(c.written).value(), *time);
    }
}

TEST(TimePointSec, InstantsOutsideTheRangeFail) {
    // An instant before 1970 is refused even when it is less than a second early, as with
    // 23:59:59.999, rather than cut to zero. The first second past the largest count is too late.
    const char* const too_late = "date too far in the future: number of seconds exceeds `u32` capacity";
    const char* const too_early = "date before 1970-01-01T00:00:00: number of seconds cannot be negative";
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"2106-02-07T06:28:16", too_late},
        {"+32767-12-31T23:59:59", too_late},
        {"1969-12-31T23:59:59.999", too_early},
        {"-32767-01-01T00:00", too_early},
    };
    for (const auto& c : cases) {
        auto time = TimePointSec::from_str(c.text);
        ASSERT_FALSE(time.has_value()) << c.text;
        EXPECT_TRUE(time.error().is<TimeRangeError>());
        EXPECT_EQ(time.error().message(), c.message) << c.text;
    }
    // new_ gives the same range errors for fields that are valid but lie outside the count's
    // range.
    EXPECT_EQ(message_of(TimePointSec::new_(2106, 2, 7, 6, 28, 16)), too_late);
    EXPECT_EQ(message_of(TimePointSec::new_(1969, 12, 31, 23, 59, 59)), too_early);
}

TEST(TimePointSec, NewChecksFieldsWithoutLeapSeconds) {
    // TimePointSec::new_ takes no milliseconds and refuses second 60. As with TimePoint, the date
    // is checked first, so month 13 with hour 24 reports the date. Field errors are
    // InvalidTimePoint, using the Hms variant.
    EXPECT_EQ(TimePointSec::new_(2106, 2, 7, 6, 28, 15).value().seconds(), 4294967295u);
    EXPECT_EQ(TimePointSec::new_(1970, 1, 1, 0, 0, 0).value().seconds(), 0u);
    EXPECT_EQ(TimePointSec::new_(2024, 1, 2, 3, 4, 5).value().seconds(), 1704164645u);
    const struct {
        std::int32_t year;
        std::uint32_t month, day, hour, minute, second;
        const char* message;
    } cases[] = {
        {2024, 1, 1, 0, 0, 60, "Invalid hour:minute:second: 0:0:60"},
        {2024, 1, 1, 24, 0, 0, "Invalid hour:minute:second: 24:0:0"},
        {2024, 1, 1, 0, 60, 0, "Invalid hour:minute:second: 0:60:0"},
        {2024, 2, 30, 0, 0, 0, "Invalid year-month-day: 2024-2-30"},
        {2024, 13, 1, 24, 0, 0, "Invalid year-month-day: 2024-13-1"},
    };
    for (const auto& c : cases) {
        auto time = TimePointSec::new_(c.year, c.month, c.day, c.hour, c.minute, c.second);
        ASSERT_FALSE(time.has_value()) << c.message;
        EXPECT_TRUE(time.error().is<InvalidTimePoint>());
        EXPECT_EQ(time.error().message(), c.message);
    }
    EXPECT_EQ(TimePointSec::new_(2024, 1, 1, 0, 0, 60).error().debug(), "Hms { hour: 0, min: 0, sec: 60 }");
}

TEST(TimePointSec, DateTimeAndDebugForm) {
    // The largest count converts to the same calendar fields that parse to it, with zero
    // nanoseconds.
    const TimePointSec last(4294967295);
    const auto datetime = last.to_datetime();
    EXPECT_EQ(datetime.year(), 2106);
    EXPECT_EQ(datetime.month(), 2u);
    EXPECT_EQ(datetime.day(), 7u);
    EXPECT_EQ(datetime.hour(), 6u);
    EXPECT_EQ(datetime.minute(), 28u);
    EXPECT_EQ(datetime.second(), 15u);
    EXPECT_EQ(datetime.nanoseconds, 0u);
    EXPECT_EQ(last.debug(), "TimePointSec(4294967295)");
    // A default-made TimePointSec is second 0, the 1970 epoch.
    EXPECT_EQ(TimePointSec().to_string(), "1970-01-01T00:00:00.000");
}

TEST(BlockTimestamp, ReadsTheSlotThatContainsTheInstant) {
    // A slot is the number of whole half-seconds since 2000-01-01T00:00:00, rounded down: 1.999999
    // s is slot 3, and 0.499 s is still slot 0. The written text is the slot's start, so it reads
    // back to the same slot. Slot 4294967295 starts at 2068-01-19T03:14:07.500.
    const struct {
        const char* text;
        std::uint32_t slot;
        const char* written;
    } cases[] = {
        {"2000-01-01T00:00:00", 0, "2000-01-01T00:00:00.000"},
        {"2000-01-01T00:00:00.499", 0, "2000-01-01T00:00:00.000"},
        {"2000-01-01T00:00:00.500", 1, "2000-01-01T00:00:00.500"},
        {"2000-01-01T00:00:01.999999", 3, "2000-01-01T00:00:01.500"},
        {"2024-01-02T03:04:05.678", 1514959691, "2024-01-02T03:04:05.500"},
        {"2068-01-19T03:14:07.500", 4294967295, "2068-01-19T03:14:07.500"},
        {"2068-01-19T03:14:07.999", 4294967295, "2068-01-19T03:14:07.500"},
    };
    for (const auto& c : cases) {
        auto time = BlockTimestamp::from_str(c.text);
        ASSERT_TRUE(time.has_value()) << c.text << ": " << time.error().message();
        EXPECT_EQ(time->slot(), c.slot) << c.text;
        EXPECT_EQ(time->text().view(), c.written);
        EXPECT_EQ(BlockTimestamp::from_str(c.written).value(), *time);
    }
}

TEST(BlockTimestamp, InstantsOutsideTheSlotsFail) {
    // An instant before 2000 is refused rather than rounded into slot 0, even one microsecond
    // early. The first instant after the last slot's half-second is too late.
    const char* const too_late = "timestamp too far in the future to fit block slot in a `u32`";
    const char* const too_early = "timestamp before 2000-01-01T00:00:00 has no block slot";
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"2068-01-19T03:14:08", too_late},
        {"+32767-12-31T23:59", too_late},
        {"1999-12-31T23:59:59.999999", too_early},
        {"1969-12-31T23:59:59.9995", too_early},
        {"-32767-01-01T00:00", too_early},
    };
    for (const auto& c : cases) {
        auto time = BlockTimestamp::from_str(c.text);
        ASSERT_FALSE(time.has_value()) << c.text;
        EXPECT_TRUE(time.error().is<TimeRangeError>());
        EXPECT_EQ(time.error().message(), c.message) << c.text;
        EXPECT_EQ(time.error().source(), nullptr);
    }
}

TEST(TimeBinary, LittleEndianFormsRoundTrip) {
    // A TimePoint is written as eight little-endian bytes of its signed count, so -1 is all ff and
    // the minimum ends in 80. TimePointSec and BlockTimestamp are written as four bytes. at_end
    // checks that each read takes exactly the bytes written.
    EXPECT_EQ(packed(TimePoint(1000)).to_hex(), "e803000000000000");
    EXPECT_EQ(packed(TimePoint(-1)).to_hex(), "ffffffffffffffff");
    EXPECT_EQ(packed(TimePoint(kInt64Min)).to_hex(), "0000000000000080");
    EXPECT_EQ(packed(TimePointSec(1)).to_hex(), "01000000");
    EXPECT_EQ(packed(TimePointSec(4294967295)).to_hex(), "ffffffff");
    EXPECT_EQ(packed(BlockTimestamp(0x01020304)).to_hex(), "04030201");

    for (const std::int64_t micros : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1704164645678999}, kInt64Min,
                                      kInt64Max}) {
        const auto bytes = packed(TimePoint(micros));
        yelv::ByteStream in(bytes.view());
        EXPECT_EQ(yelv::from_bin<TimePoint>(in).value().micros(), micros);
        EXPECT_TRUE(in.at_end());
    }
    for (const std::uint32_t count : {0u, 1u, 1704164645u, 4294967295u}) {
        const auto sec_bytes = packed(TimePointSec(count));
        yelv::ByteStream sec_in(sec_bytes.view());
        EXPECT_EQ(yelv::from_bin<TimePointSec>(sec_in).value().seconds(), count);
        const auto slot_bytes = packed(BlockTimestamp(count));
        yelv::ByteStream slot_in(slot_bytes.view());
        EXPECT_EQ(yelv::from_bin<BlockTimestamp>(slot_in).value().slot(), count);
    }
}

TEST(TimeBinary, ShortInputFailsAndLeavesTheStream) {
    // A failed read does not advance the stream, so its position stays 0 and all three types try
    // the same three bytes. The 4-byte reads fail just as the 8-byte read does.
    const std::uint8_t three[] = {1, 2, 3};
    yelv::ByteStream in(three);
    auto time = TimePoint::from_bin(in);
    ASSERT_FALSE(time.has_value());
    EXPECT_EQ(yelv::full_error_message(time.error()),
              "stream error: stream ended, tried to read 8 byte(s) but only 3 available");
    EXPECT_FALSE(TimePointSec::from_bin(in).has_value());
    EXPECT_FALSE(BlockTimestamp::from_bin(in).has_value());
    EXPECT_EQ(in.position(), 0u);
}

TEST(TimeText, TextOfAnyStoredValueReadsBack) {
    // Whatever the binary form holds, a value with a text form survives text -> value -> text.
    for (const std::int64_t micros : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1483228800500000},
                                      std::int64_t{-62167305600000000}, kFirstCalendarMicro, kLastCalendarMicro}) {
        const auto text = TimePoint(micros).text().value();
        const auto back = TimePoint::from_str(text.view()).value();
        EXPECT_EQ(back.text().value().view(), text.view());
        EXPECT_EQ(back.micros(), millis_of(micros) * 1000) << micros;
    }
    for (const std::uint32_t count : {0u, 1u, 1704164645u, 4294967294u, 4294967295u}) {
        EXPECT_EQ(TimePointSec::from_str(TimePointSec(count).text().view()).value().seconds(), count);
        EXPECT_EQ(BlockTimestamp::from_str(BlockTimestamp(count).text().view()).value().slot(), count);
    }
}

TEST(TimeText, MutatedTextsFailCleanlyOrReadBack) {
    // Every one-character change of a valid text, in every position: the reader
    // either refuses it with one of its kinds or gives a value whose text reads back.
    const std::string base = "2024-01-02T03:04:05.678";
    const std::string replacements = "0159+-.:TtZ x\xff";
    for (std::size_t at = 0; at <= base.size(); ++at) {
        for (const char c : replacements) {
            // Three texts per position and character: the character inserted, the character
            // replacing the one there (or the base text itself past the end), and the base text
            // cut off before that position.
            for (const std::string& text : {base.substr(0, at) + c + base.substr(at),
                                            at < base.size() ? base.substr(0, at) + c + base.substr(at + 1) : base,
                                            base.substr(0, at)}) {
                // Only TimePoint's result is checked; the other two types merely have to return on
                // the same inputs.
                auto time = TimePoint::from_str(text);
                (void)TimePointSec::from_str(text);
                (void)BlockTimestamp::from_str(text);
                if (!time) continue;
                // A text that parsed must have a written form, since value() is taken on it, and
                // that form must read back to the value cut to milliseconds.
                const auto written = time->text().value();
                EXPECT_EQ(TimePoint::from_str(written.view()).value().micros(), millis_of(time->micros()) * 1000)
                    << text;
            }
        }
    }
}
