#pragma once
// Strict parsing of numbers from text with the standard messages. Integers (of
// any radix): an optional sign, then digits only; overflow is detected, never
// wrapped. Floats: see parse_float.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.hpp"
#include "int128.hpp"

namespace yelv {

class ParseIntError final : public Error {
public:
    enum class Kind { Empty, InvalidDigit, PosOverflow, NegOverflow };
    explicit ParseIntError(Kind kind) noexcept : kind_(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    bool operator==(const ParseIntError&) const = default;

private:
    Kind kind_;
};

namespace detail {
[[nodiscard]] inline int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}
}  // namespace detail

// Parses the whole text as an integer of type T. A leading "+" is accepted, and
// a leading "-" for signed types; a sign alone is an invalid digit.
template <class T>
    requires is_int_like<T>
[[nodiscard]] std::expected<T, ParseIntError> parse_int(std::string_view text, int radix = 10) {
    using Kind = ParseIntError::Kind;
    if (text.empty()) return std::unexpected(ParseIntError(Kind::Empty));
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        if (text.size() == 1) return std::unexpected(ParseIntError(Kind::InvalidDigit));
        if (text.front() == '-') {
            if constexpr (!std::numeric_limits<T>::is_signed) {
                return std::unexpected(ParseIntError(Kind::InvalidDigit));
            }
            negative = true;
        }
        text.remove_prefix(1);
    }
    T value = 0;
    for (const char c : text) {
        const int digit = detail::digit_value(c);
        if (digit >= radix) return std::unexpected(ParseIntError(Kind::InvalidDigit));
        const T d = static_cast<T>(digit);
        const T r = static_cast<T>(radix);
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + d) / r) return std::unexpected(ParseIntError(Kind::NegOverflow));
            value = static_cast<T>(value * r - d);
        } else {
            if (value > (std::numeric_limits<T>::max() - d) / r) return std::unexpected(ParseIntError(Kind::PosOverflow));
            value = static_cast<T>(value * r + d);
        }
    }
    return value;
}

class ParseFloatError final : public Error {
public:
    enum class Kind { Empty, Invalid };
    explicit ParseFloatError(Kind kind) noexcept : kind_(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    bool operator==(const ParseFloatError&) const = default;

private:
    Kind kind_;
};

// Parses the whole text as a float or double: an optional sign, then "inf",
// "infinity" or "nan" in any letter case, or decimal digits with an optional
// point and fraction (a digit on at least one side) and an optional exponent.
// Nothing else: no blanks, no hexadecimal form. The value is rounded to the
// nearest; a magnitude too large gives an infinity, one too small gives zero.
template <class T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double>)
[[nodiscard]] std::expected<T, ParseFloatError> parse_float(std::string_view text);

extern template std::expected<float, ParseFloatError> parse_float<float>(std::string_view);
extern template std::expected<double, ParseFloatError> parse_float<double>(std::string_view);

}  // namespace yelv
