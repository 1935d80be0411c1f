/*
 * Turns hex text, JSON values and stream bytes into Float128 values, and supplies the error text
 * for forms that would need native 128-bit arithmetic. from_variant sends a JSON string through
 * from_hex and wraps its HexError together with the string. from_bin copies exactly kSize bytes
 * from the stream.
 */
#include "types/float128.hpp"

#include <algorithm>

namespace yelv {

std::string Float128Unsupported::message() const { return "not implemented: no native f128 support"; }

std::string Float128Unsupported::debug() const { return "Float128Unsupported"; }

std::expected<Float128, HexError> Float128::from_hex(std::string_view text) {
    Data bytes{};
    // decode_hex_exact either fills all 16 bytes or fails, and its HexError is passed on
    // unchanged.
    if (auto decoded = decode_hex_exact(text, bytes); !decoded) return std::unexpected(decoded.error());
    return Float128(bytes);
}

std::expected<Float128, Float128Unsupported> Float128::from_str(std::string_view /*text*/) {
    return std::unexpected(Float128Unsupported{});
}

std::expected<Float128, ConversionError> Float128::from_variant(const json::Value& value) {
    if (const std::string* text = value.as_string()) {
        auto decoded = from_hex(*text);
        if (!decoded) return std::unexpected(ConversionError::HexDecode{*text, decoded.error()});
        return *decoded;
    }
    // The message comes from a fresh Float128Unsupported, so both refusals read the same.
    if (value.is_number()) return std::unexpected(ConversionError::NotImplemented{Float128Unsupported{}.message()});
    return std::unexpected(ConversionError::IncompatibleVariantTypes{"f128", value});
}

std::expected<Float128, SerializeError> Float128::from_bin(ByteStream& in) {
    auto bytes = in.read_bytes(kSize);
    if (!bytes) return std::unexpected(bytes.error());
    Data data{};
    std::copy(bytes->begin(), bytes->end(), data.begin());
    return Float128(data);
}

}  // namespace yelv
