#pragma once
// Encoding from a source. ABI::encode_from writes one value of an ABI type in
// the chain's binary form, reading the value through a Source: a reader of
// some tree of values (JSON values, Python objects, ...) that the encoder
// walks by opaque handles. JsonSource reads the library's JSON value
// (ABI::encode_variant_ is encode_from with a JsonSource).
//
// The encoder asks only what encoding a JSON value asks: whether a value is
// null, an array (its size and items), an object (a member by a struct
// field's name) or a string (its text, for a variant's alternative); a
// built-in value is made by the source (as AntelopeValue::from_variant makes
// it from JSON); and an error message or a diagnostics record that shows a
// value asks for its JSON form. A source that cannot answer (a Python object
// it does not read directly) stops, and encode_from fails with Stopped; what
// was written to the output is then to be dropped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "abi/error.hpp"
#include "abi/sink.hpp"
#include "json/value.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::abi {

// A value of the source's tree: an opaque word that only the source reads (a
// pointer to a json::Value, a borrowed PyObject*). The encoder holds handles
// only while it encodes; the source keeps the values alive.
struct SourceValue {
    const void* handle = nullptr;
};

// What the encoder tells apart; Other is anything else (a number, a bool, an
// object of the source's own), which only a built-in type may read.
enum class SourceKind : std::uint8_t { Null, String, Array, Object, Other };

// The result of looking up an object's member.
enum class Lookup : std::uint8_t { Absent, Found, Stop };

class Source {
public:
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    virtual ~Source() = default;

    [[nodiscard]] virtual SourceKind kind(SourceValue value) = 0;
    // A null value: encoding writes one for an optional field missing from an object.
    [[nodiscard]] virtual SourceValue null_value() = 0;
    // For an Array value: its item count and the item at a position below it.
    [[nodiscard]] virtual std::size_t size(SourceValue array) = 0;
    [[nodiscard]] virtual SourceValue item(SourceValue array, std::size_t position) = 0;
    // For an Object value: the member named by the key (a struct field's name;
    // key.index below ABI::key_count()), written to found when Found.
    [[nodiscard]] virtual Lookup member(SourceValue object, Key key, SourceValue& found) = 0;
    // For a String value: its UTF-8 text, valid while the value lives; nothing
    // to stop.
    [[nodiscard]] virtual std::optional<std::string_view> text(SourceValue string) = 0;
    // A value of the built-in type made from the value, failing exactly as
    // AntelopeValue::from_variant of its JSON form would fail (through
    // or_variant_conversion_error), or with Stopped.
    [[nodiscard]] virtual std::expected<AntelopeValue, Failure> builtin(AntelopeType type, SourceValue value) = 0;
    // The value's JSON form, for error messages and diagnostics; nothing to stop.
    [[nodiscard]] virtual std::optional<json::Value> to_json(SourceValue value) = 0;
};

// Reads a json::Value tree; the handles are const json::Value pointers.
class JsonSource final : public Source {
public:
    JsonSource() = default;

    [[nodiscard]] static SourceValue of(const json::Value& value) noexcept { return SourceValue{&value}; }

    [[nodiscard]] SourceKind kind(SourceValue value) override;
    [[nodiscard]] SourceValue null_value() override;
    [[nodiscard]] std::size_t size(SourceValue array) override;
    [[nodiscard]] SourceValue item(SourceValue array, std::size_t position) override;
    [[nodiscard]] Lookup member(SourceValue object, Key key, SourceValue& found) override;
    [[nodiscard]] std::optional<std::string_view> text(SourceValue string) override;
    [[nodiscard]] std::expected<AntelopeValue, Failure> builtin(AntelopeType type, SourceValue value) override;
    [[nodiscard]] std::optional<json::Value> to_json(SourceValue value) override;
};

}  // namespace yelv::abi
