#pragma once
// The published ABI texts of src/abi/builtin, read from the source tree for the benchmarks.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace yelv::bench {

// The whole text of the file; a missing file ends the benchmark at once.
inline std::string load_builtin_abi_text(const char* file) {
    const std::string path = std::string(YELV_SOURCE_DIR) + "/src/abi/builtin/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << path << '\n';
        std::exit(1);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace yelv::bench
