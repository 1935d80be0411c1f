#pragma once
// Base58 with the Bitcoin alphabet: each leading zero byte is written as "1",
// the rest of the bytes as one big-endian base-58 number.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"

namespace yelv {

// Error of the Base58 decoder.
class Base58Error final : public Error {
public:
    struct BufferTooSmall {};
    struct InvalidCharacter {
        char character;
        std::size_t index;  // byte position in the decoded text
    };
    struct NonAsciiCharacter {
        std::size_t index;
    };
    YELV_ERROR_KINDS(Base58Error, BufferTooSmall, InvalidCharacter, NonAsciiCharacter)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

[[nodiscard]] std::string base58_encode(std::span<const std::uint8_t> bytes);

// Decodes into at most max_size bytes; a longer result is BufferTooSmall. The
// limit also bounds the (quadratic) work that a long hostile text can cause.
// The result never reallocates while it is built, so a caller that wipes it
// after use wipes every copy of the decoded bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base58Error> base58_decode(std::string_view text,
                                                                                  std::size_t max_size);

}  // namespace yelv
