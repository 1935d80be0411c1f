#pragma once
// Small helpers shared by the C++ tests.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/name.hpp"

namespace yelv::test {

// A name that the test knows to be valid.
inline Name name(std::string_view text) { return *Name::new_(text); }

// JSON text that the test knows to be valid; a failure is reported and gives null.
inline json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// A file of the source tree, read whole.
inline std::string source_file(std::string_view relative) {
    const std::string path = std::string(YELV_SOURCE_DIR) + "/" + std::string(relative);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One of the published ABI texts the library embeds, such as "eosio.json".
inline std::string builtin_text(std::string_view file) {
    return source_file("src/abi/builtin/" + std::string(file));
}

}  // namespace yelv::test
