// Fuzz target: the ABI engine under the built-in ABIs.
//
// Input: a byte choosing the ABI (eosio, eosio.token, core.vaulta, transaction),
// a byte choosing the type (any action, struct, table, variant or type
// definition of it), a byte choosing the direction, and the data: bytes to
// decode, or JSON to encode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/builtin.hpp"
#include "abi/registry.hpp"
#include "abi_round_trip.hpp"
#include "fuzz.hpp"

namespace {

using namespace yelv;

struct BuiltinAbi {
    std::shared_ptr<const abi::ABI> abi;
    std::unique_ptr<const abi::ABI> twin;  // without binary-extension marks
    std::vector<std::string> types;
    std::unique_ptr<const fuzz::AbiRoundTrip> round_trip;
};

const std::vector<BuiltinAbi>& builtin_abis() {
    static const std::vector<BuiltinAbi> abis = [] {
        std::vector<BuiltinAbi> list;
        for (const abi::BuiltinText& text : abi::builtin_abi_texts()) {
            auto abi = abi::registry::get_abi(text.name);
            auto twin = fuzz::twin_without_extensions(text.json);
            if (!abi || !twin) fuzz::fail("a built-in ABI does not build", text.name);
            BuiltinAbi entry{*abi, std::make_unique<const abi::ABI>(std::move(*twin)), fuzz::type_names_of(**abi), {}};
            entry.round_trip = std::make_unique<const fuzz::AbiRoundTrip>(*entry.abi, entry.twin.get());
            list.push_back(std::move(entry));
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
    const fuzz::Input rest{data + 3, size - 3};
    if (data[2] & 1)
        chosen.round_trip->encode_then_decode(type, fuzz::as_text(rest));
    else
        chosen.round_trip->decode_then_encode(type, rest);
    return 0;
}
