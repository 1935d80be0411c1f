#include "types/name.hpp"

#include <array>
#include <bit>
#include <optional>

namespace yelv {

namespace {

constexpr std::string_view kAlphabet = ".12345abcdefghijklmnopqrstuvwxyz";

constexpr std::uint64_t char_code(char c) noexcept {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a') + 6;
    if (c >= '1' && c <= '5') return static_cast<std::uint64_t>(c - '1') + 1;
    return 0;  // ".", and every byte outside the alphabet (caught by the normalization check)
}

constexpr std::uint64_t encode(std::string_view text) noexcept {
    std::uint64_t value = 0;
    const std::size_t head = text.size() < 12 ? text.size() : 12;
    for (std::size_t i = 0; i < head; ++i) value |= char_code(text[i]) << (59 - 5 * i);
    if (text.size() == 13) value |= char_code(text[12]) & 0x0f;
    return value;
}

// The 5-bit code of each byte, or kNotInAlphabet.
constexpr std::uint8_t kNotInAlphabet = 0x80;
constexpr std::array<std::uint8_t, 256> kCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    codes.fill(kNotInAlphabet);
    for (std::size_t code = 0; code < kAlphabet.size(); ++code) {
        codes[static_cast<unsigned char>(kAlphabet[code])] = static_cast<std::uint8_t>(code);
    }
    return codes;
}();

// The value of a text that is the rendering of its value, or none: characters
// of the alphabet that fit their place (the 13th only "." to "j", 4 bits), and
// no "." at the end (rendering drops those).
constexpr std::optional<std::uint64_t> canonical_value(std::string_view text) noexcept {
    if (text.empty()) return 0;
    if (text.size() > 13 || text.back() == '.') return std::nullopt;
    const std::size_t head = text.size() < 12 ? text.size() : 12;
    std::uint64_t value = 0;
    unsigned seen = 0;
    for (std::size_t i = 0; i < head; ++i) {
        const std::uint8_t code = kCodes[static_cast<unsigned char>(text[i])];
        seen |= code;
        value |= static_cast<std::uint64_t>(code & 0x1f) << (59 - 5 * i);
    }
    if (text.size() == 13) {
        const std::uint8_t code = kCodes[static_cast<unsigned char>(text[12])];
        seen |= code & 0x10 ? kNotInAlphabet : code;
        value |= code & 0x0f;
    }
    if (seen & kNotInAlphabet) return std::nullopt;
    return value;
}

}  // namespace

std::string InvalidName::message() const {
    return std::visit(Overloaded{
                          [](const TooLong& e) { return fmt::format("Name is longer than 13 characters: \"{}\"", e.name); },
                          [](const InvalidNormalization& e) {
                              return fmt::format(
                                  "Name not properly normalized (given name: \"{}\", normalized: \"{}\")", e.given,
                                  e.normalized);
                          },
                      },
                      kind_);
}

std::string InvalidName::debug() const {
    return std::visit(Overloaded{
                          [](const TooLong& e) { return debug_record("TooLong", {{"name", debug_quote(e.name)}}); },
                          [](const InvalidNormalization& e) {
                              return debug_record("InvalidNormalization", {{"given", debug_quote(e.given)},
                                                                           {"normalized", debug_quote(e.normalized)}});
                          },
                      },
                      kind_);
}

NameText Name::text() const noexcept {
    NameText out;
    std::uint64_t v = value_;
    out.chars_[12] = kAlphabet[v & 0x0f];
    v >>= 4;
    for (int i = 11; i >= 0; --i) {
        out.chars_[static_cast<std::size_t>(i)] = kAlphabet[v & 0x1f];
        v >>= 5;
    }
    // Trailing "." characters are zero bits: the lowest set bit lies in the
    // last character shown (the 13th takes the low 4 bits, each other one 5).
    if (value_ == 0) {
        out.length_ = 0;
    } else {
        const auto zeros = static_cast<std::size_t>(std::countr_zero(value_));
        out.length_ = zeros < 4 ? 13 : 12 - (zeros - 4) / 5;
    }
    return out;
}

std::expected<Name, InvalidName> Name::new_(std::string_view text) {
    if (text.size() > kMaxLength) return std::unexpected(InvalidName::TooLong{std::string(text)});
    if (const auto value = canonical_value(text)) return Name(*value);
    // Rendering the value shows how the text differs from the canonical one.
    const Name name(encode(text));
    const NameText canonical = name.text();
    if (canonical.view() != text) {
        return std::unexpected(InvalidName::InvalidNormalization{std::string(text), std::string(canonical.view())});
    }
    return name;
}

void Name::to_bin(Bytes& out) const {
    append_le<8>(out, value_);
}

std::expected<Name, SerializeError> Name::from_bin(ByteStream& in) {
    auto value = in.read_le<8, std::uint64_t>();
    if (!value) return std::unexpected(value.error());
    return Name(*value);
}

}  // namespace yelv
