#pragma once
// The ABI definition texts carried in the library, embedded at build time from
// src/abi/builtin/*.json: the system contracts and the transaction's own ABI.

#include <span>
#include <string_view>

namespace yelv::abi {

struct BuiltinText {
    std::string_view name;
    std::string_view json;
};

// "eosio", "eosio.token", "core.vaulta", "transaction", in this order.
[[nodiscard]] std::span<const BuiltinText> builtin_abi_texts() noexcept;

}  // namespace yelv::abi
