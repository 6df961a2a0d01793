// AROON and AROONOSC: worked examples, a brute-force transcription of the
// definition, state texts and their readers, error kinds of every form, the
// continuation's refusals, and the generic cross-form check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/aroon/aroon.hpp"
#include "indicators/aroon/aroonosc.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::Bools;
using testing::flags_of;
using testing::to_vecs;
// Quiet NaN used both as a price (the NaN rows) and as a period (the "pNaN" error row).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Short names for the error kinds so the error table stays one row per line.
constexpr IndicatorError NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions,
                         II = IndicatorError::InvalidInputs;

// Binds the aroon entry points to a type that `run` and `check_cross_forms` take as a template
// argument.
OVIRA_CROSS_FORM_API(AroonApi, ::ovira::aroon);
// The same binding for aroonosc, so every generic check runs over both indicators.
OVIRA_CROSS_FORM_API(AroonoscApi, ::ovira::aroonosc);

// What one whole run gave.
template <class Api>
testing::Got run(const Vec& high, const Vec& low, double period, const Bools& flags = {}) {
  // Input order is high first, then low; the reference and the table rows follow it.
  const Series in[2] = {Series(high), Series(low)};
  // The period is the single option; `flags_of` turns the 0/1 list into the flags that select
  // optional lines.
  auto r = Api::indicator(in, Vec{period}, flags_of(flags));
  // A failed run carries only the error kind, with no outputs and no state text.
  if (!r) return {false, r.error(), {}, {}};
  // The state is kept as JSON text so tests can compare it as a plain string.
  return {true, {}, to_vecs(r->outputs), json::write(r->state)};
}

// A transcription of the definition for finite input: at bar j, the distance
// back to the latest bar of bars j - p .. j holding the lowest low (highest
// high), as (p - distance) * (100 / p).
std::vector<Vec> ref_aroon(const Vec& high, const Vec& low, std::size_t p) {
  // The multiplier is 100 / p and each value is a product with it, not a division, as in the
  // stored state; p = 6 with distance 1 gives 5 * 16.666… = 83.33333333333334.
  const double m = 100.0 / static_cast<double>(p);
  Vec down, up;
  // A window spans p + 1 bars (j - p .. j), so the first value is at bar p and n bars give n - p
  // values.
  for (std::size_t j = p; j < high.size(); ++j) {
    // Both searches start at the oldest bar of the window.
    std::size_t lo = j - p, hi = j - p;
    for (std::size_t k = j - p; k <= j; ++k) {
      // `<=` and `>=` let a later equal value replace an earlier one, so the latest extreme wins a
      // tie.
      if (low[k] <= low[lo]) lo = k;
      if (high[k] >= high[hi]) hi = k;
    }
    // The distance j - lo lies in 0 .. p, so each value lies in 0 .. 100 up to rounding.
    down.push_back(static_cast<double>(p - (j - lo)) * m);
    up.push_back(static_cast<double>(p - (j - hi)) * m);
  }
  return {down, up};
}

// Integer-valued walks: many ties, which the latest bar must win.
std::vector<Vec> tied_inputs(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  std::vector<Vec> d;
  for (std::size_t k = 0; k < inputs; ++k) {
    // Each input of a case gets its own seed (seed * 7 + k), so high and low are independent
    // walks.
    Vec x = testing::random_walk(n, seed * 7u + static_cast<std::uint32_t>(k));
    // Halving and rounding to whole numbers makes equal values common, which exercises the tie
    // rule.
    for (double& e : x) e = std::round(e * 0.5);
    d.push_back(std::move(x));
  }
  return d;
}

TEST(AroonExamples, Table) {
  struct Row {
    const char* name;
    Vec high, low;
    double period;
    Vec down, up;
  };
  // Flat highs for the NaN rows, so only the low line reacts to the NaN.
  const Vec flat5(5, 7.0);
  // The "p3 highs 5 1 1 1 1" row: at bar 3 the high 5 is 3 bars back, giving up 0; at bar 4 all
  // highs are 1 and the newest wins, giving 100.
  const Row rows[] = {
      // Ties: the later equal low takes over (trail 0).
      {"p3 lows 3 1 2 1", {9, 9, 9, 9}, {3, 1, 2, 1}, 3, {100.0}, {100.0}},
      {"p2 lows 5 3 3, highs 7 9 9", {7, 9, 9}, {5, 3, 3}, 2, {100.0}, {100.0}},
      // A product with the stored multiplier: 5 * (100 / 6).
      {"p6 trail 1", {1, 1, 1, 1, 1, 2, 1}, {9, 9, 9, 9, 9, 1, 5}, 6, {83.33333333333334}, {83.33333333333334}},
      // The extreme leaves: 5 sits on the oldest bar, then the newest 1 wins.
      {"p3 highs 5 1 1 1 1", {5, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 3, {100.0, 100.0}, {0.0, 100.0}},
      {"all equal p14", Vec(15, 3.0), Vec(15, 3.0), 14, {100.0}, {100.0}},
      {"all equal p11", Vec(13, 3.0), Vec(13, 3.0), 11, {100.00000000000001, 100.00000000000001},
       {100.00000000000001, 100.00000000000001}},
      {"all equal p97", Vec(98, 3.0), Vec(98, 3.0), 97, {99.99999999999999}, {99.99999999999999}},
      // Period 1: a window of two bars.
      {"p1", {1, 3, 2, 2, 5}, {4, 2, 3, 3, 1}, 1, {100, 0, 100, 100}, {100, 0, 100, 100}},
      {"p2.7 acts as p2", {1, 2, 3}, {3, 2, 1}, 2.7, {100.0}, {100.0}},
      // NaN: never adopted by a step; outputs stay finite.
      {"p4 NaN low in a step", flat5, {5, 4, 3, 2, kNaN}, 4, {75.0}, {100.0}},
      {"p2 NaN low meets a re-scan", {1, 1, 1, 1}, {1, 5, 6, kNaN}, 2, {0.0, 0.0}, {100.0, 100.0}},
      // A NaN at bar 0 holds the warm-up extreme until a re-scan replaces it.
      {"p2 NaN at bar 0", {1, 1, 1, 1}, {kNaN, 5, 6, 7}, 2, {0.0, 0.0}, {100.0, 100.0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got g = run<AroonApi>(r.high, r.low, r.period);
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    // The outputs come in the order down, then up.
    EXPECT_TRUE(testing::same_vecs(g.outputs, {r.down, r.up}));
  }
}

// Checks whole runs against the brute-force definition on tie-heavy walks, from period 1 up to 150
// over 600 bars.
TEST(AroonExamples, AgreesWithTheDefinition) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<Vec> d = tied_inputs(600, seed, 2);
    for (std::size_t p : {1u, 2u, 3u, 5u, 14u, 25u, 150u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " p " + std::to_string(p));
      const testing::Got g = run<AroonApi>(d[0], d[1], static_cast<double>(p));
      ASSERT_TRUE(g.ok);
      EXPECT_TRUE(testing::same_vecs(g.outputs, ref_aroon(d[0], d[1], p)));
      // Flags {1, 1} ask aroonosc for its optional down and up lines as well.
      const testing::Got o = run<AroonoscApi>(d[0], d[1], static_cast<double>(p), {1, 1});
      ASSERT_TRUE(o.ok);
      Vec osc;
      // The oscillator is up minus down, bar by bar.
      for (std::size_t i = 0; i < g.outputs[0].size(); ++i) osc.push_back(g.outputs[1][i] - g.outputs[0][i]);
      // aroonosc lines are ordered oscillator, down, up, and down and up equal the aroon outputs.
      EXPECT_TRUE(testing::same_vecs(o.outputs, {osc, g.outputs[0], g.outputs[1]}));
    }
  }
}

TEST(AroonoscExamples, LinesAndFlags) {
  // With period 6 over 7 bars: the high 2 is on the newest bar (up 100), and the low 1 is one bar
  // back (down 83.33333333333334).
  const Vec high = {1, 1, 1, 1, 1, 1, 2}, low = {9, 9, 9, 9, 9, 1, 5};
  struct Row {
    const char* name;
    Bools flags;
    std::vector<Vec> want;
  };
  // max trail 0, min trail 1: 100.0 - 83.33333333333334.
  const Vec osc = {16.666666666666657}, down = {83.33333333333334}, up = {100.0};
  // A missing or false flag leaves its line empty; the oscillator line is always filled, and flags
  // past the second are ignored.
  const Row rows[] = {
      {"no flags", {}, {osc, {}, {}}},
      {"false false", {0, 0}, {osc, {}, {}}},
      {"down", {1}, {osc, down, {}}},
      {"up", {0, 1}, {osc, {}, up}},
      {"both, third ignored", {1, 1, 1}, {osc, down, up}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got g = run<AroonoscApi>(high, low, 6, r.flags);
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(testing::same_vecs(g.outputs, r.want));
  }
  // Mirrored extremes give +-p * (100 / p); equal values 0.
  EXPECT_TRUE(testing::same_vecs(run<AroonoscApi>({1, 2, 3, 4}, {1, 2, 3, 4}, 3).outputs, {{100.0}, {}, {}}));
  // Falling bars mirror this: up 0, down 100, oscillator -100.
  EXPECT_TRUE(testing::same_vecs(run<AroonoscApi>({4, 3, 2, 1}, {4, 3, 2, 1}, 3).outputs, {{-100.0}, {}, {}}));
  // Flat bars put both extremes on the newest bar, so 100 - 100 gives 0.
  EXPECT_TRUE(testing::same_vecs(run<AroonoscApi>(Vec(12, 2.0), Vec(12, 2.0), 11).outputs, {{0.0}, {}, {}}));
}

TEST(AroonState, TextAndReaders) {
  // After 5 bars with period 3, the windows hold the last 3 highs and lows. The low minimum 2 sits
  // 3 bars back, just outside the window, and the high 1 is on the newest bar.
  const testing::Got g = run<AroonApi>({5, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 3);
  ASSERT_TRUE(g.ok);
  const std::string want =
      R"({"high":[1.0,1.0,1.0],"low":[3.0,4.0,5.0],"state":{"min_state":{"min":2.0,"trail":3,"state":null},)"
      R"("max_state":{"max":1.0,"trail":0,"state":null},"multiplier":33.333333333333336},"period":3})";
  EXPECT_EQ(g.state, want);
  // aroonosc writes the same state text as aroon.
  EXPECT_EQ(run<AroonoscApi>({5, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 3).state, want);
  const std::string inner =
      R"({"min_state":{"min":2.0,"trail":3,"state":null},"max_state":{"max":1.0,"trail":0,"state":null},)"
      R"("multiplier":33.333333333333336})";
  // The reader accepts whitespace, unknown fields, any field order, whole numbers where doubles
  // are written, and a four-element array form. It rejects a short array, missing or duplicate
  // fields, a non-integer period, windows not of length `period`, period 0 and a trail beyond the
  // period.
  const testing::TextRow rows[] = {
      {want, ""},
      {R"( { "period" : 3, "note": [1, {"x": null}], "state": )" + inner +
           R"(, "low": [3, 4, 5], "high": [1, 1, 1] } )",
       ""},
      {R"([[1,1,1],[3,4,5],[[2.0,3,null],{"max":1,"trail":0,"state":null},33.333333333333336],3])", ""},
      {R"([[1,1,1],[3,4,5],)" + inner + "]", "invalid length 3, expected struct IndicatorState with 4 elements"},
      {R"({"high":[1,1,1],"low":[3,4,5],"state":)" + inner + "}", "missing field `period`"},
      {R"({"high":[1,1,1],"low":[3,4,5],"low":[3,4,5],"state":)" + inner + R"(,"period":3})",
       "duplicate field `low`"},
      {R"({"high":[1,1,1],"low":[3,4,5],"state":)" + inner + R"(,"period":3.0})", "invalid type"},
      // House rule: the windows must hold `period` values, trails lie within.
      {R"({"high":[1,1],"low":[3,4,5],"state":)" + inner + R"(,"period":3})", "`high` holds 2"},
      {R"({"high":[1,1,1],"low":[3,4,5,6],"state":)" + inner + R"(,"period":3})", "`low` holds 4"},
      {R"({"high":[],"low":[],"state":)" + inner + R"(,"period":0})", "`period` is 0"},
      {R"({"high":[1,1,1],"low":[3,4,5],"state":{"min_state":{"min":3.0,"trail":4,"state":null},)"
       R"("max_state":{"max":1.0,"trail":0,"state":null},"multiplier":1},"period":3})",
       "`state.min_state.trail` 4"},
  };
  for (const testing::TextRow& r : rows) {
    SCOPED_TRACE(r.text);
    // An empty error in a row means the text must read; the canonical text `want` is passed along
    // for comparison.
    testing::expect_read(json::read<aroon::IndicatorState>(r.text), r.error.empty() ? nullptr : r.error.c_str(),
                         want.c_str());
  }
  // The multiplier is taken as written (7 reads as 7.0) and used unchanged.
  auto st = json::read<aroon::IndicatorState>(
      R"({"high":[1,1,1],"low":[3,4,5],"state":{"min_state":{"min":3.0,"trail":2,"state":null},)"
      R"("max_state":{"max":1.0,"trail":0,"state":null},"multiplier":7},"period":3})");
  ASSERT_TRUE(st.ok());
  const Vec h = {2}, l = {9};
  const Series in[2] = {Series(h), Series(l)};
  // One more bar on a state whose multiplier is 7. The low 9 leaves the minimum 3 at trail 3,
  // giving (3 - 3) * 7 = 0. The high 2 is a new maximum at trail 0, giving (3 - 0) * 7 = 21.
  auto b = aroon::batch(st.value(), in, {});
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(testing::same_vecs(to_vecs(b.value()), {{0.0}, {21.0}}));
}

TEST(AroonErrors, KindsOfEveryForm) {
  const auto call = [](testing::Form form, const Vec& x, const std::vector<Vec>& sets) {
    // The second input is a copy of the first, so high and low always have equal lengths here.
    const Vec y(x.begin(), x.end());
    // A 400-bar walk used as the second asset, long enough for every period in the table except
    // 1e20.
    const Vec other = testing::random_walk(400, 5);
    const Series s[2] = {Series(x), Series(y)}, l[2] = {Series(other), Series(other)};
    switch (form) {
      case testing::Form::Whole: {
        auto r = aroon::indicator(s, sets[0], {});
        return r ? Result<int>(0) : Result<int>(r.error());
      }
      case testing::Form::ByAsset: {
        const Inputs a[2] = {s, l};
        auto r = aroon::by_asset<2>(a, sets[0], {});
        return r ? Result<int>(0) : Result<int>(r.error());
      }
      default: {
        // The by-option form takes exactly four sets, so shorter lists are padded by repeating the
        // last set.
        std::vector<Options> o(sets.begin(), sets.end());
        while (o.size() < 4) o.push_back(sets.back());
        auto r = aroon::by_option<4>(s, o, {});
        return r ? Result<int>(0) : Result<int>(r.error());
      }
    }
  };
  // Columns give the expected kind for whole, by-asset and by-option runs. A period p needs p + 1
  // bars, so period 5 passes with 6 bars and fails with 5.
  const testing::ErrorRow rows[] = {
      {"p5 len 6", call, 6, {{5}}, testing::kOk, testing::kOk, testing::kOk},
      {"p5 len 5", call, 5, {{5}}, NED, NED, NED},
      {"p0.5", call, 30, {{0.5}}, IO, IO, IO},
      {"p0", call, 30, {{0}}, IO, IO, IO},
      {"p-3", call, 30, {{-3}}, IO, IO, IO},
      {"pNaN", call, 30, {{kNaN}}, IO, IO, IO},
      {"p1e20", call, 30, {{1e20}}, NED, NED, NED},
      // Lengths before options in the by-asset form.
      {"p0.5 len 0", call, 0, {{0.5}}, IO, NED, NED},
      {"by option: one set too long", call, 30, {{5}, {40}}, testing::kOk, testing::kOk, NED},
  };
  // Runs every row through all three forms and compares each result with its column.
  testing::check_error_rows(rows);

  // Whole input: only high is measured against the minimum.
  const Vec h10(10, 1.0), l9(9, 1.0), h5(5, 1.0);
  // Unequal lengths are refused as invalid inputs when high itself is long enough.
  EXPECT_EQ(run<AroonApi>(h10, l9, 5).error, II);
  // With only 5 highs against period 5, the shortage is reported before the unequal lengths.
  EXPECT_EQ(run<AroonApi>(h5, l9, 5).error, NED);
  EXPECT_EQ(run<AroonoscApi>(h10, l9, 5).error, II);
  // The minimum is period + 1 (14 gives 15). An invalid period -3 still reports 1, and 2.9 is
  // truncated to 2, giving 3.
  EXPECT_EQ(aroon::min_data(Vec{14}), 15u);
  EXPECT_EQ(aroon::min_data(Vec{-3}), 1u);
  EXPECT_EQ(aroonosc::min_data(Vec{2.9}), 3u);

  // By asset: per asset, lengths then equal lengths, then the option.
  const Vec ok = testing::random_walk(30, 1), h20(20, 1.0), l19(19, 1.0), s4(4, 1.0);
  const Series a0[2] = {Series(ok), Series(ok)}, bad_eq[2] = {Series(h20), Series(l19)},
               short4[2] = {Series(s4), Series(s4)};
  // Assets are checked in order and the first failing asset decides: here the unequal pair comes
  // first, giving invalid inputs.
  const Inputs first[4] = {a0, bad_eq, short4, a0};
  EXPECT_EQ(aroon::by_asset<4>(first, Vec{5}, {}).error(), II);
  // The short asset comes first here, so the result is not enough data.
  const Inputs second[4] = {a0, short4, bad_eq, a0};
  EXPECT_EQ(aroon::by_asset<4>(second, Vec{5}, {}).error(), NED);
  const Inputs good[4] = {a0, a0, a0, a0};
  // The option is only judged once every asset passes its length checks.
  EXPECT_EQ(aroon::by_asset<4>(good, Vec{-1}, {}).error(), IO);
}

TEST(AroonContinuation, RefusalsLeaveTheState) {
  const Vec high = testing::random_walk(40, 2), low = testing::random_walk(40, 3);
  const Series in[2] = {Series(high), Series(low)};
  auto r = aroon::indicator(in, Vec{5}, {});
  ASSERT_TRUE(r.ok());
  const std::string before = json::write(r->state);
  const Vec empty, two = {1, 2}, three = {1, 2, 3};
  // `e` has an empty high; `u` has highs and lows of different lengths.
  const Series e[2] = {Series(empty), Series(three)}, u[2] = {Series(three), Series(two)};
  EXPECT_EQ(aroon::batch(r->state, e, {}).error(), NED);
  EXPECT_EQ(aroon::batch(r->state, u, {}).error(), II);
  // A refused continuation leaves the state text unchanged.
  EXPECT_EQ(json::write(r->state), before);
  auto o = aroonosc::indicator(in, Vec{5}, {});
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(aroonosc::batch(o->state, e, {}).error(), NED);
  // The continuation may ask for other lines than the whole run.
  const Series c[2] = {Series(three), Series(three)};
  const bool up_only[2] = {false, true};
  // Only the up flag is set: the oscillator and up get one value per new bar (3), and down stays
  // empty.
  auto b = aroonosc::batch(o->state, c, Flags(up_only, 2));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->at(0).size(), 3u);
  EXPECT_EQ(b->at(1).size(), 0u);
  EXPECT_EQ(b->at(2).size(), 3u);
}

TEST(AroonCrossForm, AllForms) {
  // Each case gives a name, the whole-run options and option sets for the by-option form. Some
  // cases add a bar count and an input maker (tie-heavy walks or non-finite inputs).
  const std::vector<testing::CrossCase> cases = {
      {"p14", {14.0}, {{14}, {1}, {3}, {40}, {7}}},
      {"p1", {1.0}, {{1}, {2}}},
      {"p2.7", {2.7}, {{2.7}, {30}, {5}}},
      {"ties p5", {5.0}, {{5}, {9}, {2}}, 240, tied_inputs},
      {"ties long p9", {9.0}, {{9}, {60}, {3}}, 3000, tied_inputs},
      {"non-finite p6", {6.0}, {{6}, {13}, {2}}, 240, testing::non_finite_inputs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs through both indicators.
    testing::check_cross_forms<AroonApi>(c);
    testing::check_cross_forms<AroonoscApi>(c);
  }
}

}  // namespace
}  // namespace ovira
