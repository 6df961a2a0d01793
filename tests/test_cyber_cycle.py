"""The submodules cybercycle and instantaneoustrendline: each definition
written out, worked examples with their state texts, the batch layouts,
min_data, info, the binding's texts and error kinds, and the state texts a
state refuses."""
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import fma, in_age_order, inner, raises, walk

CC = ovira.indicators.cybercycle
NAN = float("nan")


def _bits(a):
    return np.ascontiguousarray(a).view(np.uint64).tolist()


# ---------------------------------------------------------------- cyber cycle: the definition


def _cybercycle(x, alpha):
    """cycle and trigger of every bar from the seventh on."""
    h = (-0.5 * alpha) + 1.0
    coef, m = h * h, 1.0 - alpha
    d1, d2 = m + m, m * m
    p, s, c1, c2 = [], [], 0.0, 0.0
    cycle, trigger = [], []
    for t, v in enumerate(x):
        p.append(v)
        if len(p) >= 4:
            s.append((fma(p[-2], 2.0, p[-1]) + fma(p[-3], 2.0, p[-4])) * 0.16666666666666666)
        if t < 6:
            if len(p) >= 3:
                c2, c1 = c1, ((p[-1] - (p[-2] + p[-2])) + p[-3]) * 0.25
            continue
        c = fma(coef, fma(s[-2], -2.0, s[-1]) + s[-3], fma(d1, c1, (-d2) * c2))
        trigger.append(c1)
        cycle.append(c)
        c2, c1 = c1, c
    return [np.array(cycle), np.array(trigger)]


@pytest.mark.parametrize("alpha", [0.07, 0.2, 0.5, 0.93])
def test_cybercycle_definition_in_every_form(alpha):
    assets = [walk(90 - 11 * k, 40 + k) for k in range(4)]
    outs, states = CC.simd_by_assets([[a] for a in assets], [alpha], [True])
    for k, a in enumerate(assets):
        want = [_bits(o) for o in _cybercycle(a.tolist(), alpha)]
        whole, state = CC.indicator([a], [alpha], [True])
        assert [_bits(o) for o in whole] == want
        assert [_bits(o) for o in outs[k]] == want
        # the same state; its rings as the last kernel call (the shortest
        # asset's 51 bars after the warm-up's 6) left them
        assert in_age_order(states[k]) == in_age_order(state)
        assert [inner(states[k])[r]["index"] for r in ("price_buf", "smooth_buf")] == [51 % 4, 51 % 3]
    x = assets[0]
    outs, states = CC.simd_by_options([x], [[0.3], [alpha], [0.3], [0.01]], [True])
    assert [_bits(o) for o in outs[1]] == [_bits(o) for o in _cybercycle(x.tolist(), alpha)]
    assert [_bits(o) for o in outs[0]] == [_bits(o) for o in outs[2]]
    assert states[0].__getstate__() == states[2].__getstate__()


TEN = [10.0, 11.0, 12.5, 12.0, 13.5, 14.0, 13.0, 12.0, 11.5, 12.5]
RINGS = ('{"price_buf":{"vals":[11.5,12.5,13.0,12.0],"index":2,"count":4},'
         '"smooth_buf":{"vals":[12.083333333333332,13.25,12.583333333333332],"index":1,"count":3},')

# (prices, alpha, cycle, state text): the first trigger is the initial cycle
# at the sixth price, ((14 - (13.5 + 13.5)) + 12) * 0.25.
CC_EXAMPLES = [
    (TEN, 0.07, [-1.13025625, -2.3516641249999983, -3.9397512252083327, -5.138778810508333],
     RINGS + '"cycle_prev":-5.138778810508333,"cycle_prev2":-3.9397512252083327,"coef":0.931225,'
     '"d1":1.8599999999999999,"d2":0.8648999999999999}'),
    (TEN, 0.5, [-0.515625, -0.734374999999999, -0.9335937500000003, -0.6562499999999999],
     RINGS + '"cycle_prev":-0.6562499999999999,"cycle_prev2":-0.9335937500000003,"coef":0.5625,"d1":1.0,"d2":0.25}'),
    (TEN[:7], 0.5, [-0.515625],
     '{"price_buf":{"vals":[13.5,14.0,13.0,12.0],"index":3,"count":4},'
     '"smooth_buf":{"vals":[13.333333333333332,12.25,12.916666666666666],"index":1,"count":3},'
     '"cycle_prev":-0.515625,"cycle_prev2":-0.25,"coef":0.5625,"d1":1.0,"d2":0.25}'),
]


@pytest.mark.parametrize("x, alpha, cycle, text", CC_EXAMPLES)
def test_cybercycle_examples(x, alpha, cycle, text):
    (c, t), state = CC.indicator([np.array(x)], [alpha], [True])
    assert c.tolist() == cycle
    assert t.tolist() == [-0.25] + cycle[:-1]
    assert state.__getstate__() == {"inner": text}
    # The batch forms leave the same state, its rings as the last kernel call
    # (the asset's len(x) - 6 bars after the warm-up's) left them.
    _, states = CC.simd_by_assets([[np.array(x)], [np.array(TEN)]], [alpha])
    assert in_age_order(states[0]) == in_age_order(state)
    bars = len(x) - 6
    assert [inner(states[0])[r]["index"] for r in ("price_buf", "smooth_buf")] == [bars % 4, bars % 3]


def test_cybercycle_constant_series_and_nan():
    (c, t), _ = CC.indicator([np.full(30, 4.5)], [0.3], [True])
    assert c.tolist() == [0.0] * 24 and t.tolist() == [0.0] * 24
    x = walk(40, 2)
    x[20] = NAN
    (c,), state = CC.indicator([x], [0.07])
    assert not np.isnan(c[:14]).any() and np.isnan(c[14:]).all()
    # null reads back as NaN: the state continues, NaN on.
    copy = pickle.loads(pickle.dumps(state))
    assert '"cycle_prev":null' in copy.__getstate__()["inner"]
    assert np.isnan(copy.batch_indicator([walk(3, 1)])[0]).all()


@pytest.mark.parametrize("flags, count", [(None, 1), ([], 1), ([False], 1), ([True], 2), ([True, True], 2)])
def test_cybercycle_optional_outputs(flags, count):
    x = walk(20, 1)
    for outs in (CC.indicator([x], [0.1], flags)[0], CC.simd_by_assets([[x], [x]], [0.1], flags)[0][1],
                 CC.simd_by_options([x], [[0.1], [0.2]], flags)[0][1]):
        assert len(outs) == count and all(len(o) == 14 for o in outs)


def test_cybercycle_batch_layouts():
    # Assets of 7, 8 and 40 prices: n - 6 values each, equal to their whole
    # runs (the states in age order); every asset's rings stand as the last
    # kernel call left them: the 7-price asset's one bar, for all four.
    assets = [walk(n, n) for n in (7, 8, 40, 40)]
    outs, states = CC.simd_by_assets([[a] for a in assets], [0.2], [True])
    for a, o, s in zip(assets, outs, states):
        whole, state = CC.indicator([a], [0.2], [True])
        assert [len(v) for v in o] == [len(a) - 6] * 2
        assert [_bits(v) for v in o] == [_bits(v) for v in whole]
        assert in_age_order(s) == in_age_order(state)
        assert [inner(s)[r]["index"] for r in ("price_buf", "smooth_buf")] == [1, 1]
    # By option over 7 prices: one value per set, the first trigger alike.
    x = walk(7, 3)
    outs, _ = CC.simd_by_options([x], [[0.1], [0.9]], [True])
    assert [len(v) for o in outs for v in o] == [1] * 4
    assert outs[0][1].tolist() == outs[1][1].tolist() == [((x[5] - (x[4] + x[4])) + x[3]) * 0.25]


def test_cybercycle_info():
    assert CC.info() == {
        "name": "cybercycle",
        "full_name": "Ehlers CyberCycle",
        "indicator_type": "Cycle",
        "inputs": ["real"],
        "options": ["alpha"],
        "outputs": ["cybercycle"],
        "optional_outputs": ["trigger"],
        "display_groups": [{"id": "cybercycle", "label": "Ehlers Cyber Cycle", "display_type": "Indicator",
                            "outputs": ["cybercycle", "trigger"], "offset": None}],
    }
    assert [n for n in dir(CC.CybercycleState) if not n.startswith("_") or n in ("__getstate__", "__setstate__")] \
        == ["__getstate__", "__setstate__", "batch_indicator"]


@pytest.mark.parametrize("options", [[0.1], [5.0], [0.1, 0.2], [NAN]])
def test_cybercycle_min_data(options):
    assert CC.min_data(options) == 7
    assert len(CC.indicator([walk(7, 1)], [0.1])[0][0]) == 1


X = walk(30, 9)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: CC.indicator([X[:6]], [0.5]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: CC.indicator([X], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: CC.indicator([X[:3]], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: CC.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: CC.indicator([X], [0.1, 0.2]), ValueError, "Expected 1 options, got 2"),
    (lambda: CC.indicator([X, X], [0.1, 0.2]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: CC.indicator([X[::2]], [0.1]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: CC.indicator([X], [0.1], "ab"), TypeError,
     "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: CC.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: CC.simd_by_assets([[X]] * 3, [0.1]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: CC.simd_by_assets([], [0.1]), ValueError, "No assets provided"),
    (lambda: CC.simd_by_assets([[X], [X, X]], [0.1]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: CC.simd_by_assets([[X], [X]], []), ValueError, "Expected 1 options, got 0"),
    (lambda: CC.simd_by_assets([[X], [X[:6]]], [0.1]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: CC.simd_by_assets([[X], [X[:6]]], [-1.0]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: CC.simd_by_options([X], [[0.1], [0.2, 0.3]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: CC.simd_by_options([X], []), ValueError, "No options provided"),
    (lambda: CC.simd_by_options([X], [[0.1]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: CC.simd_by_options([X, X], [[0.1], [0.2]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: CC.simd_by_options([X], [[0.1], [1.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: CC.simd_by_options([X[:6]], [[0.1], [1.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: CC.simd_by_options([X[:6]], [[0.1], [0.2]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
])
def test_cybercycle_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_cybercycle_state():
    (c,), state = CC.indicator([X[:20]], [0.1])
    text = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([X[:0]])
    assert state.__getstate__() == text
    more = state.batch_indicator([X[20:]])
    whole, _ = CC.indicator([X], [0.1])
    assert _bits(more[0]) == _bits(whole[0][14:])
    other = CC.indicator([X[:9]], [0.5])[1]
    other.__setstate__(text)
    assert _bits(other.batch_indicator([X[20:]])[0]) == _bits(more[0])
    with raises(ValueError, "Missing 'inner' key in state"):
        other.__setstate__({})


@pytest.mark.parametrize("text, error", [
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1,1]', None),
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1]',
     "invalid length 6, expected struct State with 7 elements"),
    ('{"price_buf":{"vals":[1,2,3,4],"index":0,"count":4},"smooth_buf":{"vals":[1,2,3],"index":0,"count":3},'
     '"cycle_prev":0,"cycle_prev2":0,"coef":1,"d1":1}', "missing field `d2`"),
    ('[{"vals":[1,2,3,4],"index":4,"count":4},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1,1]', "invalid state"),
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":3,"count":3},0,0,1,1,1]', "invalid state"),
    # Counts below the capacity are kept (the step reads every slot as held);
    # counts above it are refused.
    ('[{"vals":[1,2,3,4],"index":0,"count":2},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1,1]', None),
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":0,"count":0},0,0,1,1,1]', None),
    ('[{"vals":[1,2,3,4],"index":0,"count":5},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1,1]',
     "invalid state: `count` 5 exceeds the window length 4"),
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":0,"count":4},0,0,1,1,1]',
     "invalid state: `count` 4 exceeds the window length 3"),
])
def test_cybercycle_state_texts(text, error):
    state = CC.indicator([X], [0.1])[1]
    before = state.__getstate__()
    if error is None:
        state.__setstate__({"inner": text})
        assert len(state.batch_indicator([X[:3]])[0]) == 3
    else:
        with pytest.raises(RuntimeError, match="^Deserialization failed: " + ".*" + error.replace("`", ".")):
            state.__setstate__({"inner": text})
        assert state.__getstate__() == before


# ---------------------------------------------------------------- instantaneous trend line

IT = ovira.indicators.instantaneoustrendline
DC0 = [0.9781200000000001, 1.6215804000000003, 2.2554508680000005, 2.842345681560001]
ALPHA0 = [1.0110610074211877, 0.7628985935354109, 0.6143542265249139, 0.5205153741367684]


def _trendline(x, dc):
    """trendline, trigger and alpha of every bar from the 23rd on, from the
    prices and the bars' dominant cycle periods."""
    it1 = (((x[20] + x[20]) + x[21]) + x[19]) * 0.25
    it2 = (((x[19] + x[19]) + x[20]) + x[18]) * 0.25
    out, trigger, alphas = [], [], []
    for k, d in enumerate(dc):
        t = 22 + k
        a = 2.0 / (1.0 + d)
        a2 = a * a
        c0, c1, c2 = a2 * -0.25 + a, 0.5 * a2, a2 * -0.75 + a
        b = 1.0 - a
        v = fma(b + b, it1, fma((-b) * b, it2, fma(c0, x[t], fma(c1, x[t - 1], (-c2) * x[t - 2]))))
        trigger.append((v + v) - it1)
        alphas.append(a)
        it2, it1 = it1, v
        out.append(v)
    return [np.array(out), np.array(trigger), np.array(alphas)]


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_trendline_definition(seed):
    x = walk(150, seed)
    (tl, trig, dc, alpha), _ = IT.indicator([x], [], [True, True, True])
    assert dc[:4].tolist() == DC0 and alpha[:4].tolist() == ALPHA0
    assert [_bits(o) for o in (tl, trig, alpha)] == [_bits(o) for o in _trendline(x.tolist(), dc.tolist())]
    # The batch lanes: their own periods (lane arctangent), the same trendline
    # arithmetic, and within the arctangent's rounding of the whole run.
    outs, _ = IT.simd_by_assets([[x], [x[:90]]], [], [True, True, True])
    l_tl, l_trig, l_dc, l_alpha = outs[0]
    assert [_bits(o) for o in (l_tl, l_trig, l_alpha)] == [_bits(o) for o in _trendline(x.tolist(), l_dc.tolist())]
    np.testing.assert_allclose(l_tl, tl, rtol=0.0, atol=1e-10)
    np.testing.assert_allclose(l_dc, dc, rtol=0.0, atol=1e-10)


def test_trendline_constant_series_and_nan():
    (tl, trig), _ = IT.indicator([np.full(26, 100.0)], [], [True])
    assert tl.tolist() == [99.99999999999999, 100.0, 100.00000000000001, 100.0]
    assert trig.tolist() == [99.99999999999997, 100.00000000000001, 100.00000000000003, 99.99999999999999]
    x = walk(200, 4)
    x[50] = NAN
    (tl, trig, dc), state = IT.indicator([x], [], [True, True])
    assert not np.isnan(tl[:28]).any() and np.isnan(tl[28:]).all() and np.isnan(trig[28:]).all()
    assert np.isfinite(dc).all() and dc[-1] > 45.0
    assert '"it_prev":null' in state.__getstate__()["inner"]
    copy = pickle.loads(pickle.dumps(state))
    assert np.isnan(copy.batch_indicator([walk(3, 1)])[0]).all()


@pytest.mark.parametrize("flags, names", [
    (None, ["trendline"]), ([], ["trendline"]), ([True], ["trendline", "trigger"]),
    ([False, True], ["trendline", "dc_period"]), ([False, False, True], ["trendline", "alpha"]),
    ([False, False, True, True], ["trendline", "alpha"]), ([True, True, True], ["trendline", "trigger", "dc_period", "alpha"]),
])
def test_trendline_optional_outputs(flags, names):
    x = walk(40, 6)
    (full), _ = IT.indicator([x], [], [True, True, True])
    index = {"trendline": 0, "trigger": 1, "dc_period": 2, "alpha": 3}
    outs, _ = IT.indicator([x], [], flags)
    assert [_bits(o) for o in outs] == [_bits(full[index[n]]) for n in names]
    lanes, _ = IT.simd_by_assets([[x], [walk(30, 1)]], [], flags)
    assert [len(o) for o in lanes[0]] == [18] * len(names) and [len(o) for o in lanes[1]] == [8] * len(names)


def test_trendline_batch_layouts():
    # Assets of 23, 24 and 60 prices: n - 22 values each; a 23-price asset
    # has the whole run's values; every price ring holds the whole run's
    # prices, laid out as the last kernel call (the 23-price asset's one bar)
    # left them.
    assets = [walk(n, n) for n in (23, 24, 60, 60)]
    outs, states = IT.simd_by_assets([[a] for a in assets], [], [True, True, True])
    for a, o, s in zip(assets, outs, states):
        whole, state = IT.indicator([a], [], [True, True, True])
        assert [len(v) for v in o] == [len(a) - 22] * 4
        np.testing.assert_allclose(np.concatenate(o), np.concatenate(whole), rtol=0.0, atol=1e-10)
        assert in_age_order(s)["hd"]["price_buf"] == in_age_order(state)["hd"]["price_buf"]
        assert inner(s)["hd"]["price_buf"]["index"] == 1
    assert [_bits(v) for v in outs[0]] == [_bits(v) for v in IT.indicator([assets[0]], [], [True, True, True])[0]]
    # A lane state continues like the whole run's, within the arctangent.
    more = walk(20, 99)
    a = states[2].batch_indicator([more])[0]
    b = IT.indicator([np.concatenate([assets[2], more])], [])[0][0][-20:]
    np.testing.assert_allclose(a, b, rtol=0.0, atol=1e-10)


def test_trendline_info():
    assert IT.info() == {
        "name": "instantaneoustrendline",
        "full_name": "Ehlers Instantaneous Trendline",
        "indicator_type": "Cycle",
        "inputs": ["real"],
        "options": [],
        "outputs": ["trendline"],
        "optional_outputs": ["trigger", "dc_period", "alpha"],
        "display_groups": [
            {"id": "instantaneoustrendline", "label": "Ehlers Instantaneous Trendline", "display_type": "Overlay",
             "outputs": ["trendline", "trigger"], "offset": None},
            {"id": "instantaneoustrendline_dc_period", "label": "IT Dominant Cycle Period",
             "display_type": "Indicator", "outputs": ["dc_period"], "offset": None},
            {"id": "instantaneoustrendline_alpha", "label": "IT Adaptive Alpha", "display_type": "Indicator",
             "outputs": ["alpha"], "offset": None},
        ],
    }
    assert not hasattr(IT, "simd_by_options")


@pytest.mark.parametrize("options", [[], [14.0], [1.0, 2.0]])
def test_trendline_min_data(options):
    assert IT.min_data(options) == 23
    assert IT.min_data(_options=options) == 23


Y = walk(40, 8)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: IT.indicator([Y[:22]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: IT.indicator([Y[:3]], [5.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: IT.indicator([Y, Y], []), ValueError, "Expected 1 inputs, got 2"),
    (lambda: IT.indicator([Y[::2]], []), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: IT.min_data(options=[]), TypeError, "min_data() got an unexpected keyword argument 'options'"),
    (lambda: IT.simd_by_assets([[Y]] * 3, []), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: IT.simd_by_assets([], []), ValueError, "No assets provided"),
    (lambda: IT.simd_by_assets([[Y], []], []), ValueError, "Asset 1 expected 1 inputs, got 0"),
    (lambda: IT.simd_by_assets([[Y], [Y]], [1.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: IT.simd_by_assets([[Y[:22]], [Y], [Y], [Y]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: IT.simd_by_assets([[Y], [Y], [Y], [Y[:22]]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
])
def test_trendline_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_trendline_state():
    _, state = IT.indicator([Y[:25]], [])
    text = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([Y[:0]])
    assert state.__getstate__() == text
    more = state.batch_indicator([Y[25:]], [True, True, True])
    whole, _ = IT.indicator([Y], [], [True, True, True])
    assert [_bits(o) for o in more] == [_bits(o[3:]) for o in whole]
    other = IT.indicator([walk(30, 2)], [])[1]
    other.__setstate__(text)
    assert _bits(other.batch_indicator([Y[25:]])[0]) == _bits(more[0])
    with raises(ValueError, "Missing 'inner' key in state"):
        other.__setstate__({})
    # The four values as an array read back; a three-value array and a ring
    # position out of range are refused, the object unchanged.
    parsed = json.loads(text["inner"])
    hd_text = text["inner"][len('{"hd":'):text["inner"].index(',"it_prev"')]
    other.__setstate__({"inner": "[" + hd_text + ",1.5,2.5,0.25]"})
    assert inner(other) == {**parsed, "it_prev": 1.5, "it_prev2": 2.5, "alpha": 0.25}
    before = other.__getstate__()
    for bad, error in [("[" + hd_text + ",1.5,2.5]", "invalid length 3, expected struct State with 4 elements"),
                       ('{"hd":' + hd_text.replace('"index":', '"index":1', 1) + ',"it_prev":1,"it_prev2":1,"alpha":1}',
                        "invalid state")]:
        with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + error):
            other.__setstate__({"inner": bad})
        assert other.__getstate__() == before
