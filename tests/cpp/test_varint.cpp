/*
 * Checks VarUint32's conversion from size_t, its LEB128 packing, its reading of padded, overlong
 * and empty input, and its debug form.
 */
#include <gtest/gtest.h>

#include "types/varint.hpp"

using namespace yelv;

// 4294967295 is the largest u32 and converts; 4294967296 fails with an overflow error.
TEST(VarUint32, FromSizeRefusesWhatDoesNotFitIn32Bits) {
    EXPECT_EQ(VarUint32::from_size(0).value().value(), 0u);
    EXPECT_EQ(VarUint32::from_size(4294967295u).value().value(), 4294967295u);
    auto too_large = VarUint32::from_size(std::size_t{4294967296u});
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().message(), "number too large to fit in a `u32`");
}

// Each byte carries seven bits, low bits first, with the high bit set while more bytes follow. So
// 128 packs as 0x80 then 0x01, and the largest u32 needs five bytes, the last holding the top four
// bits. at_end confirms that the read consumes exactly the bytes written.
TEST(VarUint32, PacksAsLeb128) {
    const struct {
        std::uint32_t value;
        const char* hex;
    } cases[] = {
        {0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {16384, "808001"}, {4294967295u, "ffffffff0f"},
    };
    for (const auto& c : cases) {
        Bytes out;
        to_bin(VarUint32(c.value), out);
        EXPECT_EQ(out.to_hex(), c.hex) << c.value;
        ByteStream in(out.view());
        EXPECT_EQ(from_bin<VarUint32>(in).value(), VarUint32(c.value));
        EXPECT_TRUE(in.at_end());
    }
}

TEST(VarUint32, ReadingNonCanonicalAndBadForms) {
    // A padded form reads as its value and is written back in the shortest form.
    const Bytes padded = Bytes::from_hex("8000").value();
    ByteStream padded_in(padded.view());
    Bytes rewritten;
    from_bin<VarUint32>(padded_in).value().to_bin(rewritten);
    EXPECT_EQ(rewritten.to_hex(), "00");

    // The fifth byte 0x8f still has the continuation bit set, so the value would need more than
    // five bytes.
    const Bytes too_long = Bytes::from_hex("ffffffff8f").value();
    ByteStream long_in(too_long.view());
    auto bad = from_bin<VarUint32>(long_in);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(full_error_message(bad.error()), "stream error: varint too long to fit in u32");

    // Reading from an empty stream reports Ended with one byte wanted and none available.
    ByteStream empty({});
    auto ended = from_bin<VarUint32>(empty);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().debug(), "StreamError { source: Ended { wanted: 1, available: 0 } }");
}

TEST(VarUint32, DebugForm) { EXPECT_EQ(VarUint32(5).debug(), "VarUint32(5)"); }
