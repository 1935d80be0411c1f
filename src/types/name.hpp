#pragma once
// Name: the chain's identifier for accounts, actions, permissions and tables;
// up to 13 characters of ".12345abcdefghijklmnopqrstuvwxyz" in one 64-bit value.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "abiserializable.hpp"
#include "error.hpp"

namespace yelv {

class InvalidName final : public Error {
public:
    struct TooLong {
        std::string name;
    };
    struct InvalidNormalization {
        std::string given;
        std::string normalized;
    };
    YELV_ERROR_KINDS(InvalidName, TooLong, InvalidNormalization)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// The canonical text of a name in a fixed buffer: rendering allocates nothing.
class NameText {
public:
    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), length_}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: a text view by design

private:
    friend class Name;
    std::array<char, 13> chars_{};
    std::size_t length_ = 0;
};

class Name {
public:
    static constexpr std::size_t kMaxLength = 13;

    constexpr Name() noexcept = default;
    // Any 64-bit value is a name.
    constexpr explicit Name(std::uint64_t value) noexcept : value_(value) {}

    // Parses text strictly: only the canonical text of a value is accepted.
    [[nodiscard]] static std::expected<Name, InvalidName> new_(std::string_view text);

    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    [[nodiscard]] NameText text() const noexcept;
    [[nodiscard]] std::string to_string() const { return std::string(text().view()); }

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<Name, SerializeError> from_bin(ByteStream& in);

    constexpr bool operator==(const Name&) const noexcept = default;
    // Equal exactly when the canonical text equals the text byte for byte.
    [[nodiscard]] bool operator==(std::string_view text) const noexcept { return this->text().view() == text; }

private:
    std::uint64_t value_ = 0;
};

}  // namespace yelv

template <>
struct std::hash<yelv::Name> {
    std::size_t operator()(const yelv::Name& name) const noexcept { return std::hash<std::uint64_t>{}(name.value()); }
};

template <>
struct fmt::formatter<yelv::Name> : fmt::formatter<std::string_view> {
    auto format(const yelv::Name& name, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(name.text().view(), ctx);
    }
};
