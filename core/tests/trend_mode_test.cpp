// TRENDMODE: the definition written out bar by bar over the building blocks'
// own steps (both modes, every form), the decision and the peak at their
// edges, NaN bars, the mode of states whose alpha and flag disagree, option
// and length errors of every form, the JSON form, and the generic cross-form
// check (by-asset lanes within the lane arctangent's tolerance, by-option
// lanes bit for bit).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/trend_mode/trendmode.hpp"
#include "json/record.hpp"
#include "trend_cycle_reference.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::Bools;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The core API as the cross-form check calls it: by-asset lanes take the
// lane arctangent, so their outputs agree within 1e-10 and their states in
// what that cannot touch (the continuations are compared in the module
// tests), the rings read in age order (the batch forms return them as the
// last kernel call left them, by option the homodyne's where its pushes
// left them).
struct TrendApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::trendmode)
  OVIRA_CROSS_FORM_API_BY_OPTION_(trendmode)
  static constexpr double kLaneTolerance = 1e-10;
  static std::string lane_state_key(const State& s) {
    return testing::structure_key(testing::listed_rings_oldest_first<trendmode::Desc>(s));
  }
  // The whole state, its rings in age order.
  static std::string age_order_key(const State& s) {
    return json::write(testing::listed_rings_oldest_first<trendmode::Desc>(s));
  }
};

// ============================================================ the definition

// Trend mode from the shared bars: [trendmode, cycle, peak] of bars 55 ..
// n - 1 and the final state.
struct Defined {
  std::vector<Vec> out{3};
  trendmode::State state;
};
Defined defined(const Vec& x, double alpha) {
  const testing::CycleBars b = testing::cycle_bars(x, alpha, alpha == 0.0);
  Defined d;
  for (std::size_t j = 55 - 6; j < b.cycle.size(); ++j) {
    d.out[0].push_back(b.pk[j] > 0.0 && std::fabs(b.cycle[j]) < b.pk[j] * 0.2 ? 1.0 : 0.0);
    d.out[1].push_back(b.cycle[j]);
    d.out[2].push_back(b.pk[j]);
  }
  d.state = {b.hd, b.cc, b.peak, alpha, alpha == 0.0};
  return d;
}

TEST(TrendModeDefinition, EveryFormBothModes) {
  const Bools all{1, 1};
  for (const double alpha : {0.0, 0.07, 0.5, 0.999}) {
    SCOPED_TRACE(alpha);
    const Vec x = testing::turning(400, 5);
    const Defined want = defined(x, alpha);
    const testing::Got whole = testing::whole<TrendApi>(x, {alpha}, all);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(testing::same_vecs(whole.outputs, want.out));
    EXPECT_EQ(whole.state, json::write(want.state));
    // Both flags occur.
    double ones = 0.0;
    for (const double v : want.out[0]) ones += v;
    EXPECT_GT(ones, 10.0);
    EXPECT_LT(ones, static_cast<double>(want.out[0].size()) - 10.0);
    // By option next to other alphas: the same bits, the same state (its
    // rings in age order).
    const Series s(x);
    const double others[] = {0.0, 0.3};
    const Options four[] = {Options(&others[0], 1), Options(&alpha, 1), Options(&others[1], 1), Options(&alpha, 1)};
    auto bo = trendmode::by_option<4>({&s, 1}, four, testing::flags_of(all));
    ASSERT_TRUE(bo.ok());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[1]), want.out));
    EXPECT_EQ(TrendApi::age_order_key(bo->states[3]), TrendApi::age_order_key(want.state));
    // By asset: a fixed alpha gives the same bits; in adaptive mode the lane
    // arctangent leaves the values within 1e-10.
    const Vec y = testing::turning(300, 6);
    const Series sy(y);
    const Inputs assets[] = {{&sy, 1}, {&s, 1}};
    auto ba = trendmode::by_asset<2>(assets, {&alpha, 1}, testing::flags_of(all));
    ASSERT_TRUE(ba.ok());
    const std::vector<Vec> lane = testing::to_vecs(ba->outputs[1]);
    if (alpha != 0.0) {
      EXPECT_TRUE(testing::same_vecs(lane, want.out));
    } else {
      for (std::size_t m = 0; m < 3; ++m)
        for (std::size_t i = 0; i < lane[m].size(); ++i) EXPECT_NEAR(lane[m][i], want.out[m][i], 1e-10) << m << " " << i;
    }
    EXPECT_EQ(TrendApi::lane_state_key(ba->states[1]), TrendApi::lane_state_key(want.state));
  }
}

TEST(TrendModeDefinition, FixedModeStillAdvancesTheHomodyne) {
  const Vec x = testing::turning(120, 9);
  auto run = [&](double alpha) {
    const Series s(x);
    return trendmode::indicator({&s, 1}, {&alpha, 1}).value().state;
  };
  const trendmode::State fixed = run(0.25), adaptive = run(0.0);
  // The homodyne depends on the prices alone.
  EXPECT_EQ(json::write(fixed.hd), json::write(adaptive.hd));
  homodynediscriminator::State hd = homodynediscriminator::State::warm_up(x);
  for (std::size_t t = 22; t < x.size(); ++t) hd.update(x[t]);
  EXPECT_EQ(json::write(fixed.hd), json::write(hd));
  // Fixed coefficients are alpha's from the warm-up on.
  EXPECT_EQ(fixed.cc.coef, 0.765625);  // (1 - 0.125)^2
  EXPECT_EQ(fixed.cc.d1, 1.5);
  EXPECT_EQ(fixed.cc.d2, 0.5625);
}

// ============================================================ edges

TEST(TrendModeEdges, DecisionAndPeak) {
  // (|cycle|, pk) -> trendmode: both comparisons strict, NaN never trending.
  const struct {
    double m, pk, want;
  } decisions[] = {
      {0.0, 0.0, 0.0},  {0.0, 1.0, 1.0},  {0.2, 1.0, 0.0},  {0.19999999999999998, 1.0, 1.0},
      {kNaN, 1.0, 0.0}, {0.1, kNaN, 0.0}, {0.0, -1.0, 0.0}, {0.5, kInf, 1.0},
  };
  for (const auto& c : decisions) EXPECT_EQ(trend_cycle::trending(c.m, c.pk), c.want) << c.m << " " << c.pk;
  // (pk, |cycle|) -> new pk: the larger of 0.991 pk and |cycle|, a NaN side
  // giving the other.
  const struct {
    double pk, m, want;
  } peaks[] = {
      {1.0, 0.5, 0.991}, {1.0, 2.0, 2.0}, {1.0, kNaN, 0.991}, {kNaN, 0.5, 0.5}, {0.0, 0.0, 0.0}, {2.0, 0.991 * 2.0, 1.982},
  };
  for (const auto& c : peaks) EXPECT_TRUE(same(trend_cycle::peak(c.pk, c.m), c.want)) << c.pk << " " << c.m;
  // The adaptive factor: 2 / (s + 1) above 3, 0.5 at or below 3 and for NaN.
  const struct {
    double sp, a;
  } factors[] = {{0.0, 0.5}, {3.0, 0.5}, {kNaN, 0.5}, {-kInf, 0.5}, {7.0, 0.25}, {3.5, 2.0 / 4.5}};
  for (const auto& c : factors) EXPECT_TRUE(same(trend_cycle::adaptive_alpha(c.sp), c.a)) << c.sp;
  const auto c = cybercycle::coefficients(trend_cycle::adaptive_alpha(1.0));
  EXPECT_EQ(c.coef, 0.5625);
  EXPECT_EQ(c.d1, 1.0);
  EXPECT_EQ(c.d2, 0.25);
}

TEST(TrendModeEdges, ConstantPricesNeverTrend) {
  const Vec x(80, 42.0);
  for (const double alpha : {0.0, 0.3}) {
    const testing::Got g = testing::whole<TrendApi>(x, {alpha}, {1, 1});
    ASSERT_TRUE(g.ok);
    for (const Vec& o : g.outputs)
      for (const double v : o) EXPECT_EQ(v, 0.0);
  }
}

TEST(TrendModeEdges, ANanBarMakesTheCycleNanAndThePeakDecay) {
  Vec x = testing::turning(120, 4);
  x[70] = kNaN;
  for (const double alpha : {0.0, 0.1}) {
    const testing::Got g = testing::whole<TrendApi>(x, {alpha}, {1, 1});
    ASSERT_TRUE(g.ok);
    const Vec &trend = g.outputs[0], &cycle = g.outputs[1], &peak = g.outputs[2];
    EXPECT_FALSE(std::isnan(cycle[70 - 56]));
    EXPECT_GT(peak[70 - 56], 0.0);
    for (std::size_t j = 70 - 55; j < cycle.size(); ++j) {
      EXPECT_TRUE(std::isnan(cycle[j])) << j;
      EXPECT_EQ(trend[j], 0.0);
      EXPECT_TRUE(same(peak[j], 0.991 * peak[j - 1])) << j;
    }
    // A NaN in the warm-up reaches the first output.
    Vec early = testing::turning(60, 4);
    early[30] = kNaN;
    const testing::Got e = testing::whole<TrendApi>(early, {alpha}, {1, 0});
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(std::isnan(e.outputs[1][0]));
  }
}

TEST(TrendModeEdges, EitherAlphaZeroOrTheFlagSelectsAdaptiveMode) {
  const Vec x = testing::turning(200, 8);
  const Series head(x.data(), 100), tail(x.data() + 100, 100);
  const double zero = 0.0, half = 0.5;
  const auto adaptive = trendmode::indicator({&head, 1}, {&zero, 1}).value();
  auto cont = [&](trendmode::State s) {
    return testing::to_vecs(trendmode::batch(s, {&tail, 1}, testing::flags_of({1, 1})).value());
  };
  const std::vector<Vec> want = cont(adaptive.state);
  trendmode::State flagless = adaptive.state;  // alpha 0, flag false
  flagless.is_adaptive = false;
  EXPECT_TRUE(testing::same_vecs(cont(flagless), want));
  trendmode::State flagged = adaptive.state;  // alpha 0.5, flag true
  flagged.alpha = half;
  EXPECT_TRUE(testing::same_vecs(cont(flagged), want));
  flagged.is_adaptive = false;  // alpha 0.5, flag false: fixed
  EXPECT_FALSE(testing::same_vecs(cont(flagged), want));
  // -0.0 is adaptive and keeps its sign.
  const double minus_zero = -0.0;
  const auto m = trendmode::indicator({&head, 1}, {&minus_zero, 1}).value();
  EXPECT_TRUE(m.state.is_adaptive);
  EXPECT_TRUE(std::signbit(m.state.alpha));
  EXPECT_TRUE(testing::same_outputs(m.outputs, adaptive.outputs));
}

TEST(TrendModeEdges, OptionalOutputs) {
  const Vec x = testing::turning(70, 2);
  const struct {
    Bools flags;
    std::array<bool, 2> filled;
  } rows[] = {{{}, {false, false}}, {{0}, {false, false}}, {{1}, {true, false}},
              {{0, 1}, {false, true}}, {{1, 1, 0}, {true, true}}};
  for (const auto& r : rows) {
    const testing::Got g = testing::whole<TrendApi>(x, {0.0}, r.flags);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.outputs.size(), 3u);
    EXPECT_EQ(g.outputs[0].size(), 15u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(g.outputs[1 + k].size(), r.filled[k] ? 15u : 0u);
  }
}

// ============================================================ errors

TEST(TrendModeErrors, EveryForm) {
  constexpr auto kBad = IndicatorError::InvalidOptions, kShort = IndicatorError::NotEnoughData;
  constexpr auto kOk = testing::kOk;
  const auto call = testing::call_form<TrendApi>;
  const testing::ErrorRow rows[] = {
      {"56 bars", call, 56, {{0.0}}, kOk, kOk, kOk},
      {"55 bars", call, 55, {{0.0}}, kShort, kShort, kShort},
      {"alpha 1 before the length", call, 10, {{1.0}}, kBad, kBad, kBad},
      {"alpha -0.1", call, 80, {{-0.1}}, kBad, kBad, kBad},
      {"alpha NaN", call, 80, {{kNaN}}, kBad, kBad, kBad},
      {"alpha 0.999", call, 80, {{0.999}}, kOk, kOk, kOk},
      {"alpha -0.0", call, 80, {{-0.0}}, kOk, kOk, kOk},
      {"a bad last option set", call, 80, {{0.2}, {0.3}, {0.4}, {1.0}}, kOk, kOk, kBad},
      {"a bad set, short input", call, 20, {{0.2}, {1.5}}, kShort, kShort, kBad},
  };
  testing::check_error_rows(rows);
  EXPECT_EQ(trendmode::min_data(std::vector<double>{0.5}), 56u);
  EXPECT_EQ(trendmode::min_data(std::vector<double>{5.0}), 56u);
}

// ============================================================ JSON

TEST(TrendModeJson, FormAndInvariants) {
  const Vec x = testing::turning(60, 3);
  const Series s(x);
  const double alpha = 0.25;
  const trendmode::State st = trendmode::indicator({&s, 1}, {&alpha, 1}).value().state;
  const std::string text = json::write(st);
  const std::string hd = json::write(st.hd), cc = json::write(st.cc), pk = json::write(st.pk);
  EXPECT_EQ(text, "{\"hd\":" + hd + ",\"cc\":" + cc + ",\"pk\":" + pk + ",\"alpha\":0.25,\"is_adaptive\":false}");
  const std::string tail = ",\"alpha\":0.25,\"is_adaptive\":false";
  const testing::TextRow rows[] = {
      {text, ""},
      {"[" + hd + "," + cc + "," + pk + ",0.25,false]", ""},
      {"{\"is_adaptive\":false,\"alpha\":0.25,\"pk\":" + pk + ",\"cc\":" + cc + ",\"hd\":" + hd + ",\"x\":[1,{}]}", ""},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + ",\"pk\":1,\"pk\":2" + tail + "}", "duplicate field `pk`"},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + ",\"pk\":" + pk + ",\"alpha\":0.25,\"is_adaptive\":1}", "invalid type"},
      {"[" + hd + "," + cc + "," + pk + ",0.25]", "invalid length 4, expected struct State with 5 elements"},
      {"{\"hd\":" + hd + ",\"pk\":" + pk + tail + "}", "missing field `cc`"},
      {"3", "invalid type"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 60));
    auto got = json::read<trendmode::State>(r.text);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().find(r.error), std::string::npos) << got.error();
    }
  }
  // alpha 2.0 reads, and so does a ring that is not full (the step reads
  // every slot as held); a ring position or count out of range does not.
  std::string odd = text;
  odd.replace(odd.find("\"alpha\":0.25"), 12, "\"alpha\":2.0");
  EXPECT_TRUE(json::read<trendmode::State>(odd).ok());
  trendmode::State bad = st;
  bad.cc.price_buf.index = 4;
  EXPECT_FALSE(json::read<trendmode::State>(json::write(bad)).ok());
  bad = st;
  bad.hd.smooth_buf.count = 8;
  EXPECT_FALSE(json::read<trendmode::State>(json::write(bad)).ok());
  trendmode::State low = st;
  low.hd.smooth_buf.count = 3;
  low.cc.price_buf.count = 0;
  auto back = json::read<trendmode::State>(json::write(low));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), json::write(low));
}

TEST(TrendModeJson, NanStatesReadBack) {
  // After a NaN bar the cycles are NaN for good: written as null, read as NaN,
  // and the read state continues like the original.
  Vec x = testing::turning(100, 12);
  x[80] = kNaN;
  const Series s(x.data(), 90), more(x.data() + 90, 10);
  const double alpha = 0.0;
  trendmode::State st = trendmode::indicator({&s, 1}, {&alpha, 1}).value().state;
  const std::string text = json::write(st);
  EXPECT_NE(text.find("\"cycle_prev\":null"), std::string::npos);
  auto back = json::read<trendmode::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
  auto a = trendmode::batch(st, {&more, 1}, testing::flags_of({1, 1}));
  auto b = trendmode::batch(back.value(), {&more, 1}, testing::flags_of({1, 1}));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(testing::same_outputs(a.value(), b.value()));
}

// ============================================================ cross forms

TEST(TrendModeCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"fixed", {0.07}, {{0.07}, {0.0}, {0.5}, {0.999}, {0.2}}, 300},
           {"adaptive", {0.0}, {{0.0}, {0.3}, {-0.0}, {0.07}}, 300},
       }) {
    testing::check_cross_forms<TrendApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<TrendApi>(c);
  }
}

}  // namespace
}  // namespace ovira
