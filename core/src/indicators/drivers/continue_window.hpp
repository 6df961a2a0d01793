#pragma once
// The continuation of a state that keeps its last `period` inputs (SMA-window
// indicators: the kept window supplies the bars that leave the window while
// the first new bars arrive).
//
// New bar j pairs with bar j of (kept window ++ chunk), `period` bars before
// it. The first min(a, p) steps read a small joined copy of the kept window and
// the chunk's first bars; the remaining steps read the chunk in place. Both
// parts run the descriptor's one-lane kernel with lookback p, so the
// continuation performs the operations of the whole-input run on the same
// operands, wherever the input is split. Afterwards the last p bars are kept.
//
// The descriptor's kernel may read, in lane view terms, any element
// io.window(0)[i .. i + p] of step i (the window ending with the new bar), and
// nothing before or after. An empty chunk is NotEnoughData and leaves the
// state unchanged. The kept window must hold exactly `period` values (the
// state readers check it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/drivers/descriptor.hpp"

namespace ovira::drivers {

template <class D>
Result<std::vector<OutVec>> continue_window(typename D::State& core, std::vector<double>& real,
                                            std::uint64_t period, Inputs inputs, Flags flags) {
  static_assert(D::kInputs == 1, "a kept window of one input series");
  OVIRA_CHECK(inputs.size() == 1);
  const Series chunk = inputs[0];
  if (chunk.empty()) return IndicatorError::NotEnoughData;
  OVIRA_CHECK(static_cast<std::uint64_t>(real.size()) == period);
  const std::size_t p = real.size(), a = chunk.size(), head = std::min(a, p);

  std::vector<OutVec> outs = alloc_outputs<D>(a, flags);
  std::vector<double> joined;
  joined.reserve(p + head);
  joined.insert(joined.end(), real.begin(), real.end());
  joined.insert(joined.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(head));
  const Series head_view(joined);
  run_one<D>(core, {&head_view, 1}, p, head, output_ptrs<D>(outs), nullptr);
  if (a > p) run_one<D>(core, inputs, p, a - p, output_ptrs<D>(outs, p), nullptr);

  // Keep the last p bars of (window ++ chunk).
  if (a >= p)
    real.assign(chunk.end() - static_cast<std::ptrdiff_t>(p), chunk.end());
  else
    std::copy(joined.begin() + static_cast<std::ptrdiff_t>(a), joined.end(), real.begin());
  return outs;
}

// The continuation of a public state that keeps its last inputs as
// {real, state, period}.
template <class D>
Result<std::vector<OutVec>> continue_window_state(typename D::Public& st, Inputs inputs, Flags optional_outputs) {
  return continue_window<D>(st.state, st.real, st.period, inputs, optional_outputs);
}

// The continuation of a public state {state, real, period} that keeps the
// descriptor's lookback for that period rather than the whole period (the
// linear regressions keep p - 1 bars: the bar that leaves is the oldest of
// the window that ends with the new bar). The readers check the kept length.
template <class D>
Result<std::vector<OutVec>> continue_lookback_state(typename D::Public& st, Inputs inputs, Flags optional_outputs) {
  const std::uint64_t kept = D::lookback(typename D::Params{st.period});
  return continue_window<D>(st.state, st.real, kept, inputs, optional_outputs);
}

}  // namespace ovira::drivers
