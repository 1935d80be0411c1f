/*
 * Gives TypeName its debug form: the viewed text, quoted and escaped by debug_quote.
 */
#include "abi/typename.hpp"

#include "error.hpp"

namespace yelv::abi {

std::string TypeName::debug() const { return debug_quote(text_); }

}  // namespace yelv::abi
