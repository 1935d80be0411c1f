#pragma once
// Token symbols. SymbolCode: 1 to 7 capital letters, one per byte from the lowest
// byte up ("EOS" is 0x534f45). Symbol: the code shifted left by 8 with the
// precision (0 to 18 decimals) in the low byte ("4,EOS" is 0x534f4504).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "abiserializable.hpp"
#include "error.hpp"
#include "parse.hpp"

namespace yelv {

class InvalidSymbol final : public Error {
public:
    struct Empty {};
    struct TooLong {
        std::string name;
    };
    struct MissingComma {};
    struct CharError {
        std::string symbol;
        char32_t c;  // the offending byte as the code point of the same value
    };
    struct ParsePrecisionError {
        ParseIntError source;
    };
    struct PrecisionError {
        std::uint8_t given;
        std::uint8_t max;
    };
    struct InvalidU64Representation {
        std::uint64_t value;
    };
    YELV_ERROR_KINDS(InvalidSymbol, Empty, TooLong, MissingComma, CharError, ParsePrecisionError, PrecisionError,
                     InvalidU64Representation)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// The longest text of a symbol code value (8 bytes of two UTF-8 bytes each).
inline constexpr std::size_t kMaxSymbolCodeText = 16;

// Writes the text of a symbol code value (see below) to out, which has room for
// kMaxSymbolCodeText bytes, and returns the end of what it wrote.
char* write_symbol_code(std::uint64_t code, char* out) noexcept;

// The text of a symbol code value: each byte from the lowest up to the highest
// non-zero one as the code point of that value (bytes from 0x80 become U+0080 to
// U+00FF, a zero byte below a non-zero one U+0000); 0 gives the empty text.
[[nodiscard]] std::string symbol_code_to_string(std::uint64_t code);

class SymbolCode {
public:
    static constexpr std::size_t kMaxLength = 7;

    constexpr SymbolCode() noexcept = default;
    // Any 64-bit value is a code; only parsing checks the letters.
    constexpr explicit SymbolCode(std::uint64_t value) noexcept : value_(value) {}

    // 1 to 7 letters "A" to "Z", taken as they are (no trimming).
    [[nodiscard]] static std::expected<SymbolCode, InvalidSymbol> new_(std::string_view text);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    [[nodiscard]] std::string to_string() const { return symbol_code_to_string(value_); }

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<SymbolCode, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const SymbolCode&) const noexcept = default;

private:
    std::uint64_t value_ = 0;
};

// A Symbol is only made by parsing or by validating a raw value, so its
// precision is always 0 to 18 and its code letters "A" to "Z" (or no letters).
class Symbol {
public:
    static constexpr std::uint8_t kMaxPrecision = 18;

    constexpr Symbol() noexcept = default;

    // "4,EOS": surrounding white space is ignored; the precision is decimal with
    // an optional "+", the code 1 to 7 letters "A" to "Z".
    [[nodiscard]] static std::expected<Symbol, InvalidSymbol> new_(std::string_view text);
    // The symbol, or the error, that new_ gives for the text "{decimals},{code}"
    // (code without surrounding white space), without making that text.
    [[nodiscard]] static std::expected<Symbol, InvalidSymbol> from_parts(std::size_t decimals, std::string_view code);
    // Accepts a raw value whose precision is at most 18 and whose code bytes are
    // letters "A" to "Z" up to the highest non-zero byte; the value is kept as is.
    [[nodiscard]] static std::expected<Symbol, InvalidSymbol> from_u64(std::uint64_t value);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    // The number of decimals.
    [[nodiscard]] constexpr std::uint8_t decimals() const noexcept { return static_cast<std::uint8_t>(value_); }
    [[nodiscard]] constexpr SymbolCode code() const noexcept { return SymbolCode(value_ >> 8); }
    // 10 to the power of the decimals: the multiplier of asset amounts.
    [[nodiscard]] std::int64_t precision() const noexcept;
    // "4,EOS"
    [[nodiscard]] std::string to_string() const;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<Symbol, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const Symbol&) const noexcept = default;

private:
    constexpr explicit Symbol(std::uint64_t value) noexcept : value_(value) {}
    std::uint64_t value_ = 0;
};

}  // namespace yelv
