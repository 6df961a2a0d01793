#pragma once
// MFI, the money flow index: over the last `period` bars, the money that
// moved on bars whose typical price rose, as a percentage of the money that
// moved on bars whose typical price rose or fell.
//
// Inputs high, low, close, volume; options [period]; output `mfi` (the first
// value for bar p) and the optional `typprice` (every bar, bar 0 included).
// The state is the window of positive and negative flows (two rows of one
// ring), the last typical price and the two running sums.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/volume_flow/vwap.hpp"
#include "json/record.hpp"
#include "ring_buffer/multi_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::mfi {

// 2^-52: the divisor of a window whose flows sum to no more (all zero: 0).
inline constexpr double kFloor = 2.220446049250313e-16;

struct State {
  MultiBuffer<double, 2> buffer;  // row 0 positive flows, row 1 negative flows; capacity = period
  double typprice = 0.0;          // typical price of the last bar
  double pos_sum = 0.0;           // running sums of the rows
  double neg_sum = 0.0;

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("typprice", &State::typprice),
                           json::field("pos_sum", &State::pos_sum), json::field("neg_sum", &State::neg_sum));
  }
  // Rows, capacity and positions are the ring's own check. The continuation
  // reads every slot as held and neither reads nor writes `count`, so a text
  // whose `count` is below `capacity` continues as a full window and keeps
  // that `count`.

  // Zero flows at the newest end of row r, every slot read as held: how long
  // the row's window has taken in nothing but zeros.
  double zero_run(std::size_t r) const {
    return static_cast<double>(buffer.trailing_zeros(r, buffer.capacity));
  }
};
using IndicatorState = State;

// The running part of L states as lane values. zpos / zneg count the zero
// flows at the newest end of each row, kp is the period: a row whose whole
// window is zero sums to exactly 0 (sum - sum; a sum that went NaN stays
// NaN), not to the residue the running sum has left.
template <class V>
struct Running {
  V typprice, pos_sum, neg_sum;
  V zpos, zneg, kp;

  // One bar: its typical price and money flow, the flows leaving the window
  // (old_pos, old_neg), and the flows entering it (pos, neg) for the caller
  // to store. Returns the MFI value.
  OVIRA_INLINE V step(const V& high, const V& low, const V& close, const V& volume, const V& old_pos,
                      const V& old_neg, V& typ, V& pos, V& neg) {
    const V zero = splat<V>(0.0), one = splat<V>(1.0), floor = splat<V>(kFloor);
    typ = vwap::typical_price<V>(high, low, close);
    const V d = typ - typprice;
    const V mf = volume * typ;
    pos = select(d > zero, mf, zero);
    neg = select(d < zero, mf, zero);
    pos_sum = pos_sum + (pos - old_pos);
    neg_sum = neg_sum + (neg - old_neg);
    zpos = select(pos == zero, zpos + one, zero);
    zneg = select(neg == zero, zneg + one, zero);
    if (any_lane(zpos >= kp) || any_lane(zneg >= kp)) {
      pos_sum = select(zpos >= kp, pos_sum - pos_sum, pos_sum);
      neg_sum = select(zneg >= kp, neg_sum - neg_sum, neg_sum);
    }
    typprice = typ;
    // The divisor is raised to 2^-52 when at or below it; a NaN stays NaN.
    const V t = pos_sum + neg_sum;
    return (pos_sum / select(t <= floor, floor, t)) * splat<V>(100.0);
  }
};

// Builds the state from bars 0 .. p-1 (bar 0 enters as two zero flows) and
// writes their typical prices to typprice_out when it is not empty.
State warm_up(Inputs in, std::uint64_t p, SeriesMut typprice_out);

inline constexpr std::size_t kInputs = 4, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  static constexpr std::uint64_t kNanStays = 1;  // a NaN stays in mfi (typprice is the bar's own)
  using State = mfi::State;
  using Public = IndicatorState;
  // The ring of money flows as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option oldest first from slot 0.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::OldestFirst, &State::buffer>>;
  static constexpr std::size_t kInputs = mfi::kInputs, kOutputs = mfi::kOutputs,
                               kOptionalOutputs = mfi::kOptionalOutputs;
  // Four lanes per kernel call. A group of one period (by asset) runs
  // run_lanes: each lane's flows over a block of bars first, two bars per
  // vector, then the running sums with the lanes side by side (one lane
  // waits on its chains of additions and a division per bar; the lanes share
  // them). Every other group runs each series through the one-lane kernel:
  // lanes that gather each ring and input bar by bar ran slower than it (16
  // series of 2,000 bars: 116 us at 8 lanes against 108 us).
  static constexpr std::size_t kMaxLanes = 4;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `typprice` starts at bar 0: its first p values come from the warm-up.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 1 ? q.period : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return mfi::warm_up(in, q.period, lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes > 1) {
      bool same = !Io::kSharedInput;
      for (std::size_t l = 1; l < Io::kLanes; ++l)
        same = same && io.states[l]->buffer.capacity == io.states[0]->buffer.capacity;
      if (same) {
        run_lanes(io);
      } else {
        for (std::size_t l = 0; l < Io::kLanes; ++l) {
          drivers::LaneIo<Desc, 1, false> one;
          one.steps = io.steps;
          one.lookback[0] = io.lookback[l];
          for (std::size_t k = 0; k < kInputs; ++k) one.in[k][0] = io.in[k][l];
          one.out[0][0] = io.out[0][l];
          one.out[1][0] = io.out[1][l];
          one.states[0] = io.states[l];
          one.params[0] = io.params[l];
          one_lane(one);
        }
      }
    } else {
      run_one(io);
    }
  }

 private:
  // A lane of a group as the one-lane kernel runs it, through the kernel
  // dispatch: out of line, so the lane kernels (FMA copies included) do not
  // each inline a copy of it.
  static OVIRA_NOINLINE void one_lane(const drivers::LaneIo<Desc, 1, false>& one) {
    drivers::invoke_kernel<Desc>(one);
  }

  static constexpr std::size_t kBlock = 2048;

  // The lanes of a group of one period: per block of bars, each lane's flows
  // into a history that begins with the p flows before the block (oldest
  // first: the ring, then the earlier blocks), the typical prices to their
  // output; then the running sums, the zero counts and the MFI values with
  // the lanes side by side. The same operations per lane as the one-lane
  // kernel (Running::step), so the same bits; the rings are written back in
  // their own rotation, as stepping bar by bar leaves them.
  template <class Io>
  static void run_lanes(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = Lanes<L>;
    using P = Lanes<2>;
    const std::size_t steps = io.steps;
    const std::size_t cap = static_cast<std::size_t>(io.states[0]->buffer.capacity);
    const std::size_t span = cap + kBlock;
    std::vector<double> hist(2 * L * span);
    std::array<double*, L> pos{}, neg{};
    std::array<double, L> prev_typ{};
    for (std::size_t l = 0; l < L; ++l) {
      const State& st = *io.states[l];
      pos[l] = hist.data() + 2 * l * span;
      neg[l] = pos[l] + span;
      for (std::size_t k = 0; k < cap; ++k) {
        const std::size_t slot = static_cast<std::size_t>((st.buffer.index + k) % cap);
        pos[l][k] = st.buffer.vals[0][slot];
        neg[l][k] = st.buffer.vals[1][slot];
      }
      prev_typ[l] = st.typprice;
    }
    Running<V> r;
    r.pos_sum = gather_field<L>(io.states, &State::pos_sum);
    r.neg_sum = gather_field<L>(io.states, &State::neg_sum);
    r.zpos = gather_with<L>(io.states, [](const State& s) { return static_cast<double>(s.buffer.trailing_zeros(0)); });
    r.zneg = gather_with<L>(io.states, [](const State& s) { return static_cast<double>(s.buffer.trailing_zeros(1)); });
    r.kp = V::splat(static_cast<double>(cap));
    const auto out = io.output(0);
    const V zero = V::splat(0.0), one = V::splat(1.0), floor = V::splat(kFloor), hundred = V::splat(100.0);
    for (std::size_t at = 0; at < steps; at += kBlock) {
      const std::size_t c = std::min(kBlock, steps - at);
      for (std::size_t l = 0; l < L; ++l) {
        const std::size_t from = io.lookback[l] + at;
        const double *h = io.in[0][l] + from, *lo = io.in[1][l] + from, *cl = io.in[2][l] + from,
                     *vol = io.in[3][l] + from;
        double *pl = pos[l] + cap, *nl = neg[l] + cap;
        double* typ_out = io.out[1][l] ? io.out[1][l] + at : nullptr;
        std::size_t j = 0;
        for (; j + 2 <= c; j += 2) {
          const P typ2 = vwap::typical_price(P::load(h + j), P::load(lo + j), P::load(cl + j));
          const double typ0 = vwap::typical_price(h[j], lo[j], cl[j]);
          const P d = typ2 - P::of(prev_typ[l], typ0);
          const P mf = P::load(vol + j) * typ2;
          const P z = P::splat(0.0);
          select(d > z, mf, z).store(pl + j);
          select(d < z, mf, z).store(nl + j);
          if (typ_out) typ2.store(typ_out + j);
          prev_typ[l] = vwap::typical_price(h[j + 1], lo[j + 1], cl[j + 1]);
        }
        for (; j < c; ++j) {
          const double typ = vwap::typical_price(h[j], lo[j], cl[j]);
          const double d = typ - prev_typ[l];
          const double mf = vol[j] * typ;
          pl[j] = d > 0.0 ? mf : 0.0;
          nl[j] = d < 0.0 ? mf : 0.0;
          if (typ_out) typ_out[j] = typ;
          prev_typ[l] = typ;
        }
      }
      for (std::size_t j = 0; j < c; ++j) {
        const V p_in = V::gather(pos.data(), cap + j), n_in = V::gather(neg.data(), cap + j);
        r.pos_sum = r.pos_sum + (p_in - V::gather(pos.data(), j));
        r.neg_sum = r.neg_sum + (n_in - V::gather(neg.data(), j));
        r.zpos = select(p_in == zero, r.zpos + one, zero);
        r.zneg = select(n_in == zero, r.zneg + one, zero);
        if (any_lane(r.zpos >= r.kp) || any_lane(r.zneg >= r.kp)) {
          r.pos_sum = select(r.zpos >= r.kp, r.pos_sum - r.pos_sum, r.pos_sum);
          r.neg_sum = select(r.zneg >= r.kp, r.neg_sum - r.neg_sum, r.neg_sum);
        }
        const V t = r.pos_sum + r.neg_sum;
        out.put(at + j, (r.pos_sum / select(t <= floor, floor, t)) * hundred);
      }
      for (std::size_t l = 0; l < L; ++l) {
        std::copy(pos[l] + c, pos[l] + c + cap, pos[l]);
        std::copy(neg[l] + c, neg[l] + c + cap, neg[l]);
      }
    }
    scatter_field<L>(r.pos_sum, io.states, &State::pos_sum);
    scatter_field<L>(r.neg_sum, io.states, &State::neg_sum);
    for (std::size_t l = 0; l < L; ++l) {
      State& st = *io.states[l];
      st.typprice = prev_typ[l];
      MultiBuffer<double, 2>& b = st.buffer;
      if (steps == 0) continue;
      const std::size_t index = static_cast<std::size_t>((b.index + steps % cap) % cap);
      for (std::size_t k = 0; k < cap; ++k) {
        const std::size_t slot = (index + k) % cap;
        b.vals[0][slot] = pos[l][k];
        b.vals[1][slot] = neg[l][k];
      }
      b.index = index;
      b.prev_idx = index == 0 ? cap - 1 : index - 1;
    }
  }

  template <class Io>
  static void run_one(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    Running<V> r;
    r.typprice = gather_field<L>(io.states, &State::typprice);
    r.pos_sum = gather_field<L>(io.states, &State::pos_sum);
    r.neg_sum = gather_field<L>(io.states, &State::neg_sum);
    r.zpos = gather_with<L>(io.states, [](const State& s) { return s.zero_run(0); });
    r.zneg = gather_with<L>(io.states, [](const State& s) { return s.zero_run(1); });
    r.kp = gather_with<L>(io.states, [](const State& s) { return static_cast<double>(s.buffer.capacity); });
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2), volume = io.fresh(3);
    const auto out = io.output(0), typ_out = io.output(1);
    V typ, pos, neg;
    static_assert(L == 1, "one lane per kernel call (kMaxLanes)");
    {
      // The state's own rows, the position in locals. A bar's flows depend
      // on its inputs and the typical price before it only, so two bars
      // form them as the two lanes of one vector (no branch on the data),
      // and their two MFI values share one division; the running sums and
      // the zero counts go bar by bar. The same operations per bar as
      // Running::step, which the warm-up and a last odd bar run.
      MultiBuffer<double, 2>& b = io.states[0]->buffer;
      double *rp = b.vals[0].data(), *rn = b.vals[1].data();
      std::uint64_t at = b.index;
      const std::uint64_t cap = b.capacity;
      const double *h = high.at[0], *lo = low.at[0], *c = close.at[0], *vol = volume.at[0];
      std::uint64_t zp = static_cast<std::uint64_t>(r.zpos), zn = static_cast<std::uint64_t>(r.zneg);
      double ps = r.pos_sum, ns = r.neg_sum;
      const auto one_bar = [&](double pos_v, double neg_v) {
        const double op = rp[at], on = rn[at];
        rp[at] = pos_v;
        rn[at] = neg_v;
        at = at + 1 == cap ? 0 : at + 1;
        ps = ps + (pos_v - op);
        ns = ns + (neg_v - on);
        // zero count + 1 after a zero flow, else 0 (no branch on the data)
        zp = (zp + 1) * static_cast<std::uint64_t>(pos_v == 0.0);
        zn = (zn + 1) * static_cast<std::uint64_t>(neg_v == 0.0);
        if (zp >= cap || zn >= cap) [[unlikely]] {
          if (zp >= cap) ps = ps - ps;
          if (zn >= cap) ns = ns - ns;
        }
      };
      std::size_t i = 0;
      alignas(16) double pv[2], nv[2];
      for (; i + 2 <= io.steps; i += 2) {
        const Lanes<2> typ2 = vwap::typical_price(Lanes<2>::load(h + i), Lanes<2>::load(lo + i), Lanes<2>::load(c + i));
        const double typ0 = vwap::typical_price(h[i], lo[i], c[i]);
        const Lanes<2> d = typ2 - Lanes<2>::of(r.typprice, typ0);
        const Lanes<2> mf = Lanes<2>::load(vol + i) * typ2;
        const Lanes<2> zero = Lanes<2>::splat(0.0);
        select(d > zero, mf, zero).store(pv);
        select(d < zero, mf, zero).store(nv);
        one_bar(pv[0], nv[0]);
        const double ps0 = ps, ns0 = ns;
        one_bar(pv[1], nv[1]);
        const Lanes<2> sp = Lanes<2>::of(ps0, ps), t = sp + Lanes<2>::of(ns0, ns);
        const Lanes<2> floor = Lanes<2>::splat(kFloor);
        ((sp / select(t <= floor, floor, t)) * Lanes<2>::splat(100.0)).store(out.at[0] + i);
        if (typ_out.enabled()) typ2.store(typ_out.at[0] + i);
        r.typprice = vwap::typical_price(h[i + 1], lo[i + 1], c[i + 1]);
      }
      r.pos_sum = ps;
      r.neg_sum = ns;
      r.zpos = static_cast<double>(zp);
      r.zneg = static_cast<double>(zn);
      for (; i < io.steps; ++i) {
        out.put(i, r.step(high[i], low[i], close[i], volume[i], rp[at], rn[at], typ, pos, neg));
        if (typ_out.enabled()) typ_out.put(i, typ);
        rp[at] = pos;
        rn[at] = neg;
        at = at + 1 == cap ? 0 : at + 1;
      }
      if (io.steps) {
        b.index = at;
        b.prev_idx = at == 0 ? cap - 1 : at - 1;
      }
    }
    scatter_field<L>(r.typprice, io.states, &State::typprice);
    scatter_field<L>(r.pos_sum, io.states, &State::pos_sum);
    scatter_field<L>(r.neg_sum, io.states, &State::neg_sum);
  }
};

// Whole input: `mfi` (len - p values), `typprice` (len values or empty) and
// the state after the last bar. A period below 1 or NaN: InvalidOptions;
// high shorter than p + 1 bars: NotEnoughData; another input of another
// length: InvalidInputs.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::mfi
