// `ovira._testing`: small indicators that exist only to exercise the binding
// template from Python, built only with OVIRA_TESTING_MODULE. It is a plain
// attribute of `ovira`, in no public list.
//
//   echo    one input, one option (period), outputs [echo], optional [double,
//           empty]; echo repeats the input from bar period-1 on. Options 666
//           and 667 force an internal failure and an allocation failure; a
//           state whose period is 666 fails internally when continued.
//   pair    two inputs, no options, output [mid] (empty for empty inputs);
//           min_data(_options); no simd_by_options; a state without fields
//           (JSON null).
//   custom  echo's core behind every override point of the template: own
//           texts, option count first, class doc, get_info, repr, a check of
//           its own, min_data reading at least one option.
//   noop    a guarded fast-call function that does nothing (benchmark base).
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "binding/indicator.hpp"
#include "common/count.hpp"
#include "common/validate.hpp"
#include "json/record.hpp"

namespace ovira::testing_echo {

// Holds the last input seen, the period and a saturating count of bars seen; the three fields make
// up the JSON record, and json_check refuses a record whose period is 0.
struct IndicatorState {
  double last = 0.0;
  std::uint64_t period = 1;
  std::uint64_t seen = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("last", &IndicatorState::last), json::field("period", &IndicatorState::period),
                           json::field("seen", &IndicatorState::seen));
  }
  // An empty string means the record is valid; any other text is the reason it is refused.
  std::string json_check() const { return period >= 1 ? std::string() : "`period` must be at least 1"; }
};

// The three outputs built below are echo (main), then twice and empty (the optional outputs), in
// the order of these counts.
inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

// The forced failures are tested before the period check, so options 666 and 667 fire whatever the
// inputs are.
Result<Run<IndicatorState>> indicator(std::span<const Series> inputs, std::span<const double> options, Flags flags) {
  const double opt = options[0];
  if (opt == 666.0) internal_failure("testing: forced internal failure");
  if (opt == 667.0) throw std::bad_alloc();
  if (!period_ok(opt)) return IndicatorError::InvalidOptions;
  const std::uint64_t p = to_count(opt);
  if (Status s = validate_inputs(inputs, p); !s) return s.error();
  const Series x = inputs[0];
  const std::size_t n = x.size();
  // m is the number of bars from index p-1 through n-1. For n = 5 and p = 3 it is 3, and echo is
  // x[2], x[3], x[4].
  const std::size_t m = n - static_cast<std::size_t>(p) + 1;
  Run<IndicatorState> run;
  run.outputs.reserve(3);
  OutVec echo(m);
  for (std::size_t i = 0; i < m; ++i) echo[i] = x[i + p - 1];
  run.outputs.push_back(std::move(echo));
  // Filled only when flag 0 (the first optional output, double) is asked for; otherwise it stays
  // empty but still takes its slot.
  OutVec twice(flag(flags, 0) ? m : 0);
  for (std::size_t i = 0; i < twice.size(); ++i) twice[i] = 2.0 * x[i + p - 1];
  run.outputs.push_back(std::move(twice));
  run.outputs.emplace_back();  // "empty": asked for or not, it has no values
  // The state keeps the final input, the period and n as the bar count, which is what batch later
  // adds to.
  run.state = IndicatorState{x[n - 1], p, n};
  return run;
}

// Continues from a state with no warm-up: each new value is echoed at once. An empty chunk is
// refused rather than giving empty outputs, and a state with period 666 fails internally before
// any input is read.
Result<std::vector<OutVec>> batch(IndicatorState& s, std::span<const Series> inputs, Flags flags) {
  if (s.period == 666) internal_failure("testing: forced internal failure in a continuation");
  const Series x = inputs[0];
  if (x.empty()) return IndicatorError::NotEnoughData;
  std::vector<OutVec> outs;
  outs.reserve(3);
  OutVec echo(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) echo[i] = x[i];
  outs.push_back(std::move(echo));
  OutVec twice(flag(flags, 0) ? x.size() : 0);
  for (std::size_t i = 0; i < twice.size(); ++i) twice[i] = 2.0 * x[i];
  outs.push_back(std::move(twice));
  outs.emplace_back();
  s.last = x[x.size() - 1];
  // Saturating, so a count near the top of uint64 stays at its maximum instead of wrapping.
  s.seen = sat_add(s.seen, x.size());
  return outs;
}

// The minimum length equals the period, matching the first index p-1 that echo reads.
std::uint64_t min_data(std::span<const double> options) { return to_count(options[0]); }

// Runs the full indicator on each asset with the same options. The first failing asset ends the
// run and its error replaces all results.
template <std::size_t N>
Result<BatchRun<IndicatorState>> by_asset(std::span<const std::span<const Series>> assets,
                                          std::span<const double> options, Flags flags) {
  OVIRA_CHECK(assets.size() == N);
  BatchRun<IndicatorState> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto r = indicator(assets[i], options, flags);
    if (!r.ok()) return r.error();
    out.outputs.push_back(std::move(r.value().outputs));
    out.states.push_back(std::move(r.value().state));
  }
  return out;
}

// Runs the full indicator once per option set on the same inputs; as with by_asset, the first
// error discards the earlier results.
template <std::size_t N>
Result<BatchRun<IndicatorState>> by_option(std::span<const Series> inputs,
                                           std::span<const std::span<const double>> option_sets, Flags flags) {
  OVIRA_CHECK(option_sets.size() == N);
  BatchRun<IndicatorState> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto r = indicator(inputs, option_sets[i], flags);
    if (!r.ok()) return r.error();
    out.outputs.push_back(std::move(r.value().outputs));
    out.states.push_back(std::move(r.value().state));
  }
  return out;
}

}  // namespace ovira::testing_echo

namespace ovira::testing_pair {

// A state with no fields, marked as a unit struct, so it serializes as JSON null.
struct IndicatorState {
  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse,
                                         /*unit_struct*/ true};
  static constexpr auto json_fields() { return std::make_tuple(); }
};

// Two inputs and no options, so min_data and the options span are never read for values.
inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// Empty inputs give an empty output (a main output with no values).
Result<std::vector<OutVec>> batch(IndicatorState&, std::span<const Series> inputs, Flags) {
  // The minimum passed is 0, so empty inputs pass and give a main output with no values. For a
  // high of 10 and a low of 6, mid is 8.
  if (Status s = validate_inputs(inputs, 0); !s) return s.error();
  const std::size_t n = inputs[0].size();
  std::vector<OutVec> outs;
  OutVec mid(n);
  for (std::size_t i = 0; i < n; ++i) mid[i] = (inputs[0][i] + inputs[1][i]) / 2.0;
  outs.push_back(std::move(mid));
  return outs;
}

// Builds a full run by calling batch on a fresh state. A whole run and a continuation therefore
// give the same values for the same bars.
Result<Run<IndicatorState>> indicator(std::span<const Series> inputs, std::span<const double>, Flags flags) {
  IndicatorState s;
  auto r = batch(s, inputs, flags);
  if (!r.ok()) return r.error();
  return Run<IndicatorState>{std::move(r.value()), s};
}

// Always 1, whatever the options; Pair declares that min_data ignores its options.
std::uint64_t min_data(std::span<const double>) { return 1; }

template <std::size_t N>
Result<BatchRun<IndicatorState>> by_asset(std::span<const std::span<const Series>> assets, std::span<const double> o,
                                          Flags flags) {
  BatchRun<IndicatorState> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto r = indicator(assets[i], o, flags);
    if (!r.ok()) return r.error();
    out.outputs.push_back(std::move(r.value().outputs));
    out.states.push_back(r.value().state);
  }
  return out;
}

}  // namespace ovira::testing_pair

namespace ovira::py::testing {
namespace {

// Binds the echo core with both by-asset and by-option entries, using the template defaults for
// everything except docs and info.
struct Echo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::testing_echo)
  OVIRA_CORE_BY_OPTION(ovira::testing_echo)
  static constexpr const char* id = "echo";
  static constexpr const char* class_name = "EchoState";
  static constexpr Docs docs{.simd_by_assets = ""};  // "": no description
  // The echo group shows the main echo output together with the optional double output; empty has
  // a group of its own.
  static constexpr IndicatorInfo info{
      "echo", "Echo (binding test)", IndicatorType::Math, {"real"}, {"period"}, {"echo"}, {"double", "empty"},
      {{"echo", "Echo", DisplayType::Overlay, {"echo", "double"}}, {"empty", "Empty", DisplayType::Indicator, {"empty"}}}};
};

// Without OVIRA_CORE_BY_OPTION this indicator gets no simd_by_options.
struct Pair : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::testing_pair)
  static constexpr const char* id = "pair";
  static constexpr const char* class_name = "PairState";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{"pair",       "Pair (binding test)", IndicatorType::Price, {"high", "low"}, {},
                                      {"mid"},      {},
                                      {{"mid", "Mid", DisplayType::Overlay, {"mid"}, "+period"}}};
};

// Shares the echo core but sets every override point, so the template's customised paths can be
// compared against Echo's default ones.
struct Custom : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::testing_echo)
  static constexpr const char* id = "custom";
  static constexpr const char* class_name = "CustomState";
  // Each {} is filled in order, for example the expected input count, then the number received.
  static constexpr Texts texts{
      .input_count = "CUSTOM requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr Docs docs{.indicator = "Calculate CUSTOM", .info = "Get CUSTOM info", .get_info = "Get indicator info"};
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* state_doc = "CUSTOM State wrapper for Python";
  static constexpr const char* state_info = "CUSTOM State - internal state for Custom";
  static constexpr const char* state_repr = "CustomState(internal)";
  // A NaN period is not below 1, so it passes this check and is left to the core's period_ok.
  static Err check_options(std::span<const double> o) {
    if (o[0] < 1.0) return value_error("Period must be >= 1");
    return {};
  }
  static constexpr IndicatorInfo info{"custom", "Custom (binding test)", IndicatorType::Other, {"real"}, {"period"},
                                      {"echo"},   {"double", "empty"},
                                      {{"custom", "Custom", DisplayType::Indicator, {"echo"}}}};
};

// Returns a new reference to None inside the guard and does nothing else, so timing it measures
// only the call and guard overhead.
PyObject* noop_entry(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept {
  return call_guarded([](Ref& out) {
    out = Ref::borrow(Py_None);
    return Err();
  });
}

PyObject* fail_entry(PyObject*, PyObject*) noexcept {
  // The lambda declares Err as its return type but never returns, because internal_failure leaves
  // by throwing.
  return call_guarded([](Ref&) -> Err { internal_failure("testing: forced internal failure"); });
}

PyObject* fail_silent_entry(PyObject*, PyObject*) noexcept {
  // Throws a value that is not an InternalError, which reaches the guard's path for a failure with
  // no text.
  return call_guarded([](Ref&) -> Err { throw 42; });
}

PyMethodDef g_defs[] = {
    {"noop", as_cfunction(noop_entry), METH_FASTCALL | METH_KEYWORDS, "noop(*args)\n--\n\n"},
    {"internal_failure", as_cfunction(fail_entry), METH_NOARGS, "internal_failure()\n--\n\n"},
    {"internal_failure_without_text", as_cfunction(fail_silent_entry), METH_NOARGS,
     "internal_failure_without_text()\n--\n\n"},
};

}  // namespace

// noexcept, so bad_alloc is turned into MemoryError here. On any early return the Ref releases the
// half-built submodule before it is attached to top.
int add_testing_module(PyObject* top) noexcept {
  try {
    // Static because the module definition must outlive the submodule created from it.
    static PyModuleDef def = submodule_def("_testing");
    Ref m(new_submodule(def, top));
    if (!m) return -1;
    if (register_indicator<Echo>(m.get()) < 0) return -1;
    if (register_indicator<Pair>(m.get()) < 0) return -1;
    if (register_indicator<Custom>(m.get()) < 0) return -1;
    for (PyMethodDef& d : g_defs)
      if (add_function(m.get(), &d) < 0) return -1;
    // Attached last, as a plain attribute, so a failed registration never leaves a partial
    // _testing on top.
    return PyObject_SetAttrString(top, "_testing", m.get());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
}

}  // namespace ovira::py::testing
