#include "types/antelopevalue.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "diag.hpp"

namespace yelv {

namespace {

constexpr std::string_view kTarget = "yelv::types::antelopevalue";

constexpr std::array<std::string_view, kAntelopeTypeCount> kVariantNames = {
    "Bool",      "Int8",      "Int16",       "Int32",          "Int64",       "Int128",      "Uint8",
    "Uint16",    "Uint32",    "Uint64",      "Uint128",        "VarInt32",    "VarUint32",   "Float32",
    "Float64",   "Float128",  "Bytes",       "String",         "TimePoint",   "TimePointSec",
    "BlockTimestamp",         "Checksum160", "Checksum256",    "Checksum512", "PublicKey",   "PrivateKey",
    "Signature", "Name",      "SymbolCode",  "Symbol",         "Asset",       "ExtendedAsset",
};

// Room for n more bytes, growing geometrically so that a long run of small
// appends stays linear (an exact reserve would reallocate on every call).
void reserve_more(Bytes& out, std::size_t n) {
    auto& vec = out.vec();
    if (vec.capacity() - vec.size() >= n) return;
    vec.reserve(std::max(vec.size() + n, 2 * vec.capacity()));
}

template <std::size_t Width, class U>
void append_le(Bytes& out, U bits) {
    std::array<std::uint8_t, Width> bytes{};
    for (std::size_t i = 0; i < Width; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    reserve_more(out, Width);
    out.append(bytes);
}

template <std::size_t Width, class U>
std::expected<U, SerializeError> read_le(ByteStream& in) {
    auto bytes = in.read_bytes(Width);
    if (!bytes) return std::unexpected(bytes.error());
    U bits = 0;
    for (std::size_t i = Width; i-- > 0;) bits = static_cast<U>((bits << 8) | (*bytes)[i]);
    return bits;
}

// Reads an integer of type T as its little-endian bytes.
template <class T>
std::expected<AntelopeValue, SerializeError> read_int(ByteStream& in) {
    using Bits = std::conditional_t<(sizeof(T) > 8), uint128, std::uint64_t>;
    auto bits = read_le<sizeof(T), Bits>(in);
    if (!bits) return std::unexpected(std::move(bits.error()));
    return AntelopeValue(static_cast<T>(*bits));
}

// Reads a value through its own from_bin, boxing it where the alternative is boxed.
template <AntelopeType Type, class T>
std::expected<AntelopeValue, SerializeError> read_with(ByteStream& in) {
    auto value = T::from_bin(in);
    if (!value) return std::unexpected(std::move(value.error()));
    return AntelopeValue::make<Type>(std::move(*value));
}

std::expected<AntelopeValue, SerializeError> read_value(AntelopeType type, ByteStream& in) {
    using T = AntelopeType;
    switch (type) {
        case T::Bool: {
            auto byte = in.read_byte();
            if (!byte) return std::unexpected(std::move(byte.error()));
            if (*byte > 1) return std::unexpected(SerializeError::InvalidBool{});
            return AntelopeValue(*byte == 1);
        }
        case T::Int8: return read_int<std::int8_t>(in);
        case T::Int16: return read_int<std::int16_t>(in);
        case T::Int32: return read_int<std::int32_t>(in);
        case T::Int64: return read_int<std::int64_t>(in);
        case T::Int128: return read_int<int128>(in);
        case T::Uint8: return read_int<std::uint8_t>(in);
        case T::Uint16: return read_int<std::uint16_t>(in);
        case T::Uint32: return read_int<std::uint32_t>(in);
        case T::Uint64: return read_int<std::uint64_t>(in);
        case T::Uint128: return read_int<uint128>(in);
        case T::VarInt32: return read_with<T::VarInt32, VarInt32>(in);
        case T::VarUint32: return read_with<T::VarUint32, VarUint32>(in);
        case T::Float32: {
            auto bits = read_le<4, std::uint32_t>(in);
            if (!bits) return std::unexpected(std::move(bits.error()));
            return AntelopeValue(std::bit_cast<float>(*bits));
        }
        case T::Float64: {
            auto bits = read_le<8, std::uint64_t>(in);
            if (!bits) return std::unexpected(std::move(bits.error()));
            return AntelopeValue(std::bit_cast<double>(*bits));
        }
        case T::Float128: return read_with<T::Float128, Float128>(in);
        case T::Bytes: {
            auto view = read_bytes_view(in);
            if (!view) return std::unexpected(std::move(view.error()));
            return AntelopeValue(Bytes(*view));
        }
        case T::String: {
            auto text = read_string(in);
            if (!text) return std::unexpected(std::move(text.error()));
            return AntelopeValue(std::move(*text));
        }
        case T::TimePoint: return read_with<T::TimePoint, TimePoint>(in);
        case T::TimePointSec: return read_with<T::TimePointSec, TimePointSec>(in);
        case T::BlockTimestamp: return read_with<T::BlockTimestamp, BlockTimestamp>(in);
        case T::Checksum160: return read_with<T::Checksum160, Checksum160>(in);
        case T::Checksum256: return read_with<T::Checksum256, Checksum256>(in);
        case T::Checksum512: return read_with<T::Checksum512, Checksum512>(in);
        case T::PublicKey: return read_with<T::PublicKey, PublicKey>(in);
        case T::PrivateKey: return read_with<T::PrivateKey, PrivateKey>(in);
        case T::Signature: return read_with<T::Signature, Signature>(in);
        case T::Name: return read_with<T::Name, Name>(in);
        case T::SymbolCode: return read_with<T::SymbolCode, SymbolCode>(in);
        case T::Symbol: return read_with<T::Symbol, Symbol>(in);
        case T::Asset: return read_with<T::Asset, Asset>(in);
        case T::ExtendedAsset: return read_with<T::ExtendedAsset, ExtendedAsset>(in);
    }
    // Only a value cast from outside the enumeration gets here.
    return std::unexpected(SerializeError::InvalidData{"unknown built-in type"});
}

// Bytes written by a fixed-width payload that packs through its own to_bin.
template <class P>
constexpr std::size_t fixed_width() {
    if constexpr (std::is_same_v<P, TimePointSec> || std::is_same_v<P, BlockTimestamp>) return 4;
    else if constexpr (std::is_same_v<P, Float128> || std::is_same_v<P, Asset>) return 16;
    else return 8;  // TimePoint, Name, SymbolCode, Symbol
}

// Bytes written for a boxed payload: the key-type byte and data of a key or
// signature, the bytes of a checksum, or an extended asset's three fields.
template <class T>
constexpr std::size_t boxed_width() {
    if constexpr (std::is_same_v<T, ExtendedAsset>) return 24;
    else if constexpr (requires(const T& key) { key.key_type; }) return 1 + T::kSize;
    else return T::kSize;
}

template <class T>
struct IsIndirect : std::false_type {};
template <class T>
struct IsIndirect<Indirect<T>> : std::true_type {};

}  // namespace

std::string_view antelope_type_debug(AntelopeType type) noexcept {
    return kVariantNames[static_cast<std::size_t>(type)];
}

std::string VariantNotFound::message() const { return "Matching variant not found"; }

std::string VariantNotFound::debug() const { return "VariantNotFound"; }

std::expected<AntelopeType, VariantNotFound> antelope_type_try_from(abi::TypeName name) noexcept {
    const auto found = std::find(kAntelopeTypeNames.begin(), kAntelopeTypeNames.end(), name.text());
    if (found == kAntelopeTypeNames.end()) return std::unexpected(VariantNotFound{});
    return static_cast<AntelopeType>(found - kAntelopeTypeNames.begin());
}

void VarInt32::to_bin(Bytes& out) const {
    // Zigzag: 0, -1, 1, -2, ... become 0, 1, 2, 3, ...
    const auto bits = static_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint32_t>(value >> 31);
    out.write_var_u32((bits << 1) ^ sign);
}

std::expected<VarInt32, SerializeError> VarInt32::from_bin(ByteStream& in) {
    auto zigzag = in.read_var_u32();
    if (!zigzag) return std::unexpected(std::move(zigzag.error()));
    const std::uint32_t bits = (*zigzag >> 1) ^ (0u - (*zigzag & 1u));
    return VarInt32{static_cast<std::int32_t>(bits)};
}

void AntelopeValue::to_bin(Bytes& out) const {
    std::visit(
        [&out]<class P>(const P& payload) {
            if constexpr (std::is_same_v<P, bool>) {
                reserve_more(out, 1);
                out.push_back(payload ? 1 : 0);
            } else if constexpr (is_int_like<P>) {
                using Bits = std::conditional_t<(sizeof(P) > 8), uint128, std::uint64_t>;
                append_le<sizeof(P)>(out, static_cast<Bits>(payload));
            } else if constexpr (std::is_same_v<P, float>) {
                append_le<4>(out, std::bit_cast<std::uint32_t>(payload));
            } else if constexpr (std::is_same_v<P, double>) {
                append_le<8>(out, std::bit_cast<std::uint64_t>(payload));
            } else if constexpr (std::is_same_v<P, VarInt32> || std::is_same_v<P, VarUint32>) {
                reserve_more(out, 5);
                payload.to_bin(out);
            } else if constexpr (std::is_same_v<P, Bytes>) {
                reserve_more(out, 5 + payload.size());
                write_bytes(payload.view(), out);
            } else if constexpr (std::is_same_v<P, std::string>) {
                reserve_more(out, 5 + payload.size());
                write_string(payload, out);
            } else if constexpr (IsIndirect<P>::value) {
                reserve_more(out, boxed_width<std::remove_cvref_t<decltype(*payload)>>());
                payload->to_bin(out);
            } else {
                reserve_more(out, fixed_width<P>());
                payload.to_bin(out);
            }
        },
        value_);
}

std::expected<AntelopeValue, SerializeError> AntelopeValue::from_bin(AntelopeType type, ByteStream& in) {
    const diag::Span span(diag::Level::Info, kTarget, "from_bin", [type] {
        return std::vector<diag::Field>{{"typename", std::string(antelope_type_debug(type))}};
    });
    return read_value(type, in);
}

}  // namespace yelv
