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
// flight), and for the last bar of an odd count with V = double.
template <class F>
inline void in_pairs(std::size_t steps, F&& f) {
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

// Where a one-lane kernel writes its output two bars at a time (put2 at even
// i) or one (put1). A run of at least kStreamValues values whose output starts
// on a 16-byte boundary (every output block does, OutVec::set) writes around
// the caches with non-temporal stores: an output of that size leaves the
// caches anyway, and a store that misses is otherwise a read of the line
// first, a fifth of the memory traffic of a four-input map (BOP over a
// million bars: 1.7 -> 1.4 ms). Shorter runs store as usual, so a result the
// caller reads next is still in cache. finish() after the last store.
class PairOut {
 public:
  static constexpr std::size_t kStreamValues = std::size_t{1} << 18;  // 2 MiB of output

  PairOut() = default;
  PairOut(double* out, std::size_t steps) noexcept
      : p_(out), stream_(steps >= kStreamValues && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {}

  OVIRA_INLINE void put2(std::size_t i, const Lanes<2>& v) const {
#if OVIRA_SSE2
    if (stream_) {
      _mm_stream_pd(p_ + i, v.v[0]);
      return;
    }
#endif
    v.store(p_ + i);
  }
  OVIRA_INLINE void put1(std::size_t i, double v) const { p_[i] = v; }
  void finish() const {
#if OVIRA_SSE2
    if (stream_) _mm_sfence();
#endif
  }

 private:
  double* p_ = nullptr;
  bool stream_ = false;
};

}  // namespace ovira::drivers
