// STOCHRSI: worked examples, the place in the range at its threshold,
// alignment and lengths, option and length errors of every form, flat and
// rising inputs, the JSON form with the continuation's invariants, and the
// generic cross-form check (the RSI's fused steps, both re-scan lengths,
// NaN and infinite inputs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/stochastic_rsi/stochrsi.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::Vec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kOk = testing::kOk;

// By asset the lanes hand the window back at the position of their group's
// first asset: batch states are compared in age order.
struct StochrsiApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::stochrsi)
  OVIRA_CROSS_FORM_API_BY_OPTION_(stochrsi)
  static std::string lane_state_key(const State& s) {
    return testing::rings_in_age_order(s, [](State& t) { return std::tie(t.state.buffer); });
  }
};

Vec rising(std::size_t n) {
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 10.0 + static_cast<double>(i);
  return x;
}

// ============================================================ worked examples

TEST(StochrsiExamples, Table) {
  const struct {
    const char* name;
    Vec x;
    double period;
    Vec stochrsi, rsi;
  } rows[] = {
      // the product by 100 before the division: not exactly 100
      {"p2", {10.0, 11.0, 10.5, 11.5, 12.0, 11.0}, 2.0, {100.00000000000001, 0.0},
       {85.71428571428571, 90.9090909090909, 37.03703703703704}},
      // 1.9 works as 1: a window of one RSI, 0 wherever the RSI is a number
      {"p1.9", {10.0, 11.0, 10.5, 11.5, 12.0, 11.0}, 1.9, {0.0, 0.0, 0.0, 0.0}, {}},
      // strictly rising: the RSI is 100 at every bar, the range 0
      {"rising", rising(9), 3.0, {0.0, 0.0, 0.0}, {100.0, 100.0, 100.0, 100.0, 100.0}},
      // constant: both averages 0, every RSI NaN
      {"flat", Vec(7, 4.0), 3.0, {kNaN}, {kNaN, kNaN, kNaN}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Bools want_rsi{1};
    const testing::Got g = testing::whole<StochrsiApi>(r.x, {r.period}, r.rsi.empty() ? Bools{} : want_rsi);
    ASSERT_TRUE(g.ok);
    std::vector<Vec> want{r.stochrsi};
    if (!r.rsi.empty()) want.push_back(r.rsi);
    else want.push_back({});
    EXPECT_TRUE(testing::same_vecs(g.outputs, want));
  }
}

TEST(StochrsiExamples, PlaceInTheRangeAtTheThreshold) {
  constexpr double tiny = 2.220446049250313e-16;
  const struct {
    double lo, hi, x, want;
  } rows[] = {
      {50.0, 50.0 + 2 * tiny * 64, 50.0, 0.0},  // the newest is the minimum
      {1.0, 1.0, 1.0, 0.0},                     // a flat window
      {0.0, tiny, tiny, 100.0},                 // exactly 2^-52 takes the division
      {0.0, tiny / 2, tiny / 2, 0.0},           // below it: exactly 0
      {kNaN, 3.0, 2.0, kNaN},                   // a NaN range stays NaN
      {20.0, 80.0, 50.0, 50.0},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(testing::same(stochrsi::place(r.lo, r.hi, r.x), r.want)) << r.lo << " " << r.hi << " " << r.x;
    const Lanes<2> v = stochrsi::place(Lanes<2>::splat(r.lo), Lanes<2>::splat(r.hi), Lanes<2>::splat(r.x));
    EXPECT_TRUE(testing::same(v.get(1), r.want));
  }
}

TEST(StochrsiExamples, LengthsAndAlignment) {
  // n = 2p + 1: one stochrsi (bar 2p) and p rsi values (bars p + 1 .. 2p);
  // a split anywhere from 2p + 1 on continues alike.
  for (const double p : {1.0, 2.0, 5.0, 14.0, 15.0}) {
    SCOPED_TRACE(p);
    const std::size_t q = static_cast<std::size_t>(p);
    const Vec x = testing::random_walk(2 * q + 1, 5);
    const testing::Got g = testing::whole<StochrsiApi>(x, {p}, Bools{1});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.outputs[0].size(), 1u);
    EXPECT_EQ(g.outputs[1].size(), q);
    const Vec y = testing::random_walk(90, 6);
    const testing::Got all = testing::whole<StochrsiApi>(y, {p}, Bools{1});
    const std::size_t k = 2 * q + 1 + 7;
    const testing::Got c = testing::continued<StochrsiApi>(Vec(y.begin(), y.begin() + k), Vec(y.begin() + k, y.end()),
                                                           {p}, Bools{1});
    ASSERT_TRUE(all.ok && c.ok);
    EXPECT_EQ(c.state, all.state);
    const auto tail = [](const Vec& v, std::size_t m) { return Vec(v.end() - static_cast<std::ptrdiff_t>(m), v.end()); };
    EXPECT_TRUE(testing::same_bits(c.outputs[0], tail(all.outputs[0], y.size() - k)));
    EXPECT_TRUE(testing::same_bits(c.outputs[1], tail(all.outputs[1], y.size() - k)));
  }
}

TEST(StochrsiExamples, OptionalOutputFlags) {
  const Vec x = testing::random_walk(40, 2);
  const struct {
    Bools flags;
    bool rsi;
  } rows[] = {{{}, false}, {{0}, false}, {{1}, true}, {{1, 0}, true}};
  for (const auto& r : rows) {
    const testing::Got g = testing::whole<StochrsiApi>(x, {4.0}, r.flags);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.outputs[1].size(), r.rsi ? 35u : 0u);
  }
}

// ============================================================ errors

TEST(StochrsiErrors, EveryForm) {
  const auto call = testing::call_form<StochrsiApi>;
  const testing::ErrorRow rows[] = {
      {"p14 len 28", call, 28, {{14}}, kShort, kShort, kShort},
      {"p14 len 29", call, 29, {{14}}, kOk, kOk, kOk},
      {"p0.99", call, 50, {{0.99}}, kInvalid, kInvalid, kInvalid},
      {"p0", call, 50, {{0.0}}, kInvalid, kInvalid, kInvalid},
      {"p1e19", call, 50, {{1e19}}, kShort, kShort, kShort},
      {"p2^63", call, 50, {{9223372036854775808.0}}, kShort, kShort, kShort},
      {"by option: one bad among good", call, 50, {{3}, {0.5}, {2}}, kOk, kOk, kInvalid},
  };
  testing::check_error_rows(rows);
}

TEST(StochrsiErrors, EmptyChunkAndMinData) {
  const Vec x = testing::random_walk(30, 1);
  const Series s(x);
  auto r = stochrsi::indicator({&s, 1}, Vec{3.0}, {});
  ASSERT_TRUE(r.ok());
  const std::string before = json::write(r->state);
  const Series empty(x.data(), 0);
  auto b = stochrsi::batch(r->state, {&empty, 1}, {});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), kShort);
  EXPECT_EQ(json::write(r->state), before);
  EXPECT_EQ(stochrsi::min_data(Vec{14.0}), 29u);
  EXPECT_EQ(stochrsi::min_data(Vec{14.9}), 29u);
  EXPECT_EQ(stochrsi::min_data(Vec{0.5}), 1u);
  EXPECT_EQ(stochrsi::min_data(Vec{1e30}), std::numeric_limits<std::uint64_t>::max());
}

// ============================================================ JSON

TEST(StochrsiJson, TextAndReadingRules) {
  const Vec x{10.0, 11.0, 10.5, 11.5, 12.0, 11.0};
  const Series s(x);
  auto r = stochrsi::indicator({&s, 1}, Vec{2.0}, {});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  EXPECT_EQ(text,
            "{\"period\":2,\"state\":{\"buffer\":{\"vals\":[90.9090909090909,37.03703703703704,90.9090909090909,"
            "37.03703703703704],\"index\":0,\"capacity\":2,\"count\":2,\"prev_idx\":1},\"rsi_state\":{"
            "\"wilders_state\":{\"ema\":[0.3125,0.53125],\"multiplier\":[0.5,0.5],\"inv_multiplier\":[0.5,0.5]},"
            "\"prev_real\":11.0,\"state\":null},\"min_state\":{\"min\":37.03703703703704,\"trail\":0,\"state\":null},"
            "\"max_state\":{\"max\":90.9090909090909,\"trail\":1,\"state\":null}}}");
  const std::string inner = text.substr(20, text.size() - 21);
  const std::string buffer = inner.substr(10, inner.find(",\"rsi_state\"") - 10);
  const std::string rest = inner.substr(inner.find(",\"rsi_state\""));
  const testing::TextRow rows[] = {
      {text + "\n", ""},
      {"{\"state\":" + inner + ",\"period\":2,\"extra\":[1,{}]}", ""},
      {"[2," + inner + "]", ""},
      {"{\"period\":2,\"period\":2,\"state\":" + inner + "}", "duplicate field `period`"},
      {"{\"period\":2}", "missing field `state`"},
      {"[2]", "invalid length 1, expected struct IndicatorState with 2 elements"},
      {"{\"period\":-1,\"state\":" + inner + "}", ""},
      {"{\"period\":2.5,\"state\":" + inner + "}", ""},
      {"{\"period\":2,\"state\":{\"rsi_state\":" + rest.substr(13) + "}", "missing field `buffer`"},
      {"{\"period\":3,\"state\":" + inner + "}", ""},
      {text + "x", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = json::read<stochrsi::IndicatorState>(row.text);
    const bool want_ok = &row - rows < 3;
    if (want_ok) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), text);
    } else {
      ASSERT_FALSE(got.ok());
      if (!row.error.empty()) {
        EXPECT_NE(got.error().find(row.error), std::string::npos) << got.error();
      }
    }
  }
  (void)buffer;
  // A flat series leaves NaN in the window: written as null, read back as NaN.
  const Vec flat(9, 1.0);
  const Series f(flat);
  auto fr = stochrsi::indicator({&f, 1}, Vec{2.0}, {});
  ASSERT_TRUE(fr.ok());
  const std::string ft = json::write(fr->state);
  EXPECT_NE(ft.find("\"min\":null"), std::string::npos);
  auto back = json::read<stochrsi::IndicatorState>(ft);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), ft);
}

// ============================================================ cross forms

TEST(StochrsiCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{14}, {15}, {1}, {2}, {30}, {3.9}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p15", {15.0}, {{15}, {14}, {40}}},
       }) {
    testing::check_cross_forms<StochrsiApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<StochrsiApi>(c);
  }
}

}  // namespace
}  // namespace ovira
