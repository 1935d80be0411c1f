#pragma once
// The packing interface: a value appends its binary form to Bytes (to_bin) and
// reads it back from a ByteStream (from_bin). Every call names the concrete
// type, so no run-time dispatch is involved.
//
// A type packs either through members (`void to_bin(Bytes&) const` and
// `static std::expected<T, SerializeError> from_bin(ByteStream&)`) or through a
// specialisation of Packer<T>; yelv::to_bin and yelv::from_bin<T> reach both.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bytestream.hpp"
#include "error.hpp"
#include "int128.hpp"
#include "utf8.hpp"

namespace yelv {

class InvalidSymbol;
class InvalidAsset;
class InvalidCryptoData;
namespace abi {
class ABIError;
}

class SerializeError final : public Error {
public:
    struct StreamError {
        yelv::StreamError source;
    };
    struct InvalidSymbol {
        Box<yelv::InvalidSymbol> source;
    };
    struct InvalidAsset {
        Box<yelv::InvalidAsset> source;
    };
    struct Utf8Error {
        yelv::Utf8Error source;
    };
    struct InvalidCryptoData {
        Box<yelv::InvalidCryptoData> source;
    };
    struct InvalidBool {};
    struct InvalidTag {
        std::uint32_t tag;
        std::string variant;
    };
    struct InvalidData {
        std::string message;
    };
    struct ABIError {
        Box<abi::ABIError> source;
    };
    YELV_ERROR_KINDS(SerializeError, StreamError, InvalidSymbol, InvalidAsset, Utf8Error, InvalidCryptoData,
                     InvalidBool, InvalidTag, InvalidData, ABIError)
    // A failed read of the stream.
    SerializeError(yelv::StreamError error) : kind_(StreamError{std::move(error)}) {}  // NOLINT
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

template <class T>
struct Packer;  // specialised for types that do not pack through members

template <class T>
concept MemberPackable = requires(const T& value, Bytes& out, ByteStream& in) {
    value.to_bin(out);
    { T::from_bin(in) } -> std::same_as<std::expected<T, SerializeError>>;
};

template <class T>
concept ABISerializable = MemberPackable<T> || requires(const T& value, Bytes& out, ByteStream& in) {
    Packer<T>::to_bin(value, out);
    { Packer<T>::from_bin(in) } -> std::same_as<std::expected<T, SerializeError>>;
};

// Appends the value's binary form. Fixed-size values cannot fail and return
// nothing; values with a length or count return std::expected<void, SerializeError>.
template <class T>
decltype(auto) to_bin(const T& value, Bytes& out) {
    if constexpr (requires { value.to_bin(out); }) {  // also types that are written but never read
        return value.to_bin(out);
    } else {
        return Packer<T>::to_bin(value, out);
    }
}

// to_bin as a fallible call, whichever of the two kinds the value's is.
template <class T>
[[nodiscard]] std::expected<void, SerializeError> to_bin_checked(const T& value, Bytes& out) {
    if constexpr (std::is_void_v<decltype(yelv::to_bin(value, out))>) {
        yelv::to_bin(value, out);
        return {};
    } else {
        return yelv::to_bin(value, out);
    }
}

template <class T>
[[nodiscard]] std::expected<T, SerializeError> from_bin(ByteStream& in) {
    if constexpr (MemberPackable<T>) {
        return T::from_bin(in);
    } else {
        return Packer<T>::from_bin(in);
    }
}

// A length or item count, as VarUint32. Lengths and counts are 32-bit on the
// chain: one of 2^32 or more is refused with InvalidData (message from
// length_too_large) and nothing is written, never wrapped to a wrong prefix.
[[nodiscard]] std::expected<void, SerializeError> write_length(std::size_t length, Bytes& out);
// "length or count too large for the chain's 32-bit form: 4294967296 > 4294967295"
[[nodiscard]] SerializeError length_too_large(std::size_t length);

// An integer of type T (128-bit ones too) as its little-endian bytes.
template <class T>
[[nodiscard]] std::expected<T, SerializeError> read_int(ByteStream& in) {
    using Bits = std::conditional_t<(sizeof(T) > 8), uint128, std::uint64_t>;
    auto bits = in.read_le<sizeof(T), Bits>();
    if (!bits) return std::unexpected(SerializeError(bits.error()));
    return static_cast<T>(*bits);
}
// A bool as one byte: 0 or 1, any other is InvalidBool.
[[nodiscard]] std::expected<bool, SerializeError> read_bool(ByteStream& in);

// Text: the byte length, then the UTF-8 bytes.
[[nodiscard]] std::expected<void, SerializeError> write_string(std::string_view text, Bytes& out);
[[nodiscard]] std::expected<std::string, SerializeError> read_string(ByteStream& in);
// As read_string, the text viewing the stream's data rather than copied.
[[nodiscard]] std::expected<std::string_view, SerializeError> read_string_view(ByteStream& in);
// A length-prefixed byte sequence.
[[nodiscard]] std::expected<void, SerializeError> write_bytes(std::span<const std::uint8_t> bytes, Bytes& out);
[[nodiscard]] std::expected<std::span<const std::uint8_t>, SerializeError> read_bytes_view(ByteStream& in);

template <>
struct Packer<std::string> {
    static std::expected<void, SerializeError> to_bin(const std::string& value, Bytes& out) {
        return write_string(value, out);
    }
    static std::expected<std::string, SerializeError> from_bin(ByteStream& in) { return read_string(in); }
};

template <>
struct Packer<Bytes> {
    static std::expected<void, SerializeError> to_bin(const Bytes& value, Bytes& out) {
        return write_bytes(value.view(), out);
    }
    static std::expected<Bytes, SerializeError> from_bin(ByteStream& in) {
        auto view = read_bytes_view(in);
        if (!view) return std::unexpected(std::move(view.error()));
        return Bytes(*view);
    }
};

// A transaction extension: a 16-bit type and its data. Written, never read.
template <>
struct Packer<std::pair<std::uint16_t, Bytes>> {
    static std::expected<void, SerializeError> to_bin(const std::pair<std::uint16_t, Bytes>& value, Bytes& out) {
        out.push_back(static_cast<std::uint8_t>(value.first & 0xff));
        out.push_back(static_cast<std::uint8_t>(value.first >> 8));
        return write_bytes(value.second.view(), out);
    }
};

// A list: the item count, then each item. Written, never read.
template <class T>
struct Packer<std::vector<T>> {
    static std::expected<void, SerializeError> to_bin(const std::vector<T>& items, Bytes& out) {
        if (auto count = write_length(items.size(), out); !count) return count;
        for (const auto& item : items) {
            if (auto written = to_bin_checked(item, out); !written) return written;
        }
        return {};
    }
};

}  // namespace yelv
