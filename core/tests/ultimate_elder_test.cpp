// ULTOSC and the Elder ray: worked examples and state texts, the definitions
// over longer series (flat stretches included: a window of zeros sums to
// exactly zero in every form), error kinds of every form, and the generic
// cross-form check with every combination of optional outputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/ultimate_elder/elderray.hpp"
#include "indicators/ultimate_elder/ultosc.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::flags_of;
using testing::same_vecs;
using testing::to_vecs;
using testing::Vec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto OK = testing::kOk;
constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions,
               II = IndicatorError::InvalidInputs;

struct UltoscApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::ultosc)
  OVIRA_CROSS_FORM_API_BY_OPTION_(ultosc)
  // Batch forms re-lay the ring oldest first: compare the values in age order.
  static std::string state_key(const State& s) {
    State t = s;
    const auto rows = s.state.buffer.to_vecs();
    t.state.buffer.vals = rows;
    t.state.buffer.index = 0;
    t.state.buffer.prev_idx = 0;
    return json::write(t);
  }
};
OVIRA_CROSS_FORM_API(ElderApi, ::ovira::elderray);

struct Bars {
  Vec high, low, close;
  std::array<Series, 3> views() const { return {Series(high), Series(low), Series(close)}; }
  std::size_t size() const { return close.size(); }
};

// Bars around a random walk: high and low a span apart, close inside.
Bars walk_bars(std::size_t n, std::uint32_t seed) {
  const Vec mid = testing::random_walk(n, seed), noise = testing::random_walk(n, seed + 7);
  Bars b{Vec(n), Vec(n), Vec(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double span = 0.2 + std::fabs(noise[i] - 100.0) * 0.1;
    b.high[i] = mid[i] + span;
    b.low[i] = mid[i] - span;
    b.close[i] = mid[i] + span * (static_cast<double>(i % 5) - 2.0) * 0.4;
  }
  return b;
}

// ---------------------------------------------------------------- references

// ULTOSC transcribed from its definition with every window summed afresh:
// the sums of the library are running sums, so values agree to rounding,
// and exactly where a window is all zeros.
std::vector<Vec> ref_ultosc(const Bars& b, std::size_t s, std::size_t m, std::size_t l) {
  Vec bp, tr, out;
  for (std::size_t i = 1; i < b.size(); ++i) {
    const double pc = b.close[i - 1];
    const double tl = std::isnan(pc) ? b.low[i] : (b.low[i] < pc ? b.low[i] : pc);
    const double th = std::isnan(pc) ? b.high[i] : (b.high[i] > pc ? b.high[i] : pc);
    bp.push_back(b.close[i] - tl);
    tr.push_back(th - tl);
    if (i < l) continue;
    auto sum = [&](const Vec& v, std::size_t k) {
      double t = 0.0;
      for (std::size_t j = v.size() - k; j < v.size(); ++j) t += v[j];
      return t;
    };
    out.push_back((sum(bp, l) / sum(tr, l) + ((2 * sum(bp, m)) / sum(tr, m) + (4 * sum(bp, s)) / sum(tr, s))) *
                  14.285714285714286);
  }
  return {out, tr, bp};
}

::testing::AssertionResult near(const Vec& got, const Vec& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " vs " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
    const bool exact_zero = want[i] == 0.0 && got[i] == 0.0;
    if (!both_nan && !exact_zero && !(std::fabs(got[i] - want[i]) <= 1e-9 * (1.0 + std::fabs(want[i]))))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " vs " << want[i];
  }
  return ::testing::AssertionSuccess();
}

template <class Api>
testing::Got run_whole(const Bars& b, Vec options, const Bools& flags) {
  const auto v = b.views();
  auto r = Api::indicator(v, options, flags_of(flags));
  if (!r) return {false, r.error(), {}, {}};
  return {true, {}, to_vecs(r->outputs), json::write(r->state)};
}

// One worked example: the whole run's outputs and (when given) state text.
struct Example {
  const char* name;
  Bars bars;
  Vec options;
  Bools flags;
  std::vector<Vec> want;
  std::string state;  // empty: not compared
};

template <class Api>
void check_examples(std::span<const Example> rows) {
  for (const Example& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got g = run_whole<Api>(r.bars, r.options, r.flags);
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    EXPECT_TRUE(same_vecs(g.outputs, r.want));
    if (!r.state.empty()) {
      EXPECT_EQ(g.state, r.state);
    }
  }
}

// ---------------------------------------------------------------- ULTOSC examples

const Bars kFive{{10, 11, 12, 11, 13}, {8, 9, 10, 9, 10}, {9, 10, 11, 9.5, 12.5}};
const std::string kFiveText =
    R"({"state":{"buffer":{"vals":[[3.0,1.0,0.5],[3.5,2.0,2.0]],"index":1,"capacity":3,"count":3,"prev_idx":0},)"
    R"("bp_sums_2x":[3.0,3.5],"tr_sums_2x":[3.5,5.5],"bp_long_sum":4.5,"tr_long_sum":7.5,"prev_close":12.5},)"
    R"("periods":[1,2]})";

TEST(UltoscExamples, Table) {
  const Vec u = {30.952380952380953, 75.73283858998144}, tr = {2, 2, 2, 3.5}, bp = {1, 1, 0.5, 3};
  // Flat bars: high = low = close = previous close.
  const Bars flat{Vec(8, 5.0), Vec(8, 5.0), Vec(8, 5.0)};
  // A NaN first close: bar 1 uses its own high and low.
  const Bars nan_first{{10, 12, 13}, {8, 9, 11}, {kNaN, 10, 12}};
  // Ranges of about 0.1, 100.3 and 0.7, then flat bars: the running tr sums
  // would keep rounding residue (2.9e-15), so 0 / residue would give 0; the
  // cleared sums give the exact 0 / 0.
  const Bars settle{{1, 1.1, 101.3, 1.7, 1, 1, 1, 1}, Vec(8, 1.0), Vec(8, 1.0)};
  const Example rows[] = {
      {"five bars [1, 2, 3]", kFive, {1, 2, 3}, {1, 1}, {u, tr, bp}, kFiveText},
      // Flag 0 asks for tr, flag 1 for bp; no flags, [] and a third flag.
      {"tr only", kFive, {1, 2, 3}, {1}, {u, tr, {}}, ""},
      {"bp only", kFive, {1, 2, 3}, {0, 1}, {u, {}, bp}, ""},
      {"none", kFive, {1, 2, 3}, {}, {u, {}, {}}, ""},
      {"three flags", kFive, {1, 2, 3}, {1, 1, 1}, {u, tr, bp}, ""},
      // long + 1 bars: one value, tr and bp of bars 1 .. long.
      {"long + 1 bars", kFive, {1, 2, 4}, {1, 1},
       {{(5.5 / 9.5 + ((2 * 3.5) / 5.5 + (4 * 3.0) / 3.5)) * 14.285714285714286}, tr, bp}, ""},
      // [1, 1, 1]: every window holds only the current bar.
      {"[1, 1, 1]", kFive, {1, 1, 1}, {}, {{(0.5 + (1.0 + 2.0)) * 14.285714285714286,
                                              (0.5 + (1.0 + 2.0)) * 14.285714285714286,
                                              (0.25 + (0.5 + 1.0)) * 14.285714285714286,
                                              (3 / 3.5 + ((2 * 3.0) / 3.5 + (4 * 3.0) / 3.5)) * 14.285714285714286}, {}, {}},
       ""},
      // Fractional options truncate after the order test: [2.9, 3.5, 4.2] is [2, 3, 4].
      {"[2.9, 3.5, 4.2]", kFive, {2.9, 3.5, 4.2}, {}, {ref_ultosc(kFive, 2, 3, 4)[0], {}, {}}, ""},
      {"flat", flat, {2, 3, 4}, {1, 1}, {Vec(4, kNaN), Vec(7, 0.0), Vec(7, 0.0)}, ""},
      {"flat after ranges", settle, {3, 3, 3}, {},
       {{0.0, 0.0, 0.0, kNaN, kNaN}, {}, {}}, ""},
      // A NaN close keeps the bp sums NaN from then on, also over later
      // windows whose bp are all 0 (close = true low).
      {"NaN close stays", {{10, 11, 12, 13, 13, 13}, {8, 9, 10, 11, 11, 11}, {9, 10, kNaN, 11, 11, 11}},
       {1, 1, 2}, {1, 1}, {Vec(4, kNaN), {2, 2, 2, 2, 2}, {1, kNaN, 0, 0, 0}}, ""},
      {"NaN first close", nan_first, {1, 1, 2}, {1, 1},
       {{(3.0 / 6.0 + ((2 * 2.0) / 3.0 + (4 * 2.0) / 3.0)) * 14.285714285714286}, {3, 3}, {1, 2}},
       ""},
  };
  check_examples<UltoscApi>(rows);
}

TEST(UltoscExamples, LongerSeriesMatchTheDefinition) {
  // A random walk with flat stretches (every value of a window zero) and a
  // stretch where the close is the true low (bp windows of zeros, tr not).
  Bars b = walk_bars(400, 9);
  for (std::size_t i = 100; i < 160; ++i) b.high[i] = b.low[i] = b.close[i] = b.close[99];
  for (std::size_t i = 250; i < 300; ++i) b.close[i] = b.low[i] = std::fmin(b.low[i], b.close[i - 1]);
  const std::vector<std::array<std::size_t, 3>> periods = {{7, 14, 28}, {1, 1, 1}, {5, 10, 10}, {10, 10, 10},
                                                           {2, 3, 40}, {3, 3, 5}};
  for (const auto& [s, m, l] : periods) {
    SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(m) + "/" + std::to_string(l));
    const Vec o = {static_cast<double>(s), static_cast<double>(m), static_cast<double>(l)};
    const testing::Got g = run_whole<UltoscApi>(b, o, {1, 1});
    ASSERT_TRUE(g.ok);
    const std::vector<Vec> want = ref_ultosc(b, s, m, l);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(g.outputs[k], want[k])) << "output " << k;
    // Deep inside the flat stretch: exactly NaN; inside the bp-zero stretch:
    // the bp windows are exactly zero, so is the value.
    EXPECT_TRUE(std::isnan(g.outputs[0][159 - l]));
    EXPECT_EQ(g.outputs[0][299 - l], 0.0);
    // After the stretches the values are finite again.
    EXPECT_TRUE(std::isfinite(g.outputs[0][399 - l]));
  }
}

TEST(UltoscExamples, ContinuationOfTheExample) {
  // The five bars whole = three bars whole + two continued, bit for bit.
  const Bars head{{10, 11, 12, 11}, {8, 9, 10, 9}, {9, 10, 11, 9.5}};
  const Bars tail{{13}, {10}, {12.5}};
  const auto hv = head.views(), tv = tail.views();
  const bool flags[2] = {true, true};
  auto r = ultosc::indicator(hv, Vec{1, 2, 3}, Flags(flags, 2));
  ASSERT_TRUE(r.ok());
  auto c = ultosc::batch(r->state, tv, Flags(flags, 2));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(same_vecs(to_vecs(c.value()), {{75.73283858998144}, {3.5}, {3}}));
  EXPECT_EQ(json::write(r->state), kFiveText);
  // An empty chunk and a ragged one leave the state as it was.
  const Bars none{{}, {}, {}}, ragged{{1, 2}, {1}, {1, 2}};
  EXPECT_EQ(ultosc::batch(r->state, none.views(), {}).error(), NED);
  EXPECT_EQ(ultosc::batch(r->state, ragged.views(), {}).error(), II);
  EXPECT_EQ(json::write(r->state), kFiveText);
}

// The state texts: writer, reader rules and the invariants the continuation
// relies on.
TEST(UltoscJson, TextsAndReaderMessages) {
  const std::string st =
      R"({"buffer":{"vals":[[3.0,1.0,0.5],[3.5,2.0,2.0]],"index":1,"capacity":3,"count":3,"prev_idx":0},)"
      R"("bp_sums_2x":[3.0,3.5],"tr_sums_2x":[3.5,5.5],"bp_long_sum":4.5,"tr_long_sum":7.5,"prev_close":12.5})";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = kFiveText;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const testing::TextRow rows[] = {
      {"[" + st + ",[1,2]]", ""},
      {R"({"periods":[1,2],"note":"x","state":)" + st + "}", ""},
      {kFiveText + "\n", ""},
      {R"({"state":)" + st + "}", "missing field `periods` at line 1 column 205"},
      {R"({"state":)" + st + R"(,"state":)" + st + "}", "duplicate field `state` at line 1 column 213"},
      {"[" + st + "]", "invalid length 1, expected struct IndicatorState with 2 elements at line 1 column 197"},
      {"null", "invalid type: null, expected struct IndicatorState at line 1 column 4"},
      {with("[[3.0,1.0,0.5],[3.5,2.0,2.0]]", "[[3.0,1.0,0.5],[3.5,2.0,2.0],[1.0,1.0,1.0]]"),
       "Expected 2 buffers, got 3 at line 1 column 117"},
      {with("[3.5,2.0,2.0]", "[3.5,2.0]"),
       "invalid state: `vals` row 1 holds 2 values, expected `capacity` 3 at line 1 column 99"},
      {with(R"("index":1)", R"("index":3)"),
       "invalid state: `index` 3 is not below `capacity` 3 at line 1 column 103"},
      {with(R"("count":3)", R"("count":2)"),
       "invalid state: `count` 2 is not `capacity` 3 at line 1 column 221"},
      {with(R"("periods":[1,2])", R"("periods":[1,4])"),
       "invalid state: `periods` [1, 4] do not satisfy 1 <= short <= medium <= `capacity` 3 at line 1 column 221"},
      {with(R"("periods":[1,2])", R"("periods":[0,2])"),
       "invalid state: `periods` [0, 2] do not satisfy 1 <= short <= medium <= `capacity` 3 at line 1 column 221"},
      {with(R"("periods":[1,2])", R"("periods":[3,2])"),
       "invalid state: `periods` [3, 2] do not satisfy 1 <= short <= medium <= `capacity` 3 at line 1 column 221"},
      {with(R"("tr_sums_2x":[3.5,5.5])", R"("tr_sums_2x":[3.5])"),
       "invalid length 1, expected an array of length 2 at line 1 column 145"},
  };
  testing::check_text_rows<ultosc::IndicatorState>(rows, kFiveText);

  // null in a float field reads as NaN, and such a state writes it back.
  auto nan_sum = json::read<ultosc::IndicatorState>(with(R"("bp_long_sum":4.5)", R"("bp_long_sum":null)"));
  ASSERT_TRUE(nan_sum.ok()) << nan_sum.error();
  EXPECT_TRUE(std::isnan(nan_sum.value().state.bp_long_sum));
  EXPECT_EQ(json::write(nan_sum.value()), with(R"("bp_long_sum":4.5)", R"("bp_long_sum":null)"));
}

// Error kinds of the three forms over bars of `len` (the input `cut` one bar
// shorter when `ragged`), every optional output asked for: by asset with a
// second, long asset, by option under the sets (the last repeated up to four).
struct ErrorRow {
  const char* name;
  std::size_t len;
  std::vector<Vec> sets;  // [0] for whole and by asset
  bool ragged;
  IndicatorError whole, by_asset, by_option;
};

template <class Api>
void check_error_kinds(std::span<const ErrorRow> rows, std::size_t cut) {
  const Bools all(Api::kOptionalOutputs, 1);
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.name);
    Bars b = walk_bars(r.len, 11);
    Vec* inputs[3] = {&b.high, &b.low, &b.close};
    if (r.ragged) inputs[cut]->pop_back();
    const Bars other = walk_bars(60, 12);
    const auto v = b.views(), w = other.views();
    const Inputs assets[2] = {v, w};
    std::vector<Options> o(r.sets.begin(), r.sets.end());
    while (o.size() < 4) o.push_back(r.sets.back());
    const auto kind = [](const auto& res) { return res.ok() ? OK : res.error(); };
    EXPECT_EQ(kind(Api::indicator(v, r.sets[0], flags_of(all))), r.whole);
    EXPECT_EQ(kind(Api::template by_asset<2>(assets, r.sets[0], flags_of(all))), r.by_asset);
    EXPECT_EQ(kind(Api::template by_option<4>(v, o, flags_of(all))), r.by_option);
  }
}

TEST(UltoscErrors, KindsOfEveryForm) {
  const ErrorRow rows[] = {
      {"[7, 14, 28] len 29", 29, {{7, 14, 28}}, false, OK, OK, OK},
      {"[7, 14, 28] len 28", 28, {{7, 14, 28}}, false, NED, NED, NED},
      {"[0.5, 3, 10]", 40, {{0.5, 3, 10}}, false, IO, IO, IO},
      {"[5, 3, 10]", 40, {{5, 3, 10}}, false, IO, IO, IO},
      {"[3, 5, 4]", 40, {{3, 5, 4}}, false, IO, IO, IO},
      {"[1.5, 1.2, 5]", 40, {{1.5, 1.2, 5}}, false, IO, IO, IO},
      {"[2.9, 3.5, 10.2] len 11", 11, {{2.9, 3.5, 10.2}}, false, OK, OK, OK},
      {"[1, 1, 1] len 2", 2, {{1, 1, 1}}, false, OK, OK, OK},
      {"NaN short", 40, {{kNaN, 3, 10}}, false, IO, IO, IO},
      {"NaN medium", 40, {{2, kNaN, 10}}, false, IO, IO, IO},
      {"NaN long", 40, {{2, 3, kNaN}}, false, IO, IO, IO},
      {"1e20 long", 40, {{1, 1, 1e20}}, false, NED, NED, NED},
      {"low one bar short", 40, {{2, 3, 10}}, true, II, II, II},
      {"high too short, low ragged", 5, {{2, 3, 10}}, true, NED, NED, NED},
      // The whole input tests the options first, the batch forms the lengths.
      {"[14, 7, 28] len 20", 20, {{14, 7, 28}}, false, IO, NED, NED},
      // By option: the longest long period sets the length first.
      {"sets [7, 14, 28], [5, 10, 20] len 28", 28, {{5, 10, 20}, {7, 14, 28}}, false, OK, OK, NED},
      {"sets [2, 3, 5], [14, 7, 28] len 40", 40, {{2, 3, 5}, {14, 7, 28}}, false, OK, OK, IO},
      {"sets [2, 3, 5], [14, 7, 28] len 20", 20, {{2, 3, 5}, {14, 7, 28}}, false, OK, OK, NED},
  };
  check_error_kinds<UltoscApi>(rows, 1);  // low one bar short
}

TEST(UltoscErrors, MinData) {
  EXPECT_EQ(ultosc::min_data(Vec{7, 14, 28}), 29u);
  EXPECT_EQ(ultosc::min_data(Vec{28, 14, 7}), 8u);  // no order test
  EXPECT_EQ(ultosc::min_data(Vec{1.9, 2.2, 9.7}), 10u);
  EXPECT_EQ(ultosc::min_data(Vec{1, 1, 1e20}), kCountMax);
  EXPECT_EQ(ultosc::min_data(Vec{7, 14, kNaN}), 1u);
}

// Batch outputs: every value written once, each series at its own length.
TEST(UltoscBatch, OutputLengthsAndValues) {
  const Bools all = {1, 1};
  const Bars a = walk_bars(40, 1), b = walk_bars(40, 2), c = walk_bars(35, 3), d = walk_bars(29, 4);
  const auto va = a.views(), vb = b.views(), vc = c.views(), vd = d.views();
  const Inputs assets[4] = {va, vb, vc, vd};
  auto r = ultosc::by_asset<4>(assets, Vec{7, 14, 28}, flags_of(all));
  ASSERT_TRUE(r.ok());
  const Bars* bars[4] = {&a, &b, &c, &d};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same_vecs(to_vecs(r->outputs[k]), run_whole<UltoscApi>(*bars[k], {7, 14, 28}, all).outputs));
  }
  // By option: [7, 14, 28] and [5, 10, 20] over 100 bars: 72 and 80 values.
  const Bars x = walk_bars(100, 5);
  const Vec s1 = {7, 14, 28}, s2 = {5, 10, 20};
  const Options sets[2] = {s1, s2};
  auto o = ultosc::by_option<2>(x.views(), sets, flags_of(all));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->outputs[0][0].size(), 72u);
  EXPECT_EQ(o->outputs[1][0].size(), 80u);
  EXPECT_EQ(o->outputs[1][1].size(), 99u);
  // After a by-option call each ring is laid out oldest first.
  EXPECT_EQ(o->states[0].state.buffer.index, 0u);
  EXPECT_EQ(o->states[0].state.buffer.prev_idx, 27u);
}

// ---------------------------------------------------------------- Elder ray

TEST(ElderRayExamples, Table) {
  const Bars b = walk_bars(60, 21);
  const Series close(b.close);
  // ema output k equals the EMA indicator's output k.
  auto ema13 = ema::indicator({&close, 1}, Vec{13}, {});
  ASSERT_TRUE(ema13.ok());
  const Vec e13(ema13->outputs[0].begin(), ema13->outputs[0].end());
  Vec bull13, bear13;
  for (std::size_t k = 0; k < e13.size(); ++k) {
    bull13.push_back(b.high[13 + k] - e13[k]);
    bear13.push_back(b.low[13 + k] - e13[k]);
  }
  const Bars kFour{{10, 11, 12, 11}, {8, 9, 10, 9}, {9, 10, 11, 9.5}};
  const Example rows[] = {
      // Period 1: the average is the close.
      {"period 1", kFour, {1}, {1}, {{1, 1, 1.5}, {-1, -1, -0.5}, {10, 11, 9.5}},
       R"({"ema":9.5,"inv_multiplier":0.0,"multiplier":1.0,"state":null})"},
      // Period 3: alpha 1/2, every value exact; 3.9 acts as 3.
      {"period 3", kFour, {3}, {1}, {{1.125}, {-0.875}, {9.875}},
       R"({"ema":9.875,"inv_multiplier":0.5,"multiplier":0.5,"state":null})"},
      {"period 3.9, no ema", kFour, {3.9}, {}, {{1.125}, {-0.875}, {}}, ""},
      {"flag list [false]", kFour, {3}, {0, 1}, {{1.125}, {-0.875}, {}}, ""},
      {"period 13", b, {13}, {1, 0}, {bull13, bear13, e13}, ""},
  };
  check_examples<ElderApi>(rows);
}

TEST(ElderRayErrors, KindsOfEveryForm) {
  const ErrorRow rows[] = {
      {"period 14 len 15", 15, {{14}}, false, OK, OK, OK},
      {"period 14 len 14", 14, {{14}}, false, NED, NED, NED},
      {"period 1 len 2", 2, {{1}}, false, OK, OK, OK},
      {"period 0.5", 20, {{0.5}}, false, IO, IO, IO},
      {"period 0", 20, {{0}}, false, IO, IO, IO},
      {"period -3", 20, {{-3}}, false, IO, IO, IO},
      {"period NaN", 20, {{kNaN}}, false, IO, IO, IO},
      {"period 1e20", 20, {{1e20}}, false, NED, NED, NED},
      {"close one bar short", 20, {{5}}, true, II, II, II},
      {"high too short, close ragged", 5, {{14}}, true, NED, NED, NED},
      {"period 0.5, close ragged", 20, {{0.5}}, true, IO, II, II},
      {"sets 3, 7, 3, 12 len 12", 12, {{3}, {7}, {3}, {12}}, false, OK, OK, NED},
      {"sets 3, 0.5 len 20", 20, {{3}, {0.5}}, false, OK, OK, IO},
  };
  check_error_kinds<ElderApi>(rows, 2);  // close one bar short
  EXPECT_EQ(elderray::min_data(Vec{14}), 15u);
  EXPECT_EQ(elderray::min_data(Vec{14.9, 99}), 15u);
  EXPECT_EQ(elderray::min_data(Vec{0}), 1u);
  EXPECT_EQ(elderray::min_data(Vec{1e30}), kCountMax);
}

// ---------------------------------------------------------------- cross-form

// Bars with flat stretches (every entry of a window zero), stretches whose
// close is the true low, malformed bars (high below low) and NaN highs, lows
// and closes now and then.
std::vector<Vec> ohlc_bars(std::size_t n, std::uint32_t seed, std::size_t) {
  Bars b = walk_bars(n, seed);
  for (std::size_t i = 0; i < n; ++i) {
    if ((i + seed) % 90 >= 60 && i > 0) b.high[i] = b.low[i] = b.close[i] = b.close[i - 1];
    if ((i + seed) % 90 >= 30 && (i + seed) % 90 < 45 && i > 0) b.close[i] = b.low[i] = std::fmin(b.low[i], b.close[i - 1]);
    if ((i + seed) % 7 == 3 && (i + seed) % 90 < 30) std::swap(b.high[i], b.low[i]);
    if ((i + seed) % 53 == 20) b.high[i] = kNaN;
    if ((i + seed) % 61 == 30) b.low[i] = kNaN;
  }
  if (seed % 4 == 1 && n > 150) b.close[150] = kNaN;
  return {b.high, b.low, b.close};
}

TEST(UltimateElderCrossForm, AllForms) {
  using testing::check_cross_forms;
  using testing::CrossCase;
  const std::vector<std::vector<double>> ult_sets = {{7, 14, 28}, {2, 3, 5},   {1, 1, 1},  {5, 10, 10},
                                                     {10, 10, 10}, {2.9, 3.5, 10.2}, {3, 3, 20}, {4, 8, 61}};
  const std::vector<CrossCase> ult = {
      {"[7, 14, 28]", {7, 14, 28}, ult_sets},
      {"[1, 1, 1]", {1, 1, 1}, {{1, 1, 1}, {1, 2, 2}}},
      {"[5, 10, 10]", {5, 10, 10}, {{10, 10, 10}, {5, 10, 10}, {2, 2, 3}}},
      {"ohlc [3, 6, 12]", {3, 6, 12}, ult_sets, 240, ohlc_bars},
      {"ohlc [2, 2, 2]", {2, 2, 2}, {{2, 2, 2}, {30, 30, 30}, {1, 1, 2}}, 240, ohlc_bars},
  };
  for (const CrossCase& c : ult) check_cross_forms<UltoscApi>(c);
  const std::vector<CrossCase> elder = {
      {"period 13", {13}, {{13}, {2}, {1}, {30}, {2.9}, {7}, {60}, {5}}},
      {"period 1", {1}, {{1}, {2}}},
      {"ohlc 6", {6}, {{6}, {2}, {11}, {3}}, 240, ohlc_bars},
  };
  for (const CrossCase& c : elder) check_cross_forms<ElderApi>(c);
}

}  // namespace
}  // namespace ovira
