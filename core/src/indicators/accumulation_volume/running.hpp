#pragma once
// The kernel loop the accumulation-volume indicators share: a lane state
// whose update(x0, x1, ...) takes one bar of every input and returns the
// bar's one output, advanced over a segment.
#include <array>
#include <cstddef>
#include <utility>

namespace ovira::accumulation {

// Advances `s` over the segment of `io`, writing output 0 bar by bar.
template <class Io, class S, std::size_t... K>
inline void advance(const Io& io, S& s, std::index_sequence<K...>) {
  const std::array cols{io.fresh(K)...};
  const auto out = io.output(0);
  for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(cols[K][i]...));
}

// The whole kernel: gather, advance, scatter. The state's namespace declares
// the lane form with load_states<L> / store_states<L>, found through the
// group's states.
template <class Desc, class Io>
inline void kernel(const Io& io) {
  constexpr std::size_t L = Io::kLanes;
  auto s = load_states<L>(io.states);
  advance(io, s, std::make_index_sequence<Desc::kInputs>{});
  store_states<L>(s, io.states);
}

}  // namespace ovira::accumulation
