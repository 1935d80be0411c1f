/*
 * Tests the byte reader ByteStream and the growable buffer Bytes. They cover bounded reads and
 * their errors, the variable-length u32 encoding in both directions, hex text conversion, and
 * trace events sent to a diag sink. A ByteStream reads from a borrowed span and hands out views
 * into it. CapturingSink keeps every event it is given, so the last test can inspect what the
 * stream logged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bytestream.hpp"
#include "diag.hpp"

using yelv::Bytes;
using yelv::ByteStream;

namespace {
std::vector<std::uint8_t> hex(std::string_view text) { return Bytes::from_hex(text).value().vec(); }

// Records events and ignores spans.
struct CapturingSink : yelv::diag::Sink {
    std::vector<yelv::diag::Event> events;
    void event(const yelv::diag::Event& e) override { events.push_back(e); }
    void span(const yelv::diag::SpanRecord&) override {}
};
}  // namespace

// The failed read of 4 leaves the position alone, so the read of 3 still starts at the first byte.
// A zero-length read succeeds even at the end.
TEST(ByteStream, ReadsViewsAndKeepsPositionOnFailure) {
    const auto data = hex("010203");
    ByteStream in(data);
    auto empty = in.read_bytes(0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    auto too_many = in.read_bytes(4);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message(), "stream ended, tried to read 4 byte(s) but only 3 available");
    EXPECT_EQ(too_many.error().debug(), "Ended { wanted: 4, available: 3 }");
    auto all = in.read_bytes(3);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->data(), data.data());  // a view, not a copy
    EXPECT_TRUE(in.read_bytes(0).has_value());
    auto byte = in.read_byte();
    ASSERT_FALSE(byte.has_value());
    EXPECT_EQ(byte.error().message(), "stream ended, tried to read 1 byte(s) but only 0 available");
}

// Each byte carries 7 bits, low group first, and a set high bit means more bytes follow. For
// "ac02", 0x2c + 2*128 = 300. The non-minimal "8000" is accepted as 0, and "ffffffff7f" shows that
// the fifth byte's bits above 32 are dropped.
TEST(ByteStream, VarUint32Decoding) {
    const struct {
        std::string_view hex;
        std::uint32_t value;
    } cases[] = {{"00", 0}, {"7f", 127}, {"8001", 128}, {"ac02", 300}, {"8000", 0},
                 {"ffffffff0f", 4294967295u}, {"ffffffff7f", 4294967295u}};
    for (const auto& c : cases) {
        const auto data = hex(c.hex);
        ByteStream in(data);
        auto value = in.read_var_u32();
        ASSERT_TRUE(value.has_value()) << c.hex;
        EXPECT_EQ(*value, c.value) << c.hex;
        EXPECT_TRUE(in.at_end()) << c.hex;
    }
    // Five continuation bytes exceed a u32. Unlike a short read_bytes, this failure leaves the
    // position after them.
    const auto too_long = hex("8080808080");
    ByteStream in(too_long);
    EXPECT_EQ(in.read_var_u32().error().message(), "varint too long to fit in u32");
    EXPECT_EQ(in.position(), 5u);
    const auto cut = hex("80");
    ByteStream cut_in(cut);
    // A continuation bit with no next byte asks for one more byte and finds none.
    EXPECT_EQ(cut_in.read_var_u32().error().debug(), "Ended { wanted: 1, available: 0 }");
}

// The width grows by one byte at each power of 2^7: at 128, 16384, 2097152 and 268435456.
TEST(Bytes, VarUint32RoundTripsWithExpectedWidths) {
    const struct {
        std::uint32_t value;
        std::size_t width;
    } cases[] = {{0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {2097151, 3},
                 {2097152, 4}, {268435455, 4}, {268435456, 5}, {4294967295u, 5}};
    for (const auto& c : cases) {
        Bytes out;
        out.write_var_u32(c.value);
        EXPECT_EQ(out.size(), c.width) << c.value;
        ByteStream in(out.view());
        EXPECT_EQ(in.read_var_u32().value(), c.value);
    }
    Bytes out;
    out.write_var_u32(300);
    EXPECT_EQ(out.to_hex(), "ac02");
}

TEST(Bytes, HexTextAndErrors) {
    EXPECT_EQ(Bytes(hex("00abff")).to_hex(), "00abff");
    EXPECT_EQ(Bytes::from_hex("ABcd")->to_hex(), "abcd");
    EXPECT_TRUE(Bytes::from_hex("")->empty());
    // from_hex accepts either case and writes lowercase. An error position is a character index.
    // decode_hex_exact needs exactly two digits for each byte of its target.
    EXPECT_EQ(Bytes::from_hex("abc").error().message(), "Odd number of digits");
    EXPECT_EQ(Bytes::from_hex("zz").error().message(), "Invalid character 'z' at position 0");
    EXPECT_EQ(Bytes::from_hex("0g").error().message(), "Invalid character 'g' at position 1");
    std::uint8_t fixed[2];
    EXPECT_EQ(yelv::decode_hex_exact("aabbcc", fixed).error().message(), "Invalid string length");
    EXPECT_EQ(Bytes(hex("01ff")).debug(), "Bytes([1, 255])");
}

TEST(ByteStream, TraceEventsAreFormattedOnlyWhenEnabled) {
    CapturingSink sink;
    const auto data = hex("0aabcd");
    {
        ByteStream in(data);
        ASSERT_TRUE(in.read_byte().has_value());
        EXPECT_TRUE(sink.events.empty());
    }
    // Before this, no sink was set and nothing was captured. The sink is reset to nullptr before
    // the local sink leaves scope, so no later code reaches it. The messages pluralize "byte" by
    // count.
    yelv::diag::set_sink(&sink);
    ByteStream in(data);
    ASSERT_TRUE(in.read_byte().has_value());
    ASSERT_TRUE(in.read_bytes(2).has_value());
    yelv::diag::set_sink(nullptr);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].message, "read 1 byte - hex: 0a");
    EXPECT_EQ(sink.events[1].message, "read 2 bytes - hex: abcd");
    EXPECT_EQ(sink.events[1].target, "yelv::bytestream");
    EXPECT_EQ(sink.events[1].level, yelv::diag::Level::Trace);
}
