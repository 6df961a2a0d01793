// The volume flow family: PVI, MFI, EMV, VWAP.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/volume_flow/emv.hpp"
#include "indicators/volume_flow/mfi.hpp"
#include "indicators/volume_flow/pvi.hpp"
#include "indicators/volume_flow/vwap.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The expected typical prices multiply the sum of the inputs by this rounded third instead of
// dividing by 3, and the same_bits checks below hold the indicator to exactly that order of
// operations.
constexpr double kThird = 0.3333333333333333;
// 2^-52, the floor the EMV expectations put under a bar's range and volume; a value at or below it
// is raised to it.
constexpr double kEps = 2.220446049250313e-16;

// PVI, VWAP and EMV are called here with empty options and min_data({}), so their cross-form APIs
// come from the by-asset-only macro, while MfiApi below also gets the by-option form.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(PviApi, ::ovira::pvi);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(VwapApi, ::ovira::vwap);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(EmvApi, ::ovira::emv);

// The by-asset MFI batch re-lays each ring oldest first; compare the windows
// in age order.
struct MfiApi {
  // MFI has a period, so it takes the common API and the by-option form, plus the state_key below.
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::mfi)
  OVIRA_CROSS_FORM_API_BY_OPTION_(mfi)
  static std::string state_key(const State& s) {
    // state_key works on a copy, so the state passed in is never changed.
    State t = s;
    // to_vecs gives the ring's rows in age order; writing them back and setting index and prev_idx
    // to 0 makes two states that hold the same window at different ring positions write the same
    // JSON.
    const auto rows = s.buffer.to_vecs();
    t.buffer.vals[0] = rows[0];
    t.buffer.vals[1] = rows[1];
    t.buffer.index = 0;
    t.buffer.prev_idx = 0;
    return json::write(t);
  }
};

// Copies an output column into a plain vector so it can be compared with the expected tables.
Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

// Equal, or both NaN (of any sign).
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
::testing::AssertionResult same_values(const Vec& a, const Vec& b) {
  // A length mismatch is reported before any element is compared, so a shorter result cannot pass
  // by matching its prefix.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_value(a[i], b[i])) return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

// Wraps each of the K vectors as a Series for the indicator calls; the arrays passed in stay alive
// through each call that uses the result.
template <std::size_t K>
std::array<Series, K> views(const std::array<Vec, K>& v) {
  std::array<Series, K> s;
  for (std::size_t k = 0; k < K; ++k) s[k] = Series(v[k]);
  return s;
}

// ---------------------------------------------------------------- PVI

TEST(VolumeFlowExamples, PviTable) {
  struct Case {
    const char* name;
    Vec close, volume, want;
  };
  // The index starts at 1000 and moves only on a bar whose volume rose over the previous bar. In
  // "mixed": bar 1 rises 100→200, giving 1000·11/10 = 1100; bar 2 falls 200→150 and keeps 1100;
  // bar 3 rises 150→300, giving 1100·9/12 = 825. A NaN volume fails both comparisons, at its own
  // bar and at the next, so the index holds for those two bars. A previous close of 0 gives 5/0 =
  // inf, and 0/0 gives NaN, which then stays.
  const Case cases[] = {
      {"two bars, volume rose", {10, 11}, {100, 200}, {1000.0 * (11.0 / 10.0)}},
      {"two bars, volume fell", {10, 11}, {200, 100}, {1000.0}},
      {"equal volumes keep the index", {10, 11, 12}, {100, 100, 100}, {1000.0, 1000.0}},
      {"mixed", {10, 11, 12, 9}, {100, 200, 150, 300},
       {1000.0 * (11.0 / 10.0), 1000.0 * (11.0 / 10.0), (9.0 / 12.0) * (1000.0 * (11.0 / 10.0))}},
      {"NaN volume: unchanged at t and t + 1", {10, 11, 12, 13}, {100, kNaN, 300, 400},
       {1000.0, 1000.0, 1000.0 * (13.0 / 12.0)}},
      {"NaN close stays NaN", {10, kNaN, 12, 13}, {100, 200, 300, 400}, {kNaN, kNaN, kNaN}},
      {"previous close 0", {0, 5, 6}, {1, 2, 3}, {kInf, kInf}},
      {"0 / 0", {0, 0, 6}, {1, 2, 3}, {kNaN, kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two inputs are close then volume.
    const std::array<Series, 2> in{Series(c.close), Series(c.volume)};
    auto r = pvi::indicator(in, {}, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_values(values(r.value().outputs[0]), c.want));
    // The state carries the last index value and the last close, so a continuation can pick up
    // from the final bar.
    EXPECT_TRUE(same_value(r.value().state.pvi, c.want.back()));
    EXPECT_EQ(r.value().state.close, c.close.back());
  }
}

TEST(VolumeFlowExamples, PviErrorsAndText) {
  const Vec one{1.0}, three{1, 2, 3}, two{1, 2};
  // One close bar against three volumes gives NotEnoughData; below, enough closes with fewer
  // volumes give InvalidInputs.
  EXPECT_EQ(pvi::indicator(std::array<Series, 2>{Series(one), Series(three)}, {}, {}).error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(pvi::indicator(std::array<Series, 2>{Series(three), Series(two)}, {}, {}).error(),
            IndicatorError::InvalidInputs);
  EXPECT_EQ(pvi::min_data({}), 2u);
  // The state holds the index, the last close and the last volume, matching the JSON keys checked
  // next.
  pvi::State s{1000.0, 10.5, 1200.0};
  EXPECT_EQ(json::write(s), R"({"pvi":1000.0,"close":10.5,"volume":1200.0})");
  // The array form reads fields by position, and an integer such as 1200 is accepted for a double.
  auto back = json::read<pvi::State>("[1000.0, 10.5, 1200]");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), s);
  // The array form needs all three fields; two are refused.
  EXPECT_FALSE(json::read<pvi::State>("[1000.0, 10.5]").ok());
  const Vec empty;
  const pvi::State before = s;
  // An empty chunk is an error and leaves the state as it was.
  EXPECT_EQ(pvi::batch(s, std::array<Series, 2>{Series(empty), Series(empty)}, {}).error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(s, before);
}

// ---------------------------------------------------------------- VWAP

TEST(VolumeFlowExamples, VwapTable) {
  struct Case {
    const char* name;
    Vec high, low, close, volume;
  };
  const Case cases[] = {
      {"one bar", {11}, {9}, {10}, {300}},
      {"leading zero volumes give 0/0", {11, 12, 13}, {9, 10, 11}, {10, 11, 12}, {0, 0, 5}},
      {"volumes summing to 0", {11, 12, 13}, {9, 10, 11}, {10, 11, 12}, {5, -5, 2}},
      {"NaN volume stays NaN", {11, 12, 13}, {9, 10, 11}, {10, 11, 12}, {5, kNaN, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec want, typ;
    double pv = 0.0, vol = 0.0;
    // The expected values are running sums from the first bar: pv grows by typical price times
    // volume, vol by the volume, and each output is pv / vol. Leading zero volumes give 0/0 = NaN.
    // Volumes 5, -5, 2 give about -5 over 0 at bar 1, an infinity, and then a finite value. A NaN
    // volume makes vol NaN for every later bar.
    for (std::size_t i = 0; i < c.high.size(); ++i) {
      const double t = ((c.high[i] + c.low[i]) + c.close[i]) * kThird;
      typ.push_back(t);
      const double prod = t * c.volume[i];
      pv = pv + prod;
      vol = vol + c.volume[i];
      want.push_back(pv / vol);
    }
    const std::array<Vec, 4> v{c.high, c.low, c.close, c.volume};
    // With the one flag on, the second output carries each bar's typical price; with default flags
    // it is returned empty, as checked below.
    const bool on[] = {true};
    auto r = vwap::indicator(views(v), {}, Flags(on, 1));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(values(r.value().outputs[0]), want));
    EXPECT_TRUE(same_bits(values(r.value().outputs[1]), typ));
    EXPECT_TRUE(r.value().outputs[1].size() == c.high.size());
    auto off = vwap::indicator(views(v), {}, {});
    EXPECT_TRUE(off.value().outputs[1].empty());
  }
  // Zero volumes first: NaN until the first volume, then finite.
  const std::array<Vec, 4> z{Vec{11, 12, 13}, Vec{9, 10, 11}, Vec{10, 11, 12}, Vec{0, 0, 5}};
  auto r = vwap::indicator(views(z), {}, {});
  EXPECT_TRUE(std::isnan(r.value().outputs[0][0]) && std::isnan(r.value().outputs[0][1]));
  EXPECT_EQ(r.value().outputs[0][2], ((((13.0 + 11.0) + 12.0) * kThird) * 5.0) / 5.0);
}

TEST(VolumeFlowExamples, VwapErrorsAndText) {
  const Vec three{1, 2, 3}, two{1, 2}, empty;
  EXPECT_EQ(vwap::indicator(std::array<Series, 4>{Series(three), Series(three), Series(three), Series(two)}, {}, {})
                .error(),
            IndicatorError::InvalidInputs);
  EXPECT_EQ(vwap::indicator(std::array<Series, 4>{Series(empty), Series(two), Series(two), Series(two)}, {}, {})
                .error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(vwap::min_data({}), 1u);
  const vwap::State s{2500.5, 240.0};
  EXPECT_EQ(json::write(s), R"({"pv_sum":2500.5,"vol_sum":240.0})");
  auto back = json::read<vwap::State>("[2500.5, 240]");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), s);
}

// ---------------------------------------------------------------- EMV

TEST(VolumeFlowExamples, EmvTable) {
  struct Case {
    const char* name;
    Vec high, low, volume;
  };
  const Case cases[] = {
      {"two bars", {12, 14}, {10, 11}, {1000, 2000}},
      {"high equals low: range floored", {12, 13, 13}, {10, 13, 13}, {1000, 2000, 50}},
      {"zero and negative volumes floored, NaN stays NaN", {12, 14, 15, 17}, {10, 11, 12, 13}, {1, 0, -3, kNaN}},
      {"NaN high", {12, kNaN, 15, 17}, {10, 11, 12, 13}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first bar only seeds the midpoints, so outputs[0] has one value fewer than the bars
    // while outputs[1] holds every bar's midpoint.
    Vec want, mids{(c.high[0] + c.low[0]) * 0.5};
    for (std::size_t i = 1; i < c.high.size(); ++i) {
      const double mid = (c.high[i] + c.low[i]) * 0.5;
      const double range = c.high[i] - c.low[i];
      // floored at 2^-52; a NaN stays NaN
      const double r = range <= kEps ? kEps : range;
      const double w = c.volume[i] <= kEps ? kEps : c.volume[i];
      // Worked example, "two bars": midpoints 11 and 12.5; the change 1.5 times 10000 = 15000;
      // times range 3 = 45000; over volume 2000 = 22.5.
      const double a = (mid - mids.back()) * 10000.0;
      const double b = a * r;
      want.push_back(b / w);
      mids.push_back(mid);
    }
    const std::array<Vec, 3> v{c.high, c.low, c.volume};
    const bool on[] = {true, false, true};
    auto r = emv::indicator(views(v), {}, Flags(on, 3));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(values(r.value().outputs[0]), want));
    EXPECT_TRUE(same_bits(values(r.value().outputs[1]), mids));
    // The state keeps the last midpoint, which the next bar's change is measured from.
    EXPECT_TRUE(testing::same(r.value().state.prev_medprice, mids.back()));
  }
}

TEST(VolumeFlowExamples, EmvErrorsAndText) {
  const Vec one{1}, four{1, 2, 3, 4}, five{1, 2, 3, 4, 5};
  // A one-bar high series gives NotEnoughData; below, a volume series shorter than high and low
  // gives InvalidInputs.
  EXPECT_EQ(emv::indicator(std::array<Series, 3>{Series(one), Series(four), Series(four)}, {}, {}).error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(emv::indicator(std::array<Series, 3>{Series(five), Series(five), Series(four)}, {}, {}).error(),
            IndicatorError::InvalidInputs);
  EXPECT_EQ(emv::min_data({}), 2u);
  const emv::State s{10.25, {}};
  EXPECT_EQ(json::write(s), R"({"prev_medprice":10.25,"state":null})");
  // The object form takes keys in any order, skips unknown keys, and reads the integer 3 as a
  // double.
  auto extra = json::read<emv::State>(R"({"state":null,"extra":[1,2],"prev_medprice":3})");
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(extra.value().prev_medprice, 3.0);
  EXPECT_FALSE(json::read<emv::State>("[1.5]").ok());
  // A NaN midpoint is written as null.
  EXPECT_EQ(json::write(emv::State{kNaN, {}}), R"({"prev_medprice":null,"state":null})");
  // null reads back as NaN: every state written reads back.
  auto nan = json::read<emv::State>(R"({"prev_medprice":null,"state":null})");
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(nan.value().prev_medprice));
}

// ---------------------------------------------------------------- MFI

TEST(VolumeFlowExamples, MfiTable) {
  struct Case {
    const char* name;
    double period;
    Vec high, low, close, volume, want;
  };
  // Period 1: a rise in typical price is all positive flow and gives 100; a fall gives 0; no
  // change, and windows of zero volume or constant typical price, give 0 as well.
  const Case cases[] = {
      {"period 1, rising", 1, {10, 11}, {8, 9}, {9, 10}, {5, 5}, {100.0}},
      {"period 1, falling", 1, {10, 9}, {8, 7}, {9, 8}, {5, 5}, {0.0}},
      {"period 1, unchanged", 1, {10, 10}, {8, 8}, {9, 9}, {5, 5}, {0.0}},
      {"period 2.9 runs as 2", 2.9, {10, 11, 10, 12}, {8, 9, 8, 10}, {9, 10, 9, 11}, {1, 2, 3, 4}, {}},
      {"zero volume throughout", 3, {10, 11, 10, 12, 13}, {8, 9, 8, 10, 11}, {9, 10, 9, 11, 12}, {0, 0, 0, 0, 0},
       {0.0, 0.0}},
      {"constant typical price", 2, {10, 10, 10, 10}, {8, 8, 8, 8}, {9, 9, 9, 9}, {1, 2, 3, 4}, {0.0, 0.0}},
      {"rising throughout", 2, {10, 11, 12, 13}, {8, 9, 10, 11}, {9, 10, 11, 12}, {1, 2, 3, 4}, {100.0, 100.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Vec, 4> v{c.high, c.low, c.close, c.volume};
    const double opt[] = {c.period};
    const bool on[] = {true};
    auto r = mfi::indicator(views(v), Options(opt, 1), Flags(on, 1));
    ASSERT_TRUE(r.ok());
    // An empty want marks the fractional-period row, which is checked against the run with the
    // truncated period; 4 bars at period 2 give 4 - 2 values.
    if (c.want.empty()) {  // a fractional period runs as its whole part
      const double whole[] = {std::trunc(c.period)};
      EXPECT_TRUE(testing::same_outputs(r.value().outputs, mfi::indicator(views(v), Options(whole, 1), Flags(on, 1)).value().outputs));
      EXPECT_EQ(r.value().outputs[0].size(), c.high.size() - 2);
    } else {
      EXPECT_TRUE(same_bits(values(r.value().outputs[0]), c.want));
    }
    // The flagged second output is the typical price of every bar, the first included.
    ASSERT_EQ(r.value().outputs[1].size(), c.high.size());
    for (std::size_t i = 0; i < c.high.size(); ++i)
      EXPECT_EQ(r.value().outputs[1][i], ((c.high[i] + c.low[i]) + c.close[i]) * kThird);
  }
}

// After a stretch of zero flows the running sums would keep the residue of
// the values that left; the window of zero flows gives the value of an empty
// flow, exactly; and a side without flows gives exactly 0 or 100.
TEST(VolumeFlowExamples, MfiEmptyWindowsAreExact) {
  // Bars 20 to 29 have zero volume, and bars 60 to 69 are a steady rise; output index t - p is bar
  // t.
  const std::size_t p = 4;
  std::array<Vec, 4> v;
  for (std::size_t i = 0; i < 60; ++i) {
    const double base = 100.0 + 0.37 * std::sin(0.9 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 7);
    v[0].push_back(base + 1.3);
    v[1].push_back(base - 0.7);
    v[2].push_back(base + 0.11);
    v[3].push_back(i >= 20 && i < 30 ? 0.0 : 1234.567 + 17.3 * static_cast<double>(i % 5));
  }
  // Then a stretch of rising prices: no negative flow in the window.
  for (std::size_t i = 0; i < 10; ++i) {
    const double base = 200.0 + static_cast<double>(i);
    v[0].push_back(base + 1.0), v[1].push_back(base - 1.0), v[2].push_back(base), v[3].push_back(987.65);
  }
  const double opt[] = {static_cast<double>(p)};
  auto r = mfi::indicator(views(v), Options(opt, 1), {});
  ASSERT_TRUE(r.ok());
  const Vec out = values(r.value().outputs[0]);
  // From bar 23 on, the whole window of the last 4 flows lies in the zero-volume stretch, so the
  // value must be exactly 0 with no rounding residue.
  for (std::size_t t = 20 + p - 1; t < 30; ++t) EXPECT_EQ(out[t - p], 0.0) << "bar " << t;
  // Here every flow in the window comes from a rise, so the negative side is empty and the value
  // is exactly 100.
  for (std::size_t t = 60 + p; t < 70; ++t) EXPECT_EQ(out[t - p], 100.0) << "bar " << t;
  // The negative sum ends at exactly 0.
  EXPECT_EQ(r.value().state.neg_sum, 0.0);
  // Continued bar by bar from a state read back from its text: the same.
  const std::size_t k = 25;
  std::array<Vec, 4> head, tail;
  for (std::size_t j = 0; j < 4; ++j) {
    head[j].assign(v[j].begin(), v[j].begin() + k);
    tail[j].assign(v[j].begin() + k, v[j].end());
  }
  auto h = mfi::indicator(views(head), Options(opt, 1), {});
  auto s = json::read<mfi::State>(json::write(h.value().state));
  ASSERT_TRUE(s.ok());
  mfi::State st = s.value();
  Vec cont = values(h.value().outputs[0]);
  for (std::size_t i = 0; i < tail[0].size(); ++i) {
    // Each bar of the tail is passed as four one-element Series, built from a pointer and a
    // length.
    const std::array<Series, 4> one{Series(&tail[0][i], 1), Series(&tail[1][i], 1), Series(&tail[2][i], 1),
                                    Series(&tail[3][i], 1)};
    auto b = mfi::batch(st, one, {});
    ASSERT_TRUE(b.ok());
    cont.push_back(b.value()[0][0]);
  }
  // The bar-by-bar continuation must match the whole run bit for bit.
  EXPECT_TRUE(same_bits(cont, out));
}

TEST(VolumeFlowExamples, MfiNaNs) {
  // NaN price at bar 3: bars 3 and 4 give no flow; values stay finite.
  std::array<Vec, 4> v{Vec{10, 11, 12, kNaN, 14, 15, 14}, Vec{8, 9, 10, 11, 12, 13, 12}, Vec{9, 10, 11, 12, 13, 14, 13},
                       Vec{1, 2, 3, 4, 5, 6, 7}};
  const double opt[] = {2.0};
  auto r = mfi::indicator(views(v), Options(opt, 1), {});
  ASSERT_TRUE(r.ok());
  for (double x : values(r.value().outputs[0])) EXPECT_TRUE(std::isfinite(x));
  // NaN volume on a rising bar: NaN for good.
  v[0][3] = 13.0;
  v[3][3] = kNaN;
  auto n = mfi::indicator(views(v), Options(opt, 1), {});
  const Vec out = values(n.value().outputs[0]);
  for (std::size_t t = 3; t < 7; ++t) EXPECT_TRUE(std::isnan(out[t - 2])) << t;
  // On a falling bar it makes the negative sum NaN for good; the divisor
  // stays NaN rather than being floored into a number.
  v[0][3] = 9.0, v[1][3] = 7.0, v[2][3] = 8.0;
  const Vec fall = values(mfi::indicator(views(v), Options(opt, 1), {}).value().outputs[0]);
  for (std::size_t t = 3; t < 7; ++t) EXPECT_TRUE(std::isnan(fall[t - 2])) << t;
}

TEST(VolumeFlowExamples, MfiErrorsAndText) {
  const Vec four{1, 2, 3, 4}, three{1, 2, 3};
  const std::array<Series, 4> in{Series(four), Series(four), Series(four), Series(four)};
  const std::array<Series, 4> bad{Series(four), Series(three), Series(four), Series(four)};
  struct Case {
    double period;
    IndicatorError want;
  };
  // A period of 0.999 truncates below 1 and is invalid, and so is NaN; 1e30, or 4 over 4 bars, is
  // too short, because period p needs p + 1 bars.
  for (const Case& c : {Case{0.999, IndicatorError::InvalidOptions}, Case{kNaN, IndicatorError::InvalidOptions},
                        Case{1e30, IndicatorError::NotEnoughData}, Case{4, IndicatorError::NotEnoughData}}) {
    const double opt[] = {c.period};
    EXPECT_EQ(mfi::indicator(in, Options(opt, 1), {}).error(), c.want) << c.period;
  }
  const double three_opt[] = {3.0};
  EXPECT_EQ(mfi::indicator(bad, Options(three_opt, 1), {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(mfi::min_data(Options(three_opt, 1)), 4u);
  auto r = mfi::indicator(in, Options(three_opt, 1), {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().outputs[0].size(), 1u);
  const std::string text = json::write(r.value().state);
  EXPECT_EQ(text.substr(0, 10), R"({"buffer":)");
  // Pins the ring positions after four bars at period 3.
  EXPECT_NE(text.find(R"("index":1,"capacity":3,"count":3,"prev_idx":0)"), std::string::npos) << text;
  // A window whose positions do not fit is refused when read; a count below
  // the capacity reads (the continuation reads every slot as held).
  EXPECT_FALSE(json::read<mfi::State>(
                   R"({"buffer":{"vals":[[0,0],[0,0]],"index":2,"capacity":2,"count":2,"prev_idx":1},"typprice":1,"pos_sum":0,"neg_sum":0})")
                   .ok());
  EXPECT_FALSE(json::read<mfi::State>(
                   R"({"buffer":{"vals":[[0,0],[0,0]],"index":0,"capacity":2,"count":3,"prev_idx":1},"typprice":1,"pos_sum":0,"neg_sum":0})")
                   .ok());
  EXPECT_FALSE(json::read<mfi::State>(
                   R"({"buffer":{"vals":[[0,0],[0,0]],"index":0,"capacity":2,"count":2,"prev_idx":2},"typprice":1,"pos_sum":0,"neg_sum":0})")
                   .ok());
  // A count below the capacity reads and writes back unchanged.
  const char* low =
      R"({"buffer":{"vals":[[0.0,0.0],[0.0,0.0]],"index":0,"capacity":2,"count":1,"prev_idx":1},"typprice":1.0,"pos_sum":0.0,"neg_sum":0.0})";
  auto back = json::read<mfi::State>(low);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), low);
  // Fewer rows in vals than the capacity are refused.
  EXPECT_FALSE(json::read<mfi::State>(
                   R"({"buffer":{"vals":[[0,0]],"index":0,"capacity":2,"count":2,"prev_idx":1},"typprice":1,"pos_sum":0,"neg_sum":0})")
                   .ok());
}

// ---------------------------------------------------------------- all forms

// OHLCV bars around a walk: stretches of zero volume, equal typical prices
// and the odd NaN.
std::vector<Vec> volume_bars(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  const Vec w = testing::random_walk(n, seed);
  const Vec u = testing::random_walk(n, seed + 99u);
  Vec high(n), low(n), close(n), volume(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double span = std::fabs(u[i] - 100.0) * 0.05 + 0.5;
    // Every 13th bar repeats the previous close; since high and low sit symmetric around the
    // close, the typical price equals the close, so these bars repeat it exactly. The i > 0 guard
    // keeps bar 0 from reading close[-1].
    close[i] = (i + seed) % 13 == 5 && i > 0 ? close[i - 1] : w[i];
    high[i] = close[i] + span;
    low[i] = close[i] - span;
    // Eight of every 40 bars have zero volume; the other volumes vary with i and the seed.
    volume[i] = (i + seed) % 40 < 8 ? 0.0 : 1000.0 + 37.0 * static_cast<double>((i * 7 + seed) % 11);
    if ((i + seed) % 97 == 50) volume[i] = kNaN;
    if ((i + seed) % 89 == 40) high[i] = kNaN;
  }
  // The layout follows the input count: close and volume for PVI, high, low and volume for EMV,
  // and all four series otherwise.
  if (inputs == 2) return {close, volume};
  if (inputs == 3) return {high, low, volume};
  return {high, low, close, volume};
}

TEST(VolumeFlowFamilyCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // PVI, VWAP and EMV run over the default walks and over 240 volume bars.
  for (const auto& make : {CrossCase{"walks", {}, {}}, CrossCase{"volume bars", {}, {}, 240, volume_bars}}) {
    check_cross_forms<PviApi>(make);
    check_cross_forms<VwapApi>(make);
    check_cross_forms<EmvApi>(make);
  }
  // These option sets put periods side by side in by-option lanes, including a fractional 2.9 and
  // a repeated 14.
  const std::vector<std::vector<double>> mixed = {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {60}};
  const std::vector<CrossCase> cases = {
      {"period 14", {14.0}, mixed},
      {"period 1", {1.0}, {{1}, {2}}},
      {"long period", {110.0}, {{110}, {109}, {3}}},
      {"volume bars", {6.0}, {{6}, {2}, {11}, {3}}, 240, volume_bars},
      {"volume bars, period 1", {1.0}, {{1}, {9}, {2}}, 240, volume_bars},
  };
  // Each MFI case runs through check_cross_forms with its own option sets and, where given, the
  // volume bars.
  for (const CrossCase& c : cases) check_cross_forms<MfiApi>(c);
}

}  // namespace
}  // namespace ovira
