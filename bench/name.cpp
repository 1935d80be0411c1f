// Name parsing and rendering: speed, and the number of heap allocations per
// operation (reported as the counter "allocs"; it must stay 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "types/name.hpp"

namespace {
std::atomic<long> allocations{0};
}

// The replacement operator new allocates with malloc, so its operator delete
// frees with free; g++ cannot see that they pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <class Op>
void run_counting(benchmark::State& state, Op op) {
    const long before = allocations.load();
    for (auto _ : state) op();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_NameParse(benchmark::State& state) {
    run_counting(state, [] {
        auto name = yelv::Name::new_("eosio.token");
        benchmark::DoNotOptimize(name);
    });
}

void BM_NameRender(benchmark::State& state) {
    const yelv::Name name(0x5530ea033482a600);
    run_counting(state, [&] {
        auto text = name.text();
        benchmark::DoNotOptimize(text);
    });
}

void BM_NameCompareWithText(benchmark::State& state) {
    const yelv::Name name(0x5530ea033482a600);
    run_counting(state, [&] {
        bool equal = name == std::string_view("eosio.token");
        benchmark::DoNotOptimize(equal);
    });
}

}  // namespace

BENCHMARK(BM_NameParse);
BENCHMARK(BM_NameRender);
BENCHMARK(BM_NameCompareWithText);
BENCHMARK_MAIN();
