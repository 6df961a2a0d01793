#pragma once
// The generic by-option driver: one set of inputs under N option sets (N = 2,
// 4, 8, 16), each option set a series of a road train viewing the caller's
// inputs. Every option set gets, bit for bit, the outputs and the state that
// the whole-input run gives for it alone. Each option set joins the train at
// its own cursor, so short warm-ups start first; in every segment all lanes
// stand at the same bar, and the kernel reads each new bar once
// (LaneIo::kSharedInput).
//
// Checks, before anything is allocated: a non-finite option in any set
// (InvalidOptions), then validate_inputs against the largest
// length requirement over the option sets (saturating; NotEnoughData, or
// InvalidInputs for inputs of unequal length), then every option set in order
// (InvalidOptions).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "indicators/drivers/batch_common.hpp"
#include "indicators/drivers/checks.hpp"
#include "indicators/drivers/train_kernel.hpp"

namespace ovira::drivers {

template <class D, std::size_t N>
Result<BatchRun<typename D::Public>> by_option(Inputs inputs, std::span<const Options> option_sets, Flags flags) {
  OVIRA_CHECK(option_sets.size() == N);
  std::array<typename D::Params, N> params{};
  if (Status s = check_by_option<D>(inputs, option_sets, params); !s) return s.error();

  // Each series' aux is its option set's index into `params`.
  static constexpr std::array<std::uint64_t, N> kIndex = [] {
    std::array<std::uint64_t, N> a{};
    for (std::size_t k = 0; k < N; ++k) a[k] = k;
    return a;
  }();
  BatchRun<typename D::Public> res;
  res.outputs.reserve(N);
  RoadTrain<typename D::State, N> train(D::kInputs, output_count<D>);
  for (std::size_t k = 0; k < N; ++k)
    push_series<D>(train, inputs, params[k], k, &kIndex[k], flags, res.outputs);
  res.states = finish_states<D>(
      train.run(TrainKernel<D, true>{params.data()}), N, [&](std::size_t) { return inputs; },
      [&](std::size_t i) -> const typename D::Params& { return params[i]; });
  return res;
}

}  // namespace ovira::drivers
