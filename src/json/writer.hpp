#pragma once
// JSON text of a value: compact (no blanks) or pretty (two-space indentation,
// "key": value). Members are written in the object's order. Doubles are written
// with the fewest digits that read back to the same value: positionally with a
// ".0" for whole numbers up to 16 digits (1.0, 0.1, 0.00001), otherwise in
// exponent form without a "+" (1e21, 1.5e-7). Strings are escaped as JSON
// requires; text beyond ASCII is written as UTF-8, unchanged.

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace yelv::json {

// Append the JSON text of the value to out.
void write(const Value& value, std::string& out);
void write_pretty(const Value& value, std::string& out);

[[nodiscard]] std::string to_string(const Value& value);
[[nodiscard]] std::string to_string_pretty(const Value& value);

// A JSON string literal: the text in double quotes with ", \ and the control
// characters escaped (\n \t \r \b \f, the others as \u00XX).
void write_string(std::string_view text, std::string& out);
// A double as a JSON number; NaN and the infinities as null.
void write_double(double value, std::string& out);

}  // namespace yelv::json
