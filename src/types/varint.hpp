#pragma once
// VarUint32: an unsigned 32-bit number packed as LEB128 (1 to 5 bytes); the
// chain's form of lengths and item counts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "abiserializable.hpp"
#include "error.hpp"

namespace yelv {

// A size that does not fit in 32 bits cannot be written as a VarUint32.
class VarUint32Overflow final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

class VarUint32 {
public:
    constexpr VarUint32() noexcept = default;
    constexpr explicit VarUint32(std::uint32_t value) noexcept : value_(value) {}

    // A size or count as a VarUint32; one above 2^32-1 is refused.
    [[nodiscard]] static std::expected<VarUint32, VarUint32Overflow> from_size(std::size_t size) noexcept;

    [[nodiscard]] constexpr std::uint32_t value() const noexcept { return value_; }

    void to_bin(Bytes& out) const { out.write_var_u32(value_); }
    [[nodiscard]] static std::expected<VarUint32, SerializeError> from_bin(ByteStream& in);

    // "VarUint32(5)"
    [[nodiscard]] std::string debug() const;

    constexpr bool operator==(const VarUint32&) const noexcept = default;

private:
    std::uint32_t value_ = 0;
};

}  // namespace yelv
