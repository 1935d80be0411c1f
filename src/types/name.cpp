#include "types/name.hpp"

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
    std::size_t length = 13;
    while (length > 0 && out.chars_[length - 1] == '.') --length;
    out.length_ = length;
    return out;
}

std::expected<Name, InvalidName> Name::new_(std::string_view text) {
    if (text.size() > kMaxLength) return std::unexpected(InvalidName::TooLong{std::string(text)});
    const Name name(encode(text));
    const NameText canonical = name.text();
    if (canonical.view() != text) {
        return std::unexpected(InvalidName::InvalidNormalization{std::string(text), std::string(canonical.view())});
    }
    return name;
}

void Name::to_bin(Bytes& out) const {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value_ >> (8 * i)));
}

std::expected<Name, SerializeError> Name::from_bin(ByteStream& in) {
    auto bytes = in.read_bytes(8);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | (*bytes)[static_cast<std::size_t>(i)];
    return Name(value);
}

}  // namespace yelv
