#pragma once
// KeyedHash: the hash of the ABI's maps. Each hasher has its own key, derived
// from 128 random bits that the process draws once, so neither the iteration
// order of a map nor the keys that collide in it can be foreseen from an ABI
// text (a hostile ABI cannot flood one bucket). SipHash-1-3.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "types/name.hpp"

namespace yelv::abi {

// SipHash with c compression and d finalization rounds of the bytes under the
// 128-bit key (k0, k1): siphash<2, 4> is the reference SipHash-2-4.
template <int CompressionRounds, int FinalizationRounds>
[[nodiscard]] std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) noexcept;

extern template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) noexcept;
extern template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) noexcept;

class KeyedHash {
public:
    // Texts are looked up by any string type without a copy.
    using is_transparent = void;

    // A fresh key of its own, derived from the process's random key.
    KeyedHash();
    // A fixed key, for tests.
    KeyedHash(std::uint64_t k0, std::uint64_t k1) noexcept : k0_(k0), k1_(k1) {}

    [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept;
    [[nodiscard]] std::size_t operator()(const std::string& text) const noexcept {
        return (*this)(std::string_view(text));
    }
    [[nodiscard]] std::size_t operator()(const char* text) const noexcept { return (*this)(std::string_view(text)); }
    // A name by its 64-bit value.
    [[nodiscard]] std::size_t operator()(Name name) const noexcept;

private:
    std::uint64_t k0_;
    std::uint64_t k1_;
};

}  // namespace yelv::abi
