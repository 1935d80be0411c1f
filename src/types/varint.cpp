/*
 * Makes VarUint32 values from a size or from a byte stream, and gives text forms for the value and
 * for the overflow error. ByteStream::read_var_u32 does the byte decoding.
 */
#include "types/varint.hpp"

#include <limits>

#include <fmt/format.h>

namespace yelv {

std::string VarUint32Overflow::message() const { return "number too large to fit in a `u32`"; }

std::string VarUint32Overflow::debug() const { return "VarUint32Overflow"; }

std::expected<VarUint32, VarUint32Overflow> VarUint32::from_size(std::size_t size) noexcept {
    // The range check runs before the cast, so nothing is truncated. For example, 4294967295
    // converts as is, while 4294967296 (2^32) is refused.
    if (size > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(VarUint32Overflow{});
    return VarUint32(static_cast<std::uint32_t>(size));
}

std::expected<VarUint32, SerializeError> VarUint32::from_bin(ByteStream& in) {
    auto value = in.read_var_u32();
    if (!value) return std::unexpected(value.error());
    return VarUint32(*value);
}

std::string VarUint32::debug() const { return fmt::format("VarUint32({})", value_); }

}  // namespace yelv
