// BBANDS and VOLATILITY: the worked examples, errors and their check order,
// the NaN rule of the deviation floor, the warm-up/step mix of the returns,
// the JSON forms and their checks, the lane states, and every form against
// the whole-input run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "cross_form.hpp"
#include "indicators/bands/bbands.hpp"
#include "indicators/bands/volatility.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;      // the deviation floor, 2^-52
constexpr double kVolFloor = 3.524848827571324e-15;  // 2^-52 * sqrt(252)

OVIRA_CROSS_FORM_API(BbandsApi, ::ovira::bbands);
// Batch lanes hand the ring of returns back in the layout of their form (by
// asset as the last kernel call left it, by option oldest first): their
// states are compared in age order.
struct VolatilityApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::volatility)
  OVIRA_CROSS_FORM_API_BY_OPTION_(volatility)
  static std::string lane_state_key(const State& s) {
    return testing::rings_in_age_order(s, [](State& t) { return std::tie(t.buffer); });
  }
};

Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

Result<Run<bbands::IndicatorState>> bb(const Vec& x, double period, double std_dev) {
  const Series s(x);
  const double o[] = {period, std_dev};
  return bbands::indicator({&s, 1}, o);
}
Result<Run<volatility::State>> vol(const Vec& x, double period) {
  const Series s(x);
  const double o[] = {period};
  return volatility::indicator({&s, 1}, o);
}
template <class S>
Result<std::vector<OutVec>> cont(S& st, const Vec& x) {
  const Series s(x);
  if constexpr (std::is_same_v<S, bbands::IndicatorState>)
    return bbands::batch(st, {&s, 1});
  else
    return volatility::batch(st, {&s, 1});
}

Vec constant(std::size_t n, double v) { return Vec(n, v); }

// ---------------------------------------------------------------- worked examples

struct BandsExample {
  const char* name;
  Vec real;
  double period, std_dev;
  Vec lower, middle, upper;
};

TEST(BandsExamples, BbandsTable) {
  const BandsExample table[] = {
      {"1..5, period 4, 2 deviations", {1, 2, 3, 4, 5}, 4, 2,
       {1.2639320225002102}, {3.5}, {5.73606797749979}},
      // Flat series whose sums come out exact: variance 0, deviation 2^-52.
      {"constant 1", constant(6, 1.0), 4, 2,
       {0.9999999999999996, 0.9999999999999996}, {1.0, 1.0}, {1.0000000000000004, 1.0000000000000004}},
      {"constant 0", constant(5, 0.0), 4, 2, {-4.440892098500626e-16}, {0.0}, {4.440892098500626e-16}},
      // Period + 1 values: one value per band, for the window of bars 1 .. p.
      {"exactly period + 1", {4, 1, 1, 1}, 3, 1.5, {1.0 - 1.5 * kEps}, {1.0}, {1.0 + 1.5 * kEps}},
      // A fractional period runs as its integer part.
      {"period 2.9", {1, 3, 5}, 2.9, 1, {3.0}, {4.0}, {5.0}},
  };
  for (const BandsExample& e : table) {
    SCOPED_TRACE(e.name);
    auto r = bb(e.real, e.period, e.std_dev);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().outputs.size(), 3u);
    EXPECT_TRUE(same_bits(r.value().outputs[0].view(), e.lower));
    EXPECT_TRUE(same_bits(r.value().outputs[1].view(), e.middle));
    EXPECT_TRUE(same_bits(r.value().outputs[2].view(), e.upper));
  }
}

TEST(BandsExamples, BbandsStateAndContinuation) {
  auto r = bb({1, 2, 3, 4, 5}, 4, 2);
  ASSERT_TRUE(r.ok());
  bbands::IndicatorState st = r.value().state;
  EXPECT_EQ(st.real, (Vec{2, 3, 4, 5}));
  EXPECT_EQ(st.state.stddev_state.sma_state.sum, 14.0);
  EXPECT_EQ(st.state.stddev_state.sma_state.multiplier, 0.25);
  EXPECT_EQ(st.state.stddev_state.sum_sq, 54.0);
  EXPECT_EQ(st.state.std_dev, 2.0);
  EXPECT_EQ(st.period, 4u);
  const std::string text = json::write(st);
  EXPECT_EQ(text,
            R"({"real":[2.0,3.0,4.0,5.0],"state":{"stddev_state":{"sma_state":{"sum":14.0,"multiplier":0.25,)"
            R"("state":null},"sum_sq":54.0},"std_dev":2.0},"period":4})");

  // An empty chunk is refused and changes nothing.
  auto none = cont(st, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(st), text);

  auto next = cont(st, {6});
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(same_bits(next.value()[0].view(), Vec{2.26393202250021}));
  EXPECT_TRUE(same_bits(next.value()[1].view(), Vec{4.5}));
  EXPECT_TRUE(same_bits(next.value()[2].view(), Vec{6.73606797749979}));
  EXPECT_EQ(st.real, (Vec{3, 4, 5, 6}));
}

// The population deviation of the returns times sqrt(252), computed directly
// (two-pass) for comparison with the running sums.
double direct_volatility(const Vec& x, std::size_t end, std::size_t p) {
  double mean = 0;
  for (std::size_t k = end - p + 1; k <= end; ++k) mean += (x[k] - x[k - 1]) / x[k - 1];
  mean /= static_cast<double>(p);
  double var = 0;
  for (std::size_t k = end - p + 1; k <= end; ++k) {
    const double d = (x[k] - x[k - 1]) / x[k - 1] - mean;
    var += d * d;
  }
  return std::sqrt(var / static_cast<double>(p)) * std::sqrt(252.0);
}

TEST(BandsExamples, VolatilityValues) {
  // A flat series: every return is 0, the variance is exactly 0 and the
  // floor gives 2^-52 * sqrt(252).
  for (const double period : {1.0, 3.0, 14.0}) {
    auto r = vol(constant(40, 101.5), period);
    ASSERT_TRUE(r.ok());
    for (double v : r.value().outputs[0]) EXPECT_EQ(v, kVolFloor);
  }
  EXPECT_EQ(kEps * volatility::kAnnualize, kVolFloor);

  // Output i belongs to bar period + 1 + i and is the annualized deviation of
  // the returns of bars i + 2 .. i + period + 1.
  const Vec x = testing::random_walk(60, 5);
  for (const std::size_t p : {2u, 7u, 20u}) {
    auto r = vol(x, static_cast<double>(p));
    ASSERT_TRUE(r.ok());
    const Vec out = values(r.value().outputs[0]);
    ASSERT_EQ(out.size(), x.size() - p - 1);
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], direct_volatility(x, p + 1 + i, p), 1e-9) << "p " << p << ", output " << i;
  }

  // Length period + 2: one output, for the last bar; 16 bars with period 14.
  auto one = vol(testing::random_walk(16, 3), 14);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.value().outputs[0].size(), 1u);
  // Period 1.9 runs as period 1.
  auto a = vol(x, 1.9), b = vol(x, 1.0);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(testing::same_outputs(a.value().outputs, b.value().outputs));
  EXPECT_EQ(json::write(a.value().state), json::write(b.value().state));
}

// The warm-up forms its returns as x[j+1] / x[j] - 1, the steps as
// (x - prev) / prev; both forms are reproduced exactly.
TEST(BandsExamples, VolatilityReturnFormsAreKeptApart) {
  // 3 -> 7: 7/3 - 1 and (7 - 3)/3 differ in the last bit.
  ASSERT_NE(7.0 / 3.0 - 1.0, (7.0 - 3.0) / 3.0);
  const Vec x = {3, 7, 3, 7, 3, 7, 3};
  auto r = vol(x, 2);
  ASSERT_TRUE(r.ok());
  // Replay the definition: warm-up returns of bars 1 and 2, then steps.
  double sum = 0, sum_sq = 0;
  Vec ring;
  for (std::size_t j = 0; j < 2; ++j) {
    const double q = x[j + 1] / x[j] - 1.0;
    ring.push_back(q);
    sum = sum + q;
    sum_sq = sum_sq + q * q;
  }
  Vec want;
  for (std::size_t k = 3, at = 0; k < x.size(); ++k, at ^= 1) {
    const double q = (x[k] - x[k - 1]) / x[k - 1];
    const double old = ring[at];
    ring[at] = q;
    sum = sum + (q - old);
    const double mean = 0.5 * sum;
    sum_sq = sum_sq + std::fma(q, q, -(old * old));
    const double var = std::fma(sum_sq, 0.5, -(mean * mean));
    const double sd = std::sqrt(var) > kEps ? std::sqrt(var) : kEps;
    want.push_back(sd * 15.874507866387544);
  }
  EXPECT_TRUE(same_bits(r.value().outputs[0].view(), want));
  EXPECT_EQ(r.value().state.buffer.vals, ring);
}

// ---------------------------------------------------------------- non-finite values

// The floor raises a finite deviation at or below 2^-52 to 2^-52; a NaN
// variance stays NaN.
TEST(BandsNonFinite, BbandsInfinityAndNaN) {
  struct Case {
    const char* name;
    double value;
  };
  for (const Case c : {Case{"+inf", kInf}, Case{"-inf", -kInf}, Case{"NaN", kNaN}}) {
    SCOPED_TRACE(c.name);
    Vec x = testing::random_walk(20, 11);
    x[8] = c.value;  // in the windows of outputs 5 .. 8 (period 4)
    auto r = bb(x, 4, 2);
    ASSERT_TRUE(r.ok());
    const Vec lo = values(r.value().outputs[0]), mid = values(r.value().outputs[1]),
              up = values(r.value().outputs[2]);
    for (std::size_t i = 0; i < lo.size(); ++i) {
      SCOPED_TRACE("output " + std::to_string(i));
      if (i < 4) {
        EXPECT_TRUE(std::isfinite(lo[i]) && std::isfinite(mid[i]) && std::isfinite(up[i]));
      } else if (i < 8 && c.value == c.value) {
        // The mean is the infinity; the deviation of the window is not a
        // number, so neither are the bands.
        EXPECT_EQ(mid[i], c.value);
        EXPECT_TRUE(std::isnan(lo[i]) && std::isnan(up[i]));
      } else {
        // Once the running sums hold a NaN they keep it.
        EXPECT_TRUE(std::isnan(lo[i]) && std::isnan(mid[i]) && std::isnan(up[i]));
      }
    }
  }
}

// Every NaN band is the one positive quiet NaN, whatever NaN entered (a
// negative one, one with a payload) and whatever form computed it: the whole
// input (bars in pairs and the odd last bar), a continuation split at an odd
// bar, and lanes of both batch forms next to lanes without a NaN.
TEST(BandsNonFinite, BbandsNaNBandsAreTheQuietNaN) {
  constexpr std::uint64_t kQuiet = 0x7FF8000000000000u;
  const auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  const auto nan_with = [](std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  };
  // Every value of every output: a NaN has the quiet NaN's bits; `nans`
  // counts them.
  const auto check = [&](const std::vector<OutVec>& outs, std::size_t& nans) {
    for (const OutVec& o : outs)
      for (const double v : o)
        if (std::isnan(v)) {
          ++nans;
          EXPECT_EQ(bits(v), kQuiet);
        }
  };
  struct Case {
    const char* name;
    std::size_t at;
    double value;
  };
  const Case cases[] = {
      {"negative NaN", 21, nan_with(0xFFF8000000000000u)},
      {"NaN with a payload", 30, nan_with(0x7FF800000000BEEFu)},
      {"negative NaN with a payload", 44, nan_with(0xFFF80000DEAD0000u)},
      {"+inf (an infinite mean, NaN bands)", 17, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec x = testing::random_walk(61, 5);
    x[c.at] = c.value;
    std::size_t nans = 0;
    auto whole = bb(x, 6, 2);
    ASSERT_TRUE(whole.ok());
    check(whole.value().outputs, nans);
    EXPECT_GT(nans, 0u);

    auto head = bb(Vec(x.begin(), x.begin() + 27), 6, 2);
    ASSERT_TRUE(head.ok());
    check(head.value().outputs, nans);
    auto tail = cont(head.value().state, Vec(x.begin() + 27, x.end()));
    ASSERT_TRUE(tail.ok());
    check(tail.value(), nans);

    const Vec clean = testing::random_walk(61, 6);
    const Series xs(x), cs(clean);
    const std::array<Inputs, 4> assets{Inputs{&cs, 1}, Inputs{&xs, 1}, Inputs{&cs, 1}, Inputs{&xs, 1}};
    const double o[] = {6, 2};
    auto by_asset = bbands::by_asset<4>(assets, o, {});
    ASSERT_TRUE(by_asset.ok());
    for (const auto& outs : by_asset.value().outputs) check(outs, nans);

    const std::array<double, 2> sets[] = {{6, 2}, {3, 1}, {9, 0.5}, {2, 3}};
    const std::array<Options, 4> option_sets{Options(sets[0]), Options(sets[1]), Options(sets[2]), Options(sets[3])};
    auto by_option = bbands::by_option<4>({&xs, 1}, option_sets, {});
    ASSERT_TRUE(by_option.ok());
    for (const auto& outs : by_option.value().outputs) check(outs, nans);
    EXPECT_GT(nans, 0u);
  }
}

TEST(BandsNonFinite, BbandsNegativeVarianceIsFloored) {
  // Rounding leaves the sum of squares a little below p * mean^2.
  const Vec x = {0.1, 0.2, 0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
  auto r = bb(x, 3, 1);
  ASSERT_TRUE(r.ok());
  const Vec lo = values(r.value().outputs[0]), mid = values(r.value().outputs[1]),
            up = values(r.value().outputs[2]);
  bool floored = false;
  for (std::size_t i = 0; i < lo.size(); ++i) {
    ASSERT_TRUE(std::isfinite(lo[i]) && std::isfinite(up[i]));
    EXPECT_GE(up[i] - mid[i], 0.0);
    floored = floored || up[i] == std::fma(1.0, kEps, mid[i]);
  }
  EXPECT_TRUE(floored);
}

// A zero price or a non-finite price makes the returns that use it infinite
// or NaN: the outputs are NaN from the first window holding such a return
// (never the floor value), and stay NaN since the sums cannot recover.
TEST(BandsNonFinite, VolatilityZeroAndNonFinitePrices) {
  struct Case {
    const char* name;
    std::size_t at;
    double value;
    std::size_t first_nan;  // the first NaN output
  };
  const std::size_t p = 5;  // output i belongs to bar p + 1 + i
  const Case table[] = {
      {"zero at bar 20", 20, 0.0, 20 + 1 - (p + 1)},  // the return of bar 21 is +-inf
      {"+inf at bar 20", 20, kInf, 20 - (p + 1)},
      {"-inf at bar 20", 20, -kInf, 20 - (p + 1)},
      {"NaN at bar 20", 20, kNaN, 20 - (p + 1)},
      {"zero in the warm-up", 2, 0.0, 0},
      {"zero as the first bar", 0, 0.0, 0},
      {"zero on the last bar", 39, 0.0, 39 - (p + 1)},  // its own return is -1
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    Vec x = testing::random_walk(40, 2);
    x[c.at] = c.value;
    auto r = vol(x, static_cast<double>(p));
    ASSERT_TRUE(r.ok());
    const Vec out = values(r.value().outputs[0]);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i < c.first_nan || (c.value == 0.0 && c.at == 39)) {
        EXPECT_TRUE(std::isfinite(out[i])) << "output " << i;
        EXPECT_NE(out[i], kVolFloor) << "output " << i;
      } else {
        EXPECT_TRUE(std::isnan(out[i])) << "output " << i << " is " << out[i];
      }
    }
  }
  // 0 followed by 0: the return 0/0 is NaN.
  Vec x = testing::random_walk(30, 4);
  x[10] = x[11] = 0.0;
  auto r = vol(x, 3);
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 11 - 4; i < r.value().outputs[0].size(); ++i) EXPECT_TRUE(std::isnan(r.value().outputs[0][i]));
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* name;
  std::size_t length;
  Vec options;
  IndicatorError want;
};

TEST(BandsErrors, WholeInput) {
  const ErrorCase bbands_cases[] = {
      {"period values", 4, {4, 2}, IndicatorError::NotEnoughData},
      {"period below 1", 100, {0.5, 2}, IndicatorError::InvalidOptions},
      {"zero deviations", 100, {3, 0}, IndicatorError::InvalidOptions},
      {"negative deviations", 100, {3, -1}, IndicatorError::InvalidOptions},
      {"options before length", 2, {0.5, 2}, IndicatorError::InvalidOptions},
      {"options before length (std_dev)", 2, {3, 0}, IndicatorError::InvalidOptions},
      {"NaN period", 100, {kNaN, 2}, IndicatorError::InvalidOptions},
      {"NaN std_dev", 100, {3, kNaN}, IndicatorError::InvalidOptions},
      {"period 1e300", 100, {1e300, 2}, IndicatorError::NotEnoughData},
      {"period +inf", 100, {kInf, 2}, IndicatorError::InvalidOptions},
      {"std_dev +inf", 100, {3, kInf}, IndicatorError::InvalidOptions},
      {"std_dev -inf", 100, {3, -kInf}, IndicatorError::InvalidOptions},
  };
  for (const ErrorCase& c : bbands_cases) {
    SCOPED_TRACE(c.name);
    auto r = bb(testing::random_walk(c.length, 1), c.options[0], c.options[1]);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
  const ErrorCase volatility_cases[] = {
      {"period + 1 values", 15, {14}, IndicatorError::NotEnoughData},
      {"period 0.99", 100, {0.99}, IndicatorError::InvalidOptions},
      {"period 0.5, short input", 1, {0.5}, IndicatorError::InvalidOptions},
      {"NaN period", 100, {kNaN}, IndicatorError::InvalidOptions},
      {"negative period", 100, {-3}, IndicatorError::InvalidOptions},
      {"period +inf", 100, {kInf}, IndicatorError::InvalidOptions},
      {"period 2^64 - 2048", 100, {18446744073709549568.0}, IndicatorError::NotEnoughData},
  };
  for (const ErrorCase& c : volatility_cases) {
    SCOPED_TRACE(c.name);
    auto r = vol(testing::random_walk(c.length, 1), c.options[0]);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
}

// Batch forms test lengths first (by asset: every asset in asset order), then
// the options.
TEST(BandsErrors, BatchForms) {
  const Vec long_series = testing::random_walk(100, 1), short_series = testing::random_walk(5, 2);
  const Series ls(long_series), ss(short_series);
  const Inputs long_in{&ls, 1}, short_in{&ss, 1};
  {
    SCOPED_TRACE("bbands by asset");
    const std::array<Inputs, 2> assets{long_in, short_in};
    const double too_long[] = {5, 2}, bad_dev[] = {3, 0}, bad_both[] = {20, -1}, bad_period[] = {0.5, 2};
    EXPECT_EQ(bbands::by_asset<2>(assets, too_long, {}).error(), IndicatorError::NotEnoughData);
    EXPECT_EQ(bbands::by_asset<2>(assets, bad_dev, {}).error(), IndicatorError::InvalidOptions);
    EXPECT_EQ(bbands::by_asset<2>(assets, bad_both, {}).error(), IndicatorError::NotEnoughData);
    EXPECT_EQ(bbands::by_asset<2>(assets, bad_period, {}).error(), IndicatorError::InvalidOptions);
    const double ok[] = {4, 2};
    auto r = bbands::by_asset<2>(assets, ok, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().outputs[1][0].size(), 1u);
  }
  {
    SCOPED_TRACE("bbands by option");
    const std::array<double, 2> p100[] = {{100, 2}, {0, 2}};
    const std::array<double, 2> mixed[] = {{20, 2}, {5, 2}, {10, kNaN}, {5, 1}};
    const std::array<Options, 2> a{Options(p100[0]), Options(p100[1])};
    EXPECT_EQ(bbands::by_option<2>(long_in, a, {}).error(), IndicatorError::NotEnoughData);
    const std::array<Options, 4> b{Options(mixed[0]), Options(mixed[1]), Options(mixed[2]), Options(mixed[3])};
    EXPECT_EQ(bbands::by_option<4>(long_in, b, {}).error(), IndicatorError::InvalidOptions);
  }
  {
    SCOPED_TRACE("volatility by asset");
    const std::array<Inputs, 2> assets{long_in, short_in};
    const double p4[] = {4}, p3[] = {3}, half[] = {0.5}, nan[] = {kNaN};
    EXPECT_EQ(volatility::by_asset<2>(assets, p4, {}).error(), IndicatorError::NotEnoughData);
    EXPECT_EQ(volatility::by_asset<2>(assets, half, {}).error(), IndicatorError::InvalidOptions);
    EXPECT_EQ(volatility::by_asset<2>(assets, nan, {}).error(), IndicatorError::InvalidOptions);
    auto r = volatility::by_asset<2>(assets, p3, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().outputs[0][0].size(), 96u);
    EXPECT_EQ(r.value().outputs[1][0].size(), 1u);
  }
  {
    SCOPED_TRACE("volatility by option");
    struct Row {
      std::size_t length;
      double p0, p1;
      Result<int> want;  // value: outputs of the second set; error: the kind
    };
    const Row rows[] = {
        {6, 5, 3, IndicatorError::NotEnoughData}, {7, 5, 3, 3},
        {100, 5, 0.5, IndicatorError::InvalidOptions}, {5, 5, 0.5, IndicatorError::NotEnoughData},
        {100, 5, kNaN, IndicatorError::InvalidOptions}, {100, 5, 1e300, IndicatorError::NotEnoughData},
        {5, kInf, 3, IndicatorError::InvalidOptions}, {100, 5, -kInf, IndicatorError::InvalidOptions}, {100, 5, 2.7, 97},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE("length " + std::to_string(row.length) + ", periods " + std::to_string(row.p0) + ", " +
                   std::to_string(row.p1));
      const Vec x = testing::random_walk(row.length, 9);
      const Series s(x);
      const double o0[] = {row.p0}, o1[] = {row.p1};
      const std::array<Options, 2> sets{Options(o0), Options(o1)};
      auto r = volatility::by_option<2>({&s, 1}, sets, {});
      ASSERT_EQ(r.ok(), row.want.ok());
      if (!r.ok()) {
        EXPECT_EQ(r.error(), row.want.error());
      } else {
        EXPECT_EQ(r.value().outputs[0][0].size(), row.length - 6);
        EXPECT_EQ(r.value().outputs[1][0].size(), static_cast<std::size_t>(row.want.value()));
      }
    }
  }
}

TEST(BandsErrors, MinData) {
  struct M {
    Vec options;
    std::uint64_t bbands, volatility;
  };
  const M table[] = {
      {{20, 2}, 21, 22},  {{20, -1}, 21, 22}, {{-5, 2}, 1, 2},   {{14}, 15, 16},
      {{0}, 1, 2},        {{-3}, 1, 2},       {{0.5}, 1, 2},     {{kNaN}, 1, 2},
      {{kInf}, kCountMax, kCountMax},         {{18446744073709549568.0}, 18446744073709549569ull, 18446744073709549570ull},
  };
  for (const M& m : table) {
    EXPECT_EQ(bbands::min_data(m.options), m.bbands);
    EXPECT_EQ(volatility::min_data(m.options), m.volatility);
  }
}

// ---------------------------------------------------------------- JSON

TEST(BandsJson, VolatilityStateText) {
  auto r = vol({100, 110, 99, 105, 104}, 2);
  ASSERT_TRUE(r.ok());
  const volatility::State& s = r.value().state;
  // Two steps after the warm-up: the ring has wrapped once.
  EXPECT_EQ(s.buffer.index, 0u);
  EXPECT_EQ(s.buffer.prev_idx, 1u);
  EXPECT_EQ(s.buffer.count, 2u);
  EXPECT_EQ(s.prev_real, 104.0);
  const std::string text = json::write(s);
  EXPECT_EQ(text.rfind(R"({"buffer":{"vals":[)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("index":0,"capacity":2,"count":2,"prev_idx":1},"stddev_state":{"sma_state":{"sum":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(,"multiplier":0.5,"state":null},"sum_sq":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(},"prev_real":104.0})"), std::string::npos) << text;
  auto back = json::read<volatility::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
}

struct BadText {
  const char* name;
  const char* text;
  const char* error_part;
};

TEST(BandsJson, ReadersRefuseWhatTheContinuationCannotUse) {
  const char* vol_ok =
      R"({"buffer":{"vals":[0.1,0.2],"index":1,"capacity":2,"count":2,"prev_idx":0},)"
      R"("stddev_state":{"sma_state":{"sum":0.3,"multiplier":0.5,"state":null},"sum_sq":0.05},"prev_real":3.0})";
  ASSERT_TRUE(json::read<volatility::State>(vol_ok).ok());
  const BadText vol_bad[] = {
      {"ring not full",
       R"({"buffer":{"vals":[0.1,0.0],"index":1,"capacity":2,"count":1,"prev_idx":0},)"
       R"("stddev_state":[[0.1,0.5,null],0.01],"prev_real":3.0})",
       "full ring"},
      {"vals shorter than capacity",
       R"({"buffer":{"vals":[0.1],"index":0,"capacity":2,"count":2,"prev_idx":0},)"
       R"("stddev_state":[[0.1,0.5,null],0.01],"prev_real":3.0})",
       "vals"},
      {"index out of range",
       R"({"buffer":{"vals":[0.1,0.2],"index":2,"capacity":2,"count":2,"prev_idx":0},)"
       R"("stddev_state":[[0.1,0.5,null],0.01],"prev_real":3.0})",
       "index"},
      {"capacity 0",
       R"({"buffer":{"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0},)"
       R"("stddev_state":[[0.1,0.5,null],0.01],"prev_real":3.0})",
       "capacity"},
      {"missing prev_real",
       R"({"buffer":{"vals":[0.1,0.2],"index":1,"capacity":2,"count":2,"prev_idx":0},)"
       R"("stddev_state":[[0.1,0.5,null],0.01]})",
       "missing field `prev_real`"},
      {"short array", R"([{"vals":[0.1],"index":0,"capacity":1,"count":1,"prev_idx":0}])", "struct State with 3 elements"},
  };
  for (const BadText& b : vol_bad) {
    SCOPED_TRACE(b.name);
    auto r = json::read<volatility::State>(b.text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(b.error_part), std::string::npos) << r.error();
  }

  const char* bb_ok =
      R"({"real":[1.0,2.0],"state":{"stddev_state":{"sma_state":{"sum":3.0,"multiplier":0.5,"state":null},)"
      R"("sum_sq":5.0},"std_dev":2.0},"period":2})";
  ASSERT_TRUE(json::read<bbands::IndicatorState>(bb_ok).ok());
  const BadText bb_bad[] = {
      {"window longer than period", R"({"real":[1.0,2.0,3.0],"state":[[[3.0,0.5,null],5.0],2.0],"period":2})",
       "`real` holds 3 values"},
      {"window shorter than period", R"({"real":[1.0],"state":[[[3.0,0.5,null],5.0],2.0],"period":2})",
       "`real` holds 1 values"},
      {"period 0", R"({"real":[],"state":[[[3.0,0.5,null],5.0],2.0],"period":0})", "`period` is 0"},
      {"State array too short", R"({"real":[1.0,2.0],"state":[[[3.0,0.5,null],5.0]],"period":2})",
       "struct State with 2 elements"},
      {"IndicatorState array too short", R"([[1.0,2.0],[[[3.0,0.5,null],5.0],2.0]])",
       "struct IndicatorState with 3 elements"},
      {"missing key", "{}", "missing field `real`"},
  };
  for (const BadText& b : bb_bad) {
    SCOPED_TRACE(b.name);
    auto r = json::read<bbands::IndicatorState>(b.text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(b.error_part), std::string::npos) << r.error();
  }
}

// A state holding non-finite sums is written with null, which reads back as
// NaN: the state continues as the original does.
TEST(BandsJson, NonFiniteStatesReadBack) {
  Vec x = testing::random_walk(30, 8);
  x[12] = 0.0;
  auto r = vol(x, 4);
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r.value().state);
  EXPECT_NE(text.find("null,"), std::string::npos) << text;
  auto back = json::read<volatility::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  volatility::State a = r.value().state, b = back.value();
  auto ra = cont(a, {100, 101}), rb = cont(b, {100, 101});
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_TRUE(testing::same_outputs(ra.value(), rb.value()));
  EXPECT_TRUE(std::isnan(ra.value()[0][1]));
}

// ---------------------------------------------------------------- lane states

TEST(BandsLanes, BbandsGatherAndScatter) {
  std::array<bbands::State, 3> st{};
  for (std::size_t i = 0; i < 3; ++i)
    st[i] = {{{10.0 + i, 1.0 / (2 + i), {}}, 100.0 + i}, 1.5 + i};
  std::array<bbands::State*, 3> refs{&st[0], &st[1], &st[2]};
  const std::array<bbands::State, 3> before = st;

  bbands::SimdState<4> lanes = bbands::load_states<4>(refs);
  EXPECT_EQ(lanes.std_dev.get(1), 2.5);
  EXPECT_EQ(lanes.stddev_state.sum_sq.get(2), 102.0);
  for (double v : {lanes.stddev_state.sma_state.sum.get(3), lanes.stddev_state.sma_state.multiplier.get(3),
                   lanes.stddev_state.sum_sq.get(3), lanes.std_dev.get(3)})
    EXPECT_EQ(v, 0.0);
  // Load then store changes nothing.
  bbands::store_states<4>(lanes, refs);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(json::write(st[i]), json::write(before[i]));
  // Only the two sums are written back.
  lanes.stddev_state.sma_state.sum = Lanes<4>::splat(-1);
  lanes.stddev_state.sum_sq = Lanes<4>::splat(-2);
  lanes.stddev_state.sma_state.multiplier = Lanes<4>::splat(-3);
  lanes.std_dev = Lanes<4>::splat(-4);
  bbands::store_states<4>(lanes, refs);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(st[i].stddev_state.sma_state.sum, -1.0);
    EXPECT_EQ(st[i].stddev_state.sum_sq, -2.0);
    EXPECT_EQ(st[i].stddev_state.sma_state.multiplier, before[i].stddev_state.sma_state.multiplier);
    EXPECT_EQ(st[i].std_dev, before[i].std_dev);
  }
  // One lane: plain doubles.
  std::array<bbands::State*, 1> one{&st[1]};
  const bbands::SimdState<1> single = bbands::load_states<1>(one);
  EXPECT_EQ(single.std_dev, 2.5);
}

// Rings that stand at different positions go into one lane ring oldest first
// and come back to their own slots.
TEST(BandsLanes, VolatilityGatherAndScatterKeepRings) {
  std::array<volatility::State, 4> st{};
  for (std::size_t k = 0; k < 4; ++k) {
    auto r = vol(testing::random_walk(12 + k, 40 + static_cast<std::uint32_t>(k)), 5);
    ASSERT_TRUE(r.ok());
    st[k] = r.value().state;
    EXPECT_EQ(st[k].buffer.index, (6 + k) % 5);
  }
  const std::array<volatility::State, 4> before = st;
  std::array<volatility::State*, 4> refs{&st[0], &st[1], &st[2], &st[3]};
  volatility::SimdState<4> lanes = volatility::load_states<4>(refs);
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec window = st[k].buffer.to_vec();  // oldest first
    for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(lanes.buffer.vals[j].get(k), window[j]);
    EXPECT_EQ(lanes.prev_real.get(k), st[k].prev_real);
  }
  volatility::store_states<4>(lanes, refs);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(json::write(st[k]), json::write(before[k]));

  // The lanes of one group share a capacity and the group hands exactly L
  // states; anything else is an internal failure, never a read outside a ring.
  st[2] = vol(testing::random_walk(20, 3), 4).value().state;
  EXPECT_THROW(volatility::load_states<4>(refs), InternalError);
  std::array<volatility::State*, 2> two{&st[0], &st[1]};
  EXPECT_THROW(volatility::load_states<4>(two), InternalError);
}

// ---------------------------------------------------------------- batch forms

// By asset with lengths 100 and 80 and period 10: the longer asset runs alone
// for its bars 11 .. 30, then both run together; each equals its whole run,
// and every ring keeps its own storage order.
TEST(BandsBatch, VolatilityByAssetUnequalLengths) {
  const Vec a = testing::random_walk(100, 21), b = testing::random_walk(80, 22);
  const Series sa(a), sb(b);
  const std::array<Inputs, 2> assets{Inputs{&sa, 1}, Inputs{&sb, 1}};
  const double p[] = {10};
  auto r = volatility::by_asset<2>(assets, p, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().outputs[0][0].size(), 89u);
  EXPECT_EQ(r.value().outputs[1][0].size(), 69u);
  const Vec* xs[] = {&a, &b};
  for (std::size_t k = 0; k < 2; ++k) {
    auto w = vol(*xs[k], 10);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(r.value().outputs[k], w.value().outputs)) << "asset " << k;
    EXPECT_EQ(json::write(r.value().states[k]), json::write(w.value().state)) << "asset " << k;
  }
}

// By option, lanes of different periods share a group's returns. A lane whose
// window reaches back into bars that a longer period formed in the warm-up
// form (and the lane itself in the step form) still equals its whole run.
TEST(BandsBatch, VolatilityByOptionMixedPeriodsEqualTheWholeRun) {
  // Prices whose two return forms differ on most bars.
  Vec x;
  for (int k = 0; k < 120; ++k) x.push_back(k % 2 ? 7.0 + 0.001 * k : 3.0 + 0.002 * k);
  std::size_t differing = 0;
  for (std::size_t k = 4; k <= 12; ++k) differing += (x[k] / x[k - 1] - 1.0) != (x[k] - x[k - 1]) / x[k - 1];
  ASSERT_GE(differing, 3u);
  const Series s(x);
  const double periods[][1] = {{3}, {12}, {1}, {7}, {12}, {2}, {30}, {5}};
  std::array<Options, 8> sets{};
  for (std::size_t k = 0; k < 8; ++k) sets[k] = Options(periods[k]);
  auto r = volatility::by_option<8>({&s, 1}, sets, {});
  ASSERT_TRUE(r.ok());
  for (std::size_t k = 0; k < 8; ++k) {
    auto w = vol(x, periods[k][0]);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(r.value().outputs[k], w.value().outputs)) << "period " << periods[k][0];
    // The same state, its ring of returns oldest first from slot 0.
    EXPECT_EQ(VolatilityApi::lane_state_key(r.value().states[k]), VolatilityApi::lane_state_key(w.value().state))
        << "period " << periods[k][0];
    EXPECT_EQ(r.value().states[k].buffer.index, 0u) << "period " << periods[k][0];
  }
  // Two sets, the shorter period first in the train.
  const std::array<Options, 2> two{Options(periods[0]), Options(periods[1])};
  auto r2 = volatility::by_option<2>({&s, 1}, two, {});
  ASSERT_TRUE(r2.ok());
  auto w3 = vol(x, 3);
  EXPECT_TRUE(testing::same_outputs(r2.value().outputs[0], w3.value().outputs));
}

// BBANDS by option: every set's bands and state equal its whole run, whatever
// order the train runs the periods in.
TEST(BandsBatch, BbandsByOptionOrderAndLengths) {
  const Vec x = testing::random_walk(100, 31);
  const Series s(x);
  const std::array<double, 2> o[] = {{20, 2}, {5, 1.5}, {10, 2}, {5, 1.5}};
  const std::array<Options, 4> sets{Options(o[0]), Options(o[1]), Options(o[2]), Options(o[3])};
  auto r = bbands::by_option<4>({&s, 1}, sets, {});
  ASSERT_TRUE(r.ok());
  const std::size_t sizes[] = {80, 95, 90, 95};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.value().outputs[k][0].size(), sizes[k]);
    auto w = bb(x, o[k][0], o[k][1]);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(r.value().outputs[k], w.value().outputs)) << "set " << k;
    EXPECT_EQ(json::write(r.value().states[k]), json::write(w.value().state)) << "set " << k;
  }
  EXPECT_TRUE(testing::same_outputs(r.value().outputs[1], r.value().outputs[3]));
}

// ---------------------------------------------------------------- cross-form

TEST(BandsCrossForm, Bbands) {
  using testing::CrossCase;
  const std::vector<std::vector<double>> mixed = {{20, 2}, {5, 1.5}, {1, 2}, {14, 0.5}, {2.9, 3}, {20, 2}, {60, 1}};
  const std::vector<CrossCase> cases = {
      {"period 20", {20, 2}, mixed},
      {"period 1", {1, 2}, {{1, 2}, {2, 1}}},
      {"period 2.9", {2.9, 1}, {{3, 1}, {1, 0.1}, {2, 2}}},
      {"long period", {150, 2}, {{150, 2}, {149, 3}, {3, 1}}},
  };
  for (const CrossCase& c : cases) testing::check_cross_forms<BbandsApi>(c);
}

TEST(BandsCrossForm, Volatility) {
  using testing::CrossCase;
  const std::vector<std::vector<double>> mixed = {{14}, {5}, {1}, {30}, {2.9}, {14}, {7}, {60}};
  const std::vector<CrossCase> cases = {
      {"period 14", {14}, mixed},
      {"period 1", {1}, {{1}, {2}}},
      {"period 2.9", {2.9}, {{3}, {1}, {2}}},
      {"long period", {150}, {{150}, {149}, {3}}},
  };
  for (const CrossCase& c : cases) testing::check_cross_forms<VolatilityApi>(c);
}

// Zero prices, NaN and infinities run through every form alike.
TEST(BandsCrossForm, NonFiniteInputs) {
  using testing::CrossCase;
  const auto make = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    std::vector<Vec> d;
    for (std::size_t k = 0; k < inputs; ++k) {
      Vec x = testing::random_walk(n, seed + static_cast<std::uint32_t>(k));
      if (n > 90 && seed % 3 == 0) x[90] = kNaN;
      if (n > 40 && seed % 2 == 0) x[40] = -kInf;
      if (n > 60 && seed % 5 == 0) x[60] = 0.0;
      d.push_back(std::move(x));
    }
    return d;
  };
  CrossCase b{"non-finite", {6, 2}, {{6, 2}, {2, 1}, {11, 3}}};
  b.make_inputs = make;
  testing::check_cross_forms<BbandsApi>(b);
  CrossCase v{"non-finite", {6}, {{6}, {2}, {11}}};
  v.make_inputs = make;
  testing::check_cross_forms<VolatilityApi>(v);
}

}  // namespace
}  // namespace ovira
