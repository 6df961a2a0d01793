// The stop-and-reverse and trend-direction family: PSAR, SuperTrend, Vortex.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/trend_direction/psar.hpp"
#include "indicators/trend_direction/supertrend.hpp"
#include "indicators/trend_direction/vortex.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

OVIRA_CROSS_FORM_API(PsarApi, ::ovira::psar);
OVIRA_CROSS_FORM_API(SupertrendApi, ::ovira::supertrend);
// Batch lanes hand the window back oldest first from slot 0: their states
// are compared in age order.
struct VortexApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::vortex)
  OVIRA_CROSS_FORM_API_BY_OPTION_(vortex)
  static std::string lane_state_key(const State& s) {
    return testing::rings_in_age_order(s, [](State& t) { return std::tie(t.buffer); });
  }
};

// High, low and close (PSAR reads the first two).
struct Bars {
  Vec high, low, close;
  std::array<Series, 3> all() const { return {Series(high), Series(low), Series(close)}; }
};

Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

// ---------------------------------------------------------------- examples

// One table per indicator: bars, options, flags, and every output expected
// (exact binary fractions, so the literals are the bits).
TEST(TrendDirectionExamples, PsarTable) {
  struct Case {
    const char* name;
    Vec high, low, options, psar;
  };
  const Case cases[] = {
      // Up from the start; bar 3 clamps below neither earlier low; bar 4
      // reverses to the extreme 12; bar 5 falls from it by 0.02 * 3.5.
      {"reversal", {10, 11, 12, 11.5, 10, 9.5}, {9, 10, 11, 10.5, 8.5, 8.8}, {0.02, 0.2}, {9, 9, 9.18, 12, 11.93}},
      {"two bars", {10, 11}, {9, 10}, {0.02, 0.2}, {9}},
      // Equal sums of high and low start an up-trend.
      {"equal sums up", {10, 9.5}, {9, 9.5}, {0.02, 0.2}, {9}},
      // Down from the start: the stop is bar 0's high, clamped by it.
      {"down", {12, 11, 10}, {11, 10, 9}, {0.1, 0.2}, {12, 12}},
      // A low equal to the clamped stop does not reverse.
      {"touch", {10, 11, 12}, {9, 10, 9}, {0.02, 0.2}, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Series in[] = {Series(c.high), Series(c.low)};
    auto r = psar::indicator(in, c.options, {});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->outputs.size(), 1u);
    EXPECT_TRUE(same_bits(r->outputs[0].view(), c.psar));
    EXPECT_EQ(r->state.high, Vec(c.high.end() - 2, c.high.end()));
    EXPECT_EQ(r->state.low, Vec(c.low.end() - 2, c.low.end()));
  }
}

// The acceleration grows by one addition of af_step on every new high, is
// held at exactly max_af once a sum reaches it, and restarts on a reversal.
TEST(TrendDirectionExamples, PsarAccelerationSteps) {
  Vec high, low;
  for (int i = 0; i < 16; ++i) {
    high.push_back(100 + i);
    low.push_back(99 + i);
  }
  const double o[] = {0.02, 0.2};
  const Series head[] = {Series(high).first(2), Series(low).first(2)};
  auto r = psar::indicator(head, o, {});
  ASSERT_TRUE(r.ok());
  psar::IndicatorState st = r->state;
  double want = 0.02 + 0.02;
  EXPECT_EQ(st.state.accel, want);
  for (std::size_t j = 2; j < high.size(); ++j) {
    const Series bar[] = {Series(high).subspan(j, 1), Series(low).subspan(j, 1)};
    ASSERT_TRUE(psar::batch(st, bar, {}).ok());
    const double sum = 0.02 + want;
    want = sum < 0.2 ? sum : 0.2;
    EXPECT_EQ(st.state.accel, want) << "bar " << j;
  }
  EXPECT_EQ(st.state.accel, 0.2);
  // A bar far below the stop reverses: acceleration back to af_step, the
  // stop the extreme (this bar's high when it is the higher).
  const Vec h{90}, l{80};
  const Series bar[] = {Series(h), Series(l)};
  auto out = psar::batch(st, bar, {});
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(st.state.uptrend);
  EXPECT_EQ(st.state.accel, 0.02);
  EXPECT_EQ(values(out.value()[0]), Vec{115});
  EXPECT_EQ(st.state.extream, 80);
}

// The step clamps the candidate stop with one comparison against the clamp of
// the two earlier lows (highs), and chooses the acceleration in the vector
// registers: the same bits as the nested comparisons and the integer select
// for every combination of signed zeros, infinities, ties and NaN (either
// sign) in any operand.
TEST(TrendDirectionExamples, PsarClampAndChoiceBits) {
  const double neg_nan = -kNaN;
  const Vec v{kNaN, neg_nan, -kInf, -1.0, -0.0, 0.0, 1.0, 1.0 + 0x1p-52, kInf};
  for (double a : v)
    for (double b : v)
      for (double c : v) {
        SCOPED_TRACE(::testing::Message() << a << " " << b << " " << c);
        const double low[] = {psar::lower(psar::clamp_low(a, b), c)}, nested_low[] = {psar::lower(a, psar::lower(b, c))};
        const double high[] = {psar::higher(psar::clamp_high(a, b), c)},
                     nested_high[] = {psar::higher(a, psar::higher(b, c))};
        EXPECT_TRUE(same_bits(low, nested_low));
        EXPECT_TRUE(same_bits(high, nested_high));
        const double chosen[] = {psar::choose_less(a, b, c, -c)}, want[] = {psar::choose(a < b, c, -c)};
        EXPECT_TRUE(same_bits(chosen, want));
      }
}

// Bars 0 .. 3 of each table are given; the options are [period, step].
TEST(TrendDirectionExamples, SupertrendTable) {
  struct Case {
    const char* name;
    Bars bars;
    Vec options;
    std::vector<Vec> outputs;  // supertrend, atr, tr, medprice
  };
  const Case cases[] = {
      // ATR of period 2 seeded (2 + 3) / 2; up while the close stays above
      // the line, down at the last bar, where the line jumps to the upper band.
      {"turns down",
       {{10, 12, 13, 11, 9}, {8, 10, 11, 9, 7}, {9, 11, 12, 10, 8}},
       {2, 1},
       {{9.75, 9.75, 10.8125}, {2.25, 2.625, 2.8125}, {3, 2, 3, 3}, {9, 11, 12, 10, 8}}},
      // Period 1: the ATR is the bar's true range.
      {"period 1",
       {{10, 12, 11}, {8, 9, 10}, {9, 11, 10.5}},
       {1, 2},
       {{5, 8.5}, {3, 1}, {3, 1}, {9, 10.5, 10.5}}},
      // A spread below zero: the line starts on the upper band, 2, not at 0.
      {"below zero",
       {{-0.5, -0.25}, {-1.5, -1.25}, {-1, -0.75}},
       {1, 3},
       {{2}, {1}, {1}, {-1, -0.75}}},
      // Positive prices whose lower band is negative: the line is the band.
      {"band below zero",
       {{1.5, 1.75}, {0.5, 0.75}, {1, 1.25}},
       {1, 3},
       {{-1.75}, {1}, {1}, {1, 1.25}}},
      // A close equal to the line keeps the trend (up, on the lower band).
      {"close on the line",
       {{10, 10, 10}, {8, 8, 8}, {9, 7, 9}},
       {1, 1},
       {{7, 7}, {2, 3}, {2, 3}, {9, 9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool all[] = {true, true, true};
    auto r = supertrend::indicator(c.bars.all(), c.options, all);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->outputs.size(), 4u);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_TRUE(same_bits(r->outputs[m].view(), c.outputs[m])) << m;
  }
}

// Optional outputs by flag: [atr, tr, medprice]; the rest are empty.
TEST(TrendDirectionExamples, SupertrendFlags) {
  const Bars b{{10, 12, 13, 11, 9}, {8, 10, 11, 9, 7}, {9, 11, 12, 10, 8}};
  struct Case {
    std::vector<char> flags;
    std::array<std::size_t, 4> lengths;
  };
  const Case cases[] = {
      {{}, {3, 0, 0, 0}},       {{1}, {3, 3, 0, 0}},          {{0, 1}, {3, 0, 4, 0}},
      {{0, 0, 1}, {3, 0, 0, 5}}, {{1, 1, 1, 1}, {3, 3, 4, 5}},
  };
  const double o[] = {2, 1};
  for (const Case& c : cases) {
    auto r = supertrend::indicator(b.all(), o, testing::flags_of(c.flags));
    ASSERT_TRUE(r.ok());
    for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(r->outputs[m].size(), c.lengths[m]) << m;
  }
}

TEST(TrendDirectionExamples, VortexTable) {
  struct Case {
    const char* name;
    Bars bars;
    double period;
    std::vector<Vec> outputs;  // vi_up, vi_down, tr
  };
  const Case cases[] = {
      // One output: VM+ 0 over TR 0 is NaN, VM- 1 over TR 0 is +inf.
      {"zero range", {{2, 2, 1}, {1, 1, 1}, {1, 1, 1}}, 1, {{kNaN}, {kInf}, {1, 0}}},
      // Period 2: the windows of bars 2..3 and 3..4 are output (bars 3 and 4).
      {"period 2",
       {{10, 11, 12, 11, 13}, {9, 10, 10, 9, 11}, {9.5, 10.5, 11, 10, 12}},
       2,
       {{0.75, 1}, {1, 0.6}, {1.5, 2, 2, 3}}},
      // Flat bars: every TR and VM is 0, every ratio NaN.
      {"flat", {Vec(5, 7), Vec(5, 7), Vec(5, 7)}, 2, {{kNaN, kNaN}, {kNaN, kNaN}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double o[] = {c.period};
    const bool tr[] = {true};
    auto r = vortex::indicator(c.bars.all(), o, tr);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->outputs.size(), 3u);
    for (std::size_t m = 0; m < 3; ++m) EXPECT_TRUE(same_bits(r->outputs[m].view(), c.outputs[m])) << m;
  }
}

// A window of flat bars after moving ones: its sums are exactly zero (the
// ratios NaN), not the residue the running sums carried, in every form.
TEST(TrendDirectionExamples, VortexFlatWindowAfterMovesIsExact) {
  Bars b;
  for (int i = 0; i < 9; ++i) {
    b.high.push_back(100.1 + i * 0.37);
    b.low.push_back(99.3 + i * 0.29);
    b.close.push_back(99.7 + i * 0.31);
  }
  for (int i = 0; i < 8; ++i) {
    b.high.push_back(103.3);
    b.low.push_back(103.3);
    b.close.push_back(103.3);
  }
  const double o[] = {3};
  auto r = vortex::indicator(b.all(), o, {});
  ASSERT_TRUE(r.ok());
  const Vec up = values(r->outputs[0]), down = values(r->outputs[1]);
  // Bars 12 .. 16 end windows of three flat bars (bar 9 still moves).
  for (std::size_t bar = 12; bar < 17; ++bar) {
    EXPECT_TRUE(std::isnan(up[bar - 4])) << bar;
    EXPECT_TRUE(std::isnan(down[bar - 4])) << bar;
  }
  EXPECT_EQ(r->state.tr_sum, 0.0);
  EXPECT_EQ(r->state.vm_sums, (Pair{0.0, 0.0}));
  const std::array<Series, 3> in = b.all();
  const Inputs assets[] = {in, in};
  const double p2[] = {2}, p3[] = {3};
  const Options sets[] = {Options(p2), Options(p3)};
  auto ba = vortex::by_asset<2>(assets, o, {});
  auto bo = vortex::by_option<2>(in, sets, {});
  ASSERT_TRUE(ba.ok() && bo.ok());
  EXPECT_TRUE(testing::same_outputs(ba->outputs[1], r->outputs));
  EXPECT_TRUE(testing::same_outputs(bo->outputs[1], r->outputs));
}

// ---------------------------------------------------------------- errors

TEST(TrendDirectionErrors, EveryForm) {
  using E = IndicatorError;
  constexpr auto ok = testing::kOk;
  const Bars ten{Vec(10, 3.0), Vec(10, 1.0), Vec(10, 2.0)};
  const Bars unequal{Vec(10, 3.0), Vec(9, 1.0), Vec(10, 2.0)};
  const Bars one{Vec(1, 3.0), Vec(1, 1.0), Vec(1, 2.0)};
  const Bars empty;
  struct Case {
    const char* id;
    Vec options;
    const Bars* bars;
    IndicatorError whole, batch;  // batch: by asset and by option (beside a valid set)
  };
  const Case cases[] = {
      {"psar", {0.02, 0.2}, &ten, ok, ok},
      {"psar", {0.02, 0.2}, &one, E::NotEnoughData, E::NotEnoughData},
      {"psar", {0.02, 0.2}, &unequal, E::InvalidInputs, E::InvalidInputs},
      // PSAR checks each run in the whole-input order: options first.
      {"psar", {0.0, 0.2}, &one, E::InvalidOptions, E::InvalidOptions},
      {"psar", {-0.02, 0.2}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"psar", {0.2, 0.2}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"psar", {0.3, 0.2}, &unequal, E::InvalidOptions, E::InvalidOptions},
      {"psar", {kNaN, 0.2}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"psar", {0.02, kNaN}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {3, 2}, &ten, ok, ok},
      {"supertrend", {9, 2}, &ten, ok, ok},
      {"supertrend", {10, 2}, &ten, E::NotEnoughData, E::NotEnoughData},  // n = p
      {"supertrend", {3, 2}, &unequal, E::InvalidInputs, E::InvalidInputs},
      {"supertrend", {0.5, 3}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {0.5, 3}, &empty, E::InvalidOptions, E::NotEnoughData},  // lengths first in batches
      {"supertrend", {3, 0}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {3, -1}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {kNaN, 3}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {3, kNaN}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {1e20, 3}, &ten, E::NotEnoughData, E::NotEnoughData},
      {"supertrend", {18446744073709551616.0, 3}, &ten, E::NotEnoughData, E::NotEnoughData},
      {"vortex", {8}, &ten, ok, ok},
      {"vortex", {9}, &ten, E::NotEnoughData, E::NotEnoughData},  // p + 1 bars: no output bar
      {"vortex", {2.9}, &ten, ok, ok},
      {"vortex", {3}, &unequal, E::InvalidInputs, E::InvalidInputs},
      {"vortex", {0.5}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"vortex", {0.5}, &empty, E::InvalidOptions, E::NotEnoughData},
      {"vortex", {kNaN}, &ten, E::InvalidOptions, E::InvalidOptions},
      // Non-finite options never compute, in any form.
      {"vortex", {kInf}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"psar", {0.02, kInf}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {3, kInf}, &ten, E::InvalidOptions, E::InvalidOptions},
      {"supertrend", {-kInf, 3}, &empty, E::InvalidOptions, E::InvalidOptions},
      {"vortex", {18446744073709551616.0}, &ten, E::NotEnoughData, E::NotEnoughData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.options[0]) + " bars " +
                 std::to_string(c.bars->high.size()));
    const std::string id = c.id;
    const std::array<Series, 3> all = c.bars->all();
    const std::size_t k = id == "psar" ? 2 : 3;
    const Inputs in(all.data(), k);
    const Inputs assets[] = {in, in};
    const Vec good = id == "psar" ? Vec{0.02, 0.2} : id == "supertrend" ? Vec{1, 1} : Vec{1};
    // By option the case's set comes first: PSAR's runs check in set order.
    const Options sets[] = {Options(c.options), Options(good)};
    auto expect = [&](const auto& r, IndicatorError want, const char* form) {
      if (want == ok) {
        EXPECT_TRUE(r.ok()) << form;
      } else {
        ASSERT_FALSE(r.ok()) << form;
        EXPECT_EQ(r.error(), want) << form;
      }
    };
    if (id == "psar") {
      expect(psar::indicator(in, c.options, {}), c.whole, "whole");
      expect(psar::by_asset<2>(assets, c.options, {}), c.batch, "by asset");
      expect(psar::by_option<2>(in, sets, {}), c.batch, "by option");
    } else if (id == "supertrend") {
      expect(supertrend::indicator(in, c.options, {}), c.whole, "whole");
      expect(supertrend::by_asset<2>(assets, c.options, {}), c.batch, "by asset");
      expect(supertrend::by_option<2>(in, sets, {}), c.batch, "by option");
    } else {
      expect(vortex::indicator(in, c.options, {}), c.whole, "whole");
      expect(vortex::by_asset<2>(assets, c.options, {}), c.batch, "by asset");
      expect(vortex::by_option<2>(in, sets, {}), c.batch, "by option");
    }
  }
}

// min_data bars give a value of every main output; one fewer NotEnoughData.
TEST(TrendDirectionErrors, MinDataIsHonestAndSaturates) {
  struct Case {
    double period;
    std::uint64_t supertrend, vortex;
  };
  const std::uint64_t max = ~std::uint64_t{0};
  const Case cases[] = {
      {14, 15, 16}, {2.9, 3, 4}, {1, 2, 3}, {0, 1, 2}, {-3, 1, 2}, {kNaN, 1, 2},
      {kInf, max, max}, {18446744073709551616.0, max, max},
  };
  for (const Case& c : cases) {
    const double st[] = {c.period, 3.0}, vx[] = {c.period};
    EXPECT_EQ(supertrend::min_data(st), c.supertrend) << c.period;
    EXPECT_EQ(vortex::min_data(vx), c.vortex) << c.period;
  }
  const double ps[] = {-1.0, -5.0};
  EXPECT_EQ(psar::min_data(ps), 2u);
  const Vec walk = testing::random_walk(40, 5);
  for (double p : {1.0, 2.0, 14.0}) {
    const double st[] = {p, 3.0}, vx[] = {p};
    const std::size_t n_st = supertrend::min_data(st), n_vx = vortex::min_data(vx);
    const Series s(walk);
    const Series st_in[] = {s.first(n_st), s.first(n_st), s.first(n_st)};
    const Series st_short[] = {s.first(n_st - 1), s.first(n_st - 1), s.first(n_st - 1)};
    const Series vx_in[] = {s.first(n_vx), s.first(n_vx), s.first(n_vx)};
    const Series vx_short[] = {s.first(n_vx - 1), s.first(n_vx - 1), s.first(n_vx - 1)};
    auto a = supertrend::indicator(st_in, st, {});
    auto b = vortex::indicator(vx_in, vx, {});
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->outputs[0].size(), 1u);
    EXPECT_EQ(b->outputs[0].size(), 1u);
    EXPECT_EQ(b->outputs[1].size(), 1u);
    EXPECT_EQ(supertrend::indicator(st_short, st, {}).error(), IndicatorError::NotEnoughData);
    EXPECT_EQ(vortex::indicator(vx_short, vx, {}).error(), IndicatorError::NotEnoughData);
  }
}

TEST(TrendDirectionErrors, EmptyChunksLeaveTheStateUnchanged) {
  const Bars b{{10, 12, 13, 11, 9}, {8, 10, 11, 9, 7}, {9, 11, 12, 10, 8}};
  const Bars none;
  const Bars ragged{{1, 2}, {1}, {1, 2}};
  const std::array<Series, 3> in = b.all(), empty = none.all(), bad = ragged.all();
  const double po[] = {0.02, 0.2}, so[] = {2, 1}, vo[] = {2};
  auto p = psar::indicator(Inputs(in.data(), 2), po, {});
  auto s = supertrend::indicator(in, so, {});
  auto v = vortex::indicator(in, vo, {});
  ASSERT_TRUE(p.ok() && s.ok() && v.ok());
  const std::string pt = json::write(p->state), st = json::write(s->state), vt = json::write(v->state);
  EXPECT_EQ(psar::batch(p->state, Inputs(empty.data(), 2), {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(psar::batch(p->state, Inputs(bad.data(), 2), {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(supertrend::batch(s->state, empty, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(supertrend::batch(s->state, bad, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(vortex::batch(v->state, empty, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(vortex::batch(v->state, bad, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(json::write(p->state), pt);
  EXPECT_EQ(json::write(s->state), st);
  EXPECT_EQ(json::write(v->state), vt);
}

// ---------------------------------------------------------------- state texts

TEST(TrendDirectionJson, WrittenTexts) {
  const Bars b{{10, 12, 13, 11, 9}, {8, 10, 11, 9, 7}, {9, 11, 12, 10, 8}};
  const Bars p{{10, 11, 12, 11.5, 10, 9.5}, {9, 10, 11, 10.5, 8.5, 8.8}, {}};
  const Bars v{{2, 2, 1}, {1, 1, 1}, {1, 1, 1}};
  const std::array<Series, 3> pin = p.all();
  const double po[] = {0.02, 0.2}, so[] = {2, 1}, vo[] = {1};
  auto pr = psar::indicator(Inputs(pin.data(), 2), po, {});
  auto sr = supertrend::indicator(b.all(), so, {});
  auto vr = vortex::indicator(v.all(), vo, {});
  ASSERT_TRUE(pr.ok() && sr.ok() && vr.ok());
  EXPECT_EQ(json::write(pr->state),
            R"({"state":{"psar":11.93,"extream":8.5,"accel":0.02,"af_step":0.02,"max_af":0.2,"uptrend":false,)"
            R"("state":null},"high":[10.0,9.5],"low":[8.5,8.8]})");
  EXPECT_EQ(json::write(sr->state),
            R"({"atr_state":{"wilders_state":{"wilders":2.8125,"multiplier":0.5,"inv_multiplier":0.5,"state":null},)"
            R"("tr_state":{"prev_close":8.0}},"prev_st":10.8125,"prev_ub":10.8125,"prev_lb":5.1875,"step":1.0,)"
            R"("trend":false})");
  EXPECT_EQ(json::write(vr->state),
            R"({"buffer":{"index":0,"capacity":1,"count":1,"prev_idx":0,"vecs":[[0.0],[[0.0,1.0]]]},)"
            R"("vm_sums":[0.0,1.0],"prev_low_high":[1.0,1.0],"tr_state":{"prev_close":1.0},"tr_sum":0.0})");
}

TEST(TrendDirectionJson, ReadTable) {
  struct Case {
    const char* id;
    const char* text;
    const char* error;  // nullptr: accepted and written back as `written`
    const char* written;
  };
  const char* psar_text =
      R"({"state":{"psar":11.93,"extream":8.5,"accel":0.02,"af_step":0.02,"max_af":0.2,"uptrend":false,"state":null},"high":[10.0,9.5],"low":[8.5,8.8]})";
  const char* st_text =
      R"({"atr_state":{"wilders_state":{"wilders":2.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null},"tr_state":{"prev_close":8.0}},"prev_st":1.0,"prev_ub":2.0,"prev_lb":1.0,"step":1.0,"trend":true})";
  const char* vx_text =
      R"({"buffer":{"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[1.0,2.0],[[0.5,1.0],[1.5,0.25]]]},"vm_sums":[2.0,1.25],"prev_low_high":[1.0,3.0],"tr_state":{"prev_close":2.0},"tr_sum":3.0})";
  const Case cases[] = {
      {"psar", psar_text, nullptr, psar_text},
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false,null],[10.0,9.5],[8.5,8.8]])", nullptr, psar_text},
      {"psar", R"({"high":[10.0,9.5],"low":[8.5,8.8]})", "missing field `state`", nullptr},
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false]])", "struct State with 7 elements", nullptr},
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false,null],[10.0,9.5]])", "struct IndicatorState with 3 elements",
       nullptr},
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false,1],[10.0,9.5],[8.5,8.8]])", "invalid type", nullptr},
      // The continuation reads exactly two kept bars.
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false,null],[10.0,9.5,9.0],[8.5,8.8,8.0]])", "`high` holds 3", nullptr},
      {"psar", R"([[11.93,8.5,0.02,0.02,0.2,false,null],[10.0,9.5],[8.8]])", "`low` holds 1", nullptr},
      {"supertrend", st_text, nullptr, st_text},
      {"supertrend", R"([[[2.5,0.5,0.5,null],[8.0]],1.0,2.0,1.0,1.0,true])", nullptr, st_text},
      {"supertrend", R"([[[2.5,0.5,0.5,null],[8.0]],1.0,2.0,1.0,1.0])", "struct State with 6 elements", nullptr},
      {"supertrend", R"([[[2.5,0.5,0.5,null],[8.0]],1.0,2.0,1.0,1.0,true,1])", "trailing characters", nullptr},
      {"supertrend", R"({"prev_st":1.0})", "missing field `atr_state`", nullptr},
      {"vortex", vx_text, nullptr, vx_text},
      {"vortex",
       R"([{"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[1.0,2.0],[[0.5,1.0],[1.5,0.25]]]},[2.0,1.25],[1.0,3.0],[2.0],3.0])",
       nullptr, vx_text},
      {"vortex",
       R"([{"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[1.0,2.0],[[0.5,1.0],[1.5,0.25]]]},[2.0],[1.0,3.0],[2.0],3.0])",
       "invalid length 1", nullptr},
      // Texts a continuation could not run on.
      {"vortex",
       R"([{"index":1,"capacity":2,"count":1,"prev_idx":0,"vecs":[[1.0,2.0],[[0.5,1.0],[1.5,0.25]]]},[2.0,1.25],[1.0,3.0],[2.0],3.0])",
       "full window", nullptr},
      {"vortex",
       R"([{"index":2,"capacity":2,"count":2,"prev_idx":0,"vecs":[[1.0,2.0],[[0.5,1.0],[1.5,0.25]]]},[2.0,1.25],[1.0,3.0],[2.0],3.0])",
       "index", nullptr},
      {"vortex",
       R"([{"index":0,"capacity":2,"count":2,"prev_idx":0,"vecs":[[1.0],[[0.5,1.0],[1.5,0.25]]]},[2.0,1.25],[1.0,3.0],[2.0],3.0])",
       "value row", nullptr},
      {"vortex",
       R"([{"index":0,"capacity":0,"count":0,"prev_idx":0,"vecs":[[],[]]},[2.0,1.25],[1.0,3.0],[2.0],3.0])",
       "capacity", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + ": " + c.text);
    const std::string id = c.id;
    auto check = [&](auto r) { testing::expect_read(r, c.error, c.written); };
    if (id == "psar") check(json::read<psar::IndicatorState>(c.text));
    if (id == "supertrend") check(json::read<supertrend::State>(c.text));
    if (id == "vortex") check(json::read<vortex::State>(c.text));
  }
}

// ---------------------------------------------------------------- lanes

// Loading states into lanes and storing them back changes nothing; trend
// masks round-trip; lanes without a state load as zero (trend down).
TEST(TrendDirectionLanes, SupertrendGatherScatter) {
  std::array<supertrend::State, 3> s{};
  for (std::size_t l = 0; l < 3; ++l) {
    s[l].atr_state.wilders_state = wilders::State::weights(l + 2);
    s[l].atr_state.wilders_state.wilders = 1.5 + l;
    s[l].atr_state.tr_state.prev_close = -0.0;
    s[l].prev_st = kNaN;
    s[l].prev_ub = 3.0 + l;
    s[l].prev_lb = -1.0 - l;
    s[l].step = 2.0;
    s[l].trend = l != 1;
  }
  const std::array<std::string, 3> before = {json::write(s[0]), json::write(s[1]), json::write(s[2])};
  std::array<supertrend::State*, 3> three = {&s[0], &s[1], &s[2]};
  auto lanes = supertrend::load_states<4>(three);
  EXPECT_TRUE(lanes.up.lane(0));
  EXPECT_FALSE(lanes.up.lane(1));
  EXPECT_TRUE(lanes.up.lane(2));
  EXPECT_FALSE(lanes.up.lane(3));
  EXPECT_EQ(lanes.step.get(3), 0.0);
  lanes.step = Lanes<4>::splat(9.0);  // the step is never written back
  supertrend::store_states<4>(lanes, three);
  for (std::size_t l = 0; l < 3; ++l) EXPECT_EQ(json::write(s[l]), before[l]) << l;
}

// ---------------------------------------------------------------- cross-form

// Malformed bars (high below low, NaN highs, lows and closes) with
// stretches of flat bars.
std::vector<Vec> rough_bars(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  std::vector<Vec> d = testing::malformed_ohlc(n, seed, inputs);
  for (std::size_t i = 0; i < n; ++i)
    if ((i / 10 + seed) % 9 == 4) d[0][i] = d[1][i] = d[2][i] = 100.0;  // flat stretch
  d.resize(inputs);
  return d;
}

// The same series shifted below zero (spreads): SuperTrend's seed sits on a
// band, not at 0.
std::vector<Vec> below_zero(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  std::vector<Vec> d = rough_bars(n, seed, inputs);
  for (Vec& x : d)
    for (double& v : x) v -= 100.5;
  return d;
}

TEST(TrendDirectionCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  const std::vector<CrossCase> psar_cases = {
      {"psar", {0.02, 0.2}, {{0.02, 0.2}, {0.01, 0.1}, {0.05, 0.5}, {0.02, 0.021}, {0.2, 0.9}}},
      {"psar fast", {0.3, 0.31}, {{0.3, 0.31}, {0.02, 0.2}}},
  };
  for (const CrossCase& c : psar_cases) check_cross_forms<PsarApi>(c);
  const std::vector<CrossCase> st_cases = {
      {"supertrend 10", {10.0, 3.0}, {{10, 3}, {1, 0.5}, {7, 2}, {30, 1}, {2.9, 4}, {10, 3}}},
      {"supertrend 1", {1.0, 1.0}, {{1, 1}, {2, 2}}},
      {"supertrend long", {110.0, 2.0}, {{110, 2}, {109, 3}, {3, 1}}},
  };
  for (const CrossCase& c : st_cases) check_cross_forms<SupertrendApi>(c);
  const std::vector<CrossCase> vx_cases = {
      {"vortex 14", {14.0}, {{14}, {1}, {5}, {30}, {2.9}, {14}, {7}, {60}}},
      {"vortex 1", {1.0}, {{1}, {2}}},
      {"vortex long", {110.0}, {{110}, {108}, {3}}},
  };
  for (const CrossCase& c : vx_cases) check_cross_forms<VortexApi>(c);
}

TEST(TrendDirectionCrossForm, MalformedFlatAndNegativeBars) {
  using testing::CrossCase;
  for (auto make : {rough_bars, below_zero}) {
    CrossCase p{"psar rough", {0.02, 0.2}, {{0.02, 0.2}, {0.05, 0.3}}, 240, make};
    CrossCase s{"supertrend rough", {6.0, 2.0}, {{6, 2}, {2, 1}, {11, 3}, {1, 0.5}}, 240, make};
    CrossCase v{"vortex rough", {6.0}, {{6}, {2}, {11}, {1}}, 240, make};
    testing::check_cross_forms<PsarApi>(p);
    testing::check_cross_forms<SupertrendApi>(s);
    testing::check_cross_forms<VortexApi>(v);
  }
}

}  // namespace
}  // namespace ovira
