/*
 * Tests the key and signature types: their prefixed text forms, their binary form, and
 * deterministic K1 signing. The text tests round-trip K1 and R1 keys and signatures, read legacy
 * public keys and WIF private keys as K1, and check the exact message and debug form of each parse
 * failure. Secp256k1 wraps libsecp256k1 as an independent reference. The Signing fixture's
 * SetUpTestSuite uses it once to sort digests of "0", "1", ... into those whose first RFC 6979
 * signature is canonical and those that need retries. The signing tests then compare sign_digest
 * against the reference attempt with the matching counter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "hash.hpp"
#include "types/crypto.hpp"

using yelv::Digest32;
using yelv::InvalidCryptoData;
using yelv::KeyType;
using yelv::PrivateKey;
using yelv::PublicKey;
using yelv::Signature;

namespace {

// The same development key pair in its several text forms and as hex, where kDevPublicHex is the
// compressed public key and kDevSecretHex is the secret; the tests cross-check these against each
// other.
constexpr const char* kDevWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
constexpr const char* kDevPrivate = "PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V";
constexpr const char* kDevLegacy = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV";
constexpr const char* kDevPublic = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63";
constexpr const char* kDevPublicHex = "02c0ded2bc1f1305fb0faac5e6c03ee3a1924234985427b6167ca569d13df435cf";
constexpr const char* kDevSecretHex = "d268e8c3535fe66566de5df8d244a916acd4b91cf17cbda4e8ebbf00c323aa4a";

// A successful parse returns "<parsed>", so an unexpected success shows as a readable mismatch
// against the expected message.
template <class T>
std::string error_text(std::string_view text) {
    auto parsed = T::new_(text);
    if (parsed) return "<parsed>";
    return yelv::full_error_message(parsed.error());
}

// The key is built from raw hex without any text parsing, so secrets that signing must reject
// (zero, the curve order, all ones) can be put into a key; the hex must decode to exactly the
// key's size.
PrivateKey key_from_hex(KeyType type, std::string_view hex) {
    PrivateKey key;
    key.key_type = type;
    EXPECT_TRUE(yelv::decode_hex_exact(hex, key.data).has_value());
    return key;
}

// The digest is SHA-256 over the raw bytes of the text.
Digest32 digest_of(std::string_view text) {
    return yelv::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// rs is r (bytes 0..31) followed by s (bytes 32..63). Each half must have its top bit clear, and
// may start with a zero byte only when the next byte's top bit is set. For example, r starting 00
// 7f fails and r starting 00 80 passes. The span needs at least 34 bytes.
bool canonical(std::span<const std::uint8_t> rs) {
    return (rs[0] & 0x80) == 0 && !(rs[0] == 0 && (rs[1] & 0x80) == 0) && (rs[32] & 0x80) == 0 &&
           !(rs[32] == 0 && (rs[33] & 0x80) == 0);
}

// libsecp256k1 called directly, as a reference for the signing loop.
class Secp256k1 {
public:
    // One context lives as long as the object; copying is deleted so that the context is destroyed
    // exactly once.
    Secp256k1() : context_(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {}
    ~Secp256k1() { secp256k1_context_destroy(context_); }
    Secp256k1(const Secp256k1&) = delete;
    Secp256k1& operator=(const Secp256k1&) = delete;

    // The plain RFC 6979 signature (no extra nonce data), r and s.
    std::array<std::uint8_t, 64> plain(const PrivateKey& key, const Digest32& digest) const {
        // Passing no nonce function and no data gives the library's default RFC 6979 signature.
        secp256k1_ecdsa_signature signature;
        EXPECT_EQ(secp256k1_ecdsa_sign(context_, &signature, digest.data(), key.data.data(), nullptr, nullptr), 1);
        std::array<std::uint8_t, 64> rs{};
        EXPECT_EQ(secp256k1_ecdsa_signature_serialize_compact(context_, rs.data(), &signature), 1);
        return rs;
    }

    // Recovery id + 31, r and s of the attempt with this counter (0: no extra data).
    std::array<std::uint8_t, 65> attempt(const PrivateKey& key, const Digest32& digest, std::uint64_t counter) const {
        // The counter goes into the first 8 bytes of a 32-byte block, least significant byte
        // first, with the rest left zero; counter 1 makes extra[0] = 1. Counter 0 passes no data,
        // so attempt 0 matches plain.
        std::array<std::uint8_t, 32> extra{};
        for (int i = 0; i < 8; ++i) extra[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
        secp256k1_ecdsa_recoverable_signature signature;
        EXPECT_EQ(secp256k1_ecdsa_sign_recoverable(context_, &signature, digest.data(), key.data.data(),
                                                   secp256k1_nonce_function_rfc6979,
                                                   counter == 0 ? nullptr : extra.data()),
                  1);
        std::array<std::uint8_t, 65> out{};
        int recovery_id = -1;
        EXPECT_EQ(secp256k1_ecdsa_recoverable_signature_serialize_compact(context_, out.data() + 1, &recovery_id,
                                                                          &signature),
                  1);
        // The header byte is the recovery id (0..3) plus 31, giving the range 31..34 that recover
        // and the signing test expect.
        out[0] = static_cast<std::uint8_t>(recovery_id + 31);
        return out;
    }

    // The number of the first canonical attempt.
    std::uint64_t first_canonical(const PrivateKey& key, const Digest32& digest) const {
        // The loop has no bound; it ends at the first counter whose r and s pass canonical.
        std::uint64_t counter = 0;
        while (true) {
            const auto signature = attempt(key, digest, counter);
            if (canonical(std::span(signature).subspan(1))) return counter;
            ++counter;
        }
    }

    // The compressed public key recovered from a signature made by sign_digest.
    std::string recover(const Signature& signature, const Digest32& digest) const {
        // The header is checked first so that subtracting 31 always gives a recovery id from 0 to
        // 3.
        if (signature.data[0] < 31 || signature.data[0] > 34) return "<bad header byte>";
        secp256k1_ecdsa_recoverable_signature parsed;
        if (secp256k1_ecdsa_recoverable_signature_parse_compact(context_, &parsed, signature.data.data() + 1,
                                                                signature.data[0] - 31) != 1) {
            return "<unparsable>";
        }
        secp256k1_pubkey key;
        if (secp256k1_ecdsa_recover(context_, &key, &parsed, digest.data()) != 1) return "<unrecoverable>";
        return compressed(key);
    }

    std::string public_key_of(const PrivateKey& key) const {
        secp256k1_pubkey pub;
        EXPECT_EQ(secp256k1_ec_pubkey_create(context_, &pub, key.data.data()), 1);
        return compressed(pub);
    }

private:
    // The key is serialized as 33 compressed bytes and returned as lowercase hex, the same form as
    // kDevPublicHex.
    std::string compressed(const secp256k1_pubkey& key) const {
        std::array<std::uint8_t, 33> out{};
        std::size_t length = out.size();
        EXPECT_EQ(secp256k1_ec_pubkey_serialize(context_, out.data(), &length, &key, SECP256K1_EC_COMPRESSED), 1);
        return yelv::to_hex(out);
    }
    secp256k1_context* context_;
};

// value() stops the test with an exception if the configured development key cannot be parsed.
PrivateKey dev_key() {
    return PrivateKey::eosio_dev().value();
}

}  // namespace

// ---- text forms ------------------------------------------------------------

TEST(CryptoText, EveryK1AndR1TextRoundTrips) {
    // The R1 texts are made by re-encoding the K1 bytes with the "R1" suffix, because the checksum
    // depends on the key type: a K1 body under a PUB_R1_ prefix fails its checksum.
    const PrivateKey dev = dev_key();
    const std::string r1_private = "PVT_" + yelv::key_data_to_string(dev.data, "R1");
    const std::string r1_public = "PUB_" + yelv::key_data_to_string(PublicKey::new_(kDevPublic)->data, "R1");
    const std::string k1_signature = dev.sign_digest(digest_of("round trip"))->to_string().value();
    const std::string r1_signature =
        "SIG_" + yelv::key_data_to_string(Signature::new_(k1_signature)->data, "R1");

    const struct {
        std::string text;
        KeyType type;
    } publics[] = {{kDevPublic, KeyType::K1},
                   {"PUB_R1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5Bpuyty", KeyType::R1},
                   {r1_public, KeyType::R1}};
    // Each public text must decode to the same 33 bytes and print back exactly as it was given.
    for (const auto& c : publics) {
        auto key = PublicKey::new_(c.text);
        ASSERT_TRUE(key.has_value()) << c.text << ": " << yelv::full_error_message(key.error());
        EXPECT_EQ(key->key_type, c.type);
        EXPECT_EQ(yelv::to_hex(key->data), kDevPublicHex);
        EXPECT_EQ(key->to_string().value(), c.text);
    }
    for (const auto& [text, type] : {std::pair{std::string(kDevPrivate), KeyType::K1}, {r1_private, KeyType::R1}}) {
        auto key = PrivateKey::new_(text);
        ASSERT_TRUE(key.has_value()) << yelv::full_error_message(key.error());
        EXPECT_EQ(key->key_type, type);
        EXPECT_EQ(yelv::to_hex(key->data), kDevSecretHex);
        EXPECT_EQ(key->to_string().value(), text);
    }
    for (const auto& [text, type] : {std::pair{k1_signature, KeyType::K1}, {r1_signature, KeyType::R1}}) {
        auto signature = Signature::new_(text);
        ASSERT_TRUE(signature.has_value()) << yelv::full_error_message(signature.error());
        EXPECT_EQ(signature->key_type, type);
        EXPECT_EQ(signature->to_string().value(), text);
    }
    EXPECT_TRUE(k1_signature.starts_with("SIG_K1_"));
    EXPECT_TRUE(r1_signature.starts_with("SIG_R1_"));
}

// A legacy public key equals its PUB_K1_ counterpart and always prints in that form.
TEST(CryptoText, LegacyPublicKeyPrintsInK1Form) {
    auto legacy = PublicKey::new_(kDevLegacy);
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->key_type, KeyType::K1);
    EXPECT_EQ(*legacy, PublicKey::new_(kDevPublic).value());
    EXPECT_EQ(legacy->to_string().value(), kDevPublic);
}

// All three WIF variants decode to the same secret and print as PVT_K1_, never in WIF form.
TEST(CryptoText, WifFormsAreReadAsK1) {
    const struct {
        const char* text;
        const char* what;
    } cases[] = {
        {kDevWif, "double SHA-256 checksum"},
        {"5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79xoCjBn", "single SHA-256 checksum"},
        {"5MMh2d3yUkmcqMVSs5f7Cm3BU7vSbaHKrFuXENLsXYPVebj6umC", "version byte 0x81"},
    };
    for (const auto& c : cases) {
        auto key = PrivateKey::new_(c.text);
        ASSERT_TRUE(key.has_value()) << c.what << ": " << yelv::full_error_message(key.error());
        EXPECT_EQ(key->key_type, KeyType::K1);
        EXPECT_EQ(yelv::to_hex(key->data), kDevSecretHex) << c.what;
        EXPECT_EQ(key->to_string().value(), kDevPrivate) << c.what;
    }
}

// The development key comes from a build-time macro; the public-key cross-check runs only when
// that macro holds the default WIF text.
TEST(CryptoText, DevelopmentKeyComesFromTheSetting) {
    EXPECT_EQ(PrivateKey::eosio_dev_setting(), YELV_EOSIO_DEV_KEY);
    auto dev = PrivateKey::eosio_dev();
    ASSERT_TRUE(dev.has_value()) << yelv::full_error_message(dev.error());
    EXPECT_EQ(dev->key_type, KeyType::K1);
    EXPECT_EQ(*dev, PrivateKey::new_(YELV_EOSIO_DEV_KEY).value());
    if (std::string_view(YELV_EOSIO_DEV_KEY) == kDevWif) {
        // The well-known development key belongs to the well-known public key.
        EXPECT_EQ(Secp256k1().public_key_of(*dev), yelv::to_hex(PublicKey::new_(kDevLegacy)->data));
    }
}

// eosio_dev_from passes the parse error through unchanged, whether it is a checksum mismatch or an
// unknown form.
TEST(CryptoText, InvalidDevelopmentKeySettingGivesTheParseError) {
    // A WIF-looking text whose checksum is wrong, and a text of no known form.
    auto bad = PrivateKey::eosio_dev_from("5Jl4UaBe9QxHi3PlDm4SaSi6KzCp2PbUq7HxCmZm9ZqZpFqEjPf");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(yelv::full_error_message(bad.error()), "Hashes don't match: actual: 77e7b479 - expected: bb222ff0");
    auto empty = PrivateKey::eosio_dev_from("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().is<InvalidCryptoData::NotCryptoData>());
}

TEST(CryptoText, EachFailureGivesItsMessage) {
    // 2000 base58 characters decode to more bytes than the decoder's buffer can hold.
    const std::string long_text = "PUB_K1_" + std::string(2000, 'z');
    const struct {
        std::string (*parse)(std::string_view);
        std::string text;
        std::string message;
    } cases[] = {
        // Base58 decoding; positions count from the first character after the prefix.
        {error_text<PublicKey>, "PUB_K1_0abc",
         "error while decoding base58 data: provided string contained invalid character '0' at byte 0"},
        {error_text<PublicKey>, "EOS6MRyl",
         "error while decoding base58 data: provided string contained invalid character 'l' at byte 4"},
        {error_text<PrivateKey>, "5KQw\xc3\xa9",
         "error while decoding base58 data: provided string contained non-ascii character starting at byte 4"},
        {error_text<PublicKey>, long_text,
         "error while decoding base58 data: buffer provided to decode base58 encoded string into was too small"},
        // Too short to hold a checksum.
        {error_text<PublicKey>, "PUB_K1_",
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"},
        {error_text<PublicKey>, "EOS",
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"},
        {error_text<PrivateKey>, "",
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 0"},
        {error_text<Signature>, "SIG_K1_1111",
         "not crypto data: Invalid length for decoded base58 crypto data, needs to be at least 5, is 4"},
        // Checksums, each shown as 8 lowercase hexadecimal digits.
        {error_text<PublicKey>, "PUB_K1_6MRyAjQq8vd7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63",
         "Hashes don't match: actual: d85a87c2 - expected: 3e288de4"},
        {error_text<PublicKey>, "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CW",
         "Hashes don't match: actual: eb05f9d2 - expected: eb05f9d3"},
        {error_text<PrivateKey>, "5KXscOnvgI5AuHwvvW30KMFDP7RktkRM2ppFdZerEdT48ftpJW8",
         "Hashes don't match: actual: 8be0fc02 - expected: aa08644a"},
        {error_text<PublicKey>, "PUB_R1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63",
         "Hashes don't match: actual: 3f4cc4f6 - expected: 3e288de4"},
        // Sizes.
        {error_text<PublicKey>, "PUB_K1_12D2adLM3UKy4Z4giRbReR6gjWwZFGiV",
         "wrong size for public key, needs to be 33 but is: 20"},
        {error_text<PrivateKey>, "L4Fy4pmP8LWaXdVrlhFBeoC3lYGT4ThU2aItwQijAGxeXCkCxXpv",
         "wrong size for private key, needs to be 32 but is: 33"},
        {error_text<PrivateKey>, "FXjQL6s", "wrong size for private key, needs to be 32 but is: 0"},
        {error_text<Signature>, "SIG_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63",
         "wrong size for signature, needs to be 65 but is: 33"},
        // No known form; prefixes are case-sensitive.
        {error_text<PublicKey>, "PUB_K2_abc", "not crypto data: PUB_K2_abc"},
        {error_text<PublicKey>, "pub_k1_abc", "not crypto data: pub_k1_abc"},
        {error_text<PublicKey>, "", "not crypto data: "},
        {error_text<PublicKey>, "PUB_K1", "not crypto data: PUB_K1"},
        {error_text<Signature>, kDevLegacy, std::string("not crypto data: ") + kDevLegacy},
        {error_text<Signature>, kDevPublic, std::string("not crypto data: ") + kDevPublic},
        // A private-key text is never read as WIF once it holds a "_".
        {error_text<PrivateKey>, "PVT_K2_", "not crypto data: PVT_K2_"},
        // WebAuthn texts.
        {error_text<PublicKey>, "PUB_WA_abc", "not implemented"},
        {error_text<PrivateKey>, "PVT_WA_abc", "not implemented"},
        {error_text<Signature>, "SIG_WA_", "not implemented"},
    };
    // The parser is a function pointer, so one table can cover PublicKey, PrivateKey and
    // Signature.
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.text), c.message) << c.text;
}

TEST(CryptoText, UnrecognisedPrivateKeyTextIsNotEchoed) {
    // A mistyped prefix in front of a real key: the error keeps only the prefix.
    const std::string body = std::string(kDevPrivate).substr(7);
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"PVT_k1_" + body, "not crypto data: PVT_k1_..."},
        {kDevPublic, "not crypto data: PUB_K1_..."},
        {"_" + body, "not crypto data: _..."},
        {body + "_", "not crypto data: ..."},
    };
    // Besides the short message, the debug form must not contain the first ten characters of the
    // key body either.
    for (const auto& c : cases) {
        auto key = PrivateKey::new_(c.text);
        ASSERT_FALSE(key.has_value()) << c.text;
        EXPECT_EQ(yelv::full_error_message(key.error()), c.message);
        EXPECT_EQ(key.error().debug().find(body.substr(0, 10)), std::string::npos);
    }
}

TEST(CryptoText, ErrorDebugForms) {
    // Each InvalidCryptoData variant has its own debug shape; a checksum mismatch shows both
    // checksums as hex strings.
    EXPECT_EQ(PublicKey::new_("PUB_K1_0").error().debug(),
              "Base58Error { source: InvalidCharacter { character: '0', index: 0 } }");
    EXPECT_EQ(PublicKey::new_("PUB_K2_").error().debug(), "NotCryptoData { message: \"PUB_K2_\" }");
    EXPECT_EQ(PublicKey::new_("PUB_WA_").error().debug(), "NotImplemented");
    EXPECT_EQ(PublicKey::new_("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CW").error().debug(),
              "InvalidHash { hash: \"eb05f9d2\", expected: \"eb05f9d3\" }");
    EXPECT_EQ(InvalidCryptoData(InvalidCryptoData::InvalidSignature{"x"}).message(), "invalid signature: x");
    EXPECT_EQ(InvalidCryptoData(InvalidCryptoData::InvalidPublicKey{"x"}).message(), "invalid public key: x");
}

// WebAuthn values can be built and read from binary, but printing any of them as text fails as not
// implemented.
TEST(CryptoText, WebAuthnValuesHaveNoTextForm) {
    const PublicKey key(KeyType::WebAuthn, PublicKey::new_(kDevPublic)->data);
    auto text = key.to_string();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "not implemented: unsupported key type: WebAuthn");
    EXPECT_FALSE(Signature(KeyType::WebAuthn, {}).to_string().has_value());
    EXPECT_FALSE(PrivateKey(KeyType::WebAuthn, {}).to_string().has_value());
}

// The private key's debug form names only its type, while a public key prints its bytes in
// decimal: 02 c0 de d2 ... cf appears as 2, 192, 222, 210, ..., 207.
TEST(CryptoText, DebugFormNeverShowsPrivateKeyBytes) {
    const PrivateKey dev = dev_key();
    EXPECT_EQ(dev.debug(), "PrivateKey { key_type: K1, .. }");
    auto pub = PublicKey::new_(kDevPublic).value();
    EXPECT_TRUE(pub.debug().starts_with("PublicKey { key_type: K1, data: [2, 192, 222, 210, "));
    EXPECT_TRUE(pub.debug().ends_with(", 207] }"));
}

// ---- binary form -----------------------------------------------------------

TEST(CryptoBinary, KeyTypeByteThenData) {
    // The binary form is one key-type byte (00 for K1) followed by the raw data, and reading
    // consumes all of it.
    const PublicKey key = PublicKey::new_(kDevPublic).value();
    yelv::Bytes out;
    key.to_bin(out);
    EXPECT_EQ(out.to_hex(), std::string("00") + kDevPublicHex);
    yelv::ByteStream in(out.view());
    EXPECT_EQ(PublicKey::from_bin(in).value(), key);
    EXPECT_TRUE(in.at_end());

    // Key type 2 (WebAuthn) is read, though it has no text form.
    const auto webauthn = yelv::Bytes::from_hex(std::string("02") + kDevPublicHex).value();
    yelv::ByteStream wa(webauthn.view());
    EXPECT_EQ(PublicKey::from_bin(wa)->key_type, KeyType::WebAuthn);

    yelv::Bytes private_out;
    dev_key().to_bin(private_out);
    // 33 bytes is one type byte plus the 32-byte secret.
    EXPECT_EQ(private_out.size(), 33u);
    yelv::ByteStream private_in(private_out.view());
    EXPECT_EQ(PrivateKey::from_bin(private_in).value(), dev_key());
}

TEST(CryptoBinary, ReadErrors) {
    // Type byte 03 matches no key type.
    const auto bad_type = yelv::Bytes::from_hex(std::string("03") + kDevPublicHex).value();
    yelv::ByteStream in(bad_type.view());
    auto key = PublicKey::from_bin(in);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(yelv::full_error_message(key.error()), "invalid crypto data: invalid key type index: 3");
    EXPECT_EQ(key.error().debug(), "InvalidCryptoData { source: KeyTypeIndex { index: 3 } }");
    EXPECT_EQ(in.position(), 1u);  // the key-type byte was consumed, the data not

    // "00" is read as the type byte, after which 65 signature bytes are needed but only 1 remains.
    const auto short_signature = yelv::Bytes::from_hex("0001").value();
    yelv::ByteStream short_in(short_signature.view());
    auto signature = Signature::from_bin(short_in);
    ASSERT_FALSE(signature.has_value());
    EXPECT_EQ(yelv::full_error_message(signature.error()),
              "stream error: stream ended, tried to read 65 byte(s) but only 1 available");

    // On an empty stream even the type byte cannot be read.
    yelv::ByteStream empty(std::span<const std::uint8_t>{});
    EXPECT_EQ(yelv::full_error_message(PrivateKey::from_bin(empty).error()),
              "stream error: stream ended, tried to read 1 byte(s) but only 0 available");
}

// ---- signing ---------------------------------------------------------------

class Signing : public ::testing::Test {
protected:
    // Runs once before any test in the suite. It keeps hashing "0", "1", ... until both buckets
    // hold three digests, which relies on both kinds of digest turning up among the first few
    // inputs.
    static void SetUpTestSuite() {
        // Digests whose first RFC 6979 signature is canonical, and ones that need retries.
        const Secp256k1 reference;
        const PrivateKey key = dev_key();
        for (int i = 0; first_try_.size() < 3 || retried_.size() < 3; ++i) {
            const Digest32 digest = digest_of(std::to_string(i));
            auto& bucket = reference.first_canonical(key, digest) == 0 ? first_try_ : retried_;
            if (bucket.size() < 3) bucket.push_back(digest);
        }
    }
    // These are static so that every test in the suite sees the digests chosen once in
    // SetUpTestSuite.
    static inline std::vector<Digest32> first_try_;
    static inline std::vector<Digest32> retried_;
    const Secp256k1 reference_;
};

// The all-zero and all-0xff digests are added as edge inputs. Each signature must have a header in
// 31..34, be canonical, repeat exactly when signed again, and recover to the development public
// key.
TEST_F(Signing, IsDeterministicCanonicalAndRecoverable) {
    const PrivateKey key = dev_key();
    std::vector<Digest32> digests = first_try_;
    digests.insert(digests.end(), retried_.begin(), retried_.end());
    digests.push_back(Digest32{});
    Digest32 all_ff;
    all_ff.fill(0xff);
    digests.push_back(all_ff);
    for (const auto& digest : digests) {
        auto signature = key.sign_digest(digest);
        ASSERT_TRUE(signature.has_value()) << signature.error().message();
        EXPECT_EQ(signature->key_type, KeyType::K1);
        EXPECT_GE(signature->data[0], 31);
        EXPECT_LE(signature->data[0], 34);
        EXPECT_TRUE(canonical(std::span(signature->data).subspan(1)));
        EXPECT_EQ(key.sign_digest(digest).value(), *signature);
        EXPECT_EQ(reference_.recover(*signature, digest), kDevPublicHex);
        EXPECT_TRUE(signature->to_string()->starts_with("SIG_K1_"));
    }
}

// For these digests the first attempt is already canonical, so the r and s match the plain
// signature, and the whole 65 bytes match attempt 0.
TEST_F(Signing, FirstCanonicalAttemptEqualsPlainRfc6979Signature) {
    const PrivateKey key = dev_key();
    for (const auto& digest : first_try_) {
        const Signature signature = key.sign_digest(digest).value();
        const auto plain = reference_.plain(key, digest);
        EXPECT_EQ(std::memcmp(signature.data.data() + 1, plain.data(), plain.size()), 0);
        EXPECT_EQ(signature.data, reference_.attempt(key, digest, 0));
    }
}

// For these digests sign_digest must land on exactly the counter the reference found, not on an
// earlier or later one.
TEST_F(Signing, RetriesUseTheCounterBlockUntilCanonical) {
    const PrivateKey key = dev_key();
    for (const auto& digest : retried_) {
        const std::uint64_t counter = reference_.first_canonical(key, digest);
        ASSERT_GT(counter, 0u);
        const Signature signature = key.sign_digest(digest).value();
        EXPECT_EQ(signature.data, reference_.attempt(key, digest, counter));
        EXPECT_NE(signature.data, reference_.attempt(key, digest, 0));
    }
}

TEST_F(Signing, KeysThatCannotSign) {
    // This is the secp256k1 group order n. A secret equal to 0, to n, or above n cannot sign, and
    // neither can any non-K1 key.
    const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    const struct {
        KeyType type;
        std::string hex;
        const char* message;
    } cases[] = {
        {KeyType::R1, kDevSecretHex,
         "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types"},
        {KeyType::WebAuthn, kDevSecretHex,
         "not implemented: can only call `PrivateKey::sign_digest()` on K1 key types"},
        {KeyType::K1, std::string(64, '0'), "32 bytes, within curve order"},
        {KeyType::K1, std::string(64, 'f'), "32 bytes, within curve order"},
        {KeyType::K1, order, "32 bytes, within curve order"},
    };
    for (const auto& c : cases) {
        auto signature = key_from_hex(c.type, c.hex).sign_digest(first_try_.front());
        ASSERT_FALSE(signature.has_value()) << c.hex;
        EXPECT_EQ(signature.error().message(), c.message);
    }
    // The largest valid secret, one below the order, signs.
    std::string below = order;
    // The order ends in ...4141, so changing its last digit to 0 gives n - 1.
    below.back() = '0';
    EXPECT_TRUE(key_from_hex(KeyType::K1, below).sign_digest(first_try_.front()).has_value());
    // An R1 key read from text fails the same way.
    const PrivateKey r1 = PrivateKey::new_("PVT_" + yelv::key_data_to_string(dev_key().data, "R1")).value();
    EXPECT_EQ(r1.sign_digest(first_try_.front()).error().debug(), "UnsupportedKeyType { key_type: R1 }");
}

TEST_F(Signing, ConcurrentCallersGetTheSameSignature) {
    const PrivateKey key = dev_key();
    const Signature expected = key.sign_digest(retried_.front()).value();
    std::vector<std::optional<Signature>> results(8);
    {
        // The jthreads join when this block ends, so every result is written before the loop below
        // reads it. Each thread writes only its own optional and shares the key read-only.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&] { result = key.sign_digest(retried_.front()).value(); });
        }
    }
    for (const auto& result : results) EXPECT_EQ(result, expected);
}
