#pragma once
// The continuation of a state that keeps its last `period` bars of every input
// (window indicators: the kept windows supply the bars that leave the window
// while the first new bars arrive).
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
// state unchanged. The kept windows must hold exactly `period` values (the
// state readers check it). A kernel that reads its option values (io.params)
// gets them from `params`, rebuilt by the caller from its public state.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "indicators/drivers/descriptor.hpp"

namespace ovira::drivers {

// `kept[k]` is the kept window of input k; every input's window holds exactly
// `period` values, and the chunks are of one length. A null `kept[k]` is an
// input of which the kernel reads only the new bars (io.fresh): nothing of it
// is kept, and its place before the first new bars is filled with NaN (an empty chunk is
// NotEnoughData, chunks of unequal length InvalidInputs; either leaves the
// state unchanged).
template <class D>
Result<std::vector<OutVec>> continue_windows(typename D::State& core,
                                             const std::array<std::vector<double>*, D::kInputs>& kept,
                                             std::uint64_t period, Inputs inputs, Flags flags,
                                             const typename D::Params* params = nullptr) {
  constexpr std::size_t K = D::kInputs;
  OVIRA_CHECK(inputs.size() == K);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  OVIRA_CHECK(kept[0] != nullptr);
  for (const std::vector<double>* w : kept) OVIRA_CHECK(!w || static_cast<std::uint64_t>(w->size()) == period);
  const std::size_t p = kept[0]->size(), a = inputs[0].size(), head = std::min(a, p);

  std::vector<OutVec> outs = alloc_outputs<D>(a, flags);
  // The joined copies, input k at joined + k * len: on the stack where they
  // are short (a streamed bar or a few), so that such a call allocates
  // nothing for them.
  constexpr std::size_t kOnStack = 512;
  const std::size_t len = p + head;
  OVIRA_CHECK(len <= std::numeric_limits<std::size_t>::max() / K);
  double on_stack[kOnStack];
  std::vector<double> on_heap;
  if (K * len > kOnStack) on_heap.resize(K * len);
  double* const joined = K * len > kOnStack ? on_heap.data() : on_stack;
  std::array<Series, K> head_views;
  for (std::size_t k = 0; k < K; ++k) {
    double* const j = joined + k * len;
    if (kept[k])
      std::copy(kept[k]->begin(), kept[k]->end(), j);
    else
      std::fill(j, j + p, std::numeric_limits<double>::quiet_NaN());
    std::copy(inputs[k].begin(), inputs[k].begin() + static_cast<std::ptrdiff_t>(head), j + p);
    head_views[k] = Series(j, len);
  }
  run_one<D>(core, head_views, p, head, output_ptrs<D>(outs), params);
  if (a > p) run_one<D>(core, inputs, p, a - p, output_ptrs<D>(outs, p), params);

  // Keep the last p bars of (window ++ chunk).
  for (std::size_t k = 0; k < K; ++k) {
    if (!kept[k]) continue;
    std::vector<double>& w = *kept[k];
    if (a >= p)
      std::copy(inputs[k].end() - static_cast<std::ptrdiff_t>(p), inputs[k].end(), w.begin());
    else
      std::copy(joined + k * len + a, joined + (k + 1) * len, w.begin());
  }
  return outs;
}

template <class D>
Result<std::vector<OutVec>> continue_window(typename D::State& core, std::vector<double>& real,
                                            std::uint64_t period, Inputs inputs, Flags flags,
                                            const typename D::Params* params = nullptr) {
  static_assert(D::kInputs == 1, "a kept window of one input series");
  return continue_windows<D>(core, {&real}, period, inputs, flags, params);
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

// The continuation of a public state whose descriptor says where it keeps its
// windows: D::kept(Public&) returns {core state, the kept series in input
// order, period}.
template <class D>
struct Kept {
  typename D::State* core;
  std::array<std::vector<double>*, D::kInputs> series;
  std::uint64_t period;
};
template <class D>
Result<std::vector<OutVec>> continue_kept(typename D::Public& st, Inputs inputs, Flags optional_outputs) {
  const Kept<D> k = D::kept(st);
  return continue_windows<D>(*k.core, k.series, k.period, inputs, optional_outputs);
}

}  // namespace ovira::drivers
