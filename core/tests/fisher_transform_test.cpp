// FISHER: the lane logarithm, worked examples in every form (the library
// logarithm in the whole run and the continuation, the lane logarithm in the
// batch lanes), the window extremes and their ages, the clamp, NaN inputs,
// lanes that agree whatever their group, the FMA kernel copies, option and
// length errors of every form, the JSON form with the continuation's
// invariants, and the generic cross-form check within the lane tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "common/cpu.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/fisher_transform/fisher.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kUneven = IndicatorError::InvalidInputs;
constexpr auto kOk = testing::kOk;

// The core API as the cross-form check calls it: batch lanes agree with the
// whole run within 2e-14 (the lane logarithm), and their states agree except
// for `fish`, the last fisher value, which the outputs compare; by asset the
// window comes back as the last kernel call left it, so the states are
// compared in age order.
struct FisherApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::fisher)
  OVIRA_CROSS_FORM_API_BY_OPTION_(fisher)
  static constexpr double kLaneTolerance = 2e-14;
  static std::string lane_state_key(const State& s) {
    State t = s;
    t.state.fish = 0.0;
    return testing::rings_in_age_order(t, [](State& u) { return std::tie(u.state.buffer); });
  }
};

// high and low of one series.
struct Bars {
  Vec high, low;
  std::array<Series, 2> views;
  Bars(Vec h, Vec l) : high(std::move(h)), low(std::move(l)), views{Series(high), Series(low)} {}
  Bars(const Bars& o) : Bars(o.high, o.low) {}
  Inputs in() const { return views; }
};

// A flat series: high = low = 5.
Bars flat(std::size_t n) { return Bars(Vec(n, 5.0), Vec(n, 5.0)); }

const Bars& eight_bars() {
  static const Bars b({10.0, 11.5, 12.0, 11.0, 13.0, 12.5, 14.0, 13.5}, {9.0, 10.0, 10.5, 10.0, 11.5, 11.0, 12.0, 12.5});
  return b;
}

Vec vec(const OutVec& o) { return Vec(o.begin(), o.end()); }

// ============================================================ lane logarithm

TEST(FisherLaneLn, FixedValues) {
  const struct {
    double r, ln;
  } rows[] = {
      {1.0, 0.0},
      {2.0, 0.6931471805599453},
      {0.5, -0.6931471805599453},
      {1999.0, 7.6004023345004},
      {1.0 / 1999.0, -7.6004023345004},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(same(fisher::lane_ln(r.r), r.ln)) << r.r << ": " << fisher::lane_ln(r.r);
    EXPECT_TRUE(same(fisher::lane_ln(Lanes<2>::splat(r.r)).get(1), r.ln)) << r.r;
  }
  EXPECT_TRUE(std::isnan(fisher::lane_ln(kNaN)));
  EXPECT_TRUE(std::isnan(fisher::lane_ln(-kNaN)));
  const Lanes<4> v = fisher::lane_ln(Lanes<4>::load(std::array<double, 4>{2.0, kNaN, 0.5, -kNaN}.data()));
  EXPECT_TRUE(std::isnan(v.get(1)) && std::isnan(v.get(3)));
  EXPECT_TRUE(same(v.get(0), 0.6931471805599453) && same(v.get(2), -0.6931471805599453));
}

TEST(FisherLaneLn, WithinItsToleranceOfTheLibraryLogAndTheSameInEveryLaneForm) {
  // Every argument the step can produce, (1 + v) / (1 - v) for |v| <= 0.999,
  // on a fine grid of v: within 1.3e-14 of log, and the lanes of every width
  // give the one-lane bits.
  double worst = 0.0;
  int differ = 0;
  constexpr int kSteps = 19980;
  for (int i = 0; i <= kSteps; i += 4) {
    alignas(16) double r[16];
    for (int k = 0; k < 16; ++k) {
      const double v = -0.999 + 1.998 * std::min(i + k, kSteps) / kSteps;
      r[k] = (v + 1.0) / (1.0 - v);
    }
    const Lanes<16> l16 = fisher::lane_ln(Lanes<16>::load(r));
    const Lanes<2> l2 = fisher::lane_ln(Lanes<2>::load(r + 6));
    for (int k = 0; k < 16; ++k) {
      const double one = fisher::lane_ln(r[k]);
      worst = std::max(worst, std::fabs(one - std::log(r[k])));
      differ += one != std::log(r[k]);
      ASSERT_TRUE(same(l16.get(k), one)) << r[k];
    }
    ASSERT_TRUE(same(l2.get(0), fisher::lane_ln(r[6])) && same(l2.get(1), fisher::lane_ln(r[7])));
  }
  EXPECT_LE(worst, 1.3e-14);
  EXPECT_GT(differ, 0);  // not the library function under another name
}

// ============================================================ worked examples

// Flat bars (and any bar of period 1): the range is empty, d = 0.001 and
// x = -0.5, so val1 runs -0.33, -0.5511, -0.699237, ... and is held at -0.999
// from the 12th bar on; fish tends to ln(0.0010000000000000009 / 1.999).
TEST(FisherExamples, FlatBarsWithTheLibraryAndTheLaneLogarithm) {
  for (const double period : {1.0, 4.0}) {
    SCOPED_TRACE(period);
    const Bars b = flat(80 + static_cast<std::size_t>(period) - 1);
    auto whole = fisher::indicator(b.in(), Vec{period});
    ASSERT_TRUE(whole.ok());
    const Vec f = vec(whole->outputs[0]), s = vec(whole->outputs[1]);
    ASSERT_EQ(f.size(), 80u);
    EXPECT_TRUE(same(f[0], -0.34282825441539394));  // 0.5 ln(0.67 / 1.33)
    EXPECT_TRUE(same(f[1], -0.7913738721291064));
    EXPECT_TRUE(same(f[2], -1.2614929493509068));
    EXPECT_TRUE(same(s[0], 0.0));
    EXPECT_TRUE(same_bits(Vec(s.begin() + 1, s.end()), Vec(f.begin(), f.end() - 1)));
    EXPECT_NEAR(f.back(), -7.6004023345004, 1e-12);

    // The batch lanes: the warm-up's value (bar p - 1) is the library's, the
    // later ones the lane logarithm's.
    const std::array<Inputs, 2> assets{b.in(), b.in()};
    auto ba = fisher::by_asset<2>(assets, Vec{period}, {});
    ASSERT_TRUE(ba.ok());
    const Vec lf = vec(ba->outputs[1][0]);
    EXPECT_TRUE(same(lf[0], -0.34282825441539394));
    EXPECT_TRUE(same(lf[2], -1.2614929493509013));
    for (std::size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(lf[i], f[i], 2e-14) << i;
  }
  // val1 at the first bars and where the clamp takes over.
  auto r = fisher::indicator(flat(11).in(), Vec{1.0});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->state.state.val1 > -0.99);
  auto r2 = fisher::indicator(flat(12).in(), Vec{1.0});
  EXPECT_EQ(r2->state.state.val1, -0.999);
  auto r3 = fisher::indicator(flat(3).in(), Vec{1.0});
  EXPECT_NEAR(r3->state.state.val1, -0.699237, 1e-15);
}

struct Example {
  const char* name;
  double period;
  Vec fisher;  // whole run, bit for bit; the signal is the previous value
};

TEST(FisherExamples, EightBars) {
  const Example rows[] = {
      {"p1", 1.0,
       {-0.34282825441539394, -0.7913738721291064, -1.2614929493509068, -1.7251749834508021, -2.175408580679788,
        -2.612568601427158, -3.039143272642568, -3.4577993276740537}},
      {"p3", 3.0,
       {0.34282825441539394, 0.062080548537448946, 0.2939734732477661, 0.471567923540478, 0.8401386998634558,
        1.271650324011539}},
      {"p3.9 as p3", 3.9,
       {0.34282825441539394, 0.062080548537448946, 0.2939734732477661, 0.471567923540478, 0.8401386998634558,
        1.271650324011539}},
      {"p5", 5.0, {0.34282825441539394, 0.5512081462438521, 0.9274244295968372, 1.3586806556459818}},
      {"p8, len = p: one value", 8.0, {0.34282825441539394}},
  };
  const Bars& b = eight_bars();
  for (const Example& e : rows) {
    SCOPED_TRACE(e.name);
    auto whole = fisher::indicator(b.in(), Vec{e.period});
    ASSERT_TRUE(whole.ok());
    Vec signal{0.0};
    signal.insert(signal.end(), e.fisher.begin(), e.fisher.end() - 1);
    EXPECT_TRUE(same_bits(vec(whole->outputs[0]), e.fisher));
    EXPECT_TRUE(same_bits(vec(whole->outputs[1]), signal));
    EXPECT_EQ(whole->state.period, static_cast<std::uint64_t>(e.period));
    // The continuation from the first value on gives the same bits.
    const std::size_t p = static_cast<std::size_t>(e.period);
    const Bars head(Vec(b.high.begin(), b.high.begin() + p), Vec(b.low.begin(), b.low.begin() + p));
    const Bars tail(Vec(b.high.begin() + p, b.high.end()), Vec(b.low.begin() + p, b.low.end()));
    auto h = fisher::indicator(head.in(), Vec{e.period});
    ASSERT_TRUE(h.ok());
    if (!tail.high.empty()) {
      auto c = fisher::batch(h->state, tail.in());
      ASSERT_TRUE(c.ok());
      EXPECT_TRUE(same_bits(vec(c.value()[0]), Vec(e.fisher.begin() + 1, e.fisher.end())));
    }
    EXPECT_EQ(json::write(h->state), json::write(whole->state));
    // By option next to period 2: within the lane tolerance, the first value
    // exactly.
    const Vec opt{e.period}, other{2.0};
    const std::array<Options, 2> sets{Options(other), Options(opt)};
    auto bo = fisher::by_option<2>(b.in(), sets, {});
    ASSERT_TRUE(bo.ok());
    const Vec lf = vec(bo->outputs[1][0]);
    ASSERT_EQ(lf.size(), e.fisher.size());
    EXPECT_TRUE(same(lf[0], e.fisher[0]));
    for (std::size_t i = 0; i < lf.size(); ++i) EXPECT_NEAR(lf[i], e.fisher[i], 2e-14);
  }
}

// The window state after the warm-up and after later bars: the newest most
// extreme midpoint and its age (a tie goes to the newer bar). The warm-up
// counts bar 0's age from p, so an extreme that bar 0 still holds at its end
// has trail 2p - 1; the next bar re-scans it.
TEST(FisherExamples, WindowExtremesAndTheirAges) {
  const struct {
    const char* name;
    Vec mid;  // high = low = mid
    double period;
    double min;
    std::uint64_t min_trail;
    double max;
    std::uint64_t max_trail;
  } rows[] = {
      {"extremes at both ends", {1, 2, 3, 4}, 4, 1, 7, 4, 0},
      {"bar 0 holds the max", {4, 2, 3, 1}, 4, 1, 0, 4, 7},
      {"one bar later: re-scanned", {4, 2, 3, 1, 3}, 4, 1, 1, 3, 0},
      {"ties: the newer", {2, 5, 2, 5, 3}, 5, 2, 2, 5, 1},
      {"ties with bar 0", {2, 5, 2}, 3, 2, 0, 5, 1},
      {"the oldest has left", {1, 9, 4, 6, 5}, 3, 4, 2, 6, 1},
      {"period 1", {3, 1, 2}, 1, 2, 0, 2, 0},
      {"period 1, one bar", {3}, 1, 3, 1, 3, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Bars b(r.mid, r.mid);
    auto w = fisher::indicator(b.in(), Vec{r.period});
    ASSERT_TRUE(w.ok());
    const fisher::State& s = w->state.state;
    EXPECT_EQ(s.min_state.extreme, r.min);
    EXPECT_EQ(s.min_state.trail, r.min_trail);
    EXPECT_EQ(s.max_state.extreme, r.max);
    EXPECT_EQ(s.max_state.trail, r.max_trail);
    // The same in a lane of a batch.
    const std::array<Inputs, 4> assets{b.in(), eight_bars().in(), b.in(), eight_bars().in()};
    auto ba = fisher::by_asset<4>(assets, Vec{r.period}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_EQ(json::write(ba->states[2].state.min_state), json::write(s.min_state));
    EXPECT_EQ(json::write(ba->states[2].state.max_state), json::write(s.max_state));
  }
}

TEST(FisherExamples, TheClamp) {
  // A bar at the top of a wide range after a flat run: x = 0.5, val1 =
  // 0.33, then 0.5511, 0.699237, ... Rising bars keep x at 0.5; val1 never
  // stays above 0.99 (it becomes 0.999) and never goes below -0.999.
  Vec mid(100);
  for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = 100.0 + static_cast<double>(i);
  const Bars b(mid, mid);
  for (std::size_t n = 3; n <= mid.size(); ++n) {
    auto r = fisher::indicator(Bars(Vec(mid.begin(), mid.begin() + n), Vec(mid.begin(), mid.begin() + n)).in(),
                               Vec{3.0});
    ASSERT_TRUE(r.ok());
    const double v = r->state.state.val1;
    EXPECT_TRUE(v <= 0.99 || v == 0.999) << n << ": " << v;
  }
  auto r = fisher::indicator(b.in(), Vec{3.0});
  EXPECT_EQ(r->state.state.val1, 0.999);
  EXPECT_NEAR(r->outputs[0].view().back(), std::log(1.999 / 0.0010000000000000009), 1e-12);
}

// ============================================================ NaN inputs

TEST(FisherNan, ANanBarMakesEveryLaterValueNan) {
  // A NaN midpoint holds both extremes while it is in the window, and val1
  // carries it on: fisher is NaN from that bar on, the signal from the next.
  // Inside the warm-up too (bar 1 of 5), where output 0 is already NaN.
  const Bars& b = eight_bars();
  for (const std::size_t at : {1u, 4u, 6u}) {
    SCOPED_TRACE(at);
    Bars x = b;
    x.high[at] = kNaN;
    x.views = {Series(x.high), Series(x.low)};
    auto w = fisher::indicator(x.in(), Vec{5.0});
    ASSERT_TRUE(w.ok());
    const Vec f = vec(w->outputs[0]), s = vec(w->outputs[1]);
    const std::size_t first = at < 4 ? 0 : at - 4;  // output index of the NaN bar
    for (std::size_t k = 0; k < f.size(); ++k) {
      EXPECT_EQ(std::isnan(f[k]), k >= first) << k;
      EXPECT_EQ(std::isnan(s[k]), k >= first + 1) << k;
    }
    // The other lanes of a batch are not touched.
    const std::array<Inputs, 2> assets{x.in(), b.in()};
    auto ba = fisher::by_asset<2>(assets, Vec{5.0}, {});
    ASSERT_TRUE(ba.ok());
    for (std::size_t k = 0; k < f.size(); ++k) EXPECT_EQ(std::isnan(ba->outputs[0][0].view()[k]), std::isnan(f[k]));
    auto clean = fisher::indicator(b.in(), Vec{5.0});
    EXPECT_TRUE(testing::close_outputs(ba->outputs[1], clean->outputs, 2e-14));
  }
}

// ============================================================ lanes

TEST(FisherLanes, TheSameBitsWhateverTheGroup) {
  // One asset alone in a one-lane group (N = 2 with a longer partner: it runs
  // alone until the partner joins) and inside groups of 2, 4, 8 and 16 of
  // assets at other window positions: the same outputs and states (their
  // windows in age order: the last kernel call, whose length the partners
  // set, decides where a window stands).
  const Vec h = testing::random_walk(300, 5), l = testing::random_walk(300, 6);
  const Bars a(h, l);
  std::vector<Bars> others;
  for (std::uint32_t k = 1; k <= 15; ++k)
    others.emplace_back(testing::random_walk(300 - 7 * k, 20 + k), testing::random_walk(300 - 7 * k, 40 + k));
  auto run = [&](auto n_tag) -> BatchRun<fisher::IndicatorState> {
    constexpr std::size_t N = decltype(n_tag)::value;
    std::array<Inputs, N> assets;
    assets[0] = a.in();
    for (std::size_t k = 1; k < N; ++k) assets[k] = others[k - 1].in();
    auto r = fisher::by_asset<N>(assets, Vec{9.0}, {});
    EXPECT_TRUE(r.ok());
    return std::move(r.value());
  };
  const auto r2 = run(std::integral_constant<std::size_t, 2>{});
  const auto same_as_r2 = [&](const BatchRun<fisher::IndicatorState>& r) {
    EXPECT_TRUE(testing::same_outputs(r.outputs[0], r2.outputs[0]));
    const auto window = [](fisher::IndicatorState& t) { return std::tie(t.state.buffer); };
    EXPECT_EQ(testing::rings_in_age_order(r.states[0], window), testing::rings_in_age_order(r2.states[0], window));
  };
  same_as_r2(run(std::integral_constant<std::size_t, 4>{}));
  same_as_r2(run(std::integral_constant<std::size_t, 8>{}));
  same_as_r2(run(std::integral_constant<std::size_t, 16>{}));
  // The one-lane kernel of the whole run keeps the library logarithm.
  auto whole = fisher::indicator(a.in(), Vec{9.0});
  EXPECT_FALSE(testing::same_outputs(whole->outputs, r2.outputs[0]));
  EXPECT_TRUE(testing::close_outputs(whole->outputs, r2.outputs[0], 2e-14));
}

TEST(FisherLanes, BlocksAndStepsAgree) {
  // Long segments run in blocks of 2048 bars (window extremes by the block
  // method), short ones bar by bar: the same bits and the same state, across
  // block boundaries, for windows shorter and longer than a block.
  const Bars b(testing::random_walk(5000, 12), testing::random_walk(5000, 13));
  for (const double p : {1.0, 2.0, 10.0, 1000.0, 2500.0}) {
    SCOPED_TRACE(p);
    auto whole = fisher::indicator(b.in(), Vec{p});
    ASSERT_TRUE(whole.ok());
    const std::size_t k = static_cast<std::size_t>(p);
    auto state = fisher::indicator(Bars(Vec(b.high.begin(), b.high.begin() + k), Vec(b.low.begin(), b.low.begin() + k)).in(),
                                   Vec{p});
    ASSERT_TRUE(state.ok());
    Vec f = vec(state->outputs[0]);
    for (std::size_t at = k; at < 5000;) {
      const std::size_t e = std::min<std::size_t>(5000, at + 3);
      const Bars chunk(Vec(b.high.begin() + at, b.high.begin() + e), Vec(b.low.begin() + at, b.low.begin() + e));
      auto c = fisher::batch(state->state, chunk.in());
      ASSERT_TRUE(c.ok());
      for (const double v : c.value()[0]) f.push_back(v);
      at = e;
    }
    EXPECT_TRUE(same_bits(f, vec(whole->outputs[0])));
    EXPECT_EQ(json::write(state->state), json::write(whole->state));
    // The lanes over the same bars: the step's lane logarithm in both ways.
    const Bars other(testing::random_walk(4990, 14), testing::random_walk(4990, 15));
    const std::array<Inputs, 2> assets{b.in(), other.in()};
    auto ba = fisher::by_asset<2>(assets, Vec{p}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_TRUE(testing::close_outputs(ba->outputs[0], whole->outputs, 2e-14));
    EXPECT_EQ(FisherApi::lane_state_key(ba->states[0]), FisherApi::lane_state_key(whole->state));
  }
}

TEST(FisherLanes, KernelCopiesAgree) {
  // The FMA-targeted kernels give the baseline kernels' bits.
  const Bars b(testing::random_walk(201, 8), testing::random_walk(201, 9));
  const std::array<Inputs, 4> assets{b.in(), b.in(), eight_bars().in(), b.in()};
  std::array<std::vector<OutVec>, 2> whole, batch;
  for (const bool fma : {false, true}) {
    set_fma_kernels(fma);
    auto w = fisher::indicator(b.in(), Vec{6.0});
    auto a = fisher::by_asset<4>(assets, Vec{6.0}, {});
    ASSERT_TRUE(w.ok() && a.ok());
    whole[fma] = std::move(w->outputs);
    batch[fma] = std::move(a->outputs[3]);
  }
  set_fma_kernels(true);
  EXPECT_TRUE(testing::same_outputs(whole[0], whole[1]));
  EXPECT_TRUE(testing::same_outputs(batch[0], batch[1]));
}

// ============================================================ errors

// The whole input tests the period first; the by-asset form each asset's
// lengths first, then the period; the by-option form the lengths against the
// longest period, then every period.
TEST(FisherErrors, EveryForm) {
  struct Row {
    const char* name;
    std::size_t len, low_len;
    Vec periods;  // [0]: whole and by asset; all: by option
    IndicatorError whole, by_asset, by_option;
  };
  const Row rows[] = {
      {"period 0.5", 20, 20, {0.5, 3}, kInvalid, kInvalid, kInvalid},
      {"period 0", 20, 20, {0.0, 3}, kInvalid, kInvalid, kInvalid},
      {"period -3", 20, 20, {-3.0, 3}, kInvalid, kInvalid, kInvalid},
      {"period NaN", 20, 20, {kNaN, 3}, kInvalid, kInvalid, kInvalid},
      {"period 0.5, empty", 0, 0, {0.5, 0.5}, kInvalid, kInvalid, kInvalid},
      {"p - 1 bars", 13, 13, {14, 14}, kShort, kShort, kShort},
      {"p bars", 14, 14, {14, 14}, kOk, kOk, kOk},
      {"period 1, one bar", 1, 1, {1, 1}, kOk, kOk, kOk},
      {"period 14.9, 14 bars", 14, 14, {14.9, 14.9}, kOk, kOk, kOk},
      {"period 1e30", 20, 20, {1e30, 1e30}, kShort, kShort, kShort},
      {"short high, uneven low", 5, 9, {14, 14}, kShort, kShort, kShort},
      {"uneven low", 20, 19, {14, 14}, kUneven, kUneven, kUneven},
      {"uneven low, period 0", 20, 19, {0.0, 0.0}, kInvalid, kUneven, kUneven},
      // By option: the longest period first, then every period.
      {"periods 0, 5 over 3 bars", 3, 3, {0.0, 5}, kInvalid, kInvalid, kShort},
      {"periods 0, 2 over 3 bars", 3, 3, {0.0, 2}, kInvalid, kInvalid, kInvalid},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bars b(testing::random_walk(r.len, 1), testing::random_walk(r.low_len, 2));
    const Bars good(testing::random_walk(40, 3), testing::random_walk(40, 4));
    const Vec first{r.periods[0]};
    const auto check = [](bool ok, IndicatorError got, IndicatorError want, const char* form) {
      if (want == kOk) {
        EXPECT_TRUE(ok) << form;
      } else {
        EXPECT_FALSE(ok) << form;
        if (!ok) {
          EXPECT_EQ(got, want) << form;
        }
      }
    };
    auto w = fisher::indicator(b.in(), first);
    check(w.ok(), w.ok() ? kOk : w.error(), r.whole, "whole");
    const std::array<Inputs, 2> assets{good.in(), b.in()};
    auto a = fisher::by_asset<2>(assets, first, {});
    check(a.ok(), a.ok() ? kOk : a.error(), r.by_asset, "by asset");
    std::vector<Vec> hold;
    for (double p : r.periods) hold.push_back(Vec{p});
    std::vector<Options> o;
    for (const Vec& v : hold) o.emplace_back(v);
    auto bo = fisher::by_option<2>(b.in(), o, {});
    check(bo.ok(), bo.ok() ? kOk : bo.error(), r.by_option, "by option");
  }
  // By asset: the first failing asset decides, its length before its
  // evenness.
  const Bars good(testing::random_walk(30, 3), testing::random_walk(30, 4));
  const Bars short_one(testing::random_walk(5, 5), testing::random_walk(5, 6));
  const Bars uneven(testing::random_walk(30, 7), testing::random_walk(29, 8));
  const std::array<Inputs, 4> a1{good.in(), short_one.in(), uneven.in(), good.in()};
  const std::array<Inputs, 4> a2{good.in(), uneven.in(), short_one.in(), good.in()};
  EXPECT_EQ(fisher::by_asset<4>(a1, Vec{14.0}, {}).error(), kShort);
  EXPECT_EQ(fisher::by_asset<4>(a2, Vec{14.0}, {}).error(), kUneven);
  // The continuation: an empty chunk, then uneven chunks; the state stays.
  auto w = fisher::indicator(good.in(), Vec{5.0});
  const std::string before = json::write(w->state);
  const Bars none(Vec{}, Vec{1.0});
  EXPECT_EQ(fisher::batch(w->state, none.in()).error(), kShort);
  const Bars ragged(Vec{1.0, 2.0}, Vec{1.0});
  EXPECT_EQ(fisher::batch(w->state, ragged.in()).error(), kUneven);
  EXPECT_EQ(json::write(w->state), before);
}

TEST(FisherErrors, MinData) {
  const struct {
    double period;
    std::uint64_t need;
  } rows[] = {{14, 14}, {14.9, 14}, {1, 1}, {0.5, 0}, {-3, 0}, {kNaN, 0}, {1e30, kCountMax}};
  for (const auto& r : rows) EXPECT_EQ(fisher::min_data(Vec{r.period}), r.need) << r.period;
  for (const double p : {1.0, 2.0, 14.0}) {
    const std::size_t need = static_cast<std::size_t>(fisher::min_data(Vec{p}));
    auto ok = fisher::indicator(flat(need).in(), Vec{p});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->outputs[0].size(), 1u);
    EXPECT_EQ(fisher::indicator(flat(need - 1).in(), Vec{p}).error(), kShort);
  }
}

// ============================================================ state texts

TEST(FisherJson, FormAndInvariants) {
  // Period 2 over mids 1, 3: min 1 (bar 0's, trail 2p - 1 = 3), max 3 (age
  // 0), x = 0.5, val1 = 0.33, fish = 0.5 ln(1.33 / 0.67).
  const Bars b({1.0, 3.0}, {1.0, 3.0});
  auto w = fisher::indicator(b.in(), Vec{2.0});
  ASSERT_TRUE(w.ok());
  const std::string buf = R"("buffer":{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1})";
  const std::string mm = R"("min_state":{"min":1.0,"trail":3,"state":null},"max_state":{"max":3.0,"trail":0,"state":null})";
  const std::string tail = R"("val1":0.33,"fish":0.34282825441539394)";
  const std::string text = R"({"state":{)" + buf + "," + mm + "," + tail + R"(},"period":2})";
  EXPECT_EQ(json::write(w->state), text);
  const std::string st = "{" + buf + "," + mm + "," + tail + "}";
  const testing::TextRow rows[] = {
      {text, ""},
      {R"([{)" + buf + "," + mm + "," + tail + R"(},2])", ""},
      {R"({"period":2,"x":[1],"state":[{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},)"
       R"([1.0,3,null],[3.0,0,null],0.33,0.34282825441539394]})",
       ""},
      {R"({"state":)" + st + "}", "missing field `period` at line 1 column 226"},
      {R"({"state":)" + st + R"(,"period":2,"period":2})", "duplicate field `period` at line 1 column 246"},
      {R"([)" + st + "]", "invalid length 1, expected struct IndicatorState with 2 elements at line 1 column 218"},
      // The buffer only in its object form.
      {R"({"state":[1,2,3,4,5],"period":2})", "invalid type: integer `1`, expected a MirrorBuffer struct at line 1 column 11"},
      {R"({"state":[{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},[1.0,1,null],)"
       R"([3.0,0,null],0.33],"period":2})",
       "invalid length 4, expected struct State with 5 elements at line 1 column 114"},
      {R"({"state":)" + st + R"(,"period":-2})", "invalid value: integer `-2`, expected u64 at line 1 column 237"},
      // The continuation's invariants.
      {R"({"state":)" + st + R"(,"period":3})",
       "invalid state: `buffer` has capacity 2, expected `period` 3 at line 1 column 237"},
      {R"({"state":)" + st + R"(,"period":0})", "invalid state: `period` is 0, expected at least 1 at line 1 column 237"},
      {R"({"state":{"buffer":{"vals":[1.0,3.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},)" + mm + "," +
           tail + R"(},"period":2})",
       "invalid state: `vals` holds 3 values, expected twice `capacity` 2 at line 1 column 87"},
      {R"({"state":{"buffer":{"vals":[1.0,3.0,1.0,3.0],"index":2,"capacity":2,"count":2,"prev_idx":1},)" + mm +
           "," + tail + R"(},"period":2})",
       "invalid state: `index` 2 is not below `capacity` 2 at line 1 column 91"},
      {R"({"state":{"buffer":{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":1,"prev_idx":1},)" + mm +
           "," + tail + R"(},"period":2})",
       "invalid state: `buffer` holds 1 values, expected a full window of 2 at line 1 column 225"},
      {R"({"state":{)" + buf + R"(,"min_state":{"min":1.0,"trail":0,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},)" + tail + R"(},"period":2})",
       "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 column 225"},
      // Bar 0's extreme: its age (earlier builds' text, checked below) or
      // 2p - 1, nothing between or beyond.
      {R"({"state":{)" + buf + R"(,"min_state":{"min":1.0,"trail":2,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},)" + tail + R"(},"period":2})",
       "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 column 225"},
      {R"({"state":{)" + buf + R"(,"min_state":{"min":1.0,"trail":4,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},)" + tail + R"(},"period":2})",
       "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 column 225"},
      {R"({"state":{)" + buf + R"(,"min_state":{"min":1.0,"trail":3,"state":null},"max_state":{"max":2.0,"trail":0,"state":null},)" + tail + R"(},"period":2})",
       "invalid state: `max_state` is not the maximum of the window and the age of its newest holder at line 1 column 225"},
      {R"({"state":{)" + buf + "," + mm + R"(,"val1":0.9995,"fish":0.3},"period":2})",
       "invalid state: `val1` is outside [-0.999, 0.999] at line 1 column 211"},
  };
  testing::check_text_rows<fisher::IndicatorState>(rows, text);
  // The text earlier builds wrote for this state (bar 0's minimum at its age
  // 1) reads and continues like the state itself, bit for bit, into the same
  // state.
  std::string earlier = text;
  earlier.replace(earlier.find(R"("trail":3)"), 9, R"("trail":1)");
  auto old_form = json::read<fisher::IndicatorState>(earlier);
  ASSERT_TRUE(old_form.ok()) << old_form.error();
  const Bars more({2.5, 0.5, 4.0, 3.0}, {1.5, 0.5, 2.0, 3.0});
  auto from_old = fisher::batch(old_form.value(), more.in());
  auto from_own = fisher::batch(w->state, more.in());
  ASSERT_TRUE(from_old.ok() && from_own.ok());
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_TRUE(same_bits(vec(from_old.value()[k]), vec(from_own.value()[k])));
  EXPECT_EQ(json::write(old_form.value()), json::write(w->state));
  // null reads as NaN: a state that has taken in a NaN reads back and goes on
  // giving NaN.
  const Bars nan_bar({1.0, kNaN}, {1.0, 3.0});
  auto n = fisher::indicator(nan_bar.in(), Vec{2.0});
  ASSERT_TRUE(n.ok());
  testing::expect_null_reads_back(n->state, R"("val1":null)");
}

TEST(FisherJson, ABatchStateContinuesLikeTheWholeRun) {
  // A by-asset state (its window at the group's position) continued by the
  // continuation: the same window, extremes and val1 as the whole run's
  // state, and the next values within the tolerance.
  const Bars a(testing::random_walk(100, 1), testing::random_walk(100, 2));
  const Bars b(testing::random_walk(93, 3), testing::random_walk(93, 4));
  const std::array<Inputs, 2> assets{a.in(), b.in()};
  auto ba = fisher::by_asset<2>(assets, Vec{10.0}, {});
  auto wb = fisher::indicator(b.in(), Vec{10.0});
  ASSERT_TRUE(ba.ok() && wb.ok());
  const fisher::State& s = ba->states[1].state;
  const fisher::State& t = wb->state.state;
  EXPECT_TRUE(same_bits(s.buffer.window(), t.buffer.window()));
  EXPECT_EQ(json::write(s.min_state), json::write(t.min_state));
  EXPECT_EQ(json::write(s.max_state), json::write(t.max_state));
  EXPECT_TRUE(same(s.val1, t.val1));
  EXPECT_NEAR(s.fish, t.fish, 2e-14);
  const Bars more(testing::random_walk(30, 5), testing::random_walk(30, 6));
  auto c1 = fisher::batch(ba->states[1], more.in());
  auto c2 = fisher::batch(wb->state, more.in());
  ASSERT_TRUE(c1.ok() && c2.ok());
  EXPECT_TRUE(testing::close_outputs(c1.value(), c2.value(), 2e-14));
  EXPECT_TRUE(same(ba->states[1].state.val1, wb->state.state.val1));
}

// ============================================================ cross forms

TEST(FisherCrossForm, AllForms) {
  const auto bars = [](std::size_t n, std::uint32_t seed, std::size_t) {
    // Realistic bars: a high above a low around a random walk.
    const Vec mid = testing::random_walk(n, seed), spread = testing::mixed_magnitudes(n, seed + 1);
    Vec h(n), l(n);
    for (std::size_t i = 0; i < n; ++i) {
      h[i] = mid[i] + 1e-4 * spread[i];
      l[i] = mid[i] - 1e-4 * spread[i];
    }
    return std::vector<Vec>{h, l};
  };
  for (auto c : std::vector<testing::CrossCase>{
           {"p10", {10.0}, {{5}, {10}, {1}, {2}, {30}, {3.9}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p37", {37.0}, {{37}, {64}, {4}}},
       }) {
    testing::check_cross_forms<FisherApi>(c);
    c.make_inputs = bars;
    testing::check_cross_forms<FisherApi>(c);
    // NaN and infinite bars: NaN from their bar on in every form.
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<FisherApi>(c);
  }
}

}  // namespace
}  // namespace ovira
