// Whole-input detection and its continuation.
#include "candle_indicators/candlestick.hpp"

#include <algorithm>

#include "candle_indicators/matcher.hpp"
#include "common/count.hpp"
#include "common/validate.hpp"

namespace ovira::candlestick {

namespace {

using candle::Ohlc;

// f: the candle period when it exceeds the two trend periods together,
// otherwise the slow trend period plus one.
std::uint64_t first_output_number(std::span<const double> options) {
  OVIRA_CHECK(options.size() == kOptions);
  if (options[0] > options[1] + options[2]) return to_count(options[0]);
  return sat_add(sat_add(to_count(options[1]), to_count(options[2])), 1);
}

// Takes in bars from .. to - 1 of the series (bar from - 1 is their previous
// close) and appends one entry per bar.
void scan(candle::State& st, const Ohlc& s, std::size_t from, std::size_t to, std::uint8_t filter,
          Detections& out) {
  for (std::size_t i = from; i < to; ++i) {
    st.push_bar(s.open[i], s.high[i], s.low[i], s.close[i], s.close[i - 1]);
    const candle::MatchList m = candle::match_patterns(st.window(), s, i, st.ema_state, filter);
    if (m.count != 0)
      out.ids.insert(out.ids.end(), m.ids.begin(), m.ids.begin() + static_cast<std::ptrdiff_t>(m.count));
    out.offsets.push_back(out.ids.size());
  }
}

void keep_last(std::vector<double>& kept, Series s) {
  OVIRA_CHECK(s.size() >= kKeptBars);
  kept.assign(s.end() - static_cast<std::ptrdiff_t>(kKeptBars), s.end());
}

}  // namespace

std::uint64_t first_output(std::span<const double> options) {
  return sat_add(first_output_number(options), kKeptBars - 1);
}

std::uint64_t min_data(std::span<const double> options) {
  return sat_add(first_output_number(options), kKeptBars);
}

IndicatorState IndicatorState::make(const candle::State& state, Series open, Series high, Series low,
                                    Series close) {
  IndicatorState s;
  s.state = state;
  keep_last(s.open, open);
  keep_last(s.high, high);
  keep_last(s.low, low);
  keep_last(s.close, close);
  return s;
}

Result<Detection> detect_patterns(Series open, Series high, Series low, Series close, std::span<const double> options,
                                  std::uint8_t filter) {
  if (options.size() != kOptions || !options_finite(options)) return IndicatorError::InvalidOptions;
  for (double x : options)
    if (!period_ok(x)) return IndicatorError::InvalidOptions;
  if (!candle::valid_filter(filter)) return IndicatorError::InvalidOptions;

  const std::uint64_t f = first_output_number(options);
  const std::array<Series, 4> inputs{open, high, low, close};
  if (Status st = validate_inputs(inputs, sat_add(f, kKeptBars)); !st) return st.error();

  const std::size_t n = open.size();
  const auto first = static_cast<std::size_t>(f) + (kKeptBars - 1);  // n >= f + 5: no overflow
  candle::State st = candle::State::warm_up(open, high, low, close, to_count(options[0]), to_count(options[1]),
                                            to_count(options[2]), static_cast<std::size_t>(f) - 1);
  Detection out{Detections{}, IndicatorState{}};
  out.patterns.offsets.reserve(n - first + 1);
  out.patterns.ids.reserve(n - first);
  scan(st, Ohlc{open, high, low, close}, first, n, filter, out.patterns);
  out.state = IndicatorState::make(st, open, high, low, close);
  return out;
}

std::string IndicatorState::json_check() const {
  const std::pair<const char*, const std::vector<double>*> series[] = {
      {"open", &open}, {"high", &high}, {"low", &low}, {"close", &close}};
  for (const auto& [name, v] : series)
    if (v->size() != kKeptBars)
      return std::string("`") + name + "` holds " + std::to_string(v->size()) + " values, expected " +
             std::to_string(kKeptBars);
  return {};
}

IndicatorState::Saved IndicatorState::save() const noexcept {
  Saved saved;
  saved.state = state;
  const std::vector<double>* const kept[4] = {&open, &high, &low, &close};
  saved.bars_kept = true;
  for (std::size_t s = 0; s < 4; ++s) {
    if (kept[s]->size() != kKeptBars) {
      saved.bars_kept = false;  // batch refuses such a state and changes nothing
      continue;
    }
    std::copy(kept[s]->begin(), kept[s]->end(), saved.bars[s].begin());
  }
  return saved;
}

// batch keeps the sizes of the series (kKeptBars in, kKeptBars out), so the
// bars are copied back into place, without allocating.
void IndicatorState::restore(const Saved& saved) noexcept {
  state = saved.state;
  if (!saved.bars_kept) return;
  std::vector<double>* const kept[4] = {&open, &high, &low, &close};
  for (std::size_t s = 0; s < 4; ++s)
    if (kept[s]->size() == kKeptBars) std::copy(saved.bars[s].begin(), saved.bars[s].end(), kept[s]->begin());
}

Result<Detections> IndicatorState::batch(Series o, Series h, Series l, Series c, std::uint8_t filter) {
  const std::size_t m = o.size();
  if (m == 0) return IndicatorError::NotEnoughData;
  if (h.size() != m || l.size() != m || c.size() != m) return IndicatorError::InvalidInputs;
  if (!candle::valid_filter(filter)) return IndicatorError::InvalidOptions;
  if (!json_check().empty() || !state.pattern_test.json_check().empty()) return IndicatorError::InvalidIndicatorState;

  Detections out;
  out.offsets.reserve(m + 1);
  out.ids.reserve(m);

  // The first new bars look back into the kept ones: run them over a small
  // joined copy, then the rest straight over the new series (from its sixth
  // bar on, every look-back stays inside it).
  constexpr std::size_t K = kKeptBars;
  const std::size_t head = std::min(m, K);
  std::array<std::array<double, 2 * K>, 4> joined{};
  std::vector<double>* const kept[4] = {&open, &high, &low, &close};
  const Series fresh[4] = {o, h, l, c};
  for (std::size_t s = 0; s < 4; ++s) {
    std::copy(kept[s]->begin(), kept[s]->end(), joined[s].begin());
    std::copy(fresh[s].begin(), fresh[s].begin() + static_cast<std::ptrdiff_t>(head), joined[s].begin() + K);
  }
  auto joined_series = [&](std::size_t s) { return Series(joined[s].data(), K + head); };
  scan(state, Ohlc{joined_series(0), joined_series(1), joined_series(2), joined_series(3)}, K, K + head, filter,
       out);
  if (m > K) scan(state, Ohlc{o, h, l, c}, K, m, filter, out);

  for (std::size_t s = 0; s < 4; ++s) {
    std::vector<double>& v = *kept[s];
    if (m >= K)
      keep_last(v, fresh[s]);
    else
      v.assign(joined[s].begin() + static_cast<std::ptrdiff_t>(m),
               joined[s].begin() + static_cast<std::ptrdiff_t>(m + K));
  }
  return out;
}

}  // namespace ovira::candlestick
