#include "base58.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <optional>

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

// Five base-58 digits fill a limb of 30 bits when encoding.
constexpr std::size_t kDigitsPerLimb = 5;
constexpr std::uint64_t kLimbBase58 = 58ULL * 58 * 58 * 58 * 58;
constexpr std::array<std::uint64_t, kDigitsPerLimb + 1> kPowersOf58 = {1, 58, 58 * 58, 58 * 58 * 58, 58 * 58 * 58 * 58,
                                                                       kLimbBase58};

// The limbs of a number, least significant first, on the stack when they fit
// (they do for every key text); wiped when released, since they may hold a key.
class Limbs {
public:
    // capacity: the most limbs the number can reach.
    explicit Limbs(std::size_t capacity) {
        if (capacity > local_.size()) heap_.resize(capacity);
    }
    Limbs(const Limbs&) = delete;
    Limbs& operator=(const Limbs&) = delete;
    ~Limbs() { wipe_secret(data(), size_ * sizeof(std::uint32_t)); }

    [[nodiscard]] std::span<std::uint32_t> view() noexcept { return {data(), size_}; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::uint32_t back() const noexcept { return data()[size_ - 1]; }
    [[nodiscard]] std::uint32_t operator[](std::size_t i) const noexcept { return data()[i]; }
    void push_back(std::uint32_t limb) noexcept {
        assert(size_ < (heap_.empty() ? local_.size() : heap_.size()));
        data()[size_++] = limb;
    }

private:
    [[nodiscard]] std::uint32_t* data() noexcept { return heap_.empty() ? local_.data() : heap_.data(); }
    [[nodiscard]] const std::uint32_t* data() const noexcept { return heap_.empty() ? local_.data() : heap_.data(); }

    std::array<std::uint32_t, 72> local_;
    std::vector<std::uint32_t> heap_;
    std::size_t size_ = 0;
};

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

// Both directions work on the number in limbs of 32 bits (decoding) or of five
// base-58 digits (encoding), least significant first: each step then takes in
// four bytes or five characters at once, with 64-bit products that cannot
// overflow, instead of one byte or character at a time.
std::string base58_encode(std::span<const std::uint8_t> bytes) {
    const auto zeros = static_cast<std::size_t>(std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) {
                                                    return b != 0;
                                                }) - bytes.begin());
    const auto number = bytes.subspan(zeros);
    Limbs limbs(number.size() * 138 / 500 + 2);  // log(256) / log(58) < 1.38 digits per byte
    // The first group takes the bytes beyond a multiple of four.
    std::size_t group = number.size() % 4 == 0 ? 4 : number.size() % 4;
    for (std::size_t i = 0; i < number.size(); i += group, group = 4) {
        std::uint64_t carry = 0;
        for (std::size_t j = i; j < i + group; ++j) carry = (carry << 8) | number[j];
        const unsigned shift = static_cast<unsigned>(8 * group);
        for (auto& limb : limbs.view()) {
            const std::uint64_t value = (static_cast<std::uint64_t>(limb) << shift) + carry;
            limb = static_cast<std::uint32_t>(value % kLimbBase58);
            carry = value / kLimbBase58;
        }
        for (; carry != 0; carry /= kLimbBase58) limbs.push_back(static_cast<std::uint32_t>(carry % kLimbBase58));
    }
    // The top limb without its leading zero digits, then five digits for each
    // limb below it, most significant first.
    std::size_t top_digits = 0;
    if (!limbs.empty()) {
        for (std::uint32_t value = limbs.back(); value != 0; value /= 58) ++top_digits;
    }
    std::string text(zeros + top_digits + kDigitsPerLimb * (limbs.empty() ? 0 : limbs.size() - 1), kAlphabet[0]);
    char* out = text.data() + text.size();
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        std::uint32_t value = limbs[i];
        const std::size_t digits = i + 1 == limbs.size() ? top_digits : kDigitsPerLimb;
        for (std::size_t d = 0; d < digits; ++d) {
            *--out = kAlphabet[value % 58];
            value /= 58;
        }
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, Base58Error> base58_decode(std::string_view text, std::size_t max_size) {
    // The characters up to the first one that is no Base58 digit. The number they
    // spell only grows with every character, so its length in bytes decides
    // whether the buffer is too small before that character is reached.
    std::optional<Base58Error> bad_character;
    std::size_t valid = 0;
    for (; valid < text.size(); ++valid) {
        const auto c = static_cast<unsigned char>(text[valid]);
        if (c > 127) {
            bad_character = Base58Error::NonAsciiCharacter{valid};
            break;
        }
        if (kDigitOf[c] == kNoDigit) {
            bad_character = Base58Error::InvalidCharacter{text[valid], valid};
            break;
        }
    }

    // A number of n characters has at most n bytes.
    // Each step adds less than 30 bits, so the number stops at most 4 bytes past
    // the limit.
    Limbs limbs(std::min(valid, max_size) / 4 + 2);
    const auto number_size = [&limbs] {
        if (limbs.empty()) return std::size_t{0};
        return 4 * (limbs.size() - 1) + static_cast<std::size_t>(4 - std::countl_zero(limbs.back()) / 8);
    };
    std::size_t group = valid % kDigitsPerLimb == 0 ? kDigitsPerLimb : valid % kDigitsPerLimb;
    for (std::size_t i = 0; i < valid; i += group, group = kDigitsPerLimb) {
        std::uint64_t carry = 0;
        for (std::size_t j = i; j < i + group; ++j) carry = carry * 58 + kDigitOf[static_cast<unsigned char>(text[j])];
        const std::uint64_t factor = kPowersOf58[group];
        for (auto& limb : limbs.view()) {
            const std::uint64_t value = limb * factor + carry;
            limb = static_cast<std::uint32_t>(value);
            carry = value >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
        // Stopping here bounds the work that a long hostile text can cause.
        if (number_size() > max_size) return std::unexpected(Base58Error::BufferTooSmall{});
    }
    if (bad_character) return std::unexpected(std::move(*bad_character));
    // Each leading "1" stands for a zero byte.
    const auto zeros = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), [](char c) {
                                                    return c != kAlphabet[0];
                                                }) - text.begin());
    const std::size_t size = number_size();
    if (zeros > max_size - size) return std::unexpected(Base58Error::BufferTooSmall{});
    std::vector<std::uint8_t> out(zeros + size);
    // The limbs' bytes, most significant first.
    for (std::size_t i = 0; i < size; ++i) {
        out[out.size() - 1 - i] = static_cast<std::uint8_t>(limbs[i / 4] >> (8 * (i % 4)));
    }
    return out;
}

}  // namespace yelv
