// The Hilbert family: the lane arctangent, the homodyne discriminator's
// warm-up, step, lane form (gather / scatter, lanes that agree whatever
// their group), worked examples, NaN prices, the JSON form with the
// continuation's invariants, errors of every form, and the generic
// cross-form check within the lane tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/lane_math.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/ehlers_filters/roofingfilter.hpp"
#include "indicators/hilbert/hilberttransform.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same;
using testing::same_bits;
namespace hd = homodynediscriminator;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units in the last place between two finite doubles of one sign.
std::int64_t ulps(double a, double b) {
  std::int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

struct HdApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::homodynediscriminator)
  template <std::size_t N>
  static Result<BatchRun<State>> by_option(Inputs, std::span<const Options>, Flags) {
    ADD_FAILURE() << "no by-option form";
    return IndicatorError::InvalidOptions;
  }
  static constexpr double kLaneTolerance = 1e-10;
  // Batch lanes (lane arctangent) against the whole run: 9 significant
  // digits, the rings in age order (the lanes return them as their last
  // kernel call left them).
  static std::string lane_state_key(const State& s) {
    return testing::rounded_numbers(json::write(testing::listed_rings_oldest_first<hd::Desc>(s)), 9);
  }
};

Vec sine(std::size_t n, double period, double amplitude = 5.0, double level = 100.0) {
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = level + amplitude * std::sin(6.283185307179586 * i / period);
  return x;
}

Vec outputs_of(const Vec& x) {
  const Series s(x);
  auto r = hd::indicator({&s, 1}, {}, {});
  EXPECT_TRUE(r.ok());
  return Vec(r->outputs[0].begin(), r->outputs[0].end());
}

// ============================================================ lane arctangent

TEST(HilbertLaneAtan, FixedValuesAndRanges) {
  const struct {
    double x, want;
  } rows[] = {
      {0.0, 0.0},
      {-0.0, -0.0},
      {0.5, std::atan(0.5)},
      {0.66, std::atan(0.66)},  // the middle range from 0.66 on
      {1.0, 0.7853981633974483},
      {-1.0, -0.7853981633974483},
      {2.414213562373095, std::atan(2.414213562373095)},  // still the middle range
      {2.4142135623730954, std::atan(2.4142135623730954)},
      {1e300, 1.5707963267948966},
      {kInf, 1.5707963267948966},
      {-kInf, -1.5707963267948966},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.x);
    const double got = lane_atan(r.x);
    EXPECT_EQ(std::signbit(got), std::signbit(r.want));
    EXPECT_LE(ulps(got, r.want), 1) << got << " vs " << r.want;
    EXPECT_TRUE(same(lane_atan(Lanes<2>::splat(r.x)).get(1), got));
  }
  EXPECT_TRUE(std::isnan(lane_atan(kNaN)));
  EXPECT_TRUE(std::isnan(lane_atan(-kNaN)));
}

TEST(HilbertLaneAtan, WithinOneUlpFrom1e6To1e6AndTheSameInEveryLaneForm) {
  // Arguments 1e-6 .. 1e6 of either sign on a logarithmic grid, 16 at a time.
  int differ = 0;
  for (int i = 0; i < 12000; i += 16) {
    alignas(16) double x[16];
    for (int k = 0; k < 16; ++k) {
      const double v = std::pow(10.0, -6.0 + 12.0 * (i + k) / 12000.0);
      x[k] = (k % 2) ? -v : v;
    }
    const Lanes<16> l16 = lane_atan(Lanes<16>::load(x));
    const Lanes<4> l4 = lane_atan(Lanes<4>::load(x + 4));
    for (int k = 0; k < 16; ++k) {
      const double one = lane_atan(x[k]);
      ASSERT_LE(ulps(one, std::atan(x[k])), 1) << x[k];
      differ += one != std::atan(x[k]);
      ASSERT_TRUE(same(l16.get(k), one)) << x[k];
      if (k >= 4 && k < 8) {
        ASSERT_TRUE(same(l4.get(k - 4), one));
      }
    }
  }
  EXPECT_GT(differ, 0);  // not the library function under another name
}

// ============================================================ warm-up and step

TEST(HilbertHomodyneWarmUp, FixedResultForAnyFiniteInput) {
  const Vec inputs[] = {testing::random_walk(22, 1), Vec(22, 100.0), sine(22, 20.0), testing::mixed_magnitudes(40, 3)};
  for (const Vec& x : inputs) {
    const hd::State s = hd::State::warm_up(x);
    EXPECT_TRUE(same(s.period, 1.2000000000000002));
    EXPECT_TRUE(same(s.smooth_period, 0.3960000000000001));
    EXPECT_EQ(s.re_prev, 0.0);
    EXPECT_EQ(s.im_prev, 0.0);
    EXPECT_EQ(s.price_buf.index, 2u);
    EXPECT_EQ(s.smooth_buf.index, 5u);
    EXPECT_EQ(s.detrender_buf.index, 6u);
    EXPECT_EQ(s.iq1_buf.index, 0u);
    EXPECT_TRUE(s.price_buf.full() && s.smooth_buf.full() && s.detrender_buf.full() && s.iq1_buf.full());
    EXPECT_EQ(s.price_buf.to_vec(), Vec(x.begin() + 18, x.begin() + 22));  // x18 .. x21
  }
  // Only values[0 .. 21] are read.
  Vec a = testing::random_walk(30, 5), b = a;
  for (std::size_t i = 22; i < b.size(); ++i) b[i] = -b[i];
  EXPECT_EQ(json::write(hd::State::warm_up(a)), json::write(hd::State::warm_up(Series(a).first(22))));
  EXPECT_EQ(json::write(hd::State::warm_up(a)), json::write(hd::State::warm_up(b)));
}

TEST(HilbertHomodyneExamples, ConstantPricesSineWavesAndNaN) {
  // Constant prices: the detrended values are all zero, the candidate is the
  // last period, which rises toward 6 by P -> fma(max(P, 6), 0.2, 0.8 P).
  const Vec flat = outputs_of(Vec(200, 100.0));
  ASSERT_EQ(flat.size(), 178u);
  EXPECT_TRUE(same(flat[0], 0.97812000000000006));
  EXPECT_TRUE(same(flat[0], std::fma(std::fma(6.0, 0.2, 1.2000000000000002 * 0.8), 0.33, 0.3960000000000001 * 0.67)));
  EXPECT_NEAR(flat.back(), 6.0, 1e-9);
  for (std::size_t i = 1; i < flat.size(); ++i) ASSERT_GE(flat[i], flat[i - 1]);

  // Sines: the measured period approaches the wave's.
  for (const double period : {20.0, 30.0}) {
    SCOPED_TRACE(period);
    const Vec out = outputs_of(sine(400, period));
    for (std::size_t i = 150; i < out.size(); ++i) ASSERT_NEAR(out[i], period, 1.0) << i;
  }

  // One NaN price after the warm-up: every later value is finite and climbs
  // toward 50.
  Vec x = sine(300, 20.0);
  x[40] = kNaN;
  const Vec out = outputs_of(x);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  EXPECT_NEAR(out.back(), 50.0, 1e-6);
  for (std::size_t i = 40; i < out.size(); ++i) ASSERT_GE(out[i], out[i - 1]) << i;
}

// The discriminator part alone: the candidate and its limits.
TEST(HilbertHomodyneStep, CandidateAndLimits) {
  // Previous I2 = 1, Q2 = 0; this bar's (i1 - jQ, q1 + jI) = (1, q): Re = 0.2,
  // Im = -0.2 q after smoothing.
  const struct {
    const char* name;
    double q, period, want;
  } rows[] = {
      // Im / Re = -0.2: a negative candidate, raised to 0.67 P (13.4).
      {"negative, 0.67 P", 1.0, 20.0, std::fma(0.67 * 20.0, 0.2, 20.0 * 0.8)},
      // ... and to 6 where 0.67 P is below 6.
      {"negative, 6", 1.0, 5.0, std::fma(6.0, 0.2, 5.0 * 0.8)},
      // Im = 0: the candidate is the last period.
      {"Im zero", 0.0, 20.0, std::fma(20.0, 0.2, 20.0 * 0.8)},
      // Im / Re = 0.2: 2 pi / atan(0.2) = 31.8, above 1.5 P = 30.
      {"above 1.5 P", -1.0, 20.0, std::fma(30.0, 0.2, 20.0 * 0.8)},
      // 1.5 P below 6: the limit to 6 comes last.
      {"1.5 P below 6", -1.0, 2.0, std::fma(6.0, 0.2, 2.0 * 0.8)},
      // A NaN measurement becomes 1.5 P.
      {"NaN", kNaN, 20.0, std::fma(30.0, 0.2, 20.0 * 0.8)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    double i2 = 1.0, q2 = 0.0, re = 0.0, im = 0.0, period = r.period, sp = 10.0;
    const double got = hd::measure(i2, q2, re, im, period, sp, 1.0, r.q, 0.0, 0.0, hd::LibraryAtan{});
    EXPECT_TRUE(same(period, r.want)) << period;
    EXPECT_TRUE(same(got, std::fma(period, 0.33, 10.0 * 0.67)));
  }
}

// The step's limits against their definition, written out: the candidate
// 2 pi / atan(Im / Re), or P where Im or Re is zero; then min(c, 1.5 P),
// max(c, 0.67 P) (NaN on either side: the other side), 6 .. 50. Every
// period, finite or not, with every kind of candidate (inside, beyond each
// bound, NaN, infinite, Im or Re zero), in one lane and in lanes.
TEST(HilbertHomodyneStep, LimitsAsDefinedForEveryPeriodAndCandidate) {
  const auto lower = [](double c, double b) { return std::isnan(c) ? b : std::isnan(b) ? c : c > b ? c : b; };
  const auto upper = [](double c, double b) { return std::isnan(c) ? b : std::isnan(b) ? c : c < b ? c : b; };
  const double periods[] = {-kInf, -1e308, -20.0, -0.0, 0.0, 1e-310, 2.0,   5.0, 8.9,
                            8.96,  9.0,    20.0,  33.4, 40.0, 60.0,  1e308, kInf, kNaN};
  // (i1, q1) with previous I2 = 1, Q2 = 0: I2 = 0.2 i1 + 0.8 (zero at
  // i1 = -4), Q2 = 0.2 q1, Re = 0.2 I2, Im = -0.2 Q2.
  const double pairs[][2] = {{1.0, 1.0},  {1.0, -1.0}, {1.0, 0.0},    {0.0, 1.0},    {0.0, 0.0},
                             {-1.0, 0.3}, {1.0, 5.0},  {1.0, 1e-300}, {1e-300, 1.0}, {kNaN, 1.0},
                             {1.0, kNaN}, {kInf, 1.0}, {1.0, kInf},   {kInf, kInf},  {-4.0, -0.0},
                             {-4.0, 1.0},  {-4.0, kNaN}};
  for (const double p0 : periods) {
    for (const auto& iq : pairs) {
      SCOPED_TRACE(::testing::Message() << "P " << p0 << ", i1 " << iq[0] << ", q1 " << iq[1]);
      double i2 = 1.0, q2 = 0.0, re = 0.0, im = 0.0, period = p0, sp = 10.0;
      hd::measure(i2, q2, re, im, period, sp, iq[0], iq[1], 0.0, 0.0, hd::LibraryAtan{});
      double c = im != 0.0 && re != 0.0 ? 6.283185307179586 / std::atan(im / re) : p0;
      c = upper(c, 1.5 * p0);
      c = lower(c, 0.67 * p0);
      c = upper(lower(c, 6.0), 50.0);
      const double want = std::fma(c, 0.2, p0 * 0.8);
      EXPECT_TRUE(same(period, want) || (std::isnan(period) && std::isnan(want))) << period << " " << want;
      Lanes<4> li2 = Lanes<4>::splat(1.0), lq2 = Lanes<4>::splat(0.0), lre = lq2, lim = lq2,
               lp = Lanes<4>::splat(p0), lsp = Lanes<4>::splat(10.0);
      const Lanes<4> z = Lanes<4>::splat(0.0);
      hd::measure(li2, lq2, lre, lim, lp, lsp, Lanes<4>::splat(iq[0]), Lanes<4>::splat(iq[1]), z, z,
                  hd::LibraryAtan{});
      for (std::size_t l = 0; l < 4; ++l) EXPECT_TRUE(same(lp.get(l), period) || std::isnan(period)) << l;
    }
  }
}

// ============================================================ lane form

TEST(HilbertHomodyneLanes, GatherScatterKeepsTheStateAndLanesAgreeInEveryWidth) {
  std::array<hd::State, 16> states;
  std::array<Vec, 16> xs;
  for (std::size_t l = 0; l < 16; ++l) {
    xs[l] = testing::random_walk(22 + 3 * l, 40 + static_cast<std::uint32_t>(l));
    states[l] = hd::State::warm_up(xs[l]);
    for (std::size_t i = 22; i < xs[l].size(); ++i) states[l].update(xs[l][i]);  // rings at mixed positions
  }
  // A gather followed by a scatter with no bar between changes nothing.
  {
    std::array<hd::State, 16> copy = states;
    std::array<hd::State*, 16> refs{};
    for (std::size_t l = 0; l < 16; ++l) refs[l] = &copy[l];
    const hd::SimdState<16> v = hd::load_states<16>(refs);
    hd::store_states<16>(v, refs);
    for (std::size_t l = 0; l < 16; ++l) EXPECT_EQ(copy[l], states[l]) << l;
  }
  // 40 bars of other prices per lane, with the lane arctangent: the 1-lane
  // step of each state gives the same bits as its lane in every width, and
  // each lane is written back to its own state only.
  std::array<Vec, 16> more;
  for (std::size_t l = 0; l < 16; ++l) more[l] = testing::random_walk(40, 90 + static_cast<std::uint32_t>(l));
  std::array<hd::State, 16> one = states;
  std::array<Vec, 16> want;
  for (std::size_t l = 0; l < 16; ++l) {
    const std::array<hd::State*, 1> ref{&one[l]};
    hd::SimdState<1> v = hd::load_states<1>(ref);
    for (double x : more[l]) want[l].push_back(v.update(x, hd::LaneAtan{}));
    hd::store_states<1>(v, ref);
  }
  const auto run = [&](auto lanes) {
    constexpr std::size_t L = decltype(lanes)::value;
    std::array<hd::State, 16> st = states;
    for (std::size_t first = 0; first < 16; first += L) {
      std::array<hd::State*, L> refs{};
      for (std::size_t j = 0; j < L; ++j) refs[j] = &st[first + j];
      hd::SimdState<L> v = hd::load_states<L>(refs);
      for (std::size_t i = 0; i < 40; ++i) {
        alignas(16) double x[L], y[L];
        for (std::size_t j = 0; j < L; ++j) x[j] = more[first + j][i];
        store_lanes(y, v.update(load_lanes<lanes_t<L>>(x), hd::LaneAtan{}));
        for (std::size_t j = 0; j < L; ++j) ASSERT_TRUE(same(y[j], want[first + j][i])) << "lane " << first + j;
      }
      hd::store_states<L>(v, refs);
    }
    for (std::size_t l = 0; l < 16; ++l) EXPECT_EQ(st[l], one[l]) << "L = " << L << ", lane " << l;
  };
  run(std::integral_constant<std::size_t, 2>{});
  run(std::integral_constant<std::size_t, 4>{});
  run(std::integral_constant<std::size_t, 8>{});
  run(std::integral_constant<std::size_t, 16>{});
}

TEST(HilbertHomodyneLanes, TheNewestPairAndPricesByAge) {
  const Vec x = testing::random_walk(30, 8);
  hd::State s = hd::State::warm_up(x);
  for (std::size_t i = 22; i < 27; ++i) s.update(x[i]);
  const std::array<hd::State*, 1> ref{&s};
  const hd::SimdState<1> v = hd::load_states<1>(ref);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(v.price_back(k), x[26 - k]);
  EXPECT_EQ(v.i1_back(0), s.iq1_buf.back(0)[0]);
  EXPECT_EQ(v.q1_back(0), s.iq1_buf.back(0)[1]);
  EXPECT_EQ(v.smooth_period, s.smooth_period);
}

// ============================================================ errors and texts

TEST(HilbertHomodyneErrors, EveryForm) {
  const Vec x22 = testing::random_walk(22, 1), x23 = testing::random_walk(23, 2), x200 = testing::random_walk(200, 3);
  const Series s22(x22), s23(x23), s200(x200);
  EXPECT_EQ(hd::indicator({&s22, 1}, {}, {}).error(), IndicatorError::NotEnoughData);
  auto r = hd::indicator({&s23, 1}, {}, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->outputs.size(), 1u);
  ASSERT_EQ(r->outputs[0].size(), 1u);
  EXPECT_EQ(hd::min_data({}), 23u);
  // By asset: one asset of 22 bars (or none) among long ones.
  for (const Series* bad : {&s22, static_cast<const Series*>(nullptr)}) {
    const Series empty;
    const Inputs a[4] = {{&s200, 1}, {&s200, 1}, {bad ? bad : &empty, 1}, {&s23, 1}};
    auto b = hd::by_asset<4>(a, {}, {});
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), IndicatorError::NotEnoughData);
  }
  // Every asset at 23 bars: one value each.
  const Inputs a[2] = {{&s23, 1}, {&s23, 1}};
  auto b = hd::by_asset<2>(a, {}, {});
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->outputs[1][0].size(), 1u);
}

TEST(HilbertHomodyneJson, TextsAndInvariants) {
  const hd::State s = hd::State::warm_up(testing::random_walk(22, 4));
  const std::string text = json::write(s);
  EXPECT_EQ(text.rfind("{\"price_buf\":{\"vals\":[", 0), 0u) << text;
  EXPECT_NE(text.find("\"iq1_buf\":{\"vals\":[["), std::string::npos) << text;
  EXPECT_NE(text.find("\"period\":1.2000000000000002,\"smooth_period\":0.3960000000000001}"), std::string::npos);
  const std::string ring4 = "{\"vals\":[1.5,2.5,3.5,4.5],\"index\":0,\"count\":4}";
  const std::string ring7 = "{\"vals\":[1.5,2.5,3.5,4.5,5.5,6.5,7.5],\"index\":3,\"count\":7}";
  const std::string pairs7 =
      "{\"vals\":[[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5]],\"index\":6,\"count\":7}";
  const std::string tail = ",0.5,0.25,0.0,-0.0,7.0,6.5";
  const std::string arr = "[" + ring4 + "," + ring7 + "," + ring7 + "," + pairs7 + tail + "]";
  const std::string written = "{\"price_buf\":" + ring4 + ",\"smooth_buf\":" + ring7 + ",\"detrender_buf\":" + ring7 +
                              ",\"iq1_buf\":" + pairs7 +
                              ",\"i2_prev\":0.5,\"q2_prev\":0.25,\"re_prev\":0.0,\"im_prev\":-0.0,\"period\":7.0,"
                              "\"smooth_period\":6.5}";
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = written;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const testing::TextRow rows[] = {
      {arr, ""},
      {written, ""},
      {with("{\"price_buf\"", "{\"extra\":[1,{\"a\":2}],\"price_buf\""), ""},  // an unknown key is skipped
      {with("\"period\":7.0", "\"period\":null"), ""},                          // null reads as NaN (below)
      {"[" + ring4 + "," + ring7 + "," + ring7 + "," + pairs7 + ",0.5,0.25,0.0,0.0,7.0]",
       "invalid length 9, expected struct State with 10 elements"},
      {"3", "expected struct State"},
      {with("\"count\":4", "\"count\":5"), "`count` 5 exceeds the window length 4"},
      {with("\"index\":3", "\"index\":7"), "index"},
      {with("[1.5,2.5,3.5,4.5]", "[1.5,2.5,3.5]"), "expected vals array of length N"},
      {with("[[1.5,2.5],[1.5,2.5]", "[[1.5,2.5],[1.5]"), "invalid length 1"},
      {with("\"smooth_period\":6.5", "\"smooth_period\":6.5,\"period\":1"), "duplicate field `period`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = json::read<hd::State>(row.text);
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      if (row.text.find("null") == std::string::npos) {
        EXPECT_EQ(json::write(got.value()), written);
      } else {
        EXPECT_TRUE(std::isnan(got.value().period));
      }
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().find(row.error), std::string::npos) << got.error();
    }
  }
  // A state holding NaN writes null and reads back to the same state.
  Vec x = testing::random_walk(40, 6);
  x[30] = kNaN;
  const Series sx(x);
  auto r = hd::indicator({&sx, 1}, {}, {});
  ASSERT_TRUE(r.ok());
  const std::string nan_text = json::write(r->state);
  EXPECT_NE(nan_text.find("null"), std::string::npos);
  auto back = json::read<hd::State>(nan_text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), nan_text);
}

// ============================================================ cross form

TEST(HilbertHomodyneCrossForm, AllForms) {
  const testing::CrossCase cases[] = {
      {"random walk", {}, {}, 240, nullptr},
      {"sines", {}, {}, 300,
       [](std::size_t n, std::uint32_t seed, std::size_t) {
         return std::vector<Vec>{sine(n, 12.0 + seed % 30, 3.0 + seed % 7)};
       }},
      {"non-finite", {}, {}, 240, testing::non_finite_inputs},
  };
  for (const auto& c : cases) testing::check_cross_forms<HdApi>(c);
}

// The batch lanes agree with the whole run within the lane tolerance, and
// bit for bit with each other whatever the group (an asset alone and among
// fifteen others); the rings read in age order (where they stand depends on
// the last kernel call, whose length the other assets set).
TEST(HilbertHomodyneCrossForm, BatchLanesAgreeBitForBitWhateverTheGroup) {
  std::vector<Vec> xs;
  for (std::uint32_t k = 0; k < 16; ++k) xs.push_back(testing::random_walk(300 - 11 * k, 60 + k));
  std::vector<Series> views(xs.begin(), xs.end());
  std::vector<Inputs> in;
  for (const Series& s : views) in.push_back({&s, 1});
  auto b16 = hd::by_asset<16>(in, {}, {});
  ASSERT_TRUE(b16.ok());
  for (std::size_t k = 0; k < 16; k += 5) {
    const Inputs two[2] = {in[k], in[(k + 1) % 16]};
    auto b2 = hd::by_asset<2>(two, {}, {});
    ASSERT_TRUE(b2.ok());
    EXPECT_TRUE(testing::same_outputs(b2->outputs[0], b16->outputs[k])) << k;
    EXPECT_EQ(json::write(testing::listed_rings_oldest_first<hd::Desc>(b2->states[0])),
              json::write(testing::listed_rings_oldest_first<hd::Desc>(b16->states[k])))
        << k;
  }
}


// ============================================================ Hilbert transform

namespace ht = hilberttransform;
// Batch lanes return the ring of roofing values as their last kernel call
// left it: their states are compared in age order.
struct HtApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::hilberttransform)
  OVIRA_CROSS_FORM_API_BY_OPTION_(hilberttransform)
  static std::string lane_state_key(const State& s) {
    return json::write(testing::listed_rings_oldest_first<hilberttransform::Desc>(s));
  }
};

struct HtRun {
  bool ok = false;
  IndicatorError error = IndicatorError::InvalidInputs;
  std::vector<Vec> out;
  ht::State state;
};
HtRun ht_whole(const Vec& x, Vec options, testing::Bools flags = {1, 1}) {
  const Series s(x);
  auto r = ht::indicator({&s, 1}, options, testing::flags_of(flags));
  if (!r) return {false, r.error(), {}, {}};
  return {true, {}, testing::to_vecs(r->outputs), r->state};
}

// The definition over the roofing filter's own outputs: in_phase[j] =
// roofing[j + 4], quadrature[j] = the Hilbert filter over roofing[j + 7],
// [j + 5], [j + 3], [j + 1]; roofing and highpass are the roofing filter's.
TEST(HilbertTransformExamples, DefinitionOverTheRoofingFilter) {
  const Vec x = testing::random_walk(200, 12);
  const Series s(x);
  for (const Vec& opts : {Vec{10.0, 48.0}, Vec{48.0, 10.0}, Vec{1.0, 1.0}, Vec{7.9, 3.2}}) {
    SCOPED_TRACE(opts[0]);
    const HtRun r = ht_whole(x, opts);
    ASSERT_TRUE(r.ok);
    const bool on[] = {true};
    auto rf = roofingfilter::indicator({&s, 1}, opts, on);
    ASSERT_TRUE(rf.ok());
    const Vec roof(rf->outputs[0].begin(), rf->outputs[0].end()), hp(rf->outputs[1].begin(), rf->outputs[1].end());
    EXPECT_TRUE(same_bits(r.out[2], roof));
    EXPECT_TRUE(same_bits(r.out[3], hp));
    ASSERT_EQ(r.out[0].size() + 7, roof.size());
    for (std::size_t j = 0; j < r.out[0].size(); ++j) {
      ASSERT_TRUE(same(r.out[0][j], roof[j + 4])) << j;
      const double a = std::fma(roof[j + 7], 0.0962, roof[j + 5] * 0.5769);
      const double b = std::fma(roof[j + 3], -0.5769, roof[j + 1] * -0.0962);
      ASSERT_TRUE(same(r.out[1][j], b + a)) << j;
    }
  }
}

TEST(HilbertTransformExamples, LengthsFlagsAndErrors) {
  const Vec x = testing::random_walk(200, 13);
  const struct {
    Vec options;
    testing::Bools flags;
    std::size_t n;
    std::vector<std::size_t> lengths;  // empty: the error below
    IndicatorError error;
  } rows[] = {
      {{10, 48}, {1, 1}, 200, {145, 145, 152, 152}, {}},
      {{48, 10}, {1, 1}, 200, {145, 145, 152, 190}, {}},
      {{10, 10}, {1, 1}, 200, {183, 183, 190, 190}, {}},
      {{10.9, 20.2}, {1, 1}, 200, {173, 173, 180, 180}, {}},
      {{10, 48}, {}, 200, {145, 145, 0, 0}, {}},
      {{10, 48}, {0}, 200, {145, 145, 0, 0}, {}},
      {{10, 48}, {1}, 200, {145, 145, 152, 0}, {}},
      {{10, 48}, {0, 1}, 200, {145, 145, 0, 152}, {}},
      {{10, 48}, {1, 1, 1}, 200, {145, 145, 152, 152}, {}},
      {{10, 48}, {1, 1}, 56, {1, 1, 8, 8}, {}},
      {{10, 48}, {1, 1}, 55, {}, IndicatorError::NotEnoughData},
      {{0.5, 10}, {1, 1}, 200, {}, IndicatorError::InvalidOptions},
      {{10, 0}, {1, 1}, 200, {}, IndicatorError::InvalidOptions},
      {{0.5, 10}, {1, 1}, 5, {}, IndicatorError::InvalidOptions},  // whole input: the options first
      {{1e30, 10}, {1, 1}, 200, {}, IndicatorError::NotEnoughData},
      {{10, kNaN}, {1, 1}, 200, {}, IndicatorError::InvalidOptions},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.options[0]) + ", " + std::to_string(r.options[1]) + ", n " + std::to_string(r.n));
    const HtRun got = ht_whole(Vec(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(r.n)), r.options, r.flags);
    if (r.lengths.empty()) {
      ASSERT_FALSE(got.ok);
      EXPECT_EQ(got.error, r.error);
      continue;
    }
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.out.size(), 4u);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(got.out[m].size(), r.lengths[m]) << m;
  }
  // [10.9, 20.2] runs as [10, 20]; the high-pass values do not depend on ss_period.
  EXPECT_EQ(ht_whole(x, {10.9, 20.2}).out, ht_whole(x, {10, 20}).out);
  EXPECT_TRUE(same_bits(ht_whole(x, {48, 10}).out[3], ht_whole(x, {10, 10}).out[3]));
  EXPECT_EQ(ht::min_data(Vec{10, 48}), 56u);
  EXPECT_EQ(ht::min_data(Vec{48.9, 10}), 56u);
  EXPECT_EQ(ht::min_data(Vec{0, 0}), 8u);
  EXPECT_EQ(ht::min_data(Vec{1e30, 1}), kCountMax);
}

// By asset: the worked example (N = 2, [20, 10], 100 and 60 bars) and the
// order of the checks; by option: mixed sets. Every lane's outputs and state
// equal its whole run exactly, the ring of roofing values in age order: it
// stands as the last kernel call left it (33 bars by asset, 145 by option:
// index 5 of 7 either way).
TEST(HilbertTransformBatches, WorkedExamplesAndCheckOrder) {
  const Vec a = testing::random_walk(100, 21), b = testing::random_walk(60, 22);
  const Series sa(a), sb(b);
  const testing::Bools on = {1, 1};
  const Inputs two[2] = {{&sa, 1}, {&sb, 1}};
  auto ba = ht::by_asset<2>(two, Vec{20, 10}, testing::flags_of(on));
  ASSERT_TRUE(ba.ok());
  const std::vector<std::size_t> want[2] = {{73, 73, 80, 90}, {33, 33, 40, 50}};
  for (std::size_t k = 0; k < 2; ++k) {
    const HtRun w = ht_whole(k ? b : a, {20, 10});
    const auto got = testing::to_vecs(ba->outputs[k]);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(got[m].size(), want[k][m]);
    EXPECT_TRUE(testing::same_vecs(got, w.out));
    EXPECT_EQ(HtApi::lane_state_key(ba->states[k]), HtApi::lane_state_key(w.state));
    EXPECT_EQ(ba->states[k].buffer.index, 5u);
  }
  // Lengths before options in the batch forms.
  const Vec s17 = testing::random_walk(17, 23);
  const Series ss17(s17);
  const Inputs shorter[2] = {{&sa, 1}, {&ss17, 1}};
  EXPECT_EQ(ht::by_asset<2>(shorter, Vec{0.5, 10}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(ht::by_asset<2>(two, Vec{0.5, 10}, {}).error(), IndicatorError::InvalidOptions);

  // By option over 200 bars: [10, 48], [48, 10], [10, 10], [30, 20].
  const Vec x = testing::random_walk(200, 24);
  const Series sx(x);
  const Vec sets[4] = {{10, 48}, {48, 10}, {10, 10}, {30, 20}};
  const Options opts[4] = {sets[0], sets[1], sets[2], sets[3]};
  auto bo = ht::by_option<4>({&sx, 1}, opts, testing::flags_of(on));
  ASSERT_TRUE(bo.ok());
  const std::vector<std::size_t> lens[4] = {{145, 145, 152, 152}, {145, 145, 152, 190}, {183, 183, 190, 190},
                                            {163, 163, 170, 180}};
  for (std::size_t k = 0; k < 4; ++k) {
    const HtRun w = ht_whole(x, sets[k]);
    const auto got = testing::to_vecs(bo->outputs[k]);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(got[m].size(), lens[k][m]);
    EXPECT_TRUE(testing::same_vecs(got, w.out)) << k;
    EXPECT_EQ(HtApi::lane_state_key(bo->states[k]), HtApi::lane_state_key(w.state)) << k;
    EXPECT_EQ(bo->states[k].buffer.index, 5u) << k;
  }
  // The longest set decides the length; then the options.
  const Vec x40 = testing::random_walk(40, 25);
  const Series s40(x40);
  const Vec short_sets[2] = {{10, 10}, {40, 20}};
  const Options o2[2] = {short_sets[0], short_sets[1]};
  EXPECT_EQ(ht::by_option<2>({&s40, 1}, o2, {}).error(), IndicatorError::NotEnoughData);
  const Vec bad_sets[2] = {{0.5, 10}, {10, 10}};
  const Options ob[2] = {bad_sets[0], bad_sets[1]};
  EXPECT_EQ(ht::by_option<2>({&sx, 1}, ob, {}).error(), IndicatorError::InvalidOptions);
  EXPECT_EQ(ht::by_option<2>({&s40, 1}, ob, {}).error(), IndicatorError::InvalidOptions);
  const Vec x5 = testing::random_walk(5, 26);
  const Series s5(x5);
  EXPECT_EQ(ht::by_option<2>({&s5, 1}, ob, {}).error(), IndicatorError::NotEnoughData);
}

TEST(HilbertTransformJson, TextsAndInvariants) {
  const Vec x = testing::random_walk(60, 30);
  const HtRun r = ht_whole(x, {10, 20});
  const std::string text = json::write(r.state);
  ASSERT_EQ(text.rfind("{\"rf_state\":{\"hp_state\":", 0), 0u) << text;
  const std::size_t at = text.find(",\"buffer\":{\"vals\":[");
  ASSERT_NE(at, std::string::npos);
  const std::string rf = text.substr(std::string("{\"rf_state\":").size(), at - std::string("{\"rf_state\":").size());
  const std::string ring = "{\"vals\":[1.5,2.5,3.5,4.5,5.5,6.5,7.5],\"index\":3,\"count\":7}";
  const std::string written = "{\"rf_state\":" + rf + ",\"buffer\":" + ring + "}";
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = written;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const testing::TextRow rows[] = {
      {written, ""},
      {"[" + rf + "," + ring + "]", ""},
      {"{\"buffer\":" + ring + ",\"x\":null,\"rf_state\":" + rf + "}", ""},
      {"{\"buffer\":" + ring + "}", "missing field `rf_state`"},
      {"{\"rf_state\":" + rf + "}", "missing field `buffer`"},
      {"[" + rf + "]", "invalid length 1, expected struct State with 2 elements"},
      {"[" + rf + "," + ring + "," + ring + "]", "trailing"},
      {with("\"count\":7", "\"count\":8"), "`count` 8 exceeds the window length 7"},
      {with("\"index\":3", "\"index\":7"), "index"},
      {with("{\"rf_state\"", "{\"buffer\":" + ring + ",\"rf_state\""), "duplicate field `buffer`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = json::read<ht::State>(row.text);
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), written);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().find(row.error), std::string::npos) << got.error();
    }
  }
}

TEST(HilbertTransformCrossForm, AllForms) {
  const std::vector<Vec> sets = {{10, 48}, {48, 10}, {3, 7}, {7, 3}, {1, 1}, {2.5, 4.9}, {5, 5}, {1, 20},
                                 {20, 1}, {8, 12}, {12, 8}, {4, 30}, {30, 4}, {6, 9}, {9.9, 6.2}, {2, 2}};
  const testing::CrossCase cases[] = {
      {"10/48", {10.0, 48.0}, sets, 240, nullptr},
      {"48/10", {48.0, 10.0}, sets, 240, nullptr},
      {"1/1 non-finite", {1.0, 1.0}, sets, 240, testing::non_finite_inputs},
  };
  for (const auto& c : cases) testing::check_cross_forms<HtApi>(c);
}

}  // namespace
}  // namespace ovira
