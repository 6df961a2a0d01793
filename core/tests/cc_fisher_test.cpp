// CCFISHER: the definition written out bar by bar over the shared cycle bars
// (the library logarithm in the whole run, the lane logarithm in the batch
// lanes), the clamp at its bounds, constant prices, NaN bars in every form,
// option and length errors of every form, the JSON form, and the generic
// cross-form check within the lane tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/lane_math.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/cc_fisher/ccfisher.hpp"
#include "json/record.hpp"
#include "trend_cycle_reference.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::Bools;
using testing::same;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The core API as the cross-form check calls it: batch lanes take the lane
// logarithm (and by asset the lane arctangent), so their outputs agree within
// 1e-10 and their states in what those cannot touch, the rings read in age
// order (the batch forms return them as the last kernel call left them, by
// option the homodyne's where its pushes left them).
struct CcfisherApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::ccfisher)
  OVIRA_CROSS_FORM_API_BY_OPTION_(ccfisher)
  static constexpr double kLaneTolerance = 1e-10;
  static std::string lane_state_key(const State& s) {
    return testing::structure_key(testing::listed_rings_oldest_first<ccfisher::Desc>(s));
  }
  // The whole state, its rings in age order.
  static std::string age_order_key(const State& s) {
    return json::write(testing::listed_rings_oldest_first<ccfisher::Desc>(s));
  }
};

// ============================================================ the definition

// [fisher, signal, trendmode, cycle, peak] of bars 55 .. n - 1 and the final
// val1 and fish; `lane_from` the first bar whose logarithm is the lane one.
struct Defined {
  std::vector<Vec> out{5};
  testing::CycleBars bars;
  double val1 = 0.0, fish = 0.0;
};
Defined defined(const Vec& x, double alpha, std::size_t lane_from = SIZE_MAX) {
  Defined d;
  d.bars = testing::cycle_bars(x, alpha, alpha == 0.0);
  for (std::size_t j = 0; j < d.bars.cycle.size(); ++j) {
    const std::size_t t = j + 6;
    const double cycle = d.bars.cycle[j], pk = d.bars.pk[j];
    double v = d.val1 * 0.65 + (pk > 0.0 ? (cycle / pk) * 0.35 : 0.0);
    if (v < -0.999) v = -0.999;
    if (v > 0.999) v = 0.999;
    d.val1 = v;
    const double y = (v + 1.0) / (1.0 - v);
    const double fisher = 0.5 * (t >= lane_from ? lane_ln(y) : std::log(y));
    if (t >= 55) {
      d.out[0].push_back(fisher);
      d.out[1].push_back(d.fish);
      d.out[2].push_back(pk > 0.0 && std::fabs(cycle) < 0.2 * pk ? 1.0 : 0.0);
      d.out[3].push_back(cycle);
      d.out[4].push_back(pk);
    }
    d.fish = fisher;
  }
  return d;
}

TEST(CcfisherDefinition, WholeRunAndLanes) {
  const Bools all{1, 1, 1};
  for (const double alpha : {0.0, 0.07, 0.5, 0.999}) {
    SCOPED_TRACE(alpha);
    const Vec x = testing::turning(400, 5);
    const Defined want = defined(x, alpha);
    const testing::Got whole = testing::whole<CcfisherApi>(x, {alpha}, all);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(testing::same_vecs(whole.outputs, want.out));
    const ccfisher::State st{want.bars.hd, want.bars.cc, want.bars.peak, want.val1, want.fish, alpha, alpha == 0.0};
    EXPECT_EQ(whole.state, json::write(st));
    // By option: the library arctangent, the lane logarithm from bar 56 on.
    const Defined lane = defined(x, alpha, 56);
    const Series s(x);
    const double other = 0.3;
    const Options sets[] = {Options(&other, 1), Options(&alpha, 1)};
    auto bo = ccfisher::by_option<2>({&s, 1}, sets, testing::flags_of(all));
    ASSERT_TRUE(bo.ok());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[1]), lane.out));
    const ccfisher::State lst{lane.bars.hd, lane.bars.cc, lane.bars.peak, lane.val1, lane.fish, alpha, alpha == 0.0};
    EXPECT_EQ(CcfisherApi::age_order_key(bo->states[1]), CcfisherApi::age_order_key(lst));
    // By asset, fixed alpha: the same bits but for the logarithm.
    if (alpha != 0.0) {
      const Vec y = testing::turning(300, 6);
      const Series sy(y);
      const Inputs assets[] = {{&sy, 1}, {&s, 1}};
      auto ba = ccfisher::by_asset<2>(assets, {&alpha, 1}, testing::flags_of(all));
      ASSERT_TRUE(ba.ok());
      EXPECT_TRUE(testing::same_vecs(testing::to_vecs(ba->outputs[1]), lane.out));
    }
  }
}

TEST(CcfisherDefinition, TheClampAndItsBounds) {
  // A steady acceleration (a constant second difference) drives the cycle
  // to a constant: cycle / pk reaches 1 and val1 its bound, 0.999 going up,
  // -0.999 going down.
  Vec up(300), down(300);
  for (std::size_t i = 0; i < up.size(); ++i) {
    const double t = static_cast<double>(i);
    up[i] = 100.0 + t * t * 0.01;
    down[i] = 100.0 - t * t * 0.01;
  }
  const double hi = 0.5 * std::log((0.999 + 1.0) / (1.0 - 0.999));
  EXPECT_NEAR(hi, 3.8002011672502, 1e-13);
  const double alpha = 0.2;
  for (const Vec* x : {&up, &down}) {
    const Series s(*x);
    auto r = ccfisher::indicator({&s, 1}, {&alpha, 1});
    ASSERT_TRUE(r.ok());
    const double v = r->state.val1;
    EXPECT_TRUE(v == 0.999 || v == -0.999) << v;
    EXPECT_GE(r->state.val1 * r->state.fish, 0.0);
    EXPECT_EQ(std::fabs(r->state.fish), hi);
    const Inputs two[] = {{&s, 1}, {&s, 1}};
    auto ba = ccfisher::by_asset<2>(two, {&alpha, 1}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_EQ(std::fabs(ba->states[0].fish), 0.5 * lane_ln((0.999 + 1.0) / (1.0 - 0.999)));
    EXPECT_NEAR(std::fabs(ba->states[0].fish), 3.8002011672502, 1e-13);
  }
}

TEST(CcfisherDefinition, ConstantPricesGiveZeros) {
  const Vec x(90, 7.5);
  for (const double alpha : {0.0, 0.4}) {
    const testing::Got g = testing::whole<CcfisherApi>(x, {alpha}, {1, 1, 1});
    ASSERT_TRUE(g.ok);
    for (const Vec& o : g.outputs)
      for (const double v : o) EXPECT_EQ(v, 0.0);
    const Series s(x);
    const Inputs two[] = {{&s, 1}, {&s, 1}};
    auto ba = ccfisher::by_asset<2>(two, {&alpha, 1}, testing::flags_of({1, 1, 1}));
    ASSERT_TRUE(ba.ok());
    for (const OutVec& o : ba->outputs[1])
      for (const double v : o.view()) EXPECT_EQ(v, 0.0);
  }
}

TEST(CcfisherDefinition, ANanBarIsNanFromThenOnInEveryForm) {
  // The lanes follow the whole run: NaN, not a clamped -0.999.
  Vec x = testing::turning(140, 4);
  x[80] = kNaN;
  const Series s(x);
  for (const double alpha : {0.0, 0.1}) {
    auto whole = ccfisher::indicator({&s, 1}, {&alpha, 1}, testing::flags_of({1, 1, 1}));
    ASSERT_TRUE(whole.ok());
    const Inputs two[] = {{&s, 1}, {&s, 1}};
    auto ba = ccfisher::by_asset<2>(two, {&alpha, 1}, testing::flags_of({1, 1, 1}));
    const double sets[] = {alpha, 0.3};
    const Options o[] = {Options(&sets[0], 1), Options(&sets[1], 1)};
    auto bo = ccfisher::by_option<2>({&s, 1}, o, testing::flags_of({1, 1, 1}));
    ASSERT_TRUE(ba.ok() && bo.ok());
    for (const auto* outs : {&whole->outputs, &ba->outputs[0], &bo->outputs[0]}) {
      const auto fisher = (*outs)[0].view(), signal = (*outs)[1].view(), trend = (*outs)[2].view(),
                 cycle = (*outs)[3].view(), peak = (*outs)[4].view();
      EXPECT_FALSE(std::isnan(fisher[80 - 56]));
      for (std::size_t j = 80 - 55; j < fisher.size(); ++j) {
        EXPECT_TRUE(std::isnan(fisher[j]) && std::isnan(cycle[j])) << j;
        EXPECT_EQ(std::isnan(signal[j]), j > 80 - 55) << j;
        EXPECT_EQ(trend[j], 0.0);
        EXPECT_TRUE(same(peak[j], 0.991 * peak[j - 1])) << j;
      }
    }
  }
}

// ============================================================ errors

TEST(CcfisherErrors, EveryForm) {
  constexpr auto kBad = IndicatorError::InvalidOptions, kShort = IndicatorError::NotEnoughData;
  constexpr auto kOk = testing::kOk;
  const auto call = testing::call_form<CcfisherApi>;
  const testing::ErrorRow rows[] = {
      {"56 bars", call, 56, {{0.5}}, kOk, kOk, kOk},
      {"55 bars", call, 55, {{0.5}}, kShort, kShort, kShort},
      {"alpha 1 with 10 bars", call, 10, {{1.0}}, kBad, kBad, kBad},
      {"alpha -1e-300", call, 80, {{-1e-300}}, kBad, kBad, kBad},
      {"alpha NaN", call, 80, {{kNaN}}, kBad, kBad, kBad},
      {"alpha NaN, short", call, 20, {{kNaN}}, kBad, kBad, kBad},
      {"alpha 0.999", call, 80, {{0.999}}, kOk, kOk, kOk},
      {"alpha -0.0", call, 80, {{-0.0}}, kOk, kOk, kOk},
      {"a bad later set, short input", call, 20, {{0.2}, {1.0}}, kShort, kShort, kBad},
  };
  testing::check_error_rows(rows);
  EXPECT_EQ(ccfisher::min_data(std::vector<double>{0.0}), 56u);
}

TEST(CcfisherEdges, FiftySixBarsAndOptionalOutputs) {
  const Vec x = testing::turning(56, 9);
  const Defined want = defined(x, 0.0);
  const struct {
    Bools flags;
    std::array<bool, 3> filled;
  } rows[] = {{{}, {false, false, false}}, {{1}, {true, false, false}}, {{0, 0, 1}, {false, false, true}},
              {{1, 1, 1, 1}, {true, true, true}}};
  for (const auto& r : rows) {
    const testing::Got g = testing::whole<CcfisherApi>(x, {0.0}, r.flags);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.outputs.size(), 5u);
    // signal[0] is the Fisher value of bar 54, never output itself.
    EXPECT_TRUE(same(g.outputs[0][0], want.out[0][0]));
    EXPECT_TRUE(same(g.outputs[1][0], want.out[1][0]));
    EXPECT_NE(g.outputs[1][0], 0.0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(g.outputs[2 + k].size(), r.filled[k] ? 1u : 0u);
  }
}

// ============================================================ JSON

TEST(CcfisherJson, FormAndInvariants) {
  const Vec x = testing::turning(70, 3);
  const Series s(x);
  const double alpha = 0.25;
  const ccfisher::State st = ccfisher::indicator({&s, 1}, {&alpha, 1}).value().state;
  const std::string text = json::write(st);
  const std::string hd = json::write(st.hd), cc = json::write(st.cc), pk = json::write(st.pk),
                    v1 = json::write(st.val1), fi = json::write(st.fish);
  const std::string mid = ",\"pk\":" + pk + ",\"val1\":" + v1 + ",\"fish\":" + fi;
  EXPECT_EQ(text, "{\"hd\":" + hd + ",\"cc\":" + cc + mid + ",\"alpha\":0.25,\"is_adaptive\":false}");
  const struct {
    std::string text, error;
  } rows[] = {
      {"{\"is_adaptive\":false,\"alpha\":0.25,\"fish\":" + fi + ",\"val1\":" + v1 + ",\"pk\":" + pk + ",\"cc\":" + cc +
           ",\"hd\":" + hd + "}",
       ""},
      {"[" + hd + "," + cc + "," + pk + "," + v1 + "," + fi + ",0.25,false]", ""},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + mid + ",\"alpha\":0.25,\"is_adaptive\":false,\"more\":{\"a\":[]}}", ""},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + mid + ",\"pk\":1,\"alpha\":0.25,\"is_adaptive\":false}",
       "duplicate field `pk`"},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + mid + ",\"alpha\":0.25}", "missing field `is_adaptive`"},
      {"{\"cc\":" + cc + ",\"val1\":0,\"fish\":0,\"alpha\":0.25,\"is_adaptive\":false}", "missing field `hd`"},
      {"[" + hd + "," + cc + "," + pk + "," + v1 + "," + fi + ",0.25]",
       "invalid length 6, expected struct State with 7 elements"},
      {"{\"hd\":" + hd + ",\"cc\":" + cc + mid + ",\"alpha\":0.25,\"is_adaptive\":0}", "invalid type"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 60));
    auto got = json::read<ccfisher::State>(r.text);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().find(r.error), std::string::npos) << got.error();
    }
  }
  ccfisher::State bad = st;
  bad.hd.detrender_buf.index = 7;
  EXPECT_FALSE(json::read<ccfisher::State>(json::write(bad)).ok());
  // NaN values are written as null and read back as NaN.
  bad = st;
  bad.val1 = bad.fish = kNaN;
  const std::string nan_text = json::write(bad);
  EXPECT_NE(nan_text.find("\"val1\":null,\"fish\":null"), std::string::npos);
  auto back = json::read<ccfisher::State>(nan_text);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(std::isnan(back.value().val1));
}

// ============================================================ cross forms

TEST(CcfisherCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"fixed", {0.07}, {{0.07}, {0.0}, {0.5}, {0.999}, {0.2}}, 300},
           {"adaptive", {0.0}, {{0.0}, {0.3}, {-0.0}, {0.07}}, 300},
       }) {
    testing::check_cross_forms<CcfisherApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<CcfisherApi>(c);
  }
}

}  // namespace
}  // namespace ovira
