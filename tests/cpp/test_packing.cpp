/*
 * Checks the binary packing layer: length-prefixed strings and bytes, pairs and lists, and the
 * refusal of lengths without a 32-bit form. It also covers UTF-8 validation, strict decimal
 * integer parsing, and how error messages chain through their sources. Length prefixes use a
 * variable number of bytes, so the expected hex pins the encoding and the expected text pins what
 * each error layer adds.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "abiserializable.hpp"
#include "parse.hpp"
#include "types/name.hpp"

using namespace yelv;

namespace {
// The test helper assumes its hex literal is well formed, since value() is taken without a check.
Bytes hex(std::string_view text) { return Bytes::from_hex(text).value(); }
}  // namespace

TEST(Packing, TextAndBytes) {
    Bytes out;
    ASSERT_TRUE(to_bin(std::string(), out));
    ASSERT_TRUE(to_bin(Bytes(), out));
    // Each empty value packs as a single zero length byte.
    EXPECT_EQ(out.to_hex(), "0000");
    ByteStream in(out.view());
    EXPECT_EQ(from_bin<std::string>(in).value(), "");
    EXPECT_TRUE(from_bin<Bytes>(in).value().empty());

    Bytes long_text;
    ASSERT_TRUE(to_bin(std::string(200, 'x'), long_text));
    // 200 needs two prefix bytes. Its low seven bits, 0x48, plus the continuation bit give 0xc8,
    // and 200 >> 7 = 1 gives the second byte.
    EXPECT_EQ(long_text.to_hex().substr(0, 4), "c801");
    ByteStream long_in(long_text.view());
    EXPECT_EQ(from_bin<std::string>(long_in).value(), std::string(200, 'x'));
}

TEST(Packing, ReadErrorsCarryTheirSource) {
    // The prefix claims 5 bytes but only 3 follow, so the read fails as a stream error rather than
    // returning a short string.
    const Bytes cut = hex("05616263");
    ByteStream in(cut.view());
    auto text = from_bin<std::string>(in);
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().is<SerializeError::StreamError>());
    EXPECT_EQ(full_error_message(text.error()),
              "stream error: stream ended, tried to read 5 byte(s) but only 3 available");

    // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte, so only the first byte
    // is reported invalid.
    const Bytes bad = hex("02c328");
    ByteStream bad_in(bad.view());
    auto utf8 = from_bin<std::string>(bad_in);
    ASSERT_FALSE(utf8.has_value());
    EXPECT_EQ(full_error_message(utf8.error()),
              "cannot decode bytes as utf-8: invalid utf-8 sequence of 1 bytes from index 0");
    // debug output shows the nested error types with their field names.
    EXPECT_EQ(utf8.error().debug(), "Utf8Error { source: Utf8Error { valid_up_to: 0, error_len: Some(1) } }");
}

TEST(Packing, ExtensionPairsAndLists) {
    Bytes out;
    // A pair packs its members in order: the uint16 as two little-endian bytes, then the
    // length-prefixed bytes.
    ASSERT_TRUE(to_bin(std::pair<std::uint16_t, Bytes>{1, hex("aabb")}, out));
    EXPECT_EQ(out.to_hex(), "010002aabb");
    Bytes list;
    // A vector packs its count, then each Name's eight bytes.
    ASSERT_TRUE(to_bin(std::vector<Name>{*Name::new_("eosio"), *Name::new_("active")}, list));
    EXPECT_EQ(list.to_hex(), "020000000000ea305500000000a8ed3232");
}

namespace {

// 2^32 bytes of zero pages, reserved but never touched: a length that has no
// 32-bit form, without the memory for it.
class HugeRegion {
public:
    // 2^32, one past the largest length the 32-bit form can carry.
    static constexpr std::size_t kSize = std::size_t{1} << 32;
    // A read-only anonymous private mapping with MAP_NORESERVE reserves address space without
    // committing memory, and untouched pages read as zero. On failure data_ holds MAP_FAILED,
    // which ok() and the destructor check.
    HugeRegion() : data_(mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    HugeRegion(const HugeRegion&) = delete;
    HugeRegion& operator=(const HugeRegion&) = delete;
    ~HugeRegion() {
        // Only a successful mapping is unmapped.
        if (data_ != MAP_FAILED) munmap(data_, kSize);
    }
    [[nodiscard]] bool ok() const noexcept { return data_ != MAP_FAILED; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(data_), kSize};
    }

private:
    void* data_;
};

}  // namespace

TEST(Packing, LengthsOf2To32OrMoreAreRefused) {
    Bytes out;
    // 2^32 - 1 is the largest accepted length; its prefix is four 0xff bytes and a final 0x0f.
    ASSERT_TRUE(write_length(4294967295U, out));
    EXPECT_EQ(out.to_hex(), "ffffffff0f");
    const std::string too_large = "length or count too large for the chain's 32-bit form: 4294967296 > 4294967295";
    // write_length refuses kSize without needing the mapping, and out keeps only the earlier
    // prefix.
    auto refused = write_length(HugeRegion::kSize, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(full_error_message(refused.error()), too_large);

    const HugeRegion region;
    // Without the reservation the byte and string writers cannot be given a 2^32 length, so the
    // test is skipped rather than failed.
    if (!region.ok()) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    const auto text = std::string_view(reinterpret_cast<const char*>(region.bytes().data()), region.bytes().size());
    // Both writers must refuse the oversize length with the same message.
    for (const auto& written : {write_bytes(region.bytes(), out), write_string(text, out)}) {
        ASSERT_FALSE(written);
        EXPECT_EQ(full_error_message(written.error()), too_large);
    }
    // Neither refusal appended a partial prefix.
    EXPECT_EQ(out.to_hex(), "ffffffff0f");  // nothing more was written
}

TEST(Packing, SerializeErrorMessages) {
    // Each message is built from the error alternative and its fields.
    EXPECT_EQ(SerializeError(SerializeError::InvalidBool{}).message(), "cannot parse bool from stream");
    EXPECT_EQ(SerializeError(SerializeError::InvalidTag{7, "v"}).message(),
              "invalid tag (discriminant): 7 for variant type `v`");
    EXPECT_EQ(SerializeError(SerializeError::InvalidData{"bad"}).message(), "bad");
    EXPECT_EQ(SerializeError(SerializeError::InvalidTag{7, "v"}).debug(), "InvalidTag { tag: 7, variant: \"v\" }");
}

// The cases cover overlong, surrogate, above-range, truncated and bad-continuation sequences. The
// index is the byte offset where the bad sequence starts; in "41c0af" that is 1. A sequence cut
// off by the end of input is reported as incomplete, not invalid.
TEST(Utf8, ValidationFollowsTheStandardRules) {
    const struct {
        std::string_view hex;
        std::string_view message;  // empty: valid
    } cases[] = {
        {"", ""},
        {"e282ac", ""},
        {"f09f9880", ""},
        {"c328", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"41c0af", "invalid utf-8 sequence of 1 bytes from index 1"},      // overlong
        {"eda080", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        {"f4908080", "invalid utf-8 sequence of 1 bytes from index 0"},    // above U+10FFFF
        {"e282", "incomplete utf-8 byte sequence from index 0"},
        {"e28241", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ff", "invalid utf-8 sequence of 1 bytes from index 0"},
        // Runs of ASCII (skipped a word at a time) before, between and after sequences.
        {"4141414141414141414141414141414141", ""},
        {"414141414141414141414141e282ac4141414141414141", ""},
        {"414141414141414141c328", "invalid utf-8 sequence of 1 bytes from index 9"},
        {"414141e282ac41414141414141414141ff", "invalid utf-8 sequence of 1 bytes from index 16"},
        {"41414141414141414141414141414141e282", "incomplete utf-8 byte sequence from index 16"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = hex(c.hex);
        auto valid = validate_utf8(bytes.view());
        // An empty expected message means the input must validate.
        EXPECT_EQ(valid.has_value() ? "" : valid.error().message(), c.message) << c.hex;
    }
}

// parse_int takes an optional sign and decimal digits only, up to the 128-bit limits.
TEST(ParseInt, StrictDecimalWithStandardMessages) {
    EXPECT_EQ(parse_int<std::int8_t>("-128").value(), -128);
    EXPECT_EQ(parse_int<std::uint8_t>("+255").value(), 255);
    EXPECT_EQ(parse_int<uint128>("340282366920938463463374607431768211455").value(), ~uint128(0));
    EXPECT_EQ(parse_int<int128>("-170141183460469231731687303715884105728").value(),
              std::numeric_limits<int128>::min());
    const struct {
        std::string_view text;
        std::string_view message;
    } failures[] = {
        {"", "cannot parse integer from empty string"},
        {"-", "invalid digit found in string"},
        {"1a", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},  // unsigned target
        {"256", "number too large to fit in target type"},
    };
    // Every failure here targets uint8_t. A leading minus there is an invalid digit rather than an
    // underflow, and 256 is one past its maximum.
    for (const auto& f : failures) EXPECT_EQ(parse_int<std::uint8_t>(f.text).error().message(), f.message) << f.text;
    // On a signed target, a value below the minimum reports "too small" instead.
    EXPECT_EQ(parse_int<std::int8_t>("-129").error().message(), "number too small to fit in target type");
}

// full_error_message joins each error's message to its source's with ": ".
TEST(ErrorModel, FullMessageWalksTheChain) {
    const SerializeError leaf(SerializeError::InvalidBool{});
    EXPECT_EQ(full_error_message(leaf), "cannot parse bool from stream");
    // Three levels deep: a ParseIntError inside a StreamError's InvalidHexChar inside a
    // SerializeError.
    const SerializeError two(StreamError(StreamError::InvalidHexChar{ParseIntError(ParseIntError::Kind::InvalidDigit)}));
    EXPECT_EQ(full_error_message(two), "stream error: invalid hex character: invalid digit found in string");
}
