/*
 * Turns a json::Value into JSON text appended to a caller's string. write_value recurses through
 * arrays and objects, writing the commas and, in the pretty form, the line breaks that break_line
 * makes. Every other kind goes to write_scalar, which sends strings to write_string and doubles to
 * write_double. The compact and pretty forms share one path; only the pretty flag differs, and it
 * is passed down with the nesting level.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace yelv::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void write_unsigned(std::uint64_t n, std::string& out) {
    // 24 chars hold the 20 digits of the largest uint64, so to_chars cannot run out of room and
    // its ptr marks the end of the digits.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    out.append(buffer.data(), result.ptr);
}

void write_signed(std::int64_t n, std::string& out) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    out.append(buffer.data(), result.ptr);
}

// write_value handles arrays and objects itself before calling this, so their cases write nothing.
void write_scalar(const Value& value, std::string& out) {
    const auto& data = value.storage();
    switch (value.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += std::get<bool>(data) ? "true" : "false"; break;
        case Kind::Unsigned: write_unsigned(std::get<std::uint64_t>(data), out); break;
        case Kind::Signed: write_signed(std::get<std::int64_t>(data), out); break;
        case Kind::Float: write_double(std::get<double>(data), out); break;
        case Kind::String: write_string(std::get<std::string>(data), out); break;
        case Kind::Array:
        case Kind::Object: break;
    }
}

// Before an element: nothing in the compact form, a new line indented two
// spaces per level in the pretty form.
void break_line(std::string& out, bool pretty, std::size_t level) {
    if (!pretty) return;
    out += '\n';
    out.append(level * 2, ' ');
}

void write_value(const Value& value, std::string& out, bool pretty, std::size_t level) {
    if (const Array* array = value.as_array()) {
        out += '[';
        bool first = true;
        for (const Value& element : *array) {
            // The comma comes before the break, so in the pretty form it ends the previous
            // element's line.
            if (!first) out += ',';
            first = false;
            break_line(out, pretty, level + 1);
            write_value(element, out, pretty, level + 1);
        }
        // An empty array gets no break and prints as [] in both forms. A non-empty one closes on a
        // line at the parent's indentation, so pretty [1] at level 0 is "[", newline, two spaces,
        // "1", newline, "]".
        if (!array->empty()) break_line(out, pretty, level);
        out += ']';
    } else if (const Object* object = value.as_object()) {
        out += '{';
        bool first = true;
        for (const Member& member : *object) {
            if (!first) out += ',';
            first = false;
            break_line(out, pretty, level + 1);
            write_string(member.key, out);
            out += pretty ? ": " : ":";
            write_value(member.value, out, pretty, level + 1);
        }
        if (!object->empty()) break_line(out, pretty, level);
        out += '}';
    } else {
        write_scalar(value, out);
    }
}

}  // namespace

void write(const Value& value, std::string& out) { write_value(value, out, false, 0); }

void write_pretty(const Value& value, std::string& out) { write_value(value, out, true, 0); }

std::string to_string(const Value& value) {
    std::string out;
    write(value, out);
    return out;
}

std::string to_string_pretty(const Value& value) {
    std::string out;
    write_pretty(value, out);
    return out;
}

void write_string(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // plain_start opens the current run of bytes that need no escape; each run is appended in one
    // call, not byte by byte.
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (byte) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\t': escape = "\\t"; break;
            case '\r': escape = "\\r"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            default:
                // Bytes from 0x20 up, including each byte of a multi-byte UTF-8 sequence, pass
                // unchanged; continue skips the flush below so the run keeps growing.
                if (byte >= 0x20) continue;
        }
        out.append(text.data() + plain_start, i - plain_start);
        plain_start = i + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            out += "\\u00";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0f];
        }
    }
    out.append(text.data() + plain_start, text.size() - plain_start);
    out += '"';
}

void write_double(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero is handled on its own and keeps its sign, so negative zero is written as -0.0.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest round-trip digits come from to_chars in exponent form
    // ("d.ddde±x"); they are then laid out by the rules described in the header.
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    // The sign is written now and removed, so the parsing below sees only the magnitude.
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e_pos = text.find('e');
    std::array<char, 20> digits{};
    std::size_t length = 0;
    for (std::size_t i = 0; i < e_pos; ++i) {
        if (text[i] != '.') digits[length++] = text[i];
    }
    int exponent = 0;
    // from_chars takes a '-' but not a '+', so a '+' after the 'e' is skipped: "e+02" gives 2 and
    // "e-07" gives -7.
    std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The value is 0.d1d2...dn times 10^point.
    const int point = exponent + 1;
    const int n = static_cast<int>(length);
    const std::string_view all(digits.data(), length);
    // For 100.0, to_chars gives "1e+02": digits 1, point 3 >= n 1, so the output is "1", two zeros
    // and ".0".
    if (point >= n && point <= 16) {
        out += all;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += all.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += all.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += all;
    } else {
        out += all[0];
        if (n > 1) {
            out += '.';
            out += all.substr(1);
        }
        out += 'e';
        std::array<char, 8> exp_text{};
        const auto exp_result = std::to_chars(exp_text.data(), exp_text.data() + exp_text.size(), point - 1);
        out.append(exp_text.data(), exp_result.ptr);
    }
}

}  // namespace yelv::json
