#pragma once
// The shapes every indicator's core entry points return.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/series.hpp"
#include "common/vec.hpp"

namespace ovira {

// Outputs of one series in info() order (main outputs, then the optional ones;
// an optional output that was not asked for is an empty OutVec) and the final
// state.
template <class S>
struct Run {
  std::vector<OutVec> outputs;
  S state;
};

// Outputs and final states of a batch: element i belongs to asset i (by-asset)
// or option set i (by-option).
template <class S>
struct BatchRun {
  std::vector<std::vector<OutVec>> outputs;
  std::vector<S> states;
};

using Options = std::span<const double>;
using Inputs = std::span<const Series>;

}  // namespace ovira
