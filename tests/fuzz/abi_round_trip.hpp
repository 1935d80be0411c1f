#pragma once
// The round-trip properties of the ABI engine, shared by the targets that
// fuzz it under a fuzzed ABI and under the built-in ABIs.
//
// Decoding bytes and encoding the result gives the bytes that were consumed.
// The exceptions, all documented: a varuint32 (a count, a tag, a length) read
// in a non-canonical form is written shorter; a time point's microseconds
// below its milliseconds are dropped; a float NaN's text ("NaN") keeps no sign
// or payload; and symbol codes outside A to Z, which the binary form lets
// through but the JSON form refuses. Where the bytes differ, they must decode
// to the same value and be no longer than the bytes consumed.
//
// Encoding JSON and decoding the bytes gives a value that encodes to the same
// bytes, unless a trailing binary-extension field was left out in the middle
// of the data (then the bytes after it are read as that field). That case is
// told by a twin of the ABI whose fields carry no binary-extension mark: it
// encodes the same JSON to the same bytes exactly when no field was left out.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/abi.hpp"
#include "abi/definition.hpp"
#include "abi/error.hpp"
#include "abi/typename.hpp"
#include "bytestream.hpp"
#include "fuzz.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::fuzz {

// The type names worth fuzzing under an ABI, in a fixed order (the ABI's maps
// iterate in an order that changes between processes).
[[nodiscard]] inline std::vector<std::string> type_names_of(const abi::ABI& abi) {
    std::set<std::string> names;
    for (const auto& [name, type] : abi.typedefs()) names.insert(name);
    for (const auto& [name, definition] : abi.structs()) names.insert(name);
    for (const auto& [name, definition] : abi.variants()) names.insert(name);
    for (const auto& [name, type] : abi.actions()) names.insert(type);
    for (const auto& [name, type] : abi.tables()) names.insert(type);
    for (const auto& [name, type] : abi.action_results()) names.insert(type);
    return {names.begin(), names.end()};
}

// Whether a struct repeats a field name of its own or of its bases: decoding
// keeps one member for both, so such values are not written back as read.
[[nodiscard]] inline bool repeats_field_names(const abi::ABI& abi) {
    for (const auto& [name, definition] : abi.structs()) {
        std::set<std::string_view> seen;
        std::size_t depth = 0;
        for (const abi::definition::Struct* s = &definition; s != nullptr && depth <= abi::ABI::kMaxNesting; ++depth) {
            for (const auto& field : s->fields)
                if (!seen.insert(field.name).second) return true;
            s = s->base.empty() ? nullptr : abi.find_struct(s->base);
        }
    }
    return false;
}

// A refusal to encode a decoded value that the documentation allows: a symbol
// code outside A to Z, or a nesting of "?", "[]" and "$" that only encoding
// checks (a variant named "v$" decodes as "v$[]", but does not encode).
[[nodiscard]] inline bool documented_refusal(const abi::ABIError& error) {
    if (const auto* integrity = error.get_if<abi::ABIError::IntegrityError>()) {
        return integrity->message.starts_with("invalid ") && integrity->message.find(" nesting for type ") != std::string::npos;
    }
    const auto* conversion = error.get_if<abi::ABIError::VariantConversionError>();
    if (conversion == nullptr) return false;
    const InvalidValue& source = *conversion->source;
    return source.is<InvalidValue::Symbol>() || source.is<InvalidValue::Asset>();
}

// The ABI definition text with the binary-extension marks ("$") taken off the
// types of all struct fields (records in object or array form), or nothing
// when the text is not a JSON object.
[[nodiscard]] inline std::optional<std::string> without_extensions(std::string_view text) {
    auto document = json::parse(text);
    if (!document || !document->is_object()) return std::nullopt;
    const auto member = [](json::Value& record, std::string_view key, std::size_t position) -> json::Value* {
        if (record.is_object()) return record.find(key);
        json::Array* items = record.as_array();
        return items != nullptr && items->size() > position ? &(*items)[position] : nullptr;
    };
    json::Value* structs = document->find("structs");
    if (structs == nullptr || structs->as_array() == nullptr) return json::to_string(*document);
    for (json::Value& record : *structs->as_array()) {
        json::Value* fields = member(record, "fields", 2);
        if (fields == nullptr || fields->as_array() == nullptr) continue;
        for (json::Value& field : *fields->as_array()) {
            json::Value* type = member(field, "type", 1);
            std::string* type_text = type != nullptr ? type->as_string() : nullptr;
            while (type_text != nullptr && type_text->ends_with('$')) type_text->pop_back();
        }
    }
    return json::to_string(*document);
}

[[nodiscard]] inline std::optional<abi::ABI> twin_without_extensions(std::string_view text) {
    const auto twin_text = without_extensions(text);
    if (!twin_text) return std::nullopt;
    auto twin = abi::ABI::from_str(*twin_text);
    if (!twin) return std::nullopt;
    return std::move(*twin);
}

class AbiRoundTrip {
public:
    // twin: the ABI without binary-extension marks (twin_without_extensions),
    // or nullptr when there is none; it must outlive this object.
    AbiRoundTrip(const abi::ABI& abi, const abi::ABI* twin)
        : abi_(abi), twin_(twin), ambiguous_(repeats_field_names(abi)) {}

    // Decodes the bytes as the type and checks that encoding gives them back.
    void decode_then_encode(std::string_view type, Input bytes) const {
        ByteStream stream(bytes);
        auto value = abi_.decode_variant_(stream, abi::TypeName(type));
        if (!value) {
            touch(value.error());
            return;
        }
        const Input consumed = bytes.first(stream.position());
        Bytes written;
        auto encoded = abi_.encode_variant_(true, written, abi::TypeName(type), *value);
        if (!encoded) {
            touch(encoded.error());
            if (ambiguous_ || documented_refusal(encoded.error())) return;
            fail("a decoded value does not encode: " + std::string(type),
                 json::to_string(*value) + "\n" + describe(encoded.error()));
        }
        if (std::ranges::equal(consumed, written.view()) || ambiguous_) return;
        ByteStream again(written.view());
        auto value_again = abi_.decode_variant_(again, abi::TypeName(type));
        if (!value_again || !again.at_end() || !(*value_again == *value) || written.size() > consumed.size())
            fail("decoded bytes are not encoded back: " + std::string(type),
                 to_hex(consumed) + "\n" + written.to_hex() + "\n" + json::to_string(*value));
    }

    // Encodes the JSON text's value as the type and checks that decoding the
    // bytes gives a value that encodes to them again.
    void encode_then_decode(std::string_view type, std::string_view json_text) const {
        auto value = json::parse(json_text);
        if (!value) return;
        Bytes written;
        auto encoded = abi_.encode_variant_(true, written, abi::TypeName(type), *value);
        if (!encoded) {
            touch(encoded.error());
            return;
        }
        // When a binary-extension field was left out, the bytes may read otherwise.
        Bytes complete_form;
        const bool complete = twin_ != nullptr &&
                              twin_->encode_variant_(true, complete_form, abi::TypeName(type), *value).has_value() &&
                              complete_form == written;
        ByteStream stream(written.view());
        auto decoded = abi_.decode_variant_(stream, abi::TypeName(type));
        if (!complete || ambiguous_) {
            if (!decoded) touch(decoded.error());
            return;
        }
        if (!decoded)
            fail("encoded bytes do not decode: " + std::string(type),
                 written.to_hex() + "\n" + describe(decoded.error()));
        if (!stream.at_end()) fail("encoded bytes decode short: " + std::string(type), written.to_hex());
        Bytes again;
        auto reencoded = abi_.encode_variant_(true, again, abi::TypeName(type), *decoded);
        if (!reencoded)
            fail("decoded value does not encode: " + std::string(type),
                 json::to_string(*decoded) + "\n" + describe(reencoded.error()));
        if (again != written)
            fail("encoded bytes decode to a value that encodes otherwise: " + std::string(type),
                 written.to_hex() + "\n" + again.to_hex() + "\n" + json::to_string(*decoded));
    }

private:
    const abi::ABI& abi_;
    const abi::ABI* twin_;
    bool ambiguous_;
};

}  // namespace yelv::fuzz
