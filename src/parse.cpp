/*
 * Gives the two parse errors their messages and debug records, and implements parse_float.
 * parse_float strips the sign and checks for the special words itself, then validates the rest
 * with is_decimal_literal and converts it with std::from_chars. When from_chars reports the value
 * out of range, magnitude_at_least_one decides between infinity and zero.
 */
#include "parse.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace yelv {

std::string ParseIntError::message() const {
    switch (kind_) {
        case Kind::Empty: return "cannot parse integer from empty string";
        case Kind::InvalidDigit: return "invalid digit found in string";
        case Kind::PosOverflow: return "number too large to fit in target type";
        case Kind::NegOverflow: return "number too small to fit in target type";
    }
    // Reached only for a kind_ outside the enumeration; the message is then empty.
    return {};
}

std::string ParseIntError::debug() const {
    // Indexed by the enumerator's value, so the names must stay in the order of
    // ParseIntError::Kind.
    static constexpr const char* names[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow"};
    return debug_record("ParseIntError", {{"kind", names[static_cast<int>(kind_)]}});
}

}  // namespace yelv

namespace yelv {

std::string ParseFloatError::message() const {
    return kind_ == Kind::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

std::string ParseFloatError::debug() const {
    return debug_record("ParseFloatError", {{"kind", kind_ == Kind::Empty ? "Empty" : "Invalid"}});
}

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// lower must already be lower case; only ASCII A to Z in text are folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Whether a decimal text (digits, optional point and fraction, optional
// exponent; no sign) that is out of a float type's range is so because it is
// too large rather than too small: its first significant digit stands at a
// non-negative power of ten. The exponent is read with saturation.
bool magnitude_at_least_one(std::string_view text) noexcept {
    long long place = 0;  // power of ten of the first significant digit
    bool found = false;
    long long significant_integer_digits = 0;
    std::size_t i = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (text[i] != '0') found = true;
        if (found) ++significant_integer_digits;
    }
    // "123" has three significant integer digits, so its first one stands at 10^2.
    if (found) place = significant_integer_digits - 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long fraction_position = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            ++fraction_position;
            if (!found && text[i] != '0') {
                found = true;
                // In "0.05" the first nonzero is the second fraction digit, so its place is -2.
                place = -fraction_position;
            }
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // The exponent stops growing at 10^12, so a very long exponent cannot overflow; that
            // bound is still far beyond any float range.
            if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // "123e-5" gives 2 - 5 = -3, too small; "0.05e400" gives -2 + 400 = 398, too large.
    return place + exponent >= 0;
}

// The decimal grammar of parse_float after the sign.
bool is_decimal_literal(std::string_view text) noexcept {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // A digit is needed on at least one side of the point, so "." and an empty body fail while
    // "1." and ".5" pass.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        // An exponent marker needs at least one digit, so "1e" and "1e+" are refused.
        if (i == exponent_start) return false;
    }
    return i == text.size();
}

}  // namespace

template <class T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double>)
std::expected<T, ParseFloatError> parse_float(std::string_view text) {
    using Kind = ParseFloatError::Kind;
    if (text.empty()) return std::unexpected(ParseFloatError(Kind::Empty));
    bool negative = false;
    std::string_view body = text;
    // The sign is removed here because from_chars rejects a '+'. Applying the sign last also lets
    // the out-of-range results below become -inf or -0.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const T sign = negative ? T(-1) : T(1);
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return sign * std::numeric_limits<T>::infinity();
    }
    // copysign puts a '-' into the NaN's sign bit.
    if (equals_ignoring_case(body, "nan")) return std::copysign(std::numeric_limits<T>::quiet_NaN(), sign);
    if (!is_decimal_literal(body)) return std::unexpected(ParseFloatError(Kind::Invalid));
    T value{};
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched on this error, so it is set here. For double, "1e400"
        // gives infinity and "-1e-400" gives -0.
        value = magnitude_at_least_one(body) ? std::numeric_limits<T>::infinity() : T(0);
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return std::unexpected(ParseFloatError(Kind::Invalid));
    }
    return sign * value;
}

// The template is defined only in this file; these are the two instantiations that the extern
// declarations in parse.hpp refer to.
template std::expected<float, ParseFloatError> parse_float<float>(std::string_view);
template std::expected<double, ParseFloatError> parse_float<double>(std::string_view);

}  // namespace yelv
