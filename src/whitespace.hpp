#pragma once
// Trimming of white space as Unicode defines it (the White_Space property), for
// the text parsers of the chain types.

#include <string_view>

namespace yelv {

// The text without its leading and trailing white space. Bytes that are not
// well-formed UTF-8 are never white space and end the trimming.
[[nodiscard]] std::string_view trim_whitespace(std::string_view text) noexcept;

}  // namespace yelv
