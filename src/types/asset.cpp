/*
 * Parses asset text such as "1.0000 EOS" into a signed amount scaled by the symbol's precision,
 * writes it back as text, and converts assets and extended assets to and from binary. Parsing
 * counts the digits after the point, builds the symbol from that count and the code, then joins
 * the integer and fractional parts with overflow checks and a final range check. Text output
 * reverses this: it writes the magnitude divided by the precision, the zero-padded remainder and
 * the code into a fixed buffer. The binary form is the amount as 8 little-endian bytes followed by
 * the symbol's 8 bytes, and an extended asset appends the contract name.
 */
#include "types/asset.hpp"

#include <charconv>

#include <fmt/format.h>

#include "whitespace.hpp"

namespace yelv {

namespace {

// The digits after the decimal point. A sign there would be taken by the
// integer parser and silently change the amount ("1.-5" as 0.95), so it is
// refused as the invalid digit it is.
std::expected<std::int64_t, ParseIntError> parse_fraction(std::string_view digits) {
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        return std::unexpected(ParseIntError(ParseIntError::Kind::InvalidDigit));
    }
    // Empty or sign-free digits go to the ordinary integer parser, which reports its own errors.
    return parse_int<std::int64_t>(digits);
}

}  // namespace

// Each error kind gets a fixed sentence, except AmountOverflow, which also quotes the amount text
// that overflowed.
std::string InvalidAsset::message() const {
    return std::visit(Overloaded{
                          [](const MissingSpace&) {
                              return std::string("asset amount and symbol should be separated with space");
                          },
                          [](const MissingDecimal&) {
                              return std::string("missing decimal fraction after decimal point");
                          },
                          [](const ParseAmount&) { return std::string("could not parse amount for asset"); },
                          [](const AmountOverflow& e) { return fmt::format("amount overflow for: {}", e.amount); },
                          [](const AmountOutOfRange&) { return std::string("amount out of range, max is 2^62-1"); },
                          [](const InvalidSymbol&) { return std::string("could not parse symbol from asset string"); },
                      },
                      kind_);
}

// Only ParseAmount and InvalidSymbol wrap a deeper error; every other kind is the root cause, so
// it reports no source.
const Error* InvalidAsset::source() const noexcept {
    return std::visit(Overloaded{
                          [](const ParseAmount& e) -> const Error* { return &e.source; },
                          [](const InvalidSymbol& e) -> const Error* { return &e.source.error(); },
                          [](const auto&) -> const Error* { return nullptr; },
                      },
                      kind_);
}

std::string InvalidAsset::debug() const {
    return std::visit(Overloaded{
                          [](const MissingSpace&) { return std::string("MissingSpace"); },
                          [](const MissingDecimal&) { return std::string("MissingDecimal"); },
                          [](const ParseAmount& e) { return debug_record("ParseAmount", {{"source", e.source.debug()}}); },
                          [](const AmountOverflow& e) {
                              return debug_record("AmountOverflow", {{"amount", debug_quote(e.amount)}});
                          },
                          [](const AmountOutOfRange&) { return std::string("AmountOutOfRange"); },
                          [](const InvalidSymbol& e) {
                              return debug_record("InvalidSymbol", {{"source", e.source->debug()}});
                          },
                      },
                      kind_);
}

std::expected<Asset, InvalidAsset> Asset::from_str(std::string_view text) {
    text = trim_whitespace(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::unexpected(InvalidAsset::MissingSpace{});
    const std::string_view amount_text = text.substr(0, space);
    // The symbol part is trimmed again, so "1.0 EOS" with several spaces still parses; only the
    // first space splits the text.
    const std::string_view symbol_text = trim_whitespace(text.substr(space + 1));

    const std::size_t dot = amount_text.find('.');
    // "1." is refused here, because the fraction would be empty and the decimal count would be
    // zero.
    if (dot != std::string_view::npos && dot + 1 == amount_text.size()) {
        return std::unexpected(InvalidAsset::MissingDecimal{});
    }
    // The text fixes the precision: "1.0000 EOS" has dot at 1 and size 6, so decimals is 6 - 1 - 1
    // = 4.
    const std::size_t decimals = dot == std::string_view::npos ? 0 : amount_text.size() - dot - 1;

    auto symbol = Symbol::from_parts(decimals, symbol_text);
    if (!symbol) return std::unexpected(InvalidAsset::InvalidSymbol{Box<yelv::InvalidSymbol>(std::move(symbol.error()))});

    std::int64_t amount = 0;
    // Without a point there are no decimals, so the integer is already the amount in smallest
    // units.
    if (dot == std::string_view::npos) {
        auto whole = parse_int<std::int64_t>(amount_text);
        if (!whole) return std::unexpected(InvalidAsset::ParseAmount{whole.error()});
        amount = *whole;
    } else {
        auto whole = parse_int<std::int64_t>(amount_text.substr(0, dot));
        if (!whole) return std::unexpected(InvalidAsset::ParseAmount{whole.error()});
        auto fraction = parse_fraction(amount_text.substr(dot + 1));
        if (!fraction) return std::unexpected(InvalidAsset::ParseAmount{fraction.error()});
        // The fraction carries the sign of the text: "-0.5" has a zero integer part.
        const bool negative = amount_text.front() == '-';
        // With decimals 1 (precision 10), "-1.5" gives -1 * 10 = -10, minus 5 = -15. "-0.5" gives
        // 0 * 10 = 0, minus 5 = -5, which is why the sign is taken from the text rather than from
        // the integer part.
        const bool overflow = __builtin_mul_overflow(*whole, symbol->precision(), &amount) ||
                              (negative ? __builtin_sub_overflow(amount, *fraction, &amount)
                                        : __builtin_add_overflow(amount, *fraction, &amount));
        if (overflow) return std::unexpected(InvalidAsset::AmountOverflow{std::string(amount_text)});
    }
    // An int64 can hold more than kMaxAmount, so a result that fits in 64 bits can still be
    // refused here.
    if (!in_range(amount)) return std::unexpected(InvalidAsset::AmountOutOfRange{});
    return Asset{amount, *symbol};
}

// Writes into a fixed buffer without allocating. For -15 at precision 10 it gives magnitude 15,
// integer part 1 and fraction 5, so the text is "-1.5" followed by the code.
AssetText Asset::text() const noexcept {
    // The magnitude in unsigned arithmetic, so that no amount can overflow.
    const std::uint64_t magnitude =
        amount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const auto scale = static_cast<std::uint64_t>(symbol.precision());
    const int decimals = symbol.decimals();
    AssetText out;
    char* p = out.chars_.data();
    char* const end = p + out.chars_.size();
    if (amount < 0) *p++ = '-';
    p = std::to_chars(p, end, magnitude / scale).ptr;
    if (decimals != 0) {
        *p++ = '.';
        // The fraction, zero-padded to the number of decimals.
        std::uint64_t fraction = magnitude % scale;
        // Digits are filled from the right, so a fraction of 5 with 4 decimals becomes "0005".
        for (int i = decimals; i > 0; --i) {
            p[i - 1] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    }
    *p++ = ' ';
    // write_symbol_code returns the position after the last code byte, which marks the end of the
    // text.
    p = write_symbol_code(symbol.code().value(), p);
    out.length_ = static_cast<std::size_t>(p - out.chars_.data());
    return out;
}

void Asset::to_bin(Bytes& out) const {
    // The amount is written as its two's-complement bits, so negative amounts survive the round
    // trip through from_bin.
    append_le<8>(out, static_cast<std::uint64_t>(amount));
    append_le<8>(out, symbol.value());
}

std::expected<Asset, SerializeError> Asset::from_bin(ByteStream& in) {
    auto bits = in.read_le<8, std::uint64_t>();
    if (!bits) return std::unexpected(bits.error());
    auto symbol = Symbol::from_bin(in);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    // The 8 bytes are reinterpreted as a signed amount, and then the same range that parsing
    // enforces is checked.
    const auto amount = static_cast<std::int64_t>(*bits);
    if (!in_range(amount)) {
        return std::unexpected(SerializeError::InvalidAsset{Box<InvalidAsset>(InvalidAsset(InvalidAsset::AmountOutOfRange{}))});
    }
    return Asset{amount, *symbol};
}

// The field order here is the wire order, and from_bin reads the quantity first and the contract
// second to match it.
void ExtendedAsset::to_bin(Bytes& out) const {
    quantity.to_bin(out);
    contract.to_bin(out);
}

std::expected<ExtendedAsset, SerializeError> ExtendedAsset::from_bin(ByteStream& in) {
    auto quantity = Asset::from_bin(in);
    if (!quantity) return std::unexpected(std::move(quantity.error()));
    auto contract = Name::from_bin(in);
    if (!contract) return std::unexpected(std::move(contract.error()));
    return ExtendedAsset{*quantity, *contract};
}

}  // namespace yelv
