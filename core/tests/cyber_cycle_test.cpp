// CYBERCYCLE: worked examples (values, triggers and the state text), the
// building block as embedding indicators use it (start and update_filling,
// the lane step at every width, rewritten coefficients), option and length
// errors of every form, the state text with the continuation's invariants,
// and the generic cross-form check.
// INSTANTANEOUSTRENDLINE: the first bars' fixed periods and factors, the
// trendline of a constant series, trigger and alpha against their
// definitions, NaN prices, lengths, the state text, lanes within the lane
// arctangent's rounding, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/cyber_cycle/cybercycle.hpp"
#include "indicators/cyber_cycle/instantaneoustrendline.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::Bools;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kOk = testing::kOk;

// Batch lanes return the rings as their last kernel call left them: their
// states are compared in age order.
struct CyberCycleApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::cybercycle)
  OVIRA_CROSS_FORM_API_BY_OPTION_(cybercycle)
  static std::string lane_state_key(const State& s) {
    return json::write(testing::listed_rings_oldest_first<cybercycle::Desc>(s));
  }
};

const Vec kTen{10.0, 11.0, 12.5, 12.0, 13.5, 14.0, 13.0, 12.0, 11.5, 12.5};

// ============================================================ examples

TEST(CyberCycleExamples, ValuesTriggersAndState) {
  // Output k belongs to price 6 + k; trigger 0 is the initial cycle at price
  // 5, ((14 - (13.5 + 13.5)) + 12) * 0.25, then each trigger is the cycle
  // before. The state after ten prices: price ring at index 10 mod 4, smooth
  // ring at (10 - 3) mod 3.
  const struct {
    double alpha;
    Vec cycle;
    const char* rest;  // the state text after the rings
  } rows[] = {
      {0.07,
       {-1.13025625, -2.3516641249999983, -3.9397512252083327, -5.138778810508333},
       R"("cycle_prev":-5.138778810508333,"cycle_prev2":-3.9397512252083327,"coef":0.931225,"d1":1.8599999999999999,"d2":0.8648999999999999})"},
      {0.5,
       {-0.515625, -0.734374999999999, -0.9335937500000003, -0.6562499999999999},
       R"("cycle_prev":-0.6562499999999999,"cycle_prev2":-0.9335937500000003,"coef":0.5625,"d1":1.0,"d2":0.25})"},
  };
  const std::string rings =
      R"({"price_buf":{"vals":[11.5,12.5,13.0,12.0],"index":2,"count":4},)"
      R"("smooth_buf":{"vals":[12.083333333333332,13.25,12.583333333333332],"index":1,"count":3},)";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alpha);
    Vec trigger{-0.25};
    trigger.insert(trigger.end(), r.cycle.begin(), r.cycle.end() - 1);
    const auto got = testing::whole<CyberCycleApi>(kTen, {r.alpha}, Bools{1});
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(testing::same_vecs(got.outputs, {r.cycle, trigger}));
    EXPECT_EQ(got.state, rings + r.rest);
    // Without the trigger: the same cycle and an empty trigger.
    for (const Bools& f : {Bools{}, Bools{0}, Bools{0, 1}}) {
      const auto plain = testing::whole<CyberCycleApi>(kTen, {r.alpha}, f);
      EXPECT_TRUE(testing::same_vecs(plain.outputs, {r.cycle, {}}));
    }
  }
}

TEST(CyberCycleExamples, SevenPricesConstantSeriesAndNan) {
  // Seven prices: one value, its trigger the initial cycle at price 5.
  const Vec seven(kTen.begin(), kTen.begin() + 7);
  const auto one = testing::whole<CyberCycleApi>(seven, {0.5}, Bools{1});
  EXPECT_TRUE(testing::same_vecs(one.outputs, {{-0.515625}, {-0.25}}));
  // A constant series: every cycle and trigger is +0.
  const auto flat = testing::whole<CyberCycleApi>(Vec(40, 7.25), {0.3}, Bools{1});
  ASSERT_TRUE(flat.ok);
  EXPECT_TRUE(testing::same_vecs(flat.outputs, {Vec(34, 0.0), Vec(34, 0.0)}));
  // A NaN price: NaN from its bar on.
  Vec x = testing::random_walk(30, 4);
  x[12] = kNaN;
  const auto nan = testing::whole<CyberCycleApi>(x, {0.07}, Bools{});
  for (std::size_t k = 0; k < nan.outputs[0].size(); ++k) EXPECT_EQ(std::isnan(nan.outputs[0][k]), k + 6 >= 12) << k;
}

// ============================================================ building block

TEST(CyberCycleBlock, StartAndUpdateFilling) {
  // From empty rings: 0.0 (cycles untouched) until the smooth ring is full at
  // the sixth price; from there the recurrence, seeded with zero cycles.
  cybercycle::State s = cybercycle::State::start(0.5);
  EXPECT_EQ(s.coef, 0.5625);
  EXPECT_EQ(s.d1, 1.0);
  EXPECT_EQ(s.d2, 0.25);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.update_filling(kTen[i]), 0.0) << i;
    EXPECT_FALSE(s.full());
    EXPECT_EQ(s.cycle_prev, 0.0);
  }
  // Smoothed prices at 3, 4, 5: 11.5, 12.25, 12.916666666666666;
  // cycle = 0.5625 * (12.916666666666666 - 2 * 12.25 + 11.5).
  const double c5 = s.update_filling(kTen[5]);
  EXPECT_TRUE(s.full());
  EXPECT_EQ(c5, std::fma(0.5625, std::fma(12.25, -2.0, 12.916666666666666) + 11.5, 0.0));
  EXPECT_EQ(s.cycle_prev, c5);
  EXPECT_EQ(s.cycle_prev2, 0.0);
  // Once full, update_filling is the step of the lane form.
  cybercycle::State a = s, b = s;
  for (std::size_t i = 6; i < kTen.size(); ++i) {
    std::array<cybercycle::State*, 1> refs{&b};
    auto f = cybercycle::Lane<1>::load(refs);
    const double want = a.update_filling(kTen[i]);
    EXPECT_TRUE(same(f.step(kTen[i]), want)) << i;
    f.store(refs);
    EXPECT_EQ(json::write(a), json::write(b)) << i;
  }
}

TEST(CyberCycleBlock, EveryLaneWidthStepsLikeTheScalarFormWithRewrittenCoefficients) {
  // An embedding indicator's use: states at different ring positions,
  // coefficients rewritten from a new alpha before every step. Each lane
  // equals the scalar step; each state comes back with the text the scalar
  // steps leave.
  const auto run = [](auto lanes_tag) {
    constexpr std::size_t L = decltype(lanes_tag)::value;
    std::array<cybercycle::State, L> lane_states, scalar;
    std::array<Vec, L> x;
    for (std::size_t l = 0; l < L; ++l) {
      x[l] = testing::random_walk(40 + l, 7 + static_cast<std::uint32_t>(l));
      lane_states[l] = cybercycle::State::warm_up(Series(x[l]).first(6), 0.1);
      for (std::size_t i = 6; i < 6 + l; ++i) lane_states[l].update_filling(x[l][i]);  // positions differ
      scalar[l] = lane_states[l];
    }
    std::array<cybercycle::State*, L> refs;
    for (std::size_t l = 0; l < L; ++l) refs[l] = &lane_states[l];
    auto f = cybercycle::Lane<L>::load(refs);
    for (std::size_t i = 0; i < 25; ++i) {
      alignas(16) double px[L], alpha[L], got[L];
      for (std::size_t l = 0; l < L; ++l) {
        px[l] = x[l][6 + l + i];
        alpha[l] = 0.05 + 0.01 * static_cast<double>(i + l);
      }
      const auto c = cybercycle::coefficients(load_lanes<lanes_t<L>>(alpha));
      f.coef = c.coef, f.d1 = c.d1, f.d2 = c.d2;
      store_lanes(got, f.step(load_lanes<lanes_t<L>>(px)));
      for (std::size_t l = 0; l < L; ++l) {
        const auto cs = cybercycle::coefficients(alpha[l]);
        scalar[l].coef = cs.coef, scalar[l].d1 = cs.d1, scalar[l].d2 = cs.d2;
        EXPECT_TRUE(same(got[l], scalar[l].update_filling(px[l]))) << "lane " << l << " bar " << i;
      }
    }
    f.store(refs);
    for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(json::write(lane_states[l]), json::write(scalar[l])) << l;
  };
  run(std::integral_constant<std::size_t, 1>{});
  run(std::integral_constant<std::size_t, 2>{});
  run(std::integral_constant<std::size_t, 4>{});
  run(std::integral_constant<std::size_t, 8>{});
  run(std::integral_constant<std::size_t, 16>{});
}

// ============================================================ errors

TEST(CyberCycleErrors, EveryForm) {
  // alpha is tested before the length; a non-finite alpha is refused.
  const testing::ErrorRow rows[] = {
      {"alpha 0", testing::call_form<CyberCycleApi>, 20, {{0.0}}, kInvalid, kInvalid, kInvalid},
      {"alpha 1", testing::call_form<CyberCycleApi>, 20, {{1.0}}, kInvalid, kInvalid, kInvalid},
      {"alpha -0.5", testing::call_form<CyberCycleApi>, 20, {{-0.5}}, kInvalid, kInvalid, kInvalid},
      {"alpha NaN", testing::call_form<CyberCycleApi>, 20, {{kNaN}}, kInvalid, kInvalid, kInvalid},
      {"alpha inf", testing::call_form<CyberCycleApi>, 20, {{kInf}}, kInvalid, kInvalid, kInvalid},
      {"alpha 0, 6 prices", testing::call_form<CyberCycleApi>, 6, {{0.0}}, kInvalid, kInvalid, kInvalid},
      {"6 prices", testing::call_form<CyberCycleApi>, 6, {{0.5}}, kShort, kShort, kShort},
      {"7 prices", testing::call_form<CyberCycleApi>, 7, {{0.5}}, kOk, kOk, kOk},
      {"alpha near the ends", testing::call_form<CyberCycleApi>, 9, {{1e-300}, {0.9999999999999999}}, kOk, kOk, kOk},
      {"one bad option set", testing::call_form<CyberCycleApi>, 6, {{0.5}, {1.0}}, kShort, kShort, kInvalid},
  };
  testing::check_error_rows(rows);
  // The continuation: an empty chunk is NotEnoughData and changes nothing.
  const testing::One x(kTen);
  auto w = cybercycle::indicator(x.in(), Vec{0.5}, {});
  ASSERT_TRUE(w.ok());
  const std::string before = json::write(w->state);
  const testing::One none(Vec{});
  EXPECT_EQ(cybercycle::batch(w->state, none.in(), {}).error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
  // min_data: 7 whatever alpha (6 prices give NotEnoughData above).
  for (const double a : {0.07, 0.5, 5.0}) EXPECT_EQ(cybercycle::min_data(Vec{a}), 7u);
}

// ============================================================ state texts

TEST(CyberCycleJson, FormAndInvariants) {
  const testing::One x(kTen);
  auto w = cybercycle::indicator(x.in(), Vec{0.5}, {});
  ASSERT_TRUE(w.ok());
  const std::string price = R"({"vals":[11.5,12.5,13.0,12.0],"index":2,"count":4})";
  const std::string smooth = R"({"vals":[12.083333333333332,13.25,12.583333333333332],"index":1,"count":3})";
  const std::string tail = R"(-0.6562499999999999,-0.9335937500000003,0.5625,1.0,0.25)";
  const std::string text = R"({"price_buf":)" + price + R"(,"smooth_buf":)" + smooth +
                           R"(,"cycle_prev":-0.6562499999999999,"cycle_prev2":-0.9335937500000003,"coef":0.5625,"d1":1.0,"d2":0.25})";
  EXPECT_EQ(json::write(w->state), text);
  const std::string head = "[" + price + "," + smooth + ",";
  const testing::TextRow rows[] = {
      {text, ""},
      {head + tail + "]", ""},
      {R"({"x":1,)" + text.substr(1), ""},
      {head + "1,2,3,4]", "invalid length 6, expected struct State with 7 elements at line 1 column 135"},
      {head + tail + ",9]", "trailing"},
      {R"({"price_buf":)" + price + R"(,"smooth_buf":)" + smooth + R"(,"cycle_prev":1,"cycle_prev2":1,"coef":1,"d1":1})",
       "missing field `d2`"},
      {R"({"price_buf":)" + price + R"(,"price_buf":)" + price + "}", "duplicate field `price_buf`"},
      {R"([[11.5,12.5,13.0,12.0],)" + smooth + "," + tail + "]", "invalid type"},
      {R"({"price_buf":{"vals":[11.5,12.5,13.0],"index":2,"count":4},"smooth_buf":)" + smooth + "," + text.substr(text.find("\"cycle_prev\"")),
       "expected vals array of length N"},
      // Ring positions and counts out of range. A count below the capacity
      // reads (below): the step reads four prices and three smoothed prices
      // by age, every slot as held.
      {R"({"price_buf":{"vals":[11.5,12.5,13.0,12.0],"index":4,"count":4},"smooth_buf":)" + smooth + "," +
           text.substr(text.find("\"cycle_prev\"")),
       "invalid state"},
      {R"({"price_buf":)" + price + R"(,"smooth_buf":{"vals":[1.0,2.0,3.0],"index":0,"count":4},)" +
           text.substr(text.find("\"cycle_prev\"")),
       "invalid state"},
      {R"({"price_buf":{"vals":[11.5,12.5,13.0,12.0],"index":2,"count":5},"smooth_buf":)" + smooth + "," +
           text.substr(text.find("\"cycle_prev\"")),
       "invalid state: `count` 5 exceeds the window length 4"},
      {R"({"price_buf":)" + price + R"(,"smooth_buf":{"vals":[1.0,2.0,3.0],"index":2,"count":4},)" +
           text.substr(text.find("\"cycle_prev\"")),
       "invalid state: `count` 4 exceeds the window length 3"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    testing::expect_read(json::read<cybercycle::State>(r.text), r.error.empty() ? nullptr : r.error.c_str(),
                         text.c_str());
  }
  // Counts below the capacity read and write back as they were.
  for (const std::string& low :
       {R"({"price_buf":{"vals":[11.5,12.5,13.0,12.0],"index":2,"count":0},"smooth_buf":)" + smooth + "," +
            text.substr(text.find("\"cycle_prev\"")),
        R"({"price_buf":)" + price + R"(,"smooth_buf":{"vals":[1.0,2.0,3.0],"index":2,"count":2},)" +
            text.substr(text.find("\"cycle_prev\""))}) {
    SCOPED_TRACE(low);
    testing::expect_read(json::read<cybercycle::State>(low), nullptr, low.c_str());
  }
  // null reads as NaN: a state that has taken in a NaN reads back and goes
  // on giving NaN.
  Vec nan_x = kTen;
  nan_x[8] = kNaN;
  const testing::One n(nan_x);
  auto nw = cybercycle::indicator(n.in(), Vec{0.5}, {});
  testing::expect_null_reads_back(nw->state, R"("cycle_prev":null)");
}

// ============================================================ cross forms

TEST(CyberCycleCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"a0.07", {0.07}, {{0.07}, {0.5}, {1e-9}, {0.999}, {0.25}}},
           {"a0.9", {0.9}, {{0.9}, {0.01}}},
       }) {
    testing::check_cross_forms<CyberCycleApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<CyberCycleApi>(c);
  }
}

// ============================================================ instantaneous trend line

namespace it = instantaneoustrendline;

// Batch lanes run the homodyne step with the lane arctangent: outputs within
// 1e-10 of the whole run, states equal to 9 significant digits, the
// homodyne's rings in age order (the lanes return them as their last kernel
// call left them).
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(TrendlineBase, ::ovira::instantaneoustrendline);
struct TrendlineApi : TrendlineBase {
  static constexpr double kLaneTolerance = 1e-10;
  static std::string lane_state_key(const State& s) {
    return testing::rounded_numbers(json::write(testing::listed_rings_oldest_first<it::Desc>(s)), 9);
  }
};

const Bools kAll{1, 1, 1};

TEST(TrendlineExamples, ConstantSeries) {
  // The first four periods and factors do not depend on the prices (the
  // period limits hold the measured period at 6); alpha above 1 on the first
  // bar is used as it is. A constant series stays at its level within
  // rounding.
  const Vec dc{0.9781200000000001, 1.6215804000000003, 2.2554508680000005, 2.842345681560001};
  const Vec alpha{1.0110610074211877, 0.7628985935354109, 0.6143542265249139, 0.5205153741367684};
  const struct {
    const char* name;
    Vec x;
    Vec trendline, trigger;
  } rows[] = {
      {"constant 100", Vec(26, 100.0), {99.99999999999999, 100.0, 100.00000000000001, 100.0},
       {99.99999999999997, 100.00000000000001, 100.00000000000003, 99.99999999999999}},
      {"random walk", testing::random_walk(26, 5), {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = testing::whole<TrendlineApi>(r.x, {}, kAll);
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(same_bits(got.outputs[2], dc));
    EXPECT_TRUE(same_bits(got.outputs[3], alpha));
    if (!r.trendline.empty()) {
      EXPECT_TRUE(same_bits(got.outputs[0], r.trendline));
      EXPECT_TRUE(same_bits(got.outputs[1], r.trigger));
    }
  }
  // 23 prices: one value of each output, and the state text.
  const auto one = testing::whole<TrendlineApi>(Vec(23, 100.0), {}, kAll);
  EXPECT_TRUE(testing::same_vecs(one.outputs, {{99.99999999999999}, {99.99999999999997}, {dc[0]}, {alpha[0]}}));
  EXPECT_EQ(one.state.substr(one.state.find("\"period\"")),
            R"("period":2.16,"smooth_period":0.9781200000000001},"it_prev":99.99999999999999,"it_prev2":100.0,)"
            R"("alpha":1.0110610074211877})");
}

TEST(TrendlineExamples, TriggerAlphaAndFlags) {
  // trigger = (it + it) - the previous bar's it (the warm-up's seed before
  // the first); alpha = 2 / (1 + dc); the flags select by position.
  const Vec x = testing::random_walk(80, 9);
  const auto all = testing::whole<TrendlineApi>(x, {}, kAll);
  ASSERT_TRUE(all.ok);
  const Vec& tl = all.outputs[0];
  const double seed = (((x[20] + x[20]) + x[21]) + x[19]) * 0.25;
  for (std::size_t k = 0; k < tl.size(); ++k) {
    const double prev = k ? tl[k - 1] : seed;
    EXPECT_TRUE(same(all.outputs[1][k], (tl[k] + tl[k]) - prev)) << k;
    EXPECT_TRUE(same(all.outputs[3][k], 2.0 / (1.0 + all.outputs[2][k]))) << k;
  }
  const struct {
    Bools flags;
    Bools filled;
  } rows[] = {{{}, {1, 0, 0, 0}},          {{1}, {1, 1, 0, 0}},       {{0, 1}, {1, 0, 1, 0}},
              {{0, 0, 1, 1}, {1, 0, 0, 1}}, {{1, 1, 1, 1}, {1, 1, 1, 1}}};
  for (const auto& r : rows) {
    const auto got = testing::whole<TrendlineApi>(x, {}, r.flags);
    for (std::size_t m = 0; m < 4; ++m) {
      if (r.filled[m]) {
        EXPECT_TRUE(same_bits(got.outputs[m], all.outputs[m])) << m;
      } else {
        EXPECT_TRUE(got.outputs[m].empty()) << m;
      }
    }
  }
}

TEST(TrendlineExamples, NanPrice) {
  // trendline and trigger NaN from the NaN's bar on; dc_period stays finite
  // and climbs toward 50.
  Vec x = testing::random_walk(200, 3);
  x[40] = kNaN;
  const auto got = testing::whole<TrendlineApi>(x, {}, kAll);
  for (std::size_t k = 0; k < got.outputs[0].size(); ++k) {
    EXPECT_EQ(std::isnan(got.outputs[0][k]), k + 22 >= 40) << k;
    EXPECT_EQ(std::isnan(got.outputs[1][k]), k + 22 >= 40) << k;
    EXPECT_TRUE(std::isfinite(got.outputs[2][k])) << k;
  }
  EXPECT_GT(got.outputs[2].back(), 45.0);
}

TEST(TrendlineErrors, LengthsAndMinData) {
  for (const std::size_t n : {0, 1, 22}) {
    const testing::One x(Vec(n, 1.0));
    EXPECT_EQ(it::indicator(x.in(), {}, {}).error(), kShort) << n;
  }
  const testing::One ok(Vec(23, 1.0)), short_one(Vec(22, 1.0)), long_one(testing::random_walk(100, 2));
  EXPECT_EQ(it::min_data({}), 23u);
  EXPECT_EQ(it::min_data(Vec{14.0}), 23u);
  EXPECT_EQ(it::indicator(ok.in(), {}, {})->outputs[0].size(), 1u);
  for (const auto& pos : {0, 1}) {
    std::array<Inputs, 2> a{long_one.in(), long_one.in()};
    a[pos] = short_one.in();
    EXPECT_EQ(it::by_asset<2>(a, {}, {}).error(), kShort) << pos;
  }
  auto w = it::indicator(long_one.in(), {}, {});
  const std::string before = json::write(w->state);
  const testing::One none(Vec{});
  EXPECT_EQ(it::batch(w->state, none.in(), {}).error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
}

TEST(TrendlineJson, FormAndInvariants) {
  const testing::One x(testing::random_walk(60, 4));
  auto w = it::indicator(x.in(), {}, {});
  ASSERT_TRUE(w.ok());
  const std::string text = json::write(w->state);
  const std::string hd_text = json::write(w->state.hd);
  const std::string tail = text.substr(text.find(",\"it_prev\""));
  const std::string nums = R"(1.5,2.5,0.25)";
  const std::string bad_hd = std::string(hd_text).replace(hd_text.find("\"index\":"), 9, "\"index\":9");
  const struct {
    std::string text;
    const char* error;
    std::string written;
  } rows[] = {
      {text, nullptr, text},
      {R"({"x":[1],)" + text.substr(1), nullptr, text},
      {"[" + hd_text + "," + nums + "]", nullptr,
       R"({"hd":)" + hd_text + R"(,"it_prev":1.5,"it_prev2":2.5,"alpha":0.25})"},
      {R"({"hd":)" + hd_text + R"(,"it_prev":null,"it_prev2":1,"alpha":1})", nullptr,
       R"({"hd":)" + hd_text + R"(,"it_prev":null,"it_prev2":1.0,"alpha":1.0})"},
      {"[" + hd_text + ",1.5,2.5]", "invalid length 3, expected struct State with 4 elements", ""},
      {R"({"hd":)" + hd_text + R"(,"it_prev":1,"it_prev2":1})", "missing field `alpha`", ""},
      {R"({"hd":)" + hd_text + R"(,"it_prev":1,"it_prev":1,"it_prev2":1,"alpha":1})", "duplicate field `it_prev`", ""},
      {R"({"hd":)" + bad_hd + tail, "invalid state", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    testing::expect_read(json::read<it::State>(r.text), r.error, r.written.c_str());
  }
}

TEST(TrendlineLanes, WithinTheLaneArctangentAndTheSameInEveryGroup) {
  // Each asset of a by-asset call against its whole run (within the lane
  // arctangent's rounding), and the same bits whatever group it ran in (the
  // homodyne's rings read in age order: the other assets set the length of
  // the last kernel call, which decides where they stand).
  std::vector<testing::One> xs;
  xs.reserve(16);
  for (std::uint32_t k = 0; k < 16; ++k) xs.emplace_back(testing::random_walk(300 - 13 * k, 20 + k));
  std::array<Inputs, 16> assets;
  for (std::size_t k = 0; k < 16; ++k) assets[k] = xs[k].in();
  auto b16 = it::by_asset<16>(assets, {}, testing::flags_of(kAll));
  ASSERT_TRUE(b16.ok());
  for (std::size_t k = 0; k < 16; ++k) {
    auto w = it::indicator(xs[k].in(), {}, testing::flags_of(kAll));
    EXPECT_TRUE(testing::close_outputs(b16->outputs[k], w->outputs, 1e-10)) << k;
    const std::array<Inputs, 2> pair{xs[k].in(), xs[(k + 5) % 16].in()};
    auto b2 = it::by_asset<2>(pair, {}, testing::flags_of(kAll));
    EXPECT_TRUE(testing::same_outputs(b2->outputs[0], b16->outputs[k])) << k;
    EXPECT_EQ(json::write(testing::listed_rings_oldest_first<it::Desc>(b2->states[0])),
              json::write(testing::listed_rings_oldest_first<it::Desc>(b16->states[k])))
        << k;
  }
}

TEST(TrendlineCrossForm, AllForms) {
  testing::CrossCase c{"none", {}, {}};
  testing::check_cross_forms<TrendlineApi>(c);
  c.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<TrendlineApi>(c);
}

}  // namespace
}  // namespace ovira
