// The extension module `ovira`: its definition, the module body that builds
// the module tree at import, the registration table of the 95 submodules of
// `indicators`, and `list_indicators`.
#include <cstddef>
#include <cstring>
#include <new>

#include "binding/guard.hpp"
#include "binding/module_ops.hpp"
#include "binding/py.hpp"
#include "binding/state_support.hpp"
#include "registered_ids.hpp"  // generated: OVIRA_HAS_<id> per declaration file
#include "registrars.hpp"

#ifdef OVIRA_TESTING_MODULE
namespace ovira::py::testing {
int add_testing_module(PyObject* top) noexcept;
}
#endif

namespace ovira::py {
namespace {

// ---------------------------------------------------------------------------
// Registration, in this fixed order: alphabetical by id, except that `trvi`
// comes before `trima` and `trix`. An indicator joins by adding its
// declaration file python/src/indicators/<id>.cpp (the build compiles every
// file there and writes registered_ids.hpp with one OVIRA_HAS_<id> per file,
// so the table below takes each id whose file exists, and an incremental build
// recompiles this file when one is added); the order of whatever is
// registered always follows this table.
struct Registration {
  const char* id;
  int (*reg)(PyObject* parent) noexcept;
};

constexpr Registration kRegistrations[] = {
#ifdef OVIRA_HAS_ad
    {"ad", register_ad},
#endif
#ifdef OVIRA_HAS_adaptivemsw
    {"adaptivemsw", register_adaptivemsw},
#endif
#ifdef OVIRA_HAS_adosc
    {"adosc", register_adosc},
#endif
#ifdef OVIRA_HAS_adx
    {"adx", register_adx},
#endif
#ifdef OVIRA_HAS_adxr
    {"adxr", register_adxr},
#endif
#ifdef OVIRA_HAS_ao
    {"ao", register_ao},
#endif
#ifdef OVIRA_HAS_apo
    {"apo", register_apo},
#endif
#ifdef OVIRA_HAS_aroon
    {"aroon", register_aroon},
#endif
#ifdef OVIRA_HAS_aroonosc
    {"aroonosc", register_aroonosc},
#endif
#ifdef OVIRA_HAS_atr
    {"atr", register_atr},
#endif
#ifdef OVIRA_HAS_avgprice
    {"avgprice", register_avgprice},
#endif
#ifdef OVIRA_HAS_bbands
    {"bbands", register_bbands},
#endif
#ifdef OVIRA_HAS_bop
    {"bop", register_bop},
#endif
#ifdef OVIRA_HAS_candlestick
    {"candlestick", register_candlestick},
#endif
#ifdef OVIRA_HAS_ccfisher
    {"ccfisher", register_ccfisher},
#endif
#ifdef OVIRA_HAS_cci
    {"cci", register_cci},
#endif
#ifdef OVIRA_HAS_chaikinmf
    {"chaikinmf", register_chaikinmf},
#endif
#ifdef OVIRA_HAS_chandelierexit
    {"chandelierexit", register_chandelierexit},
#endif
#ifdef OVIRA_HAS_cmo
    {"cmo", register_cmo},
#endif
#ifdef OVIRA_HAS_cvi
    {"cvi", register_cvi},
#endif
#ifdef OVIRA_HAS_cybercycle
    {"cybercycle", register_cybercycle},
#endif
#ifdef OVIRA_HAS_dema
    {"dema", register_dema},
#endif
#ifdef OVIRA_HAS_di
    {"di", register_di},
#endif
#ifdef OVIRA_HAS_dm
    {"dm", register_dm},
#endif
#ifdef OVIRA_HAS_donchianchannel
    {"donchianchannel", register_donchianchannel},
#endif
#ifdef OVIRA_HAS_dpo
    {"dpo", register_dpo},
#endif
#ifdef OVIRA_HAS_dx
    {"dx", register_dx},
#endif
#ifdef OVIRA_HAS_ef
    {"ef", register_ef},
#endif
#ifdef OVIRA_HAS_elderray
    {"elderray", register_elderray},
#endif
#ifdef OVIRA_HAS_ema
    {"ema", register_ema},
#endif
#ifdef OVIRA_HAS_emv
    {"emv", register_emv},
#endif
#ifdef OVIRA_HAS_fisher
    {"fisher", register_fisher},
#endif
#ifdef OVIRA_HAS_fosc
    {"fosc", register_fosc},
#endif
#ifdef OVIRA_HAS_highpass
    {"highpass", register_highpass},
#endif
#ifdef OVIRA_HAS_hilberttransform
    {"hilberttransform", register_hilberttransform},
#endif
#ifdef OVIRA_HAS_hma
    {"hma", register_hma},
#endif
#ifdef OVIRA_HAS_homodynediscriminator
    {"homodynediscriminator", register_homodynediscriminator},
#endif
#ifdef OVIRA_HAS_ichimoku
    {"ichimoku", register_ichimoku},
#endif
#ifdef OVIRA_HAS_instantaneoustrendline
    {"instantaneoustrendline", register_instantaneoustrendline},
#endif
#ifdef OVIRA_HAS_kama
    {"kama", register_kama},
#endif
#ifdef OVIRA_HAS_keltnerchannel
    {"keltnerchannel", register_keltnerchannel},
#endif
#ifdef OVIRA_HAS_kvo
    {"kvo", register_kvo},
#endif
#ifdef OVIRA_HAS_linreg
    {"linreg", register_linreg},
#endif
#ifdef OVIRA_HAS_macd
    {"macd", register_macd},
#endif
#ifdef OVIRA_HAS_mama
    {"mama", register_mama},
#endif
#ifdef OVIRA_HAS_marketfi
    {"marketfi", register_marketfi},
#endif
#ifdef OVIRA_HAS_mass
    {"mass", register_mass},
#endif
#ifdef OVIRA_HAS_max
    {"max", register_max},
#endif
#ifdef OVIRA_HAS_md
    {"md", register_md},
#endif
#ifdef OVIRA_HAS_medprice
    {"medprice", register_medprice},
#endif
#ifdef OVIRA_HAS_mfi
    {"mfi", register_mfi},
#endif
#ifdef OVIRA_HAS_min
    {"min", register_min},
#endif
#ifdef OVIRA_HAS_mom
    {"mom", register_mom},
#endif
#ifdef OVIRA_HAS_msw
    {"msw", register_msw},
#endif
#ifdef OVIRA_HAS_natr
    {"natr", register_natr},
#endif
#ifdef OVIRA_HAS_nvi
    {"nvi", register_nvi},
#endif
#ifdef OVIRA_HAS_obv
    {"obv", register_obv},
#endif
#ifdef OVIRA_HAS_pivotpoint
    {"pivotpoint", register_pivotpoint},
#endif
#ifdef OVIRA_HAS_ppo
    {"ppo", register_ppo},
#endif
#ifdef OVIRA_HAS_psar
    {"psar", register_psar},
#endif
#ifdef OVIRA_HAS_pvi
    {"pvi", register_pvi},
#endif
#ifdef OVIRA_HAS_qstick
    {"qstick", register_qstick},
#endif
#ifdef OVIRA_HAS_roc
    {"roc", register_roc},
#endif
#ifdef OVIRA_HAS_rocr
    {"rocr", register_rocr},
#endif
#ifdef OVIRA_HAS_roofingfilter
    {"roofingfilter", register_roofingfilter},
#endif
#ifdef OVIRA_HAS_rsi
    {"rsi", register_rsi},
#endif
#ifdef OVIRA_HAS_sma
    {"sma", register_sma},
#endif
#ifdef OVIRA_HAS_smaenvelope
    {"smaenvelope", register_smaenvelope},
#endif
#ifdef OVIRA_HAS_stddev
    {"stddev", register_stddev},
#endif
#ifdef OVIRA_HAS_stoch
    {"stoch", register_stoch},
#endif
#ifdef OVIRA_HAS_stochrsi
    {"stochrsi", register_stochrsi},
#endif
#ifdef OVIRA_HAS_supersmoother
    {"supersmoother", register_supersmoother},
#endif
#ifdef OVIRA_HAS_supertrend
    {"supertrend", register_supertrend},
#endif
#ifdef OVIRA_HAS_tema
    {"tema", register_tema},
#endif
#ifdef OVIRA_HAS_tr
    {"tr", register_tr},
#endif
#ifdef OVIRA_HAS_trendmode
    {"trendmode", register_trendmode},
#endif
#ifdef OVIRA_HAS_trvi
    {"trvi", register_trvi},
#endif
#ifdef OVIRA_HAS_trima
    {"trima", register_trima},
#endif
#ifdef OVIRA_HAS_trix
    {"trix", register_trix},
#endif
#ifdef OVIRA_HAS_tsf
    {"tsf", register_tsf},
#endif
#ifdef OVIRA_HAS_typprice
    {"typprice", register_typprice},
#endif
#ifdef OVIRA_HAS_ultosc
    {"ultosc", register_ultosc},
#endif
#ifdef OVIRA_HAS_vhf
    {"vhf", register_vhf},
#endif
#ifdef OVIRA_HAS_vidya
    {"vidya", register_vidya},
#endif
#ifdef OVIRA_HAS_volatility
    {"volatility", register_volatility},
#endif
#ifdef OVIRA_HAS_vortex
    {"vortex", register_vortex},
#endif
#ifdef OVIRA_HAS_vosc
    {"vosc", register_vosc},
#endif
#ifdef OVIRA_HAS_vwap
    {"vwap", register_vwap},
#endif
#ifdef OVIRA_HAS_vwma
    {"vwma", register_vwma},
#endif
#ifdef OVIRA_HAS_wad
    {"wad", register_wad},
#endif
#ifdef OVIRA_HAS_wcprice
    {"wcprice", register_wcprice},
#endif
#ifdef OVIRA_HAS_wilders
    {"wilders", register_wilders},
#endif
#ifdef OVIRA_HAS_willr
    {"willr", register_willr},
#endif
#ifdef OVIRA_HAS_wma
    {"wma", register_wma},
#endif
#ifdef OVIRA_HAS_zlema
    {"zlema", register_zlema},
#endif
    {nullptr, nullptr},  // end of the table
};

// The first registration that fails ends the filling; those already attached
// stay on `indicators`, which the failing module body then discards.
int register_indicators(PyObject* indicators) {
  for (const Registration& r : kRegistrations) {
    if (!r.reg) break;
    if (r.reg(indicators) < 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// list_indicators(): compiled in, not read from the registered submodules. It
// leaves out `chandelierexit`, `ef` and `keltnerchannel`, and here "trvi"
// stands between "trima" and "trix".
constexpr const char* kListedIndicators[] = {
    "ad", "adaptivemsw", "adosc", "adx", "adxr", "ao", "apo", "aroon", "aroonosc", "atr", "avgprice",
    "bbands", "bop", "candlestick", "ccfisher", "cci", "chaikinmf", "cmo", "cvi", "cybercycle", "dema",
    "di", "dm", "donchianchannel", "dpo", "dx", "elderray", "ema", "emv", "fisher", "fosc", "highpass",
    "hilberttransform", "hma", "homodynediscriminator", "ichimoku", "instantaneoustrendline", "kama",
    "kvo", "linreg", "macd", "mama", "marketfi", "mass", "max", "md", "medprice", "mfi", "min", "mom",
    "msw", "natr", "nvi", "obv", "pivotpoint", "ppo", "psar", "pvi", "qstick", "roc", "rocr", "roofingfilter",
    "rsi", "sma", "smaenvelope", "stddev", "stoch", "stochrsi", "supersmoother", "supertrend", "tema",
    "tr", "trendmode", "trima", "trvi", "trix", "tsf", "typprice", "ultosc", "vhf", "vidya", "volatility",
    "vortex", "vosc", "vwap", "vwma", "wad", "wcprice", "wilders", "willr", "wma", "zlema",
};

PyObject* list_indicators_entry(PyObject*, PyObject*) noexcept {
  return call_guarded([](Ref& out) {
    constexpr std::size_t n = sizeof(kListedIndicators) / sizeof(kListedIndicators[0]);
    Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return Err::pending();
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* s = PyUnicode_FromString(kListedIndicators[i]);
      if (!s) return Err::pending();
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
    }
    out = std::move(list);
    return Err();
  });
}

PyMethodDef g_list_indicators_def = {"list_indicators", as_cfunction(list_indicators_entry), METH_NOARGS,
                                     "list_indicators()\n--\n\nList all available indicators"};

// ---------------------------------------------------------------------------
int add_str(PyObject* module, const char* name, const char* value) {
  Ref s(PyUnicode_FromString(value));
  if (!s) return -1;
  return add_value(module, name, s.get());
}

// The module body. The first step that fails ends it with its exception.
int init_module(PyObject* module) {
  // The interpreter's internal-failure type (and with it the interpreter's
  // dict) exists before anything of this instance can be called.
  if (!internal_failure_type()) return -1;
  ModuleState& inst = instance_state(module);
  inst.restore_fn = new_function(module, restore_state_def());
  if (!inst.restore_fn) return -1;
  if (add_str(module, "__version__", "0.1.10") < 0) return -1;
  if (add_str(module, "__author__", "The Ovira contributors") < 0) return -1;
  if (add_str(module, "__description__", "Python bindings for Ovira Technical Analysis Library") < 0) return -1;
  {
    // Released on every path: a failure before it is attached destroys the
    // half-filled module.
    static PyModuleDef indicators_def = submodule_def("indicators");
    Ref indicators(new_submodule(indicators_def, module));
    if (!indicators) return -1;
    // __all__ exists even while no submodule is registered.
    Ref all(PyList_New(0));
    if (!all || PyObject_SetAttrString(indicators.get(), "__all__", all.get()) < 0) return -1;
    if (register_indicators(indicators.get()) < 0) return -1;
    if (add_submodule(module, indicators.get()) < 0) return -1;
  }
  if (add_function(module, &g_list_indicators_def) < 0) return -1;

  // The reconstructor that pickle and copy reach through the State classes'
  // __reduce__ (made first, with the instance): a plain attribute, kept out
  // of __all__.
  if (PyObject_SetAttrString(module, "_restore_state", instance_state(module).restore_fn) < 0) return -1;

#ifdef OVIRA_TESTING_MODULE
  if (testing::add_testing_module(module) < 0) return -1;
#endif
  return 0;
}

// ---------------------------------------------------------------------------
// A failed module body. The interpreter gives a module object its state just
// before the body runs, and runs the body only for an object without a state:
// executing the object again after a failure (importlib's exec_module) would
// skip the body and report success for a half-made instance. So a body that
// fails leaves nothing behind: the names it added to the module are removed,
// what the instance holds is released, and the state is given back, so that
// the next execution runs the whole body anew (and succeeds, or fails again
// with its own error).

// The keys of the module's dict before the body runs.
void keys_of(PyObject* dict, RefList& keys) {
  keys.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    Py_INCREF(key);
    keys.push_owned(key);
  }
}

// Removes every key that is not in `before`. Allocates nothing (it runs while
// an allocation failure is being reported).
void remove_added_keys(PyObject* dict, const RefList& before) noexcept {
  for (;;) {
    PyObject* added = nullptr;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (!added && PyDict_Next(dict, &pos, &key, &value)) {
      bool known = false;
      for (std::size_t i = 0; i < before.size() && !known; ++i) known = before[i] == key;
      if (!known) added = key;
    }
    if (!added) return;
    Py_INCREF(added);
    if (PyDict_DelItem(dict, added) < 0) PyErr_Clear();
    Py_DECREF(added);
  }
}

// Gives the module object's state back. The interpreter has no call for it:
// the state pointer is read from the module object's record, whose head has
// had the same fields from 3.9 on (the object head, the dict, the definition,
// the state), and only after those fields are found to hold what the public
// getters return. False, leaving the state in place, where they do not.
bool give_back_state(PyObject* module) noexcept {
  struct ModuleHead {
    PyObject_HEAD
    PyObject* dict;
    PyModuleDef* def;
    void* state;
  };
  char* base = reinterpret_cast<char*>(module);
  void* fields[3];
  std::memcpy(fields, base + offsetof(ModuleHead, dict), sizeof(fields));
  static_assert(offsetof(ModuleHead, state) == offsetof(ModuleHead, dict) + 2 * sizeof(void*));
  void* state = PyModule_GetState(module);
  if (!state || fields[0] != PyModule_GetDict(module) || fields[1] != PyModule_GetDef(module) || fields[2] != state)
    return false;
  void* none = nullptr;
  std::memcpy(base + offsetof(ModuleHead, state), &none, sizeof(none));
  PyMem_Free(state);
  return true;
}

void undo_failed_body(PyObject* module, const RefList& keys_before) noexcept {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (PyObject* dict = PyModule_GetDict(module)) remove_added_keys(dict, keys_before);
  clear_instance(module);
  // Where the state cannot be given back it stays, empty: the module has none
  // of the names of the body, and executing it again changes nothing.
  give_back_state(module);
  PyErr_Restore(type, value, traceback);
}

int run_body(PyObject* module) noexcept {
  try {
    return init_module(module) < 0 ? -1 : 0;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const ovira::InternalError& e) {
    raise_internal_failure(e.what);
  } catch (...) {
    raise_internal_failure(nullptr);
  }
  return -1;
}

int module_exec(PyObject* module) noexcept {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "the ovira module body runs on a module object");
    return -1;
  }
  RefList keys_before;
  try {
    keys_of(PyModule_GetDict(module), keys_before);
  } catch (const std::bad_alloc&) {
    // The body has not run: nothing was added, and a partial list of the
    // keys must not decide what to remove.
    PyErr_NoMemory();
    give_back_state(module);
    return -1;
  }
  if (run_body(module) == 0) return 0;
  undo_failed_body(module, keys_before);
  return -1;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
#ifdef Py_mod_multiple_interpreters
    // Every Python object of the binding belongs to its module instance or
    // its interpreter, so sub-interpreters may import the module; the
    // process-wide tables (slots, restorers, the NumPy API) are written under
    // the one shared interpreter lock, so not with a lock per interpreter.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "ovira",                    // m_name
    "Python module for Ovira",  // m_doc
    sizeof(ModuleState),        // m_size: this instance's classes and caches
    nullptr,                    // m_methods: the module function is added by the body
    g_slots,                    // m_slots
    traverse_instance,          // m_traverse
    clear_instance,             // m_clear
    free_instance,              // m_free
};

}  // namespace
}  // namespace ovira::py

PyMODINIT_FUNC PyInit_ovira(void) { return PyModuleDef_Init(&ovira::py::g_module_def); }
