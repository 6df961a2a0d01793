#pragma once
// ADAPTIVEMSW, the adaptive MESA sine wave: MSW's phase over a window whose
// length follows the dominant cycle. Each bar advances the embedded homodyne
// discriminator (its state is the field "hd"), pushes the price into a
// window of the last 50 prices, and takes the one-bin transform of the
// newest w prices against the literal rows of period w:
//   w = 6 if r < 6, else min(r, prices held, 50),
//   r = smooth_period + 0.5 converted to a count (truncated; NaN and
//       negatives 0, saturating), so halves round up,
// with eight accumulator lanes (window_dft<8>). The phase and the two lines
// are MSW's (sine_wave::phase, sine_lines: the +-pi fallback, then +pi for a
// negative real part, +pi/2, wrapped into [0, 2 pi]). Outputs `sine`,
// `lead_sine` and, on request, `dc_period` = the bar's smooth_period.
//
// Output k belongs to bar 22 + k: the discriminator's warm-up consumes bars
// 0 .. 21, the warm-up of this state also bar 22 and writes output 0, so 23
// bars give the first value.
//
// The discriminator's arctangent is std::atan in the whole run and the
// continuation and lane_atan in the batch lanes (kLaneMath), so a batch lane
// can differ from the whole run in the last bits of smooth_period and
// dc_period (within 1e-10), and in sine and lead_sine only on a bar whose
// window length those last bits change. The window part (transform, phase,
// the library's atan, sin and cos) runs lane by lane with the scalar code.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "indicators/sine_wave/msw.hpp"
#include "json/record.hpp"
#include "ring_buffer/fixed_mirror_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::adaptivemsw {

namespace hd = homodynediscriminator;

inline constexpr std::size_t kWindowMax = 50;
inline constexpr std::uint64_t kShortest = 6;  // the shortest window
using PriceBuffer = FixedMirrorBuffer<double, kWindowMax>;

// The window part of a bar whose price `buf` holds as its newest: the sine
// and lead lines of the newest w prices (buf holds at least 6).
inline void window_lines(const PriceBuffer& buf, double smooth_period, double& sine, double& lead) {
  const std::uint64_t held = buf.count < kWindowMax ? buf.count : kWindowMax;
  const std::uint64_t r = to_count(smooth_period + 0.5);
  const std::uint64_t w = r < kShortest ? kShortest : (r < held ? r : held);
  const double* v = buf.view.data() + (held - w);
  const auto [re, im] = sine_wave::window_dft<8>(v, sine_wave::table_cos(w).data(), sine_wave::table_sin(w).data(),
                                                 static_cast<std::size_t>(w));
  using sine_wave::LibraryTrig;
  sine_wave::sine_lines<double, LibraryTrig>(sine_wave::phase<double, LibraryTrig>(re, im), sine, lead);
}

// {"hd", "price_buf"}: the discriminator and the last (up to 50) prices. The
// public state as well: AdaptivemswState holds it whole.
struct State {
  hd::State hd;
  PriceBuffer price_buf;

  // The state after bars 0 .. 22 (x holds at least 23 values), with output 0
  // (the values of bar 22) in lead[m][0] for every non-empty lead[m].
  static State warm_up(Series x, std::span<const SeriesMut> lead);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hd", &State::hd), json::field("price_buf", &State::price_buf));
  }
  // The window of a bar needs six prices after its push: at least five held.
  // (The buffer's and the discriminator's readers check their positions.)
  std::string json_check() const;
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 0, kOutputs = 2, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = adaptivemsw::State;
  using Public = IndicatorState;
  // The homodyne's rings as the by-asset form returns them: as the asset's
  // last kernel call left them (each laid out oldest first before its bars);
  // the window of prices stays as the scalar step leaves it.
  using Rings = homodynediscriminator::RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::hd>;
  static constexpr std::size_t kInputs = adaptivemsw::kInputs, kOutputs = adaptivemsw::kOutputs,
                               kOptionalOutputs = adaptivemsw::kOptionalOutputs;
  static constexpr bool kFma = true;
  static constexpr bool kLaneMath = true;  // batch lanes: the discriminator's lane_atan
  static constexpr std::size_t kMaxLanes = 4;

  static std::uint64_t need(const Params&) { return hd::kWarmUp + 1; }
  static std::uint64_t cursor(const Params&) { return hd::kWarmUp + 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Output 0 belongs to bar 22, the warm-up's last bar.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params&, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], lead);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // The discriminators of the lanes step together; each lane's window part
  // then runs on its own price buffer, in place.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    const auto hds = project_states(io.states, &State::hd);
    const hd::AtanFor<Io::kLaneMath> atan;
    const auto price = io.fresh(0);
    const auto sine_out = io.output(0), lead_out = io.output(1), dc_out = io.output(2);
    const bool dc = dc_out.enabled();
    hd::with_stepper<L>(hds, io.steps, [&](auto& h) OVIRA_INLINE_LAMBDA {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const V x = price[i];
        const V sp = h.update(x, atan);
        alignas(16) double xs[L], sps[L], sine[L], lead[L];
        store_lanes(xs, x);
        store_lanes(sps, sp);
        for (std::size_t l = 0; l < L; ++l) {
          PriceBuffer& buf = io.states[l]->price_buf;
          buf.push(xs[l]);
          window_lines(buf, sps[l], sine[l], lead[l]);
        }
        sine_out.put(i, load_lanes<V>(sine));
        lead_out.put(i, load_lanes<V>(lead));
        if (dc) dc_out.put(i, sp);
      }
    });
  }
};

// inputs [real], no options; outputs [sine, lead_sine] and, when its flag is
// set, [dc_period], n - 22 values each. Fewer than 23 values: NotEnoughData.
// Continuation: one value per new bar. min_data: 23. By asset on the road
// train; no by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::adaptivemsw
