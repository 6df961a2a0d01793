// APO, PPO and MACD: warm-ups, whole-input runs, continuations and the batch
// forms. The lane kernels of the three descriptors are compiled here, once
// per lane count, and shared by every batch capacity.
#include <algorithm>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/ma_oscillators/apo.hpp"
#include "indicators/ma_oscillators/macd.hpp"
#include "indicators/ma_oscillators/ppo.hpp"

namespace ovira {

namespace {

// One bar of an embedded average; returns the new average.
inline double advance(ema::State& e, double x) { return ema::step(e.ema, e.inv_multiplier, e.multiplier, x); }

// Stores v at element k of an output the caller asked for (empty: not asked).
inline void put(SeriesMut out, std::size_t k, double v) {
  if (!out.empty()) out[k] = v;
}

}  // namespace

// ---------------------------------------------------------------- APO
namespace apo {

State State::warm_up(Series x, std::uint64_t s, std::uint64_t l, std::uint64_t bars, SeriesMut short_out) {
  OVIRA_CHECK(bars >= 1 && bars <= x.size() && (short_out.empty() || (s <= bars && short_out.size() == bars - s)));
  State st{ema::State::weights(s), ema::State::weights(l)};
  st.short_ema.ema = x[0];
  st.long_ema.ema = x[0];
  const auto end = static_cast<std::size_t>(bars);
  for (std::size_t b = 1; b < end; ++b) {
    const double sh = advance(st.short_ema, x[b]);
    advance(st.long_ema, x[b]);
    if (b >= s) put(short_out, static_cast<std::size_t>(b - s), sh);
  }
  return st;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace apo

// ---------------------------------------------------------------- PPO
namespace ppo {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ppo

// ---------------------------------------------------------------- MACD
namespace macd {

Params Params::from(Options o) {
  Params q{to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1)), to_count(drivers::option(o, 2)), 0};
  // The sum of the two periods as given, truncated, less one. A sum below 1
  // (or NaN) leaves nothing to subtract from and no series long enough; a
  // saturated sum stays saturated.
  const std::uint64_t sum = to_count(drivers::option(o, 1) + drivers::option(o, 2));
  q.need = sum == 0 || sum == kCountMax ? kCountMax : sum - 1;
  return q;
}

std::uint64_t Desc::lead(const Params& q, std::size_t m) {
  const std::uint64_t c = cursor(q);
  switch (m) {
    case 0: return sat_sub(c, sat_sub(q.long_period, 1));   // macd_line: bar l - 1
    case 1:                                                 // signal_line and histogram:
    case 2: return q.signal_period < 2 ? 1 : 0;             // bar l - 1 for g = 1
    case 3: return sat_sub(c, q.short_period);              // short_ema: bar s
    default: return sat_sub(c, q.long_period);              // long_ema: bar l
  }
}

State Desc::warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
  const Series x = in[0];
  const std::uint64_t c = cursor(q);
  OVIRA_CHECK(q.long_period >= 1 && q.signal_period >= 1 && c <= x.size());
  const auto s = static_cast<std::size_t>(q.short_period), l = static_cast<std::size_t>(q.long_period);
  // Bars 0 .. l - 1: APO's warm-up (PPO's length), with the short average
  // of bars s .. l - 1.
  const SeriesMut short_head = lead[3].empty() ? lead[3] : lead[3].first(l - std::min(s, l));
  const apo::State two = apo::State::warm_up(x, q.short_period, q.long_period, q.long_period, short_head);
  State st{two.short_ema, two.long_ema, ema::State::weights(q.signal_period)};
  // Bar l - 1: the first MACD value seeds the signal average.
  const double m0 = st.short_ema.ema - st.long_ema.ema;
  lead[0][0] = m0;
  st.signal_state.ema = m0;
  if (q.signal_period < 2) {
    lead[1][0] = m0;
    lead[2][0] = m0 - m0;
    return st;
  }
  // Bars l .. l + g - 3: MACD values before the first signal value.
  for (std::size_t b = l; b < static_cast<std::size_t>(c); ++b) {
    const double sh = advance(st.short_ema, x[b]);
    const double m = sh - advance(st.long_ema, x[b]);
    advance(st.signal_state, m);
    lead[0][b - l + 1] = m;
    put(lead[3], b - s, sh);
    put(lead[4], b - l, st.long_ema.ema);
  }
  return st;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace macd

}  // namespace ovira
