// Hands g++'s coverage callbacks to libFuzzer's runtime.
//
// g++ 12 instruments code with -fsanitize-coverage=trace-pc (a call to
// __sanitizer_cov_trace_pc at the head of every basic block) and trace-cmp
// (calls with the operands of every comparison). libFuzzer's runtime takes the
// comparison callbacks as they are, but learns coverage from a table of 8-bit
// counters registered at start-up. This file owns such a table: each basic
// block hit folds its address, together with the block hit before it, into one
// counter, so that the counters follow edges between blocks (as AFL's map
// does). A table of program counters of the same length, one entry per
// counter, lets libFuzzer report "cov:" as the number of counters ever hit.
//
// This file itself must be built without coverage instrumentation.

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 17;

alignas(4096) std::uint8_t counters[kCounters];
// Pairs of (pc, flags); the "pc" of a counter is its index + 1.
std::uintptr_t pc_table[2 * kCounters];
thread_local std::uintptr_t previous_block = 0;

[[gnu::always_inline]] inline std::uintptr_t mix(std::uintptr_t pc) noexcept {
    // Blocks lie a few bytes apart: spread neighbouring addresses over the table.
    std::uint64_t x = pc;
    x ^= x >> 17;
    x *= 0xed5ad4bbU;
    x ^= x >> 11;
    return static_cast<std::uintptr_t>(x);
}

}  // namespace

extern "C" {

void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void __sanitizer_cov_trace_pc() {
    const std::uintptr_t block = mix(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    std::uint8_t& counter = counters[(block ^ previous_block) & (kCounters - 1)];
    // Saturating, as libFuzzer's own inline counters are not: a counter that
    // wraps to 0 would hide a hot edge.
    counter = static_cast<std::uint8_t>(counter + (counter != 0xff));
    previous_block = block >> 1;
}

// Comparisons of floating-point numbers: g++ reports them, libFuzzer has no use for them.
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void __sanitizer_cov_trace_cmpf(float, float) {}
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"

namespace {

// Registers the table before libFuzzer's main runs.
[[gnu::constructor(101)]] void register_counters() {
    for (std::size_t i = 0; i < kCounters; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kCounters);
}

}  // namespace
