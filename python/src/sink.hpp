#pragma once
// Decoding an ABI type's binary form straight into Python objects: dicts,
// lists, str, int, bool, float and None, as the converter would make them
// from the JSON value the library decodes, without that value in between.

#include "python.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "abi/abi.hpp"
#include "bytestream.hpp"
#include "errors.hpp"
#include "keys.hpp"
#include "ref.hpp"

namespace yelv::py {

// One value of the type read from the data (bytes after it are ignored), or
// Raised with the exception that decoding to JSON and converting the result
// raises: the decoder's ABIError as ValueError with its message chain, or the
// converter's error. Nothing partly built is kept.
[[nodiscard]] std::expected<Ref, Raised> decode_to_python(const abi::ABI& abi, const KeyCache& keys,
                                                          std::span<const std::uint8_t> data, std::string_view type);

}  // namespace yelv::py
