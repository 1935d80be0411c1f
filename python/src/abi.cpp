#include "abi.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace yelv::py {

namespace {

std::expected<HeldABI, abi::ABIError> make_abi(std::string_view abi_definition) {
    auto built = abi::ABI::from_str(abi_definition);
    if (!built) return std::unexpected(std::move(built.error()));
    KeyCache keys(*built);  // one slot per key: the ABI never changes
    return HeldABI{std::move(*built), std::move(keys)};
}

// The class has no str of its own: str() falls back to this text.
std::string abi_repr(const HeldABI& self) { return fmt::format("<yelv.abi.ABI: {}>", self.abi.debug()); }

[[maybe_unused]] const MemberGroup& abi_members = members<PyABI>(constructor<&make_abi>, repr<&abi_repr>);

}  // namespace

}  // namespace yelv::py
