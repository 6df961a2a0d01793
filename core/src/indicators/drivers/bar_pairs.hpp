#pragma once
// Two consecutive bars as the two lanes of one vector, for one-lane kernels
// (whole input, continuation) whose steps need, besides the bar, only the
// bar before it: true ranges, directional moves, the entries of a window.
// What carries from bar to bar runs bar by bar; what a bar computes from its
// own prices runs for two bars at once (the same operations on the same
// operands per bar as the one-lane step, so the same bits).
#include <array>
#include <cstddef>

#include "common/lanes.hpp"

namespace ovira::drivers {

// The new bars of K inputs x[k] two at a time: body(i, cur, prev) for
// i = 0, 2, 4, ... while i + 1 < steps, with cur[k] = (x[k][i], x[k][i + 1])
// and prev[k] = (x[k][i - 1], x[k][i]), the bar before the first being
// last[k]. Returns the number of bars run (even); last[k] then holds the last
// of them. The body is best an OVIRA_INLINE_LAMBDA (inlined into the FMA
// kernel copies).
template <std::size_t K, class Body>
OVIRA_INLINE std::size_t bar_pairs(const std::array<const double*, K>& x, std::array<double, K>& last,
                                   std::size_t steps, Body&& body) {
  if (steps < 2) return 0;
  std::array<Lanes<2>, K> cur, prev;
  ::ovira::detail::unroll<K>([&](auto k) {
    cur[k] = Lanes<2>::load(x[k]);
    prev[k] = Lanes<2>::of(last[k], x[k][0]);
  });
  body(std::size_t{0}, cur, prev);
  std::size_t i = 2;
  for (; i + 2 <= steps; i += 2) {
    ::ovira::detail::unroll<K>([&](auto k) {
      cur[k] = Lanes<2>::load(x[k] + i);
      prev[k] = Lanes<2>::load(x[k] + i - 1);
    });
    body(i, cur, prev);
  }
  ::ovira::detail::unroll<K>([&](auto k) { last[k] = x[k][i - 1]; });
  return i;
}

}  // namespace ovira::drivers
