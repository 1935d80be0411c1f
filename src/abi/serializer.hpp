#pragma once
// Moving values to and from the chain's binary form of ABI types: arrays,
// optionals, variants and structs laid out around the built-in values of
// AntelopeValue. The entry points are declared with ABI in abi.hpp and defined
// in serializer.cpp: encode_from reads a Source and decode_into writes a Sink,
// following the ABI's type plans (plan.hpp) by index; encode_variant_ and
// decode_variant_ are the same with the JSON value's source and sink.
//
// Data and ABIs may be hostile, so both directions stop with an error rather
// than recurse without end or build unbounded output from a few bytes: values
// nest at most kMaxValueNesting deep (a struct that holds itself as a plain
// field recurses without reading a byte), an array holds at most
// kMaxArrayItems items, and one decoding makes at most empty_value_budget(n)
// values that take no bytes (empty structs) from n bytes of input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "abi/abi.hpp"
#include "abi/error.hpp"
#include "bytestream.hpp"
#include "json/value.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::abi {

// The most items an array read from binary may claim.
inline constexpr std::uint32_t kMaxArrayItems = 1'000'000;
// The deepest nesting of encodings or decodings (each array, optional,
// variant, struct and base struct is one level).
inline constexpr std::size_t kMaxValueNesting = 128;
// Values that take no bytes (empty structs) are the only ones a decoding can
// build without reading input: a count of a million costs three bytes. One
// decoding of n bytes may build at most empty_value_budget(n) of them, so what
// it builds stays within a fixed multiple of its input; short inputs get the floor.
inline constexpr std::size_t kEmptyValuesFloor = 1024;
inline constexpr std::size_t kEmptyValuesPerInputByte = 16;

[[nodiscard]] constexpr std::size_t empty_value_budget(std::size_t input_size) noexcept {
    constexpr std::size_t kMaxInput = std::numeric_limits<std::size_t>::max() / kEmptyValuesPerInputByte;
    if (input_size > kMaxInput) return std::numeric_limits<std::size_t>::max();
    return std::max(kEmptyValuesFloor, input_size * kEmptyValuesPerInputByte);
}

// An item count or variant position as a VarUint32 of at most kMaxArrayItems;
// a failed read is DeserializeError with `what` as its text.
[[nodiscard]] std::expected<std::uint32_t, ABIError> decode_usize(ByteStream& stream, std::string_view what);

// One built-in value read from binary, in its JSON form; a failed read is
// DeserializeError with `what` as its text, a value without a JSON form a
// DecodeError carrying the refusal's messages.
[[nodiscard]] std::expected<json::Value, ABIError> read_value(ByteStream& stream, AntelopeType type,
                                                              std::string_view what);

}  // namespace yelv::abi
