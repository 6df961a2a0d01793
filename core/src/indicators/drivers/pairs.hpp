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
// flight), and for the last bar of an odd count with V = double. in_pairs
// leaves the inlining to the optimiser, in_pairs_inline forces it (a
// kernel whose whole loop is this call).
template <class F>
OVIRA_INLINE void in_pairs_inline(std::size_t steps, F&& f) {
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
template <class F>
inline void in_pairs(std::size_t steps, F&& f) {
  in_pairs_inline(steps, f);
}

// Non-temporal stores for a one-lane kernel's output. A run of at least
// kStreamValues values whose output starts on a 16-byte boundary (every
// output block does, OutVec::set) writes its pairs around the caches: an
// output of that size leaves the caches anyway, and a store that misses is
// otherwise a read of the line first, a fifth of the memory traffic of a
// four-input map (BOP over a million bars: 1.7 -> 1.4 ms). Shorter runs store
// as usual, so a result the caller reads next is still in cache.
inline constexpr std::size_t kStreamValues = std::size_t{1} << 18;  // 2 MiB of output

inline bool streams(const double* out, std::size_t steps) noexcept {
  return steps >= kStreamValues && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
}
// Stores bars i and i + 1 (i even, the output as streams() accepted it when
// kStream).
template <bool kStream>
OVIRA_INLINE void store_pair(double* out, std::size_t i, const Lanes<2>& v) {
#if OVIRA_SSE2
  if constexpr (kStream) {
    _mm_stream_pd(out + i, v.v[0]);
    return;
  }
#endif
  v.store(out + i);
}
// After the last non-temporal store of a run.
inline void end_streams() noexcept {
#if OVIRA_SSE2
  _mm_sfence();
#endif
}

// The same chosen at run time, for kernels whose loops test other things
// anyway: put2 at even i, put1 for a lone bar, finish() after the last.
class PairOut {
 public:
  PairOut() = default;
  PairOut(double* out, std::size_t steps) noexcept : p_(out), stream_(streams(out, steps)) {}

  OVIRA_INLINE void put2(std::size_t i, const Lanes<2>& v) const {
    if (stream_)
      store_pair<true>(p_, i, v);
    else
      store_pair<false>(p_, i, v);
  }
  OVIRA_INLINE void put1(std::size_t i, double v) const { p_[i] = v; }
  void finish() const {
    if (stream_) end_streams();
  }

 private:
  double* p_ = nullptr;
  bool stream_ = false;
};

}  // namespace ovira::drivers
