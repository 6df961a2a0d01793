#pragma once
// ULTOSC, the ultimate oscillator: buying pressure bp = close - true low
// against the true range tr = true high - true low, summed over a short, a
// medium and a long window of bars and blended 4 : 2 : 1,
//   ultosc = (bp_l / tr_l + ((2 bp_m) / tr_m + (4 bp_s) / tr_s)) * 100/7.
//
// Inputs high, low, close; options short_period, medium_period, long_period
// (1 <= short <= medium <= long); output `ultosc` (the first value for bar
// `long`), optional outputs `tr` (flag 0) and `bp` (flag 1), one value per bar
// from bar 1. Bar 0 only hands its close to bar 1.
//
// The state keeps the bp and tr of the last `long` bars in one two-row ring
// (row 0 bp, row 1 tr) and six running sums; a window's leaving value is read
// from the ring at its distance behind the new bar. A window of zeros sums to
// exactly zero: the step counts the trailing zero entries of each row and
// clears the sums of the windows they cover, so a flat stretch gives the exact
// 0/0 (NaN) rather than rounding residue divided by residue.
//
// One step for every form: the whole input and the continuation run it on one
// lane in place; by asset, lanes of one option set share one ring position
// (every lane re-laid oldest first); by option, every lane reads the same bars,
// so bp and tr are formed once per bar into one shared history and each lane
// reads its own distances from it.
#include <algorithm>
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
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/true_range/tr.hpp"
#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/multi_buffer.hpp"

namespace ovira::ultosc {

// The three periods after conversion.
struct Periods {
  std::uint64_t short_period = 0, medium_period = 0, long_period = 0;
};

struct State {
  MultiBuffer<double, 2> buffer;        // bp (row 0) and tr (row 1) of the last `long` bars
  std::array<double, 2> bp_sums_2x{};   // bp over the short and the medium window
  std::array<double, 2> tr_sums_2x{};   // tr over the short and the medium window
  double bp_long_sum = 0.0;             // bp over the long window (the ring)
  double tr_long_sum = 0.0;             // tr over the long window
  double prev_close = 0.0;              // close of the newest bar taken in

  // Bars 0 .. min(long, n - 1) (n: the shortest input): bar 0 gives the
  // previous close, each later bar one step. When bar `long` is reached the
  // ring is full and out[0] receives its value. tr_out and bp_out (when not
  // empty, room for one value per bar stepped) receive tr and bp of bars
  // 1 .. from their element 0. close holds at least one bar; out at least one
  // slot when the inputs reach bar `long`.
  static State warm_up(Series high, Series low, Series close, const Periods& p, SeriesMut out, SeriesMut tr_out,
                       SeriesMut bp_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("bp_sums_2x", &State::bp_sums_2x),
                           json::field("tr_sums_2x", &State::tr_sums_2x),
                           json::field("bp_long_sum", &State::bp_long_sum),
                           json::field("tr_long_sum", &State::tr_long_sum),
                           json::field("prev_close", &State::prev_close));
  }
};

// The public state: the core state and [short, medium]; the long period is
// the ring's capacity.
struct IndicatorState {
  State state;
  std::array<std::uint64_t, 2> periods{};

  Periods all_periods() const { return {periods[0], periods[1], state.buffer.capacity}; }

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state),
                           json::field("periods", &IndicatorState::periods));
  }
  // The continuation reads the ring at the short, medium and long distances
  // behind the new bar and treats it as full: 1 <= short <= medium <=
  // capacity, count = capacity (rows and positions are the ring's own check).
  std::string json_check() const;
};

// ---- the step, one template over the lane type ----

// The running sums of one quantity (bp or tr) over the three windows, and the
// number of zero entries it has taken in since its last non-zero one.
template <class V>
struct Windows {
  V s, m, l;
  V zeros;

  // Takes in x; out_s, out_m, out_l are the values leaving the three windows
  // (0 while a window is not yet full). A window covered by trailing zeros
  // sums to exactly 0 (sum - sum: +0 for a finite running sum; one that went
  // NaN stays NaN, as a NaN bar keeps the sums NaN from then on).
  OVIRA_INLINE void add(const V& x, const V& out_s, const V& out_m, const V& out_l, const V& ks, const V& km,
                        const V& kl) {
    s = s + (x - out_s);
    m = m + (x - out_m);
    l = l + (x - out_l);
    const V zero = splat<V>(0.0);
    zeros = select(x == zero, zeros + splat<V>(1.0), zero);
    if (any_lane(zeros >= ks)) {  // ks <= km <= kl: nothing to clear otherwise
      s = select(zeros >= ks, s - s, s);
      m = select(zeros >= km, m - m, m);
      l = select(zeros >= kl, l - l, l);
    }
  }
};

// The oscillator from the six sums: the weighted bp sums divided by their tr
// sums, medium term plus short term, plus the long ratio, times the float64
// nearest to 100/7. No guard against a zero tr sum (0/0 is NaN).
template <class V>
OVIRA_INLINE V value(const Windows<V>& bp, const Windows<V>& tr) {
  return (bp.l / tr.l + ((splat<V>(2.0) * bp.m) / tr.m + (splat<V>(4.0) * bp.s) / tr.s)) *
         splat<V>(14.285714285714286);
}

// The running part of L states as lane values, the window lengths as floats
// (compared with the zero counts).
template <class V>
struct Running {
  Windows<V> bp, tr;
  V prev_close;
  V ks, km, kl;

  // The bar's bp and tr from its high, low and close.
  OVIRA_INLINE void bar_values(const V& high, const V& low, const V& close, V& bp_v, V& tr_v) const {
    const V tl = tr::true_low(low, prev_close);
    bp_v = close - tl;
    tr_v = tr::true_high(high, prev_close) - tl;
  }
};

// Zero entries at the newest end of a ring row (at most its count).
double trailing_zeros(const MultiBuffer<double, 2>& b, std::size_t row);

// Gathers lane l of the running part from *refs[l] (one state per lane),
// with its zero counts from the state's ring.
template <class V, class Refs>
Running<V> load_running(const Refs& refs) {
  const auto at = [&](auto&& f) { return rb_detail::gather<V>([&](std::size_t l) { return f(*refs[l]); }); };
  Running<V> r;
  r.bp.s = at([](const IndicatorState& s) { return s.state.bp_sums_2x[0]; });
  r.bp.m = at([](const IndicatorState& s) { return s.state.bp_sums_2x[1]; });
  r.bp.l = at([](const IndicatorState& s) { return s.state.bp_long_sum; });
  r.bp.zeros = at([](const IndicatorState& s) { return trailing_zeros(s.state.buffer, 0); });
  r.tr.s = at([](const IndicatorState& s) { return s.state.tr_sums_2x[0]; });
  r.tr.m = at([](const IndicatorState& s) { return s.state.tr_sums_2x[1]; });
  r.tr.l = at([](const IndicatorState& s) { return s.state.tr_long_sum; });
  r.tr.zeros = at([](const IndicatorState& s) { return trailing_zeros(s.state.buffer, 1); });
  r.prev_close = at([](const IndicatorState& s) { return s.state.prev_close; });
  r.ks = at([](const IndicatorState& s) { return static_cast<double>(s.periods[0]); });
  r.km = at([](const IndicatorState& s) { return static_cast<double>(s.periods[1]); });
  r.kl = at([](const IndicatorState& s) { return static_cast<double>(s.state.buffer.capacity); });
  return r;
}
// Writes lane l's sums and previous close back into *states[l].
template <class V>
void store_running(const Running<V>& r, std::span<IndicatorState* const> states) {
  for (std::size_t l = 0; l < states.size(); ++l) {
    State& s = states[l]->state;
    s.bp_sums_2x = {rb_detail::lane(r.bp.s, l), rb_detail::lane(r.bp.m, l)};
    s.tr_sums_2x = {rb_detail::lane(r.tr.s, l), rb_detail::lane(r.tr.m, l)};
    s.bp_long_sum = rb_detail::lane(r.bp.l, l);
    s.tr_long_sum = rb_detail::lane(r.tr.l, l);
    s.prev_close = rb_detail::lane(r.prev_close, l);
  }
}

// Two ring rows with one position for all lanes, the position in locals for
// the kernel call.
template <class V>
struct RingRows {
  V* bp;
  V* tr;
  std::uint64_t index, capacity;

  // The slot of the value pushed k bars before the coming one, 1 <= k <=
  // capacity (k = capacity: the slot the push overwrites).
  OVIRA_INLINE std::uint64_t back(std::uint64_t k) const { return index >= k ? index - k : index + capacity - k; }

  // One bar through the ring and the sums: the leaving values are read before
  // the push writes its slot. Returns the oscillator value; bp_v and tr_v
  // receive the bar's bp and tr.
  OVIRA_INLINE V step(Running<V>& r, std::uint64_t ks, std::uint64_t km, const V& high, const V& low, const V& close, V& bp_v,
         V& tr_v) {
    r.bar_values(high, low, close, bp_v, tr_v);
    const std::uint64_t at = index, as = back(ks), am = back(km);
    r.bp.add(bp_v, bp[as], bp[am], bp[at], r.ks, r.km, r.kl);
    r.tr.add(tr_v, tr[as], tr[am], tr[at], r.ks, r.km, r.kl);
    bp[at] = bp_v;
    tr[at] = tr_v;
    index = index + 1 == capacity ? 0 : index + 1;
    r.prev_close = close;
    return value(r.bp, r.tr);
  }
  std::uint64_t prev_idx() const { return index == 0 ? capacity - 1 : index - 1; }
};

inline constexpr std::size_t kInputs = 3, kOptions = 3, kOutputs = 1, kOptionalOutputs = 2;

struct Desc {
  using State = IndicatorState;  // the kernels read the periods from the states
  using Public = IndicatorState;
  // The ring of bp and tr as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option oldest first from slot 0.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::OldestFirst, &IndicatorState::state,
                    &ultosc::State::buffer>>;
  using Params = Periods;
  // 2 lanes per kernel call: the nine running lane values, three window
  // lengths and the ring reads fill the registers at 4.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = ultosc::kInputs, kOutputs = ultosc::kOutputs,
                               kOptionalOutputs = ultosc::kOptionalOutputs;

  static Params params(Options o) {
    return {to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1)), to_count(drivers::option(o, 2))};
  }
  // 1 <= short <= medium <= long on the values as given (NaN fails).
  static bool options_ok(Options o) {
    const double s = drivers::option(o, 0), m = drivers::option(o, 1), l = drivers::option(o, 2);
    return s >= 1.0 && s <= m && m <= l;
  }
  static std::uint64_t need(const Params& q) { return sat_add(q.long_period, 1); }
  // The warm-up consumes bars 0 .. long and writes the first value.
  static std::uint64_t cursor(const Params& q) { return sat_add(q.long_period, 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs ultosc, tr, bp: the warm-up writes ultosc's first value and the
  // first `long` values of tr and bp (bars 1 .. long).
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 0 ? 1 : q.long_period; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return {ultosc::State::warm_up(in[0], in[1], in[2], q, lead[0], lead[1], lead[2]),
            {q.short_period, q.medium_period}};
  }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kSharedInput)
      run_shared(io);
    else
      run_own(io);
  }

 private:
  // Every lane its own bars (one lane; by asset): one ring position for all.
  template <class Io>
  static void run_own(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    Running<V> r = load_running<V>(io.states);
    const std::uint64_t ks = io.states[0]->periods[0], km = io.states[0]->periods[1];
    if constexpr (L == 1) {
      MultiBuffer<double, 2>& b = io.states[0]->state.buffer;
      OVIRA_CHECK(b.capacity >= 1 && b.index < b.capacity && b.vals[0].size() == b.capacity &&
                  b.vals[1].size() == b.capacity);
      RingRows<double> ring{b.vals[0].data(), b.vals[1].data(), b.index, b.capacity};
      steps(io, r, ring, ks, km);
      b.index = ring.index;
      b.prev_idx = ring.prev_idx();
    } else {
      for (std::size_t l = 1; l < L; ++l)
        OVIRA_CHECK(io.states[l]->state.buffer.capacity == io.states[0]->state.buffer.capacity);
      auto lanes = MultiBuffer<V, 2>::gather(
          [&](std::size_t l) -> const MultiBuffer<double, 2>& { return io.states[l]->state.buffer; });
      RingRows<V> ring{lanes.vals[0].data(), lanes.vals[1].data(), lanes.index, lanes.capacity};
      steps(io, r, ring, ks, km);
      lanes.index = ring.index;
      lanes.prev_idx = ring.prev_idx();
      for (std::size_t l = 0; l < L; ++l) lanes.store(l, io.states[l]->state.buffer);
    }
    store_running<V>(r, io.states);
  }

  // The bars of a call. The running values and the ring position are copied
  // into locals for the loop (the output stores could alias them as far as
  // the compiler knows, which would send them through memory every bar).
  template <class Io, class V>
  static void steps(const Io& io, Running<V>& running, RingRows<V>& rows, std::uint64_t ks, std::uint64_t km) {
    Running<V> r = running;
    RingRows<V> ring = rows;
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto out = io.output(0), tr_out = io.output(1), bp_out = io.output(2);
    const bool extra = tr_out.enabled() || bp_out.enabled();
    V bp_v, tr_v;
    for (std::size_t i = 0; i < io.steps; ++i) {
      out.put(i, ring.step(r, ks, km, high[i], low[i], close[i], bp_v, tr_v));
      if (extra) {
        if (tr_out.enabled()) tr_out.put(i, tr_v);
        if (bp_out.enabled()) bp_out.put(i, bp_v);
      }
    }
    running = r;
    rows = ring;
  }

  // By option: every lane stands at the same bar of the same series. bp and tr
  // are formed once per bar and kept in one history, the widest lane's ring
  // laid out oldest first followed by the new bars, in blocks.
  template <class Io>
  static void run_shared(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    Running<V> r = load_running<V>(io.states);
    // Every lane's ring is the newest part of the widest one.
    std::size_t w = 0;
    for (std::size_t l = 1; l < L; ++l)
      if (io.states[l]->state.buffer.capacity > io.states[w]->state.buffer.capacity) w = l;
    const MultiBuffer<double, 2>& wide = io.states[w]->state.buffer;
    const std::size_t c = static_cast<std::size_t>(wide.capacity);
    OVIRA_CHECK(c >= 1 && wide.full());
    // History: the widest ring oldest first in [0, c), then up to `block` new
    // bars; after each block its last c values move to the front.
    const std::size_t block = c > 4096 ? c : 4096;
    std::array<std::vector<double>, 2> hist;
    for (std::size_t row = 0; row < 2; ++row) {
      hist[row].resize(c + block);
      const std::vector<double>& v = wide.vals[row];
      const std::size_t at = static_cast<std::size_t>(wide.index);
      std::copy(v.begin() + static_cast<std::ptrdiff_t>(at), v.end(), hist[row].begin());
      std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), hist[row].begin() + static_cast<std::ptrdiff_t>(c - at));
    }
    // Lane l's value k bars before new bar j of a block: hist[c + j - k].
    std::array<std::array<const double*, L>, 6> leave{};
    for (std::size_t l = 0; l < L; ++l) {
      const IndicatorState& s = *io.states[l];
      const std::uint64_t k[3] = {s.periods[0], s.periods[1], s.state.buffer.capacity};
      for (std::size_t j = 0; j < 3; ++j) {
        OVIRA_CHECK(k[j] >= 1 && k[j] <= c);
        leave[j][l] = hist[0].data() + (c - k[j]);
        leave[3 + j][l] = hist[1].data() + (c - k[j]);
      }
    }
    const auto col = [&](std::size_t q, std::size_t j) { return Lanes<L>::gather(leave[q].data(), j); };
    const double* high = io.in[0][0] + io.lookback[0];
    const double* low = io.in[1][0] + io.lookback[0];
    const double* close = io.in[2][0] + io.lookback[0];
    double pc = io.states[0]->state.prev_close;
    const auto out = io.output(0), tr_out = io.output(1), bp_out = io.output(2);
    const bool extra = tr_out.enabled() || bp_out.enabled();
    for (std::size_t first = 0; first < io.steps; first += block) {
      const std::size_t b = io.steps - first < block ? io.steps - first : block;
      double* hb = hist[0].data() + c;
      double* ht = hist[1].data() + c;
      for (std::size_t j = 0; j < b; ++j) {
        const std::size_t i = first + j;
        const double tl = tr::true_low(low[i], pc);
        const double bp = close[i] - tl;
        const double tr = tr::true_high(high[i], pc) - tl;
        hb[j] = bp;
        ht[j] = tr;
        const V bp_v = splat<V>(bp), tr_v = splat<V>(tr);
        r.bp.add(bp_v, col(0, j), col(1, j), col(2, j), r.ks, r.km, r.kl);
        r.tr.add(tr_v, col(3, j), col(4, j), col(5, j), r.ks, r.km, r.kl);
        pc = close[i];
        out.put(i, value(r.bp, r.tr));
        if (extra) {
          if (tr_out.enabled()) tr_out.put(i, tr_v);
          if (bp_out.enabled()) bp_out.put(i, bp_v);
        }
      }
      for (auto& h : hist) std::copy(h.begin() + static_cast<std::ptrdiff_t>(b), h.begin() + static_cast<std::ptrdiff_t>(b + c), h.begin());
    }
    r.prev_close = splat<V>(pc);
    // Each lane keeps its own long window, oldest first from slot 0.
    for (std::size_t l = 0; l < L; ++l) {
      MultiBuffer<double, 2>& lb = io.states[l]->state.buffer;
      const std::size_t kl = static_cast<std::size_t>(lb.capacity);
      for (std::size_t row = 0; row < 2; ++row)
        lb.vals[row].assign(hist[row].begin() + static_cast<std::ptrdiff_t>(c - kl), hist[row].begin() + static_cast<std::ptrdiff_t>(c));
      lb.index = 0;
      lb.count = lb.capacity;
      lb.prev_idx = lb.capacity - 1;
    }
    store_running<V>(r, io.states);
  }
};

// Whole input: [ultosc (n - long), tr (n - 1, flag 0), bp (n - 1, flag 1)]
// and the state. Options not 1 <= short <= medium <= long (NaN included):
// InvalidOptions; high shorter than long + 1: NotEnoughData; low or close of
// another length: InvalidInputs. Continuation: one value of each output per
// new bar. min_data: long + 1 (saturating; short and medium not read).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ultosc
