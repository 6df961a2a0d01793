#pragma once
// CHAIKINMF, the Chaikin money flow: over the last `period` bars, the sum of
// the money-flow volumes divided by the sum of the volumes. A bar's
// money-flow volume is where its close lies in its range, weighted by its
// volume,
//   mfv = (((close - low) - (high - close)) / max(high - low, 2^-52)) * volume,
// each operation rounded on its own (nothing fused); a range at or below
// 2^-52 (flat, inverted) divides by 2^-52, a NaN range stays NaN.
//
// Inputs high, low, close, volume; options [period]; output `cmf`, the first
// value for bar p (window bars 1 .. p). The state is the ring of the last p
// (mfv, volume) pairs and the two running sums [mfv_sum, vol_sum]: each bar
// adds (new pair - leaving pair) to the sums, and its value is
// mfv_sum / vol_sum with no guard (a zero volume sum gives +-inf or NaN as
// IEEE division does).
//
// A window whose volumes are all zero sums to exactly zero (sum - sum: +0 for
// a finite running sum; one that went NaN stays NaN), so its value is the
// 0/0 of an empty window, NaN, not the rounding residue of the bars that
// left. Whether the window is all zero is known from the run of trailing
// zero volumes, counted from the ring at the start of every kernel call and
// carried bar by bar; the state text stays {buffer, sums}.
//
// One kernel of one lane for every form: the whole input, the continuation,
// and each series of both batch forms advance their own ring in place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "common/count.hpp"
#include "common/error.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"

namespace ovira::chaikinmf {

// One bar's (mfv, volume).
using Pair = std::array<double, 2>;

struct State {
  Buffer<Pair> buffer;        // the last p pairs; capacity = p, always full
  std::array<double, 2> sums{};  // [mfv_sum, vol_sum], running sums of the ring

  bool operator==(const State&) const = default;

  // The state after bars 0 .. p - 1 (p >= 1, every input holds p bars): the
  // pairs in slots 0 .. p - 1 and their sums in bar order from +0.
  static State warm_up(Inputs in, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("sums", &State::sums));
  }
  // The continuation reads the ring as a full window: count = capacity and
  // prev_idx the slot before index (lengths and positions are the ring's own
  // check).
  std::string json_check() const { return buffer.check_full("buffer."); }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 4, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The money-flow volume of a bar in any lane width.
template <class V>
inline V money_flow_volume(const V& high, const V& low, const V& close, const V& volume) {
  const V n = (close - low) - (high - close);
  return (n / simple_momentum::floored(high - low)) * volume;
}

// The running part of one series for a kernel call: the ring position in
// locals, the sums and the run of zero volumes at the newest end.
struct Running {
  Pair* ring;
  std::uint64_t at, cap;
  double mfv_sum, vol_sum;
  std::uint64_t zero_run;

  // One bar through the ring and the sums: the leaving pair is read before
  // the bar's pair takes its slot. Sets the sums; the value is their ratio.
  OVIRA_INLINE void add(double mfv, double volume) {
    Pair& slot = ring[at];
    const double out_mfv = slot[0], out_vol = slot[1];
    slot[0] = mfv;
    slot[1] = volume;
    at = at + 1 == cap ? 0 : at + 1;
    mfv_sum = mfv_sum + (mfv - out_mfv);
    vol_sum = vol_sum + (volume - out_vol);
    // zero-volume run + 1 after a zero volume, else 0 (no branch on the data)
    zero_run = (zero_run + 1) * static_cast<std::uint64_t>(volume == 0.0);
    if (zero_run >= cap) [[unlikely]] {
      mfv_sum = mfv_sum - mfv_sum;
      vol_sum = vol_sum - vol_sum;
    }
  }
};

// Zero volumes at the newest end of a full ring (at most its capacity).
std::uint64_t trailing_zero_volumes(const Buffer<Pair>& b);

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = chaikinmf::State;
  using Public = IndicatorState;
  // The ring of (money-flow volume, volume) pairs as the batch forms return
  // it: by asset as the asset's last kernel call left it, by option oldest
  // first from slot 0.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::OldestFirst, &State::buffer>>;
  // One lane per kernel call: the one-lane kernel forms two bars' money-flow
  // volumes in one vector and divides two bars' sums in one; lanes would
  // gather each ring and every input across the lanes (the MFI measurement:
  // slower than one lane at a time).
  static constexpr std::size_t kMaxLanes = 1;
  static constexpr std::size_t kInputs = chaikinmf::kInputs, kOutputs = chaikinmf::kOutputs,
                               kOptionalOutputs = chaikinmf::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in, q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Io::kLanes == 1, "one lane per kernel call (kMaxLanes)");
    State& s = *io.states[0];
    Buffer<Pair>& b = s.buffer;
    OVIRA_CHECK(b.capacity >= 1 && b.index < b.capacity && b.vals.size() == b.capacity);
    Running r{b.vals.data(), b.index, b.capacity, s.sums[0], s.sums[1], trailing_zero_volumes(b)};
    const double* h = io.fresh(0).at[0];
    const double* lo = io.fresh(1).at[0];
    const double* c = io.fresh(2).at[0];
    const double* v = io.fresh(3).at[0];
    double* out = io.out[0][0];
    const std::size_t steps = io.steps;
    std::size_t i = 0;
    // Two bars at a time: their money-flow volumes depend on their own
    // inputs only, so they are formed as the two lanes of one vector, and
    // their two values share one division; the sums go bar by bar. The same
    // operations per bar as the odd bar at the end.
    alignas(16) double mf[2];
    for (; i + 2 <= steps; i += 2) {
      money_flow_volume(Lanes<2>::load(h + i), Lanes<2>::load(lo + i), Lanes<2>::load(c + i),
                        Lanes<2>::load(v + i))
          .store(mf);
      r.add(mf[0], v[i]);
      const double m0 = r.mfv_sum, v0 = r.vol_sum;
      r.add(mf[1], v[i + 1]);
      (Lanes<2>::of(m0, r.mfv_sum) / Lanes<2>::of(v0, r.vol_sum)).store(out + i);
    }
    for (; i < steps; ++i) {
      r.add(money_flow_volume(h[i], lo[i], c[i], v[i]), v[i]);
      out[i] = r.mfv_sum / r.vol_sum;
    }
    s.sums = {r.mfv_sum, r.vol_sum};
    if (steps) {
      b.index = r.at;
      b.prev_idx = r.at == 0 ? r.cap - 1 : r.at - 1;
    }
  }
};

// Whole input: [cmf] (n - p values, the first for bar p) and the state. A
// period below 1 or NaN: InvalidOptions (tested first); high of fewer than
// p + 1 values: NotEnoughData; low, close or volume of another length:
// InvalidInputs. Continuation: one value per new bar. min_data: p + 1
// (saturating; the period is not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::chaikinmf
