// EF and KAMA: worked examples against straight transcriptions of the
// definitions, state texts and reader messages, error kinds of every form,
// output layouts of the batch forms, lane states, the exactly-zero sum of a
// flat window, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/kaufman/ef.hpp"
#include "indicators/kaufman/kama.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::same_bits;
using testing::Vec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

OVIRA_CROSS_FORM_API(EfApi, ::ovira::ef);
OVIRA_CROSS_FORM_API(KamaApi, ::ovira::kama);

using testing::continued;
using testing::flags_of;
using testing::Got;
using testing::same_vecs;
using testing::to_vecs;
using testing::whole;

// ---------------------------------------------------------------- references
//
// Straight transcriptions of the definitions, written without the library's
// drivers: the running sum of the absolute changes with the count of the
// non-zero ones (a window of zero changes has the sum +0.0 exactly; a NaN sum
// stays NaN), and KAMA's two fused steps.

struct Ref {
  Vec kama, ef;
};

Ref ref_kama(const Vec& x, std::size_t p) {
  const double fast = 2.0 / 3.0, slow = 2.0 / 31.0, spread = fast - slow;
  double sum = -0.0, moving = 0.0;
  for (std::size_t i = 1; i <= p; ++i) {
    const double c = std::fabs(x[i] - x[i - 1]);
    sum = sum + c;
    moving += c != 0.0 ? 1.0 : 0.0;
  }
  Ref r;
  double kama = x[p - 1];
  auto emit = [&](std::size_t t) {
    const double er = sum == 0.0 ? 0.0 : std::fabs(x[t] - x[t - p]) / sum;
    const double sc = std::fma(spread, er, slow), sq = sc * sc;
    kama = std::fma(kama, 1.0 - sq, sq * x[t]);
    r.kama.push_back(kama);
    r.ef.push_back(er);
  };
  emit(p);
  for (std::size_t t = p + 1; t < x.size(); ++t) {
    const double in = std::fabs(x[t] - x[t - 1]), out = std::fabs(x[t - p] - x[t - p - 1]);
    sum = (in - out) + sum;
    moving += (in != 0.0 ? 1.0 : 0.0) - (out != 0.0 ? 1.0 : 0.0);
    if (moving == 0.0 && !std::isnan(sum)) sum = 0.0;
    emit(t);
  }
  return r;
}

// ---------------------------------------------------------------- examples

// Zeros of either sign: the sign is part of the result.
constexpr double kPos0 = 0.0;

TEST(KaufmanExamples, ValuesAndStateTexts) {
  const Vec walk = {8, 9, 10, 9, 12};
  // Period 3: the changes 0.1, 0.8, 0.4 leave the plain running sum at
  // -1.1102230246251565e-16 once the series is flat; the count of moving
  // changes makes it exactly +0.0, so the flat bars give +0.0 and the next
  // move a ratio of exactly 1.
  const Vec residue = {0.1, 0.0, 0.8, 0.4, 0.4, 0.4, 0.4, 0.4, 0.5};
  const std::string ef_walk = R"({"real":[9.0,12.0],"state":{"sum":4.0,"prev":12.0,"drop":10.0,"state":null},"period":2})";
  const testing::RunRow rows[] = {
      {"ef p2", [&] { return whole<EfApi>(walk, {2}, {}); }, {{1.0, 0.0, 0.5}}, ef_walk},
      {"ef p2 then [12]", [&] { return continued<EfApi>({8, 9, 10, 9}, {12}, {2}, {}); }, {{0.5}}, ef_walk},
      {"ef p2.9 is p2", [&] { return whole<EfApi>(walk, {2.9}, {}); }, {{1.0, 0.0, 0.5}}, ef_walk},
      {"ef p+1 bars", [&] { return whole<EfApi>({8, 9, 10}, {2}, {}); }, {{1.0}},
       R"({"real":[9.0,10.0],"state":{"sum":2.0,"prev":10.0,"drop":8.0,"state":null},"period":2})"},
      // The running sum's residue of a huge change: (1 - 1e16) + 1e16 is 0.
      {"ef p1 cancellation", [&] { return whole<EfApi>({1e16, 0, 1}, {1}, {}); }, {{1.0, 0.0}}, ""},
      {"ef p1", [&] { return whole<EfApi>({3, 5, 5, 2}, {1}, {}); }, {{1.0, 0.0, 1.0}}, ""},
      {"ef constant", [&] { return whole<EfApi>({7, 7, 7, 7, 7}, {3}, {}); }, {{kPos0, kPos0}}, ""},
      {"ef flat after rounding", [&] { return whole<EfApi>(residue, {3}, {}); },
       {{0.23076923076923078, 0.33333333333333337, 1.0000000000000002, kPos0, kPos0, 1.0}}, ""},
      {"ef flat after rounding, continued", [&] { return continued<EfApi>({0.1, 0.0, 0.8, 0.4, 0.4}, {0.4, 0.4, 0.4, 0.5}, {3}, {}); },
       {{1.0000000000000002, kPos0, kPos0, 1.0}}, ""},
      {"kama p2", [&] { return whole<KamaApi>(walk, {2}, {1}); }, {ref_kama(walk, 2).kama, ref_kama(walk, 2).ef}, ""},
      {"kama ef flag off", [&] { return whole<KamaApi>(walk, {2}, {0, 1}); }, {ref_kama(walk, 2).kama, {}}, ""},
      {"kama no flags", [&] { return whole<KamaApi>(walk, {2}, {}); }, {ref_kama(walk, 2).kama, {}}, ""},
      {"kama p2 then [12]", [&] { return continued<KamaApi>({8, 9, 10, 9}, {12}, {2}, {1}); },
       {{ref_kama(walk, 2).kama[2]}, {0.5}}, ""},
      {"kama flat after rounding", [&] { return whole<KamaApi>(residue, {3}, {1}); },
       {ref_kama(residue, 3).kama, ref_kama(residue, 3).ef}, ""},
      {"kama p14.7 is p14", [&] { return whole<KamaApi>(testing::random_walk(30, 4), {14.7}, {1}); },
       {ref_kama(testing::random_walk(30, 4), 14).kama, ref_kama(testing::random_walk(30, 4), 14).ef}, ""},
  };
  testing::check_run_rows(rows);
}

// The constants and the first values, computed by hand: a constant start
// gives er = 0 and the slow constant; a straight line gives er = 1 and the
// fast one.
TEST(KaufmanExamples, KamaWarmUp) {
  EXPECT_EQ(2.0 / 3.0 - 2.0 / 31.0, 0.6021505376344085);
  const Vec flat = {4, 4, 4}, line = {1, 2, 3};
  const Series fs(flat), ls(line);
  auto f = kama::indicator({&fs, 1}, Vec{2.0}, {});
  ASSERT_TRUE(f.ok());
  const double sq = (2.0 / 31.0) * (2.0 / 31.0);
  EXPECT_EQ(f->outputs[0][0], std::fma(4.0, 1.0 - sq, sq * 4.0));
  EXPECT_EQ(json::write(f->state),
            R"({"real":[4.0,4.0],"period":2,"state":{"ef_state":{"sum":0.0,"prev":4.0,"drop":4.0,"state":null},)"
            R"("fast_ema":0.6666666666666666,"slow_ema":0.06451612903225806,"kama":)" +
                json::write(f->outputs[0][0]) + "}}");
  auto l = kama::indicator({&ls, 1}, Vec{2.0}, {});
  ASSERT_TRUE(l.ok());
  const double sc = std::fma(0.6021505376344085, 1.0, 2.0 / 31.0), sq1 = sc * sc;
  EXPECT_EQ(l->outputs[0][0], std::fma(2.0, 1.0 - sq1, sq1 * 3.0));
}

TEST(KaufmanExamples, LongerSeriesMatchTheDefinitions) {
  Vec x = testing::random_walk(80, 9);
  // Flat stretches longer than the periods, with rounding in the sums.
  for (std::size_t i = 30; i < 45; ++i) x[i] = x[29];
  for (std::size_t p : {1u, 2u, 3u, 7u, 14u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Ref r = ref_kama(x, p);
    EXPECT_TRUE(same_vecs(whole<EfApi>(x, {static_cast<double>(p)}, {}).outputs, {r.ef}));
    EXPECT_TRUE(same_vecs(whole<KamaApi>(x, {static_cast<double>(p)}, {1}).outputs, {r.kama, r.ef}));
  }
}

// A NaN stays in the running sum for good; an infinity makes it infinite and
// then, once it leaves, NaN. The count of moving changes never turns NaN
// into a number.
TEST(KaufmanExamples, NonFiniteInputsStayInTheSum) {
  const Vec nan_then_flat = {1, 2, kNaN, 3, 3, 3, 3, 3, 3};
  const Got e = whole<EfApi>(nan_then_flat, {2}, {});
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.outputs[0].size(), 7u);
  for (double v : e.outputs[0]) EXPECT_TRUE(std::isnan(v));
  const Got k = whole<KamaApi>(nan_then_flat, {2}, {1});
  for (const Vec& o : k.outputs)
    for (double v : o) EXPECT_TRUE(std::isnan(v));

  // Bars 2 .. 7: before the infinity; at it (inf / inf); a finite move over
  // an infinite sum; inf / inf again; NaN for good once it has left.
  const Got i = whole<EfApi>({1, 2, 3, kInf, 4, 5, 6, 7}, {2}, {});
  ASSERT_TRUE(i.ok);
  EXPECT_TRUE(same_vecs(i.outputs, {{1.0, kNaN, 0.0, kNaN, kNaN, kNaN}}));
}

// ---------------------------------------------------------------- state texts

TEST(KaufmanJson, TextsAndReaderMessages) {
  const std::string inner = R"({"sum":4.0,"prev":12.0,"drop":10.0,"state":null})";
  const std::string ef_text = R"({"real":[9.0,12.0],"state":)" + inner + R"(,"period":2})";
  const testing::TextRow ef_rows[] = {
      {ef_text, ""},
      {R"({"period":2,"state":{"state":null,"drop":10,"prev":12,"sum":4},"real":[9,12]})", ""},
      {R"({"x":[1,{"y":null}],"real":[9.0,12.0],"state":[4.0,12.0,10.0,null],"period":2})", ""},
      {"[[9.0,12.0],[4.0,12.0,10.0,null],2] \n\t\r", ""},
      {"[[9.0,12.0],[4.0,12.0,10.0],2]", "invalid length 3, expected struct State with 4 elements at line 1 column 27"},
      {"[[9.0,12.0],[4.0,12.0,10.0,null,1],2]", "trailing characters at line 1 column 33"},
      {"[[9.0,12.0],[4.0,12.0,10.0,null]]", "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 33"},
      {"[[9.0,12.0],[4.0,12.0,10.0,null],2,3]", "trailing characters at line 1 column 36"},
      {R"({"real":[9.0,12.0],"state":)" + inner + R"(,"period":2,"real":[]})", "duplicate field `real` at line 1 column 94"},
      {R"({"real":[9.0,12.0],"state":{"sum":4.0,"sum":4.0,"prev":12.0,"drop":10.0,"state":null},"period":2})",
       "duplicate field `sum` at line 1 column 44"},
      {R"({"state":)" + inner + "}", "missing field `real` at line 1 column 58"},
      {R"({"real":[9.0,12.0],"state":{"sum":4.0,"drop":10.0},"period":2})", "missing field `prev` at line 1 column 50"},
      {R"({"real":[9.0,12.0],"state":{"sum":4.0,"prev":12.0,"drop":10.0,"state":1},"period":2})", "invalid type: integer `1`, expected unit at line 1 column 71"},
      {R"({"real":[9.0,12.0],"state":"x","period":2})", "invalid type: string \"x\", expected struct State at line 1 column 30"},
      {"3", "invalid type: integer `3`, expected struct IndicatorState at line 1 column 1"},
      {R"({"real":[9.0,12.0],"state":)" + inner + R"(,"period":-2})", "invalid value: integer `-2`, expected u64 at line 1 column 87"},
      {R"({"real":[9.0,12.0],"state":)" + inner + R"(,"period":2.0})", "invalid type: floating point `2.0`, expected u64 at line 1 column 88"},
      {R"({"real":["9",12.0],"state":)" + inner + R"(,"period":2})", "invalid type: string \"9\", expected f64 at line 1 column 12"},
      // What the continuation relies on.
      {R"({"real":[12.0],"state":)" + inner + R"(,"period":2})",
       "invalid state: `real` holds 1 values, expected `period` 2 at line 1 column 83"},
      {R"({"real":[],"state":)" + inner + R"(,"period":0})", "invalid state: `period` is 0, expected at least 1 at line 1 column 79"},
      {R"({"real":[9.0,11.0],"state":)" + inner + R"(,"period":2})",
       "invalid state: `prev` does not match the last value of `real` at line 1 column 87"},
  };
  testing::check_text_rows<ef::IndicatorState>(ef_rows, ef_text);
  EXPECT_EQ(json::read<ef::State>("[4.0,12.0]").error(),
            "invalid length 2, expected struct State with 4 elements at line 1 column 10");
  EXPECT_EQ(json::read<ef::State>("true").error(),
            "invalid type: boolean `true`, expected struct State at line 1 column 4");

  // KAMA: the keys real, period, state; the ratio's state nested.
  const std::string kstate = R"({"ef_state":)" + inner + R"(,"fast_ema":0.6666666666666666,"slow_ema":0.06451612903225806,"kama":11.5})";
  const std::string kama_text = R"({"real":[9.0,12.0],"period":2,"state":)" + kstate + "}";
  const testing::TextRow kama_rows[] = {
      {kama_text, ""},
      {R"({"state":{"kama":11.5,"slow_ema":0.06451612903225806,"fast_ema":0.6666666666666666,"ef_state":[4,12,10,null]},"period":2,"real":[9,12],"z":0})", ""},
      {"[[9.0,12.0],2,[[4.0,12.0,10.0,null],0.6666666666666666,0.06451612903225806,11.5]]", ""},
      {R"({"real":[9.0,12.0],"period":2,"state":{"ef_state":)" + inner + R"(,"fast_ema":0.6666666666666666,"slow_ema":0.06451612903225806}})",
       "missing field `kama` at line 1 column 160"},
      {"[[9.0,12.0],2]", "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 14"},
      {"[[9.0,12.0],2,[[4.0,12.0,10.0,null],1,2]]", "invalid length 3, expected struct State with 4 elements at line 1 column 40"},
      {R"({"real":[9.0,12.0,1.0],"period":2,"state":)" + kstate + "}",
       "invalid state: `real` holds 3 values, expected `period` 2 at line 1 column 177"},
  };
  testing::check_text_rows<kama::IndicatorState>(kama_rows, kama_text);

  // A NaN is written as null and reads back as NaN; the state continues.
  const Vec x = {1, 2, kNaN, 4};
  const Series xs(x);
  auto e = ef::indicator({&xs, 1}, Vec{2.0}, {});
  ASSERT_TRUE(e.ok());
  const std::string nan_text = json::write(e->state);
  EXPECT_EQ(nan_text, R"({"real":[null,4.0],"state":{"sum":null,"prev":4.0,"drop":2.0,"state":null},"period":2})");
  auto back = json::read<ef::IndicatorState>(nan_text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), nan_text);
}

// The count of moving changes is not in the text: the reader re-counts it
// from the kept window, so a state read back continues exactly like the
// original, also across a flat stretch.
TEST(KaufmanJson, ReadStateRecountsTheMovingChanges) {
  const Vec head = {0.1, 0.0, 0.8, 0.4}, tail = {0.4, 0.4, 0.4, 0.5, 0.5, 0.7};
  const Series hs(head), ts(tail);
  for (double period : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(period);
    auto a = kama::indicator({&hs, 1}, Vec{period}, {});
    ASSERT_TRUE(a.ok());
    auto b = json::read<kama::IndicatorState>(json::write(a->state));
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value().state.ef_state.moving, a->state.state.ef_state.moving);
    const bool on[] = {true};
    auto ra = kama::batch(a->state, {&ts, 1}, Flags(on, 1));
    auto rb = kama::batch(b.value(), {&ts, 1}, Flags(on, 1));
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_TRUE(testing::same_outputs(ra.value(), rb.value()));
  }
}

// ---------------------------------------------------------------- errors

TEST(KaufmanErrors, KindsOfEveryForm) {
  constexpr auto OK = testing::kOk;
  constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions;
  // Whole input tests the period first, the batch forms the lengths first.
  // Each row runs for EF and for KAMA alike.
  const testing::ErrorRow rows[] = {
      {"p5 len 6", nullptr, 6, {{5}}, OK, OK, OK},
      {"p5 len 5", nullptr, 5, {{5}}, NED, NED, NED},
      {"p100 len 101", nullptr, 101, {{100}}, OK, OK, OK},
      {"p100 len 100", nullptr, 100, {{100}}, NED, NED, NED},
      {"p2.9 len 3", nullptr, 3, {{2.9}}, OK, OK, OK},
      {"0.5", nullptr, 5, {{0.5}}, IO, IO, IO},
      {"0", nullptr, 5, {{0}}, IO, IO, IO},
      {"-3", nullptr, 5, {{-3}}, IO, IO, IO},
      {"NaN", nullptr, 5, {{kNaN}}, IO, IO, IO},
      {"0.5 empty", nullptr, 0, {{0.5}}, IO, NED, NED},
      {"1e20", nullptr, 50, {{1e20}}, NED, NED, NED},
      {"1e30", nullptr, 50, {{1e30}}, NED, NED, NED},
      {"sets 10,0 len 5", nullptr, 5, {{10}, {0}}, NED, NED, NED},
      {"sets 3,0 len 5", nullptr, 5, {{3}, {0}}, OK, OK, IO},
      {"sets 3,-2 len 4", nullptr, 4, {{3}, {-2}}, OK, OK, IO},
      {"sets 3,-2 len 3", nullptr, 3, {{3}, {-2}}, NED, NED, NED},
  };
  for (const auto& call : {testing::call_form<EfApi>, testing::call_form<KamaApi>}) {
    std::vector<testing::ErrorRow> with(std::begin(rows), std::end(rows));
    for (testing::ErrorRow& r : with) r.call = call;
    testing::check_error_rows(with);
  }
}

TEST(KaufmanErrors, EmptyContinuationLeavesTheStateAlone) {
  const Vec x = testing::random_walk(30, 2), more = {101, 102};
  const Series s(x), none, m(more);
  auto e = ef::indicator({&s, 1}, Vec{4.0}, {});
  auto k = kama::indicator({&s, 1}, Vec{4.0}, {});
  ASSERT_TRUE(e.ok() && k.ok());
  const std::string before[] = {json::write(e->state), json::write(k->state)};
  EXPECT_EQ(ef::batch(e->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(kama::batch(k->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(e->state), before[0]);
  EXPECT_EQ(json::write(k->state), before[1]);
  // ... and the next chunk continues from the same bar.
  Vec joined = x;
  joined.insert(joined.end(), more.begin(), more.end());
  auto ce = ef::batch(e->state, {&m, 1}, {});
  ASSERT_TRUE(ce.ok());
  const Vec want = ref_kama(joined, 4).ef;
  EXPECT_TRUE(same_bits(ce->at(0).view(), Vec(want.end() - 2, want.end())));
}

TEST(KaufmanErrors, MinData) {
  struct Row {
    double period;
    std::uint64_t want;
  };
  const Row rows[] = {
      {14, 15}, {14.9, 15}, {1, 2}, {0, 1}, {-2, 1}, {kNaN, 1}, {1e20, kCountMax}, {kInf, kCountMax},
      {9223372036854775808.0, 9223372036854775809ull},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period);
    const Vec o = {r.period};
    EXPECT_EQ(ef::min_data(o), r.want);
    EXPECT_EQ(kama::min_data(o), r.want);
  }
}

// ---------------------------------------------------------------- batch layouts

std::vector<std::vector<std::size_t>> lengths(const BatchRun<kama::IndicatorState>& r) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& set : r.outputs) {
    out.emplace_back();
    for (const OutVec& o : set) out.back().push_back(o.size());
  }
  return out;
}

// Assets of 20, 10, 6 and 6 bars under period 5, and the option sets 5, 10,
// 10, 20 over 100 bars: every series' outputs end with the input and equal
// the definition, in the caller's order.
TEST(KaufmanBatch, OutputLayoutsAndValues) {
  const Bools f = {1};
  std::vector<Vec> assets;
  for (std::size_t n : {20u, 10u, 6u, 6u}) assets.push_back(testing::random_walk(n, 70 + static_cast<std::uint32_t>(n)));
  std::vector<Series> v(assets.begin(), assets.end());
  std::vector<Inputs> in;
  for (const Series& s : v) in.push_back({&s, 1});
  auto a = kama::by_asset<4>(in, Vec{5.0}, flags_of(f));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(lengths(a.value()), (std::vector<std::vector<std::size_t>>{{15, 15}, {5, 5}, {1, 1}, {1, 1}}));
  for (std::size_t k = 0; k < 4; ++k) {
    const Ref r = ref_kama(assets[k], 5);
    EXPECT_TRUE(same_vecs(to_vecs(a->outputs[k]), {r.kama, r.ef})) << "asset " << k;
    EXPECT_EQ(a->states[k].real, Vec(assets[k].end() - 5, assets[k].end()));
  }
  auto e = ef::by_asset<4>(in, Vec{5.0}, {});
  ASSERT_TRUE(e.ok());
  for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(same_vecs(to_vecs(e->outputs[k]), {ref_kama(assets[k], 5).ef}));

  const Vec x = testing::random_walk(100, 71);
  const Series xs(x);
  for (const std::vector<double>& periods : {std::vector<double>{5, 10, 10, 20}, std::vector<double>{5, 2, 3, 2},
                                             std::vector<double>{9, 3, 5, 3}, std::vector<double>{99, 1, 3.7, 1}}) {
    std::vector<Vec> sets;
    for (double p : periods) sets.push_back({p});
    const std::vector<Options> o(sets.begin(), sets.end());
    auto b = kama::by_option<4>({&xs, 1}, o, flags_of(f));
    auto be = ef::by_option<4>({&xs, 1}, o, {});
    ASSERT_TRUE(b.ok() && be.ok());
    for (std::size_t k = 0; k < 4; ++k) {
      const auto p = static_cast<std::size_t>(periods[k]);
      const Ref r = ref_kama(x, p);
      EXPECT_EQ(b->outputs[k][0].size(), 100 - p);
      EXPECT_TRUE(same_vecs(to_vecs(b->outputs[k]), {r.kama, r.ef})) << "set " << k;
      EXPECT_TRUE(same_vecs(to_vecs(be->outputs[k]), {r.ef})) << "set " << k;
      EXPECT_EQ(b->states[k].period, p);
      EXPECT_EQ(be->states[k].period, p);
    }
  }
  // Every asset exactly p + 1 bars long: only the warm-up values.
  const Vec s1 = {1, 3, 2}, s2 = {5, 5, 5};
  const Series t1(s1), t2(s2);
  const Inputs tiny[2] = {{&t1, 1}, {&t2, 1}};
  auto t = ef::by_asset<2>(tiny, Vec{2.0}, {});
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(same_vecs(to_vecs(t->outputs[0]), {{1.0 / 3.0}}));
  EXPECT_TRUE(same_vecs(to_vecs(t->outputs[1]), {{kPos0}}));
}

// A NaN in one asset makes that asset's values NaN from its window on and
// leaves the others alone.
TEST(KaufmanBatch, NanStaysInItsLane) {
  std::vector<Vec> assets;
  for (std::uint32_t k = 0; k < 8; ++k) assets.push_back(testing::random_walk(60 - k, 90 + k));
  assets[3][20] = kNaN;
  std::vector<Series> v(assets.begin(), assets.end());
  std::vector<Inputs> in;
  for (const Series& s : v) in.push_back({&s, 1});
  const Bools f = {1};
  auto r = kama::by_asset<8>(in, Vec{6.0}, flags_of(f));
  ASSERT_TRUE(r.ok());
  for (std::size_t k = 0; k < 8; ++k) {
    const Ref want = ref_kama(assets[k], 6);
    EXPECT_TRUE(same_vecs(to_vecs(r->outputs[k]), {want.kama, want.ef})) << "asset " << k;
  }
  const Vec nan_out(r->outputs[3][0].begin(), r->outputs[3][0].end());
  for (std::size_t i = 0; i < nan_out.size(); ++i) EXPECT_EQ(std::isnan(nan_out[i]), i + 6 >= 20) << i;
}

// ---------------------------------------------------------------- lane states

TEST(KaufmanLanes, GatherZeroFillsScatterKeepsTheConstants) {
  kama::State a{{4, 12, 10, {}, 2}, 0.6666666666666666, 0.06451612903225806, 11.5};
  kama::State b{{-0.0, kNaN, 1, {}, 0}, 0.5, 0.25, -3};
  std::array<kama::State*, 2> refs = {&a, &b};
  kama::SimdState<4> s = kama::load_states<4>(refs);
  const double want[6][4] = {{4, -0.0, 0, 0}, {12, kNaN, 0, 0}, {10, 1, 0, 0}, {2, 0, 0, 0},
                             {0.6666666666666666 - 0.06451612903225806, 0.25, 0, 0}, {11.5, -3, 0, 0}};
  const Lanes<4>* fields[6] = {&s.ef_state.sum, &s.ef_state.prev, &s.ef_state.drop, &s.ef_state.moving, &s.spread,
                               &s.kama};
  for (std::size_t f = 0; f < 6; ++f)
    for (std::size_t l = 0; l < 4; ++l) {
      const double g = fields[f]->get(l);
      EXPECT_TRUE(same_bits(Vec{g}, Vec{want[f][l]})) << "field " << f << " lane " << l;
    }
  EXPECT_EQ(s.slow.get(1), 0.25);

  // A gather and a scatter with nothing in between change nothing.
  const std::string before[] = {json::write(a), json::write(b)};
  kama::store_states<4>(s, refs);
  EXPECT_EQ(json::write(a), before[0]);
  EXPECT_EQ(json::write(b), before[1]);

  // Changed lanes: the running values go back, the constants stay.
  s.kama = Lanes<4>::splat(7);
  s.spread = Lanes<4>::splat(8);
  s.slow = Lanes<4>::splat(9);
  s.ef_state.sum = Lanes<4>::splat(1);
  s.ef_state.moving = Lanes<4>::splat(3);
  kama::store_states<4>(s, refs);
  for (const kama::State* t : {&a, &b}) {
    EXPECT_EQ(t->kama, 7);
    EXPECT_EQ(t->ef_state.sum, 1);
    EXPECT_EQ(t->ef_state.moving, 3);
  }
  EXPECT_EQ(a.fast_ema, 0.6666666666666666);
  EXPECT_EQ(b.slow_ema, 0.25);

  // One lane, no state: zeros, nothing written.
  std::array<ef::State*, 0> none{};
  const ef::SimdState<1> z = ef::load_states<1>(none);
  EXPECT_EQ(z.sum, 0.0);
  ef::store_states<1>(z, none);
}

// ---------------------------------------------------------------- cross-form

TEST(KaufmanCrossForm, AllForms) {
  using testing::CrossCase;
  const std::vector<CrossCase> cases = {
      {"period 10", {10.0}, {{5}, {10}, {1}, {30}, {2.9}, {10}, {7}, {2}}},
      {"period 1", {1.0}, {{1}, {2}, {1}, {3}}},
      {"period 2.9", {2.9}, {{3}, {1}, {2}}},
      {"long period", {60.0}, {{60}, {59}, {3}}},
  };
  for (const CrossCase& c : cases) {
    testing::check_cross_forms<EfApi>(c);
    testing::check_cross_forms<KamaApi>(c);
  }
}

// Rounded prices with flat stretches (the exactly-zero sums) and a NaN.
TEST(KaufmanCrossForm, FlatStretchesAndNan) {
  using testing::CrossCase;
  CrossCase c{"flat and NaN", {6.0}, {{6}, {2}, {11}, {1}}};
  c.make_inputs = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    std::vector<Vec> d;
    for (std::size_t k = 0; k < inputs; ++k) {
      Vec x = testing::random_walk(n, seed + static_cast<std::uint32_t>(k));
      for (double& e : x) e = std::round(e * 10.0) / 10.0;
      for (std::size_t i = 50; i < 80 && i < n; ++i) x[i] = x[49];
      if (n > 150 && seed % 3 == 0) x[150] = kNaN;
      d.push_back(std::move(x));
    }
    return d;
  };
  testing::check_cross_forms<EfApi>(c);
  testing::check_cross_forms<KamaApi>(c);
}

}  // namespace
}  // namespace ovira
