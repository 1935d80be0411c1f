#pragma once
// The ABIs the library carries, by name: "eosio", "eosio.token", "core.vaulta"
// and "transaction". Built from the embedded texts at the first lookup of the
// process and never changed afterwards.

#include <expected>
#include <memory>
#include <string_view>

#include "abi/abi.hpp"
#include "abi/error.hpp"

namespace yelv::abi::registry {

// The registered ABI whose name equals the text exactly, shared; UnknownABIError
// for any other name.
[[nodiscard]] std::expected<std::shared_ptr<const ABI>, ABIError> get_abi(std::string_view name);

}  // namespace yelv::abi::registry
