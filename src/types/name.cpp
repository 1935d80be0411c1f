#include "types/name.hpp"

#include <array>
#include <bit>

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

// The characters that a name text may hold: the whole alphabet in the first 12
// places, only "." to "j" (4 bits) in the 13th.
constexpr std::array<std::uint8_t, 256> kPlaces = [] {
    std::array<std::uint8_t, 256> places{};
    for (std::size_t code = 0; code < kAlphabet.size(); ++code) {
        places[static_cast<unsigned char>(kAlphabet[code])] = code < 16 ? 3 : 1;
    }
    return places;
}();

// Whether the text is the one its value renders to: characters of the alphabet
// that fit their place, and no "." at the end (rendering drops those).
constexpr bool is_canonical(std::string_view text) noexcept {
    if (text.empty()) return true;
    if (text.size() > 13 || text.back() == '.') return false;
    const std::size_t head = text.size() < 12 ? text.size() : 12;
    for (std::size_t i = 0; i < head; ++i) {
        if (kPlaces[static_cast<unsigned char>(text[i])] == 0) return false;
    }
    return text.size() < 13 || (kPlaces[static_cast<unsigned char>(text[12])] & 2) != 0;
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
    if (is_canonical(text)) return Name(encode(text));
    // Rendering the value shows how the text differs from the canonical one.
    const Name name(encode(text));
    const NameText canonical = name.text();
    if (canonical.view() != text) {
        return std::unexpected(InvalidName::InvalidNormalization{std::string(text), std::string(canonical.view())});
    }
    return name;
}

void Name::to_bin(Bytes& out) const {
    std::array<std::uint8_t, 8> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value_ >> (8 * i));
    out.append(bytes);
}

std::expected<Name, SerializeError> Name::from_bin(ByteStream& in) {
    auto bytes = in.read_bytes(8);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | (*bytes)[static_cast<std::size_t>(i)];
    return Name(value);
}

}  // namespace yelv
