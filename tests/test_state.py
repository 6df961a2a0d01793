"""The <Name>State class template: construction, continuation, the use flag,
__getstate__/__setstate__ and pickling, through the private test indicators."""
import copy
import inspect
import json
import pickle
import weakref

import numpy as np
import pytest

import ovira
from _helpers import raises


@pytest.fixture
def echo_state(testing, x):
    return testing.echo.indicator([x[:6]], [3.0])[1]


# ---------------------------------------------------------------- the class


@pytest.mark.parametrize("mod, cls", [("echo", "EchoState"), ("pair", "PairState"), ("custom", "CustomState")])
def test_class_shape(testing, mod, cls):
    T = getattr(getattr(testing, mod), cls)
    assert T.__module__ == "builtins" and T.__name__ == cls and T.__qualname__ == cls
    assert T.__bases__ == (object,)
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        T()
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        T.__new__(T)
    with pytest.raises(TypeError):
        type("Sub", (T,), {})
    assert str(inspect.signature(T.batch_indicator)) == "(self, /, inputs, optional_outputs=None)"
    assert str(inspect.signature(T.__setstate__)) == "(self, /, state)"
    assert str(inspect.signature(T.__getstate__)) == "(self, /)"


def test_objects_have_no_dict_and_no_weakref(echo_state):
    with pytest.raises(AttributeError):
        echo_state.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(echo_state)


def test_class_extras(testing, x):
    E, C = testing.echo.EchoState, testing.custom.CustomState
    assert E.__doc__ is None and E.batch_indicator.__doc__ is None and E.__getstate__.__doc__ is None
    assert not hasattr(E, "get_info")
    assert C.__doc__ == "CUSTOM State wrapper for Python"
    assert C.get_info.__doc__ == "Get indicator info"
    assert [m for m in vars(C) if m in ("get_info", "batch_indicator", "__getstate__", "__setstate__")] == [
        "get_info", "batch_indicator", "__getstate__", "__setstate__"]
    s = testing.custom.indicator([x], [2.0])[1]
    assert s.get_info() == "CUSTOM State - internal state for Custom"
    assert repr(s) == "CustomState(internal)"
    e = testing.echo.indicator([x], [2.0])[1]
    assert repr(e).startswith("<builtins.EchoState object at ")


def test_method_with_a_foreign_receiver(testing, x, echo_state):
    custom = testing.custom.indicator([x], [2.0])[1]
    with pytest.raises(TypeError, match="EchoState.*CustomState|CustomState.*EchoState"):
        testing.echo.EchoState.batch_indicator(custom, [x])
    assert custom.__getstate__() == testing.custom.indicator([x], [2.0])[1].__getstate__()


# ---------------------------------------------------------------- continuation


def test_batch_continues_like_the_whole_input(testing, x):
    whole = testing.echo.indicator([x], [3.0], [True])[0]
    outs, s = testing.echo.indicator([x[:6]], [3.0], [True])
    more = s.batch_indicator([x[6:]], [True])
    assert type(more) is list and len(more) == 2
    np.testing.assert_array_equal(np.concatenate([outs[0], more[0]]), whole[0])
    np.testing.assert_array_equal(np.concatenate([outs[1], more[1]]), whole[1])
    assert json.loads(s.__getstate__()["inner"]) == {"last": 10.0, "period": 3, "seen": 10}


@pytest.mark.parametrize(
    "inputs, exc, text",
    [
        ([np.array([])], RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ([np.ones(2), np.ones(2)], ValueError, "Expected 1 inputs, got 2"),
        ([], ValueError, "Expected 1 inputs, got 0"),
        ([np.arange(6.0)[::2]], TypeError, "The given array is not contiguous or is misaligned."),
        ("ab", TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
    ],
)
def test_batch_errors_leave_the_state(echo_state, inputs, exc, text):
    before = echo_state.__getstate__()
    with raises(exc, text):
        echo_state.batch_indicator(inputs)
    assert echo_state.__getstate__() == before
    assert echo_state.batch_indicator([np.array([7.0])])[0].tolist() == [7.0]


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((), {}, "EchoState.batch_indicator() missing 1 required positional argument: 'inputs'"),
        (([], None, 1), {}, "EchoState.batch_indicator() takes from 1 to 2 positional arguments but 3 were given"),
        (([],), {"inputs": []}, "EchoState.batch_indicator() got multiple values for argument 'inputs'"),
        (([],), {"options": []}, "EchoState.batch_indicator() got an unexpected keyword argument 'options'"),
    ],
)
def test_batch_argument_binding(echo_state, args, kwargs, text):
    with raises(TypeError, text):
        echo_state.batch_indicator(*args, **kwargs)


def test_internal_failure_in_a_continuation(testing, echo_state):
    echo_state.__setstate__({"inner": '{"last":1.0,"period":666,"seen":3}'})
    with pytest.raises(BaseException, match="continuation") as info:
        echo_state.batch_indicator([np.ones(2)])
    assert not isinstance(info.value, Exception)
    # the use flag was given back
    assert echo_state.__getstate__()["inner"] == '{"last":1.0,"period":666,"seen":3}'


# ---------------------------------------------------------------- the use flag


class Reentrant:
    """A sequence whose iteration calls back into the State object."""

    def __init__(self, action, arrays):
        self.action, self.arrays = action, arrays

    def __len__(self):
        return len(self.arrays)

    def __getitem__(self, i):
        return self.arrays[i]

    def __iter__(self):
        self.action()
        return iter(self.arrays)


@pytest.mark.parametrize(
    "inner, text",
    [
        (lambda s: s.__getstate__(), "Already mutably borrowed"),
        (lambda s: s.batch_indicator([np.ones(2)]), "Already borrowed"),
        (lambda s: s.__setstate__(s_copy_state), "Already borrowed"),
        (lambda s: repr(s), "Already mutably borrowed"),
        (lambda s: s.get_info(), "Already mutably borrowed"),
    ],
)
def test_reentrant_use_is_refused(testing, x, inner, text):
    s = testing.custom.indicator([x], [2.0])[1]
    before = s.__getstate__()
    seq = Reentrant(lambda: inner(s), [np.ones(3)])
    with raises(RuntimeError, text):
        s.batch_indicator(seq)
    # free again, state unchanged
    assert s.__getstate__() == before
    assert len(s.batch_indicator([np.ones(3)])[0]) == 3


s_copy_state = {"inner": '{"last":1.0,"period":2,"seen":3}'}


def test_flags_are_extracted_under_exclusive_use(testing, x):
    s = testing.echo.indicator([x], [2.0])[1]
    flags = Reentrant(lambda: s.__getstate__(), [True])
    with raises(RuntimeError, "Already mutably borrowed"):
        s.batch_indicator([np.ones(2)], flags)


# ---------------------------------------------------------------- getstate / setstate


def test_getstate(echo_state, testing):
    d = echo_state.__getstate__()
    assert type(d) is dict and list(d) == ["inner"] and type(d["inner"]) is str
    assert d["inner"] == '{"last":6.0,"period":3,"seen":6}'
    assert testing.pair.indicator([np.ones(2), np.ones(2)], [])[1].__getstate__() == {"inner": "null"}


def test_setstate_transfers_the_state(testing, x, echo_state):
    t = testing.echo.indicator([x], [5.0])[1]
    assert t.__setstate__(echo_state.__getstate__()) is None
    y = np.array([11.0, 12.0])
    assert [a.tolist() for a in t.batch_indicator([y], [True])] == [a.tolist() for a in echo_state.batch_indicator([y], [True])]
    assert t.__getstate__() == echo_state.__getstate__()


@pytest.mark.parametrize(
    "arg, exc, pattern",
    [
        ({}, ValueError, r"Missing 'inner' key in state"),
        ({"other": "x"}, ValueError, r"Missing 'inner' key in state"),
        ({"inner": ""}, RuntimeError, r"Deserialization failed: .* at line 1 column 0"),
        ({"inner": "{}"}, RuntimeError, r"Deserialization failed: missing field `last` at line 1 column 2"),
        ({"inner": '{"last":1.0,"period":3,"seen":3} 5'}, RuntimeError, r"Deserialization failed: trailing characters .*"),
        ({"inner": '{"last":1.0,"period":0,"seen":3}'}, RuntimeError, r"Deserialization failed: invalid state: .*period.*"),
        ([], TypeError, r"argument 'state': 'list' object is not an instance of 'dict'"),
        (None, TypeError, r"argument 'state': 'None' is not an instance of 'dict'"),
        ({"inner": 5}, TypeError, r"argument 'state': 'int' object is not an instance of 'str'"),
        ({1: "x", "inner": "{}"}, TypeError, r"argument 'state': 'int' object is not an instance of 'str'"),
    ],
)
def test_setstate_errors_keep_the_state(echo_state, arg, exc, pattern):
    before = echo_state.__getstate__()
    with pytest.raises(exc, match="^" + pattern + "$"):
        echo_state.__setstate__(arg)
    assert echo_state.__getstate__() == before


@pytest.mark.parametrize(
    "text",
    [
        '{"last":1.0,"period":2,"seen":3}\n',
        ' \t\r\n{"seen":3,"period":2,"last":1.0} ',
        "[1.0,2,3]",
        '{"last":1.0,"period":2,"seen":3,"unknown":[1,{"a":null}]}',
        '{"last":null,"period":2,"seen":3}',  # null reads as NaN
    ],
)
def test_setstate_accepts(echo_state, text):
    echo_state.__setstate__({"inner": text, "extra": "ignored"})
    state = json.loads(echo_state.__getstate__()["inner"])
    assert state["period"] == 2 and state["seen"] == 3


def test_setstate_keyword_and_own_texts(testing, x):
    s = testing.custom.indicator([x], [2.0])[1]
    s.__setstate__(state=s.__getstate__())
    with raises(TypeError, "CustomState.__setstate__() takes 1 positional arguments but 2 were given"):
        s.__setstate__({}, {})
    with pytest.raises(RuntimeError, match=r"^Deserialization error: missing field `last`"):
        s.__setstate__({"inner": "{}"})


# ---------------------------------------------------------------- pickle and copy


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(testing, x, protocol):
    outs, s = testing.echo.indicator([x[:6]], [3.0])
    t = pickle.loads(pickle.dumps(s, protocol=protocol))
    assert type(t) is type(s) and t is not s
    assert t.__getstate__() == s.__getstate__()
    y = x[6:]
    np.testing.assert_array_equal(t.batch_indicator([y])[0], s.batch_indicator([y])[0])


@pytest.mark.parametrize("how", [copy.copy, copy.deepcopy])
def test_copies_are_independent(testing, x, how):
    s = testing.echo.indicator([x[:6]], [3.0])[1]
    c = how(s)
    assert type(c) is type(s) and c is not s and c.__getstate__() == s.__getstate__()
    c.batch_indicator([np.array([100.0])])
    assert s.__getstate__()["inner"] == '{"last":6.0,"period":3,"seen":6}'


def test_pickle_of_stateless_and_nested(testing):
    p = testing.pair.indicator([np.ones(2), np.ones(2)], [])[1]
    q = pickle.loads(pickle.dumps(p))
    assert q.__getstate__() == {"inner": "null"}
    states = testing.echo.simd_by_assets([[np.arange(5.0)], [np.arange(7.0)]], [2.0])[1]
    again = pickle.loads(pickle.dumps({"states": states}))["states"]
    assert [s.__getstate__() for s in again] == [s.__getstate__() for s in states]


def test_reconstructor_is_private():
    assert "_restore_state" not in ovira.__all__
    assert ovira._restore_state.__module__ == "ovira"
    with raises(ValueError, "No ovira state class named 'NoSuchState'"):
        ovira._restore_state("NoSuchState", {"inner": "null"})


def test_reconstructor_checks_like_setstate(testing):
    with raises(ValueError, "Missing 'inner' key in state"):
        ovira._restore_state("EchoState", {})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        ovira._restore_state("EchoState", {"inner": "[]"})
    with raises(TypeError, "argument 'state': 'list' object is not an instance of 'dict'"):
        ovira._restore_state("EchoState", [])
    s = ovira._restore_state("EchoState", {"inner": '{"last":1.0,"period":2,"seen":3}'})
    assert type(s) is testing.echo.EchoState


def test_many_objects_are_released(testing, x):
    for _ in range(2000):
        outs, states = testing.echo.simd_by_assets([[x], [x], [x], [x]], [2.0], [True])
    del outs, states


def test_threads_share_nothing_but_the_type_objects(testing):
    import threading

    rng = np.random.default_rng(3)
    series = [rng.normal(size=50) for _ in range(8)]
    errors = []

    def work(x):
        try:
            for _ in range(200):
                outs, s = testing.echo.indicator([x[:30]], [4.0], [True])
                more = s.batch_indicator([x[30:]], [True])
                ref = testing.echo.indicator([x], [4.0], [True])[0]
                assert np.array_equal(np.concatenate([outs[0], more[0]]), ref[0])
                assert pickle.loads(pickle.dumps(s)).__getstate__() == s.__getstate__()
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(x,)) for x in series]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


# ---------------------------------------------------------------- module instances
#
# A second execution of the module (importlib, or an import in a
# sub-interpreter) gets classes, caches and a reconstructor of its own; the
# states of the first instance keep pickling through the first instance's.


def _second_instance():
    import importlib.util

    spec = importlib.util.find_spec("ovira")
    m = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(m)
    return m


def _pickles_and_continues(state, new_bars):
    """The state survives pickle and copy, and every copy continues over
    `new_bars` with the same bits and the same final text as the original."""
    copies = [pickle.loads(pickle.dumps(state, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    copies += [copy.copy(state), copy.deepcopy(state)]
    for c in copies:
        assert type(c) is type(state)
        assert c.__getstate__() == state.__getstate__()
    want = [a.tobytes() for a in copy.copy(state).batch_indicator(new_bars)]
    for c in copies:
        assert [a.tobytes() for a in c.batch_indicator(new_bars)] == want


def test_states_pickle_after_a_second_module_instance():
    x = np.cumsum(np.random.default_rng(5).normal(size=80)) + 100.0
    made = [ovira.indicators.sma.indicator([x[:50]], [5.0])[1],
            ovira.indicators.ema.simd_by_assets([[x[:40]], [x[:50]]], [7.0])[1][1],
            ovira.indicators.macd.simd_by_options([x[:50]], [[3.0, 6.0, 2.0], [5.0, 9.0, 3.0]])[1][0]]
    m2 = _second_instance()
    assert m2 is not ovira and m2._restore_state is not ovira._restore_state
    # the second instance has classes of its own, which work alike
    other = m2.indicators.sma.indicator([x[:50]], [5.0])[1]
    assert type(other) is not type(made[0]) and other.__getstate__() == made[0].__getstate__()
    assert copy.deepcopy(other).__getstate__() == other.__getstate__()
    del m2, other
    for s in made:
        _pickles_and_continues(s, [x[50:]])
    assert type(pickle.loads(pickle.dumps(made[0]))) is ovira.indicators.sma.SmaState


def test_candlestick_after_a_second_module_instance():
    rng = np.random.default_rng(9)
    c = 100.0 + np.cumsum(rng.normal(size=300))
    o = np.roll(c, 1)
    h, l = np.maximum(o, c) + 0.5, np.minimum(o, c) - 0.5
    cdl = ovira.indicators.candlestick
    _, s = cdl.candlestick(o[:200], h[:200], l[:200], c[:200])
    m2 = _second_instance()
    ft2 = m2.indicators.candlestick.ForecastType
    assert ft2 is not cdl.ForecastType
    # a variant of either instance filters alike and compares equal
    assert ft2.BullishReversal == cdl.ForecastType.BullishReversal
    a = cdl.candlestick(o, h, l, c, forecast_type=ft2.BullishReversal)[0]
    b = cdl.candlestick(o, h, l, c, forecast_type=cdl.ForecastType.BullishReversal)[0]
    assert a == b
    del m2, ft2
    t = pickle.loads(pickle.dumps(s))
    assert type(t) is cdl.CandlestickState and t.to_json() == s.to_json()
    assert t.batch_indicator(o[200:], h[200:], l[200:], c[200:]) == s.batch_indicator(o[200:], h[200:], l[200:], c[200:])


def test_a_dropped_module_instance_is_released():
    import gc

    m2 = _second_instance()
    x = np.arange(1.0, 30.0)
    s = m2.indicators.sma.indicator([x], [5.0])[1]
    ref = weakref.ref(m2)
    del m2
    gc.collect()
    assert ref() is not None  # its state keeps its class and so its instance
    assert s.batch_indicator([x])[0].size == 29
    del s
    gc.collect()
    assert ref() is None


_SUBINTERPRETER = """
import pickle, ovira
s = ovira._restore_state("SmaState", {"inner": %r})
t = pickle.loads(pickle.dumps(s))
assert type(t) is ovira.indicators.sma.SmaState and t.__getstate__() == s.__getstate__()
"""


def _run_in_subinterpreter(code):
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "run_in_subinterp"):
        pytest.skip("no sub-interpreters in this build")
    assert testcapi.run_in_subinterp(code) == 0


def test_states_pickle_after_a_sub_interpreter_is_destroyed():
    x = np.cumsum(np.random.default_rng(6).normal(size=80)) + 100.0
    s = ovira.indicators.sma.indicator([x[:50]], [5.0])[1]
    _run_in_subinterpreter(_SUBINTERPRETER % s.__getstate__()["inner"])
    _pickles_and_continues(s, [x[50:]])
    t = ovira.indicators.sma.indicator([x[:60]], [5.0])[1]
    _pickles_and_continues(t, [x[60:]])


def test_a_sub_interpreter_may_import_the_module_first():
    # In a fresh process the sub-interpreter's instance is the first one made.
    import os
    import subprocess
    import sys

    pytest.importorskip("_testcapi")
    text = ovira.indicators.sma.indicator([np.arange(1.0, 20.0)], [5.0])[1].__getstate__()["inner"]
    code = (
        "import _testcapi, copy, pickle, numpy as np\n"
        "assert _testcapi.run_in_subinterp(%r) == 0\n"
        "import ovira\n"
        "x = np.arange(1.0, 40.0)\n"
        "s = ovira.indicators.sma.indicator([x[:30]], [5.0])[1]\n"
        "t = pickle.loads(pickle.dumps(s))\n"
        "assert t.batch_indicator([x[30:]])[0].tobytes() == s.batch_indicator([x[30:]])[0].tobytes()\n"
        "print('ok')\n" % (_SUBINTERPRETER % text))
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ), timeout=120)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr
