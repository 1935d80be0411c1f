#pragma once
// Assets: a signed amount counted in the token's smallest unit, with the symbol
// that fixes how many of its last digits are decimals ("1.0000 EOS" is 10000 at
// 4,EOS). An extended asset adds the token contract's account.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "abiserializable.hpp"
#include "error.hpp"
#include "parse.hpp"
#include "types/name.hpp"
#include "types/symbol.hpp"

namespace yelv {

class InvalidAsset final : public Error {
public:
    struct MissingSpace {};
    struct MissingDecimal {};
    struct ParseAmount {
        ParseIntError source;
    };
    struct AmountOverflow {
        std::string amount;
    };
    struct AmountOutOfRange {};
    struct InvalidSymbol {
        Box<yelv::InvalidSymbol> source;
    };
    YELV_ERROR_KINDS(InvalidAsset, MissingSpace, MissingDecimal, ParseAmount, AmountOverflow, AmountOutOfRange,
                     InvalidSymbol)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// The text of an asset in a buffer of its own: at most 36 bytes (a sign, 19
// digits and a point, a space, and 7 code bytes of up to two UTF-8 bytes each).
class AssetText {
public:
    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), length_}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: a text view by design

private:
    friend struct Asset;
    std::array<char, 40> chars_{};
    std::size_t length_ = 0;
};

struct Asset {
    // Amounts made by parsing or binary reading lie within [-kMaxAmount, kMaxAmount].
    static constexpr std::int64_t kMaxAmount = (std::int64_t{1} << 62) - 1;

    std::int64_t amount = 0;
    Symbol symbol;

    [[nodiscard]] static constexpr bool in_range(std::int64_t amount) noexcept {
        return amount >= -kMaxAmount && amount <= kMaxAmount;
    }

    // "1.0000 EOS": amount and symbol code separated by one or more spaces; the
    // number of decimals written is the symbol's precision.
    [[nodiscard]] static std::expected<Asset, InvalidAsset> from_str(std::string_view text);
    [[nodiscard]] AssetText text() const noexcept;
    [[nodiscard]] std::string to_string() const { return std::string(text().view()); }

    void to_bin(Bytes& out) const;
    // Checks the symbol first, then the amount's range.
    [[nodiscard]] static std::expected<Asset, SerializeError> from_bin(ByteStream& in);

    bool operator==(const Asset&) const noexcept = default;
};

struct ExtendedAsset {
    Asset quantity;
    Name contract;

    void to_bin(Bytes& out) const;
    [[nodiscard]] static std::expected<ExtendedAsset, SerializeError> from_bin(ByteStream& in);

    bool operator==(const ExtendedAsset&) const noexcept = default;
};

}  // namespace yelv
