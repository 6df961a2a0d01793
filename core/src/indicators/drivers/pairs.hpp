#pragma once
// One-lane kernels of indicators whose bars do not depend on each other (MOM,
// ROC, ROCR, BOP): the whole-input run and the continuation take two
// neighbouring bars through one 2-lane vector, then the odd bar alone. Every
// bar goes through the same operations as in any other lane width (the step
// is one template over the value type), so the bits do not change; only the
// throughput does (a vector division costs about what a scalar one does).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/lanes.hpp"

namespace ovira::drivers {

// Calls f(std::type_identity<V>{}, i) for i = 0, 2, 4, ... with V = Lanes<2>
// (bars i and i + 1; two pairs per loop turn, so that two vectors are in
// flight), and for the last bar of an odd count with V = double. The step
// comes by value and captures by value what the loop reads (its pointers):
// where this loop is not inlined, the copy is the loop's own and stays in
// registers, while values read through a reference to the caller's locals
// would be loaded again after every store (a vector store may alias
// anything). It is not forced inline: in a kernel's FMA copy, a forced inline
// taken early in the baseline context keeps the step's fused multiply-adds
// from being inlined by `flatten` (WCPRICE in cache ran 2.5x slower).
template <class F>
inline void in_pairs(std::size_t steps, F f) {
  std::size_t i = 0;
  for (; i + 4 <= steps; i += 4) {
    f(std::type_identity<Lanes<2>>{}, i);
    f(std::type_identity<Lanes<2>>{}, i + 2);
  }
  if (i + 2 <= steps) {
    f(std::type_identity<Lanes<2>>{}, i);
    i += 2;
  }
  if (i < steps) f(std::type_identity<double>{}, i);
}

// Software prefetch for runs over long inputs. A kernel that reads four or
// five streams and does little per bar waits on memory once its inputs are
// out of the caches, and the processor's own prefetchers run only a few
// lines ahead of each stream; fetching every input 4 KiB ahead kept more
// lines on the way (BOP over a million bars: 1.85 -> 1.6 ms, MARKETFI 1.29 ->
// 1.14 ms). Shorter runs, whose inputs the caches hold, are left alone: the
// prefetches cost a tenth of AVGPRICE's time there.
inline constexpr std::size_t kPrefetchMin = std::size_t{1} << 16;  // steps
inline constexpr std::size_t kPrefetchAhead = 512;                // values (4 KiB)

inline bool prefetches(std::size_t steps) noexcept { return steps >= kPrefetchMin; }
// One line of each input, kPrefetchAhead values after bar i (call at every
// eighth bar: a line holds eight).
template <std::size_t K>
OVIRA_INLINE void prefetch_ahead(const double* const (&in)[K], std::size_t i) {
  for (std::size_t k = 0; k < K; ++k) {
    // An address, not a pointer into the input: it may lie past the end (a
    // prefetch never faults).
    const auto* at =
        reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(in[k] + i) + kPrefetchAhead * sizeof(double));
#if defined(__GNUC__)
    __builtin_prefetch(at);
#elif OVIRA_SSE2
    _mm_prefetch(at, _MM_HINT_T0);
#else
    (void)at;
#endif
  }
}

}  // namespace ovira::drivers
