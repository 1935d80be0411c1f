#pragma once
// Text signatures such as "decode_data_with_abi($self, abi)", taken apart at
// compile time: the documentation text the interpreter reads them from, the
// function's name and the parameter names (in order, without $self).

#include <array>
#include <cstddef>
#include <string_view>

namespace yelv::py {

// A string literal usable as a template argument.
template <std::size_t N>
struct FixedString {
    char chars[N]{};

    constexpr FixedString(const char (&text)[N]) {  // NOLINT: implicit from a literal by design
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    static constexpr std::size_t length = N - 1;
    [[nodiscard]] constexpr std::string_view view() const noexcept { return {chars, N - 1}; }
    [[nodiscard]] constexpr const char* c_str() const noexcept { return chars; }
};

namespace detail {

constexpr bool is_identifier(std::string_view text) noexcept {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Plain loops rather than std::string_view::find, which some compilers cannot
// evaluate at compile time when built with sanitizers.
constexpr std::size_t index_of(std::string_view text, char c, std::size_t from = 0) noexcept {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == c) return i;
    }
    return std::string_view::npos;
}

constexpr bool equal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

constexpr std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Calls visit(name) for each comma-separated name of a parameter list.
template <class F>
constexpr void for_each_parameter(std::string_view list, F&& visit) {
    if (trim(list).empty()) return;
    while (true) {
        const std::size_t comma = index_of(list, ',');
        visit(trim(list.substr(0, comma)));
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace detail

template <FixedString S>
class Signature {
    static constexpr std::string_view text = S.view();
    static constexpr std::size_t open = detail::index_of(text, '(');
    static_assert(open != std::string_view::npos && open > 0 && text.back() == ')',
                  "a text signature reads name(parameters)");
    static constexpr std::string_view function = text.substr(0, open);
    static constexpr std::string_view list = text.substr(open + 1, text.size() - open - 2);

    static constexpr bool starts_with_self = [] {
        bool first = true, self = false;
        detail::for_each_parameter(list, [&](std::string_view name) {
            if (first && detail::equal(name, "$self")) self = true;
            first = false;
        });
        return self;
    }();

    static constexpr std::size_t count = [] {
        std::size_t n = 0;
        detail::for_each_parameter(list, [&](std::string_view) { ++n; });
        return n - (starts_with_self ? 1 : 0);
    }();

    static_assert(detail::is_identifier(function), "the function name of a text signature is an identifier");
    static_assert([] {
        bool valid = true, first = true;
        detail::for_each_parameter(list, [&](std::string_view name) {
            if (!(first && starts_with_self)) valid = valid && detail::is_identifier(name);
            first = false;
        });
        return valid;
    }(), "the parameters of a text signature are $self (first only) and identifiers");

    // Each parameter name followed by a zero byte; the names fit in the text's own length.
    struct Names {
        std::array<char, S.length + 1> chars{};
        std::array<std::size_t, count> offsets{};
    };
    static constexpr Names names = [] {
        Names out;
        std::size_t at = 0, index = 0;
        bool first = true;
        detail::for_each_parameter(list, [&](std::string_view name) {
            const bool skip = first && starts_with_self;
            first = false;
            if (skip) return;
            out.offsets[index++] = at;
            for (const char c : name) out.chars[at++] = c;
            out.chars[at++] = '\0';
        });
        return out;
    }();

    template <std::size_t Extra>
    static constexpr std::array<char, S.length + Extra + 1> with_suffix(std::string_view suffix) {
        std::array<char, S.length + Extra + 1> out{};
        std::size_t at = 0;
        for (const char c : text) out[at++] = c;
        for (const char c : suffix) out[at++] = c;
        return out;
    }

public:
    static constexpr bool has_self = starts_with_self;
    static constexpr std::size_t arity = count;

    // The function name, zero-terminated.
    static constexpr auto name = [] {
        std::array<char, open + 1> out{};
        for (std::size_t i = 0; i < open; ++i) out[i] = text[i];
        return out;
    }();

    // The documentation text from which the interpreter reads the signature.
    static constexpr auto doc = with_suffix<5>("\n--\n\n");

    // The parameter names, zero-terminated, in order.
    static constexpr std::array<const char*, count> params = [] {
        std::array<const char*, count> out{};
        for (std::size_t i = 0; i < count; ++i) out[i] = names.chars.data() + names.offsets[i];
        return out;
    }();
};

}  // namespace yelv::py
