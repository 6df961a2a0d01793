// The accumulation-volume family: AD, ADOSC, OBV, NVI.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/lanes.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/accumulation_volume/ad.hpp"
#include "indicators/accumulation_volume/adosc.hpp"
#include "indicators/accumulation_volume/nvi.hpp"
#include "indicators/accumulation_volume/obv.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using testing::Vec;
using testing::views;

// Quiet NaN and infinity feed the edge-case rows; the expected outputs show how each indicator
// carries them forward from the bar they appear on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 1 + kEps is the next double above 1.0, so a bar from 1 to 1 + kEps has a range of exactly kEps,
// the largest range AD still treats as flat.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// AD, OBV and NVI take no options and get the by-asset form only; ADOSC, with its short and long
// period, is also driven by option sets in the error and cross-form tests.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(AdApi, ::ovira::ad);
OVIRA_CROSS_FORM_API(AdoscApi, ::ovira::adosc);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(ObvApi, ::ovira::obv);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(NviApi, ::ovira::nvi);

// ---------------------------------------------------------------- examples

// A worked example: the whole run with its outputs and state text, then
// (where given) a continuation with its own.
struct Example {
  // Shown in the failure trace through SCOPED_TRACE.
  const char* name;
  // The input series in the indicator's input order; options is the option vector, empty for the
  // indicators without options.
  std::vector<Vec> in;
  Vec options;
  // Which optional outputs to ask for, counted from the second output on; an empty vector asks for
  // none, and an output not asked for must come back empty.
  std::vector<bool> flags;
  std::vector<Vec> want;
  // Expected JSON of the state after the whole run, or null to skip that comparison.
  const char* text;
  // Optional continuation: more bars fed to the batch form from the state of the whole run, with
  // the outputs and state text expected after them; an empty `more` skips this part.
  std::vector<Vec> more = {};
  std::vector<Vec> more_want = {};
  const char* more_text = nullptr;
};

template <class Api>
void check_examples(std::span<const Example> table) {
  for (const Example& e : table) {
    SCOPED_TRACE(e.name);
    testing::Bools b(e.flags.begin(), e.flags.end());
    const Flags f = testing::flags_of(b);
    auto r = Api::indicator(views(e.in), e.options, f);
    // The error code is printed as an integer so a failing row shows which IndicatorError came
    // back.
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(r.value().outputs), e.want));
    if (e.text) {
      EXPECT_EQ(json::write(r.value().state), e.text);
    }
    if (e.more.empty()) continue;
    // batch takes the state by reference and advances it, so it works on this copy, and more_text
    // is then checked against the copy.
    typename Api::State s = r.value().state;
    auto c = Api::batch(s, views(e.more), f);
    ASSERT_TRUE(c.ok()) << static_cast<int>(c.error());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(c.value()), e.more_want));
    if (e.more_text) {
      EXPECT_EQ(json::write(s), e.more_text);
    }
  }
}

// The bars of the ADOSC worked example: high, low, close, volume.
const std::vector<Vec> kFourBars = {{10, 11, 12, 12}, {8, 9, 10, 10}, {9.5, 10, 11.5, 10.5}, {1000, 2000, 1000, 1000}};

// AD adds ((c - l) - h + c) / (h - l) * v per bar. In the first row ((9.5 - 8) - 10 + 9.5) / 2 =
// 0.5, times 100 gives 50. In the four bars the multipliers are 0.5, 0, 0.5, -0.5 against volumes
// 1000, 2000, 1000, 1000, giving 500, 500, 1000, 500; the continued bar adds ((10 - 8) - 10 + 10)
// / 2 * 300 = 300. A range at or below kEps, zero and negative included, keeps the line; a NaN
// range fails that test and moves the line to NaN.
TEST(AdExamples, Table) {
  const Example table[] = {
      {"one bar", {{10}, {8}, {9.5}, {100}}, {}, {}, {{50}}, R"({"ad":50.0})"},
      {"four bars, continued", kFourBars, {}, {}, {{500, 500, 1000, 500}}, R"({"ad":500.0})",
       {{10}, {8}, {10}, {300}}, {{800}}, R"({"ad":800.0})"},
      {"flat bar first, inverted bar", {{5, 10, 7}, {5, 8, 9}, {5, 10, 8}, {9, 100, 50}}, {}, {}, {{0, 100, 100}},
       R"({"ad":100.0})"},
      {"range of exactly 2^-52 keeps the line", {{10, 1 + kEps}, {8, 1}, {10, 1 + kEps}, {100, 100}}, {}, {},
       {{100, 100}}, nullptr},
      {"range just above 2^-52 moves it", {{1 + 2 * kEps}, {1}, {1 + 2 * kEps}, {100}}, {}, {}, {{100}}, nullptr},
      {"NaN high: NaN from then on", {{10, kNaN, 10}, {8, 8, 8}, {10, 9, 10}, {100, 100, 100}}, {}, {},
       {{100, kNaN, kNaN}}, "{\"ad\":null}"},
      {"NaN volume on a flat bar is skipped", {{10, 9}, {8, 9}, {10, 9}, {100, kNaN}}, {}, {}, {{100, 100}}, nullptr},
      {"numerator order: ((c - l) - h) + c", {{0.3}, {0.1}, {0.2}, {1}}, {}, {},
       {{(((0.2 - 0.1) - 0.3) + 0.2) / (0.3 - 0.1)}}, nullptr},
  };
  check_examples<AdApi>(table);
}

TEST(AdoscExamples, Table) {
  const char* text =
      R"({"ema_state":{"ema":[611.1111111111111,625.0],"inv_multiplier":[0.33333333333333337,0.5],)"
      R"("multiplier":[0.6666666666666666,0.5]},"ad_state":{"ad":500.0},"state":null})";
  // The two oscillator values every row over these four bars must reproduce, whichever optional
  // outputs are asked for.
  const Vec adosc{83.33333333333326, -13.888888888888914};
  const Example table[] = {
      {"worked example, every output", kFourBars, {2, 3}, {true, true, true},
       {adosc, {833.3333333333333, 611.1111111111111}, {750, 625}, {500, 500, 1000, 500}}, text},
      {"no flags", kFourBars, {2, 3}, {}, {adosc, {}, {}, {}}, text},
      {"long_ema alone", kFourBars, {2, 3}, {false, true}, {adosc, {}, {750, 625}, {}}, nullptr},
      {"fractional periods run truncated", kFourBars, {2.5, 3.9}, {}, {adosc, {}, {}, {}}, text},
      {"continued by one bar", {{10, 11, 12}, {8, 9, 10}, {9.5, 10, 11.5}, {1000, 2000, 1000}}, {2, 3},
       {true, true, true}, {{83.33333333333326}, {833.3333333333333}, {750}, {500, 500, 1000}}, nullptr,
       {{12}, {10}, {10.5}, {1000}}, {{-13.888888888888914}, {611.1111111111111}, {625}, {500}}, text},
      // Period 1: the short average is the line itself.
      {"periods 1 and 2", {{10, 11, 12}, {8, 9, 10}, {9.5, 10, 11.5}, {1000, 2000, 1000}}, {1, 2}, {true, true, true},
       {{0, 1000 - (500 * (1 - 2.0 / 3) + 1000 * (2.0 / 3))}, {500, 1000}, {500, 500 * (1 - 2.0 / 3) + 1000 * (2.0 / 3)},
        {500, 500, 1000}},
       nullptr},
  };
  check_examples<AdoscApi>(table);
}

// OBV starts at 0 on the first bar and outputs from the second: closes 10, 11, 11, 9, 12 with
// volumes 100, 200, 50, 70 after the first give +100, unchanged, -50, +70, so 100, 100, 50, 120. A
// NaN close makes both comparisons false, which keeps the total on the NaN bar and on the bar
// after it; a NaN volume matters only when it is added or subtracted.
TEST(ObvExamples, Table) {
  const Example table[] = {
      {"five bars", {{10, 11, 11, 9, 12}, {5, 100, 200, 50, 70}}, {}, {}, {{100, 100, 50, 120}},
       R"({"obv":120.0,"prev_close":12.0})"},
      {"falling, continued", {{10, 11, 11, 9}, {100, 200, 300, 400}}, {}, {}, {{200, 200, -200}},
       R"({"obv":-200.0,"prev_close":9.0})", {{8}, {50}}, {{-250}}, R"({"obv":-250.0,"prev_close":8.0})"},
      {"two bars", {{1, 2}, {7, 3}}, {}, {}, {{3}}, R"({"obv":3.0,"prev_close":2.0})"},
      {"NaN close: two bars unchanged", {{1, 2, kNaN, 3, 4}, {1, 1, 5, 7, 2}}, {}, {}, {{1, 1, 1, 3}},
       R"({"obv":3.0,"prev_close":4.0})"},
      {"NaN volume on an equal close", {{1, 1, 2}, {1, kNaN, 4}}, {}, {}, {{0, 4}}, nullptr},
      {"NaN volume on a lower close", {{2, 1, 2}, {1, kNaN, 4}}, {}, {}, {{kNaN, kNaN}}, "{\"obv\":null,\"prev_close\":2.0}"},
  };
  check_examples<ObvApi>(table);
}

// NVI starts at 1000 and multiplies by close / previous close only when volume falls: volumes 100,
// 50, 80, 40 move it on bars 1 and 3, 1000 * 20/10 = 2000, then 2000 * 30/15 = 4000, and the
// continuation's volume 20 below 40 gives 4000 * 15/30 = 2000. A NaN volume fails the comparison
// as the new and as the previous volume; a zero previous close gives infinity.
TEST(NviExamples, Table) {
  const Example table[] = {
      {"four bars, continued", {{10, 20, 15, 30}, {100, 50, 80, 40}}, {}, {}, {{2000, 2000, 4000}},
       R"({"nvi":4000.0,"close":30.0,"volume":40.0})", {{15}, {20}}, {{2000}},
       R"({"nvi":2000.0,"close":15.0,"volume":20.0})"},
      {"falling volume throughout", {{8, 6, 3}, {5, 4, 3}}, {}, {}, {{750, 375}}, R"({"nvi":375.0,"close":3.0,"volume":3.0})"},
      {"rising volume", {{10, 20, 5}, {100, 50, 60}}, {}, {}, {{2000, 2000}}, R"({"nvi":2000.0,"close":5.0,"volume":60.0})"},
      {"ratio first: nvi * (c / p)", {{3, 7}, {2, 1}}, {}, {}, {{1000 * (7.0 / 3)}}, nullptr},
      {"NaN volume: two bars unchanged", {{1, 2, 4, 8, 4}, {5, kNaN, 3, 2, 1}}, {}, {}, {{1000, 1000, 2000, 1000}},
       nullptr},
      {"zero previous close", {{0, 5, 6}, {5, 4, 3}}, {}, {}, {{kInf, kInf}}, nullptr},
  };
  check_examples<NviApi>(table);
}

// ---------------------------------------------------------------- lanes

// Every lane width follows the scalar step bit for bit, on the edge values of
// each step.
TEST(AccumulationVolumeLanes, StepsAgreeInEveryWidth) {
  // Edge values tried as high and low: a range of kEps against 1.0, zero, sign changes, NaN,
  // infinity and a value near the top of the double range.
  const double xs[] = {1.0, 0.5, 1.0 + kEps, 0.0, -1.0, kNaN, kInf, 1e300, 3.25};
  const auto same = [](double a, double b) { return testing::same(a, b); };
  for (const double h : xs)
    for (const double l : xs)
      for (const double v : {0.0, 7.5, kNaN, -2.0}) {
        // Starting totals include -0.0, so a lane form that lost the sign of zero would differ.
        // OBV takes l as new close against a previous close of h and NVI takes h against l, so
        // every pair of values is tried in both roles; volumes 0, 7.5, NaN and -2 fall below,
        // above or fail against the previous 5.
        double a1 = 3.0, o1 = -0.0, p1 = h, n1 = 1000.0, nc = l, nv = 5.0;
        ad::step(a1, h, l, 1.0, v);
        obv::step(o1, p1, l, v);
        nvi::step(n1, nc, nv, h, v);
        // Every lane holds the same values, so each of the four lanes must match the scalar
        // result.
        Lanes<4> a4 = Lanes<4>::splat(3.0), o4 = Lanes<4>::splat(-0.0), p4 = Lanes<4>::splat(h),
                 n4 = Lanes<4>::splat(1000.0), c4 = Lanes<4>::splat(l), v4 = Lanes<4>::splat(5.0);
        ad::step(a4, Lanes<4>::splat(h), Lanes<4>::splat(l), Lanes<4>::splat(1.0), Lanes<4>::splat(v));
        obv::step(o4, p4, Lanes<4>::splat(l), Lanes<4>::splat(v));
        nvi::step(n4, c4, v4, Lanes<4>::splat(h), Lanes<4>::splat(v));
        for (std::size_t k = 0; k < 4; ++k) {
          EXPECT_TRUE(same(a4.get(k), a1)) << h << " " << l << " " << v;
          EXPECT_TRUE(same(o4.get(k), o1)) << h << " " << l << " " << v;
          EXPECT_TRUE(same(n4.get(k), n1)) << h << " " << l << " " << v;
        }
      }
}

// The runs take two bars at a time; the totals still have the bits of the
// definitions written bar by bar (AD: the line kept on a bar without range,
// else the fused money flow; OBV: the volume added on a higher close,
// subtracted on a lower one, the total kept otherwise), on series of odd and
// even lengths, with flat and inverted bars, zero, NaN and infinite values,
// and from totals of -0.0, +0.0 and NaN.
TEST(AccumulationVolumeDefinitions, PairedRunsKeepTheBits) {
  // Overwrites every `every`-th value starting at every / 2; a series shorter than every / 2 + 1
  // is left untouched.
  const auto sprinkle = [](Vec& x, std::size_t every, double v) {
    for (std::size_t i = every / 2; i < x.size(); i += every) x[i] = v;
  };
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}, std::size_t{101},
                              std::size_t{100003}}) {
    Vec close = testing::random_walk(n, 7), volume = testing::random_walk(n, 8), high = close, low = close;
    for (std::size_t i = 0; i < n; ++i) {
      // High is close plus 0, 1 or 2; low equals high on every third bar (flat), else sits 2 above
      // high when i % 5 == 1 (inverted), else lies 1 below close.
      high[i] = close[i] + static_cast<double>(i % 3);
      low[i] = i % 3 == 0 ? high[i] : i % 5 == 1 ? high[i] + 2.0 : close[i] - 1.0;  // flat, inverted bars
      // i % 7 == 3 means i >= 3, so close[i - 1] exists.
      if (i % 7 == 3) close[i] = close[i - 1];  // equal closes
    }
    sprinkle(volume, 11, 0.0);
    sprinkle(volume, 97, kNaN);
    sprinkle(close, 89, kNaN);
    // An infinite high gives an infinite range; a low of 1.5e300 makes the range negative, so that
    // bar keeps the line.
    sprinkle(high, 1009, kInf);
    sprinkle(low, 1013, 1.5e300);
    // The reference loops below start from the same value, so the sign of a zero start and a NaN
    // start must come through unchanged wherever no bar moves the total.
    for (const double start : {-0.0, 0.0, 4.0, kNaN}) {
      // AD from a line of `start`.
      Vec want(n);
      double line = start;
      for (std::size_t i = 0; i < n; ++i) {
        const double range = high[i] - low[i];
        // The reference: !(range <= kEps) also moves the line when the range is NaN, and the fused
        // multiply-add rounds once, as the batch must to match bit for bit.
        if (!(range <= kEps)) line = std::fma((((close[i] - low[i]) - high[i]) + close[i]) / range, volume[i], line);
        want[i] = line;
      }
      ad::State a{start};
      auto ra = ad::batch(a, views({high, low, close, volume}), {});
      ASSERT_TRUE(ra.ok());
      EXPECT_TRUE(same_bits(ra.value()[0].view(), want)) << "ad " << n << " " << start;
      EXPECT_TRUE(testing::same(a.ad, line));
      // OBV from a total of `start`, the previous close that of bar 0.
      double total = start, prev = close[0];
      for (std::size_t i = 0; i < n; ++i) {
        if (prev < close[i])
          total = total + volume[i];
        else if (close[i] < prev)
          total = total - volume[i];
        prev = close[i];
        want[i] = total;
      }
      // The state holds the total and the previous close, set to bar 0's close so batch treats bar
      // 0 as the reference loop does.
      obv::State o{start, close[0]};
      auto ro = obv::batch(o, views({close, volume}), {});
      ASSERT_TRUE(ro.ok());
      EXPECT_TRUE(same_bits(ro.value()[0].view(), want)) << "obv " << n << " " << start;
      EXPECT_TRUE(testing::same(o.obv, total));
    }
  }
}

// ---------------------------------------------------------------- errors

using namespace testing::status_calls;

// The continuation of the state of a whole run over `in`, over `more`; the
// state must be unchanged when it fails.
template <class Api>
std::function<Status()> continued(std::vector<Vec> in, Vec options, std::vector<Vec> more) {
  // The whole run's error, if any, is returned as is, so such a row checks that error instead of
  // the continuation's.
  return status_of([=] {
    auto r = Api::indicator(views(in), options, Flags{});
    if (!r.ok()) return Result<std::vector<OutVec>>(r.error());
    typename Api::State s = r.value().state;
    // The state's JSON before the continuation, to check that a failing batch leaves the state as
    // it was.
    const std::string before = json::write(s);
    auto c = Api::batch(s, views(more), Flags{});
    EXPECT_TRUE(c.ok() || json::write(s) == before);
    return c;
  });
}

// Each row names the call and the expected error, nullopt for success; where several faults are
// present the expected error shows which check comes first. For AD an empty high gives
// NotEnoughData before the unequal lengths of the others; for OBV one close is too few for its two
// bars even with a longer volume series.
TEST(AccumulationVolumeErrors, Table) {
  using E = IndicatorError;
  // hlcv and cv repeat one series for every input of a four-input and a two-input indicator.
  const Vec one{1}, three{1, 2, 3}, four{1, 2, 3, 4};
  const auto hlcv = [](const Vec& x) { return std::vector<Vec>{x, x, x, x}; };
  const auto cv = [](const Vec& x) { return std::vector<Vec>{x, x}; };
  // Ten bars are exactly enough for a long period of 10 and nine are one short; 25 bars serve the
  // by-option rows, where a long period of 30 asks for more.
  const Vec ten(10, 1.0), nine(9, 1.0), twenty_five(25, 1.0);
  // ADOSC checks its options before any length, so [3, 3] fails as InvalidOptions even on no bars;
  // periods must still rise after truncation, so [2.2, 2.7] and [1, 1.5] fail while [2.5, 3.7]
  // runs as 2 and 3. NaN periods are refused as options too.
  const std::vector<testing::StatusRow> cases = {
      {"ad empty high, others unequal", whole<AdApi>({{}, {1}, {1, 2}, {}}, {}), E::NotEnoughData},
      {"ad lengths 3, 3, 2, 3", whole<AdApi>({three, three, {1, 2}, three}, {}), E::InvalidInputs},
      {"ad one bar", whole<AdApi>(hlcv(one), {}), std::nullopt},
      {"ad empty chunk", continued<AdApi>(hlcv(three), {}, hlcv({})), E::NotEnoughData},
      {"ad unequal chunk", continued<AdApi>(hlcv(three), {}, {one, one, {}, one}), E::InvalidInputs},
      {"ad asset 0 unequal before asset 1 empty", by_asset<AdApi, 2>({{three, three, one, three}, hlcv({})}, {}),
       E::InvalidInputs},
      {"ad asset 1 empty high", by_asset<AdApi, 2>({hlcv(three), {{}, one, one, one}}, {}), E::NotEnoughData},
      {"obv one bar, longer volume", whole<ObvApi>({one, three}, {}), E::NotEnoughData},
      {"obv 3 closes, 4 volumes", whole<ObvApi>({three, four}, {}), E::InvalidInputs},
      {"obv two bars", whole<ObvApi>(cv({1, 2}), {}), std::nullopt},
      {"obv empty chunk", continued<ObvApi>(cv(three), {}, cv({})), E::NotEnoughData},
      {"obv unequal chunk", continued<ObvApi>(cv(three), {}, {one, {}}), E::InvalidInputs},
      {"obv asset 0 of one bar before asset 1 unequal", by_asset<ObvApi, 2>({{one, three}, {three, four}}, {}),
       E::NotEnoughData},
      {"obv asset 0 unequal before asset 1 of one bar", by_asset<ObvApi, 2>({{three, four}, {one, three}}, {}),
       E::InvalidInputs},
      {"nvi no bar", whole<NviApi>({{}, {}}, {}), E::NotEnoughData},
      {"nvi 3 closes, 4 volumes", whole<NviApi>({three, four}, {}), E::InvalidInputs},
      {"nvi empty chunk", continued<NviApi>(cv(three), {}, cv({})), E::NotEnoughData},
      {"nvi asset 1 of one bar", by_asset<NviApi, 4>({cv(three), cv(one), cv(three), cv(three)}, {}),
       E::NotEnoughData},
      // ADOSC whole input: options, then the length of high, then equal lengths.
      {"adosc [3, 10] on 10 bars", whole<AdoscApi>(hlcv(ten), {3, 10}), std::nullopt},
      {"adosc [3, 10] on 9 bars", whole<AdoscApi>(hlcv(nine), {3, 10}), E::NotEnoughData},
      {"adosc [3, 3]", whole<AdoscApi>(hlcv(ten), {3, 3}), E::InvalidOptions},
      {"adosc [0.5, 3]", whole<AdoscApi>(hlcv(ten), {0.5, 3}), E::InvalidOptions},
      {"adosc [3, 2]", whole<AdoscApi>(hlcv(ten), {3, 2}), E::InvalidOptions},
      {"adosc [3, 3] on no bars", whole<AdoscApi>(hlcv({}), {3, 3}), E::InvalidOptions},
      // Equal once truncated: refused (the short average would begin one
      // slot after the oscillator).
      {"adosc [2.2, 2.7]", whole<AdoscApi>(hlcv(ten), {2.2, 2.7}), E::InvalidOptions},
      {"adosc [1, 1.5]", whole<AdoscApi>(hlcv(ten), {1, 1.5}), E::InvalidOptions},
      {"adosc NaN long", whole<AdoscApi>(hlcv(ten), {3, kNaN}), E::InvalidOptions},
      {"adosc NaN short", whole<AdoscApi>(hlcv(ten), {kNaN, 3}), E::InvalidOptions},
      {"adosc high short, close unequal", whole<AdoscApi>({nine, nine, ten, nine}, {3, 10}), E::NotEnoughData},
      {"adosc close unequal", whole<AdoscApi>({ten, ten, nine, ten}, {3, 10}), E::InvalidInputs},
      {"adosc empty chunk", continued<AdoscApi>(hlcv(ten), {3, 10}, hlcv({})), E::NotEnoughData},
      {"adosc unequal chunk", continued<AdoscApi>(hlcv(ten), {3, 10}, {one, one, one, {}}), E::InvalidInputs},
      // By asset: every asset first, then the options.
      {"adosc asset 0 unequal, asset 1 short", by_asset<AdoscApi, 2>({{ten, ten, nine, ten}, hlcv(three)}, {3, 10}),
       E::InvalidInputs},
      {"adosc short asset and bad options", by_asset<AdoscApi, 2>({hlcv(ten), hlcv(three)}, {5, 5}), E::NotEnoughData},
      {"adosc by asset [6, 5]", by_asset<AdoscApi, 2>({hlcv(ten), hlcv(ten)}, {6, 5}), E::InvalidOptions},
      // By option: the inputs against the longest period, then every set.
      {"adosc sets [3, 10], [5, 30] on 25 bars", by_option<AdoscApi, 2>(hlcv(twenty_five), {{3, 10}, {5, 30}}),
       E::NotEnoughData},
      {"adosc sets [3, 3], [5, 20] on 25 bars", by_option<AdoscApi, 2>(hlcv(twenty_five), {{3, 3}, {5, 20}}),
       E::InvalidOptions},
      {"adosc sets unequal inputs before a bad set",
       by_option<AdoscApi, 2>({twenty_five, twenty_five, ten, twenty_five}, {{3, 3}, {5, 20}}), E::InvalidInputs},
      {"adosc sets [3.2, 3.7]", by_option<AdoscApi, 2>(hlcv(twenty_five), {{3, 10}, {3.2, 3.7}}), E::InvalidOptions},
      {"adosc sets [2.5, 3.7]", by_option<AdoscApi, 2>(hlcv(twenty_five), {{3, 10}, {2.5, 3.7}}), std::nullopt},
  };
  testing::check_status_rows(cases);
}

TEST(AccumulationVolumeErrors, MinData) {
  // All bits set: the largest uint64_t, which min_data returns for a long period too large to
  // count.
  const std::uint64_t kMax = ~std::uint64_t{0};
  struct Case {
    std::function<std::uint64_t(Options)> fn;
    Vec options;
    std::uint64_t want;
  };
  // ADOSC needs as many bars as its truncated second period: 10.9 gives 10, -1 gives 0, 1e30
  // saturates to kMax, and [5, 3] gives 3, the second option, not the larger one.
  const Case cases[] = {
      {ad::min_data, {}, 1},           {obv::min_data, {}, 2},           {nvi::min_data, {}, 2},
      {adosc::min_data, {3, 10}, 10},  {adosc::min_data, {3, 10.9}, 10}, {adosc::min_data, {3, -1}, 0},
      {adosc::min_data, {5, 3}, 3},    {adosc::min_data, {3, 1e30}, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.options), c.want);
}

// ADOSC output lengths in the batch forms, against the lengths of the whole
// input.
TEST(AdoscBatch, OutputLengths) {
  // Only the lengths are checked, so the series need not form valid bars.
  const auto bars = [](std::size_t n) {
    std::vector<Vec> in = {testing::random_walk(n, 1), testing::random_walk(n, 2), testing::random_walk(n, 3),
                           Vec(n, 1000.0)};
    return in;
  };
  // All three optional outputs are asked for, so every output comes back at its full length.
  const bool all[] = {true, true, true};
  const Flags f(all, 3);
  {
    const auto a = bars(12), b = bars(10);
    const auto va = views(a), vb = views(b);
    const Inputs in[] = {va, vb};
    const Vec o{3, 10};
    auto r = adosc::by_asset<2>(in, o, f);
    ASSERT_TRUE(r.ok());
    // With periods 3 and 10, 12 bars give 12 - 10 + 1 = 3 oscillator and long-average values, 12 -
    // 3 = 9 short-average values and 12 line values; 10 bars give 1, 7, 1, 10.
    const std::vector<std::size_t> want_a = {3, 9, 3, 12}, want_b = {1, 7, 1, 10};
    for (std::size_t m = 0; m < 4; ++m) {
      EXPECT_EQ(r.value().outputs[0][m].size(), want_a[m]);
      EXPECT_EQ(r.value().outputs[1][m].size(), want_b[m]);
    }
  }
  {
    const auto a = bars(25);
    const auto v = views(a);
    const Vec s0{3, 10}, s1{5, 20};
    const Options sets[] = {s0, s1};
    auto r = adosc::by_option<2>(v, sets, f);
    ASSERT_TRUE(r.ok());
    // On 25 bars [3, 10] gives 16, 22, 16, 25 and [5, 20] gives 6, 20, 6, 25: each set keeps its
    // own lengths over the same input.
    const std::vector<std::size_t> want0 = {16, 22, 16, 25}, want1 = {6, 20, 6, 25};
    for (std::size_t m = 0; m < 4; ++m) {
      EXPECT_EQ(r.value().outputs[0][m].size(), want0[m]);
      EXPECT_EQ(r.value().outputs[1][m].size(), want1[m]);
    }
  }
}

// ---------------------------------------------------------------- JSON

TEST(AccumulationVolumeJson, ReadTable) {
  // read_back reads a text into the state type and writes it back; each row's last field is either
  // the JSON written back or text of the expected error.
  const auto ad_ = testing::read_back<ad::State>;
  const auto obv_ = testing::read_back<obv::State>;
  const auto nvi_ = testing::read_back<nvi::State>;
  const auto adosc_ = testing::read_back<adosc::State>;
  // The worked example's ADOSC state; every broken variant below is this text with one piece
  // replaced.
  const std::string ok = R"({"ema_state":{"ema":[611.1111111111111,625.0],"inv_multiplier":[0.33333333333333337,0.5],)"
                         R"("multiplier":[0.6666666666666666,0.5]},"ad_state":{"ad":500.0},"state":null})";
  // Replaces the first occurrence of `from` in ok; every `from` below occurs in it.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = ok;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string extra_inner = with(R"("multiplier":[0.6)", R"("x":1,"multiplier":[0.6)");
  const std::string extra_outer = with(R"("state":null)", R"("state":null,"x":[1])");
  // Turns the ema_state object into an array of arrays, which is refused as a type even though the
  // outer state accepts its own array form.
  const std::string ema_array =
      with(R"({"ema":[611.1111111111111,625.0],"inv_multiplier":[0.33333333333333337,0.5],"multiplier":[0.6666666666666666,0.5]})",
           "[[1.0,2.0],[0.5,0.5],[0.5,0.5]]");
  const std::string short_pair = with("[611.1111111111111,625.0]", "[611.1111111111111]");
  const std::string no_ad = with(R"(,"ad_state":{"ad":500.0})", "");
  const std::string dup = with(R"("state":null)", R"("state":null,"state":null)");
  const std::string state_one = with(R"("state":null)", R"("state":1)");
  // The array form of the whole state: ema_state as an object, ad_state as a one-element array,
  // then null for `state`.
  const std::string outer_array =
      R"([{"ema":[1.0,2.0],"inv_multiplier":[0.5,0.5],"multiplier":[0.5,0.5]},[3.0],null])";
  // Top-level unknown keys are skipped for AD and the outer ADOSC object but refused inside
  // ema_state. Integers read as doubles, null reads as NaN and is written back as null; an array
  // form with too few elements fails on length and one with too many on trailing characters.
  const testing::ReadRow cases[] = {
      {"ad fresh", ad_, R"({"ad":0.0})", R"({"ad":0.0})"},
      {"ad array", ad_, "[12.5]", R"({"ad":12.5})"},
      {"ad integer, other key skipped", ad_, R"({"ad": 3, "x": [1, 2]})", R"({"ad":3.0})"},
      {"ad missing", ad_, "{}", "missing field `ad`"},
      {"ad duplicate", ad_, R"({"ad":1,"ad":2})", "duplicate field `ad`"},
      {"ad empty array", ad_, "[]", "invalid length 0, expected struct IndicatorState with 1 element"},
      {"ad two elements", ad_, "[1.0, 2.0]", "trailing characters"},
      {"ad a number", ad_, "5", "invalid type"},
      {"ad null reads as NaN", ad_, R"({"ad":null})", R"({"ad":null})"},
      {"obv array", obv_, "[3.0, 2.0]", R"({"obv":3.0,"prev_close":2.0})"},
      {"obv short array", obv_, "[3.0]", "invalid length 1, expected struct State with 2 elements"},
      {"obv both missing", obv_, "{}", "missing field `obv`"},
      {"obv duplicate", obv_, R"({"obv":1,"prev_close":2,"prev_close":3})", "duplicate field `prev_close`"},
      {"obv a string", obv_, R"("x")", "invalid type"},
      {"nvi array", nvi_, " [1000.0, 12.5, 300.0]\n", R"({"nvi":1000.0,"close":12.5,"volume":300.0})"},
      {"nvi short array", nvi_, "[1.0, 2.0]", "invalid length 2, expected struct State with 3 elements"},
      {"nvi close and volume missing", nvi_, R"({"nvi":1})", "missing field `close`"},
      {"nvi string value", nvi_, R"({"nvi":"1","close":1,"volume":1})", "invalid type"},
      {"adosc written back", adosc_, ok.c_str(), ok.c_str()},
      {"adosc outer unknown key skipped", adosc_, extra_outer.c_str(), ok.c_str()},
      {"adosc inner unknown key refused", adosc_, extra_inner.c_str(), "unknown field `x`"},
      {"adosc ema_state as an array", adosc_, ema_array.c_str(), "invalid type"},
      {"adosc pair of one", adosc_, short_pair.c_str(), "invalid length 1"},
      {"adosc missing ad_state", adosc_, no_ad.c_str(), "missing field `ad_state`"},
      {"adosc duplicate state", adosc_, dup.c_str(), "duplicate field `state`"},
      {"adosc state not null", adosc_, state_one.c_str(), "invalid type"},
      {"adosc array form", adosc_, outer_array.c_str(),
       R"({"ema_state":{"ema":[1.0,2.0],"inv_multiplier":[0.5,0.5],"multiplier":[0.5,0.5]},"ad_state":{"ad":3.0},"state":null})"},
      {"adosc array of two", adosc_, "[1, 2]", "invalid"},
  };
  testing::check_read_rows(cases);
}

// ---------------------------------------------------------------- cross form

// high, low, close, volume (or close, volume): bars with high below low every
// fifth bar, flat every seventh, a range of exactly 2^-52 every eleventh, a
// NaN high at bar 150 and a NaN volume at bar 170 in some series, equal
// closes and equal volumes here and there.
std::vector<Vec> hlcv(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  // A random walk gives the bar midpoints and mixed magnitudes the volumes, each from its own
  // seed.
  const Vec mid = testing::random_walk(n, seed);
  const Vec vol = testing::mixed_magnitudes(n, seed + 7);
  Vec high(n), low(n), close(n), volume(n);
  for (std::size_t i = 0; i < n; ++i) {
    // High sits 0.5 to 0.62 above the midpoint and low 0.4 below it, so an ordinary bar has a
    // range of 0.9 to 1.02.
    high[i] = mid[i] + 0.5 + 0.01 * static_cast<double>(i % 13);
    low[i] = mid[i] - 0.4;
    // Close repeats the previous close when i % 9 == 4 and volume the previous volume when i % 6
    // == 2, so OBV's equal-close and NVI's equal-volume cases occur.
    close[i] = i % 9 == 4 && i ? close[i - 1] : mid[i] + 0.1 * static_cast<double>(i % 5) - 0.2;
    volume[i] = i % 6 == 2 && i ? volume[i - 1] : vol[i];
    // Later rules override earlier ones on shared bars: bar 0 matches all three and ends with the
    // range of exactly kEps, while bar 35 is swapped, then made flat.
    if (i % 5 == 0) std::swap(high[i], low[i]);
    if (i % 7 == 0) high[i] = low[i];
    if (i % 11 == 0) {
      low[i] = 1.0;
      high[i] = 1.0 + kEps;
    }
  }
  // Series of 240 bars reach both indices, so a NaN high appears for seeds divisible by 3 and a
  // NaN volume for even seeds.
  if (n > 150 && seed % 3 == 0) high[150] = kNaN;
  if (n > 170 && seed % 2 == 0) volume[170] = kNaN;
  // OBV and NVI take close and volume only.
  if (inputs == 2) return {close, volume};
  return {high, low, close, volume};
}

TEST(AccumulationVolumeCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // Each indicator is checked across its call forms on random walks, on the edge bars above and on
  // non-finite inputs, the last two at 240 bars.
  for (const CrossCase& c : {CrossCase{"random walks", {}, {}}, CrossCase{"edge bars", {}, {}, 240, hlcv},
                             CrossCase{"non-finite", {}, {}, 240, testing::non_finite_inputs}}) {
    check_cross_forms<AdApi>(c);
    check_cross_forms<ObvApi>(c);
    check_cross_forms<NviApi>(c);
  }
  // Option sets for the by-option form: a period of 1, fractional periods (2.5 and 4.9 run as 2
  // and 4), adjacent periods 9 and 10, and a long period of 35.
  const std::vector<Vec> sets = {{3, 10}, {2, 5}, {1, 2}, {12, 26}, {2.5, 4.9}, {9, 10}, {5, 35}, {4, 11}};
  for (const CrossCase& c : {CrossCase{"3, 10", {3, 10}, sets}, CrossCase{"1, 2 edge bars", {1, 2}, sets, 240, hlcv},
                             CrossCase{"9, 10 non-finite", {9, 10}, sets, 240, testing::non_finite_inputs}})
    check_cross_forms<AdoscApi>(c);
}

}  // namespace
}  // namespace ovira
