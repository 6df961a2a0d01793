// The channels on the average true range: the Keltner channel and the
// Chandelier exit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/channels/chandelierexit.hpp"
#include "indicators/channels/keltnerchannel.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::same_vecs;
using testing::to_vecs;
using Vec = std::vector<double>;

// Quiet NaN, used both as a bar value in the rows and as an invalid period or step in the error
// and min_data rows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kOk = testing::kOk;
// Short names for the three failures the error rows expect: too few bars, unequal input lengths,
// rejected options.
constexpr auto NED = IndicatorError::NotEnoughData;
constexpr auto INP = IndicatorError::InvalidInputs;
constexpr auto OPT = IndicatorError::InvalidOptions;

// Binds each indicator's namespace to a type, so the templates below can reach its indicator,
// by_asset, by_option, batch and kOptionalOutputs through one parameter.
OVIRA_CROSS_FORM_API(KeltnerApi, ::ovira::keltnerchannel);
OVIRA_CROSS_FORM_API(ChandelierApi, ::ovira::chandelierexit);

// Three series that may differ in length, so the error rows can build unequal inputs.
struct Bars {
  Vec high, low, close;
  // Always yields the series in the order high, low, close, which is the order both indicators
  // read.
  std::array<Series, 3> views() const { return {Series(high), Series(low), Series(close)}; }
};

// The worked bars: TR 4 on every bar.
const Bars kFour{{5, 6, 7, 6.5}, {1, 2, 3, 2.5}, {3, 4, 5, 4}};

// ---------------------------------------------------------------- values

struct ValueRow {
  const char* name;
  Bars bars;
  // The period first, then the step that multiplies the ATR; for example {2, 2.5} is period 2 with
  // step 2.5, as the state text below shows.
  Vec options;
  // One flag per optional output in order; a short list leaves the later outputs off, and extra
  // flags are ignored.
  Bools flags;
  std::vector<Vec> want;  // every output, empty where not asked for
};

// Runs the whole-input form for each row and compares every output, including the empty ones the
// flags turn off.
template <class Api>
void check_value_rows(std::span<const ValueRow> rows) {
  for (const ValueRow& r : rows) {
    SCOPED_TRACE(r.name);
    const auto in = r.bars.views();
    auto got = Api::indicator(in, r.options, testing::flags_of(r.flags));
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(same_vecs(to_vecs(got->outputs), r.want));
  }
}

// Outputs in order: long stop, short stop, then the optional ATR, true ranges, lowest lows and
// highest highs.
TEST(ChannelsValues, ChandelierExit) {
  // One flag for each of the four optional outputs.
  const Bools all{1, 1, 1, 1};
  // True ranges 9, 1, 2 in the warm-up (ATR 4), then 3 at weight 1/3.
  const double m = 2.0 / 3.0, rescan_atr = std::fma(4.0, m, (1.0 - m) * 3.0);
  // Worked example, period 2, step 2.5: the highest highs are 7, 7 and the lowest lows 2, 2.5, so
  // the long stop is 7 − 2.5·4 = −3 and the short stop is 2 + 10 = 12, then 12.5. The extremes
  // start one bar earlier (bar p − 1), hence three of them.
  const ValueRow rows[] = {
      {"worked example", kFour, {2, 2.5}, all,
       {{-3, -3}, {12, 12.5}, {4, 4}, {4, 4, 4}, {1, 2, 2.5}, {6, 7, 7}}},
      {"period 2.9 runs as 2", kFour, {2.9, 2.5}, all,
       {{-3, -3}, {12, 12.5}, {4, 4}, {4, 4, 4}, {1, 2, 2.5}, {6, 7, 7}}},
      // n = p + 1: one stop, two extremes, p true ranges
      {"n = p + 1", kFour, {3, 1}, all, {{3}, {6}, {4}, {4, 4, 4}, {1, 2}, {7, 7}}},
      // The window is the bar itself: the extremes are the bar's high and low,
      // the ATR its true range.
      {"period 1", {{5, 6, 7}, {1, 4, 3}, {3, 5, 6}}, {1, 0.5}, all,
       {{4.5, 5}, {5.5, 5}, {3, 4}, {3, 4}, {1, 4, 3}, {5, 6, 7}}},
      // The highest high leaves the window: 9 at bar 2, then by re-scan 3.
      {"re-scan", {{9, 1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}}, {3, 1}, {0, 0, 0, 1},
       {{3 - rescan_atr}, {rescan_atr}, {}, {}, {}, {9, 3}}},
      {"flags [1]", kFour, {2, 2.5}, {1}, {{-3, -3}, {12, 12.5}, {4, 4}, {}, {}, {}}},
      {"flags [0, 0, 1, 1]", kFour, {2, 2.5}, {0, 0, 1, 1}, {{-3, -3}, {12, 12.5}, {}, {}, {1, 2, 2.5}, {6, 7, 7}}},
      {"six flags", kFour, {2, 2.5}, {1, 1, 1, 1, 1, 1},
       {{-3, -3}, {12, 12.5}, {4, 4}, {4, 4, 4}, {1, 2, 2.5}, {6, 7, 7}}},
      {"no flags", kFour, {2, 2.5}, {}, {{-3, -3}, {12, 12.5}, {}, {}, {}, {}}},
      // A NaN low holds the lowest low while it is in the window (the window
      // extremes' NaN rule), and its NaN true range stays in the ATR.
      {"NaN low", {{5, 6, 7, 8, 9}, {1, kNaN, 3, 4, 5}, {3, 4, 5, 6, 7}}, {2, 1}, {0, 0, 1},
       {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {}, {}, {kNaN, kNaN, 3, 4}, {}}},
      // A high below the low keeps the three-way true range in every form:
      // high 1, low 2, previous close 1.5 gives 0.5.
      {"high below low", {{3, 1}, {1, 2}, {1.5, 2}}, {1, 1}, {1, 1}, {{0.5}, {2.5}, {0.5}, {0.5}, {}, {}}},
  };
  check_value_rows<ChandelierApi>(rows);
}

// Outputs in order: lower, middle, upper, then the optional ATR and true ranges; the middle line
// is an EMA seeded with the first close.
TEST(ChannelsValues, KeltnerChannel) {
  const Bools all{1, 1};
  // Period 3 gives alpha 0.5: 3 → 3.5 → 4.25 → 4.125. With ATR 4 and step 1, the band is 0.125 to
  // 8.125. In the high-below-low row the true range is max(1 − 3, |1 − 2|, |3 − 2|) = 1.
  const ValueRow rows[] = {
      // alpha = 2/3 rounded: middle 3 -> 4.5555..., 4.1851...; ATR 4.
      {"period 2", kFour, {2, 2}, all,
       {{-3.4444444444444446, -3.814814814814815},
        {4.555555555555555, 4.185185185185185},
        {12.555555555555555, 12.185185185185185},
        {4, 4},
        {4, 4, 4}}},
      // alpha 1: the middle line is the close, the ATR the bar's true range.
      {"period 1", {{5, 6, 7}, {1, 4, 3}, {3, 5, 6}}, {1, 0.5}, all, {{3.5, 4}, {5, 6}, {6.5, 8}, {3, 4}, {3, 4}}},
      {"n = p + 1", kFour, {3, 1}, {0, 1}, {{0.125}, {4.125}, {8.125}, {}, {4, 4, 4}}},
      {"flags [1]", kFour, {2, 2}, {1},
       {{-3.4444444444444446, -3.814814814814815},
        {4.555555555555555, 4.185185185185185},
        {12.555555555555555, 12.185185185185185},
        {4, 4},
        {}}},
      {"high below low", {{3, 1}, {1, 3}, {2, 2}}, {1, 1}, all, {{1}, {2}, {3}, {1}, {1}}},
  };
  check_value_rows<KeltnerApi>(rows);
}

// A NaN close: the middle line is NaN from then on, the next true range is
// the bar's own span, and the ATR stays finite.
TEST(ChannelsValues, KeltnerNaNClose) {
  Bars b{{5, 6, 7, 6.5, 7, 8}, {1, 2, 3, 2.5, 4, 5}, {3, 4, 5, kNaN, 6, 7}};
  auto r = keltnerchannel::indicator(b.views(), Vec{2, 2}, testing::flags_of({1, 1}));
  ASSERT_TRUE(r.ok());
  const auto out = to_vecs(r->outputs);
  // The middle line at bar 2 comes before the NaN close at bar 3, so it is still a number.
  EXPECT_FALSE(std::isnan(out[1][0]));
  // Values 1 to 3 belong to bars 3 to 5: once the NaN close enters the EMA, every later middle
  // line and lower band stays NaN.
  for (std::size_t k = 1; k < 4; ++k) EXPECT_TRUE(std::isnan(out[1][k]) && std::isnan(out[0][k]));
  EXPECT_EQ(out[4][3], 3.0);  // bar 4 after the NaN close
  // No ATR value is NaN: a true range taken beside a NaN close falls back to the bar's own span.
  for (double a : out[3]) EXPECT_FALSE(std::isnan(a));
}

// ---------------------------------------------------------------- errors

template <class Api>
Result<int> call(testing::Form form, const Bars& b, const std::vector<Vec>& sets) {
  // Runs one form with every optional output asked for, and reduces the result to 0 or the error
  // kind.
  const auto in = b.views();
  const Bools f(Api::kOptionalOutputs, 1);
  // A long second series set, placed first in the by-asset form, so that the tested bars run as
  // the second asset.
  const Bars other{testing::random_walk(400, 3), testing::random_walk(400, 4), testing::random_walk(400, 5)};
  const auto in2 = other.views();
  switch (form) {
    case testing::Form::Whole: {
      auto r = Api::indicator(in, sets[0], testing::flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
    case testing::Form::ByAsset: {
      const Inputs a[2] = {in2, in};
      auto r = Api::template by_asset<2>(a, sets[0], testing::flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
    case testing::Form::ByOption: {
      std::vector<Options> o(sets.begin(), sets.end());
      while (o.size() < 2) o.push_back(sets.back());
      auto r = Api::template by_option<2>(in, o, testing::flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
  }
  // Reached only for a value outside the three forms.
  return IndicatorError::InvalidInputs;
}

struct ErrorRow {
  const char* name;
  std::size_t high_len, low_len, close_len;
  // Set 0 serves the whole-input and by-asset forms; every set serves the by-option form.
  std::vector<Vec> sets;  // [0] for whole and by asset
  // The expected kind per form; kOk means the call must succeed.
  IndicatorError whole, by_asset, by_option;
};

template <class Api>
void check_errors(std::span<const ErrorRow> rows) {
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.name);
    // Each series gets its own length and seed, so high, low and close differ and can be of
    // unequal length.
    const Bars b{testing::random_walk(r.high_len, 1), testing::random_walk(r.low_len, 2),
                 testing::random_walk(r.close_len, 3)};
    const std::pair<testing::Form, IndicatorError> forms[] = {
        {testing::Form::Whole, r.whole}, {testing::Form::ByAsset, r.by_asset}, {testing::Form::ByOption, r.by_option}};
    for (const auto& [form, want] : forms) {
      SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
      const Result<int> got = call<Api>(form, b, r.sets);
      // On an expected failure the ASSERT stops the row before error() is read from a success.
      if (want == kOk) {
        EXPECT_TRUE(got.ok()) << static_cast<int>(got.error());
      } else {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), want);
      }
    }
  }
}

// The rows both indicators share. The whole input (and the Keltner channel's
// by-asset loop, one whole-input run per asset) tests the options first; the
// lane batches test the lengths first.
std::vector<ErrorRow> error_rows(bool asset_loop) {
  // With a per-asset loop the options are checked before the lengths, so these two rows give OPT
  // where the lane batches report NED or INP.
  const IndicatorError short_bad_step = asset_loop ? OPT : NED, unequal_bad_period = asset_loop ? OPT : INP;
  // Both indicators need p + 1 bars, so 22 bars at period 22 fail. Too few bars is reported before
  // unequal lengths. Only the by-option form sees set 1, so only it reports that set's NED.
  return {
      {"ok", 30, 30, 30, {{22, 3}}, kOk, kOk, kOk},
      {"n = p + 1", 23, 23, 23, {{22, 3}}, kOk, kOk, kOk},
      {"n = p", 22, 22, 22, {{22, 3}}, NED, NED, NED},
      {"period 1", 2, 2, 2, {{1, 3}}, kOk, kOk, kOk},
      {"period 0.5", 30, 30, 30, {{0.5, 3}}, OPT, OPT, OPT},
      {"period NaN", 30, 30, 30, {{kNaN, 3}}, OPT, OPT, OPT},
      {"step 0", 30, 30, 30, {{5, 0}}, OPT, OPT, OPT},
      {"step -0.0", 30, 30, 30, {{5, -0.0}}, OPT, OPT, OPT},
      {"step -1", 30, 30, 30, {{5, -1}}, OPT, OPT, OPT},
      {"step NaN", 30, 30, 30, {{5, kNaN}}, OPT, OPT, OPT},
      {"period 1e300", 30, 30, 30, {{1e300, 3}}, NED, NED, NED},
      {"close one short", 30, 30, 29, {{5, 3}}, INP, INP, INP},
      {"high too short, others differ", 5, 7, 9, {{5, 3}}, NED, NED, NED},
      {"too short and step 0", 5, 5, 5, {{5, 0}}, OPT, short_bad_step, NED},
      {"set 0 bad, set 1 too long", 30, 30, 30, {{0.5, 3}, {30, 3}}, OPT, OPT, NED},
      {"unequal and period 0", 30, 29, 30, {{0, 3}}, OPT, unequal_bad_period, INP},
  };
}

// The Chandelier exit's by-asset form runs as a lane batch; the Keltner channel's runs as a loop
// of whole-input runs.
TEST(ChannelsErrors, KindsOfEveryForm) {
  check_errors<ChandelierApi>(error_rows(false));
  check_errors<KeltnerApi>(error_rows(true));
}

TEST(ChannelsErrors, MinData) {
  // min_data is p + 1 with the period truncated (22.7 → 23). An invalid period gives 1, the step
  // plays no part, and a huge period saturates at UINT64_MAX.
  const std::pair<Vec, std::uint64_t> rows[] = {
      {{22, 3}, 23}, {{22.7, 3}, 23}, {{-5, 3}, 1}, {{kNaN, 3}, 1}, {{20, -1}, 21}, {{1e300, 1}, UINT64_MAX}};
  for (const auto& [o, want] : rows) {
    EXPECT_EQ(chandelierexit::min_data(o), want);
    EXPECT_EQ(keltnerchannel::min_data(o), want);
  }
}

// ---------------------------------------------------------------- continuation

TEST(ChannelsContinuation, EmptyChunkAndOneBar) {
  auto c = chandelierexit::indicator(kFour.views(), Vec{2, 2.5});
  auto k = keltnerchannel::indicator(kFour.views(), Vec{2, 2});
  ASSERT_TRUE(c.ok() && k.ok());
  // The texts taken here show that the failing batches below leave both states untouched.
  const std::string c0 = json::write(c->state), k0 = json::write(k->state);
  const Bars none{{}, {}, {}};
  // A chunk with no bars is too little data, even for a continuation.
  EXPECT_EQ(chandelierexit::batch(c->state, none.views()).error(), NED);
  EXPECT_EQ(keltnerchannel::batch(k->state, none.views()).error(), NED);
  const Bars uneven{{1, 2}, {1}, {1, 2}};
  EXPECT_EQ(chandelierexit::batch(c->state, uneven.views()).error(), INP);
  EXPECT_EQ(keltnerchannel::batch(k->state, uneven.views()).error(), INP);
  EXPECT_EQ(json::write(c->state), c0);
  EXPECT_EQ(json::write(k->state), k0);
  // One more bar yields one value for each output asked for.
  const Bars one{{8}, {6}, {7}};
  auto cb = chandelierexit::batch(c->state, one.views(), testing::flags_of({1, 1, 1, 1}));
  ASSERT_TRUE(cb.ok());
  for (const OutVec& o : cb.value()) EXPECT_EQ(o.size(), 1u);
  // The state keeps the last p = 2 highs and lows: the window [7, 6.5] becomes [6.5, 8] after the
  // new high 8.
  EXPECT_EQ(c->state.high, (Vec{6.5, 8}));
  EXPECT_EQ(c->state.low, (Vec{2.5, 6}));
  // A NaN in a state is written as null and reads back as NaN.
  const Bars nan_close{{8}, {6}, {kNaN}};
  ASSERT_TRUE(keltnerchannel::batch(k->state, nan_close.views()).ok());
  testing::expect_null_reads_back(k->state, R"("ema":null)");
}

// ---------------------------------------------------------------- state texts

TEST(ChannelsText, ChandelierExit) {
  auto r = chandelierexit::indicator(kFour.views(), Vec{2, 2.5});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  // Wilder's ATR of 4 with weight 1/p = 0.5. Each extreme keeps its trail, the bars since it was
  // seen: the low 2.5 came on the last bar (trail 0), the high 7 one bar before (trail 1).
  const std::string core =
      R"({"atr_state":{"wilders_state":{"wilders":4.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null},)"
      R"("tr_state":{"prev_close":4.0}},"min_state":{"min":2.5,"trail":0,"state":null},)"
      R"("max_state":{"max":7.0,"trail":1,"state":null},"step":2.5})";
  // periods[1] must be periods[0] − 1, as the reader's checks below demand.
  EXPECT_EQ(text, R"({"high":[7.0,6.5],"low":[3.0,2.5],"state":)" + core + R"(,"periods":[2,1]})");
  const std::string core_array = "[[[4,0.5,0.5,null],[4]],[2.5,0,null],[7,1,null],2.5]";
  // Replaces the first occurrence only; a missing pattern fails the test and leaves the text as it
  // was.
  const auto swap = [](std::string t, const std::string& from, const std::string& to) {
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // The object form, the array form, and an object with reordered keys and unknown fields all
  // read; each failure names its cause and the position where reading stopped.
  const testing::TextRow rows[] = {
      {text, ""},
      {"[[7,6.5],[3,2.5]," + core_array + ",[2,1]]", ""},
      {R"({"periods":[2,1],"x":{"y":[1]},"low":[3,2.5],"state":)" + core + R"(,"high":[7,6.5]})", ""},
      {swap(text, "[2,1]", "[2,1,0]"), "trailing characters at line 1 column 292"},
      {swap(text, "[7.0,6.5]", "[6.5]"), "invalid state: `high` holds 1 values, expected `periods`[0] 2 at line 1 column 288"},
      {swap(text, "[2,1]", "[2,0]"), "invalid state: `periods`[1] 0 must be `periods`[0] - 1 = 1 at line 1 column 292"},
      {swap(text, "[2,1]", "[0,0]"), "invalid state: `periods`[0] must be at least 1 at line 1 column 292"},
      {swap(text, R"("trail":0)", R"("trail":2)"), "invalid state: `state`: `trail` 2 is beyond the window (at most 1) at line 1 column 292"},
      {swap(text, R"("max":7.0)", R"("max":6.0)"), "invalid state: `state`: `max` is not the extreme of the kept window at line 1 column 292"},
      {swap(text, R"(,"step":2.5)", ""), "missing field `step` at line 1 column 264"},
      {"[[7,6.5],[3,2.5]," + core_array + "]", "invalid length 3, expected struct IndicatorState with 4 elements at line 1 column 70"},
      {"[[7,6.5],[3,2.5],[[[4,0.5,0.5,null],[4]],[2.5,0,null],[7,1,null]],[2,1]]", "invalid length 3, expected struct State with 4 elements at line 1 column 65"},
  };
  testing::check_text_rows<chandelierexit::IndicatorState>(rows, text);
}

TEST(ChannelsText, KeltnerChannel) {
  auto r = keltnerchannel::indicator(kFour.views(), Vec{2, 2});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  const std::string atr =
      R"({"wilders_state":{"wilders":4.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null},"tr_state":{"prev_close":4.0}})";
  const std::string ema =
      R"({"ema":4.185185185185185,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null})";
  // The EMA weights for period 2 are 2/3 for the new close and 1/3 for the previous EMA.
  EXPECT_EQ(text, R"({"atr_state":)" + atr + R"(,"ema_state":)" + ema + R"(,"step":2.0})");
  const testing::TextRow rows[] = {
      {text, ""},
      {"[" + atr + "," + ema + ",2]", ""},
      {R"({"step":2,"ema_state":)" + ema + R"(,"other":null,"atr_state":)" + atr + "}", ""},
      {"[" + atr + "," + ema + "]", "invalid length 2, expected struct State with 3 elements at line 1 column 224"},
      {"[" + atr + "," + ema + ",2,3]", "trailing characters at line 1 column 227"},
      {R"({"atr_state":)" + atr + R"(,"step":2})", "missing field `ema_state` at line 1 column 137"},
  };
  testing::check_text_rows<keltnerchannel::IndicatorState>(rows, text);
}

// ---------------------------------------------------------------- cross-form

TEST(ChannelsCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // Independent random walks as high, low and close: high is below low on
  // about half the bars.
  const std::vector<CrossCase> cases = {
      {"period 14", {14.0, 2.0}, {{5, 1}, {14, 2}, {1, 3}, {30, 0.5}, {2.9, 2}, {14, 2.5}, {7, 1}, {60, 3}}},
      {"period 1", {1.0, 3.0}, {{1, 3}, {2, 1}}},
      {"period 2.9", {2.9, 0.5}, {{3, 1}, {1, 2}, {2, 0.5}}},
      {"long period", {110.0, 1.5}, {{110, 1}, {109, 2}, {3, 3}}},
  };
  // The same cases run against both channels, since both take a period and a step.
  for (const CrossCase& c : cases) {
    check_cross_forms<KeltnerApi>(c);
    check_cross_forms<ChandelierApi>(c);
  }
}

TEST(ChannelsCrossForm, NonFiniteBars) {
  // The sets mix periods above and below the default case's 6, with steps from 0.5 to 3.
  testing::CrossCase c{"non-finite", {6.0, 2.0}, {{6, 2}, {2, 1}, {11, 3}, {3, 0.5}}};
  c.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<KeltnerApi>(c);
  testing::check_cross_forms<ChandelierApi>(c);
}

// Long runs take the Chandelier exit's extremes by the block method in chunks
// of 8192 bars; NaN highs and lows now and then cross the chunk edges. The
// runs split anywhere and the lanes step the extremes instead: same bits.
TEST(ChannelsCrossForm, LongRunsAcrossChunks) {
  // 20000 bars cover two chunk edges of 8192.
  testing::CrossCase c{"long", {9.0, 2.0}, {{9, 2}, {3, 1}, {40, 3}, {1, 0.5}}, 20000,
                       [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
                         std::vector<Vec> d;
                         for (std::size_t k = 0; k < inputs; ++k) {
                           // A distinct seed for each input series, so high, low and close are
                           // independent walks.
                           Vec x = testing::random_walk(n, seed * 7u + static_cast<std::uint32_t>(k));
                           // The first NaN sits at 8190 + k, right at the first chunk edge, and
                           // then recurs every 997 + 300k bars: 8190, 9187 … for high, 8191, 9488
                           // … for low, and 8192, 9789 … for close.
                           for (std::size_t i = 8190 + k; i < n; i += 997 + 300 * k) x[i] = kNaN;
                           d.push_back(std::move(x));
                         }
                         return d;
                       }};
  testing::check_cross_forms<ChandelierApi>(c);
}

}  // namespace
}  // namespace ovira
