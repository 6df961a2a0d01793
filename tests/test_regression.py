"""LINREG and TSF from Python: the worked examples, the step written out on rough
data, the texts and counts, min_data, the help texts and the state classes. The
four forms agreeing is checked for them in test_cross_form.py."""
import json
import pickle
from fractions import Fraction

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

linreg = ovira.indicators.linreg
tsf = ovira.indicators.tsf

RT = "Indicator calculation failed: {}"
SA = "SIMD by assets calculation failed: {}"
SO = "SIMD by options calculation failed: {}"
MAX = 18446744073709551615


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def reference(x, p):
    """The regression as defined: the warm-up over x[1] .. x[p - 1], then per
    bar the sums, slope, intercept and line with every operation rounded on its
    own, the forecast fused. Returns [tsf, linreg, slope, intercept]."""
    x = [float(v) for v in x]
    sx = sxx = sy = sxy = 0.0
    for k in range(1, p):
        sx += float(k)
        sxx += float(k) * float(k)
        sy += x[k]
        sxy += float(k) * x[k]
    n = float(p)
    sum_x = sx + n
    per = 1.0 / ((float(p * p) + sxx) * n - sum_x * sum_x)
    out = [[], [], [], []]
    for t in range(p, len(x)):
        sxy = sxy + n * x[t]
        sy = sy + x[t]
        slope = (n * sxy - sum_x * sy) * per
        intercept = (sy - sum_x * slope) / n
        out[0].append(fma(slope, 1.0 + n, intercept))
        out[1].append(n * slope + intercept)
        out[2].append(slope)
        out[3].append(intercept)
        sxy = sxy - sy
        sy = sy - x[t - p + 1]
    return out


# ---------------------------------------------------------------- worked examples

LINE = [3.0 + 2.0 * t for t in range(8)]

# x, period, [linreg, linregslope, linregintercept], final inner state
LINREG_EXAMPLES = [
    ([1.0, 2.0, 3.0, 4.0], 3.0, [[4.0], [1.0], [1.0]],
     {"state": {"sum_x": 6.0, "sum_y": 7.0, "sum_xy": 11.0, "per": 0.16666666666666666, "n": 3.0, "state": None},
      "real": [3.0, 4.0], "period": 3}),
    # a straight line with p = 2 is exact: the line at its bar, slope 2, the
    # line one bar before the window
    (LINE, 2.0, [LINE[2:], [2.0] * 6, LINE[:6]],
     {"state": {"sum_x": 3.0, "sum_y": 17.0, "sum_xy": 17.0, "per": 1.0, "n": 2.0, "state": None},
      "real": [17.0], "period": 2}),
    # p + 1 values give one value; bar 0 never enters; 2.9 runs as 2
    ([1e9, 1.0, 4.0], 2.9, [[4.0], [3.0], [-2.0]],
     {"state": {"sum_x": 3.0, "sum_y": 4.0, "sum_xy": 4.0, "per": 1.0, "n": 2.0, "state": None},
      "real": [4.0], "period": 2}),
]


@pytest.mark.parametrize("x, period, outputs, state", LINREG_EXAMPLES)
def test_linreg_examples(x, period, outputs, state):
    x = np.array(x)
    outs, st = linreg.indicator([x], [period], [True, True])
    assert [o.tolist() for o in outs] == outputs and inner(st) == state
    outs, states = linreg.simd_by_assets([[x], [x]], [period], [True, True])
    assert [o.tolist() for o in outs[1]] == outputs and inner(states[1]) == state
    outs, states = linreg.simd_by_options([x], [[2.0], [period]], [True, True])
    assert [o.tolist() for o in outs[1]] == outputs and inner(states[1]) == state


# x, period, [tsf, linreg, linregslope, linregintercept]
TSF_EXAMPLES = [
    ([1.0, 2.0, 3.0, 4.0], 3.0, [[5.0], [4.0], [1.0], [1.0]]),
    # the forecast of a straight line is the next bar's value
    (LINE, 2.0, [LINE[3:] + [19.0], LINE[2:], [2.0] * 6, LINE[:6]]),
    # a flat series: slope exactly 0, every value the level
    ([5.0] * 6, 4.0, [[5.0] * 2, [5.0] * 2, [0.0] * 2, [5.0] * 2]),
]


@pytest.mark.parametrize("x, period, outputs", TSF_EXAMPLES)
def test_tsf_examples(x, period, outputs):
    x = np.array(x)
    outs, st = tsf.indicator([x], [period], [True, True, True])
    assert [o.tolist() for o in outs] == outputs
    assert inner(st) == inner(linreg.indicator([x], [period])[1])
    outs, _ = tsf.simd_by_options([x], [[period], [2.0]], [True, True, True])
    assert [o.tolist() for o in outs[0]] == outputs


@pytest.mark.parametrize("period", [2, 3, 14, 60])
def test_the_step_written_out(period):
    x = walk(200, period) * np.random.default_rng(1).choice([0.01, 1.0, 100.0], 200)
    want = reference(x, period)
    outs, _ = tsf.indicator([x], [float(period)], [True, True, True])
    assert [o.tolist() for o in outs] == want
    outs, _ = linreg.indicator([x], [float(period)], [True, True])
    assert [o.tolist() for o in outs] == want[1:]


def test_straight_line_forecast():
    t = np.arange(60.0)
    x = 7.25 - 1.5 * t
    outs, _ = tsf.indicator([x], [14.0], [True])
    np.testing.assert_allclose(outs[0], 7.25 - 1.5 * (t[14:] + 1), rtol=0, atol=1e-9)
    np.testing.assert_allclose(outs[1], x[14:], rtol=0, atol=1e-9)


# ---------------------------------------------------------------- texts and counts

X20 = walk(20, 1)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: linreg.indicator([walk(14, 1)], [14.0]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: linreg.indicator([X20], [0.0]), RuntimeError, RT.format("InvalidOptions")),
    # a fit through one point has no slope: refused
    (lambda: linreg.indicator([X20], [1.0]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: tsf.indicator([X20], [1.9]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: tsf.indicator([X20], [float("nan")]), RuntimeError, RT.format("InvalidOptions")),
    (lambda: tsf.indicator([X20], [1e30]), RuntimeError, RT.format("NotEnoughData")),
    (lambda: linreg.indicator([X20, X20], [14.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: linreg.indicator([X20], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: tsf.indicator([X20, X20], [14.0], "ab"), TypeError,
     "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: linreg.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: tsf.min_data([14.0, 99.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: linreg.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
    (lambda: linreg.simd_by_assets([[X20]] * 3, [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: linreg.simd_by_assets([[X20]], [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: tsf.simd_by_assets([[X20]] * 32, [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 32"),
    (lambda: linreg.simd_by_assets([[X20], [X20, X20], [X20], [X20]], [14.0, 1.0]), ValueError,
     "Asset 1 expected 1 inputs, got 2"),
    (lambda: tsf.simd_by_assets([[X20], [X20]], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: linreg.simd_by_assets([[X20], [np.array([])]], [14.0]), RuntimeError, SA.format("NotEnoughData")),
    (lambda: tsf.simd_by_assets([[X20], [X20]], [0.5]), RuntimeError, SA.format("InvalidOptions")),
    (lambda: linreg.simd_by_assets([[X20], [X20]], [1.0]), RuntimeError, SA.format("InvalidOptions")),
    (lambda: linreg.simd_by_assets([[X20], [X20[::2]]], [3.0]), TypeError,
     "The given array is not contiguous or is misaligned."),
    (lambda: linreg.simd_by_assets([[X20], [X20]], [3.0], "ab"), TypeError,
     "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: linreg.simd_by_options([X20], [[5.0], [10.0, 1.0]]), ValueError,
     "Option set 1 expected 1 values, got 2"),
    (lambda: linreg.simd_by_options([X20, X20], [[5.0], [10.0, 1.0]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: tsf.simd_by_options([X20], []), ValueError, "No options provided"),
    (lambda: tsf.simd_by_options([walk(50, 1)], [[100.0], [0.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: tsf.simd_by_options([walk(3, 1)], [[-5.0], [3.0]]), RuntimeError, SO.format("NotEnoughData")),
    (lambda: tsf.simd_by_options([walk(10, 1)], [[-5.0], [3.0]]), RuntimeError, SO.format("InvalidOptions")),
    (lambda: linreg.simd_by_options([walk(10, 1)], [[2.0], [0.5]]), RuntimeError, SO.format("InvalidOptions")),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("mod, options, expected", [
    (linreg, [14.0], 15), (linreg, [14.0, 99.0], 15), (linreg, [14.9], 15), (linreg, [-3.0], 1),
    (linreg, [float("nan")], 1), (linreg, [1e30], MAX), (tsf, [14.0], 15), (tsf, [2.0], 3), (tsf, [1e300], MAX),
])
def test_min_data(mod, options, expected):
    assert mod.min_data(options) == expected


@pytest.mark.parametrize("mod, flags, count", [
    (linreg, None, 1), (linreg, [], 1), (linreg, [True, True], 3), (linreg, [False, True], 2),
    (linreg, [True, True, True], 3), (tsf, None, 1), (tsf, [True], 2), (tsf, [False, False, True], 2),
    (tsf, [True, True, True], 4),
])
def test_optional_outputs(mod, flags, count):
    outs, state = mod.indicator([X20], [14.0], flags)
    assert len(outs) == count and all(len(o) == 6 for o in outs)
    more = state.batch_indicator([walk(4, 2)], flags)
    assert len(more) == count and all(len(o) == 4 for o in more)
    outs, states = mod.simd_by_assets([[X20], [walk(25, 3)]], [14.0], flags)
    assert [len(o) for o in outs[1]] == [11] * count and len(states) == 2


def test_optional_output_positions():
    full = linreg.indicator([X20], [5.0], [True, True])[0]
    outs = linreg.indicator([X20], [5.0], [False, True])[0]
    assert [o.tolist() for o in outs] == [full[0].tolist(), full[2].tolist()]
    outs, states = tsf.simd_by_options([walk(30, 1)], [[5.0], [10.0]])
    assert [len(o[0]) for o in outs] == [25, 20]
    assert [type(s).__name__ for s in states] == ["TsfState", "TsfState"]


def test_info():
    assert linreg.info() == {
        "name": "linreg", "full_name": "Linear Regression", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["linreg"],
        "optional_outputs": ["linregslope", "linregintercept"],
        "display_groups": [
            {"id": "linreg_linregintercept", "label": "Regression", "display_type": "Overlay",
             "outputs": ["linreg", "linregintercept"], "offset": None},
            {"id": "linregslope", "label": "Linear Regression Slope", "display_type": "Indicator",
             "outputs": ["linregslope"], "offset": None}]}
    assert tsf.info() == {
        "name": "tsf", "full_name": "Time Series Forecast", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["tsf"],
        "optional_outputs": ["linreg", "linregslope", "linregintercept"],
        "display_groups": [
            {"id": "tsf_linreg_linregintercept", "label": "Regression", "display_type": "Overlay",
             "outputs": ["tsf", "linreg", "linregintercept"], "offset": None},
            {"id": "linregslope", "label": "LinReg Slope", "display_type": "Indicator",
             "outputs": ["linregslope"], "offset": None}]}


NOTE = ("Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).\n"
        "For other numbers of assets, use the regular indicator function for each asset individually.")


@pytest.mark.parametrize("fn, first, sections", [
    (linreg.simd_by_assets, "Calculate LINREG (Linear Regression) for multiple assets using SIMD operations",
     ["Parameters:", "Returns:", NOTE]),
    (tsf.simd_by_assets, "Calculate Time Series Forecast (TSF) for multiple assets using SIMD operations",
     ["Parameters:", "Returns:", "Input Structure:", "import ovira", "[5.0]", NOTE]),
    (tsf.simd_by_options, "Calculate Time Series Forecast (TSF) for a single asset with multiple options using SIMD",
     ["Parameters:", "Returns:"]),
])
def test_help_texts(fn, first, sections):
    assert fn.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert fn.__doc__.split("\n")[0] == first
    assert all(s in fn.__doc__ for s in sections)
    assert fn.__doc__.endswith(NOTE) == (NOTE in sections)


def test_help_text_signature_only():
    assert linreg.simd_by_options.__doc__ is None
    assert linreg.simd_by_options.__text_signature__ == "(inputs, options, optional_outputs=None)"


# ---------------------------------------------------------------- state classes


@pytest.mark.parametrize("mod, name", [(linreg, "LinregState"), (tsf, "TsfState")])
def test_state_class(mod, name):
    x = walk(60, 4)
    whole = mod.indicator([x], [9.0])[0][0]
    state = mod.indicator([x[:30]], [9.0])[1]
    T = type(state)
    assert T.__name__ == name and T.__doc__ is None and not hasattr(T, "get_info")
    with pytest.raises(TypeError):
        T()
    before = state.__getstate__()
    # an empty chunk is refused and changes nothing
    with raises(RuntimeError, RT.format("NotEnoughData")):
        state.batch_indicator([np.array([])])
    assert state.__getstate__() == before
    # another state takes it over and both continue alike
    other = mod.indicator([walk(40, 9)], [3.0])[1]
    other.__setstate__({"inner": before["inner"], "other": "x"})
    assert other.__getstate__() == before
    a = state.batch_indicator([x[30:]])[0]
    b = pickle.loads(pickle.dumps(other)).batch_indicator([x[30:]])[0]
    assert a.tolist() == b.tolist() == whole[21:].tolist()
    # refusals keep the state
    with raises(ValueError, "Missing 'inner' key in state"):
        other.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        other.__setstate__({"inner": before["inner"] + " x"})
    bad = json.loads(before["inner"])
    bad["real"] = bad["real"][1:]
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*`real`"):
        other.__setstate__({"inner": json.dumps(bad)})
    bad = json.loads(before["inner"])
    bad["period"], bad["real"], bad["state"]["n"] = 1, [], 1.0
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*`period`"):
        other.__setstate__({"inner": json.dumps(bad)})
    assert other.__getstate__() == before


def test_nan_in_the_sums_round_trips():
    # A NaN input stays in the sums: written as null, read back as NaN, and
    # the restored state continues like the original (NaN for good).
    x = walk(30, 5)
    x[-1] = np.nan
    s = tsf.indicator([x], [5.0])[1]
    restored = pickle.loads(pickle.dumps(s))
    st = inner(restored)
    assert st["real"][-1] is None and st["state"]["sum_y"] is None
    assert restored.__getstate__() == s.__getstate__()
    assert np.isnan(restored.batch_indicator([walk(3, 6)])[0]).all()
