// WILLR and the Donchian channel: worked examples in every form, the
// zero-range guard, the middle band near the float64 limit, NaN bars, the
// window extremes and their ages, long runs against short steps, option and
// length errors of every form, the JSON forms with the continuation's
// invariants, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/window_range/donchianchannel.hpp"
#include "indicators/window_range/willr.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same_bits;
using testing::same_vecs;
using testing::to_vecs;
// kNaN and kInf feed NaN and infinite bars into the examples and also serve as bad or extreme
// option values in the error rows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The WILLR rows treat this as the boundary width: a range of exactly kEps is still divided, while
// a range of half of it already yields 0.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
// These three aliases name the error kinds that the rows of WindowRangeErrors expect, which keeps
// the six-column tables readable.
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kUneven = IndicatorError::InvalidInputs;
constexpr auto kOk = testing::kOk;

// WillrApi and DonchianApi are the Api types passed to check_forms, to the run lambda and to
// check_cross_forms, which call their indicator, batch and kOptionalOutputs members.
OVIRA_CROSS_FORM_API(WillrApi, ::ovira::willr);
OVIRA_CROSS_FORM_API(DonchianApi, ::ovira::donchianchannel);

using testing::Bars;
using testing::kind_of;

// Two true flags are passed to Flags together with the API's kOptionalOutputs, so the forms
// compare the optional outputs as well as the main one.
const bool kBoth[] = {true, true};

// The whole run against every other form on one row: the continuation from
// bar `split` on, both lanes of a by-asset pair (next to a longer asset) and a
// by-option lane next to period 2 give the same bits and states.
template <class Api, class Ns>
void check_forms(const Bars& b, double period, std::size_t split, const std::vector<Vec>& want) {
  // Every form below reuses the same flags and the single-period options, so any difference in
  // bits can come only from the form itself.
  const Flags flags(kBoth, Api::kOptionalOutputs);
  const Vec opt{period};
  // The whole run is the reference: its outputs must equal the row's expected vectors, and its
  // JSON state text is what every other form must reproduce.
  auto whole = Api::indicator(b.in(), opt, flags);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(same_vecs(to_vecs(whole->outputs), want));
  const std::string state = json::write(whole->state);
  // Continuation.
  auto head = Api::indicator(b.cut(0, split).in(), opt, flags);
  ASSERT_TRUE(head.ok());
  if (split < b.size()) {
    auto c = Api::batch(head->state, b.cut(split, b.size()).in(), flags);
    ASSERT_TRUE(c.ok());
    const std::vector<Vec> got = to_vecs(c.value());
    for (std::size_t m = 0; m < want.size(); ++m) {
      // Only the last size - split values of each expected output come from the chunk; for the
      // WILLR four-bar row, split 3 leaves 1 bar, so this takes the last of 2 values.
      const Vec tail(want[m].end() - static_cast<std::ptrdiff_t>(b.size() - split), want[m].end());
      EXPECT_TRUE(same_bits(got[m], tail)) << "output " << m;
    }
  }
  // When split equals the size, no chunk runs and the head was already the whole input, so this
  // check still holds.
  EXPECT_EQ(json::write(head->state), state);
  // By asset, next to a longer asset.
  std::vector<Vec> longer;
  // Each series of the other asset is a random walk 40 bars longer, with seed 7 + k, so lane 1
  // must stay unaffected by a neighbour of a different length.
  for (std::size_t k = 0; k < b.series.size(); ++k) longer.push_back(testing::random_walk(b.size() + 40, 7 + static_cast<std::uint32_t>(k)));
  const Bars other(longer);
  const std::array<Inputs, 2> assets{other.in(), b.in()};
  // The row's bars sit in lane 1, so lane 0's outputs and state are ignored and only lane 1 is
  // compared with the whole run.
  auto ba = Ns::template by_asset<2>(assets, opt, flags);
  ASSERT_TRUE(ba.ok());
  EXPECT_TRUE(same_vecs(to_vecs(ba->outputs[1]), want));
  EXPECT_EQ(json::write(ba->states[1]), state);
  // By option, next to period 1.
  const Vec two{1.0};
  const std::array<Options, 2> sets{Options(two), Options(opt)};
  auto bo = Ns::template by_option<2>(b.in(), sets, flags);
  ASSERT_TRUE(bo.ok());
  EXPECT_TRUE(same_vecs(to_vecs(bo->outputs[1]), want));
  EXPECT_EQ(json::write(bo->states[1]), state);
}

// WillrWay and DonchianWay supply check_forms with by_asset and by_option for a fixed lane count
// N, forwarding to each indicator's own templates.
struct WillrWay {
  template <std::size_t N>
  static auto by_asset(std::span<const Inputs> a, Options o, Flags f) { return willr::by_asset<N>(a, o, f); }
  OVIRA_CROSS_FORM_API_BY_OPTION_(willr)
};
struct DonchianWay {
  template <std::size_t N>
  static auto by_asset(std::span<const Inputs> a, Options o, Flags f) {
    return donchianchannel::by_asset<N>(a, o, f);
  }
  OVIRA_CROSS_FORM_API_BY_OPTION_(donchianchannel)
};

// ============================================================ WILLR examples

TEST(WillrExamples, EveryForm) {
  // Each row gives the three inputs, the period and the expected WILLR values, followed by the
  // window minimum and maximum outputs.
  struct Row {
    const char* name;
    Vec high, low, close;
    double period;
    Vec willr, min, max;
  };
  // Worked example from the first row: the bar-2 window [1,2] has max 12 and min 10.25, and close
  // 10.75 gives (12 - 10.75) / 1.75 * 100 = 71.43; bar 3 repeats this with 11.25, 9.5 and 10.
  const Row rows[] = {
      {"four bars, period 2", {11, 12, 11.25, 10.5}, {10, 10.5, 10.25, 9.5}, {10.5, 11.5, 10.75, 10}, 2,
       {71.42857142857143, 71.42857142857143}, {10, 10.25, 9.5}, {12, 12, 11.25}},
      {"period 2.9 acts as 2", {11, 12, 11.25, 10.5}, {10, 10.5, 10.25, 9.5}, {10.5, 11.5, 10.75, 10}, 2.9,
       {71.42857142857143, 71.42857142857143}, {10, 10.25, 9.5}, {12, 12, 11.25}},
      {"flat window: 0, not NaN", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, 2, {0.0}, {5, 5}, {5, 5}},
      {"range of exactly 2^-52 is divided", {3, 1 + kEps}, {2, 1}, {2.5, 1}, 1, {100.0}, {2, 1}, {3, 1 + kEps}},
      {"range below 2^-52: 0", {3, 0.5 + kEps / 2}, {2, 0.5}, {2.5, 0.5}, 1, {0.0}, {2, 0.5}, {3, 0.5 + kEps / 2}},
      {"high 1 below low: the quotient", {3, 5}, {2, 6}, {2.5, 5.5}, 1, {50.0}, {2, 6}, {3, 5}},
      {"close above and below the range", {10, 10, 10, 10}, {8, 8, 8, 8}, {9, 9, 11, 7}, 2, {-50.0, 150.0},
       {8, 8, 8}, {10, 10, 10}},
      {"period 1: the bar itself", {4, 6, 5}, {2, 2, 4}, {3, 5, 4.5}, 1, {25.0, 50.0}, {2, 2, 4}, {4, 6, 5}},
      {"len = p + 1: one value", {1, 3, 2}, {0, 1, 1}, {0.5, 2, 1.5}, 2, {75.0}, {0, 1}, {3, 3}},
  };
  // In the "close above and below" row, max 10, min 8 and close 11 give (10 - 11) / 2 * 100 = -50,
  // while close 7 gives 150, so results are not clamped to [0, 100].
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bars b({r.high, r.low, r.close});
    // WILLR needs period + 1 bars, with the period truncated (2.9 becomes 3 bars); the min clamps
    // this so that the len = p + 1 row runs no continuation.
    const std::size_t split = static_cast<std::size_t>(r.period) + 1;
    check_forms<WillrApi, WillrWay>(b, r.period, std::min(split, b.size()), {r.willr, r.min, r.max});
  }
}

TEST(WillrExamples, OptionalOutputs) {
  // Flags in the order [min, max]: only the outputs asked for are filled.
  const Bars b({{11, 12, 11.25, 10.5}, {10, 10.5, 10.25, 9.5}, {10.5, 11.5, 10.75, 10}});
  // Each row pairs the flags as given with the expected sizes of [willr, min, max] over 4 bars at
  // period 2, where the main output has 2 values and each window extreme has 3.
  const struct {
    std::vector<char> flags;
    std::array<std::size_t, 3> sizes;
  } rows[] = {{{}, {2, 0, 0}},     {{0, 0}, {2, 0, 0}},    {{1}, {2, 3, 0}},
              {{0, 1}, {2, 0, 3}}, {{1, 1, 1}, {2, 3, 3}}};
  // The rows show that empty or all-zero flags fill only the main output, a single {1} turns on
  // min, {0,1} turns on max, and a third flag adds nothing.
  for (const auto& r : rows) {
    auto w = willr::indicator(b.in(), Vec{2.0}, testing::flags_of(r.flags));
    ASSERT_TRUE(w.ok());
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(w->outputs[m].size(), r.sizes[m]) << m;
    auto c = willr::batch(w->state, b.cut(3, 4).in(), testing::flags_of(r.flags));
    ASSERT_TRUE(c.ok());
    // A one-bar chunk gives one value for each output that was asked for and nothing for the
    // others, so the continuation keeps the same flags as the head.
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(c.value()[m].size(), r.sizes[m] ? 1u : 0u) << m;
  }
}

// ============================================================ Donchian examples

TEST(DonchianExamples, EveryForm) {
  // Each Donchian row gives highs, lows and the period, followed by the lower, middle and upper
  // bands for each window of `period` bars.
  struct Row {
    const char* name;
    Vec high, low;
    double period;
    Vec lower, middle, upper;
  };
  // First row: the window of bars 0 to 2 has min low 9 and max high 12, so the lower band is 9,
  // the upper 12 and the middle 10.5.
  const Row rows[] = {
      {"six bars, period 3", {10, 11.5, 12, 11, 13, 12.5}, {9, 10, 10.5, 10, 11.5, 11}, 3, {9, 10, 10, 10},
       {10.5, 11, 11.5, 11.5}, {12, 12, 13, 13}},
      {"the old minimum leaves: the next is worse", {2, 6, 7}, {1, 5, 6}, 2, {1, 5}, {3.5, 6}, {6, 7}},
      {"period 1: the bars themselves", {4, 6, 5}, {2, 3, 4}, 1, {2, 3, 4}, {3, 4.5, 4.5}, {4, 6, 5}},
      {"len = p: one value", {4, 6, 5}, {2, 3, 4}, 3, {2}, {4}, {6}},
      {"period 2.9 acts as 2", {2, 6, 7}, {1, 5, 6}, 2.9, {1, 5}, {3.5, 6}, {6, 7}},
      // The middle of finite bands never overflows (halves where the sum
      // would), and stays exact down to the smallest subnormals.
      {"bands of 1e308", {1e308, 1e308}, {1e308, 1e308}, 1, {1e308, 1e308}, {1e308, 1e308}, {1e308, 1e308}},
      {"bands near the limit", {1.7e308, -1e308}, {1.6e308, -1.7e308}, 1, {1.6e308, -1.7e308},
       {1.6499999999999999e+308, -1.35e308}, {1.7e308, -1e308}},
      {"subnormal bands", {5e-324, 1.5e-323}, {5e-324, 5e-324}, 1, {5e-324, 5e-324}, {5e-324, 1e-323},
       {5e-324, 1.5e-323}},
      {"infinite bands", {kInf, kInf}, {-kInf, 1}, 1, {-kInf, 1}, {kNaN, kInf}, {kInf, kInf}},
      {"NaN bar, period 1", {4, kNaN, 5}, {kNaN, 3, 4}, 1, {kNaN, 3, 4}, {kNaN, kNaN, 4.5}, {4, kNaN, 5}},
  };
  // In the infinite row the bands -inf and inf give a NaN middle, while a bar with a NaN high or
  // low makes its bands and the middle NaN.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bars b({r.high, r.low});
    // The Donchian channel needs only `period` bars, so the head is `period` bars long and the
    // continuation produces every value after the first.
    const std::size_t split = static_cast<std::size_t>(r.period);
    check_forms<DonchianApi, DonchianWay>(b, r.period, std::min(split, b.size()), {r.lower, r.middle, r.upper});
  }
}

// A NaN bar holds the extreme of its input while it is in the window, in
// every form; afterwards the window's true extreme comes back.
TEST(DonchianExamples, NanBarsHoldTheExtremeWhileInTheWindow) {
  // The lows at period 3 hold a NaN at bar 1: the windows ending at bars 2 and 3 contain it and
  // give NaN, and the window [3,4,5] gives lower 3 and middle (3 + 9) / 2 = 6.
  const Bars b({{5, 6, 7, 8, 9, 10}, {1, kNaN, 3, 4, 5, 6}});
  check_forms<DonchianApi, DonchianWay>(b, 3, 4, {{kNaN, kNaN, 3, 4}, {kNaN, kNaN, 6, 7}, {7, 8, 9, 10}});
  // WILLR at period 2 with a NaN high at bar 2: max is NaN for the windows [1,2] and [2,3], and
  // the window [3,4] gives (9 - 7) / (9 - 4) = 40.
  const Bars w({{5, 6, kNaN, 8, 9, 10}, {1, 2, 3, 4, 5, 6}, {3, 4, 5, 6, 7, 8}});
  check_forms<WillrApi, WillrWay>(w, 2, 3, {{kNaN, kNaN, 40, 40}, {1, 2, 3, 4, 5}, {6, kNaN, kNaN, 9, 10}});
}

// The pair's extremes and ages after the run: the newest of equal extremes
// holds, so a tie survives until its newest bar leaves.
TEST(DonchianExamples, ExtremesAndTheirAges) {
  // min_trail and max_trail count bars back from the newest, which is 0; for example "the oldest
  // has left" keeps the window [4,6,5], giving min 4 at age 2 and max 6 at age 1.
  const struct {
    const char* name;
    Vec high, low;
    double period;
    double min;
    std::uint64_t min_trail;
    double max;
    std::uint64_t max_trail;
  } rows[] = {
      {"extremes at both ends", {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 1, 3, 4, 0},
      {"ties: the newer", {2, 5, 2, 5, 3}, {2, 5, 2, 5, 3}, 5, 2, 2, 5, 1},
      {"the oldest has left", {1, 9, 4, 6, 5}, {1, 9, 4, 6, 5}, 3, 4, 2, 6, 1},
      {"period 1", {3, 1, 2}, {1, 0, 1.5}, 1, 1.5, 0, 2, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Bars b({r.high, r.low});
    auto d = donchianchannel::indicator(b.in(), Vec{r.period});
    ASSERT_TRUE(d.ok());
    // The minimum is taken from the lows and the maximum from the highs; in the period 1 row that
    // is low 1.5 and high 2 of the last bar, both at age 0.
    const extremes::MinMax& s = d->state.state;
    EXPECT_EQ(s.min_state.extreme, r.min);
    EXPECT_EQ(s.min_state.trail, r.min_trail);
    EXPECT_EQ(s.max_state.extreme, r.max);
    EXPECT_EQ(s.max_state.trail, r.max_trail);
    // WILLR keeps the same pair.
    const Bars w({r.high, r.low, r.low});
    // WILLR needs period + 1 bars, so the rows whose length equals the period skip this
    // comparison.
    if (b.size() > r.period) {
      auto x = willr::indicator(w.in(), Vec{r.period});
      ASSERT_TRUE(x.ok());
      EXPECT_EQ(json::write(x->state.state), json::write(s));
    }
  }
}

// ============================================================ long runs

// Long segments run lane by lane in blocks (the block method), short ones
// step the lane form: the same bits and states across block boundaries, for
// windows shorter and longer than a block, with and without NaN.
TEST(WindowRangeLanes, BlocksAndStepsAgree) {
  // The same random walks are used with and without NaN; with NaN, the odd indices 5 and 2047 go
  // into the highs and the even 2048 and 4500 into the lows.
  for (const bool nan : {false, true}) {
    Vec h = testing::random_walk(6000, 12), l = testing::random_walk(6000, 13), c = testing::random_walk(6000, 14);
    if (nan)
      for (std::size_t at : {5u, 2047u, 2048u, 4500u}) (at % 2 ? h : l)[at] = kNaN;
    const Bars wb({h, l, c}), db({h, l});
    for (const double p : {1.0, 2.0, 10.0, 1000.0, 2500.0}) {
      SCOPED_TRACE(p);
      // Both indicators start from period + 1 bars, which is the WILLR minimum and more than the
      // Donchian channel needs, and then advance in 3-bar chunks.
      const std::size_t k = static_cast<std::size_t>(p) + 1;
      const auto run = [&](auto api, const Bars& b) {
        using Api = decltype(api);
        const Flags flags(kBoth, Api::kOptionalOutputs);
        auto whole = Api::indicator(b.in(), Vec{p}, flags);
        ASSERT_TRUE(whole.ok());
        // st->state is advanced in place by every batch call, so after the loop it must equal the
        // whole run's state.
        auto st = Api::indicator(b.cut(0, k).in(), Vec{p}, flags);
        ASSERT_TRUE(st.ok());
        std::vector<Vec> outs = to_vecs(st->outputs);
        for (std::size_t at = k; at < b.size(); at += 3) {
          // The last chunk is cut short at the end of the input, because the 6000 - k remaining
          // bars need not be a multiple of 3.
          auto ch = Api::batch(st->state, b.cut(at, std::min(b.size(), at + 3)).in(), flags);
          ASSERT_TRUE(ch.ok());
          for (std::size_t m = 0; m < outs.size(); ++m)
            for (const double v : ch.value()[m]) outs[m].push_back(v);
        }
        EXPECT_TRUE(same_vecs(outs, to_vecs(whole->outputs)));
        EXPECT_EQ(json::write(st->state), json::write(whole->state));
      };
      run(WillrApi{}, wb);
      run(DonchianApi{}, db);
    }
  }
}

// ============================================================ errors


// The whole input tests the period first, then the length of high, then the
// other lengths; the by-asset form each asset's lengths first, then the
// period; the by-option form the lengths against the longest period, then
// every period. WILLR needs p + 1 bars, the Donchian channel p.
TEST(WindowRangeErrors, EveryForm) {
  struct Row {
    const char* name;
    // The two lengths are separate so that a row can put high ahead of, or behind, the other
    // inputs.
    std::size_t len, other_len;  // high; the other inputs
    Vec periods;                 // [0]: whole and by asset; both: by option
    IndicatorError willr, willr_asset, willr_option;
    IndicatorError donchian, donchian_asset, donchian_option;
  };
  // "period 0, short and uneven" shows the order: the whole run reports the period first, while
  // by-asset and by-option report the uneven lengths (2 against 5) first.
  const Row rows[] = {
      {"period 0.5", 20, 20, {0.5, 3}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
      {"period 0.99", 20, 20, {0.99, 3}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
      {"period 0", 20, 20, {0.0, 3}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
      {"period -3", 20, 20, {-3.0, 3}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
      {"period NaN", 20, 20, {kNaN, 3}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
      {"period 0, short and uneven", 2, 5, {0.0, 0.0}, kInvalid, kUneven, kUneven, kInvalid, kUneven, kUneven},
      {"p bars", 14, 14, {14, 14}, kShort, kShort, kShort, kOk, kOk, kOk},
      {"p - 1 bars", 13, 13, {14, 14}, kShort, kShort, kShort, kShort, kShort, kShort},
      {"p + 1 bars", 15, 15, {14, 14}, kOk, kOk, kOk, kOk, kOk, kOk},
      {"period 1, one bar", 1, 1, {1, 1}, kShort, kShort, kShort, kOk, kOk, kOk},
      {"period 1e30", 20, 20, {1e30, 1e30}, kShort, kShort, kShort, kShort, kShort, kShort},
      {"short high, longer others", 5, 9, {14, 14}, kShort, kShort, kShort, kShort, kShort, kShort},
      {"uneven", 20, 19, {14, 14}, kUneven, kUneven, kUneven, kUneven, kUneven, kUneven},
      {"periods 0, 5 over 3 bars", 3, 3, {0.0, 5}, kInvalid, kInvalid, kShort, kInvalid, kInvalid, kShort},
      {"periods 0, 2 over 3 bars", 3, 3, {0.0, 2}, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Vec h = testing::random_walk(r.len, 1), o = testing::random_walk(r.other_len, 2);
    const Bars w({h, o, o}), d({h, o});
    // gw and gd are 40-bar asset 0 lanes that are valid for every row's period, so any by-asset
    // error must come from the row's own lane.
    const Bars gw({testing::random_walk(40, 3), testing::random_walk(40, 4), testing::random_walk(40, 5)});
    const Bars gd({testing::random_walk(40, 3), testing::random_walk(40, 4)});
    const Vec first{r.periods[0]};
    const Vec p0{r.periods[0]}, p1{r.periods[1]};
    const std::array<Options, 2> sets{Options(p0), Options(p1)};
    const std::array<Inputs, 2> wa{gw.in(), w.in()}, da{gd.in(), d.in()};
    EXPECT_EQ(kind_of(willr::indicator(w.in(), first)), r.willr);
    EXPECT_EQ(kind_of(willr::by_asset<2>(wa, first, {})), r.willr_asset);
    EXPECT_EQ(kind_of(willr::by_option<2>(w.in(), sets, {})), r.willr_option);
    EXPECT_EQ(kind_of(donchianchannel::indicator(d.in(), first)), r.donchian);
    EXPECT_EQ(kind_of(donchianchannel::by_asset<2>(da, first, {})), r.donchian_asset);
    EXPECT_EQ(kind_of(donchianchannel::by_option<2>(d.in(), sets, {})), r.donchian_option);
  }
  // The continuation: an empty chunk, then uneven chunks; the state stays.
  const Bars gw({testing::random_walk(30, 3), testing::random_walk(30, 4), testing::random_walk(30, 5)});
  auto w = willr::indicator(gw.in(), Vec{5.0});
  // first(2) keeps only high and low, which are the Donchian channel's two inputs.
  auto d = donchianchannel::indicator(gw.cut(0, 30).in().first(2), Vec{5.0});
  ASSERT_TRUE(w.ok() && d.ok());
  const std::string ws = json::write(w->state), ds = json::write(d->state);
  // none has an empty high but one-value low and close, and it reports short rather than uneven
  // because high's length is tested first.
  const Bars none({{}, {1.0}, {1.0}}), ragged({{1.0, 2.0}, {1.0, 2.0}, {1.0}}), ragged2({{1.0, 2.0}, {1.0}});
  EXPECT_EQ(willr::batch(w->state, none.in()).error(), kShort);
  EXPECT_EQ(willr::batch(w->state, ragged.in()).error(), kUneven);
  EXPECT_EQ(donchianchannel::batch(d->state, none.in().first(2)).error(), kShort);
  EXPECT_EQ(donchianchannel::batch(d->state, ragged2.in()).error(), kUneven);
  // The failed batch calls must leave both states textually unchanged.
  EXPECT_EQ(json::write(w->state), ws);
  EXPECT_EQ(json::write(d->state), ds);
}

TEST(WindowRangeErrors, MinDataIsHonest) {
  const struct {
    double period;
    std::uint64_t willr, donchian;
  } rows[] = {{14, 15, 14}, {14.7, 15, 14}, {1, 2, 1}, {0.5, 1, 0}, {-3, 1, 0}, {kNaN, 1, 0},
              {1e30, kCountMax, kCountMax}};
  for (const auto& r : rows) {
    EXPECT_EQ(willr::min_data(Vec{r.period}), r.willr) << r.period;
    EXPECT_EQ(donchianchannel::min_data(Vec{r.period}), r.donchian) << r.period;
  }
  // For each period, min_data bars must give exactly one value per output, and one bar fewer must
  // report short.
  for (const double p : {1.0, 2.0, 14.0}) {
    const std::size_t nw = static_cast<std::size_t>(willr::min_data(Vec{p}));
    const std::size_t nd = static_cast<std::size_t>(donchianchannel::min_data(Vec{p}));
    const Vec x = testing::random_walk(40, 9);
    const Bars w({x, x, x});
    auto ok = willr::indicator(w.cut(0, nw).in(), Vec{p});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->outputs[0].size(), 1u);
    EXPECT_EQ(willr::indicator(w.cut(0, nw - 1).in(), Vec{p}).error(), kShort);
    auto okd = donchianchannel::indicator(w.cut(0, nd).in().first(2), Vec{p});
    ASSERT_TRUE(okd.ok());
    for (const OutVec& o : okd->outputs) EXPECT_EQ(o.size(), 1u);
    EXPECT_EQ(donchianchannel::indicator(w.cut(0, nd - 1).in().first(2), Vec{p}).error(), kShort);
  }
}

// ============================================================ state texts

TEST(WillrJson, FormAndInvariants) {
  const Bars b({{11, 12, 11.25, 10.5}, {10, 10.5, 10.25, 9.5}, {10.5, 11.5, 10.75, 10}});
  auto w = willr::indicator(b.in(), Vec{2.0});
  ASSERT_TRUE(w.ok());
  // The pair records min 9.5 at age 0 and max 11.25 at age 1 for the last two bars; high and low
  // keep those `period` bars.
  const std::string pair =
      R"({"min_state":{"min":9.5,"trail":0,"state":null},"max_state":{"max":11.25,"trail":1,"state":null}})";
  const std::string text = R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[10.25,9.5],"period":2})";
  EXPECT_EQ(json::write(w->state), text);
  // check_text_rows reads each text, expecting success when the message is empty and otherwise
  // this exact error; accepted forms are the object, the array, and a reordered object with an
  // unknown field and a nested-array pair.
  const testing::TextRow rows[] = {
      {text, ""},
      {R"([)" + pair + R"(,[11.25,10.5],[10.25,9.5],2])", ""},
      {R"({"period":2,"x":1,"low":[10.25,9.5],"high":[11.25,10.5],"state":[[9.5,0,null],[11.25,1,null]]})", ""},
      {R"([)" + pair + R"(,[11.25,10.5],[10.25,9.5]])", "invalid length 3, expected struct IndicatorState with 4 elements at line 1 column 124"},
      {R"({"state":[[9.5,0,null]],"high":[11.25,10.5],"low":[10.25,9.5],"period":2})", "invalid length 1, expected struct State with 2 elements at line 1 column 23"},
      {"3", "invalid type: integer `3`, expected struct IndicatorState at line 1 column 1"},
      {R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[10.25,9.5]})", "missing field `period` at line 1 column 145"},
      // Invariants: the windows hold `period` values, and the pair is theirs.
      {R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[10.25,9.5],"period":0})", "invalid state: `period` is 0, expected at least 1 at line 1 column 156"},
      {R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[10.25,9.5],"period":3})", "invalid state: `high` holds 2 values, expected `period` 3 at line 1 column 156"},
      {R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[9.5],"period":2})", "invalid state: `low` holds 1 values, expected `period` 2 at line 1 column 150"},
      {R"({"state":)" + pair + R"(,"high":[11.25,10.5],"low":[10.25,9.0],"period":2})", "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 column 156"},
      {R"({"state":{"min_state":{"min":9.5,"trail":0,"state":null},"max_state":{"max":11.25,"trail":0,"state":null}},"high":[11.25,10.5],"low":[10.25,9.5],"period":2})", "invalid state: `max_state` is not the maximum of the window and the age of its newest holder at line 1 column 156"},
      {R"({"state":)" + pair + R"(,"high":[null,10.5],"low":[10.25,9.5],"period":2})", "invalid state: `max_state` is not the maximum of the window and the age of its newest holder at line 1 column 155"},
  };
  testing::check_text_rows<willr::IndicatorState>(rows, text);
  // Non-finite values write and read back (NaN as null, infinities as
  // numbers), and the state read continues like the original.
  const Bars x({{1, kInf, 3, 4}, {0, 1, kNaN, 2}, {0.5, 1, 2, 3}});
  // The three-bar state keeps the high window [inf, 3] and the low window [1, NaN], so both
  // non-finite forms pass through the text.
  auto s = willr::indicator(x.cut(0, 3).in(), Vec{2.0});
  ASSERT_TRUE(s.ok());
  auto back = json::read<willr::IndicatorState>(json::write(s->state));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), json::write(s->state));
  // Both the original and the read-back state continue with bar 3, and their outputs must match
  // exactly.
  auto c1 = willr::batch(s->state, x.cut(3, 4).in());
  auto c2 = willr::batch(back.value(), x.cut(3, 4).in());
  ASSERT_TRUE(c1.ok() && c2.ok());
  EXPECT_TRUE(testing::same_outputs(c1.value(), c2.value()));
  // A state assembled by hand that breaks the invariants is refused by the
  // continuation and stays as it was.
  willr::IndicatorState bad = w->state;
  // After this the high window holds 1 value instead of `period` 2, which breaks the window-length
  // invariant that the JSON reader also checks.
  bad.high.pop_back();
  EXPECT_EQ(willr::batch(bad, b.cut(0, 1).in()).error(), IndicatorError::InvalidIndicatorState);
}

TEST(DonchianJson, FormAndInvariants) {
  const Bars b({{10, 11.5, 12, 11, 13, 12.5}, {9, 10, 10.5, 10, 11.5, 11}});
  auto d = donchianchannel::indicator(b.in(), Vec{3.0});
  ASSERT_TRUE(d.ok());
  // The pair spans the last `period` 3 bars (lows 10, 11.5, 11 and highs 11, 13, 12.5), while high
  // and low keep only the newest periods[1] = 2 of them.
  const std::string pair =
      R"({"min_state":{"min":10.0,"trail":2,"state":null},"max_state":{"max":13.0,"trail":1,"state":null}})";
  const std::string text = R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":)" + pair + R"(,"periods":[3,2]})";
  EXPECT_EQ(json::write(d->state), text);
  // periods[1] must equal periods[0] - 1, each trail must be at most periods[1], and the kept
  // windows must hold periods[1] values.
  const testing::TextRow rows[] = {
      {text, ""},
      {R"([[13.0,12.5],[11.5,11.0],)" + pair + R"(,[3,2]])", ""},
      {R"({"periods":[3,2],"state":)" + pair + R"(,"x":null,"low":[11.5,11.0],"high":[13.0,12.5]})", ""},
      {"[]", "invalid length 0, expected struct IndicatorState with 4 elements at line 1 column 2"},
      {R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":)" + pair + R"(})", "missing field `periods` at line 1 column 144"},
      // Invariants.
      {R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":)" + pair + R"(,"periods":[0,2]})", "invalid state: `periods`[0] is 0, expected at least 1 at line 1 column 160"},
      {R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":)" + pair + R"(,"periods":[4,2]})", "invalid state: `periods`[1] 2 must be `periods`[0] - 1 = 3 at line 1 column 160"},
      {R"({"high":[13.0],"low":[11.5,11.0],"state":)" + pair + R"(,"periods":[3,2]})", "invalid state: `high` holds 1 values, expected `periods`[1] 2 at line 1 column 155"},
      {R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":{"min_state":{"min":10.0,"trail":3,"state":null},"max_state":{"max":13.0,"trail":1,"state":null}},"periods":[3,2]})", "invalid state: `min_state`: `trail` 3 is beyond the window (at most 2) at line 1 column 160"},
      {R"({"high":[13.0,12.5],"low":[11.5,11.0],"state":{"min_state":{"min":10.0,"trail":2,"state":null},"max_state":{"max":12.0,"trail":1,"state":null}},"periods":[3,2]})", "invalid state: `max_state`: `max` is not the extreme of the kept window at line 1 column 160"},
  };
  testing::check_text_rows<donchianchannel::IndicatorState>(rows, text);
  // Period 1 keeps nothing.
  auto one = donchianchannel::indicator(b.in(), Vec{1.0});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(json::write(one->state),
            R"({"high":[],"low":[],"state":{"min_state":{"min":11.0,"trail":0,"state":null},)"
            R"("max_state":{"max":12.5,"trail":0,"state":null}},"periods":[1,0]})");
  donchianchannel::IndicatorState bad = d->state;
  // periods {4, 3} expects windows of 3 values, but they keep 2, so the continuation refuses the
  // state.
  bad.periods = {4, 3};
  EXPECT_EQ(donchianchannel::batch(bad, b.cut(0, 1).in()).error(), IndicatorError::InvalidIndicatorState);
}

// ============================================================ cross forms

TEST(WindowRangeCrossForm, AllForms) {
  // Realistic bars (a high above a low around a random walk, the close
  // between), independent walks (highs below lows too), and NaN and infinite
  // bars.
  const auto bars = testing::high_low_bars;
  // Each case is checked three times, with the default inputs, then with high_low_bars, then with
  // non_finite_inputs; make_inputs is replaced in place, so the order of these calls matters.
  for (auto c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {1}, {2}, {30}, {3.9}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p2", {2.0}, {{2}, {1}, {17}}},
           {"p37", {37.0}, {{37}, {64}, {4}}},
       }) {
    testing::check_cross_forms<WillrApi>(c);
    testing::check_cross_forms<DonchianApi>(c);
    c.make_inputs = bars;
    testing::check_cross_forms<WillrApi>(c);
    testing::check_cross_forms<DonchianApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<WillrApi>(c);
    testing::check_cross_forms<DonchianApi>(c);
  }
}

}  // namespace
}  // namespace ovira
