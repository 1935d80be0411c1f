#pragma once
// The 32 built-in ABI types: AntelopeType names them, AntelopeValue holds one
// value of any of them and moves it between the chain's binary form (to_bin,
// from_bin), JSON (to_variant, from_variant) and text (from_str). Every other
// ABI type (struct, alias, array, optional, variant) ends in these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "abi/typename.hpp"
#include "abiserializable.hpp"
#include "bytestream.hpp"
#include "convert.hpp"
#include "error.hpp"
#include "int128.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/asset.hpp"
#include "types/crypto.hpp"
#include "types/float128.hpp"
#include "types/name.hpp"
#include "types/symbol.hpp"
#include "types/time.hpp"
#include "types/types.hpp"
#include "types/varint.hpp"

namespace yelv {

// The numeric value of each type is the index of its alternative in
// AntelopeValue and its position in kAntelopeTypeNames; the order is fixed.
enum class AntelopeType : std::uint8_t {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    Int128,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Uint128,
    VarInt32,
    VarUint32,
    Float32,
    Float64,
    Float128,
    Bytes,
    String,
    TimePoint,
    TimePointSec,
    BlockTimestamp,
    Checksum160,
    Checksum256,
    Checksum512,
    PublicKey,
    PrivateKey,
    Signature,
    Name,
    SymbolCode,
    Symbol,
    Asset,
    ExtendedAsset,
};

inline constexpr std::size_t kAntelopeTypeCount = 32;

// The ABI type names of the built-in types, in AntelopeType order. The ABI
// engine searches it to tell whether a type name is built in.
inline constexpr std::array<std::string_view, kAntelopeTypeCount> kAntelopeTypeNames = {
    "bool",           "int8",        "int16",       "int32",       "int64",      "int128",
    "uint8",          "uint16",      "uint32",      "uint64",      "uint128",    "varint32",
    "varuint32",      "float32",     "float64",     "float128",    "bytes",      "string",
    "time_point",     "time_point_sec",             "block_timestamp_type",      "checksum160",
    "checksum256",    "checksum512", "public_key",  "private_key", "signature",  "name",
    "symbol_code",    "symbol",      "asset",       "extended_asset",
};

// The text form of a type: its ABI type name ("time_point_sec").
[[nodiscard]] constexpr std::string_view antelope_type_name(AntelopeType type) noexcept {
    return kAntelopeTypeNames[static_cast<std::size_t>(type)];
}

// The debug form of a type: its variant name ("TimePointSec").
[[nodiscard]] std::string_view antelope_type_debug(AntelopeType type) noexcept;

// A type name that is not one of the built-in ones.
class VariantNotFound final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// The built-in type whose ABI type name equals the name byte for byte (no
// trimming, no case folding, no suffix handling).
[[nodiscard]] std::expected<AntelopeType, VariantNotFound> antelope_type_try_from(abi::TypeName name) noexcept;

// Text that is neither "true" nor "false".
class ParseBoolError final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// A byte slice of the wrong length for a fixed-size array.
class TryFromSliceError final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// Why a built-in value could not be made from JSON or text, or written as JSON.
class InvalidValue final : public Error {
public:
    // A JSON value of the wrong kind for the type.
    struct IncompatibleVariantTypes {
        std::string type_name;  // the ABI type name; "typename" in messages and the debug form
        json::Value value;      // a deep copy of the value given
    };
    struct Bool {
        ParseBoolError source;
    };
    struct Conversion {
        ConversionError source;
    };
    struct Name {
        InvalidName source;
    };
    struct Symbol {
        InvalidSymbol source;
    };
    struct Asset {
        std::string repr;  // the text given; shown only in the debug form
        InvalidAsset source;
    };
    struct FromHex {
        HexError source;
    };
    struct CryptoData {
        InvalidCryptoData source;
    };
    struct Utf8Error {
        yelv::Utf8Error source;
    };
    struct JsonParse {
        json::Error source;
    };
    struct DateTimeParse {
        TimeError source;
    };
    struct TypenameParseError {
        VariantNotFound source;
    };
    struct IncorrectChecksumSize {
        TryFromSliceError source;
    };
    struct IntConversionError {
        std::string_view size;  // the target integer type
        TryFromIntError source;
    };
    // Failures with no variant of their own: an extended asset lacking a member,
    // a value without a JSON form, a 128-bit float asked for as a number or text.
    struct InvalidData {
        std::string message;
    };
    YELV_ERROR_KINDS(InvalidValue, IncompatibleVariantTypes, Bool, Conversion, Name, Symbol, Asset, FromHex,
                     CryptoData, Utf8Error, JsonParse, DateTimeParse, TypenameParseError, IncorrectChecksumSize,
                     IntConversionError, InvalidData)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// The JSON texts of the floats that JSON numbers cannot hold; from_variant
// reads them back (as it reads "nan", "inf" and the other float texts).
inline constexpr std::string_view kNaNText = "NaN";
inline constexpr std::string_view kInfinityText = "Infinity";
inline constexpr std::string_view kNegativeInfinityText = "-Infinity";

// A copy of the value for a diagnostics event: every text shaped like a
// private key (looks_like_private_key) is replaced by diag::kHidden, so no
// secret reaches a sink, whatever type the value was read as or given for.
[[nodiscard]] json::Value hide_private_keys(const json::Value& value);

// A signed 32-bit number whose binary form is zigzag-mapped LEB128.
struct VarInt32 {
    std::int32_t value = 0;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<VarInt32, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const VarInt32&) const noexcept = default;
};

// An owned heap box with value semantics (as C++26 std::indirect): copying
// copies the boxed value, comparing compares it. Boxing keeps AntelopeValue
// small while checksums, keys and signatures are up to 66 bytes. After a move
// the source is empty and may only be assigned to or destroyed.
template <class T>
class Indirect {
public:
    Indirect(const T& value) : ptr_(std::make_unique<T>(value)) {}        // NOLINT: boxing is implicit by design
    Indirect(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT
    Indirect(const Indirect& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Indirect(Indirect&&) noexcept = default;
    Indirect& operator=(const Indirect& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Indirect& operator=(Indirect&&) noexcept = default;
    ~Indirect() = default;

    [[nodiscard]] const T& operator*() const noexcept { return *ptr_; }
    [[nodiscard]] T& operator*() noexcept { return *ptr_; }
    [[nodiscard]] const T* operator->() const noexcept { return ptr_.get(); }
    [[nodiscard]] T* operator->() noexcept { return ptr_.get(); }

    bool operator==(const Indirect& other) const {
        if (!ptr_ || !other.ptr_) return ptr_ == other.ptr_;
        return *ptr_ == *other.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

// One value of a built-in type. The alternatives follow AntelopeType order and
// are all distinct C++ types, so a payload alone selects its alternative.
class AntelopeValue {
public:
    using Variant = std::variant<bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t, int128,
                                 std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, uint128, VarInt32,
                                 VarUint32, float, double, Float128, Bytes, std::string, TimePoint, TimePointSec,
                                 BlockTimestamp, Indirect<Checksum160>, Indirect<Checksum256>,
                                 Indirect<Checksum512>, Indirect<PublicKey>, Indirect<PrivateKey>,
                                 Indirect<Signature>, Name, SymbolCode, Symbol, Asset, Indirect<ExtendedAsset>>;

    // The stored C++ type of a built-in type (boxed where the type is boxed).
    template <AntelopeType Type>
    using Payload = std::variant_alternative_t<static_cast<std::size_t>(Type), Variant>;

    // A value of the alternative whose type is exactly the payload's (after
    // boxing): AntelopeValue(std::int16_t{-2}), AntelopeValue(Checksum256{...}).
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, AntelopeValue> && std::is_constructible_v<Variant, T &&>)
    AntelopeValue(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

    // A value of the given type built from the arguments, whatever their C++ types.
    template <AntelopeType Type, class... Args>
    [[nodiscard]] static AntelopeValue make(Args&&... args) {
        return AntelopeValue(std::in_place_index<static_cast<std::size_t>(Type)>, std::forward<Args>(args)...);
    }

    [[nodiscard]] AntelopeType type() const noexcept { return static_cast<AntelopeType>(value_.index()); }
    [[nodiscard]] const Variant& variant() const noexcept { return value_; }
    [[nodiscard]] Variant& variant() noexcept { return value_; }

    // Appends the binary form. Fails only for bytes or a string of 2^32 bytes
    // or more, whose length has no 32-bit form (nothing is written then).
    [[nodiscard]] std::expected<void, SerializeError> to_bin(Bytes& out) const;
    // Reads one value of the type; on failure the stream stays after the bytes
    // already consumed.
    [[nodiscard]] static std::expected<AntelopeValue, SerializeError> from_bin(AntelopeType type, ByteStream& in);

    // The JSON form; a float that is NaN or infinite is the text kNaNText,
    // kInfinityText or kNegativeInfinityText. Fails only for a key or signature
    // of key type WebAuthn and for a time point outside the calendar, with
    // InvalidData carrying the refusal's own message.
    [[nodiscard]] std::expected<json::Value, InvalidValue> to_variant() const;
    // A value of the type from its JSON form; the JSON value is only read.
    [[nodiscard]] static std::expected<AntelopeValue, InvalidValue> from_variant(AntelopeType type,
                                                                                 const json::Value& v);
    // A value of the type from text: the type's own text form, decimal numbers,
    // hexadecimal bytes, the JSON text of an extended asset, or for a string the
    // text itself, which must be UTF-8 (Utf8Error otherwise).
    [[nodiscard]] static std::expected<AntelopeValue, InvalidValue> from_str(AntelopeType type, std::string_view repr);

    bool operator==(const AntelopeValue&) const = default;

private:
    template <std::size_t I, class... Args>
    explicit AntelopeValue(std::in_place_index_t<I> index, Args&&... args) : value_(index, std::forward<Args>(args)...) {}

    Variant value_;
};

static_assert(std::variant_size_v<AntelopeValue::Variant> == kAntelopeTypeCount);
static_assert(std::is_same_v<AntelopeValue::Payload<AntelopeType::Uint128>, uint128>);
static_assert(std::is_same_v<AntelopeValue::Payload<AntelopeType::BlockTimestamp>, BlockTimestamp>);
static_assert(std::is_same_v<AntelopeValue::Payload<AntelopeType::ExtendedAsset>, Indirect<ExtendedAsset>>);

}  // namespace yelv

template <>
struct fmt::formatter<yelv::AntelopeType> : fmt::formatter<std::string_view> {
    auto format(yelv::AntelopeType type, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(yelv::antelope_type_name(type), ctx);
    }
};
