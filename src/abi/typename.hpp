#pragma once
// TypeName: a non-owning view of an ABI type name that answers which suffix it
// carries ("[]", "[N]", "?", "$") and strips one suffix level at a time. It
// knows nothing of built-in types, structs or variants: resolving is the ABI's job.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace yelv::abi {

class TypeName {
public:
    constexpr TypeName() noexcept = default;
    constexpr TypeName(std::string_view text) noexcept : text_(text) {}  // NOLINT: every text is a type name

    [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }
    [[nodiscard]] constexpr std::size_t size() const noexcept { return text_.size(); }

    [[nodiscard]] constexpr bool is_array() const noexcept { return text_.ends_with("[]"); }
    [[nodiscard]] constexpr bool is_optional() const noexcept { return text_.ends_with('?'); }
    [[nodiscard]] constexpr bool has_bin_extension() const noexcept { return text_.ends_with('$'); }
    // One or more ASCII digits between the last "[" and the last "]", wherever they stand.
    [[nodiscard]] constexpr bool is_sized_array() const noexcept {
        const auto open = text_.rfind('[');
        const auto close = text_.rfind(']');
        if (open == std::string_view::npos || close == std::string_view::npos || open + 1 >= close) return false;
        for (auto i = open + 1; i < close; ++i) {
            if (text_[i] < '0' || text_[i] > '9') return false;
        }
        return true;
    }

    // Exactly one trailing "$" removed, if there is one.
    [[nodiscard]] constexpr TypeName remove_bin_extension() const noexcept {
        return has_bin_extension() ? TypeName(text_.substr(0, text_.size() - 1)) : *this;
    }

    // The name with one suffix level removed: "[]" first, then a sized array
    // (everything from the last "[" on), then "?"; "$" is never removed here.
    [[nodiscard]] constexpr TypeName fundamental_type() const noexcept {
        if (is_array()) return TypeName(text_.substr(0, text_.size() - 2));
        if (is_sized_array()) return TypeName(text_.substr(0, text_.rfind('[')));
        if (is_optional()) return TypeName(text_.substr(0, text_.size() - 1));
        return *this;
    }

    // The text in double quotes with backslash escapes.
    [[nodiscard]] std::string debug() const;

    constexpr bool operator==(const TypeName& other) const noexcept { return text_ == other.text_; }
    constexpr bool operator==(std::string_view other) const noexcept { return text_ == other; }

private:
    std::string_view text_;
};

}  // namespace yelv::abi

template <>
struct fmt::formatter<yelv::abi::TypeName> : fmt::formatter<std::string_view> {
    auto format(const yelv::abi::TypeName& name, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(name.text(), ctx);
    }
};
