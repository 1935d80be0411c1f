#include <gtest/gtest.h>

#include "bytestream.hpp"
#include "hash.hpp"

namespace {
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

TEST(Hash, KnownDigests) {
    EXPECT_EQ(yelv::to_hex(yelv::sha256(bytes_of(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(yelv::to_hex(yelv::sha256(bytes_of("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(yelv::to_hex(yelv::ripemd160(bytes_of(""))), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(yelv::to_hex(yelv::ripemd160(bytes_of("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Hash, IncrementalEqualsOneShot) {
    EXPECT_EQ(yelv::Ripemd160().update(bytes_of("a")).update("bc").finish(), yelv::ripemd160(bytes_of("abc")));
    EXPECT_EQ(yelv::Sha256().update("").update(bytes_of("abc")).finish(), yelv::sha256(bytes_of("abc")));
}
