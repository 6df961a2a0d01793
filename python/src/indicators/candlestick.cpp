// The `candlestick` submodule: the functions candlestick, min_data and info
// and the classes CandlestickState and ForecastType, over the core pattern
// detector. It is not indicator-shaped (four price arguments, options with
// defaults, one list of pattern dicts per bar, ValueError texts of its own),
// so it builds its submodule from the binding's pieces directly; the State
// class is the common template with its own methods (state_methods).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "binding/args.hpp"
#include "binding/extract.hpp"
#include "binding/guard.hpp"
#include "binding/indicator.hpp"
#include "binding/info.hpp"
#include "binding/module_ops.hpp"
#include "binding/numpy.hpp"
#include "binding/py.hpp"
#include "binding/results.hpp"
#include "binding/state_class.hpp"
#include "binding/state_support.hpp"
#include "candle_indicators/candlestick.hpp"
#include "candle_indicators/catalogue.hpp"
#include "json/record.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

namespace cdl = ovira::candlestick;
using candle::kAllPatterns;
using candle::kPatternCount;
using candle::kSignalCount;
using candle::PatternSignal;

constexpr std::size_t kPrices = 4;
constexpr const char* kPriceNames[kPrices] = {"open", "high", "low", "close"};

// ---------------------------------------------------------------------------
// Error texts of the detector (shared by candlestick() and batch_indicator).

Err candle_error(IndicatorError kind) {
  switch (kind) {
    case IndicatorError::NotEnoughData:
      return value_error("Not enough data: supply at least min_data(options) bars");
    case IndicatorError::InvalidOptions:
      return value_error("All options must be >= 1 (candle_period, trend_period, trend_signal_period)");
    case IndicatorError::InvalidIndicatorState:
      return value_error("Invalid or corrupted indicator state");
    case IndicatorError::InvalidInputs:
      break;
  }
  return value_error("All input arrays (open, high, low, close) must have the same length");
}

// ---------------------------------------------------------------------------
// ForecastType: six variants made with the class, stored as its attributes;
// no other objects of the class are ever made. Each module instance has its
// own class; a variant of any of them filters alike. The variants refer to
// their class and the class to them, so they take part in cycle collection.

struct ForecastObject {
  PyObject_HEAD
  std::uint8_t value;
};

std::string_view forecast_name(std::uint8_t v) { return candle::signal_name(static_cast<PatternSignal>(v)); }

std::uint8_t forecast_value(PyObject* o) { return reinterpret_cast<ForecastObject*>(o)->value; }

PyObject* forecast_new(PyTypeObject* tp, PyObject*, PyObject*) noexcept {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", tp->tp_name);
  return nullptr;
}

void forecast_dealloc(PyObject* self) noexcept {
  PyTypeObject* tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  tp->tp_free(self);
  Py_DECREF(tp);
}

int forecast_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
  Py_VISIT(Py_TYPE(self));
  return 0;
}

bool is_forecast(PyObject* o) { return Py_TYPE(o)->tp_dealloc == &forecast_dealloc; }

PyObject* forecast_str(PyObject* self) noexcept { return new_str(forecast_name(forecast_value(self))); }

PyObject* forecast_repr(PyObject* self) noexcept {
  return call_guarded([&](Ref& out) {
    std::string s = "ForecastType.";
    s.append(forecast_name(forecast_value(self)));
    out.reset(new_str(s));
    return out ? Err() : Err::pending();
  });
}

Py_hash_t forecast_hash(PyObject* self) noexcept { return static_cast<Py_hash_t>(forecast_value(self)); }

PyObject* forecast_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  if (op == Py_EQ) {
    if (!is_forecast(other)) Py_RETURN_NOTIMPLEMENTED;
    return PyBool_FromLong(forecast_value(self) == forecast_value(other));
  }
  if (op == Py_NE) {
    // The negation of the full `self == other`, with the interpreter's
    // reflected try and identity fallback for other types.
    Ref eq(PyObject_RichCompare(self, other, Py_EQ));
    if (!eq) return nullptr;
    const int t = PyObject_IsTrue(eq.get());
    if (t < 0) return nullptr;
    return PyBool_FromLong(!t);
  }
  Py_RETURN_NOTIMPLEMENTED;  // no ordering
}

PyObject* forecast_get_value(PyObject* self, void*) noexcept { return forecast_str(self); }

PyTypeObject* make_forecast_type(PyObject* top) {
  static PyGetSetDef getset[] = {
      {"value", forecast_get_value, nullptr, "Return the string name of this variant", nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&forecast_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(&forecast_traverse)},
      {Py_tp_new, reinterpret_cast<void*>(&forecast_new)},
      {Py_tp_repr, reinterpret_cast<void*>(&forecast_repr)},
      {Py_tp_str, reinterpret_cast<void*>(&forecast_str)},
      {Py_tp_hash, reinterpret_cast<void*>(&forecast_hash)},
      {Py_tp_richcompare, reinterpret_cast<void*>(&forecast_richcompare)},
      {Py_tp_getset, getset},
      {Py_tp_doc, const_cast<char*>("Filter enum for candlestick pattern detection.\n\n"
                                    "Pass one of the six variants as `forecast_type` to keep only the "
                                    "patterns of that forecast.")},
      {0, nullptr},
  };
  static PyType_Spec spec = {"builtins.ForecastType", static_cast<int>(sizeof(ForecastObject)), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
  static const std::size_t slot = instance_slot("ForecastType");
  Ref t(new_class(top, &spec));
  if (!t) return nullptr;
  auto* tp = reinterpret_cast<PyTypeObject*>(t.get());
  for (std::uint8_t v = 0; v < kSignalCount; ++v) {
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) return nullptr;
    reinterpret_cast<ForecastObject*>(o)->value = v;
    Ref variant(o);
    const std::string name(forecast_name(v));
    if (PyObject_SetAttrString(t.get(), name.c_str(), variant.get()) < 0) return nullptr;
  }
  // Kept by the instance, with its variants.
  if (!store_instance_object(instance_state(top), slot, t.release())) return nullptr;
  return tp;
}

// ---------------------------------------------------------------------------
// Pattern dicts. One dict per catalogue entry is made on first need, per
// module instance (a tuple in the instance's state); each reported pattern
// gets a fresh copy (the caller may change it), with the keys in the order
// name, full_name, japanese_name, bars, forecast.

// The tuple of the instance (a new reference), or null with a Python
// exception set. Making it allocates, which can run Python code (a
// collection's finalizers, another thread) that makes and stores the tuple
// first: then that one is taken and this one dropped.
PyObject* pattern_dicts(ModuleState& inst) {
  static const std::size_t slot = instance_slot("candlestick pattern dicts");
  if (slot < kMaxSlots && inst.objects[slot]) return Ref::borrow(inst.objects[slot]).release();
  Ref made(PyTuple_New(static_cast<Py_ssize_t>(kPatternCount)));
  if (!made) return nullptr;
  for (std::size_t id = 0; id < kPatternCount; ++id) {
    const candle::PatternInfo p = candle::pattern_info(static_cast<candle::CandlePattern>(id));
    Ref d(PyDict_New());
    if (!d) return nullptr;
    const std::string bars = std::to_string(p.bars);
    const std::pair<const char*, std::string_view> entries[] = {
        {"name", p.name},
        {"full_name", p.display_name},
        {"japanese_name", p.japanese_name},
        {"bars", bars},
        {"forecast", candle::signal_name(p.signal)},
    };
    for (const auto& [key, value] : entries) {
      Ref v(new_str(value));
      if (!v || PyDict_SetItemString(d.get(), key, v.get()) < 0) return nullptr;
    }
    PyTuple_SET_ITEM(made.get(), static_cast<Py_ssize_t>(id), d.release());
  }
  PyObject* kept = store_first(inst, slot, made.release());
  return kept ? Ref::borrow(kept).release() : nullptr;
}

// Tracks a list with the cycle collector again once it is complete.
void track(PyObject* list) {
  if (!PyObject_GC_IsTracked(list)) PyObject_GC_Track(list);
}

// The patterns list: per bar None, or the list of its pattern dicts (copies
// of the entries of `dicts`, the tuple of pattern_dicts).
//
// The lists are kept away from the cycle collector while they are filled:
// a long run makes hundreds of thousands of them, and every collection that
// the allocations trigger would otherwise walk all those made so far (a third
// of the call's time over a million bars). No Python code can reach them
// meanwhile; they are tracked again before the result is handed out. The
// dicts are copies of untracked dicts of str and are untracked like them.
PyObject* patterns_list(PyObject* dicts, const cdl::Detections& d) {
  const std::size_t n = d.size();
  Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  PyObject_GC_UnTrack(list.get());
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const std::uint8_t> ids = d[i];
    if (ids.empty()) {
      Py_INCREF(Py_None);
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Py_None);
      continue;
    }
    PyObject* bar = PyList_New(static_cast<Py_ssize_t>(ids.size()));
    if (!bar) return nullptr;
    PyObject_GC_UnTrack(bar);
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), bar);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      OVIRA_CHECK(ids[k] < kPatternCount);
      PyObject* dict = PyDict_Copy(PyTuple_GET_ITEM(dicts, static_cast<Py_ssize_t>(ids[k])));
      if (!dict) return nullptr;
      PyList_SET_ITEM(bar, static_cast<Py_ssize_t>(k), dict);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* entry = PyList_GET_ITEM(list.get(), static_cast<Py_ssize_t>(i));
    if (entry != Py_None) track(entry);
  }
  track(list.get());
  return list.release();
}

// ---------------------------------------------------------------------------
// Argument extraction shared by candlestick() and batch_indicator().

// The four price arrays, held for the call, first offender reported.
Err extract_prices(PyObject* const* slots, RefList& held) {
  if (!ensure_numpy()) return Err::pending();
  held.reserve(kPrices);
  for (std::size_t i = 0; i < kPrices; ++i) {
    PyObject* o = slots[i];
    if (!is_f64_vector(o))
      return type_error(format("argument '{}': {}", kPriceNames[i], not_instance_text(o, kArrayTypeName)));
    Py_INCREF(o);
    held.push_owned(o);
  }
  return {};
}

Err view_prices(const RefList& held, std::array<Series, kPrices>& views) {
  for (std::size_t i = 0; i < kPrices; ++i) OVIRA_TRY(series_view(held[i], views[i]));
  return {};
}

// Absent or None: every pattern; a ForecastType: its signal.
Err extract_filter(PyObject* o, std::uint8_t& filter) {
  filter = kAllPatterns;
  if (!o || o == Py_None) return {};
  if (!is_forecast(o)) return type_error(format("argument 'forecast_type': {}", not_instance_text(o, "ForecastType")));
  filter = forecast_value(o);
  return {};
}

// Absent or None: the defaults; else a sequence of numbers (counted later).
Err extract_options(PyObject* o, Floats& opts, bool& given) {
  given = o && o != Py_None;
  if (!given) return {};
  return extract_floats(o, "options", opts);
}

Err check_option_count(const Floats& opts) {
  if (opts.size() != cdl::kOptions)
    return value_error(format(
        "options must have exactly {} values [candle_period, trend_period, trend_signal_period], got {}",
        cdl::kOptions, opts.size()));
  return {};
}

std::array<double, cdl::kOptions> options_or_defaults(const Floats& opts, bool given) {
  if (!given) return cdl::kDefaultOptions;
  return {opts[0], opts[1], opts[2]};
}

// ---------------------------------------------------------------------------
// CandlestickState: the common State class template with its own methods.

struct CandleState : IndicatorDefaults {
  using State = cdl::IndicatorState;
  static constexpr const char* class_name = "CandlestickState";
  static constexpr const char* state_doc =
      "Streaming state for the candlestick indicator.\n\n"
      "Returned by candlestick() and CandlestickState.from_json(); batch_indicator() continues the "
      "detection over new bars, to_json() saves the state as JSON text.";
  static constexpr const char* state_repr = "CandlestickState(internal)";
  static std::span<const PyMethodDef> state_methods();
};
using StateType = StateClass<CandleState>;

constexpr const char* kBatchParams[] = {"open", "high", "low", "close", "forecast_type"};
constexpr ParamSpec kBatchSpec{"batch_indicator", CandleState::class_name, kBatchParams, 5, 4};
constexpr const char* kFromJsonParams[] = {"json_str"};
constexpr ParamSpec kFromJsonSpec{"from_json", CandleState::class_name, kFromJsonParams, 1, 1};

// Puts a state back as it was when the call does not hand out the results of
// its continuation (an allocation failed, or the detector threw).
class Undo {
 public:
  explicit Undo(cdl::IndicatorState& s) noexcept : state_(s), saved_(s.save()) {}
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() {
    if (!keep_) state_.restore(saved_);
  }
  void keep() noexcept { keep_ = true; }

 private:
  cdl::IndicatorState& state_;
  cdl::IndicatorState::Saved saved_;
  bool keep_ = false;
};

Err batch_indicator(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* slots[5];
  OVIRA_TRY(bind_arguments(kBatchSpec, args, nargs, kw, slots));
  StateType::Object* o = nullptr;
  OVIRA_TRY(StateType::check(self, o));
  ExclusiveUse use(o->use);
  OVIRA_TRY(use.take());
  RefList held;
  OVIRA_TRY(extract_prices(slots, held));
  std::uint8_t filter = kAllPatterns;
  OVIRA_TRY(extract_filter(slots[4], filter));
  std::array<Series, kPrices> v;
  OVIRA_TRY(view_prices(held, v));
  // Everything the call can fail on comes before the state advances, or
  // puts it back: a call that raises leaves the state as it was.
  Ref dicts(pattern_dicts(type_instance(Py_TYPE(self))));
  if (!dicts) return Err::pending();
  Undo undo(o->state);
  auto r = o->state.batch(v[0], v[1], v[2], v[3], filter);
  if (!r.ok()) return candle_error(r.error());
  out.reset(patterns_list(dicts.get(), r.value()));
  if (!out) return Err::pending();
  undo.keep();
  return {};
}

Err to_json(PyObject* self, Ref& out) {
  StateType::Object* o = nullptr;
  OVIRA_TRY(StateType::check(self, o));
  SharedUse use(o->use);
  OVIRA_TRY(use.take());
  out.reset(new_str(json::write(o->state)));
  return out ? Err() : Err::pending();
}

// The class through which it is called is not consulted: the result is
// always a CandlestickState.
Err from_json(PyObject* cls, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* slots[1];
  OVIRA_TRY(bind_arguments(kFromJsonSpec, args, nargs, kw, slots));
  if (!PyUnicode_Check(slots[0]))
    return type_error(format("argument 'json_str': {}", not_instance_text(slots[0], "str")));
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(slots[0], &n);
  if (!text) return Err::pending();
  json::Read<cdl::IndicatorState> r = json::read<cdl::IndicatorState>(std::string_view(text, static_cast<std::size_t>(n)));
  if (!r.ok()) return value_error(format("Invalid or corrupted indicator state: {}", r.error()));
  out.reset(StateType::create(type_instance(reinterpret_cast<PyTypeObject*>(cls)), std::move(r).value()));
  return out ? Err() : Err::pending();
}

PyObject* e_batch(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
  return call_guarded([&](Ref& out) { return batch_indicator(self, out, a, n, kw); });
}
PyObject* e_to_json(PyObject* self, PyObject*) noexcept {
  return call_guarded([&](Ref& out) { return to_json(self, out); });
}
PyObject* e_from_json(PyObject* cls, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
  return call_guarded([&](Ref& out) { return from_json(cls, out, a, n, kw); });
}

PyMethodDef g_state_methods[] = {
    {"batch_indicator", as_cfunction(e_batch), METH_FASTCALL | METH_KEYWORDS,
     "batch_indicator($self, open, high, low, close, forecast_type=None)\n--\n\n"
     "Process new bars and return detected patterns for each new bar.\n\n"
     "Returns a list with one entry per new bar: None when no pattern ends on the bar, else the list of "
     "pattern dicts (keys name, full_name, japanese_name, bars, forecast). The state advances over the "
     "bars; a call that raises leaves it unchanged."},
    {"to_json", as_cfunction(e_to_json), METH_NOARGS,
     "to_json($self)\n--\n\n"
     "Serialise the state to a JSON string for persistence."},
    {"from_json", as_cfunction(e_from_json), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_json($cls, json_str)\n--\n\n"
     "Restore a CandlestickState from a JSON string previously produced by `to_json()`."},
};

std::span<const PyMethodDef> CandleState::state_methods() { return g_state_methods; }

// ---------------------------------------------------------------------------
// Module functions.

constexpr const char* kCandleParams[] = {"open", "high", "low", "close", "options", "forecast_type"};
constexpr ParamSpec kCandleSpec{"candlestick", nullptr, kCandleParams, 6, 4};
constexpr const char* kMinDataParams[] = {"options"};
constexpr ParamSpec kMinDataSpec{"min_data", nullptr, kMinDataParams, 1, 0};

constexpr IndicatorInfo kInfo{
    .name = "candlestick",
    .full_name = "Candle Stick Indicator",
    .indicator_type = IndicatorType::CandleStick,
    .inputs = {"open", "high", "low", "close"},
    .options = {"candle_period", "trend_period", "trend_signal_period"},
    .outputs = {"cdl_pattern"},
    .optional_outputs = {},
    .display_groups = {{.id = "candlestick",
                        .label = "CANDLESTICK",
                        .display_type = DisplayType::Overlay,
                        .outputs = {"cdl_pattern"}}},
};
static_assert(kInfo.options.size() == cdl::kOptions);

Err run_candlestick(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* slots[6];
  OVIRA_TRY(bind_arguments(kCandleSpec, args, nargs, kw, slots));
  RefList held;
  OVIRA_TRY(extract_prices(slots, held));
  Floats opts;
  bool given = false;
  OVIRA_TRY(extract_options(slots[4], opts, given));
  std::uint8_t filter = kAllPatterns;
  OVIRA_TRY(extract_filter(slots[5], filter));
  if (given) OVIRA_TRY(check_option_count(opts));
  std::array<Series, kPrices> v;
  OVIRA_TRY(view_prices(held, v));

  const std::array<double, cdl::kOptions> options = options_or_defaults(opts, given);
  auto r = cdl::detect_patterns(v[0], v[1], v[2], v[3], options, filter);
  if (!r.ok()) return candle_error(r.error());
  ModuleState& inst = submodule_instance(self);
  Ref dicts(pattern_dicts(inst));
  if (!dicts) return Err::pending();
  Ref patterns(patterns_list(dicts.get(), r.value().patterns));
  if (!patterns) return Err::pending();
  Ref state(StateType::create(inst, std::move(r.value().state)));
  if (!state) return Err::pending();
  out.reset(pair(std::move(patterns), std::move(state)));
  return out ? Err() : Err::pending();
}

// Bars needed for the first reported bar. No value is validated (options that
// candlestick() refuses still give a number); the count saturates at 2^64 - 1.
Err min_data(Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* slots[1];
  OVIRA_TRY(bind_arguments(kMinDataSpec, args, nargs, kw, slots));
  Floats opts;
  bool given = false;
  OVIRA_TRY(extract_options(slots[0], opts, given));
  if (given) OVIRA_TRY(check_option_count(opts));
  const std::array<double, cdl::kOptions> options = options_or_defaults(opts, given);
  out.reset(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(cdl::min_data(options))));
  return out ? Err() : Err::pending();
}

PyObject* e_candlestick(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
  return call_guarded([&](Ref& out) { return run_candlestick(self, out, a, n, kw); });
}
PyObject* e_min_data(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
  return call_guarded([&](Ref& out) { return min_data(out, a, n, kw); });
}
PyObject* e_info(PyObject*, PyObject*) noexcept {
  return call_guarded([&](Ref& out) {
    out.reset(build_info_dict(kInfo));
    return out ? Err() : Err::pending();
  });
}

// No METH_STATIC, so that __self__ is the submodule (as for every submodule).
PyMethodDef g_functions[] = {
    {"candlestick", as_cfunction(e_candlestick), METH_FASTCALL | METH_KEYWORDS,
     "candlestick(open, high, low, close, options=None, forecast_type=None)\n--\n\n"
     "One-shot batch candlestick pattern detection.\n\n"
     "options: [candle_period, trend_period, trend_signal_period], default [14, 20, 9].\n"
     "forecast_type: a ForecastType to keep only the patterns of that forecast, or None for all.\n\n"
     "Returns (patterns, state): patterns has one entry per bar from bar min_data(options) - 1 on, "
     "None when no pattern ends on the bar, else a list of dicts with the keys name, full_name, "
     "japanese_name, bars and forecast; state is a CandlestickState that continues the detection."},
    {"min_data", as_cfunction(e_min_data), METH_FASTCALL | METH_KEYWORDS,
     "min_data(options=None)\n--\n\n"
     "Return the minimum number of bars required before any output is produced."},
    {"info", as_cfunction(e_info), METH_NOARGS,
     "info()\n--\n\n"
     "Return indicator metadata as a dict."},
};

}  // namespace

int register_candlestick(PyObject* parent) noexcept {
  try {
    static PyModuleDef def = submodule_def("candlestick");
    const TypeMaker classes[] = {&StateType::make_type, &make_forecast_type};
    return build_submodule(parent, def, g_functions, classes);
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
