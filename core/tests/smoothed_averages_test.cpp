// TRIMA, ZLEMA and TRIX: worked examples in every form, state texts and
// reader messages, error kinds of every form, min_data, lane states, output
// layouts of the batch forms, and the generic cross-form check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/smoothed_averages/trima.hpp"
#include "indicators/smoothed_averages/trix.hpp"
#include "indicators/smoothed_averages/zlema.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::flags_of;
using testing::to_vecs;
using testing::Vec;
// Every NaN in a compared output is rewritten to this one value by same_vecs, so NaNs match
// whatever their payload or sign.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^63, which the MinData table expects ZLEMA's min_data to return for periods 0, -2, NaN and
// 1e20.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

// Each macro wraps an indicator namespace in an Api type. every_form, check_examples, call_form
// and check_cross_forms take it as a template parameter and call indicator, min_data, batch,
// by_asset and by_option through it.
OVIRA_CROSS_FORM_API(TrimaApi, ::ovira::trima);
OVIRA_CROSS_FORM_API(ZlemaApi, ::ovira::zlema);
OVIRA_CROSS_FORM_API(TrixApi, ::ovira::trix);

// NaNs compare by class, everything else bit for bit (the sign of zero too).
::testing::AssertionResult same_vecs(std::vector<Vec> got, std::vector<Vec> want) {
  // A count mismatch fails before any output is indexed, so the loop below can pair got[m] with
  // want[m] safely.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "output counts " << got.size() << " and " << want.size();
  // Both vectors are taken by value, so this rewrite never reaches the caller's data. Negative and
  // positive zero are left as they are and still differ under same_bits.
  for (auto* vs : {&got, &want})
    for (Vec& v : *vs)
      for (double& e : v)
        if (std::isnan(e)) e = kNaN;
  for (std::size_t m = 0; m < got.size(); ++m)
    if (auto r = testing::same_bits(got[m], want[m]); !r) return r << " (output " << m << ")";
  return ::testing::AssertionSuccess();
}

// The outputs and state text of every form over one series: the whole run;
// the whole run over the first min_data bars continued bar by bar; lane 1 of
// a by-asset run of two assets (a longer one first); lane 1 of a by-option
// run whose other set is period 1.
struct Forms {
  // Always in the order whole, continued, by asset, by option. check_examples relies on this order
  // for its form names, and an early return leaves fewer than four entries.
  std::vector<std::vector<Vec>> outputs;
  // The JSON text of each form's final state, in the same order as outputs.
  std::vector<std::string> states;
};

template <class Api>
Forms every_form(const Vec& x, const Vec& options, const Bools& flags) {
  Forms f;
  const Series s(x);
  const Flags fl = flags_of(flags);
  // If the whole run fails, Forms comes back empty. The size check in check_examples then stops
  // that row instead of reading past the end.
  auto whole = Api::indicator({&s, 1}, options, fl);
  EXPECT_TRUE(whole.ok()) << static_cast<int>(whole.error());
  if (!whole) return f;
  f.outputs.push_back(to_vecs(whole->outputs));
  f.states.push_back(json::write(whole->state));

  // The head run of exactly min_data bars gives the first value. Each later bar goes through batch
  // alone, which must advance cont->state in place for the final state text to match the whole
  // run.
  const std::size_t m = static_cast<std::size_t>(Api::min_data(options));
  const Series head(x.data(), m);
  auto cont = Api::indicator({&head, 1}, options, fl);
  EXPECT_TRUE(cont.ok());
  // The joined outputs start from the head run's values; each bar below appends at most one value
  // per output.
  std::vector<Vec> joined = to_vecs(cont->outputs);
  for (std::size_t i = m; i < x.size(); ++i) {
    const Series bar(x.data() + i, 1);
    auto r = Api::batch(cont->state, {&bar, 1}, fl);
    EXPECT_TRUE(r.ok());
    // Outputs that a flag switched off return empty at every bar and stay empty, matching the
    // whole run's empty output.
    for (std::size_t o = 0; o < joined.size(); ++o)
      if (!r->at(o).empty()) joined[o].push_back(r->at(o)[0]);
  }
  f.outputs.push_back(joined);
  f.states.push_back(json::write(cont->state));

  // A longer random walk with its own seed sits in lane 0, so lane 1 is checked beside a neighbour
  // that differs in both length and values.
  const Vec longer = testing::random_walk(x.size() + 40, 9);
  const Series l(longer);
  const Inputs assets[2] = {{&l, 1}, {&s, 1}};
  auto a = Api::template by_asset<2>(assets, options, fl);
  EXPECT_TRUE(a.ok());
  f.outputs.push_back(to_vecs(a->outputs[1]));
  f.states.push_back(json::write(a->states[1]));

  // Period 1 is the other set because the MinData table shows it needs at most two bars for all
  // three indicators. A short example series therefore does not fail on its account.
  const Vec one = {1.0};
  const Options sets[2] = {one, options};
  auto o = Api::template by_option<2>({&s, 1}, sets, fl);
  EXPECT_TRUE(o.ok()) << static_cast<int>(o.error());
  f.outputs.push_back(to_vecs(o->outputs[1]));
  f.states.push_back(json::write(o->states[1]));
  return f;
}

// One worked row: input bars, options, output flags, the expected outputs in output order, and
// optionally the exact state text.
struct Example {
  const char* name;
  Vec x;
  Vec options;
  Bools flags;
  std::vector<Vec> want;
  // Every form is still compared to the whole run's state text when this is empty; see
  // check_examples.
  std::string state;  // empty: not compared
};

template <class Api>
void check_examples(std::span<const Example> rows) {
  // Indexed like Forms, so each trace names the form that failed.
  static const char* const kForms[] = {"whole", "continued", "by asset", "by option"};
  for (const Example& r : rows) {
    SCOPED_TRACE(r.name);
    const Forms f = every_form<Api>(r.x, r.options, r.flags);
    // Fewer than four entries means one of the runs in every_form failed and returned early.
    ASSERT_EQ(f.outputs.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(kForms[k]);
      EXPECT_TRUE(same_vecs(f.outputs[k], r.want));
      // With no expected text, the four forms must still write the same state text as the whole
      // run.
      if (!r.state.empty()) {
        EXPECT_EQ(f.states[k], r.state);
      } else {
        EXPECT_EQ(f.states[k], f.states[0]);
      }
    }
  }
}

// ---------------------------------------------------------------- references
//
// Straight transcriptions of the definitions, without the library's drivers.

// The running sums bar by bar; periods 1 and 2 by their own rules.
Vec ref_trima(const Vec& x, std::size_t p) {
  // c is the number of bars whose triangular weight falls by one when the window slides, h the
  // first position whose weight rises. Their product is the weight total: for p = 4 the weights 1,
  // 2, 2, 1 sum to 6 = 2 · 3.
  const std::size_t c = p - p / 2, h = p / 2 + 1;
  // ws is the weighted sum of the window's first p - 1 bars. lead sums the bars from position h
  // on, and trail sums the first c bars.
  double ws = 0.0, lead = 0.0, trail = 0.0;
  // Only the first p - 1 bars are loaded here; the newest bar of each window is added as d inside
  // the loop.
  for (std::size_t j = 0; j + 1 < p; ++j) {
    if (j >= h) lead = lead + x[j];
    if (j < c) trail = trail + x[j];
    ws = ws + (static_cast<double>(std::min(j + 1, p - j)) * x[j]);
  }
  // 1/(c·h) is the state's multiplier: 0.25 for p = 3, 1/6 for p = 4 and 1/9 for p = 5, as the
  // example state texts show.
  const double mult = 1.0 / static_cast<double>(c * h);
  Vec out;
  for (std::size_t k = 0; k + p <= x.size(); ++k) {
    const double d = x[k + p - 1];
    // Period 1 outputs each bar as is. The continue also skips x[k + c], which would read past the
    // end on the last bar.
    if (p == 1) {
      out.push_back(d);
      continue;
    }
    // The newest bar enters with weight 1, which completes the window's weighted sum.
    const double s = ws + d;
    out.push_back(mult * s);
    // Sliding on adds one to the weight of every lead bar and of the newest bar. For p = 2 no
    // position gains weight, which is why the sum is gated to p >= 3.
    const double a = p >= 3 ? lead + d : 0.0;
    // Trail bars each lose one weight, so bar k drops out; ws becomes the next window's weighted
    // sum of its first p - 1 bars.
    ws = s + (a - trail);
    // The next window's lead starts one bar later, so the bar that moves into the middle leaves
    // it.
    if (p >= 3) lead = a - x[k + h];
    // The difference is formed first; in the period 2 example (1 - 1e16) + 1e16 gives 0, which the
    // library's state must reproduce.
    trail = (x[k + c] - x[k]) + trail;
  }
  return out;
}

// The triangular mean of every window, summed afresh.
Vec direct_trima(const Vec& x, std::size_t p) {
  Vec out;
  // One output per full window: x.size() - p + 1 values, the same count as ref_trima.
  for (std::size_t k = 0; k + p <= x.size(); ++k) {
    double sum = 0.0, total = 0.0;
    for (std::size_t j = 0; j < p; ++j) {
      const double w = static_cast<double>(std::min(j + 1, p - j));
      sum += w * x[k + j];
      total += w;
    }
    // The total is summed in the same loop and equals c·h from ref_trima, so this differs from the
    // running sums only by rounding.
    out.push_back(sum / total);
  }
  return out;
}

Vec ref_zlema(const Vec& x, std::size_t p) {
  // Periods 1 and 2 get lag 1, the same as period 3. That is why the MinData table gives all three
  // a two-bar minimum: lag + 1 bars.
  const std::size_t lag = std::max<std::size_t>((p - 1) / 2, 1);
  // The smoothing factor is a = 2/(p + 1); per = 1 - a is the weight kept by the previous value.
  const double a = 2.0 / (static_cast<double>(p) + 1.0), per = 1.0 - a;
  // The seed is the bar just before the first output. The output has x.size() - lag values.
  double z = x[lag - 1];
  Vec out;
  for (std::size_t t = lag; t < x.size(); ++t) {
    const double d = x[t] - x[t - lag];
    const double s = d + x[t];
    // Worked for p = 3 over {1, 2, 4, 7}: z = 1, then 0.5·1 + 0.5·(2·2 - 1) = 2, then 4, then 7,
    // the expected {2, 4, 7}.
    z = std::fma(z, per, s * a);
    out.push_back(z);
  }
  return out;
}

// [trix, tema, dema, ema], every output at full length.
std::vector<Vec> ref_trix(const Vec& x, std::size_t p) {
  // i is 1 - a, the weight each of the three chained averages keeps from its previous value.
  const double a = 2.0 / (static_cast<double>(p) + 1.0), i = 1.0 - a;
  // The first average is seeded with bar 0. e2 and e3 get their seeds once the average before them
  // has run far enough.
  double e = x[0], e2, e3;
  Vec tx, t, d, em;
  auto s1 = [&](double v) { e = std::fma(e, i, v * a); };
  auto s2 = [&] { e2 = std::fma(e2, i, a * e); };
  // Bars 1 .. p - 1 warm up only the first average.
  for (std::size_t b = 1; b < p; ++b) s1(x[b]);
  // The second average is seeded with the first average's value at bar p - 1.
  e2 = e;
  // The ema output starts at bar p, so it holds x.size() - p values.
  for (std::size_t b = p; b + 2 < 2 * p; ++b) {  // bars p .. 2p - 3
    s1(x[b]);
    s2();
    em.push_back(e);
  }
  // Bar 2p - 2 seeds the third average; for p = 1 that is bar 0 once more.
  const std::size_t seed = 2 * p - 2;
  // For p = 1 the factor a is 1, so running bar 0 again leaves e = e2 = x[0].
  s1(x[seed]);
  s2();
  // The dema output starts at bar 2p - 2, giving x.size() - 2p + 2 values. For p = 1 the loop
  // below, which restarts at bar 0, yields that first value instead.
  if (p > 1) {
    d.push_back(std::fma(e, 2.0, -e2));
    em.push_back(e);
  }
  // The third average is seeded with e2 at bar 2p - 2.
  e3 = e2;
  // For p = 1 the loop restarts at bar 0, so bar 0 reaches every average once more with the factor
  // 1.
  for (std::size_t b = p == 1 ? 0 : seed + 1; b < x.size(); ++b) {
    const double prev = e3;
    s1(x[b]);
    s2();
    e3 = std::fma(e3, i, a * e2);
    // Tema starts at bar 3p - 3 and TRIX at 3p - 2, the bar that needs the previous e3. With p = 3
    // over nine bars that gives 3 and 2 values, as in trix3.
    if (b + 3 >= 3 * p) t.push_back(std::fma(e, 3.0, std::fma(e2, -3.0, e3)));
    d.push_back(std::fma(e, 2.0, -e2));
    if (b >= p) em.push_back(e);
    // TRIX is the step of the third average in percent of its new value. A constant series gives
    // 0, and all zeros give 0/0, which is NaN.
    if (b + 2 >= 3 * p) tx.push_back(((e3 - prev) * 100.0) / e3);
  }
  return {tx, t, d, em};
}

// ---------------------------------------------------------------- examples

const Vec kRamp5 = {1, 2, 3, 4, 5};
const Vec kRamp6 = {1, 2, 3, 4, 5, 6};
const Vec kRamp9 = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// In the p3 row the state keeps the last two bars 4 and 5. Its weight_sum 14 = 1·4 + 2·5 is what
// the next bar completes, and trail_sum 9 = 4 + 5.
TEST(SmoothedAveragesExamples, Trima) {
  const Vec walk = testing::random_walk(12, 3);
  const Example rows[] = {
      {"p3", kRamp5, {3}, {}, {{2, 3, 4}},
       R"({"real":[4.0,5.0],"state":{"weight_sum":14.0,"lead_sum":0.0,"trail_sum":9.0,"multiplier":0.25,"state":null},"period":3})"},
      {"p4 n5", kRamp5, {4}, {}, {{2.5, 3.5}},
       R"({"real":[3.0,4.0,5.0],"state":{"weight_sum":21.0,"lead_sum":0.0,"trail_sum":7.0,"multiplier":0.16666666666666666,"state":null},"period":4})"},
      {"p4 n6", kRamp6, {4}, {}, {{2.5, 3.5, 4.5}}, ""},
      {"p5 over 2..10", {2, 4, 6, 8, 10}, {5}, {}, {{6}},
       R"({"real":[4.0,6.0,8.0,10.0],"state":{"weight_sum":60.0,"lead_sum":10.0,"trail_sum":18.0,"multiplier":0.1111111111111111,"state":null},"period":5})"},
      {"p5 over 2..12", {2, 4, 6, 8, 10, 12}, {5}, {}, {{6, 8}}, ""},
      {"p5 n6", kRamp6, {5}, {}, {{3, 4}}, ""},
      {"p5.9 is p5", kRamp6, {5.9}, {}, {{3, 4}}, ""},
      {"p2", {1, 2, 3, 4}, {2}, {}, {{1.5, 2.5, 3.5}},
       R"({"real":[4.0],"state":{"weight_sum":4.0,"lead_sum":0.0,"trail_sum":4.0,"multiplier":0.5,"state":null},"period":2})"},
      // Period 2 carries its running sums like every period: 1e16 + 1 rounds
      // to 1e16, so the pair (1, 3) comes out as 1.5, not 2, in every form.
      {"p2 keeps rounding", {1e16, 1, 3}, {2}, {}, {{5e15, 1.5}},
       R"({"real":[3.0],"state":{"weight_sum":3.0,"lead_sum":0.0,"trail_sum":2.0,"multiplier":0.5,"state":null},"period":2})"},
      {"p1", {4, -0.0, 2.5}, {1}, {}, {{4, -0.0, 2.5}},
       R"({"real":[],"state":{"weight_sum":0.0,"lead_sum":0.0,"trail_sum":0.0,"multiplier":1.0,"state":null},"period":1})"},
      {"p1 keeps non-finite inputs to their bar", {1, kInf, 2}, {1}, {}, {{1, kInf, 2}}, ""},
      {"p7 walk", walk, {7}, {}, {ref_trima(walk, 7)}, ""},
      {"p12 n = p", walk, {12}, {}, {ref_trima(walk, 12)}, ""},
  };
  check_examples<TrimaApi>(rows);
}

TEST(SmoothedAveragesExamples, Zlema) {
  const Vec walk = testing::random_walk(20, 4);
  // a for period 5, used below to rebuild ZLEMA's first value by hand.
  const double a5 = 2.0 / 6.0;
  const Example rows[] = {
      {"p3", {1, 2, 4, 7}, {3}, {}, {{2, 4, 7}},
       R"({"state":{"zlema":7.0,"per":0.5,"multiplier":0.5,"state":null},"real":[7.0],"lag":1})"},
      {"p3 ramp", {1, 2, 3, 4}, {3}, {}, {{2, 3, 4}},
       R"({"state":{"zlema":4.0,"per":0.5,"multiplier":0.5,"state":null},"real":[4.0],"lag":1})"},
      {"p5", kRamp6, {5}, {}, {{3, 4, 5, 6}}, ""},
      {"p5 first value", walk, {5}, {}, {ref_zlema(walk, 5)}, ""},
      {"p1", {1, 2, 3}, {1}, {}, {{3, 4}}, ""},
      {"p2", {1, 2, 3}, {2}, {}, {{2.3333333333333335, 3.4444444444444446}},
       R"({"state":{"zlema":3.4444444444444446,"per":0.33333333333333337,"multiplier":0.6666666666666666,"state":null},"real":[3.0],"lag":1})"},
      // (1 - 1e16) + 1 rounds to -1e16: the difference is taken first.
      {"p3 difference first", {1e16, 1}, {3}, {}, {{0}}, ""},
      {"p14.7 is p14", walk, {14.7}, {}, {ref_zlema(walk, 14)}, ""},
      {"p7 n = lag + 1", {1, 2, 5, 3}, {7}, {}, {ref_zlema({1, 2, 5, 3}, 7)}, ""},
  };
  check_examples<ZlemaApi>(rows);
  // Period 5 (lag 2): the first value is fma(x[1], 1 - a, ((x[2] - x[0]) + x[2]) * a).
  EXPECT_EQ(ref_zlema(walk, 5)[0], std::fma(walk[1], 1.0 - a5, ((walk[2] - walk[0]) + walk[2]) * a5));
}

TEST(SmoothedAveragesExamples, Trix) {
  const Vec walk = testing::random_walk(30, 5);
  // Outputs in the order trix, tema, dema, ema, for period 3 over the ramp 1..9.
  const std::vector<Vec> trix3 = {{15.315985130111525, 14.467408585055644},
                                  {7.16796875, 8.1015625, 9.060546875},
                                  {4.75, 5.859375, 6.921875, 7.95703125, 8.9765625},
                                  {3.125, 4.0625, 5.03125, 6.015625, 7.0078125, 8.00390625}};
  // The state text is the same whatever flags are set, so the p3 none row can compare it too.
  const std::string trix3_state =
      R"({"dema_state":{"ema_state":{"ema":8.00390625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},)"
      R"("ema2":7.03125},"ema3":6.142578125})";
  const Example rows[] = {
      {"p3 all", kRamp9, {3}, {1, 1, 1}, trix3, trix3_state},
      {"p3 none", kRamp9, {3}, {}, {trix3[0], {}, {}, {}}, trix3_state},
      // Flag 0 asks for tema, flag 1 for dema, flag 2 for ema; a fourth is ignored.
      {"p3 tema", kRamp9, {3}, {1}, {trix3[0], trix3[1], {}, {}}, ""},
      {"p3 dema", kRamp9, {3}, {0, 1}, {trix3[0], {}, trix3[2], {}}, ""},
      {"p3 ema", kRamp9, {3}, {0, 0, 1}, {trix3[0], {}, {}, trix3[3]}, ""},
      {"p3 four flags", kRamp9, {3}, {1, 1, 1, 1}, trix3, ""},
      {"p3.7 is p3", kRamp9, {3.7}, {1, 1, 1}, trix3, ""},
      {"p1", {1, 2, 4}, {1}, {1, 1, 1}, {{50, 50}, {1, 2, 4}, {1, 2, 4}, {2, 4}}, ""},
      {"p1 signs", {4, -1, 2.5}, {1}, {1, 1, 1}, {{500, 140}, {4, -1, 2.5}, {4, -1, 2.5}, {-1, 2.5}}, ""},
      {"constant", Vec(12, 2.5), {3}, {}, {{0, 0, 0, 0, 0}, {}, {}, {}}, ""},
      {"zeros give NaN", Vec(12, 0.0), {3}, {}, {{kNaN, kNaN, kNaN, kNaN, kNaN}, {}, {}, {}}, ""},
      {"p2 walk", walk, {2}, {1, 1, 1}, ref_trix(walk, 2), ""},
      {"p6 walk", walk, {6}, {1, 1, 1}, ref_trix(walk, 6), ""},
      {"p10 n = 3p - 1", Vec(walk.begin(), walk.begin() + 29), {10}, {1, 1, 1},
       ref_trix(Vec(walk.begin(), walk.begin() + 29), 10), ""},
  };
  check_examples<TrixApi>(rows);
}

// Longer series against the transcriptions; TRIMA also against the
// triangular mean summed afresh (up to the running sums' rounding).
TEST(SmoothedAveragesExamples, LongerSeriesMatchTheDefinitions) {
  // Periods 1 and 2 exercise the special rules in ref_trima and ZLEMA's lag floor, and 40 gives a
  // long TRIX warm-up over the 300 bars.
  const Vec x = testing::random_walk(300, 6);
  const Series s(x);
  const Bools all = {1, 1, 1};
  for (std::size_t p : {1u, 2u, 3u, 4u, 5u, 8u, 13u, 40u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Vec o = {static_cast<double>(p)};
    auto t = trima::indicator({&s, 1}, o);
    auto z = zlema::indicator({&s, 1}, o);
    auto r = trix::indicator({&s, 1}, o, flags_of(all));
    ASSERT_TRUE(t.ok() && z.ok() && r.ok());
    EXPECT_TRUE(same_vecs(to_vecs(t->outputs), {ref_trima(x, p)}));
    EXPECT_TRUE(same_vecs(to_vecs(z->outputs), {ref_zlema(x, p)}));
    EXPECT_TRUE(same_vecs(to_vecs(r->outputs), ref_trix(x, p)));
    const Vec direct = direct_trima(x, p);
    // The running sums and the fresh sums round differently, so only closeness is checked here;
    // against ref_trima the check above is bit for bit.
    for (std::size_t k = 0; k < direct.size(); ++k) EXPECT_NEAR(t->outputs[0][k], direct[k], 1e-9) << "bar " << k;
  }
}

// ---------------------------------------------------------------- state texts

// (true, the text written back) or (false, the reader's message).
template <class T>
std::pair<bool, std::string> read_back(const std::string& text) {
  // The second field is the text written back on success or the reader's message on failure; the
  // test aliases it as err.
  auto r = json::read<T>(text);
  if (!r.ok()) return {false, r.error()};
  return {true, json::write(r.value())};
}

TEST(SmoothedAveragesJson, TextsAndReaderMessages) {
  const std::string zl = R"({"state":{"zlema":4.0,"per":0.5,"multiplier":0.5,"state":null},"real":[4.0],"lag":1})";
  const std::string tr =
      R"({"real":[3.0,4.0,5.0],"state":{"weight_sum":21.0,"lead_sum":0.0,"trail_sum":7.0,"multiplier":0.16666666666666666,"state":null},"period":4})";
  struct Row {
    const char* kind;  // "zlema" or "trima"
    std::string text;
    std::string error;  // empty: reads and writes back as `want`
    std::string want;
  };
  // Reads accept the positional array form, integers for floats, trailing whitespace, unknown
  // fields and any field order, and always write back the keyed form in fixed order. The length of
  // real must equal lag for ZLEMA and period - 1 for TRIMA.
  const Row rows[] = {
      {"zlema", zl, "", zl},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],1]", "", zl},
      {"zlema", "[[4,0.5,0.5,null],[4],1] \n\t\r", "", zl},
      {"zlema", R"({"lag":1,"other":[1,{"a":null}],"real":[4.0],"state":{"state":null,"multiplier":0.5,"per":0.5,"zlema":4}})", "", zl},
      {"zlema", R"({"state":{"zlema":4.0,"per":0.5,"multiplier":0.5},"real":[4.0],"lag":1})",
       "missing field `state` at line 1 column 49", ""},
      {"zlema", R"({"state":[4.0,0.5,0.5],"real":[4.0],"lag":1})",
       "invalid length 3, expected struct State with 4 elements at line 1 column 22", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],1,2]", "trailing characters at line 1 column 29", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0]]", "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 26", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],1.5]", "invalid type: floating point `1.5`, expected u64 at line 1 column 29", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],-1]", "invalid value: integer `-1`, expected u64 at line 1 column 28", ""},
      {"zlema", "[[4.0,0.5,0.5,null],4.0,1]", "invalid type: floating point `4.0`, expected a sequence at line 1 column 23", ""},
      {"zlema", R"({"state":[4.0,0.5,0.5,null],"real":[4.0],"lag":1,"lag":1})", "duplicate field `lag` at line 1 column 55", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],1]x", "trailing characters at line 1 column 29", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[4.0],2]", "invalid state: `real` holds 1 values, expected `lag` 2", ""},
      {"zlema", "[[4.0,0.5,0.5,null],[],1]", "invalid state: `real` holds 0 values, expected `lag` 1", ""},
      {"zlema", "[[null,0.5,0.5,null],[],0]", "",
       R"({"state":{"zlema":null,"per":0.5,"multiplier":0.5,"state":null},"real":[],"lag":0})"},
      {"zlema", "7", "invalid type: integer `7`, expected struct IndicatorState at line 1 column 1", ""},
      {"trima", tr, "", tr},
      {"trima", R"([[3,4,5],[21,0,7,0.16666666666666666,null],4])", "", tr},
      {"trima", R"([[3,4,5],[21,0,7,0.16666666666666666],4])",
       "invalid length 4, expected struct State with 5 elements at line 1 column 37", ""},
      {"trima", R"([[4,5],[21,0,7,0.16666666666666666,null],4])",
       "invalid state: `real` holds 2 values, expected `period` - 1 = 3", ""},
      {"trima", R"([[],[0,0,0,1,null],0])", "invalid state: `period` is 0, expected at least 1", ""},
      {"trima", R"([[],[0,0,0,1,null],1])", "",
       R"({"real":[],"state":{"weight_sum":0.0,"lead_sum":0.0,"trail_sum":0.0,"multiplier":1.0,"state":null},"period":1})"},
      {"trima", R"({"real":[3,4,5],"state":{"weight_sum":21,"lead_sum":0,"trail_sum":7,"multiplier":1,"state":1},"period":4})",
       "invalid type: integer `1`, expected unit at line 1 column 92", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto [ok, got] = std::string(r.kind) == "zlema" ? read_back<zlema::IndicatorState>(r.text)
                                                           : read_back<trima::IndicatorState>(r.text);
    const std::string& err = got;
    if (r.error.empty()) {
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(got, r.want);
    } else {
      ASSERT_FALSE(ok);
      // Only the start of the message must match; any text after the expected part is allowed.
      EXPECT_EQ(err.substr(0, r.error.size()), r.error) << err;
    }
  }
}

// A lag of 0 with no kept input continues as a plain EMA of each input.
TEST(SmoothedAveragesJson, ZlemaLagZeroContinuesAsAPlainAverage) {
  // With lag 0 the difference term is x[t] - x[t] = 0. Each bar then enters as itself: 0.5·1 +
  // 0.5·3 = 2, then 0.5·2 + 0.5·5 = 3.5.
  auto st = json::read<zlema::IndicatorState>(R"({"state":{"zlema":1.0,"per":0.5,"multiplier":0.5,"state":null},"real":[],"lag":0})");
  ASSERT_TRUE(st.ok()) << st.error();
  const Vec chunk = {3, 5};
  const Series c(chunk);
  auto r = zlema::batch(st.value(), {&c, 1});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(same_vecs(to_vecs(r.value()), {{2, 3.5}}));
  // The kept inputs stay empty after the batch, so a lag-0 state remains lag 0.
  EXPECT_TRUE(st.value().real.empty());
}

// ---------------------------------------------------------------- errors

TEST(SmoothedAveragesErrors, KindsOfEveryForm) {
  constexpr auto OK = testing::kOk;
  constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions;
  using testing::call_form;
  // The 28 and 29 bar rows sit on either side of 3·10 - 1 = 29, TRIX's minimum for period 10.
  const testing::ErrorRow rows[] = {
      // TRIMA: the whole input tests the period first, the batch forms the
      // lengths (a period below 1 sets no length requirement).
      {"trima p5 len 5", call_form<TrimaApi>, 5, {{5}}, OK, OK, OK},
      {"trima p5 len 4", call_form<TrimaApi>, 4, {{5}}, NED, NED, NED},
      {"trima p1 len 1", call_form<TrimaApi>, 1, {{1}}, OK, OK, OK},
      {"trima 0.5", call_form<TrimaApi>, 10, {{0.5}}, IO, IO, IO},
      {"trima 0.5 empty", call_form<TrimaApi>, 0, {{0.5}}, IO, IO, IO},
      {"trima -3", call_form<TrimaApi>, 10, {{-3}}, IO, IO, IO},
      {"trima NaN", call_form<TrimaApi>, 10, {{kNaN}}, IO, IO, IO},
      {"trima 1e20", call_form<TrimaApi>, 10, {{1e20}}, NED, NED, NED},
      {"trima sets 10,0 len 5", call_form<TrimaApi>, 5, {{10}, {0}}, NED, NED, NED},
      {"trima sets 3,0 len 5", call_form<TrimaApi>, 5, {{3}, {0}}, OK, OK, IO},
      // ZLEMA: lag + 1 bars, periods 1 and 2 included; the batch forms refuse
      // a period below 1 as an unattainable length.
      {"zlema p5 len 3", call_form<ZlemaApi>, 3, {{5}}, OK, OK, OK},
      {"zlema p5 len 2", call_form<ZlemaApi>, 2, {{5}}, NED, NED, NED},
      {"zlema p1 len 2", call_form<ZlemaApi>, 2, {{1}}, OK, OK, OK},
      {"zlema p1 len 1", call_form<ZlemaApi>, 1, {{1}}, NED, NED, NED},
      {"zlema p2 len 1", call_form<ZlemaApi>, 1, {{2}}, NED, NED, NED},
      {"zlema 0.5", call_form<ZlemaApi>, 50, {{0.5}}, IO, NED, NED},
      {"zlema -3", call_form<ZlemaApi>, 50, {{-3}}, IO, NED, NED},
      {"zlema NaN", call_form<ZlemaApi>, 50, {{kNaN}}, IO, IO, IO},
      {"zlema 1e20", call_form<ZlemaApi>, 50, {{1e20}}, NED, NED, NED},
      {"zlema sets 3,0.5", call_form<ZlemaApi>, 50, {{3}, {0.5}}, OK, OK, NED},
      // TRIX: the whole input tests the period first. The batch forms test
      // the lengths first, but a period below 1 asks for no bars: by asset it
      // is InvalidOptions whatever the lengths, by option once the series is
      // long enough (3t - 1 bars) for the sets with a period of at least 1.
      {"trix p5 len 14", call_form<TrixApi>, 14, {{5}}, OK, OK, OK},
      {"trix p5 len 13", call_form<TrixApi>, 13, {{5}}, NED, NED, NED},
      {"trix p1 len 2", call_form<TrixApi>, 2, {{1}}, OK, OK, OK},
      {"trix p1 len 1", call_form<TrixApi>, 1, {{1}}, NED, NED, NED},
      {"trix 0", call_form<TrixApi>, 20, {{0}}, IO, IO, IO},
      {"trix 0.5 empty", call_form<TrixApi>, 0, {{0.5}}, IO, IO, IO},
      {"trix NaN", call_form<TrixApi>, 20, {{kNaN}}, IO, IO, IO},
      {"trix 1e20", call_form<TrixApi>, 20, {{1e20}}, NED, NED, NED},
      {"trix sets 10,0 len 20", call_form<TrixApi>, 20, {{10}, {0}}, NED, NED, NED},
      {"trix sets 10,0 len 28", call_form<TrixApi>, 28, {{10}, {0}}, NED, NED, NED},
      {"trix sets 10,0 len 29", call_form<TrixApi>, 29, {{10}, {0}}, OK, OK, IO},
      {"trix sets 0,10 len 28", call_form<TrixApi>, 28, {{0}, {10}}, IO, IO, NED},
      {"trix sets 0,0.5 empty", call_form<TrixApi>, 0, {{0}, {0.5}}, IO, IO, IO},
      {"trix sets 0,1e20 len 50", call_form<TrixApi>, 50, {{0}, {1e20}}, IO, IO, NED},
      {"trix sets 10,2.9 len 28", call_form<TrixApi>, 28, {{10}, {2.9}}, NED, NED, NED},
  };
  testing::check_error_rows(rows);
}

TEST(SmoothedAveragesErrors, EmptyContinuationLeavesTheStateAlone) {
  const Vec x = testing::random_walk(30, 2);
  const Series s(x), none;
  auto t = trima::indicator({&s, 1}, Vec{4.0});
  auto z = zlema::indicator({&s, 1}, Vec{4.0});
  auto r = trix::indicator({&s, 1}, Vec{4.0});
  ASSERT_TRUE(t.ok() && z.ok() && r.ok());
  const std::string before[] = {json::write(t->state), json::write(z->state), json::write(r->state)};
  // An empty chunk fails for each indicator. The checks below show the failure leaves each state's
  // text unchanged.
  EXPECT_EQ(trima::batch(t->state, {&none, 1}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(zlema::batch(z->state, {&none, 1}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(trix::batch(r->state, {&none, 1}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(t->state), before[0]);
  EXPECT_EQ(json::write(z->state), before[1]);
  EXPECT_EQ(json::write(r->state), before[2]);
}

// min_data bars give a value of the main output, one bar fewer
// NotEnoughData (ZLEMA periods 1 and 2 need two bars).
TEST(SmoothedAveragesErrors, MinData) {
  struct Row {
    double period;
    std::uint64_t trima, zlema, trix;
  };
  // Fractional periods truncate: 14.9 needs the bars 14 does. TRIX needs 3p - 1 bars (41 for 14),
  // and ZLEMA needs its lag plus one (7 for 14).
  const Row rows[] = {
      {14, 14, 7, 41},
      {14.9, 14, 7, 41},
      {1, 1, 2, 2},
      {2, 2, 2, 5},
      {3, 3, 2, 8},
      {5, 5, 3, 14},
      {6, 6, 3, 17},
      {0, 0, kHalf, kCountMax},
      {-2, 0, kHalf, kCountMax},
      {kNaN, 0, kHalf, kCountMax},
      {1e20, kCountMax, kHalf, kCountMax},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period);
    const Vec o = {r.period};
    EXPECT_EQ(trima::min_data(o), r.trima);
    EXPECT_EQ(zlema::min_data(o), r.zlema);
    EXPECT_EQ(trix::min_data(o), r.trix);
    // The length check runs only for finite periods from 1 up: the main output has exactly one
    // value at min_data bars and fails with NotEnoughData one bar short.
    if (r.period >= 1 && r.period < 100) {
      const Vec x = testing::random_walk(200, 12);
      for (const auto& [need, fn] : std::vector<std::pair<std::uint64_t, std::function<Result<std::size_t>(Series)>>>{
               {r.trima, [&](Series s) -> Result<std::size_t> {
                  auto v = trima::indicator({&s, 1}, o);
                  if (!v) return v.error();
                  return v->outputs[0].size();
                }},
               {r.zlema, [&](Series s) -> Result<std::size_t> {
                  auto v = zlema::indicator({&s, 1}, o);
                  if (!v) return v.error();
                  return v->outputs[0].size();
                }},
               {r.trix, [&](Series s) -> Result<std::size_t> {
                  auto v = trix::indicator({&s, 1}, o);
                  if (!v) return v.error();
                  return v->outputs[0].size();
                }}}) {
        const auto n = static_cast<std::size_t>(need);
        auto enough = fn(Series(x.data(), n));
        ASSERT_TRUE(enough.ok());
        EXPECT_EQ(enough.value(), 1u);
        auto short_one = fn(Series(x.data(), n - 1));
        ASSERT_FALSE(short_one.ok());
        EXPECT_EQ(short_one.error(), IndicatorError::NotEnoughData);
      }
    }
  }
}

// ---------------------------------------------------------------- batch layouts

TEST(SmoothedAveragesBatch, OutputLengths) {
  const Vec x = testing::random_walk(100, 13);
  const Series s(x);
  const Bools all = {1, 1, 1};
  auto lengths = [](auto& r) {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& set : r->outputs) {
      out.emplace_back();
      for (const OutVec& o : set) out.back().push_back(o.size());
    }
    return out;
  };
  auto sets_of = [](std::vector<Vec>& store) { return std::vector<Options>(store.begin(), store.end()); };
  // TRIX's last set, 2.9, truncates to 2 and so has the same lengths as the second set.
  std::vector<Vec> t = {{3}, {4}, {10}, {20}}, z = {{3}, {9}, {1}, {2}}, r = {{10}, {2}, {1}, {2.9}};
  auto tr = trima::by_option<4>({&s, 1}, sets_of(t), {});
  auto zl = zlema::by_option<4>({&s, 1}, sets_of(z), {});
  auto tx = trix::by_option<4>({&s, 1}, sets_of(r), flags_of(all));
  ASSERT_TRUE(tr.ok() && zl.ok() && tx.ok());
  // TRIMA gives n - p + 1 values per set: 100 - 3 + 1 = 98, down to 81 for period 20.
  EXPECT_EQ(lengths(tr), (std::vector<std::vector<std::size_t>>{{98}, {97}, {91}, {81}}));
  EXPECT_EQ(lengths(zl), (std::vector<std::vector<std::size_t>>{{99}, {96}, {99}, {99}}));
  // Per set: trix n - 3p + 2, tema n - 3p + 3, dema n - 2p + 2, ema n - p. For p = 10 that is 72,
  // 73, 82 and 90.
  EXPECT_EQ(lengths(tx), (std::vector<std::vector<std::size_t>>{
                             {72, 73, 82, 90}, {96, 97, 98, 98}, {99, 100, 100, 99}, {96, 97, 98, 98}}));
  // By asset, unequal lengths: every output ends with its asset.
  const Vec a = testing::random_walk(10, 14), b = testing::random_walk(7, 15);
  const Series sa(a), sb(b);
  const Inputs assets[2] = {{&sa, 1}, {&sb, 1}};
  auto ta = trima::by_asset<2>(assets, Vec{4}, {});
  auto ra = trix::by_asset<2>(assets, Vec{2}, flags_of(Bools{0, 0, 1}));
  ASSERT_TRUE(ta.ok() && ra.ok());
  EXPECT_EQ(lengths(ta), (std::vector<std::vector<std::size_t>>{{7}, {4}}));
  // With only the ema flag set, tema and dema stay empty, while trix is always produced: 10 - 4 =
  // 6 and ema 10 - 2 = 8 for the first asset.
  EXPECT_EQ(lengths(ra), (std::vector<std::vector<std::size_t>>{{6, 0, 0, 8}, {3, 0, 0, 5}}));
}

// Sixteen option sets joining at sixteen different bars (groups of 1, 2, 4,
// 8 and 16 lanes), periods 1 and 2 among them: every set equals its whole
// run, outputs and state, in option-set order.
TEST(SmoothedAveragesBatch, SixteenPeriodsJoinInOrder) {
  const Vec x = testing::random_walk(120, 8);
  const Series s(x);
  std::vector<Vec> zsets, tsets;
  // Periods 33 down to 3 give lags 16 down to 1, since lag = (p - 1)/2; each set starts at its own
  // bar lag + 1.
  for (int p = 33; p >= 3; p -= 2) zsets.push_back({static_cast<double>(p)});  // lags 16 .. 1
  for (int p = 16; p >= 1; --p) tsets.push_back({static_cast<double>(p)});
  const std::vector<Options> zo(zsets.begin(), zsets.end()), to(tsets.begin(), tsets.end());
  const Bools all = {1, 1, 1};
  auto z = zlema::by_option<16>({&s, 1}, zo, {});
  auto t = trima::by_option<16>({&s, 1}, to, {});
  auto r = trix::by_option<16>({&s, 1}, to, flags_of(all));
  ASSERT_TRUE(z.ok() && t.ok() && r.ok());
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE("set " + std::to_string(k));
    auto wz = zlema::indicator({&s, 1}, zsets[k]);
    auto wt = trima::indicator({&s, 1}, tsets[k]);
    auto wr = trix::indicator({&s, 1}, tsets[k], flags_of(all));
    ASSERT_TRUE(wz.ok() && wt.ok() && wr.ok());
    EXPECT_TRUE(testing::same_outputs(z->outputs[k], wz->outputs));
    EXPECT_TRUE(testing::same_outputs(t->outputs[k], wt->outputs));
    EXPECT_TRUE(testing::same_outputs(r->outputs[k], wr->outputs));
    EXPECT_EQ(json::write(z->states[k]), json::write(wz->state));
    EXPECT_EQ(json::write(t->states[k]), json::write(wt->state));
    EXPECT_EQ(json::write(r->states[k]), json::write(wr->state));
    // The lag check confirms that set k kept its own option set's lag and was not reordered among
    // lanes.
    EXPECT_EQ(z->states[k].lag, 16 - k);
  }
}

// ---------------------------------------------------------------- lane states

TEST(SmoothedAveragesLanes, GatherZeroFillsScatterKeepsTheWeights) {
  trima::State a{1, 2, 3, 0.25, {}}, b{-1, -2, -3, 0.5, {}}, c{7, 8, 9, 1, {}};
  std::array<trima::State*, 3> refs = {&a, &b, &c};
  // Three states fill lanes 0 to 2, and lane 3 is zero in every field.
  trima::SimdState<4> s = trima::load_states<4>(refs);
  const double want[4][4] = {{1, -1, 7, 0}, {2, -2, 8, 0}, {3, -3, 9, 0}, {0.25, 0.5, 1, 0}};
  const Lanes<4>* fields[4] = {&s.weight_sum, &s.lead_sum, &s.trail_sum, &s.multiplier};
  for (std::size_t f = 0; f < 4; ++f)
    for (std::size_t l = 0; l < 4; ++l) EXPECT_EQ(fields[f]->get(l), want[f][l]) << "field " << f << " lane " << l;
  s.weight_sum = s.lead_sum = s.trail_sum = s.multiplier = Lanes<4>::splat(10);
  // The store writes the three sums back but not the multiplier; a and c keep 0.25 and 1.
  trima::store_states<4>(s, refs);
  // Each of the three sums was set to 10, so their total is 30 for every stored state.
  for (const trima::State* t : {&a, &b, &c}) EXPECT_EQ(t->weight_sum + t->lead_sum + t->trail_sum, 30);
  EXPECT_EQ(a.multiplier, 0.25);
  EXPECT_EQ(c.multiplier, 1);

  zlema::State za{1, 0.5, 0.5, {}}, zb{2, 0.25, 0.75, {}};
  std::array<zlema::State*, 2> zr = {&za, &zb};
  // Loading two states leaves lanes 2 and 3 zero; per lands in inv_multiplier.
  zlema::SimdState<4> zs = zlema::load_states<4>(zr);
  EXPECT_EQ(zs.ema_state.ema.get(1), 2);
  EXPECT_EQ(zs.ema_state.inv_multiplier.get(1), 0.25);
  EXPECT_EQ(zs.ema_state.multiplier.get(2), 0);
  zs.ema_state.ema = zs.ema_state.multiplier = zs.ema_state.inv_multiplier = Lanes<4>::splat(9);
  // Only zlema is written back: per and multiplier keep their loaded values although every lane
  // field was set to 9.
  zlema::store_states<4>(zs, zr);
  EXPECT_EQ(za.zlema, 9);
  EXPECT_EQ(zb.zlema, 9);
  EXPECT_EQ(za.per, 0.5);
  EXPECT_EQ(zb.multiplier, 0.75);
}

// ---------------------------------------------------------------- cross-form

TEST(SmoothedAveragesCrossForm, AllForms) {
  using testing::CrossCase;
  // Periods 1 to 4 cover the special cases of all three indicators, and 60 gives a long warm-up.
  // Each case runs through all three indicators.
  const std::vector<CrossCase> cases = {
      {"period 14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {2}, {4}, {3}}},
      {"period 1", {1.0}, {{1}, {2}, {1}, {3}}},
      {"period 2", {2.0}, {{2}, {1}}},
      {"period 3", {3.0}, {{3}, {4}, {5}}},
      {"period 4", {4.0}, {{4}, {2}}},
      {"long period", {60.0}, {{60}, {59}, {3}}},
  };
  for (const CrossCase& c : cases) {
    testing::check_cross_forms<TrimaApi>(c);
    testing::check_cross_forms<ZlemaApi>(c);
    testing::check_cross_forms<TrixApi>(c);
  }
}

// Inputs with NaN and infinities run through every form alike.
TEST(SmoothedAveragesCrossForm, NonFiniteInputs) {
  testing::CrossCase c{"non-finite", {6.0}, {{6}, {1}, {2}, {11}}};
  // Only the inputs change here; the options and the rest of the check are the same as in the
  // other cross-form cases.
  c.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<TrimaApi>(c);
  testing::check_cross_forms<ZlemaApi>(c);
  testing::check_cross_forms<TrixApi>(c);
}

}  // namespace
}  // namespace ovira
