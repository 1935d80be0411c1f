#pragma once
// Float128: a 128-bit floating-point number kept as its 16 raw bytes. The
// library never computes with it; it only moves between bytes and hex text.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "abiserializable.hpp"
#include "bytestream.hpp"
#include "convert.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace yelv {

// A 128-bit float was asked for in a form that would need native arithmetic
// (decimal text, a JSON number).
class Float128Unsupported final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

class Float128 {
public:
    static constexpr std::size_t kSize = 16;
    using Data = std::array<std::uint8_t, kSize>;

    constexpr Float128() noexcept = default;
    constexpr explicit Float128(const Data& bytes) noexcept : bytes_(bytes) {}

    // Exactly 32 hexadecimal digits (either case), the bytes in text order. The
    // decoder's checks run in this order: odd length, length, characters.
    [[nodiscard]] static std::expected<Float128, HexError> from_hex(std::string_view text);
    // Decimal text would need native 128-bit float support: always refused.
    [[nodiscard]] static std::expected<Float128, Float128Unsupported> from_str(std::string_view text);
    // The JSON form: a string of 32 hexadecimal digits (HexDecode otherwise,
    // with a copy of the string). A number would need native support
    // (NotImplemented, with Float128Unsupported's message); any other kind is
    // IncompatibleVariantTypes naming "f128".
    [[nodiscard]] static std::expected<Float128, ConversionError> from_variant(const json::Value& value);

    [[nodiscard]] constexpr const Data& bytes() const noexcept { return bytes_; }
    // The 32 lowercase hexadecimal digits of the bytes in order.
    [[nodiscard]] std::string to_hex() const { return yelv::to_hex(bytes_); }

    void to_bin(Bytes& out) const { out.append(bytes_); }
    [[nodiscard]] static std::expected<Float128, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const Float128&) const noexcept = default;

private:
    Data bytes_{};
};

}  // namespace yelv
