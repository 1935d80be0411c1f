#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base58.hpp"
#include "bytestream.hpp"

using yelv::base58_decode;
using yelv::base58_encode;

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
    EXPECT_TRUE(base58_decode("1111", 4).has_value());
}

TEST(Base58, LongTextStopsAtTheSizeLimit) {
    const std::string huge(1 << 22, 'z');
    auto decoded = base58_decode(huge, 256);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().is<yelv::Base58Error::BufferTooSmall>());
    const std::string ones(1 << 22, '1');
    EXPECT_FALSE(base58_decode(ones, 256).has_value());
}
