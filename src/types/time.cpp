/*
 * Reads and writes the chain's time values. Text goes through parse_time, which tries the two
 * formats item by item with a Scanner and gives a ParsedTime of days, seconds of day and
 * nanoseconds; from_str of TimePoint, TimePointSec and BlockTimestamp then turn that into
 * microseconds, seconds or 500 ms slots and check each type's range. The calendar-field
 * constructors share day_number with the reader, so text and fields reject the same dates. Going
 * back, each type turns its count into whole seconds plus nanoseconds, datetime_of splits that
 * into a calendar date and time of day, and TimeText::of writes it. The binary forms are the raw
 * counts, little-endian, in 8 or 4 bytes.
 */
#include "types/time.hpp"

#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "json/value.hpp"

namespace yelv {

namespace {

namespace chrono = std::chrono;
using ParseKind = TimeParseError::Kind;
using RangeKind = TimeRangeError::Kind;

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The calendar's years; a date outside them has no text form.
constexpr std::int64_t kMinYear = static_cast<int>(chrono::year::min());
constexpr std::int64_t kMaxYear = static_cast<int>(chrono::year::max());
// Days since 1970 of the calendar's first and last dates; datetime_of refuses any day outside
// them, which keeps every date it builds valid for <chrono>.
constexpr std::int64_t kMinDay =
    chrono::sys_days{chrono::year::min() / chrono::January / 1}.time_since_epoch().count();
constexpr std::int64_t kMaxDay =
    chrono::sys_days{chrono::year::max() / chrono::December / 31}.time_since_epoch().count();

// Quotient and remainder rounded towards negative infinity (b > 0); no product can overflow.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    // Example: a = -7, b = 3 gives -7 / 3 = -2 and -7 % 3 = -1, so the result is -3. Plain
    // division would give -2 and would put instants before 1970 into the wrong day.
    return a / b - (a % b < 0 ? 1 : 0);
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
    // Example: -7 mod 3 is -1 in C++, so 3 is added and the result is 2. The result always lies
    // from 0 to b - 1.
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Days since 1970-01-01 of a calendar date, or nothing when the fields form no date.
// The fields are checked before they reach <chrono>, whose year, month and day
// types would silently narrow larger values.
std::optional<std::int64_t> day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // Day 31 is accepted here for every month; the ok() check below rejects a day that is too
    // large for its month.
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const chrono::year_month_day date{chrono::year(static_cast<int>(year)), chrono::month(static_cast<unsigned>(month)),
                                      chrono::day(static_cast<unsigned>(day))};
    // Fields within the bounds that still form no date end here, for example 2023-02-30 or
    // 2023-02-29.
    if (!date.ok()) return std::nullopt;
    return chrono::sys_days{date}.time_since_epoch().count();
}

// The UTC date-time of whole seconds since 1970 plus nanoseconds.
std::expected<UtcDateTime, TimeRangeError> datetime_of(std::int64_t seconds, std::uint32_t nanoseconds) noexcept {
    // Example: seconds = -1 gives day -1 (1969-12-31) and, below, 86399 seconds of day, so the
    // result is 23:59:59.
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    // The day check keeps every date in the calendar's years. NoSuchLocalTime is the one failure,
    // and TimePoint::to_datetime passes it on.
    if (days < kMinDay || days > kMaxDay) return std::unexpected(TimeRangeError(RangeKind::NoSuchLocalTime));
    return UtcDateTime{chrono::year_month_day{chrono::sys_days{chrono::days{days}}},
                       static_cast<std::uint32_t>(floor_mod(seconds, kSecondsPerDay)), nanoseconds};
}

// ---- reading -----------------------------------------------------------------

// A date and time read from text. The nanoseconds reach past 999999999 for a
// leap second, which is read as second 59 plus one more second.
struct ParsedTime {
    // Days since 1970-01-01, negative before it.
    std::int64_t day;
    // 0 to 86399, from the hour, minute and second fields.
    std::int64_t seconds_of_day;
    // 0 to 999999999, or up to 1999999999 after a leap second.
    std::int64_t nanoseconds;

    [[nodiscard]] std::int64_t whole_seconds() const noexcept { return day * kSecondsPerDay + seconds_of_day; }
    // Cannot overflow: the calendar's years span about 1.1e18 microseconds.
    [[nodiscard]] std::int64_t micros() const noexcept {
        // nanoseconds is never negative, so the division cuts sub-microsecond digits downward. A
        // leap second's extra 1e9 ns becomes 1e6 µs, which moves the instant into the next second.
        return whole_seconds() * kMicrosPerSecond + nanoseconds / 1000;
    }
};

// Reads a text front to back, item by item, as the date library's parser does:
// a missing item is TooShort, a wrong character Invalid, a field outside its
// range OutOfRange (checked as soon as the field is read).
class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : rest_(text) {}

    [[nodiscard]] bool at_end() const noexcept { return rest_.empty(); }

    std::expected<void, ParseKind> literal(char c) noexcept {
        if (rest_.empty()) return std::unexpected(ParseKind::TooShort);
        if (rest_.front() != c) return std::unexpected(ParseKind::Invalid);
        rest_.remove_prefix(1);
        return {};
    }

    // One to max_digits ASCII digits.
    std::expected<std::int64_t, ParseKind> number(std::size_t max_digits) noexcept {
        // An empty rest is TooShort and not Invalid. This is how a text cut short before a field
        // is reported.
        if (rest_.empty()) return std::unexpected(ParseKind::TooShort);
        std::int64_t value = 0;
        std::size_t i = 0;
        for (; i < max_digits && i < rest_.size(); ++i) {
            const char c = rest_[i];
            if (c < '0' || c > '9') {
                // A first character that is not a digit is Invalid. A later non-digit only ends
                // the number, so "5-" reads 5 and leaves "-".
                if (i == 0) return std::unexpected(ParseKind::Invalid);
                break;
            }
            const int digit = c - '0';
            // This guard keeps value * 10 + digit at or below INT64_MAX without first computing
            // it. It matters only for a signed year, which has no digit limit.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                return std::unexpected(ParseKind::OutOfRange);
            }
            value = value * 10 + digit;
        }
        // Only the digits read are removed. With "12345-" and max_digits 4 this reads 1234, and
        // the next literal('-') then meets '5' and fails with Invalid.
        rest_.remove_prefix(i);
        return value;
    }

    // A number of at most max_digits digits that must lie from low to high.
    std::expected<std::int64_t, ParseKind> field(std::size_t max_digits, std::int64_t low, std::int64_t high) noexcept {
        auto value = number(max_digits);
        // A failed number passes through with its own error kind. Only a number that was read can
        // be OutOfRange here.
        if (value && (*value < low || *value > high)) return std::unexpected(ParseKind::OutOfRange);
        return value;
    }

    // Up to four digits, or any number of digits after an explicit sign.
    std::expected<std::int64_t, ParseKind> year() noexcept {
        std::expected<std::int64_t, ParseKind> value;
        // Without a sign, more than four digits cannot be a year: "12345" reads 1234 and leaves
        // the fifth digit to fail the next item.
        if (!rest_.empty() && (rest_.front() == '-' || rest_.front() == '+')) {
            const bool negative = rest_.front() == '-';
            rest_.remove_prefix(1);
            value = number(std::numeric_limits<std::size_t>::max());
            // The value is at most INT64_MAX here, so negating it cannot overflow.
            if (value && negative) *value = -*value;
        } else {
            value = number(4);
        }
        // The year is bounded as soon as it is read, like every other field. day_number later
        // applies the calendar's narrower -32767 to 32767 and turns a year beyond that into
        // OutOfRange as well.
        if (value && (*value < std::numeric_limits<std::int32_t>::min() ||
                      *value > std::numeric_limits<std::int32_t>::max())) {
            return std::unexpected(ParseKind::OutOfRange);
        }
        return value;
    }

    // An optional "." with one or more digits, as nanoseconds; digits after the ninth are skipped.
    std::expected<std::int64_t, ParseKind> fraction() noexcept {
        // With no "." the fraction is simply absent and counts as 0 ns. A "." must be followed by
        // a digit: at the end it is TooShort, before another character Invalid.
        if (rest_.empty() || rest_.front() != '.') return 0;
        rest_.remove_prefix(1);
        const std::size_t before = rest_.size();
        auto digits = number(9);
        if (!digits) return digits;
        static constexpr std::int64_t kScale[] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                                  10'000, 1'000,       100,        10,        1};
        // The scale is indexed by how many digits were read (1 to 9, never 0). For example ".05"
        // reads 5 from two digits and gives 5 * 10,000,000 = 50,000,000 ns. Digits past the ninth
        // are then skipped unread, so ".1234567891" gives 123456789 ns.
        const std::int64_t nanoseconds = *digits * kScale[before - rest_.size()];
        while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') rest_.remove_prefix(1);
        return nanoseconds;
    }

private:
    std::string_view rest_;
};

// The items of the two formats, read in order: "%Y-%m-%dT%H:%M:%S%.f" and "%Y-%m-%dT%H:%M".
enum class Item { Year, Month, Day, Hour, Minute, Second, Fraction, Dash, T, Colon };
// Year, month and day, then "T", the time and an optional fraction. Each entry is one Scanner call
// in parse_format.
constexpr Item kWithSeconds[] = {Item::Year,   Item::Dash,  Item::Month,  Item::Dash,   Item::Day,
                                 Item::T,      Item::Hour,  Item::Colon,  Item::Minute, Item::Colon,
                                 Item::Second, Item::Fraction};
// The same items cut after the minute, with no seconds and no fraction.
constexpr Item kWithoutSeconds[] = {Item::Year, Item::Dash, Item::Month, Item::Dash,  Item::Day,
                                    Item::T,    Item::Hour, Item::Colon, Item::Minute};

// Reads the whole text by the items of one format, then checks the date.
std::expected<ParsedTime, ParseKind> parse_format(std::string_view text, std::span<const Item> items) noexcept {
    Scanner in(text);
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanoseconds = 0;
    for (const Item item : items) {
        // A default-built step is a success. The store lambda keeps a read value in its field, or
        // puts its error into step.
        std::expected<void, ParseKind> step;
        const auto store = [&step](std::expected<std::int64_t, ParseKind> value, std::int64_t& into) {
            if (value) {
                into = *value;
            } else {
                step = std::unexpected(value.error());
            }
        };
        switch (item) {
            case Item::Year: store(in.year(), year); break;
            case Item::Month: store(in.field(2, 1, 12), month); break;
            case Item::Day: store(in.field(2, 1, 31), day); break;
            case Item::Hour: store(in.field(2, 0, 23), hour); break;
            case Item::Minute: store(in.field(2, 0, 59), minute); break;
            case Item::Second: store(in.field(2, 0, 60), second); break;  // 60: a leap second
            case Item::Fraction: store(in.fraction(), nanoseconds); break;
            case Item::Dash: step = in.literal('-'); break;
            case Item::T: step = in.literal('T'); break;
            case Item::Colon: step = in.literal(':'); break;
        }
        // The first failing item ends parsing and reports its own kind; later items are not tried.
        if (!step) return std::unexpected(step.error());
    }
    // All items matched but text is left, as with "2024-01-02T03:04:05Z".
    if (!in.at_end()) return std::unexpected(ParseKind::TooLong);

    const auto day_count = day_number(year, month, day);
    // Each field was already in its own range, so this failure is only a day too large for its
    // month or a year outside the calendar.
    if (!day_count) return std::unexpected(ParseKind::OutOfRange);
    // A leap second is stored as 23:59:59 plus one more second in the nanoseconds. For example
    // "2016-12-31T23:59:60.5" gives 86399 seconds and 1.5e9 ns, which micros() turns into
    // 2017-01-01T00:00:00.5.
    if (second == 60) {
        second = 59;
        nanoseconds += kNanosPerSecond;
    }
    // hour, minute and second are within their ranges here, so the sum lies from 0 to 86399.
    return ParsedTime{*day_count, hour * 3600 + minute * 60 + second, nanoseconds};
}

// Tries the full format, then the one without seconds; a failure reports the second attempt.
std::expected<ParsedTime, TimeParseError> parse_time(std::string_view text) noexcept {
    // A text without seconds fails the full format, whose reading ends early, and then the short
    // format can take it. When both fail, only the short format's kind is kept:
    // "2024-01-02T03:04:" is TooShort in the full format but is reported as TooLong.
    if (auto full = parse_format(text, kWithSeconds)) return *full;
    auto short_form = parse_format(text, kWithoutSeconds);
    if (!short_form) return std::unexpected(TimeParseError(short_form.error()));
    return *short_form;
}

// ---- writing -----------------------------------------------------------------

// Writes value as exactly `width` decimal digits (value < 10^width).
char* put_digits(char* out, unsigned value, int width) noexcept {
    // Writes from the last digit back, so missing leading digits come out as zeros. For example 7
    // with width 3 gives "007".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

// ---- errors ------------------------------------------------------------------

std::string TimeParseError::message() const {
    switch (kind_) {
        case Kind::OutOfRange: return "input is out of range";
        case Kind::Impossible: return "no possible date and time matching input";
        case Kind::NotEnough: return "input is not enough for unique date and time";
        case Kind::Invalid: return "input contains invalid characters";
        case Kind::TooShort: return "premature end of input";
        case Kind::TooLong: return "trailing input";
        case Kind::BadFormat: return "bad or unsupported format string";
    }
    // Reached only by a kind_ value outside the listed enumerators; it gives an empty message.
    return {};
}

std::string TimeParseError::debug() const {
    // The names follow the enumerators' order, since kind_ indexes them directly. A new kind must
    // be added at the same position in both lists.
    static constexpr std::string_view names[] = {"OutOfRange", "Impossible", "NotEnough", "Invalid",
                                                 "TooShort",   "TooLong",    "BadFormat"};
    return fmt::format("ParseError({})", names[static_cast<int>(kind_)]);
}

std::string InvalidTimePoint::message() const {
    // Each alternative of the error holds its own fields, and each is shown in the order the
    // caller passed them, even where only one of them was wrong.
    return std::visit(
        Overloaded{
            [](const Ymd& e) { return fmt::format("Invalid year-month-day: {}-{}-{}", e.year, e.month, e.day); },
            [](const Hms& e) { return fmt::format("Invalid hour:minute:second: {}:{}:{}", e.hour, e.min, e.sec); },
            [](const HmsMilli& e) {
                return fmt::format("Invalid hour:minute:second.milli: {}:{}:{}.{}", e.hour, e.min, e.sec, e.milli);
            },
            [](const HmsMicro& e) {
                return fmt::format("Invalid hour:minute:second.micro: {}:{}:{}.{}", e.hour, e.min, e.sec, e.micro);
            },
        },
        kind_);
}

std::string InvalidTimePoint::debug() const {
    // Every field is an integer and is turned into its decimal text for the record.
    const auto n = [](auto value) { return std::to_string(value); };
    return std::visit(
        Overloaded{
            [&](const Ymd& e) {
                return debug_record("Ymd", {{"year", n(e.year)}, {"month", n(e.month)}, {"day", n(e.day)}});
            },
            [&](const Hms& e) {
                return debug_record("Hms", {{"hour", n(e.hour)}, {"min", n(e.min)}, {"sec", n(e.sec)}});
            },
            [&](const HmsMilli& e) {
                return debug_record("HmsMilli",
                                    {{"hour", n(e.hour)}, {"min", n(e.min)}, {"sec", n(e.sec)}, {"milli", n(e.milli)}});
            },
            [&](const HmsMicro& e) {
                return debug_record("HmsMicro",
                                    {{"hour", n(e.hour)}, {"min", n(e.min)}, {"sec", n(e.sec)}, {"micro", n(e.micro)}});
            },
        },
        kind_);
}

std::string TimeRangeError::message() const {
    switch (kind_) {
        case Kind::SecondsTooLate: return "date too far in the future: number of seconds exceeds `u32` capacity";
        case Kind::SecondsTooEarly: return "date before 1970-01-01T00:00:00: number of seconds cannot be negative";
        case Kind::SlotTooLate: return "timestamp too far in the future to fit block slot in a `u32`";
        case Kind::SlotTooEarly: return "timestamp before 2000-01-01T00:00:00 has no block slot";
        case Kind::NoSuchLocalTime: return "No such local time";
    }
    return {};
}

std::string TimeRangeError::debug() const {
    // Indexed by kind_ like TimeParseError's names, so these must follow the enum's order. Unlike
    // that form, the bare name is returned with no wrapper.
    static constexpr std::string_view names[] = {"SecondsTooLate", "SecondsTooEarly", "SlotTooLate", "SlotTooEarly",
                                                 "NoSuchLocalTime"};
    return std::string(names[static_cast<int>(kind_)]);
}

std::string TimeError::message() const {
    // Each alternative derives from Error, so one lambda taking const Error& serves all three
    // through the virtual calls.
    return std::visit([](const Error& e) { return e.message(); }, kind_);
}

const Error* TimeError::source() const noexcept {
    return std::visit([](const Error& e) { return e.source(); }, kind_);
}

std::string TimeError::debug() const {
    return std::visit([](const Error& e) { return e.debug(); }, kind_);
}

// ---- text ----------------------------------------------------------------------

TimeText TimeText::of(const UtcDateTime& datetime) noexcept {
    TimeText text;
    char* p = text.chars_.data();
    const int year = datetime.year();
    // Years 0 to 9999 need no sign. Any other year gets its sign so that the text can still be
    // read back by Scanner::year, which needs a sign before more than four digits.
    if (year >= 0 && year <= 9999) {
        p = put_digits(p, static_cast<unsigned>(year), 4);
    } else {
        *p++ = year < 0 ? '-' : '+';
        const unsigned magnitude = year < 0 ? static_cast<unsigned>(-year) : static_cast<unsigned>(year);
        // The calendar's years stop at 32767, so five digits always suffice. For example 12345
        // gives "+12345" and -1 gives "-0001".
        p = put_digits(p, magnitude, magnitude >= 10000 ? 5 : 4);
    }
    *p++ = '-';
    p = put_digits(p, datetime.month(), 2);
    *p++ = '-';
    p = put_digits(p, datetime.day(), 2);
    *p++ = 'T';
    p = put_digits(p, datetime.hour(), 2);
    *p++ = ':';
    p = put_digits(p, datetime.minute(), 2);
    *p++ = ':';
    p = put_digits(p, datetime.second(), 2);
    *p++ = '.';
    // Sub-millisecond digits are cut and not rounded: 678901234 ns gives "678". This assumes
    // nanoseconds stays below 1e9, as the UtcDateTime field states.
    p = put_digits(p, datetime.nanoseconds / 1'000'000, 3);
    // 23 characters for a year from 0 to 9999, 24 with a sign and four digits, and 25 with a sign
    // and five.
    text.length_ = static_cast<std::size_t>(p - text.chars_.data());
    return text;
}

// ---- TimePoint -------------------------------------------------------------------

std::expected<TimePoint, TimeError> TimePoint::from_str(std::string_view text) {
    auto parsed = parse_time(text);
    if (!parsed) return std::unexpected(parsed.error());
    // The result can lie before 1970 or be a leap second moved into the next second. Text gives no
    // other range check, since the calendar's years fit in 64-bit microseconds.
    return TimePoint(parsed->micros());
}

std::expected<TimePoint, InvalidTimePoint> TimePoint::new_(std::int32_t year, std::uint32_t month, std::uint32_t day,
                                                          std::uint32_t hour, std::uint32_t minute,
                                                          std::uint32_t second, std::uint32_t milli) {
    const auto day_count = day_number(year, month, day);
    if (!day_count) return std::unexpected(InvalidTimePoint::Ymd{year, month, day});
    // At second 59 a milli from 1000 to 1999 stands for the leap second. For example 23:59:59 with
    // milli 1500 gives the next day's 00:00:00.500.
    const std::uint32_t milli_limit = second == 59 ? 1999 : 999;
    if (hour > 23 || minute > 59 || second > 59 || milli > milli_limit) {
        return std::unexpected(InvalidTimePoint::HmsMilli{hour, minute, second, milli});
    }
    // Fields and day count are already bounded, so neither this sum nor the microsecond product
    // below can overflow 64 bits.
    const std::int64_t seconds = *day_count * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return TimePoint(seconds * kMicrosPerSecond + std::int64_t{milli} * 1000);
}

std::expected<UtcDateTime, TimeRangeError> TimePoint::to_datetime() const {
    // Floor division keeps the sub-second part from 0 to 999999 µs. For example micros_ = -1 gives
    // second -1 and 999999000 ns, which is 1969-12-31T23:59:59.999999.
    const auto sub_second = static_cast<std::uint32_t>(floor_mod(micros_, kMicrosPerSecond) * 1000);
    return datetime_of(floor_div(micros_, kMicrosPerSecond), sub_second);
}

std::expected<TimeText, TimeRangeError> TimePoint::text() const {
    auto datetime = to_datetime();
    if (!datetime) return std::unexpected(datetime.error());
    return TimeText::of(*datetime);
}

std::expected<json::Value, TimeRangeError> TimePoint::to_json() const {
    auto written = text();
    if (!written) return std::unexpected(written.error());
    return json::Value(written->view());
}

// The signed count is stored as its two's-complement bits, so a time before 1970 survives the trip
// through from_bin.
void TimePoint::to_bin(Bytes& out) const { append_le<8>(out, static_cast<std::uint64_t>(micros_)); }

std::expected<TimePoint, SerializeError> TimePoint::from_bin(ByteStream& in) {
    auto value = in.read_le<8, std::uint64_t>();
    if (!value) return std::unexpected(std::move(value.error()));
    // The conversion back to signed restores negative counts from their high bit.
    return TimePoint(static_cast<std::int64_t>(*value));
}

// ---- TimePointSec ----------------------------------------------------------------

namespace {
// Accepts 0 to 4294967295 seconds, which is 1970-01-01T00:00:00 to 2106-02-07T06:28:15.
std::expected<TimePointSec, TimeRangeError> seconds_in_range(std::int64_t seconds) noexcept {
    // Instants before 1970 fail here. whole_seconds rounds down by day, so even
    // 1969-12-31T23:59:59.9 gives -1.
    if (seconds < 0) return std::unexpected(TimeRangeError(RangeKind::SecondsTooEarly));
    if (seconds > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(TimeRangeError(RangeKind::SecondsTooLate));
    }
    return TimePointSec(static_cast<std::uint32_t>(seconds));
}
}  // namespace

std::expected<TimePointSec, TimeError> TimePointSec::from_str(std::string_view text) {
    auto parsed = parse_time(text);
    if (!parsed) return std::unexpected(parsed.error());
    // The fraction, and the extra second of a leap second, are dropped.
    auto value = seconds_in_range(parsed->whole_seconds());
    if (!value) return std::unexpected(value.error());
    return *value;
}

std::expected<TimePointSec, TimeError> TimePointSec::new_(std::int32_t year, std::uint32_t month, std::uint32_t day,
                                                         std::uint32_t hour, std::uint32_t minute,
                                                         std::uint32_t second) {
    const auto day_count = day_number(year, month, day);
    // Both calendar errors are wrapped as InvalidTimePoint and kept apart from the range errors
    // below. A leap second has no second 60 here, so it fails the check on the next line.
    if (!day_count) return std::unexpected(InvalidTimePoint(InvalidTimePoint::Ymd{year, month, day}));
    if (hour > 23 || minute > 59 || second > 59) {
        return std::unexpected(InvalidTimePoint(InvalidTimePoint::Hms{hour, minute, second}));
    }
    // Any date the calendar accepts reaches this check, so a valid date before 1970 or after 2106
    // fails as SecondsTooEarly or SecondsTooLate and not as an invalid date.
    auto value = seconds_in_range(*day_count * kSecondsPerDay + hour * 3600 + minute * 60 + second);
    if (!value) return std::unexpected(value.error());
    return *value;
}

UtcDateTime TimePointSec::to_datetime() const noexcept {
    // 1970 to 2106: always inside the calendar.
    return *datetime_of(seconds_, 0);
}

TimeText TimePointSec::text() const noexcept { return TimeText::of(to_datetime()); }

json::Value TimePointSec::to_json() const { return json::Value(text().view()); }

std::string TimePointSec::debug() const { return fmt::format("TimePointSec({})", seconds_); }

void TimePointSec::to_bin(Bytes& out) const { append_le<4>(out, seconds_); }

std::expected<TimePointSec, SerializeError> TimePointSec::from_bin(ByteStream& in) {
    auto value = in.read_le<4, std::uint32_t>();
    if (!value) return std::unexpected(std::move(value.error()));
    return TimePointSec(static_cast<std::uint32_t>(*value));
}

// ---- BlockTimestamp --------------------------------------------------------------

std::expected<BlockTimestamp, TimeError> BlockTimestamp::from_str(std::string_view text) {
    auto parsed = parse_time(text);
    if (!parsed) return std::unexpected(parsed.error());
    // Milliseconds since slot 0. Sub-millisecond digits are dropped, and any instant before 2000
    // is negative here, including those before 1970.
    const std::int64_t since_epoch = parsed->micros() / 1000 - kEpochMillis;
    // The last millisecond of slot 4294967295: 2^32 * 500 - 1 = 2147483647999 ms after 2000.
    constexpr std::int64_t kLastMillis = (std::int64_t{std::numeric_limits<std::uint32_t>::max()} + 1) * kSlotMillis - 1;
    if (since_epoch < 0) return std::unexpected(TimeRangeError(RangeKind::SlotTooEarly));
    if (since_epoch > kLastMillis) return std::unexpected(TimeRangeError(RangeKind::SlotTooLate));
    // The slot containing the instant, by division: 2000-01-01T00:00:00.750 gives 750 ms and so
    // slot 1.
    return BlockTimestamp(static_cast<std::uint32_t>(since_epoch / kSlotMillis));
}

TimeText BlockTimestamp::text() const noexcept {
    // The slot's start in milliseconds since 1970. Even the largest slot comes to about 3.1e12 ms,
    // well within 64 bits.
    const std::int64_t millis = std::int64_t{slot_} * kSlotMillis + kEpochMillis;
    // 2000 to 2068: always inside the calendar.
    return TimeText::of(*datetime_of(millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1'000'000));
}

json::Value BlockTimestamp::to_json() const { return json::Value(text().view()); }

void BlockTimestamp::to_bin(Bytes& out) const { append_le<4>(out, slot_); }

std::expected<BlockTimestamp, SerializeError> BlockTimestamp::from_bin(ByteStream& in) {
    auto value = in.read_le<4, std::uint32_t>();
    if (!value) return std::unexpected(std::move(value.error()));
    return BlockTimestamp(static_cast<std::uint32_t>(*value));
}

}  // namespace yelv
