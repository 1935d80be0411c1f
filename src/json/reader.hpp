#pragma once
// Reading JSON text: into a Value (parse), or straight into typed records with
// the pull-style Reader, in one pass and without an intermediate Value.
//
// Every failure is a json::Error: a message and, where known, the position at
// which the reader stood: line (from 1) and column (the bytes consumed on that
// line, 0 at its start). The message then ends in " at line {} column {}".
//
// Syntax errors: "EOF while parsing a value", "EOF while parsing a list",
// "EOF while parsing an object", "EOF while parsing a string", "expected value",
// "expected ident", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
// "key must be a string", "trailing comma", "trailing characters",
// "invalid escape", "invalid number", "number out of range",
// "invalid unicode code point", "lone leading surrogate in hex escape",
// "unexpected end of hex escape", "control character (...) found while parsing a
// string", "recursion limit exceeded" (containers nest at most 127 deep).
//
// Record errors: "invalid type: {found}, expected {expected}",
// "invalid value: {found}, expected {expected}", "invalid length {n}, expected
// {expected}", "missing field `{key}`", "duplicate field `{key}`".

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error.hpp"
#include "int128.hpp"
#include "json/value.hpp"

namespace yelv::json {

class Error final : public yelv::Error {
public:
    // An error whose position is not known (yet): a record reader that it
    // passes through sets the position where the record ends.
    explicit Error(std::string reason) noexcept : reason_(std::move(reason)) {}
    Error(std::string reason, std::size_t line, std::size_t column) noexcept
        : reason_(std::move(reason)), line_(line), column_(column) {}

    // The message without the position.
    [[nodiscard]] std::string_view reason() const noexcept { return reason_; }
    [[nodiscard]] bool has_position() const noexcept { return line_ != 0; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }
    [[nodiscard]] std::size_t column() const noexcept { return column_; }

    // "{reason} at line {line} column {column}", or the reason alone without a position.
    [[nodiscard]] std::string message() const override;
    // Error("{reason}", line: 1, column: 0)
    [[nodiscard]] std::string debug() const override;

private:
    friend class Reader;
    std::string reason_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

// Containers nest at most this deep, less one.
inline constexpr int kRecursionLimit = 128;

// How a found value is named in "invalid type" messages: null, boolean `true`,
// integer `5`, integer `-5`, floating point `1.5`, string "x", sequence, map.
[[nodiscard]] std::string describe(const Value& value);

// The record errors, without a position.
[[nodiscard]] Error invalid_type(std::string_view found, std::string_view expected);
[[nodiscard]] Error invalid_value(std::string_view found, std::string_view expected);
[[nodiscard]] Error invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view key);
[[nodiscard]] Error duplicate_field(std::string_view key);

// Reads a whole JSON document; only whitespace may follow it. Non-negative
// integers that fit 64 bits take the unsigned kind, negative ones that fit the
// signed kind; every other number (also -0) is a double. In an object with a
// repeated key the last value wins, at the place of the first.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

// A member of a record, in declared order.
struct RecordMember {
    std::string_view key;
    bool required = true;
};

// The shape of a record: how it is named in errors and which members it has.
// A record is read from an object (members by key, in any order; unknown keys
// are read over) or from an array (members by position, in declared order).
struct RecordShape {
    static constexpr std::size_t kMaxMembers = 64;

    constexpr RecordShape(std::string_view expected_, std::string_view length_text_,
                          std::span<const RecordMember> members_, bool object_form_ = true)
        : expected(expected_), length_text(length_text_), members(members_), object_form(object_form_) {
        if (members.size() > kMaxMembers) throw std::length_error("a record has at most 64 members");
    }

    std::string_view expected;     // "struct Struct": in "invalid type" errors
    std::string_view length_text;  // "struct Struct with 3 elements": in "invalid length" errors
    std::span<const RecordMember> members;
    bool object_form;  // false: only the array form is accepted (a tuple)
};

// A pull reader over JSON text. Each read_* call reads one value (skipping
// whitespace before it) and reports the errors listed above with their
// positions. Inside read_list and read_record callbacks, each call reads the
// current element or member; a callback that reads nothing has the value read
// over for it. After any error the reader must not be used further.
class Reader {
public:
    explicit Reader(std::string_view text) noexcept : text_(text) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Any value, turned into a Value.
    [[nodiscard]] std::expected<Value, Error> read_value();
    // Reads over any value (checking its syntax).
    [[nodiscard]] std::expected<void, Error> skip_value();
    // A JSON string, escapes decoded. The view stays valid until the next call
    // on this reader. Any other value: "invalid type: {found}, expected {expected}".
    [[nodiscard]] std::expected<std::string_view, Error> read_str(std::string_view expected = "a string");
    [[nodiscard]] std::expected<std::string, Error> read_string(std::string_view expected = "a string");
    // read_str with the same checks and errors, for a text the caller does not
    // keep: escapes are checked but not decoded anywhere.
    [[nodiscard]] std::expected<void, Error> check_str(std::string_view expected = "a string");
    // A JSON integer from 0 to the maximum of T; expected names the type ("u64").
    // An integer out of range: "invalid value: integer `-1`, expected u64".
    template <class T>
        requires(is_int64_like<T> && !is_signed_int_like<T> && !std::is_same_v<T, bool>)
    [[nodiscard]] std::expected<T, Error> read_unsigned(std::string_view expected) {
        auto value = read_unsigned_up_to(std::numeric_limits<T>::max(), expected);
        if (!value) return std::unexpected(std::move(value.error()));
        return static_cast<T>(*value);
    }

    // A JSON array ("a sequence"): calls element() for each element, in order.
    // element returns std::expected<void, Error>.
    template <class F>
    [[nodiscard]] std::expected<void, Error> read_list(F&& element);

    // A record whose members are all strings, taken whole when the text holds
    // it in object form with exactly its members, in declared order, each a
    // short string of printable ASCII without escapes (as most records of
    // published texts are): their texts, in declared order, the views valid
    // as long as the text. Otherwise false, with nothing read: read_record
    // then reads the record (and reports any error).
    [[nodiscard]] bool take_plain_string_record(const RecordShape& shape, std::span<std::string_view> texts);

    // A record of the given shape: calls member(index) for each member found,
    // with its index in shape.members; the callback reads its value. Fails with
    // "duplicate field `{}`" for a repeated known key, "missing field `{}`" for
    // the first absent required member (object form) and "invalid length {},
    // expected {length_text}" when an array ends before a required member;
    // an array with more elements fails with "trailing characters".
    template <class F>
    [[nodiscard]] std::expected<void, Error> read_record(const RecordShape& shape, F&& member);

    // At the end of the document: only whitespace may follow ("trailing characters").
    [[nodiscard]] std::expected<void, Error> finish();

private:
    enum class Container : std::uint8_t { Array, Object };

    struct RecordState {
        Container container;
        bool first = true;
        std::size_t count = 0;   // array form: members read so far
        std::uint64_t seen = 0;  // object form: bit i set once member i was read
        std::size_t likely = 0;  // object form: the member tried first (keys mostly come in order)
    };

    // Primitives.
    [[nodiscard]] bool at_end() const noexcept { return index_ >= text_.size(); }
    [[nodiscard]] unsigned char peek_or_null() const noexcept;
    // The next byte after any whitespace, or -1 at the end. Inline: the reader
    // calls it before and after every token.
    [[nodiscard]] int skip_whitespace() noexcept {
        const std::size_t n = text_.size();
        std::size_t i = index_;
        while (i < n) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c > ' ' || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) {
                index_ = i;
                return c;
            }
            ++i;
            // The indentation of pretty-printed text: its spaces a word at a time.
            constexpr std::uint64_t kSpaces = 0x2020202020202020;
            std::uint64_t word = 0;
            while (n - i >= sizeof word) {
                std::memcpy(&word, text_.data() + i, sizeof word);
                const std::uint64_t other = word ^ kSpaces;
                if (other != 0) {
                    // On little-endian machines the lowest other byte comes first.
                    if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(other) / 8;
                    break;
                }
                i += sizeof word;
            }
        }
        index_ = i;
        return -1;
    }
    // Errors are rare: built out of line, so that the paths that check for them stay small.
    [[nodiscard, gnu::cold]] Error error(std::string_view reason) const;
    [[nodiscard, gnu::cold]] Error peek_error(std::string_view reason) const;
    void fix_position(Error& error) const;

    // The small steps between tokens (inline, defined with the reader, which alone uses them).
    [[nodiscard]] inline std::expected<int, Error> begin_value();  // the first byte of the value due
    [[nodiscard]] std::expected<void, Error> enter_container();
    void leave_container() noexcept { ++remaining_depth_; }

    [[nodiscard]] std::expected<void, Error> parse_ident(std::string_view rest);
    [[nodiscard]] std::expected<Value, Error> parse_number(bool for_value);
    // How a string is read: checked as a value is when read over (Skip), checked
    // as when decoded but kept nowhere (Check), or decoded (Decode).
    enum class StringMode : std::uint8_t { Skip, Check, Decode };
    [[nodiscard]] std::expected<std::string_view, Error> parse_string(StringMode mode);
    [[nodiscard]] inline bool take_short_plain_string(std::string_view& text) noexcept;
    // parse_string(StringMode::Decode), with short plain strings (most keys
    // and names) taken without its setup.
    [[nodiscard]] inline std::expected<std::string_view, Error> parse_decoded_string();
    [[nodiscard]] std::expected<void, Error> parse_escape(StringMode mode);
    [[nodiscard]] std::expected<std::uint16_t, Error> decode_hex_escape();
    [[nodiscard]] std::expected<void, Error> parse_unicode_escape(bool keep);
    [[nodiscard]] std::expected<Value, Error> parse_any();
    [[nodiscard]] inline std::expected<void, Error> parse_object_colon();
    [[nodiscard]] Error peek_invalid_type(std::string_view expected);

    [[nodiscard]] inline std::expected<bool, Error> has_next_element(bool& first);
    [[nodiscard]] inline std::expected<bool, Error> has_next_key(bool& first);
    [[nodiscard]] std::expected<void, Error> end_seq();
    [[nodiscard]] std::expected<void, Error> end_map();
    // The value of the element or member last announced, when its callback left it unread.
    [[nodiscard]] inline std::expected<void, Error> skip_unread_value();

    [[nodiscard]] std::expected<std::uint64_t, Error> read_unsigned_up_to(std::uint64_t max, std::string_view expected);

    [[nodiscard]] std::expected<void, Error> open_list();
    [[nodiscard]] std::expected<bool, Error> next_list_element(bool& first);
    [[nodiscard]] std::expected<void, Error> close_list();
    [[nodiscard]] std::expected<RecordState, Error> open_record(const RecordShape& shape);
    [[nodiscard]] std::expected<std::ptrdiff_t, Error> next_record_member(const RecordShape& shape, RecordState& state);
    [[nodiscard]] std::expected<void, Error> close_record(const RecordShape& shape, const RecordState& state);
    // Ends a container after a failure inside it: the container's closing is
    // read as far as it goes, and an error without a position gets the
    // position reached.
    [[nodiscard]] std::unexpected<Error> fail_container(Container container, Error error);

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = kRecursionLimit;
    bool colon_due_ = false;  // a key was read; its ":" comes before the value
    bool value_due_ = false;  // an element or member was announced and not yet read
    std::string scratch_;     // decoded text of a string with escapes
};

template <class F>
std::expected<void, Error> Reader::read_list(F&& element) {
    if (auto opened = open_list(); !opened) return opened;
    bool first = true;
    for (;;) {
        auto more = next_list_element(first);
        if (!more) return fail_container(Container::Array, std::move(more.error()));
        if (!*more) break;
        std::expected<void, Error> done = element();
        if (!done) return fail_container(Container::Array, std::move(done.error()));
    }
    return close_list();
}

template <class F>
std::expected<void, Error> Reader::read_record(const RecordShape& shape, F&& member) {
    auto opened = open_record(shape);
    if (!opened) return std::unexpected(std::move(opened.error()));
    RecordState state = *opened;
    for (;;) {
        auto next = next_record_member(shape, state);
        if (!next) return fail_container(state.container, std::move(next.error()));
        if (*next < 0) break;
        std::expected<void, Error> done = member(static_cast<std::size_t>(*next));
        if (!done) return fail_container(state.container, std::move(done.error()));
    }
    return close_record(shape, state);
}

// Reads a whole document with read(reader), which returns std::expected<T, Error>;
// only whitespace may follow.
template <class F>
[[nodiscard]] auto read_document(std::string_view text, F&& read) -> decltype(read(std::declval<Reader&>())) {
    Reader reader(text);
    auto result = read(reader);
    if (!result) return result;
    if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
    return result;
}

}  // namespace yelv::json
