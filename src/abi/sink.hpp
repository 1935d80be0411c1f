#pragma once
// Decoding into a sink. ABI::decode_into reads one value of an ABI type from
// the chain's binary form and reports it to a Sink as a series of calls, depth
// first, with no intermediate tree; JsonSink builds the library's JSON value
// from them (ABI::decode_variant_ is decode_into with a JsonSink).
//
// The calls for each kind of value:
//   built-in value      value(v)                      (v's type is v.type())
//                       or, for a name, an asset or a string, name(n),
//                       asset(a) or string(text) (decoding may make either
//                       call; the defaults of these pass the value to value())
//   absent optional     null()
//   array               begin_array(claimed, room) ... end_array()
//                       (claimed is the count the data states, at most
//                       kMaxArrayItems, but the items may run out before it;
//                       room is min(claimed, bytes left): reserve no more)
//   struct              begin_struct(fields) field(k1) <value> field(k2) <value> ... end_struct()
//                       (the base's fields first; a key met twice in one struct
//                       keeps its place and takes the later value; fields is the
//                       most fields the struct and its bases can give)
//   variant             begin_variant(alternative) <value> end_variant()
//                       (the JSON form is the array [alternative name, value])
//
// Any call may return false to stop decoding at once. The sink then tells why
// with take_error(): an ABIError to report as the decoding's failure (a
// built-in value with no form in this sink, see no_form_error), or nothing
// when it stopped for a reason of its own (a Python MemoryError), and then
// decode_into fails with Stopped. After any failure, what the sink built is
// incomplete and to be dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "abi/error.hpp"
#include "json/value.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::abi {

// A name that a decoded value carries: a struct field's name or a variant
// alternative's type name, as written in the ABI. index tells apart the
// fields and alternatives of one ABI (one index per field of each struct and
// per alternative of each variant, so equal texts may have several) and is
// below ABI::key_count(): a sink may keep one converted key per index (a
// Python sink makes each interned str once). text views the ABI's own
// storage and lives as long as the ABI.
struct Key {
    std::string_view text;
    std::uint32_t index = 0;
};

// A sink or source that gave up for a reason of its own.
struct Stopped {};

// Why decoding into a sink or encoding from a source failed.
using Failure = std::variant<ABIError, Stopped>;

class Sink {
public:
    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    virtual ~Sink() = default;

    [[nodiscard]] virtual bool value(const AntelopeValue& value) = 0;
    // The commonest built-in values as read, without an AntelopeValue around
    // them; by default each passes its value to value(). text is valid UTF-8
    // and views the data being decoded (copy what is kept).
    [[nodiscard]] virtual bool name(Name name);
    [[nodiscard]] virtual bool asset(const Asset& asset);
    [[nodiscard]] virtual bool string(std::string_view text);
    [[nodiscard]] virtual bool null() = 0;
    [[nodiscard]] virtual bool begin_array(std::uint32_t claimed, std::size_t room) = 0;
    [[nodiscard]] virtual bool end_array() = 0;
    [[nodiscard]] virtual bool begin_struct(std::size_t fields) = 0;
    [[nodiscard]] virtual bool field(Key key) = 0;
    [[nodiscard]] virtual bool end_struct() = 0;
    [[nodiscard]] virtual bool begin_variant(Key alternative) = 0;
    [[nodiscard]] virtual bool end_variant() = 0;

    // After a call returned false: the error to report, or nothing when the
    // sink stopped for a reason of its own. Called at most once per failure.
    [[nodiscard]] virtual std::optional<ABIError> take_error() { return std::nullopt; }
};

// The error of a built-in value that has no JSON form (AntelopeValue::to_variant
// refused it: a WebAuthn key or signature, a time point outside the calendar).
// A sink that converts values itself reports this for the same values.
[[nodiscard]] ABIError no_form_error(const InvalidValue& refusal);

// Builds the JSON value that decode_variant_ returns. The diagnostics of
// decoding read the value as it grows (current(), last()).
class JsonSink final : public Sink {
public:
    JsonSink() = default;

    [[nodiscard]] bool value(const AntelopeValue& value) override;
    [[nodiscard]] bool null() override;
    [[nodiscard]] bool begin_array(std::uint32_t claimed, std::size_t room) override;
    [[nodiscard]] bool end_array() override;
    [[nodiscard]] bool begin_struct(std::size_t fields) override;
    [[nodiscard]] bool field(Key key) override;
    [[nodiscard]] bool end_struct() override;
    [[nodiscard]] bool begin_variant(Key alternative) override;
    [[nodiscard]] bool end_variant() override;
    [[nodiscard]] std::optional<ABIError> take_error() override;

    // The finished value; valid once decoding succeeded.
    [[nodiscard]] json::Value take() noexcept { return std::move(result_); }

    // The innermost open array, struct or variant (or the finished value).
    [[nodiscard]] const json::Value& current() const noexcept;
    // The value placed last into the innermost open container.
    [[nodiscard]] const json::Value* last() const noexcept;

private:
    // Where the next value goes: the innermost open container, or the result.
    json::Value& place(json::Value&& value);
    bool open(json::Value&& container);

    json::Value result_;
    std::vector<json::Value*> open_;   // open containers, innermost last
    std::string pending_key_;          // the key of the next struct member
    const json::Value* last_ = nullptr;
    std::optional<ABIError> error_;
};

}  // namespace yelv::abi
