#include "types/types.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace yelv {

template <std::size_t N>
std::expected<BasicChecksum<N>, HexError> BasicChecksum<N>::from_hex(std::string_view text) {
    Data bytes{};
    if (text.size() == 2 * N) {
        if (auto decoded = decode_hex_exact(text, bytes); !decoded) return std::unexpected(decoded.error());
        return BasicChecksum(bytes);
    }
    // A text of the wrong length still reports an odd length or a bad character
    // first; decoding it is the simplest way to find that character.
    std::vector<std::uint8_t> scratch;
    if (auto decoded = decode_hex_into(text, scratch); !decoded) return std::unexpected(decoded.error());
    return std::unexpected(HexError::InvalidStringLength{});
}

template <std::size_t N>
std::string BasicChecksum<N>::debug() const {
    return fmt::format("Checksum{}([{}])", N * 8, fmt::join(bytes_, ", "));
}

template <std::size_t N>
std::expected<BasicChecksum<N>, SerializeError> BasicChecksum<N>::from_bin(ByteStream& in) {
    auto bytes = in.read_bytes(N);
    if (!bytes) return std::unexpected(bytes.error());
    Data data{};
    std::copy(bytes->begin(), bytes->end(), data.begin());
    return BasicChecksum(data);
}

template class BasicChecksum<20>;
template class BasicChecksum<32>;
template class BasicChecksum<64>;

}  // namespace yelv
