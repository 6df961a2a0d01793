#pragma once
// The <Name>State class template. An object holds one core state by value and
// its use flag. The class: type name "builtins.<Name>State" (so __module__ is
// "builtins"), base object, not subclassable, no __dict__, no weak references,
// no constructor reachable from Python; methods [get_info], batch_indicator,
// __getstate__, __setstate__ and the pickling hook __reduce__, which rebuilds
// the object through the module's reconstructor from the same {"inner": text}
// dict. Each module instance has its own type object, created when the
// submodule adds the class and kept in the instance's state (state_support.hpp).
//
// A class whose methods are not the template's (CandlestickState) declares
// them in its descriptor:
//   static std::span<const PyMethodDef> state_methods();
// and gets exactly those, followed by __reduce__; the object layout, the use
// flag, the receiver test, the constructor refusal, repr and pickling stay
// the template's.
#include <array>
#include <concepts>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "binding/args.hpp"
#include "binding/docs.hpp"
#include "binding/extract.hpp"
#include "binding/guard.hpp"
#include "binding/module_ops.hpp"
#include "binding/numpy.hpp"
#include "binding/results.hpp"
#include "binding/state_support.hpp"
#include "json/record.hpp"

namespace ovira::py {

template <class D>
concept HasOwnStateMethods = requires {
  { D::state_methods() } -> std::convertible_to<std::span<const PyMethodDef>>;
};

template <class D>
class StateClass {
 public:
  using State = typename D::State;
  static_assert(std::is_nothrow_move_constructible_v<State>, "a State must move without throwing");
  static_assert(alignof(State) <= 16, "a State must fit the interpreter's object alignment");

  struct Object {
    PyObject_HEAD
    State state;
    UseFlag use;
  };

  // The slot of the class in every module instance.
  static std::size_t slot() {
    static const std::size_t s = instance_slot(D::class_name);
    return s;
  }

  // The class of the instance `inst` (borrowed).
  static PyTypeObject* type(ModuleState& inst) {
    const std::size_t s = slot();
    if (s >= kMaxSlots || !inst.objects[s]) internal_failure("the State class is missing from its module");
    return reinterpret_cast<PyTypeObject*>(inst.objects[s]);
  }

  // A new object of the class of `inst` holding `state` (moved in), or null
  // with a Python exception set (the state is then released by the caller's
  // scope).
  static PyObject* create(ModuleState& inst, State&& state) {
    PyTypeObject* tp = type(inst);
    PyObject* self = tp->tp_alloc(tp, 0);
    if (!self) return nullptr;
    auto* o = reinterpret_cast<Object*>(self);
    new (&o->state) State(std::move(state));
    new (&o->use) UseFlag(0);
    return self;
  }

  // A new list of new objects, one per state in order.
  static PyObject* create_list(ModuleState& inst, std::vector<State>& states) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(states.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < states.size(); ++i) {
      PyObject* o = create(inst, std::move(states[i]));
      if (!o) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), o);
    }
    return list.release();
  }

  // The receiver test of every method: an object of this class, of any module
  // instance (the classes of one D share their deallocator).
  static bool is_instance(PyObject* o) { return Py_TYPE(o)->tp_dealloc == &e_dealloc; }
  static Err check(PyObject* self, Object*& out) {
    if (!is_instance(self)) return type_error(not_instance_text(self, D::class_name));
    out = reinterpret_cast<Object*>(self);
    return {};
  }

  // Creates the class for the instance of `top`, keeps it in the instance's
  // state and returns it (borrowed), or null with a Python exception set.
  static PyTypeObject* make_type(PyObject* top) {
    try {
      if (slot() >= kMaxSlots || !register_restorer(D::class_name, &restore)) {
        PyErr_SetString(PyExc_RuntimeError, "too many ovira State classes");
        return nullptr;
      }
      PyObject* t = new_class(top, &spec());
      if (!t || !store_instance_object(instance_state(top), slot(), t)) return nullptr;
      return reinterpret_cast<PyTypeObject*>(t);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return nullptr;
    }
  }

 private:
  static constexpr const char* kBatchParams[] = {"inputs", "optional_outputs"};
  static constexpr ParamSpec kBatchSpec{"batch_indicator", D::class_name, kBatchParams, 2, 1};
  static constexpr const char* kSetParams[] = {"state"};
  static constexpr ParamSpec kSetSpec{"__setstate__", D::class_name, kSetParams, 1, 1};

  // ---- implementations ----
  static Err batch_indicator(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    PyObject* slots[2];
    OVIRA_TRY(bind_arguments(kBatchSpec, args, nargs, kw, slots));
    Object* o = nullptr;
    OVIRA_TRY(check(self, o));
    ExclusiveUse use(o->use);
    OVIRA_TRY(use.take());
    RefList arrays;
    FlagList flags;
    OVIRA_TRY(extract_series_list(slots[0], "inputs", arrays));
    OVIRA_TRY(extract_flags(slots[1], "optional_outputs", flags));
    if (arrays.size() != D::kInputs) return value_error(format(D::texts.input_count, D::kInputs, arrays.size()));
    std::array<Series, D::kInputs> views;
    for (std::size_t i = 0; i < D::kInputs; ++i) OVIRA_TRY(series_view(arrays[i], views[i]));
    auto r = D::batch(o->state, std::span<const Series>(views.data(), views.size()), flags.flags());
    if (!r.ok()) return kind_error(D::texts.batch_error, r.error());
    out.reset(outputs_to_list(r.value(), D::kOutputs, D::kOptionalOutputs, flags.flags(), &D::optional_wanted));
    return out ? Err() : Err::pending();
  }

  static Err state_dict(Object* o, Ref& out) {
    const std::string text = json::write(o->state);
    Ref d(PyDict_New());
    if (!d) return Err::pending();
    Ref s(new_str(text));
    if (!s || PyDict_SetItemString(d.get(), "inner", s.get()) < 0) return Err::pending();
    out = std::move(d);
    return {};
  }

  static Err getstate(PyObject* self, Ref& out) {
    Object* o = nullptr;
    OVIRA_TRY(check(self, o));
    SharedUse use(o->use);
    OVIRA_TRY(use.take());
    return state_dict(o, out);
  }

  // The text under "inner" read as this class's state.
  static Err read_state_dict(PyObject* dict, State& out) {
    std::vector<StrEntry> entries;
    OVIRA_TRY(extract_string_map(dict, "state", entries));
    const StrEntry* inner = nullptr;
    for (const StrEntry& e : entries)
      if (e.key == "inner") inner = &e;
    if (!inner) return value_error("Missing 'inner' key in state");
    json::Read<State> r = json::read<State>(inner->value);
    if (!r.ok()) return runtime_error(format(D::texts.deserialize_error, r.error()));
    out = std::move(r).value();
    return {};
  }

  static Err setstate(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    PyObject* slots[1];
    OVIRA_TRY(bind_arguments(kSetSpec, args, nargs, kw, slots));
    Object* o = nullptr;
    OVIRA_TRY(check(self, o));
    ExclusiveUse use(o->use);
    OVIRA_TRY(use.take());
    State fresh{};
    OVIRA_TRY(read_state_dict(slots[0], fresh));
    o->state = std::move(fresh);
    out = Ref::borrow(Py_None);
    return {};
  }

  // (ovira._restore_state, ("<Name>State", {"inner": text}))
  static Err reduce(PyObject* self, Ref& out) {
    Object* o = nullptr;
    OVIRA_TRY(check(self, o));
    SharedUse use(o->use);
    OVIRA_TRY(use.take());
    PyObject* fn = type_instance(Py_TYPE(self)).restore_fn;
    if (!fn) return runtime_error("ovira state reconstructor is not available");
    Ref d;
    OVIRA_TRY(state_dict(o, d));
    Ref name(PyUnicode_FromString(D::class_name));
    if (!name) return Err::pending();
    Ref args(pair(std::move(name), std::move(d)));
    if (!args) return Err::pending();
    out.reset(pair(Ref::borrow(fn), std::move(args)));
    return out ? Err() : Err::pending();
  }

  static Err restore(ModuleState& inst, PyObject* dict, Ref& out) {
    State fresh{};
    OVIRA_TRY(read_state_dict(dict, fresh));
    out.reset(create(inst, std::move(fresh)));
    return out ? Err() : Err::pending();
  }

  static Err fixed_text(PyObject* self, const char* text, Ref& out) {
    Object* o = nullptr;
    OVIRA_TRY(check(self, o));
    SharedUse use(o->use);
    OVIRA_TRY(use.take());
    out.reset(PyUnicode_FromString(text));
    return out ? Err() : Err::pending();
  }

  // ---- entries ----
  static PyObject* e_batch(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    return call_guarded([&](Ref& out) { return batch_indicator(self, out, a, n, kw); });
  }
  static PyObject* e_getstate(PyObject* self, PyObject*) noexcept {
    return call_guarded([&](Ref& out) { return getstate(self, out); });
  }
  static PyObject* e_setstate(PyObject* self, PyObject* const* a, Py_ssize_t n, PyObject* kw) noexcept {
    return call_guarded([&](Ref& out) { return setstate(self, out, a, n, kw); });
  }
  static PyObject* e_reduce(PyObject* self, PyObject*) noexcept {
    return call_guarded([&](Ref& out) { return reduce(self, out); });
  }
  static PyObject* e_get_info(PyObject* self, PyObject*) noexcept {
    return call_guarded([&](Ref& out) { return fixed_text(self, D::state_info, out); });
  }
  static PyObject* e_repr(PyObject* self) noexcept {
    return call_guarded([&](Ref& out) { return fixed_text(self, D::state_repr, out); });
  }
  static PyObject* e_new(PyTypeObject* tp, PyObject*, PyObject*) noexcept {
    // The text of the interpreter for a class without a constructor.
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", tp->tp_name);
    return nullptr;
  }
  static void e_dealloc(PyObject* self) noexcept {
    PyTypeObject* tp = Py_TYPE(self);
    auto* o = reinterpret_cast<Object*>(self);
    o->state.~State();
    o->use.~UseFlag();
    tp->tp_free(self);
    Py_DECREF(tp);
  }

  // ---- the class's record, made once per process (plain C data shared by
  // the classes of every instance) ----
  static PyType_Spec& spec() {
    static PyType_Spec& made = make_spec();
    return made;
  }

  static PyType_Spec& make_spec() {
    static const std::string qualified = std::string("builtins.") + D::class_name;
    static const std::string doc_reduce = make_doc("__reduce__($self)", nullptr);

    constexpr std::size_t kMaxMethods = 8;  // __reduce__ included
    static PyMethodDef methods[kMaxMethods + 1] = {};
    std::size_t m = 0;
    if constexpr (HasOwnStateMethods<D>) {
      const std::span<const PyMethodDef> own = D::state_methods();
      OVIRA_CHECK(own.size() < kMaxMethods);
      for (const PyMethodDef& def : own) methods[m++] = def;
    } else {
      const DocTexts& d = docs_of<D>();
      if (D::state_info) methods[m++] = {"get_info", as_cfunction(e_get_info), METH_NOARGS, d.get_info.c_str()};
      methods[m++] = {"batch_indicator", as_cfunction(e_batch), METH_FASTCALL | METH_KEYWORDS,
                      d.batch_indicator.c_str()};
      methods[m++] = {"__getstate__", as_cfunction(e_getstate), METH_NOARGS, d.getstate.c_str()};
      methods[m++] = {"__setstate__", as_cfunction(e_setstate), METH_FASTCALL | METH_KEYWORDS, d.setstate.c_str()};
    }
    methods[m++] = {"__reduce__", as_cfunction(e_reduce), METH_NOARGS, doc_reduce.c_str()};
    methods[m] = {nullptr, nullptr, 0, nullptr};

    static PyType_Slot slots[6] = {};
    std::size_t s = 0;
    slots[s++] = {Py_tp_dealloc, reinterpret_cast<void*>(&e_dealloc)};
    slots[s++] = {Py_tp_new, reinterpret_cast<void*>(&e_new)};
    slots[s++] = {Py_tp_methods, methods};
    const char* doc = D::state_doc;
    if constexpr (!HasOwnStateMethods<D>)
      if (!docs_of<D>().state_doc.empty()) doc = docs_of<D>().state_doc.c_str();
    if (doc) slots[s++] = {Py_tp_doc, const_cast<char*>(doc)};
    if (D::state_repr) slots[s++] = {Py_tp_repr, reinterpret_cast<void*>(&e_repr)};
    slots[s] = {0, nullptr};

    static PyType_Spec made = {qualified.c_str(), static_cast<int>(sizeof(Object)), 0, Py_TPFLAGS_DEFAULT, slots};
    return made;
  }
};

}  // namespace ovira::py
