/*
 * A JSON reader over one text held as a string_view, used two ways: parse builds a whole Value
 * tree through parse_any, while typed decoders pull values one at a time through read_str,
 * read_unsigned_up_to, open_list/next_list_element/close_list and
 * open_record/next_record_member/close_record. All of them share the read index, a scratch buffer
 * for decoded strings, a remaining nesting depth, and two flags. colon_due_ means an object key
 * was read and its ":" is still pending. value_due_ means a value was handed out, and it is read
 * over if the caller never reads it. Strings are scanned sixteen bytes at a time with SSE2 when
 * the build has it, otherwise byte by byte. Errors get a line and column worked out from the byte
 * index.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/writer.hpp"
#include "parse.hpp"
#include "utf8.hpp"

namespace yelv::json {

namespace {

// Reason texts; Error::message appends " at line L column C" to those that carry a position.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidUnicode = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimitExceeded = "recursion limit exceeded";

// Takes an int so that the negative end-of-text result of skip_whitespace is never a digit either.
bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a hexadecimal digit; decode_hex_escape still reads all four
// digits before it refuses.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point. For example U+00E9 gives C3 A9 (0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29).
// The largest value a surrogate pair can give is 0x10FFFF, so four bytes always suffice.
void append_utf8(std::uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

#if defined(__SSE2__)

// x >= c for each unsigned byte.
__m128i bytes_at_least(__m128i x, std::uint8_t c) noexcept {
    // SSE2 has no unsigned byte comparison, so max(x, c) == x stands in for x >= c. For example x
    // = 0xC3 and c = 0xC0 give max 0xC3, equal to x, so the lane is set.
    return _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(c))), x);
}

__m128i bytes_equal(__m128i x, std::uint8_t c) noexcept {
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(c)));
}

// The bytes of a block that break UTF-8, given the block before it: each byte
// is checked on its own against the three before it, so that no character
// boundary has to be found first. A byte must be a continuation byte exactly
// when a lead among the three before it reaches it; C0, C1 and F5 to FF never
// occur; the second byte after E0, ED, F0 and F4 has a narrower range.
__m128i utf8_errors(__m128i previous, __m128i block) noexcept {
    // Each lane k of back1, back2 and back3 holds the byte 1, 2 or 3 places before it. The low
    // lanes are filled from the top of the previous block, so a lead byte near the end of one
    // block is checked against the next block.
    const __m128i back1 = _mm_or_si128(_mm_slli_si128(block, 1), _mm_srli_si128(previous, 15));
    const __m128i back2 = _mm_or_si128(_mm_slli_si128(block, 2), _mm_srli_si128(previous, 14));
    const __m128i back3 = _mm_or_si128(_mm_slli_si128(block, 3), _mm_srli_si128(previous, 13));
    // A lane is due to be a continuation when the byte one back is any lead (C0 or above), the
    // byte two back leads three or four bytes (E0 or above), or the byte three back leads four (F0
    // or above). In E2 82 AC, 82 is due through back1 and AC through back2.
    const __m128i continuation_due = _mm_or_si128(bytes_at_least(back1, 0xC0),
                                                  _mm_or_si128(bytes_at_least(back2, 0xE0), bytes_at_least(back3, 0xF0)));
    const __m128i continuation = bytes_equal(_mm_and_si128(block, _mm_set1_epi8(static_cast<char>(0xC0))), 0x80);
    // The XOR flags both a continuation byte that no lead reaches and a lead whose continuation is
    // missing.
    __m128i errors = _mm_xor_si128(continuation_due, continuation);
    // Masking with FE maps C0 and C1 both to C0, so one compare catches both.
    errors = _mm_or_si128(errors, bytes_equal(_mm_and_si128(block, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0));
    errors = _mm_or_si128(errors, bytes_at_least(block, 0xF5));
    // After E0 the next byte must be A0 or above, and after ED below A0. After F0 it must be 90 or
    // above, and after F4 below 90. These refuse overlong forms, surrogates and code points above
    // 10FFFF.
    errors = _mm_or_si128(errors, _mm_andnot_si128(bytes_at_least(block, 0xA0), bytes_equal(back1, 0xE0)));
    errors = _mm_or_si128(errors, _mm_and_si128(bytes_at_least(block, 0xA0), bytes_equal(back1, 0xED)));
    errors = _mm_or_si128(errors, _mm_andnot_si128(bytes_at_least(block, 0x90), bytes_equal(back1, 0xF0)));
    errors = _mm_or_si128(errors, _mm_and_si128(bytes_at_least(block, 0x90), bytes_equal(back1, 0xF4)));
    return errors;
}

// An escape that stands for one character by itself ("\\n", "\\\"", ...): all but "\\u".
bool is_simple_escape(char c) noexcept {
    switch (c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return true;
        default: return false;
    }
}

// Sixteen bytes at a time: the first '"', '\\' or control character ends the
// run; blocks with bytes above ASCII (or after such a block) are checked for
// UTF-8 on the way. The last bytes of the text are read from a copy padded with
// control characters, which end the run there. With pass_simple_escapes, a
// simple escape does not end the run: the run goes on after it, as a new run
// would (the bytes before it checked as cut there).
std::size_t skip_plain_string_bytes(std::string_view text, std::size_t i, bool& valid,
                                    bool pass_simple_escapes = false) noexcept {
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // A zero previous block means no lead byte reaches into the first block of a run.
    __m128i previous = _mm_setzero_si128();  // before the run: ASCII
    __m128i errors = _mm_setzero_si128();
    bool previous_ascii = true;
    for (;;) {
        __m128i block;
        // With fewer than sixteen bytes left, a zeroed copy is loaded. Its zero padding counts as
        // control characters, so the run stops at the end of the text. When i equals n, the whole
        // block is padding and the stop lies at lane 0.
        if (n - i >= 16) {
            block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        } else {
            alignas(16) unsigned char padded[16] = {};
            std::memcpy(padded, p + i, n - i);
            block = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
        }
        // A byte is a stop when it equals '"' or '\\', or when min(byte, 1F) equals the byte,
        // which means it is 1F or below.
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(bytes_equal(block, '"'), bytes_equal(block, '\\')),
            _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block));
        const auto stop_mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        // The block is ASCII when no lane has its top bit set.
        const bool ascii = _mm_movemask_epi8(block) == 0;
        if (stop_mask != 0) {
            const auto stop = static_cast<unsigned>(std::countr_zero(stop_mask));
            // When this block and the one before it are both ASCII, there is neither a lead nor a
            // continuation to check, so the UTF-8 test is skipped.
            if (!(ascii && previous_ascii)) {
                // Only the bytes up to the stop belong to the run (the stop
                // itself shows a character cut short before it).
                alignas(16) static constexpr unsigned char kKeep[32] = {
                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                // The load starts at 15 - stop, so lanes 0 through stop are all-ones. For example,
                // stop 3 loads from offset 12 and keeps four lanes, the rest zeroed as ASCII.
                const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 15 - stop));
                errors = _mm_or_si128(errors, utf8_errors(previous, _mm_and_si128(block, keep)));
            }
            const std::size_t at = i + stop;
            if (pass_simple_escapes && at + 1 < n && p[at] == '\\' && is_simple_escape(static_cast<char>(p[at + 1]))) {
                i = at + 2;
                previous = _mm_setzero_si128();
                previous_ascii = true;
                continue;
            }
            // Errors gather over every block of the run, and valid only ever turns false here.
            valid = valid && _mm_movemask_epi8(errors) == 0;
            // A stop found in the padding lies at n, so the result never passes the end of the
            // text.
            return std::min(n, at);
        }
        if (!(ascii && previous_ascii)) errors = _mm_or_si128(errors, utf8_errors(previous, block));
        previous = block;
        previous_ascii = ascii;
        i += 16;
    }
}

#else

// From index i, the index of the next '"', '\\' or control character (or the
// end of the text); valid becomes false when the bytes passed are not UTF-8.
// Escapes always end the run here.
std::size_t skip_plain_string_bytes(std::string_view text, std::size_t i, bool& valid,
                                    bool /*pass_simple_escapes*/ = false) noexcept {
    // Each run is validated on its own, so a character split by an escape or a stop counts as
    // invalid.
    const std::size_t start = i;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i;
    }
    valid = valid && validate_utf8(text.substr(start, i - start)).has_value();
    return i;
}

#endif

// Keys are short: compared inline, the length first.
bool same_key(std::string_view a, std::string_view b) noexcept {
    // The length comparison rejects most mismatches before any byte is compared.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

// ---- Error and the record errors ----------------------------------------------

std::string Error::message() const {
    if (!has_position()) return reason_;
    return fmt::format("{} at line {} column {}", reason_, line_, column_);
}

std::string Error::debug() const {
    return fmt::format("Error({}, line: {}, column: {})", debug_quote(reason_), line_, column_);
}

// Gives the same phrases that peek_invalid_type builds, so invalid type messages read alike
// whether they come from a Value or from the stream. Numbers are written in their JSON form.
std::string describe(const Value& value) {
    std::string text;
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned:
        case Kind::Signed:
            text = "integer `";
            write(value, text);
            text += '`';
            return text;
        case Kind::Float:
            text = "floating point `";
            write(value, text);
            text += '`';
            return text;
        case Kind::String: return "string " + debug_quote(*value.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return text;
}

// For example, invalid_type("integer `5`", "a string") gives "invalid type: integer `5`, expected
// a string". Like the record errors below, it has no position until fix_position or fail_container
// gives it one.
Error invalid_type(std::string_view found, std::string_view expected) {
    return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
    return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

// Exactly one value followed only by whitespace. A value error is returned before the trailing
// text is looked at.
std::expected<Value, Error> parse(std::string_view text) {
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
    return value;
}

// ---- primitives -----------------------------------------------------------------

unsigned char Reader::peek_or_null() const noexcept {
    // 0 at the end is never a digit, '.', 'e', or any byte the number and ident parsers accept.
    return at_end() ? 0 : static_cast<unsigned char>(text_[index_]);
}



namespace {
// Line from 1; column = the bytes before the index on its line.
Error positioned(std::string_view text, std::size_t index, std::string_view reason) {
    const std::string_view before = text.substr(0, index);
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return Error(std::string(reason), lines + 1, index - line_start);
}
}  // namespace

// At the reader's position: the bytes consumed so far.
Error Reader::error(std::string_view reason) const { return positioned(text_, index_, reason); }

// As if the byte looked at had been consumed too.
Error Reader::peek_error(std::string_view reason) const {
    // The index is capped at the text size, so at the end of the text this gives the same position
    // as error.
    return positioned(text_, std::min(text_.size(), index_ + 1), reason);
}

// A position already set is kept. The one filled in is the reader's current index.
void Reader::fix_position(Error& error) const {
    if (error.has_position()) return;
    const Error at = this->error({});
    error.line_ = at.line_;
    error.column_ = at.column_;
}

// A key's ':' is consumed here rather than when the key is read, so that read_value, read_str and
// skip_value all take it before the member's value. Clearing value_due_ marks the handed-out value
// as being read. The result is the first byte of the value, not yet consumed.
[[gnu::always_inline]] inline std::expected<int, Error> Reader::begin_value() {
    if (colon_due_) {
        colon_due_ = false;
        if (auto colon = parse_object_colon(); !colon) return std::unexpected(std::move(colon.error()));
    }
    value_due_ = false;
    const int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    return c;
}

std::expected<void, Error> Reader::enter_container() {
    // remaining_depth_ counts the levels still allowed. Entering fails when the count falls to
    // zero, and leave_container is expected to give the level back.
    if (--remaining_depth_ == 0) return std::unexpected(peek_error(kRecursionLimitExceeded));
    return {};
}

[[gnu::always_inline]] inline std::expected<void, Error> Reader::parse_object_colon() {
    const int c = skip_whitespace();
    if (c == ':') {
        ++index_;
        return {};
    }
    return std::unexpected(peek_error(c < 0 ? kEofObject : kExpectedColon));
}

// Consumes one byte per expected character. "nu" at the end fails as EOF, "nux" as expected ident,
// with the position after the wrong byte.
std::expected<void, Error> Reader::parse_ident(std::string_view rest) {
    for (const char expected : rest) {
        if (at_end()) return std::unexpected(error(kEofValue));
        if (text_[index_++] != expected) return std::unexpected(error(kExpectedIdent));
    }
    return {};
}

// ---- numbers ----------------------------------------------------------------------

// Reads a number starting at "-" or a digit. With for_value, returns it in its
// kind; otherwise only checks its syntax (as when reading a value over, where
// the range does not matter) and returns null.
std::expected<Value, Error> Reader::parse_number(bool for_value) {
    // The caller has checked that the byte here is '-' or a digit. Only the first 64 bits of
    // integer digits are gathered; fraction and exponent digits are only passed over.
    const std::size_t start = index_;
    const bool negative = text_[index_] == '-';
    if (negative) ++index_;
    // When only the syntax is checked, running out of text is reported as an invalid number rather
    // than as an EOF.
    const char* const eof_reason = for_value ? kEofValue : kInvalidNumber;

    if (at_end()) return std::unexpected(error(eof_reason));
    const auto first = static_cast<unsigned char>(text_[index_++]);
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // Only one leading zero.
        if (is_digit(peek_or_null())) return std::unexpected(peek_error(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (is_digit(peek_or_null())) {
            const unsigned digit = peek_or_null() - '0';
            // The digit is added only while the value stays within 64 bits. 18446744073709551615
            // fits, but 18446744073709551616 overflows at its last digit, because
            // 1844674407370955161 is greater than (UINT64_MAX - 6) / 10.
            if (!overflow && significand > (UINT64_MAX - digit) / 10) overflow = true;
            if (!overflow) significand = significand * 10 + digit;
            ++index_;
        }
    } else {
        return std::unexpected(error(kInvalidNumber));
    }

    // An integer too large for 64 bits is read as a double instead.
    bool is_float = overflow;
    if (peek_or_null() == '.') {
        ++index_;
        bool fraction = false;
        while (is_digit(peek_or_null())) {
            ++index_;
            fraction = true;
        }
        // "1." at the end of the text is an EOF while reading a value; "1.x" is an invalid number
        // either way.
        if (!fraction) return std::unexpected(peek_error(for_value && at_end() ? kEofValue : kInvalidNumber));
        is_float = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        ++index_;
        if (peek_or_null() == '+' || peek_or_null() == '-') ++index_;
        if (at_end()) return std::unexpected(error(eof_reason));
        if (!is_digit(static_cast<unsigned char>(text_[index_++]))) return std::unexpected(error(kInvalidNumber));
        while (is_digit(peek_or_null())) ++index_;
        is_float = true;
    }
    // In checking mode the syntax is all that matters, so "1e999" passes here, while read as a
    // value it is out of range.
    if (!for_value) return Value();

    constexpr std::uint64_t kMinSignedMagnitude = std::uint64_t{1} << 63;
    if (!is_float) {
        if (!negative) return Value(significand);
        // -0 has no signed integer form; it is the double -0.0.
        if (significand == 0) return Value(-0.0);
        // For a magnitude up to 2^63, 0 - significand wraps in unsigned arithmetic and the cast
        // gives the negative value. -9223372036854775808 becomes INT64_MIN; one more in magnitude
        // falls through to a double.
        if (significand <= kMinSignedMagnitude) return Value(static_cast<std::int64_t>(0 - significand));
    }
    // The whole literal, sign included, goes to the float parser, so digits beyond 64 bits still
    // count in the rounding.
    const auto parsed = parse_float<double>(text_.substr(start, index_ - start));
    // For example 1e400 parses to infinity and is refused, with the position just after the
    // number.
    if (!parsed || std::isinf(*parsed)) return std::unexpected(error(kNumberOutOfRange));
    return Value(*parsed);
}

// ---- strings ----------------------------------------------------------------------

// Reads a string after its opening quote. Decode returns its text with the
// escapes decoded (a view of the input, or of scratch_ when it had escapes);
// Skip and Check return the raw text between the quotes. The raw bytes must be
// valid UTF-8 in every mode.
std::expected<std::string_view, Error> Reader::parse_string(StringMode mode) {
    const bool decode = mode == StringMode::Decode;
    const bool checked = mode != StringMode::Skip;  // checked as a decoded string is
    // Clearing scratch_ ends the life of any view returned by an earlier decoded string.
    if (decode) scratch_.clear();
    const std::size_t raw_start = index_;
    std::size_t copy_start = index_;
    bool escaped = false;
    bool valid_utf8 = true;
    for (;;) {
        // Escapes need no decoding unless decoded: the scan passes the simple ones.
        index_ = skip_plain_string_bytes(text_, index_, valid_utf8, !decode);
        // No closing quote before the end of the text.
        if (at_end()) return std::unexpected(error(kEofString));
        const char c = text_[index_];
        if (c == '"') {
            const std::size_t end = index_;
            ++index_;
            // Bad UTF-8 is reported only once the closing quote is found, with the position after
            // the quote.
            if (!valid_utf8) return std::unexpected(error(kInvalidUnicode));
            // The raw bytes are the text when nothing was escaped, or when they are not decoded.
            // Such a view lasts as long as the input.
            if (!escaped || !decode) return std::string_view(text_.data() + raw_start, end - raw_start);
            scratch_.append(text_.data() + copy_start, end - copy_start);
            return std::string_view(scratch_);
        }
        if (c == '\\') {
            // The plain bytes before the escape are copied first, so that scratch_ keeps the text
            // in order.
            if (decode) scratch_.append(text_.data() + copy_start, index_ - copy_start);
            escaped = true;
            ++index_;
            if (auto escape = parse_escape(mode); !escape) return std::unexpected(std::move(escape.error()));
            // The next plain bytes to copy begin after the whole escape.
            copy_start = index_;
            continue;
        }
        // A control character: reported after it when checked as decoded, at it when read over.
        if (checked) ++index_;
        return std::unexpected(error(kControlCharacter));
    }
}

// After an opening quote: when the next sixteen bytes hold the closing quote,
// and only printable ASCII other than '\\' before it, the text is those bytes
// as they stand, and the reader moves past the quote.
[[gnu::always_inline]] inline bool Reader::take_short_plain_string(std::string_view& text) noexcept {
#if defined(__SSE2__)
    // Fewer than sixteen bytes left, or a build without SSE2, always takes the full parse.
    if (text_.size() - index_ >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + index_));
        const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(bytes_equal(block, '"')));
        const __m128i special = _mm_or_si128(bytes_equal(block, '\\'),
                                             _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block));
        // others marks backslashes, control characters and any byte with its top bit set, so a
        // taken text is plain ASCII that needs no UTF-8 check.
        const auto others = static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(block));
        if (quotes != 0) {
            const auto length = static_cast<unsigned>(std::countr_zero(quotes));
            // The bits below the first quote must all be clear. For example, with the quote in
            // lane 3, the mask is 0b111. An empty string, with the quote in lane 0, has mask 0 and
            // is taken.
            if ((others & ((1u << length) - 1)) == 0) {
                text = text_.substr(index_, length);
                index_ += length + 1;
                return true;
            }
        }
    }
#endif
    (void)text;
    return false;
}

[[gnu::always_inline]] inline std::expected<std::string_view, Error> Reader::parse_decoded_string() {
    // A short plain string comes back as a view of the input; anything else goes through the full
    // decode into scratch_.
    if (std::string_view text; take_short_plain_string(text)) return text;
    return parse_string(StringMode::Decode);
}

std::expected<void, Error> Reader::parse_escape(StringMode mode) {
    if (at_end()) return std::unexpected(error(kEofString));
    const char c = text_[index_++];
    char decoded = 0;
    switch (c) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u':
            // Check mode also refuses lone surrogates without keeping the text; only Decode
            // appends.
            if (mode != StringMode::Skip) return parse_unicode_escape(mode == StringMode::Decode);
            // Read over: the digits are checked, the code point is not.
            if (auto digits = decode_hex_escape(); !digits) return std::unexpected(std::move(digits.error()));
            return {};
        default: return std::unexpected(error(kInvalidEscape));
    }
    // Only decoding appends, and only the simple escapes get here.
    if (mode == StringMode::Decode) scratch_ += decoded;
    return {};
}

std::expected<std::uint16_t, Error> Reader::decode_hex_escape() {
    // With fewer than four bytes left, the reader moves to the end and reports an unterminated
    // string.
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return std::unexpected(error(kEofString));
    }
    std::uint16_t n = 0;
    bool valid = true;
    // All four bytes are consumed even when an earlier one is not hexadecimal, so the error lies
    // after the whole escape.
    for (std::size_t k = 0; k < 4; ++k) {
        const int digit = hex_value(text_[index_ + k]);
        if (digit < 0) valid = false;
        n = static_cast<std::uint16_t>((n << 4) | (digit & 0x0F));
    }
    index_ += 4;
    if (!valid) return std::unexpected(error(kInvalidEscape));
    return n;
}

// After "\u": one code point, or a surrogate pair as two escapes, appended to
// scratch_ when kept. Lone surrogates have no UTF-8 form and are refused.
std::expected<void, Error> Reader::parse_unicode_escape(bool keep) {
    auto first = decode_hex_escape();
    if (!first) return std::unexpected(std::move(first.error()));
    const std::uint16_t high = *first;
    // A code point in DC00 to DFFF cannot start a pair, so it is refused at once.
    if (high >= 0xDC00 && high <= 0xDFFF) return std::unexpected(error(kLoneLeadingSurrogate));
    if (high < 0xD800 || high > 0xDBFF) {
        if (keep) append_utf8(high, scratch_);
        return {};
    }
    for (const char expected : {'\\', 'u'}) {
        if (at_end()) return std::unexpected(error(kEofString));
        if (text_[index_++] != expected) return std::unexpected(error(kUnexpectedEndOfHexEscape));
    }
    auto second = decode_hex_escape();
    if (!second) return std::unexpected(std::move(second.error()));
    const std::uint16_t low = *second;
    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error(kLoneLeadingSurrogate));
    if (keep) append_utf8(0x10000 + ((static_cast<std::uint32_t>(high - 0xD800) << 10) | (low - 0xDC00u)), scratch_);
    return {};
}

// ---- containers ---------------------------------------------------------------------

[[gnu::always_inline]] inline std::expected<bool, Error> Reader::has_next_element(bool& first) {
    // Leaves the reader at the element's first byte without consuming it. first is kept by the
    // caller across calls and starts true.
    const int c = skip_whitespace();
    if (c == ']') return false;
    if (first) {
        if (c < 0) return std::unexpected(peek_error(kEofList));
        first = false;
        return true;
    }
    // After an element only ',' or ']' may follow. A ']' straight after a comma is refused as a
    // trailing comma, and the end of the text as EOF while reading a value.
    if (c != ',') return std::unexpected(peek_error(c < 0 ? kEofList : kExpectedListCommaOrEnd));
    ++index_;
    const int next = skip_whitespace();
    if (next == ']' || next < 0) return std::unexpected(peek_error(next < 0 ? kEofValue : kTrailingComma));
    return true;
}

// True with the reader at the key's opening quote.
[[gnu::always_inline]] inline std::expected<bool, Error> Reader::has_next_key(bool& first) {
    // Unlike an element, every key must open with a quote, the first one included.
    const int c = skip_whitespace();
    if (c == '}') return false;
    if (first) {
        if (c != '"') return std::unexpected(peek_error(c < 0 ? kEofObject : kKeyMustBeString));
        first = false;
        return true;
    }
    if (c != ',') return std::unexpected(peek_error(c < 0 ? kEofObject : kExpectedObjectCommaOrEnd));
    ++index_;
    const int next = skip_whitespace();
    if (next == '"') return true;
    return std::unexpected(peek_error(next == '}' ? kTrailingComma : next < 0 ? kEofValue : kKeyMustBeString));
}

// Consumes the closing ']'. It is also what a record in list form closes with, after elements
// beyond its members were left unread.
std::expected<void, Error> Reader::end_seq() {
    const int c = skip_whitespace();
    if (c == ']') {
        ++index_;
        return {};
    }
    if (c == ',') {
        ++index_;
        // For example, a two-member record given [1,2,3] gets here at ",3" and fails with trailing
        // characters. [1,2,] fails as a trailing comma instead.
        return std::unexpected(peek_error(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters));
    }
    return std::unexpected(peek_error(c < 0 ? kEofList : kTrailingCharacters));
}

std::expected<void, Error> Reader::end_map() {
    const int c = skip_whitespace();
    if (c == '}') {
        ++index_;
        return {};
    }
    // A comma here, before the '}', can only be a trailing comma.
    if (c == ',') return std::unexpected(peek_error(kTrailingComma));
    return std::unexpected(peek_error(c < 0 ? kEofObject : kTrailingCharacters));
}

// An error without a position, such as missing field or invalid length, gets one: the reader first
// tries to close the container, so the position is where its end was looked for. An error that
// already has a position keeps it.
std::unexpected<Error> Reader::fail_container(Container container, Error error) {
    if (!error.has_position()) {
        // Its outcome does not matter: only how far it reads.
        (void)(container == Container::Array ? end_seq() : end_map());
        fix_position(error);
    }
    leave_container();
    return std::unexpected(std::move(error));
}

// ---- values -------------------------------------------------------------------------

std::expected<Value, Error> Reader::parse_any() {
    // Recurses once per nesting level; enter_container bounds the depth.
    const int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    switch (c) {
        case 'n':
            ++index_;
            if (auto ident = parse_ident("ull"); !ident) return std::unexpected(std::move(ident.error()));
            return Value();
        case 't':
            ++index_;
            if (auto ident = parse_ident("rue"); !ident) return std::unexpected(std::move(ident.error()));
            return Value(true);
        case 'f':
            ++index_;
            if (auto ident = parse_ident("alse"); !ident) return std::unexpected(std::move(ident.error()));
            return Value(false);
        case '"': {
            ++index_;
            auto text = parse_string(StringMode::Decode);
            if (!text) return std::unexpected(std::move(text.error()));
            return Value(std::string(*text));
        }
        case '[': {
            if (auto entered = enter_container(); !entered) return std::unexpected(std::move(entered.error()));
            ++index_;
            Array array;
            bool first = true;
            for (;;) {
                auto more = has_next_element(first);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                auto element = parse_any();
                if (!element) return element;
                array.push_back(std::move(*element));
            }
            // The level is given back before the closing bracket is checked.
            leave_container();
            if (auto end = end_seq(); !end) return std::unexpected(std::move(end.error()));
            return Value(std::move(array));
        }
        case '{': {
            if (auto entered = enter_container(); !entered) return std::unexpected(std::move(entered.error()));
            ++index_;
            Object object;
            bool first = true;
            for (;;) {
                auto more = has_next_key(first);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                ++index_;
                auto key_text = parse_string(StringMode::Decode);
                if (!key_text) return std::unexpected(std::move(key_text.error()));
                std::string key(*key_text);
                if (auto colon = parse_object_colon(); !colon) return std::unexpected(std::move(colon.error()));
                auto member = parse_any();
                if (!member) return member;
                // A repeated key keeps its last value.
                object.insert_or_assign(std::move(key), std::move(*member));
            }
            leave_container();
            if (auto end = end_map(); !end) return std::unexpected(std::move(end.error()));
            return Value(std::move(object));
        }
        default:
            if (c == '-' || is_digit(c)) return parse_number(true);
            return std::unexpected(peek_error(kExpectedValue));
    }
}

// The "invalid type" error for the value ahead, which is read first when it is
// a scalar, so that the position lies after it (before it for a container).
Error Reader::peek_invalid_type(std::string_view expected) {
    // Assumes begin_value has skipped the whitespace. A malformed scalar returns its own parse
    // error instead of the invalid type error.
    std::string found;
    switch (peek_or_null()) {
        case 'n':
            ++index_;
            if (auto ident = parse_ident("ull"); !ident) return std::move(ident.error());
            found = "null";
            break;
        case 't':
            ++index_;
            if (auto ident = parse_ident("rue"); !ident) return std::move(ident.error());
            found = "boolean `true`";
            break;
        case 'f':
            ++index_;
            if (auto ident = parse_ident("alse"); !ident) return std::move(ident.error());
            found = "boolean `false`";
            break;
        case '"': {
            ++index_;
            auto text = parse_string(StringMode::Decode);
            if (!text) return std::move(text.error());
            found = "string " + debug_quote(*text);
            break;
        }
        // Containers are not read, so the position stays at their opening bracket.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (peek_or_null() != '-' && !is_digit(peek_or_null())) return peek_error(kExpectedValue);
            auto number = parse_number(true);
            if (!number) return std::move(number.error());
            found = describe(*number);
        }
    }
    Error invalid = invalid_type(found, expected);
    fix_position(invalid);
    return invalid;
}

// Reads over one value without building it: iterative, so any nesting depth
// costs heap (one byte per open container) and never stack.
std::expected<void, Error> Reader::skip_value() {
    // begin_value also takes a pending ':' after a key.
    if (auto start = begin_value(); !start) return std::unexpected(std::move(start.error()));
    std::string open;  // the open containers, '[' or '{', innermost last
    for (;;) {
        const int c = skip_whitespace();
        if (c < 0) return std::unexpected(peek_error(kEofValue));
        // False right after an opening bracket, where a comma may not come next but a closing
        // bracket may.
        bool accept_comma = true;
        switch (c) {
            case 'n':
            case 't':
            case 'f': {
                ++index_;
                const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
                if (auto ident = parse_ident(rest); !ident) return std::unexpected(std::move(ident.error()));
                break;
            }
            case '"': {
                ++index_;
                if (auto text = parse_string(StringMode::Skip); !text) return std::unexpected(std::move(text.error()));
                break;
            }
            case '[':
            case '{':
                ++index_;
                // One byte per open container keeps the nesting on the heap.
                open += static_cast<char>(c);
                accept_comma = false;
                break;
            default:
                if (c != '-' && !is_digit(c)) return std::unexpected(peek_error(kExpectedValue));
                if (auto number = parse_number(false); !number) return std::unexpected(std::move(number.error()));
        }
        // A scalar with no open container is the whole value.
        if (open.empty()) return {};

        // After a value (or an opening bracket): a comma, or closing brackets.
        for (;;) {
            const char frame = open.back();
            const int next = skip_whitespace();
            // Running out of text inside a container is reported as EOF of the innermost list or
            // object.
            if (next < 0) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
            if (next == ',' && accept_comma) {
                ++index_;
                break;
            }
            // A bracket that does not match the innermost container is not accepted here. For
            // example, "[1}" fails as expected `,` or `]`.
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++index_;
                open.pop_back();
                if (open.empty()) return {};
                accept_comma = true;
                continue;
            }
            if (accept_comma) {
                return std::unexpected(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
            }
            // Right after an opening bracket, anything other than its closing bracket starts the
            // first element. A stray ',' then fails when read as a value or as a key.
            break;
        }

        // In an object, each member's key and ':' come before its value is read at the top of the
        // loop.
        if (open.back() == '{') {
            const int quote = skip_whitespace();
            if (quote != '"') return std::unexpected(peek_error(quote < 0 ? kEofObject : kKeyMustBeString));
            ++index_;
            if (auto key = parse_string(StringMode::Skip); !key) return std::unexpected(std::move(key.error()));
            if (auto colon = parse_object_colon(); !colon) return std::unexpected(std::move(colon.error()));
        }
    }
}

[[gnu::always_inline]] inline std::expected<void, Error> Reader::skip_unread_value() {
    // Reads over the value that next_list_element or next_record_member handed out when the caller
    // never read it, so that the next element or key starts in the right place.
    if (!value_due_) return {};
    return skip_value();
}

std::expected<Value, Error> Reader::read_value() {
    if (auto start = begin_value(); !start) return std::unexpected(std::move(start.error()));
    return parse_any();
}

// The view points into the input for a plain string, or into scratch_ when escapes were decoded,
// and it lasts only until the next decoded string.
std::expected<std::string_view, Error> Reader::read_str(std::string_view expected) {
    auto start = begin_value();
    if (!start) return std::unexpected(std::move(start.error()));
    if (*start != '"') return std::unexpected(peek_invalid_type(expected));
    ++index_;
    return parse_decoded_string();
}

// Checks the string as if it were decoded (escapes, code points, UTF-8) without building its text.
std::expected<void, Error> Reader::check_str(std::string_view expected) {
    auto start = begin_value();
    if (!start) return std::unexpected(std::move(start.error()));
    if (*start != '"') return std::unexpected(peek_invalid_type(expected));
    ++index_;
    if (auto text = parse_string(StringMode::Check); !text) return std::unexpected(std::move(text.error()));
    return {};
}

std::expected<std::string, Error> Reader::read_string(std::string_view expected) {
    auto text = read_str(expected);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(*text);
}

// For example, with max 255: "300" gives invalid value: integer `300`; "1.5" gives invalid type:
// floating point `1.5`. A number that as_u64 gives nothing for, or that exceeds max, is refused in
// the same way, as invalid type when it is a float.
std::expected<std::uint64_t, Error> Reader::read_unsigned_up_to(std::uint64_t max, std::string_view expected) {
    auto start = begin_value();
    if (!start) return std::unexpected(std::move(start.error()));
    if (*start != '-' && !is_digit(*start)) return std::unexpected(peek_invalid_type(expected));
    auto number = parse_number(true);
    if (!number) return std::unexpected(std::move(number.error()));
    if (const auto n = number->as_u64(); n && *n <= max) return *n;
    Error refused = number->is_float() ? invalid_type(describe(*number), expected)
                                       : invalid_value(describe(*number), expected);
    fix_position(refused);
    return std::unexpected(std::move(refused));
}

std::expected<void, Error> Reader::finish() {
    // Only whitespace may follow the value.
    if (skip_whitespace() >= 0) return std::unexpected(peek_error(kTrailingCharacters));
    return {};
}

// ---- lists and records -------------------------------------------------------------------

std::expected<void, Error> Reader::open_list() {
    // Consumes the '['; each element then comes through next_list_element until it returns false,
    // followed by close_list.
    auto start = begin_value();
    if (!start) return std::unexpected(std::move(start.error()));
    if (*start != '[') return std::unexpected(peek_invalid_type("a sequence"));
    if (auto entered = enter_container(); !entered) return entered;
    ++index_;
    return {};
}

std::expected<bool, Error> Reader::next_list_element(bool& first) {
    // An element that was handed out but never read is read over first.
    if (auto skipped = skip_unread_value(); !skipped) return std::unexpected(std::move(skipped.error()));
    auto more = has_next_element(first);
    // The element ahead is now due, and it is read over if the caller moves on without reading it.
    if (more && *more) value_due_ = true;
    return more;
}

std::expected<void, Error> Reader::close_list() {
    // The level is given back before the ']' is checked.
    leave_container();
    return end_seq();
}

// The list form is always accepted; the object form only when the shape allows it. The state
// returned is passed to every next_record_member and close_record of this record.
std::expected<Reader::RecordState, Error> Reader::open_record(const RecordShape& shape) {
    auto start = begin_value();
    if (!start) return std::unexpected(std::move(start.error()));
    Container container;
    if (*start == '[') {
        container = Container::Array;
    } else if (*start == '{' && shape.object_form) {
        container = Container::Object;
    } else {
        return std::unexpected(peek_invalid_type(shape.expected));
    }
    if (auto entered = enter_container(); !entered) return std::unexpected(std::move(entered.error()));
    ++index_;
    return RecordState{container};
}

// The index of the next member to read, or -1 when the record has no more.
std::expected<std::ptrdiff_t, Error> Reader::next_record_member(const RecordShape& shape, RecordState& state) {
    if (auto skipped = skip_unread_value(); !skipped) return std::unexpected(std::move(skipped.error()));
    if (state.container == Container::Array) {
        // Elements beyond the members are left for the closing, which refuses them.
        if (state.count == shape.members.size()) return -1;
        auto more = has_next_element(state.first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return -1;
        value_due_ = true;
        return static_cast<std::ptrdiff_t>(state.count++);
    }
    for (;;) {
        auto more = has_next_key(state.first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return -1;
        ++index_;
        auto key = parse_decoded_string();
        if (!key) return std::unexpected(std::move(key.error()));
        // likely is one past the member matched last, so keys in declared order each match with
        // one comparison. For example, after "a" of a, b, c, "b" is compared only against
        // members[1].
        std::size_t index = state.likely;
        if (index >= shape.members.size() || !same_key(shape.members[index].key, *key)) {
            const auto found = std::find_if(shape.members.begin(), shape.members.end(),
                                            [&](const RecordMember& member) { return same_key(member.key, *key); });
            index = static_cast<std::size_t>(found - shape.members.begin());
        }
        // The ':' is left pending, to be taken by whichever of read or skip comes for the value.
        colon_due_ = true;
        if (index == shape.members.size()) {
            // Unknown keys are read over, also when they repeat.
            if (auto skipped = skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
            continue;
        }
        // The seen bitmask has room for member indexes 0 to 63 only. A repeated known key fails at
        // once, with no position yet.
        const std::uint64_t bit = std::uint64_t{1} << index;
        if ((state.seen & bit) != 0) return std::unexpected(duplicate_field(shape.members[index].key));
        state.seen |= bit;
        state.likely = index + 1;
        value_due_ = true;
        return static_cast<std::ptrdiff_t>(index);
    }
}

bool Reader::take_plain_string_record(const RecordShape& shape, std::span<std::string_view> texts) {
    // The container's depth and a pending ":" are left to read_record.
    if (colon_due_ || remaining_depth_ <= 1 || !shape.object_form || texts.size() != shape.members.size()) return false;
    const std::size_t start = index_;
    // Every mismatch restores the index, so none of the bytes read here count.
    const auto give_up = [&] {
        index_ = start;
        return false;
    };
    if (skip_whitespace() != '{') return give_up();
    ++index_;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) {
            if (skip_whitespace() != ',') return give_up();
            ++index_;
        }
        std::string_view key;
        if (skip_whitespace() != '"') return give_up();
        ++index_;
        // Keys must come in exactly the declared order, and each key and value must be a short
        // plain string that take_short_plain_string accepts. Without SSE2 this never succeeds.
        if (!take_short_plain_string(key) || key != shape.members[i].key) return give_up();
        if (skip_whitespace() != ':') return give_up();
        ++index_;
        if (skip_whitespace() != '"') return give_up();
        ++index_;
        if (!take_short_plain_string(texts[i])) return give_up();
    }
    if (skip_whitespace() != '}') return give_up();
    ++index_;
    // The record is consumed whole, so no value is left due; the texts are views of the input.
    value_due_ = false;
    return true;
}

std::expected<void, Error> Reader::close_record(const RecordShape& shape, const RecordState& state) {
    if (state.container == Container::Object) {
        for (std::size_t i = 0; i < shape.members.size(); ++i) {
            // The first required member not seen, in declared order, is the one reported.
            if (shape.members[i].required && (state.seen & (std::uint64_t{1} << i)) == 0) {
                return fail_container(Container::Object, missing_field(shape.members[i].key));
            }
        }
        leave_container();
        return end_map();
    }
    for (std::size_t i = state.count; i < shape.members.size(); ++i) {
        // For example, required members a and b with an optional c, given [1]: count is 1 and b is
        // required, so this gives "invalid length 1, expected" followed by the shape's
        // length_text.
        if (shape.members[i].required) return fail_container(Container::Array, invalid_length(i, shape.length_text));
    }
    leave_container();
    return end_seq();
}

}  // namespace yelv::json
