/*
 * Converts public keys, private keys and signatures between their text, Base58-with-checksum and
 * binary forms, and signs 32-byte digests with secp256k1. new_ picks a decoding by marker and
 * prefix. Legacy "EOS" public keys use a plain RIPEMD-160 checksum, private keys without '_' are
 * WIF with a SHA-256 checksum, and all other text must be a tagged "{prefix}_K1_" or
 * "{prefix}_R1_" form whose checksum mixes in the suffix. Decoded bytes pass through vec_to_data
 * into a fixed-size array, and buffers that may hold secrets are wiped on every path. Signing uses
 * one signing context created lazily for the whole process, and it retries with a counter as extra
 * nonce data until the compact r and s are canonical. The error types render a message and a debug
 * record for each kind.
 */
#include "types/crypto.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <secp256k1.h>
#include <secp256k1_preallocated.h>
#include <secp256k1_recovery.h>

#ifndef YELV_EOSIO_DEV_KEY
#error "YELV_EOSIO_DEV_KEY (the WIF text of the development key) must be defined by the build"
#endif

namespace yelv {

namespace {

// Each checksum is the first 4 bytes of a digest, appended after the payload before Base58
// encoding.
constexpr std::size_t kChecksumSize = 4;
// Far above the longest payload of any key text (a signature and its checksum,
// 69 bytes); a longer text is refused by the decoder before it costs real work.
constexpr std::size_t kMaxDecodedSize = 256;

constexpr std::string_view kLegacyPublicKeyPrefix = "EOS";
constexpr std::string_view kNotImplemented = "not implemented";
constexpr std::string_view kSignNonK1 = "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types";
constexpr std::string_view kSignBadSecret = "32 bytes, within curve order";

// Gives the two-letter tag used both in key text and inside the checksum. A value outside the enum
// yields "", so no tag can match it.
std::string_view key_type_suffix(KeyType type) noexcept {
    switch (type) {
        case KeyType::K1: return "K1";
        case KeyType::R1: return "R1";
        case KeyType::WebAuthn: return "WA";
    }
    return "";
}

// Shows only the checksum-sized head of a digest, which is what is compared against the stored
// bytes.
std::string checksum_hex(std::span<const std::uint8_t> bytes) {
    return to_hex(bytes.first(kChecksumSize));
}

// The suffix text is hashed after the data, so the same bytes tagged "K1" and "R1" carry different
// checksums and a swapped tag is caught.
Ripemd160::Digest suffixed_checksum(std::span<const std::uint8_t> data, std::string_view suffix) {
    return Ripemd160().update(data).update(suffix).finish();
}

// Steps shared by the two Base58 forms: decode, then split off the checksum.
std::expected<std::vector<std::uint8_t>, InvalidCryptoData> decode_with_checksum(std::string_view text) {
    auto decoded = base58_decode(text, kMaxDecodedSize);
    if (!decoded) return std::unexpected(InvalidCryptoData::Base58Error{std::move(decoded.error())});
    // At least one payload byte plus the 4-byte checksum. The bytes may be a secret key, so they
    // are wiped before the error is returned.
    if (decoded->size() < kChecksumSize + 1) {
        const std::size_t length = decoded->size();
        wipe_secret(decoded->data(), decoded->size());
        return std::unexpected(InvalidCryptoData::NotCryptoData{fmt::format(
            "Invalid length for decoded base58 crypto data, needs to be at least 5, is {}", length)});
    }
    return std::move(*decoded);
}

// Formats both checksums before wiping, because stored is a view into decoded and would otherwise
// read wiped bytes.
std::expected<std::vector<std::uint8_t>, InvalidCryptoData> hash_mismatch(std::vector<std::uint8_t>& decoded,
                                                                           std::span<const std::uint8_t> actual) {
    const auto stored = std::span<const std::uint8_t>(decoded).last(kChecksumSize);
    InvalidCryptoData error = InvalidCryptoData::InvalidHash{checksum_hex(actual), checksum_hex(stored)};
    wipe_secret(decoded.data(), decoded.size());
    return std::unexpected(std::move(error));
}

// The text of an unrecognised key text as its error shows it. A private-key
// text with an unknown prefix may still carry a key (a mistyped prefix, say),
// so only the part up to its last "_" within the length of a prefix is shown.
template <class Marker>
std::string shown_text(std::string_view text) {
    if constexpr (!Marker::kSecret) {
        return std::string(text);
    } else {
        constexpr std::size_t kPrefixLength = 7;  // "PVT_K1_"
        // Only the first 7 characters are searched. "PVT_K2_abc" keeps up to index 6, so it shows
        // "PVT_K2_...". Text with no '_' there shows only "..." unless it is empty.
        const std::size_t cut = text.substr(0, kPrefixLength).rfind('_');
        const std::size_t keep = cut == std::string_view::npos ? 0 : cut + 1;
        if (keep == text.size()) return std::string(text);
        return fmt::format("{}...", text.substr(0, keep));
    }
}

// With prefix "PUB" and suffix "K1" the text needs at least 7 characters and must begin "PUB_K1_".
bool starts_with_tag(std::string_view text, std::string_view prefix, std::string_view suffix) {
    // prefix, "_", suffix, "_"
    return text.size() >= prefix.size() + suffix.size() + 2 && text.starts_with(prefix) &&
           text[prefix.size()] == '_' && text.substr(prefix.size() + 1).starts_with(suffix) &&
           text[prefix.size() + 1 + suffix.size()] == '_';
}

// ---- signing ---------------------------------------------------------------

// A misuse of libsecp256k1 makes the call return 0 (reported as an error)
// instead of the library's default reaction, which aborts the process.
void ignore_callback(const char* /*message*/, void* /*data*/) {}

const secp256k1_context* create_signing_context() {
    constexpr unsigned int kFlags = SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY;
    static_assert(kFlags == 0x301);
    // The memory comes from us rather than from the library, whose own
    // allocation aborts the process when memory runs out; here that throws.
    const std::size_t size = secp256k1_context_preallocated_size(kFlags);
    // Rounds the size up to whole max_align_t units so the context is suitably aligned. With
    // 16-byte units, a size of 200 takes 13 units (208 bytes).
    auto memory = std::make_unique_for_overwrite<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) /
                                                                     sizeof(std::max_align_t));
    secp256k1_context* context = secp256k1_context_preallocated_create(memory.get(), kFlags);
    if (context == nullptr) throw std::runtime_error("libsecp256k1 refused to create a signing context");
    // The callbacks are installed before the context is first used, so no misuse can reach the
    // aborting defaults.
    secp256k1_context_set_illegal_callback(context, ignore_callback, nullptr);
    secp256k1_context_set_error_callback(context, ignore_callback, nullptr);
    // The context lives until the process ends: threads may still sign while
    // static objects are destroyed.
    static_cast<void>(memory.release());
    return context;
}

// Created once, on first use; afterwards only read, which libsecp256k1 allows
// from several threads at once.
const secp256k1_context* signing_context() {
    // A function-local static is initialised once even when several threads arrive together, and
    // later calls return the same pointer.
    static const secp256k1_context* const context = create_signing_context();
    return context;
}

// r and s each read as a positive 32-byte number without a needless zero byte.
bool is_canonical(const std::array<std::uint8_t, 64>& rs) noexcept {
    // A high top bit in r[0] fails, as would a negative number. r[0] = 0x00 with r[1] = 0x7f also
    // fails, because that zero byte is needless. r[0] = 0x00 with r[1] = 0x80 passes. The same
    // rules apply to s.
    const std::uint8_t* r = rs.data();
    const std::uint8_t* s = rs.data() + 32;
    return (r[0] & 0x80) == 0 && !(r[0] == 0 && (r[1] & 0x80) == 0) && (s[0] & 0x80) == 0 &&
           !(s[0] == 0 && (s[1] & 0x80) == 0);
}

}  // namespace

// Full names for errors and debug output, unlike key_type_suffix, which gives "WA" for WebAuthn.
std::string_view key_type_debug(KeyType type) noexcept {
    switch (type) {
        case KeyType::K1: return "K1";
        case KeyType::R1: return "R1";
        case KeyType::WebAuthn: return "WebAuthn";
    }
    return "";
}

// ---- errors ----------------------------------------------------------------

std::string InvalidCryptoData::message() const {
    return std::visit(Overloaded{
                          [](const KeyTypeIndex& e) { return fmt::format("invalid key type index: {}", e.index); },
                          [](const NotCryptoData& e) { return fmt::format("not crypto data: {}", e.message); },
                          [](const InvalidDataSize& e) { return e.message; },
                          [](const InvalidHash& e) {
                              return fmt::format("Hashes don't match: actual: {} - expected: {}", e.hash, e.expected);
                          },
                          [](const InvalidSignature& e) { return fmt::format("invalid signature: {}", e.message); },
                          [](const InvalidPublicKey& e) { return fmt::format("invalid public key: {}", e.message); },
                          [](const Base58Error&) { return std::string("error while decoding base58 data"); },
                          [](const NotImplemented&) { return std::string(kNotImplemented); },
                          [](const UnsupportedKeyType& e) {
                              return fmt::format("{}: unsupported key type: {}", kNotImplemented,
                                                 key_type_debug(e.key_type));
                          },
                      },
                      kind_);
}

// Only a Base58 decoding failure carries an underlying error.
const Error* InvalidCryptoData::source() const noexcept {
    if (const auto* e = std::get_if<Base58Error>(&kind_)) return &e->source;
    return nullptr;
}

std::string InvalidCryptoData::debug() const {
    return std::visit(
        Overloaded{
            [](const KeyTypeIndex& e) { return debug_record("KeyTypeIndex", {{"index", std::to_string(e.index)}}); },
            [](const NotCryptoData& e) { return debug_record("NotCryptoData", {{"message", debug_quote(e.message)}}); },
            [](const InvalidDataSize& e) {
                return debug_record("InvalidDataSize", {{"message", debug_quote(e.message)}});
            },
            [](const InvalidHash& e) {
                return debug_record("InvalidHash", {{"hash", debug_quote(e.hash)}, {"expected", debug_quote(e.expected)}});
            },
            [](const InvalidSignature& e) {
                return debug_record("InvalidSignature", {{"message", debug_quote(e.message)}});
            },
            [](const InvalidPublicKey& e) {
                return debug_record("InvalidPublicKey", {{"message", debug_quote(e.message)}});
            },
            [](const Base58Error& e) { return debug_record("Base58Error", {{"source", e.source.debug()}}); },
            [](const NotImplemented&) { return std::string("NotImplemented"); },
            [](const UnsupportedKeyType& e) {
                return debug_record("UnsupportedKeyType", {{"key_type", std::string(key_type_debug(e.key_type))}});
            },
        },
        kind_);
}

// UnsupportedKeyType and InvalidSecretKey have fixed texts; only a library failure names the call
// that failed.
std::string SigningError::message() const {
    return std::visit(Overloaded{
                          [](const UnsupportedKeyType&) { return std::string(kSignNonK1); },
                          [](const InvalidSecretKey&) { return std::string(kSignBadSecret); },
                          [](const LibraryFailure& e) {
                              return fmt::format("internal signing failure: {} failed", e.operation);
                          },
                      },
                      kind_);
}

std::string SigningError::debug() const {
    return std::visit(Overloaded{
                          [](const UnsupportedKeyType& e) {
                              return debug_record("UnsupportedKeyType",
                                                  {{"key_type", std::string(key_type_debug(e.key_type))}});
                          },
                          [](const InvalidSecretKey&) { return std::string("InvalidSecretKey"); },
                          [](const LibraryFailure& e) {
                              return debug_record("LibraryFailure", {{"operation", debug_quote(e.operation)}});
                          },
                      },
                      kind_);
}

// ---- Base58 key data ---------------------------------------------------------

std::string key_data_to_string(std::span<const std::uint8_t> data, std::string_view suffix) {
    // The text is suffix, '_' and Base58 of the data followed by the first 4 checksum bytes. With
    // suffix "K1" that gives "K1_" plus the encoding. The caller adds the type prefix.
    const auto checksum = suffixed_checksum(data, suffix);
    std::vector<std::uint8_t> payload;
    payload.reserve(data.size() + kChecksumSize);
    payload.insert(payload.end(), data.begin(), data.end());
    payload.insert(payload.end(), checksum.begin(), checksum.begin() + kChecksumSize);
    const std::string encoded = base58_encode(payload);
    // The payload holds a copy of the key bytes, which may be secret, so it is wiped once the
    // encoding exists.
    wipe_secret(payload.data(), payload.size());
    std::string text;
    text.reserve(suffix.size() + 1 + encoded.size());
    text.append(suffix).append(1, '_').append(encoded);
    return text;
}

std::expected<std::vector<std::uint8_t>, InvalidCryptoData> string_to_key_data(
    std::string_view text, std::optional<std::string_view> suffix) {
    auto decoded = decode_with_checksum(text);
    if (!decoded) return decoded;
    const auto payload = std::span<const std::uint8_t>(*decoded).first(decoded->size() - kChecksumSize);
    // Without a suffix (the legacy public-key form) the checksum is plain RIPEMD-160 of the
    // payload, with no tag mixed in.
    const auto actual = suffix ? suffixed_checksum(payload, *suffix) : ripemd160(payload);
    if (std::memcmp(actual.data(), decoded->data() + payload.size(), kChecksumSize) != 0) {
        return hash_mismatch(*decoded, actual);
    }
    // On a match the checksum is dropped in place, leaving only the payload bytes.
    decoded->resize(payload.size());
    return decoded;
}

// Accepts either a single or a double SHA-256 checksum. A 37-byte decoding has a 33-byte payload
// (version byte plus key), and the version byte is removed, leaving 32 bytes.
std::expected<std::vector<std::uint8_t>, InvalidCryptoData> from_wif(std::string_view text) {
    auto decoded = decode_with_checksum(text);
    if (!decoded) return decoded;
    const auto payload = std::span<const std::uint8_t>(*decoded).first(decoded->size() - kChecksumSize);
    const std::uint8_t* stored = decoded->data() + payload.size();
    auto single = sha256(payload);
    auto twice = sha256(single);
    const bool matches = std::memcmp(single.data(), stored, kChecksumSize) == 0 ||
                         std::memcmp(twice.data(), stored, kChecksumSize) == 0;
    // The digests of a secret payload are secret too (except the checksum).
    wipe_secret(single.data(), single.size());
    if (!matches) {
        // A mismatch reports the double hash as the actual checksum, even though a single hash
        // would also have been accepted.
        auto error = hash_mismatch(*decoded, twice);
        wipe_secret(twice.data(), twice.size());
        return error;
    }
    wipe_secret(twice.data(), twice.size());
    // Drop the version byte and the checksum in place; the bytes moved past the
    // new end are wiped before they leave the vector's size.
    std::vector<std::uint8_t>& bytes = *decoded;
    // The payload has at least one byte, since decoding needs 5 bytes or more, so this subtraction
    // cannot wrap.
    const std::size_t length = payload.size() - 1;
    std::memmove(bytes.data(), bytes.data() + 1, length);
    wipe_secret(bytes.data() + length, bytes.size() - length);
    bytes.resize(length);
    return decoded;
}

bool looks_like_private_key(std::string_view text) noexcept {
    // Text starting with the private-key prefix and '_' counts regardless of what follows.
    if (text.starts_with(PrivateKeyType::kPrefix) && text.substr(PrivateKeyType::kPrefix.size()).starts_with('_')) {
        return true;
    }
    // A WIF key is Base58 of 37 bytes; a mistyped one is still a secret, so any
    // letters and digits of about that length count.
    constexpr std::size_t kShortestWif = 49;
    constexpr std::size_t kLongestWif = 52;
    if (text.size() < kShortestWif || text.size() > kLongestWif) return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// ---- CryptoData --------------------------------------------------------------

template <class Marker, std::size_t N>
auto CryptoData<Marker, N>::vec_to_data(std::vector<std::uint8_t> bytes) -> std::expected<Data, InvalidCryptoData> {
    // The size must equal N exactly. For a private key (N = 32), 31 bytes give "needs to be 32 but
    // is: 31". Secret input is wiped whether or not it fits.
    const std::size_t count = bytes.size();
    // Built in place, so no stray copy of a secret is left behind.
    std::expected<Data, InvalidCryptoData> result(std::in_place);
    if (count == N) std::memcpy(result->data(), bytes.data(), N);
    if constexpr (Marker::kSecret) wipe_secret(bytes.data(), bytes.size());
    if (count != N) {
        // Replacing the value with an error discards an array that was never filled, since the
        // copy happens only when the sizes match.
        result = std::unexpected(InvalidCryptoData::InvalidDataSize{
            fmt::format("wrong size for {}, needs to be {} but is: {}", Marker::kDisplayName, N, count)});
    }
    return result;
}

namespace {

template <class T>
std::expected<T, InvalidCryptoData> from_payload(std::expected<std::vector<std::uint8_t>, InvalidCryptoData> payload,
                                                 KeyType type) {
    // The vector is moved into vec_to_data, which wipes it when it is secret. The array copy left
    // in data is wiped once the value is built.
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto data = T::vec_to_data(std::move(*payload));
    if (!data) return std::unexpected(std::move(data.error()));
    T value(type, *data);
    wipe_secret(data->data(), data->size());
    return value;
}

// The "{prefix}_K1_", "{prefix}_R1_" and "{prefix}_WA_" forms.
template <class T, class Marker>
std::expected<T, InvalidCryptoData> parse_tagged(std::string_view text) {
    // The prefix plus '_', a two-letter suffix and '_'. Every suffix tried here has two letters.
    const std::size_t tag_length = Marker::kPrefix.size() + 4;
    // Only K1 and R1 payloads are decoded; a WA tag is recognised but refused as not implemented.
    for (const KeyType type : {KeyType::K1, KeyType::R1}) {
        const std::string_view suffix = key_type_suffix(type);
        if (starts_with_tag(text, Marker::kPrefix, suffix)) {
            return from_payload<T>(string_to_key_data(text.substr(tag_length), suffix), type);
        }
    }
    if (starts_with_tag(text, Marker::kPrefix, key_type_suffix(KeyType::WebAuthn))) {
        return std::unexpected(InvalidCryptoData::NotImplemented{});
    }
    // The shown text hides a possibly secret remainder for private keys and is given whole
    // otherwise.
    return std::unexpected(InvalidCryptoData::NotCryptoData{shown_text<Marker>(text)});
}

}  // namespace

template <class Marker, std::size_t N>
auto CryptoData<Marker, N>::new_(std::string_view text) -> std::expected<CryptoData, InvalidCryptoData> {
    if constexpr (std::is_same_v<Marker, PublicKeyType>) {
        // Any public-key text starting "EOS" takes the legacy K1 path with no tag in the checksum,
        // before tagged forms are considered.
        if (text.starts_with(kLegacyPublicKeyPrefix)) {
            return from_payload<CryptoData>(
                string_to_key_data(text.substr(kLegacyPublicKeyPrefix.size()), std::nullopt), KeyType::K1);
        }
    } else if constexpr (std::is_same_v<Marker, PrivateKeyType>) {
        // For private keys, any text without '_' is read as WIF and always yields K1.
        if (text.find('_') == std::string_view::npos) return from_payload<CryptoData>(from_wif(text), KeyType::K1);
    }
    return parse_tagged<CryptoData, Marker>(text);
}

template <class Marker, std::size_t N>
std::expected<std::string, InvalidCryptoData> CryptoData<Marker, N>::to_string() const {
    // WebAuthn keys cannot be written as text. Every other type becomes prefix, '_', suffix, '_'
    // and the checksummed Base58 data.
    if (key_type == KeyType::WebAuthn) return std::unexpected(InvalidCryptoData::UnsupportedKeyType{key_type});
    const std::string key_data = key_data_to_string(data, key_type_suffix(key_type));
    std::string text;
    text.reserve(Marker::kPrefix.size() + 1 + key_data.size());
    text.append(Marker::kPrefix).append(1, '_').append(key_data);
    return text;
}

template <class Marker, std::size_t N>
std::string CryptoData<Marker, N>::debug() const {
    const std::string type(key_type_debug(key_type));
    if constexpr (Marker::kSecret) {
        // Secret key bytes are never put into debug output; only the key type is shown.
        return fmt::format("{} {{ key_type: {}, .. }}", Marker::kTypeName, type);
    } else {
        return debug_record(Marker::kTypeName, {{"key_type", type}, {"data", fmt::format("[{}]", fmt::join(data, ", "))}});
    }
}

template <class Marker, std::size_t N>
void CryptoData<Marker, N>::to_bin(Bytes& out) const {
    // The binary form is one key-type byte followed by exactly N data bytes, with no length
    // prefix.
    out.push_back(static_cast<std::uint8_t>(key_type));
    out.append(data);
}

template <class Marker, std::size_t N>
auto CryptoData<Marker, N>::from_bin(ByteStream& in) -> std::expected<CryptoData, SerializeError> {
    auto type = in.read_byte();
    if (!type) return std::unexpected(std::move(type.error()));
    // Type bytes above WebAuthn's value are refused before any data is read.
    if (*type > static_cast<std::uint8_t>(KeyType::WebAuthn)) {
        return std::unexpected(
            SerializeError::InvalidCryptoData{Box<InvalidCryptoData>(InvalidCryptoData(InvalidCryptoData::KeyTypeIndex{*type}))});
    }
    // Secret bytes are read through the secret-reading path; other data uses the plain read. Both
    // read exactly N bytes.
    auto bytes = Marker::kSecret ? in.read_secret_bytes(N) : in.read_bytes(N);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    CryptoData value;
    value.key_type = static_cast<KeyType>(*type);
    std::memcpy(value.data.data(), bytes->data(), N);
    return value;
}

template <class Marker, std::size_t N>
auto CryptoData<Marker, N>::eosio_dev() -> std::expected<CryptoData, InvalidCryptoData>
    requires std::is_same_v<Marker, PrivateKeyType>
{
    // Parses the development key text set by the build, so any form new_ accepts for private keys
    // works.
    return eosio_dev_from(eosio_dev_setting());
}

template <class Marker, std::size_t N>
auto CryptoData<Marker, N>::eosio_dev_from(std::string_view setting) -> std::expected<CryptoData, InvalidCryptoData>
    requires std::is_same_v<Marker, PrivateKeyType>
{
    return new_(setting);
}

template <class Marker, std::size_t N>
std::string_view CryptoData<Marker, N>::eosio_dev_setting() noexcept
    requires std::is_same_v<Marker, PrivateKeyType>
{
    return YELV_EOSIO_DEV_KEY;
}

template <class Marker, std::size_t N>
std::expected<Signature, SigningError> CryptoData<Marker, N>::sign_digest(const Digest32& digest) const
    requires std::is_same_v<Marker, PrivateKeyType>
{
    // Only K1 keys can sign. The check comes before any use of the key bytes.
    if (key_type != KeyType::K1) return std::unexpected(SigningError::UnsupportedKeyType{key_type});
    // Checks the secret with the static context first, so a zero or out-of-range key is refused
    // before the signing context is created.
    if (secp256k1_ec_seckey_verify(secp256k1_context_static, data.data()) != 1) {
        return std::unexpected(SigningError::InvalidSecretKey{});
    }
    const secp256k1_context* context = signing_context();

    secp256k1_ecdsa_recoverable_signature signature;
    std::array<std::uint8_t, 64> rs{};
    int recovery_id = -1;
    // The extra nonce data of a retry: a little-endian attempt counter in the
    // first 8 bytes, so each retry gets a new, still deterministic nonce.
    std::array<std::uint8_t, 32> extra{};
    std::uint64_t attempt = 0;
    // RFC 6979 makes the nonce deterministic. The first attempt passes no extra data, and the loop
    // ends only at a canonical signature or a library failure.
    for (;;) {
        if (secp256k1_ecdsa_sign_recoverable(context, &signature, digest.data(), data.data(),
                                             secp256k1_nonce_function_rfc6979,
                                             attempt == 0 ? nullptr : extra.data()) != 1) {
            return std::unexpected(SigningError::LibraryFailure{"secp256k1_ecdsa_sign_recoverable"});
        }
        // The recovery id must be in 0..3 to fit the single header byte written below.
        if (secp256k1_ecdsa_recoverable_signature_serialize_compact(secp256k1_context_static, rs.data(), &recovery_id,
                                                                    &signature) != 1 ||
            recovery_id < 0 || recovery_id > 3) {
            return std::unexpected(SigningError::LibraryFailure{"secp256k1_ecdsa_recoverable_signature_serialize_compact"});
        }
        if (is_canonical(rs)) break;
        ++attempt;
        // Attempt 1 sets extra[0] to 1 and leaves the other bytes zero; attempt 256 sets extra[1]
        // to 1 instead.
        for (std::size_t i = 0; i < 8; ++i) extra[i] = static_cast<std::uint8_t>(attempt >> (8 * i));
    }

    Signature result;
    result.key_type = KeyType::K1;
    // The signature is 65 bytes: a header byte, then r and s. A recovery id of 1 is stored as 32.
    result.data[0] = static_cast<std::uint8_t>(recovery_id + 31);
    std::memcpy(result.data.data() + 1, rs.data(), rs.size());
    return result;
}

// The member templates are defined only in this file, so these three instantiations (33-, 32- and
// 65-byte data) are the only ones other files can link against.
template class CryptoData<PublicKeyType, 33>;
template class CryptoData<PrivateKeyType, 32>;
template class CryptoData<SignatureType, 65>;

}  // namespace yelv
