#pragma once
// The adapter between the road train and a descriptor's lane kernel, shared
// by the by-asset and by-option drivers.
//
// TrainKernel<D, kByOption>::run<L> depends on L but not on the train's
// capacity N, so the four capacities of a batch form share one instance of
// each lane kernel. A one-lane group is the same kernel in both batch forms
// and in the whole-input run (LaneIo<D, 1, false>), except for descriptors
// with lane versions of transcendental functions (lane_math<D>()).
#include <cstddef>
#include <cstdint>

#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "road_train/road_train.hpp"

namespace ovira::drivers {

// The widest lane form a descriptor's kernel is compiled for: its
// `kMaxLanes` when it declares one, else 8. A lane group of the train that is
// wider runs as several kernel calls of this width. Every lane performs the
// same operations whatever its group, so this changes no value; it keeps the
// kernel's lane views and states in registers (16 lanes of two-double vectors
// spill) and halves the kernels each descriptor compiles.
template <class D>
constexpr std::size_t max_lanes() {
  if constexpr (requires { D::kMaxLanes; })
    return D::kMaxLanes;
  else
    return 8;
}

template <class D, bool kByOption>
struct TrainKernel {
  // By asset: the one option set of the call. By option: the option sets,
  // indexed by each series' aux value.
  const typename D::Params* params = nullptr;

  template <std::size_t L>
  void run(const LaneGroup<typename D::State, L>& g) const {
    constexpr std::size_t M = L < max_lanes<D>() ? L : max_lanes<D>();
    static_assert(M == 1 || M == 2 || M == 4 || M == 8 || M == 16, "lane width");
    for (std::size_t first = 0; first < L; first += M) run_lanes<M>(g, g.states.data(), first);
    // The rings as this batch form hands them back (D::Rings), for the group
    // as a whole: the kernel calls of a wide group's parts may leave them
    // elsewhere.
    lay_out_rings<D, kByOption, typename D::State>(g.states, g.steps());
  }

 private:
  // Lanes first .. first + M - 1 of a group as one kernel call; one instance
  // per width, whatever the group's width (kept out of line: the kernels are
  // large once inlined, and each capacity's run would copy them).
  template <std::size_t M>
  OVIRA_NOINLINE void run_lanes(const GroupViews& g, typename D::State* const* states, std::size_t first) const {
    LaneIo<D, M, kByOption && (M > 1), lane_math<D>()> io;
    io.steps = g.steps();
    for (std::size_t j = 0; j < M; ++j) {
      const std::size_t l = first + j;
      io.lookback[j] = g.lookback(l);
      for (std::size_t k = 0; k < D::kInputs; ++k) io.in[k][j] = g.input(l, k).data();
      for (std::size_t m = 0; m < output_count<D>; ++m) {
        const SeriesMut o = g.output(l, m);
        io.out[m][j] = o.empty() ? nullptr : o.data();
      }
      io.states[j] = states[l];
      io.params[j] = kByOption ? params + g.aux(l) : params;
    }
    invoke_kernel<D>(io);
  }
};

}  // namespace ovira::drivers
