"""The submodule stoch: the definition written out and checked in the whole
input, the continuation and both batch forms, the lengths and the range floor,
min_data, info, the binding's texts and error kinds, the state text and the
texts StochState refuses, and the batch functions' help texts."""
import copy
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, hlc, inner, raises

S = ovira.indicators.stoch
NAN = float("nan")
TINY = 2.0 ** -52


def _stoch(high, low, close, k, s, d):
    """stoch_k of bars k + s .. n - 1 and stoch_d of bars k + s + d .. n - 1,
    the sums in the order the library keeps them (the warm-up adds then
    subtracts, the steady state adds the difference)."""
    n, total = len(high), k + s + d
    rk, rd, ik, id_, ck = [0.0] * s, [0.0] * d, 0, 0, 0
    ksum = dsum = 0.0
    km, dm = 1.0 / s, 1.0 / d
    sk, sd = [], []
    for t in range(k + 1, n):
        lo, hi = min(low[t - k + 1:t + 1]), max(high[t - k + 1:t + 1])
        r = hi - lo
        raw = ((close[t] - lo) * 100.0) / (r if r > TINY else TINY)
        if t < total:
            ksum = ksum + raw
            if ck == s:
                ksum = ksum - rk[ik]
            rk[ik], ik, ck = raw, (ik + 1) % s, min(ck + 1, s)
            if ck == s:
                slow = km * ksum
                sk.append(slow)
                dsum = dsum + slow
                rd[id_], id_ = slow, (id_ + 1) % d
        else:
            ksum = ksum + (raw - rk[ik])
            rk[ik], ik = raw, (ik + 1) % s
            slow = km * ksum
            dsum = dsum + (slow - rd[id_])
            rd[id_], id_ = slow, (id_ + 1) % d
            sk.append(slow)
            sd.append(dm * dsum)
    return [np.array(sk), np.array(sd)]


def _same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)


@pytest.mark.parametrize("options,n", [([14, 3, 3], 30), ([14, 3, 3], 21), ([1, 1, 1], 10), ([5, 2, 4], 500),
                                       ([2.5, 2.5, 2.5], 40), ([14.9, 3.2, 3.7], 60)])
def test_the_definition_in_every_form(options, n):
    data = hlc(n, seed=n)
    k, s, d = (int(o) for o in options)
    want = _stoch(*[list(x) for x in data], k, s, d)
    out, state = S.indicator(data, options)
    _same(out, want)
    m = S.min_data(options)
    for split in sorted({m, (m + n) // 2, n - 1}):
        if not m <= split < n:
            continue
        _, st = S.indicator([x[:split] for x in data], options)
        tail = st.batch_indicator([x[split:] for x in data])
        _same(tail, [w[len(w) - (n - split):] for w in want])
        assert inner(st) == inner(state)
    other = hlc(n + 13, seed=1)
    outs, states = S.simd_by_assets([other, data], options)
    _same(outs[1], want)
    outs, states = S.simd_by_options(data, [[1, 1, 1], options])
    _same(outs[1], want)


@pytest.mark.parametrize("bars,options,want", [
    # every bar the same: 0
    ([[5.0] * 8] * 3, [2, 2, 2], [[0.0] * 4, [0.0] * 2]),
    # a flat window with the close 1 above its low: 100 / 2^-52, finite
    ([[5.0] * 6, [5.0] * 6, [6.0] * 6], [1, 1, 1], [[4.503599627370496e17] * 4, [4.503599627370496e17] * 3]),
    # k_period 1: the bar's own range
    ([[0, 0, 12, 9], [0, 0, 8, 5], [0, 0, 11, 6]], [1, 1, 1], [[75.0, 25.0], [25.0]]),
    # first raw %K at bar k + 1; the window of bar 3 is bars 2 .. 3
    ([[3, 5, 4, 6, 7], [1, 2, 1, 3, 5], [2, 4, 2, 5, 6]], [2, 1, 1], [[80.0, 75.0], [75.0]]),
    # a NaN high in the window: the range stays NaN, not floored
    ([[1, 2, 3, 4, 5, NAN, 7], [0, 1, 2, 3, 4, 5, 6], [0, 0, 2.5, 3.5, 4.5, 5.5, 6.5]], [2, 1, 1],
     [[75.0, 75.0, NAN, NAN], [75.0, NAN, NAN]]),
])
def test_examples(bars, options, want):
    data = [np.array(b, dtype=np.float64) for b in bars]
    out, _ = S.indicator(data, options)
    _same(out, [np.array(w) for w in want])
    outs, _ = S.simd_by_assets([data, data], options)
    _same(outs[0], [np.array(w) for w in want])


def test_lengths_and_optional_outputs():
    data = hlc(30)
    out, _ = S.indicator(data, [14, 3, 3])
    assert [len(o) for o in out] == [13, 10]
    out2, _ = S.indicator(data, [14, 3, 3], optional_outputs=[True, False, True])
    _same(out2, out)
    m = S.min_data([14, 3, 3])
    out, _ = S.indicator([x[:m] for x in data], [14, 3, 3])
    assert [len(o) for o in out] == [4, 1]
    outs, _ = S.simd_by_assets([hlc(30, 1), hlc(40, 2)], [14, 3, 3], [True])
    assert [[len(o) for o in a] for a in outs] == [[13, 10], [23, 20]]
    outs, _ = S.simd_by_options(hlc(40), [[14, 3, 3], [5, 3, 3]], [True])
    assert [[len(o) for o in a] for a in outs] == [[23, 20], [32, 29]]


@pytest.mark.parametrize("options,want", [([14, 3, 3], 21), ([14.7, 3.6, 3.0], 22), ([14.9, 3.2, 3.7], 22),
                                          ([0, 30, 3], 34), ([NAN, 3, 3], 1), ([-5, 1, 1], 1),
                                          ([1e30, 1, 1], 2 ** 64 - 1)])
def test_min_data(options, want):
    assert S.min_data(options) == want


def test_info_and_class():
    assert S.info() == {
        "name": "stoch", "full_name": "Stochastic Oscillator", "indicator_type": "Momentum",
        "inputs": ["high", "low", "close"], "options": ["k_period", "k_slow", "d_period"],
        "outputs": ["stoch_k", "stoch_d"], "optional_outputs": [],
        "display_groups": [{"id": "stoch", "label": "STOCH", "display_type": "Indicator",
                            "outputs": ["stoch_k", "stoch_d"], "offset": None}],
    }
    assert_template_state_class(S, "StochState")


def _two(n1, n2):
    return [hlc(n1, 1), hlc(n2, 2)]


@pytest.mark.parametrize("call,exc,text", [
    (lambda: S.min_data([14, 3]), ValueError, "Expected 3 options, got 2"),
    (lambda: S.indicator(hlc(30)[:2], [14]), ValueError, "Expected 3 inputs, got 2"),
    (lambda: S.indicator(hlc(30), [14, 3]), ValueError, "Expected 3 options, got 2"),
    (lambda: S.indicator(hlc(20), [14, 3, 3]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: S.indicator(hlc(5), [0, 3, 3]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: S.indicator(hlc(30), [14, NAN, 3]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: S.indicator([*hlc(30)[:2], hlc(29)[2]], [14, 3, 3]), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    (lambda: S.simd_by_assets([], [14, 3, 3]), ValueError, "No assets provided"),
    (lambda: S.simd_by_assets([hlc(30)] * 3, [14, 3, 3]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: S.simd_by_assets([hlc(30)], [14, 3, 3]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: S.simd_by_assets([hlc(30), hlc(30), hlc(30)[:2], hlc(30)], [14]), ValueError,
     "Asset 2 expected 3 inputs, got 2"),
    (lambda: S.simd_by_assets(_two(30, 30), [14, 3]), ValueError, "Expected 3 options, got 2"),
    (lambda: S.simd_by_assets(_two(30, 15), [14, 3, 3]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: S.simd_by_assets(_two(30, 30), [0, 3, 3]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: S.simd_by_assets(_two(30, 15), [0, 30, 3]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: S.simd_by_options(hlc(40), [[14, 3, 3]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
    (lambda: S.simd_by_options(hlc(40), []), ValueError, "No options provided"),
    (lambda: S.simd_by_options(hlc(40)[:2], [[14], [5]]), ValueError, "Expected 3 inputs, got 2"),
    (lambda: S.simd_by_options(hlc(40), [[14, 3, 3], [5, 3]]), ValueError, "Option set 1 expected 3 values, got 2"),
    (lambda: S.simd_by_options(hlc(40), [[14, 3, 3], [NAN, 3, 3]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: S.simd_by_options(hlc(10), [[0, 3, 3], [14, 3, 3]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: S.simd_by_options([*hlc(40)[:2], hlc(39)[2]], [[5, 3, 3], [14, 3, 3]]), RuntimeError,
     "SIMD by options calculation failed: InvalidInputs"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_state_round_trips_and_failed_batches():
    data = hlc(60)
    _, st = S.indicator([x[:40] for x in data], [14, 3, 3])
    text = st.__getstate__()
    assert list(text) == ["inner"]
    assert list(inner(st)) == ["state", "high", "low", "k_period"]
    assert list(inner(st)["state"]) == ["prev_k", "prev_d", "min_state", "max_state", "k_sum", "d_sum",
                                        "k_multiplier", "d_multiplier"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        st.batch_indicator([np.array([]), np.array([1.0]), np.array([1.0])])
    assert st.__getstate__() == text
    twins = [copy.deepcopy(st), pickle.loads(pickle.dumps(st))]
    _, other = S.indicator(data, [5, 1, 1])
    other.__setstate__(text)
    twins.append(other)
    want = st.batch_indicator([x[40:] for x in data])
    assert [len(w) for w in want] == [20, 20]
    for t in twins:
        _same(t.batch_indicator([x[40:] for x in data]), want)
    with raises(ValueError, "Missing 'inner' key in state"):
        st.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: missing field `state` at line 1 column 2$"):
        st.__setstate__({"inner": "{}"})
    with pytest.raises(RuntimeError, match="^Deserialization failed: invalid length 3, expected struct "
                                           "IndicatorState with 4 elements"):
        st.__setstate__({"inner": json.dumps([inner(st)["state"], [], []])})


def test_batch_help_texts():
    a = S.simd_by_assets.__doc__
    assert S.simd_by_assets.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert a.startswith("Calculate Stochastic Oscillator for multiple assets using SIMD operations\n\n")
    assert "- options: Vector with 3 options [k_period, k_slow_period, d_period]\n" in a
    assert a.endswith("For other numbers of assets, use the regular indicator function for each asset individually.")
    o = S.simd_by_options.__doc__
    assert o == ("Calculate Stochastic Oscillator for a single asset with multiple options using SIMD\n\n"
                 "Parameters:\n- inputs: List of numpy arrays [high, low, close]\n"
                 "- options: List of option arrays, where each array contains [k_period, k_slow_period, d_period]\n"
                 "- optional_outputs: Optional list of booleans for additional outputs\n\n"
                 "Returns:\n- Tuple of (outputs, states) where:\n"
                 "  - outputs: Vector of STOCH results for each option set\n"
                 "  - states: Vector of StochState objects for continuing calculations")
    # The example runs.
    code = a.split("```python\n")[1].split("```")[0]
    scope = {}
    exec(code, scope)
    # 40 bars (20 rising ones, and 20 more since STOCH(14, 3, 3) needs 21):
    # %K has 40 - 20 + 3 values, %D 40 - 20
    assert [len(x) for x in scope["outputs"][0]] == [23, 20]
