// The extension module `ovira`: its definition, the module body that builds
// the module tree at import, the registration table of the 95 submodules of
// `indicators`, and `list_indicators`.
#include "binding/guard.hpp"
#include "binding/module_ops.hpp"
#include "binding/py.hpp"
#include "binding/state_support.hpp"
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
// file there, and the table below takes each id whose file exists); the order
// of whatever is registered always follows this table.
struct Registration {
  const char* id;
  int (*reg)(PyObject* parent) noexcept;
};

constexpr Registration kRegistrations[] = {
#if __has_include("indicators/ad.cpp")
    {"ad", register_ad},
#endif
#if __has_include("indicators/adaptivemsw.cpp")
    {"adaptivemsw", register_adaptivemsw},
#endif
#if __has_include("indicators/adosc.cpp")
    {"adosc", register_adosc},
#endif
#if __has_include("indicators/adx.cpp")
    {"adx", register_adx},
#endif
#if __has_include("indicators/adxr.cpp")
    {"adxr", register_adxr},
#endif
#if __has_include("indicators/ao.cpp")
    {"ao", register_ao},
#endif
#if __has_include("indicators/apo.cpp")
    {"apo", register_apo},
#endif
#if __has_include("indicators/aroon.cpp")
    {"aroon", register_aroon},
#endif
#if __has_include("indicators/aroonosc.cpp")
    {"aroonosc", register_aroonosc},
#endif
#if __has_include("indicators/atr.cpp")
    {"atr", register_atr},
#endif
#if __has_include("indicators/avgprice.cpp")
    {"avgprice", register_avgprice},
#endif
#if __has_include("indicators/bbands.cpp")
    {"bbands", register_bbands},
#endif
#if __has_include("indicators/bop.cpp")
    {"bop", register_bop},
#endif
#if __has_include("indicators/candlestick.cpp")
    {"candlestick", register_candlestick},
#endif
#if __has_include("indicators/ccfisher.cpp")
    {"ccfisher", register_ccfisher},
#endif
#if __has_include("indicators/cci.cpp")
    {"cci", register_cci},
#endif
#if __has_include("indicators/chaikinmf.cpp")
    {"chaikinmf", register_chaikinmf},
#endif
#if __has_include("indicators/chandelierexit.cpp")
    {"chandelierexit", register_chandelierexit},
#endif
#if __has_include("indicators/cmo.cpp")
    {"cmo", register_cmo},
#endif
#if __has_include("indicators/cvi.cpp")
    {"cvi", register_cvi},
#endif
#if __has_include("indicators/cybercycle.cpp")
    {"cybercycle", register_cybercycle},
#endif
#if __has_include("indicators/dema.cpp")
    {"dema", register_dema},
#endif
#if __has_include("indicators/di.cpp")
    {"di", register_di},
#endif
#if __has_include("indicators/dm.cpp")
    {"dm", register_dm},
#endif
#if __has_include("indicators/donchianchannel.cpp")
    {"donchianchannel", register_donchianchannel},
#endif
#if __has_include("indicators/dpo.cpp")
    {"dpo", register_dpo},
#endif
#if __has_include("indicators/dx.cpp")
    {"dx", register_dx},
#endif
#if __has_include("indicators/ef.cpp")
    {"ef", register_ef},
#endif
#if __has_include("indicators/elderray.cpp")
    {"elderray", register_elderray},
#endif
#if __has_include("indicators/ema.cpp")
    {"ema", register_ema},
#endif
#if __has_include("indicators/emv.cpp")
    {"emv", register_emv},
#endif
#if __has_include("indicators/fisher.cpp")
    {"fisher", register_fisher},
#endif
#if __has_include("indicators/fosc.cpp")
    {"fosc", register_fosc},
#endif
#if __has_include("indicators/highpass.cpp")
    {"highpass", register_highpass},
#endif
#if __has_include("indicators/hilberttransform.cpp")
    {"hilberttransform", register_hilberttransform},
#endif
#if __has_include("indicators/hma.cpp")
    {"hma", register_hma},
#endif
#if __has_include("indicators/homodynediscriminator.cpp")
    {"homodynediscriminator", register_homodynediscriminator},
#endif
#if __has_include("indicators/ichimoku.cpp")
    {"ichimoku", register_ichimoku},
#endif
#if __has_include("indicators/instantaneoustrendline.cpp")
    {"instantaneoustrendline", register_instantaneoustrendline},
#endif
#if __has_include("indicators/kama.cpp")
    {"kama", register_kama},
#endif
#if __has_include("indicators/keltnerchannel.cpp")
    {"keltnerchannel", register_keltnerchannel},
#endif
#if __has_include("indicators/kvo.cpp")
    {"kvo", register_kvo},
#endif
#if __has_include("indicators/linreg.cpp")
    {"linreg", register_linreg},
#endif
#if __has_include("indicators/macd.cpp")
    {"macd", register_macd},
#endif
#if __has_include("indicators/mama.cpp")
    {"mama", register_mama},
#endif
#if __has_include("indicators/marketfi.cpp")
    {"marketfi", register_marketfi},
#endif
#if __has_include("indicators/mass.cpp")
    {"mass", register_mass},
#endif
#if __has_include("indicators/max.cpp")
    {"max", register_max},
#endif
#if __has_include("indicators/md.cpp")
    {"md", register_md},
#endif
#if __has_include("indicators/medprice.cpp")
    {"medprice", register_medprice},
#endif
#if __has_include("indicators/mfi.cpp")
    {"mfi", register_mfi},
#endif
#if __has_include("indicators/min.cpp")
    {"min", register_min},
#endif
#if __has_include("indicators/mom.cpp")
    {"mom", register_mom},
#endif
#if __has_include("indicators/msw.cpp")
    {"msw", register_msw},
#endif
#if __has_include("indicators/natr.cpp")
    {"natr", register_natr},
#endif
#if __has_include("indicators/nvi.cpp")
    {"nvi", register_nvi},
#endif
#if __has_include("indicators/obv.cpp")
    {"obv", register_obv},
#endif
#if __has_include("indicators/pivotpoint.cpp")
    {"pivotpoint", register_pivotpoint},
#endif
#if __has_include("indicators/ppo.cpp")
    {"ppo", register_ppo},
#endif
#if __has_include("indicators/psar.cpp")
    {"psar", register_psar},
#endif
#if __has_include("indicators/pvi.cpp")
    {"pvi", register_pvi},
#endif
#if __has_include("indicators/qstick.cpp")
    {"qstick", register_qstick},
#endif
#if __has_include("indicators/roc.cpp")
    {"roc", register_roc},
#endif
#if __has_include("indicators/rocr.cpp")
    {"rocr", register_rocr},
#endif
#if __has_include("indicators/roofingfilter.cpp")
    {"roofingfilter", register_roofingfilter},
#endif
#if __has_include("indicators/rsi.cpp")
    {"rsi", register_rsi},
#endif
#if __has_include("indicators/sma.cpp")
    {"sma", register_sma},
#endif
#if __has_include("indicators/smaenvelope.cpp")
    {"smaenvelope", register_smaenvelope},
#endif
#if __has_include("indicators/stddev.cpp")
    {"stddev", register_stddev},
#endif
#if __has_include("indicators/stoch.cpp")
    {"stoch", register_stoch},
#endif
#if __has_include("indicators/stochrsi.cpp")
    {"stochrsi", register_stochrsi},
#endif
#if __has_include("indicators/supersmoother.cpp")
    {"supersmoother", register_supersmoother},
#endif
#if __has_include("indicators/supertrend.cpp")
    {"supertrend", register_supertrend},
#endif
#if __has_include("indicators/tema.cpp")
    {"tema", register_tema},
#endif
#if __has_include("indicators/tr.cpp")
    {"tr", register_tr},
#endif
#if __has_include("indicators/trendmode.cpp")
    {"trendmode", register_trendmode},
#endif
#if __has_include("indicators/trvi.cpp")
    {"trvi", register_trvi},
#endif
#if __has_include("indicators/trima.cpp")
    {"trima", register_trima},
#endif
#if __has_include("indicators/trix.cpp")
    {"trix", register_trix},
#endif
#if __has_include("indicators/tsf.cpp")
    {"tsf", register_tsf},
#endif
#if __has_include("indicators/typprice.cpp")
    {"typprice", register_typprice},
#endif
#if __has_include("indicators/ultosc.cpp")
    {"ultosc", register_ultosc},
#endif
#if __has_include("indicators/vhf.cpp")
    {"vhf", register_vhf},
#endif
#if __has_include("indicators/vidya.cpp")
    {"vidya", register_vidya},
#endif
#if __has_include("indicators/volatility.cpp")
    {"volatility", register_volatility},
#endif
#if __has_include("indicators/vortex.cpp")
    {"vortex", register_vortex},
#endif
#if __has_include("indicators/vosc.cpp")
    {"vosc", register_vosc},
#endif
#if __has_include("indicators/vwap.cpp")
    {"vwap", register_vwap},
#endif
#if __has_include("indicators/vwma.cpp")
    {"vwma", register_vwma},
#endif
#if __has_include("indicators/wad.cpp")
    {"wad", register_wad},
#endif
#if __has_include("indicators/wcprice.cpp")
    {"wcprice", register_wcprice},
#endif
#if __has_include("indicators/wilders.cpp")
    {"wilders", register_wilders},
#endif
#if __has_include("indicators/willr.cpp")
    {"willr", register_willr},
#endif
#if __has_include("indicators/wma.cpp")
    {"wma", register_wma},
#endif
#if __has_include("indicators/zlema.cpp")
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
  if (add_str(module, "__version__", "0.1.10") < 0) return -1;
  if (add_str(module, "__author__", "The Ovira contributors") < 0) return -1;
  if (add_str(module, "__description__", "Python bindings for Ovira Technical Analysis Library") < 0) return -1;
  {
    // Released on every path: a failure before it is attached destroys the
    // half-filled module.
    Ref indicators(new_module("indicators"));
    if (!indicators) return -1;
    // __all__ exists even while no submodule is registered.
    Ref all(PyList_New(0));
    if (!all || PyObject_SetAttrString(indicators.get(), "__all__", all.get()) < 0) return -1;
    if (register_indicators(indicators.get()) < 0) return -1;
    if (add_submodule(module, indicators.get()) < 0) return -1;
  }
  if (add_function(module, &g_list_indicators_def) < 0) return -1;

  // The reconstructor that pickle and copy reach through the State classes'
  // __reduce__. It is a plain attribute, kept out of __all__.
  Ref restore(new_function(module, restore_state_def()));
  if (!restore || PyObject_SetAttrString(module, "_restore_state", restore.get()) < 0) return -1;
  set_restore_function(restore.get());

#ifdef OVIRA_TESTING_MODULE
  if (testing::add_testing_module(module) < 0) return -1;
#endif
  return 0;
}

int module_exec(PyObject* module) noexcept {
  try {
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, not_instance_text(module, "module").c_str());
      return -1;
    }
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

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
#ifdef Py_mod_multiple_interpreters
    // The State type objects and the NumPy API table are per process: the
    // module cannot be shared with sub-interpreters (3.12+ asks explicitly).
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "ovira",                    // m_name
    "Python module for Ovira",  // m_doc
    0,                          // m_size
    nullptr,                    // m_methods: the module function is added by the body
    g_slots,                    // m_slots
    nullptr,                    // m_traverse
    nullptr,                    // m_clear
    nullptr,                    // m_free
};

}  // namespace
}  // namespace ovira::py

PyMODINIT_FUNC PyInit_ovira(void) { return PyModuleDef_Init(&ovira::py::g_module_def); }
