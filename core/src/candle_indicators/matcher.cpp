// The pattern matcher.
#include "candle_indicators/matcher.hpp"

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/features.hpp"
#include "common/error.hpp"

namespace ovira::candle {

namespace {

// Tries one definition on the n + 1 newest bars (w0 .. wn).
bool try_candidate(const PatternDef& d, std::span<CandleBits> w, const Ohlc& p, std::size_t newest,
                   const EmaState& ema, bool run_w0) {
  const std::size_t n = d.bars;
  // Bit tests first, newest bar first: they are plain mask operations.
  for (std::size_t k = n; k >= 1; --k)
    if (!bits_pass(d.bar[k - 1], w[k].mandatory)) return false;
  if (run_w0 && !bits_pass(d.w0, w[0].mandatory)) return false;

  PredicateView v;
  v.bits = w;
  const std::size_t first = newest - n;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::size_t i = first + k;
    v.w[k] = Bar::of(p.open[i], p.high[i], p.low[i], p.close[i]);
  }

  if (d.features != 0) {
    // w0 never asks for features, so every bar asked about has its previous
    // bar among w0 .. wn.
    for (std::size_t k = 1; k <= n; ++k)
      if (d.bar[k - 1].features_mask != 0)
        make_known(w[k], d.bar[k - 1].features_mask, d.bar[k - 1].strategy, v.w[k], v.w[k - 1]);
    for (std::size_t k = 1; k <= n; ++k) {
      const BarTest& t = d.bar[k - 1];
      if (((w[k].lazy_value ^ t.features_value) & t.features_mask) != 0) return false;
    }
  }

  v.ema_trend = ema.ema[kFastCloseAvg];
  v.range_prev = ema.ema_line;
  v.body_prev = ema.ema_body;
  return eval_lazy_predicate(d.id, v);
}

}  // namespace

MatchList match_patterns(std::span<CandleBits> window, const Ohlc& prices, std::size_t newest, const EmaState& ema,
                         std::uint8_t filter, Candidates from) {
  MatchList out;
  const std::size_t count = window.size();
  if (count == 0) return out;
  OVIRA_CHECK(count <= kWindow && valid_filter(filter));
  OVIRA_CHECK(newest + 1 >= count && newest < prices.open.size() && newest < prices.high.size() &&
              newest < prices.low.size() && newest < prices.close.size());

  const std::uint32_t last = window[count - 1].mandatory;
  const unsigned bucket = bucket_of_class(class_of(last));
  if (bucket == kNoBucket) return out;  // Unclassified: no pattern ends on it
  const bool close_not_lower = (last & flag::CloseNotLower) != 0;
  const bool white = (last & flag::White) != 0;

  for (std::size_t n = 1; n <= kMaxBars && n + 1 <= count; ++n) {
    const std::span<CandleBits> w = window.subspan(count - 1 - n, n + 1);
    const bool trend_up = (w[0].mandatory & flag::TrendUp) != 0;
    auto attempt = [&](const PatternDef& d, bool run_w0) {
      if (try_candidate(d, w, prices, newest, ema, run_w0)) out.ids[out.count++] = d.id;
    };
    if (from == Candidates::Index) {
      const std::size_t key = index::key_of(bucket, trend_up, close_not_lower, white);
      const index::Range r = index::kIndex.ranges[index::table_of(filter)][n - 1][key];
      for (std::size_t i = r.begin; i < r.end; ++i) {
        const PatternDef& d = kPatterns[index::kIndex.ids[i]];
        attempt(d, true);
      }
    } else {
      for (std::uint8_t id : index::kCandidateOrder) {
        const PatternDef& d = kPatterns[id];
        if (d.bars != n || (filter != kAllPatterns && static_cast<std::uint8_t>(d.signal) != filter)) continue;
        attempt(d, true);
      }
    }
  }
  return out;
}

}  // namespace ovira::candle
