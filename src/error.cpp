/*
 * Builds the text forms errors share: an error's message chained with its sources, and the quoted
 * and record pieces of debug forms.
 */
#include "error.hpp"

#include <fmt/format.h>

namespace yelv {

std::string full_error_message(const Error& error) {
    std::string text = error.message();
    // Walks source() until nullptr: an error A with source B gives "A's message: B's message".
    for (const Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
        text += ": ";
        text += cause->message();
    }
    return text;
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string debug_char(char32_t c) {
    switch (c) {
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\0': return "'\\0'";
        default: break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad) return fmt::format("'\\u{{{:x}}}'", static_cast<unsigned>(c));
    std::string out = "'";
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {  // two bytes of UTF-8
        // For example, 0xe9 gives the bytes 0xc3 0xa9.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    out += '\'';
    return out;
}

std::string debug_record(std::string_view name, std::initializer_list<DebugField> fields) {
    std::string out(name);
    // With no fields the result is the bare name, without braces.
    if (fields.size() == 0) return out;
    out += " { ";
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += ", ";
        first = false;
        out += field.name;
        out += ": ";
        out += field.value;
    }
    out += " }";
    return out;
}

}  // namespace yelv
