// Fuzz target: ABI definition text, and the engine under the ABI it builds.
//
// Input: ABI definition JSON, then optionally a zero byte, a byte choosing the
// type (one of the ABI's own type names), a byte choosing a suffix ("", "[]",
// "?") and the direction, and the data: bytes to decode, or JSON to encode.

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
    if (split == std::string_view::npos || input.size() - split < 3) return 0;
    const auto choice = static_cast<std::uint8_t>(input[split + 1]);
    const auto how = static_cast<std::uint8_t>(input[split + 2]);
    const std::string_view rest = input.substr(split + 3);

    const std::vector<std::string> names = fuzz::type_names_of(*abi);
    if (names.empty()) return 0;
    const std::string type = names[choice % names.size()] + std::string(kSuffixes[(how >> 1) % 3]);
    const auto twin = fuzz::twin_without_extensions(input.substr(0, split));
    const fuzz::AbiRoundTrip round_trip(*abi, twin ? &*twin : nullptr);
    if (how & 1)
        round_trip.encode_then_decode(type, rest);
    else
        round_trip.decode_then_encode(type, fuzz::as_bytes(rest));
    return 0;
}
