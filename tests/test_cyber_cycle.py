"""The submodules cybercycle and instantaneoustrendline: each definition
written out, worked examples with their state texts, the batch layouts,
min_data, info, the binding's texts and error kinds, and the state texts a
state refuses."""
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import fma, inner, raises, walk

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
        assert states[k].__getstate__() == state.__getstate__()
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
    # The batch forms leave the same state text.
    _, states = CC.simd_by_assets([[np.array(x)], [np.array(TEN)]], [alpha])
    assert states[0].__getstate__() == {"inner": text}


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
    # runs; a 7-price asset is never stepped.
    assets = [walk(n, n) for n in (7, 8, 40, 40)]
    outs, states = CC.simd_by_assets([[a] for a in assets], [0.2], [True])
    for a, o, s in zip(assets, outs, states):
        whole, state = CC.indicator([a], [0.2], [True])
        assert [len(v) for v in o] == [len(a) - 6] * 2
        assert [_bits(v) for v in o] == [_bits(v) for v in whole]
        assert s.__getstate__() == state.__getstate__()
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
    ('[{"vals":[1,2,3,4],"index":0,"count":2},{"vals":[1,2,3],"index":0,"count":3},0,0,1,1,1]',
     "invalid state: `price_buf` holds 2 prices, expected 4"),
    ('[{"vals":[1,2,3,4],"index":0,"count":4},{"vals":[1,2,3],"index":0,"count":0},0,0,1,1,1]',
     "invalid state: `smooth_buf` holds 0 smoothed prices, expected 3"),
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
