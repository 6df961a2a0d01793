#pragma once
// The adapter between the road train and a descriptor's lane kernel, shared
// by the by-asset and by-option drivers.
//
// TrainKernel<D, kByOption>::run<L> depends on L but not on the train's
// capacity N, so the four capacities of a batch form share one instance of
// each lane kernel. A one-lane group is the same kernel in both batch forms
// and in the whole-input run (LaneIo<D, 1, false>).
#include <cstddef>
#include <cstdint>

#include "indicators/drivers/descriptor.hpp"
#include "road_train/road_train.hpp"

// The kernels are large once inlined; keeping each lane count's kernel out of
// line stops the optimiser from copying it into every capacity's run.
#if defined(_MSC_VER)
#define OVIRA_NOINLINE __declspec(noinline)
#elif defined(__GNUC__)
#define OVIRA_NOINLINE __attribute__((noinline))
#else
#define OVIRA_NOINLINE
#endif

namespace ovira::drivers {

template <class D, bool kByOption>
struct TrainKernel {
  // By asset: the one option set of the call. By option: the option sets,
  // indexed by each series' aux value.
  const typename D::Params* params = nullptr;

  template <std::size_t L>
  OVIRA_NOINLINE void run(const LaneGroup<typename D::State, L>& g) const {
    LaneIo<D, L, kByOption && (L > 1)> io;
    io.steps = g.steps();
    for (std::size_t l = 0; l < L; ++l) {
      io.lookback[l] = g.lookback(l);
      for (std::size_t k = 0; k < D::kInputs; ++k) io.in[k][l] = g.input(l, k).data();
      for (std::size_t m = 0; m < output_count<D>; ++m) {
        const SeriesMut o = g.output(l, m);
        io.out[m][l] = o.empty() ? nullptr : o.data();
      }
      io.states[l] = g.states[l];
      io.params[l] = kByOption ? params + g.aux(l) : params;
    }
    D::kernel(io);
  }
};

}  // namespace ovira::drivers
