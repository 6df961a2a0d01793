// The volume oscillators: KVO and VOSC.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/lanes.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/volume_oscillators/kvo.hpp"
#include "indicators/volume_oscillators/vosc.hpp"

namespace ovira {
namespace {

using testing::Bars;
using testing::Bools;
using testing::Vec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr std::uint64_t kMax = ~std::uint64_t{0};

OVIRA_CROSS_FORM_API(KvoApi, ::ovira::kvo);
OVIRA_CROSS_FORM_API(VoscApi, ::ovira::vosc);

// ---------------------------------------------------------------- examples

// A worked example: the whole run with every optional output, its state text
// (where given), and the same bars split after `split` bars and continued.
struct Example {
  const char* name;
  std::vector<Vec> in;
  Vec options;
  std::vector<Vec> want;  // main output, then each optional output
  const char* text;
  std::size_t split;
};

template <class Api>
void check_examples(std::span<const Example> table) {
  for (const Example& e : table) {
    SCOPED_TRACE(e.name);
    const Bars bars(e.in);
    for (const Bools& f : {Bools{1, 1}, Bools{0, 1}, Bools{1}, Bools{}}) {
      auto r = Api::indicator(bars.in(), e.options, testing::flags_of(f));
      ASSERT_TRUE(r.ok()) << static_cast<int>(r.error());
      std::vector<Vec> want = e.want;
      for (std::size_t m = 1; m < want.size(); ++m)
        if (m > f.size() || !f[m - 1]) want[m].clear();
      EXPECT_TRUE(testing::same_vecs(testing::to_vecs(r->outputs), want)) << f.size();
      if (e.text) {
        EXPECT_EQ(json::write(r->state), e.text);
      }
    }
    // Split and continued: the continuation's outputs are the tails of the
    // whole run's (one value per new bar).
    const Bools all{1, 1};
    const std::size_t n = bars.size();
    auto head = Api::indicator(bars.cut(0, e.split).in(), e.options, testing::flags_of(all));
    ASSERT_TRUE(head.ok());
    auto tail = Api::batch(head->state, bars.cut(e.split, n).in(), testing::flags_of(all));
    ASSERT_TRUE(tail.ok());
    std::vector<Vec> want;
    for (const Vec& w : e.want) want.emplace_back(w.end() - static_cast<std::ptrdiff_t>(n - e.split), w.end());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(tail.value()), want));
    if (e.text) {
      EXPECT_EQ(json::write(head->state), e.text);
    }
  }
}

// Six bars whose trend turns down at bar 3 and up again at bar 4.
const std::vector<Vec> kSixBars = {
    {10, 11, 12, 11, 13, 12.5}, {8, 9, 10, 9, 10, 11}, {9, 10.5, 11, 9.5, 12.5, 12}, {100, 200, 300, 400, 500, 600}};

TEST(KvoExamples, Table) {
  const char* text_2_3 =
      R"({"short_ema":{"ema":24007.59734093067,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,)"
      R"("state":null},"long_ema":{"ema":19278.846153846152,"inv_multiplier":0.5,"multiplier":0.5,"state":null},)"
      R"("cm":6.5,"prev_hlc":35.5,"prev_hl":1.5,"trend":true})";
  const Vec short_2{6666.666666666668, 2222.222222222223, 7407.407407407405, 24007.59734093067};
  const Vec long_3{2500.0000000000005, 6249.999999999998, 19278.846153846152};
  const Example table[] = {
      {"periods 2 and 3", kSixBars, {2, 3}, {{-277.7777777777774, 1157.407407407407, 4728.751187084519}, short_2, long_3},
       text_2_3, 4},
      {"periods 1 and 2", kSixBars, {1, 2},
       {{3333.333333333334, -2222.222222222223, 2592.5925925925912, 8300.094966761633},
        {0.0, 10000.000000000002, 0.0, 9999.999999999996, 32307.692307692305},
        {6666.666666666668, 2222.222222222223, 7407.407407407405, 24007.59734093067}},
       nullptr, 3},
      {"periods 2 and 4", kSixBars, {2, 4}, {{1967.407407407406, 7820.52041785375}, short_2, {5439.999999999999, 16187.076923076922}},
       nullptr, 5},
      {"fractional periods run truncated", kSixBars, {2.5, 3.9},
       {{-277.7777777777774, 1157.407407407407, 4728.751187084519}, short_2, long_3}, text_2_3, 5},
      // Both truncate to 3: the short average begins with the oscillator,
      // which is zero throughout.
      {"periods 3.2 and 3.7", kSixBars, {3.2, 3.7}, {{0, 0, 0}, long_3, long_3}, nullptr, 4},
      // Equal sums at bars 0 and 1: a down trend, base 0, so the ratio is 1
      // and the first force is -100 * volume; prices that never move keep
      // the trend down and every force at -100 * volume (cm grows by 2^-52).
      {"flat prices", {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {1, 2, 4, 8}}, {1, 2},
       {{-66.66666666666669, -155.55555555555566}, {-200, -400, -800}, {-333.3333333333333, -644.4444444444443}},
       R"({"short_ema":{"ema":-800.0,"inv_multiplier":0.0,"multiplier":1.0,"state":null},"long_ema":{"ema":)"
       R"(-644.4444444444443,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null},)"
       R"("cm":6.661338147750939e-16,"prev_hlc":15.0,"prev_hl":0.0,"trend":false})",
       3},
      // A long period below 2: both periods 1, both weights 1, and the first
      // value belongs to bar 1.
      {"periods 1 and 1.5", {{10, 11, 12}, {8, 9, 10}, {9, 10.5, 11}, {100, 200, 300}}, {1, 1.5},
       {{0, 0}, {0, 10000.000000000002}, {0, 10000.000000000002}}, nullptr, 2},
      // A NaN volume makes that force NaN, and both averages stay NaN.
      {"NaN volume", {{10, 11, 12, 13}, {8, 9, 10, 11}, {9, 10, 11, 12}, {1, kNaN, 1, 1}}, {1, 2},
       {{kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN}},
       R"({"short_ema":{"ema":null,"inv_multiplier":0.0,"multiplier":1.0,"state":null},"long_ema":{"ema":null,)"
       R"("inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null},"cm":8.0,)"
       R"("prev_hlc":36.0,"prev_hl":2.0,"trend":true})",
       3},
  };
  check_examples<KvoApi>(table);
}

TEST(VoscExamples, Table) {
  const Example table[] = {
      {"periods 2 and 4", {{10, 20, 30, 40, 50, 60}}, {2, 4},
       {{28.571428571428573, 22.22222222222222}, {25, 35, 45, 55}, {35, 45}},
       R"({"volume":[30.0,40.0,50.0,60.0],"state":{"short_state":{"sum":110.0,"multiplier":0.5,"state":null},)"
       R"("long_state":{"sum":180.0,"multiplier":0.25,"state":null}},"periods":[2,4]})",
       5},
      {"fractional periods run truncated", {{10, 20, 30, 40, 50, 60}}, {2.5, 4.9},
       {{28.571428571428573, 22.22222222222222}, {25, 35, 45, 55}, {35, 45}}, nullptr, 5},
      {"periods 3.2 and 3.7: zeros", {{1, 2, 3, 4, 5}}, {3.2, 3.7}, {{0, 0}, {3, 4}, {3, 4}}, nullptr, 4},
      // Zero volumes after 0.1, 0.2, 0.3: a running sum keeps a residue; the
      // windows of zeros give exact sums, so the short one gives -100 and the
      // long one 0 (not -99.99999999999999 from the residue).
      {"zero stretch, periods 2 and 3", {{0.1, 0.2, 0.3, 0, 0, 0, 0, 5}}, {2, 3},
       {{-10.000000000000014, -100, 0, 0, 50.00000000000001}, {0.25, 0.15, 0, 0, 0, 2.5},
        {0.16666666666666669, 0.10000000000000003, 0, 0, 1.6666666666666665}},
       nullptr, 6},
      {"zero stretch to the end, periods 1 and 3", {{0.1, 0.7, 0.3, 0, 0, 0, 0, 0}}, {1, 3},
       {{-100.00000000000001, -100, 0, 0, 0}, {0.7, 0.3, 0, 0, 0, 0, 0}, {0.33333333333333326, 0.09999999999999998, 0, 0, 0}},
       R"({"volume":[0.0,0.0,0.0],"state":{"short_state":{"sum":0.0,"multiplier":1.0,"state":null},)"
       R"("long_state":{"sum":0.0,"multiplier":0.3333333333333333,"state":null}},"periods":[1,3]})",
       4},
      {"only zeros", {{0, 0, 0, 0}}, {1, 2}, {{0, 0}, {0, 0, 0}, {0, 0}}, nullptr, 3},
      // A NaN stays in the running sums for good, also once it has left.
      {"NaN volume", {{1, kNaN, 1, 0, 0}}, {1, 2}, {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}},
       nullptr, 3},
  };
  check_examples<VoscApi>(table);
}

// ---------------------------------------------------------------- lanes

// The KVO step in every width follows the one-lane step bit for bit on the
// edge values of each comparison and of the floor.
TEST(VolumeOscillatorsLanes, KvoStepAgreesInEveryWidth) {
  const double xs[] = {1.0, 0.5, 1.0 + kEps, 0.0, -1.0, kNaN, kInf, 3.25};
  for (const double h : xs)
    for (const double l : xs)
      for (const double prev : {2.5, 3.0, kNaN})
        for (const bool up : {false, true}) {
          double cm = 1.5, ph = prev, pr = 0.25;
          bool tr = up;
          const double f1 = kvo::force(cm, tr, ph, pr, h, l, 1.0, 7.0);
          Lanes<4> cm4 = Lanes<4>::splat(1.5), ph4 = Lanes<4>::splat(prev), pr4 = Lanes<4>::splat(0.25);
          Mask<4> tr4 = up ? (cm4 == cm4) : (cm4 != cm4);
          const Lanes<4> f4 = kvo::force(cm4, tr4, ph4, pr4, Lanes<4>::splat(h), Lanes<4>::splat(l),
                                         Lanes<4>::splat(1.0), Lanes<4>::splat(7.0));
          for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(testing::same(f4.get(k), f1) || (std::isnan(f1) && std::isnan(f4.get(k))))
                << h << " " << l << " " << prev << " " << up;
            EXPECT_TRUE(testing::same(cm4.get(k), cm) || (std::isnan(cm) && std::isnan(cm4.get(k))));
            EXPECT_EQ(tr4.lane(k), tr);
          }
        }
}

// Gather and scatter leave every state as it was, the trend included.
TEST(VolumeOscillatorsLanes, KvoLoadStoreRoundTrip) {
  std::array<kvo::State, 4> st{};
  for (std::size_t k = 0; k < st.size(); ++k) {
    st[k].short_ema = ema::State::weights(2 + k);
    st[k].long_ema = ema::State::weights(10 + k);
    st[k].short_ema.ema = 1.5 * static_cast<double>(k);
    st[k].cm = 3.0 + static_cast<double>(k);
    st[k].trend = k % 3 == 0;
  }
  const std::array<kvo::State, 4> before = st;
  const std::array<kvo::State*, 4> refs{&st[0], &st[1], &st[2], &st[3]};
  const kvo::SimdState<4> s = kvo::load_states<4>(refs);
  for (std::size_t k = 0; k < st.size(); ++k) EXPECT_EQ(s.trend.lane(k), k % 3 == 0);
  kvo::store_states<4>(s, refs);
  for (std::size_t k = 0; k < st.size(); ++k) EXPECT_EQ(json::write(st[k]), json::write(before[k]));
}

// ---------------------------------------------------------------- errors

std::vector<Vec> four(std::size_t n) { return {Vec(n, 2.0), Vec(n, 1.0), Vec(n, 1.5), Vec(n, 100.0)}; }

// Every form's error kind (kOk: a result) for KVO over four series and for
// VOSC over the volume alone; `more`: a continuation chunk after a valid run.
TEST(VolumeOscillatorsErrors, Table) {
  using E = IndicatorError;
  constexpr E ok = testing::kOk;
  struct Case {
    const char* name;
    bool kvo;
    std::vector<Vec> in;  // the whole run's series (KVO: four, VOSC: the last)
    std::vector<Vec> sets;
    E whole, by_asset, by_option;
  };
  const Case cases[] = {
      {"l + 1 bars", true, four(11), {{3, 10}}, ok, ok, ok},
      {"l bars", true, four(10), {{3, 10}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"equal periods", true, four(20), {{5, 5}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"short below 1", true, four(20), {{0.5, 3}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"short above long", true, four(20), {{10, 5}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      // Options before length in the whole run; lengths first in the batches.
      {"too short and bad options", true, four(2), {{5, 3}}, E::InvalidOptions, E::NotEnoughData, E::NotEnoughData},
      {"huge long period", true, four(20), {{1, 1e30}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"short in the same count", true, four(20), {{3.2, 3.7}}, ok, ok, ok},
      {"long below 2", true, four(2), {{1, 1.5}}, ok, ok, ok},
      {"close shorter", true, {Vec(20, 2), Vec(20, 1), Vec(19, 1.5), Vec(20, 1)}, {{3, 10}}, E::InvalidInputs,
       E::InvalidInputs, E::InvalidInputs},
      {"high too short, close shorter", true, {Vec(9, 2), Vec(10, 1), Vec(8, 1.5), Vec(10, 1)}, {{3, 10}},
       E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      // By option: the longest requirement first, then every set.
      {"sets [3, 10] and [3, 20] on 15 bars", true, four(15), {{3, 10}, {3, 20}}, ok, ok, E::NotEnoughData},
      {"sets [3, 10] and [10, 5]", true, four(21), {{3, 10}, {10, 5}}, ok, ok, E::InvalidOptions},
      {"vosc l + 1 bars", false, {Vec(6, 1.0)}, {{2, 5}}, ok, ok, ok},
      {"vosc l bars", false, {Vec(5, 1.0)}, {{2, 5}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"vosc [5, 5]", false, {Vec(20, 1.0)}, {{5, 5}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"vosc [0.999, 5]", false, {Vec(20, 1.0)}, {{0.999, 5}}, E::InvalidOptions, E::InvalidOptions,
       E::InvalidOptions},
      {"vosc [0, 5] on no bars", false, {Vec{}}, {{0, 5}}, E::InvalidOptions, E::NotEnoughData, E::NotEnoughData},
      {"vosc [1, 2]", false, {Vec(3, 1.0)}, {{1, 2}}, ok, ok, ok},
      {"vosc long 1e30", false, {Vec(20, 1.0)}, {{1, 1e30}}, E::NotEnoughData, E::NotEnoughData,
       E::NotEnoughData},
      {"vosc sets [2, 5], [5, 20] on 15 bars", false, {Vec(15, 1.0)}, {{2, 5}, {5, 20}}, ok, ok, E::NotEnoughData},
      {"vosc sets [2, 5], [5, 3] on 30 bars", false, {Vec(30, 1.0)}, {{2, 5}, {5, 3}}, ok, ok, E::InvalidOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bars bars(c.in);
    const Bars other(c.kvo ? four(40) : std::vector<Vec>{Vec(40, 3.0)});
    const Inputs assets[] = {other.in(), bars.in()};
    std::vector<Options> sets(c.sets.begin(), c.sets.end());
    while (sets.size() < 2) sets.push_back(sets.back());
    const Bools all{1, 1};
    const Flags f = testing::flags_of(all);
    const auto kind = [](const auto& r) { return testing::kind_of(r); };
    if (c.kvo) {
      EXPECT_EQ(kind(kvo::indicator(bars.in(), c.sets[0], f)), c.whole);
      EXPECT_EQ(kind(kvo::by_asset<2>(assets, c.sets[0], f)), c.by_asset);
      EXPECT_EQ(kind(kvo::by_option<2>(bars.in(), sets, f)), c.by_option);
    } else {
      EXPECT_EQ(kind(vosc::indicator(bars.in(), c.sets[0], f)), c.whole);
      EXPECT_EQ(kind(vosc::by_asset<2>(assets, c.sets[0], f)), c.by_asset);
      EXPECT_EQ(kind(vosc::by_option<2>(bars.in(), sets, f)), c.by_option);
    }
  }
}

// A continuation over no bars, or over chunks of unequal length, is refused
// and leaves the state as it was.
TEST(VolumeOscillatorsErrors, Continuations) {
  const Bars k(four(12)), v({Vec(12, 5.0)});
  auto kr = kvo::indicator(k.in(), Vec{3, 10}, {});
  auto vr = vosc::indicator(v.in(), Vec{3, 10}, {});
  ASSERT_TRUE(kr.ok() && vr.ok());
  const std::string kt = json::write(kr->state), vt = json::write(vr->state);
  const Bars none(four(0)), ragged({Vec(3, 1.0), Vec(3, 1.0), Vec(2, 1.0), Vec(3, 1.0)});
  EXPECT_EQ(testing::kind_of(kvo::batch(kr->state, none.in(), {})), IndicatorError::NotEnoughData);
  EXPECT_EQ(testing::kind_of(kvo::batch(kr->state, ragged.in(), {})), IndicatorError::InvalidInputs);
  EXPECT_EQ(testing::kind_of(vosc::batch(vr->state, Bars({Vec{}}).in(), {})), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(kr->state), kt);
  EXPECT_EQ(json::write(vr->state), vt);
  // A VOSC state put together with a window that does not match its long
  // period (the reader refuses such texts) is refused, unchanged.
  vr->state.volume.pop_back();
  const std::string short_window = json::write(vr->state);
  EXPECT_EQ(testing::kind_of(vosc::batch(vr->state, v.in(), {})), IndicatorError::InvalidIndicatorState);
  EXPECT_EQ(json::write(vr->state), short_window);
}

TEST(VolumeOscillatorsErrors, MinData) {
  struct Case {
    bool kvo;
    Vec options;
    std::uint64_t want;
  };
  const Case cases[] = {
      {true, {3, 10}, 11},  {true, {3, 10.9}, 11}, {true, {99, 10}, 11},   {true, {3, -4}, 1},
      {true, {3, 1e30}, kMax}, {false, {12, 26}, 27}, {false, {0, 26}, 27}, {false, {12, -3}, 1},
      {false, {1, 1e20}, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kvo ? kvo::min_data(c.options) : vosc::min_data(c.options), c.want);
}

// ---------------------------------------------------------------- JSON

TEST(VolumeOscillatorsJson, KvoReadTable) {
  const std::string ema = R"({"ema":1.5,"inv_multiplier":0.5,"multiplier":0.5,"state":null})";
  const std::string ok = R"({"short_ema":)" + ema + R"(,"long_ema":)" + ema +
                         R"(,"cm":1.5,"prev_hlc":30.0,"prev_hl":2.0,"trend":true})";
  struct Row {
    std::string text;
    const char* error;  // null: reads back as `ok`
  };
  const Row rows[] = {
      {ok, nullptr},
      {R"({"trend":true,"prev_hl":2,"x":{"a":[1,null]},"prev_hlc":30,"cm":1.5,"long_ema":[1.5,0.5,0.5,null],)"
       R"("short_ema":)" + ema + "}",
       nullptr},
      {"[" + ema + ",[1.5,0.5,0.5,null],1.5,30.0,2.0,true]", nullptr},
      {R"({"short_ema":)" + ema + R"(,"long_ema":)" + ema + R"(,"cm":1.5,"prev_hlc":30.0,"prev_hl":2.0})",
       "missing field `trend`"},
      {R"({"short_ema":)" + ema + R"(,"long_ema":)" + ema + R"(,"prev_hlc":30.0,"prev_hl":2.0})",
       "missing field `cm`"},
      {R"({"short_ema":)" + ema + R"(,"long_ema":)" + ema +
           R"(,"cm":1.5,"cm":1.5,"prev_hlc":30.0,"prev_hl":2.0,"trend":true})",
       "duplicate field `cm`"},
      {ok.substr(0, ok.size() - 5) + "1}", "invalid type"},
      {ok.substr(0, ok.size() - 5) + "null}", "invalid type"},
      {"[" + ema + "," + ema + ",1.5,30.0,2.0]", "invalid length 5, expected struct State with 6 elements"},
      {"[" + ema + "," + ema + ",1.5,30.0,2.0,true,1]", "trailing characters"},
      {"[" + ema + "," + ema + R"(,1.5,30.0,2.0,true] x)", "trailing characters"},
      {R"({"short_ema":[1.5,0.5,0.5],"long_ema":)" + ema + R"(,"cm":1.5,"prev_hlc":30.0,"prev_hl":2.0,"trend":true})",
       "invalid length 3, expected struct State with 4 elements"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    testing::expect_read(json::read<kvo::State>(r.text), r.error, ok.c_str());
  }
  // null in a number field reads as NaN, written back as null.
  const std::string with_null = R"({"short_ema":)" + ema + R"(,"long_ema":)" + ema +
                                R"(,"cm":null,"prev_hlc":30.0,"prev_hl":2.0,"trend":false})";
  testing::expect_read(json::read<kvo::State>(with_null), nullptr, with_null.c_str());
}

TEST(VolumeOscillatorsJson, VoscReadTable) {
  const char* ok =
      R"({"volume":[30.0,40.0,50.0,60.0],"state":{"short_state":{"sum":110.0,"multiplier":0.5,"state":null},)"
      R"("long_state":{"sum":180.0,"multiplier":0.25,"state":null}},"periods":[2,4]})";
  const char* state = R"({"short_state":[110,0.5,null],"long_state":[180,0.25,null]})";
  struct Row {
    std::string text;
    const char* error;  // null: reads back as `ok`
  };
  const Row rows[] = {
      {ok, nullptr},
      {R"({"periods":[2,4],"volume":[30,40,50,60],"extra":{"a":[1,2]},"state":{"long_state":{"sum":180,)"
       R"("multiplier":0.25,"state":null},"short_state":[110,0.5,null]}})",
       nullptr},
      {"[[30,40,50,60],[[110,0.5,null],[180,0.25,null]],[2,4]]", nullptr},
      {std::string(ok) + " \n", nullptr},
      {std::string(ok) + " x", "trailing characters"},
      {R"({"volume":[],"volume":[1]})", "duplicate field `volume`"},
      {std::string(R"({"state":)") + state + "}", "missing field `volume`"},
      {R"({"volume":[1],"periods":[2,4]})", "missing field `state`"},
      {"[[1,2,3]]", "invalid length 1, expected struct IndicatorState with 3 elements"},
      {"[[30,40,50,60],[[110,0.5,null]],[2,4]]", "invalid length 1, expected struct State with 2 elements"},
      {std::string(R"({"volume":[30,40,50,60],"state":)") + state + R"(,"periods":[2]})",
       "invalid length 1, expected a tuple of size 2"},
      {std::string(R"({"volume":[30,40,50,60],"state":)") + state + R"(,"periods":[2,4,6]})", "trailing characters"},
      {std::string(R"({"volume":[30,40,50,60],"state":)") + state + R"(,"periods":[2.0,4]})", "invalid"},
      {std::string(R"({"volume":[30,40,50,60],"state":)") + state + R"(,"periods":[-2,4]})", "invalid"},
      {std::string(R"({"volume":"30","state":)") + state + R"(,"periods":[2,4]})", "invalid type"},
      {R"({"volume":[30,40,50,60],"state":null,"periods":[2,4]})", "invalid type"},
      {"", "EOF while parsing a value"},
      // The continuation's invariants: a window of l values, 1 <= s <= l.
      {std::string(R"({"volume":[40,50,60],"state":)") + state + R"(,"periods":[2,4]})",
       "`volume` holds 3 values, expected the long period 4"},
      {std::string(R"({"volume":[30,40,50,60],"state":)") + state + R"(,"periods":[5,4]})",
       "`periods` has a short period of 5, above the long period 4"},
      {std::string(R"({"volume":[],"state":)") + state + R"(,"periods":[0,0]})",
       "`periods` has a short period of 0, expected at least 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    testing::expect_read(json::read<vosc::IndicatorState>(r.text), r.error, ok);
  }
  // A volume of null reads as NaN (written as null).
  const std::string nan_volume = std::string(R"({"volume":[30.0,null,50.0,60.0],"state":)") +
                                 R"({"short_state":{"sum":110.0,"multiplier":0.5,"state":null},)"
                                 R"("long_state":{"sum":180.0,"multiplier":0.25,"state":null}},"periods":[2,4]})";
  testing::expect_read(json::read<vosc::IndicatorState>(nan_volume), nullptr, nan_volume.c_str());
}

// ---------------------------------------------------------------- cross form

// Volumes with stretches of zeros (long enough to empty every window of the
// cases below), zeros after large and tiny volumes, negative zeros and, in
// some series, a NaN; prices around a random walk with flat, equal and
// inverted bars, so that the trend keeps and turns on equal sums too.
std::vector<Vec> zero_stretches(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  const Vec mid = testing::random_walk(n, seed);
  const Vec vol = testing::mixed_magnitudes(n, seed + 7);
  Vec high(n), low(n), close(n), volume(n);
  for (std::size_t i = 0; i < n; ++i) {
    high[i] = mid[i] + 0.5;
    low[i] = mid[i] - 0.5;
    close[i] = i % 9 == 4 && i ? close[i - 1] + (high[i - 1] - high[i]) + (low[i - 1] - low[i]) : mid[i];
    if (i % 7 == 0) high[i] = low[i];
    if (i % 11 == 0) std::swap(high[i], low[i]);
    const std::size_t phase = (i + seed) % 60;
    volume[i] = phase >= 20 && phase < 58 ? (phase % 5 == 0 ? -0.0 : 0.0) : vol[i];
  }
  if (n > 150 && seed % 3 == 0) volume[150] = kNaN;
  if (inputs == 1) return {volume};
  return {high, low, close, volume};
}

// Zero volumes at bars 500 .. 546 and 1059 .. 1060 in 1,300 bars of mixed
// magnitudes: with options [5, 35] the first stretch ends with the one-lane
// kernel's first block of 512 bars, the next block holds no zero, and the
// third begins with the second stretch (whose run starts afresh).
std::vector<Vec> late_zeros(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  std::vector<Vec> d = zero_stretches(n, seed, inputs);
  Vec& volume = d.back();
  const Vec vol = testing::mixed_magnitudes(n, seed + 3);
  for (std::size_t i = 0; i < n; ++i) volume[i] = (i >= 500 && i < 547) || i == 1059 || i == 1060 ? 0.0 : vol[i];
  return d;
}

TEST(VolumeOscillatorsCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  const std::vector<Vec> sets = {{3, 10}, {2, 5}, {1, 2}, {12, 26}, {2.5, 4.9}, {9, 10}, {5, 35}, {3.2, 3.7},
                                 {1, 1.5}, {4, 11}};
  for (const CrossCase& c : {CrossCase{"3, 10", {3, 10}, sets}, CrossCase{"1, 2 zero stretches", {1, 2}, sets, 240,
                                                                          zero_stretches},
                             CrossCase{"12, 26 zero stretches", {12, 26}, sets, 240, zero_stretches},
                             CrossCase{"9, 10 non-finite", {9, 10}, sets, 240, testing::non_finite_inputs},
                             CrossCase{"1, 1.5 edge bars", {1, 1.5}, sets, 240, zero_stretches},
                             CrossCase{"5, 35 zeros at a block's end", {5, 35}, sets, 1300, late_zeros}}) {
    check_cross_forms<KvoApi>(c);
    check_cross_forms<VoscApi>(c);
  }
}

}  // namespace
}  // namespace ovira
