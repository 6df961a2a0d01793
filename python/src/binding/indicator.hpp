#pragma once
// The indicator submodule template. An indicator's submodule is a declaration:
//
//   struct Sma : IndicatorDefaults {
//     OVIRA_CORE_ENTRIES(ovira::sma)       // State, counts, indicator, batch, min_data, by_asset<N>
//     OVIRA_CORE_BY_OPTION(ovira::sma)     // only where the indicator has simd_by_options
//     static constexpr const char* id = "sma";
//     static constexpr const char* class_name = "SmaState";
//     static constexpr const char* description = "...";  // optional
//     static constexpr IndicatorInfo info{...};
//   };
//   int register_sma(PyObject* parent) { return register_indicator<Sma>(parent); }
//
// and register_indicator<D> builds the submodule: the functions indicator,
// info, min_data, simd_by_assets and (where D has by_option) simd_by_options,
// in this order, then the class <Name>State, then attaches it to `parent`.
//
// Override points (each a static member of the descriptor hiding the default
// of IndicatorDefaults): texts (hand-written messages), description,
// doc_name, doc_example, doc_example_bars, doc_by_options, doc_lines,
// documented_state (the docstring template's inputs), docs (hand-written doc
// bodies),
// min_data_form (parameter name and count check), optional_listed_in_outputs,
// state_doc / state_info /
// state_repr (class doc, get_info text, repr text), check_options (a check of
// the binding's own after the counts) and optional_wanted (how the flags are
// read). Any core entry can be replaced by writing the member by hand instead
// of using the macros.
#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/docs.hpp"
#include "binding/extract.hpp"
#include "binding/guard.hpp"
#include "binding/info.hpp"
#include "binding/module_ops.hpp"
#include "binding/numpy.hpp"
#include "binding/results.hpp"
#include "binding/state_class.hpp"
#include "common/error.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"

namespace ovira::py {

// The messages of the template. Seven indicators write their own.
struct Texts {
  // wrong number of input arrays, in indicator and batch_indicator
  const char* input_count = "Expected {} inputs, got {}";
  // indicator tests the option count before the input count
  bool options_before_inputs = false;
  // a kind returned by the whole-input function / by the continuation
  ErrorText indicator_error{Exc::Runtime, "Indicator calculation failed: {}", KindForm::Name};
  ErrorText batch_error{Exc::Runtime, "Indicator calculation failed: {}", KindForm::Name};
  // a state text that does not read (__setstate__ and unpickling)
  const char* deserialize_error = "Deserialization failed: {}";
};

enum class MinData : std::uint8_t {
  Exact,    // min_data(options): exactly K options, else "Expected {} options, got {}"
  AtLeast,  // min_data(options): at least K options (extra ones ignored)
  Ignored,  // min_data(_options): any sequence of numbers; the core's min_data
            // receives them as given and must not read them
};

struct IndicatorDefaults {
  static constexpr Texts texts{};
  static constexpr Docs docs{};  // hand-written doc bodies (binding/docs.hpp)
  // The docstring template's inputs (binding/docs.hpp): one sentence on what
  // the indicator is, the name its summary lines use (null: "SMA (Simple
  // Moving Average)" from the info record), the options of the simd_by_assets
  // example (null: no "Input Structure:" and "Example:" sections) and whether
  // simd_by_options has a description.
  static constexpr const char* description = nullptr;
  static constexpr const char* doc_name = nullptr;
  static constexpr const char* doc_example = nullptr;
  // Bars per asset in that example: the size the indicator's own text gives
  // it (15 for SMA, 20 for CCI, ...), 100 where it gives none. Options that
  // need more get them added, with a comment that says why (binding/docs.hpp).
  static constexpr std::size_t doc_example_bars = 100;
  static constexpr bool doc_by_options = false;
  // Single lines of those bodies worded by the declaration (binding/docs.hpp).
  static constexpr DocLines doc_lines{};
  // The State class and its methods carry docs (class doc, batch_indicator,
  // __getstate__, __setstate__, get_info), as in the classes that write their
  // own methods (ATR, DEMA, ...).
  static constexpr bool documented_state = false;
  static constexpr MinData min_data_form = MinData::Exact;
  // The info record lists the flag-selected outputs after the main ones in
  // `outputs` and leaves `optional_outputs` empty (ULTOSC's tr and bp); they
  // are still returned only when their flags ask for them.
  static constexpr bool optional_listed_in_outputs = false;
  // The core returns one array per series holding one value per name of
  // info()["outputs"] (the pivot point's seven levels), not one array per name.
  static constexpr bool outputs_in_one_array = false;
  static constexpr const char* state_doc = nullptr;   // class docstring (null: the template's)
  static constexpr const char* state_info = nullptr;  // get_info() text; null: no get_info
  static constexpr const char* state_repr = nullptr;  // repr() text; null: the default repr
  // A check of the binding's own, after the count checks and before any array
  // is looked at (ATR's "Period must be >= 1").
  static Err check_options(std::span<const double>) { return {}; }
  // Whether optional output j was asked for (an output that came back
  // non-empty is returned in any case).
  static bool optional_wanted(Flags f, std::size_t j) { return flag(f, j); }
};

#define OVIRA_CORE_ENTRIES(ns)                                                                      \
  using State = ns::IndicatorState;                                                                 \
  static constexpr std::size_t kInputs = ns::kInputs;                                               \
  static constexpr std::size_t kOptions = ns::kOptions;                                             \
  static constexpr std::size_t kOutputs = ns::kOutputs;                                             \
  static constexpr std::size_t kOptionalOutputs = ns::kOptionalOutputs;                             \
  static constexpr auto indicator = &ns::indicator;                                                 \
  static constexpr auto batch = &ns::batch;                                                         \
  static constexpr auto min_data = &ns::min_data;                                                   \
  template <std::size_t N>                                                                          \
  static constexpr auto by_asset = &ns::by_asset<N>;

#define OVIRA_CORE_BY_OPTION(ns) \
  template <std::size_t N>       \
  static constexpr auto by_option = &ns::by_option<N>;

template <class D>
concept HasByOption = requires { D::template by_option<2>; };

inline constexpr bool valid_lane_count(std::size_t n) { return n == 2 || n == 4 || n == 8 || n == 16; }

template <class D>
class Functions {
 public:
  static constexpr std::size_t NIn = D::kInputs;
  static constexpr std::size_t K = D::kOptions;

  static Err indicator(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    PyObject* slots[3];
    OVIRA_TRY(bind_arguments(kIndicatorSpec, args, nargs, kw, slots));
    RefList arrays;
    Floats opts;
    FlagList flags;
    OVIRA_TRY(extract_series_list(slots[0], "inputs", arrays));
    OVIRA_TRY(extract_floats(slots[1], "options", opts));
    OVIRA_TRY(extract_flags(slots[2], "optional_outputs", flags));
    if constexpr (D::texts.options_before_inputs) {
      OVIRA_TRY(check_option_count(opts));
      OVIRA_TRY(check_input_count(arrays));
    } else {
      OVIRA_TRY(check_input_count(arrays));
      OVIRA_TRY(check_option_count(opts));
    }
    const std::span<const double> options(opts.data(), opts.size());
    OVIRA_TRY(D::check_options(options));
    std::array<Series, NIn> views;
    for (std::size_t i = 0; i < NIn; ++i) OVIRA_TRY(series_view(arrays[i], views[i]));

    auto r = D::indicator(std::span<const Series>(views.data(), NIn), options, flags.flags());
    if (!r.ok()) return kind_error(D::texts.indicator_error, r.error());
    auto& run = r.value();
    Ref list(outputs_to_list(run.outputs, D::kOutputs, D::kOptionalOutputs, flags.flags(), &D::optional_wanted));
    if (!list) return Err::pending();
    Ref state(StateClass<D>::create(submodule_instance(self), std::move(run.state)));
    if (!state) return Err::pending();
    out.reset(pair(std::move(list), std::move(state)));
    return out ? Err() : Err::pending();
  }

  static Err simd_by_assets(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    PyObject* slots[3];
    OVIRA_TRY(bind_arguments(kByAssetsSpec, args, nargs, kw, slots));
    std::vector<RefList> assets;
    Floats opts;
    FlagList flags;
    OVIRA_TRY(extract_asset_lists(slots[0], "inputs", assets));
    OVIRA_TRY(extract_floats(slots[1], "options", opts));
    OVIRA_TRY(extract_flags(slots[2], "optional_outputs", flags));
    const std::size_t n = assets.size();
    if (n == 0) return value_error("No assets provided");
    if (!valid_lane_count(n))
      return value_error(format("SIMD by assets only supports 2, 4, 8, or 16 assets. Got {}", n));
    for (std::size_t i = 0; i < n; ++i)
      if (assets[i].size() != NIn) return value_error(format("Asset {} expected {} inputs, got {}", i, NIn, assets[i].size()));
    OVIRA_TRY(check_option_count(opts));

    std::array<std::array<Series, NIn>, 16> views;
    std::array<std::span<const Series>, 16> per_asset;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < NIn; ++j) OVIRA_TRY(series_view(assets[i][j], views[i][j]));
      per_asset[i] = std::span<const Series>(views[i].data(), NIn);
    }
    const std::span<const double> options(opts.data(), opts.size());
    auto r = dispatch(n, [&](auto lanes) {
      constexpr std::size_t N = decltype(lanes)::value;
      return D::template by_asset<N>(std::span<const std::span<const Series>>(per_asset.data(), N), options,
                                     flags.flags());
    });
    if (!r.ok()) return kind_error(kByAssetsError, r.error());
    return batch_result(self, r.value(), n, flags.flags(), out);
  }

  static Err simd_by_options(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw)
    requires HasByOption<D>
  {
    PyObject* slots[3];
    OVIRA_TRY(bind_arguments(kByOptionsSpec, args, nargs, kw, slots));
    RefList arrays;
    std::vector<Floats> sets;
    FlagList flags;
    OVIRA_TRY(extract_series_list(slots[0], "inputs", arrays));
    OVIRA_TRY(extract_float_lists(slots[1], "options", sets));
    OVIRA_TRY(extract_flags(slots[2], "optional_outputs", flags));
    const std::size_t n = sets.size();
    if (n == 0) return value_error("No options provided");
    if (!valid_lane_count(n))
      return value_error(format("SIMD by options only supports 2, 4, 8, or 16 options. Got {}", n));
    if (arrays.size() != NIn) return value_error(format("Expected {} inputs, got {}", NIn, arrays.size()));
    for (std::size_t j = 0; j < n; ++j)
      if (sets[j].size() != K) return value_error(format("Option set {} expected {} values, got {}", j, K, sets[j].size()));

    std::array<Series, NIn> views;
    for (std::size_t i = 0; i < NIn; ++i) OVIRA_TRY(series_view(arrays[i], views[i]));
    std::array<std::span<const double>, 16> option_sets;
    for (std::size_t j = 0; j < n; ++j) option_sets[j] = std::span<const double>(sets[j].data(), K);
    const std::span<const Series> inputs(views.data(), NIn);
    auto r = dispatch(n, [&](auto lanes) {
      constexpr std::size_t N = decltype(lanes)::value;
      return D::template by_option<N>(inputs, std::span<const std::span<const double>>(option_sets.data(), N),
                                      flags.flags());
    });
    if (!r.ok()) return kind_error(kByOptionsError, r.error());
    return batch_result(self, r.value(), n, flags.flags(), out);
  }

  static Err min_data(Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    PyObject* slots[1];
    OVIRA_TRY(bind_arguments(kMinDataSpec, args, nargs, kw, slots));
    Floats opts;
    OVIRA_TRY(extract_floats(slots[0], kMinDataParams[0], opts));
    if constexpr (D::min_data_form == MinData::Exact) {
      OVIRA_TRY(check_option_count(opts));
    } else if constexpr (D::min_data_form == MinData::AtLeast) {
      if (opts.size() < K) return value_error(format("Expected {} options, got {}", K, opts.size()));
    }
    const std::uint64_t v = D::min_data(std::span<const double>(opts.data(), opts.size()));
    out.reset(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
    return out ? Err() : Err::pending();
  }

  static Err info(Ref& out) {
    out.reset(build_info_dict(D::info));
    return out ? Err() : Err::pending();
  }

  // Method records, in the order of addition.
  static std::span<PyMethodDef> method_records() {
    static Records r;
    return std::span<PyMethodDef>(r.defs, r.count);
  }

 private:
  static constexpr const char* kCallParams[] = {"inputs", "options", "optional_outputs"};
  static constexpr ParamSpec kIndicatorSpec{"indicator", nullptr, kCallParams, 3, 2};
  static constexpr ParamSpec kByAssetsSpec{"simd_by_assets", nullptr, kCallParams, 3, 2};
  static constexpr ParamSpec kByOptionsSpec{"simd_by_options", nullptr, kCallParams, 3, 2};
  static constexpr const char* kMinDataParams[] = {D::min_data_form == MinData::Ignored ? "_options" : "options"};
  static constexpr ParamSpec kMinDataSpec{"min_data", nullptr, kMinDataParams, 1, 1};
  static constexpr ErrorText kByAssetsError{Exc::Runtime, "SIMD by assets calculation failed: {}", KindForm::Name};
  static constexpr ErrorText kByOptionsError{Exc::Runtime, "SIMD by options calculation failed: {}", KindForm::Name};

  static Err check_input_count(const RefList& arrays) {
    if (arrays.size() != NIn) return value_error(format(D::texts.input_count, NIn, arrays.size()));
    return {};
  }
  static Err check_option_count(const Floats& opts) {
    if (opts.size() != K) return value_error(format("Expected {} options, got {}", K, opts.size()));
    return {};
  }

  // Calls f with std::integral_constant<size_t, N> for N = n (already checked).
  template <class F>
  static auto dispatch(std::size_t n, F&& f) {
    switch (n) {
      case 2: return f(std::integral_constant<std::size_t, 2>{});
      case 4: return f(std::integral_constant<std::size_t, 4>{});
      case 8: return f(std::integral_constant<std::size_t, 8>{});
      case 16: return f(std::integral_constant<std::size_t, 16>{});
      default: internal_failure("Already validated SIMD lane count");
    }
  }

  // (per lane the list of output arrays, list of State objects)
  template <class Batch>
  static Err batch_result(PyObject* self, Batch& b, std::size_t n, Flags flags, Ref& out) {
    OVIRA_CHECK(b.outputs.size() == n && b.states.size() == n);
    Ref outs(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!outs) return Err::pending();
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* l = outputs_to_list(b.outputs[i], D::kOutputs, D::kOptionalOutputs, flags, &D::optional_wanted);
      if (!l) return Err::pending();
      PyList_SET_ITEM(outs.get(), static_cast<Py_ssize_t>(i), l);
    }
    Ref states(StateClass<D>::create_list(submodule_instance(self), b.states));
    if (!states) return Err::pending();
    out.reset(pair(std::move(outs), std::move(states)));
    return out ? Err() : Err::pending();
  }

  // ---- entries ----
  static PyObject* e_indicator(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    return call_guarded([&](Ref& out) { return indicator(self, out, a, n, kw); });
  }
  static PyObject* e_info(PyObject*, PyObject*) noexcept {
    return call_guarded([&](Ref& out) { return info(out); });
  }
  static PyObject* e_min_data(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    return call_guarded([&](Ref& out) { return min_data(out, a, n, kw); });
  }
  static PyObject* e_by_assets(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    return call_guarded([&](Ref& out) { return simd_by_assets(self, out, a, n, kw); });
  }
  static PyObject* e_by_options(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    if constexpr (HasByOption<D>) return call_guarded([&](Ref& out) { return simd_by_options(self, out, a, n, kw); });
    else return nullptr;
  }

  // The records carry no METH_STATIC: with it the interpreter would report
  // __self__ as None instead of the submodule the function is bound to.
  static constexpr int kFastFlags = METH_FASTCALL | METH_KEYWORDS;
  static constexpr int kNoArgFlags = METH_NOARGS;

  struct Records {
    PyMethodDef defs[6] = {};
    std::size_t count = 0;
    Records() {
      const DocTexts& d = docs_of<D>();
      defs[count++] = {"indicator", as_cfunction(e_indicator), kFastFlags, d.indicator.c_str()};
      defs[count++] = {"info", as_cfunction(e_info), kNoArgFlags, d.info.c_str()};
      defs[count++] = {"min_data", as_cfunction(e_min_data), kFastFlags, d.min_data.c_str()};
      defs[count++] = {"simd_by_assets", as_cfunction(e_by_assets), kFastFlags, d.simd_by_assets.c_str()};
      if constexpr (HasByOption<D>)
        defs[count++] = {"simd_by_options", as_cfunction(e_by_options), kFastFlags, d.simd_by_options.c_str()};
    }
  };
};

// Builds a submodule from its record, its method records and its classes,
// and attaches it to `parent` (a submodule made by new_submodule). 0, or -1
// with the exception of the first failing step (the half-built submodule is
// released). Each class is given by its maker, which creates the class for
// the module instance of a top module.
using TypeMaker = PyTypeObject* (*)(PyObject* top);
int build_submodule(PyObject* parent, PyModuleDef& def, std::span<PyMethodDef> records,
                    std::span<const TypeMaker> classes);

template <class D>
void check_declaration() {
  static_assert(D::info.inputs.size() == D::kInputs, "info().inputs must match the core's input count");
  static_assert(D::info.options.size() == D::kOptions, "info().options must match the core's option count");
  if constexpr (D::outputs_in_one_array) {
    static_assert(D::kOutputs == 1 && D::kOptionalOutputs == 0 && D::info.optional_outputs.size() == 0,
                  "one array of all the outputs, and no optional outputs");
  } else if constexpr (D::optional_listed_in_outputs) {
    static_assert(D::info.outputs.size() == D::kOutputs + D::kOptionalOutputs && D::info.optional_outputs.size() == 0,
                  "info().outputs must list the core's outputs and then its optional outputs");
  } else {
    static_assert(D::info.outputs.size() == D::kOutputs, "info().outputs must match the core's output count");
    static_assert(D::info.optional_outputs.size() == D::kOptionalOutputs,
                  "info().optional_outputs must match the core's optional output count");
  }
}

// The registrar of one indicator submodule.
template <class D>
int register_indicator(PyObject* parent) noexcept {
  check_declaration<D>();
  try {
    static PyModuleDef def = submodule_def(D::id);
    const TypeMaker classes[] = {&StateClass<D>::make_type};
    return build_submodule(parent, def, Functions<D>::method_records(), classes);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const ovira::InternalError& e) {
    raise_internal_failure(e.what);
  } catch (...) {
    raise_internal_failure(nullptr);
  }
  return -1;
}

}  // namespace ovira::py
