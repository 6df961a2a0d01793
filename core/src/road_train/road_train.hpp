#pragma once
// The road train: runs N series of unequal usable length (N = 2, 4, 8, 16)
// through an indicator's lane kernels.
//
// A batch driver validates its N series, warms each one up with the scalar
// code, pushes it with its views and bookkeeping, and runs the train with its
// kernel; the train hands back the N states in id order (push order, since
// drivers use the push index as id):
//
//   RoadTrain<State, N> train(kInputs, kOutputs);
//   for (std::size_t k = 0; k < N; ++k)
//     train.push({.inputs = in[k], .outputs = out[k], .state = warm_up(...),
//                 .id = k, .lookback = p, .cursor = p, .aux = nullptr});
//   std::vector<State> states = train.run(Kernel{p});
//
// All series end together at the longest first input; each joins when its
// first unconsumed sample (`cursor`) comes up. Between two joining points the
// joined series form lane groups of the largest powers of two (8, 4, 1 for
// 13 series) and the train calls `kernel.template run<L>(group)` for each.
// A train of capacity N instantiates and calls kernels of at most N lanes.
//
// The lane-kernel contract. A kernel is any object with
//
//   template <std::size_t L> void run(const LaneGroup<State, L>& g) [const];
//
// The kernel object is the run's context: whatever is the same for every lane
// and every call (shared option values of a by-asset call, the flags of the
// optional outputs asked for) lives in its members. For a group of L lanes
// the kernel
//   1. gathers the L states (g.states[l], lane l) into its lane form
//      (the indicator's `load_states`; see road_train/lane_states.hpp);
//   2. for i in [0, g.steps()), advances every lane by one sample: the new
//      sample of input k is g.input(l, k)[g.lookback(l) + i]; a window kernel
//      finds the sample leaving its window at element i. It writes output m's
//      value to g.output(l, m)[i] when that view is not empty (an optional
//      output that was not asked for is an empty view);
//   3. scatters the lane form back into the L states (`store_states`).
// Per-series parameters come through g.aux(l) (0 when the series has none).
// All lanes of a group stand at the same position and advance g.steps()
// samples; only their lookbacks may differ. A series can change lane and group
// from one segment to the next, so nothing lasting may live in the group.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/series.hpp"
#include "road_train/train_core.hpp"

namespace ovira {

// One series as a driver pushes it. The view arrays only need to live until
// push returns (the train copies the views); the data they view must outlive
// the run.
template <class State>
struct TrainSeries {
  // Every input of the indicator, in its input order; at least one. Views of
  // equal length in practice; later views may be longer than the first, which
  // sets the series' length.
  std::span<const Series> inputs;
  // Every output, in output order; at least one. Each view begins at the first
  // value the train has to write and has room for every value it writes (the
  // first input's length less `cursor`); an output not asked for is empty.
  std::span<const SeriesMut> outputs;
  // The starting state, warmed up over the first `cursor` samples.
  State state{};
  std::uint64_t id = 0;          // the series' index in the call (push index)
  std::uint64_t start = 0;       // set by the seal
  std::uint64_t lookback = 0;    // consumed samples each segment carries again (<= cursor)
  std::uint64_t cursor = 0;      // samples the warm-up consumed (<= input length)
  std::uint64_t out_cursor = 0;  // next output value to write (in practice 0)
  const std::uint64_t* aux = nullptr;  // per-series kernel parameter, or none
};

// The lane group handed to a kernel for L lanes: the views of GroupViews plus
// the L states. Lane l of every accessor belongs to the same series.
template <class State, std::size_t L>
class LaneGroup : public GroupViews {
 public:
  static constexpr std::size_t kLanes = L;
  using state_type = State;

  // Lane l's state, updated in place by the kernel.
  std::array<State*, L> states{};

  State& state(std::size_t lane) const noexcept { return *states[lane]; }
  // The aux values of all lanes (0 for a series without one).
  std::array<std::uint64_t, L> aux_values() const noexcept {
    std::array<std::uint64_t, L> v{};
    for (std::size_t l = 0; l < L; ++l) v[l] = aux(l);
    return v;
  }
  // Lane l's element 0 of input k / output m, for column access by step.
  std::array<const double*, L> input_ptrs(std::size_t k = 0) const noexcept {
    std::array<const double*, L> p{};
    for (std::size_t l = 0; l < L; ++l) p[l] = input(l, k).data();
    return p;
  }
  std::array<double*, L> output_ptrs(std::size_t m = 0) const noexcept {
    std::array<double*, L> p{};
    for (std::size_t l = 0; l < L; ++l) p[l] = output(l, m).data();
    return p;
  }
};

// A kernel for L lanes over State, in the form the train calls.
template <class Kernel, class State, std::size_t L>
concept LaneKernel = requires(Kernel& k, const LaneGroup<State, L>& g) { k.template run<L>(g); };

// The part of the train that does not depend on the capacity: push, the
// series in train order, finish. It is shared by the four capacities of a
// state type.
template <class State>
class RoadTrainBase {
 public:
  RoadTrainBase(const RoadTrainBase&) = delete;
  RoadTrainBase& operator=(const RoadTrainBase&) = delete;

  std::size_t capacity() const noexcept { return core_.capacity(); }
  std::size_t size() const noexcept { return core_.size(); }
  bool sealed() const noexcept { return core_.sealed(); }
  std::uint64_t position() const noexcept { return core_.position(); }
  std::uint64_t max_len() const noexcept { return core_.max_len(); }
  // The i-th series in train order (sorted by start once sealed).
  const TrainSeriesInfo& series(std::size_t i) const noexcept { return core_.series(i); }
  const State& state_of(std::size_t i) const noexcept { return states_[core_.series(i).slot]; }

  // Moves one series into the train; the push that fills it seals it.
  // Breaking a limit of TrainSeries is an internal failure.
  void push(TrainSeries<State>&& s) {
    core_.push(s.inputs, s.outputs, s.id, s.start, s.lookback, s.cursor, s.out_cursor, s.aux);
    states_.push_back(std::move(s.state));
  }

  // Ends the train: the states of all pushed series, sorted by id (equal ids
  // in push order).
  std::vector<State> finish() {
    const std::span<const std::size_t> order = core_.finish_order();
    bool in_push_order = true;
    for (std::size_t i = 0; i < order.size(); ++i) in_push_order = in_push_order && order[i] == i;
    if (in_push_order) return std::move(states_);
    std::vector<State> out;
    out.reserve(order.size());
    for (std::size_t slot : order) out.push_back(std::move(states_[slot]));
    return out;
  }

 protected:
  RoadTrainBase(std::size_t capacity, std::size_t inputs, std::size_t outputs)
      : core_(capacity, inputs, outputs) {
    states_.reserve(capacity);  // never grows: the groups point into it
  }

  TrainCore core_;
  std::vector<State> states_;  // by push index
};

template <class State, std::size_t N>
class RoadTrain : public RoadTrainBase<State> {
  static_assert(N == 2 || N == 4 || N == 8 || N == 16, "a train carries 2, 4, 8 or 16 series");

 public:
  static constexpr std::size_t kCapacity = N;

  // A train for N series of `inputs` input views and `outputs` output views
  // each; everything it needs is allocated here.
  RoadTrain(std::size_t inputs, std::size_t outputs) : RoadTrainBase<State>(N, inputs, outputs) {}

  // One segment: advances the train and cuts the views of the joined series;
  // an empty segment when the train is done. Use with run_segment, or let run
  // do both.
  Segment next_segment() { return this->core_.next_segment(); }

  // Calls the kernel for every lane group of `seg` (the last segment), largest
  // group first.
  template <class Kernel>
  void run_segment(const Segment& seg, Kernel&& kernel) {
    std::size_t first = 0;
    run_groups<N>(kernel, seg.joined, first);
  }

  // Runs every segment through the kernel, then finishes: the final states in
  // id order.
  template <class Kernel>
  std::vector<State> run(Kernel&& kernel) {
    while (const Segment seg = next_segment()) run_segment(seg, kernel);
    return this->finish();
  }

 private:
  // Groups of L, L/2, ..., 1 lanes for the one-bits of the joined count, in
  // that order: the largest power of two not above the series still to place.
  template <std::size_t L, class Kernel>
  void run_groups(Kernel& kernel, std::size_t joined, std::size_t& first) {
    if (joined - first >= L) {
      static_assert(LaneKernel<Kernel, State, L>,
                    "a lane kernel needs `template <std::size_t L> void run(const LaneGroup<State, L>&)`");
      LaneGroup<State, L> g;
      this->core_.group_views(g, first, L);
      for (std::size_t l = 0; l < L; ++l) g.states[l] = &this->states_[this->core_.joined_slot(first + l)];
      kernel.template run<L>(std::as_const(g));
      first += L;
    }
    if constexpr (L > 1) run_groups<L / 2>(kernel, joined, first);
  }
};

}  // namespace ovira
