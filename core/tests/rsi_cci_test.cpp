// RSI and CCI: worked examples against transcriptions of their definitions,
// flat windows of CCI, error kinds of every form, state texts and readers,
// the RSI lane form, and the generic cross-form check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/rsi_cci/cci.hpp"
#include "indicators/rsi_cci/rsi.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::One;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ------------------------------------------------------------ references

// RSI written out from its definition: plain loops, std::fma, no drivers.
Vec ref_rsi(const Vec& x, std::size_t p) {
  double g = 0.0, l = 0.0;
  for (std::size_t i = 1; i <= p; ++i) {
    const double d = x[i] - x[i - 1];
    g = g + (d > 0.0 ? d : 0.0);
    l = l + (-d > 0.0 ? -d : 0.0);
  }
  g = g / static_cast<double>(p);
  l = l / static_cast<double>(p);
  const double m = (static_cast<double>(p) - 1.0) / static_cast<double>(p), inv = 1.0 - m;
  Vec out;
  for (std::size_t i = p + 1; i < x.size(); ++i) {
    const double d = x[i] - x[i - 1];
    g = std::fma(g, m, (d > 0.0 ? d : 0.0) * inv);
    l = std::fma(l, m, (-d > 0.0 ? -d : 0.0) * inv);
    out.push_back((g / (l + g)) * 100.0);
  }
  return out;
}

struct CciRef {
  Vec cci, sma, md, tp;
};

// CCI written out from its definition (ring in storage order, four partial
// sums, the zero-md rule), without the flat-window rule: equal to the library
// wherever no window is flat.
CciRef ref_cci(const Vec& h, const Vec& l, const Vec& c, std::size_t p) {
  CciRef r;
  const std::size_t n = h.size();
  Vec ring(p, 0.0);
  std::size_t idx = 0;
  double sum = 0.0;
  for (std::size_t b = 0; b < n; ++b) {
    const double tp = ((h[b] + l[b]) + c[b]) * 0.3333333333333333;
    r.tp.push_back(tp);
    if (b < p) {
      ring[idx] = tp;
      idx = (idx + 1) % p;
      sum = sum + tp;
      continue;
    }
    sum = (tp - ring[idx]) + sum;
    ring[idx] = tp;
    idx = (idx + 1) % p;
    const double mult = 1.0 / static_cast<double>(p);
    const double sma = mult * sum;
    const std::size_t m = p / 4 * 4;
    double a[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t s = 0; s < m; ++s) a[s % 4] = a[s % 4] + std::fabs(ring[s] - sma);
    double total = ((a[0] + a[1]) + a[2]) + a[3];
    if (m < p) {
      double tail = -0.0;
      for (std::size_t s = m; s < p; ++s) tail = tail + std::fabs(ring[s] - sma);
      total = total + tail;
    }
    const double md = total * mult;
    r.sma.push_back(sma);
    r.md.push_back(md);
    if (b >= 2 * p - 2) r.cci.push_back(md == 0.0 ? 0.0 : (tp - sma) / (md * 0.015));
  }
  return r;
}

struct Hlc {
  Vec h, l, c;
  std::array<Series, 3> v;
  Hlc(Vec hh, Vec ll, Vec cc) : h(std::move(hh)), l(std::move(ll)), c(std::move(cc)), v{Series(h), Series(l), Series(c)} {}
  explicit Hlc(const Vec& x) : Hlc(x, x, x) {}
  Hlc(const Hlc& o) : Hlc(o.h, o.l, o.c) {}
  Inputs in() const { return v; }
};

Hlc market(std::size_t n, std::uint32_t seed) {
  Vec c = testing::random_walk(n, seed), h(n), l(n);
  for (std::size_t i = 0; i < n; ++i) {
    h[i] = c[i] + 0.5 + 0.01 * static_cast<double>(i % 7);
    l[i] = c[i] - 0.5 - 0.01 * static_cast<double>(i % 5);
  }
  return Hlc(h, l, c);
}

const bool kAll[3] = {true, true, true};

// A state text read as T: refused with a message holding `error`, or (error
// null) accepted and written back as `written`.
template <class T>
void expect_read(const std::string& text, const char* error, const std::string& written) {
  SCOPED_TRACE(text);
  auto r = json::read<T>(text);
  if (error) {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::write(r.value()), written);
  }
}

// ------------------------------------------------------------ RSI

TEST(RsiExamples, MatchTheDefinition) {
  Vec walk = testing::random_walk(300, 11), flat(40, 3.25), nan_in = testing::random_walk(60, 5);
  nan_in[30] = kNaN;
  struct Case {
    const char* name;
    const Vec* x;
    double period;
    std::size_t p;
  };
  const Case cases[] = {{"walk p14", &walk, 14.0, 14}, {"walk p2.9", &walk, 2.9, 2}, {"walk p1", &walk, 1.0, 1},
                        {"flat p5", &flat, 5.0, 5},    {"nan p6", &nan_in, 6.0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const One in(*c.x);
    auto r = rsi::indicator(in.in(), Vec{c.period});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0].view(), ref_rsi(*c.x, c.p)));
    EXPECT_TRUE(testing::same(r->state.prev_real, c.x->back()));
  }
}

TEST(RsiExamples, Table) {
  struct Case {
    const char* name;
    Vec x;
    double period;
    Vec rsi;
  };
  const Case cases[] = {
      // Period 1: multiplier 0, each value 100 after a rise, 0 after a fall,
      // NaN after no change.
      {"period 1", {1, 2, 1, 1, 3}, 1.0, {0.0, kNaN, 100.0}},
      // Constant: both averages 0, every value 0/0.
      {"constant", {5, 5, 5, 5, 5}, 2.0, {kNaN, kNaN}},
      // Rises only: the loss average stays 0.
      {"rises", {1, 2, 3, 4, 5}, 2.0, {100.0, 100.0}},
      // p = 2: gains 1, 0 -> 0.5; losses 0, 1 -> 0.5; then d = 2:
      // gain fma(0.5, 0.5, 2 * 0.5) = 1.25, loss 0.25 -> 1.25 / 1.5 * 100.
      {"period 2", {1, 2, 1, 3}, 2.0, {(1.25 / 1.5) * 100.0}},
      // A NaN input: no gain and no loss on either side; the averages decay.
      {"nan bar", {1, 2, 1, kNaN, 2}, 2.0, {(0.25 / 0.5) * 100.0, (0.125 / 0.25) * 100.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const One in(c.x);
    auto r = rsi::indicator(in.in(), Vec{c.period});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0].view(), c.rsi));
  }
}

TEST(RsiExamples, StateText) {
  // Period 3 over 1, 2, 4, 3: gains 1, 2 -> 1.0; losses 1 -> 1/3. The
  // weights: 2/3 and 1 - 2/3 = 0.33333333333333337.
  const One in({1, 2, 4, 3});
  auto r = rsi::indicator(in.in(), Vec{3.0});
  EXPECT_EQ(r.error(), IndicatorError::NotEnoughData);  // p + 1 bars give no value
  const One more({1, 2, 4, 3, 3});
  r = rsi::indicator(more.in(), Vec{3.0});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->outputs[0].size(), 1u);
  EXPECT_EQ(json::write(r->state),
            R"({"wilders_state":{"ema":[0.6666666666666666,0.2222222222222222],"multiplier":[0.6666666666666666,0.6666666666666666],"inv_multiplier":[0.33333333333333337,0.33333333333333337]},"prev_real":3.0,"state":null})");
}

TEST(RsiErrors, KindsAndMinData) {
  const One x(testing::random_walk(20, 3));
  struct Case {
    double period;
    std::size_t n;
    IndicatorError kind;
  };
  const Case cases[] = {{0.5, 20, IndicatorError::InvalidOptions}, {kNaN, 20, IndicatorError::InvalidOptions},
                        {-3.0, 20, IndicatorError::InvalidOptions}, {19.0, 20, IndicatorError::NotEnoughData},
                        {1e300, 20, IndicatorError::NotEnoughData},  {14.0, 15, IndicatorError::NotEnoughData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    const One in(Vec(x.x.begin(), x.x.begin() + static_cast<std::ptrdiff_t>(c.n)));
    auto r = rsi::indicator(in.in(), Vec{c.period});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.kind);
  }
  // min_data bars give exactly one value.
  EXPECT_EQ(rsi::min_data(Vec{14.0}), 16u);
  EXPECT_EQ(rsi::min_data(Vec{14.9}), 16u);
  EXPECT_EQ(rsi::min_data(Vec{1e300}), kMax);
  const One sixteen(Vec(x.x.begin(), x.x.begin() + 16));
  auto r = rsi::indicator(sixteen.in(), Vec{14.0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->outputs[0].size(), 1u);
  // An empty chunk: NotEnoughData, the state unchanged.
  rsi::State s = r->state;
  const std::string before = json::write(s);
  const Series none;
  EXPECT_EQ(rsi::batch(s, {&none, 1}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(s), before);
}

TEST(RsiJson, ReadTable) {
  const std::string pair = R"({"ema":[1.5,0.5],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5]})";
  const std::string written = R"({"wilders_state":)" + pair + R"(,"prev_real":2.0,"state":null})";
  struct Case {
    std::string text;
    const char* error;  // nullptr: reads, and writes back as `written`
  };
  const Case cases[] = {
      {written, nullptr},
      {R"({"state":null,"prev_real":2,"wilders_state":)" + pair + "}", nullptr},
      {R"({"extra":[1,{"a":2}],"wilders_state":)" + pair + R"(,"prev_real":2.0,"state":null})", nullptr},
      {"[" + pair + ",2.0,null]", nullptr},
      {R"({"wilders_state":{"ema":[1.5,0.5],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5],"x":1},"prev_real":2.0,"state":null})",
       "unknown field `x`"},
      {R"({"wilders_state":[[1.5,0.5],[0.5,0.5],[0.5,0.5]],"prev_real":2.0,"state":null})", "struct SimdState"},
      {R"({"wilders_state":{"ema":[1.5],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5]},"prev_real":2.0,"state":null})",
       "invalid length 1"},
      {R"({"wilders_state":{"ema":[1.5,0.5,1],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5]},"prev_real":2.0,"state":null})",
       "trailing characters"},
      {R"({"wilders_state":{"ema":[1.5,0.5],"ema":[1.5,0.5],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5]},"prev_real":2.0,"state":null})",
       "duplicate field `ema`"},
      {R"({"wilders_state":{"ema":[1.5,0.5],"multiplier":[0.5,0.5]},"prev_real":2.0,"state":null})",
       "missing field `inv_multiplier`"},
      {R"({"wilders_state":)" + pair + R"(,"prev_real":2.0})", "missing field `state`"},
      {R"({"wilders_state":)" + pair + R"(,"prev_real":2.0,"prev_real":2.0,"state":null})", "duplicate field"},
      {R"({"wilders_state":)" + pair + R"(,"prev_real":"2","state":null})", "invalid type"},
      {"[" + pair + ",2.0]", "invalid length 2"},
      {"[" + pair + ",2.0,null,1]", "trailing characters"},
  };
  for (const Case& c : cases) expect_read<rsi::State>(c.text, c.error, written);
  // NaN is written as null, which reads back as NaN.
  rsi::State s = json::read<rsi::State>(written).value();
  s.prev_real = kNaN;
  const std::string text = json::write(s);
  auto back = json::read<rsi::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().prev_real));
  EXPECT_EQ(json::write(back.value()), text);
}

// Each average keeps its own weights: a state read with unequal weights
// steps the gain with element 0 and the loss with element 1, in the scalar
// code and in every lane.
TEST(RsiLanes, OwnWeightsPerAverageAndGatherScatter) {
  auto s = json::read<rsi::State>(
      R"({"wilders_state":{"ema":[1.5,0.5],"multiplier":[0.5,0.75],"inv_multiplier":[0.5,0.25]},"prev_real":2.0,"state":null})");
  ASSERT_TRUE(s.ok());
  const One x({3.0, 1.0, 1.5});
  rsi::State scalar = s.value();
  auto r = rsi::batch(scalar, x.in());
  ASSERT_TRUE(r.ok());
  // d = 1: gain fma(1.5, 0.5, 0.5) = 1.25, loss fma(0.5, 0.75, 0) = 0.375.
  EXPECT_EQ(r.value()[0][0], (1.25 / (0.375 + 1.25)) * 100.0);
  // The scalar step embedders use is the same step.
  rsi::State one = s.value();
  for (std::size_t i = 0; i < x.x.size(); ++i) EXPECT_TRUE(testing::same(one.update(x.x[i]), r.value()[0][i]));
  EXPECT_EQ(json::write(one), json::write(scalar));

  std::array<rsi::State, 4> lanes = {s.value(), s.value(), s.value(), s.value()};
  lanes[2].prev_real = 7.0;
  std::array<rsi::State*, 4> refs = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
  const std::string key2 = json::write(lanes[2]);
  rsi::store_states<4>(rsi::load_states<4>(refs), refs);  // gather + scatter changes nothing
  EXPECT_EQ(json::write(lanes[2]), key2);
  auto v = rsi::load_states<4>(refs);
  for (double xi : x.x) v.update(Lanes<4>::splat(xi));
  rsi::store_states<4>(v, refs);
  EXPECT_EQ(json::write(lanes[0]), json::write(scalar));
  EXPECT_EQ(json::write(lanes[3]), json::write(scalar));
}

// A run of two bars or more takes them two per step, a chunk of one bar one:
// the same bits and states either way, for a NaN or an infinity at an odd or
// an even bar, an odd or an even count of bars, and averages with weights of
// their own (a state read from text).
TEST(RsiLanes, TwoBarStepsMatchOneBarSteps) {
  const std::string own =
      R"({"wilders_state":{"ema":[1.5,0.5],"multiplier":[0.5,0.75],"inv_multiplier":[0.5,0.25]},"prev_real":100.0,"state":null})";
  struct Row {
    const char* name;
    std::size_t at;  // bar of the planted value (none past the end)
    double value;
  };
  const Row rows[] = {{"walk", 999, 0.0},           {"NaN at an even bar", 40, kNaN}, {"NaN at an odd bar", 41, kNaN},
                      {"infinity at an even bar", 50, kInf}, {"infinity at an odd bar", 51, -kInf}};
  for (const Row& r : rows) {
    for (std::size_t n : {90u, 91u}) {
      SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(n) + " bars");
      Vec x = testing::random_walk(n, 4);
      if (r.at < n) x[r.at] = r.value;
      for (const bool from_text : {false, true}) {
        // The reference: one bar per call, from the state after bar p + 1
        // (whole run) or from the text (continuation).
        rsi::State whole_state, step;
        Vec whole_out, got;
        if (from_text) {
          whole_state = json::read<rsi::State>(own).value();
          step = whole_state;
          auto w = rsi::batch(whole_state, One(x).in());
          ASSERT_TRUE(w.ok());
          whole_out.assign(w.value()[0].view().begin(), w.value()[0].view().end());
        } else {
          auto w = rsi::indicator(One(x).in(), Vec{6.0});
          ASSERT_TRUE(w.ok());
          whole_out.assign(w->outputs[0].view().begin(), w->outputs[0].view().end());
          whole_state = w->state;
          auto h = rsi::indicator(One(Vec(x.begin(), x.begin() + 8)).in(), Vec{6.0});
          ASSERT_TRUE(h.ok());
          got.assign(h->outputs[0].view().begin(), h->outputs[0].view().end());
          step = h->state;
        }
        for (std::size_t b = from_text ? 0 : 8; b < n; ++b) {
          const Series one(x.data() + b, 1);
          auto v = rsi::batch(step, {&one, 1});
          ASSERT_TRUE(v.ok());
          got.push_back(v.value()[0][0]);
        }
        EXPECT_TRUE(same_bits(whole_out, got)) << (from_text ? "from the text" : "whole run");
        EXPECT_EQ(json::write(whole_state), json::write(step));
      }
    }
  }
}

// ------------------------------------------------------------ CCI

TEST(CciExamples, MatchTheDefinition) {
  for (const std::size_t p : {2, 3, 4, 5, 14, 20, 33}) {
    SCOPED_TRACE(p);
    const Hlc m = market(150, static_cast<std::uint32_t>(p));
    auto r = cci::indicator(m.in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(r.ok());
    const CciRef ref = ref_cci(m.h, m.l, m.c, p);
    EXPECT_TRUE(same_bits(r->outputs[0].view(), ref.cci));
    EXPECT_TRUE(same_bits(r->outputs[1].view(), ref.sma));
    EXPECT_TRUE(same_bits(r->outputs[2].view(), ref.md));
    EXPECT_TRUE(same_bits(r->outputs[3].view(), ref.tp));
    EXPECT_EQ(r->outputs[0].size(), 150 - 2 * p + 2);
    EXPECT_EQ(r->state.period, p);
  }
}

// A window whose typical prices are all equal has cci 0, md 0 and the price
// as its mean, exactly, whatever residue the running sum carried.
TEST(CciExamples, FlatWindows) {
  struct Case {
    const char* name;
    Vec tp;  // high = low = close, so the typical price is ((3x) * 1/3)
    double period;
    std::size_t first_flat;  // bars before this one may not be flat
  };
  Vec steps;  // a walk, then a plateau as long as the window, then a walk
  for (int i = 0; i < 30; ++i) steps.push_back(100.0 + 0.37 * i);
  for (int i = 0; i < 14; ++i) steps.push_back(104.1);
  for (int i = 0; i < 10; ++i) steps.push_back(104.1 + 0.21 * i);  // the first one extends the plateau
  const Case cases[] = {{"1.1 p14", Vec(40, 1.1), 14.0, 0},
                        {"1.1 p20", Vec(50, 1.1), 20.0, 0},
                        {"0 p5", Vec(12, 0.0), 5.0, 0},
                        {"plateau p14", steps, 14.0, 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hlc m(c.tp);
    auto r = cci::indicator(m.in(), Vec{c.period}, kAll);
    ASSERT_TRUE(r.ok());
    const std::size_t p = static_cast<std::size_t>(c.period), n = c.tp.size();
    const OutVec &cci = r->outputs[0], &sma = r->outputs[1], &md = r->outputs[2], &tp = r->outputs[3];
    for (std::size_t b = 2 * p - 2; b < n; ++b) {
      bool flat = true;
      for (std::size_t k = b + 1 - p; k < b; ++k) flat = flat && tp[k] == tp[b];
      if (!flat) continue;
      EXPECT_GE(b, c.first_flat);
      EXPECT_TRUE(testing::same(cci[b - (2 * p - 2)], 0.0)) << "bar " << b;
      EXPECT_TRUE(testing::same(md[b - p], 0.0)) << "bar " << b;
      EXPECT_EQ(sma[b - p], tp[b]) << "bar " << b;
    }
  }
  // Without the flat-window rule the running sum's residue shows: 1.1 with
  // period 14 gives sma 1.0999999999999996, md 4.440892098500626e-16 and cci
  // 66.66666666666667; with period 20 cci -66.66666666666667.
  const Vec ones(40, 1.1);
  const CciRef r14 = ref_cci(ones, ones, ones, 14), r20 = ref_cci(ones, ones, ones, 20);
  EXPECT_EQ(r14.sma[0], 1.0999999999999996);
  EXPECT_EQ(r14.md[0], 4.440892098500626e-16);
  EXPECT_EQ(r14.cci[0], 66.66666666666667);
  EXPECT_EQ(r20.cci[0], -66.66666666666667);

  // On the plateau the running sum is re-based to 14 * tp, the exact total
  // rounded once.
  const Hlc to_plateau(Vec(steps.begin(), steps.begin() + 44));
  auto a = cci::indicator(to_plateau.in(), Vec{14.0});
  ASSERT_TRUE(a.ok());
  const double tp = cci::typical_price(104.1, 104.1, 104.1);
  EXPECT_TRUE(testing::same(a->state.state.md_state.sum, 14.0 * tp));
}

TEST(CciExamples, LayoutFlagsAndNan) {
  const Hlc m = market(40, 9);
  // n = 2p - 1: one cci, p - 1 sma and md, n typprice.
  const Hlc short_m(Vec(m.h.begin(), m.h.begin() + 19), Vec(m.l.begin(), m.l.begin() + 19),
                    Vec(m.c.begin(), m.c.begin() + 19));
  auto r = cci::indicator(short_m.in(), Vec{10.0}, kAll);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->outputs[0].size(), 1u);
  EXPECT_EQ(r->outputs[1].size(), 9u);
  EXPECT_EQ(r->outputs[2].size(), 9u);
  EXPECT_EQ(r->outputs[3].size(), 19u);
  // Flags: [true] sma only; [false, false, true] typprice only; none.
  struct Case {
    std::vector<char> flags;
    std::array<bool, 3> present;
  };
  const Case cases[] = {{{1}, {true, false, false}},
                        {{0, 0, 1}, {false, false, true}},
                        {{}, {false, false, false}},
                        {{0, 1, 0, 1}, {false, true, false}}};
  for (const Case& c : cases) {
    bool f[4] = {};
    for (std::size_t i = 0; i < c.flags.size(); ++i) f[i] = c.flags[i];
    const Flags flags(f, c.flags.size());
    auto w = cci::indicator(m.in(), Vec{5.0}, flags);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w->outputs.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(!w->outputs[k + 1].empty(), c.present[k]) << k;
    cci::IndicatorState s = w->state;
    auto b = cci::batch(s, m.in(), flags);
    ASSERT_TRUE(b.ok());
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(!b.value()[k + 1].empty(), c.present[k]) << k;
  }
  // A NaN price: sma, md and cci NaN from that bar on (the running sum).
  Hlc bad = m;
  bad.c[20] = kNaN;
  const Hlc bad2(bad.h, bad.l, bad.c);
  auto n = cci::indicator(bad2.in(), Vec{5.0}, kAll);
  ASSERT_TRUE(n.ok());
  for (std::size_t b = 20; b < 40; ++b) {
    EXPECT_TRUE(std::isnan(n->outputs[0][b - 8]));
    EXPECT_TRUE(std::isnan(n->outputs[1][b - 5]));
    EXPECT_TRUE(std::isnan(n->outputs[2][b - 5]));
  }
  EXPECT_FALSE(std::isnan(n->outputs[0][19 - 8]));
}

TEST(CciErrors, KindsInEveryForm) {
  const Hlc m = market(39, 4);
  const Hlc short_m(Vec(m.h.begin(), m.h.end() - 1), Vec(m.l.begin(), m.l.end() - 1), Vec(m.c.begin(), m.c.end() - 1));
  const Hlc uneven(m.h, Vec(m.l.begin(), m.l.end() - 1), m.c);
  struct Case {
    const char* name;
    const Hlc* in;
    double period;
    IndicatorError kind;
  };
  const Case cases[] = {
      {"period 1", &m, 1.0, IndicatorError::InvalidOptions},   // a window of one bar is always flat
      {"period 1.9", &m, 1.9, IndicatorError::InvalidOptions},
      {"period 0.5", &m, 0.5, IndicatorError::InvalidOptions},
      {"NaN", &m, kNaN, IndicatorError::InvalidOptions},
      {"38 bars, period 20", &short_m, 20.0, IndicatorError::NotEnoughData},
      {"huge period", &m, 1e300, IndicatorError::NotEnoughData},
      {"2^63", &m, 9223372036854775808.0, IndicatorError::NotEnoughData},
      {"low one short", &uneven, 20.0, IndicatorError::InvalidInputs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec o{c.period};
    EXPECT_EQ(cci::indicator(c.in->in(), o).error(), c.kind);
    const Inputs assets[2] = {m.in(), c.in->in()};
    EXPECT_EQ(cci::by_asset<2>(assets, o, {}).error(), c.kind);
    const Vec three{3.0};  // a named vector: a span of a temporary would dangle
    const Options sets[2] = {three, o};
    EXPECT_EQ(cci::by_option<2>(c.in->in(), sets, {}).error(), c.kind);
  }
  // By asset, lengths before options: an empty asset with a bad period is
  // NotEnoughData.
  const Hlc empty(Vec{}, Vec{}, Vec{});
  const Inputs assets[2] = {m.in(), empty.in()};
  EXPECT_EQ(cci::by_asset<2>(assets, Vec{1.0}, {}).error(), IndicatorError::NotEnoughData);

  // The continuation: empty or uneven chunks fail and change nothing.
  auto r = cci::indicator(m.in(), Vec{20.0});
  ASSERT_TRUE(r.ok());
  cci::IndicatorState s = r->state;
  const std::string before = json::write(s);
  EXPECT_EQ(cci::batch(s, empty.in()).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(cci::batch(s, uneven.in()).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(json::write(s), before);

  EXPECT_EQ(cci::min_data(Vec{20.0}), 39u);
  EXPECT_EQ(cci::min_data(Vec{2.0}), 3u);
  EXPECT_EQ(cci::min_data(Vec{1.0}), 1u);
  EXPECT_EQ(cci::min_data(Vec{0.0}), kMax);
  EXPECT_EQ(cci::min_data(Vec{kNaN}), kMax);
  EXPECT_EQ(cci::min_data(Vec{9223372036854775808.0}), kMax);
  EXPECT_EQ(cci::min_data(Vec{1e300}), kMax);
}

TEST(CciJson, StateTextAndReaders) {
  // Period 2 over typical prices 1, 2, 4, 3 (high = low = close): the
  // warm-up pushes bars 0 and 1 only; bars 2 and 3 are stepped.
  const Hlc m(Vec{1, 2, 4, 3});
  auto r = cci::indicator(m.in(), Vec{2.0}, kAll);
  ASSERT_TRUE(r.ok());
  const std::string text =
      R"({"state":{"buffer":{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},"md_state":{"sum":7.0,"multiplier":0.5,"state":null}},"period":2})";
  EXPECT_EQ(json::write(r->state), text);
  EXPECT_TRUE(same_bits(r->outputs[0].view(), Vec{(4.0 - 3.0) / (1.0 * 0.015), (3.0 - 3.5) / (0.5 * 0.015)}));
  EXPECT_TRUE(same_bits(r->outputs[1].view(), Vec{3.0, 3.5}));
  EXPECT_TRUE(same_bits(r->outputs[2].view(), Vec{1.0, 0.5}));

  struct Case {
    std::string text;
    const char* error;  // nullptr: reads, and writes back as `text`
  };
  const std::string md = R"("md_state":{"sum":7.0,"multiplier":0.5,"state":null})";
  auto buf = [&](const char* b, const char* period) {
    return std::string(R"({"state":{"buffer":)") + b + "," + md + R"(},"period":)" + period + "}";
  };
  const Case cases[] = {
      {text, nullptr},
      {buf(R"({"vals":[4.0,3.0],"index":1,"capacity":2,"count":2,"prev_idx":0})", "2"), nullptr},
      {buf(R"({"vals":[4.0,3.0],"index":0,"capacity":2,"count":1,"prev_idx":1})", "2"), "`buffer.count` 1"},
      {buf(R"({"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":0})", "2"), "`buffer.prev_idx` 0"},
      {buf(R"({"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1})", "3"), "is not `period` 3"},
      {buf(R"({"vals":[4.0],"index":0,"capacity":1,"count":1,"prev_idx":0})", "1"), "`period` 1 is below 2"},
      {buf(R"({"vals":[4.0],"index":0,"capacity":2,"count":2,"prev_idx":1})", "2"), "`vals` holds 1 values"},
      {buf(R"({"vals":[4.0,3.0],"index":2,"capacity":2,"count":2,"prev_idx":1})", "2"), "`index` 2"},
      {buf(R"({"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1})", "-2"), "invalid"},
      {R"({"state":{"buffer":{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1}},"period":2})",
       "missing field `md_state`"},
      {R"({"state":{"buffer":{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},)" + md + "}}",
       "missing field `period`"},
  };
  for (const Case& c : cases) expect_read<cci::IndicatorState>(c.text, c.error, c.text);
  // Array forms, other keys skipped, null read as NaN.
  auto arr = json::read<cci::IndicatorState>(
      R"([[{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1,"x":0},[7.0,0.5,null]],2])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(json::write(arr.value()), text);
  auto nan_sum = json::read<cci::IndicatorState>(
      R"({"x":1,"state":{"buffer":{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},"md_state":{"sum":null,"multiplier":0.5,"state":null}},"period":2})");
  ASSERT_TRUE(nan_sum.ok()) << nan_sum.error();
  EXPECT_TRUE(std::isnan(nan_sum.value().state.md_state.sum));
}

// ------------------------------------------------------------ all forms

OVIRA_CROSS_FORM_API(RsiApi, ::ovira::rsi);
OVIRA_CROSS_FORM_API(CciApi, ::ovira::cci);

// Prices with plateaus (some as long as the window, some shorter), so flat
// windows begin and end inside chunks and across segment boundaries, and now
// and then a NaN or an infinity.
std::vector<Vec> plateaus(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  Vec c = testing::random_walk(n, seed);
  for (std::size_t i = 0; i < n; ++i)
    if ((i / 11 + seed) % 3 == 0) c[i] = i % 11 == 0 ? std::round(c[i]) : c[i - 1];
  if (seed % 4 == 0 && n > 120) c[120] = kNaN;
  if (seed % 5 == 0 && n > 60) c[60] = kInf;
  std::vector<Vec> out;
  for (std::size_t k = 0; k < inputs; ++k) out.push_back(c);
  return out;
}

TEST(RsiCciCrossForm, Rsi) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {9}}},
      {"period 1", {1.0}, {{1}, {2}, {3}}},
      {"period 6, plateaus", {6.0}, {{6}, {3}, {11}, {2}}},
  };
  cases[2].make_inputs = plateaus;
  for (const CrossCase& c : cases) testing::check_cross_forms<RsiApi>(c);
}

TEST(RsiCciCrossForm, Cci) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 20", {20.0}, {{5}, {20}, {2}, {30}, {2.9}, {14}, {7}, {9}}},
      {"period 2", {2.0}, {{2}, {3}}},
      {"period 11, plateaus", {11.0}, {{11}, {3}, {10}, {12}, {2}, {5}}},
      {"period 4, plateaus", {4.0}, {{4}, {11}, {2}}},
  };
  cases[2].make_inputs = plateaus;
  cases[3].make_inputs = plateaus;
  for (const CrossCase& c : cases) testing::check_cross_forms<CciApi>(c);
}

}  // namespace
}  // namespace ovira
