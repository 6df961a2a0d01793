#pragma once
// Trailing runs: the building block that keeps the running window sums of CMO
// and VIDYA exact when a window holds nothing to sum.
//
// A running sum carries the rounding residue of every bar it has seen, so a
// window whose entries are all zero (CMO: no gain, or no loss, among the last
// p changes) or all equal (VIDYA: p equal inputs) would report that residue
// instead of 0. Each kernel therefore knows, per lane and bar, the run of
// trailing entries that pass the test: counted once from the lane's lookback
// view at the start of every kernel call (`trailing_run`), then carried bar by
// bar (`extend_run`; a float64 count, exact far beyond any window). Where the
// run covers the window, the sum is replaced by its exact value (`settle`),
// unless it is NaN: a NaN or an infinity that has entered a running sum stays
// in it, and no test turns it back into a number.
//
// The runs live in the kernels only, never in a state: every form counts them
// from the same kept or viewed bars, so the state texts stay as they are and
// every form settles the same sums at the same bars.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/lanes.hpp"

namespace ovira::chande {

// How many of the entries n - 1, n - 2, ... pass `hit` before the first that
// does not (n when all do).
template <class Hit>
std::size_t trailing_run(std::size_t n, Hit&& hit) {
  std::size_t k = 0;
  while (k < n && hit(n - 1 - k)) ++k;
  return k;
}

// select() without a branch: lanes blend anyway, and one lane blends the
// bits, so that a test that goes either way from bar to bar (a change with or
// without a gain) costs no mispredicted jump.
template <class M, class V>
OVIRA_INLINE V blend(const M& m, const V& a, const V& b) {
  return select(m, a, b);
}
OVIRA_INLINE double blend(bool m, double a, double b) {
  const std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(m);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & keep) | (std::bit_cast<std::uint64_t>(b) & ~keep));
}

// One bar: the run grows by one where the new entry passes, and restarts at
// `restart` elsewhere. kEitherWay: the test goes either way from bar to bar
// (a change with or without a gain), so one lane blends rather than branches;
// a test that seldom passes (an input equal to the one before) is cheaper as
// a predicted branch.
template <bool kEitherWay, class V, class M>
OVIRA_INLINE V extend_run(const M& hit, const V& run, const V& restart) {
  if constexpr (kEitherWay)
    return blend(hit, run + splat<V>(1.0), restart);
  else
    return select(hit, run + splat<V>(1.0), restart);
}

// `exact` where the run covers the window and the sum is a number, the sum
// itself elsewhere.
template <class V, class M>
OVIRA_INLINE V settle(const M& covered, const V& sum, const V& exact) {
  return select(covered & (sum == sum), exact, sum);
}

}  // namespace ovira::chande
