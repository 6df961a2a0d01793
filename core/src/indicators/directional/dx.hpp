#pragma once
// DX, Wilder's directional index: how far apart the plus and minus
// directional-movement sums are, as a percentage of their total (0 to 100).
//
// Inputs high, low, close; option period; output `dx` (the first value for
// bar p); optional outputs `atr` (same bars) and `tr` (the first value for
// bar 1). DX runs on the DI state unchanged (di::State): a DX state and a DI
// state over the same bars are the same state, and either text restores the
// other. ADX/ADXR take the index of a bar from dx::value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/directional/di.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"

namespace ovira::dx {

// The index of a bar from its DM sums: |dmup - dmdown| * 100, then divided
// by dmdown + dmup. Two zero sums (no move so far) give 0, not the NaN of
// 0 / 0, and a zero difference +0; NaN sums (a NaN price got in) give NaN.
template <class V>
inline V value(const V& dmup, const V& dmdown) {
  const V sum = dmdown + dmup;
  const V x = (vabs(dmup - dmdown) * splat<V>(100.0)) / sum;
  const V zero = splat<V>(0.0);
  return dm::zero_where(!((x > zero) | ((x != x) & (sum != zero))), x);
}

using IndicatorState = di::State;

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

struct Desc : di::StateDesc<2> {
  // 2 lanes per kernel call: the nine lane fields of 4 lanes spill.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = dx::kInputs, kOutputs = dx::kOutputs,
                               kOptionalOutputs = dx::kOptionalOutputs;

  template <class Io>
  static void kernel(const Io& io) {
    di::advance<1>(io, [](const auto& up, const auto& down, const auto&) OVIRA_INLINE_LAMBDA {
      return std::array{value(up, down)};
    });
  }
};

// Whole input: [dx (len - p), atr (len - p, flag 0), tr (len - 1, flag 1)]
// and the final DI state. Checks as di::indicator. Continuation: one value of
// each output per new bar. Empty chunk: NotEnoughData. min_data: p + 1,
// saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::dx
