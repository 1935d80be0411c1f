// Allocation failure at every point of building an ABI and of its first
// encode and decode: each attempt either succeeds or fails with bad_alloc, and
// afterwards the ABIs (a user's, the registry's) give what a clean one gives.
// Likewise for a thread's first hash, whose allocations are mostly OpenSSL's
// and the C runtime's.
//
// This executable replaces operator new with one that can be told to fail at
// the k-th allocation of the calling thread; every other allocation goes to
// malloc as usual. Where the C heap can be replaced (not under
// AddressSanitizer, which replaces it itself), malloc, calloc and realloc can
// be told the same. ctest runs each test in a process of its own, so the
// registry test meets a registry that nothing has built yet.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "abi/abi.hpp"
#include "abi/registry.hpp"
#include "hash.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "test_support.hpp"

namespace {

// Allocations left before the one that fails; negative: none fails.
thread_local long allocations_left = -1;
// Allocations made while counting.
thread_local long allocations_counted = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    if (allocations_left == 0) {
        allocations_left = -1;
        throw std::bad_alloc();
    }
    if (allocations_left > 0) --allocations_left;
    ++allocations_counted;
    if (size == 0) size = 1;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
#ifndef __SANITIZE_ADDRESS__
namespace {

constexpr bool kHeapReplaced = true;
// C heap allocations left before the one that fails; negative: none fails.
thread_local long heap_allocations_left = -1;
// C heap allocations made while counting.
thread_local long heap_allocations_counted = 0;

bool heap_allocation_fails() noexcept {
    if (heap_allocations_left == 0) {
        heap_allocations_left = -1;
        errno = ENOMEM;
        return true;
    }
    if (heap_allocations_left > 0) --heap_allocations_left;
    ++heap_allocations_counted;
    return false;
}

}  // namespace

// glibc's own allocator, which the replacements below hand over to.
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* memory, std::size_t size) noexcept;
extern "C" void __libc_free(void* memory) noexcept;

extern "C" void* malloc(std::size_t size) noexcept {
    return heap_allocation_fails() ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return heap_allocation_fails() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, std::size_t size) noexcept {
    return heap_allocation_fails() ? nullptr : __libc_realloc(memory, size);
}
extern "C" void free(void* memory) noexcept { __libc_free(memory); }
#else
namespace {
constexpr bool kHeapReplaced = false;
thread_local long heap_allocations_left = -1;
thread_local long heap_allocations_counted = 0;
}  // namespace
#endif

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

using yelv::Bytes;
using yelv::ByteStream;
using yelv::abi::ABI;
using yelv::abi::TypeName;

// The number of allocations the step makes when none fails.
long allocations_of(const std::function<void()>& step) {
    allocations_counted = 0;
    allocations_left = -1;
    step();
    return allocations_counted;
}

// Runs the step with its k-th allocation failing; true when it failed for it.
bool fails_at(long k, const std::function<void()>& step) {
    allocations_left = k;
    bool failed = false;
    try {
        step();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    allocations_left = -1;
    return failed;
}

std::string decode(const ABI& abi, const Bytes& bytes, std::string_view type) {
    ByteStream stream(bytes.view());
    auto value = abi.decode_variant_(stream, TypeName(type));
    return value ? yelv::json::to_string(*value) : "error: " + value.error().message();
}

Bytes encode(const ABI& abi, std::string_view type, std::string_view json) {
    Bytes out;
    const auto value = yelv::json::parse(json);
    EXPECT_TRUE(value);
    if (!value) return out;
    const auto encoded = abi.encode_variant_(false, out, TypeName(type), *value);
    EXPECT_TRUE(encoded) << (encoded ? "" : encoded.error().message());
    return out;
}

// Type definitions, a base struct, a variant, arrays, optionals and a binary extension.
constexpr std::string_view kUserABI = R"({"version": "eosio::abi/1.1",
    "types": [{"new_type_name": "account", "type": "name"}, {"new_type_name": "pairs", "type": "pair[]"}],
    "structs": [
        {"name": "base", "base": "", "fields": [{"name": "id", "type": "uint64"}]},
        {"name": "pair", "base": "", "fields": [{"name": "key", "type": "string"}, {"name": "value", "type": "asset"}]},
        {"name": "item", "base": "base", "fields": [
            {"name": "who", "type": "account[]"}, {"name": "note", "type": "string?"},
            {"name": "pick", "type": "choice"}, {"name": "pairs", "type": "pairs"},
            {"name": "more", "type": "uint32$"}]}],
    "variants": [{"name": "choice", "types": ["base", "pair", "int128"]}],
    "actions": [{"name": "item", "type": "item", "ricardian_contract": ""}]})";

constexpr std::string_view kItem = R"({"id":5,"who":["eosio","alice"],"note":"hi",)"
                                   R"("pick":["pair",{"key":"k","value":"1.0000 EOS"}],)"
                                   R"("pairs":[{"key":"a","value":"0.01 X"},{"key":"b","value":"-3 Y"}],"more":9})";

// Sweeps every allocation of building the ABI and of its first decode and encode.
void sweep(std::string_view text, std::string_view type, std::string_view json) {
    const ABI clean = ABI::from_str(text).value();
    const Bytes bytes = encode(clean, type, json);
    const std::string expected = decode(clean, bytes, type);
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;

    const auto build = [&] { (void)ABI::from_str(text); };
    const long building = allocations_of(build);
    ASSERT_GT(building, 0);
    for (long k = 0; k < building; ++k) {
        std::optional<ABI> built;
        const bool failed = fails_at(k, [&] { built.emplace(ABI::from_str(text).value()); });
        ASSERT_TRUE(failed || built) << "allocation " << k;
        if (!built) built.emplace(ABI::from_str(text).value());
        ASSERT_EQ(decode(*built, bytes, type), expected) << "allocation " << k;
    }

    // A used ABI is whole after any failure of its first decode or encode.
    const auto decoding = [&](const ABI& abi) { (void)decode(abi, bytes, type); };
    const auto encoding = [&](const ABI& abi) {
        Bytes out;
        (void)abi.encode_variant_(false, out, TypeName(type), yelv::json::parse(json).value());
    };
    for (const auto& use : {std::function<void(const ABI&)>(decoding), std::function<void(const ABI&)>(encoding)}) {
        const long using_it = allocations_of([&] { use(ABI::from_str(text).value()); }) - building;
        for (long k = 0; k < using_it; ++k) {
            const ABI abi = ABI::from_str(text).value();
            (void)fails_at(k, [&] { use(abi); });
            ASSERT_EQ(decode(abi, bytes, type), expected) << "allocation " << k;
            ASSERT_EQ(encode(abi, type, json), bytes) << "allocation " << k;
        }
    }
}

TEST(AllocationFailure, AUserABIIsWholeOrAbsent) { sweep(kUserABI, "item", kItem); }

TEST(AllocationFailure, TheEosioABIIsWholeOrAbsent) {
    // Building the 135 KB text is swept by the registry test below; here its first uses.
    const std::string text = yelv::test::builtin_text("eosio.json");
    const ABI clean = ABI::from_str(text).value();
    constexpr std::string_view kNewAccount =
        R"({"creator":"eosio","name":"alice","owner":{"threshold":1,"keys":[{"key":)"
        R"("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV","weight":1}],"accounts":[],"waits":[]},)"
        R"("active":{"threshold":1,"keys":[],"accounts":[{"permission":{"actor":"bob","permission":"active"},)"
        R"("weight":1}],"waits":[{"wait_sec":5,"weight":1}]}})";
    const Bytes bytes = encode(clean, "newaccount", kNewAccount);
    const std::string expected = decode(clean, bytes, "newaccount");
    const long decoding = allocations_of([&] { (void)decode(clean, bytes, "newaccount"); });
    for (long k = 0; k < decoding; ++k) {
        (void)fails_at(k, [&] { (void)decode(clean, bytes, "newaccount"); });
        ASSERT_EQ(decode(clean, bytes, "newaccount"), expected) << "allocation " << k;
    }
}

TEST(AllocationFailure, TheRegistryIsBuiltWholeAfterFailedAttempts) {
    // Each failed lookup leaves no registry behind, so the next one builds it
    // anew: attempt k fails at the k-th allocation of a whole build, until one
    // completes. Steps grow with k, so that the sweep stays short while still
    // reaching every part of the build.
    const std::string text = yelv::test::builtin_text("eosio.json");
    const ABI reference = ABI::from_str(text).value();
    const Bytes bytes = encode(reference, "voteproducer", R"({"voter":"alice","proxy":"","producers":["bp1","bp2"]})");
    const std::string expected = decode(reference, bytes, "voteproducer");
    long attempts = 0;
    for (long k = 0;; k += 1 + k / 64, ++attempts) {
        std::shared_ptr<const ABI> eosio;
        const bool failed = fails_at(k, [&] { eosio = yelv::abi::registry::get_abi("eosio").value(); });
        if (!failed) {
            ASSERT_TRUE(eosio);
            break;
        }
    }
    EXPECT_GT(attempts, 0);
    for (const char* name : {"eosio", "eosio.token", "core.vaulta", "transaction"}) {
        EXPECT_TRUE(yelv::abi::registry::get_abi(name)) << name;
    }
    EXPECT_EQ(decode(*yelv::abi::registry::get_abi("eosio").value(), bytes, "voteproducer"), expected);
}

TEST(AllocationFailure, AThreadThatPreparedHashingSurvivesAnyFailureOfItsFirstHash) {
    // A host readies hashing in the thread that loads it; afterwards any
    // allocation of that thread's first hashes may fail: they give the digest
    // or throw bad_alloc (never end the process), and the next ones are right.
    if (!kHeapReplaced) GTEST_SKIP() << "the C heap is the sanitizer's";
    const std::vector<std::uint8_t> data{'a', 'b', 'c'};
    const auto expected_sha256 = yelv::sha256(data);
    const auto expected_ripemd160 = yelv::ripemd160(data);
    const auto first_hashes = [&] {
        EXPECT_EQ(yelv::sha256(data), expected_sha256);
        EXPECT_EQ(yelv::ripemd160(data), expected_ripemd160);
    };

    long first_use = 0;
    std::thread([&] {
        yelv::prepare_hashing();
        heap_allocations_counted = 0;
        first_hashes();
        first_use = heap_allocations_counted;
    }).join();
    ASSERT_GT(first_use, 0);
    for (long k = 0; k < first_use; ++k) {
        std::thread([&] {
            yelv::prepare_hashing();
            heap_allocations_left = k;
            try {
                first_hashes();
            } catch (const std::bad_alloc&) {
            }
            heap_allocations_left = -1;
            first_hashes();
        }).join();
    }
}

}  // namespace
