// The pattern matcher.
#include "candle_indicators/matcher.hpp"

#include <optional>

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/candidate_sets.hpp"
#include "candle_indicators/features.hpp"
#include "common/error.hpp"

namespace ovira::candle {

namespace {

// What the tests after the bits tests read, made on first need (most bars
// reject every candidate on its bits): the window's bars as Bar values, slot
// j holding the bar j places before the newest, and the final predicates'
// view.
class Context {
 public:
  Context(const Ohlc& p, std::size_t newest, const EmaState& ema) : p_(p), newest_(newest), ema_(ema) {}

  const Bar& back(std::size_t j) {
    if (!((made_ >> j) & 1u)) {
      const std::size_t i = newest_ - j;
      bars_[j] = Bar::of(p_.open[i], p_.high[i], p_.low[i], p_.close[i]);
      made_ |= 1u << j;
    }
    return bars_[j];
  }

  // The view of the n + 1 bars w (w0 .. wn).
  PredicateView& view(std::span<CandleBits> w) {
    if (!view_) {
      view_.emplace(PredicateView::Unfilled{});
      view_->ema_trend = ema_.ema[kFastCloseAvg];
      view_->range_prev = ema_.ema_line;
      view_->body_prev = ema_.ema_body;
    }
    const std::size_t n = w.size() - 1;
    view_->bits = w;
    for (std::size_t k = 0; k <= n; ++k) view_->w[k] = back(n - k);
    return *view_;
  }

 private:
  const Ohlc& p_;
  std::size_t newest_;
  const EmaState& ema_;
  unsigned made_ = 0;
  std::array<Bar, kWindow> bars_;  // written before read (see made_)
  std::optional<PredicateView> view_;
};

// What the steps after the bits tests read of one definition, packed small
// so that the walk over the candidates stays within a few cache lines.
struct Rest {
  std::uint8_t id = 0;
  std::uint8_t bars = 0;
  std::uint16_t features = 0;  // union of the features masks
  std::array<std::uint16_t, kMaxBars> mask{};  // w1 .. wn
  std::array<std::uint16_t, kMaxBars> value{};
  std::array<Strategy, kMaxBars> strategy{};
};

constexpr Rest rest_of(const PatternDef& d) {
  Rest r;
  r.id = d.id;
  r.bars = d.bars;
  r.features = d.features;
  for (std::size_t k = 0; k < kMaxBars; ++k) {
    r.mask[k] = d.bar[k].features_mask;
    r.value[k] = d.bar[k].features_value;
    r.strategy[k] = d.bar[k].strategy;
  }
  return r;
}

// By position in the candidate order, like the candidate sets.
constexpr std::array<Rest, kPatternCount> make_rests() {
  std::array<Rest, kPatternCount> x{};
  for (std::size_t b = 0; b < kPatternCount; ++b) x[b] = rest_of(kPatterns[sets::id_at(b)]);
  return x;
}
constexpr std::array<Rest, kPatternCount> kRests = make_rests();

// Tries one definition on the n + 1 newest bars (w0 .. wn) whose bits tests
// (every one of them, w0's included) have passed.
bool try_rest(const Rest& d, std::span<CandleBits> w, Context& x) {
  const std::size_t n = d.bars;
  if (d.features != 0) {
    // First make every asked-for feature known, on every bar, then compare:
    // what ends up cached does not depend on which bar fails. w0 never asks
    // for features, so every bar asked about has its previous bar among
    // w0 .. wn.
    for (std::size_t k = 1; k <= n; ++k) {
      const std::uint16_t need = d.mask[k - 1];
      if ((w[k].lazy_computed & need) != need)  // else nothing to do: all cached
        make_known(w[k], need, d.strategy[k - 1], x.back(n - k), x.back(n - k + 1));
    }
    for (std::size_t k = 1; k <= n; ++k)
      if (((w[k].lazy_value ^ d.value[k - 1]) & d.mask[k - 1]) != 0) return false;
  }
  return eval_lazy_predicate(d.id, x.view(w));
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

  Context x(prices, newest, ema);
  if (from == Candidates::AllPatterns) {
    // The reference: every pattern of each length in candidate order, each
    // bits test run on its own (newest bar first, w0 last).
    for (std::size_t n = 1; n <= kMaxBars && n + 1 <= count; ++n) {
      const std::span<CandleBits> w = window.subspan(count - 1 - n, n + 1);
      for (std::uint8_t id : index::kCandidateOrder) {
        const PatternDef& d = kPatterns[id];
        if (d.bars != n || (filter != kAllPatterns && static_cast<std::uint8_t>(d.signal) != filter)) continue;
        bool pass = true;
        for (std::size_t k = n; k >= 1 && pass; --k) pass = bits_pass(d.bar[k - 1], w[k].mandatory);
        if (pass && bits_pass(d.w0, w[0].mandatory) && try_rest(kRests[sets::kPosition[id]], w, x))
          out.ids[out.count++] = id;
      }
    }
    return out;
  }

  // The candidate lists of the window's keys, one per bar count, under the
  // filter; then only the candidates whose bits tests pass on every bar.
  sets::PatternSet cand{};
  for (std::size_t n = 1; n <= kMaxBars && n + 1 <= count; ++n) {
    const bool trend_up = (window[count - 1 - n].mandatory & flag::TrendUp) != 0;
    cand |= sets::kIndexSets.lists[n - 1][index::key_of(bucket, trend_up, close_not_lower, white)];
  }
  cand &= sets::kIndexSets.signals[index::table_of(filter)];
  for (std::size_t j = 0; j < count && !cand.empty(); ++j) cand &= sets::bar_passes(j, window[count - 1 - j].mandatory);

  // Features and final predicates in candidate order: lengths ascending,
  // each length's candidates in list order.
  sets::for_each(cand, [&](std::size_t b) {
    const Rest& d = kRests[b];
    if (try_rest(d, window.subspan(count - 1 - d.bars, d.bars + 1u), x)) out.ids[out.count++] = d.id;
  });
  return out;
}

}  // namespace ovira::candle
