/*
 * Lets encoding read the library's JSON value as a Source. Each SourceValue's handle points at a
 * json::Value, and json_of turns it back. size, item, member and text use the value as an array,
 * object or string directly, so they rely on the kind that kind() reported for it.
 */
#include "abi/source.hpp"

#include <utility>

namespace yelv::abi {

namespace {

const json::Value& json_of(SourceValue value) noexcept { return *static_cast<const json::Value*>(value.handle); }

}  // namespace

SourceKind JsonSource::kind(SourceValue value) {
    switch (json_of(value).kind()) {
        case json::Kind::Null: return SourceKind::Null;
        case json::Kind::String: return SourceKind::String;
        case json::Kind::Array: return SourceKind::Array;
        case json::Kind::Object: return SourceKind::Object;
        // Numbers and booleans land here and are left to builtin() to convert for the expected
        // type.
        default: return SourceKind::Other;
    }
}

SourceValue JsonSource::null_value() {
    // A static gives the handle of the null value a target that outlives every call.
    static const json::Value null;
    return of(null);
}

std::size_t JsonSource::size(SourceValue array) { return json_of(array).as_array()->size(); }

SourceValue JsonSource::item(SourceValue array, std::size_t position) {
    return of((*json_of(array).as_array())[position]);
}

// Absent leaves found as it was; the lookup is by the key's text, not its index.
Lookup JsonSource::member(SourceValue object, Key key, SourceValue& found) {
    const json::Value* member = json_of(object).as_object()->find(key.text);
    if (member == nullptr) return Lookup::Absent;
    found = of(*member);
    return Lookup::Found;
}

std::optional<std::string_view> JsonSource::text(SourceValue string) { return *json_of(string).as_string(); }

std::expected<AntelopeValue, Failure> JsonSource::builtin(AntelopeType type, SourceValue value) {
    const json::Value& json_value = json_of(value);
    auto built = AntelopeValue::from_variant(type, json_value);
    if (built) return std::move(*built);
    // The refusal is wrapped together with the JSON value it came from.
    return std::unexpected(Failure(variant_conversion_error(json_value, std::move(built.error()))));
}

// The optional is built from a copy of the JSON value.
std::optional<json::Value> JsonSource::to_json(SourceValue value) { return json_of(value); }

}  // namespace yelv::abi
