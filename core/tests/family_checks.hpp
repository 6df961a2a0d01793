#pragma once
// Pieces the indicator family tests share: flags as a table column, outputs
// as plain vectors, whole and continued runs, the tables of error kinds of
// every form and of state texts, tables of calls and their status, and inputs
// with non-finite values for the cross-form check.
//
//   const testing::ErrorRow rows[] = {
//       {"sma p3 len 2", testing::call_form<SmaApi>, 2, {{3}}, NED, NED, NED},
//   };
//   testing::check_error_rows(rows);
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cross_form.hpp"

namespace ovira::testing {

using Vec = std::vector<double>;
using Bools = std::vector<char>;  // flags as a table column (vector<bool> has no data())

inline Flags flags_of(const Bools& b) { return Flags(reinterpret_cast<const bool*>(b.data()), b.size()); }

inline std::vector<Vec> to_vecs(const std::vector<OutVec>& outs) {
  std::vector<Vec> v;
  for (const OutVec& o : outs) v.emplace_back(o.begin(), o.end());
  return v;
}

inline ::testing::AssertionResult same_vecs(const std::vector<Vec>& got, const std::vector<Vec>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "output counts " << got.size() << " and " << want.size();
  for (std::size_t m = 0; m < got.size(); ++m)
    if (auto r = same_bits(got[m], want[m]); !r) return r << " (output " << m << ")";
  return ::testing::AssertionSuccess();
}

// What one call gave: its outputs and state text, or its error kind.
struct Got {
  bool ok = false;
  IndicatorError error = IndicatorError::InvalidInputs;
  std::vector<Vec> outputs;
  std::string state;
};

// The whole run over one input series.
template <class Api>
Got whole(const Vec& x, Vec options, const Bools& flags) {
  const Series s(x);
  auto r = Api::indicator({&s, 1}, options, flags_of(flags));
  if (!r) return {false, r.error(), {}, {}};
  return {true, {}, to_vecs(r->outputs), json::write(r->state)};
}

// The whole run over `head`, then the continuation over `tail`.
template <class Api>
Got continued(const Vec& head, const Vec& tail, Vec options, const Bools& flags) {
  const Series s(head), t(tail);
  auto r = Api::indicator({&s, 1}, options, flags_of(flags));
  if (!r) return {false, r.error(), {}, {}};
  auto b = Api::batch(r->state, {&t, 1}, flags_of(flags));
  if (!b) return {false, b.error(), {}, {}};
  return {true, {}, to_vecs(b.value()), json::write(r->state)};
}

// The input series of one call, viewed in input order.
struct Bars {
  std::vector<Vec> series;
  std::vector<Series> views;
  explicit Bars(std::vector<Vec> s) : series(std::move(s)) {
    for (const Vec& v : series) views.emplace_back(v);
  }
  Bars(const Bars& o) : Bars(o.series) {}
  Inputs in() const { return views; }
  // Bars [from, to) of every series.
  Bars cut(std::size_t from, std::size_t to) const {
    std::vector<Vec> s;
    for (const Vec& v : series)
      s.emplace_back(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    return Bars(std::move(s));
  }
  std::size_t size() const { return series[0].size(); }
};

// One row of a table of runs: the run (whole, continued, ...), made when the
// row is checked, its outputs and (where given) its state text.
struct RunRow {
  const char* name;
  std::function<Got()> run;
  std::vector<Vec> want;
  std::string state;  // empty: not compared
};

inline void check_run_rows(std::span<const RunRow> rows) {
  for (const RunRow& r : rows) {
    SCOPED_TRACE(r.name);
    const Got g = r.run();
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    EXPECT_TRUE(same_vecs(g.outputs, r.want));
    if (!r.state.empty()) {
      EXPECT_EQ(g.state, r.state);
    }
  }
}
inline void check_run_rows(std::initializer_list<RunRow> rows) {
  check_run_rows(std::span<const RunRow>(rows.begin(), rows.size()));
}

// One row of a state-text table: the text, and the reader's error (empty:
// the text reads as the state whose text is `want`).
struct TextRow {
  std::string text;
  std::string error;
};

template <class State>
void check_text_rows(std::span<const TextRow> rows, const std::string& want) {
  for (const TextRow& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = json::read<State>(r.text);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.error);
    }
  }
}

enum class Form { Whole, ByAsset, ByOption };

// One call of a form with every optional output asked for: by asset runs two
// assets (the given series and a long one), by option the given series under
// the option sets (the last one repeated up to four). sets[0] is the option
// set of the whole input and by asset.
template <class Api>
Result<int> call_form(Form form, const Vec& x, const std::vector<Vec>& sets) {
  const Series s(x);
  const Vec long_one = random_walk(400, 3);
  const Series l(long_one);
  const Bools f(Api::kOptionalOutputs, 1);
  switch (form) {
    case Form::Whole: {
      auto r = Api::indicator({&s, 1}, sets[0], flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
    case Form::ByAsset: {
      const Inputs a[2] = {{&s, 1}, {&l, 1}};
      auto r = Api::template by_asset<2>(a, sets[0], flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
    case Form::ByOption: {
      std::vector<Options> o(sets.begin(), sets.end());
      while (o.size() < 4) o.push_back(sets.back());
      auto r = Api::template by_option<4>({&s, 1}, o, flags_of(f));
      return r ? Result<int>(0) : Result<int>(r.error());
    }
  }
  return IndicatorError::InvalidInputs;
}

// The input series as views, in input order.
inline std::vector<Series> views(const std::vector<Vec>& in) { return std::vector<Series>(in.begin(), in.end()); }

// One row of a table of calls: the call, made when the row is checked, and
// what it must give (nullopt: success).
struct StatusRow {
  const char* name;
  std::function<Status()> call;
  std::optional<IndicatorError> want;
};

inline void check_status_rows(std::span<const StatusRow> rows) {
  for (const StatusRow& c : rows) {
    SCOPED_TRACE(c.name);
    const Status s = c.call();
    if (c.want) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), *c.want);
    } else {
      EXPECT_TRUE(s.ok()) << static_cast<int>(s.error());
    }
  }
}

// The calls of a StatusRow for each form, over inputs of any count; a file
// takes them with `using namespace testing::status_calls;` (and writes its
// own continuation where it checks more than the status).
namespace status_calls {

template <class F>
std::function<Status()> status_of(F f) {
  return [f]() mutable {
    auto r = f();
    return r.ok() ? Status::success() : Status(r.error());
  };
}
template <class Api>
std::function<Status()> whole(std::vector<Vec> in, Vec options) {
  return status_of([=] { return Api::indicator(views(in), options, Flags{}); });
}
template <class Api, std::size_t N>
std::function<Status()> by_asset(std::vector<std::vector<Vec>> assets, Vec options) {
  return status_of([=] {
    std::vector<std::vector<Series>> v;
    for (const auto& a : assets) v.push_back(views(a));
    const std::vector<Inputs> in(v.begin(), v.end());
    return Api::template by_asset<N>(in, options, Flags{});
  });
}
template <class Api, std::size_t N>
std::function<Status()> by_option(std::vector<Vec> in, std::vector<Vec> sets) {
  return status_of([=] {
    const std::vector<Series> v = views(in);
    const std::vector<Options> o(sets.begin(), sets.end());
    return Api::template by_option<N>(v, o, Flags{});
  });
}

}  // namespace status_calls

// What each form gives for a random walk of `len` bars; kOk: a result.
inline constexpr auto kOk = static_cast<IndicatorError>(255);

// The error kind of a result, kOk for a success.
template <class R>
IndicatorError kind_of(const R& r) {
  return r.ok() ? kOk : r.error();
}
struct ErrorRow {
  const char* name;
  std::function<Result<int>(Form, const Vec&, const std::vector<Vec>&)> call;
  std::size_t len;
  std::vector<Vec> sets;  // [0] for whole and by asset
  IndicatorError whole, by_asset, by_option;
};

inline void check_error_rows(std::span<const ErrorRow> rows) {
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.name);
    const Vec x = random_walk(r.len, 11);
    const std::pair<Form, IndicatorError> forms[] = {
        {Form::Whole, r.whole}, {Form::ByAsset, r.by_asset}, {Form::ByOption, r.by_option}};
    for (const auto& [form, want] : forms) {
      SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
      const Result<int> got = r.call(form, x, r.sets);
      if (want == kOk) {
        EXPECT_TRUE(got.ok()) << static_cast<int>(got.error());
      } else {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), want);
      }
    }
  }
}

// Realistic bars for CrossCase::make_inputs: a high above a low around a
// random walk, and (a third input) a close between them.
inline std::vector<Vec> high_low_bars(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  const Vec mid = random_walk(n, seed), spread = mixed_magnitudes(n, seed + 1);
  std::vector<Vec> d(inputs, Vec(n));
  for (std::size_t i = 0; i < n; ++i) {
    d[0][i] = mid[i] + 1e-4 * spread[i];
    d[1][i] = mid[i] - 1e-4 * spread[i];
    if (inputs > 2) d[2][i] = mid[i] + 0.5e-4 * spread[i] * ((i % 3) - 1.0);
  }
  return d;
}

// Random walks with a NaN at bar 90, -inf at bar 40 and +inf at bar 0 in
// some series (by seed), for CrossCase::make_inputs.
inline std::vector<Vec> non_finite_inputs(std::size_t n, std::uint32_t seed, std::size_t inputs) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<Vec> d;
  for (std::size_t k = 0; k < inputs; ++k) {
    Vec x = random_walk(n, seed + static_cast<std::uint32_t>(k));
    if (n > 90 && seed % 3 == 0) x[90] = kNaN;
    if (n > 40 && seed % 2 == 0) x[40] = -kInf;
    if (seed % 5 == 0) x[0] = kInf;
    d.push_back(std::move(x));
  }
  return d;
}

// One row of a table of state texts over several record types: the reader
// (read_back<T>), the text, and the start of what it gives: the text written
// back, or the reader's error.
struct ReadRow {
  const char* name;
  std::function<json::Read<std::string>(const char*)> read;
  const char* text;
  const char* want;
};

// A text read as a T: the state written back, or the reader's error.
template <class T>
json::Read<std::string> read_back(const char* text) {
  auto r = json::read<T>(text);
  return r.ok() ? json::Read<std::string>::success(json::write(r.value())) : json::Read<std::string>::failure(r.error());
}

inline void check_read_rows(std::span<const ReadRow> rows) {
  for (const ReadRow& c : rows) {
    SCOPED_TRACE(c.name);
    auto r = c.read(c.text);
    const std::string got = r.ok() ? r.value() : r.error();
    EXPECT_EQ(got.rfind(c.want, 0), 0u) << got;
  }
}

// A state reader's result against a table row: refused with a message that
// contains `error` (and, where `at` is given, that too), or, with `error`
// null, accepted and written back as `written`.
template <class R>
void expect_read(R&& r, const char* error, const char* written, const char* at = nullptr) {
  if (error) {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
    if (at) {
      EXPECT_NE(r.error().find(at), std::string::npos) << r.error();
    }
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::write(r.value()), written);
  }
}

// A state holding NaN: its text has `null_field` (as `"key":null`) and reads
// back to the same text (null reads as NaN).
template <class State>
void expect_null_reads_back(const State& s, const char* null_field) {
  const std::string text = json::write(s);
  EXPECT_NE(text.find(null_field), std::string::npos) << text;
  auto back = json::read<State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
}

// High, low and close around a random walk, with malformed bars mixed in:
// high below low (every 7th bar, by a margin that puts the previous close
// between them or not), NaN highs, lows and closes now and then; for
// CrossCase::make_inputs of indicators over high, low and close.
inline std::vector<Vec> malformed_ohlc(std::size_t n, std::uint32_t seed, std::size_t) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Vec mid = random_walk(n, seed);
  const Vec noise = random_walk(n, seed + 101);
  Vec high(n), low(n), close(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double span = 0.2 + std::fabs(noise[i] - 100.0) * 0.1;
    high[i] = mid[i] + span;
    low[i] = mid[i] - span;
    close[i] = mid[i] + span * 0.3;
    if ((i + seed) % 7 == 3) std::swap(high[i], low[i]);
    if ((i + seed) % 53 == 20) high[i] = kNaN;
    if ((i + seed) % 61 == 30) low[i] = kNaN;
    if ((i + seed) % 47 == 11) close[i] = kNaN;
  }
  return {high, low, close};
}

// A text with every number rewritten to `digits` significant digits (the
// non-finite ones kept): the state texts of batch lanes whose values may
// differ from the whole run's in their last bits.
inline std::string rounded_numbers(const std::string& text, int digits) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c != '-' && (c < '0' || c > '9')) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) ++end;
    const std::string num = text.substr(i, end - i);
    const double v = std::strtod(num.c_str(), nullptr);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    out += std::isfinite(v) ? std::string(buf) : num;
    i = end;
  }
  return out;
}

}  // namespace ovira::testing
