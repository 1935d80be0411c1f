#include "whitespace.hpp"

#include <array>

namespace yelv {

namespace {

// UTF-8 encodings of every code point with the White_Space property.
constexpr std::array<std::string_view, 25> kWhitespace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xc2\x85",      // U+0085 NEXT LINE
    "\xc2\xa0",      // U+00A0 NO-BREAK SPACE
    "\xe1\x9a\x80",  // U+1680 OGHAM SPACE MARK
    "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
    "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",  // U+2000..U+200A
    "\xe2\x80\xa8",  // U+2028 LINE SEPARATOR
    "\xe2\x80\xa9",  // U+2029 PARAGRAPH SEPARATOR
    "\xe2\x80\xaf",  // U+202F NARROW NO-BREAK SPACE
    "\xe2\x81\x9f",  // U+205F MEDIUM MATHEMATICAL SPACE
    "\xe3\x80\x80",  // U+3000 IDEOGRAPHIC SPACE
};

// The six one-byte white-space characters: "\t" to "\r", and " ".
constexpr bool is_ascii_space(unsigned char byte) noexcept { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Most texts start and end with neither kind of space: one byte tells. The
// longer encodings start with 0xc2, 0xe1, 0xe2 or 0xe3 and end with a
// continuation byte (0x80 and up), so an ASCII byte can only be a one-byte space.
std::size_t leading_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return is_ascii_space(first) ? 1 : 0;
    if (first != 0xc2 && (first < 0xe1 || first > 0xe3)) return 0;
    for (const auto space : kWhitespace) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailing_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80) return is_ascii_space(last) ? 1 : 0;
    for (const auto space : kWhitespace) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) noexcept {
    while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace yelv
