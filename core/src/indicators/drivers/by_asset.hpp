#pragma once
// The generic by-asset driver: one option set applied to N assets (N = 2, 4,
// 8, 16) of possibly different lengths, run side by side on a road train.
// Every asset gets, bit for bit, the outputs and the state that the
// whole-input run gives it alone.
//
// Checks, before anything is allocated: a non-finite option (InvalidOptions),
// then each asset's inputs in asset order against the length requirement of
// the converted options (validate_inputs: NotEnoughData, or InvalidInputs for
// inputs of unequal length), then the options (InvalidOptions). A finite period of 2^64 or more needs 2^64 - 1
// bars and so gives NotEnoughData.
//
// An indicator instantiates it from its own entry point:
//   template <std::size_t N>
//   Result<BatchRun<IndicatorState>> by_asset(std::span<const Inputs> a, Options o, Flags f) {
//     return drivers::by_asset<Desc, N>(a, o, f);
//   }
//   template Result<BatchRun<IndicatorState>> by_asset<2>(std::span<const Inputs>, Options, Flags);
#include <cstddef>
#include <span>

#include "indicators/drivers/batch_common.hpp"
#include "indicators/drivers/checks.hpp"
#include "indicators/drivers/train_kernel.hpp"

namespace ovira::drivers {

template <class D, std::size_t N>
Result<BatchRun<typename D::Public>> by_asset(std::span<const Inputs> assets, Options options, Flags flags) {
  OVIRA_CHECK(assets.size() == N);
  const typename D::Params params = D::params(options);
  if (Status s = check_by_asset<D>(assets, options, params); !s) return s.error();

  BatchRun<typename D::Public> res;
  res.outputs.reserve(N);
  RoadTrain<typename D::State, N> train(D::kInputs, output_count<D>);
  for (std::size_t k = 0; k < N; ++k) push_series<D>(train, assets[k], params, k, nullptr, flags, res.outputs);
  res.states = finish_states<D>(
      train.run(TrainKernel<D, false>{&params}), N, [&](std::size_t i) { return assets[i]; },
      [&](std::size_t) -> const typename D::Params& { return params; });
  return res;
}

}  // namespace ovira::drivers
