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
#include <cstddef>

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

// One bar: the run grows by one where the new entry passes, and restarts at
// `restart` elsewhere.
template <class V, class M>
OVIRA_INLINE V extend_run(const M& hit, const V& run, const V& restart) {
  return select(hit, run + splat<V>(1.0), restart);
}

// `exact` where the run covers the window and the sum is a number, the sum
// itself elsewhere.
template <class V, class M>
OVIRA_INLINE V settle(const M& covered, const V& sum, const V& exact) {
  return select(covered & (sum == sum), exact, sum);
}

}  // namespace ovira::chande
