/*
 * Encodes values read through a Source into the chain's binary form and decodes that form into
 * calls on a Sink, both by walking type plans by index rather than by type name. Each entry point
 * first turns the type name into a plan with Plans::plan_of, which may add nodes to an ExtraPlans
 * that lives only for that call, and then builds an Encoder or Decoder for one walk. Both walkers
 * recurse by plan kind, count nesting with NestingLevel against kMaxValueNesting, and keep their
 * first failure in a FailureSlot while every level returns false. When Debug diagnostics are on,
 * decoding goes through a TeeSink, so a JsonSink mirrors what the sink received and the debug
 * events can show it.
 */
#include "abi/serializer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "diag.hpp"
#include "json/writer.hpp"
#include "types/varint.hpp"

namespace yelv::abi {

namespace {

// The diagnostics target of every span and event in this file.
constexpr std::string_view kTarget = "yelv::abi::serializer";

// The items being read, as named in DeserializeError.
constexpr std::string_view kSingleValue = "single `AntelopeValue`";
constexpr std::string_view kOptionalValue = "optional value";
constexpr std::string_view kArrayItem = "array item";
constexpr std::string_view kOptionalFlag = "optional discriminant";
constexpr std::string_view kItemCount = "item_count (as varuint32)";
constexpr std::string_view kVariantTag = "variant tag (as varuint32)";

// Each of these wraps a message into one ABIError alternative, and that alternative is the
// category callers see for the failure.
ABIError encode_error(std::string message) { return ABIError(ABIError::EncodeError{std::move(message)}); }

ABIError decode_error(std::string message) { return ABIError(ABIError::DecodeError{std::move(message)}); }

ABIError integrity_error(std::string message) { return ABIError(ABIError::IntegrityError{std::move(message)}); }

// Pairs the name of the item being read (one of the texts above) with the stream's own
// SerializeError.
ABIError deserialize_error(std::string_view what, SerializeError source) {
    return ABIError(ABIError::DeserializeError{std::string(what), std::move(source)});
}

// The message names the type as given, not as resolved.
std::string nesting_too_deep(std::string_view type) {
    return fmt::format("type nesting deeper than {} levels at `{}`", kMaxValueNesting, type);
}

// One level of nesting, left when the scope ends.
class NestingLevel {
public:
    // Raises the depth for as long as the object lives and lowers it in the destructor, so every
    // return path, failed ones included, restores it. Callers compare the depth with
    // kMaxValueNesting before they construct one.
    explicit NestingLevel(std::size_t& depth) noexcept : depth_(depth) { ++depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    ~NestingLevel() { --depth_; }

private:
    std::size_t& depth_;
};

// The message is passed to diag::event as a callable rather than as finished text.
void debug_event(auto&& make_message) { diag::event(diag::Level::Debug, kTarget, make_message); }

// The first failure of a walk; the walk returns false once it is set.
class FailureSlot {
public:
    // Returns false so that a walker can end with `return failure_.fail(...)` in one statement.
    bool fail(ABIError error) {
        failure_.emplace(std::move(error));
        return false;
    }
    bool fail(Failure failure) {
        failure_.emplace(std::move(failure));
        return false;
    }
    // A failure with no error of its own, used where the Source or Sink gave nothing (no JSON
    // form, no text, a member lookup that stopped).
    bool stop() { return fail(Failure(Stopped{})); }
    // Requires that a failure was set, since it dereferences the optional. It resets the slot
    // after moving the failure out.
    [[nodiscard]] Failure take() {
        Failure failure = std::move(*failure_);
        failure_.reset();
        return failure;
    }

private:
    std::optional<Failure> failure_;
};

// ---- encoding ------------------------------------------------------------------------

class Encoder {
public:
    // Holds references only: the plans, the extra plans, the output and the source must outlive
    // the encoder. Bytes are appended to out as they are produced, so after a failure the bytes
    // written up to that point are still there.
    Encoder(const Plans& plans, const ExtraPlans& extra, Bytes& out, Source& source) noexcept
        : plans_(plans), extra_(extra), out_(out), source_(source) {}

    // True on success; false means the failure is waiting in take_failure.
    bool encode(bool allow_extensions, std::uint32_t plan, SourceValue value);
    [[nodiscard]] Failure take_failure() { return failure_.take(); }

private:
    bool encode_struct(bool allow_extensions, const StructPlan& record, SourceValue value);
    bool write_builtin(AntelopeType type, SourceValue value);
    // An item count or variant position; the chain's form has 32 bits for it.
    bool write_count(std::size_t count, std::string_view type);
    // The value's JSON form in compact text, for an error message.
    std::optional<std::string> text_of(SourceValue value);
    // Reports IncompatibleVariantTypes carrying the type and the value's JSON form, or a stop when
    // that form cannot be made.
    bool not_an_array(std::string_view type, SourceValue value);

    const Plans& plans_;
    const ExtraPlans& extra_;
    Bytes& out_;
    Source& source_;
    // The number of encode calls currently open on this walk.
    std::size_t depth_ = 0;
    FailureSlot failure_;
};

std::optional<std::string> Encoder::text_of(SourceValue value) {
    auto json_form = source_.to_json(value);
    if (!json_form) return std::nullopt;
    return json::to_string(*json_form);
}

// A value that is not an array, given for an array type.
bool Encoder::not_an_array(std::string_view type, SourceValue value) {
    auto json_form = source_.to_json(value);
    if (!json_form) return failure_.stop();
    return failure_.fail(ABIError(ABIError::IncompatibleVariantTypes{
        std::string(type), std::make_shared<const json::Value>(std::move(*json_form))}));
}

// The depth check runs before the NestingLevel is made, so a call made when the depth is already
// at the limit fails without going any deeper.
bool Encoder::encode(bool allow_extensions, std::uint32_t plan, SourceValue value) {
    const TypePlan& type = plans_.type(plan, extra_);
    if (depth_ >= kMaxValueNesting) return failure_.fail(encode_error(nesting_too_deep(type.name)));
    const NestingLevel level(depth_);
    // The span records the type and the value's JSON form with private keys hidden, or an empty
    // value when the source has no JSON form.
    const diag::Span span(diag::Level::Info, kTarget, "encode_variant_", [&] {
        return std::vector<diag::Field>{{"typename", TypeName(type.name).debug()},
                                        {"object", json::debug(hide_private_keys(source_.to_json(value).value_or(json::Value())))}};
    });
    diag::event(
        diag::Level::Debug, kTarget, [] { return std::string(); },
        [&] {
            return std::vector<diag::Field>{{"rtype", std::string(type.resolved)},
                                            {"ftype", std::string(type.element)}};
        });

    // Nestings that the plan marks as refused fail here, before the value is looked at, so they
    // fail even for a null or an empty value.
    switch (type.bad_nesting) {
        case BadNesting::None: break;
        case BadNesting::Optional:
            return failure_.fail(integrity_error(fmt::format("invalid optional nesting for type {}", type.resolved)));
        case BadNesting::Array:
            return failure_.fail(integrity_error(fmt::format("invalid array nesting for type {}", type.resolved)));
        case BadNesting::Extension:
            return failure_.fail(
                integrity_error(fmt::format("invalid extension nesting for type {}", type.resolved)));
    }

    switch (type.kind) {
        // This covers a sized array "T[N]" too, which is written as a single T.
        case PlanKind::Builtin: return write_builtin(type.builtin, value);
        // A null value is written as the single byte 0. Anything else is written as 1 followed by
        // the value, so for "uint8?" null gives 00 and 5 gives 01 05.
        case PlanKind::BuiltinOptional:
            if (source_.kind(value) == SourceKind::Null) {
                out_.push_back(0);
                return true;
            }
            out_.push_back(1);
            return write_builtin(type.builtin, value);
        // The count goes first as a varuint32 and then each item follows. For "uint8[]" and [1,2]
        // the bytes are 02 01 02.
        case PlanKind::BuiltinArray:
        case PlanKind::Array: {
            // Built-in items are written here directly rather than through a nested call.
            if (source_.kind(value) != SourceKind::Array) return not_an_array(type.resolved, value);
            const std::size_t count = source_.size(value);
            if (!write_count(count, type.resolved)) return false;
            for (std::size_t i = 0; i < count; ++i) {
                const SourceValue item = source_.item(value, i);
                // Built-in items skip encode and its depth check. Items of any other type go
                // through encode, so each of them counts one nesting level.
                if (!(type.kind == PlanKind::BuiltinArray ? write_builtin(type.builtin, item)
                                                          : encode(allow_extensions, type.target, item))) {
                    return false;
                }
            }
            return true;
        }
        case PlanKind::Optional:
            if (source_.kind(value) == SourceKind::Null) {
                out_.push_back(0);
                return true;
            }
            out_.push_back(1);
            return encode(allow_extensions, type.target, value);
        // The input must be ["alternative name", value]. What is written is the alternative's
        // position as a varuint32, then the value. With alternatives [uint8, string],
        // ["string","a"] writes the tag 1 and then the string.
        case PlanKind::Variant: {
            debug_event([&] {
                return fmt::format("serializing type {} with variant: {}", TypeName(type.resolved).debug(),
                                   json::debug(hide_private_keys(source_.to_json(value).value_or(json::Value()))));
            });
            if (source_.kind(value) != SourceKind::Array || source_.size(value) != 2) {
                const auto text = text_of(value);
                if (!text) return failure_.stop();
                return failure_.fail(encode_error(
                    fmt::format("expected input to be an array of 2 elements while processing variant: {}", *text)));
            }
            const SourceValue name = source_.item(value, 0);
            if (source_.kind(name) != SourceKind::String) {
                const auto text = text_of(name);
                if (!text) return failure_.stop();
                return failure_.fail(encode_error(fmt::format("expected variant typename to be a string: {}", *text)));
            }
            const auto alternative = source_.text(name);
            if (!alternative) return failure_.stop();
            const VariantPlan& variant = plans_.variant(type.target);
            const auto alternatives = plans_.alternatives(variant);
            // A linear search on the exact text. If two alternatives have the same name, the first
            // one is used.
            const auto found = std::ranges::find_if(
                alternatives, [&](const AlternativePlan& candidate) { return candidate.key.text == *alternative; });
            if (found == alternatives.end()) {
                return failure_.fail(encode_error(fmt::format("specified type `{}` is not valid within the variant '{}'",
                                                              *alternative, type.resolved)));
            }
            // This fails only when the position does not fit in 32 bits.
            if (!write_count(static_cast<std::size_t>(found - alternatives.begin()), type.resolved)) return false;
            return encode(allow_extensions, found->plan, source_.item(value, 1));
        }
        case PlanKind::Struct: return encode_struct(allow_extensions, plans_.record(type.target), value);
        // An Unknown plan leaves the switch and ends in the error below it.
        case PlanKind::Unknown: break;
    }
    return failure_.fail(encode_error(fmt::format("unknown ABI type: `{}`", type.resolved)));
}

// The base's fields come from the same object, before the struct's own.
// Trailing binary-extension fields may be absent; once one is, no later field
// may be given.
bool Encoder::encode_struct(bool allow_extensions, const StructPlan& record, SourceValue value) {
    // The kind alone chooses between reading fields by name from an object and reading them by
    // position from an array. Any other kind of value fails.
    const SourceKind kind = source_.kind(value);
    if (kind == SourceKind::Object) {
        // The base is encoded from the same object through its type plan, so its nesting checks
        // apply. It passes true for allow_extensions, so the base's missing extension fields may
        // be skipped even when the caller disallowed that.
        if (!record.base.empty() && !encode(true, record.base_plan, value)) return false;
        // This becomes true at the first absent extension field. After that, any field that is
        // present, and any absent field that is not an extension, fails.
        bool skipped = false;
        for (const FieldPlan& field : plans_.fields(record)) {
            const auto unexpected_field = [&] {
                return failure_.fail(
                    encode_error(fmt::format("Unexpected field '{}' found in input object while processing struct '{}'",
                                             field.key.text, record.name)));
            };
            SourceValue member;
            switch (source_.member(value, field.key, member)) {
                case Lookup::Stop: return failure_.stop();
                case Lookup::Found:
                    if (skipped) return unexpected_field();
                    // Nested values always get allow_extensions set to true. The caller's flag
                    // only affects the fields of this struct itself.
                    if (!encode(true, field.plan, member)) return false;
                    continue;
                case Lookup::Absent: break;
            }
            // An absent optional field is encoded as its null, which is a single 0 byte.
            if (field.optional) {
                // An optional type never ends with "$": the plan is the type's own.
                if (skipped) return unexpected_field();
                if (!encode(true, field.plan, source_.null_value())) return false;
            } else if (field.extension && allow_extensions) {
                skipped = true;
            } else if (skipped) {
                return failure_.fail(encode_error(
                    fmt::format("Encountered field '{}' without binary extension designation while processing struct '{}'",
                                field.key.text, record.name)));
            } else {
                return failure_.fail(encode_error(fmt::format(
                    "missing field '{}' in input object while processing struct '{}'", field.key.text, record.name)));
            }
        }
        return true;
    }
    // With array input the fields are taken by position. Items beyond the last field are never
    // read. For {a:uint8, b:uint8$} and [7] with extensions allowed, only 07 is written; with
    // extensions not allowed, it fails at b.
    if (kind == SourceKind::Array) {
        if (!record.base.empty()) {
            return failure_.fail(encode_error(
                fmt::format("using input array to specify the fields of the derived struct '{}'; "
                            "input arrays are currently only allowed for structs without a base",
                            record.name)));
        }
        const std::size_t count = source_.size(value);
        const auto fields = plans_.fields(record);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldPlan& field = fields[i];
            if (i >= count) {
                // The first item that is not there ends the struct with success when that field is
                // an extension.
                if (field.extension && allow_extensions) return true;
                return failure_.fail(encode_error(fmt::format(
                    "early end to input array specifying the fields of struct '{}'; require input for field '{}'",
                    record.name, field.key.text)));
            }
            if (!encode(true, field.plan, source_.item(value, i))) return false;
        }
        return true;
    }
    const auto text = text_of(value);
    if (!text) return failure_.stop();
    return failure_.fail(encode_error(fmt::format("unexpected input while encoding struct '{}': {}", record.name, *text)));
}

// The source turns the value into an AntelopeValue of that type, and any error it gives is kept
// unchanged. to_bin then appends the value to out.
bool Encoder::write_builtin(AntelopeType type, SourceValue value) {
    auto built = source_.builtin(type, value);
    if (!built) return failure_.fail(std::move(built.error()));
    if (auto written = built->to_bin(out_); !written) {
        return failure_.fail(encode_error(full_error_message(written.error())));
    }
    return true;
}

// VarUint32::from_size fails for counts above the uint32 maximum, and the message names that
// bound.
bool Encoder::write_count(std::size_t count, std::string_view type) {
    const auto varuint = VarUint32::from_size(count);
    if (!varuint) {
        return failure_.fail(encode_error(
            fmt::format("too many items for type {}: {} > {}", type, count, std::numeric_limits<std::uint32_t>::max())));
    }
    varuint->to_bin(out_);
    return true;
}

// ---- decoding ------------------------------------------------------------------------

// Passes every call to the caller's sink and to a JSON sink whose value the
// diagnostics events show.
class TeeSink final : public Sink {
public:
    // Every call goes to the caller's sink first and then to the JSON mirror.
    explicit TeeSink(Sink& sink) noexcept : sink_(sink) {}

    [[nodiscard]] JsonSink& json() noexcept { return json_; }

    bool value(const AntelopeValue& value) override { return both([&](Sink& s) { return s.value(value); }); }
    bool null() override {
        return both([](Sink& s) { return s.null(); });
    }
    bool begin_array(std::uint32_t claimed, std::size_t room) override {
        return both([&](Sink& s) { return s.begin_array(claimed, room); });
    }
    bool end_array() override {
        return both([](Sink& s) { return s.end_array(); });
    }
    bool begin_struct(std::size_t fields) override {
        return both([&](Sink& s) { return s.begin_struct(fields); });
    }
    bool field(Key key) override {
        return both([&](Sink& s) { return s.field(key); });
    }
    bool end_struct() override {
        return both([](Sink& s) { return s.end_struct(); });
    }
    bool begin_variant(Key alternative) override {
        return both([&](Sink& s) { return s.begin_variant(alternative); });
    }
    bool end_variant() override {
        return both([](Sink& s) { return s.end_variant(); });
    }
    // Meant to be called only after a call has returned false. failed_ stays null until a sink
    // refuses.
    std::optional<ABIError> take_error() override { return failed_->take_error(); }

private:
    // Stops at the first refusal, so the JSON mirror is not called when the caller's sink has
    // already refused.
    bool both(auto&& call) {
        if (!call(sink_)) {
            failed_ = &sink_;
            return false;
        }
        if (!call(json_)) {
            failed_ = &json_;
            return false;
        }
        return true;
    }

    Sink& sink_;
    JsonSink json_;
    Sink* failed_ = nullptr;
};

// The flag byte of an optional: 0 or 1.
std::expected<bool, ABIError> read_flag_byte(ByteStream& stream) {
    auto flag = read_bool(stream);
    if (!flag) return std::unexpected(deserialize_error(kOptionalFlag, std::move(flag.error())));
    return *flag;
}

// Reads one value of a plan from the stream and reports it as sink calls in document order: arrays
// and structs as begin/end pairs with their items or fields in between, variants wrapped around
// their alternative, and nulls for absent optionals.
class Decoder {
public:
    // trace, when given, holds the JSON form of what the sink received so far
    // (the diagnostics events show parts of it).
    Decoder(const Plans& plans, const ExtraPlans& extra, ByteStream& stream, Sink& sink, const JsonSink* trace) noexcept
        : plans_(plans),
          extra_(extra),
          stream_(stream),
          sink_(sink),
          trace_(trace),
          input_size_(stream.remaining()),
          empty_budget_(empty_value_budget(input_size_)) {}

    // One value of the type, within the nesting limit and the budget of
    // values that take no bytes.
    bool decode(std::uint32_t plan);
    [[nodiscard]] Failure take_failure() { return failure_.take(); }

private:
    bool decode_resolved(const TypePlan& type);
    // The struct's fields, its base's first; the caller opens and closes it.
    bool decode_struct(const StructPlan& record);
    // The count, then the items, each read by read_item.
    template <class ReadItem>
    bool decode_array(std::string_view element, ReadItem&& read_item);
    bool decode_field(std::uint32_t plan);
    bool read_value(AntelopeType type, std::string_view what);
    template <AntelopeType Type, class T>
    bool read_direct(std::expected<T, SerializeError>&& read, std::string_view what);
    // A value read by its own reader, given to the sink by deliver(value).
    template <class T, class Deliver>
    bool read_typed(std::expected<T, SerializeError>&& read, std::string_view what, Deliver&& deliver);
    bool read_flag(bool& present);
    // A sink call's result: a refusal ends the walk with the sink's reason.
    bool sink_ok(bool accepted) {
        if (accepted) return true;
        auto error = sink_.take_error();
        if (error) return failure_.fail(std::move(*error));
        return failure_.stop();
    }

    const Plans& plans_;
    const ExtraPlans& extra_;
    ByteStream& stream_;
    Sink& sink_;
    const JsonSink* trace_;
    std::size_t input_size_;
    std::size_t empty_budget_;
    std::size_t depth_ = 0;
    std::size_t empty_values_ = 0;
    // Fixed at construction: the direct readers are used only while Info diagnostics are off.
    const bool direct_reads_ = !diag::enabled(diag::Level::Info);
    FailureSlot failure_;
};

// Depth is checked as in encoding. The position is recorded before the value is read, so a value
// that consumed nothing can be counted. The counter covers the whole walk and is never reset.
bool Decoder::decode(std::uint32_t plan) {
    const TypePlan& type = plans_.type(plan, extra_);
    if (depth_ >= kMaxValueNesting) return failure_.fail(decode_error(nesting_too_deep(type.name)));
    const NestingLevel level(depth_);
    const std::size_t start = stream_.position();
    if (!decode_resolved(type)) return false;
    // Only structs take no bytes (no fields, or extension fields missing at
    // the end); without a budget, counted arrays of them and structs that
    // hold several such structs would build values without end from a few bytes.
    if (stream_.position() == start && ++empty_values_ > empty_budget_) {
        return failure_.fail(decode_error(
            fmt::format("more than {} values decoded from no bytes for an input of {} bytes, the last of type `{}`",
                        empty_budget_, input_size_, type.name)));
    }
    return true;
}

// A built-in field is read here rather than through decode: within the
// nesting limit, its read either fails or takes bytes, so decode's checks
// have nothing to add.
bool Decoder::decode_field(std::uint32_t plan) {
    const TypePlan& type = plans_.type(plan, extra_);
    // At the depth limit the field goes through decode, which reports the nesting error.
    if (type.kind == PlanKind::Builtin && depth_ < kMaxValueNesting) return read_value(type.builtin, kSingleValue);
    return decode(plan);
}

// Both paths report the same value to the sink. The direct path just skips building it through
// AntelopeValue::from_bin.
bool Decoder::read_value(AntelopeType type, std::string_view what) {
    // The commonest types are read by their own readers, as AntelopeValue::from_bin
    // reads them, when its span would not be recorded anyway.
    if (direct_reads_) {
        switch (type) {
            case AntelopeType::Bool: return read_direct<AntelopeType::Bool>(read_bool(stream_), what);
            case AntelopeType::Int8: return read_direct<AntelopeType::Int8>(read_int<std::int8_t>(stream_), what);
            case AntelopeType::Int16: return read_direct<AntelopeType::Int16>(read_int<std::int16_t>(stream_), what);
            case AntelopeType::Int32: return read_direct<AntelopeType::Int32>(read_int<std::int32_t>(stream_), what);
            case AntelopeType::Int64: return read_direct<AntelopeType::Int64>(read_int<std::int64_t>(stream_), what);
            case AntelopeType::Uint8: return read_direct<AntelopeType::Uint8>(read_int<std::uint8_t>(stream_), what);
            case AntelopeType::Uint16:
                return read_direct<AntelopeType::Uint16>(read_int<std::uint16_t>(stream_), what);
            case AntelopeType::Uint32:
                return read_direct<AntelopeType::Uint32>(read_int<std::uint32_t>(stream_), what);
            case AntelopeType::Uint64:
                return read_direct<AntelopeType::Uint64>(read_int<std::uint64_t>(stream_), what);
            case AntelopeType::TimePoint:
                return read_direct<AntelopeType::TimePoint>(TimePoint::from_bin(stream_), what);
            case AntelopeType::TimePointSec:
                return read_direct<AntelopeType::TimePointSec>(TimePointSec::from_bin(stream_), what);
            case AntelopeType::Name:
                // Name, Asset and String go to their own sink calls instead of being wrapped as
                // AntelopeValue.
                return read_typed(Name::from_bin(stream_), what, [&](Name name) { return sink_.name(name); });
            case AntelopeType::SymbolCode:
                return read_direct<AntelopeType::SymbolCode>(SymbolCode::from_bin(stream_), what);
            case AntelopeType::Symbol: return read_direct<AntelopeType::Symbol>(Symbol::from_bin(stream_), what);
            case AntelopeType::Asset:
                return read_typed(Asset::from_bin(stream_), what, [&](const Asset& asset) { return sink_.asset(asset); });
            case AntelopeType::String:
                return read_typed(read_string_view(stream_), what,
                                  [&](std::string_view text) { return sink_.string(text); });
            default: break;
        }
    }
    // Used for every other type, and for all types while Info diagnostics are on.
    auto value = AntelopeValue::from_bin(type, stream_);
    if (!value) return failure_.fail(deserialize_error(what, std::move(value.error())));
    return sink_ok(sink_.value(*value));
}

template <AntelopeType Type, class T>
bool Decoder::read_direct(std::expected<T, SerializeError>&& read, std::string_view what) {
    if (!read) return failure_.fail(deserialize_error(what, std::move(read.error())));
    return sink_ok(sink_.value(AntelopeValue::make<Type>(std::move(*read))));
}

template <class T, class Deliver>
bool Decoder::read_typed(std::expected<T, SerializeError>&& read, std::string_view what, Deliver&& deliver) {
    if (!read) return failure_.fail(deserialize_error(what, std::move(read.error())));
    return sink_ok(std::forward<Deliver>(deliver)(*read));
}

bool Decoder::read_flag(bool& present) {
    auto flag = read_flag_byte(stream_);
    if (!flag) return failure_.fail(std::move(flag.error()));
    present = *flag;
    return true;
}

template <class ReadItem>
bool Decoder::decode_array(std::string_view element, ReadItem&& read_item) {
    // decode_usize rejects counts above kMaxArrayItems before anything is given to the sink.
    auto count = decode_usize(stream_, kItemCount);
    if (!count) return failure_.fail(std::move(count.error()));
    debug_event([&] { return fmt::format("reading array of {} elements of type \"{}\"", *count, element); });
    // The count is only claimed: room grows with the items actually read.
    if (!sink_ok(sink_.begin_array(*count, std::min(std::size_t{*count}, stream_.remaining())))) return false;
    // Stops at the first item that fails, for example when the stream ends partway through.
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (!read_item()) return false;
    }
    return sink_ok(sink_.end_array());
}

// Turns one plan node into its sink calls. Absent optionals become null, and nested plans go back
// through decode so that their depth and empty-value checks apply.
bool Decoder::decode_resolved(const TypePlan& type) {
    bool present = false;
    switch (type.kind) {
        case PlanKind::Builtin: return read_value(type.builtin, kSingleValue);
        case PlanKind::BuiltinArray:
            return decode_array(type.element, [&] { return read_value(type.builtin, kArrayItem); });
        case PlanKind::BuiltinOptional:
            if (!read_flag(present)) return false;
            if (!present) return sink_ok(sink_.null());
            return read_value(type.builtin, kOptionalValue);
        case PlanKind::Array: return decode_array(type.element, [&] { return decode(type.target); });
        case PlanKind::Optional:
            if (!read_flag(present)) return false;
            if (!present) return sink_ok(sink_.null());
            return decode(type.target);
        case PlanKind::Variant: {
            // The tag is an index into the variant's alternatives, so any tag at or past their
            // count fails.
            auto tag = decode_usize(stream_, kVariantTag);
            if (!tag) return failure_.fail(std::move(tag.error()));
            const VariantPlan& variant = plans_.variant(type.target);
            if (*tag >= variant.alternative_count) {
                return failure_.fail(
                    decode_error(fmt::format("deserialized invalid tag {} for variant {}", *tag, type.resolved)));
            }
            const AlternativePlan& alternative = plans_.alternatives(variant)[*tag];
            // Each step runs only if the one before it succeeded. If decoding fails, end_variant
            // is not called.
            return sink_ok(sink_.begin_variant(alternative.key)) && decode(alternative.plan) &&
                   sink_ok(sink_.end_variant());
        }
        case PlanKind::Struct: {
            const StructPlan& record = plans_.record(type.target);
            // begin_struct is given the field count with the bases' fields included.
            return sink_ok(sink_.begin_struct(record.all_fields)) && decode_struct(record) &&
                   sink_ok(sink_.end_struct());
        }
        case PlanKind::Unknown: break;
    }
    return failure_.fail(decode_error(fmt::format("do not know how to deserialize type: {}", type.resolved)));
}

// The base's members first, then the struct's own fields; fields with a
// binary extension may be missing at the end of the data.
bool Decoder::decode_struct(const StructPlan& record) {
    debug_event(
        [&] { return fmt::format("reading struct with name \"{}\" and base \"{}\"", record.name, record.base); });
    if (!record.base.empty()) {
        // A base that has no struct plan fails here. Its type plan is never tried.
        if (record.base_struct == kNoPlan) {
            return failure_.fail(decode_error(fmt::format("do not know how to deserialize type: {}", record.base)));
        }
        // Recursing into a base counts as one nesting level, just as decode does.
        if (depth_ >= kMaxValueNesting) return failure_.fail(decode_error(nesting_too_deep(record.base)));
        const NestingLevel level(depth_);
        if (!decode_struct(plans_.record(record.base_struct))) return false;
        // trace_ is not null whenever Debug is enabled, because both entry points pass a JsonSink
        // in that case.
        debug_event([&] { return fmt::format("base {}", json::debug(hide_private_keys(trace_->current()))); });
    }
    debug_event([&] { return fmt::format("reading {} fields", record.field_count); });
    bool extension_seen = false;
    for (const FieldPlan& field : plans_.fields(record)) {
        // Stays true once any field so far has been an extension.
        extension_seen = extension_seen || field.extension;
        // The end of the stream is only checked before each field; running out in the middle of a
        // field fails inside its reader. With a:uint8, b:uint8$, c:uint8 and the single byte 07, a
        // is read, b is skipped, and c fails as a field without the extension designation.
        if (stream_.at_end()) {
            if (field.extension) continue;
            if (extension_seen) {
                return failure_.fail(decode_error(fmt::format(
                    "encountered field '{}' without binary extension designation while processing struct '{}'",
                    field.key.text, record.name)));
            }
            return failure_.fail(decode_error(fmt::format(
                "stream ended unexpectedly; unable to unpack field '{}' of struct '{}'", field.key.text, record.name)));
        }
        if (!sink_ok(sink_.field(field.key)) || !decode_field(field.plan)) return false;
        debug_event([&] {
            return fmt::format("decoded field '{}' with type `{}`: {}", field.key.text, field.type,
                               json::to_string(hide_private_keys(*trace_->last())));
        });
    }
    debug_event(
        [&] {
            return fmt::format("fully decoded `{}` struct: {}", record.name,
                               json::debug_pretty(hide_private_keys(trace_->current())));
        });
    return true;
}

// extra holds any nodes plan_of adds, and it has to stay alive for the whole walk, which it does
// because it lives in this frame.
std::expected<void, Failure> decode_with(const ABI& abi, const Plans& plans, ByteStream& stream, TypeName type_name,
                                         Sink& sink, const JsonSink* trace) {
    ExtraPlans extra;
    const std::uint32_t plan = plans.plan_of(abi, type_name.text(), extra);
    Decoder decoder(plans, extra, stream, sink, trace);
    if (!decoder.decode(plan)) return std::unexpected(decoder.take_failure());
    return {};
}

}  // namespace

// Used for both array counts and variant tags. A count above kMaxArrayItems is an integrity error
// rather than a read error.
std::expected<std::uint32_t, ABIError> decode_usize(ByteStream& stream, std::string_view what) {
    const auto count = stream.read_var_u32();
    if (!count) return std::unexpected(deserialize_error(what, SerializeError(count.error())));
    if (*count > kMaxArrayItems) {
        return std::unexpected(integrity_error(
            fmt::format("deserializing array with size over max allowed size: {} > {}", *count, kMaxArrayItems)));
    }
    return *count;
}

// Reads one built-in value and returns its JSON form. A value that has no JSON form gives
// no_form_error.
std::expected<json::Value, ABIError> read_value(ByteStream& stream, AntelopeType type, std::string_view what) {
    auto value = AntelopeValue::from_bin(type, stream);
    if (!value) return std::unexpected(deserialize_error(what, std::move(value.error())));
    auto json_form = value->to_variant();
    if (!json_form) return std::unexpected(no_form_error(json_form.error()));
    return std::move(*json_form);
}

// Builds the plan (and any extra nodes) and runs one encoder over the value. On failure, out keeps
// the bytes written before it.
std::expected<void, Failure> ABI::encode_from(bool allow_extensions, Bytes& out, TypeName type_name, Source& source,
                                              SourceValue value) const {
    ExtraPlans extra;
    const Plans& plans = this->plans();
    const std::uint32_t plan = plans.plan_of(*this, type_name.text(), extra);
    Encoder encoder(plans, extra, out, source);
    if (!encoder.encode(allow_extensions, plan, value)) return std::unexpected(encoder.take_failure());
    return {};
}

// The JSON entry point: it wraps the value in a JsonSource and takes the ABIError alternative out
// of a failure.
std::expected<void, ABIError> ABI::encode_variant_(bool allow_extensions, Bytes& out, TypeName type_name,
                                                   const json::Value& value) const {
    JsonSource source;
    auto done = encode_from(allow_extensions, out, type_name, source, JsonSource::of(value));
    if (!done) return std::unexpected(std::get<ABIError>(std::move(done.error())));
    return {};
}

// Without Debug diagnostics the sink is used directly with no trace. With Debug on, a TeeSink
// mirrors every call into JSON for the trace.
std::expected<void, Failure> ABI::decode_into(ByteStream& stream, TypeName type_name, Sink& sink) const {
    if (!diag::enabled(diag::Level::Debug)) return decode_with(*this, plans(), stream, type_name, sink, nullptr);
    TeeSink tee(sink);
    return decode_with(*this, plans(), stream, type_name, tee, &tee.json());
}

// The JsonSink is both the result and, under Debug, the trace, so no tee is needed.
std::expected<json::Value, ABIError> ABI::decode_variant_(ByteStream& stream, TypeName type_name) const {
    JsonSink sink;
    const JsonSink* trace = diag::enabled(diag::Level::Debug) ? &sink : nullptr;
    auto done = decode_with(*this, plans(), stream, type_name, sink, trace);
    if (!done) return std::unexpected(std::get<ABIError>(std::move(done.error())));
    return sink.take();
}

}  // namespace yelv::abi
