#pragma once
// Public keys, private keys and signatures: a key type and a fixed number of
// bytes, with their text forms ("PUB_K1_...", "PVT_R1_...", "SIG_K1_..."), the
// older text forms still read (legacy "EOS..." public keys, WIF private keys),
// their binary form, and the signing of a digest with a K1 private key.
//
// The bytes of a private key are a secret: no error message, debug form or
// diagnostics event of the library carries them, and buffers that held them are
// wiped when released.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "abiserializable.hpp"
#include "base58.hpp"
#include "bytestream.hpp"
#include "error.hpp"
#include "hash.hpp"

namespace yelv {

enum class KeyType : std::uint8_t { K1 = 0, R1 = 1, WebAuthn = 2 };

// "K1", "R1", "WebAuthn".
[[nodiscard]] std::string_view key_type_debug(KeyType type) noexcept;

class InvalidCryptoData final : public Error {
public:
    struct KeyTypeIndex {
        std::uint8_t index;
    };
    struct NotCryptoData {
        std::string message;
    };
    struct InvalidDataSize {
        std::string message;
    };
    struct InvalidHash {
        std::string hash;
        std::string expected;
    };
    // Declared for signature and public-key validity; nothing produces them yet.
    struct InvalidSignature {
        std::string message;
    };
    struct InvalidPublicKey {
        std::string message;
    };
    struct Base58Error {
        yelv::Base58Error source;
    };
    // WebAuthn texts ("PUB_WA_", "PVT_WA_", "SIG_WA_") are not read.
    struct NotImplemented {};
    // A value of this key type has no text form.
    struct UnsupportedKeyType {
        KeyType key_type;
    };
    YELV_ERROR_KINDS(InvalidCryptoData, KeyTypeIndex, NotCryptoData, InvalidDataSize, InvalidHash, InvalidSignature,
                     InvalidPublicKey, Base58Error, NotImplemented, UnsupportedKeyType)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// Why a private key could not sign a digest.
class SigningError final : public Error {
public:
    // Only K1 keys sign.
    struct UnsupportedKeyType {
        KeyType key_type;
    };
    // The key is zero or not below the order of secp256k1.
    struct InvalidSecretKey {};
    // libsecp256k1 reported a failure it does not report for a valid key.
    struct LibraryFailure {
        std::string operation;
    };
    YELV_ERROR_KINDS(SigningError, UnsupportedKeyType, InvalidSecretKey, LibraryFailure)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// The markers that tell the three kinds of crypto data apart.
struct PublicKeyType {
    static constexpr std::string_view kPrefix = "PUB";
    static constexpr std::string_view kDisplayName = "public key";
    static constexpr std::string_view kTypeName = "PublicKey";
    static constexpr bool kSecret = false;
};
struct PrivateKeyType {
    static constexpr std::string_view kPrefix = "PVT";
    static constexpr std::string_view kDisplayName = "private key";
    static constexpr std::string_view kTypeName = "PrivateKey";
    static constexpr bool kSecret = true;
};
struct SignatureType {
    static constexpr std::string_view kPrefix = "SIG";
    static constexpr std::string_view kDisplayName = "signature";
    static constexpr std::string_view kTypeName = "Signature";
    static constexpr bool kSecret = false;
};

template <class Marker, std::size_t N>
class CryptoData;

using PublicKey = CryptoData<PublicKeyType, 33>;
using PrivateKey = CryptoData<PrivateKeyType, 32>;
using Signature = CryptoData<SignatureType, 65>;

// A 32-byte digest to sign.
using Digest32 = std::array<std::uint8_t, 32>;

// The text after a prefix and its "_": the suffix, "_", then Base58 of the data
// followed by its 4-byte checksum (RIPEMD-160 over the data and the suffix).
[[nodiscard]] std::string key_data_to_string(std::span<const std::uint8_t> data, std::string_view suffix);
// Decodes Base58 text and checks its 4-byte RIPEMD-160 checksum, computed over
// the payload and the suffix, or over the payload alone when there is no
// suffix; returns the payload, of any length.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, InvalidCryptoData> string_to_key_data(
    std::string_view text, std::optional<std::string_view> suffix);
// Decodes a wallet-import-format text (single or double SHA-256 checksum);
// returns the payload without its version byte.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, InvalidCryptoData> from_wif(std::string_view text);

// Whether text has the shape of a private key's text, valid or not: "PVT_..."
// or a WIF text (49 to 52 letters and digits). Diagnostics hide such text.
[[nodiscard]] bool looks_like_private_key(std::string_view text) noexcept;

template <class Marker, std::size_t N>
class CryptoData {
public:
    using Data = std::array<std::uint8_t, N>;
    static constexpr std::size_t kSize = N;

    KeyType key_type = KeyType::K1;
    Data data{};

    CryptoData() = default;
    CryptoData(KeyType type, const Data& bytes) noexcept : key_type(type), data(bytes) {}
    CryptoData(const CryptoData&) = default;
    CryptoData(CryptoData&&) noexcept = default;
    CryptoData& operator=(const CryptoData&) = default;
    CryptoData& operator=(CryptoData&&) noexcept = default;
    ~CryptoData()
        requires(!Marker::kSecret)
    = default;
    ~CryptoData()
        requires(Marker::kSecret)
    {
        wipe_secret(data.data(), data.size());
    }

    // Parses the text form (and, for public and private keys, the older forms).
    [[nodiscard]] static std::expected<CryptoData, InvalidCryptoData> new_(std::string_view text);
    // The N bytes, or InvalidDataSize; the bytes are consumed either way.
    [[nodiscard]] static std::expected<Data, InvalidCryptoData> vec_to_data(std::vector<std::uint8_t> bytes);

    // "PUB_K1_...", "PVT_R1_...", "SIG_K1_..."; fails for WebAuthn values.
    [[nodiscard]] std::expected<std::string, InvalidCryptoData> to_string() const;
    // The structural form; a private key's bytes are left out.
    [[nodiscard]] std::string debug() const;

    // The key-type byte, then the N data bytes.
    void to_bin(Bytes& out) const;
    // A key-type byte above 2 fails after that byte was read.
    [[nodiscard]] static std::expected<CryptoData, SerializeError> from_bin(ByteStream& in);

    bool operator==(const CryptoData&) const noexcept = default;

    // ---- private keys only ----

    // The built-in development key, parsed from the build-time setting.
    [[nodiscard]] static std::expected<CryptoData, InvalidCryptoData> eosio_dev()
        requires std::is_same_v<Marker, PrivateKeyType>;
    // What eosio_dev() does with the setting's text, for any text.
    [[nodiscard]] static std::expected<CryptoData, InvalidCryptoData> eosio_dev_from(std::string_view setting)
        requires std::is_same_v<Marker, PrivateKeyType>;
    // The build-time setting's text.
    [[nodiscard]] static std::string_view eosio_dev_setting() noexcept
        requires std::is_same_v<Marker, PrivateKeyType>;

    // A canonical, recoverable secp256k1 signature of the digest (RFC 6979
    // nonces, deterministic): the recovery id plus 31, then r and s.
    [[nodiscard]] std::expected<Signature, SigningError> sign_digest(const Digest32& digest) const
        requires std::is_same_v<Marker, PrivateKeyType>;
};

extern template class CryptoData<PublicKeyType, 33>;
extern template class CryptoData<PrivateKeyType, 32>;
extern template class CryptoData<SignatureType, 65>;

}  // namespace yelv
