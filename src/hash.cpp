#include "hash.hpp"

#include <array>
#include <new>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace yelv {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

// OpenSSL lacks an algorithm (its configuration loads no provider of it).
struct MissingDigest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes the calling thread's OpenSSL state (its error queue), if it has none.
void make_openssl_thread_state() noexcept { ERR_clear_error(); }

// Whether this thread's OpenSSL errors say that memory ran out, or say
// nothing (memory ran out before an error could be recorded); empties them.
bool memory_ran_out() noexcept {
    bool recorded = false;
    bool memory = false;
    while (const unsigned long error = ERR_get_error()) {
        recorded = true;
        memory = memory || ERR_GET_REASON(error) == ERR_GET_REASON(ERR_R_MALLOC_FAILURE);
    }
    return memory || !recorded;
}

// The algorithm is fetched from the default provider once; the fetched object
// lives as long as the process, so concurrent hashing never races on its release.
// A failed fetch sets nothing, so the next call tries again.
template <HashAlgorithm Algorithm>
const EVP_MD* message_digest() {
    static const EVP_MD* const md = [] {
        constexpr const char* name = Algorithm == HashAlgorithm::Sha256 ? "SHA256" : "RIPEMD160";
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
        if (fetched == nullptr) {
            if (memory_ran_out()) throw std::bad_alloc();
            throw MissingDigest("OpenSSL has no digest algorithm of this name in its default provider");
        }
        return fetched;
    }();
    return md;
}

// Making a digest context and its algorithm state costs more than hashing a
// key, so each thread keeps the contexts of finished hashers for the next ones.
// A context is kept initialised: that clears whatever state it held (it may
// derive from a secret) and readies it for its next use.
template <HashAlgorithm Algorithm>
class ContextCache {
public:
    ContextCache() = default;
    ContextCache(const ContextCache&) = delete;
    ContextCache& operator=(const ContextCache&) = delete;
    ~ContextCache() {
        for (std::size_t i = 0; i < count_; ++i) EVP_MD_CTX_free(contexts_[i]);
    }

    // A ready context, or none.
    EVP_MD_CTX* take() noexcept { return count_ == 0 ? nullptr : contexts_[--count_]; }

    // Keeps the context if there is room; frees it otherwise. A context is
    // made only after its digest was fetched, so message_digest() only reads here.
    void give(EVP_MD_CTX* context) noexcept {
        if (count_ < contexts_.size() && EVP_DigestInit_ex(context, message_digest<Algorithm>(), nullptr) == 1) {
            contexts_[count_++] = context;
        } else {
            EVP_MD_CTX_free(context);  // also clears the state
        }
    }

private:
    std::array<EVP_MD_CTX*, 4> contexts_{};
    std::size_t count_ = 0;
};

template <HashAlgorithm Algorithm>
ContextCache<Algorithm>& context_cache() noexcept {
    thread_local ContextCache<Algorithm> cache;
    return cache;
}

// Fetches the digest if OpenSSL has it. One it lacks is no failure here: the
// hashers that need it report it, and the rest work.
template <HashAlgorithm Algorithm>
void fetch_if_present() {
    try {
        static_cast<void>(message_digest<Algorithm>());
    } catch (const MissingDigest&) {
    }
}

}  // namespace

template <HashAlgorithm Algorithm>
void Hasher<Algorithm>::ContextFree::operator()(evp_md_ctx_st* context) const noexcept {
    context_cache<Algorithm>().give(context);
}

template <HashAlgorithm Algorithm>
Hasher<Algorithm>::Hasher() : context_(context_cache<Algorithm>().take()) {
    if (context_) return;
    make_openssl_thread_state();  // a thread's first hasher comes here, before OpenSSL allocates for it
    const EVP_MD* md = message_digest<Algorithm>();  // before any context, which give() then readies without a fetch
    context_.reset(EVP_MD_CTX_new());
    // Readying a fetched digest's context fails only for want of memory.
    if (!context_ || EVP_DigestInit_ex(context_.get(), md, nullptr) != 1) throw std::bad_alloc();
}

template <HashAlgorithm Algorithm>
Hasher<Algorithm>& Hasher<Algorithm>::update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) fail("OpenSSL digest update failed");
    return *this;
}

template <HashAlgorithm Algorithm>
Hasher<Algorithm>& Hasher<Algorithm>::update(std::string_view text) {
    if (EVP_DigestUpdate(context_.get(), text.data(), text.size()) != 1) fail("OpenSSL digest update failed");
    return *this;
}

template <HashAlgorithm Algorithm>
typename Hasher<Algorithm>::Digest Hasher<Algorithm>::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != kSize) {
        fail("OpenSSL digest finalisation failed");
    }
    return digest;
}

template class Hasher<HashAlgorithm::Sha256>;
template class Hasher<HashAlgorithm::Ripemd160>;

Sha256::Digest sha256(std::span<const std::uint8_t> bytes) {
    return Sha256().update(bytes).finish();
}

Ripemd160::Digest ripemd160(std::span<const std::uint8_t> bytes) {
    return Ripemd160().update(bytes).finish();
}

void prepare_hashing() {
    make_openssl_thread_state();
    // A thread's first use of a context cache registers its destructor with
    // the C runtime, which ends the process if it cannot allocate for that.
    static_cast<void>(context_cache<HashAlgorithm::Sha256>());
    static_cast<void>(context_cache<HashAlgorithm::Ripemd160>());
    fetch_if_present<HashAlgorithm::Sha256>();
    fetch_if_present<HashAlgorithm::Ripemd160>();
}

void wipe_secret(void* data, std::size_t size) noexcept {
    if (size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace yelv
