// The price transforms: AVGPRICE, MEDPRICE, TYPPRICE, WCPRICE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/price_transforms/avgprice.hpp"
#include "indicators/price_transforms/medprice.hpp"
#include "indicators/price_transforms/pivotpoint.hpp"
#include "indicators/price_transforms/typprice.hpp"
#include "indicators/price_transforms/wcprice.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using testing::views;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each line binds one price transform's namespace to an Api type; the checks below reach its
// indicator, batch, min_data, kInputs and by_asset only through that type, so one template serves
// all four.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(AvgpriceApi, ::ovira::avgprice);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(MedpriceApi, ::ovira::medprice);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(TyppriceApi, ::ovira::typprice);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(WcpriceApi, ::ovira::wcprice);

// One row: the inputs in input order, the one output expected bar by bar.
struct Example {
  const char* name;
  // One vector per input, in the transform's input order; every row gives each input as many bars
  // as want holds.
  std::vector<Vec> in;
  Vec want;
};

// Whole input, then the same bars as a continuation of that state: the same
// values, and the state stays `null`.
template <class Api>
void check_examples(std::span<const Example> table) {
  for (const Example& e : table) {
    SCOPED_TRACE(e.name);
    const auto v = views(e.in);
    // The price transforms take no options, so empty option and trailing arguments run each row as
    // is.
    auto r = Api::indicator(v, {}, {});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().outputs.size(), 1u);
    EXPECT_TRUE(same_bits(Vec(r.value().outputs[0].begin(), r.value().outputs[0].end()), e.want));
    // No bar depends on earlier bars, so nothing is kept between calls and the state writes as the
    // JSON literal null.
    EXPECT_EQ(json::write(r.value().state), "null");
    // Feeding the same bars to batch from that null state must reproduce the whole-input output
    // bit for bit.
    auto c = Api::batch(r.value().state, v, {});
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(same_bits(Vec(c.value()[0].begin(), c.value()[0].end()), e.want));
    // With no window, one bar is enough for every transform.
    EXPECT_EQ(Api::min_data({}), 1u);
  }
}

TEST(AvgpriceExamples, Table) {
  // open, high, low, close.
  const Example table[] = {
      {"one bar", {{1}, {4}, {0}, {3}}, {2}},
      {"sums in order", {{0.1, 10}, {0.2, 12}, {0.3, 8}, {0.4, 11}}, {(((0.1 + 0.2) + 0.3) + 0.4) * 0.25, 10.25}},
      {"a NaN spoils its bar only", {{1, kNaN, 1}, {2, 2, 2}, {0, 0, 0}, {1, 1, 1}}, {1, kNaN, 1}},
      {"infinities", {{kInf, 1}, {1, kInf}, {1, -kInf}, {1, 1}}, {kInf, kNaN}},
  };
  // Worked: the second bar sums 10 + 12 + 8 + 11 = 41 and scales by 0.25 to 10.25; in the
  // infinities row the first bar is inf + 1 + 1 + 1 = inf, while the second meets inf and -inf and
  // gives NaN.
  check_examples<AvgpriceApi>(table);
}

// Inputs are high then low; each bar is their sum halved, e.g. 12 + 9 = 21 gives 10.5.
TEST(MedpriceExamples, Table) {
  const Example table[] = {
      {"midpoints", {{10, 12, 11}, {8, 9, 7}}, {9, 10.5, 9}},
      {"a NaN spoils its bar only", {{1, 2}, {kNaN, 4}}, {kNaN, 3}},
  };
  check_examples<MedpriceApi>(table);
}

TEST(TyppriceExamples, Table) {
  const Example table[] = {
      // A product with the float64 nearest to one third, not a division.
      {"times one third", {{2}, {2}, {1}}, {1.6666666666666665}},
      {"sums in order", {{0.1, 3}, {0.2, 3}, {0.3, 3}}, {((0.1 + 0.2) + 0.3) * 0.3333333333333333, 3}},
      {"NaN close", {{1, 1}, {1, 1}, {kNaN, 1}}, {kNaN, 1}},
  };
  // In the first row a division 5 / 3 would round to 1.6666666666666667; multiplying 5 by the
  // double nearest one third lands one step lower, at 1.6666666666666665.
  check_examples<TyppriceApi>(table);
}

TEST(WcpriceExamples, Table) {
  const Example table[] = {
      {"close counted twice", {{12, 4}, {8, 2}, {11, 3}}, {10.5, 3}},
      // close * 2 alone would overflow; one rounding keeps it finite.
      {"fused", {{-1e308, 1}, {-0.5e308, 1}, {1e308, 1}}, {1.25e307, 1}},
      {"NaN high", {{kNaN}, {1}, {1}}, {kNaN}},
  };
  // Inputs are high, low, close, with close weighted twice: (12 + 8 + 2 * 11) / 4 = 10.5. In the
  // fused row high + low = -1.5e308 and 2 * 1e308 alone exceeds the double range, but with a
  // single rounding the sum is 0.5e308, and a quarter of it is 1.25e307.
  check_examples<WcpriceApi>(table);
}

// Whole input and continuation check the first input's length, then the
// others in input order; the by-asset loop stops at the first failing asset.
TEST(PriceTransformErrors, Table) {
  using E = IndicatorError;
  const Vec three = {1, 2, 3};
  // Runs the whole-input form and reduces the outcome to its error kind, or nullopt when it
  // succeeds.
  auto whole = [](auto api, const std::vector<Vec>& in) -> std::optional<E> {
    const auto v = views(in);
    auto r = decltype(api)::indicator(v, {}, {});
    return r.ok() ? std::nullopt : std::optional<E>(r.error());
  };
  // Builds a valid state from kInputs series of three bars, then returns the kind batch reports
  // for the chunk more; the first run is expected to succeed, so only the chunk can fail.
  auto chunk = [&](auto api, const std::vector<Vec>& more) -> std::optional<E> {
    std::vector<Vec> in(decltype(api)::kInputs, three);
    auto r = decltype(api)::indicator(views(in), {}, {});
    EXPECT_TRUE(r.ok());
    auto c = decltype(api)::batch(r.value().state, views(more), {});
    return c.ok() ? std::nullopt : std::optional<E>(c.error());
  };
  // Runs by_asset over four lanes, one Inputs per asset; each row passes exactly four assets.
  auto assets = [](auto api, const std::vector<std::vector<Vec>>& a) -> std::optional<E> {
    std::vector<std::vector<Series>> v;
    for (const auto& x : a) v.push_back(views(x));
    std::vector<Inputs> in(v.begin(), v.end());
    auto r = decltype(api)::template by_asset<4>(in, {}, {});
    return r.ok() ? std::nullopt : std::optional<E>(r.error());
  };
  const std::vector<Vec> ok4(4, three), ok3(3, three);
  struct Row {
    const char* name;
    std::optional<E> got, want;
  };
  // An empty first input is NotEnoughData even when a later input is longer, while a first input
  // with bars and an empty later one is a length mismatch, InvalidInputs. Assets may differ in
  // length from one another; only the inputs within one asset must match.
  const Row rows[] = {
      {"avgprice empty open", whole(AvgpriceApi{}, {{}, three, three, three}), E::NotEnoughData},
      {"avgprice close shorter", whole(AvgpriceApi{}, {three, three, three, {1, 2}}), E::InvalidInputs},
      {"medprice all empty", whole(MedpriceApi{}, {{}, {}}), E::NotEnoughData},
      {"medprice low shorter", whole(MedpriceApi{}, {three, {1, 2}}), E::InvalidInputs},
      {"typprice empty high, longer low", whole(TyppriceApi{}, {{}, {1, 2, 3, 4}, {}}), E::NotEnoughData},
      {"wcprice one bar", whole(WcpriceApi{}, {{1}, {1}, {1}}), std::nullopt},
      {"wcprice empty close", whole(WcpriceApi{}, {three, three, {}}), E::InvalidInputs},
      {"medprice empty chunk", chunk(MedpriceApi{}, {{}, {1}}), E::NotEnoughData},
      {"typprice unequal chunk", chunk(TyppriceApi{}, {{1}, {1}, {1, 2}}), E::InvalidInputs},
      {"avgprice asset 1 empty before asset 2 unequal",
       assets(AvgpriceApi{}, {ok4, {{}, {}, {}, {}}, {three, three, {1}, three}, ok4}), E::NotEnoughData},
      {"wcprice asset 2 unequal", assets(WcpriceApi{}, {ok3, ok3, {three, {1}, three}, ok3}), E::InvalidInputs},
      {"typprice assets of unequal lengths", assets(TyppriceApi{}, {ok3, {{1}, {1}, {1}}, ok3, ok3}), std::nullopt},
  };
  // Each row's call already ran while the table was built; the loop only compares kinds under the
  // row's name.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(PriceTransformState, Texts) {
  // The null state reads with surrounding spaces, tabs, carriage returns or newlines.
  for (const char* text : {"null", " null\n", "\t\r null "}) {
    auto r = json::read<avgprice::IndicatorState>(text);
    EXPECT_TRUE(r.ok()) << text;
  }
  // Anything other than null fails, including a number, an empty text, a cut-off literal, trailing
  // characters, an empty object or an empty array.
  for (const char* text : {"0", "", "nul", "null;", "{}", "[]"}) {
    auto r = json::read<wcprice::IndicatorState>(text);
    EXPECT_FALSE(r.ok()) << text;
  }
}

// Bars with NaN, infinities, a high below its low and flat bars, split and
// continued, in every by-asset lane.
std::vector<Vec> bars(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  // Open and close come from separate walks with seeds 1000 apart, so the bars' bodies vary
  // independently.
  const Vec close = testing::random_walk(n, seed);
  const Vec open = testing::random_walk(n, seed + 1000);
  Vec high(n), low(n);
  for (std::size_t i = 0; i < n; ++i) {
    high[i] = std::max(open[i], close[i]) + 0.3;
    low[i] = std::min(open[i], close[i]) - 0.2;
    // Every fifth bar swaps high and low so high is below low, and every seventh makes the bar
    // flat; bar 0 gets both and ends flat.
    if (i % 5 == 0) std::swap(high[i], low[i]);
    if (i % 7 == 0) high[i] = low[i];
  }
  // The fixed NaN and infinity need indices 11 and 13 to exist, so short inputs skip them.
  if (n > 20) {
    high[11] = kNaN;
    low[13] = kInf;
  }
  std::vector<Vec> all = {open, high, low, close};
  // Trims to the transform's input count: three inputs drop open, two also drop close, and four
  // keep open, high, low, close.
  if (inputs < 4) all.erase(all.begin());       // high, low, close
  if (inputs < 3) all.pop_back();               // high, low
  return all;
}

TEST(PriceTransformCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // One bar generator serves all four transforms because it returns as many inputs as each one
  // asks for.
  check_cross_forms<AvgpriceApi>(CrossCase{"avgprice", {}, {}, 240, bars});
  check_cross_forms<MedpriceApi>(CrossCase{"medprice", {}, {}, 240, bars});
  check_cross_forms<TyppriceApi>(CrossCase{"typprice", {}, {}, 240, bars});
  check_cross_forms<WcpriceApi>(CrossCase{"wcprice", {}, {}, 240, bars});
}

// ---------------------------------------------------------------- PIVOTPOINT

struct PivotRow {
  const char* name;
  std::vector<Vec> in;  // high, low, close
  // Runs truncated to a whole bar count, as the 2.9 row shows.
  double period;
  // The single output holds these seven levels, computed from the last period bars: their highest
  // high, lowest low and the last close.
  Vec want;             // s3, s2, s1, pp, r1, r2, r3
  // The state keeps the last period - 1 bars of each input plus the period.
  const char* text;     // the state after the run (null: not checked)
};

TEST(PivotpointExamples, Table) {
  // Worked for period 3: H = 12, L = 7, C = 10, pp = 29 / 3 = 9.667; r1 = 2pp - L = 12.333, s1 =
  // 2pp - H = 7.333, r2 = pp + (H - L) = 14.667, s2 = 4.667, r3 = H + 2(pp - L) = 17.333, s3 = L -
  // 2(H - pp) = 2.333. NaN highs or lows drop out of the max and min; when all are NaN the max
  // falls to -inf or the min to +inf, and a NaN last close turns every level NaN.
  const PivotRow table[] = {
      {"period 3",
       {{10, 12, 11}, {8, 9, 7}, {9, 11, 10}},
       3,
       {2.333333333333332, 4.666666666666666, 7.333333333333332, 9.666666666666666, 12.333333333333332,
        14.666666666666666, 17.333333333333332},
       R"({"high":[12.0,11.0],"low":[9.0,7.0],"close":[11.0,10.0],"period":3})"},
      // H and L are added first, then C: 0.43333333333333335, not ...34.
      {"order of the additions",
       {{0.1}, {0.1}, {1.1}},
       1,
       {0.7666666666666667, 0.43333333333333335, 0.7666666666666667, 0.43333333333333335, 0.7666666666666667,
        0.43333333333333335, 0.7666666666666667},
       R"({"high":[],"low":[],"close":[],"period":1})"},
      {"period 1: the last bar alone", {{50, 3}, {1, 1}, {20, 2}}, 1, {-1, 0, 1, 2, 3, 4, 5}, nullptr},
      {"2.9 runs as 2", {{50, 3, 4}, {1, 1, 2}, {20, 2, 4}}, 2.9, {-1, 0, 2, 3, 5, 6, 8}, nullptr},
      {"NaN in the window skipped", {{5, kNaN, 3}, {kNaN, 1, 1}, {0, 0, 3}}, 3, {-3, -1, 1, 3, 5, 7, 9}, nullptr},
      {"NaN outside the window", {{kNaN, 3}, {kNaN, 1}, {kNaN, 2}}, 1, {-1, 0, 1, 2, 3, 4, 5}, nullptr},
      {"every high NaN", {{kNaN, kNaN}, {1, 2}, {1, 1}}, 2, {kNaN, kNaN, kNaN, -kInf, -kInf, -kInf, -kInf}, nullptr},
      {"every low NaN", {{1, 2}, {kNaN, kNaN}, {1, 1}}, 2, {kInf, kInf, kInf, kInf, kNaN, kNaN, kNaN}, nullptr},
      {"NaN last close", {{1, 2}, {0, 1}, {1, kNaN}}, 2, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, nullptr},
  };
  for (const PivotRow& r : table) {
    SCOPED_TRACE(r.name);
    // The period travels as the only option value.
    const Vec o = {r.period};
    auto got = pivotpoint::indicator(views(r.in), o, {});
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got.value().outputs.size(), 1u);
    EXPECT_TRUE(same_bits(Vec(got.value().outputs[0].begin(), got.value().outputs[0].end()), r.want));
    // Rows with a null text leave the state unchecked.
    if (r.text) {
      EXPECT_EQ(json::write(got.value().state), r.text);
    }
  }
}

// A continuation ends where one run over all the bars ends: one new bar
// (kept bars and the new one), chunks shorter and longer than the period.
TEST(PivotpointContinuation, EqualsWholeRuns) {
  const Vec close = testing::random_walk(200, 7);
  // High and low wrap close with margins that cycle over 13 and 11 bars, so window extremes keep
  // moving.
  Vec high(close), low(close);
  for (std::size_t i = 0; i < close.size(); ++i) {
    high[i] += 0.5 + 0.01 * static_cast<double>(i % 13);
    low[i] -= 0.4 + 0.02 * static_cast<double>(i % 11);
  }
  // A NaN high and the NaN low after it fall inside several windows and in the kept bars, so
  // skipped values must carry across chunk edges.
  high[40] = kNaN;
  low[41] = kNaN;
  const std::vector<Vec> all = {high, low, close};
  // Returns views of bars b up to, but not including, e of all three inputs.
  auto prefix = [&](std::size_t b, std::size_t e) {
    std::vector<Series> v;
    for (const Vec& x : all) v.emplace_back(x.data() + b, e - b);
    return v;
  };
  for (double period : {1.0, 3.0, 14.0, 50.0}) {
    const Vec o = {period};
    const auto p = static_cast<std::size_t>(period);
    // The first cut is the starting run and each later cut ends one chunk: the first list starts
    // at exactly p bars then adds one bar, the second adds several bars then one, and the third
    // adds p bars, then all but one of the rest, then the last bar.
    for (const std::vector<std::size_t>& cuts : std::vector<std::vector<std::size_t>>{
             {p, p + 1, 200}, {p + 3, 60, 61, 200}, {100, 100 + p, 199, 200}}) {
      SCOPED_TRACE(::testing::PrintToString(cuts) + " period " + std::to_string(period));
      auto r = pivotpoint::indicator(prefix(0, cuts[0]), o, {});
      ASSERT_TRUE(r.ok());
      // batch updates s in place, so after each chunk s must write exactly as the state of a whole
      // run to the same cut.
      pivotpoint::IndicatorState s = r.value().state;
      for (std::size_t k = 1; k < cuts.size(); ++k) {
        auto c = pivotpoint::batch(s, prefix(cuts[k - 1], cuts[k]), {});
        ASSERT_TRUE(c.ok());
        auto w = pivotpoint::indicator(prefix(0, cuts[k]), o, {});
        ASSERT_TRUE(w.ok());
        EXPECT_TRUE(same_bits(Vec(c.value()[0].begin(), c.value()[0].end()),
                              Vec(w.value().outputs[0].begin(), w.value().outputs[0].end())));
        EXPECT_EQ(json::write(s), json::write(w.value().state));
      }
    }
  }
}

// Each batch lane is its own whole-input run, levels and state.
TEST(PivotpointBatch, LanesEqualWholeRuns) {
  std::vector<std::vector<Vec>> assets;
  for (std::uint32_t k = 0; k < 16; ++k) {
    // Lanes have lengths 20 to 65 and distinct seeds, so each lane keeps different bars.
    const Vec c = testing::random_walk(20 + 3 * k, 100 + k);
    Vec h(c), l(c);
    for (double& x : h) x += 1.0;
    for (double& x : l) x -= 1.0;
    assets.push_back({h, l, c});
  }
  std::vector<std::vector<Series>> v;
  for (const auto& a : assets) v.push_back(views(a));
  const std::vector<Inputs> in(v.begin(), v.end());
  const Vec o = {5.0};
  // Sixteen lanes at period 5; each lane's output and state must equal a separate whole run over
  // that asset.
  auto ba = pivotpoint::by_asset<16>(in, o, {});
  ASSERT_TRUE(ba.ok());
  for (std::size_t k = 0; k < 16; ++k) {
    auto w = pivotpoint::indicator(in[k], o, {});
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(same_bits(Vec(ba.value().outputs[k][0].begin(), ba.value().outputs[k][0].end()),
                          Vec(w.value().outputs[0].begin(), w.value().outputs[0].end())));
    EXPECT_EQ(json::write(ba.value().states[k]), json::write(w.value().state));
  }
  // Fractional periods run truncated, and the set 20 equals the first asset's bar count, so that
  // set computes from exactly period bars.
  const Vec periods = {1, 3, 2.5, 20, 7, 4, 9, 1.5};
  std::vector<Vec> sets;
  for (double p : periods) sets.push_back({p});
  const std::vector<Options> os(sets.begin(), sets.end());
  auto bo = pivotpoint::by_option<8>(in[0], os, {});
  ASSERT_TRUE(bo.ok());
  for (std::size_t j = 0; j < 8; ++j) {
    auto w = pivotpoint::indicator(in[0], os[j], {});
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(same_bits(Vec(bo.value().outputs[j][0].begin(), bo.value().outputs[j][0].end()),
                          Vec(w.value().outputs[0].begin(), w.value().outputs[0].end())));
    EXPECT_EQ(json::write(bo.value().states[j]), json::write(w.value().state));
  }
}

TEST(PivotpointErrors, Table) {
  using E = IndicatorError;
  const Vec ten(10, 1.0), two(2, 1.0);
  auto whole = [](const std::vector<Vec>& in, double period) -> std::optional<E> {
    const Vec o = {period};
    auto r = pivotpoint::indicator(views(in), o, {});
    return r.ok() ? std::nullopt : std::optional<E>(r.error());
  };
  // Starts from ten flat bars at period 3 and records the state text, so a failed batch can be
  // shown to leave the state as it was.
  auto chunk = [&](const std::vector<Vec>& more) -> std::optional<E> {
    const Vec o = {3};
    auto r = pivotpoint::indicator(views({ten, ten, ten}), o, {});
    EXPECT_TRUE(r.ok());
    pivotpoint::IndicatorState s = r.value().state;
    const std::string before = json::write(s);
    auto c = pivotpoint::batch(s, views(more), {});
    EXPECT_EQ(json::write(s), before);
    return c.ok() ? std::nullopt : std::optional<E>(c.error());
  };
  auto options = [&](const Vec& periods, const std::vector<Vec>& in) -> std::optional<E> {
    std::vector<Vec> sets;
    for (double p : periods) sets.push_back({p});
    const std::vector<Options> os(sets.begin(), sets.end());
    auto r = pivotpoint::by_option<2>(views(in), os, {});
    return r.ok() ? std::nullopt : std::optional<E>(r.error());
  };
  auto assets = [](const std::vector<std::vector<Vec>>& a, double period) -> std::optional<E> {
    std::vector<std::vector<Series>> v;
    for (const auto& x : a) v.push_back(views(x));
    const std::vector<Inputs> in(v.begin(), v.end());
    const Vec o = {period};
    auto r = pivotpoint::by_asset<4>(in, o, {});
    return r.ok() ? std::nullopt : std::optional<E>(r.error());
  };
  const std::vector<Vec> ok = {ten, ten, ten};
  struct Row {
    const char* name;
    std::optional<E> got, want;
  };
  // A huge finite period passes the option check and fails on bars. A short first input is
  // reported before unequal lengths. With a set of 50 present, the shortfall wins over the bad 0.5
  // set, while a bad period at asset 0 wins over that asset's two bars.
  const Row rows[] = {
      {"period 0.999", whole(ok, 0.999), E::InvalidOptions},
      {"period 0", whole(ok, 0), E::InvalidOptions},
      {"period -5", whole(ok, -5), E::InvalidOptions},
      {"period NaN", whole(ok, kNaN), E::InvalidOptions},
      // A non-finite option never computes (not NotEnoughData through a
      // saturated period).
      {"period +inf", whole(ok, kInf), E::InvalidOptions},
      {"period 1e30", whole(ok, 1e30), E::NotEnoughData},
      {"p - 1 bars", whole({two, two, two}, 3), E::NotEnoughData},
      {"p bars", whole({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 3), std::nullopt},
      {"empty", whole({{}, {}, {}}, 1), E::NotEnoughData},
      {"short high before unequal", whole({two, ten, ten}, 3), E::NotEnoughData},
      {"low longer", whole({ten, Vec(11, 1.0), ten}, 3), E::InvalidInputs},
      {"close shorter", whole({ten, ten, two}, 3), E::InvalidInputs},
      {"empty chunk", chunk({{}, {1}, {1}}), E::NotEnoughData},
      {"unequal chunk", chunk({{1, 2}, {1, 2}, {1}}), E::InvalidInputs},
      {"sets 3, 0.5", options({3, 0.5}, ok), E::InvalidOptions},
      {"sets 50, 0.5 over 10 bars", options({50, 0.5}, ok), E::NotEnoughData},
      {"asset 1 short", assets({ok, {two, two, two}, ok, ok}, 3), E::NotEnoughData},
      {"asset 2 low longer", assets({ok, ok, {ten, Vec(11, 1.0), ten}, ok}, 3), E::InvalidInputs},
      {"bad period at asset 0", assets({{two, two, two}, ok, ok, ok}, 0.5), E::InvalidOptions},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
  // min_data is the truncated period: 2.9 needs 2 bars, values below 1 need none, and infinity
  // saturates at the largest 64-bit count.
  EXPECT_EQ(pivotpoint::min_data(Vec{5.0}), 5u);
  EXPECT_EQ(pivotpoint::min_data(Vec{2.9}), 2u);
  EXPECT_EQ(pivotpoint::min_data(Vec{0.5}), 0u);
  EXPECT_EQ(pivotpoint::min_data(Vec{-1.0}), 0u);
  EXPECT_EQ(pivotpoint::min_data(Vec{kInf}), 18446744073709551615u);
}

// The reader: object or array form; the kept bars must match the period.
TEST(PivotpointState, Texts) {
  // The object form every state writes, with numbers in decimal form even when they were read as
  // integers.
  const std::string example = R"({"high":[12.0,11.0],"low":[9.0,7.0],"close":[11.0,10.0],"period":3})";
  struct Row {
    const char* text;
    bool ok;
  };
  // Keys may come in any order and unknown keys are ignored, and the array form is high, low,
  // close, period. The period must be an integer literal and keys must not repeat. Each kept array
  // must hold period - 1 values, and period 0 and the largest 64-bit period are rejected too.
  const Row rows[] = {
      {R"({"high":[12,11],"low":[9,7],"close":[11,10],"period":3})", true},
      {R"([[12,11],[9,7],[11,10],3])", true},
      {R"({"period":3,"close":[11,10],"x":1,"low":[9,7],"high":[12,11]})", true},
      {R"({"high":[],"low":[],"close":[],"period":1})", true},
      {"{}", false},
      // null reads as NaN, so that every written state reads back
      {R"({"high":[12,null],"low":[9,7],"close":[11,10],"period":3})", true},
      {R"({"high":[12,11],"low":[9,7],"close":[11,10],"period":3.0})", false},
      {R"({"high":[12,11],"low":[9,7],"close":[11,10],"period":3,"period":3})", false},
      {R"([[12,11],[9,7],[11,10]])", false},
      // kept bars against the period
      {R"({"high":[12,11],"low":[9,7],"close":[11,10],"period":0})", false},
      {R"({"high":[12,11],"low":[9,7],"close":[11,10],"period":4})", false},
      {R"({"high":[12,11],"low":[9],"close":[11,10],"period":3})", false},
      {R"({"high":[12,11],"low":[9,7],"close":[11,10,4],"period":3})", false},
      {R"({"high":[],"low":[],"close":[],"period":18446744073709551615})", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = json::read<pivotpoint::IndicatorState>(r.text);
    EXPECT_EQ(got.ok(), r.ok);
  }
  auto arr = json::read<pivotpoint::IndicatorState>(R"([[12,11],[9,7],[11,10],3])");
  ASSERT_TRUE(arr.ok());
  // Reading the array form and writing it back yields the object form.
  EXPECT_EQ(json::write(arr.value()), example);
  // Kept NaN and infinities read back as written.
  const Vec o = {3};
  // At period 3 the kept bars are the last two, which hold NaN, +inf and -inf; writing them and
  // reading them back must reproduce the same text.
  auto r = pivotpoint::indicator(views({{1, kNaN, kInf}, {0, -kInf, 1}, {1, 2, kNaN}}), o, {});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r.value().state);
  auto back = json::read<pivotpoint::IndicatorState>(text);
  ASSERT_TRUE(back.ok()) << text;
  EXPECT_EQ(json::write(back.value()), text);
}

}  // namespace
}  // namespace ovira
