// MAX and MIN: the worked examples in every form, errors, the JSON forms, the
// NaN rule, and the window pieces other indicators embed (re-scans, the lane
// form of the state).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/extremes/max.hpp"
#include "indicators/extremes/min.hpp"

namespace ovira {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Vec = std::vector<double>;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

::testing::AssertionResult same_values(std::span<const double> got, std::span<const double> want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "length " << got.size() << ", expected " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!same_bits(got[i], want[i]))
      return ::testing::AssertionFailure() << "value " << i << " is " << got[i] << ", expected " << want[i];
  return ::testing::AssertionSuccess();
}

template <class IS>
::testing::AssertionResult same_state(const IS& got, const IS& want) {
  if (auto r = same_values(got.real, want.real); !r) return r << " (real)";
  if (!same_bits(got.state.extreme, want.state.extreme) || got.state.trail != want.state.trail)
    return ::testing::AssertionFailure() << "state (" << got.state.extreme << ", " << got.state.trail << "), expected ("
                                         << want.state.extreme << ", " << want.state.trail << ")";
  if (got.periods != want.periods) return ::testing::AssertionFailure() << "periods differ";
  return ::testing::AssertionSuccess();
}

// The two indicators behind one interface, for typed tests.
struct MaxOps {
  using Cmp = extremes::MaxCmp;
  using IS = max::IndicatorState;
  static constexpr bool kMax = true;
  static auto whole(Inputs i, Options o) { return max::indicator(i, o, {}); }
  static auto cont(IS& s, Inputs i) { return max::batch(s, i, {}); }
  template <std::size_t N>
  static auto assets(std::span<const Inputs> a, Options o) { return max::by_asset<N>(a, o, {}); }
  template <std::size_t N>
  static auto options(Inputs i, std::span<const Options> o) { return max::by_option<N>(i, o, {}); }
};
struct MinOps {
  using Cmp = extremes::MinCmp;
  using IS = min::IndicatorState;
  static constexpr bool kMax = false;
  static auto whole(Inputs i, Options o) { return min::indicator(i, o, {}); }
  static auto cont(IS& s, Inputs i) { return min::batch(s, i, {}); }
  template <std::size_t N>
  static auto assets(std::span<const Inputs> a, Options o) { return min::by_asset<N>(a, o, {}); }
  template <std::size_t N>
  static auto options(Inputs i, std::span<const Options> o) { return min::by_option<N>(i, o, {}); }
};

// The definition, written independently of the library: the extreme of each
// window of p values is NaN while the window holds a NaN (held by the newest
// NaN), else its largest (smallest) value, held by the newest value equal to
// it. Returns the outputs and the final (extreme, trail).
struct Reference {
  Vec out;
  double extreme = 0;
  std::uint64_t trail = 0;
};
Reference reference(const Vec& x, std::size_t p, bool is_max) {
  Reference r;
  for (std::size_t end = p - 1; end < x.size(); ++end) {
    const std::size_t begin = end + 1 - p;
    std::size_t holder = SIZE_MAX;
    for (std::size_t i = begin; i <= end; ++i)
      if (std::isnan(x[i])) holder = i;
    if (holder == SIZE_MAX) {
      double best = x[begin];
      for (std::size_t i = begin; i <= end; ++i) best = is_max ? std::max(best, x[i]) : std::min(best, x[i]);
      for (std::size_t i = begin; i <= end; ++i)
        if (x[i] == best) holder = i;
    }
    r.out.push_back(x[holder]);
    r.extreme = x[holder];
    r.trail = end - holder;
  }
  return r;
}

// Runs one series and period through every form and checks that each gives
// the reference's outputs and the whole-input run's state, bit for bit.
template <class Ops>
void check_all_forms(const Vec& x, double period, std::mt19937_64& rng) {
  using IS = typename Ops::IS;
  const std::size_t p = static_cast<std::size_t>(period);
  SCOPED_TRACE("period " + std::to_string(period) + ", " + std::to_string(x.size()) + " inputs");
  const Reference ref = reference(x, p, Ops::kMax);
  const Series xs(x);
  const double opt[] = {period};

  auto whole = Ops::whole(std::span(&xs, 1), opt);
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->outputs.size(), 1u);
  EXPECT_TRUE(same_values(whole->outputs[0].view(), ref.out));
  const IS& want = whole->state;
  EXPECT_TRUE(same_bits(want.state.extreme, ref.extreme));
  EXPECT_EQ(want.state.trail, ref.trail);
  EXPECT_TRUE(same_values(want.real, Vec(x.end() - static_cast<std::ptrdiff_t>(p - 1), x.end()))) << "real";
  EXPECT_EQ(want.periods, std::make_tuple(std::uint64_t{p}, std::uint64_t{p - 1}));
  EXPECT_EQ(want.json_check(), "");

  // Continuation: a prefix of p or more inputs, then chunks of random sizes
  // (every split point for short series).
  const std::size_t tries = x.size() <= 24 ? x.size() - p + 1 : 6;
  for (std::size_t t = 0; t < tries; ++t) {
    const std::size_t first = x.size() <= 24 ? p + t : p + rng() % (x.size() - p + 1);
    const Series pre(x.data(), first);
    auto run = Ops::whole(std::span(&pre, 1), opt);
    ASSERT_TRUE(run.ok());
    Vec outs(run->outputs[0].begin(), run->outputs[0].end());
    IS st = run->state;
    for (std::size_t at = first; at < x.size();) {
      const std::size_t m = std::min(x.size() - at, std::size_t{1} + rng() % (2 * p + 2));
      const Series chunk(x.data() + at, m);
      auto r = Ops::cont(st, std::span(&chunk, 1));
      ASSERT_TRUE(r.ok());
      ASSERT_EQ(r->size(), 1u);
      ASSERT_EQ((*r)[0].size(), m);
      outs.insert(outs.end(), (*r)[0].begin(), (*r)[0].end());
      at += m;
    }
    EXPECT_TRUE(same_values(outs, ref.out)) << "continuation after " << first;
    EXPECT_TRUE(same_state(st, want)) << "continuation after " << first;
  }

  // By asset: the series in every position of 2, 4, 8 and 16 assets, next to
  // random assets of other lengths (at least p).
  auto by_asset = [&]<std::size_t N>() {
    std::vector<Vec> data(N);
    const std::size_t slot = rng() % N;
    for (std::size_t a = 0; a < N; ++a) {
      if (a == slot) {
        data[a] = x;
        continue;
      }
      data[a].resize(p + rng() % (x.size() + 5));
      for (double& v : data[a]) v = static_cast<double>(rng() % 7);
    }
    std::vector<Series> views(data.begin(), data.end());
    std::vector<Inputs> assets;
    for (auto& v : views) assets.emplace_back(&v, 1);
    auto r = Ops::template assets<N>(assets, opt);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->outputs.size(), N);
    ASSERT_EQ(r->states.size(), N);
    EXPECT_TRUE(same_values(r->outputs[slot][0].view(), ref.out)) << N << " assets, slot " << slot;
    EXPECT_TRUE(same_state(r->states[slot], want)) << N << " assets, slot " << slot;
    for (std::size_t a = 0; a < N; ++a) {
      const Reference other = reference(data[a], p, Ops::kMax);
      EXPECT_TRUE(same_values(r->outputs[a][0].view(), other.out)) << N << " assets, asset " << a;
    }
  };
  by_asset.template operator()<2>();
  by_asset.template operator()<4>();
  by_asset.template operator()<8>();
  by_asset.template operator()<16>();

  // By option: the period in every position among other periods up to the
  // series length (equal periods included).
  auto by_option = [&]<std::size_t N>() {
    std::array<double, N> periods{};
    const std::size_t slot = rng() % N;
    for (std::size_t k = 0; k < N; ++k) periods[k] = k == slot ? period : static_cast<double>(1 + rng() % x.size());
    std::vector<Options> sets;
    for (auto& q : periods) sets.emplace_back(&q, 1);
    auto r = Ops::template options<N>(std::span(&xs, 1), sets);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->outputs.size(), N);
    EXPECT_TRUE(same_values(r->outputs[slot][0].view(), ref.out)) << N << " option sets, slot " << slot;
    EXPECT_TRUE(same_state(r->states[slot], want)) << N << " option sets, slot " << slot;
    for (std::size_t k = 0; k < N; ++k) {
      const Reference other = reference(x, static_cast<std::size_t>(periods[k]), Ops::kMax);
      EXPECT_TRUE(same_values(r->outputs[k][0].view(), other.out)) << N << " option sets, period " << periods[k];
      EXPECT_EQ(r->states[k].period(), static_cast<std::uint64_t>(periods[k]));
    }
  };
  by_option.template operator()<2>();
  by_option.template operator()<4>();
  by_option.template operator()<8>();
  by_option.template operator()<16>();
}

template <class Ops>
class ExtremesForms : public ::testing::Test {};
using OpsTypes = ::testing::Types<MaxOps, MinOps>;
TYPED_TEST_SUITE(ExtremesForms, OpsTypes);

// ---------------------------------------------------------------------------
// The worked examples: outputs, final state and JSON text, in every form.

struct Example {
  bool is_max;
  double period;
  Vec in;
  Vec out;
  double extreme;
  std::uint64_t trail;
  const char* json;  // nullptr: not checked
};

const Example kExamples[] = {
    {true, 3, {1, 3, 2, 5, 4}, {3, 5, 5}, 5, 1,
     R"({"real":[5.0,4.0],"state":{"max":5.0,"trail":1,"state":null},"periods":[3,2]})"},
    {false, 3, {1, 3, 2, 5, 4}, {1, 2, 2}, 2, 2,
     R"({"real":[5.0,4.0],"state":{"min":2.0,"trail":2,"state":null},"periods":[3,2]})"},
    {true, 3, {1, 5, 2, 4}, {5, 5}, 5, 2,
     R"({"real":[2.0,4.0],"state":{"max":5.0,"trail":2,"state":null},"periods":[3,2]})"},
    {false, 3, {1, 5, 2, 4}, {1, 2}, 2, 1,
     R"({"real":[2.0,4.0],"state":{"min":2.0,"trail":1,"state":null},"periods":[3,2]})"},
    // Ties: the re-scan of [5, 3, 5, 1] picks the later 5.
    {true, 4, {9, 5, 3, 5, 1}, {9, 5}, 5, 1, nullptr},
    {true, 3, {3, 5, 5, 1}, {5, 5}, 5, 1, nullptr},
    {false, 3, {3, 1, 1, 5}, {1, 1}, 1, 1, nullptr},
    // Expiry: 9 leaves, the re-scan of [1, 2] and 3 gives 3.
    {true, 3, {9, 1, 2, 3}, {9, 3}, 3, 0, nullptr},
    // Period 1: the inputs themselves.
    {true, 1, {4, -1, 7}, {4, -1, 7}, 7, 0,
     R"({"real":[],"state":{"max":7.0,"trail":0,"state":null},"periods":[1,0]})"},
    {false, 1, {4, -1, 7}, {4, -1, 7}, 7, 0, nullptr},
    // Period 2: pairs; equal inputs give trail 0.
    {true, 2, {1, 3, 2, 2}, {3, 3, 2}, 2, 0, nullptr},
    {false, 2, {1, 3, 2, 2}, {1, 2, 2}, 2, 0, nullptr},
    // 2.9 acts as 2.
    {true, 2.9, {1, 3, 2}, {3, 3}, 3, 1, nullptr},
    // A series of exactly p values gives one output.
    {false, 5, {4, 2, 8, 2, 9}, {2}, 2, 1, nullptr},
};

TEST(ExtremesExamples, AllForms) {
  std::mt19937_64 rng(7);
  for (const Example& e : kExamples) {
    SCOPED_TRACE(std::string(e.is_max ? "MAX" : "MIN") + " period " + std::to_string(e.period));
    const Series xs(e.in);
    const double opt[] = {e.period};
    if (e.is_max) {
      auto r = max::indicator(std::span(&xs, 1), opt, {});
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(same_values(r->outputs[0].view(), e.out));
      EXPECT_EQ(r->state.state.extreme, e.extreme);
      EXPECT_EQ(r->state.state.trail, e.trail);
      if (e.json) {
        EXPECT_EQ(json::write(r->state), e.json);
      }
      check_all_forms<MaxOps>(e.in, e.period, rng);
    } else {
      auto r = min::indicator(std::span(&xs, 1), opt, {});
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(same_values(r->outputs[0].view(), e.out));
      EXPECT_EQ(r->state.state.extreme, e.extreme);
      EXPECT_EQ(r->state.state.trail, e.trail);
      if (e.json) {
        EXPECT_EQ(json::write(r->state), e.json);
      }
      check_all_forms<MinOps>(e.in, e.period, rng);
    }
  }
}

// The batch layouts of the road-train examples: output lengths per asset and
// per option set.
TYPED_TEST(ExtremesForms, BatchOutputLengths) {
  using Ops = TypeParam;
  // Assets of 10, 9, 8 and 7 values with period 3.
  std::vector<Vec> data = {Vec(10, 1.0), Vec(9, 2.0), Vec(8, 3.0), Vec(7, 4.0)};
  std::vector<Series> views(data.begin(), data.end());
  std::vector<Inputs> assets;
  for (auto& v : views) assets.emplace_back(&v, 1);
  const double three[] = {3};
  auto a = Ops::template assets<4>(assets, three);
  ASSERT_TRUE(a.ok());
  const std::size_t want_a[] = {8, 7, 6, 5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a->outputs[i][0].size(), want_a[i]);

  // Periods (5, 2, 5, 3) over 10 values.
  Vec x = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  const Series xs(x);
  std::array<double, 4> periods = {5, 2, 5, 3};
  std::vector<Options> sets;
  for (auto& q : periods) sets.emplace_back(&q, 1);
  auto o = Ops::template options<4>(std::span(&xs, 1), sets);
  ASSERT_TRUE(o.ok());
  const std::size_t want_o[] = {6, 9, 6, 8};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(o->outputs[i][0].size(), want_o[i]);

  // Sixteen periods 1 to 16 over 16 values: the period-16 output is the
  // extreme of everything, the period-1 outputs are the inputs.
  Vec y = {5, 3, 8, 1, 9, 2, 7, 7, 4, 6, 0, 3, 8, 2, 5, 1};
  const Series ys(y);
  std::array<double, 16> ps{};
  std::vector<Options> sets16;
  for (std::size_t k = 0; k < 16; ++k) ps[k] = static_cast<double>(16 - k);
  for (auto& q : ps) sets16.emplace_back(&q, 1);
  auto s = Ops::template options<16>(std::span(&ys, 1), sets16);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->outputs[0][0].size(), 1u);
  EXPECT_EQ(s->outputs[0][0][0], Ops::kMax ? 9.0 : 0.0);
  EXPECT_TRUE(same_values(s->outputs[15][0].view(), y));
  EXPECT_EQ(s->states[15].state.trail, 0u);
  EXPECT_TRUE(s->states[15].real.empty());
  EXPECT_EQ(s->states[15].periods, std::make_tuple(std::uint64_t{1}, std::uint64_t{0}));
}

// ---------------------------------------------------------------------------
// Random and shaped series against the definition, in every form.

TYPED_TEST(ExtremesForms, RandomAndMonotoneSeries) {
  using Ops = TypeParam;
  std::mt19937_64 rng(11);
  // Re-scans with 0 to 3 whole blocks of four and every remainder, and long
  // windows.
  const double periods[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 33, 64};
  for (double period : periods) {
    for (int shape = 0; shape < 4; ++shape) {
      Vec x(80 + rng() % 40);
      for (std::size_t i = 0; i < x.size(); ++i) {
        switch (shape) {
          case 0: x[i] = std::uniform_real_distribution<double>(-1, 1)(rng); break;
          case 1: x[i] = static_cast<double>(rng() % 4) - 1.5; break;  // many ties
          case 2: x[i] = -static_cast<double>(i); break;                  // falling
          default: x[i] = static_cast<double>(i); break;                  // rising
        }
      }
      if (shape == 1) x[rng() % x.size()] = -0.0, x[rng() % x.size()] = 0.0;
      check_all_forms<Ops>(x, period, rng);
    }
  }
}

// NaN inputs: while a NaN is in the window the extreme is NaN, once it has left
// it is the true extreme of the window. Bit for bit in every form.
TYPED_TEST(ExtremesForms, NanInputs) {
  using Ops = TypeParam;
  std::mt19937_64 rng(5);
  struct Case {
    double period;
    std::vector<std::size_t> nan_at;
  };
  const Case cases[] = {
      {7, {5}},            // the window [w0, 2, 3, 4, 5, NaN, 10] is NaN
      {3, {0}},            // in the warm-up, first input
      {4, {2, 3}},         // consecutive, at the first output
      {5, {39}},           // last input
      {1, {3, 8}},         // period 1: the NaN inputs themselves
      {2, {10, 12, 14}},   // every other input
      {6, {1, 9, 17, 18}}, // several, apart and together
      {16, {0, 20, 21}},   // long window, re-scan with blocks
      {33, {2, 35}},
  };
  for (const Case& c : cases) {
    Vec x(40);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(rng() % 9);
    for (std::size_t i : c.nan_at) x[i] = kNaN;
    check_all_forms<Ops>(x, c.period, rng);
  }
  // A NaN with a payload keeps its bits; an all-NaN series gives NaN
  // throughout.
  Vec y(20, 1.0);
  y[4] = -kNaN;
  check_all_forms<Ops>(y, 3, rng);
  check_all_forms<Ops>(Vec(12, kNaN), 4, rng);
  // Falling and rising series with NaN: re-scans at every step.
  Vec z(50);
  for (std::size_t i = 0; i < z.size(); ++i) z[i] = Ops::kMax ? -static_cast<double>(i) : static_cast<double>(i);
  z[7] = z[30] = kNaN;
  check_all_forms<Ops>(z, 6, rng);
  check_all_forms<Ops>(z, 17, rng);
}

// Long series take the block method in segments (two halves side by side in
// vector lanes); signed zeros make a tie visible in the bits, since the newest
// of equal values must be the one returned.
TYPED_TEST(ExtremesForms, LongSeriesAndSignedZeros) {
  using Ops = TypeParam;
  std::mt19937_64 rng(31);
  for (int kind = 0; kind < 3; ++kind) {
    Vec x(kind == 0 ? 400 : 12000);
    for (double& v : x) {
      if (kind == 0) v = (rng() & 1) ? 0.0 : -0.0;
      else v = static_cast<double>(rng() % 50) - 25.0 + ((rng() & 1) ? 0.0 : -0.0);
    }
    if (kind == 2)  // NaN in some segments only
      for (std::size_t i : {std::size_t{100}, std::size_t{101}, std::size_t{9000}, std::size_t{11990}}) x[i] = kNaN;
    for (double period : {2.0, 3.0, 5.0, 14.0, 100.0, 600.0}) {
      const std::size_t p = static_cast<std::size_t>(period);
      if (p > x.size()) continue;
      SCOPED_TRACE("kind " + std::to_string(kind) + ", period " + std::to_string(p));
      const Reference ref = reference(x, p, Ops::kMax);
      const Series xs(x);
      const double opt[] = {period};
      auto whole = Ops::whole(std::span(&xs, 1), opt);
      ASSERT_TRUE(whole.ok());
      EXPECT_TRUE(same_values(whole->outputs[0].view(), ref.out));
      EXPECT_TRUE(same_bits(whole->state.state.extreme, ref.extreme));
      EXPECT_EQ(whole->state.state.trail, ref.trail);
      // Two assets of different lengths and a continuation split in the middle.
      const Series part(x.data() + 7, x.size() - 7);
      const Inputs assets[] = {Inputs(&part, 1), Inputs(&xs, 1)};
      auto b = Ops::template assets<2>(assets, opt);
      ASSERT_TRUE(b.ok());
      EXPECT_TRUE(same_values(b->outputs[1][0].view(), ref.out));
      EXPECT_TRUE(same_state(b->states[1], whole->state));
      const Series head(x.data(), x.size() / 2);
      auto h = Ops::whole(std::span(&head, 1), opt);
      ASSERT_TRUE(h.ok());
      const Series tail(x.data() + x.size() / 2, x.size() - x.size() / 2);
      auto t = Ops::cont(h->state, std::span(&tail, 1));
      ASSERT_TRUE(t.ok());
      Vec joined(h->outputs[0].begin(), h->outputs[0].end());
      joined.insert(joined.end(), (*t)[0].begin(), (*t)[0].end());
      EXPECT_TRUE(same_values(joined, ref.out));
      EXPECT_TRUE(same_state(h->state, whole->state));
    }
  }
}

TEST(ExtremesNan, WindowWithNanThenWithout) {
  // period 7 over [100, 2, 3, 4, 5, NaN, 10, 1, 1, 1, 1, 1, 1]: the NaN at
  // input 5 is in the windows of inputs 6 to 11; the window of input 12 is
  // [10, 1, ..., 1].
  const Vec x = {100, 2, 3, 4, 5, kNaN, 10, 1, 1, 1, 1, 1, 1};
  const Series xs(x);
  const double opt[] = {7};
  auto r = max::indicator(std::span(&xs, 1), opt, {});
  ASSERT_TRUE(r.ok());
  const auto& out = r->outputs[0];
  ASSERT_EQ(out.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(out[i])) << i;
  EXPECT_EQ(out[6], 10.0);
  EXPECT_EQ(r->state.state.trail, 6u);
  // The NaN state is written with null and reads back as NaN.
  auto s = r->state;
  s.real.assign(x.begin() + 6, x.begin() + 12);
  s.state = max::State::warm_up(std::span(x).subspan(5, 7), 7);
  EXPECT_EQ(json::write(s), R"({"real":[10.0,1.0,1.0,1.0,1.0,1.0],"state":{"max":null,"trail":6,"state":null},"periods":[7,6]})");
  auto back = json::read<max::IndicatorState>(json::write(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().state.extreme));
  const Series one(x.data() + 12, 1);
  auto c = max::batch(back.value(), std::span(&one, 1), {});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)[0][0], 10.0);
}

// ---------------------------------------------------------------------------
// The generic cross-form check, with and without NaN inputs.

OVIRA_CROSS_FORM_API(MaxApi, ::ovira::max);
OVIRA_CROSS_FORM_API(MinApi, ::ovira::min);

TEST(ExtremesCrossForm, AllForms) {
  using ovira::testing::CrossCase;
  // Random walks with NaN at the start, in pairs, in the middle and near the
  // end, whatever the length.
  auto with_nan = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    std::vector<std::vector<double>> d;
    for (std::size_t k = 0; k < inputs; ++k) {
      d.push_back(ovira::testing::random_walk(n, seed * 31u + static_cast<std::uint32_t>(k)));
      for (std::size_t at : {std::size_t{0}, std::size_t{3}, n / 2, n / 2 + 1, n / 3 * 2, n - 2})
        if (at < n) d.back()[at] = kNaN;
    }
    return d;
  };
  const std::vector<std::vector<double>> sets = {{5}, {14}, {1}, {30}, {2}, {17}, {14}, {9}};
  std::vector<CrossCase> cases = {
      {"p14", {14.0}, sets}, {"p1", {1.0}, sets}, {"p2", {2.0}, sets}, {"p33", {33.0}, sets},
      {"p14 with NaN", {14.0}, sets}, {"p3 with NaN", {3.0}, sets},
  };
  cases[4].make_inputs = with_nan;
  cases[5].make_inputs = with_nan;
  for (const CrossCase& c : cases) {
    ovira::testing::check_cross_forms<MaxApi>(c);
    ovira::testing::check_cross_forms<MinApi>(c);
  }
}

// ---------------------------------------------------------------------------
// Errors: kinds and their order in every form.

TYPED_TEST(ExtremesForms, Errors) {
  using Ops = TypeParam;
  const Vec five = {1, 2, 3, 4, 5};
  const Series xs(five);
  struct Whole {
    double period;
    std::size_t len;
    IndicatorError want;
  };
  const Whole whole[] = {
      {0.5, 5, IndicatorError::InvalidOptions}, {0, 5, IndicatorError::InvalidOptions},
      {-3, 5, IndicatorError::InvalidOptions},  {kNaN, 5, IndicatorError::InvalidOptions},
      {0, 0, IndicatorError::InvalidOptions},   // the option first
      {6, 5, IndicatorError::NotEnoughData},    {1e30, 5, IndicatorError::NotEnoughData},
      {5, 0, IndicatorError::NotEnoughData},    {std::numeric_limits<double>::infinity(), 5, IndicatorError::InvalidOptions},
  };
  for (const Whole& w : whole) {
    const Series s(five.data(), w.len);
    const double opt[] = {w.period};
    auto r = Ops::whole(std::span(&s, 1), opt);
    ASSERT_FALSE(r.ok()) << w.period << " over " << w.len;
    EXPECT_EQ(r.error(), w.want) << w.period << " over " << w.len;
  }

  // By asset: every length with the converted period first, then the option.
  struct Asset {
    double period;
    std::size_t short_len;
    IndicatorError want;
  };
  const Asset asset[] = {
      {4, 3, IndicatorError::NotEnoughData},  // one asset short, the other fine
      {kNaN, 0, IndicatorError::InvalidOptions},
      {0.5, 0, IndicatorError::InvalidOptions},
      {-3, 5, IndicatorError::InvalidOptions},
      {6, 5, IndicatorError::NotEnoughData},
  };
  for (const Asset& c : asset) {
    const Series v[] = {xs, Series(five.data(), c.short_len)};
    const Inputs a[] = {Inputs(&v[0], 1), Inputs(&v[1], 1)};
    const double opt[] = {c.period};
    auto r = Ops::template assets<2>(a, opt);
    ASSERT_FALSE(r.ok()) << c.period;
    EXPECT_EQ(r.error(), c.want) << c.period;
  }

  // By option: the longest period against the series first, then the periods
  // in order.
  struct Option {
    double a, b;
    IndicatorError want;
  };
  const Option option[] = {
      {0, 10, IndicatorError::NotEnoughData}, {0, 3, IndicatorError::InvalidOptions},
      {kNaN, 3, IndicatorError::InvalidOptions}, {3, kNaN, IndicatorError::InvalidOptions},
      {1e300, 3, IndicatorError::NotEnoughData}, {6, 2, IndicatorError::NotEnoughData},
  };
  for (const Option& c : option) {
    const double pa[] = {c.a}, pb[] = {c.b};
    const Options sets[] = {pa, pb};
    auto r = Ops::template options<2>(std::span(&xs, 1), sets);
    ASSERT_FALSE(r.ok()) << c.a << ", " << c.b;
    EXPECT_EQ(r.error(), c.want) << c.a << ", " << c.b;
  }

  // The continuation: an empty chunk, and a state whose window does not fit
  // its periods; neither changes the state.
  const double three[] = {3};
  auto run = Ops::whole(std::span(&xs, 1), three);
  ASSERT_TRUE(run.ok());
  typename Ops::IS st = run->state;
  const Series empty;
  auto e = Ops::cont(st, std::span(&empty, 1));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), IndicatorError::NotEnoughData);
  EXPECT_TRUE(same_state(st, run->state));
  st.real.pop_back();
  typename Ops::IS broken = st;
  auto b = Ops::cont(st, std::span(&xs, 1));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), IndicatorError::InvalidIndicatorState);
  EXPECT_TRUE(same_state(st, broken));
}

TEST(ExtremesMinData, IsThePeriod) {
  const double cases[][2] = {{14.9, 14}, {-2.0, 0}, {kNaN, 0}, {1, 1}, {5, 5}};
  for (const auto& c : cases) {
    const double opt[] = {c[0]};
    EXPECT_EQ(max::min_data(opt), static_cast<std::uint64_t>(c[1])) << c[0];
    EXPECT_EQ(min::min_data(opt), static_cast<std::uint64_t>(c[1])) << c[0];
  }
  const double inf[] = {std::numeric_limits<double>::infinity()};
  EXPECT_EQ(max::min_data(inf), ~std::uint64_t{0});
  const double two[] = {5, 99};
  EXPECT_EQ(min::min_data(two), 5u);
}

// ---------------------------------------------------------------------------
// JSON forms.

TEST(ExtremesJson, ReadAndRefuse) {
  struct Case {
    bool public_state;  // IndicatorState (else State)
    bool is_max;
    const char* text;
    const char* error;  // nullptr: accepted; else a part of the message
  };
  const Case cases[] = {
      {true, true, "[[5.0, 4.0], [5.0, 1, null], [3, 2]]", nullptr},
      {true, true, R"({"periods":[3,2],"real":[5,4],"state":{"trail":1,"max":5,"state":null},"x":[1]})", nullptr},
      {true, true, "[[5.0, 4.0], [5.0, 1, null], [3]]", "expected a tuple of size 2"},
      {true, true, "[[5.0, 4.0], [5.0, 1, null], [3, 2, 1]]", "trailing characters"},
      {true, true, "[[5.0, 4.0], [5.0, 1, null]]", "struct IndicatorState with 3 elements"},
      {true, true, "7", "expected struct IndicatorState"},
      {false, true, R"({"max":5.0,"trail":1})", "missing field `state`"},
      {false, true, R"({"max":5.0,"trail":1.5,"state":null})", "invalid type"},
      {false, true, R"({"max":5.0,"trail":-1,"state":null})", "invalid value"},
      {false, true, R"({"max":5.0,"trail":1,"state":null,"other":{"a":[1,2]}})", nullptr},
      {false, true, R"({"max":5.0,"trail":1,"trail":2,"state":null})", "duplicate field `trail`"},
      {false, true, R"({"max":5.0,"trail":1,"state":0})", "expected unit"},
      {false, true, R"({"min":2.0,"trail":1,"state":null})", "missing field `max`"},
      {false, false, R"({"max":2.0,"trail":1,"state":null})", "missing field `min`"},
      {false, false, "[2.0, 1]", "struct State with 3 elements"},
      {false, false, "true", "expected struct State"},
      {false, true, R"({"max":null,"trail":1,"state":null})", nullptr},  // NaN
      // The continuation's invariants.
      {true, true, "[[5.0], [5.0, 0, null], [3, 2]]", "`real` holds 1 values"},
      {true, true, "[[5.0, 4.0], [5.0, 1, null], [3, 1]]", "`periods`[1]"},
      {true, true, "[[], [5.0, 0, null], [0, 0]]", "`periods`[0]"},
      {true, true, "[[5.0, 4.0], [5.0, 3, null], [3, 2]]", "`trail` 3"},
      {true, true, "[[5.0, 4.0], [6.0, 1, null], [3, 2]]", "not the value `trail` points at"},
      {true, true, "[[5.0, 7.0], [5.0, 1, null], [3, 2]]", "not the extreme"},
      {true, true, "[[7.0, 5.0], [5.0, 0, null], [3, 2]]", "not the extreme"},
      {true, true, "[[5.0, 4.0], [9.0, 2, null], [3, 2]]", nullptr},  // the holder has left
      {true, true, "[[5.0, 4.0], [5.0, 2, null], [3, 2]]", "not the extreme"},
      {true, false, "[[5.0, 4.0], [4.0, 0, null], [3, 2]]", nullptr},
      {true, false, "[[null, 4.0], [null, 1, null], [3, 2]]", nullptr},
      {true, false, "[[null, 4.0], [4.0, 0, null], [3, 2]]", "not the extreme"},
  };
  for (const Case& c : cases) {
    std::string err;
    bool ok = false;
    if (c.public_state && c.is_max) {
      auto r = json::read<max::IndicatorState>(c.text);
      ok = r.ok(), err = r.error();
    } else if (c.public_state) {
      auto r = json::read<min::IndicatorState>(c.text);
      ok = r.ok(), err = r.error();
    } else if (c.is_max) {
      auto r = json::read<max::State>(c.text);
      ok = r.ok(), err = r.error();
    } else {
      auto r = json::read<min::State>(c.text);
      ok = r.ok(), err = r.error();
    }
    if (!c.error) {
      EXPECT_TRUE(ok) << c.text << ": " << err;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_NE(err.find(c.error), std::string::npos) << c.text << ": " << err;
      EXPECT_NE(err.find(" at line "), std::string::npos) << err;
    }
  }
  // The array form reads as the state it describes, and writes back as the
  // object form.
  auto r = json::read<max::IndicatorState>("[[5.0, 4.0], [5.0, 1, null], [3, 2]]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::write(r.value()), R"({"real":[5.0,4.0],"state":{"max":5.0,"trail":1,"state":null},"periods":[3,2]})");
}

// A state read back continues like the original.
TYPED_TEST(ExtremesForms, JsonRoundTripContinues) {
  using Ops = TypeParam;
  std::mt19937_64 rng(3);
  Vec x(60);
  for (double& v : x) v = std::uniform_real_distribution<double>(0, 1)(rng);
  x[40] = kNaN;
  const Series xs(x.data(), 30);
  const double opt[] = {9};
  auto run = Ops::whole(std::span(&xs, 1), opt);
  ASSERT_TRUE(run.ok());
  typename Ops::IS a = run->state;
  auto rb = json::read<typename Ops::IS>(json::write(a));
  ASSERT_TRUE(rb.ok()) << rb.error();
  typename Ops::IS b = rb.value();
  const Series rest(x.data() + 30, 30);
  auto oa = Ops::cont(a, std::span(&rest, 1));
  auto ob = Ops::cont(b, std::span(&rest, 1));
  ASSERT_TRUE(oa.ok() && ob.ok());
  EXPECT_TRUE(same_values((*oa)[0].view(), (*ob)[0].view()));
  EXPECT_TRUE(same_state(a, b));
}

// ---------------------------------------------------------------------------
// The pieces other indicators embed.

TYPED_TEST(ExtremesForms, RescansFindTheNewestExtreme) {
  using Cmp = typename TypeParam::Cmp;
  std::mt19937_64 rng(19);
  for (std::size_t m = 1; m <= 24; ++m) {
    for (int t = 0; t < 200; ++t) {
      Vec w(m);
      for (double& v : w) v = static_cast<double>(rng() % 3);
      if (t % 3 == 0) w[rng() % m] = kNaN;
      if (t % 7 == 0) w[rng() % m] = kNaN;
      const Reference ref = reference(w, m, TypeParam::kMax);
      const extremes::Extreme e = extremes::rescan<Cmp>(std::span<const double>(w));
      ASSERT_TRUE(same_bits(e.value, ref.extreme)) << m;
      ASSERT_EQ(e.pos, m - 1 - ref.trail) << m;
      // The stored window and the new value: the same answer.
      const extremes::Extreme s = extremes::rescan_stored<Cmp>(w.data(), m - 1, w[m - 1]);
      ASSERT_TRUE(same_bits(s.value, e.value) && s.pos == e.pos) << m;
      // A split window scanned piece by piece: the same answer.
      const std::size_t cut = 1 + rng() % m;
      extremes::Extreme acc{w[0], 0};
      extremes::scan_into<Cmp>(acc, w.data() + 1, cut - 1, 1);
      extremes::scan_into<Cmp>(acc, w.data() + cut, m - cut, cut);
      ASSERT_TRUE(same_bits(acc.value, e.value) && acc.pos == e.pos) << m;
      // The warm-up over the whole window.
      const auto st = extremes::WindowExtreme<Cmp>::warm_up(w, m);
      ASSERT_TRUE(same_bits(st.extreme, ref.extreme) && st.trail == ref.trail);
    }
  }
  // An empty stored window: the new value at position 0.
  const extremes::Extreme z = extremes::rescan_stored<Cmp>(nullptr, 0, 4.0);
  EXPECT_EQ(z.value, 4.0);
  EXPECT_EQ(z.pos, 0u);
  const Vec w = {7, 7};
  EXPECT_EQ(extremes::rescan_stored<Cmp>(w.data(), 2, 7.0).pos, 2u);  // a tie goes to the new value
}

TYPED_TEST(ExtremesForms, UpdateWithOwnWindowMatchesTheIndicator) {
  using Ops = TypeParam;
  using State = extremes::WindowExtreme<typename Ops::Cmp>;
  std::mt19937_64 rng(23);
  for (std::size_t p : {1u, 2u, 5u, 12u}) {
    Vec x(50);
    for (double& v : x) v = static_cast<double>(rng() % 5);
    x[17] = kNaN;
    State s = State::warm_up(x, p - 1);
    Vec out;
    for (std::size_t i = p - 1; i < x.size(); ++i) {
      s.update(std::span<const double>(x).subspan(i + 1 - p, p), p);
      out.push_back(s.extreme);
    }
    const Reference ref = reference(x, p, Ops::kMax);
    EXPECT_TRUE(same_values(out, ref.out)) << p;
    EXPECT_EQ(s.trail, ref.trail);
  }
}

// The lane form stepped directly (the batch kernels use it for short
// segments): each lane with its own period follows the definition.
template <class Ops, std::size_t L>
void step_lanes(const std::array<std::size_t, L>& periods, const Vec& x) {
  using Cmp = typename Ops::Cmp;
  using State = extremes::WindowExtreme<Cmp>;
  using V = lanes_t<L>;
  std::size_t longest = 0;
  for (std::size_t q : periods) longest = std::max(longest, q);
  // Lane l starts at input longest - 1 with the state of the window before it.
  std::array<State, L> states{};
  std::array<State*, L> refs{};
  std::array<std::uint64_t, L> n_int{};
  alignas(16) double nd[L];
  for (std::size_t l = 0; l < L; ++l) {
    const std::size_t n = periods[l] - 1;
    states[l] = State::warm_up(std::span<const double>(x).subspan(longest - 1 - n), n);
    refs[l] = &states[l];
    n_int[l] = n;
    nd[l] = static_cast<double>(n);
  }
  auto lanes = extremes::LaneExtreme<Cmp, L>::load(refs);
  const V n = load_lanes<V>(nd);
  std::array<Vec, L> outs;
  for (std::size_t i = longest - 1; i < x.size(); ++i) {
    lanes.step(splat<V>(x[i]), n, n_int, [&](std::size_t l) {
      return extremes::rescan<Cmp>(x.data() + i - n_int[l], static_cast<std::size_t>(n_int[l]) + 1);
    });
    alignas(16) double e[L];
    store_lanes(e, lanes.extreme);
    for (std::size_t l = 0; l < L; ++l) outs[l].push_back(e[l]);
  }
  lanes.store(refs);
  for (std::size_t l = 0; l < L; ++l) {
    const Reference ref = reference(x, periods[l], Ops::kMax);
    const std::span<const double> tail = std::span<const double>(ref.out).last(outs[l].size());
    EXPECT_TRUE(same_values(outs[l], tail)) << "lane " << l << ", period " << periods[l];
    EXPECT_TRUE(same_bits(states[l].extreme, ref.extreme)) << "lane " << l;
    EXPECT_EQ(states[l].trail, ref.trail) << "lane " << l;
  }
}

TYPED_TEST(ExtremesForms, LaneStepsFollowTheDefinition) {
  std::mt19937_64 rng(29);
  Vec x(90);
  for (double& v : x) v = static_cast<double>(rng() % 6);
  x[20] = x[47] = x[48] = kNaN;
  step_lanes<TypeParam, 1>({5}, x);
  step_lanes<TypeParam, 2>({1, 9}, x);
  step_lanes<TypeParam, 4>({2, 17, 6, 3}, x);
  step_lanes<TypeParam, 16>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 33}, x);
}

TYPED_TEST(ExtremesForms, LaneStateGatherAndScatter) {
  using Cmp = typename TypeParam::Cmp;
  using State = extremes::WindowExtreme<Cmp>;
  std::array<State, 3> s = {State{1.5, 2, {}}, State{-4.0, 0, {}}, State{kNaN, 7, {}}};
  std::array<State*, 3> refs = {&s[0], &s[1], &s[2]};
  auto lanes = extremes::LaneExtreme<Cmp, 4>::load(refs);
  EXPECT_EQ(lanes.extreme.get(0), 1.5);
  EXPECT_EQ(lanes.trail.get(1), 0.0);
  EXPECT_TRUE(std::isnan(lanes.extreme.get(2)));
  EXPECT_EQ(lanes.trail.get(2), 7.0);
  EXPECT_EQ(lanes.extreme.get(3), 0.0);  // no reference: (0.0, 0)
  EXPECT_EQ(lanes.trail.get(3), 0.0);
  lanes.extreme.set(0, 9.0);
  lanes.trail.set(1, 3.0);
  lanes.extreme.set(3, 5.0);  // dropped: lane 3 has no reference
  State untouched{2.0, 1, {}};
  lanes.store(refs);
  EXPECT_EQ(s[0].extreme, 9.0);
  EXPECT_EQ(s[0].trail, 2u);
  EXPECT_EQ(s[1].trail, 3u);
  EXPECT_TRUE(std::isnan(s[2].extreme));
  EXPECT_EQ(untouched.extreme, 2.0);
  std::array<State*, 5> too_many{};
  EXPECT_THROW((extremes::LaneExtreme<Cmp, 4>::load(too_many)), InternalError);
}

}  // namespace
}  // namespace ovira
