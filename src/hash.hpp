#pragma once
// SHA-256 and RIPEMD-160 through OpenSSL's EVP interface.
//
// The digests cannot fail on valid input; when OpenSSL itself fails (out of
// memory, a missing provider) the functions throw std::runtime_error rather than
// return a result that looks like a digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct evp_md_ctx_st;

namespace yelv {

enum class HashAlgorithm { Sha256, Ripemd160 };

// An incremental digest: update() any number of times, then finish() once.
template <HashAlgorithm Algorithm>
class Hasher {
public:
    static constexpr std::size_t kSize = Algorithm == HashAlgorithm::Sha256 ? 32 : 20;
    using Digest = std::array<std::uint8_t, kSize>;

    Hasher();
    Hasher& update(std::span<const std::uint8_t> bytes);
    Hasher& update(std::string_view text);
    [[nodiscard]] Digest finish();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

using Sha256 = Hasher<HashAlgorithm::Sha256>;
using Ripemd160 = Hasher<HashAlgorithm::Ripemd160>;

[[nodiscard]] Sha256::Digest sha256(std::span<const std::uint8_t> bytes);
[[nodiscard]] Ripemd160::Digest ripemd160(std::span<const std::uint8_t> bytes);

// Readies hashing while memory is there, for a host to call at start-up: makes
// the calling thread's OpenSSL state (its error queue; OpenSSL 3.6 overflows
// the stack when it must make it after an allocation failed) and its context
// caches (the C runtime ends the process when it cannot register their
// destructors), and fetches both digests (OpenSSL 3.0 may report a fetch that
// ran out of memory as an unsupported algorithm). Without it, a thread's first
// hasher makes the state and caches and each algorithm's first hasher fetches
// it. An algorithm that OpenSSL lacks is left for its hashers to report;
// throws std::bad_alloc when memory runs out.
void prepare_hashing();

// Overwrites memory that held a secret, in a way the compiler does not elide.
void wipe_secret(void* data, std::size_t size) noexcept;

}  // namespace yelv
