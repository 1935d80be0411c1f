#include "abi/keyedhash.hpp"

#include <atomic>
#include <bit>
#include <random>

#include "bytestream.hpp"

namespace yelv::abi {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

std::uint64_t random_word(std::random_device& source) {
    return (static_cast<std::uint64_t>(source()) << 32) | source();
}

// Opening the system's random source costs microseconds, so the process draws
// 128 bits from it once (on first use; the initialisation of a function-local
// static is thread-safe) and derives the key of each hasher from them.
struct ProcessKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

const ProcessKey& process_key() {
    static const ProcessKey key = [] {
        std::random_device source;
        const std::uint64_t k0 = random_word(source);
        return ProcessKey{k0, random_word(source)};
    }();
    return key;
}

// A number that no two hashers of the process share.
std::uint64_t next_hasher_serial() noexcept {
    static std::atomic<std::uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) noexcept {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le<std::uint64_t>(bytes.data() + i);
        s.v3 ^= m;
        for (int r = 0; r < CompressionRounds; ++r) s.round();
        s.v0 ^= m;
    }
    // The last block: the remaining bytes, with the length's low byte on top.
    const std::uint64_t last =
        (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56) | load_le_tail(bytes.data() + whole, bytes.size() - whole, bytes.size());
    s.v3 ^= last;
    for (int r = 0; r < CompressionRounds; ++r) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < FinalizationRounds; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) noexcept;
template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) noexcept;

KeyedHash::KeyedHash() {
    // Each hasher still gets a key of its own: the process key's SipHash of a
    // serial number and of its complement, which cannot be told from random
    // without the process key.
    const ProcessKey& key = process_key();
    const std::uint64_t serial = next_hasher_serial();
    std::uint8_t bytes[8];
    const auto derive = [&](std::uint64_t value) {
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(value & 0xff);
            value >>= 8;
        }
        return siphash<2, 4>(key.k0, key.k1, bytes);
    };
    k0_ = derive(serial);
    k1_ = derive(~serial);
}

std::size_t KeyedHash::operator()(std::string_view text) const noexcept {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return static_cast<std::size_t>(siphash<1, 3>(k0_, k1_, {data, text.size()}));
}

std::size_t KeyedHash::operator()(Name name) const noexcept {
    std::uint8_t bytes[8];
    std::uint64_t value = name.value();
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    return static_cast<std::size_t>(siphash<1, 3>(k0_, k1_, bytes));
}

}  // namespace yelv::abi
