#include "utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace yelv {

std::string Utf8Error::message() const {
    if (error_len_) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len_, valid_up_to_);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to_);
}

std::string Utf8Error::debug() const {
    return debug_record("Utf8Error", {{"valid_up_to", std::to_string(valid_up_to_)},
                                      {"error_len", error_len_ ? fmt::format("Some({})", *error_len_) : "None"}});
}

namespace {

// Width of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequence_width(std::uint8_t lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Allowed range of the second byte, which rules out overlong forms, surrogates
// and code points above U+10FFFF.
bool second_byte_ok(std::uint8_t lead, std::uint8_t second) noexcept {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return second >= 0x80 && second <= 0xBF;
    }
}

bool is_continuation(std::uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace

std::expected<void, Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes) noexcept {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            // A run of ASCII is skipped eight bytes at a time.
            while (n - i >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes.data() + i, 8);
                if ((word & 0x8080808080808080ull) != 0) break;
                i += 8;
            }
            continue;
        }
        const int width = sequence_width(lead);
        if (width == 0) return std::unexpected(Utf8Error(i, 1));
        // Walk the continuation bytes; the bad-sequence length counts the bytes
        // that were valid before the fault, as the standard decoder reports.
        for (int k = 1; k < width; ++k) {
            if (i + k >= n) return std::unexpected(Utf8Error(i, std::nullopt));
            const std::uint8_t b = bytes[i + k];
            const bool ok = (k == 1) ? second_byte_ok(lead, b) : is_continuation(b);
            if (!ok) return std::unexpected(Utf8Error(i, static_cast<std::size_t>(k)));
        }
        i += static_cast<std::size_t>(width);
    }
    return {};
}

std::expected<void, Utf8Error> validate_utf8(std::string_view text) noexcept {
    return validate_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace yelv
