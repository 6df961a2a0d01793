#include "road_train/train_core.hpp"

#include <algorithm>

#include "common/error.hpp"

namespace ovira {

TrainCore::TrainCore(std::size_t capacity, std::size_t inputs, std::size_t outputs)
    : capacity_(capacity), n_in_(inputs), n_out_(outputs) {
  OVIRA_CHECK(capacity >= 1 && inputs >= 1 && outputs >= 1);
  recs_.resize(capacity);
  order_.resize(capacity);
  active_.resize(capacity);
  in_views_.resize(capacity * inputs);
  out_views_.resize(capacity * outputs);
  cut_in_.resize(capacity * inputs);
  cut_out_.resize(capacity * outputs);
  cut_aux_.resize(capacity);
}

void TrainCore::push(std::span<const Series> inputs, std::span<const SeriesMut> outputs,
                     std::uint64_t id, std::uint64_t start, std::uint64_t lookback,
                     std::uint64_t cursor, std::uint64_t out_cursor, const std::uint64_t* aux) {
  OVIRA_CHECK(!finished_ && count_ < capacity_);
  OVIRA_CHECK(inputs.size() == n_in_ && outputs.size() == n_out_);

  // The limits every segment relies on, checked once here so the cutting
  // never has to: each input view covers the first, the warm-up stays inside
  // the series, and every output that is written has room for all its values.
  const std::uint64_t length = inputs[0].size();
  for (const Series& s : inputs) OVIRA_CHECK(s.size() >= length);
  OVIRA_CHECK(cursor <= length && lookback <= cursor);
  const std::uint64_t need = out_cursor + (length - cursor);
  OVIRA_CHECK(need >= out_cursor);  // no wrap
  OVIRA_CHECK(outputs[0].size() >= need);
  for (const SeriesMut& o : outputs) OVIRA_CHECK(o.empty() || o.size() >= need);

  const std::size_t slot = count_;
  recs_[slot] = TrainSeriesInfo{id, start, lookback, cursor, out_cursor, aux, length, slot};
  std::copy(inputs.begin(), inputs.end(), in_views_.begin() + slot * n_in_);
  std::copy(outputs.begin(), outputs.end(), out_views_.begin() + slot * n_out_);
  order_[slot] = slot;
  ++count_;

  if (count_ == capacity_) {
    // Seal: every series joins at the position of its first unconsumed
    // sample, so that all of them end together at max_len.
    std::uint64_t max_len = 0;
    for (std::size_t i = 0; i < count_; ++i) max_len = std::max(max_len, recs_[i].length);
    for (std::size_t i = 0; i < count_; ++i) {
      TrainSeriesInfo& r = recs_[i];
      r.start = max_len - r.length + r.cursor;
    }
    max_len_ = max_len;
    // Insertion sort: stable (equal starts keep push order) and without the
    // scratch buffer std::stable_sort may ask for; there are at most 16.
    for (std::size_t i = 1; i < count_; ++i) {
      const std::size_t s = order_[i];
      std::size_t j = i;
      for (; j > 0 && recs_[order_[j - 1]].start > recs_[s].start; --j) order_[j] = order_[j - 1];
      order_[j] = s;
    }
  }
  position_ = recs_[order_[0]].start;
}

Segment TrainCore::next_segment() {
  OVIRA_CHECK(sealed() && !finished_);

  std::size_t joined = 0;
  bool waiting = false;
  std::uint64_t next_start = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const TrainSeriesInfo& r = recs_[order_[i]];
    if (r.start <= position_) {
      active_[joined++] = order_[i];
    } else if (!waiting || r.start < next_start) {
      waiting = true;
      next_start = r.start;
    }
  }
  if (joined == 0) return {};
  const std::uint64_t steps =
      waiting ? next_start - position_ : (position_ >= max_len_ ? 0 : max_len_ - position_);
  if (steps == 0) return {};

  for (std::size_t a = 0; a < joined; ++a) {
    TrainSeriesInfo& r = recs_[active_[a]];
    // Inputs: the `lookback` consumed samples, then the `steps` new ones.
    // The clamps never cut anything under the limits push checked; they only
    // keep a view inside its series whatever happens.
    const std::uint64_t begin = r.cursor >= r.lookback ? r.cursor - r.lookback : 0;
    const std::uint64_t end = begin + r.lookback + steps;
    const std::uint64_t b = std::min(begin, r.length), e = std::min(end, r.length);
    const Series* in = &in_views_[r.slot * n_in_];
    Series* cut_in = &cut_in_[a * n_in_];
    for (std::size_t k = 0; k < n_in_; ++k) cut_in[k] = in[k].subspan(b, e - b);
    r.cursor = e;

    // Outputs: the next `steps` slots, counted on the first output view; a
    // shorter (in practice: empty) view is cut shorter.
    const SeriesMut* out = &out_views_[r.slot * n_out_];
    SeriesMut* cut_out = &cut_out_[a * n_out_];
    const std::uint64_t lo = out[0].size();
    const std::uint64_t ob = std::min(r.out_cursor, lo);
    const std::uint64_t oe = std::min(ob + steps, lo);
    for (std::size_t m = 0; m < n_out_; ++m) {
      const std::uint64_t lm = out[m].size();
      const std::uint64_t mb = std::min(ob, lm), me = std::min(oe, lm);
      cut_out[m] = out[m].subspan(mb, me - mb);
    }
    r.out_cursor = oe;
    cut_aux_[a] = r.aux;
  }
  position_ += steps;
  steps_ = steps;
  return {steps, joined};
}

void TrainCore::group_views(GroupViews& g, std::size_t first, std::size_t lanes) const noexcept {
  g.in_ = &cut_in_[first * n_in_];
  g.out_ = &cut_out_[first * n_out_];
  g.aux_ = &cut_aux_[first];
  g.n_in_ = n_in_;
  g.n_out_ = n_out_;
  g.lanes_ = lanes;
  g.steps_ = static_cast<std::size_t>(steps_);
}

std::span<const std::size_t> TrainCore::finish_order() {
  OVIRA_CHECK(!finished_);
  finished_ = true;
  // Reuse `active_` for the result: push indices by id, equal ids in push
  // order (insertion sort is stable).
  for (std::size_t i = 0; i < count_; ++i) {
    std::size_t j = i;
    for (; j > 0 && recs_[active_[j - 1]].id > recs_[i].id; --j) active_[j] = active_[j - 1];
    active_[j] = i;
  }
  return {active_.data(), count_};
}

}  // namespace ovira
