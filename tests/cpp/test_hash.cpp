/*
 * Checks the SHA-256 and RIPEMD-160 hashers. One-shot digests are compared with fixed hex values,
 * and chained update calls are compared with the one-shot result. Hashers dropped before
 * finishing, or more hashers alive at once than a thread keeps contexts for, must leave later
 * digests unchanged. A last test has four threads hash at the same time and counts any mismatch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bytestream.hpp"
#include "hash.hpp"

namespace {
// Views the characters as bytes without copying, so the span is valid only while the text is;
// every caller passes a literal.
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
    // Splitting "abc" into "a" and "bc", and mixing span and string arguments, must give the same
    // digest as hashing it whole.
    EXPECT_EQ(yelv::Ripemd160().update(bytes_of("a")).update("bc").finish(), yelv::ripemd160(bytes_of("abc")));
    EXPECT_EQ(yelv::Sha256().update("").update(bytes_of("abc")).finish(), yelv::sha256(bytes_of("abc")));
}

TEST(Hash, ReusedContextsStartClean) {
    // A hasher dropped before it finishes hands its context on; the next one
    // must not see what it took in.
    for (int i = 0; i < 3; ++i) {
        { yelv::Sha256 abandoned; abandoned.update("secret"); }
        { yelv::Ripemd160 abandoned; abandoned.update("secret"); }
        // Checked after the abandoned hashers in each of three rounds, so a context handed on with
        // leftover input would change these digests.
        EXPECT_EQ(yelv::to_hex(yelv::sha256(bytes_of("abc"))),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(yelv::to_hex(yelv::Ripemd160().update("abc").finish()), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    }
    // More hashers alive at once than a thread keeps contexts for.
    std::vector<yelv::Sha256> many(10);
    // All ten are updated before any of them finishes, so each one holds its own context at the
    // same time.
    for (auto& hasher : many) hasher.update("abc");
    for (auto& hasher : many) EXPECT_EQ(hasher.finish(), yelv::sha256(bytes_of("abc")));
}

TEST(Hash, ThreadsHashAtOnce) {
    const auto expected = yelv::sha256(bytes_of("abc"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The mismatch is counted rather than asserted inside the thread; the atomic lets
                // all four threads add to it.
                if (yelv::Sha256().update("a").update("bc").finish() != expected) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
