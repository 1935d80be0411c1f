// Fuzz target: the ABI engine under the built-in ABIs.
//
// Input: a byte choosing the ABI, a byte choosing the type (any action,
// struct, table, variant or type definition of it), a byte choosing the
// direction, and the data: bytes to decode, or JSON to encode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/registry.hpp"
#include "abi_round_trip.hpp"
#include "fuzz.hpp"

namespace {

using namespace yelv;

struct BuiltinAbi {
    std::shared_ptr<const abi::ABI> abi;
    std::vector<std::string> types;
};

const std::vector<BuiltinAbi>& builtin_abis() {
    static const std::vector<BuiltinAbi> abis = [] {
        std::vector<BuiltinAbi> list;
        for (const std::string_view name : {"eosio", "eosio.token", "core.vaulta", "transaction"}) {
            auto abi = abi::registry::get_abi(name);
            if (!abi) fuzz::fail("a built-in ABI is missing", name);
            list.push_back({*abi, fuzz::type_names_of(**abi)});
        }
        return list;
    }();
    return abis;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto& abis = builtin_abis();
    const BuiltinAbi& chosen = abis[data[0] % abis.size()];
    const std::string& type = chosen.types[data[1] % chosen.types.size()];
    const fuzz::AbiRoundTrip round_trip(*chosen.abi);
    const fuzz::Input rest{data + 3, size - 3};
    if (data[2] & 1)
        round_trip.encode_then_decode(type, fuzz::as_text(rest));
    else
        round_trip.decode_then_encode(type, rest);
    return 0;
}
