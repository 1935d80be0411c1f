#include "abi.hpp"

#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace yelv::py {

namespace {

std::expected<abi::ABI, abi::ABIError> make_abi(std::string_view abi_definition) {
    return abi::ABI::from_str(abi_definition);
}

// The class has no str of its own: str() falls back to this text.
std::string abi_repr(const abi::ABI& self) { return fmt::format("<yelv.abi.ABI: {}>", self.debug()); }

[[maybe_unused]] const MemberGroup& abi_members = members<PyABI>(constructor<&make_abi>, repr<&abi_repr>);

}  // namespace

}  // namespace yelv::py
