// The true range family: TR, ATR, NATR, TRVI.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/lanes.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/true_range/atr.hpp"
#include "indicators/true_range/natr.hpp"
#include "indicators/true_range/tr.hpp"
#include "indicators/true_range/trvi.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

// Quiet NaN and infinity serve both as bar values and as periods, and the error tables count both
// as invalid periods.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// AtrApi and NatrApi are the type arguments that check_cross_forms receives in the cross-form
// tests at the end of the file.
OVIRA_CROSS_FORM_API(AtrApi, ::ovira::atr);
OVIRA_CROSS_FORM_API(NatrApi, ::ovira::natr);

// TR has no by-option form; the cross-form cases give it no option sets, so
// by_option is never reached.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(TrApi, ::ovira::tr);

// The by-asset TRVI batch re-lays each ring oldest first; compare the window
// in age order.
struct TrviApi {
  // Beyond the common and by-option members, TrviApi adds state_key. It reads the ring through
  // ring_in_age_order, so a by-asset state whose ring was re-laid still matches a whole-input
  // state built from the same bars.
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::trvi)
  OVIRA_CROSS_FORM_API_BY_OPTION_(trvi)
  static std::string state_key(const State& s) { return testing::ring_in_age_order(s, &State::buffer); }
};

// Holds three parallel series of equal length for the valid cases; some tests give them different
// lengths on purpose. views() builds a Series over each vector, so a Bars value must stay alive
// while its views are in use.
struct Bars {
  Vec high, low, close;
  std::array<Series, 3> views() const { return {Series(high), Series(low), Series(close)}; }
};

// Copies an OutVec into a plain vector so EXPECT_EQ can compare it with a literal list. That
// comparison uses ==, so it is only used where every value is finite.
Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

// ---------------------------------------------------------------- true range

TEST(TrueRangeExamples, OneBarTable) {
  // One bar against the previous close. tr is the expected result, bit for bit.
  struct Case {
    double high, low, pc, tr;
  };
  // These rows agree with the comparison chain written out in MatchPlainRecurrences, where a NaN
  // distance never wins a comparison. With a NaN previous close, both close distances are NaN, so
  // high - low (2) remains. With a NaN high or low, high - low itself is NaN and nothing replaces
  // it.
  const Case cases[] = {
      {10, 8, 12, 4},     // |low - pc|
      {10, 8, 9, 2},      // high - low
      {10, 8, 7, 3},      // |high - pc|
      {5, 5, 5, 0},       // high = low = pc
      {1, 2, 1.5, 0.5},   // high below low, pc between: the largest distance
      {1, 2, 3, 2},       // high below low, pc above
      {10, 8, kNaN, 2},   // no previous close: high - low
      {kNaN, 8, 10, kNaN},
      {10, kNaN, 10, kNaN},
      {kInf, 8, 10, kInf},
  };
  // Each row is checked in the scalar form and in a four-lane splat. The lane result must carry
  // the same bits as the scalar result.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.high) + " " + std::to_string(c.low) + " " + std::to_string(c.pc));
    // same_bits rather than EXPECT_EQ, so the NaN rows match themselves.
    const double s = tr::true_range(c.high, c.low, c.pc);
    EXPECT_TRUE(same_bits(Vec{s}, Vec{c.tr})) << s;
    // Every lane width forms the same bits, also for malformed bars.
    const auto l4 = tr::true_range(Lanes<4>::splat(c.high), Lanes<4>::splat(c.low), Lanes<4>::splat(c.pc));
    // Every lane is read, because each lane of a splat should produce the same bits.
    for (std::size_t l = 0; l < 4; ++l) EXPECT_TRUE(same_bits(Vec{l4.get(l)}, Vec{s})) << "lane " << l;
  }
}

// Two bars give one output: the first bar only supplies its close. Bar 1 has high 12, low 11 and
// previous close 9.5, so the largest distance is |12 - 9.5| = 2.5. The held close becomes 11.5.
TEST(TrueRangeExamples, WholeInputAndState) {
  const Bars b{{10, 12}, {9, 11}, {9.5, 11.5}};
  const auto in = b.views();
  auto r = tr::indicator(in, {}, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().outputs.size(), 1u);
  EXPECT_EQ(values(r.value().outputs[0]), Vec{2.5});
  EXPECT_EQ(json::write(r.value().state), R"({"prev_close":11.5})");

  // One more bar uses the held close, then keeps the new one.
  tr::State s = r.value().state;
  // Bar: high 11, low 10, previous close 11.5. The distances are 1, 0.5 and 1.5, so the true range
  // is 1.5, and prev_close then holds 10.5.
  const Bars more{{11}, {10}, {10.5}};
  const auto in2 = more.views();
  auto c = tr::batch(s, in2, {});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(values(c.value()[0]), Vec{1.5});
  EXPECT_EQ(s.prev_close, 10.5);

  // A NaN close leaves its own bar alone and makes the next bar high - low.
  const Bars nan_close{{10, 12, 13}, {9, 11, 10}, {9.5, kNaN, 11}};
  const auto in3 = nan_close.views();
  auto n = tr::indicator(in3, {}, {});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(values(n.value().outputs[0]), (Vec{2.5, 3}));
}

// The whole-input error table. In the second row the lengths differ, yet the error reported is
// NotEnoughData, because the high holds only one bar.
TEST(TrueRangeErrors, LengthsAndEmptyChunks) {
  struct Case {
    const char* name;
    Bars bars;
    IndicatorError want;
  };
  const Case cases[] = {
      {"no bar", {{}, {}, {}}, IndicatorError::NotEnoughData},
      {"one bar, unequal", {{1}, {1, 2}, {}}, IndicatorError::NotEnoughData},
      {"close shorter", {{3, 4, 5}, {1, 2, 3}, {2, 3}}, IndicatorError::InvalidInputs},
  };
  for (const Case& c : cases) {
    const auto in = c.bars.views();
    auto r = tr::indicator(in, {}, {});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  // A batch over an empty chunk fails and leaves the held close untouched. The minimum of 2 bars
  // is one bar for the close and one for the first output.
  tr::State s{4.0};
  const Bars empty;
  const auto e = empty.views();
  auto r = tr::batch(s, e, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(s.prev_close, 4.0);
  EXPECT_EQ(tr::min_data({}), 2u);

  // By asset: the first failing asset decides; nothing is returned.
  const Bars ok{{1, 2, 3}, {0, 1, 2}, {1, 2, 3}}, short_{{1}, {0}, {1}}, unequal{{1, 2}, {0}, {1, 2}};
  const std::array<Series, 3> a = ok.views(), s1 = short_.views(), u = unequal.views();
  const Inputs third_short[] = {a, a, s1, u};
  auto b = tr::by_asset<4>(third_short, {}, {});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), IndicatorError::NotEnoughData);
  const Inputs first_unequal[] = {u, s1};
  auto b2 = tr::by_asset<2>(first_unequal, {}, {});
  ASSERT_FALSE(b2.ok());
  EXPECT_EQ(b2.error(), IndicatorError::InvalidInputs);
}

// ---------------------------------------------------------------- ATR

TEST(AtrExamples, WarmUpWithAndWithoutTheSumFlag) {
  // Period 3 warms up on bars 0..2 only. Their true ranges are 2 (3 - 1), 2 (4 - 2 against close
  // 2) and 3 (5 - 2 against close 3), which sum to 7. tr_out receives the ranges of bars 1 and 2,
  // the bars that have a previous close.
  const Bars b{{3, 4, 5, 6}, {1, 2, 2, 5}, {2, 3, 4, 5}};
  Vec tr_out(2, -1.0);
  const atr::State sum = atr::State::warm_up(b.high, b.low, b.close, 3, tr_out, true);
  EXPECT_EQ(sum.wilders_state.wilders, 7.0);  // true ranges 2, 2, 3
  EXPECT_EQ(sum.tr_state.prev_close, 4.0);    // the fourth bar is not read
  EXPECT_EQ(tr_out, (Vec{2, 3}));
  const atr::State mean = atr::State::warm_up(b.high, b.low, b.close, 3, {}, false);
  EXPECT_EQ(mean.wilders_state.wilders, 7.0 / 3.0);
  EXPECT_EQ(mean.tr_state.prev_close, 4.0);
  // Weights: (p - 1) / p and its complement by subtraction, not 1 / p.
  EXPECT_EQ(mean.wilders_state.multiplier, 2.0 / 3.0);
  EXPECT_EQ(mean.wilders_state.inv_multiplier, 1.0 - 2.0 / 3.0);
  EXPECT_EQ(mean.wilders_state.inv_multiplier, std::nextafter(1.0 / 3.0, 1.0));
  EXPECT_EQ(sum.wilders_state.multiplier, mean.wilders_state.multiplier);
  const atr::State two = atr::State::warm_up(b.high, b.low, b.close, 2, {}, false);
  EXPECT_EQ(two.wilders_state.inv_multiplier, 0.5);

  // The two steps: average fma(atr, m, tr * im), sum fma(s, m, tr).
  atr::State avg = mean, run = sum;
  double t1 = 0, t2 = 0;
  const double a = avg.update(6, 5, 5, t1);
  const double s = run.update_sum(6, 5, 5, t2);
  EXPECT_EQ(t1, 2.0);  // |6 - 4|
  EXPECT_EQ(t2, 2.0);
  EXPECT_EQ(a, std::fma(7.0 / 3.0, 2.0 / 3.0, 2.0 * (1.0 - 2.0 / 3.0)));
  EXPECT_EQ(s, std::fma(7.0, 2.0 / 3.0, 2.0));
  EXPECT_EQ(avg.tr_state.prev_close, 5.0);
  EXPECT_EQ(run.wilders_state.wilders, s);
}

// Output counts and first values of the whole-input ATR, NATR and TRVI.
TEST(TrueRangeFamilyExamples, OutputCounts) {
  const Bars b{{10, 11, 12, 11, 13, 14, 13, 15, 16, 15},
               {9, 9.5, 10, 10, 11, 12, 12, 13, 14, 13.5},
               {9.5, 10.5, 11, 10.5, 12.5, 13, 12.5, 14.5, 15, 14}};
  struct Case {
    const char* id;
    double period;
    std::size_t bars;
    std::vector<bool> flags;
    std::vector<std::size_t> sizes;  // every output, empty ones included
  };
  // TRVI yields n - 2p + 1 values and its ema output n - p - 1. For example, 6 bars at period 3
  // give 1 and 2. The 2.5 row runs as period 2, but still needs 5 bars.
  const Case cases[] = {
      {"atr", 3, 4, {}, {1, 0}},              // p + 1 bars: one value
      {"atr", 3, 10, {true}, {7, 9}},
      {"atr", 3, 10, {false}, {7, 0}},
      {"atr", 2.9, 10, {true, false}, {8, 9}},  // behaves as 2
      {"atr", 1, 10, {true}, {9, 9}},
      {"natr", 3, 10, {}, {7, 0, 0}},
      {"natr", 3, 10, {true}, {7, 7, 0}},
      {"natr", 3, 10, {false, true}, {7, 0, 9}},
      {"natr", 3, 10, {true, true, true}, {7, 7, 9}},
      {"trvi", 3, 6, {true, true}, {1, 5, 2}},   // bar 5 against bar 2
      {"trvi", 3, 10, {}, {5, 0, 0}},
      {"trvi", 2.5, 5, {true, true}, {2, 4, 2}},  // p = 2, needs 5 bars
      {"trvi", 2, 4, {false, true}, {1, 0, 1}},
  };
  // Each row runs on the first `bars` bars. Unset flags stay false, and Flags is built with only
  // the number of flags the row gives.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " period " + std::to_string(c.period) + ", " + std::to_string(c.bars) + " bars");
    const Bars part{Vec(b.high.begin(), b.high.begin() + c.bars), Vec(b.low.begin(), b.low.begin() + c.bars),
                    Vec(b.close.begin(), b.close.begin() + c.bars)};
    const auto in = part.views();
    const double o[] = {c.period};
    bool fl[3] = {};
    for (std::size_t i = 0; i < c.flags.size(); ++i) fl[i] = c.flags[i];
    const Flags flags(fl, c.flags.size());
    std::vector<std::size_t> got;
    const std::string id = c.id;
    // The result of any of the three indicators is passed in. The lambda collects the length of
    // every output, including the empty ones.
    auto sizes = [&](const auto& r) {
      ASSERT_TRUE(r.ok());
      for (const OutVec& v : r.value().outputs) got.push_back(v.size());
    };
    if (id == "atr") sizes(atr::indicator(in, o, flags));
    if (id == "natr") sizes(natr::indicator(in, o, flags));
    if (id == "trvi") sizes(trvi::indicator(in, o, flags));
    EXPECT_EQ(got, c.sizes);
  }

  // p + 1 bars: one ATR value, one step from the warm-up mean; NATR is it
  // over the close, times 100.
  const auto in = b.views();
  const double three[] = {3.0};
  const Bars four{Vec(b.high.begin(), b.high.begin() + 4), Vec(b.low.begin(), b.low.begin() + 4),
                  Vec(b.close.begin(), b.close.begin() + 4)};
  const auto in4 = four.views();
  auto a = atr::indicator(in4, three, {});
  ASSERT_TRUE(a.ok());
  // The warm-up is given all of b, but period 3 reads only its first three bars, as the earlier
  // test showed.
  const atr::State w = atr::State::warm_up(b.high, b.low, b.close, 3, {}, false);
  // Bar 3 has high 11, low 10 and previous close 11, so its true range is 1.
  const double tr3 = tr::true_range(11.0, 10.0, 11.0);
  EXPECT_EQ(a.value().outputs[0][0], std::fma(w.wilders_state.wilders, w.wilders_state.multiplier,
                                              tr3 * w.wilders_state.inv_multiplier));
  auto n = natr::indicator(in4, three, {});
  ASSERT_TRUE(n.ok());
  // The division by bar 3's close of 10.5 comes before the scaling by 100. The reference computes
  // it in the same order, so the bits agree. ATR and NATR end with the same state text.
  EXPECT_EQ(n.value().outputs[0][0], (a.value().outputs[0][0] / 10.5) * 100.0);
  EXPECT_EQ(json::write(a.value().state), json::write(n.value().state));

  // Period 1: every ATR value is that bar's true range.
  const double one[] = {1.0};
  const bool on[] = {true};
  auto p1 = atr::indicator(in, one, on);
  auto t = tr::indicator(in, {}, {});
  ASSERT_TRUE(p1.ok() && t.ok());
  EXPECT_TRUE(same_bits(p1.value().outputs[0].view(), t.value().outputs[0].view()));
  EXPECT_TRUE(same_bits(p1.value().outputs[1].view(), t.value().outputs[0].view()));
}

// The recurrences written out plainly, against the whole-input runs.
TEST(TrueRangeFamilyExamples, MatchPlainRecurrences) {
  // A fixed-seed linear congruential walk. The bars repeat from run to run, so exact-bit
  // comparisons are stable.
  Bars b;
  std::uint32_t x = 12345;
  double px = 50;
  for (int i = 0; i < 60; ++i) {
    x = x * 1103515245u + 12345u;
    px += static_cast<double>(x >> 16 & 1023) / 256.0 - 2.0;
    const double span = static_cast<double>(x >> 8 & 255) / 64.0;
    b.high.push_back(px + span);
    // Bars 5, 16, 27 and so on put the low one unit above the high, which exercises the
    // high-below-low path.
    b.low.push_back(i % 11 == 5 ? px + span + 1.0 : px - span);  // some bars with high below low
    b.close.push_back(px + span / 3.0);
  }
  const std::size_t n = b.high.size();
  // The reference true range. Bar 0 has no previous close, so it uses high - low. The other bars
  // keep the largest of the three distances through two comparisons.
  Vec trs(n);  // trs[i]: bar i (bar 0: high - low)
  trs[0] = b.high[0] - b.low[0];
  for (std::size_t i = 1; i < n; ++i) {
    const double pc = b.close[i - 1];
    const double a = std::fabs(b.high[i] - pc), c = std::fabs(b.low[i] - pc), d = b.high[i] - b.low[i];
    const double t = a > d ? a : d;
    trs[i] = c > t ? c : t;
  }
  const auto in = b.views();
  const bool all[] = {true, true};
  // Reference ATR: the mean of the first p true ranges (bar 0 included), then fma(w, m, tr * im)
  // from bar p on. NATR is each value over that bar's close, times 100.
  for (std::size_t p : {1u, 2u, 5u, 14u}) {
    SCOPED_TRACE("ATR/NATR period " + std::to_string(p));
    double sum = 0;
    for (std::size_t i = 0; i < p; ++i) sum = sum + trs[i];
    const double m = static_cast<double>(p - 1) / static_cast<double>(p), im = 1.0 - m;
    double w = sum / static_cast<double>(p);
    Vec atr_ref, natr_ref;
    for (std::size_t i = p; i < n; ++i) {
      w = std::fma(w, m, trs[i] * im);
      atr_ref.push_back(w);
      natr_ref.push_back((w / b.close[i]) * 100.0);
    }
    const double o[] = {static_cast<double>(p)};
    auto a = atr::indicator(in, o, all);
    auto nt = natr::indicator(in, o, all);
    ASSERT_TRUE(a.ok() && nt.ok());
    EXPECT_TRUE(same_bits(a.value().outputs[0].view(), atr_ref));
    // The tr output starts at bar 1, the first bar with a previous close.
    EXPECT_TRUE(same_bits(a.value().outputs[1].view(), Series(trs).subspan(1)));
    EXPECT_TRUE(same_bits(nt.value().outputs[0].view(), natr_ref));
    EXPECT_TRUE(same_bits(nt.value().outputs[1].view(), atr_ref));
    EXPECT_TRUE(same_bits(nt.value().outputs[2].view(), Series(trs).subspan(1)));
  }
  // Reference TRVI: an EMA with alpha 2 / (p + 1), seeded with bar 0's true range. Each value is
  // the percent change of the EMA over p bars, starting at bar 2p - 1. Over 60 bars at period 3,
  // that gives 55 values.
  for (std::size_t p : {2u, 3u, 7u}) {
    SCOPED_TRACE("TRVI period " + std::to_string(p));
    const double alpha = 2.0 / (static_cast<double>(p) + 1.0), keep = 1.0 - alpha;
    Vec ema(n);
    ema[0] = trs[0];
    for (std::size_t i = 1; i < n; ++i) ema[i] = std::fma(ema[i - 1], keep, trs[i] * alpha);
    Vec trvi_ref;
    for (std::size_t t = 2 * p - 1; t < n; ++t) trvi_ref.push_back(((ema[t] - ema[t - p]) / ema[t - p]) * 100.0);
    const double o[] = {static_cast<double>(p)};
    auto r = trvi::indicator(in, o, all);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r.value().outputs[0].view(), trvi_ref));
    EXPECT_TRUE(same_bits(r.value().outputs[1].view(), Series(trs).subspan(1)));
    // The ema output starts at bar p + 1.
    EXPECT_TRUE(same_bits(r.value().outputs[2].view(), Series(ema).subspan(p + 1)));
    // The ring holds the EMA of the last p bars, oldest at `index`.
    EXPECT_EQ(r.value().state.buffer.to_vec(), Vec(ema.end() - static_cast<std::ptrdiff_t>(p), ema.end()));
    // After the run, the ring is full: count equals the period.
    EXPECT_EQ(r.value().state.buffer.count, p);
  }
}

// Flat bars: bar 0's 5 - 5 and every later range are 0, so the EMA stays 0. Each TRVI value is
// then 0 / 0, a NaN. Eight bars at period 3 give 8 - 5 = 3 values.
TEST(TrviExamples, FlatPricesAndZeroPast) {
  // Constant prices: every true range and EMA is 0, every trvi 0/0.
  const Bars flat{Vec(8, 5.0), Vec(8, 5.0), Vec(8, 5.0)};
  const auto in = flat.views();
  const double o[] = {3.0};
  auto r = trvi::indicator(in, o, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().outputs[0].size(), 3u);
  for (double v : r.value().outputs[0]) EXPECT_TRUE(std::isnan(v));
  // A move after a flat stretch: the past EMA is 0, the change infinite.
  Bars jump = flat;
  jump.high.push_back(7);
  jump.low.push_back(5);
  jump.close.push_back(6);
  const auto in2 = jump.views();
  auto r2 = trvi::indicator(in2, o, {});
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2.value().outputs[0][3], kInf);
}

// ---------------------------------------------------------------- option and length checks

TEST(TrueRangeFamilyErrors, OptionsAndLengthsInEveryForm) {
  // The fixtures: ten equal bars, a low one bar short, two bars, and no bars at all.
  const Bars ten{Vec(10, 3.0), Vec(10, 1.0), Vec(10, 2.0)};
  const Bars unequal{Vec(10, 3.0), Vec(9, 1.0), Vec(10, 2.0)};
  const Bars two{Vec(2, 3.0), Vec(2, 1.0), Vec(2, 2.0)};
  const Bars empty;
  struct Case {
    const char* id;
    double period;
    const Bars* bars;
    IndicatorError whole;  // the whole-input function tests the option first
    IndicatorError batch;  // the batch forms test the lengths first
  };
  using E = IndicatorError;
  // Period 0.5 on the empty input shows the two orders. The whole-input function rejects the
  // option first. The batch forms first find the length short, since one bar is needed. Periods
  // 1e300 and 2^64 pass the option check and fail on length, while infinity is rejected as an
  // option.
  const Case cases[] = {
      {"atr", 0.5, &ten, E::InvalidOptions, E::InvalidOptions},
      {"atr", 0.5, &empty, E::InvalidOptions, E::NotEnoughData},
      {"atr", 0.5, &unequal, E::InvalidOptions, E::InvalidInputs},
      {"atr", 0, &ten, E::InvalidOptions, E::InvalidOptions},
      {"atr", -3, &ten, E::InvalidOptions, E::InvalidOptions},
      {"atr", kNaN, &ten, E::InvalidOptions, E::InvalidOptions},
      {"atr", 10, &ten, E::NotEnoughData, E::NotEnoughData},  // n = p
      {"atr", 14, &unequal, E::NotEnoughData, E::NotEnoughData},
      {"atr", kInf, &ten, E::InvalidOptions, E::InvalidOptions},
      {"atr", 1e300, &ten, E::NotEnoughData, E::NotEnoughData},
      {"atr", 18446744073709551616.0, &ten, E::NotEnoughData, E::NotEnoughData},  // p + 1 saturates
      {"atr", 3, &unequal, E::InvalidInputs, E::InvalidInputs},
      {"natr", 0.9, &ten, E::InvalidOptions, E::InvalidOptions},
      {"natr", kNaN, &ten, E::InvalidOptions, E::InvalidOptions},
      {"natr", kInf, &ten, E::InvalidOptions, E::InvalidOptions},
      {"trvi", 3, &two, E::NotEnoughData, E::NotEnoughData},
      {"trvi", 5.5, &ten, E::NotEnoughData, E::NotEnoughData},  // needs 11 bars
      {"trvi", 5, &unequal, E::InvalidInputs, E::InvalidInputs},
      {"trvi", 0.5, &ten, E::InvalidOptions, E::InvalidOptions},
      {"trvi", 0.5, &empty, E::InvalidOptions, E::NotEnoughData},  // needs 1 bar
      {"trvi", -1, &empty, E::InvalidOptions, E::InvalidOptions},   // needs no bar
      {"trvi", kNaN, &ten, E::InvalidOptions, E::InvalidOptions},
      // Below 2 the first output would divide by a ring slot never written.
      {"trvi", 1, &ten, E::InvalidOptions, E::InvalidOptions},
      {"trvi", 1.9, &ten, E::InvalidOptions, E::InvalidOptions},
      {"trvi", 9223372036854775808.0, &ten, E::NotEnoughData, E::NotEnoughData},
      {"trvi", kInf, &ten, E::InvalidOptions, E::InvalidOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " period " + std::to_string(c.period));
    const auto in = c.bars->views();
    const double o[] = {c.period};
    const Options opts(o);
    // By asset, the same input appears twice. By option, a valid period-3 set comes first, so any
    // failure comes from the tested set or from the lengths.
    const Inputs assets[] = {in, in};
    const double ok_period[] = {3.0};
    const Options sets[] = {Options(ok_period), opts};
    const std::string id = c.id;
    auto expect = [&](const auto& r, IndicatorError want, const char* form) {
      ASSERT_FALSE(r.ok()) << form;
      EXPECT_EQ(r.error(), want) << form;
    };
    const IndicatorError batch_want = c.batch;
    if (id == "atr") {
      expect(atr::indicator(in, opts, {}), c.whole, "whole");
      expect(atr::by_asset<2>(assets, opts, {}), batch_want, "by asset");
      expect(atr::by_option<2>(in, sets, {}), batch_want, "by option");
    } else if (id == "natr") {
      expect(natr::indicator(in, opts, {}), c.whole, "whole");
      expect(natr::by_asset<2>(assets, opts, {}), batch_want, "by asset");
      expect(natr::by_option<2>(in, sets, {}), batch_want, "by option");
    } else {
      expect(trvi::indicator(in, opts, {}), c.whole, "whole");
      expect(trvi::by_asset<2>(assets, opts, {}), batch_want, "by asset");
      // By option the other set (period 3) needs 6 bars.
      const bool short_for_3 = c.bars->high.size() < 6;
      expect(trvi::by_option<2>(in, sets, {}), short_for_3 ? E::NotEnoughData : batch_want, "by option");
    }
  }
}

// The table shows ATR's minimum as the whole part of the period plus one (14 → 15, 2.5 and 2.4 →
// 3). TRVI's minimum is twice the period rounded down (2.5 → 5, 2.4 → 4). Zero, negative and NaN
// periods give 1 and 0, while periods too large for 64 bits give the largest count.
TEST(TrueRangeFamilyErrors, MinDataSaturates) {
  struct Case {
    double period;
    std::uint64_t atr, trvi;
  };
  const std::uint64_t max = ~std::uint64_t{0};
  const Case cases[] = {
      {14, 15, 28}, {2.5, 3, 5}, {2.4, 3, 4}, {0, 1, 0}, {-3, 1, 0}, {kNaN, 1, 0},
      {kInf, max, max}, {18446744073709551616.0, max, max}, {1e300, max, max},
  };
  for (const Case& c : cases) {
    const double o[] = {c.period};
    EXPECT_EQ(atr::min_data(o), c.atr) << c.period;
    EXPECT_EQ(natr::min_data(o), c.atr) << c.period;
    EXPECT_EQ(trvi::min_data(o), c.trvi) << c.period;
  }
}

// Short inputs hold 3 bars, below the 4 that ATR needs and the 6 that TRVI needs at period 3.
// Unequal inputs lack one low. In both arrays, the second asset decides the error.
TEST(TrueRangeFamilyErrors, ByAssetFirstFailingAssetDecides) {
  const Bars ok{Vec(6, 3.0), Vec(6, 1.0), Vec(6, 2.0)}, short_{Vec(3, 3.0), Vec(3, 1.0), Vec(3, 2.0)},
      unequal{Vec(6, 3.0), Vec(5, 1.0), Vec(6, 2.0)};
  const auto a = ok.views(), s = short_.views(), u = unequal.views();
  const double p[] = {3.0};
  const Inputs short_first[] = {a, s, u, a};
  const Inputs unequal_first[] = {a, u, s, a};
  auto r1 = atr::by_asset<4>(short_first, p, {});
  auto r2 = natr::by_asset<4>(unequal_first, p, {});
  auto r3 = trvi::by_asset<4>(short_first, p, {});
  ASSERT_FALSE(r1.ok() || r2.ok() || r3.ok());
  EXPECT_EQ(r1.error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(r2.error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(r3.error(), IndicatorError::NotEnoughData);
}

// ---------------------------------------------------------------- batch forms

// After the warm-up, a bar whose high is below its low: every form takes the
// scalar true range (0.5 here, not the lane form max(h, pc) - min(l, pc) = 0).
TEST(TrueRangeFamilyBatch, HighBelowLowAgreesInEveryForm) {
  const Bars b{{3, 4, 5, 6, 1, 7}, {1, 2, 2, 5, 2, 6}, {2, 3, 4, 1.5, 6.5, 6.5}};
  const auto in = b.views();
  const double p[] = {2.0};
  const bool tr_on[] = {true};
  const Inputs assets[] = {in, in};
  auto whole = atr::indicator(in, p, tr_on);
  auto by_asset = atr::by_asset<2>(assets, p, tr_on);
  const Options sets[] = {Options(p), Options(p)};
  auto by_option = atr::by_option<2>(in, sets, tr_on);
  ASSERT_TRUE(whole.ok() && by_asset.ok() && by_option.ok());
  // The tr output starts at bar 1, so index 3 is bar 4.
  EXPECT_EQ(whole.value().outputs[1][3], 0.5);  // bar 4: high 1, low 2, previous close 1.5
  // Both assets and both option sets hold the same input and period, so each lane must equal the
  // whole-input run bit for bit.
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(testing::same_outputs(by_asset.value().outputs[k], whole.value().outputs));
    EXPECT_TRUE(testing::same_outputs(by_option.value().outputs[k], whole.value().outputs));
  }
}

// Ten rising bars whose ranges vary with i % 3 and i % 2.
TEST(TrueRangeFamilyBatch, OptionSetsInAnyOrder) {
  Bars b;
  for (int i = 0; i < 10; ++i) {
    b.high.push_back(10 + i % 3 + i * 0.5);
    b.low.push_back(8 + i % 2 + i * 0.5);
    b.close.push_back(9 + i * 0.5);
  }
  const auto in = b.views();
  // TRVI periods [5, 3] on 10 bars: 1 and 5 values, each as the whole input.
  const double p5[] = {5.0}, p3[] = {3.0};
  const Options sets[] = {Options(p5), Options(p3)};
  const bool all[] = {true, true};
  // Period 5 needs 10 bars and yields 1 value; period 3 yields 10 - 5 = 5. The order of the sets
  // does not affect either lane.
  auto r = trvi::by_option<2>(in, sets, all);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().outputs[0][0].size(), 1u);
  ASSERT_EQ(r.value().outputs[1][0].size(), 5u);
  for (std::size_t k = 0; k < 2; ++k) {
    auto w = trvi::indicator(in, sets[k], all);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(r.value().outputs[k], w.value().outputs));
    // By option every lane keeps its ring positions: the same state exactly.
    EXPECT_EQ(json::write(r.value().states[k]), json::write(w.value().state));
  }
  // On 9 bars the period 5 does not fit: the whole call fails.
  const Bars nine{Vec(b.high.begin(), b.high.end() - 1), Vec(b.low.begin(), b.low.end() - 1),
                  Vec(b.close.begin(), b.close.end() - 1)};
  const auto in9 = nine.views();
  // The call fails as a whole with NotEnoughData, even though the period-3 set alone would fit in
  // 9 bars.
  auto r9 = trvi::by_option<2>(in9, sets, all);
  ASSERT_FALSE(r9.ok());
  EXPECT_EQ(r9.error(), IndicatorError::NotEnoughData);
  // NATR periods [2, 5] on 6 bars: 4 and 1 values.
  const Bars six{Vec(b.high.begin(), b.high.begin() + 6), Vec(b.low.begin(), b.low.begin() + 6),
                 Vec(b.close.begin(), b.close.begin() + 6)};
  const auto in6 = six.views();
  const double p2[] = {2.0};
  const Options nsets[] = {Options(p2), Options(p5)};
  // NATR yields n - floor(p) values: 6 - 2 = 4 and 6 - 5 = 1.
  auto n = natr::by_option<2>(in6, nsets, {});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value().outputs[0][0].size(), 4u);
  EXPECT_EQ(n.value().outputs[1][0].size(), 1u);
}

// ---------------------------------------------------------------- lane states

TEST(TrueRangeFamilyLanes, GatherZeroFillsAndScatterKeepsTheWeights) {
  atr::State a = atr::State::warm_up(Vec{3, 4}, Vec{1, 2}, Vec{2, 3}, 2, {}, false);
  atr::State b = atr::State::warm_up(Vec{3, 4, 6}, Vec{1, 2, 5}, Vec{2, 3, 5.5}, 3, {}, false);
  const atr::State a0 = a, b0 = b;
  std::array<atr::State*, 2> refs = {&a, &b};
  // Loading two states into four lanes leaves lanes 2 and 3 zero in every field.
  atr::SimdState<4> s = atr::load_states<4>(refs);
  EXPECT_EQ(s.tr_state.prev_close.get(1), 5.5);
  EXPECT_EQ(s.wilders_state.multiplier.get(0), 0.5);
  for (std::size_t l = 2; l < 4; ++l) {
    EXPECT_EQ(s.tr_state.prev_close.get(l), 0.0);
    EXPECT_EQ(s.wilders_state.wilders.get(l), 0.0);
    EXPECT_EQ(s.wilders_state.inv_multiplier.get(l), 0.0);
  }
  // Step every lane once; change the lane weights to see they are not written.
  Lanes<4> t;
  // After one step, the lane multiplier is overwritten. The stored states still equal a scalar
  // update from the originals, so store_states does not write the weights back.
  s.step(Lanes<4>::splat(9), Lanes<4>::splat(7), Lanes<4>::splat(8), t);
  s.wilders_state.multiplier = Lanes<4>::splat(0.125);
  atr::store_states<4>(s, refs);
  atr::State a1 = a0, b1 = b0;
  a1.update(9, 7, 8);
  b1.update(9, 7, 8);
  EXPECT_EQ(json::write(a), json::write(a1));
  EXPECT_EQ(json::write(b), json::write(b1));
}

// ---------------------------------------------------------------- JSON

TEST(TrueRangeFamilyJson, ReadTable) {
  struct Case {
    const char* id;
    const char* text;
    const char* error;  // nullptr: accepted, and written back as `written`
    const char* written;
  };
  // ATR writes wilders_state before tr_state, and its array form follows that order. TRVI's array
  // form holds [buffer, ema_state, tr_state], but the buffer inside must still be an object. The
  // last rows reject rings whose vals length, index or capacity do not fit together.
  const Case cases[] = {
      {"tr", R"({"prev_close":10.5})", nullptr, R"({"prev_close":10.5})"},
      {"tr", "[10.5]", nullptr, R"({"prev_close":10.5})"},
      {"tr", R"({"prev_close":5})", nullptr, R"({"prev_close":5.0})"},
      {"tr", R"({"other":[1,2],"prev_close":10.5})", nullptr, R"({"prev_close":10.5})"},
      {"tr", R"({"prev_close":null})", nullptr, R"({"prev_close":null})"},  // NaN reads back
      {"tr", "{}", "missing field `prev_close`", nullptr},
      {"tr", "[]", "invalid length 0, expected struct State with 1 element", nullptr},
      {"tr", "[1.0,2.0]", "trailing characters", nullptr},
      {"tr", R"({"prev_close":1.0,"prev_close":2.0})", "duplicate field `prev_close`", nullptr},
      {"tr", R"({"prev_close":"1.0"})", "invalid type", nullptr},
      {"tr", "10.5", "expected struct State", nullptr},
      {"atr",
       R"({"tr_state":{"prev_close":4.0},"x":1,"wilders_state":{"wilders":2.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null}})",
       nullptr,
       R"({"wilders_state":{"wilders":2.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null},"tr_state":{"prev_close":4.0}})"},
      {"atr", R"([[2.5,0.5,0.5,null],[4.0]])", nullptr,
       R"({"wilders_state":{"wilders":2.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null},"tr_state":{"prev_close":4.0}})"},
      {"atr", R"({"wilders_state":{"wilders":2.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null}})",
       "missing field `tr_state`", nullptr},
      {"atr", R"([[2.5,0.5,0.5,null]])", "invalid length 1, expected struct State with 2 elements", nullptr},
      {"atr", R"([[2.5,0.5,0.5,null],[4.0],[1]])", "trailing characters", nullptr},
      {"trvi",
       R"({"buffer":{"vals":[1.0,2.0],"index":1,"capacity":2,"count":2,"prev_idx":0},"ema_state":{"ema":2.0,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null},"tr_state":{"prev_close":3.0}})",
       nullptr,
       R"({"buffer":{"vals":[1.0,2.0],"index":1,"capacity":2,"count":2,"prev_idx":0},"ema_state":{"ema":2.0,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null},"tr_state":{"prev_close":3.0}})"},
      {"trvi",
       R"([{"vals":[1.0,2.0],"index":1,"capacity":2,"count":2,"prev_idx":0},[2.0,0.5,0.5,null],[3.0]])",
       nullptr,
       R"({"buffer":{"vals":[1.0,2.0],"index":1,"capacity":2,"count":2,"prev_idx":0},"ema_state":{"ema":2.0,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"tr_state":{"prev_close":3.0}})"},
      // Texts a continuation could not run on safely.
      {"trvi", R"([{"vals":[1.0],"index":0,"capacity":2,"count":2,"prev_idx":0},[2.0,0.5,0.5,null],[3.0]])", "vals",
       nullptr},
      {"trvi", R"([{"vals":[1.0,2.0],"index":2,"capacity":2,"count":2,"prev_idx":0},[2.0,0.5,0.5,null],[3.0]])",
       "index", nullptr},
      {"trvi", R"([{"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0},[2.0,0.5,0.5,null],[3.0]])",
       "capacity", nullptr},
      {"trvi", R"([[[1.0,2.0],1,2,2,0],[2.0,0.5,0.5,null],[3.0]])", "a Buffer struct", nullptr},
      {"trvi", R"([{"vals":[1.0,2.0],"index":1,"capacity":2,"count":2,"prev_idx":0},[2.0,0.5,0.5,null]])",
       "struct State with 3 elements", nullptr},
  };
  // Each row is parsed as the State type its id names.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + ": " + c.text);
    const std::string id = c.id;
    auto check = [&](auto r) { testing::expect_read(r, c.error, c.written, " at line "); };
    if (id == "tr") check(json::read<tr::State>(c.text));
    if (id == "atr") check(json::read<atr::State>(c.text));
    if (id == "trvi") check(json::read<trvi::State>(c.text));
  }
}

// A TRVI state read from text continues exactly as the original.
TEST(TrueRangeFamilyJson, TrviStateTextContinues) {
  Bars b;
  for (int i = 0; i < 30; ++i) {
    b.high.push_back(20 + std::sin(i * 0.7) * 3 + i * 0.1);
    b.low.push_back(17 + std::cos(i * 0.4) * 2 + i * 0.1);
    b.close.push_back(18.5 + std::sin(i * 0.3) + i * 0.1);
  }
  const auto in = b.views();
  const double p[] = {4.0};
  const bool all[] = {true, true};
  const Inputs assets[] = {in, in};
  auto ba = trvi::by_asset<2>(assets, p, all);
  ASSERT_TRUE(ba.ok());
  const std::string text = json::write(ba.value().states[0]);
  auto back = json::read<trvi::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  auto w = trvi::indicator(in, p, all);
  ASSERT_TRUE(w.ok());
  trvi::State x = back.value(), y = w.value().state;
  const Bars more{{21, 22, 20}, {19, 18, 17}, {20, 21, 18}};
  const auto in2 = more.views();
  auto rx = trvi::batch(x, in2, all);
  auto ry = trvi::batch(y, in2, all);
  ASSERT_TRUE(rx.ok() && ry.ok());
  EXPECT_TRUE(testing::same_outputs(rx.value(), ry.value()));
  // The raw ring positions may differ, so the states are compared in age order.
  EXPECT_EQ(TrviApi::state_key(x), TrviApi::state_key(y));
}

// ---------------------------------------------------------------- cross-form

TEST(TrueRangeFamilyCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // Independent random walks as high, low and close: high is below low on
  // about half the bars.
  for (const CrossCase& c : testing::period_cases(110.0)) {
    // ATR and NATR are checked on the same period cases.
    check_cross_forms<AtrApi>(c);
    check_cross_forms<NatrApi>(c);
  }
  // TR takes no options, and its case gives no option sets.
  check_cross_forms<TrApi>(CrossCase{"tr", {}, {}});
  // The sets include fractional periods (2.5 and 3.9) and a repeated 14.
  const std::vector<std::vector<double>> trvi_sets = {{5}, {14}, {2}, {30}, {2.5}, {14}, {7}, {3.9}};
  const std::vector<CrossCase> trvi_walks = {
      {"trvi 14", {14.0}, trvi_sets},
      {"trvi 2", {2.0}, {{2}, {3}}},
      {"trvi 2.5", {2.5}, {{2.5}, {2}, {4}}},
      {"trvi long", {55.0}, {{55}, {54.5}, {3}}},
  };
  // The long case uses period 55, which needs 110 bars under TRVI's minimum.
  for (const CrossCase& c : trvi_walks) check_cross_forms<TrviApi>(c);
}

// Malformed bars (and, judging by the name, non-finite ones) from malformed_ohlc feed every
// indicator.
TEST(TrueRangeFamilyCrossForm, MalformedAndNonFiniteBars) {
  using testing::CrossCase;
  // One case serves ATR, NATR and TRVI. Its smallest set, period 2, is the lowest that TRVI
  // accepts.
  CrossCase c{"ohlc", {6.0}, {{6}, {2}, {11}, {3}}};
  c.make_inputs = testing::malformed_ohlc;
  // TR gets its own case, again with no option sets.
  testing::check_cross_forms<TrApi>(CrossCase{"ohlc", {}, {}, 240, testing::malformed_ohlc});
  testing::check_cross_forms<AtrApi>(c);
  testing::check_cross_forms<NatrApi>(c);
  testing::check_cross_forms<TrviApi>(c);
}

}  // namespace
}  // namespace ovira
