#include "parse.hpp"

namespace yelv {

std::string ParseIntError::message() const {
    switch (kind_) {
        case Kind::Empty: return "cannot parse integer from empty string";
        case Kind::InvalidDigit: return "invalid digit found in string";
        case Kind::PosOverflow: return "number too large to fit in target type";
        case Kind::NegOverflow: return "number too small to fit in target type";
    }
    return {};
}

std::string ParseIntError::debug() const {
    static constexpr const char* names[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow"};
    return debug_record("ParseIntError", {{"kind", names[static_cast<int>(kind_)]}});
}

}  // namespace yelv
