/*
 * Moves values of the built-in AntelopeType kinds between three forms. The binary form is read by
 * from_bin through read_value and written by to_bin, which visits the stored payload. JSON is
 * produced by to_variant and read by from_variant through value_from_variant; plain text is read
 * by from_str through value_from_str. The two readers call each other: most string-typed JSON goes
 * to from_str, and an extended asset given as text is parsed as JSON and sent to from_variant.
 * Small helpers wrap each typed parser's error into the matching InvalidValue alternative, and
 * every public entry opens a diag::Span whose fields hide private-key text.
 */
#include "types/antelopevalue.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "diag.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"

namespace yelv {

namespace {

// Target under which the diag spans of this file are recorded.
constexpr std::string_view kTarget = "yelv::types::antelopevalue";

// antelope_type_debug indexes this by the numeric AntelopeType value, so the names must follow the
// order of the enumeration.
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
    // Enough spare capacity already; the vector is left as it is.
    if (vec.capacity() - vec.size() >= n) return;
    // With size 10, capacity 16 and n 10, this reserves max(20, 32) = 32, doubling rather than
    // growing to exactly 20.
    vec.reserve(std::max(vec.size() + n, 2 * vec.capacity()));
}

template <std::size_t Width, class U>
void append_reserved_le(Bytes& out, U bits) {
    // Reserves first so that append_le writes its Width bytes into room already made.
    reserve_more(out, Width);
    append_le<Width>(out, bits);
}

// A value read by one of the typed readers, as an AntelopeValue.
template <class T>
std::expected<AntelopeValue, SerializeError> read_plain(std::expected<T, SerializeError>&& read) {
    // The reader's error is passed on as it is; on success the AntelopeValue constructor for T
    // picks the alternative.
    if (!read) return std::unexpected(std::move(read.error()));
    return AntelopeValue(*read);
}

// Reads a value through its own from_bin, boxing it where the alternative is boxed.
template <AntelopeType Type, class T>
std::expected<AntelopeValue, SerializeError> read_with(ByteStream& in) {
    // make<Type> names the alternative explicitly, so a payload whose alternative is boxed is
    // placed in its box instead of being matched by type.
    auto value = T::from_bin(in);
    if (!value) return std::unexpected(std::move(value.error()));
    return AntelopeValue::make<Type>(std::move(*value));
}

std::expected<AntelopeValue, SerializeError> read_value(AntelopeType type, ByteStream& in) {
    using T = AntelopeType;
    switch (type) {
        // Bool and the fixed-size integers use the typed readers, and read_plain forwards their
        // errors.
        case T::Bool: return read_plain(read_bool(in));
        case T::Int8: return read_plain(read_int<std::int8_t>(in));
        case T::Int16: return read_plain(read_int<std::int16_t>(in));
        case T::Int32: return read_plain(read_int<std::int32_t>(in));
        case T::Int64: return read_plain(read_int<std::int64_t>(in));
        case T::Int128: return read_plain(read_int<int128>(in));
        case T::Uint8: return read_plain(read_int<std::uint8_t>(in));
        case T::Uint16: return read_plain(read_int<std::uint16_t>(in));
        case T::Uint32: return read_plain(read_int<std::uint32_t>(in));
        case T::Uint64: return read_plain(read_int<std::uint64_t>(in));
        case T::Uint128: return read_plain(read_int<uint128>(in));
        case T::VarInt32: return read_with<T::VarInt32, VarInt32>(in);
        case T::VarUint32: return read_with<T::VarUint32, VarUint32>(in);
        case T::Float32: {
            // The four little-endian bytes are reinterpreted bit for bit, so NaN payloads and the
            // sign of zero survive the read.
            auto bits = in.read_le<4, std::uint32_t>();
            if (!bits) return std::unexpected(std::move(bits.error()));
            return AntelopeValue(std::bit_cast<float>(*bits));
        }
        case T::Float64: {
            auto bits = in.read_le<8, std::uint64_t>();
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

// A length-prefixed sequence, with room made for all of it once its length is
// known to have a 32-bit form.
std::expected<void, SerializeError> write_sized(std::span<const std::uint8_t> bytes, Bytes& out) {
    // The length is checked before reserving, so an oversized input fails before any room is made
    // for it.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(length_too_large(bytes.size()));
    }
    // The 5 extra bytes give room for the length prefix written ahead of the data.
    reserve_more(out, 5 + bytes.size());
    return write_bytes(bytes, out);
}

// Bytes written by a fixed-width payload that packs through its own to_bin.
template <class P>
constexpr std::size_t fixed_width() {
    // Used only to size the reservation made before the payload's own to_bin writes.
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

// ---- JSON and text -------------------------------------------------------------

constexpr std::string_view kNoEntry = "no entry found for key";

std::unexpected<InvalidValue> incompatible(AntelopeType type, const json::Value& v) {
    // The message names the type and prints the JSON value that did not fit it.
    return std::unexpected(InvalidValue(InvalidValue::IncompatibleVariantTypes{std::string(antelope_type_name(type)), v}));
}

std::unexpected<InvalidValue> invalid_data(const Error& refusal) {
    // Only the refusal's message text is kept, not the error object.
    return std::unexpected(InvalidValue(InvalidValue::InvalidData{refusal.message()}));
}

// Wraps a conversion's number in the alternative of the type.
template <AntelopeType Type, class T>
std::expected<AntelopeValue, InvalidValue> number(std::expected<T, ConversionError>&& result) {
    // The Type parameter fixes the alternative. VarInt32 and Int32 both come from an int32_t
    // conversion, and make<T::VarInt32> stores the result as VarInt32, not as a plain int32_t.
    if (!result) return std::unexpected(InvalidValue::Conversion{std::move(result.error())});
    return AntelopeValue::make<Type>(*result);
}

// The refusal of a number (no native support) is a message of its own, not a
// failed conversion.
std::expected<AntelopeValue, InvalidValue> float128_from_variant(const json::Value& v) {
    auto value = Float128::from_variant(v);
    if (value) return AntelopeValue(*value);
    // Only the not-implemented refusal becomes InvalidData with its message; any other failure
    // stays a Conversion error.
    if (value.error().is<ConversionError::NotImplemented>()) return invalid_data(value.error());
    return std::unexpected(InvalidValue::Conversion{std::move(value.error())});
}

template <AntelopeType Type, class T, class E>
std::expected<AntelopeValue, InvalidValue> parsed(std::expected<T, E>&& result) {
    if (result) return AntelopeValue::make<Type>(std::move(*result));
    // The error type picks the InvalidValue alternative at compile time; the static_assert below
    // stops any other error type from compiling.
    if constexpr (std::is_same_v<E, HexError>) {
        return std::unexpected(InvalidValue::FromHex{std::move(result.error())});
    } else if constexpr (std::is_same_v<E, TimeError>) {
        return std::unexpected(InvalidValue::DateTimeParse{std::move(result.error())});
    } else if constexpr (std::is_same_v<E, InvalidCryptoData>) {
        return std::unexpected(InvalidValue::CryptoData{std::move(result.error())});
    } else if constexpr (std::is_same_v<E, InvalidName>) {
        return std::unexpected(InvalidValue::Name{std::move(result.error())});
    } else {
        static_assert(std::is_same_v<E, InvalidSymbol>);
        return std::unexpected(InvalidValue::Symbol{std::move(result.error())});
    }
}

template <AntelopeType Type, class T>
std::expected<AntelopeValue, InvalidValue> parse_float_text(std::string_view repr) {
    auto value = parse_float<T>(repr);
    // The failing text is kept with the parse error inside ConversionError::Float.
    if (!value) return std::unexpected(InvalidValue::Conversion{ConversionError::Float{std::string(repr), value.error()}});
    return AntelopeValue::make<Type>(*value);
}

std::expected<Asset, InvalidValue> asset_from_str(std::string_view repr) {
    auto asset = Asset::from_str(repr);
    if (asset) return *asset;
    // The rejected text is stored beside the asset parser's error.
    return std::unexpected(InvalidValue(InvalidValue::Asset{std::string(repr), asset.error()}));
}

// {"quantity": asset text, "contract": name text}; members found by key, others ignored.
std::expected<AntelopeValue, InvalidValue> extended_asset_from_variant(const json::Value& v) {
    const json::Object* object = v.as_object();
    // Anything but a JSON object is incompatible with an extended asset.
    if (object == nullptr) return incompatible(AntelopeType::ExtendedAsset, v);
    const json::Value* quantity_value = object->find("quantity");
    if (quantity_value == nullptr) return std::unexpected(InvalidValue::InvalidData{std::string(kNoEntry)});
    // The quantity is turned into text by variant_to_str and then read by the asset text parser.
    auto quantity_text = convert::variant_to_str(*quantity_value);
    if (!quantity_text) return std::unexpected(InvalidValue::Conversion{std::move(quantity_text.error())});
    auto quantity = asset_from_str(*quantity_text);
    if (!quantity) return std::unexpected(std::move(quantity.error()));
    const json::Value* contract_value = object->find("contract");
    if (contract_value == nullptr) return std::unexpected(InvalidValue::InvalidData{std::string(kNoEntry)});
    const std::string* contract_text = contract_value->as_string();
    // A contract that is not a JSON string reports the whole value as incompatible, not just the
    // member.
    if (contract_text == nullptr) return incompatible(AntelopeType::ExtendedAsset, v);
    auto contract = yelv::Name::new_(*contract_text);
    if (!contract) return std::unexpected(InvalidValue::Name{std::move(contract.error())});
    return AntelopeValue(ExtendedAsset{*quantity, *contract});
}

std::expected<AntelopeValue, InvalidValue> value_from_str(AntelopeType type, std::string_view repr) {
    using T = AntelopeType;
    switch (type) {
        case T::Bool:
            // Only the exact lower-case words are accepted; "True" or "1" give a Bool error.
            if (repr == "true") return AntelopeValue(true);
            if (repr == "false") return AntelopeValue(false);
            return std::unexpected(InvalidValue::Bool{ParseBoolError{}});
        case T::Int8: return number<T::Int8>(convert::str_to_int<std::int8_t>(repr));
        case T::Int16: return number<T::Int16>(convert::str_to_int<std::int16_t>(repr));
        case T::Int32: return number<T::Int32>(convert::str_to_int<std::int32_t>(repr));
        case T::Int64: return number<T::Int64>(convert::str_to_int<std::int64_t>(repr));
        case T::Int128: return number<T::Int128>(convert::str_to_int<int128>(repr));
        case T::Uint8: return number<T::Uint8>(convert::str_to_int<std::uint8_t>(repr));
        case T::Uint16: return number<T::Uint16>(convert::str_to_int<std::uint16_t>(repr));
        case T::Uint32: return number<T::Uint32>(convert::str_to_int<std::uint32_t>(repr));
        case T::Uint64: return number<T::Uint64>(convert::str_to_int<std::uint64_t>(repr));
        case T::Uint128: return number<T::Uint128>(convert::str_to_int<uint128>(repr));
        // VarInt32 and VarUint32 take the same text as Int32 and Uint32; only the stored
        // alternative differs.
        case T::VarInt32: return number<T::VarInt32>(convert::str_to_int<std::int32_t>(repr));
        case T::VarUint32: return number<T::VarUint32>(convert::str_to_int<std::uint32_t>(repr));
        case T::Float32: return parse_float_text<T::Float32, float>(repr);
        case T::Float64: return parse_float_text<T::Float64, double>(repr);
        case T::Float128: {
            // Only the refusal of Float128::from_str is used, and its message is returned as
            // InvalidData.
            auto refused = Float128::from_str(repr);
            return invalid_data(refused.error());
        }
        case T::Bytes: return parsed<T::Bytes>(Bytes::from_hex(repr));
        case T::String: {
            // Text the binary reader would refuse is refused here too, so what encodes also decodes.
            if (auto valid = validate_utf8(repr); !valid) {
                return std::unexpected(InvalidValue::Utf8Error{valid.error()});
            }
            return AntelopeValue(std::string(repr));
        }
        case T::TimePoint: return parsed<T::TimePoint>(TimePoint::from_str(repr));
        case T::TimePointSec: return parsed<T::TimePointSec>(TimePointSec::from_str(repr));
        case T::BlockTimestamp: return parsed<T::BlockTimestamp>(BlockTimestamp::from_str(repr));
        case T::Checksum160: return parsed<T::Checksum160>(Checksum160::from_hex(repr));
        case T::Checksum256: return parsed<T::Checksum256>(Checksum256::from_hex(repr));
        case T::Checksum512: return parsed<T::Checksum512>(Checksum512::from_hex(repr));
        case T::PublicKey: return parsed<T::PublicKey>(PublicKey::new_(repr));
        case T::PrivateKey: return parsed<T::PrivateKey>(PrivateKey::new_(repr));
        case T::Signature: return parsed<T::Signature>(Signature::new_(repr));
        case T::Name: return parsed<T::Name>(yelv::Name::new_(repr));
        case T::SymbolCode: return parsed<T::SymbolCode>(SymbolCode::new_(repr));
        case T::Symbol: return parsed<T::Symbol>(yelv::Symbol::new_(repr));
        case T::Asset: {
            auto asset = asset_from_str(repr);
            if (!asset) return std::unexpected(std::move(asset.error()));
            return AntelopeValue(*asset);
        }
        case T::ExtendedAsset: {
            // The text is parsed as JSON and passed to from_variant, which opens its own span and
            // reads the object's members.
            auto document = json::parse(repr);
            if (!document) return std::unexpected(InvalidValue::JsonParse{std::move(document.error())});
            return AntelopeValue::from_variant(type, *document);
        }
    }
    // Only a type value outside the enumeration gets here.
    return std::unexpected(InvalidValue::InvalidData{"unknown built-in type"});
}

std::expected<AntelopeValue, InvalidValue> value_from_variant(AntelopeType type, const json::Value& v) {
    using T = AntelopeType;
    switch (type) {
        case T::Bool: {
            // as_bool gives a value only for a JSON bool, so the string "true" or the number 1 is
            // incompatible.
            const auto b = v.as_bool();
            if (!b) return incompatible(type, v);
            return AntelopeValue(*b);
        }
        case T::Int8: return number<T::Int8>(convert::variant_to_int<std::int8_t>(v));
        case T::Int16: return number<T::Int16>(convert::variant_to_int<std::int16_t>(v));
        case T::Int32: return number<T::Int32>(convert::variant_to_int<std::int32_t>(v));
        case T::Int64: return number<T::Int64>(convert::variant_to_int<std::int64_t>(v));
        case T::Int128: return number<T::Int128>(convert::variant_to_int<int128>(v));
        case T::Uint8: return number<T::Uint8>(convert::variant_to_uint<std::uint8_t>(v));
        case T::Uint16: return number<T::Uint16>(convert::variant_to_uint<std::uint16_t>(v));
        case T::Uint32: return number<T::Uint32>(convert::variant_to_uint<std::uint32_t>(v));
        case T::Uint64: return number<T::Uint64>(convert::variant_to_uint<std::uint64_t>(v));
        case T::Uint128: return number<T::Uint128>(convert::variant_to_uint<uint128>(v));
        case T::VarInt32: return number<T::VarInt32>(convert::variant_to_int<std::int32_t>(v));
        case T::VarUint32: return number<T::VarUint32>(convert::variant_to_uint<std::uint32_t>(v));
        // The convert functions check the range and kind of the number; their errors come back
        // wrapped as Conversion.
        case T::Float32: return number<T::Float32>(convert::variant_to_float<float>(v));
        case T::Float64: return number<T::Float64>(convert::variant_to_float<double>(v));
        case T::Float128: return float128_from_variant(v);
        case T::ExtendedAsset: return extended_asset_from_variant(v);
        default: break;
    }
    // Every other type takes a JSON string.
    const std::string* text = v.as_string();
    // Bool, the numbers, Float128 and ExtendedAsset have all returned above; every remaining type
    // given a non-string is incompatible.
    if (text == nullptr) return incompatible(type, v);
    switch (type) {
        case T::Bytes: return parsed<T::Bytes>(Bytes::from_hex(*text));
        case T::String: return AntelopeValue(*text);
        case T::TimePoint: return parsed<T::TimePoint>(TimePoint::from_str(*text));
        case T::TimePointSec: return parsed<T::TimePointSec>(TimePointSec::from_str(*text));
        case T::BlockTimestamp: return parsed<T::BlockTimestamp>(BlockTimestamp::from_str(*text));
        case T::Checksum160: return parsed<T::Checksum160>(Checksum160::from_hex(*text));
        case T::Checksum256: return parsed<T::Checksum256>(Checksum256::from_hex(*text));
        case T::Checksum512: return parsed<T::Checksum512>(Checksum512::from_hex(*text));
        // Keys, signature, name, symbols and asset go through from_str, which opens its own span
        // with private-key text hidden.
        default: return AntelopeValue::from_str(type, *text);  // keys, signature, name, symbols, asset
    }
}

// A finite float is a JSON number. JSON has no number for NaN and the
// infinities, so they are the texts the float readers take back ("NaN",
// "Infinity", "-Infinity"), which keeps them apart from an absent value (null).
json::Value float_to_variant(double value) {
    if (std::isnan(value)) return json::Value(kNaNText);
    if (std::isinf(value)) return json::Value(value > 0 ? kInfinityText : kNegativeInfinityText);
    return json::Value(value);
}

// Lets to_bin's visitor tell the boxed Indirect alternatives apart from plain payloads.
template <class T>
struct IsIndirect : std::false_type {};
template <class T>
struct IsIndirect<Indirect<T>> : std::true_type {};

}  // namespace

std::string ParseBoolError::message() const { return "provided string was not `true` or `false`"; }

std::string ParseBoolError::debug() const { return "ParseBoolError"; }

std::string TryFromSliceError::message() const { return "could not convert slice to array"; }

std::string TryFromSliceError::debug() const { return "TryFromSliceError(())"; }

std::string InvalidValue::message() const {
    // Most alternatives give a fixed text; the detail stays in the inner error that source()
    // returns.
    return std::visit(
        Overloaded{
            [](const IncompatibleVariantTypes& e) {
                return fmt::format("cannot convert given variant {} to Antelope type \"{}\"", json::to_string(e.value),
                                   e.type_name);
            },
            [](const Bool&) { return std::string("invalid bool"); },
            [](const Conversion&) { return std::string("invalid conversion"); },
            [](const Name&) { return std::string("invalid name"); },
            [](const Symbol&) { return std::string("invalid symbol"); },
            [](const Asset&) { return std::string("invalid asset"); },
            [](const FromHex&) { return std::string("invalid hex representation"); },
            [](const CryptoData&) { return std::string("invalid crypto data"); },
            [](const Utf8Error&) { return std::string("cannot parse bytes as UTF-8"); },
            [](const JsonParse&) { return std::string("cannot parse JSON string"); },
            [](const DateTimeParse&) { return std::string("cannot parse date/time"); },
            [](const TypenameParseError&) { return std::string("cannot parse typename"); },
            [](const IncorrectChecksumSize&) { return std::string("incorrect array size for checksum"); },
            [](const IntConversionError& e) { return fmt::format("cannot fit given number into integer type: {}", e.size); },
            [](const InvalidData& e) { return e.message; },
        },
        kind_);
}

const Error* InvalidValue::source() const noexcept {
    // The two alternatives without an inner error give nullptr. The generic lambda takes the
    // source member of every other alternative, so a new alternative needs either a source member
    // or its own case here.
    return std::visit(Overloaded{
                          [](const IncompatibleVariantTypes&) -> const Error* { return nullptr; },
                          [](const InvalidData&) -> const Error* { return nullptr; },
                          [](const auto& e) -> const Error* { return &e.source; },
                      },
                      kind_);
}

std::string InvalidValue::debug() const {
    // Builds the common debug record holding a single source field.
    const auto with_source = [](std::string_view name, const Error& source) {
        return debug_record(name, {{"source", source.debug()}});
    };
    return std::visit(
        Overloaded{
            [](const IncompatibleVariantTypes& e) {
                return debug_record("IncompatibleVariantTypes",
                                    {{"typename", debug_quote(e.type_name)}, {"value", json::debug(e.value)}});
            },
            [&](const Bool& e) { return with_source("Bool", e.source); },
            [&](const Conversion& e) { return with_source("Conversion", e.source); },
            [&](const Name& e) { return with_source("Name", e.source); },
            [&](const Symbol& e) { return with_source("Symbol", e.source); },
            [](const Asset& e) {
                // Asset and IntConversionError carry a field of their own beside the source.
                return debug_record("Asset", {{"repr", debug_quote(e.repr)}, {"source", e.source.debug()}});
            },
            [&](const FromHex& e) { return with_source("FromHex", e.source); },
            [&](const CryptoData& e) { return with_source("CryptoData", e.source); },
            [&](const Utf8Error& e) { return with_source("Utf8Error", e.source); },
            [&](const JsonParse& e) { return with_source("JsonParse", e.source); },
            [&](const DateTimeParse& e) { return with_source("DateTimeParse", e.source); },
            [&](const TypenameParseError& e) { return with_source("TypenameParseError", e.source); },
            [&](const IncorrectChecksumSize& e) { return with_source("IncorrectChecksumSize", e.source); },
            [](const IntConversionError& e) {
                return debug_record("IntConversionError", {{"size", debug_quote(e.size)}, {"source", e.source.debug()}});
            },
            [](const InvalidData& e) { return debug_record("InvalidData", {{"message", debug_quote(e.message)}}); },
        },
        kind_);
}

// Copies the JSON value, replacing every string that looks_like_private_key accepts with
// diag::kHidden, inside arrays and object member values at any depth. Object keys are copied as
// they are and keep their order.
json::Value hide_private_keys(const json::Value& value) {
    if (const std::string* text = value.as_string()) {
        return looks_like_private_key(*text) ? json::Value(diag::kHidden) : value;
    }
    if (const json::Array* items = value.as_array()) {
        json::Array hidden;
        hidden.reserve(items->size());
        for (const json::Value& item : *items) hidden.push_back(hide_private_keys(item));
        return json::Value(std::move(hidden));
    }
    if (const json::Object* object = value.as_object()) {
        json::Object hidden;
        hidden.reserve(object->size());
        for (const json::Member& member : *object) hidden.insert_or_assign(member.key, hide_private_keys(member.value));
        return json::Value(std::move(hidden));
    }
    // Null, bool and numbers are returned unchanged.
    return value;
}

std::string_view antelope_type_debug(AntelopeType type) noexcept {
    // The enum value is used directly as the index into kVariantNames.
    return kVariantNames[static_cast<std::size_t>(type)];
}

std::string VariantNotFound::message() const { return "Matching variant not found"; }

std::string VariantNotFound::debug() const { return "VariantNotFound"; }

std::expected<AntelopeType, VariantNotFound> antelope_type_try_from(abi::TypeName name) noexcept {
    // Linear search. The position found becomes the enum value, so kAntelopeTypeNames must follow
    // the order of the enumeration.
    const auto found = std::find(kAntelopeTypeNames.begin(), kAntelopeTypeNames.end(), name.text());
    if (found == kAntelopeTypeNames.end()) return std::unexpected(VariantNotFound{});
    return static_cast<AntelopeType>(found - kAntelopeTypeNames.begin());
}

void VarInt32::to_bin(Bytes& out) const {
    // Zigzag: 0, -1, 1, -2, ... become 0, 1, 2, 3, ...
    const auto bits = static_cast<std::uint32_t>(value);
    // value >> 31 is 0 for non-negative values and all ones for negative ones. For -1 this gives
    // 0xFFFFFFFE ^ 0xFFFFFFFF = 1; for 1 it gives 2.
    const auto sign = static_cast<std::uint32_t>(value >> 31);
    out.write_var_u32((bits << 1) ^ sign);
}

std::expected<VarInt32, SerializeError> VarInt32::from_bin(ByteStream& in) {
    auto zigzag = in.read_var_u32();
    if (!zigzag) return std::unexpected(std::move(zigzag.error()));
    // Undoes the zigzag: the low bit decides whether all other bits are flipped. For 3 this gives
    // 1 ^ 0xFFFFFFFF = 0xFFFFFFFE, which is -2.
    const std::uint32_t bits = (*zigzag >> 1) ^ (0u - (*zigzag & 1u));
    return VarInt32{static_cast<std::int32_t>(bits)};
}

std::expected<void, SerializeError> AntelopeValue::to_bin(Bytes& out) const {
    return std::visit(
        [&out]<class P>(const P& payload) -> std::expected<void, SerializeError> {
            if constexpr (std::is_same_v<P, bool>) {
                reserve_more(out, 1);
                // A bool is one byte, 1 or 0.
                out.push_back(payload ? 1 : 0);
            } else if constexpr (is_int_like<P>) {
                using Bits = std::conditional_t<(sizeof(P) > 8), uint128, std::uint64_t>;
                // Signed values are widened with sign extension before only sizeof(P)
                // little-endian bytes are appended, which gives their two's-complement form;
                // int128 and uint128 go through uint128 bits.
                append_reserved_le<sizeof(P)>(out, static_cast<Bits>(payload));
            } else if constexpr (std::is_same_v<P, float>) {
                // Floats are written as their raw IEEE bits, the reverse of read_value.
                append_reserved_le<4>(out, std::bit_cast<std::uint32_t>(payload));
            } else if constexpr (std::is_same_v<P, double>) {
                append_reserved_le<8>(out, std::bit_cast<std::uint64_t>(payload));
            } else if constexpr (std::is_same_v<P, VarInt32> || std::is_same_v<P, VarUint32>) {
                reserve_more(out, 5);
                payload.to_bin(out);
            } else if constexpr (std::is_same_v<P, Bytes>) {
                // Only these sized payloads can fail, when the length does not fit in 32 bits.
                return write_sized(payload.view(), out);
            } else if constexpr (std::is_same_v<P, std::string>) {
                return write_sized(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
                                   out);
            } else if constexpr (IsIndirect<P>::value) {
                // The type inside the box sizes the reservation.
                reserve_more(out, boxed_width<std::remove_cvref_t<decltype(*payload)>>());
                payload->to_bin(out);
            } else {
                reserve_more(out, fixed_width<P>());
                payload.to_bin(out);
            }
            return {};
        },
        value_);
}

std::expected<AntelopeValue, SerializeError> AntelopeValue::from_bin(AntelopeType type, ByteStream& in) {
    // The span is opened before reading so that anything logged during the read falls inside it;
    // its fields are built by the lambda.
    const diag::Span span(diag::Level::Info, kTarget, "from_bin", [type] {
        return std::vector<diag::Field>{{"typename", std::string(antelope_type_debug(type))}};
    });
    return read_value(type, in);
}

std::expected<json::Value, InvalidValue> AntelopeValue::to_variant() const {
    return std::visit(
        []<class P>(const P& payload) -> std::expected<json::Value, InvalidValue> {
            if constexpr (std::is_same_v<P, int128> || std::is_same_v<P, uint128>) {
                return json::Value(fmt::format("{}", payload));  // beyond what JSON numbers hold exactly
            } else if constexpr (std::is_same_v<P, bool> || is_int64_like<P>) {
                return json::Value(payload);
            } else if constexpr (std::is_same_v<P, float> || std::is_same_v<P, double>) {
                return float_to_variant(static_cast<double>(payload));  // a float32 widened exactly
            } else if constexpr (std::is_same_v<P, VarInt32>) {
                return json::Value(payload.value);
            } else if constexpr (std::is_same_v<P, VarUint32>) {
                return json::Value(payload.value());
            } else if constexpr (std::is_same_v<P, Float128> || std::is_same_v<P, Bytes>) {
                // Float128 and Bytes become hex text.
                return json::Value(payload.to_hex());
            } else if constexpr (std::is_same_v<P, std::string>) {
                return json::Value(payload);
            } else if constexpr (std::is_same_v<P, TimePoint>) {
                auto json = payload.to_json();
                // A time point that to_json refuses becomes InvalidData carrying the refusal's
                // message.
                if (!json) return invalid_data(json.error());
                return std::move(*json);
            } else if constexpr (std::is_same_v<P, TimePointSec> || std::is_same_v<P, BlockTimestamp>) {
                return payload.to_json();
            } else if constexpr (std::is_same_v<P, Indirect<Checksum160>> || std::is_same_v<P, Indirect<Checksum256>> ||
                                 std::is_same_v<P, Indirect<Checksum512>>) {
                return json::Value(payload->to_hex());
            } else if constexpr (std::is_same_v<P, Indirect<PublicKey>> || std::is_same_v<P, Indirect<PrivateKey>> ||
                                 std::is_same_v<P, Indirect<Signature>>) {
                auto text = payload->to_string();
                // A key or signature that cannot be turned into text becomes InvalidData.
                if (!text) return invalid_data(text.error());
                return json::Value(std::move(*text));
            } else if constexpr (std::is_same_v<P, Name>) {
                return json::Value(payload.text().view());
            } else if constexpr (std::is_same_v<P, Indirect<ExtendedAsset>>) {
                // Written with the same two keys that extended_asset_from_variant reads, quantity
                // first.
                json::Object object;
                object.reserve(2);
                object.insert_or_assign("quantity", json::Value(payload->quantity.to_string()));
                object.insert_or_assign("contract", json::Value(payload->contract.text().view()));
                return json::Value(std::move(object));
            } else {
                // Any alternative not handled above fails this static_assert at compile time.
                static_assert(std::is_same_v<P, SymbolCode> || std::is_same_v<P, Symbol> || std::is_same_v<P, Asset>);
                return json::Value(payload.to_string());
            }
        },
        value_);
}

// The span fields of a value given as JSON or text: a private key's, or text
// shaped like one, is hidden.
std::expected<AntelopeValue, InvalidValue> AntelopeValue::from_variant(AntelopeType type, const json::Value& v) {
    // For the PrivateKey type the whole value is hidden. For any other type, strings shaped like
    // private keys are replaced before the debug text is built.
    const diag::Span span(diag::Level::Info, kTarget, "from_variant", [type, &v] {
        return std::vector<diag::Field>{
            {"typename", std::string(antelope_type_debug(type))},
            {"v", type == AntelopeType::PrivateKey ? std::string(diag::kHidden) : json::debug(hide_private_keys(v))},
        };
    });
    return value_from_variant(type, v);
}

std::expected<AntelopeValue, InvalidValue> AntelopeValue::from_str(AntelopeType type, std::string_view repr) {
    const diag::Span span(diag::Level::Info, kTarget, "from_str", [type, repr] {
        // The text is hidden when the type is PrivateKey, or when it looks like a private key
        // whatever type was asked for.
        const bool hidden = type == AntelopeType::PrivateKey || looks_like_private_key(repr);
        return std::vector<diag::Field>{
            {"typename", std::string(antelope_type_debug(type))},
            {"repr", std::string(hidden ? diag::kHidden : repr)},
        };
    });
    return value_from_str(type, repr);
}

}  // namespace yelv
