// Fuzz target: the text parsers and the built-in values' three forms.
//
// The first byte picks what the rest is read as (its low 7 bits modulo 34):
// - one of the 32 built-in types (0 to 31, in AntelopeType order), as text through
//   from_str (bit 7 clear) or as binary through from_bin (bit 7 set);
// - Base58 (32) or hexadecimal (33), as text (bit 7 clear) or as the bytes to
//   encode (bit 7 set).
// A parsed value printed and parsed again gives the same value and the same
// text; its binary and JSON forms read back to it. A value read from binary is
// written back to the bytes it consumed.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base58.hpp"
#include "bytestream.hpp"
#include "fuzz.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "types/antelopevalue.hpp"
#include "utf8.hpp"

namespace {

using namespace yelv;

constexpr std::size_t kBase58 = kAntelopeTypeCount;
constexpr std::size_t kHex = kAntelopeTypeCount + 1;
constexpr std::size_t kChoices = kAntelopeTypeCount + 2;
// Large enough for every key and signature text.
constexpr std::size_t kMaxBase58Bytes = 256;

[[nodiscard]] Bytes binary_of(const AntelopeValue& value) {
    Bytes out;
    if (!value.to_bin(out)) fuzz::fail("a value does not pack", antelope_type_name(value.type()));
    return out;
}

[[nodiscard]] std::string type_label(AntelopeType type) { return std::string(antelope_type_name(type)); }

// A time point's text shows milliseconds: the microseconds below are dropped.
[[nodiscard]] bool loses_microseconds(const AntelopeValue& value) {
    const auto* point = std::get_if<TimePoint>(&value.variant());
    return point != nullptr && point->micros() % 1000 != 0;
}

// A float NaN's text ("NaN") keeps no sign or payload: it reads back as the
// quiet NaN, a value of its own kind but other bytes.
[[nodiscard]] bool is_nan(const AntelopeValue& value) {
    return std::visit(
        [](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_floating_point_v<Held>) return std::isnan(held);
            else return false;
        },
        value.variant());
}

// The values whose JSON form reads back refused, as documented: symbol codes
// that the binary form lets through but the text parsers refuse.
[[nodiscard]] bool documented_json_refusal(AntelopeType type, const InvalidValue& error) {
    const bool symbolic = type == AntelopeType::SymbolCode || type == AntelopeType::Symbol ||
                          type == AntelopeType::Asset || type == AntelopeType::ExtendedAsset;
    return symbolic && (error.is<InvalidValue::Symbol>() || error.is<InvalidValue::Asset>());
}

// The text that from_str reads back: a JSON string's text, the JSON text of
// anything else (numbers, booleans, the extended asset's object).
[[nodiscard]] std::string printed(const json::Value& json) {
    if (const auto* text = json.as_string()) return *text;
    return json::to_string(json);
}

void check_binary_round_trip(AntelopeType type, const AntelopeValue& value) {
    const Bytes bytes = binary_of(value);
    ByteStream stream(bytes.view());
    auto back = AntelopeValue::from_bin(type, stream);
    if (!back) fuzz::fail("binary form does not read back: " + type_label(type), fuzz::describe(back.error()));
    if (!stream.at_end()) fuzz::fail("binary form reads back short: " + type_label(type), bytes.to_hex());
    if (binary_of(*back) != bytes) fuzz::fail("binary form reads back to another value: " + type_label(type));
}

// The JSON form of the value reads back to it (or is refused as documented).
// Returns the JSON form, or nothing when the value has none.
std::optional<json::Value> check_json_round_trip(AntelopeType type, const AntelopeValue& value) {
    auto json = value.to_variant();
    if (!json) {
        fuzz::touch(json.error());
        return std::nullopt;
    }
    auto back = AntelopeValue::from_variant(type, *json);
    if (!back) {
        fuzz::touch(back.error());
        if (documented_json_refusal(type, back.error())) return std::move(*json);
        fuzz::fail("JSON form is refused: " + type_label(type),
                   json::to_string(*json) + "\n" + fuzz::describe(back.error()));
    }
    if (binary_of(*back) != binary_of(value) && !(is_nan(value) && is_nan(*back))) {
        auto again = back->to_variant();
        const bool same_text = again && *again == *json;
        if (!(loses_microseconds(value) && same_text))
            fuzz::fail("JSON form reads back to another value: " + type_label(type), json::to_string(*json));
    }
    return std::move(*json);
}

// Printing a value parsed from text and parsing the print gives the same value and text.
void check_text_fixed_point(AntelopeType type, const AntelopeValue& value, const json::Value& json) {
    const std::string text = printed(json);
    auto again = AntelopeValue::from_str(type, text);
    if (!again) fuzz::fail("printed text is refused: " + type_label(type), text + "\n" + fuzz::describe(again.error()));
    auto json_again = again->to_variant();
    if (!json_again) fuzz::fail("reparsed value has no JSON form: " + type_label(type), text);
    if (printed(*json_again) != text)
        fuzz::fail("printing is not a fixed point: " + type_label(type), text + "\n" + printed(*json_again));
    if (binary_of(*again) != binary_of(value) && !loses_microseconds(value) && !(is_nan(value) && is_nan(*again)))
        fuzz::fail("printed text parses to another value: " + type_label(type), text);
}

void fuzz_text(AntelopeType type, std::string_view text) {
    auto value = AntelopeValue::from_str(type, text);
    if (!value) {
        fuzz::touch(value.error());
        return;
    }
    if (value->type() != type) fuzz::fail("from_str gives another type: " + type_label(type));
    // Text reaches the library as UTF-8 (Python strings, JSON strings); a
    // string made from other bytes has no binary form that reads back.
    if (!validate_utf8(text)) return;
    check_binary_round_trip(type, *value);
    auto json = check_json_round_trip(type, *value);
    if (!json) fuzz::fail("a value parsed from text has no JSON form: " + type_label(type), text);
    check_text_fixed_point(type, *value, *json);
}

// The LEB128 forms of varuint32 and varint32 (also as the length of bytes and
// strings) read non-canonical encodings too (longer than needed, or with bits
// beyond 32 in the fifth byte); written back they are canonical, never longer.
[[nodiscard]] bool has_varint(AntelopeType type) {
    return type == AntelopeType::VarInt32 || type == AntelopeType::VarUint32 || type == AntelopeType::Bytes ||
           type == AntelopeType::String;
}

void fuzz_binary(AntelopeType type, fuzz::Input bytes) {
    ByteStream stream(bytes);
    auto value = AntelopeValue::from_bin(type, stream);
    if (!value) {
        fuzz::touch(value.error());
        return;
    }
    if (value->type() != type) fuzz::fail("from_bin gives another type: " + type_label(type));
    const Bytes written = binary_of(*value);
    const auto consumed = bytes.first(stream.position());
    const bool same = std::equal(consumed.begin(), consumed.end(), written.view().begin(), written.view().end());
    if (!same && !(has_varint(type) && written.size() <= consumed.size()))
        fuzz::fail("binary form is not written back: " + type_label(type),
                   to_hex(consumed) + "\n" + written.to_hex());
    check_binary_round_trip(type, *value);
    check_json_round_trip(type, *value);
}

void fuzz_base58(std::string_view text) {
    auto decoded = base58_decode(text, kMaxBase58Bytes);
    if (!decoded) {
        fuzz::touch(decoded.error());
        return;
    }
    if (base58_encode(*decoded) != text) fuzz::fail("Base58 text is not a fixed point", std::string(text));
}

void fuzz_base58_bytes(fuzz::Input bytes) {
    if (bytes.size() > kMaxBase58Bytes) return;
    const std::string text = base58_encode(bytes);
    auto decoded = base58_decode(text, kMaxBase58Bytes);
    if (!decoded) fuzz::fail("Base58 text does not decode", text + "\n" + fuzz::describe(decoded.error()));
    if (!std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()))
        fuzz::fail("Base58 text decodes to other bytes", text);
}

void fuzz_hex(std::string_view text) {
    std::vector<std::uint8_t> decoded;
    auto done = decode_hex_into(text, decoded);
    if (!done) {
        fuzz::touch(done.error());
        return;
    }
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (to_hex(decoded) != lower) fuzz::fail("hexadecimal text is not a fixed point", std::string(text));
}

void fuzz_hex_bytes(fuzz::Input bytes) {
    const std::string text = to_hex(bytes);
    std::vector<std::uint8_t> decoded;
    auto done = decode_hex_into(text, decoded);
    if (!done) fuzz::fail("hexadecimal text does not decode", text);
    if (!std::equal(decoded.begin(), decoded.end(), bytes.begin(), bytes.end()))
        fuzz::fail("hexadecimal text decodes to other bytes", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t choice = (data[0] & 0x7f) % kChoices;
    const bool binary = (data[0] & 0x80) != 0;
    const fuzz::Input rest{data + 1, size - 1};
    if (choice == kBase58) {
        binary ? fuzz_base58_bytes(rest) : fuzz_base58(fuzz::as_text(rest));
    } else if (choice == kHex) {
        binary ? fuzz_hex_bytes(rest) : fuzz_hex(fuzz::as_text(rest));
    } else {
        const auto type = static_cast<AntelopeType>(choice);
        binary ? fuzz_binary(type, rest) : fuzz_text(type, fuzz::as_text(rest));
    }
    return 0;
}
