#pragma once
// Helpers of the family table tests over one-input indicators: flags as a
// table column, outputs as plain vectors, one call of each form, and the
// table of error kinds every form gives.
//
//   OVIRA_CROSS_FORM_API(WmaApi, ::ovira::wma);
//   const Got g = whole<WmaApi>({1, 2, 3, 4}, {3.0}, {1});
//   check_kinds({{"wma p3 len 3", call<WmaApi>, 3, {{3}}, NED, NED, NED}});
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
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

enum class Form { Whole, ByAsset, ByOption };

// One call of a form: by asset runs two assets (the given series and a long
// one), by option one series under the given option sets (the last one
// repeated up to four).
template <class Api>
Result<int> call(Form form, const Vec& x, const std::vector<Vec>& sets) {
  const Series s(x);
  const Vec long_one = random_walk(400, 3);
  const Series l(long_one);
  const Bools f = {1, 1, 1};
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

// The expected outcome of a form that succeeds.
inline constexpr auto kOk = static_cast<IndicatorError>(255);

// One row of an error-kind table: a random walk of `len` bars under the
// option sets (the first for the whole input and by asset).
struct KindRow {
  const char* name;
  std::function<Result<int>(Form, const Vec&, const std::vector<Vec>&)> call;
  std::size_t len;
  std::vector<Vec> sets;
  IndicatorError whole, by_asset, by_option;
};

inline void check_kinds(std::span<const KindRow> rows) {
  for (const KindRow& r : rows) {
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

// One row of a state-text table: the text, and the reader's error (empty:
// the text reads as the state `want` writes).
struct TextRow {
  std::string text;
  std::string error;
};

template <class State>
void check_texts(std::span<const TextRow> rows, const std::string& want) {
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

}  // namespace ovira::testing
