#pragma once
// VOLATILITY: the annualized historical volatility, the population standard
// deviation of the last p one-bar returns times sqrt(252).
//
// The returns of the window sit in a ring (`buffer`); their running sum and
// sum of squares are the embedded stddev::State, advanced by its own update
// with the entering return and the one leaving the ring. Per bar:
//   r      = (x - prev_real) / prev_real
//   old    = the ring's oldest return, replaced by r
//   sd     = stddev update (r enters, old leaves), floored at 2^-52
//   output = sd * 15.874507866387544 (the float64 nearest sqrt(252))
// The warm-up forms its returns as x[j+1] / x[j] - 1 and adds their squares
// rounded (not fused); the steps use the form above. The two forms can differ
// in the last bit for the same prices, and every form reproduces that mix.
//
// A price of zero or a non-finite price makes a return infinite or NaN. The
// running sums then hold an infinity or a NaN, the variance is NaN, and the
// floor keeps it NaN: such outputs are NaN, never a plausible tiny
// volatility. The sums do not recover once the value has left the window
// (infinity minus infinity is NaN), so the outputs stay NaN from there on.
//
// Every form gives the same bits and the same state (the ring of returns read
// oldest to newest; the batch forms hand it back in the layout Desc::Rings
// names):
//  - one lane (whole input, continuation): the state's own ring, in place;
//  - by asset: each lane's ring re-laid oldest first into one ring of lane
//    vectors, and written back into each lane's own slots afterwards;
//  - by option: all lanes stand at the same bar of the same series, so the
//    return is formed once per bar and kept once for the group in a shared
//    ring. A lane leaves from its own ring the returns it held when the call
//    began (they may carry either form of the return for the same bar,
//    depending on the lane's period), and from the shared ring the returns
//    formed during the call.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/bands/quiet_nan.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/simd_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::volatility {

// The float64 nearest sqrt(252): trading days per year.
inline constexpr double kAnnualize = 15.874507866387544;

// {"buffer", "stddev_state", "prev_real"}: the last p returns (a full ring of
// capacity p), their running sums with 1/p, and the last input consumed.
struct State {
  Buffer<double> buffer;
  stddev::State stddev_state;
  double prev_real = 0.0;

  // The state after values[0 ..= p]: the returns of bars 1 .. p. values
  // holds at least p + 1 values and p is at least 1.
  static State warm_up(Series values, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("stddev_state", &State::stddev_state),
                           json::field("prev_real", &State::prev_real));
  }
  // The continuation replaces the ring's oldest return every bar: the ring
  // must be full (its own reader checks capacity, length and positions).
  std::string json_check() const;
};

// The public state is the core state itself.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The one-bar return: the difference rounded, then divided.
template <class V>
inline V bar_return(const V& x, const V& prev) {
  return (x - prev) / prev;
}

// A bar's output from the deviation of the returns; a NaN output is the one
// quiet NaN.
template <class V>
inline V annualized(const stddev::Bar<V>& b) {
  V v = b.deviation * splat<V>(kAnnualize);
  quiet_nans(v);
  return v;
}

// One bar on a ring of returns (Buffer<double> for one lane, SimdBuffer<L>
// for lanes): the return enters, the ring's oldest leaves.
template <class V, std::size_t L, class Ring>
inline V step(Ring& ring, stddev::SimdState<L>& sums, V& prev_real, const V& x) {
  const V r = bar_return(x, prev_real);
  const V old = ring.oldest();
  ring.push(r);
  prev_real = x;
  return annualized(sums.update(r, old));
}

namespace detail {

// The kernels index the rings without checks; a state whose ring breaks these
// (only possible for a state built by hand) is an internal failure.
inline void check_ring(const Buffer<double>& b) {
  OVIRA_CHECK(b.capacity >= 1 && b.vals.size() == b.capacity && b.index < b.capacity && b.count == b.capacity);
}

inline std::uint64_t prev_slot(std::uint64_t index, std::uint64_t capacity) {
  return index == 0 ? capacity - 1 : index - 1;
}

}  // namespace detail

// ---------------------------------------------------------------- by-asset lanes

// The lane form of L states (L >= 2) that share one period: lane l's returns
// oldest first in slot order of one ring of lane vectors, the sums and the
// last inputs as lane vectors, and where each lane's own ring stood.
template <std::size_t L>
struct SimdState {
  SimdBuffer<L> buffer;
  stddev::SimdState<L> stddev_state;
  lanes_t<L> prev_real;
  std::array<std::uint64_t, L> first{};  // lane l's own `index` at the gather
};

// Refs: exactly L State pointers in lane order, rings of one capacity.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  static_assert(L >= 2, "one lane advances its own ring in place");
  OVIRA_CHECK(refs.size() == L);
  SimdState<L> s;
  for (std::size_t l = 0; l < L; ++l) {
    const Buffer<double>& b = refs[l]->buffer;
    detail::check_ring(b);
    OVIRA_CHECK(b.capacity == refs[0]->buffer.capacity);
    s.first[l] = b.index;
  }
  s.buffer = SimdBuffer<L>::gather([&](std::size_t l) -> const Buffer<double>& { return refs[l]->buffer; });
  s.stddev_state = stddev::load_states<L>(dispersion::inner_refs<L>(refs, &State::stddev_state));
  s.prev_real = gather_field<L>(refs, &State::prev_real);
  return s;
}

// Lane l's k-th oldest return goes back to its own slot (first_l + k) mod p,
// so every ring keeps the storage order a one-lane run would give it.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  OVIRA_CHECK(refs.size() == L);
  const std::uint64_t cap = s.buffer.capacity;
  std::array<std::uint64_t, L> at = s.first;
  alignas(64) double tmp[L];
  for (std::uint64_t k = 0; k < cap; ++k) {
    s.buffer.vals[k].store(tmp);
    for (std::size_t l = 0; l < L; ++l) {
      refs[l]->buffer.vals[at[l]] = tmp[l];
      if (++at[l] == cap) at[l] = 0;
    }
  }
  for (std::size_t l = 0; l < L; ++l) {
    Buffer<double>& b = refs[l]->buffer;
    b.index = (s.first[l] + s.buffer.index) % cap;
    b.prev_idx = detail::prev_slot(b.index, cap);
  }
  scatter_field<L>(s.prev_real, refs, &State::prev_real);
  stddev::store_states<L>(s.stddev_state, dispersion::inner_refs<L>(refs, &State::stddev_state));
}

// ---------------------------------------------------------------- by-option lanes

// The lane form of L states (L >= 2) that stand at the same bar of one series
// with periods of their own: one return per bar for the whole group, kept
// once in `shared`, a ring of the returns formed since the gather. Lane l
// (period p_l) leaves, at step i, its own ring's i-th oldest return while
// i < p_l, and afterwards the shared return of step i - p_l. Two lanes may
// hold different bits for the same bar (the warm-up and the steps form the
// return differently, and the lane's period decides which form it took), so
// each lane leaves the returns of its own ring: every lane equals the
// one-lane run.
template <std::size_t L>
struct ByOptionSimdState {
  std::vector<double> shared;   // capacity: the largest p_l, at most the steps of the call
  std::size_t write = 0;        // the slot of the next shared return
  std::size_t steps = 0;        // returns pushed since the gather
  std::array<Buffer<double>*, L> own{};
  std::array<std::size_t, L> period{}, own_at{}, shared_at{};
  stddev::SimdState<L> stddev_state;
  double prev_real = 0.0;  // the same last input for every lane

  // The returns leaving the L windows at the next step, into out[0 .. L).
  void leaving(double* out) {
    for (std::size_t l = 0; l < L; ++l) {
      if (steps < period[l]) {
        out[l] = own[l]->vals[own_at[l]];
        if (++own_at[l] == period[l]) own_at[l] = 0;
      } else {
        out[l] = shared[shared_at[l]];
        if (++shared_at[l] == shared.size()) shared_at[l] = 0;
      }
    }
  }
  // After leaving(): a lane whose period is the ring's capacity has just read
  // the slot this return overwrites.
  void push(double r) {
    shared[write] = r;
    if (++write == shared.size()) write = 0;
    ++steps;
  }
};

// Refs: exactly L State pointers in lane order; `steps` (>= 1) bars follow.
template <std::size_t L, class Refs>
ByOptionSimdState<L> load_by_option_states(const Refs& refs, std::size_t steps) {
  static_assert(L >= 2, "one lane advances its own ring in place");
  OVIRA_CHECK(refs.size() == L && steps >= 1);
  ByOptionSimdState<L> s;
  std::size_t widest = 0;
  s.prev_real = refs[0]->prev_real;
  for (std::size_t l = 0; l < L; ++l) {
    Buffer<double>& b = refs[l]->buffer;
    detail::check_ring(b);
    OVIRA_CHECK(std::bit_cast<std::uint64_t>(refs[l]->prev_real) == std::bit_cast<std::uint64_t>(s.prev_real));
    s.own[l] = &b;
    s.period[l] = static_cast<std::size_t>(b.capacity);
    s.own_at[l] = static_cast<std::size_t>(b.index);
    widest = s.period[l] > widest ? s.period[l] : widest;
  }
  // A lane reads a shared return at most p_l steps after it was pushed and
  // keeps the last min(p_l, steps) of them.
  s.shared.resize(widest < steps ? widest : steps);
  s.stddev_state = stddev::load_states<L>(dispersion::inner_refs<L>(refs, &State::stddev_state));
  return s;
}

// Each lane's own ring receives the last min(p_l, steps) shared returns in the
// slots its own pushes would have used: push j of the call lands in own slot
// (index + j) mod p_l and sits in shared slot j mod capacity.
template <std::size_t L, class Refs>
void store_by_option_states(const ByOptionSimdState<L>& s, const Refs& refs) {
  OVIRA_CHECK(refs.size() == L);
  const std::size_t cap = s.shared.size(), n = s.steps;
  for (std::size_t l = 0; l < L; ++l) {
    Buffer<double>& b = refs[l]->buffer;
    OVIRA_CHECK(&b == s.own[l]);
    const std::size_t p = s.period[l];
    const std::size_t keep = p < n ? p : n;
    std::size_t o = static_cast<std::size_t>((b.index + (n - keep)) % p);
    std::size_t k = (n - keep) % cap;
    for (std::size_t j = 0; j < keep; ++j) {
      b.vals[o] = s.shared[k];
      if (++o == p) o = 0;
      if (++k == cap) k = 0;
    }
    b.index = (b.index + n) % p;
    b.prev_idx = detail::prev_slot(b.index, p);
    refs[l]->prev_real = s.prev_real;
  }
  stddev::store_states<L>(s.stddev_state, dispersion::inner_refs<L>(refs, &State::stddev_state));
}

namespace detail {

// One lane (whole input, continuation): the state's own ring, in place.
// Lanes by asset: the gathered lane state.
template <class Io>
void own_rings_kernel(const Io& io) {
  constexpr std::size_t L = Io::kLanes;
  const auto x = io.fresh(0);
  const auto out = io.output(0);
  if constexpr (L == 1) {
    State& st = *io.states[0];
    check_ring(st.buffer);
    const auto sum_refs = dispersion::inner_refs<1>(io.states, &State::stddev_state);
    stddev::SimdState<1> sums = stddev::load_states<1>(sum_refs);
    double prev = st.prev_real;
    for (std::size_t i = 0; i < io.steps; ++i) out.put(i, step(st.buffer, sums, prev, x[i]));
    st.prev_real = prev;
    stddev::store_states<1>(sums, sum_refs);
  } else {
    SimdState<L> s = load_states<L>(io.states);
    for (std::size_t i = 0; i < io.steps; ++i) out.put(i, step(s.buffer, s.stddev_state, s.prev_real, x[i]));
    store_states<L>(s, io.states);
  }
}

// Lanes by option: the return is formed once per bar for the group.
template <class Io>
void shared_return_kernel(const Io& io) {
  constexpr std::size_t L = Io::kLanes;
  using V = lanes_t<L>;
  if (io.steps == 0) return;
  const double* x = io.in[0][0] + io.lookback[0];
  const auto out = io.output(0);
  ByOptionSimdState<L> s = load_by_option_states<L>(io.states, io.steps);
  alignas(64) double leaving[L];
  for (std::size_t i = 0; i < io.steps; ++i) {
    const double r = bar_return(x[i], s.prev_real);
    s.leaving(leaving);
    s.push(r);
    s.prev_real = x[i];
    out.put(i, annualized(s.stddev_state.update(splat<V>(r), load_lanes<V>(leaving))));
  }
  store_by_option_states<L>(s, io.states);
}

}  // namespace detail

// The descriptor the generic drivers run. The warm-up consumes bars 0 ..= p;
// the ring keeps the returns that leave, so the lanes need no lookback.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = volatility::State;
  using Public = IndicatorState;
  // The ring of returns as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option oldest first from slot 0.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::OldestFirst, &State::buffer>>;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = volatility::kInputs, kOutputs = volatility::kOutputs,
                               kOptionalOutputs = volatility::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  // The lanes take their periods from their rings, never from io.params
  // (null in continuations).
  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kSharedInput)
      detail::shared_return_kernel(io);
    else
      detail::own_rings_kernel(io);
  }
};

// inputs [real], options [period]; outputs [volatility] of
// (length - period - 1) values.
// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// period + 2, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::volatility
