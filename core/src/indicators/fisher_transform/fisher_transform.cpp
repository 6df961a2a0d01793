// FISHER: the warm-up, the state checks, the entry points and the batch forms.
// The lane kernels are compiled here, once per lane count, and shared by
// every batch capacity.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "indicators/drivers/buffered_state.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/fisher_transform/fisher.hpp"

namespace ovira::fisher {

State State::warm_up(Series high, Series low, std::uint64_t p, SeriesMut fisher_out, SeriesMut signal_out) {
  OVIRA_CHECK(p >= 1 && p <= high.size() && p <= low.size());
  const std::size_t n = static_cast<std::size_t>(p);
  State s;
  s.buffer = MirrorBuffer(p);
  double* v = s.buffer.vals.data();
  // Each midpoint is stored twice, at i and i + n, so any n consecutive bars starting at an index
  // below n are contiguous; for p = 3, v[0..2] equals v[3..5].
  for (std::size_t i = 0; i < n; ++i) v[i] = v[i + n] = (high[i] + low[i]) * 0.5;
  s.buffer.index = 0;
  s.buffer.count = p;
  // With count equal to p the window is full, and prev_idx names v[n - 1], the newest midpoint,
  // which is the value transformed below.
  s.buffer.prev_idx = p - 1;
  const std::span<const double> window(v, n);
  s.min_state = MinState::warm_up(window, p, kFirstAge);
  s.max_state = MaxState::warm_up(window, p, kFirstAge);
  const double f = transform(v[n - 1], s.min_state.extreme, s.max_state.extreme, s.val1, s.fish, LibraryLn{});
  if (!fisher_out.empty()) fisher_out[0] = f;
  // The signal is the value `fish` held before this bar, so it must be written before `fish` is
  // replaced by the new transform `f` below.
  if (!signal_out.empty()) signal_out[0] = s.fish;
  s.fish = f;
  return s;
}

bool State::usable() const noexcept {
  const MirrorBuffer& b = buffer;
  // The mirrored layout needs exactly twice `capacity` values, and `index` must fall inside the
  // first copy.
  return b.capacity >= 1 && b.vals.size() / 2 == b.capacity && b.vals.size() % 2 == 0 && b.index < b.capacity;
}

std::string State::json_check() const {
  // The buffer's own reader has checked its length and positions.
  if (buffer.count != buffer.capacity)
    return "`buffer` holds " + std::to_string(buffer.count) + " values, expected a full window of " +
           std::to_string(buffer.capacity);
  const std::span<const double> window = buffer.window();
  // Both extremes must match a full window built from the same ages as the warm-up, kFirstAge.
  if (std::string p = extremes::check_full_window(min_state, window, "min_state", kFirstAge); !p.empty()) return p;
  if (std::string p = extremes::check_full_window(max_state, window, "max_state", kFirstAge); !p.empty()) return p;
  // `val1 != val1` is true only for NaN, so a NaN `val1` passes; any other value must lie in
  // [-0.999, 0.999].
  if (!(val1 != val1 || (val1 >= -0.999 && val1 <= 0.999))) return "`val1` is outside [-0.999, 0.999]";
  return {};
}

std::string IndicatorState::json_check() const { return drivers::check_buffered_state(*this); }

OVIRA_SCALAR_ENTRIES(Desc, continue_buffered_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::fisher
