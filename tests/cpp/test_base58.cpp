/*
 * Tests the base58 encoder and decoder against fixed vectors, against their error values, and
 * against a plain digit-by-digit reference fed random inputs. base58_decode takes a byte limit and
 * returns either the bytes or a Base58Error with message() and debug() forms. outcome() folds
 * either result into one string, so the random test compares the codec and the reference with a
 * single equality. Leading zero bytes map one for one to leading '1' characters, and several cases
 * and limits turn on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base58.hpp"
#include "bytestream.hpp"

using yelv::base58_decode;
using yelv::base58_encode;

// "39" is 57, the last digit 'z'. "3a" is 58, which carries into a second digit and gives "21".
// Each leading zero byte becomes a '1'. Decoding under a 64-byte limit must give back the input.
TEST(Base58, EncodesAndDecodesKnownValues) {
    const struct {
        const char* hex;
        const char* text;
    } cases[] = {
        {"", ""},
        {"00", "1"},
        {"000001", "112"},
        {"39", "z"},
        {"3a", "21"},
        {"48656c6c6f20576f726c6421", "2NEpo7TZRRrLZSi2U"},
        {"0000ffffffff", "117YXq9G"},
    };
    for (const auto& c : cases) {
        const auto bytes = yelv::Bytes::from_hex(c.hex).value();
        EXPECT_EQ(base58_encode(bytes.view()), c.text) << c.hex;
        auto decoded = base58_decode(c.text, 64);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(yelv::to_hex(*decoded), c.hex);
    }
}

// The index is a byte offset. A multibyte character is reported at its first byte. "1112" under
// limit 3 needs three zero bytes for the '1's plus one byte for the '2'. "zzzz" is 58^4-1 =
// 11316495, which needs 3 bytes, not 2.
TEST(Base58, DecoderErrors) {
    const struct {
        std::string text;
        std::size_t max_size;
        const char* message;
        const char* debug;
    } cases[] = {
        {"0abc", 64, "provided string contained invalid character '0' at byte 0",
         "InvalidCharacter { character: '0', index: 0 }"},
        {"11I", 64, "provided string contained invalid character 'I' at byte 2",
         "InvalidCharacter { character: 'I', index: 2 }"},
        {"ab\n", 64, "provided string contained invalid character '\\n' at byte 2",
         "InvalidCharacter { character: '\\n', index: 2 }"},
        {"ab\xc3\xa9z", 64, "provided string contained non-ascii character starting at byte 2",
         "NonAsciiCharacter { index: 2 }"},
        {"zzzz", 2, "buffer provided to decode base58 encoded string into was too small", "BufferTooSmall"},
        {"1112", 3, "buffer provided to decode base58 encoded string into was too small", "BufferTooSmall"},
    };
    for (const auto& c : cases) {
        auto decoded = base58_decode(c.text, c.max_size);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error().message(), c.message);
        EXPECT_EQ(decoded.error().debug(), c.debug);
    }
    EXPECT_TRUE(base58_decode("zzzz", 3).has_value());  // 58^4 - 1 fits in 3 bytes
    // Four '1's decode to exactly four zero bytes, which just fit a limit of 4.
    EXPECT_TRUE(base58_decode("1111", 4).has_value());
}

TEST(Base58, LongTextStopsAtTheSizeLimit) {
    // Over four million characters must fail on the 256-byte limit. The all-'1' text fails as
    // well, because each '1' adds one zero byte.
    const std::string huge(1 << 22, 'z');
    auto decoded = base58_decode(huge, 256);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().is<yelv::Base58Error::BufferTooSmall>());
    const std::string ones(1 << 22, '1');
    EXPECT_FALSE(base58_decode(ones, 256).has_value());
}

namespace {

// The digit-by-digit algorithm, as plain as it gets: the reference that the
// limb-wise codec must match, result for result and error for error.
std::string reference_encode(const std::vector<std::uint8_t>& bytes) {
    constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::vector<std::uint8_t> digits;  // least significant first
    // Each byte multiplies the little-endian base-58 number by 256 and adds itself. Every digit is
    // under 58, so carry stays small and cannot overflow unsigned.
    for (const std::uint8_t byte : bytes) {
        unsigned carry = byte;
        for (auto& digit : digits) {
            carry += static_cast<unsigned>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        for (; carry != 0; carry /= 58) digits.push_back(static_cast<std::uint8_t>(carry % 58));
    }
    std::string text;
    // Leading zero bytes vanish from the number, so they are counted separately as '1's.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] == 0; ++i) text += '1';
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += alphabet[*it];
    return text;
}

// Success prints as hex and failure as the error's debug form, so both can be compared as strings.
std::string outcome(const std::expected<std::vector<std::uint8_t>, yelv::Base58Error>& decoded) {
    return decoded ? yelv::to_hex(*decoded) : decoded.error().debug();
}

// Each character multiplies the little-endian byte number by 58 and adds its digit.
std::string reference_decode(std::string_view text, std::size_t max_size) {
    constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::vector<std::uint8_t> little;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The ASCII test comes before the alphabet lookup, so a byte such as '\xc3' reports
        // NonAsciiCharacter rather than InvalidCharacter.
        if (c > 127) return yelv::Base58Error(yelv::Base58Error::NonAsciiCharacter{i}).debug();
        const std::size_t digit = alphabet.find(text[i]);
        if (digit == std::string_view::npos) return yelv::Base58Error(yelv::Base58Error::InvalidCharacter{text[i], i}).debug();
        auto carry = static_cast<unsigned>(digit);
        for (auto& byte : little) {
            carry += byte * 58U;
            byte = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        for (; carry != 0; carry >>= 8) {
            // The limit is checked before each new byte, and the first error met ends the scan. A
            // text that outgrows the limit before a stray character therefore reports
            // BufferTooSmall, and the codec must report in the same order.
            if (little.size() == max_size) return yelv::Base58Error(yelv::Base58Error::BufferTooSmall{}).debug();
            little.push_back(static_cast<std::uint8_t>(carry & 0xff));
        }
    }
    // Leading '1's add zero bytes on the high end, and they count against the limit too.
    for (std::size_t i = 0; i < text.size() && text[i] == '1'; ++i) {
        if (little.size() == max_size) return yelv::Base58Error(yelv::Base58Error::BufferTooSmall{}).debug();
        little.push_back(0);
    }
    return yelv::to_hex(std::vector<std::uint8_t>(little.rbegin(), little.rend()));
}

}  // namespace

TEST(Base58, MatchesTheDigitByDigitReference) {
    // The fixed seed keeps every run drawing the same inputs.
    std::mt19937 random(58);
    // below(n) draws uniformly from 0 to n-1, so n must be nonzero.
    const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 3000; ++round) {
        // Bytes of every length up to a signature's, often with leading zeros.
        std::vector<std::uint8_t> bytes(below(72));
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(below(256));
        for (std::size_t i = 0, zeros = below(4); i < zeros && i < bytes.size(); ++i) bytes[i] = 0;
        const std::string text = base58_encode(bytes);
        ASSERT_EQ(text, reference_encode(bytes)) << yelv::to_hex(bytes);
        // A limit equal to the byte count must be enough to decode the text.
        ASSERT_EQ(outcome(base58_decode(text, bytes.size())), yelv::to_hex(bytes)) << text;

        // The same text with a stray character, under a limit around its size.
        std::string damaged = text;
        if (below(2) == 0) {
            // The first four are outside the alphabet, the space is invalid, and the last is a
            // non-ASCII lead byte.
            const char strays[] = {'0', 'O', 'I', 'l', ' ', '\xc3'};
            damaged.insert(below(damaged.size() + 1), 1, strays[below(sizeof strays)]);
        }
        // The limit falls between size-2 and size+2, clamped at zero, so some rounds are too small
        // and some are enough. For size 1 and a draw of 4, it is 3 - min(3, 4) = 0.
        const std::size_t limit = bytes.size() + 2 - std::min<std::size_t>(bytes.size() + 2, below(5));
        ASSERT_EQ(outcome(base58_decode(damaged, limit)), reference_decode(damaged, limit)) << damaged << " " << limit;
    }
}
