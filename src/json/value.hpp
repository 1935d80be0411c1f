#pragma once
// The JSON value: null, bool, three number kinds, string, array and object.
//
// Numbers keep the kind in which the reader found them: a non-negative integer
// (unsigned 64-bit), a negative integer (signed 64-bit, always below zero) or a
// double (always finite). Objects keep their members in insertion order; past a
// small size they also keep a hash index so that member lookup stays fast.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "int128.hpp"

namespace yelv::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// Members in insertion order; a key appears at most once.
class Object {
public:
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] const_iterator begin() const noexcept;
    [[nodiscard]] const_iterator end() const noexcept;
    [[nodiscard]] std::span<const Member> members() const noexcept;

    // The value of the member with this key, or nullptr.
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] Value* find(std::string_view key) noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

    // Appends a member; a key that is already present keeps its place and takes
    // the new value. Returns the stored value.
    Value& insert_or_assign(std::string key, Value value);
    void reserve(std::size_t n);

    // Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const Object& a, const Object& b) noexcept;

private:
    // Position of the key in members_, or npos.
    [[nodiscard]] std::size_t index_of(std::string_view key) const noexcept;
    void index_add(std::size_t position);
    void rebuild_index();

    std::vector<Member> members_;
    // Open-addressing table of member positions + 1 (0 = free slot); empty
    // while the object is small. Built when the object grows, never on lookup,
    // so a const object can be read from several threads at once.
    std::vector<std::uint32_t> slots_;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

    Value() noexcept : data_(nullptr) {}
    Value(std::nullptr_t) noexcept : data_(nullptr) {}  // NOLINT: implicit by design
    Value(bool b) noexcept : data_(b) {}                  // NOLINT
    // Integers of up to 64 bits: non-negative ones take the unsigned kind.
    // 128-bit ones have no JSON number (they are written as decimal text).
    template <class T>
        requires(is_int64_like<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    Value(T n) noexcept {  // NOLINT
        if constexpr (is_signed_int_like<T>) {
            if (n < 0) {
                data_.template emplace<std::int64_t>(static_cast<std::int64_t>(n));
                return;
            }
        }
        data_.template emplace<std::uint64_t>(static_cast<std::uint64_t>(n));
    }
    // A NaN or an infinity has no JSON form and becomes null.
    Value(double d) noexcept;  // NOLINT
    Value(std::string s) noexcept : data_(std::move(s)) {}         // NOLINT
    Value(std::string_view s) : data_(std::string(s)) {}           // NOLINT
    Value(const char* s) : data_(std::string(s)) {}                // NOLINT
    Value(Array a) noexcept : data_(std::move(a)) {}               // NOLINT
    Value(Object o) noexcept : data_(std::move(o)) {}              // NOLINT

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    [[nodiscard]] const Storage& storage() const noexcept { return data_; }

    [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
    [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
    [[nodiscard]] bool is_unsigned() const noexcept { return kind() == Kind::Unsigned; }
    [[nodiscard]] bool is_signed() const noexcept { return kind() == Kind::Signed; }
    [[nodiscard]] bool is_float() const noexcept { return kind() == Kind::Float; }
    [[nodiscard]] bool is_integer() const noexcept { return is_unsigned() || is_signed(); }
    [[nodiscard]] bool is_number() const noexcept { return is_integer() || is_float(); }
    [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::String; }
    [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
    [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }

    [[nodiscard]] std::optional<bool> as_bool() const noexcept;
    // The unsigned kind only.
    [[nodiscard]] std::optional<std::uint64_t> as_u64() const noexcept;
    // The signed kind, or the unsigned kind up to 2^63 - 1.
    [[nodiscard]] std::optional<std::int64_t> as_i64() const noexcept;
    // Any number, as the nearest double.
    [[nodiscard]] std::optional<double> as_f64() const noexcept;
    [[nodiscard]] const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
    [[nodiscard]] std::string* as_string() noexcept { return std::get_if<std::string>(&data_); }
    [[nodiscard]] const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
    [[nodiscard]] Array* as_array() noexcept { return std::get_if<Array>(&data_); }
    [[nodiscard]] const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
    [[nodiscard]] Object* as_object() noexcept { return std::get_if<Object>(&data_); }

    // The member of an object, or nullptr (also when this is not an object).
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] Value* find(std::string_view key) noexcept;

    // Structural equality; numbers are equal only within the same kind (1 is not 1.0).
    friend bool operator==(const Value& a, const Value& b) noexcept { return a.data_ == b.data_; }

private:
    Storage data_;
};

struct Member {
    std::string key;
    Value value;
};

// The single-line debug form: Null, Bool(true), Number(1.5), String("x"),
// Array [Number(1), Null], Object {"a": Number(1)}.
[[nodiscard]] std::string debug(const Value& value);
// The multi-line debug form: nested entries on their own lines, four spaces
// deeper, each followed by a comma.
[[nodiscard]] std::string debug_pretty(const Value& value);

// ---- Object members that need the complete Member type ----

inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline std::span<const Member> Object::members() const noexcept { return members_; }

}  // namespace yelv::json
