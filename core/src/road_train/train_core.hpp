#pragma once
// The part of the road train that does not depend on the per-series state
// type or on the lane kernel: the series records, the seal, the segment
// scheduling and the cutting of views. RoadTrain<State, N> (road_train.hpp)
// is a thin typed shell around it, so the ~90 indicators x 4 capacities that
// instantiate the train share this code instead of copying it.
//
// The axis: with max_len the longest first input view of the train, sample i
// of a series whose first input view has `length` values sits at position
// i + (max_len - length); all series end together at max_len. A series joins
// at the position of its first unconsumed sample (its `cursor`), and between
// two joining points the joined series run one segment together.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/series.hpp"

namespace ovira {

// One series of a train as the scheduler sees it. `slot` is the push index:
// the series' views and its state are kept at that index for the whole run,
// so the seal reorders these small records only.
struct TrainSeriesInfo {
  std::uint64_t id = 0;          // the caller's index (asset or option set)
  std::uint64_t start = 0;       // position at which the series joins
  std::uint64_t lookback = 0;    // consumed samples carried before the new ones
  std::uint64_t cursor = 0;      // first unconsumed input sample
  std::uint64_t out_cursor = 0;  // next output value to write
  const std::uint64_t* aux = nullptr;  // per-series kernel parameter, or none
  std::uint64_t length = 0;      // length of the first input view
  std::size_t slot = 0;          // push index
};

// One segment: `joined` series advance `steps` samples each. joined == 0
// means the train is done. The joined series form lane groups whose sizes
// are the one-bits of `joined`, largest first.
struct Segment {
  std::uint64_t steps = 0;
  std::size_t joined = 0;
  explicit operator bool() const noexcept { return joined != 0; }
};

// The views of one lane group, cut to one segment. Lane l's views are the
// l-th joined series of the group; each lane's input views hold its
// `lookback` consumed samples followed by `steps()` new ones, each non-empty
// output view holds exactly `steps()` slots.
class GroupViews {
 public:
  std::size_t lanes() const noexcept { return lanes_; }
  std::size_t steps() const noexcept { return steps_; }
  std::size_t input_count() const noexcept { return n_in_; }
  std::size_t output_count() const noexcept { return n_out_; }

  // Lane `lane`'s input views, in the indicator's input order.
  std::span<const Series> inputs(std::size_t lane) const noexcept {
    return {in_ + lane * n_in_, n_in_};
  }
  Series input(std::size_t lane, std::size_t k = 0) const noexcept { return in_[lane * n_in_ + k]; }
  // Lane `lane`'s output views, in the indicator's output order; an output
  // that was not asked for is an empty view.
  std::span<const SeriesMut> outputs(std::size_t lane) const noexcept {
    return {out_ + lane * n_out_, n_out_};
  }
  SeriesMut output(std::size_t lane, std::size_t m = 0) const noexcept { return out_[lane * n_out_ + m]; }
  // The consumed samples lane `lane`'s input views carry before the new ones.
  std::size_t lookback(std::size_t lane) const noexcept { return in_[lane * n_in_].size() - steps_; }
  // The series' aux reference (null when it has none), and its value (0 when
  // it has none).
  const std::uint64_t* aux_ref(std::size_t lane) const noexcept { return aux_[lane]; }
  std::uint64_t aux(std::size_t lane) const noexcept { return aux_[lane] ? *aux_[lane] : 0; }

 protected:
  GroupViews() = default;

 private:
  friend class TrainCore;
  const Series* in_ = nullptr;
  const SeriesMut* out_ = nullptr;
  const std::uint64_t* const* aux_ = nullptr;
  std::size_t n_in_ = 0, n_out_ = 0, lanes_ = 0, steps_ = 0;
};

// The untyped train. Every buffer is allocated by the constructor; push, the
// seal, next_segment and finish_order allocate nothing.
class TrainCore {
 public:
  TrainCore(std::size_t capacity, std::size_t inputs, std::size_t outputs);

  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t size() const noexcept { return count_; }
  bool sealed() const noexcept { return count_ == capacity_; }
  std::uint64_t position() const noexcept { return position_; }
  // The largest first-input length (known once sealed, 0 before).
  std::uint64_t max_len() const noexcept { return max_len_; }
  // The i-th series in train order: push order while filling, sorted by
  // start (equal starts in push order) once sealed.
  const TrainSeriesInfo& series(std::size_t i) const noexcept { return recs_[order_[i]]; }

  // Takes one series' views and bookkeeping; the push that fills the train
  // seals it. The views are copied into the train (the data they view is not).
  void push(std::span<const Series> inputs, std::span<const SeriesMut> outputs, std::uint64_t id,
            std::uint64_t start, std::uint64_t lookback, std::uint64_t cursor,
            std::uint64_t out_cursor, const std::uint64_t* aux);

  // Advances the train by one segment and cuts the views of every joined
  // series; returns a segment with joined == 0 when the train is done.
  Segment next_segment();
  // The views of the joined series first .. first + lanes - 1 of the last
  // segment, as one lane group.
  void group_views(GroupViews& g, std::size_t first, std::size_t lanes) const noexcept;
  // The push index of the a-th joined series of the last segment.
  std::size_t joined_slot(std::size_t a) const noexcept { return recs_[active_[a]].slot; }

  // Push indices sorted by id, equal ids in push order; ends the train.
  std::span<const std::size_t> finish_order();
  bool finished() const noexcept { return finished_; }

 private:
  std::size_t capacity_, n_in_, n_out_;
  std::size_t count_ = 0;
  bool finished_ = false;
  std::uint64_t position_ = 0;
  std::uint64_t max_len_ = 0;
  std::uint64_t steps_ = 0;
  std::vector<TrainSeriesInfo> recs_;   // by push index
  std::vector<std::size_t> order_;      // train order -> push index
  std::vector<std::size_t> active_;     // joined series of the segment (push indices)
  std::vector<Series> in_views_;        // push index * inputs + k
  std::vector<SeriesMut> out_views_;    // push index * outputs + m
  std::vector<Series> cut_in_;          // joined index * inputs + k
  std::vector<SeriesMut> cut_out_;      // joined index * outputs + m
  std::vector<const std::uint64_t*> cut_aux_;  // joined index
};

}  // namespace ovira
