"""The true range family in Python: tr, atr, natr, trvi. Their texts (ATR has
its own), output lists, min_data and state classes."""
import copy
import math
import pickle

import numpy as np
import pytest

from _helpers import hlc as bars
from _helpers import mod, raises, registered_or_skip

NAN = float("nan")
INF = float("inf")

pytestmark = registered_or_skip(("tr", "atr", "natr", "trvi"), "the true range family is not registered in this build")


H, L, C = bars(40)


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        # tr: no options at all
        ("tr", lambda m: m.indicator([H, L], [14.0]), ValueError, "Expected 3 inputs, got 2"),
        ("tr", lambda m: m.indicator([H, L, C], [14.0]), ValueError, "Expected 0 options, got 1"),
        ("tr", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
        ("tr", lambda m: m.indicator([H[:1], L, C], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("tr", lambda m: m.indicator([H, L[:5], C], []), RuntimeError, "Indicator calculation failed: InvalidInputs"),
        ("tr", lambda m: m.simd_by_assets([[H, L, C]] * 3, []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("tr", lambda m: m.simd_by_assets([[H, L, C]] * 2, [14.0]), ValueError, "Expected 0 options, got 1"),
        ("tr", lambda m: m.simd_by_assets([[H, L[:3], C], [H[:1], L[:1], C[:1]]], []), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        # atr: texts of its own, the period tested before any array
        ("atr", lambda m: m.indicator([H, L], [14.0]), ValueError, "ATR requires 3 input arrays, got 2"),
        ("atr", lambda m: m.indicator([H, L, C], [14.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        ("atr", lambda m: m.indicator([H, L[:3], C[::2]], [0.5]), ValueError, "Period must be >= 1"),
        ("atr", lambda m: m.indicator([H, L, C], [NAN]), ValueError, "Period must be >= 1"),
        ("atr", lambda m: m.indicator([H[:14], L[:14], C[:14]], [14.0]), RuntimeError,
         "ATR calculation error: Not enough data input parameter"),
        ("atr", lambda m: m.indicator([H, L[:20], C], [14.0]), RuntimeError,
         "ATR calculation error: Invalid inputs provided for the indicator calculation"),
        ("atr", lambda m: m.simd_by_assets([[H, L, C], [H, L]], [14.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
        ("atr", lambda m: m.simd_by_assets([[H, L, C]] * 2, [0.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        ("atr", lambda m: m.simd_by_options([H, L, C], [[14.0], [7.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        # natr: the template's texts
        ("natr", lambda m: m.indicator([H, L], [14.0]), ValueError, "Expected 3 inputs, got 2"),
        ("natr", lambda m: m.indicator([H, L, C], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("natr", lambda m: m.indicator([H, L, C], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("natr", lambda m: m.indicator([H[:14], L[:14], C[:14]], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("natr", lambda m: m.min_data([14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        ("natr", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        # trvi
        ("trvi", lambda m: m.indicator([H, L, C], []), ValueError, "Expected 1 options, got 0"),
        ("trvi", lambda m: m.indicator([H, L], [14.0, 1.0]), ValueError, "Expected 3 inputs, got 2"),
        ("trvi", lambda m: m.indicator([H, L, C], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        # below 2 the first value would divide by a ring slot never written
        ("trvi", lambda m: m.indicator([H, L, C], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("trvi", lambda m: m.indicator([H[:27], L[:27], C[:27]], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("trvi", lambda m: m.simd_by_assets([[H, L, C]], [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        ("trvi", lambda m: m.simd_by_assets([[H, L, C]] * 2, [1.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        ("trvi", lambda m: m.simd_by_options([H, L], [[3.0], [4.0]]), ValueError, "Expected 3 inputs, got 2"),
        ("trvi", lambda m: m.simd_by_options([H, L, C], [[3.0], [NAN]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


def test_tr_example_and_state_text():
    outs, state = mod("tr").indicator([np.array([10.0, 12.0]), np.array([9.0, 11.0]), np.array([9.5, 11.5])], [])
    assert [list(o) for o in outs] == [[2.5]]
    assert state.__getstate__() == {"inner": '{"prev_close":11.5}'}
    assert not hasattr(mod("tr"), "simd_by_options")
    for flags in (None, [], [True, True]):
        assert len(mod("tr").indicator([H, L, C], [], flags)[0]) == 1


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize(
    "name, period, flags, lengths",
    [
        ("atr", 14.0, None, [26]),
        ("atr", 14.0, [False], [26]),
        ("atr", 14.0, [True], [26, 39]),
        ("atr", 14.0, [True, False, True], [26, 39]),
        ("natr", 14.0, None, [26]),
        ("natr", 14.0, [True], [26, 26]),
        ("natr", 14.0, [False, True], [26, 39]),
        ("natr", 14.0, [True, True, True], [26, 26, 39]),
        ("trvi", 14.0, [], [13]),
        ("trvi", 14.0, [True], [13, 39]),
        ("trvi", 14.0, [False, True], [13, 25]),
        ("trvi", 14.0, [True, True, True], [13, 39, 25]),
        ("trvi", 2.5, None, [37]),  # period 2, needs 5 bars
    ],
)
def test_output_lists_follow_the_flags(name, period, flags, lengths):
    m = mod(name)
    outs, state = m.indicator([H, L, C], [period], flags)
    assert [len(o) for o in outs] == lengths
    by_asset, states = m.simd_by_assets([[H, L, C]] * 2, [period], flags)
    by_option, _ = m.simd_by_options([H, L, C], [[period]] * 4, flags)
    for got in by_asset + by_option:
        assert len(got) == len(outs)
        for a, b in zip(got, outs):
            np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("tr", [], 2),
        ("atr", [14.0], 15),
        ("atr", [14.0, 3.0], 15),
        ("atr", [-3.0], 1),
        ("atr", [NAN], 1),
        ("atr", [2.0**64], 2**64 - 1),  # saturates, never wraps
        ("natr", [14.0], 15),
        ("natr", [NAN], 1),
        ("trvi", [14.0], 28),
        ("trvi", [14.0, 3.0], 28),
        ("trvi", [2.5], 5),
        ("trvi", [0.0], 0),
        ("trvi", [NAN], 0),
        ("trvi", [INF], 2**64 - 1),
    ],
)
def test_min_data(name, options, value):
    assert mod(name).min_data(options) == value


# ---------------------------------------------------------------- state classes


def test_atr_state_class_texts():
    _, s = mod("atr").indicator([H, L, C], [14.0])
    assert repr(s) == "AtrState(internal)"
    assert s.get_info() == "ATR State - internal state for Average True Range"
    assert type(s).__doc__ == "ATR State wrapper for Python"
    assert type(s).batch_indicator.__doc__.startswith("Continue calculation with new data\n\nArgs:\n")
    assert type(s).batch_indicator.__text_signature__ == "($self, inputs, optional_outputs=None)"
    assert mod("atr").info.__doc__.endswith("Get ATR info")
    with raises(ValueError, "ATR requires 3 input arrays, got 2"):
        s.batch_indicator([H, L])
    before = s.__getstate__()
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        s.batch_indicator([np.array([])] * 3)
    assert s.__getstate__() == before
    for other in ("natr", "trvi", "tr"):
        o = mod(other).indicator([H, L, C], [] if other == "tr" else [3.0])[1]
        assert not hasattr(o, "get_info")
        assert repr(o).startswith("<")


def test_atr_and_natr_states_restore_each_other():
    a = mod("atr").indicator([H, L, C], [5.0])[1]
    n = mod("natr").indicator([H, L, C], [5.0])[1]
    assert a.__getstate__() == n.__getstate__()
    n2 = mod("natr").indicator([H, L, C], [9.0])[1]
    n2.__setstate__(a.__getstate__())
    a2 = mod("atr").indicator([H, L, C], [9.0])[1]
    a2.__setstate__(n.__getstate__())
    more = bars(7, seed=9)
    atr_next = a2.batch_indicator(more)[0]
    natr_next = n2.batch_indicator(more, [True])
    np.testing.assert_array_equal(natr_next[1], atr_next)
    np.testing.assert_array_equal(natr_next[0], atr_next / more[2] * 100.0)


@pytest.mark.parametrize(
    "name, inner, text",
    [
        ("atr", '{"wilders_state":{"wilders":1.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null}}',
         "Deserialization error: missing field `tr_state` at line 1 column 84"),
        ("natr", '{"wilders_state":{"wilders":1.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null}}',
         "Deserialization failed: missing field `tr_state` at line 1 column 84"),
        ("tr", '{"prev_close":1.0,"prev_close":2.0}', "Deserialization failed: duplicate field `prev_close` at line 1 column 31"),
        ("tr", "[]", "Deserialization failed: invalid length 0, expected struct State with 1 element at line 1 column 2"),
    ],
)
def test_bad_state_texts_leave_the_state(name, inner, text):
    s = mod(name).indicator([H, L, C], [] if name == "tr" else [3.0])[1]
    before = s.__getstate__()
    with raises(RuntimeError, text):
        s.__setstate__({"inner": inner})
    assert s.__getstate__() == before


def test_trvi_state_texts():
    s = mod("trvi").indicator([H, L, C], [3.0])[1]
    good = s.__getstate__()["inner"]
    for bad in (
        good.replace('"buffer":{', '"buffer":{"x":0,', 1).replace('"capacity":3', '"capacity":4'),  # vals too short
        '[[[1.0,2.0],0,2,2,1],[1.0,0.5,0.5,null],[3.0]]',  # a buffer as an array
        good + "x",
    ):
        with pytest.raises(RuntimeError, match="^Deserialization failed: "):
            s.__setstate__({"inner": bad})
        assert s.__getstate__()["inner"] == good
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})


@pytest.mark.parametrize("name", ["tr", "atr", "natr", "trvi"])
def test_states_pickle_and_copy(name):
    opts = [] if name == "tr" else [4.0]
    head = [x[:30] for x in (H, L, C)]
    tail = [x[30:] for x in (H, L, C)]
    whole, _ = mod(name).indicator([H, L, C], opts)
    _, s = mod(name).indicator(head, opts)
    for t in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s), s):
        got = t.batch_indicator(tail)
        np.testing.assert_array_equal(got[0], whole[0][-10:])
