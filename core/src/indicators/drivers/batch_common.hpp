#pragma once
// The capacity-independent steps of the two batch drivers: pushing one
// warmed-up series onto a train and turning the final core states into public
// states. Written once per descriptor, shared by the four capacities.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "indicators/drivers/descriptor.hpp"
#include "road_train/road_train.hpp"

namespace ovira::drivers {

// Allocates the series' outputs (appended to `outputs`), warms its state up
// with the scalar code and pushes it. The inputs have passed the length test.
template <class D>
void push_series(RoadTrainBase<typename D::State>& train, Inputs inputs, const typename D::Params& params,
                 std::uint64_t id, const std::uint64_t* aux, Flags flags,
                 std::vector<std::vector<OutVec>>& outputs) {
  const std::size_t n = inputs[0].size();
  const Layout<D> lay(params, n);
  outputs.push_back(alloc_series_outputs<D>(n - lay.cursor, flags, params));
  const auto views = series_output_views<D>(outputs.back(), params);  // OutVec buffers never move
  TrainSeries<typename D::State> s;
  s.inputs = inputs;
  s.outputs = views;
  s.state = warm_up_series<D>(inputs, params, outputs.back());
  s.id = id;
  s.lookback = lay.lookback;
  s.cursor = lay.cursor;
  s.out_cursor = 0;
  s.aux = aux;
  train.push(std::move(s));
}

// Public state i from series i's inputs, final core state and options.
template <class D, class ParamsAt, class InputsAt>
std::vector<typename D::Public> finish_states(std::vector<typename D::State>&& finals, std::size_t count,
                                              InputsAt&& inputs_at, ParamsAt&& params_at) {
  OVIRA_CHECK(finals.size() == count);
  std::vector<typename D::Public> states;
  states.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    states.push_back(D::finish(inputs_at(i), std::move(finals[i]), params_at(i)));
  return states;
}

}  // namespace ovira::drivers
