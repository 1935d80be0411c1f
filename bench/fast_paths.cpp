// The value types' fast paths, each beside the computation it replaced (kept
// here as a plain reference), so that one run shows both:
//   assets and symbols parsed and printed without fmt round trips;
//   key texts decoded and encoded with Base58 in limbs and reused digest contexts;
//   the ABI's hashers keyed from one random key drawn once per process;
//   names parsed without rendering them.
// Names end in "/library" (the code as it is) or "/reference" (as it was).
// fast_paths_ratios.py runs the repetitions interleaved and prints the ratios
// of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "builtin_text.hpp"
#include "abi/abi.hpp"
#include "abi/keyedhash.hpp"
#include "base58.hpp"
#include "hash.hpp"
#include "types/asset.hpp"
#include "types/crypto.hpp"
#include "types/name.hpp"

namespace {

// The legacy key text; the key and Base58 benchmarks use it with its first three characters cut
// off by substr(3).
constexpr std::string_view kLegacyKey = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV";
// KeyText_reference checks that the reference rendering gives back exactly this text before it
// times anything.
constexpr std::string_view kK1Key = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63";

// ---- the computations as they were ------------------------------------------------

namespace reference {

// The byte sequences that trim strips from either end; trim tries them in this order and takes the
// first that matches.
constexpr std::array<std::string_view, 25> kWhitespace = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
};

// Each step scans the whole table with starts_with or ends_with and removes the first match,
// looping until none matches, so the cost grows with the table size times the length of the run
// stripped.
std::string_view trim(std::string_view text) {
    const auto leading = [](std::string_view t) -> std::size_t {
        for (const auto space : kWhitespace) {
            if (t.starts_with(space)) return space.size();
        }
        return 0;
    };
    const auto trailing = [](std::string_view t) -> std::size_t {
        for (const auto space : kWhitespace) {
            if (t.ends_with(space)) return space.size();
        }
        return 0;
    };
    while (const std::size_t n = leading(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing(text)) text.remove_suffix(n);
    return text;
}

// Symbol::new_ with the table-walking trim.
std::uint64_t symbol(std::string_view text) {
    text = trim(text);
    // Precision is the text before the first comma, code the text after it; "4,EOS" gives
    // precision 4 and code "EOS".
    const std::size_t comma = text.find(',');
    const auto precision = yelv::parse_int<std::uint8_t>(text.substr(0, comma));
    const auto code = yelv::SymbolCode::new_(text.substr(comma + 1));
    // Any parse failure, or a precision above 18, aborts the process rather than returning an
    // error.
    if (!precision || !code || *precision > 18) std::abort();
    // The code goes into the upper bits and the precision into the low 8 bits.
    return (code->value() << 8) | *precision;
}

// Asset::from_str as it was: the symbol text made with fmt, then parsed again.
std::pair<std::int64_t, std::uint64_t> asset(std::string_view text) {
    text = trim(text);
    // Amount and symbol are split at the first space: "1.0000 EOS" gives "1.0000" and "EOS".
    const std::size_t space = text.find(' ');
    const std::string_view amount_text = text.substr(0, space);
    const std::string_view symbol_text = trim(text.substr(space + 1));
    const std::size_t dot = amount_text.find('.');
    // Counts the digits after the dot: "1.0000" has size 6 and the dot at 1, so 6 - 1 - 1 = 4
    // decimals.
    const std::size_t decimals = dot == std::string_view::npos ? 0 : amount_text.size() - dot - 1;
    // The symbol text "4,EOS" is made with fmt and then parsed again by symbol(): the round trip
    // this benchmark times.
    const std::uint64_t value = symbol(fmt::format("{},{}", decimals, symbol_text));
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals; ++i) scale *= 10;
    const auto whole = yelv::parse_int<std::int64_t>(amount_text.substr(0, dot));
    const auto fraction = yelv::parse_int<std::int64_t>(amount_text.substr(dot + 1));
    // For "1.0000": whole 1 times scale 10000, plus fraction 0, gives 10000.
    return {*whole * scale + *fraction, value};
}

std::string asset_text(const yelv::Asset& asset) {
    // Unsigned arithmetic: 0 minus the cast amount is the magnitude even for the most negative
    // int64; kAsset's -123456789 gives 123456789.
    const std::uint64_t magnitude = asset.amount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(asset.amount)
                                                     : static_cast<std::uint64_t>(asset.amount);
    const auto scale = static_cast<std::uint64_t>(asset.symbol.precision());
    const std::string_view sign = asset.amount < 0 ? "-" : "";
    const std::string code = asset.symbol.code().to_string();
    if (asset.symbol.decimals() == 0) return fmt::format("{}{} {}", sign, magnitude, code);
    // {:0{}} pads the remainder with zeros to decimals() digits; with a scale of 10000, kAsset
    // prints "-12345.6789 EOS".
    return fmt::format("{}{}.{:0{}} {}", sign, magnitude / scale, magnitude % scale, int{asset.symbol.decimals()},
                       code);
}

// Name::new_ as it was: render the value, trim the dots, compare.
std::uint64_t name(std::string_view text) {
    // A character's index here is its 5-bit code: '.' is 0, '1' to '5' are 1 to 5, 'a' to 'z' are
    // 6 to 31.
    constexpr std::string_view alphabet = ".12345abcdefghijklmnopqrstuvwxyz";
    // Any character outside those ranges maps to 0, the code of '.', so it renders as a dot and
    // the comparison below aborts.
    const auto code = [](char c) -> std::uint64_t {
        if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a') + 6;
        if (c >= '1' && c <= '5') return static_cast<std::uint64_t>(c - '1') + 1;
        return 0;
    };
    std::uint64_t value = 0;
    // Each of the first 12 characters takes 5 bits from the top: character i goes at a shift of 59
    // - 5i, so character 11 sits at bits 4 to 8 and the low 4 bits are left free.
    for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 12); ++i) value |= code(text[i]) << (59 - 5 * i);
    // A 13th character keeps only its low 4 bits, so only codes up to 15 survive there.
    if (text.size() == 13) value |= code(text[12]) & 0x0f;
    std::array<char, 13> chars{};
    std::uint64_t v = value;
    // Renders backwards: the 4-bit last character first, then 12 characters of 5 bits each, from
    // the low end up.
    chars[12] = alphabet[v & 0x0f];
    v >>= 4;
    for (int i = 11; i >= 0; --i, v >>= 5) chars[static_cast<std::size_t>(i)] = alphabet[v & 0x1f];
    std::size_t length = 13;
    while (length > 0 && chars[length - 1] == '.') --length;
    // Dots were trimmed from the end, so "eosio.token" comes back equal; a text with a trailing
    // dot, a bad character or more than 13 characters never equals the rendering and aborts.
    if (std::string_view(chars.data(), length) != text) std::abort();
    return value;
}

// The Base58 alphabet: a character's position is its digit value.
constexpr std::string_view kAlphabet58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Base58, one byte or one character at a time.
std::vector<std::uint8_t> base58_decode(std::string_view text) {
    // The number is kept as little-endian bytes: each character multiplies it by 58 and adds its
    // digit, carrying from byte to byte and appending new high bytes, so the work grows with the
    // square of the length.
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (const char c : text) {
        std::uint32_t value = static_cast<std::uint32_t>(kAlphabet58.find(c));
        for (auto& byte : out) {
            value += static_cast<std::uint32_t>(byte) * 58;
            byte = static_cast<std::uint8_t>(value & 0xff);
            value >>= 8;
        }
        for (; value > 0; value >>= 8) out.push_back(static_cast<std::uint8_t>(value & 0xff));
    }
    // Each leading '1' stands for a zero byte; these are pushed before the reversal, so they end
    // up in front.
    for (std::size_t i = 0; i < text.size() && text[i] == '1'; ++i) out.push_back(0);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string base58_encode(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> digits;
    // One byte needs at most about 1.37 Base58 digits, so 138/100 per byte is enough and the
    // vector does not regrow.
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (const std::uint8_t byte : bytes) {
        // The same scheme with the bases swapped: little-endian base-58 digits, each byte
        // multiplying them by 256 and adding itself.
        std::uint32_t carry = byte;
        for (auto& digit : digits) {
            carry += static_cast<std::uint32_t>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        for (; carry > 0; carry /= 58) digits.push_back(static_cast<std::uint8_t>(carry % 58));
    }
    std::string text;
    // Each leading zero byte becomes a '1', matching the decoder.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] == 0; ++i) text += '1';
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += kAlphabet58[*it];
    return text;
}

// A digest through a context made and freed for the call.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> a, std::string_view b = {}) {
    // A new context is made for every call: init, update with a, update with b (empty by default),
    // final; any failing step aborts.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // N must equal the digest's length, 20 for RIPEMD-160 and 32 for SHA-256; the length written
    // is not checked.
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_DigestInit_ex(context, md, nullptr) != 1 || EVP_DigestUpdate(context, a.data(), a.size()) != 1 ||
        EVP_DigestUpdate(context, b.data(), b.size()) != 1 || EVP_DigestFinal_ex(context, out.data(), &length) != 1) {
        std::abort();
    }
    EVP_MD_CTX_free(context);
    return out;
}

const EVP_MD* ripemd160_md() {
    // Fetched on the first call and then reused, so only the per-call context is timed.
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    return md;
}

const EVP_MD* sha256_md() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

std::array<std::uint8_t, 33> legacy_key(std::string_view text) {
    // After the three-character prefix, the last 4 decoded bytes are the checksum; the other bytes
    // must be 33, and the first 4 bytes of their RIPEMD-160 must equal the checksum, else the
    // process aborts.
    const auto decoded = base58_decode(text.substr(3));
    const auto payload = std::span(decoded).first(decoded.size() - 4);
    const auto checksum = digest<20>(ripemd160_md(), payload);
    if (payload.size() != 33 || std::memcmp(checksum.data(), decoded.data() + 33, 4) != 0) std::abort();
    std::array<std::uint8_t, 33> key{};
    std::memcpy(key.data(), payload.data(), 33);
    return key;
}

std::string key_text(const yelv::PublicKey& key) {
    // The K1 checksum is the RIPEMD-160 of the key bytes followed by the text "K1"; its first 4
    // bytes go after the key before Base58.
    const auto checksum = digest<20>(ripemd160_md(), key.data, "K1");
    std::vector<std::uint8_t> payload(key.data.begin(), key.data.end());
    payload.insert(payload.end(), checksum.begin(), checksum.begin() + 4);
    // Two nested fmt calls build "PUB_K1_" and the Base58 text.
    return fmt::format("{}_{}", "PUB", fmt::format("{}_{}", "K1", base58_encode(payload)));
}

// What each KeyedHash cost: a random source opened and read for its key.
std::uint64_t draw_key() {
    // A new random_device on every call; four 32-bit draws make two 64-bit halves, which are XORed
    // into one key.
    std::random_device source;
    const std::uint64_t k0 = (static_cast<std::uint64_t>(source()) << 32) | source();
    const std::uint64_t k1 = (static_cast<std::uint64_t>(source()) << 32) | source();
    return k0 ^ k1;
}

}  // namespace reference

// The value, hidden from the optimizer: no call may be folded at compile time.
template <class T>
T opaque(T value) {
    // Passing the copy through DoNotOptimize stops the compiler from treating the argument as a
    // known constant.
    benchmark::DoNotOptimize(value);
    return value;
}

template <class T, class E>
T must(std::expected<T, E> result) {
    // Aborts on any error; used only for setup values that must parse.
    if (!result) std::abort();
    return std::move(*result);
}

// ---- asset and symbol ---------------------------------------------------------------

void AssetParse_library(benchmark::State& state) {
    // Both sides parse the same literal, and opaque keeps either from being folded at compile
    // time.
    for (auto _ : state) benchmark::DoNotOptimize(yelv::Asset::from_str(opaque<std::string_view>("1.0000 EOS")));
}
void AssetParse_reference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::asset(opaque<std::string_view>("1.0000 EOS")));
}

// A negative amount, so the text benchmarks go through the sign and the decimals branch.
const yelv::Asset kAsset{-123456789, must(yelv::Symbol::new_("4,EOS"))};

void AssetText_library(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kAsset.to_string());
}
void AssetText_reference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::asset_text(kAsset));
}

void SymbolText_library(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kAsset.symbol.to_string());
}
void SymbolText_reference(benchmark::State& state) {
    for (auto _ : state) {
        // The reference for a symbol's text: its decimals and its code's text joined by fmt.
        benchmark::DoNotOptimize(fmt::format("{},{}", kAsset.symbol.decimals(), kAsset.symbol.code().to_string()));
    }
}

// ---- names --------------------------------------------------------------------------

void NameParse_library(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(yelv::Name::new_(opaque<std::string_view>("eosio.token")));
}
void NameParse_reference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::name(opaque<std::string_view>("eosio.token")));
}

// ---- key texts ----------------------------------------------------------------------

void LegacyKeyParse_library(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(yelv::PublicKey::new_(opaque(kLegacyKey)));
}
void LegacyKeyParse_reference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::legacy_key(opaque(kLegacyKey)));
}

void KeyText_library(benchmark::State& state) {
    // The key is parsed once outside the loop, so only rendering is timed.
    const auto key = must(yelv::PublicKey::new_(kK1Key));
    for (auto _ : state) benchmark::DoNotOptimize(key.to_string());
}
void KeyText_reference(benchmark::State& state) {
    const auto key = must(yelv::PublicKey::new_(kK1Key));
    // Both sides must render the same text, or the comparison would be between different work.
    if (reference::key_text(key) != kK1Key) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(reference::key_text(key));
}

void Base58Decode_library(benchmark::State& state) {
    const std::string_view text = kLegacyKey.substr(3);
    for (auto _ : state) benchmark::DoNotOptimize(yelv::base58_decode(opaque(text), 256));
}
void Base58Decode_reference(benchmark::State& state) {
    const std::string_view text = kLegacyKey.substr(3);
    for (auto _ : state) benchmark::DoNotOptimize(reference::base58_decode(opaque(text)));
}

void Base58Encode_library(benchmark::State& state) {
    // Both encoders get the same bytes, made by the reference decoder.
    const auto bytes = reference::base58_decode(kLegacyKey.substr(3));
    for (auto _ : state) benchmark::DoNotOptimize(yelv::base58_encode(bytes));
}
void Base58Encode_reference(benchmark::State& state) {
    const auto bytes = reference::base58_decode(kLegacyKey.substr(3));
    for (auto _ : state) benchmark::DoNotOptimize(reference::base58_encode(bytes));
}

// A transfer transaction's size in bytes, with the chain id in front.
const std::vector<std::uint8_t> kSigningBytes(32 + 140 + 32, 0x5a);

void Sha256_library(benchmark::State& state) {
    // Both sides hash the same 204 bytes; the reference makes and frees an EVP context on each
    // call.
    for (auto _ : state) benchmark::DoNotOptimize(yelv::sha256(kSigningBytes));
}
void Sha256_reference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::digest<32>(reference::sha256_md(), kSigningBytes));
}

// ---- the ABI's hashers --------------------------------------------------------------

// The six maps of an ABI each make a hasher.
void SixHashers_library(benchmark::State& state) {
    for (auto _ : state) {
        // Six hashers per iteration, so one iteration matches one ABI's six maps and the six draws
        // of the reference.
        for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(yelv::abi::KeyedHash());
    }
}
void SixHashers_reference(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(reference::draw_key());
    }
}

// Building the eosio.token ABI; the reference adds the six keys drawn as before.
void TokenABI_library(benchmark::State& state) {
    const std::string text = yelv::bench::load_builtin_abi_text("eosio.token.json");
    for (auto _ : state) benchmark::DoNotOptimize(yelv::abi::ABI::from_str(text));
}
void TokenABI_reference(benchmark::State& state) {
    const std::string text = yelv::bench::load_builtin_abi_text("eosio.token.json");
    for (auto _ : state) {
        benchmark::DoNotOptimize(yelv::abi::ABI::from_str(text));
        // The same build plus six key draws, so the gap between the two results is the cost of the
        // draws.
        for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(reference::draw_key());
    }
}

}  // namespace

// Registers NAME_library and NAME_reference under "NAME/library" and "NAME/reference"; the second
// statement has no semicolon of its own and takes the one written after PAIR(...).
#define PAIR(NAME)                                              \
    BENCHMARK(NAME##_library)->Name(#NAME "/library");          \
    BENCHMARK(NAME##_reference)->Name(#NAME "/reference")

PAIR(AssetParse);
PAIR(AssetText);
PAIR(SymbolText);
PAIR(NameParse);
PAIR(LegacyKeyParse);
PAIR(KeyText);
PAIR(Base58Decode);
PAIR(Base58Encode);
PAIR(Sha256);
PAIR(SixHashers);
PAIR(TokenABI);

BENCHMARK_MAIN();
