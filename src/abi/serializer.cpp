#include "abi/serializer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diag.hpp"
#include "json/writer.hpp"
#include "types/varint.hpp"

namespace yelv::abi {

namespace {

constexpr std::string_view kTarget = "yelv::abi::serializer";

// The items being read, as named in DeserializeError.
constexpr std::string_view kSingleValue = "single `AntelopeValue`";
constexpr std::string_view kOptionalValue = "optional value";
constexpr std::string_view kArrayItem = "array item";
constexpr std::string_view kOptionalFlag = "optional discriminant";
constexpr std::string_view kItemCount = "item_count (as varuint32)";
constexpr std::string_view kVariantTag = "variant tag (as varuint32)";

// An array's result reserves at most this many items before they are read.
constexpr std::size_t kMaxReservedItems = 1024;

std::unexpected<ABIError> encode_error(std::string message) {
    return std::unexpected(ABIError(ABIError::EncodeError{std::move(message)}));
}

std::unexpected<ABIError> decode_error(std::string message) {
    return std::unexpected(ABIError(ABIError::DecodeError{std::move(message)}));
}

std::unexpected<ABIError> integrity_error(std::string message) {
    return std::unexpected(ABIError(ABIError::IntegrityError{std::move(message)}));
}

std::unexpected<ABIError> deserialize_error(std::string_view what, SerializeError source) {
    return std::unexpected(ABIError(ABIError::DeserializeError{std::string(what), std::move(source)}));
}

// A value that is not a JSON array, given for an array type.
std::unexpected<ABIError> not_an_array(TypeName type, const json::Value& value) {
    return std::unexpected(ABIError(
        ABIError::IncompatibleVariantTypes{std::string(type.text()), std::make_shared<const json::Value>(value)}));
}

std::string nesting_too_deep(TypeName type) {
    return fmt::format("type nesting deeper than {} levels at `{}`", kMaxValueNesting, type);
}

// One level of nesting, left when the scope ends.
class NestingLevel {
public:
    explicit NestingLevel(std::size_t& depth) noexcept : depth_(depth) { ++depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    ~NestingLevel() { --depth_; }

private:
    std::size_t& depth_;
};

void debug_event(auto&& make_message) { diag::event(diag::Level::Debug, kTarget, make_message); }

// ---- encoding ------------------------------------------------------------------------

class Encoder {
public:
    Encoder(const ABI& abi, Bytes& out) noexcept : abi_(abi), out_(out) {}

    std::expected<void, ABIError> encode(bool allow_extensions, TypeName type_name, const json::Value& value);

private:
    std::expected<void, ABIError> encode_struct(bool allow_extensions, const definition::Struct& record,
                                                const json::Value& value);
    std::expected<void, ABIError> write_builtin(AntelopeType type, const json::Value& value);
    // An item count or variant position; the chain's form has 32 bits for it.
    std::expected<void, ABIError> write_count(std::size_t count, TypeName type);

    const ABI& abi_;
    Bytes& out_;
    std::size_t depth_ = 0;
};

std::expected<void, ABIError> Encoder::encode(bool allow_extensions, TypeName type_name, const json::Value& value) {
    if (depth_ >= kMaxValueNesting) return encode_error(nesting_too_deep(type_name));
    const NestingLevel level(depth_);
    const diag::Span span(diag::Level::Info, kTarget, "encode_variant_", [&] {
        return std::vector<diag::Field>{{"typename", type_name.debug()},
                                        {"object", json::debug(hide_private_keys(value))}};
    });

    const TypeName resolved = abi_.resolve_type(type_name);
    const TypeName element = resolved.fundamental_type();
    diag::event(
        diag::Level::Debug, kTarget, [] { return std::string(); },
        [&] {
            return std::vector<diag::Field>{{"rtype", std::string(resolved.text())},
                                            {"ftype", std::string(element.text())}};
        });

    if (resolved.size() != 0 && element.size() != 0) {
        const bool element_is_wrapped = element.is_optional() || element.has_bin_extension();
        if (resolved.is_optional() && element_is_wrapped) {
            return integrity_error(fmt::format("invalid optional nesting for type {}", resolved));
        }
        if (resolved.is_array() && element_is_wrapped) {
            return integrity_error(fmt::format("invalid array nesting for type {}", resolved));
        }
        if (resolved.has_bin_extension() && element.has_bin_extension()) {
            return integrity_error(fmt::format("invalid extension nesting for type {}", resolved));
        }
    }

    // Built-in items are written here directly rather than through a nested
    // call; a sized array "T[N]" of a built-in T is one T.
    if (const auto builtin = antelope_type_try_from(element)) {
        if (resolved.is_array()) {
            const json::Array* items = value.as_array();
            if (items == nullptr) return not_an_array(resolved, value);
            if (auto count = write_count(items->size(), resolved); !count) return count;
            for (const json::Value& item : *items) {
                if (auto written = write_builtin(*builtin, item); !written) return written;
            }
            return {};
        }
        if (resolved.is_optional()) {
            if (value.is_null()) {
                out_.push_back(0);
                return {};
            }
            out_.push_back(1);
        }
        return write_builtin(*builtin, value);
    }

    if (resolved.is_array()) {
        const json::Array* items = value.as_array();
        if (items == nullptr) return not_an_array(resolved, value);
        if (auto count = write_count(items->size(), resolved); !count) return count;
        for (const json::Value& item : *items) {
            if (auto written = encode(allow_extensions, element, item); !written) return written;
        }
        return {};
    }
    if (resolved.is_optional()) {
        if (value.is_null()) {
            out_.push_back(0);
            return {};
        }
        out_.push_back(1);
        return encode(allow_extensions, element, value);
    }
    if (const definition::Variant* variant = abi_.find_variant(resolved.text())) {
        debug_event(
            [&] {
                return fmt::format("serializing type {} with variant: {}", resolved.debug(),
                                   json::debug(hide_private_keys(value)));
            });
        const json::Array* pair = value.as_array();
        if (pair == nullptr || pair->size() != 2) {
            return encode_error(fmt::format("expected input to be an array of 2 elements while processing variant: {}",
                                            json::to_string(value)));
        }
        const std::string* alternative = (*pair)[0].as_string();
        if (alternative == nullptr) {
            return encode_error(
                fmt::format("expected variant typename to be a string: {}", json::to_string((*pair)[0])));
        }
        const auto found = std::ranges::find(variant->types, *alternative);
        if (found == variant->types.end()) {
            return encode_error(
                fmt::format("specified type `{}` is not valid within the variant '{}'", *alternative, resolved));
        }
        const auto position = static_cast<std::size_t>(found - variant->types.begin());
        if (auto tag = write_count(position, resolved); !tag) return tag;
        return encode(allow_extensions, TypeName(*alternative), (*pair)[1]);
    }
    if (const definition::Struct* record = abi_.find_struct(resolved.text())) {
        return encode_struct(allow_extensions, *record, value);
    }
    return encode_error(fmt::format("unknown ABI type: `{}`", resolved));
}

// The base's fields come from the same object, before the struct's own.
// Trailing binary-extension fields may be absent; once one is, no later field
// may be given.
std::expected<void, ABIError> Encoder::encode_struct(bool allow_extensions, const definition::Struct& record,
                                                     const json::Value& value) {
    if (const json::Object* object = value.as_object()) {
        if (!record.base.empty()) {
            if (auto base = encode(true, TypeName(record.base), value); !base) return base;
        }
        bool skipped = false;
        for (const definition::Field& field : record.fields) {
            const TypeName type(field.type_);
            const auto unexpected_field = [&] {
                return encode_error(
                    fmt::format("Unexpected field '{}' found in input object while processing struct '{}'", field.name,
                                record.name));
            };
            if (const json::Value* member = object->find(field.name)) {
                if (skipped) return unexpected_field();
                if (auto written = encode(true, type.remove_bin_extension(), *member); !written) return written;
            } else if (type.is_optional()) {
                if (skipped) return unexpected_field();
                if (auto written = encode(true, type, json::Value()); !written) return written;
            } else if (type.has_bin_extension() && allow_extensions) {
                skipped = true;
            } else if (skipped) {
                return encode_error(fmt::format(
                    "Encountered field '{}' without binary extension designation while processing struct '{}'",
                    field.name, record.name));
            } else {
                return encode_error(fmt::format("missing field '{}' in input object while processing struct '{}'",
                                                field.name, record.name));
            }
        }
        return {};
    }
    if (const json::Array* items = value.as_array()) {
        if (!record.base.empty()) {
            return encode_error(
                fmt::format("using input array to specify the fields of the derived struct '{}'; "
                            "input arrays are currently only allowed for structs without a base",
                            record.name));
        }
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const definition::Field& field = record.fields[i];
            const TypeName type(field.type_);
            if (i >= items->size()) {
                if (type.has_bin_extension() && allow_extensions) return {};
                return encode_error(fmt::format(
                    "early end to input array specifying the fields of struct '{}'; require input for field '{}'",
                    record.name, field.name));
            }
            if (auto written = encode(true, type.remove_bin_extension(), (*items)[i]); !written) return written;
        }
        return {};
    }
    return encode_error(
        fmt::format("unexpected input while encoding struct '{}': {}", record.name, json::to_string(value)));
}

std::expected<void, ABIError> Encoder::write_builtin(AntelopeType type, const json::Value& value) {
    auto built = or_variant_conversion_error(AntelopeValue::from_variant(type, value), value);
    if (!built) return std::unexpected(std::move(built.error()));
    if (auto written = built->to_bin(out_); !written) return encode_error(full_error_message(written.error()));
    return {};
}

std::expected<void, ABIError> Encoder::write_count(std::size_t count, TypeName type) {
    const auto varuint = VarUint32::from_size(count);
    if (!varuint) {
        return encode_error(
            fmt::format("too many items for type {}: {} > {}", type, count, std::numeric_limits<std::uint32_t>::max()));
    }
    varuint->to_bin(out_);
    return {};
}

// ---- decoding ------------------------------------------------------------------------

// The flag byte of an optional: 0 or 1.
std::expected<bool, ABIError> read_flag(ByteStream& stream) {
    const auto byte = stream.read_byte();
    if (!byte) return deserialize_error(kOptionalFlag, SerializeError(byte.error()));
    if (*byte > 1) return deserialize_error(kOptionalFlag, SerializeError(SerializeError::InvalidBool{}));
    return *byte == 1;
}

class Decoder {
public:
    Decoder(const ABI& abi, ByteStream& stream) noexcept
        : abi_(abi), stream_(stream), input_size_(stream.remaining()), empty_budget_(empty_value_budget(input_size_)) {}

    // One value of the type, within the nesting limit and the budget of
    // values that take no bytes.
    std::expected<json::Value, ABIError> decode(TypeName type_name);

private:
    std::expected<json::Value, ABIError> decode_resolved(TypeName type_name);
    std::expected<json::Value, ABIError> decode_struct(const definition::Struct& record);
    // The count, then the items, each read by read_item.
    template <class ReadItem>
    std::expected<json::Value, ABIError> decode_array(TypeName element, ReadItem&& read_item);

    const ABI& abi_;
    ByteStream& stream_;
    std::size_t depth_ = 0;
    std::size_t input_size_;
    std::size_t empty_budget_;
    std::size_t empty_values_ = 0;
};

std::expected<json::Value, ABIError> Decoder::decode(TypeName type_name) {
    if (depth_ >= kMaxValueNesting) return decode_error(nesting_too_deep(type_name));
    const NestingLevel level(depth_);
    const std::size_t start = stream_.position();
    auto value = decode_resolved(type_name);
    // Only structs take no bytes (no fields, or extension fields missing at
    // the end); without a budget, counted arrays of them and structs that
    // hold several such structs would build values without end from a few bytes.
    if (value && stream_.position() == start && ++empty_values_ > empty_budget_) {
        return decode_error(
            fmt::format("more than {} values decoded from no bytes for an input of {} bytes, the last of type `{}`",
                        empty_budget_, input_size_, type_name));
    }
    return value;
}

template <class ReadItem>
std::expected<json::Value, ABIError> Decoder::decode_array(TypeName element, ReadItem&& read_item) {
    auto count = decode_usize(stream_, kItemCount);
    if (!count) return std::unexpected(std::move(count.error()));
    debug_event([&] { return fmt::format("reading array of {} elements of type \"{}\"", *count, element); });
    json::Array items;
    // The count is only claimed: room grows with the items actually read.
    items.reserve(std::min({std::size_t{*count}, kMaxReservedItems, stream_.remaining()}));
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto item = read_item();
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
    return json::Value(std::move(items));
}

std::expected<json::Value, ABIError> Decoder::decode_resolved(TypeName type_name) {
    const TypeName resolved = abi_.resolve_type(type_name);
    const TypeName element = resolved.fundamental_type();

    // A sized array "T[N]" of a built-in T is one T.
    if (const auto builtin = antelope_type_try_from(element)) {
        if (resolved.is_array()) {
            return decode_array(element, [&] { return read_value(stream_, *builtin, kArrayItem); });
        }
        if (resolved.is_optional()) {
            auto present = read_flag(stream_);
            if (!present) return std::unexpected(std::move(present.error()));
            if (!*present) return json::Value();
            return read_value(stream_, *builtin, kOptionalValue);
        }
        return read_value(stream_, *builtin, kSingleValue);
    }

    if (resolved.is_array()) return decode_array(element, [&] { return decode(element); });
    if (resolved.is_optional()) {
        auto present = read_flag(stream_);
        if (!present) return std::unexpected(std::move(present.error()));
        if (!*present) return json::Value();
        return decode(element);
    }
    if (const definition::Variant* variant = abi_.find_variant(resolved.text())) {
        auto tag = decode_usize(stream_, kVariantTag);
        if (!tag) return std::unexpected(std::move(tag.error()));
        if (*tag >= variant->types.size()) {
            return decode_error(fmt::format("deserialized invalid tag {} for variant {}", *tag, resolved));
        }
        const std::string& alternative = variant->types[*tag];
        auto value = decode(TypeName(alternative));
        if (!value) return value;
        json::Array pair;
        pair.reserve(2);
        pair.emplace_back(alternative);
        pair.push_back(std::move(*value));
        return json::Value(std::move(pair));
    }
    if (const definition::Struct* record = abi_.find_struct(resolved.text())) return decode_struct(*record);
    return decode_error(fmt::format("do not know how to deserialize type: {}", resolved));
}

// The base's members first, then the struct's own fields; fields with a
// binary extension may be missing at the end of the data.
std::expected<json::Value, ABIError> Decoder::decode_struct(const definition::Struct& record) {
    debug_event(
        [&] { return fmt::format("reading struct with name \"{}\" and base \"{}\"", record.name, record.base); });
    json::Value result{json::Object()};
    if (!record.base.empty()) {
        const definition::Struct* base = abi_.find_struct(record.base);
        if (base == nullptr) return decode_error(fmt::format("do not know how to deserialize type: {}", record.base));
        if (depth_ >= kMaxValueNesting) return decode_error(nesting_too_deep(TypeName(record.base)));
        const NestingLevel level(depth_);
        auto base_value = decode_struct(*base);
        if (!base_value) return base_value;
        debug_event([&] { return fmt::format("base {}", json::debug(hide_private_keys(*base_value))); });
        result = std::move(*base_value);
    }
    json::Object& object = *result.as_object();
    debug_event([&] { return fmt::format("reading {} fields", record.fields.size()); });
    bool extension_seen = false;
    for (const definition::Field& field : record.fields) {
        const TypeName type(field.type_);
        extension_seen = extension_seen || type.has_bin_extension();
        if (stream_.at_end()) {
            if (type.has_bin_extension()) continue;
            if (extension_seen) {
                return decode_error(fmt::format(
                    "encountered field '{}' without binary extension designation while processing struct '{}'",
                    field.name, record.name));
            }
            return decode_error(fmt::format("stream ended unexpectedly; unable to unpack field '{}' of struct '{}'",
                                            field.name, record.name));
        }
        auto value = decode(type.remove_bin_extension());
        if (!value) return value;
        debug_event([&] {
            return fmt::format("decoded field '{}' with type `{}`: {}", field.name, type,
                               json::to_string(hide_private_keys(*value)));
        });
        object.insert_or_assign(field.name, std::move(*value));
    }
    debug_event([&] {
        return fmt::format("fully decoded `{}` struct: {}", record.name, json::debug_pretty(hide_private_keys(result)));
    });
    return result;
}

}  // namespace

std::expected<std::uint32_t, ABIError> decode_usize(ByteStream& stream, std::string_view what) {
    const auto count = stream.read_var_u32();
    if (!count) return deserialize_error(what, SerializeError(count.error()));
    if (*count > kMaxArrayItems) {
        return integrity_error(
            fmt::format("deserializing array with size over max allowed size: {} > {}", *count, kMaxArrayItems));
    }
    return *count;
}

std::expected<json::Value, ABIError> read_value(ByteStream& stream, AntelopeType type, std::string_view what) {
    auto value = AntelopeValue::from_bin(type, stream);
    if (!value) return deserialize_error(what, std::move(value.error()));
    auto json_form = value->to_variant();
    if (!json_form) return decode_error(full_error_message(json_form.error()));
    return std::move(*json_form);
}

std::expected<void, ABIError> ABI::encode_variant_(bool allow_extensions, Bytes& out, TypeName type_name,
                                                   const json::Value& value) const {
    return Encoder(*this, out).encode(allow_extensions, type_name, value);
}

std::expected<json::Value, ABIError> ABI::decode_variant_(ByteStream& stream, TypeName type_name) const {
    return Decoder(*this, stream).decode(type_name);
}

}  // namespace yelv::abi
