// STOCHRSI: the warm-up, the state checks, the entry points and the batch
// forms. The lane kernels are compiled here, once per lane count, and shared
// by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "indicators/drivers/buffered_state.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/stochastic_rsi/stochrsi.hpp"

namespace ovira::stochrsi {
namespace {

// Whether `s` can be the state of the full window w under ordered
// comparisons: its holder (position size - 1 - trail) holds the value, no
// newer value takes over, and no older number is strictly more extreme.
template <class Cmp>
std::string check_extreme(const extremes::WindowExtreme<Cmp>& s, std::span<const double> w, const char* key) {
  const std::size_t n = w.size();
  if (s.trail >= n) return std::string("`") + key + "` has `trail` " + std::to_string(s.trail) + " beyond the window";
  const std::size_t h = n - 1 - static_cast<std::size_t>(s.trail);
  const double e = s.extreme;
  if (!(w[h] == e || (w[h] != w[h] && e != e)))
    return std::string("`") + key + "` is not the value `trail` points at";
  for (std::size_t k = h + 1; k < n; ++k)
    if (Cmp::at_least(w[k], e)) return std::string("`") + key + "` is not the extreme of the window";
  for (std::size_t k = 0; k < h; ++k)
    if (Cmp::at_least(w[k], e) && !(w[k] == e)) return std::string("`") + key + "` is not the extreme of the window";
  return {};
}

}  // namespace

State State::warm_up(Series values, std::uint64_t p, SeriesMut rsi_out) {
  OVIRA_CHECK(p >= 1 && sat_mul(p, 2) <= static_cast<std::uint64_t>(values.size()));
  const std::size_t q = static_cast<std::size_t>(p), n = values.size(), r = rsi_out.size();
  OVIRA_CHECK(r <= n);
  State s;
  s.rsi_state = rsi::State::warm_up(values, p);
  s.buffer = MirrorBuffer(p);
  s.buffer.push(rsi::value(s.rsi_state.wilders_state.wilders[0], s.rsi_state.wilders_state.wilders[1]));
  for (std::size_t v = q + 1; v < 2 * q; ++v) {
    const double x = s.rsi_state.update(values[v]);
    s.buffer.push(x);
    if (v + r >= n) rsi_out[v + r - n] = x;
  }
  s.buffer.count = p;
  const std::span<const double> window = s.buffer.window();
  s.min_state = MinState::warm_up(window, p);
  s.max_state = MaxState::warm_up(window, p);
  return s;
}

bool State::usable() const noexcept {
  const MirrorBuffer& b = buffer;
  return b.capacity >= 1 && b.vals.size() / 2 == b.capacity && b.vals.size() % 2 == 0 && b.index < b.capacity &&
         min_state.trail < b.capacity && max_state.trail < b.capacity;
}

std::string State::json_check() const {
  // The buffer's own reader has checked its length, positions and mirror.
  if (buffer.count != buffer.capacity)
    return "`buffer` holds " + std::to_string(buffer.count) + " values, expected a full window of " +
           std::to_string(buffer.capacity);
  const std::span<const double> window = buffer.window();
  if (std::string p = check_extreme(min_state, window, "min_state"); !p.empty()) return p;
  return check_extreme(max_state, window, "max_state");
}

std::string IndicatorState::json_check() const { return drivers::check_buffered_state(*this); }

OVIRA_SCALAR_ENTRIES(Desc, continue_buffered_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::stochrsi
