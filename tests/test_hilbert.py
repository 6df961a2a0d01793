"""The Hilbert family's submodules. homodynediscriminator: the definition
written out (the library arctangent in the whole run, the lane arctangent in
the batch lanes), worked examples, the batch layout, min_data, info, the
binding's texts and error kinds, and the state texts a state refuses."""
import json
import math
import pickle
import re

import numpy as np
import pytest

import ovira
from _helpers import fma, in_age_order, inner, raises, walk

HD = ovira.indicators.homodynediscriminator
NAN = float("nan")


def _bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64).tolist()


# ---------------------------------------------------------------- the definition


def _lane_atan(x):
    """The lane arctangent: Cephes' reduction and rational form, fused
    multiply-adds in this order."""
    t = abs(x)
    if t != t:
        return t
    notbig, notsmall = t <= 2.414213562373095, t >= 0.66
    a = (t if notbig else 0.0) + (-1.0 if notsmall else 0.0)
    d = (t if notsmall else -0.0) + (1.0 if notbig else 0.0)
    z = a / d
    s = (0.7853981633974483 if notbig else 1.5707963267948966) if notsmall else 0.0
    e = (3.061616997868383e-17 if notbig else 6.123233995736766e-17) if notsmall else 0.0
    zz = z * z
    p = -0.8750608600031904
    for c in (-16.157537187333652, -75.00855792314705, -122.88666844901361, -64.85021904942025):
        p = fma(zz, p, c)
    q = zz + 24.858464901423062
    for c in (165.02700983169885, 432.88106049129027, 485.3903996359137, 194.5506571482614):
        q = fma(zz, q, c)
    w = fma(p / q, zz, 1.0)
    m = e + (s + z * w)
    return math.copysign(m, x)


def _fir(r):
    """The four-tap Hilbert filter over a list whose last element is the newest."""
    return fma(r[-5], -0.5769, r[-7] * -0.0962) + fma(r[-1], 0.0962, r[-3] * 0.5769)


def _homodyne(x, lane=False):
    """dc_period of every bar from 22 on; the batch lanes take the lane
    arctangent after the warm-up."""
    prices, smooth, detr, i1s, q1s = [], [], [], [], []
    i2p = q2p = rep = imp = period = sp = 0.0
    out = []
    for t, price in enumerate(x):
        k = fma(period, 0.075, 0.54)
        prices.append(price)
        if len(prices) < 4:
            continue
        p = prices
        smooth.append((fma(p[-1], 4.0, p[-2] * 3.0) + fma(p[-3], 2.0, p[-4])) * 0.1)
        if len(smooth) < 7:
            continue
        detr.append(_fir(smooth) * k)
        if len(detr) < 7:
            continue
        q1s.append(_fir(detr) * k)
        i1s.append(detr[-4])
        if len(i1s) < 7:
            continue
        ji, jq = _fir(i1s) * k, _fir(q1s) * k
        i2 = fma(i1s[-1] - jq, 0.2, i2p * 0.8)
        q2 = fma(q1s[-1] + ji, 0.2, q2p * 0.8)
        re = fma(i2, i2p, q2p * q2)
        im = fma(i2, q2p, (-i2p) * q2)
        i2p, q2p = i2, q2
        re = fma(re, 0.2, rep * 0.8)
        im = fma(im, 0.2, imp * 0.8)
        rep, imp = re, im
        c = period
        if im != 0.0 and re != 0.0:
            r = im / re
            c = 6.283185307179586 / ((_lane_atan(r) if lane and t > 21 else math.atan(r)) if r == r else NAN)
        hi, lo = 1.5 * period, 0.67 * period
        c = hi if c != c else c if hi != hi else min(c, hi)
        c = lo if c != c else c if lo != lo else max(c, lo)
        c = 6.0 if c < 6.0 else 50.0 if c > 50.0 else c
        period = fma(c, 0.2, period * 0.8)
        sp = fma(period, 0.33, sp * 0.67)
        if t > 21:
            out.append(sp)
    return np.array(out)


def _sine(n, period, amplitude=5.0):
    return 100.0 + amplitude * np.sin(2.0 * np.pi * np.arange(n) / period)


@pytest.mark.parametrize("data", [walk(150, 1), _sine(150, 20.0), _sine(120, 35.0, 0.5), np.full(60, 100.0)],
                         ids=["walk", "sine20", "sine35", "flat"])
def test_homodyne_definition_in_every_form(data):
    (whole,), state = HD.indicator([data], [])
    assert _bits(whole) == _bits(_homodyne(data))
    other = walk(90, 7)
    outs, states = HD.simd_by_assets([[data], [other]], [])
    assert _bits(outs[0][0]) == _bits(_homodyne(data, lane=True))
    assert _bits(outs[1][0]) == _bits(_homodyne(other, lane=True))
    # The rings as the last kernel call left them (laid out oldest first
    # before its bars, which the shorter asset sets: min(n, 90) - 22), full;
    # their values in age order within the lane tolerance.
    bars = min(len(data), len(other)) - 22
    a, b = inner(states[0]), in_age_order(state)
    for key, cap in (("price_buf", 4), ("smooth_buf", 7), ("detrender_buf", 7), ("iq1_buf", 7)):
        assert (a[key]["index"], a[key]["count"]) == (bars % cap, cap)
        at = a[key]["index"]
        np.testing.assert_allclose(a[key]["vals"][at:] + a[key]["vals"][:at], b[key]["vals"], rtol=0.0, atol=1e-10)


def test_homodyne_examples():
    # Constant prices: the period rises from 1.2000000000000002 toward 6.
    (flat,), state = HD.indicator([np.full(23, 100.0)], [])
    assert flat.tolist() == [0.9781200000000001]
    s = inner(state)
    assert s["period"] == fma(6.0, 0.2, 1.2000000000000002 * 0.8)
    assert [s[k]["index"] for k in ("price_buf", "smooth_buf", "detrender_buf", "iq1_buf")] == [3, 6, 0, 1]
    # The warm-up alone (22 values) is not enough.
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        HD.indicator([np.full(22, 100.0)], [])
    # A sine of period 20 (30): dc_period near 20 (30) after the start.
    for period in (20.0, 30.0):
        (out,), _ = HD.indicator([_sine(400, period)], [])
        assert np.all(np.abs(out[150:] - period) < 1.0)
    # One NaN price: finite values that climb toward 50.
    x = _sine(300, 20.0)
    x[40] = NAN
    (out,), state = HD.indicator([x], [])
    assert np.isfinite(out).all() and abs(out[-1] - 50.0) < 1e-6
    assert np.all(np.diff(out[40 - 22:]) >= 0.0)


def test_homodyne_split_anywhere_equals_whole():
    x = walk(200, 3)
    (whole,), _ = HD.indicator([x], [])
    for m in (23, 24, 100, 199):
        (head,), state = HD.indicator([x[:m]], [])
        (tail,) = state.batch_indicator([x[m:]])
        assert _bits(np.concatenate([head, tail])) == _bits(whole)


# ---------------------------------------------------------------- batch layout


def test_homodyne_by_asset_layout():
    # Lengths 100, 100, 60 and 23: len - 22 values each; the shortest gets one.
    assets = [[walk(n, k)] for k, n in enumerate((100, 100, 60, 23))]
    outs, states = HD.simd_by_assets(assets, [], [True, True])
    assert [len(o[0]) for o in outs] == [78, 78, 38, 1]
    assert all(type(s).__name__ == "HomodynediscriminatorState" for s in states)
    # An asset's values do not depend on its companions.
    alone, _ = HD.simd_by_assets([assets[2], assets[2]], [])
    assert _bits(alone[0][0]) == _bits(outs[2][0])
    # Continuing a batch state runs the whole run's step.
    more = walk(30, 9)
    (cont,) = states[0].batch_indicator([more])
    (want,) = HD.indicator([np.concatenate([assets[0][0], more])], [])[0]
    np.testing.assert_allclose(cont, want[-30:], rtol=0.0, atol=1e-10)


# ---------------------------------------------------------------- binding


def test_homodyne_info_and_min_data():
    assert HD.info() == {
        "name": "homodynediscriminator",
        "full_name": "Ehlers Homodyne Discriminator",
        "indicator_type": "Cycle",
        "inputs": ["real"],
        "options": [],
        "outputs": ["dc_period"],
        "optional_outputs": [],
        "display_groups": [{"id": "homodynediscriminator", "label": "Ehlers Homodyne Discriminator",
                            "display_type": "Indicator", "outputs": ["dc_period"], "offset": None}],
    }
    assert HD.min_data([]) == HD.min_data([3.0, 4.0]) == 23
    assert not hasattr(HD, "simd_by_options")


X = walk(60, 5)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: HD.indicator([X[:22]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: HD.indicator([X], [1.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: HD.indicator([X, X], []), ValueError, "Expected 1 inputs, got 2"),
    (lambda: HD.indicator([X, X], [1.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: HD.indicator([X[::2]], []), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: HD.simd_by_assets([], []), ValueError, "No assets provided"),
    (lambda: HD.simd_by_assets([[X]] * 3, []), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: HD.simd_by_assets([[X], [X, X]], []), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: HD.simd_by_assets([[X], [X]], [1.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: HD.simd_by_assets([[X], [X[:22]], [X], [X]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: HD.simd_by_assets([[X], [X[:0]]], []), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
])
def test_homodyne_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_homodyne_state():
    (out,), state = HD.indicator([X], [], [True])
    assert len(out) == 38
    text = state.__getstate__()
    assert list(text) == ["inner"]
    assert list(inner(state)) == ["price_buf", "smooth_buf", "detrender_buf", "iq1_buf", "i2_prev", "q2_prev",
                                  "re_prev", "im_prev", "period", "smooth_period"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([X[:0]])
    with raises(ValueError, "Expected 1 inputs, got 2"):
        state.batch_indicator([X, X])
    assert state.__getstate__() == text
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    twin = pickle.loads(pickle.dumps(state))
    more = walk(12, 4)
    assert _bits(twin.batch_indicator([more])[0]) == _bits(state.batch_indicator([more])[0])
    with pytest.raises(TypeError):
        type(state)()


def test_homodyne_nan_state_reads_back():
    x = X.copy()
    x[-1] = NAN
    _, state = HD.indicator([x], [])
    text = state.__getstate__()
    assert '"re_prev":null' in text["inner"]
    _, other = HD.indicator([X], [])
    other.__setstate__(text)
    assert other.__getstate__() == text


_RING7 = '{"vals":[1.5,2.5,3.5,4.5,5.5,6.5,7.5],"index":3,"count":7}'
_GOOD = ('{"price_buf":{"vals":[1.5,2.5,3.5,4.5],"index":0,"count":4},"smooth_buf":' + _RING7 +
         ',"detrender_buf":' + _RING7 + ',"iq1_buf":{"vals":[[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5],[1.5,2.5],'
         '[1.5,2.5],[1.5,2.5]],"index":6,"count":7},"i2_prev":0.5,"q2_prev":0.25,"re_prev":0.0,"im_prev":0.0,'
         '"period":7.0,"smooth_period":6.5}')


@pytest.mark.parametrize("old, new, message", [
    ('"i2_prev":0.5', '"i2_prev":"x"', 'invalid type: string "x", expected f64'),
    ('"smooth_period":6.5}', '"smooth_period":6.5,"period":1.0}', "duplicate field `period`"),
    (',"period":7.0', '', "missing field `period`"),
    ('"index":0,"count":4', '"index":0,"count":5', "`count` 5 exceeds the window length 4"),
    ('"index":6,"count":7', '"index":7,"count":7', "index"),
    ('[1.5,2.5,3.5,4.5]', '[1.5,2.5,3.5]', "expected vals array of length N"),
])
def test_homodyne_refused_texts(old, new, message):
    _, state = HD.indicator([X], [])
    before = state.__getstate__()
    state.__setstate__({"inner": _GOOD})
    assert state.__getstate__() == {"inner": _GOOD}
    state.__setstate__(before)
    assert old in _GOOD
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + re.escape(message)):
        state.__setstate__({"inner": _GOOD.replace(old, new, 1)})
    assert state.__getstate__() == before


def test_homodyne_array_form_and_short_array():
    _, state = HD.indicator([X], [])
    values = list(inner(state).values())
    before = state.__getstate__()
    state.__setstate__({"inner": json.dumps(values)})
    assert state.__getstate__() == before
    with pytest.raises(RuntimeError, match="^Deserialization failed: invalid length 9, expected struct State with "
                                           "10 elements"):
        state.__setstate__({"inner": json.dumps(values[:9])})


# ================================================================ hilberttransform

HT = ovira.indicators.hilberttransform
RF = ovira.indicators.roofingfilter
Y = walk(200, 11)


def test_hilbert_definition_over_the_roofing_filter():
    """in_phase is the roofing value four places on, quadrature the Hilbert
    filter over the roofing values; roofing and highpass are the roofing
    filter's own outputs."""
    for opts in ([10.0, 48.0], [48.0, 10.0], [3.0, 3.0]):
        (i, q, r, h), _ = HT.indicator([Y], opts, [True, True])
        roof, hp = RF.indicator([Y], opts, [True])[0]
        assert _bits(r) == _bits(roof) and _bits(h) == _bits(hp)
        assert _bits(i) == _bits(roof[4:-3])
        assert _bits(q) == _bits([_fir(list(roof[j:j + 8])) for j in range(len(q))])


# (options, flags, n, lengths of the returned arrays)
LENGTHS = [
    ([10.0, 48.0], None, 200, [145, 145]),
    ([10.0, 48.0], [True, True], 200, [145, 145, 152, 152]),
    ([10.0, 48.0], [False, True], 200, [145, 145, 152]),
    ([10.0, 48.0], [True], 200, [145, 145, 152]),
    ([10.0, 48.0], [], 200, [145, 145]),
    ([10.0, 48.0], [False, False], 200, [145, 145]),
    ([10.0, 48.0], [True, True, True], 200, [145, 145, 152, 152]),
    ([48.0, 10.0], [True, True], 200, [145, 145, 152, 190]),
    ([10.0, 48.0], None, 56, [1, 1]),
]


@pytest.mark.parametrize("options, flags, n, lengths", LENGTHS)
def test_hilbert_lengths(options, flags, n, lengths):
    outs, state = HT.indicator([Y[:n]], options, flags)
    assert [len(o) for o in outs] == lengths
    assert type(state).__name__ == "HilberttransformState"
    outs, _ = HT.simd_by_assets([[Y[:n]], [Y]], options, flags)
    assert [len(o) for o in outs[0]] == lengths
    outs, _ = HT.simd_by_options([Y[:n]], [options, [5.0, 5.0]], flags)
    assert [len(o) for o in outs[0]] == lengths


def test_hilbert_batches_equal_the_whole_run():
    # By asset, [20, 10] over 100 and 60 bars: asset 0 runs 40 bars alone,
    # then 33 with asset 1; both states equal their whole runs', the ring of
    # roofing values as the last 33 bars left it (index 33 mod 7).
    a, b = walk(100, 1), walk(60, 2)
    outs, states = HT.simd_by_assets([[a], [b]], [20.0, 10.0], [True, True])
    for x, o, s in ((a, outs[0], states[0]), (b, outs[1], states[1])):
        want, state = HT.indicator([x], [20.0, 10.0], [True, True])
        assert [_bits(v) for v in o] == [_bits(v) for v in want]
        assert in_age_order(s) == in_age_order(state)
        assert inner(s)["buffer"]["index"] == 5
    assert [len(v) for v in outs[0]] == [73, 73, 80, 90] and [len(v) for v in outs[1]] == [33, 33, 40, 50]
    # By option, m = 10, 20, 20, 30 over 100 bars: sets join at 17, 27, 27, 37;
    # every ring as the last 63 bars left it (index 0, where the whole runs
    # leave 6, 3, 3 and 0).
    x = walk(100, 3)
    sets = [[10.0, 5.0], [20.0, 3.0], [4.0, 20.0], [30.0, 30.0]]
    outs, states = HT.simd_by_options([x], sets, [True, True])
    for opts, o, s in zip(sets, outs, states):
        want, state = HT.indicator([x], opts, [True, True])
        assert [_bits(v) for v in o] == [_bits(v) for v in want]
        assert in_age_order(s) == in_age_order(state)
        assert inner(s)["buffer"]["index"] == 0
        more = walk(25, 4)
        assert [_bits(v) for v in s.batch_indicator([more])] == [_bits(v) for v in state.batch_indicator([more])]


@pytest.mark.parametrize("options, want", [([10.0, 48.0], 56), ([0.0, 0.0], 8), ([48.9, 10.0], 56),
                                           ([NAN, 10.0], 18), ([1e30, 1.0], 2**64 - 1)])
def test_hilbert_min_data(options, want):
    assert HT.min_data(options) == want


def test_hilbert_info():
    assert HT.info() == {
        "name": "hilberttransform",
        "full_name": "Hilbert Transform",
        "indicator_type": "Math",
        "inputs": ["real"],
        "options": ["ss_period", "hp_period"],
        "outputs": ["in_phase", "quadrature"],
        "optional_outputs": ["roofing", "highpass"],
        "display_groups": [{"id": "hilberttransform", "label": "Hilbert Transform", "display_type": "Indicator",
                            "outputs": ["in_phase", "quadrature", "roofing", "highpass"], "offset": None}],
    }
    for name in ("indicator", "info", "min_data", "simd_by_assets", "simd_by_options"):
        assert getattr(HT, name).__doc__ is None


@pytest.mark.parametrize("call, exc, text", [
    (lambda: HT.indicator([Y], [10.0, 48.0, 3.0]), ValueError, "Expected 2 options, got 3"),
    (lambda: HT.indicator([Y, Y], [10.0, 48.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: HT.indicator([Y], [10.0, 0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: HT.indicator([Y[:55]], [10.0, 48.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: HT.indicator([Y], [1e30, 10.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: HT.indicator([Y], [10.0, math.inf]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: HT.min_data([10.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: HT.simd_by_assets([], [10.0, 48.0]), ValueError, "No assets provided"),
    (lambda: HT.simd_by_assets([[Y]] * 3, [10.0, 48.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: HT.simd_by_assets([[Y], [Y, Y]], [10.0, 48.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: HT.simd_by_assets([[Y], [Y]], [10.0]), ValueError, "Expected 2 options, got 1"),
    (lambda: HT.simd_by_assets([[Y], [Y]], [0.5, 10.0]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: HT.simd_by_assets([[Y], [Y[:17]]], [0.5, 10.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: HT.simd_by_assets([[Y], [Y[:0]]], [10.0, 10.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: HT.simd_by_options([Y], []), ValueError, "No options provided"),
    (lambda: HT.simd_by_options([Y], [[10.0, 48.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: HT.simd_by_options([Y, Y], [[10.0, 48.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: HT.simd_by_options([Y, Y], [[10.0, 48.0]] * 2), ValueError, "Expected 1 inputs, got 2"),
    (lambda: HT.simd_by_options([], [[10.0, 48.0]] * 2), ValueError, "Expected 1 inputs, got 0"),
    (lambda: HT.simd_by_options([Y], [[10.0, 48.0], [10.0]]), ValueError, "Option set 1 expected 2 values, got 1"),
    (lambda: HT.simd_by_options([Y], [[10.0, 48.0], [10.0, 48.0, 3.0]]), ValueError,
     "Option set 1 expected 2 values, got 3"),
    (lambda: HT.simd_by_options([Y[:40]], [[10.0, 10.0], [40.0, 20.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: HT.simd_by_options([Y], [[0.5, 10.0], [10.0, 10.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: HT.simd_by_options([Y[:5]], [[0.5, 10.0], [10.0, 10.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: HT.simd_by_options([Y], [[10.0, 10.0], [1e30, 10.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: HT.simd_by_options([Y], [[10.0, 10.0], [10.0, math.inf]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: HT.simd_by_options([Y[:0]], [[10.0, 10.0], [2.0, 1.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
])
def test_hilbert_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_hilbert_state():
    _, state = HT.indicator([Y], [10.0, 48.0])
    assert repr(state) == "HilberttransformState(internal)"
    text = state.__getstate__()
    assert list(json.loads(text["inner"])) == ["rf_state", "buffer"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([Y[:0]])
    assert state.__getstate__() == text
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        state.__setstate__({"inner": "[1]"})
    with pytest.raises(RuntimeError, match="^Deserialization failed: missing field `rf_state`"):
        state.__setstate__({"inner": json.dumps({"buffer": json.loads(text["inner"])["buffer"]})})
    assert state.__getstate__() == text
    _, other = HT.indicator([walk(80, 5)], [5.0, 5.0])
    other.__setstate__(state.__getstate__())
    assert other.__getstate__() == text
    twin = pickle.loads(pickle.dumps(state))
    more = walk(12, 4)
    assert [_bits(o) for o in twin.batch_indicator([more], [True, True])] == \
        [_bits(o) for o in state.batch_indicator([more], [True, True])]
