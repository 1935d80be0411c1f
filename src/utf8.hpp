#pragma once
// UTF-8 validation with the standard rules: no invalid, overlong or surrogate
// sequences and none cut short.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace yelv {

class Utf8Error final : public Error {
public:
    Utf8Error(std::size_t valid_up_to, std::optional<std::size_t> error_len) noexcept
        : valid_up_to_(valid_up_to), error_len_(error_len) {}
    // Length of the valid prefix.
    [[nodiscard]] std::size_t valid_up_to() const noexcept { return valid_up_to_; }
    // Length of the bad sequence; none when the input merely ends too early.
    [[nodiscard]] std::optional<std::size_t> error_len() const noexcept { return error_len_; }
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;

private:
    std::size_t valid_up_to_;
    std::optional<std::size_t> error_len_;
};

[[nodiscard]] std::expected<void, Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] std::expected<void, Utf8Error> validate_utf8(std::string_view text) noexcept;

}  // namespace yelv
