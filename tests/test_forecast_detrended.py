"""FOSC and DPO from Python: the worked examples in every form, their
relations to TSF and SMA, the texts and counts, min_data, optional outputs,
info, the help texts and the state classes. The four forms agreeing is checked
for them in test_cross_form.py."""
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

fosc = ovira.indicators.fosc
dpo = ovira.indicators.dpo

RT = "Indicator calculation failed: {}"
SA = "SIMD by assets calculation failed: {}"
SO = "SIMD by options calculation failed: {}"
MAX = 18446744073709551615
INF = float("inf")

# ---------------------------------------------------------------- worked examples

LINE = [3.0 + 2.0 * t for t in range(7)]

# x, period, [fosc, tsf, linreg, linregslope, linregintercept], final inner state
FOSC_EXAMPLES = [
    # windows 2 3 4 (forecast 5) and 3 4 8 (forecast 10): 8 lies 37.5% above 5
    ([1.0, 2.0, 3.0, 4.0, 8.0], 3.0, [[37.5], [5.0, 10.0], [4.0, 7.5], [1.0, 2.5], [1.0, 0.0]],
     {"state": {"tsf_state": {"sum_x": 6.0, "sum_y": 12.0, "sum_xy": 20.0, "per": 0.16666666666666666, "n": 3.0,
                              "state": None}, "tsf": 10.0},
      "real": [4.0, 8.0], "period": 3}),
    # a straight line is forecast exactly
    (LINE, 2.0, [[0.0] * 4, LINE[3:] + [17.0], LINE[2:], [2.0] * 5, LINE[:5]],
     {"state": {"tsf_state": {"sum_x": 3.0, "sum_y": 15.0, "sum_xy": 15.0, "per": 1.0, "n": 2.0, "state": None},
                "tsf": 17.0},
      "real": [15.0], "period": 2}),
    # p + 2 values: one fosc value; bar 0 never enters; 2.9 runs as 2; a zero
    # input after a forecast of 5 is -inf
    ([1e9, 3.0, 4.0, 0.0], 2.9, [[-INF], [5.0, -4.0], [4.0, 0.0], [1.0, -4.0], [2.0, 8.0]],
     {"state": {"tsf_state": {"sum_x": 3.0, "sum_y": 0.0, "sum_xy": 0.0, "per": 1.0, "n": 2.0, "state": None},
                "tsf": -4.0},
      "real": [0.0], "period": 2}),
]

# x, period, [dpo, sma], final inner state
DPO_EXAMPLES = [
    # p = 2, d = 2: x[0] less the mean of 2 and 3
    ([1.0, 2.0, 3.0], 2.0, [[-1.5], [2.5]],
     {"state": {"sum": 5.0, "multiplier": 0.5, "state": None}, "real": [2.0, 3.0], "dpo_period": 2, "period": 2}),
    # p = 4, d = 3
    ([1.0, 2.0, 4.0, 8.0, 16.0, 32.0], 4.0, [[-5.5, -11.0], [7.5, 15.0]],
     {"state": {"sum": 60.0, "multiplier": 0.25, "state": None}, "real": [4.0, 8.0, 16.0, 32.0],
      "dpo_period": 3, "period": 4}),
    # p = 1, d = 1: the previous bar less the one-bar running sum
    ([5.0, 7.0, 4.0], 1.0, [[-2.0, 3.0], [7.0, 4.0]],
     {"state": {"sum": 4.0, "multiplier": 1.0, "state": None}, "real": [4.0], "dpo_period": 1, "period": 1}),
    # 20.7 runs as 20, d = 11: bar 20 gives x[9] less the mean of x[1..=20]
    ([float(t) for t in range(21)], 20.7, [[9.0 - 10.5], [10.5]],
     {"state": {"sum": 210.0, "multiplier": 0.05, "state": None}, "real": [float(t) for t in range(1, 21)],
      "dpo_period": 11, "period": 20}),
]


@pytest.mark.parametrize("mod, x, period, outputs, state",
                         [(fosc, *e) for e in FOSC_EXAMPLES] + [(dpo, *e) for e in DPO_EXAMPLES])
def test_examples_in_every_form(mod, x, period, outputs, state):
    x = np.array(x)
    flags = [True] * len(mod.info()["optional_outputs"])
    outs, st = mod.indicator([x], [period], flags)
    assert [o.tolist() for o in outs] == outputs and inner(st) == state
    outs, states = mod.simd_by_assets([[x], [x]], [period], flags)
    assert [o.tolist() for o in outs[1]] == outputs and inner(states[1]) == state
    outs, states = mod.simd_by_options([x], [[2.0], [period]], flags)
    assert [o.tolist() for o in outs[1]] == outputs and inner(states[1]) == state


@pytest.mark.parametrize("period", [2, 3, 14, 60])
def test_fosc_is_the_error_of_the_tsf_forecast(period):
    # The optional outputs are TSF's; fosc compares each bar with the
    # forecast made one bar before it, bit for bit.
    x = walk(200, period) * np.random.default_rng(1).choice([0.01, 1.0, 100.0], 200)
    outs, _ = fosc.indicator([x], [float(period)], [True] * 4)
    want, _ = ovira.indicators.tsf.indicator([x], [float(period)], [True] * 3)
    assert [o.tolist() for o in outs[1:]] == [o.tolist() for o in want]
    u = x[period + 1:]
    assert outs[0].tolist() == (((u - outs[1][:-1]) * 100.0) / u).tolist()


@pytest.mark.parametrize("period", [1, 2, 3, 20, 21, 77])
def test_dpo_is_the_lagged_value_less_the_sma(period):
    x = walk(200, period) * np.random.default_rng(2).choice([0.01, 1.0, 100.0], 200)
    outs, st = dpo.indicator([x], [float(period)], [True])
    sma = ovira.indicators.sma.indicator([x], [float(period)])[0][0]
    d = period // 2 + 1
    assert outs[1].tolist() == sma.tolist()
    assert outs[0].tolist() == (x[period - d:len(x) - d] - sma).tolist()
    assert inner(st)["dpo_period"] == d


# ---------------------------------------------------------------- texts and counts

X20 = walk(20, 1)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: fosc.indicator([walk(15, 1)], [14.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: fosc.indicator([X20], [0.0]), RuntimeError, RT.format("InvalidOptions")),
    # a fit through one point has no slope: refused, as for LINREG
    (lambda: fosc.indicator([X20], [1.0]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: fosc.indicator([X20], [float("nan")]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: fosc.indicator([X20], [1e30]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: dpo.indicator([walk(20, 1)], [20.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: dpo.indicator([X20], [0.5]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: dpo.indicator([X20], [-3.0]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: dpo.indicator([X20], [1e30]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: fosc.indicator([X20, X20], [14.0, 3.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: dpo.indicator([X20], [20.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: fosc.indicator(X20, [14.0]), TypeError, None),
    (lambda: dpo.indicator("abc", [14.0]), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
    (lambda: fosc.indicator([X20[::2]], [3.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: fosc.indicator([np.array([])[::2]], [3.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: fosc.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: dpo.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: dpo.min_data([20.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: fosc.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
    (lambda: dpo.simd_by_assets([[X20]], [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: fosc.simd_by_assets([[X20]] * 3, [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: fosc.simd_by_assets([[X20], [X20], [X20, X20], [X20]], [14.0, 1.0]), ValueError,
     "Asset 2 expected 1 inputs, got 2"),
    (lambda: dpo.simd_by_assets([[X20], []], [14.0, 1.0]), ValueError, "Asset 1 expected 1 inputs, got 0"),
    (lambda: dpo.simd_by_assets([[X20], [X20]], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
    # the lengths before the option
    (lambda: fosc.simd_by_assets([[X20], [walk(1, 2)]], [0.5]), RuntimeError, SA.format("NotEnoughData")),
    (lambda: fosc.simd_by_assets([[X20], [walk(2, 2)]], [0.5]), RuntimeError, SA.format("InvalidOptions")),
    (lambda: dpo.simd_by_assets([[X20], [np.array([])]], [0.5]), RuntimeError, SA.format("NotEnoughData")),
    (lambda: dpo.simd_by_assets([[X20], [walk(1, 2)]], [0.5]), RuntimeError, SA.format("InvalidOptions")),
    (lambda: dpo.simd_by_assets([[X20], [walk(3, 2)]], [3.0]), RuntimeError, SA.format("NotEnoughData")),
    (lambda: fosc.simd_by_assets([[X20], [X20]], [1e20]), RuntimeError, SA.format("NotEnoughData")),
    (lambda: fosc.simd_by_assets([[X20], [X20]], [float("nan")]), RuntimeError, SA.format("InvalidOptions")),
    (lambda: fosc.simd_by_options([X20], [[14.0], [20.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: dpo.simd_by_options([X20, X20], [[14.0]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
    (lambda: dpo.simd_by_options([X20], []), ValueError, "No options provided"),
    (lambda: fosc.simd_by_options([walk(6, 1)], [[0.0], [5.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: fosc.simd_by_options([walk(7, 1)], [[0.0], [5.0]]), RuntimeError, SO.format("InvalidOptions")),
    (lambda: fosc.simd_by_options([walk(4, 1)], [[2.0], [3.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: dpo.simd_by_options([walk(5, 1)], [[0.0], [5.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: dpo.simd_by_options([walk(6, 1)], [[0.0], [5.0]]), RuntimeError, SO.format("InvalidOptions")),
])
def test_errors(call, exc, text):
    if text is None:
        with pytest.raises(exc):
            call()
    else:
        with raises(exc, text):
            call()


@pytest.mark.parametrize("mod, options, expected", [
    (fosc, [14.0], 16), (fosc, [14.9], 16), (fosc, [14.0, 99.0], 16), (fosc, [0.5], 2), (fosc, [-3.0], 2),
    (fosc, [float("nan")], 2), (fosc, [1e30], MAX),
    (dpo, [20.0], 21), (dpo, [20.7], 21), (dpo, [0.5], 1), (dpo, [-3.0], 1), (dpo, [float("nan")], 1),
    (dpo, [1e30], MAX),
])
def test_min_data(mod, options, expected):
    assert mod.min_data(options) == expected


@pytest.mark.parametrize("mod, flags, lengths", [
    (fosc, None, [5]), (fosc, [], [5]), (fosc, [True], [5, 6]),
    (fosc, [False, True, False, True, True], [5, 6, 6]), (fosc, [True] * 4, [5, 6, 6, 6, 6]),
    (dpo, None, [6]), (dpo, [], [6]), (dpo, [False], [6]), (dpo, [True], [6, 6]), (dpo, [True, False, True], [6, 6]),
])
def test_optional_outputs(mod, flags, lengths):
    # 20 bars at period 14: fosc from bar 15, its optional outputs and DPO
    # from bar 14.
    outs, state = mod.indicator([X20], [14.0], flags)
    assert [len(o) for o in outs] == lengths
    assert [len(o) for o in state.batch_indicator([walk(4, 2)], flags)] == [4] * len(lengths)
    outs, states = mod.simd_by_assets([[X20], [walk(25, 3)]], [14.0], flags)
    assert [len(o) for o in outs[1]] == [n + 5 for n in lengths] and len(states) == 2
    outs, states = mod.simd_by_options([X20], [[14.0], [10.0]], flags)
    assert [len(o) for o in outs[1]] == [n + 4 for n in lengths]


def test_info():
    assert fosc.info() == {
        "name": "fosc", "full_name": "Forecast Oscillator", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["fosc"],
        "optional_outputs": ["tsf", "linreg", "linregslope", "linregintercept"],
        "display_groups": [
            {"id": "fosc", "label": "FOSC", "display_type": "Indicator", "outputs": ["fosc"], "offset": None},
            {"id": "tsf_linreg_linregintercept", "label": "Regression", "display_type": "Overlay",
             "outputs": ["tsf", "linreg", "linregintercept"], "offset": None},
            {"id": "linregslope", "label": "LinReg Slope", "display_type": "Indicator",
             "outputs": ["linregslope"], "offset": None}]}
    assert dpo.info() == {
        "name": "dpo", "full_name": "Detrended Price Oscillator", "indicator_type": "Cycle",
        "inputs": ["real"], "options": ["period"], "outputs": ["dpo"], "optional_outputs": ["sma"],
        "display_groups": [
            {"id": "dpo", "label": "DPO", "display_type": "Indicator", "outputs": ["dpo"], "offset": None},
            {"id": "sma", "label": "SMA", "display_type": "Overlay", "outputs": ["sma"], "offset": None}]}
    assert fosc.info() is not fosc.info()


NOTE = ("Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).\n"
        "For other numbers of assets, use the regular indicator function for each asset individually.")


@pytest.mark.parametrize("fn, first, sections", [
    (fosc.simd_by_assets, "Calculate FOSC for multiple assets using SIMD operations",
     ["Parameters:", "Returns:", "FoscState", NOTE]),
    (dpo.simd_by_assets, "Calculate DPO (Detrended Price Oscillator) for multiple assets using SIMD operations",
     ["Parameters:", "Returns:", "DpoState", "Input Structure:", "import ovira", "[20.0]", "[sma]", NOTE]),
    (dpo.simd_by_options,
     "Calculate DPO (Detrended Price Oscillator) for a single asset with multiple options using SIMD",
     ["Parameters:", "Returns:", "DpoState"]),
])
def test_help_texts(fn, first, sections):
    assert fn.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert fn.__doc__.split("\n")[0] == first
    assert all(s in fn.__doc__ for s in sections)


@pytest.mark.parametrize("fn", [fosc.indicator, fosc.info, fosc.min_data, fosc.simd_by_options, dpo.indicator,
                                dpo.min_data])
def test_help_text_signature_only(fn):
    assert fn.__doc__ is None and fn.__text_signature__.startswith("(")


# ---------------------------------------------------------------- state classes


@pytest.mark.parametrize("mod, name, period, kept", [(fosc, "FoscState", 9.0, 8), (dpo, "DpoState", 9.0, 9)])
def test_state_class(mod, name, period, kept):
    x = walk(60, 4)
    whole = mod.indicator([x], [period])[0][0]
    state = mod.indicator([x[:30]], [period])[1]
    T = type(state)
    assert T.__name__ == name and T.__doc__ is None
    assert [m for m in ("batch_indicator", "__getstate__", "__setstate__") if hasattr(T, m)] == [
        "batch_indicator", "__getstate__", "__setstate__"]
    with pytest.raises(TypeError):
        T()
    before = state.__getstate__()
    assert len(inner(state)["real"]) == kept
    # an empty chunk is refused and changes nothing
    with raises(RuntimeError, RT.format("NotEnoughData")):
        state.batch_indicator([np.array([])])
    assert state.__getstate__() == before
    with raises(ValueError, "Expected 1 inputs, got 2"):
        state.batch_indicator([x, x])
    # another state takes it over (white space after the text is fine) and
    # both continue alike
    other = mod.indicator([walk(40, 9)], [3.0])[1]
    other.__setstate__({"inner": before["inner"] + "\n", "other": "x"})
    assert other.__getstate__() == before
    a = state.batch_indicator([x[30:]])[0]
    b = pickle.loads(pickle.dumps(other)).batch_indicator([x[30:]])[0]
    assert a.tolist() == b.tolist() == whole[-30:].tolist()
    # refusals keep the state
    with raises(ValueError, "Missing 'inner' key in state"):
        other.__setstate__({})
    with pytest.raises(TypeError):
        other.__setstate__({"inner": 1})
    for text in ["x", before["inner"] + " x"]:
        with pytest.raises(RuntimeError, match="^Deserialization failed: "):
            other.__setstate__({"inner": text})
    assert other.__getstate__() == before


@pytest.mark.parametrize("mod, change, mentions", [
    # a kept window that does not match the period would make the
    # continuation read or write outside its buffers: refused
    (fosc, lambda s: s.update(real=s["real"][1:]), "`real`"),
    (fosc, lambda s: s.update(real=[]), "`real`"),
    (fosc, lambda s: s.update(period=s["period"] + 1, real=s["real"] + [1.0]), "`n`"),
    (fosc, lambda s: s.update(period=1, real=[]), "`period`"),
    (dpo, lambda s: s.update(real=s["real"] + [1.0]), "`real`"),
    (dpo, lambda s: s.update(real=[]), "`real`"),
    (dpo, lambda s: s.update(dpo_period=s["period"] + 1), "`dpo_period`"),
    (dpo, lambda s: s.update(period=0, real=[], dpo_period=1), "`period`"),
    (dpo, lambda s: s.pop("dpo_period"), "missing field `dpo_period`"),
])
def test_state_texts_that_break_the_continuation(mod, change, mentions):
    state = mod.indicator([walk(40, 1)], [6.0])[1]
    before = state.__getstate__()
    bad = json.loads(before["inner"])
    change(bad)
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + mentions):
        state.__setstate__({"inner": json.dumps(bad)})
    assert state.__getstate__() == before


def test_nan_forecast_round_trips():
    # A NaN input stays in the sums and the forecast: written as null, read
    # back as NaN, and the restored state continues like the original.
    x = walk(30, 5)
    x[-1] = np.nan
    s = fosc.indicator([x], [5.0])[1]
    restored = pickle.loads(pickle.dumps(s))
    st = inner(restored)
    assert st["state"]["tsf"] is None and st["state"]["tsf_state"]["sum_y"] is None
    assert restored.__getstate__() == s.__getstate__()
    assert np.isnan(restored.batch_indicator([walk(3, 6)])[0]).all()


def test_batch_states_continue_alone():
    # The states of both batch forms continue by themselves like the whole run.
    x = [walk(50, 7), walk(44, 8)]
    for mod in (fosc, dpo):
        _, states = mod.simd_by_assets([[a[:-10]] for a in x], [7.0])
        for a, s in zip(x, states):
            assert s.batch_indicator([a[-10:]])[0].tolist() == mod.indicator([a], [7.0])[0][0][-10:].tolist()
        _, states = mod.simd_by_options([x[0][:-10]], [[7.0], [4.0]])
        for p, s in zip([7.0, 4.0], states):
            assert s.batch_indicator([x[0][-10:]])[0].tolist() == mod.indicator([x[0]], [p])[0][0][-10:].tolist()
