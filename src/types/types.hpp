#pragma once
// The chain's hash values: Checksum160, Checksum256 and Checksum512, fixed byte
// arrays of 20, 32 and 64 bytes whose text form is lowercase hexadecimal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "abiserializable.hpp"
#include "bytestream.hpp"

namespace yelv {

template <std::size_t N>
class BasicChecksum {
public:
    static constexpr std::size_t kSize = N;
    using Data = std::array<std::uint8_t, N>;

    constexpr BasicChecksum() noexcept = default;
    constexpr explicit BasicChecksum(const Data& bytes) noexcept : bytes_(bytes) {}

    // Hexadecimal text (either case) of exactly N bytes. The checks run in this
    // order: odd length, then each character, then the decoded length.
    [[nodiscard]] static std::expected<BasicChecksum, HexError> from_hex(std::string_view text);

    [[nodiscard]] constexpr const Data& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::string to_hex() const { return yelv::to_hex(bytes_); }
    [[nodiscard]] std::string to_string() const { return to_hex(); }
    // "Checksum256([0, 17, 255, ...])"
    [[nodiscard]] std::string debug() const;

    void to_bin(Bytes& out) const { out.append(bytes_); }
    [[nodiscard]] static std::expected<BasicChecksum, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const BasicChecksum&) const noexcept = default;

private:
    Data bytes_{};
};

using Checksum160 = BasicChecksum<20>;
using Checksum256 = BasicChecksum<32>;
using Checksum512 = BasicChecksum<64>;

extern template class BasicChecksum<20>;
extern template class BasicChecksum<32>;
extern template class BasicChecksum<64>;

}  // namespace yelv
