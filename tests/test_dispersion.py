"""STDDEV, SMA envelope and MD from Python: the worked examples, the flat-series
cases, the texts and counts, min_data and the state classes. The four forms
agreeing is checked for them in test_cross_form.py."""
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

stddev = ovira.indicators.stddev
smaenvelope = ovira.indicators.smaenvelope
md = ovira.indicators.md

EPS = 2.0 ** -52
RT = "Indicator calculation failed: {}"
MAX = 18446744073709551615


# ---------------------------------------------------------------- worked examples


def test_stddev_example_and_state():
    x = np.arange(1.0, 7.0)
    outs, state = stddev.indicator([x], [3.0], [True])
    assert [o.tolist() for o in outs] == [
        [0.8164965809277257, 0.8164965809277255, 0.8164965809277251], [3.0, 4.0, 5.0]]
    assert inner(state) == {"real": [4.0, 5.0, 6.0],
                            "state": {"sma_state": {"sum": 15.0, "multiplier": 1 / 3, "state": None},
                                      "sum_sq": 77.0},
                            "period": 3}
    # by option: periods 3 and 2 on the one series
    outs, states = stddev.simd_by_options([x], [[3.0], [2.0]], [True])
    assert [o.tolist() for o in outs[1]] == [[0.5] * 4, [2.5, 3.5, 4.5, 5.5]]
    st = inner(states[1])
    assert st["real"] == [5.0, 6.0] and st["state"]["sma_state"]["sum"] == 11.0 and st["state"]["sum_sq"] == 61.0


@pytest.mark.parametrize("value, period, expected", [
    (1.0, 2.0, EPS),                    # exactly flat: floored
    (1.0, 5.0, 7.450580596923828e-09),  # 1/5 rounds: a small variance remains
    (0.1, 3.0, EPS),                    # the variance rounds below zero: floored, not NaN
    (0.0, 3.0, EPS),
])
def test_stddev_flat_series(value, period, expected):
    for outs in (stddev.indicator([np.full(8, value)], [period])[0],
                 stddev.simd_by_assets([[np.full(8, value)]] * 2, [period])[0][1],
                 stddev.simd_by_options([np.full(8, value)], [[period], [1.0]])[0][0]):
        assert len(outs) == 1
        assert outs[0].tolist() == [expected] * (8 - int(period))


def test_stddev_nan_is_not_floored():
    x = walk(30, 2)
    x[10] = np.nan
    outs, _ = stddev.indicator([x], [4.0])
    assert np.isfinite(outs[0][:6]).all()
    assert np.isnan(outs[0][6:]).all()


@pytest.mark.parametrize("value", [1.0, 3.7])
def test_md_flat_series_is_zero_in_every_form(value):
    x = np.full(12, value)
    want = [0.0] * 8
    assert md.indicator([x], [4.0])[0][0].tolist() == want
    for outs in md.simd_by_assets([[x], [x]], [4.0])[0] + md.simd_by_options([x], [[4.0], [4.0]])[0]:
        assert outs[0].tolist() == want


def test_smaenvelope_example():
    outs, state = smaenvelope.indicator([np.array([1.0, 2.0, 3.0])], [1.0, 10.0])
    assert [o.tolist() for o in outs] == [[1.8, 3 - 0.30000000000000004], [2.0, 3.0], [2.2, 0.30000000000000004 + 3]]
    assert inner(state) == {"real": [3.0],
                            "state": {"sma_state": {"sum": 3.0, "multiplier": 1.0, "state": None},
                                      "percentage": 0.1},
                            "period": 1}
    # a NaN percentage never computes
    with raises(RuntimeError, RT.format("InvalidOptions")):
        smaenvelope.indicator([np.arange(10.0)], [3.0, float("nan")])


# ---------------------------------------------------------------- texts and counts

SA = "SIMD by assets calculation failed: {}"
SO = "SIMD by options calculation failed: {}"


@pytest.mark.parametrize("call, exc, text", [
    (lambda: stddev.indicator([walk(20, 1)], [5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: stddev.indicator([walk(20, 1)], [0.0]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: stddev.indicator([walk(20, 1)], [float("nan")]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: stddev.indicator([walk(5, 1)], [5.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: stddev.min_data([5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: stddev.simd_by_assets([[walk(20, k)] for k in range(3)], [5.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: stddev.simd_by_assets([[walk(20, 0)], [walk(20, 1)], [walk(20, 2), walk(20, 3)], [walk(20, 4)]], [5.0]),
     ValueError, "Asset 2 expected 1 inputs, got 2"),
    (lambda: stddev.simd_by_options([walk(20, 1)], [[2.0], [3.0, 1.0]]), ValueError,
     "Option set 1 expected 1 values, got 2"),
    (lambda: stddev.simd_by_options([walk(10, 1)], [[20.0], [0.5]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: stddev.simd_by_options([walk(10, 1)], [[3.0], [0.5]]), RuntimeError, SO.format("InvalidOptions")),
    (lambda: stddev.simd_by_assets([[walk(10, 1)], [walk(10, 2)]], [float("nan")]), RuntimeError,
     SA.format("InvalidOptions")),
    (lambda: smaenvelope.indicator([walk(20, 1)], [14.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: smaenvelope.indicator([walk(20, 1)], [14.0, 2.5, 1.0]), ValueError, "Expected 2 options, got 3"),
    (lambda: smaenvelope.indicator([walk(20, 1)], [14.0, 0.0]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: smaenvelope.indicator([walk(14, 1)], [14.0, 2.5]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: smaenvelope.simd_by_options([walk(20, 1)], [[2.0, 1.0], [3.0]]), ValueError,
     "Option set 1 expected 2 values, got 1"),
    (lambda: smaenvelope.simd_by_assets([[walk(20, 1)], [walk(3, 2)]], [5.0, -1.0]), RuntimeError,
     SA.format("NotEnoughData")),
    (lambda: smaenvelope.min_data([14.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: md.indicator([np.array([])], [0.5]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: md.indicator([np.arange(3.0)], [3.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: md.simd_by_assets([], [3.0]), ValueError, "No assets provided"),
    (lambda: md.simd_by_options([walk(6, 1)], [[2.0], [3.0, 1.0]]), ValueError,
     "Option set 1 expected 1 values, got 2"),
    (lambda: md.simd_by_options([walk(6, 1)], [[2.0], [3.0], [4.0]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: md.simd_by_options([walk(5, 1)], [[2.0], [5.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: md.min_data([]), ValueError, "Expected 1 options, got 0"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("mod, options, expected", [
    (stddev, [5.0], 6), (stddev, [14.9], 15), (stddev, [0.0], 1), (stddev, [-5.0], 1), (stddev, [float("nan")], 1),
    (stddev, [1e300], MAX),
    (smaenvelope, [14.0, 2.5], 15), (smaenvelope, [14.0, 2.5, 1.0], 15), (smaenvelope, [14.9, 1.0], 15),
    (smaenvelope, [0.0, 1.0], 1), (smaenvelope, [-5.0, 1.0], 1), (smaenvelope, [float("nan"), 1.0], 1),
    (md, [3.0], 4), (md, [2.9], 3), (md, [0.0], 1), (md, [-1.0], 1), (md, [float("nan")], 1), (md, [3.0, 7.0], 4),
])
def test_min_data(mod, options, expected):
    assert mod.min_data(options) == expected


@pytest.mark.parametrize("mod, flags, count", [
    (stddev, None, 1), (stddev, [], 1), (stddev, [False], 1), (stddev, [True], 2), (stddev, [True, False], 2),
    (md, None, 1), (md, [False], 1), (md, [True], 2),
    (smaenvelope, None, 3), (smaenvelope, [True, True], 3),
])
def test_optional_outputs(mod, flags, count):
    options = [3.0, 2.5] if mod is smaenvelope else [3.0]
    outs, state = mod.indicator([walk(10, 1)], options, flags)
    assert len(outs) == count and all(len(o) == 7 for o in outs)
    more = state.batch_indicator([walk(4, 2)], flags)
    assert len(more) == count and all(len(o) == 4 for o in more)


def test_info():
    assert stddev.info() == {
        "name": "stddev", "full_name": "Standard Deviation", "indicator_type": "Volatility",
        "inputs": ["real"], "options": ["period"], "outputs": ["stddev"], "optional_outputs": ["sma"],
        "display_groups": [
            {"id": "stddev", "label": "STDDEV", "display_type": "Indicator", "outputs": ["stddev"], "offset": None},
            {"id": "sma", "label": "SMA", "display_type": "Overlay", "outputs": ["sma"], "offset": None}]}
    assert smaenvelope.info() == {
        "name": "smaenvelope", "full_name": "SMA Envelope", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period", "percentage"], "outputs": ["lower", "middle", "upper"],
        "optional_outputs": [],
        "display_groups": [{"id": "smaenvelope", "label": "SMA Envelope", "display_type": "Overlay",
                            "outputs": ["lower", "middle", "upper"], "offset": None}]}
    assert md.info() == {
        "name": "md", "full_name": "Mean Deviation", "indicator_type": "Volatility",
        "inputs": ["real"], "options": ["period"], "outputs": ["md"], "optional_outputs": ["sma"],
        "display_groups": [{"id": "md", "label": "MD", "display_type": "Indicator", "outputs": ["md"],
                            "offset": None}]}


@pytest.mark.parametrize("mod, name, options", [
    (stddev, "StddevState", [5.0]), (smaenvelope, "SmaEnvelopeState", [5.0, 2.5]), (md, "MdState", [5.0])])
def test_state_class(mod, name, options):
    state = mod.indicator([walk(30, 4)], options)[1]
    T = type(state)
    assert T.__name__ == name and T.__doc__ is None and not hasattr(T, "get_info")
    with pytest.raises(TypeError):
        T()
    before = state.__getstate__()
    with raises(RuntimeError, RT.format("NotEnoughData")):
        state.batch_indicator([np.array([])])
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        state.__setstate__({"inner": "not json"})
    # a window that does not hold `period` values is refused, naming the field
    bad = inner(state)
    bad["real"] = bad["real"][1:]
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*`real`"):
        state.__setstate__({"inner": json.dumps(bad)})
    assert state.__getstate__() == before
    # NaN in the window is written as null and read back as NaN
    x = walk(30, 5)
    x[-1] = np.nan
    s = mod.indicator([x], options)[1]
    restored = pickle.loads(pickle.dumps(s))
    assert inner(restored)["real"][-1] is None
    assert restored.__getstate__() == s.__getstate__()
