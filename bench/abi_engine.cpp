// The ABI engine: building ABIs, decoding transfers (one, and 100,000 in one
// array) into the JSON value and into a sink that keeps nothing, encoding a
// transfer and an eosio newaccount from JSON values.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "builtin_text.hpp"
#include "abi/abi.hpp"
#include "json/reader.hpp"

namespace {

using yelv::Bytes;
using yelv::ByteStream;
using yelv::abi::ABI;
using yelv::abi::TypeName;

// Builds an ABI from definition text or ends the process with the error message, so every
// benchmark below can assume a valid ABI.
ABI build(const std::string& text) {
    auto abi = ABI::from_str(text);
    if (!abi) {
        std::cerr << abi.error().message() << '\n';
        std::exit(1);
    }
    return std::move(*abi);
}

// Parses JSON text and exits with no message on failure; the only inputs are the fixed texts
// below.
yelv::json::Value json(std::string_view text) {
    auto value = yelv::json::parse(text);
    if (!value) std::exit(1);
    return std::move(*value);
}

constexpr std::string_view kTransfer = R"({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"})";
constexpr std::string_view kNewAccount = R"({"creator": "eosio", "name": "alice",
  "owner": {"threshold": 1, "keys": [{"key": "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV", "weight": 1}],
            "accounts": [], "waits": []},
  "active": {"threshold": 1, "keys": [{"key": "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV", "weight": 1}],
             "accounts": [], "waits": []}})";
// An ABI with the transfer struct alone, so the array type "transfer[]" can be decoded without the
// full token ABI.
constexpr std::string_view kTransfersABI = R"({"version": "eosio::abi/1.2", "structs": [
  {"name": "transfer", "base": "", "fields": [{"name": "from", "type": "name"}, {"name": "to", "type": "name"},
    {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]}]})";

// A static local: read and built on the first call, then the same object is returned to every
// later caller.
const ABI& token() {
    static const ABI abi = build(yelv::bench::load_builtin_abi_text("eosio.token.json"));
    return abi;
}

const ABI& eosio() {
    static const ABI abi = build(yelv::bench::load_builtin_abi_text("eosio.json"));
    return abi;
}

// Encodes a JSON value as the given type into fresh bytes, exiting on failure; it makes the inputs
// that the decode benchmarks read.
Bytes encoded(const ABI& abi, std::string_view type, const yelv::json::Value& value) {
    Bytes out;
    if (!abi.encode_variant_(true, out, TypeName(type), value)) std::exit(1);
    return out;
}

// Takes every call and keeps nothing: the engine's own cost.
class NullSink final : public yelv::abi::Sink {
public:
    // The value's address goes to DoNotOptimize so the work of producing it is not dropped; every
    // callback returns true, so decoding never stops early.
    bool value(const yelv::AntelopeValue& value) override {
        benchmark::DoNotOptimize(&value);
        return true;
    }
    bool null() override { return true; }
    bool begin_array(std::uint32_t, std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool begin_struct(std::size_t) override { return true; }
    bool field(yelv::abi::Key) override { return true; }
    bool end_struct() override { return true; }
    bool begin_variant(yelv::abi::Key) override { return true; }
    bool end_variant() override { return true; }
};

// Times only ABI::from_str; unlike build(), a failed build is neither reported nor stopped, only
// kept from being optimized away.
void build_abi(benchmark::State& state, const char* file) {
    const std::string text = yelv::bench::load_builtin_abi_text(file);
    for (auto _ : state) {
        auto abi = ABI::from_str(text);
        benchmark::DoNotOptimize(abi);
    }
}

// The bytes are encoded once before the loop; a new ByteStream is made each iteration, so every
// decode starts at the first byte.
void decode_transfer(benchmark::State& state) {
    const Bytes bytes = encoded(token(), "transfer", json(kTransfer));
    for (auto _ : state) {
        ByteStream stream(bytes.view());
        auto value = token().decode_variant_(stream, TypeName("transfer"));
        benchmark::DoNotOptimize(value);
    }
}

// Same input as decode_transfer but decoded into NullSink, so the gap between the two is the cost
// of building the JSON value.
void decode_transfer_into_null_sink(benchmark::State& state) {
    const Bytes bytes = encoded(token(), "transfer", json(kTransfer));
    NullSink sink;
    for (auto _ : state) {
        ByteStream stream(bytes.view());
        auto done = token().decode_into(stream, TypeName("transfer"), sink);
        benchmark::DoNotOptimize(done);
    }
}

// 100,000 transfers in one array.
Bytes many_transfers(const ABI& abi) {
    const Bytes one = encoded(abi, "transfer", json(kTransfer));
    Bytes bytes;
    // The array's layout: a VarUint32 count, then each element's bytes back to back; the count
    // must equal the 100,000 appends below or "transfer[]" is read with the wrong number of
    // elements.
    yelv::VarUint32{100'000}.to_bin(bytes);
    for (int i = 0; i < 100'000; ++i) bytes.append(one.view());
    return bytes;
}

void decode_100k_transfers(benchmark::State& state) {
    // Static, so the ABI is built once across runs; the 100,000-transfer input is rebuilt on each
    // call, before the timed loop.
    static const ABI abi = build(std::string(kTransfersABI));
    const Bytes bytes = many_transfers(abi);
    for (auto _ : state) {
        ByteStream stream(bytes.view());
        auto value = abi.decode_variant_(stream, TypeName("transfer[]"));
        benchmark::DoNotOptimize(value);
    }
}

void decode_100k_transfers_into_null_sink(benchmark::State& state) {
    static const ABI abi = build(std::string(kTransfersABI));
    // Same bytes as decode_100k_transfers, so the two differ only in where the decoded values go.
    const Bytes bytes = many_transfers(abi);
    NullSink sink;
    for (auto _ : state) {
        ByteStream stream(bytes.view());
        auto done = abi.decode_into(stream, TypeName("transfer[]"), sink);
        benchmark::DoNotOptimize(done);
    }
}

// The JSON is parsed once before the loop, so only encoding is timed.
void encode(benchmark::State& state, const ABI& abi, std::string_view type, std::string_view text) {
    const yelv::json::Value value = json(text);
    Bytes out;
    for (auto _ : state) {
        // Reset each iteration, so every encode starts from an empty buffer and the result is not
        // appended to the last one.
        out = Bytes();
        auto done = abi.encode_variant_(true, out, TypeName(type), value);
        benchmark::DoNotOptimize(done);
    }
}

}  // namespace

BENCHMARK_CAPTURE(build_abi, eosio, "eosio.json")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(build_abi, eosio_token, "eosio.token.json")->Unit(benchmark::kMicrosecond);
BENCHMARK(decode_transfer);
BENCHMARK(decode_transfer_into_null_sink);
// Reported in milliseconds, since one iteration decodes 100,000 transfers.
BENCHMARK(decode_100k_transfers)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_100k_transfers_into_null_sink)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, transfer, token(), "transfer", kTransfer);
// Encodes newaccount through the full eosio ABI: nested owner and active structs with a key each,
// against the flat token transfer above.
BENCHMARK_CAPTURE(encode, newaccount, eosio(), "newaccount", kNewAccount);

BENCHMARK_MAIN();
