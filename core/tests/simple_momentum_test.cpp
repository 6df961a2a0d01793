// The simple momentum family: MOM, ROC, ROCR, BOP, QSTICK, AO.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "common/lanes.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/simple_momentum/ao.hpp"
#include "indicators/simple_momentum/bop.hpp"
#include "indicators/simple_momentum/mom.hpp"
#include "indicators/simple_momentum/qstick.hpp"
#include "indicators/simple_momentum/roc.hpp"
#include "indicators/simple_momentum/rocr.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using testing::views;
using Vec = std::vector<double>;

// NaN and the infinities feed the guarded-divisor cases below; kEps is the floor that ROC, ROCR
// and BOP divisors are expected to take when the lagged value or range is at or below it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// Each line names an Api type for one indicator; run, continued and the cross-form checks reach
// its indicator, batch and State through that type.
OVIRA_CROSS_FORM_API(MomApi, ::ovira::mom);
OVIRA_CROSS_FORM_API(RocApi, ::ovira::roc);
OVIRA_CROSS_FORM_API(RocrApi, ::ovira::rocr);
OVIRA_CROSS_FORM_API(QstickApi, ::ovira::qstick);
// BOP and AO take the by-asset-only form; AO's is wrapped again below so its state can be keyed
// differently.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(BopApi, ::ovira::bop);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(AoBase, ::ovira::ao);
// The by-asset AO batch re-lays each ring oldest first; compare the window in
// age order.
struct AoApi : AoBase {
  // Shadows the base state_key, so two states whose rings hold the same values at different
  // offsets compare equal.
  static std::string state_key(const State& s) { return testing::ring_in_age_order(s, &State::buffer); }
};

// Copies an indicator output into a plain vector so same_bits and the expected tables work on one
// type.
Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

// One run of an indicator over `in` and, when `more` is not empty, its
// continuation over `more`: the outputs of both, and the state text after
// each.
struct Step {
  // One vector per indicator output, in the order the indicator returns them; a disabled optional
  // output is present but empty.
  std::vector<Vec> outputs;
  // json::write of the state after this step, compared verbatim with the example tables.
  std::string text;
};
// Returns one Step for the whole run and a second for the continuation; a failing whole run
// returns no steps, so the callers' size checks report it.
template <class Api>
std::vector<Step> run(const std::vector<Vec>& in, const Vec& options, const std::vector<Vec>& more = {},
                      std::vector<bool> flags = {}) {
  // Zero-initialised, so positions past the given flags read as false.
  std::array<bool, 4> f{};
  for (std::size_t i = 0; i < flags.size(); ++i) f[i] = flags[i];
  // The count is flags.size(), so an empty vector gives an empty Flags, as the AO flag cases rely
  // on.
  const Flags fl(f.data(), flags.size());
  std::vector<Step> steps;
  auto r = Api::indicator(views(in), options, fl);
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return steps;
  auto take = [](const std::vector<OutVec>& o) {
    std::vector<Vec> v;
    for (const OutVec& x : o) v.push_back(values(x));
    return v;
  };
  // The state text is taken before any continuation changes the state.
  steps.push_back({take(r.value().outputs), json::write(r.value().state)});
  if (!more.empty()) {
    // A copy, so batch advances this state in place while r keeps the whole-run state.
    typename Api::State s = r.value().state;
    auto c = Api::batch(s, views(more), fl);
    EXPECT_TRUE(c.ok());
    // A failed continuation adds no step, which check_examples catches as a size mismatch.
    if (c.ok()) steps.push_back({take(c.value()), json::write(s)});
  }
  return steps;
}

// Output counts must match before comparing; the NaN examples rely on same_bits matching NaN with
// NaN.
void expect_outputs(const std::vector<Vec>& got, const std::vector<Vec>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(same_bits(got[k], want[k])) << "output " << k;
}

// ---------------------------------------------------------------- examples

// The worked examples, one table per indicator: whole input, then (where
// given) the continuation, each with its outputs and state text.
struct Example {
  const char* name;
  std::vector<Vec> in;
  Vec options;
  std::vector<Vec> want;
  // nullptr skips the state-text check for the whole run.
  const char* text;
  // Empty means no continuation is run and only one step is expected.
  std::vector<Vec> more = {};
  std::vector<Vec> more_want = {};
  const char* more_text = nullptr;
};

template <class Api>
void check_examples(std::span<const Example> table, std::vector<bool> flags = {}) {
  for (const Example& e : table) {
    SCOPED_TRACE(e.name);
    const auto steps = run<Api>(e.in, e.options, e.more, flags);
    // Zero steps means the whole run failed; two are needed only when the example has a
    // continuation.
    ASSERT_EQ(steps.size(), e.more.empty() ? 1u : 2u);
    expect_outputs(steps[0].outputs, e.want);
    if (e.text) {
      EXPECT_EQ(steps[0].text, e.text);
    }
    if (!e.more.empty()) {
      expect_outputs(steps[1].outputs, e.more_want);
      if (e.more_text) {
        EXPECT_EQ(steps[1].text, e.more_text);
      }
    }
  }
}

// MOM is now minus the value p bars back; with p 3 over 1, 2, 4, 7, 11 that gives 7 - 1 = 6 and 11
// - 2 = 9, and the state keeps the last 3 inputs. A period of 2.7 behaves as 2, and a NaN input
// makes NaN of every output that reads it (7 - NaN) while 11 - 4 = 7 is unaffected.
TEST(MomExamples, Table) {
  const Example table[] = {
      {"first differences", {{1, 3, 6}}, {1}, {{2, 3}}, R"({"real":[6.0],"period":1})"},
      {"period 3, continued", {{1, 2, 4, 7, 11}}, {3}, {{6, 9}}, R"({"real":[4.0,7.0,11.0],"period":3})",
       {{16, 22}}, {{12, 15}}, R"({"real":[11.0,16.0,22.0],"period":3})"},
      {"period 2, one more bar", {{1, 2, 4, 7}}, {2}, {{3, 5}}, R"({"real":[4.0,7.0],"period":2})",
       {{11}}, {{7}}, R"({"real":[7.0,11.0],"period":2})"},
      {"2.7 runs as 2", {{1, 2, 4, 7}}, {2.7}, {{3, 5}}, nullptr},
      {"exactly p + 1 bars", {{5, 1, 1, 9}}, {3}, {{4}}, nullptr},
      {"a NaN reaches the outputs that read it", {{1, kNaN, 4, 7, 11}}, {2}, {{3, kNaN, 7}}, nullptr},
  };
  check_examples<MomApi>(table);
}

// The first output is (now - then) / then, the second the plain difference: (105 - 100) / 100 =
// 0.05 and (84 - 105) / 105 = -0.2. In the continuation, 3 against 2 gives 0.5 and 1, and 2
// against 4 gives -0.5 and -2.
TEST(RocExamples, Table) {
  const Example table[] = {
      {"ratio, not percent", {{100, 105, 84}}, {1}, {{0.05, -0.2}, {5, -21}}, R"({"real":[84.0],"period":1})"},
      // A lagged value at or below 2^-52 divides by 2^-52.
      {"negative lag", {{-1, 1}}, {1}, {{2 / kEps}, {2}}, nullptr},
      {"zero lag", {{0, 3}}, {1}, {{3 / kEps}, {3}}, nullptr},
      {"lag of exactly 2^-52", {{kEps, 1}}, {1}, {{(1 - kEps) / kEps}, {1 - kEps}}, nullptr},
      {"NaN lag", {{kNaN, 1, 2}}, {1}, {{kNaN, 1}, {kNaN, 1}}, nullptr},
      {"continued", {{1, 2, 4}}, {2}, {{3}, {3}}, R"({"real":[2.0,4.0],"period":2})", {{3, 2}}, {{0.5, -0.5}, {1, -2}},
       R"({"real":[3.0,2.0],"period":2})"},
  };
  // The first flag turns on the difference output.
  check_examples<RocApi>(table, {true});
  // Without the flag `mom` is empty.
  const auto plain = run<RocApi>({{100, 105, 84}}, {1}, {}, {false, true});
  ASSERT_EQ(plain.size(), 1u);
  expect_outputs(plain[0].outputs, {{0.05, -0.2}, {}});
}

// ROCR is now / then: 6 / 4 = 1.5, 10 / 5 = 2, then 3 / 6 = 0.5 in the continuation, whose state
// keeps the last two inputs 10 and 3.
TEST(RocrExamples, Table) {
  const Example table[] = {
      {"period 2, continued", {{4, 5, 6, 10}}, {2}, {{1.5, 2}}, R"({"real":[6.0,10.0],"period":2})", {{3}}, {{0.5}},
       R"({"real":[10.0,3.0],"period":2})"},
      {"negative lag", {{-2, 3}}, {1}, {{3 / kEps}}, nullptr},
      {"NaN current", {{1, kNaN}}, {1}, {{kNaN}}, nullptr},
      // The guard keeps a NaN divisor: NaN, not current / 2^-52.
      {"NaN lag", {{kNaN, 3}}, {1}, {{kNaN}}, nullptr},
      {"exactly p + 1 bars", {{2, 7, 8}}, {2}, {{4}}, nullptr},
  };
  check_examples<RocrApi>(table);
}

// BOP is (close - open) / (high - low) per bar, e.g. (2 - 1) / (2 - 0) = 0.5. A zero range divides
// by 2^-52, so 1 / 2^-52 = 4503599627370496 and 0 / 2^-52 = 0, and high below low also takes the
// floor. BOP keeps no state, so its text is "null".
TEST(BopExamples, Table) {
  // open, high, low, close per bar; one value per bar.
  const Example table[] = {
      {"ranges", {{1, 2, 3}, {2, 3, 4}, {0, 1, 2}, {2, 1, 3}}, {}, {{0.5, -0.5, 0}}, "null"},
      {"quarter moves", {{10, 11}, {12, 12}, {8, 8}, {11, 10}}, {}, {{0.25, -0.25}}, nullptr},
      {"no range", {{1, 1, 5}, {1.5, 1.5, 5}, {1.5, 1.5, 5}, {2, 1, 5}}, {}, {{4503599627370496.0, 0, 0}}, nullptr},
      {"high below low", {{1}, {1}, {2}, {2}}, {}, {{1 / kEps}}, nullptr},
      {"NaN range", {{1, 1}, {kNaN, 2}, {1, kNaN}, {2, 2}}, {}, {{kNaN, kNaN}}, nullptr},
      {"continued", {{10}, {12}, {8}, {11}}, {}, {{0.25}}, "null", {{11}, {12}, {8}, {10}}, {{-0.25}}, "null"},
  };
  check_examples<BopApi>(table);
}

// QSTICK averages close - open over the last p bars and starts at bar p: bodies 1, 2, 4, 0 with p
// 2 give (2 + 4) / 2 = 3 and (4 + 0) / 2 = 2, and the state holds the last p opens and closes with
// their body sum 4 and multiplier 0.5.
TEST(QstickExamples, Table) {
  const Example table[] = {
      {"period 2, continued",
       {{1, 1, 1, 1}, {2, 3, 5, 1}},
       {2},
       {{3, 2}},
       R"({"open":[1.0,1.0],"close":[5.0,1.0],"state":{"sum":4.0,"multiplier":0.5,"state":null},"period":2})",
       {{2}, {4}},
       {{1}},
       R"({"open":[1.0,2.0],"close":[1.0,4.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2})"},
      {"the JSON example",
       {{1, 2, 3}, {2, 4, 3}},
       {2},
       {{1}},
       R"({"open":[2.0,3.0],"close":[4.0,3.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2})"},
      {"period 1 is the body", {{1, 2, 3}, {2, 1, 7}}, {1}, {{-1, 4}}, nullptr},
  };
  check_examples<QstickApi>(table);
}

// Midpoints follow a random walk; high sits 0.5 to 0.56 above and low 0.5 below, so every range is
// positive but the ranges vary with i % 7.
std::vector<Vec> ao_bars(std::size_t n, std::uint32_t seed) {
  const Vec mid = testing::random_walk(n, seed);
  Vec high(n), low(n);
  for (std::size_t i = 0; i < n; ++i) {
    high[i] = mid[i] + 0.5 + 0.01 * static_cast<double>(i % 7);
    low[i] = mid[i] - 0.5;
  }
  return {high, low};
}

// Outputs are AO, the 5-bar average, the 34-bar average and the midpoint, in that order; over 35
// bars they hold 1, 30, 1 and 35 values.
TEST(AoExamples, Table) {
  const Vec ones(35, 1.0);
  // 0.2 * 5 and 0.029411764705882353 * 34 each round to 1.
  const Example flat{"flat", {ones, ones}, {}, {{0}, Vec(30, 1.0), {1}, Vec(35, 1.0)}, nullptr};
  // The three flags turn on all optional outputs; the span is built from one Example.
  check_examples<AoApi>({&flat, 1}, {true, true, true});

  // Against the plain recurrences: m = (h + l) * 0.5; S5 and S34 as running
  // sums from the warm-up on.
  const auto bars = ao_bars(120, 3);
  const Vec& h = bars[0];
  const Vec& l = bars[1];
  const std::size_t n = h.size();
  Vec m(n), s5(n), s34(n);
  double a = 0, b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    m[i] = (h[i] + l[i]) * 0.5;
    // The first 5 (or 34) midpoints accumulate; after that each bar adds the new midpoint and
    // removes the one that left the window, and the output is expected to match this exact order
    // of operations bit for bit.
    a = i < 5 ? a + m[i] : a + (m[i] - m[i - 5]);
    b = i < 34 ? b + m[i] : b + (m[i] - m[i - 34]);
    s5[i] = 0.2 * a;
    s34[i] = 0.029411764705882353 * b;
  }
  // The 5-bar average is taken from bar 5 and the 34-bar average and AO from bar 34: 115, 86 and
  // 86 of the 120 bars.
  Vec ao, short_sma(s5.begin() + 5, s5.end()), long_sma(s34.begin() + 34, s34.end());
  for (std::size_t i = 34; i < n; ++i) ao.push_back(s5[i] - s34[i]);
  const auto got = run<AoApi>(bars, {}, {}, {true, true, true});
  ASSERT_EQ(got.size(), 1u);
  expect_outputs(got[0].outputs, {ao, short_sma, long_sma, m});

  // The flags pick the optional outputs by position.
  struct FlagCase {
    std::vector<bool> flags;
    std::array<std::size_t, 4> sizes;
  };
  // No flags leave only AO (86 values); the first flag adds the 5-bar average (115), the second
  // the 34-bar average (86), and the third the 120 midpoints.
  for (const FlagCase& c : {FlagCase{{}, {86, 0, 0, 0}}, FlagCase{{true}, {86, 115, 0, 0}},
                            FlagCase{{false, false, true}, {86, 0, 0, 120}}, FlagCase{{false, true}, {86, 0, 86, 0}}}) {
    const auto r = run<AoApi>(bars, {}, {}, c.flags);
    ASSERT_EQ(r.size(), 1u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r[0].outputs[k].size(), c.sizes[k]) << "output " << k;
  }
}

// The ring has 34 slots: after 35 bars index is 1 and prev_idx 0, after 68 they are 0 and 33,
// after 100 they are 32 and 31.
TEST(AoExamples, StateText) {
  // After n bars: index n mod 34, prev_idx (n - 1) mod 34, full ring.
  for (const std::size_t n : {35u, 68u, 100u}) {
    // No flags, so only the state text matters here.
    const auto r = run<AoApi>(ao_bars(n, 5), {});
    ASSERT_EQ(r.size(), 1u);
    const std::string& t = r[0].text;
    EXPECT_NE(t.find(",\"index\":" + std::to_string(n % 34) + ",\"capacity\":34,\"count\":34,\"prev_idx\":" +
                     std::to_string((n - 1) % 34) + "}"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\"multiplier\":[0.2,0.029411764705882353]}}"), std::string::npos) << t;
  }
}

// ---------------------------------------------------------------- lanes

TEST(SimpleMomentumLanes, FormulasAgreeInEveryWidth) {
  // Every ordered pair of these values, including the 2^-52 boundary, NaN, infinities and 1e300,
  // goes through the scalar and the 4-lane formulas.
  const double xs[] = {1.0, -1.0, 0.0, kEps, 2 * kEps, kNaN, kInf, -kInf, 1e300, 3.5};
  for (const double now : xs)
    for (const double then : xs) {
      const lag::Lagged<double> one{now, then};
      const lag::Lagged<Lanes<4>> four{Lanes<4>::splat(now), Lanes<4>::splat(then)};
      const auto roc1 = roc::Desc::outputs(one);
      const auto roc4 = roc::Desc::outputs(four);
      const auto rocr1 = rocr::Desc::outputs(one);
      const auto rocr4 = rocr::Desc::outputs(four);
      // The same two values fill all four arguments in both widths, so each lane sees exactly the
      // scalar's inputs.
      const double bop1 = bop::balance(then, now, then, now);
      const auto bop4 = bop::balance(four.then, four.now, four.then, four.now);
      // Each of the four lanes must reproduce the scalar bits, NaN payloads included.
      for (std::size_t l = 0; l < 4; ++l) {
        EXPECT_TRUE(same_bits(Vec{roc4[0].get(l), roc4[1].get(l)}, Vec{roc1[0], roc1[1]})) << now << " " << then;
        EXPECT_TRUE(same_bits(Vec{rocr4[0].get(l)}, Vec{rocr1[0]})) << now << " " << then;
        EXPECT_TRUE(same_bits(Vec{bop4.get(l)}, Vec{bop1})) << now << " " << then;
      }
    }
}

// ---------------------------------------------------------------- errors

using namespace testing::status_calls;

// The continuation of the state of a whole run over `in`, over `more`; the
// state must be unchanged when it fails.
template <class Api>
std::function<Status()> continued(std::vector<Vec> in, Vec options, std::vector<Vec> more) {
  // Captures by copy so the row can run after this function returns; Flags{} asks for no optional
  // outputs.
  return [=] {
    auto r = Api::indicator(views(in), options, Flags{});
    EXPECT_TRUE(r.ok());
    typename Api::State s = r.value().state;
    const std::string before = json::write(s);
    auto c = Api::batch(s, views(more), Flags{});
    // A successful continuation reports success and leaves the state unchecked.
    if (c.ok()) return Status::success();
    // On failure the state text must be what it was before the batch call.
    EXPECT_EQ(json::write(s), before);
    return Status(c.error());
  };
}

TEST(SimpleMomentumErrors, Table) {
  using E = IndicatorError;
  const Vec five{1, 2, 3, 4, 5}, ten(10, 2.0);
  const auto bars = [](std::size_t n) { return ao_bars(n, 9); };
  const auto ohlc4 = [](const Vec& x) { return std::vector<Vec>{x, x, x, x}; };
  // Each row pairs a call with the expected error, or nullopt for success. The rows show the
  // orders: the whole-input form checks options before length (MOM 0.5 on no bars is
  // InvalidOptions) and length before equal lengths (QSTICK 12 over 10 and 9 bars is
  // NotEnoughData), while the ROC, ROCR and AO rows check every length before any option.
  const std::vector<testing::StatusRow> cases = {
      // Whole input: options first, then the length, then equal lengths.
      {"mom p bars", whole<MomApi>({{1, 2, 3}}, {3}), E::NotEnoughData},
      {"mom p + 1 bars", whole<MomApi>({{1, 2, 3, 4}}, {3}), std::nullopt},
      {"mom 0.5 on no bars", whole<MomApi>({{}}, {0.5}), E::InvalidOptions},
      {"mom NaN period", whole<MomApi>({five}, {kNaN}), E::InvalidOptions},
      {"roc p bars", whole<RocApi>({five}, {5}), E::NotEnoughData},
      {"roc saturated period", whole<RocApi>({five}, {1e30}), E::NotEnoughData},
      {"rocr p bars (needs p + 1)", whole<RocrApi>({five}, {5}), E::NotEnoughData},
      {"rocr p + 1 bars", whole<RocrApi>({five}, {4}), std::nullopt},
      {"rocr 0.5", whole<RocrApi>({five}, {0.5}), E::InvalidOptions},
      {"qstick close shorter", whole<QstickApi>({ten, Vec(9, 1.0)}, {3}), E::InvalidInputs},
      {"qstick length before equal lengths", whole<QstickApi>({ten, Vec(9, 1.0)}, {12}), E::NotEnoughData},
      {"qstick p bars", whole<QstickApi>({five, five}, {5}), E::NotEnoughData},
      {"bop empty open", whole<BopApi>({{}, {1, 2}, {1, 2}, {1, 2}}, {}), E::NotEnoughData},
      {"bop low shorter", whole<BopApi>({{1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2, 3}}, {}), E::InvalidInputs},
      {"ao 34 bars", whole<AoApi>(bars(34), {}), E::NotEnoughData},
      {"ao 35 bars", whole<AoApi>(bars(35), {}), std::nullopt},
      {"ao low shorter", whole<AoApi>({Vec(40, 1.0), Vec(39, 1.0)}, {}), E::InvalidInputs},
      {"ao high of 30", whole<AoApi>({Vec(30, 1.0), Vec(40, 1.0)}, {}), E::NotEnoughData},
      // Continuations: an empty chunk, chunks of unequal lengths.
      {"mom empty chunk", continued<MomApi>({five}, {2}, {{}}), E::NotEnoughData},
      {"roc empty chunk", continued<RocApi>({five}, {2}, {{}}), E::NotEnoughData},
      {"rocr empty chunk", continued<RocrApi>({five}, {2}, {{}}), E::NotEnoughData},
      {"bop empty chunk", continued<BopApi>({five, five, five, five}, {}, {{}, {1}, {1}, {1}}), E::NotEnoughData},
      {"bop unequal chunk", continued<BopApi>({five, five, five, five}, {}, {{1}, {1}, {}, {1}}), E::InvalidInputs},
      {"qstick empty chunk", continued<QstickApi>({five, five}, {2}, {{}, {}}), E::NotEnoughData},
      {"qstick unequal chunk", continued<QstickApi>({five, five}, {2}, {{1, 2, 3}, {1, 2, 3, 4}}), E::InvalidInputs},
      {"ao empty chunk", continued<AoApi>(bars(40), {}, {{}, {}}), E::NotEnoughData},
      {"ao unequal chunk", continued<AoApi>(bars(40), {}, {{1, 2}, {1}}), E::InvalidInputs},
      // Loops of the whole-input run: each run checks in the whole-input
      // order and the first failing one decides.
      {"mom sets 0.5, 1e9", by_option<MomApi, 2>({ten}, {{0.5}, {1e9}}), E::InvalidOptions},
      {"mom sets 1e9, 0.5", by_option<MomApi, 2>({ten}, {{1e9}, {0.5}}), E::NotEnoughData},
      {"mom sets 3, NaN", by_option<MomApi, 2>({ten}, {{1e9}, {kNaN}}), E::InvalidOptions},
      {"mom asset 1 short", by_asset<MomApi, 2>({{ten}, {{1, 2, 3}}}, {3}), E::NotEnoughData},
      {"mom 0.5 with a short asset", by_asset<MomApi, 2>({{ten}, {{}}}, {0.5}), E::InvalidOptions},
      {"qstick sets 2, 0.5", by_option<QstickApi, 2>({ten, ten}, {{2}, {0.5}}), E::InvalidOptions},
      {"qstick asset 2 short", by_asset<QstickApi, 4>({{ten, ten}, {ten, ten}, {five, five}, {ten, ten}}, {5}),
       E::NotEnoughData},
      {"bop asset 1 empty before asset 2 unequal",
       by_asset<BopApi, 4>({ohlc4(five), {{}, {}, {}, {}}, {five, five, {1}, five}, ohlc4(five)}, {}),
       E::NotEnoughData},
      {"bop asset 2 unequal",
       by_asset<BopApi, 4>({ohlc4(five), ohlc4(five), {five, five, {1}, five}, ohlc4(five)}, {}),
       E::InvalidInputs},
      // Road-train entries: every length first, then the options.
      {"roc sets 0.5, 10 over 5 bars", by_option<RocApi, 2>({five}, {{0.5}, {10}}), E::NotEnoughData},
      {"roc sets 0.5, 2", by_option<RocApi, 2>({five}, {{0.5}, {2}}), E::InvalidOptions},
      {"roc 0.5 with an empty asset", by_asset<RocApi, 2>({{five}, {{}}}, {0.5}), E::NotEnoughData},
      {"roc 0.5", by_asset<RocApi, 2>({{five}, {five}}, {0.5}), E::InvalidOptions},
      {"rocr assets of p bars", by_asset<RocrApi, 2>({{five}, {five}}, {5}), E::NotEnoughData},
      {"rocr sets 0.5, 10 over 5 bars", by_option<RocrApi, 2>({five}, {{0.5}, {10}}), E::NotEnoughData},
      {"rocr NaN set", by_option<RocrApi, 2>({five}, {{2}, {kNaN}}), E::InvalidOptions},
      {"ao asset 0 unequal before asset 1 short",
       by_asset<AoApi, 2>({{Vec(40, 1.0), Vec(39, 1.0)}, bars(10)}, {}), E::InvalidInputs},
      {"ao asset 1 short", by_asset<AoApi, 2>({bars(40), bars(34)}, {}), E::NotEnoughData},
  };
  // Runs every row and compares its status with the expected error.
  testing::check_status_rows(cases);
}

TEST(SimpleMomentumErrors, MinData) {
  struct Case {
    std::function<std::uint64_t(Options)> fn;
    Vec options;
    std::uint64_t want;
  };
  const std::uint64_t kMax = ~std::uint64_t{0};
  const Case cases[] = {
      {mom::min_data, {14}, 15},       {mom::min_data, {14.9}, 15},   {mom::min_data, {0.5}, 1},
      {mom::min_data, {kNaN}, 1},      {mom::min_data, {1e30}, kMax}, {roc::min_data, {14}, 15},
      {rocr::min_data, {5}, 6},        {rocr::min_data, {5.9}, 6},    {rocr::min_data, {1e30}, kMax},
      {qstick::min_data, {14}, 15},    {bop::min_data, {}, 1},        {ao::min_data, {}, 35},
  };
  // The first option, or 0 when there is none, names the failing case.
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.options), c.want) << (c.options.empty() ? 0.0 : c.options[0]);
}

// ---------------------------------------------------------------- JSON

TEST(SimpleMomentumJson, ReadTable) {
  const auto mom_ = testing::read_back<mom::IndicatorState>;
  const auto roc_ = testing::read_back<roc::IndicatorState>;
  const auto qs = testing::read_back<qstick::IndicatorState>;
  const auto bop_ = testing::read_back<bop::IndicatorState>;
  const auto ao_ = testing::read_back<ao::State>;
  // 34 ones with a trailing comma, so the remaining buffer fields can follow.
  const std::string ring = R"({"vals":[1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,)"
                           R"(1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0],)";
  // A full ring of ones, with the 5 and 34 sums that such a ring implies.
  const std::string ao_ok = R"({"buffer":)" + ring + R"("index":1,"capacity":34,"count":34,"prev_idx":0},)" +
                            R"("sma_state":{"sum":[5.0,34.0],"multiplier":[0.2,0.029411764705882353]}})";
  // Replaces the first occurrence of `from` in the valid AO text with `to`, giving one altered
  // field per row.
  const auto ao_with = [&](const std::string& from, const std::string& to) {
    std::string t = ao_ok;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string ao_extra_outer = ao_with(R"("sma_state")", R"("note":[1,2],"sma_state")");
  const std::string ao_extra_inner = ao_with(R"("multiplier":[0.2)", R"("third":1,"multiplier":[0.2)");
  const std::string ao_short_sum = ao_with("[5.0,34.0]", "[1.0]");
  const std::string ao_long_sum = ao_with("[5.0,34.0]", "[1.0,2.0,3.0]");
  const std::string ao_array = ao_with(R"("sma_state":{"sum":[5.0,34.0],"multiplier":[0.2,0.029411764705882353]})",
                                       R"("sma_state":[[5.0,34.0],[0.2,0.5]])");
  const std::string ao_small = ao_with(R"("capacity":34)", R"("capacity":35)");
  const std::string ao_index = ao_with(R"("index":1)", R"("index":34)");
  const std::string ao_count = ao_with(R"("count":34)", R"("count":33)");
  // The ring without its trailing comma, closed as the buffer object and followed by the sums
  // object, all inside one outer array.
  const std::string ao_outer_array =
      "[" + ring.substr(0, ring.size() - 1) + R"(,"index":0,"capacity":34,"count":34,"prev_idx":33},)" +
      R"({"sum":[1.0,2.0],"multiplier":[0.2,0.5]}])";
  // A period of 3.0 is refused as a type, null reads as NaN and writes back as null, an unknown
  // key is skipped at the outer level of AO but refused inside sma_state, and a ring whose
  // capacity, index or count departs from a full 34 is rejected.
  const testing::ReadRow cases[] = {
      {"mom object", mom_, R"({"real":[3.0,4.0,5.0],"period":3})", R"({"real":[3.0,4.0,5.0],"period":3})"},
      {"roc reads the same text", roc_, R"({"real":[3.0,4.0,5.0],"period":3})", R"({"real":[3.0,4.0,5.0],"period":3})"},
      {"array form", mom_, R"([[3.0,4.0,5.0],3])", R"({"real":[3.0,4.0,5.0],"period":3})"},
      {"unknown key skipped", mom_, R"({"real":[3.0,4.0,5.0],"x":{"y":1},"period":3})",
       R"({"real":[3.0,4.0,5.0],"period":3})"},
      {"missing real", mom_, R"({"period":3})", "missing field `real`"},
      {"fractional period", mom_, R"({"real":[1.0,2.0,3.0],"period":3.0})", "invalid type"},
      {"short array", mom_, R"([[1.0]])", "invalid length 1, expected struct IndicatorState with 2 elements"},
      {"window shorter than the period", mom_, R"({"real":[],"period":3})", "invalid state: `real` holds 0 values"},
      {"period 0", roc_, R"({"real":[],"period":0})", "invalid state: `period` is 0"},
      {"null reads as NaN", mom_, R"({"real":[null,1.0],"period":2})", R"({"real":[null,1.0],"period":2})"},
      {"qstick array form", qs, R"([[2.0,3.0],[4.0,3.0],{"sum":2.0,"multiplier":0.5,"state":null},2])",
       R"({"open":[2.0,3.0],"close":[4.0,3.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2})"},
      {"qstick missing close", qs, R"({"open":[2.0,3.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2})",
       "missing field `close`"},
      {"qstick close too short", qs,
       R"({"open":[2.0,3.0],"close":[4.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2})",
       "invalid state: `close` holds 1 values"},
      {"bop null", bop_, " null\n", "null"},
      {"bop object", bop_, "{}", "invalid type"},
      {"bop number", bop_, "0", "invalid type"},
      {"ao written back", ao_, ao_ok.c_str(), ao_ok.c_str()},
      {"ao outer unknown key skipped", ao_, ao_extra_outer.c_str(), ao_ok.c_str()},
      {"ao inner unknown key refused", ao_, ao_extra_inner.c_str(),
       "unknown field `third`, expected `sum` or `multiplier`"},
      {"ao short sum", ao_, ao_short_sum.c_str(), "invalid length 1, expected an array of length 2"},
      {"ao long sum", ao_, ao_long_sum.c_str(), "trailing characters"},
      {"ao sma_state as an array", ao_, ao_array.c_str(), "invalid type"},
      {"ao outer array form", ao_, ao_outer_array.c_str(), R"({"buffer":)"},
      {"ao capacity other than 34", ao_, ao_small.c_str(), "invalid"},
      {"ao index out of the ring", ao_, ao_index.c_str(), "invalid state"},
      {"ao ring not full", ao_, ao_count.c_str(), "invalid state: `buffer.count` is 33"},
  };
  // Reads each text and compares the result, or the error text, with the expected string.
  testing::check_read_rows(cases);
}

// ---------------------------------------------------------------- cross form

std::vector<std::vector<double>> ohlc(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  // open, high, low, close (BOP) or the first `inputs` of them: bars whose
  // high is below the low every fifth bar, and a flat bar every seventh.
  const Vec close = testing::random_walk(n, seed);
  // A separate walk, offset by 1000 in the seed, so open and close differ.
  const Vec open = testing::random_walk(n, seed + 1000);
  Vec high(n), low(n);
  for (std::size_t i = 0; i < n; ++i) {
    high[i] = std::max(open[i], close[i]) + 0.3;
    low[i] = std::min(open[i], close[i]) - 0.2;
    // Every fifth bar gets its high below its low.
    if (i % 5 == 0) std::swap(high[i], low[i]);
    // Every seventh bar gets a zero range; bar 0 is both swapped and flattened.
    if (i % 7 == 0) high[i] = low[i];
  }
  std::vector<Vec> all = {open, high, low, close};
  // Keeps the first `inputs` columns, so a two-input indicator gets open and high.
  all.resize(inputs);
  return all;
}

TEST(SimpleMomentumCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // The option sets include fractional periods, a repeated 14, and period 1.
  const std::vector<std::vector<double>> sets = {{5}, {14}, {1}, {30}, {2.5}, {14}, {7}, {3.9}};
  // Each case gives the whole-input options and the option sets; p60 pairs 60 with 59.5, which
  // truncates to 59.
  for (const CrossCase& c : {CrossCase{"p14", {14.0}, sets}, CrossCase{"p1", {1.0}, {{1}, {2}}},
                             CrossCase{"p60", {60.0}, {{60}, {59.5}, {3}}}}) {
    check_cross_forms<MomApi>(c);
    check_cross_forms<RocApi>(c);
    check_cross_forms<RocrApi>(c);
    check_cross_forms<QstickApi>(c);
  }
  // 240 bars from ohlc, so ranges below zero and of zero appear across every form.
  check_cross_forms<BopApi>(CrossCase{"bop", {}, {}, 240, ohlc});
  check_cross_forms<AoApi>(CrossCase{"ao", {}, {}});
  // AO gets high and low from ohlc, so every fifth bar has high below low and every seventh has
  // equal high and low.
  check_cross_forms<AoApi>(CrossCase{"ao bad ticks", {}, {}, 240, [](std::size_t n, std::uint32_t seed, std::size_t) {
                                       auto b = ohlc(n, seed, 3);
                                       return std::vector<Vec>{b[1], b[2]};
                                     }});
}

// Zeros, negative values and NaN as lagged values and ranges take the same
// path in every form.
TEST(SimpleMomentumCrossForm, GuardedDivisors) {
  using testing::CrossCase;
  CrossCase c{"zeros and NaN", {3.0}, {{3}, {1}, {6}}};
  // The rules are applied to every column in order, so a bar hit by both the zero and the negation
  // rules holds -0.0.
  c.make_inputs = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    std::vector<Vec> in = ohlc(n, seed, 4);
    for (Vec& x : in)
      for (std::size_t i = 0; i < n; ++i) {
        if (i % 11 == 3) x[i] = 0.0;
        if (i % 13 == 5) x[i] = -x[i];
        if (i % 17 == 8) x[i] = kNaN;
      }
    // ROC and ROCR keep only the first column, BOP all four.
    in.resize(inputs);
    return in;
  };
  testing::check_cross_forms<RocApi>(c);
  testing::check_cross_forms<RocrApi>(c);
  // BOP takes no options, so the option sets are dropped before its check.
  c.option_sets.clear();
  testing::check_cross_forms<BopApi>(c);
}

}  // namespace
}  // namespace ovira
