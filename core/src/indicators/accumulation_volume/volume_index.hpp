#pragma once
// The volume indices (NVI, PVI): an index that starts at 1000 and, on a bar
// whose volume moves the index's way against the previous bar's volume (down
// for NVI, up for PVI; never with a NaN on either side), is multiplied by the
// ratio close / previous close, the ratio rounded first. On other bars it
// stays. One step and one kernel for both; the indicators differ only in the
// direction and in the name of their state's index field.
#include <cstddef>

#include "common/lanes.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::volume_index {

enum class Moves { kOnFall, kOnRise };

// The factor of one bar: close / previous close where the volume moves the
// index's way, else 1.0. The index times 1.0 is the index itself, bit for bit
// (NaN and infinities included), so index * factor is the index moved or kept.
template <Moves M, class V>
OVIRA_INLINE V factor(const V& prev_close, const V& prev_volume, const V& close, const V& volume) {
  if constexpr (M == Moves::kOnRise)
    return select(prev_volume < volume, close / prev_close, splat<V>(1.0));
  else
    return select(volume < prev_volume, close / prev_close, splat<V>(1.0));
}

// One bar in any lane width; the bar then becomes the previous one. Returns
// the new index.
template <Moves M, class V>
OVIRA_INLINE V step(V& index, V& prev_close, V& prev_volume, const V& close, const V& volume) {
  index = index * factor<M>(prev_close, prev_volume, close, volume);
  prev_close = close;
  prev_volume = volume;
  return index;
}

// The road-train kernel over states {index field, close, volume}. The
// descriptors run it one lane per call (kMaxLanes = 1): the step is a few
// operations per bar, so gathering every input across lanes and scattering
// the outputs cost more than the lanes save (16 series of 62,500 bars: half
// the speed of 16 one-lane runs).
template <Moves M, class State, class Io>
inline void kernel(const Io& io, double State::*index_field) {
  constexpr std::size_t L = Io::kLanes;
  using V = typename Io::V;
  V index = gather_field<L>(io.states, index_field);
  V prev_close = gather_field<L>(io.states, &State::close);
  V prev_volume = gather_field<L>(io.states, &State::volume);
  const auto close = io.fresh(0), volume = io.fresh(1);
  const auto out = io.output(0);
  std::size_t i = 0;
  if constexpr (L == 1) {
    // The factors depend on the inputs only: two bars form theirs as the two
    // lanes of one vector (no branch on the data); only the product carries
    // from bar to bar.
    const double *c = close.at[0], *v = volume.at[0];
    double* o = out.at[0];
    for (; i + 2 <= io.steps; i += 2) {
      alignas(16) double f[2];
      factor<M>(Lanes<2>::of(prev_close, c[i]), Lanes<2>::of(prev_volume, v[i]), Lanes<2>::load(c + i),
                Lanes<2>::load(v + i))
          .store(f);
      index = index * f[0];
      o[i] = index;
      index = index * f[1];
      o[i + 1] = index;
      prev_close = c[i + 1];
      prev_volume = v[i + 1];
    }
  }
  for (; i < io.steps; ++i) out.put(i, step<M>(index, prev_close, prev_volume, close[i], volume[i]));
  scatter_field<L>(index, io.states, index_field);
  scatter_field<L>(prev_close, io.states, &State::close);
  scatter_field<L>(prev_volume, io.states, &State::volume);
}

}  // namespace ovira::volume_index
