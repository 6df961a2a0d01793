#pragma once
// Kernels that use fused multiply-add run in a second, FMA-targeted copy on
// processors that have the instruction; elsewhere the baseline copy runs
// std::fma through the C library. Both give the same bits: a fused
// multiply-add is exact by definition, whichever way it is computed.
//
// The copy is made per kernel with GCC/Clang's target attribute and
// `flatten`, which inlines the whole step into the targeted function so that
// std::fma becomes the instruction. Other compilers (MSVC) build the baseline
// only.

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
#define OVIRA_FMA_DISPATCH 1
#define OVIRA_TARGET_FMA __attribute__((target("fma"), flatten))
#else
#define OVIRA_FMA_DISPATCH 0
#define OVIRA_TARGET_FMA
#endif

namespace ovira {

// True when FMA-targeted kernels may run: the processor and the OS support
// the instruction and the dispatch has not been switched off.
bool fma_kernels_enabled() noexcept;

// For tests and benchmarks: switches the FMA-targeted kernels off (false) or
// back on where supported (true). Results are identical either way.
void set_fma_kernels(bool on) noexcept;

}  // namespace ovira
