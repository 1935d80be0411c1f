#include "base58.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "hash.hpp"

namespace yelv {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::uint8_t kNoDigit = 0xff;

constexpr std::array<std::uint8_t, 128> make_digit_table() {
    std::array<std::uint8_t, 128> table{};
    table.fill(kNoDigit);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<std::size_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}
constexpr auto kDigitOf = make_digit_table();

}  // namespace

std::string Base58Error::message() const {
    return std::visit(
        Overloaded{
            [](const BufferTooSmall&) {
                return std::string("buffer provided to decode base58 encoded string into was too small");
            },
            [](const InvalidCharacter& e) {
                return fmt::format("provided string contained invalid character {} at byte {}", debug_char(static_cast<unsigned char>(e.character)),
                                   e.index);
            },
            [](const NonAsciiCharacter& e) {
                return fmt::format("provided string contained non-ascii character starting at byte {}", e.index);
            },
        },
        kind_);
}

std::string Base58Error::debug() const {
    return std::visit(Overloaded{
                          [](const BufferTooSmall&) { return std::string("BufferTooSmall"); },
                          [](const InvalidCharacter& e) {
                              return debug_record("InvalidCharacter", {{"character", debug_char(static_cast<unsigned char>(e.character))},
                                                                       {"index", std::to_string(e.index)}});
                          },
                          [](const NonAsciiCharacter& e) {
                              return debug_record("NonAsciiCharacter", {{"index", std::to_string(e.index)}});
                          },
                      },
                      kind_);
}

std::string base58_encode(std::span<const std::uint8_t> bytes) {
    // Base-58 digits of the number, least significant first.
    std::vector<std::uint8_t> digits;
    digits.reserve(bytes.size() * 138 / 100 + 1);  // log(256) / log(58) < 1.38
    for (const std::uint8_t byte : bytes) {
        std::uint32_t carry = byte;
        for (auto& digit : digits) {
            carry += static_cast<std::uint32_t>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    const auto zeros = static_cast<std::size_t>(std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) {
                                                    return b != 0;
                                                }) - bytes.begin());
    std::string text;
    text.reserve(zeros + digits.size());
    text.append(zeros, kAlphabet[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet[*it];
    // The digits may encode a private key.
    wipe_secret(digits.data(), digits.size());
    return text;
}

std::expected<std::vector<std::uint8_t>, Base58Error> base58_decode(std::string_view text, std::size_t max_size) {
    // Every character adds at most one byte, so this capacity is never exceeded.
    std::vector<std::uint8_t> out;
    out.reserve(std::min(text.size(), max_size));
    auto fail = [&out](Base58Error error) {
        wipe_secret(out.data(), out.size());
        return std::unexpected(std::move(error));
    };
    // The number is built little-endian in out, then reversed.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c > 127) return fail(Base58Error::NonAsciiCharacter{i});
        std::uint32_t value = kDigitOf[c];
        if (value == kNoDigit) return fail(Base58Error::InvalidCharacter{text[i], i});
        for (auto& byte : out) {
            value += static_cast<std::uint32_t>(byte) * 58;
            byte = static_cast<std::uint8_t>(value & 0xff);
            value >>= 8;
        }
        while (value > 0) {
            if (out.size() == max_size) return fail(Base58Error::BufferTooSmall{});
            out.push_back(static_cast<std::uint8_t>(value & 0xff));
            value >>= 8;
        }
    }
    for (const char c : text) {
        if (c != kAlphabet[0]) break;
        if (out.size() == max_size) return fail(Base58Error::BufferTooSmall{});
        out.push_back(0);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace yelv
