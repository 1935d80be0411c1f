// Fuzz target: ABI definition text, and the engine under the ABI it builds.
//
// Input: ABI definition JSON, then optionally a zero byte, a byte choosing the
// type (one of the ABI's own type names) and the data. The data is decoded as
// the type, as an array of it and as an optional of it, and, when it is JSON,
// encoded as each of them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/abi.hpp"
#include "abi_round_trip.hpp"
#include "fuzz.hpp"

namespace {

using namespace yelv;

constexpr std::string_view kSuffixes[] = {"", "[]", "?"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text({data, size});
    const std::size_t split = input.find('\0');
    auto abi = abi::ABI::from_str(input.substr(0, split));
    if (!abi) {
        fuzz::touch(abi.error());
        return 0;
    }
    if (split == std::string_view::npos || input.size() - split < 2) return 0;
    const auto choice = static_cast<std::uint8_t>(input[split + 1]);
    const std::string_view rest = input.substr(split + 2);

    const std::vector<std::string> names = fuzz::type_names_of(*abi);
    if (names.empty()) return 0;
    const auto twin = fuzz::twin_without_extensions(input.substr(0, split));
    const fuzz::AbiRoundTrip round_trip(*abi, twin ? &*twin : nullptr);
    // Every form and direction at once: a mutation seldom lands on the few
    // bytes after the definition, so they choose as little as they can.
    for (const std::string_view suffix : kSuffixes) {
        const std::string type = names[choice % names.size()] + std::string(suffix);
        round_trip.decode_then_encode(type, fuzz::as_bytes(rest));
        round_trip.encode_then_decode(type, rest);
    }
    return 0;
}
