#pragma once
// The error model shared by every fallible operation of the library.
//
// Errors are values: a fallible function returns std::expected<T, E>, where E
// derives from Error. Each error gives its message, its wrapped source error (or
// none) and a structural debug form; full_error_message walks the chain.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace yelv {

class Error {
public:
    virtual ~Error() = default;
    // The message of this error alone; the sources follow in full_error_message.
    [[nodiscard]] virtual std::string message() const = 0;
    // The wrapped cause, or nullptr when this error ends the chain.
    [[nodiscard]] virtual const Error* source() const noexcept { return nullptr; }
    // Structural form: the variant name, then its named fields.
    [[nodiscard]] virtual std::string debug() const = 0;

protected:
    Error() = default;
    Error(const Error&) = default;
    Error(Error&&) = default;
    Error& operator=(const Error&) = default;
    Error& operator=(Error&&) = default;
};

// The error's message followed by the message of each source, joined by ": ".
[[nodiscard]] std::string full_error_message(const Error& error);

// A shared, immutable box around an error that may be an incomplete type where
// the box is declared (errors of different modules nest into each other). The
// type-erased view is captured where the box is made, when the type is complete.
template <class T>
class Box {
public:
    template <class U>
        requires std::is_same_v<std::remove_cvref_t<U>, T>
    explicit Box(U&& value) {
        auto owned = std::make_shared<const T>(std::forward<U>(value));
        typed_ = owned.get();
        erased_ = std::move(owned);
    }
    [[nodiscard]] const T& get() const noexcept { return *typed_; }
    [[nodiscard]] const T& operator*() const noexcept { return *typed_; }
    [[nodiscard]] const T* operator->() const noexcept { return typed_; }
    [[nodiscard]] const Error& error() const noexcept { return *erased_; }

private:
    std::shared_ptr<const Error> erased_;
    const T* typed_ = nullptr;
};

// ---- debug-form helpers ----------------------------------------------------

// A text in double quotes with backslash escapes.
[[nodiscard]] std::string debug_quote(std::string_view text);
// A character (a code point up to U+00FF) in single quotes with the escapes of
// a character literal; control characters and the soft hyphen as \u{..}, so
// no message carries an invisible byte.
[[nodiscard]] std::string debug_char(char32_t c);

struct DebugField {
    std::string_view name;
    std::string value;  // already in debug form
};
// "Name { a: 1, b: \"x\" }", or "Name" alone when there are no fields.
[[nodiscard]] std::string debug_record(std::string_view name, std::initializer_list<DebugField> fields);

// The common members of an error enum whose variants are nested structs, one per
// variant in the declared order: the std::variant `Kind`, an implicit constructor
// from any variant, `kind()`, `is<K>()` and `get_if<K>()`, and the stored kind.
// Use it inside the class after the structs; it leaves the access public. A
// macro because a base class cannot name the nested structs of its derived class.
#define YELV_ERROR_KINDS(ErrorClass, ...)                                                     \
public:                                                                                       \
    using Kind = std::variant<__VA_ARGS__>;                                                   \
    template <class K>                                                                        \
        requires std::is_constructible_v<Kind, K&&>                                           \
    ErrorClass(K&& kind) : kind_(std::forward<K>(kind)) {} /* NOLINT: implicit by design */   \
    [[nodiscard]] const Kind& kind() const noexcept { return kind_; }                         \
    template <class K>                                                                        \
    [[nodiscard]] bool is() const noexcept { return std::holds_alternative<K>(kind_); }       \
    template <class K>                                                                        \
    [[nodiscard]] const K* get_if() const noexcept { return std::get_if<K>(&kind_); }         \
                                                                                              \
private:                                                                                      \
    Kind kind_;                                                                               \
                                                                                              \
public:

// Pattern-matching helper for std::visit.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace yelv
