#pragma once
// The sliding-window extreme: the largest (MAX) or smallest (MIN) value of
// the last p inputs, kept as the extreme and its age (`trail`, the number of
// inputs that arrived after the one holding it). A step costs one comparison;
// only when the extreme is about to leave the window is the window re-scanned.
// A long run of windows (the whole-input function, long batch segments) is
// computed by a block method instead, at a constant cost per window whatever
// the period, and the state after it is the re-scan of the last window.
//
// Everything here is written once over a comparison policy (MaxCmp / MinCmp):
// the scalar state and its JSON form, the warm-up, the per-input step, the
// re-scans, the lane form of the state for the batch kernels, the public state
// of the MAX and MIN indicators and their entry points. FISHER, the Chandelier
// exit, WILLR, Donchian, AROON, VHF, STOCH, STOCHRSI and Ichimoku embed the
// state (`WindowExtreme`) and the lane form (`LaneExtreme`) and drive them
// with `step` / `update`.
//
// NaN. A NaN in the window makes the extreme NaN until that NaN has left the
// window; afterwards the extreme is the true extreme of the window again. In
// terms of the state: a NaN counts as more extreme than every number, and
// among equally extreme values the newest one holds the extreme. The state is
// therefore a function of the last p inputs alone (the value bits of the
// newest most-extreme input and its distance from the newest input), which is
// what makes every form (whole input, continuation split anywhere, every lane
// of both batch forms) give the same bits by construction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/count.hpp"
#include "common/error.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "common/vec.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::extremes {

// ---------------------------------------------------------------------------
// Comparison policies. `at_least(v, best)`: v is at least as extreme as best
// (an ordered comparison: false when either side is NaN).

struct MaxCmp {
  static constexpr const char* key = "max";
  static bool at_least(double v, double best) noexcept { return v >= best; }
  template <std::size_t L>
  static Mask<L> at_least(const Lanes<L>& v, const Lanes<L>& best) noexcept { return v >= best; }
  // The more extreme of two numbers (no NaN), the newer one on a tie: one
  // max instruction per pair of lanes.
  template <class V>
  static V pick(const V& older, const V& newer) noexcept { return vmax(older, newer); }
};

struct MinCmp {
  static constexpr const char* key = "min";
  static bool at_least(double v, double best) noexcept { return v <= best; }
  template <std::size_t L>
  static Mask<L> at_least(const Lanes<L>& v, const Lanes<L>& best) noexcept { return v <= best; }
  template <class V>
  static V pick(const V& older, const V& newer) noexcept { return vmin(older, newer); }
};

// Ordered policies (AROON): the comparison alone decides, so a NaN never
// takes the extreme over; it holds it only as the oldest value of a re-scanned
// window (or the first of a warm-up), where nothing compares at least as
// extreme. Their state is not a function of the window alone, so the block
// methods (sliding_run, slide) are not for them.
struct OrderedMaxCmp : MaxCmp {
  static constexpr bool kNanOutranks = false;
};
struct OrderedMinCmp : MinCmp {
  static constexpr bool kNanOutranks = false;
};

// Whether NaN outranks every number under the policy (the default).
template <class Cmp>
constexpr bool nan_outranks() {
  if constexpr (requires { Cmp::kNanOutranks; })
    return Cmp::kNanOutranks;
  else
    return true;
}

// Whether a newer value v takes the extreme over from an older best: it is at
// least as extreme, or it is NaN (a NaN outranks every number, and the newest
// of several NaN holds the extreme) unless the policy is ordered.
template <class Cmp>
inline bool takes(double v, double best) noexcept {
  if constexpr (nan_outranks<Cmp>())
    return Cmp::at_least(v, best) || v != v;
  else
    return Cmp::at_least(v, best);
}
template <class Cmp, std::size_t L>
inline Mask<L> takes(const Lanes<L>& v, const Lanes<L>& best) noexcept {
  if constexpr (nan_outranks<Cmp>())
    return Cmp::at_least(v, best) | unordered(v, v);
  else
    return Cmp::at_least(v, best);
}

// ---------------------------------------------------------------------------
// Re-scans.

// The extreme of a run of values and the position (0 = oldest) of the newest
// value holding it.
struct Extreme {
  double value;
  std::uint64_t pos;
};

// Continues `acc` over m further values w[0 .. m), which sit at positions
// base .. base + m - 1. Four values are compared at once against the running
// extreme; a block is looked into only when one of its values can take over,
// which after the first few blocks of a random window is rare. Split windows
// (a ring that wraps, stored values and a new one) are scanned piece by piece
// with the same result as one contiguous scan.
template <class Cmp>
inline void scan_into(Extreme& acc, const double* w, std::size_t m, std::uint64_t base) noexcept {
  double best = acc.value;
  std::uint64_t pos = acc.pos;
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes<4> block = Lanes<4>::load(w + i);
    if (takes<Cmp>(block, Lanes<4>::splat(best)).any()) {
      for (std::size_t k = i; k < i + 4; ++k)
        if (takes<Cmp>(w[k], best)) {
          best = w[k];
          pos = base + k;
        }
    }
  }
  for (; i < m; ++i)
    if (takes<Cmp>(w[i], best)) {
      best = w[i];
      pos = base + i;
    }
  acc = Extreme{best, pos};
}

// The extreme of w[0 .. m), m >= 1 (not checked: the callers' windows are
// never empty), and the position of its newest holder.
template <class Cmp>
inline Extreme rescan(const double* w, std::size_t m) noexcept {
  Extreme e{w[0], 0};
  scan_into<Cmp>(e, w + 1, m - 1, 1);
  return e;
}

template <class Cmp>
inline Extreme rescan(std::span<const double> w) {
  OVIRA_CHECK(!w.empty());
  return rescan<Cmp>(w.data(), w.size());
}

// The re-scan of a window given as n stored values w[0 .. n) (oldest first)
// and the new value x, which stands at position n. The same result as one
// scan over the n + 1 values; with n = 0 it is (x, 0).
template <class Cmp>
inline Extreme rescan_stored(const double* w, std::uint64_t n, double x) noexcept {
  if (n == 0) return Extreme{x, 0};
  Extreme e = rescan<Cmp>(w, static_cast<std::size_t>(n));
  if (takes<Cmp>(x, e.value)) e = Extreme{x, n};
  return e;
}

// ---------------------------------------------------------------------------
// How a warm-up counts the age of its first value. By default from 0, so the
// state after m values is a function of those values alone. FISHER counts it
// from m, the window's length: an extreme that the first value still holds at
// the end of a warm-up of m values has trail 2m - 1 instead of its age m - 1,
// while one that a later value took over has its plain age (at most m - 2).
// Both trails make the next step re-scan, when the first value leaves the
// window, so every output is the same either way.
enum class FirstAge { FromZero, FromLength };

// The trail that a warm-up of m values leaves for an extreme of age `age`.
inline std::uint64_t warm_up_trail(std::uint64_t age, std::uint64_t m, FirstAge first) noexcept {
  return first == FirstAge::FromLength && age == m - 1 ? sat_add(age, m) : age;
}

// ---------------------------------------------------------------------------
// The scalar state.

template <class Cmp>
struct WindowExtreme {
  double extreme = 0.0;      // JSON key "max" / "min"
  std::uint64_t trail = 0;   // inputs that arrived after the holder of `extreme`
  json::Unit state{};

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field(Cmp::key, &WindowExtreme::extreme),
                           json::field("trail", &WindowExtreme::trail),
                           json::field("state", &WindowExtreme::state));
  }

  // The state of the first c values, c = count clamped to [1, values.size()]
  // (a count of 0 still takes values[0]), the first value's age counted as
  // `first` says. An empty series is an internal failure.
  static WindowExtreme warm_up(std::span<const double> values, std::uint64_t count,
                               FirstAge first = FirstAge::FromZero) {
    OVIRA_CHECK(!values.empty());
    const std::size_t c = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(count, 1, static_cast<std::uint64_t>(values.size())));
    const Extreme e = extremes::rescan<Cmp>(values.data(), c);
    return WindowExtreme{e.value, warm_up_trail(c - 1 - e.pos, c, first), {}};
  }

  // One input x, where n = p - 1 and `window()` re-scans the window of the n
  // older inputs and x, returning an Extreme over those n + 1 values (position
  // n = x). The re-scan runs only when the extreme is about to leave, that is
  // when `trail` + 1 reaches p (embedders whose trail may start beyond n after
  // their warm-up re-scan then as well).
  template <class Rescan>
  void step(double x, std::uint64_t n, Rescan&& window) {
    if (trail >= n) {
      const Extreme e = window();
      extreme = e.value;
      trail = n - e.pos;
    } else if (takes<Cmp>(x, extreme)) {
      extreme = x;
      trail = 0;
    } else {
      ++trail;
    }
  }

  // One input for a caller that keeps its own contiguous window: window[p - 1]
  // is the new input, window[0 .. p) the window that ends with it.
  void update(std::span<const double> window, std::uint64_t p) {
    OVIRA_CHECK(p >= 1 && window.size() >= p);
    const double* w = window.data();
    const std::uint64_t n = p - 1;
    step(w[n], n, [&] { return extremes::rescan<Cmp>(w, static_cast<std::size_t>(n + 1)); });
  }

  // The window re-scan itself (value and position, 0 = oldest), for embedders.
  static Extreme rescan(std::span<const double> window) { return extremes::rescan<Cmp>(window); }
};

// Whether any of v[0 .. m) is NaN.
inline bool has_nan(const double* v, std::size_t m) noexcept {
  std::size_t i = 0;
  Mask<4> acc = unordered(Lanes<4>::splat(0.0), Lanes<4>::splat(0.0));  // all clear
  for (; i + 4 <= m; i += 4) {
    const Lanes<4> b = Lanes<4>::load(v + i);
    acc = acc | unordered(b, b);
  }
  bool any = acc.any();
  for (; i < m; ++i) any = any || v[i] != v[i];
  return any;
}

// The whole-run methods below compute out[s] = the extreme of v[s .. s + n]
// for s in [0, steps) with `pick(older, newer)`: the extreme of two values,
// the newer one on a tie. Whatever order the windows are combined in, the
// result is the newest most-extreme value of each window, bit for bit (the
// newest of equal extremes of two overlapping or adjacent parts is the newest
// of the union).

// Where the block method reads and writes: one run (V = double), or two runs
// of equal length side by side in the two lanes of a vector (V = Lanes<2>),
// lane k reading v + k * half and writing out + k * half. With kCheck the
// method also reads every value once ahead of its use (`touch`), noting
// whether any is NaN (`seen`): the check needs no pass of its own, and the
// values are in the cache when the method reads them in earnest.
template <class V, bool kCheck = false>
struct BlockIo {
  using Seen = decltype(unordered(V{}, V{}));
  const double* v;
  double* out;
  std::size_t half = 0;
  mutable Seen seen = unordered(splat<V>(0.0), splat<V>(0.0));  // all clear

  V load(std::size_t i) const {
    if constexpr (std::is_same_v<V, double>) {
      return v[i];
    } else {
      return V::from_fn([&](std::size_t l) { return v[i + l * half]; });
    }
  }
  void touch(std::size_t i) const {
    if constexpr (kCheck) {
      const V x = load(i);
      if constexpr (std::is_same_v<V, double>)
        seen = seen || x != x;
      else
        seen = seen | unordered(x, x);
    }
  }
  void touch(std::size_t from, std::size_t to) const {
    if constexpr (kCheck)
      for (std::size_t i = from; i < to; ++i) touch(i);
  }
  void put(std::size_t i, const V& x) const {
    if constexpr (std::is_same_v<V, double>) {
      out[i] = x;
    } else {
      alignas(16) double t[2];
      x.store(t);
      out[i] = t[0];
      out[i + half] = t[1];
    }
  }
};

// The suffixes of the first block of the block method: h[j] = the extreme of
// values j .. n.
template <class Io, class V, class Pick>
inline void first_suffixes(const Io& io, std::size_t n, V* h, Pick pick) {
  V a = io.load(n);
  h[n] = a;
  for (std::size_t j = n; j-- > 0;) h[j] = a = pick(io.load(j), a);
}

// The windows of the last block (from b on, 1 .. p of them) of the block
// method, whose suffixes are in h.
template <class Io, class V, class Pick>
inline void last_block(const Io& io, std::size_t b, std::size_t p, std::size_t steps, const V* h, Pick pick) {
  io.put(b, h[0]);
  const std::size_t e = steps - b;
  if (e > 1) {
    const std::size_t nb = b + p;
    V g = io.load(nb);
    for (std::size_t j = 1; j < e; ++j) {
      io.put(b + j, pick(h[j], g));
      if (j + 1 < e) g = pick(g, io.load(nb + j));
    }
  }
}

// A constant number of operations per window whatever its length (van Herk /
// Gil-Werman): the values are cut into blocks of p = n + 1, and every window
// is the suffix of one block followed by a prefix of the next. The suffixes of
// the next block are built in the same pass as the outputs of the current one,
// so the two dependency chains overlap; the block after that is touched in
// the same pass. h1 and h2 have room for p values.
template <class Io, class V, class Pick>
void sliding_blocks(const Io& io, std::size_t n, std::size_t steps, V* h1, V* h2, Pick pick) {
  const std::size_t p = n + 1, len = steps + n;
  io.touch(0, std::min(len, 2 * p));
  first_suffixes(io, n, h1, pick);
  std::size_t b = 0;
  for (; b + p < steps; b += p) {  // the next block is needed too
    io.put(b, h1[0]);
    const std::size_t nb = b + p, ahead = b + 2 * p;
    const bool whole = ahead + p <= len;
    V g = io.load(nb);
    V a = io.load(nb + n);
    h2[n] = a;
    for (std::size_t j = 1; j < p; ++j) {
      if (whole) io.touch(ahead + j - 1);
      io.put(b + j, pick(h1[j], g));
      g = pick(g, io.load(nb + j));
      h2[n - j] = a = pick(io.load(nb + n - j), a);
    }
    if (whole)
      io.touch(ahead + n);
    else
      io.touch(std::min(ahead, len), len);
    std::swap(h1, h2);
  }
  last_block(io, b, p, steps, h1, pick);
}

// Short windows (n <= 3), four windows at a time: each output folds its p
// values oldest first. Returns whether any value was NaN (the result is then
// to be discarded).
template <class Cmp>
bool sliding_short(const double* v, std::size_t n, std::size_t steps, double* out) {
  std::size_t s = 0;
  Mask<4> seen = unordered(Lanes<4>::splat(0.0), Lanes<4>::splat(0.0));
  for (; s + 4 <= steps; s += 4) {
    Lanes<4> acc = Lanes<4>::load(v + s);
    seen = seen | unordered(acc, acc);
    for (std::size_t k = 1; k <= n; ++k) acc = Cmp::pick(acc, Lanes<4>::load(v + s + k));
    acc.store(out + s);
  }
  for (; s < steps; ++s) {
    double acc = v[s];
    for (std::size_t k = 1; k <= n; ++k) acc = Cmp::pick(acc, v[s + k]);
    out[s] = acc;
  }
  return seen.any() || has_nan(v + (steps & ~std::size_t{3}), steps % 4 + n);
}

// out[s] = the extreme of v[s .. s + n] for s in [0, steps), n >= 1, in
// segments. A segment is first computed with the plain max/min instructions
// (long windows: two halves side by side in vector lanes), noting on the way
// whether it holds a NaN; only then is it computed again with the comparison
// that lets NaN outrank every number.
template <class Cmp>
void sliding_run(const double* v, std::size_t n, std::size_t steps, double* out) {
  static_assert(nan_outranks<Cmp>(), "the block method relies on NaN outranking every number");
  const std::size_t p = n + 1;
  const std::size_t seg = std::max<std::size_t>(8192, 16 * p);
  std::unique_ptr<Lanes<2>[]> h2(new Lanes<2>[2 * p]);
  std::unique_ptr<double[]> h1(new double[2 * p]);
  const auto fast = [](const auto& older, const auto& newer) { return Cmp::pick(older, newer); };
  const auto with_nan = [](double older, double newer) { return takes<Cmp>(newer, older) ? newer : older; };
  for (std::size_t s0 = 0; s0 < steps; s0 += seg) {
    const std::size_t m = std::min(seg, steps - s0);
    const double* vs = v + s0;
    double* os = out + s0;
    bool nan = false;
    if (n <= 3) {
      nan = sliding_short<Cmp>(vs, n, m, os);
    } else if (m == seg) {
      const BlockIo<Lanes<2>, true> io{vs, os, m / 2};
      sliding_blocks(io, n, m / 2, h2.get(), h2.get() + p, fast);
      nan = io.seen.any();
    } else {
      const BlockIo<double, true> io{vs, os};
      sliding_blocks(io, n, m, h1.get(), h1.get() + p, fast);
      nan = io.seen;
    }
    if (nan) sliding_blocks(BlockIo<double>{vs, os}, n, m, h1.get(), h1.get() + p, with_nan);
  }
}

// Advances `s` over values[n ..) and writes the extreme of each window
// values[i - n .. i] to out[i - n]. Does nothing when there are n values or
// fewer. The windows are read in place.
//
// Two ways, the same bits: a run of many windows goes through sliding_run
// (the state is a function of the window, so the state after the run is the
// re-scan of the last window); a short run steps the state, which costs one
// comparison per input but a re-scan whenever the extreme leaves.
template <class Cmp>
void slide(std::span<const double> values, std::uint64_t n, double* out, WindowExtreme<Cmp>& s) {
  const std::size_t len = values.size();
  if (static_cast<std::uint64_t>(len) <= n) return;
  const double* v = values.data();
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t steps = len - nn;
  if (nn == 0) {  // period 1: every window is its input
    std::copy(v, v + len, out);
    s.extreme = v[len - 1];
    s.trail = 0;
    return;
  }
  if (steps / 4 > nn) {
    sliding_run<Cmp>(v, nn, steps, out);
    const Extreme e = rescan<Cmp>(v + (steps - 1), nn + 1);
    s.extreme = e.value;
    s.trail = n - e.pos;
    return;
  }
  double ext = s.extreme;
  std::uint64_t trail = s.trail;
  for (std::size_t i = nn; i < len; ++i) {
    const double x = v[i];
    if (trail >= n) {
      const Extreme e = rescan<Cmp>(v + (i - nn), nn + 1);
      ext = e.value;
      trail = n - e.pos;
    } else {
      // Written as selects so that the unpredictable take-over does not cost
      // a branch.
      const bool t = takes<Cmp>(x, ext);
      ext = t ? x : ext;
      trail = t ? 0 : trail + 1;
    }
    out[i - nn] = ext;
  }
  s.extreme = ext;
  s.trail = trail;
}

// Where the block method reads and writes for L series side by side, one in
// each lane: lane l reads v[l] and writes out[l] (no NaN check: the callers
// test each series first).
template <std::size_t L>
struct LaneBlockIo {
  std::array<const double*, L> v;
  std::array<double*, L> out;

  Lanes<L> load(std::size_t i) const { return Lanes<L>::gather(v.data(), i); }
  void touch(std::size_t) const {}
  void touch(std::size_t, std::size_t) const {}
  void put(std::size_t i, const Lanes<L>& x) const { x.scatter(out.data(), i); }
};

// The block method over L series, four at a time (two vectors: eight
// lanes' views and outputs would not stay in registers). h has room for 2 p
// lane values. It and slide_lanes are kept out of line: they hold no fused
// multiply-add, so the baseline and FMA kernel copies share one instance
// (the FMA copies inline everything else they call).
inline constexpr std::size_t kBlockLanes = 4;

// sliding_blocks for LaneBlockIo (the same windows combined in the same
// order), two windows per step in the long loop: each lane's two values in
// one load and its two outputs in one store (gather2 / scatter2), instead of
// a gather and a scatter per window.
template <std::size_t L, class Pick>
void sliding_blocks_lanes(const LaneBlockIo<L>& io, std::size_t n, std::size_t steps, Lanes<L>* h1, Lanes<L>* h2,
                          Pick pick) {
  using V = Lanes<L>;
  const std::size_t p = n + 1;
  first_suffixes(io, n, h1, pick);
  std::size_t b = 0;
  for (; b + p < steps; b += p) {  // the next block is needed too
    io.put(b, h1[0]);
    const std::size_t nb = b + p;
    V g = io.load(nb);
    V a = io.load(nb + n);
    h2[n] = a;
    std::size_t j = 1;
    for (; j + 1 <= n; j += 2) {
      V x0, x1, y0, y1;
      V::gather2(io.v.data(), nb + j, x0, x1);          // values nb + j, nb + j + 1
      V::gather2(io.v.data(), nb + n - j - 1, y0, y1);  // values nb + n - j - 1, nb + n - j
      const V o0 = pick(h1[j], g);
      g = pick(g, x0);
      const V o1 = pick(h1[j + 1], g);
      g = pick(g, x1);
      V::scatter2(io.out.data(), b + j, o0, o1);
      h2[n - j] = a = pick(y1, a);
      h2[n - j - 1] = a = pick(y0, a);
    }
    if (j < p) {  // n odd: the last window of the block
      io.put(b + j, pick(h1[j], g));
      h2[n - j] = a = pick(io.load(nb + n - j), a);
    }
    std::swap(h1, h2);
  }
  last_block(io, b, p, steps, h1, pick);
}

template <std::size_t L>
inline constexpr std::size_t kBlockWidth = L < kBlockLanes ? L : kBlockLanes;

template <class Cmp, std::size_t L>
OVIRA_NOINLINE void run_lane_blocks(const LaneBlockIo<L>& io, std::size_t n, std::size_t m,
                                    Lanes<kBlockWidth<L>>* h, std::size_t p) {
  constexpr std::size_t K = kBlockWidth<L>;
  const auto fast = [](const Lanes<K>& older, const Lanes<K>& newer) { return Cmp::pick(older, newer); };
  for (std::size_t f = 0; f < L; f += K) {
    LaneBlockIo<K> part;
    for (std::size_t k = 0; k < K; ++k) {
      part.v[k] = io.v[f + k];
      part.out[k] = io.out[f + k];
    }
    sliding_blocks_lanes<K>(part, n, m, h, h + p, fast);
  }
}

// Whether slide_lanes pays over `slide` lane by lane: many windows against
// the window length, and few enough that `slide` would run them as one
// series (from 8192 windows on, sliding_run already puts two halves of a
// series side by side in the two lanes of a vector).
inline bool lanes_slide(std::size_t n, std::size_t steps) noexcept {
  return n >= 1 && steps / 4 > n && steps < 8192;
}

// `slide` for L series of one window length n + 1 and one number of windows
// (lanes_slide(n, steps)): lane l advances s[l] over v[l][n ..) and writes its
// extremes to out[l]. The block method runs on all L series at once, one in
// each lane: the single series' method waits on its two chains of
// max/min instructions, L series fill those waits. The lane of a series the
// pass finds a NaN in is computed again on its own (sliding_run). Every
// window's extreme is a function of the window, so each series gets the bits
// that `slide` gives it alone.
template <class Cmp, std::size_t L>
OVIRA_NOINLINE void slide_lanes(const std::array<const double*, L>& v, std::size_t n, std::size_t steps,
                                const std::array<double*, L>& out, const std::array<WindowExtreme<Cmp>*, L>& s) {
  static_assert(nan_outranks<Cmp>(), "the block method relies on NaN outranking every number");
  OVIRA_CHECK(n >= 1 && steps / 4 > n);
  const std::size_t p = n + 1;
  if (n <= 3) {
    for (std::size_t l = 0; l < L; ++l) sliding_run<Cmp>(v[l], n, steps, out[l]);
  } else {
    std::unique_ptr<Lanes<kBlockWidth<L>>[]> h(new Lanes<kBlockWidth<L>>[2 * p]);
    std::array<bool, L> nan{};
    for (std::size_t l = 0; l < L; ++l) nan[l] = has_nan(v[l], steps + n);
    run_lane_blocks<Cmp, L>(LaneBlockIo<L>{v, out}, n, steps, h.get(), p);
    for (std::size_t l = 0; l < L; ++l)
      if (nan[l]) sliding_run<Cmp>(v[l], n, steps, out[l]);
  }
  for (std::size_t l = 0; l < L; ++l) {
    const Extreme e = rescan<Cmp>(v[l] + (steps - 1), p);
    s[l]->extreme = e.value;
    s[l]->trail = n - e.pos;
  }
}

// Whether (extreme, trail) can be the state of a window of n + 1 values whose
// newest n are `kept` (oldest first): trail <= n; the values after the holder
// do not take over; when the holder is among `kept` it holds the extreme and
// no older kept value outranks it. A helper for the JSON checks of states that
// keep their window; "" when consistent, else a short message.
template <class Cmp>
std::string check_window(const WindowExtreme<Cmp>& s, std::span<const double> kept, std::uint64_t n) {
  if (s.trail > n)
    return "`trail` " + std::to_string(s.trail) + " is beyond the window (at most " + std::to_string(n) + ")";
  if (static_cast<std::uint64_t>(kept.size()) != n) return "the kept window does not hold " + std::to_string(n) + " values";
  const double e = s.extreme;
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t after = static_cast<std::size_t>(s.trail);  // newer values than the holder
  for (std::size_t k = nn - after; k < nn; ++k)
    if (takes<Cmp>(kept[k], e)) return std::string("`") + Cmp::key + "` is not the extreme of the kept window";
  if (after < nn) {
    const std::size_t h = nn - 1 - after;
    const bool same = kept[h] == e || (kept[h] != kept[h] && e != e);
    if (!same) return std::string("`") + Cmp::key + "` is not the value `trail` points at";
    if (e == e)
      for (std::size_t k = 0; k < h; ++k)
        if (kept[k] != kept[k] || (Cmp::at_least(kept[k], e) && !(kept[k] == e)))
          return std::string("`") + Cmp::key + "` is not the extreme of the kept window";
  }
  return {};
}

// Whether `s` is the state of exactly the values of `window` (m >= 1, all of
// them kept): the re-scan's value and the age of its newest holder, or the
// trail a warm-up of those m values leaves when it counts the first value's
// age as `first` says (with FromLength both trails of a holder that is the
// window's oldest value read: the state continues alike with either). For the
// JSON checks of states that keep their whole window; "" when it is, else a
// message naming the field `key`.
template <class Cmp>
std::string check_full_window(const WindowExtreme<Cmp>& s, std::span<const double> window, const char* key,
                              FirstAge first = FirstAge::FromZero) {
  const Extreme want = rescan<Cmp>(window);
  const std::uint64_t m = window.size(), age = m - 1 - want.pos;
  const bool same = s.extreme == want.value || (s.extreme != s.extreme && want.value != want.value);
  if (!same || (s.trail != age && s.trail != warm_up_trail(age, m, first)))
    return std::string("`") + key + "` is not the " + Cmp::key + "imum of the window and the age of its newest holder";
  return {};
}

// ---------------------------------------------------------------------------
// The public state of MAX / MIN: the last n = p - 1 inputs, the window state
// after the last input, and [p, n].

template <class Cmp>
struct WindowIndicatorState {
  std::vector<double> real;
  WindowExtreme<Cmp> state;
  std::tuple<std::uint64_t, std::uint64_t> periods{1, 0};

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip,
                                          json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("real", &WindowIndicatorState::real),
                           json::field("state", &WindowIndicatorState::state),
                           json::field("periods", &WindowIndicatorState::periods));
  }

  std::uint64_t period() const noexcept { return std::get<0>(periods); }
  std::uint64_t kept() const noexcept { return std::get<1>(periods); }

  // The public state of a series after its final window state `s` ("new").
  static WindowIndicatorState make(std::span<const double> values, const WindowExtreme<Cmp>& s,
                                   std::uint64_t p, std::uint64_t n) {
    OVIRA_CHECK(n <= static_cast<std::uint64_t>(values.size()));
    WindowIndicatorState out;
    out.real.assign(values.end() - static_cast<std::ptrdiff_t>(n), values.end());
    out.state = s;
    out.periods = {p, n};
    return out;
  }

  // The invariants the continuation relies on, and the window state agreeing
  // with the kept inputs.
  std::string json_check() const {
    const std::uint64_t p = period(), n = kept();
    if (p < 1) return "`periods`[0] must be at least 1";
    if (n != p - 1) return "`periods`[1] " + std::to_string(n) + " must be `periods`[0] - 1 = " + std::to_string(p - 1);
    if (static_cast<std::uint64_t>(real.size()) != n)
      return "`real` holds " + std::to_string(real.size()) + " values, expected `periods`[1] " + std::to_string(n);
    return check_window(state, real, n);
  }

  // The shape the continuation needs (what json_check guarantees first).
  bool usable() const noexcept {
    const std::uint64_t p = period(), n = kept();
    return p >= 1 && n == p - 1 && static_cast<std::uint64_t>(real.size()) == n && state.trail <= n;
  }
};

// ---------------------------------------------------------------------------
// The lane form of the state for L lanes (L = 1: plain values). `trail` is
// held as float64 lanes, exact for every count below 2^53, so the expiry test
// and the trail update run on whole vectors with the extremes.

template <class Cmp, std::size_t L>
struct LaneExtreme {
  using V = lanes_t<L>;
  V extreme;
  V trail;

  // Lane l from refs[l] (State pointers, at most L); lanes without one hold
  // (0.0, 0).
  template <class Refs>
  static LaneExtreme load(const Refs& refs) {
    using S = WindowExtreme<Cmp>;
    const std::array<std::uint64_t, L> t = gather_values<L>(refs, &S::trail);
    alignas(16) double td[L];
    for (std::size_t l = 0; l < L; ++l) td[l] = static_cast<double>(t[l]);
    return LaneExtreme{gather_field<L>(refs, &S::extreme), load_lanes<V>(td)};
  }

  // Writes both fields of every lane that has a reference, nothing else.
  template <class Refs>
  void store(const Refs& refs) const {
    using S = WindowExtreme<Cmp>;
    scatter_field<L>(extreme, refs, &S::extreme);
    alignas(16) double td[L];
    store_lanes(td, trail);
    std::array<std::uint64_t, L> t{};
    for (std::size_t l = 0; l < L; ++l) t[l] = static_cast<std::uint64_t>(td[l]);
    scatter_values<L>(t, refs, &S::trail);
  }

  // One input per lane: x the new values, n each lane's p - 1 (as float64
  // lanes), n_int the same as integers, and `window(l)` lane l's re-scan over
  // its n_l + 1 values ending with x (position n_l = x). The same step as
  // WindowExtreme::step in every lane; the re-scans run lane by lane, only for
  // the lanes whose extreme leaves.
  template <class Rescan>
  void step(const V& x, const V& n, const std::array<std::uint64_t, L>& n_int, Rescan&& window) {
    const auto expired = trail >= n;
    const auto t = takes_lanes(x, extreme);
    extreme = select(t, x, extreme);
    trail = select(t, splat<V>(0.0), trail + splat<V>(1.0));
    if (any_lane(expired)) {
      if constexpr (L == 1) {
        const Extreme e = window(std::size_t{0});
        extreme = e.value;
        trail = static_cast<double>(n_int[0] - e.pos);
      } else {
        alignas(16) double ev[L], tv[L];
        extreme.store(ev);
        trail.store(tv);
        for (std::size_t l = 0; l < L; ++l)
          if (lane_set(expired, l)) {
            const Extreme e = window(l);
            ev[l] = e.value;
            tv[l] = static_cast<double>(n_int[l] - e.pos);
          }
        extreme = V::load(ev);
        trail = V::load(tv);
      }
    }
  }

 private:
  static auto takes_lanes(const V& x, const V& best) {
    if constexpr (L == 1) return takes<Cmp>(x, best); else return takes<Cmp, L>(x, best);
  }
};

// ---------------------------------------------------------------------------
// The descriptor that the generic drivers run (whole input, by asset, by
// option). One window state per series: the warm-up consumes the first
// n = p - 1 inputs, output j belongs to input n + j, and every lane view
// carries the n kept inputs before its new ones, so the window of new input i
// is view[i .. i + n] in place. Each lane takes its window length from its own
// lookback, so the by-asset lanes (one n) and the by-option lanes (one n per
// option set) run the same kernel.

template <class Cmp>
struct Desc {
  using State = WindowExtreme<Cmp>;
  using Public = WindowIndicatorState<Cmp>;
  struct Params {
    std::uint64_t p = 0, n = 0;
  };
  static constexpr std::size_t kInputs = 1, kOutputs = 1, kOptionalOutputs = 0;

  static Params params(Options o) {
    const std::uint64_t p = to_count(drivers::option(o, 0));
    return Params{p, p ? p - 1 : 0};
  }
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0)); }
  static std::uint64_t need(const Params& q) { return q.p; }
  static std::uint64_t cursor(const Params& q) { return q.n; }
  static std::uint64_t lookback(const Params& q) { return q.n; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.n); }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(in[0], s, q.p, q.n); }

  // A long segment runs the block method (far less work per input than
  // stepping the lanes together): lanes of one window length side by side
  // (slide_lanes), others lane by lane through `slide`; a short one steps the
  // lane form of the states, re-scanning only the lanes whose extreme leaves.
  // The results are the same bits either way.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    const std::size_t steps = io.steps;
    std::size_t longest = 0;
    for (std::size_t l = 0; l < L; ++l) longest = std::max(longest, io.lookback[l]);
    if (L == 1 || steps / 4 > longest) {
      if constexpr (L > 1) {
        bool same = longest >= 1;
        for (std::size_t l = 0; l < L; ++l) same = same && io.lookback[l] == longest;
        if (same && lanes_slide(longest, steps)) {  // one window length (by asset)
          std::array<const double*, L> v{};
          std::array<double*, L> out{};
          std::array<State*, L> st{};
          for (std::size_t l = 0; l < L; ++l) {
            v[l] = io.in[0][l];
            out[l] = io.out[0][l];
            st[l] = io.states[l];
          }
          slide_lanes<Cmp, L>(v, longest, steps, out, st);
          return;
        }
      }
      for (std::size_t l = 0; l < L; ++l)
        slide<Cmp>(std::span<const double>(io.in[0][l], io.lookback[l] + steps), io.lookback[l], io.out[0][l],
                   *io.states[l]);
      return;
    }
    if constexpr (L > 1) {
      std::array<std::uint64_t, L> n_int{};
      alignas(16) double nd[L];
      for (std::size_t l = 0; l < L; ++l) {
        n_int[l] = io.lookback[l];
        nd[l] = static_cast<double>(n_int[l]);
      }
      const V n = V::load(nd);
      const auto fresh = io.fresh(0);
      const auto out = io.output(0);
      LaneExtreme<Cmp, L> st = LaneExtreme<Cmp, L>::load(io.states);
      for (std::size_t j = 0; j < steps; ++j) {
        st.step(fresh[j], n, n_int, [&](std::size_t l) {
          return rescan<Cmp>(io.in[0][l] + j, static_cast<std::size_t>(n_int[l]) + 1);
        });
        out.put(j, st.extreme);
      }
      st.store(io.states);
    }
  }
};

// The continuation over a chunk: the kept n inputs supply the older part of
// the first n windows (drivers::continue_window with a kept window of n). An
// empty chunk is NotEnoughData, and a state whose kept window does not fit
// its periods (only possible for a state assembled by hand: the JSON reader
// refuses such texts) is InvalidIndicatorState; both leave the state as it
// was.
template <class Cmp>
Result<std::vector<OutVec>> batch(WindowIndicatorState<Cmp>& st, Inputs inputs, Flags flags) {
  OVIRA_CHECK(inputs.size() == 1);
  if (inputs[0].empty()) return IndicatorError::NotEnoughData;
  if (!st.usable()) return IndicatorError::InvalidIndicatorState;
  return drivers::continue_window<Desc<Cmp>>(st.state, st.real, st.kept(), inputs, flags);
}

}  // namespace ovira::extremes
