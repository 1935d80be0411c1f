/*
 * Parses, checks, renders and serializes symbol codes and symbols. A SymbolCode keeps up to seven
 * uppercase ASCII letters, one per byte, with the first letter in the lowest byte. A Symbol keeps
 * that code shifted up eight bits, with its precision in the low byte. Text goes through
 * Symbol::new_ into from_parts and then SymbolCode::new_. Binary input goes through from_u64,
 * which applies the same letter and precision rules to a raw value. Rendering writes code bytes
 * from low to high into fixed stack buffers.
 */
#include "types/symbol.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "whitespace.hpp"

namespace yelv {

namespace {

bool is_code_letter(std::uint8_t byte) noexcept { return byte >= 'A' && byte <= 'Z'; }

// A code point up to U+00FF in UTF-8; returns the end of what it wrote.
char* write_latin1(char32_t c, char* out) noexcept {
    // Values below 0x80 take one byte and the rest take two. For example, 0xe9 becomes 0xc3 (0xc0
    // | 3), then 0xa9 (0x80 | 0x29).
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else {
        *out++ = static_cast<char>(0xc0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

std::string char_text(char32_t c) {
    // Two bytes hold the UTF-8 form of any code point up to U+00FF.
    char buffer[2];
    return std::string(buffer, write_latin1(c, buffer));
}

}  // namespace

std::string InvalidSymbol::message() const {
    return std::visit(
        Overloaded{
            [](const Empty&) { return std::string("creating symbol from empty string"); },
            [](const TooLong& e) { return fmt::format("symbol name longer than 7 characters: \"{}\"", e.name); },
            [](const MissingComma&) { return std::string("missing comma in symbol"); },
            [](const CharError& e) { return fmt::format("invalid char '{}' in symbol \"{}\"", char_text(e.c), e.symbol); },
            [](const ParsePrecisionError&) { return std::string("could not parse precision for symbol"); },
            [](const PrecisionError& e) {
                return fmt::format("given precision {} should be <= max precision {}", e.given, e.max);
            },
            [](const InvalidU64Representation& e) {
                return fmt::format("invalid u64 representation: {} cannot be turned into a valid symbol", e.value);
            },
        },
        kind_);
}

const Error* InvalidSymbol::source() const noexcept {
    // ParsePrecisionError is the only kind that carries a nested error.
    if (const auto* e = std::get_if<ParsePrecisionError>(&kind_)) return &e->source;
    return nullptr;
}

std::string InvalidSymbol::debug() const {
    return std::visit(
        Overloaded{
            [](const Empty&) { return std::string("Empty"); },
            [](const TooLong& e) { return debug_record("TooLong", {{"name", debug_quote(e.name)}}); },
            [](const MissingComma&) { return std::string("MissingComma"); },
            [](const CharError& e) {
                return debug_record("CharError", {{"symbol", debug_quote(e.symbol)}, {"c", debug_char(e.c)}});
            },
            [](const ParsePrecisionError& e) {
                return debug_record("ParsePrecisionError", {{"source", e.source.debug()}});
            },
            [](const PrecisionError& e) {
                return debug_record("PrecisionError",
                                    {{"given", std::to_string(e.given)}, {"max", std::to_string(e.max)}});
            },
            [](const InvalidU64Representation& e) {
                return debug_record("InvalidU64Representation", {{"value", std::to_string(e.value)}});
            },
        },
        kind_);
}

char* write_symbol_code(std::uint64_t code, char* out) noexcept {
    // The loop stops once the remaining bits are zero, so the first zero byte ends the text. For
    // example, 0x534F45 writes 'E', 'O', 'S'.
    for (; code != 0; code >>= 8) out = write_latin1(static_cast<char32_t>(code & 0xff), out);
    return out;
}

std::string symbol_code_to_string(std::uint64_t code) {
    char buffer[kMaxSymbolCodeText];
    return std::string(buffer, write_symbol_code(code, buffer));
}

std::expected<SymbolCode, InvalidSymbol> SymbolCode::new_(std::string_view text) {
    if (text.empty()) return std::unexpected(InvalidSymbol::Empty{});
    if (text.size() > kMaxLength) return std::unexpected(InvalidSymbol::TooLong{std::string(text)});
    std::uint64_t value = 0;
    // Byte i goes to bits 8*i, so "EOS" becomes 0x534F45.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // The error keeps the whole text and the first byte that is not 'A' to 'Z'.
        if (!is_code_letter(byte)) return std::unexpected(InvalidSymbol::CharError{std::string(text), byte});
        value |= std::uint64_t{byte} << (8 * i);
    }
    return SymbolCode(value);
}

void SymbolCode::to_bin(Bytes& out) const { append_le<8>(out, value_); }

std::expected<SymbolCode, SerializeError> SymbolCode::from_bin(ByteStream& in) {
    auto value = in.read_le<8, std::uint64_t>();
    if (!value) return std::unexpected(value.error());
    return SymbolCode(*value);
}

std::expected<Symbol, InvalidSymbol> Symbol::new_(std::string_view text) {
    // Whitespace is trimmed only around the whole text. Spaces beside the comma reach the
    // precision parse or the letter check.
    text = trim_whitespace(text);
    if (text.empty()) return std::unexpected(InvalidSymbol::Empty{});
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected(InvalidSymbol::MissingComma{});
    // The precision parses as an unsigned byte, so "256,EOS" fails here rather than in the
    // PrecisionError check.
    auto precision = parse_int<std::uint8_t>(text.substr(0, comma));
    if (!precision) return std::unexpected(InvalidSymbol::ParsePrecisionError{precision.error()});
    return from_parts(*precision, text.substr(comma + 1));
}

std::expected<Symbol, InvalidSymbol> Symbol::from_parts(std::size_t decimals, std::string_view code_text) {
    // The decimal text of a number above 255 does not parse as a precision.
    if (decimals > 0xff) {
        return std::unexpected(InvalidSymbol::ParsePrecisionError{ParseIntError(ParseIntError::Kind::PosOverflow)});
    }
    const auto precision = static_cast<std::uint8_t>(decimals);
    if (precision > kMaxPrecision) return std::unexpected(InvalidSymbol::PrecisionError{precision, kMaxPrecision});
    auto code = SymbolCode::new_(code_text);
    if (!code) return std::unexpected(code.error());
    // The code moves up one byte above the precision. For example, "4,EOS" gives 0x534F4504.
    return Symbol((code->value() << 8) | precision);
}

std::expected<Symbol, InvalidSymbol> Symbol::from_u64(std::uint64_t value) {
    const auto refuse = [value] { return std::unexpected(InvalidSymbol::InvalidU64Representation{value}); };
    // The low byte is the precision and must not exceed kMaxPrecision.
    if ((value & 0xff) > kMaxPrecision) return refuse();
    // Every byte up to the highest non-zero one must be a letter; a zero byte
    // below a letter would render as U+0000 and fails the same test.
    for (std::uint64_t code = value >> 8; code != 0; code >>= 8) {
        if (!is_code_letter(static_cast<std::uint8_t>(code & 0xff))) return refuse();
    }
    return Symbol(value);
}

std::int64_t Symbol::precision() const noexcept {
    // Powers of ten are built once, from 1 up to 10^kMaxPrecision. precision() returns the scale,
    // so 4 decimals gives 10000 and not 4.
    static constexpr auto kPowers = [] {
        std::array<std::int64_t, kMaxPrecision + 1> powers{};
        powers[0] = 1;
        for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
        return powers;
    }();
    // The clamp keeps the index inside the table for every decimals value.
    return kPowers[std::min<std::size_t>(decimals(), kMaxPrecision)];
}

std::string Symbol::to_string() const {
    // "18," and the code.
    char buffer[3 + kMaxSymbolCodeText];
    // The precision byte has at most three decimal digits, which fit the three chars given to
    // to_chars.
    char* end = std::to_chars(buffer, buffer + 3, decimals()).ptr;
    *end++ = ',';
    end = write_symbol_code(code().value(), end);
    return std::string(buffer, end);
}

void Symbol::to_bin(Bytes& out) const { append_le<8>(out, value_); }

std::expected<Symbol, SerializeError> Symbol::from_bin(ByteStream& in) {
    auto value = in.read_le<8, std::uint64_t>();
    if (!value) return std::unexpected(value.error());
    auto symbol = from_u64(*value);
    // The eight bytes are consumed even when their value is refused. The InvalidSymbol goes back
    // boxed inside SerializeError.
    if (!symbol) return std::unexpected(SerializeError::InvalidSymbol{Box<InvalidSymbol>(std::move(symbol.error()))});
    return *symbol;
}

}  // namespace yelv
