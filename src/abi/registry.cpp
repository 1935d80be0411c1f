#include "abi/registry.hpp"

#include <string>
#include <unordered_map>

#include "abi/builtin.hpp"

namespace yelv::abi::registry {

namespace {

using Entry = std::expected<std::shared_ptr<const ABI>, ABIError>;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Filled once and only read afterwards, so lookups need no lock. A built-in
// text that failed to build is kept as its error, which every lookup of that
// name then reports instead of a missing ABI.
using Map = std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>;

Map build() {
    Map map;
    for (const BuiltinText& text : builtin_abi_texts()) {
        auto abi = ABI::from_str(text.json);
        if (abi) {
            map.emplace(std::string(text.name), std::make_shared<const ABI>(std::move(*abi)));
        } else {
            map.emplace(std::string(text.name), std::unexpected(std::move(abi.error())));
        }
    }
    return map;
}

const Map& registry() {
    static const Map map = build();  // thread-safe, once per process
    return map;
}

}  // namespace

std::expected<std::shared_ptr<const ABI>, ABIError> get_abi(std::string_view name) {
    const Map& map = registry();
    const auto found = map.find(name);
    if (found == map.end()) return std::unexpected(ABIError::UnknownABIError{std::string(name)});
    return found->second;
}

}  // namespace yelv::abi::registry
