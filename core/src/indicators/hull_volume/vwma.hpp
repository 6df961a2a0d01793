#pragma once
// VWMA, the volume weighted moving average: over the last p bars, the sum of
// close * volume divided by the sum of volume.
//
// Both sums are running sums: the first window is summed once, then every bar
// adds its own terms and takes away those of the bar that leaves the window,
//   vol_sum = (v_in - v_out) + vol_sum
//   sum     = ((c_in * v_in) - (c_out * v_out)) + sum
// each product rounded on its own, nothing fused.
//
// A window whose volume sum is zero has no volume-weighted price: its output
// is NaN. A window whose volumes are all zero also sets both sums to exactly
// zero (a NaN sum stays NaN), so the rounding residue of the bars before does
// not outlive the zero-volume stretch. Whether the window is all zero is known
// from the run of trailing zero volumes, counted from the kept window at the
// start of every kernel call and carried bar by bar; the state keeps no count
// of its own, so its text stays {sum, vol_sum}.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vwma {

struct State {
  double sum = 0.0;      // running sum of close * volume over the window
  double vol_sum = 0.0;  // running sum of volume over the window
  json::Unit state;

  // The sums over bars 0 .. p - 1, in bar order from +0.0.
  static State warm_up(Series close, Series volume, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sum", &State::sum), json::field("vol_sum", &State::vol_sum),
                           json::field("state", &State::state));
  }
};

// The public streaming state: the closes and volumes of the last p bars
// (oldest first), the running sums and p.
struct IndicatorState {
  std::vector<double> close;
  std::vector<double> volume;
  State state;
  std::uint64_t period = 0;

  // The state after a run over (close, volume) that ended with `core`; both
  // hold at least p values.
  static IndicatorState make(Series close, Series volume, const State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("close", &IndicatorState::close),
                           json::field("volume", &IndicatorState::volume), json::field("state", &IndicatorState::state),
                           json::field("period", &IndicatorState::period));
  }
  // The continuation pairs each new bar with the one `period` bars before it
  // in the kept windows: both hold exactly `period` values, at least 1.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The lane form of L states, with the lanes' trailing zero-volume runs and
// window lengths (as float64: exact for any count below 2^53).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V sum, vol_sum, zero_run, period;

  V update(const V& c_in, const V& v_in, const V& c_out, const V& v_out) {
    vol_sum = (v_in - v_out) + vol_sum;
    sum = ((c_in * v_in) - (c_out * v_out)) + sum;
    const V zero = splat<V>(0.0);
    const auto zero_in = v_in == zero;
    if (any_lane(zero_in)) {
      zero_run = select(zero_in, zero_run + splat<V>(1.0), zero);
      const auto empty = zero_run >= period;
      vol_sum = select(empty & (vol_sum == vol_sum), zero, vol_sum);
      sum = select(empty & (sum == sum), zero, sum);
    } else {
      zero_run = zero;
    }
    return select(vol_sum != zero, sum / vol_sum, splat<V>(std::numeric_limits<double>::quiet_NaN()));
  }
};

// The descriptor the generic drivers run. Each lane's views start p bars
// before its next bar (lookback p): view[i] leaves the window at step i.
struct Desc : drivers::WindowDesc<Desc> {
  using State = vwma::State;
  using Public = IndicatorState;
  // Two lanes per kernel call: each bar gathers four inputs lane by lane, and
  // wider groups spend more on those gathers than the vectors save.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = vwma::kInputs, kOutputs = vwma::kOutputs,
                               kOptionalOutputs = vwma::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], in[1], q.period); }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(in[0], in[1], s, q.period); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    SimdState<L> s;
    s.sum = gather_field<L>(io.states, &State::sum);
    s.vol_sum = gather_field<L>(io.states, &State::vol_sum);
    // The trailing run of zero volumes in each lane's current window.
    alignas(16) double run[L], len[L];
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t p = io.lookback[l];
      const double* v = io.in[1][l];
      std::size_t k = 0;
      while (k < p && v[p - 1 - k] == 0.0) ++k;
      run[l] = static_cast<double>(k);
      len[l] = static_cast<double>(p);
    }
    s.zero_run = load_lanes<V>(run);
    s.period = load_lanes<V>(len);
    if constexpr (L == 1) {
      one_lane(s, io.in[0][0], io.in[1][0], io.lookback[0], io.steps, io.out[0][0]);
    } else {
      const auto c_in = io.fresh(0), v_in = io.fresh(1);
      const auto c_out = io.window(0), v_out = io.window(1);
      const auto out = io.output(0);
      for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(c_in[i], v_in[i], c_out[i], v_out[i]));
    }
    scatter_field<L>(s.sum, io.states, &State::sum);
    scatter_field<L>(s.vol_sum, io.states, &State::vol_sum);
  }

  // The one-lane run, two bars at a time: the terms of both bars as pairs,
  // the two additions of each running sum, then one division for both bars
  // and the pair stored. A pair with a zero volume entering takes the bar by
  // bar update (its zero run and empty-window rule); without one, the run is
  // 0 and the update is exactly these operations.
  static void one_lane(SimdState<1>& s, const double* close, const double* volume, std::size_t p, std::size_t steps,
                       double* out) {
    using P = Lanes<2>;
    const P zero = P::splat(0.0), nan = P::splat(std::numeric_limits<double>::quiet_NaN());
    // The sums in locals: the output stores could alias the state.
    double sum = s.sum, vol_sum = s.vol_sum, zero_run = s.zero_run;
    std::size_t i = 0;
    for (; i + 2 <= steps; i += 2) {
      const P c_in = P::load(close + p + i), v_in = P::load(volume + p + i);
      const P c_out = P::load(close + i), v_out = P::load(volume + i);
      if (any_lane(v_in == zero)) [[unlikely]] {
        s.sum = sum, s.vol_sum = vol_sum, s.zero_run = zero_run;
        const double first = s.update(close[p + i], volume[p + i], close[i], volume[i]);
        const double second = s.update(close[p + i + 1], volume[p + i + 1], close[i + 1], volume[i + 1]);
        store_lanes<P>(out + i, P::pair(first, second));
        sum = s.sum, vol_sum = s.vol_sum, zero_run = s.zero_run;
        continue;
      }
      const P dv = v_in - v_out, ds = (c_in * v_in) - (c_out * v_out);
      const double vol_first = dv.first() + vol_sum, sum_first = ds.first() + sum;
      vol_sum = dv.second() + vol_first;
      sum = ds.second() + sum_first;
      zero_run = 0.0;
      const P vol_sums = P::pair(vol_first, vol_sum), sums = P::pair(sum_first, sum);
      store_lanes<P>(out + i, select(vol_sums != zero, sums / vol_sums, nan));
    }
    s.sum = sum, s.vol_sum = vol_sum, s.zero_run = zero_run;
    for (; i < steps; ++i) store_lanes<double>(out + i, s.update(close[p + i], volume[p + i], close[i], volume[i]));
  }
};

// Whole input: n - p values, the first for bar p. A period below 1 or NaN:
// InvalidOptions (tested first); fewer than p + 1 closes: NotEnoughData; a
// volume series of another length: InvalidInputs. Continuation: one value per
// new bar; an empty chunk is NotEnoughData, chunks of unequal length
// InvalidInputs. min_data: p + 1 (saturating; the period is not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::vwma
