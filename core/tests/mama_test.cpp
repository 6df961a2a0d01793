// MAMA: the step as written (phase, its change, alpha's clamp, both
// averages) against the core, the worked figures (first values, the
// discriminator's fixed first periods, constant and NaN inputs), the error
// kinds of every form, the JSON form and the reader's checks, lanes that
// agree with each other bit for bit and with the whole run within the lane
// arctangent's tolerance, the road train's layouts, and the generic
// cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/mama/mama.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::Bools;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kOk = testing::kOk;

// Batch lanes against the whole run: the lane arctangent's rounding carried
// through the recursions stays far below this on prices around 100.
constexpr double kLaneTolerance = 1e-10;

// The state text with every number rounded to 9 significant digits and the
// homodyne's rings in age order: a batch lane against the whole run (the
// batch forms return the rings as their last kernel call left them).
std::string rounded_key(const mama::State& s) {
  return testing::rounded_numbers(json::write(testing::listed_rings_oldest_first<mama::Desc>(s)), 9);
}

// The state text with the homodyne's rings in age order: a series against
// itself in other lane groups, bit for bit.
std::string age_order_key(const mama::State& s) {
  return json::write(testing::listed_rings_oldest_first<mama::Desc>(s));
}

struct MamaApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::mama)
  OVIRA_CROSS_FORM_API_BY_OPTION_(mama)
  static constexpr double kLaneTolerance = ::ovira::kLaneTolerance;
  static std::string lane_state_key(const State& s) { return rounded_key(s); }
};

std::vector<Vec> run_whole(const Vec& x, Vec options, Bools flags) {
  const Series s(x);
  auto r = mama::indicator({&s, 1}, options, testing::flags_of(flags));
  EXPECT_TRUE(r.ok());
  return r ? testing::to_vecs(r->outputs) : std::vector<Vec>{};
}

namespace hd = homodynediscriminator;

// ============================================================ the step as written

// MAMA over x with the step written out with its branches, on the
// discriminator's own steps: bar 22 with the library arctangent (the
// warm-up), the later bars with `Atan` (the library's: the whole run and the
// continuation; lane_atan: the batch lanes). [mama, fama, dc_period, alpha].
template <class Atan>
std::vector<Vec> as_written(const Vec& x, double fast, double slow) {
  std::vector<Vec> out(4);
  hd::State h = hd::State::warm_up(Series(x));
  double prev_phase = 0.0, mama = x[22], fama = x[22];
  for (std::size_t k = 22; k < x.size(); ++k) {
    double dc = 0.0;
    if (k == 22) {
      dc = h.update(x[k]);
    } else {
      const std::array<hd::State*, 1> self{&h};
      hd::SimdState<1> v = hd::load_states<1>(self);
      dc = v.update(x[k], Atan{});
      hd::store_states<1>(v, self);
    }
    const double i1 = h.iq1_buf.back(0)[0], q1 = h.iq1_buf.back(0)[1];
    double phase = 0.0;
    if (i1 != 0.0) phase = (k == 22 ? std::atan(q1 / i1) : Atan{}(q1 / i1)) * 57.29577951308232;
    double delta = prev_phase - phase;
    if (!(delta > 1.0)) delta = 1.0;
    prev_phase = phase;
    double alpha = fast / delta;
    if (alpha < slow) alpha = slow;
    if (alpha > fast) alpha = fast;
    mama = std::fma(alpha, x[k], (1.0 - alpha) * mama);
    const double half = 0.5 * alpha;
    fama = std::fma(half, mama, (1.0 - half) * fama);
    for (const auto& [m, v] : {std::pair{0, mama}, {1, fama}, {2, dc}, {3, alpha}}) out[m].push_back(v);
  }
  return out;
}

// Inputs with flat stretches and a repeated value, so that I1 and Q1 pass
// near zero, and a sine whose phase advances steadily.
Vec walk_with_flats(std::size_t n, std::uint32_t seed) {
  Vec x = testing::random_walk(n, seed);
  for (std::size_t i = 80; i < 90 && i < n; ++i) x[i] = x[79];
  return x;
}
Vec sine(std::size_t n, double period) {
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 100.0 + 5.0 * std::sin(6.283185307179586 * static_cast<double>(i) / period);
  return x;
}

TEST(MamaStep, AsWrittenInEveryForm) {
  const struct {
    const char* name;
    Vec x;
    double fast, slow;
  } rows[] = {
      {"walk 0.5/0.05", walk_with_flats(220, 5), 0.5, 0.05},
      {"walk 1/0.05", walk_with_flats(220, 6), 1.0, 0.05},
      {"walk 0.3/0.29", walk_with_flats(220, 7), 0.3, 0.29},
      {"sine 0.9/0.01", sine(200, 17.0), 0.9, 0.01},
      {"zeros 0.5/0.05", Vec(60, 0.0), 0.5, 0.05},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Vec opts{r.fast, r.slow};
    const auto library = as_written<hd::LibraryAtan>(r.x, r.fast, r.slow);
    const auto lanes = as_written<hd::LaneAtan>(r.x, r.fast, r.slow);
    EXPECT_TRUE(testing::same_vecs(run_whole(r.x, opts, {1, 1}), library));
    // Continued one bar at a time from the first output.
    {
      const Series head(r.x.data(), 23);
      auto w = mama::indicator({&head, 1}, opts, testing::flags_of({1, 1}));
      ASSERT_TRUE(w.ok());
      for (std::size_t k = 23; k < r.x.size(); ++k) {
        const Series one(r.x.data() + k, 1);
        auto b = mama::batch(w->state, {&one, 1}, testing::flags_of({1, 1}));
        ASSERT_TRUE(b.ok());
        for (std::size_t m = 0; m < 4; ++m) ASSERT_TRUE(same(b.value()[m][0], library[m][k - 22])) << m << " " << k;
      }
    }
    // Batch lanes: the lane arctangent from bar 23 on, in every lane.
    const Series s(r.x);
    const Inputs assets[] = {{&s, 1}, {&s, 1}, {&s, 1}, {&s, 1}};
    auto ba = mama::by_asset<4>(assets, opts, testing::flags_of({1, 1}));
    const Vec other{0.6, 0.1};
    const Options sets[] = {opts, other};
    auto bo = mama::by_option<2>({&s, 1}, sets, testing::flags_of({1, 1}));
    ASSERT_TRUE(ba.ok() && bo.ok());
    for (std::size_t l = 0; l < 4; ++l) EXPECT_TRUE(testing::same_vecs(testing::to_vecs(ba->outputs[l]), lanes)) << l;
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[0]), lanes));
  }
}

// ============================================================ worked figures

TEST(MamaExamples, Figures) {
  Vec nan_at_40 = testing::random_walk(160, 9);
  nan_at_40[40] = kNaN;
  const struct {
    const char* name;
    Vec x;
    double fast, slow;
  } rows[] = {
      {"walk", testing::random_walk(120, 1), 0.5, 0.05},
      {"ramp", [] { Vec v(80); for (std::size_t i = 0; i < v.size(); ++i) v[i] = 10.0 + 0.5 * static_cast<double>(i); return v; }(), 1.0, 0.05},
      {"constant 7.3", Vec(80, 7.3), 0.5, 0.05},
      {"zeros", Vec(80, 0.0), 0.4, 0.2},
      {"sine", sine(150, 20.0), 0.5, 0.05},
      {"23 bars", testing::random_walk(23, 2), 0.5, 0.05},
      {"NaN at bar 40", nan_at_40, 0.5, 0.05},
  };
  // The discriminator's first periods, whatever the input.
  const double first_dc[] = {0.9781200000000001, 1.6215804000000003, 2.2554508680000005, 2.842345681560001};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto w = run_whole(r.x, {r.fast, r.slow}, {1, 1});
    ASSERT_EQ(w.size(), 4u);
    const std::size_t n = r.x.size() - 22;
    for (const Vec& o : w) ASSERT_EQ(o.size(), n);
    // The first values: both averages start at bar 22's value.
    EXPECT_LE(std::fabs(w[0][0] - r.x[22]), std::nextafter(std::fabs(r.x[22]), kInf) - std::fabs(r.x[22]));
    EXPECT_LE(std::fabs(w[1][0] - r.x[22]), std::nextafter(std::fabs(r.x[22]), kInf) - std::fabs(r.x[22]));
    for (std::size_t k = 0; k < std::min<std::size_t>(4, n); ++k) EXPECT_TRUE(same(w[2][k], first_dc[k])) << k;
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(w[3][k] >= r.slow && w[3][k] <= r.fast) << k << ": " << w[3][k];
      EXPECT_TRUE(std::isfinite(w[2][k])) << k;
    }
  }
  // A constant series: both averages stay at the constant within rounding.
  for (const auto& [x, opts] : {std::pair{Vec(80, 7.3), Vec{0.5, 0.05}}, {Vec(80, -1234.5), Vec{0.9, 0.3}}}) {
    const auto w = run_whole(x, opts, {});
    for (std::size_t k = 0; k < w[0].size(); ++k) {
      EXPECT_NEAR(w[0][k], x[0], 4e-16 * std::fabs(x[0])) << k;
      EXPECT_NEAR(w[1][k], x[0], 4e-16 * std::fabs(x[0])) << k;
    }
  }
  // Zeros: I1 is zero on every bar, so is the phase (Q1 / I1 is 0 / 0), and
  // alpha is fast_limit on every bar, in the whole run and in the lanes.
  {
    const Vec z(60, 0.0);
    const Series s(z);
    const Inputs assets[] = {{&s, 1}, {&s, 1}};
    auto ba = mama::by_asset<2>(assets, Vec{0.4, 0.2}, testing::flags_of({0, 1}));
    ASSERT_TRUE(ba.ok());
    for (const Vec& alpha : {run_whole(z, {0.4, 0.2}, {0, 1})[3], testing::to_vecs(ba->outputs[1])[3]})
      for (const double a : alpha) EXPECT_TRUE(same(a, 0.4));
  }
  // The first alpha is fast_limit whenever the first phase is -1 or more.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const Vec x = testing::random_walk(23, seed);
    const Series s(x);
    auto r = mama::indicator({&s, 1}, Vec{0.5, 0.05}, testing::flags_of({0, 1}));
    ASSERT_TRUE(r.ok());
    if (r->state.prev_phase >= -1.0) {
      EXPECT_TRUE(same(r->outputs[3][0], 0.5)) << seed;
    } else {
      EXPECT_LT(r->outputs[3][0], 0.5) << seed;
    }
  }
  // NaN at bar 40: both averages NaN from there on; alpha is fast_limit while
  // the phase (Q1 reads six bars of detrended values, which read six of
  // smoothed prices) or the previous phase is NaN; the period stays finite
  // and climbs to 50.
  {
    const auto w = run_whole(nan_at_40, {0.5, 0.05}, {1, 1});
    for (std::size_t k = 0; k < w[0].size(); ++k) {
      const std::size_t bar = k + 22;
      EXPECT_EQ(std::isnan(w[0][k]), bar >= 40) << bar;
      EXPECT_EQ(std::isnan(w[1][k]), bar >= 40) << bar;
      if (bar >= 40 && bar <= 56) {
        EXPECT_TRUE(same(w[3][k], 0.5)) << bar;
      }
    }
    for (std::size_t k = 60 - 22; k + 1 < w[2].size(); ++k) EXPECT_LE(w[2][k], w[2][k + 1]) << k + 22;
    EXPECT_GT(w[2].back(), 49.99);
  }
}

// Output lengths and which outputs the flags fill, in every form.
TEST(MamaExamples, FlagsAndLayouts) {
  const struct {
    Bools flags;
    std::array<bool, 2> filled;
  } rows[] = {{{}, {false, false}}, {{0}, {false, false}}, {{1}, {true, false}}, {{0, 1}, {false, true}},
              {{1, 1}, {true, true}}, {{1, 0, 1}, {true, false}}, {{0, 1, 1, 1}, {false, true}}};
  const Vec x = testing::random_walk(40, 3);
  const Series s(x);
  for (const auto& r : rows) {
    const Flags f = testing::flags_of(r.flags);
    auto w = mama::indicator({&s, 1}, Vec{0.5, 0.05}, f);
    const Inputs assets[] = {{&s, 1}, {&s, 1}};
    auto ba = mama::by_asset<2>(assets, Vec{0.5, 0.05}, f);
    const Vec first{0.5, 0.05}, second{0.7, 0.1};
    const Options sets[] = {first, second};
    auto bo = mama::by_option<2>({&s, 1}, sets, f);
    ASSERT_TRUE(w.ok() && ba.ok() && bo.ok());
    for (const auto* outs : {&w->outputs, &ba->outputs[1], &bo->outputs[1]}) {
      ASSERT_EQ(outs->size(), 4u);
      EXPECT_EQ((*outs)[0].size(), 18u);
      EXPECT_EQ((*outs)[1].size(), 18u);
      EXPECT_EQ((*outs)[2].size(), r.filled[0] ? 18u : 0u);
      EXPECT_EQ((*outs)[3].size(), r.filled[1] ? 18u : 0u);
    }
  }
}

// ============================================================ errors

TEST(MamaErrors, EveryForm) {
  using Sets = std::vector<Vec>;
  const auto call = testing::call_form<MamaApi>;
  const testing::ErrorRow rows[] = {
      {"23 bars", call, 23, Sets{{0.5, 0.05}}, kOk, kOk, kOk},
      {"22 bars", call, 22, Sets{{0.5, 0.05}}, kShort, kShort, kShort},
      {"0 bars", call, 0, Sets{{0.5, 0.05}}, kShort, kShort, kShort},
      {"fast 1", call, 30, Sets{{1.0, 0.05}}, kOk, kOk, kOk},
      {"fast 1 slow 0.5", call, 30, Sets{{1.0, 0.5}}, kOk, kOk, kOk},
      {"slow above fast", call, 30, Sets{{0.05, 0.5}}, kInvalid, kInvalid, kInvalid},
      {"equal limits", call, 30, Sets{{0.5, 0.5}}, kInvalid, kInvalid, kInvalid},
      {"fast above 1", call, 30, Sets{{1.5, 0.05}}, kInvalid, kInvalid, kInvalid},
      {"fast just above 1", call, 30, Sets{{1.0000000000000002, 0.5}}, kInvalid, kInvalid, kInvalid},
      {"slow 0", call, 30, Sets{{0.5, 0.0}}, kInvalid, kInvalid, kInvalid},
      {"fast 0 slow -0.1", call, 30, Sets{{0.0, -0.1}}, kInvalid, kInvalid, kInvalid},
      {"NaN fast", call, 30, Sets{{kNaN, 0.05}}, kInvalid, kInvalid, kInvalid},
      {"NaN slow", call, 30, Sets{{0.5, kNaN}}, kInvalid, kInvalid, kInvalid},
      {"inf fast", call, 30, Sets{{kInf, 0.05}}, kInvalid, kInvalid, kInvalid},
      // The whole input tests the limits first, the batch forms the length.
      {"bad limits, 22 bars", call, 22, Sets{{0.05, 0.5}}, kInvalid, kShort, kShort},
      {"last option set invalid", call, 30, Sets{{0.5, 0.05}, {0.5, 0.5}}, kOk, kOk, kInvalid},
  };
  testing::check_error_rows(rows);
  // An empty continuation: NotEnoughData, the state unchanged.
  const Vec x = testing::random_walk(30, 1);
  const Series s(x), none;
  auto w = mama::indicator({&s, 1}, Vec{0.5, 0.05});
  ASSERT_TRUE(w.ok());
  const std::string before = json::write(w->state);
  auto b = mama::batch(w->state, {&none, 1});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
  EXPECT_EQ(mama::min_data(Vec{0.5, 0.05}), 23u);
  EXPECT_EQ(mama::min_data(Vec{0.05, 0.5, 9.0}), 23u);
}

// ============================================================ lanes

// A series gives the same bits in every lane, whatever its group and the
// other lanes (its state too, the homodyne's rings read in age order); by-option
// lanes with other limits never touch each other; the first value of every
// batch output is the whole run's.
TEST(MamaLanes, AgreeBitForBitWhateverTheGroup) {
  const Vec a = walk_with_flats(300, 21), b = testing::random_walk(170, 22), c = sine(90, 13.0);
  const Series sa(a), sb(b), sc(c);
  const Vec opts{0.5, 0.05};
  const Bools both{1, 1};
  const Flags all = testing::flags_of(both);
  auto alone = mama::by_asset<2>(std::array<Inputs, 2>{Inputs{&sa, 1}, Inputs{&sa, 1}}, opts, all);
  ASSERT_TRUE(alone.ok());
  const auto want = testing::to_vecs(alone->outputs[0]);
  const std::string want_state = age_order_key(alone->states[0]);
  // a at lanes 0, 5 and 13 among b and c, in 16 assets of three lengths.
  std::vector<Inputs> assets;
  for (std::size_t k = 0; k < 16; ++k)
    assets.push_back(k == 0 || k == 5 || k == 13 ? Inputs{&sa, 1} : k % 2 ? Inputs{&sb, 1} : Inputs{&sc, 1});
  auto mixed = mama::by_asset<16>(assets, opts, all);
  ASSERT_TRUE(mixed.ok());
  for (const std::size_t k : {0, 5, 13}) {
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(mixed->outputs[k]), want)) << k;
    EXPECT_EQ(age_order_key(mixed->states[k]), want_state) << k;
  }
  // By option: the same lane arithmetic; identical sets give identical
  // lanes, dc_period is the same in every lane, and each lane equals the
  // by-asset lanes of its own limits.
  const Vec fast_wide{0.9, 0.01}, narrow{0.3, 0.29};
  const Options sets[] = {fast_wide, opts, narrow, opts};
  auto bo = mama::by_option<4>({&sa, 1}, sets, all);
  ASSERT_TRUE(bo.ok());
  EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[1]), want));
  EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[3]), want));
  EXPECT_EQ(age_order_key(bo->states[3]), want_state);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same_bits(bo->outputs[k][2].view(), bo->outputs[1][2].view()));
    auto own = mama::by_asset<2>(std::array<Inputs, 2>{Inputs{&sa, 1}, Inputs{&sb, 1}}, sets[k], all);
    ASSERT_TRUE(own.ok());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(bo->outputs[k]), testing::to_vecs(own->outputs[0])));
    const auto whole = run_whole(a, Vec(sets[k].begin(), sets[k].end()), {1, 1});
    for (std::size_t m = 0; m < 4; ++m) EXPECT_TRUE(same(bo->outputs[k][m][0], whole[m][0])) << m;
  }
}

// The road train's layouts: unequal lengths join late, 23 bars never join.
TEST(MamaLanes, RoadTrainLayouts) {
  const Vec x30 = testing::random_walk(30, 31), x25 = testing::random_walk(25, 32), x23 = testing::random_walk(23, 33);
  const Series s30(x30), s25(x25), s23(x23);
  const Vec opts{0.5, 0.05};
  auto two = mama::by_asset<2>(std::array<Inputs, 2>{Inputs{&s30, 1}, Inputs{&s25, 1}}, opts, {});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->outputs[0][0].size(), 8u);
  EXPECT_EQ(two->outputs[1][0].size(), 3u);
  for (const auto& [k, x] : {std::pair<std::size_t, const Vec*>{0, &x30}, {1, &x25}}) {
    const Series s(*x);
    auto twin = mama::by_asset<2>(std::array<Inputs, 2>{Inputs{&s, 1}, Inputs{&s, 1}}, opts, {});
    ASSERT_TRUE(twin.ok());
    EXPECT_TRUE(testing::same_vecs(testing::to_vecs(two->outputs[k]), testing::to_vecs(twin->outputs[0]))) << k;
  }
  // All at 23 bars: no kernel runs; the states and values are the warm-up's.
  auto warm = mama::by_asset<4>(std::array<Inputs, 4>{Inputs{&s23, 1}, Inputs{&s23, 1}, Inputs{&s23, 1}, Inputs{&s23, 1}},
                                opts, testing::flags_of({1, 1}));
  auto whole = mama::indicator({&s23, 1}, opts, testing::flags_of({1, 1}));
  ASSERT_TRUE(warm.ok() && whole.ok());
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(testing::same_outputs(warm->outputs[k], whole->outputs));
    EXPECT_EQ(json::write(warm->states[k]), json::write(whole->state));
  }
}

// ============================================================ JSON

TEST(MamaJson, TextsAndChecks) {
  // 23 zeros: every ring holds zeros, the period starts at 1.2 * 0.67 ... .
  const Vec z(23, 0.0);
  const Series s(z);
  auto w = mama::indicator({&s, 1}, Vec{0.5, 0.05});
  ASSERT_TRUE(w.ok());
  const std::string hd_text = json::write(w->state.hd);
  const std::string text = json::write(w->state);
  EXPECT_EQ(text, "{\"hd\":" + hd_text +
                      ",\"prev_phase\":0.0,\"mama\":0.0,\"fama\":0.0,\"alpha\":0.5,\"fast_limit\":0.5,\"slow_limit\":0.05}");
  const std::string tail = ",\"prev_phase\":0.0,\"mama\":0.0,\"fama\":0.0,\"alpha\":0.5";
  const auto with = [&](const std::string& limits) { return "{\"hd\":" + hd_text + tail + limits + "}"; };
  const auto nan_mama = "{\"hd\":" + hd_text + ",\"prev_phase\":0.0,\"mama\":null,\"fama\":0.0,\"alpha\":0.5"
                        ",\"fast_limit\":0.5,\"slow_limit\":0.05}";
  const testing::TextRow rows[] = {
      {text, ""},
      {"[" + hd_text + ",0.0,0.0,0.0,0.5,0.5,0.05]", ""},
      {"{\"slow_limit\":0.05,\"fast_limit\":0.5,\"alpha\":0.5,\"fama\":0,\"mama\":0,\"prev_phase\":0,\"x\":[1],\"hd\":" +
           hd_text + "}",
       ""},
      {"[" + hd_text + ",0.0,0.0,0.0,0.5,0.5]", "invalid length 6, expected struct State with 7 elements"},
      {with(",\"fast_limit\":0.5}").substr(0, with(",\"fast_limit\":0.5}").size() - 1), "missing field `slow_limit`"},
      {with(",\"fast_limit\":0.5,\"slow_limit\":0.05,\"mama\":1.0"), "duplicate field `mama`"},
      {with(",\"fast_limit\":0.05,\"slow_limit\":0.5"), "invalid state: `fast_limit` and `slow_limit`"},
      {with(",\"fast_limit\":0.5,\"slow_limit\":0.5"), "invalid state: `fast_limit` and `slow_limit`"},
      {with(",\"fast_limit\":1.5,\"slow_limit\":0.05"), "invalid state: `fast_limit` and `slow_limit`"},
      {with(",\"fast_limit\":0.5,\"slow_limit\":0"), "invalid state: `fast_limit` and `slow_limit`"},
      {with(",\"fast_limit\":null,\"slow_limit\":0.05"), "invalid state: `fast_limit` and `slow_limit`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = json::read<mama::State>(r.text);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().find(r.error), std::string::npos) << got.error();
    }
  }
  // null in a number reads as NaN: a state after a NaN bar reads back and
  // continues as before.
  auto back = json::read<mama::State>(nan_mama);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().mama));
  EXPECT_EQ(json::write(back.value()), nan_mama);
  Vec x = testing::random_walk(60, 8);
  x[45] = kNaN;
  const Series sx(x);
  auto r = mama::indicator({&sx, 1}, Vec{0.5, 0.05});
  ASSERT_TRUE(r.ok());
  const std::string t = json::write(r->state);
  EXPECT_NE(t.find("\"mama\":null"), std::string::npos);
  auto again = json::read<mama::State>(t);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(json::write(again.value()), t);
  // The discriminator's own checks run inside: a ring position out of range.
  std::string bad = text;
  const std::size_t at = bad.find("\"index\":");
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, bad.find(',', at) - at, "\"index\":9");
  EXPECT_FALSE(json::read<mama::State>(bad).ok());
}

// ============================================================ cross forms

TEST(MamaCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"0.5/0.05", {0.5, 0.05}, {{0.5, 0.05}, {1.0, 0.05}, {0.3, 0.29}, {0.9, 0.01}, {0.25, 0.1}}},
           {"1/0.5", {1.0, 0.5}, {{1.0, 0.5}, {0.2, 0.1}, {0.75, 0.02}}},
       }) {
    testing::check_cross_forms<MamaApi>(c);
    // NaN and infinite bars.
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<MamaApi>(c);
  }
}

}  // namespace
}  // namespace ovira
