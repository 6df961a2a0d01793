#pragma once
#include <cstdint>
#include <span>

#include "common/error.hpp"
#include "common/series.hpp"

namespace ovira {

// The first series must hold at least min_len values; every later series must
// have exactly the first one's length. Only lengths are read.
inline Status validate_inputs(std::span<const Series> inputs, std::uint64_t min_len) noexcept {
  if (inputs.empty()) return Status::success();
  const std::size_t n = inputs[0].size();
  if (static_cast<std::uint64_t>(n) < min_len) return IndicatorError::NotEnoughData;
  for (std::size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i].size() != n) return IndicatorError::InvalidInputs;
  return Status::success();
}

}  // namespace ovira
