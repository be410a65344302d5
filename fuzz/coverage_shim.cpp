// Coverage feedback for libFuzzer when the code is compiled by g++. g++ emits only
// -fsanitize-coverage=trace-pc callbacks, which this libFuzzer no longer reads; the build
// script renames those calls to fuzz_trace_pc, which folds each call site into a table
// of 8-bit counters registered with the fuzzer as if the compiler had made it.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* stop);

namespace {
constexpr size_t kCounters = 1 << 16;
uint8_t counters[kCounters];
uintptr_t pcs[2 * kCounters];  // (pc, flags) pairs; the slot index stands for the pc

struct Register {
  Register() {
    for (size_t i = 0; i < kCounters; ++i) pcs[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * kCounters);
  }
} registerCounters;
}  // namespace

extern "C" void fuzz_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 15)) & (kCounters - 1)];
}
