#pragma once
// The cross-form check every indicator runs: the whole-input function is the
// reference, and every other form must give the same float64 bits and the
// same final state.
//
//   OVIRA_CROSS_FORM_API(SmaApi, ::ovira::sma);
//   TEST(SmaCrossForm, AllForms) {
//     for (const auto& c : std::vector<CrossCase>{{"p14", {14.0}, {{5}, {14}, {1}, {30}}}})
//       check_cross_forms<SmaApi>(c);
//   }
//
// For each case:
//  - continuation: the whole run over a prefix, then the continuation over the
//    rest in chunks of 1, 2, 13, 64, ... bars, equals the whole run (outputs
//    and state); an empty chunk is NotEnoughData and changes nothing;
//  - JSON: the state reads back from its own text, writes the same text, and
//    continues exactly like the original;
//  - by asset, N = 2, 4, 8, 16, assets of unequal lengths and contents: each
//    asset equals its own whole run;
//  - by option, N = 2, 4, 8, 16, the case's option sets cycled: each option set
//    equals the whole run with those options;
//  - with every combination of optional outputs asked for (none and all only
//    past three optional outputs);
//  - NaN, +inf and -inf in each option position: InvalidOptions in the
//    whole-input run and both batch forms.
// States are compared by their JSON text, or by Api::state_key(state) when
// the API defines it (for states whose batch forms re-lay rings). An API
// whose batch lanes use a lane version of a transcendental function declares
// kLaneTolerance (absolute, for the lanes' outputs) and lane_state_key (the
// state without what that function touches).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/series.hpp"
#include "common/vec.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "json/record.hpp"
#include "ring_buffer/ring_layout.hpp"

namespace ovira::testing {

// Bit-for-bit equality (the sign of zero included), any NaN equal to any
// NaN: when two NaNs meet, the hardware returns one operand's, and compilers
// commute + and * freely, so a NaN's sign and payload are not reproducible.
inline ::testing::AssertionResult same_bits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
      return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_outputs(const std::vector<OutVec>& a, const std::vector<OutVec>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "output counts " << a.size() << " and " << b.size();
  for (std::size_t m = 0; m < a.size(); ++m)
    if (auto r = same_bits(a[m].view(), b[m].view()); !r) return r << " (output " << m << ")";
  return ::testing::AssertionSuccess();
}

// Equality within an absolute tolerance (equal infinities and NaN with NaN
// included), for the lanes of indicators whose batch forms compute a
// transcendental function with a lane version of stated precision.
inline ::testing::AssertionResult close_outputs(const std::vector<OutVec>& a, const std::vector<OutVec>& b,
                                                double tol) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "output counts " << a.size() << " and " << b.size();
  for (std::size_t m = 0; m < a.size(); ++m) {
    if (a[m].size() != b[m].size())
      return ::testing::AssertionFailure() << "output " << m << ": lengths " << a[m].size() << " and " << b[m].size();
    for (std::size_t i = 0; i < a[m].size(); ++i) {
      const double x = a[m].view()[i], y = b[m].view()[i];
      if (!(x == y || std::fabs(x - y) <= tol || (std::isnan(x) && std::isnan(y))))
        return ::testing::AssertionFailure() << "output " << m << " element " << i << ": " << x << " vs " << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// A random walk around 100 with a little noise: realistic magnitudes, and
// sums that round differently in every order.
inline std::vector<double> random_walk(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> x(n);
  double v = 100.0;
  for (double& e : x) {
    v += step(rng);
    e = v;
  }
  return x;
}

// Bit-for-bit equality of two values (the sign of zero and NaN payloads
// included).
inline bool same(double a, double b) {
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// One input series as the core's input list.
struct One {
  std::vector<double> x;
  Series view;
  explicit One(std::vector<double> v) : x(std::move(v)), view(x) {}
  Inputs in() const { return {&view, 1}; }
};

// Values of mixed magnitudes (1e-3 to 1e4), so that running sums round at
// every step and sums in different orders differ.
inline std::vector<double> mixed_magnitudes(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-3, 3);
  std::vector<double> x(n);
  for (double& v : x) v = mant(rng) * std::pow(10.0, exp10(rng));
  return x;
}

// The state text with the ring at `ring` laid out oldest first from slot 0:
// the state_key of an API whose by-asset forms hand rings back re-laid (the
// same windows, another rotation).
template <class State, class Ring>
std::string ring_in_age_order(const State& s, Ring State::*ring) {
  State t = s;
  (t.*ring).vals = (s.*ring).to_vec();
  (t.*ring).index = 0;
  (t.*ring).prev_idx = 0;
  return json::write(t);
}

// The state text with the rings that `rings(state)` names (a std::tie of
// them) laid out oldest first from slot 0: the key of a batch lane's state
// whose form hands its rings back in another layout than the whole run (the
// same windows in the same age order, index 0, prev_idx capacity - 1).
template <class State, class Rings>
std::string rings_in_age_order(State s, Rings&& rings) {
  std::apply([](auto&... r) { (lay_out_at(r, 0), ...); }, rings(s));
  return json::write(s);
}

// The state with every ring that the descriptor D lists (D::Rings) laid out
// oldest first from slot 0: for a state whose rings sit deep inside it (the
// homodyne's, the cyber cycle's), compared across batch forms and lane groups.
template <class D, class State>
State listed_rings_oldest_first(State s) {
  if constexpr (drivers::HasRings<D>) {
    auto first = [](auto& ring, drivers::RingLayout) { lay_out_at(ring, 0); };
    drivers::ring_detail::for_each_ring<false>(typename D::Rings{}, s, first);
  }
  return s;
}

struct CrossCase {
  std::string name;
  std::vector<double> options;                    // whole, continuation, by asset
  std::vector<std::vector<double>> option_sets;   // by option, cycled to N sets
  std::size_t length = 240;                       // bars of the longest series
  // The indicator's inputs for n bars; by default independent random walks.
  std::function<std::vector<std::vector<double>>(std::size_t n, std::uint32_t seed, std::size_t inputs)> make_inputs =
      nullptr;
};

// The rows of a one-period indicator: period 14 by itself and among mixed
// periods by option, period 1, a fractional period, and a period close to the
// longest series (`long_period` by itself and among p - 1 and 3).
inline std::vector<CrossCase> period_cases(double long_period) {
  const std::vector<std::vector<double>> mixed = {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {60}};
  return {
      {"period 14", {14.0}, mixed},
      {"period 1", {1.0}, {{1}, {2}}},
      {"period 2.9", {2.9}, {{3}, {1}, {2}}},
      {"long period", {long_period}, {{long_period}, {long_period - 1}, {3}}},
  };
}

// The core API of one indicator namespace, as the check calls it.
#define OVIRA_CROSS_FORM_API_COMMON_(NS)                                                                     \
  using State = NS::IndicatorState;                                                                          \
  static constexpr std::size_t kInputs = NS::kInputs, kOutputs = NS::kOutputs,                               \
                               kOptionalOutputs = NS::kOptionalOutputs;                                      \
  static auto indicator(::ovira::Inputs i, ::ovira::Options o, ::ovira::Flags f) {                           \
    return NS::indicator(i, o, f);                                                                           \
  }                                                                                                          \
  static auto batch(State& s, ::ovira::Inputs i, ::ovira::Flags f) { return NS::batch(s, i, f); }            \
  static std::uint64_t min_data(::ovira::Options o) { return NS::min_data(o); }                              \
  template <std::size_t N>                                                                                   \
  static auto by_asset(std::span<const ::ovira::Inputs> a, ::ovira::Options o, ::ovira::Flags f) {           \
    return NS::by_asset<N>(a, o, f);                                                                         \
  }

// The by-option entry; an API struct that adds members of its own (a lane
// tolerance, a state key) writes COMMON_ and BY_OPTION_ and then those.
#define OVIRA_CROSS_FORM_API_BY_OPTION_(NS)                                                                  \
  template <std::size_t N>                                                                                   \
  static auto by_option(::ovira::Inputs i, std::span<const ::ovira::Options> o, ::ovira::Flags f) {          \
    return NS::by_option<N>(i, o, f);                                                                        \
  }

#define OVIRA_CROSS_FORM_API(NAME, NS)                                                                       \
  struct NAME {                                                                                              \
    OVIRA_CROSS_FORM_API_COMMON_(NS)                                                                         \
    OVIRA_CROSS_FORM_API_BY_OPTION_(NS)                                                                      \
  }

// An indicator without a by-option form: its cases give no option sets, so
// by_option is never reached.
#define OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(NAME, NS)                                                         \
  struct NAME {                                                                                              \
    OVIRA_CROSS_FORM_API_COMMON_(NS)                                                                         \
    template <std::size_t N>                                                                                 \
    static ::ovira::Result<::ovira::BatchRun<State>> by_option(::ovira::Inputs, std::span<const ::ovira::Options>, \
                                                              ::ovira::Flags) {                              \
      ADD_FAILURE() << "no by-option form";                                                                  \
      return ::ovira::IndicatorError::InvalidOptions;                                                        \
    }                                                                                                        \
  }

namespace detail {

// A batch lane against the whole run: bit for bit, or within the API's
// kLaneTolerance (absolute) where it declares one.
template <class Api>
::testing::AssertionResult lane_outputs(const std::vector<OutVec>& lane, const std::vector<OutVec>& whole) {
  if constexpr (requires { Api::kLaneTolerance; })
    return close_outputs(lane, whole, Api::kLaneTolerance);
  else
    return same_outputs(lane, whole);
}

// The key of a batch lane's state: Api::lane_state_key where the lanes may
// differ within kLaneTolerance, else the state key.
template <class Api>
std::string state_key(const typename Api::State& s);
template <class Api>
std::string lane_state_key(const typename Api::State& s) {
  if constexpr (requires { Api::lane_state_key(s); })
    return Api::lane_state_key(s);
  else
    return state_key<Api>(s);
}

template <class Api>
std::string state_key(const typename Api::State& s) {
  if constexpr (requires { Api::state_key(s); })
    return Api::state_key(s);
  else
    return json::write(s);
}

struct Series_ {
  std::vector<std::vector<double>> data;
  std::vector<Series> views;
  explicit Series_(std::vector<std::vector<double>> d) : data(std::move(d)) {
    for (const auto& v : data) views.emplace_back(v);
  }
  Inputs inputs() const { return views; }
  Series_ prefix(std::size_t b, std::size_t e) const {
    std::vector<std::vector<double>> d;
    for (const auto& v : data) d.emplace_back(v.begin() + static_cast<std::ptrdiff_t>(b), v.begin() + static_cast<std::ptrdiff_t>(e));
    return Series_(std::move(d));
  }
};

inline Series_ make_series(const CrossCase& c, std::size_t n, std::uint32_t seed, std::size_t inputs) {
  if (c.make_inputs) return Series_(c.make_inputs(n, seed, inputs));
  std::vector<std::vector<double>> d;
  for (std::size_t k = 0; k < inputs; ++k) d.push_back(random_walk(n, seed * 31u + static_cast<std::uint32_t>(k)));
  return Series_(std::move(d));
}

template <class Api>
void check_continuation(const CrossCase& c, const Series_& s, Flags flags) {
  const auto whole = Api::indicator(s.inputs(), c.options, flags);
  ASSERT_TRUE(whole.ok()) << "whole-input run failed: " << static_cast<int>(whole.error());
  const std::size_t n = s.data[0].size();
  const std::size_t need = static_cast<std::size_t>(Api::min_data(c.options));
  ASSERT_LE(need, n);

  for (const std::size_t m : {need, (need + n) / 2, n - 1}) {
    SCOPED_TRACE("prefix of " + std::to_string(m) + " bars");
    auto head = Api::indicator(s.prefix(0, m).inputs(), c.options, flags);
    ASSERT_TRUE(head.ok());
    typename Api::State state = head.value().state;
    // Empty chunk: refused, state unchanged.
    {
      const std::string before = state_key<Api>(state);
      std::vector<std::vector<double>> none(Api::kInputs);
      std::vector<Series> views(none.begin(), none.end());
      auto r = Api::batch(state, views, flags);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), IndicatorError::NotEnoughData);
      EXPECT_EQ(state_key<Api>(state), before);
    }
    // Chunks of 1, 2, 13, 64, 1, 2, ... bars.
    static constexpr std::size_t kChunks[] = {1, 2, 13, 64};
    std::size_t at = m;
    for (std::size_t k = 0; at < n; ++k) {
      const std::size_t e = std::min(n, at + kChunks[k % 4]);
      auto r = Api::batch(state, s.prefix(at, e).inputs(), flags);
      ASSERT_TRUE(r.ok());
      const auto& ref = whole.value().outputs;
      ASSERT_EQ(r.value().size(), ref.size());
      for (std::size_t o = 0; o < ref.size(); ++o) {
        if (ref[o].empty()) {
          EXPECT_TRUE(r.value()[o].empty());
          continue;
        }
        // Output o ends with the input; its first value belongs to bar
        // n - size (an optional output may start before output 0).
        const std::size_t first_o = n - ref[o].size();
        ASSERT_GE(at, first_o);
        EXPECT_TRUE(same_bits(r.value()[o].view(), ref[o].view().subspan(at - first_o, e - at)))
            << "output " << o << ", chunk at bar " << at;
      }
      at = e;
    }
    EXPECT_EQ(state_key<Api>(state), state_key<Api>(whole.value().state));
  }

  // JSON round trip, and the read state continues like the original.
  const typename Api::State& fin = whole.value().state;
  const std::string text = json::write(fin);
  auto back = json::read<typename Api::State>(text);
  ASSERT_TRUE(back.ok()) << back.error() << " in " << text;
  EXPECT_EQ(json::write(back.value()), text);
  const Series_ more = make_series(c, 37, 977, Api::kInputs);
  typename Api::State a = fin, b = back.value();
  auto ra = Api::batch(a, more.inputs(), flags);
  auto rb = Api::batch(b, more.inputs(), flags);
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_TRUE(same_outputs(ra.value(), rb.value()));
  EXPECT_EQ(state_key<Api>(a), state_key<Api>(b));
}

template <class Api, std::size_t N>
void check_by_asset(const CrossCase& c, Flags flags) {
  SCOPED_TRACE("by asset, N = " + std::to_string(N));
  const std::size_t need = static_cast<std::size_t>(Api::min_data(c.options));
  std::vector<Series_> assets;
  std::vector<Inputs> views;
  for (std::size_t k = 0; k < N; ++k) {
    // Unequal lengths, the longest not first, one asset at the minimum.
    std::size_t n = c.length - (k * 7 + 3) % (c.length / 3);
    if (k == N / 2) n = need;
    assets.push_back(make_series(c, std::max(n, need), 100u + static_cast<std::uint32_t>(k), Api::kInputs));
  }
  for (const auto& a : assets) views.push_back(a.inputs());
  auto batch = Api::template by_asset<N>(views, c.options, flags);
  ASSERT_TRUE(batch.ok()) << static_cast<int>(batch.error());
  ASSERT_EQ(batch.value().outputs.size(), N);
  ASSERT_EQ(batch.value().states.size(), N);
  for (std::size_t k = 0; k < N; ++k) {
    auto whole = Api::indicator(views[k], c.options, flags);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(lane_outputs<Api>(batch.value().outputs[k], whole.value().outputs)) << "asset " << k;
    EXPECT_EQ(lane_state_key<Api>(batch.value().states[k]), lane_state_key<Api>(whole.value().state)) << "asset " << k;
  }
}

template <class Api, std::size_t N>
void check_by_option(const CrossCase& c, const Series_& s, Flags flags) {
  SCOPED_TRACE("by option, N = " + std::to_string(N));
  std::vector<Options> sets;
  for (std::size_t k = 0; k < N; ++k) sets.emplace_back(c.option_sets[(k * 5 + N) % c.option_sets.size()]);
  auto batch = Api::template by_option<N>(s.inputs(), sets, flags);
  ASSERT_TRUE(batch.ok()) << static_cast<int>(batch.error());
  ASSERT_EQ(batch.value().outputs.size(), N);
  ASSERT_EQ(batch.value().states.size(), N);
  for (std::size_t k = 0; k < N; ++k) {
    auto whole = Api::indicator(s.inputs(), sets[k], flags);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(lane_outputs<Api>(batch.value().outputs[k], whole.value().outputs)) << "option set " << k;
    EXPECT_EQ(lane_state_key<Api>(batch.value().states[k]), lane_state_key<Api>(whole.value().state)) << "option set " << k;
  }
}

// A non-finite option never computes, in any form.
template <class Api>
void check_non_finite_options(const CrossCase& c, const Series_& s) {
  const double bad_values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  for (std::size_t k = 0; k < c.options.size(); ++k) {
    for (const double v : bad_values) {
      SCOPED_TRACE("option " + std::to_string(k) + " = " + std::to_string(v));
      std::vector<double> bad = c.options;
      bad[k] = v;
      auto whole = Api::indicator(s.inputs(), bad, {});
      ASSERT_FALSE(whole.ok());
      EXPECT_EQ(whole.error(), IndicatorError::InvalidOptions);
      const Inputs two[] = {s.inputs(), s.inputs()};
      auto assets = Api::template by_asset<2>(two, bad, {});
      ASSERT_FALSE(assets.ok());
      EXPECT_EQ(assets.error(), IndicatorError::InvalidOptions);
      if (!c.option_sets.empty()) {
        const Options sets[] = {c.options, bad};
        auto by_opt = Api::template by_option<2>(s.inputs(), sets, {});
        ASSERT_FALSE(by_opt.ok());
        EXPECT_EQ(by_opt.error(), IndicatorError::InvalidOptions);
      }
    }
  }
}

}  // namespace detail

template <class Api>
void check_cross_forms(const CrossCase& c) {
  SCOPED_TRACE("case " + c.name);
  const detail::Series_ s = detail::make_series(c, c.length, 7u, Api::kInputs);
  // Every combination of the optional outputs (none and all first), so that
  // each flag is seen alone too: a form that reads the flags in another order
  // or cuts one output's slice wrongly shows up there. Past three optional
  // outputs, only none and all.
  static constexpr std::size_t kOpt = Api::kOptionalOutputs;
  const std::size_t all = (std::size_t{1} << kOpt) - 1;
  std::vector<std::size_t> masks = {0};
  if (kOpt) masks.push_back(all);
  if (kOpt <= 3)
    for (std::size_t m = 1; m < all; ++m) masks.push_back(m);
  for (const std::size_t mask : masks) {
    std::array<bool, kOpt + 1> bits{};
    std::string name;
    for (std::size_t k = 0; k < kOpt; ++k) {
      bits[k] = (mask >> k) & 1u;
      name += bits[k] ? '1' : '0';
    }
    SCOPED_TRACE("optional-output flags [" + name + "]");
    const Flags flags(bits.data(), kOpt);
    detail::check_continuation<Api>(c, s, flags);
    detail::check_by_asset<Api, 2>(c, flags);
    detail::check_by_asset<Api, 4>(c, flags);
    detail::check_by_asset<Api, 8>(c, flags);
    detail::check_by_asset<Api, 16>(c, flags);
    if (!c.option_sets.empty()) {
      detail::check_by_option<Api, 2>(c, s, flags);
      detail::check_by_option<Api, 4>(c, s, flags);
      detail::check_by_option<Api, 8>(c, s, flags);
      detail::check_by_option<Api, 16>(c, s, flags);
    }
  }
  detail::check_non_finite_options<Api>(c, s);
}

}  // namespace ovira::testing
