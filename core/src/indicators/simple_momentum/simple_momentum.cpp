// The simple momentum family: MOM, ROC, ROCR, BOP, QSTICK and AO. States,
// warm-ups, whole-input runs, continuations and the batch forms; the lane
// kernels of ROC, ROCR and AO are compiled here once per lane count and
// shared by every batch capacity.
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/simple_momentum/ao.hpp"
#include "indicators/simple_momentum/bop.hpp"
#include "indicators/simple_momentum/lag.hpp"
#include "indicators/simple_momentum/mom.hpp"
#include "indicators/simple_momentum/qstick.hpp"
#include "indicators/simple_momentum/roc.hpp"
#include "indicators/simple_momentum/rocr.hpp"

namespace ovira {

namespace {

// "" when `what` holds exactly `period` values and the period is at least 1.
std::string check_window(const char* what, std::size_t held, std::uint64_t period) {
  // A zero period is tested first, so a state with period 0 reports that fault even when the held
  // count also differs.
  if (period == 0) return "`period` is 0, expected at least 1";
  // Any count other than `period` fails, larger or smaller: held 4 with period 5 gives "`real`
  // holds 4 values, expected `period` 5".
  if (held != period)
    return std::string("`") + what + "` holds " + std::to_string(held) + " values, expected `period` " +
           std::to_string(period);
  // The empty string means the window passes; callers test the result with empty().
  return {};
}

}  // namespace

// ---------------------------------------------------------------- lag window
namespace lag {

// Keeps the last p values of x, oldest first: x = {1, 2, 3, 4, 5} with p = 2 gives {4, 5}. The
// check keeps the start iterator inside x.
Window Window::make(Series x, std::uint64_t p) {
  OVIRA_CHECK(p <= x.size());
  return {std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p), x.end()), p};
}

// The lag window's one vector is reported under the key "real".
std::string Window::json_check() const { return check_window("real", real.size(), period); }

}  // namespace lag

// ---------------------------------------------------------------- MOM
namespace mom {

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_SCALAR_LOOP(Desc)

}  // namespace mom

// ---------------------------------------------------------------- ROC
namespace roc {

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace roc

// ---------------------------------------------------------------- ROCR
namespace rocr {

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace rocr

// ---------------------------------------------------------------- BOP
namespace bop {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, ::ovira::drivers::by_asset_scalar_loop<Desc>)

}  // namespace bop

// ---------------------------------------------------------------- QSTICK
namespace qstick {

// Both series must hold at least p values, because a leaving body needs the open and the close of
// the same bar. The SMA core is stored as passed in.
IndicatorState IndicatorState::make(Series open, Series close, const sma::State& core, std::uint64_t p) {
  OVIRA_CHECK(p <= open.size() && p <= close.size());
  const auto last = [p](Series x) { return std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p), x.end()); };
  return {last(open), last(close), core, p};
}

// Open is checked before close, so when both windows are wrong only the open fault is reported.
std::string IndicatorState::json_check() const {
  if (std::string e = check_window("open", open.size(), period); !e.empty()) return e;
  return check_window("close", close.size(), period);
}

// Builds the first full window's sum, whose mean is not output. For p = 2 with bodies 1 and 3, the
// sum is 4 and the multiplier is 0.5. The kernel then advances this sum one bar at a time,
// starting at bar p.
sma::State Desc::warm_up(Inputs in, const Params& q) {
  const Series open = in[0], close = in[1];
  OVIRA_CHECK(q.period <= open.size() && q.period <= close.size());
  double sum = 0.0;
  // The bodies are added strictly left to right from +0.0, the order the header promises.
  for (std::size_t i = 0; i < q.period; ++i) sum = sum + body(open[i], close[i]);
  // The third member of the SMA state is value-initialised.
  return {sum, 1.0 / static_cast<double>(q.period), {}};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_SCALAR_LOOP(Desc)

}  // namespace qstick

// ---------------------------------------------------------------- AO
namespace ao {

// Feeds the medians of bars 0 .. kLong-1 into the buffer. Every median joins the long sum, and
// only the first kShort join the short sum directly. From bar kShort on, the short sum slides
// through sma::step, which drops the value kShort places back, read after the push. The optional
// spans receive kLong medians and kLong - kShort short averages, the first at index 0 for bar
// kShort.
State State::warm_up(Series high, Series low, SeriesMut medprice, SeriesMut short_sma) {
  OVIRA_CHECK(high.size() >= kLong && low.size() >= kLong);
  OVIRA_CHECK(medprice.empty() || medprice.size() >= kLong);
  OVIRA_CHECK(short_sma.empty() || short_sma.size() >= kLong - kShort);
  State s;
  s.buffer = Buffer<double>(kLong);
  // Index 0 of sum and multiplier is the short average and index 1 the long one.
  s.sma_state.multiplier = {1.0 / static_cast<double>(kShort), 1.0 / static_cast<double>(kLong)};
  double& short_sum = s.sma_state.sum[0];
  double& long_sum = s.sma_state.sum[1];
  for (std::size_t i = 0; i < kLong; ++i) {
    const double m = median(high[i], low[i]);
    s.buffer.push(m);
    long_sum = long_sum + m;
    if (!medprice.empty()) medprice[i] = m;
    if (i < kShort) {
      short_sum = short_sum + m;
    } else {
      const double a = sma::step(short_sum, s.sma_state.multiplier[0], m, s.buffer.back(kShort));
      if (!short_sma.empty()) short_sma[i - kShort] = a;
    }
  }
  return s;
}

std::string State::json_check() const {
  // Capacity and count must both equal kLong, so the buffer must be full.
  if (buffer.capacity != kLong) return "`buffer.capacity` is " + std::to_string(buffer.capacity) + ", expected 34";
  if (buffer.count != kLong) return "`buffer.count` is " + std::to_string(buffer.count) + ", expected 34";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace ao

}  // namespace ovira
