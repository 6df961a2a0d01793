"""BBANDS and VOLATILITY from Python: the worked examples, the texts of their
own, the counts, the batch forms and state continuation through pickling."""
import copy
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import in_age_order, raises

bbands = ovira.indicators.bbands
volatility = ovira.indicators.volatility


def walk(n, seed):
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(0.0, 1.0, n))


# ---------------------------------------------------------------- worked examples


def test_bbands_example_and_state():
    outs, state = bbands.indicator([np.array([1.0, 2, 3, 4, 5])], [4.0, 2.0])
    assert [o.tolist() for o in outs] == [[1.2639320225002102], [3.5], [5.73606797749979]]
    inner = json.loads(state.__getstate__()["inner"])
    assert inner == {"real": [2.0, 3.0, 4.0, 5.0],
                     "state": {"stddev_state": {"sma_state": {"sum": 14.0, "multiplier": 0.25, "state": None},
                                                "sum_sq": 54.0},
                               "std_dev": 2.0},
                     "period": 4}
    nxt = state.batch_indicator([np.array([6.0])])
    assert [o.tolist() for o in nxt] == [[2.26393202250021], [4.5], [6.73606797749979]]


@pytest.mark.parametrize("value, lower, upper", [
    (1.0, 0.9999999999999996, 1.0000000000000004),
    (0.0, -4.440892098500626e-16, 4.440892098500626e-16),
])
def test_bbands_flat_series(value, lower, upper):
    outs, _ = bbands.indicator([np.full(6, value)], [4.0, 2.0])
    assert outs[0].tolist() == [lower, lower]
    assert outs[1].tolist() == [value, value]
    assert outs[2].tolist() == [upper, upper]


def test_volatility_flat_series_and_lengths():
    outs, _ = volatility.indicator([np.full(16, 101.5)], [14.0])
    assert outs[0].tolist() == [3.524848827571324e-15]
    flagged, _ = volatility.indicator([np.full(16, 101.5)], [14.0], [True])
    assert [o.tolist() for o in flagged] == [o.tolist() for o in outs]


def test_volatility_zero_price_gives_nan_not_a_tiny_value():
    x = walk(40, 3)
    x[20] = 0.0
    out = volatility.indicator([x], [5.0])[0][0]
    assert np.isfinite(out[:15]).all()        # bars 6 .. 20
    assert np.isnan(out[15:]).all()           # from bar 21, whose return divides by the zero


# ---------------------------------------------------------------- texts and counts

RT = "Indicator calculation failed: {}"


@pytest.mark.parametrize("call, exc, text", [
    # BBANDS: texts of its own, option values checked before any array.
    (lambda: bbands.indicator([np.arange(10.0)], [20.0, 2.0]), RuntimeError,
     "BBANDS calculation error: Not enough data input parameter"),
    (lambda: bbands.indicator([np.arange(100.0)], [0.0, 2.0]), ValueError, "Invalid options: period >= 1, std_dev > 0"),
    (lambda: bbands.indicator([np.arange(3.0)], [20.0, 0.0]), ValueError, "Invalid options: period >= 1, std_dev > 0"),
    (lambda: bbands.indicator([np.arange(100.0)], [float("nan"), 2.0]), ValueError,
     "Invalid options: period >= 1, std_dev > 0"),
    (lambda: bbands.indicator([np.arange(100.0)], [5.0, float("nan")]), ValueError,
     "Invalid options: period >= 1, std_dev > 0"),
    (lambda: bbands.indicator([np.arange(10.0), np.arange(10.0)], [2.0, 2.0]), ValueError,
     "BBANDS requires 1 input arrays, got 2"),
    (lambda: bbands.indicator([np.arange(10.0)], [20.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: bbands.min_data([20.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: bbands.simd_by_assets([[walk(50, 1)], [walk(50, 2)]], [0.0, 2.0]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: bbands.simd_by_assets([[walk(50, 1)], [walk(20, 2)]], [20.0, 2.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: bbands.simd_by_assets([[walk(50, 1)], [walk(20, 2)]], [20.0, -1.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: bbands.simd_by_options([walk(50, 1)], [[5.0, 2.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: bbands.simd_by_options([walk(50, 1)], [[5.0, 2.0], [5.0, 2.0], [5.0], [5.0, 2.0]]), ValueError,
     "Option set 2 expected 2 values, got 1"),
    # VOLATILITY: the template's texts.
    (lambda: volatility.indicator([walk(15, 1)], [14.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: volatility.indicator([walk(100, 1)], [0.5]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: volatility.indicator([walk(100, 1), walk(100, 2)], [5.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: volatility.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: volatility.simd_by_assets([[walk(50, k)] for k in range(3)], [5.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: volatility.simd_by_options([walk(6, 1)], [[5.0], [3.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: volatility.simd_by_options([walk(100, 1)], [[5.0], [0.5]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("mod, options, expected", [
    (bbands, [20.0, 2.0], 21), (bbands, [20.0, -1.0], 21), (bbands, [-5.0, 2.0], 1),
    (bbands, [1e300, 2.0], 18446744073709551615),
    (volatility, [14.0], 16), (volatility, [0.0], 2), (volatility, [-3.0], 2), (volatility, [0.5], 2),
    (volatility, [float("inf")], 18446744073709551615),
])
def test_min_data(mod, options, expected):
    assert mod.min_data(options) == expected


def test_bbands_state_class():
    state = bbands.indicator([walk(30, 4)], [5.0, 2.0])[1]
    T = type(state)
    assert T.__name__ == "BbandsState" and T.__doc__ == "Bollinger Bands State wrapper for Python"
    assert state.get_info() == "Bollinger Bands State - internal state for Bollinger Bands"
    assert repr(state) == "BbandsState(internal)"
    assert T.get_info.__doc__ == "Get indicator info"
    assert bbands.info.__doc__ == "Get BBANDS info" and bbands.min_data.__doc__ == "Get minimum data required"
    before = state.__getstate__()
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        state.batch_indicator([np.array([])])
    with raises(ValueError, "BBANDS requires 1 input arrays, got 0"):
        state.batch_indicator([])
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization error: missing field `real`"):
        state.__setstate__({"inner": "{}"})
    assert state.__getstate__() == before


def test_volatility_state_class():
    state = volatility.indicator([walk(30, 4)], [5.0])[1]
    T = type(state)
    assert T.__name__ == "VolatilityState" and T.__doc__ is None and not hasattr(T, "get_info")
    with raises(RuntimeError, RT.format("NotEnoughData")):
        state.batch_indicator([np.array([])])
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        state.__setstate__({"inner": "{}"})


# ---------------------------------------------------------------- forms agree


@pytest.mark.parametrize("mod, options, sets", [
    (bbands, [14.0, 2.0], [[14.0, 2.0], [5.0, 1.5], [1.0, 3.0], [30.0, 0.5]]),
    (volatility, [14.0], [[14.0], [5.0], [1.0], [30.0]]),
])
def test_forms_agree(mod, options, sets):
    x = walk(120, 7)
    whole, state = mod.indicator([x], options)
    # continuation after pickling, and through copies
    head, s = mod.indicator([x[:60]], options)
    for t in (pickle.loads(pickle.dumps(s)), copy.deepcopy(s), s):
        tail = t.batch_indicator([x[60:]])
        for w, h, c in zip(whole, head, tail):
            np.testing.assert_array_equal(np.concatenate([h, c]), w)
    assert s.__getstate__() == state.__getstate__()
    # by asset, unequal lengths
    assets = [walk(120 - 9 * k, 20 + k) for k in range(4)]
    outs, states = mod.simd_by_assets([[a] for a in assets], options)
    for a, o, st in zip(assets, outs, states):
        w, ws = mod.indicator([a], options)
        for got, want in zip(o, w):
            np.testing.assert_array_equal(got, want)
        assert in_age_order(st) == in_age_order(ws)
    # by option
    outs, states = mod.simd_by_options([x], sets)
    for opt, o, st in zip(sets, outs, states):
        w, ws = mod.indicator([x], opt)
        for got, want in zip(o, w):
            np.testing.assert_array_equal(got, want)
        assert in_age_order(st) == in_age_order(ws)
