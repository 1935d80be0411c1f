#pragma once
// Shared by the fuzz targets: checks of properties that stop the run with a
// report (libFuzzer then keeps the input as a crash), and small views.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "bytestream.hpp"
#include "error.hpp"

namespace yelv::fuzz {

using Input = std::span<const std::uint8_t>;

[[nodiscard]] inline std::string_view as_text(Input bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

[[nodiscard]] inline Input as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reports a broken property with what was seen and aborts.
[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** property violated: %.*s\n", static_cast<int>(property.size()), property.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Message of an error that should not have happened, for a report.
[[nodiscard]] inline std::string describe(const Error& error) { return full_error_message(error); }

// Every error a target meets is turned into its message, so that the message
// and debug code of each error kind runs under the sanitizers too.
inline void touch(const Error& error) {
    const std::string message = full_error_message(error);
    const std::string debug = error.debug();
    if (message.empty() && debug.empty()) fail("an error has neither a message nor a debug form");
}

}  // namespace yelv::fuzz
