// Reading the eosio ABI text (about 135 KB) into an ABIDefinition.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "builtin_text.hpp"
#include "abi/definition.hpp"

namespace {

// Reads the named ABI text once, outside the timed loop, so each iteration times only from_json on
// the same string.
void read_definition(benchmark::State& state, const char* file) {
    const std::string text = yelv::bench::load_builtin_abi_text(file);
    for (auto _ : state) {
        auto definition = yelv::abi::definition::ABIDefinition::from_json(text);
        // A parse failure stops this benchmark with the parser's message, so the run never goes on
        // timing error returns.
        if (!definition) {
            state.SkipWithError(definition.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(definition);
    }
    // Reports throughput: iterations times text length, so the result is bytes of JSON read per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(read_definition, eosio, "eosio.json")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(read_definition, eosio_token, "eosio.token.json")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
