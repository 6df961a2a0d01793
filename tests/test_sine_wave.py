"""The submodules msw and adaptivemsw: the definitions written out (the C
library's atan, sin and cos in the whole run), worked examples with their
state texts, the batch layouts, min_data, info, the binding's texts and error
kinds, and the state texts the State classes refuse."""
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import fma, inner, raises, walk

M = ovira.indicators.msw
NAN = float("nan")
PI, HALF_PI, TWO_PI, K = 3.141592653589793, 1.5707963267948966, 6.283185307179586, 0.7071067811865476


def _bits(a):
    return np.ascontiguousarray(a).view(np.uint64).tolist()


def _phase(re, im):
    a = math.atan(im / re) if abs(re) > 0.001 else (-PI if im < 0 else PI)
    if re < 0:
        a = a + PI
    a = a + HALF_PI
    if a < 0:
        a = a + TWO_PI
    if TWO_PI < a:
        a = a + -TWO_PI
    return a


def _lines(a):
    s, c = math.sin(a), math.cos(a)
    return s, fma(s, K, c * K)


def _window_dft(x, c, s):
    lanes = 8 if len(x) >= 8 else 4
    q = len(x) - len(x) % lanes if len(x) >= lanes else 0
    a, b = [0.0] * lanes, [0.0] * lanes
    for i in range(q):
        a[i % lanes] = fma(c[i], x[i], a[i % lanes])
        b[i % lanes] = fma(s[i], x[i], b[i % lanes])
    rp, ip = a[0], b[0]
    for t in range(1, lanes):
        rp, ip = rp + a[t], ip + b[t]
    for i in range(q, len(x)):
        rp, ip = fma(c[i], x[i], rp), fma(s[i], x[i], ip)
    return rp, ip


def _msw(x, p, c, s):
    """MSW written out, the first window against the rows c, s."""
    rp, ip = _window_dft(x[:p], c, s)
    w = (1.0 / p) * TWO_PI
    wr, wi = math.cos(w), math.sin(w)
    sine, lead = [], []
    for j in range(p, len(x)):
        t = fma(wr, rp, -(ip * wi))
        ip = fma(wr, ip, rp * wi)
        rp = (x[j] - x[j - p]) + t
        a, b = _lines(_phase(rp, ip))
        sine.append(a)
        lead.append(b)
    return [np.array(sine), np.array(lead)]


X = walk(120, 5)


@pytest.mark.parametrize("period", [1.0, 2.0, 5.0, 7.0, 8.0, 14.9, 50.0, 51.0])
def test_msw_definition(period):
    p = int(period)
    outs, state = M.indicator([X], [period])
    st = inner(state)
    c, s = st["cos_twiddles"], st["sin_twiddles"]
    # The rows: the literal ones for 6 .. 50 (within one unit in the last
    # place of the library's value at the row's angle), computed ones outside.
    for k in range(p):
        if 6 <= p <= 50:
            th = ((p - 1 - k) * TWO_PI) / p
            assert abs(c[k] - math.cos(th)) <= 1.2e-16 and abs(s[k] - math.sin(th)) <= 1.2e-16
        else:
            th = ((p - 1 - k) * TWO_PI) * (1.0 / p)
            assert (c[k], s[k]) == (math.cos(th), math.sin(th))
    want = _msw(list(X), p, c, s)
    assert [_bits(o) for o in outs] == [_bits(o) for o in want]
    # The batch lanes: the lane arctangent, sine and cosine, within 2e-15.
    by_assets, a_states = M.simd_by_assets([[X], [X[:60]]], [period])
    by_options, o_states = M.simd_by_options([X], [[period], [3.0]])
    for got in (by_assets[0], by_options[0]):
        for g, w in zip(got, want):
            np.testing.assert_allclose(g, w, rtol=0.0, atol=2e-15)
    assert inner(a_states[0]) == st and inner(o_states[0]) == st


def test_msw_examples():
    outs, state = M.indicator([np.array([1.0, 2.0, 3.0])], [2.0])
    assert [o.tolist() for o in outs] == [[1.0], [fma(1.0, K, math.cos(HALF_PI) * K)]]
    assert state.__getstate__()["inner"] == (
        '{"state":{"rp":1.0,"ip":0.0,"wr":-1.0,"wi":1.2246467991473532e-16},"real":[2.0,3.0],"period":2,'
        '"cos_twiddles":[-1.0,1.0],"sin_twiddles":[1.2246467991473532e-16,0.0]}')
    # Zeros: the +pi fallback on every bar.
    outs, _ = M.indicator([np.zeros(12)], [4.0])
    assert outs[0].tolist() == [-1.0] * 8 and outs[1].tolist() == [-0.7071067811865477] * 8
    # A NaN keeps the fallback after it has left the window.
    x = X.copy()
    x[30] = NAN
    outs, _ = M.indicator([x], [10.0])
    assert outs[0][20:].tolist() == [-1.0] * 90


def test_msw_batch_layouts():
    outs, states = M.simd_by_assets([[X[:30]], [X[:20]]], [10.0])
    assert [len(o) for o in outs[0]] == [20, 20] and [len(o) for o in outs[1]] == [10, 10]
    assert inner(states[0])["real"] == X[20:30].tolist() and inner(states[1])["real"] == X[10:20].tolist()
    outs, states = M.simd_by_options([X], [[10.0], [20.0]])
    assert [len(o) for o in outs[0]] == [110, 110] and [len(o) for o in outs[1]] == [100, 100]
    assert [inner(s)["period"] for s in states] == [10, 20]
    # The states continue like a whole run's.
    _, whole = M.indicator([X], [10.0])
    more = walk(7, 8)
    assert [_bits(o) for o in states[0].batch_indicator([more])] == [_bits(o) for o in whole.batch_indicator([more])]


def test_msw_info():
    assert M.info() == {
        "name": "msw",
        "full_name": "Mesa Sine Wave",
        "indicator_type": "Cycle",
        "inputs": ["real"],
        "options": ["period"],
        "outputs": ["msw_sine", "msw_lead"],
        "optional_outputs": [],
        "display_groups": [{"id": "msw", "label": "MSW", "display_type": "Indicator",
                            "outputs": ["msw_sine", "msw_lead"], "offset": None}],
    }


@pytest.mark.parametrize("options, want", [([10.0], 11), ([10.9], 11), ([0.5], 1), ([-3.0], 1), ([NAN], 1),
                                           ([1e300], 2**64 - 1)])
def test_msw_min_data(options, want):
    assert M.min_data(options) == want


@pytest.mark.parametrize("call, exc, text", [
    (lambda: M.indicator([X[:10]], [10.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: M.indicator([X], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X], [math.inf]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X], [1e300]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: M.indicator([X], [10.0, 3.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: M.indicator([X, X], [10.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: M.indicator([X[::2]], [10.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: M.indicator([X], [10.0], "x"), TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: M.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: M.simd_by_assets([[X]] * 3, [10.0]), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: M.simd_by_assets([[X]], [10.0]), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: M.simd_by_assets([], [10.0]), ValueError, "No assets provided"),
    (lambda: M.simd_by_assets([[X], [X, X]], [10.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: M.simd_by_assets([[X], [X]], [10.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: M.simd_by_assets([[X], [X[:5]]], [10.0]), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: M.simd_by_assets([[X], [X]], [0.5]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: M.simd_by_options([X], [[10.0], [20.0, 5.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: M.simd_by_options([X], []), ValueError, "No options provided"),
    (lambda: M.simd_by_options([X], [[10.0]] * 3), ValueError, "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: M.simd_by_options([X, X], [[10.0], [20.0]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: M.simd_by_options([X[:3]], [[0.5], [5.0]]), RuntimeError, "SIMD by options calculation failed: NotEnoughData"),
    (lambda: M.simd_by_options([X[:3]], [[0.5], [2.0]]), RuntimeError, "SIMD by options calculation failed: InvalidOptions"),
])
def test_msw_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_msw_state():
    outs, state = M.indicator([X[:100]], [14.0], [True, True])
    assert len(outs) == 2
    text = state.__getstate__()
    assert list(text) == ["inner"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([X[:0]])
    assert state.__getstate__() == text
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    twin = pickle.loads(pickle.dumps(state))
    state.__setstate__(state.__getstate__())
    tail = state.batch_indicator([X[100:105]])
    assert [_bits(o) for o in twin.batch_indicator([X[100:105]])] == [_bits(o) for o in tail]
    whole, _ = M.indicator([X[:105]], [14.0])
    assert [_bits(o) for o in tail] == [_bits(o[-5:]) for o in whole]
    with pytest.raises(TypeError):
        type(state)()


_GOOD = ('{"state":{"rp":1.0,"ip":0.0,"wr":-1.0,"wi":1.2246467991473532e-16},"real":[2.0,3.0],"period":2,'
         '"cos_twiddles":[-1.0,1.0],"sin_twiddles":[1.2246467991473532e-16,0.0]}')


@pytest.mark.parametrize("old, new, message", [
    ('"real":[2.0,3.0]', '"real":[1.0,2.0,3.0]', "`real` holds 3 values, expected `period` 2"),
    ('"cos_twiddles":[-1.0,1.0]', '"cos_twiddles":[1.0]', "`cos_twiddles` holds 1 values, expected `period` 2"),
    ('"period":2', '"period":2.0', "expected u64"),
    ('"period":2', '"period":-1', "expected u64"),
    ('"rp":1.0', '"rp":"x"', "expected f64"),
    (',"sin_twiddles":[1.2246467991473532e-16,0.0]', "", "missing field `sin_twiddles`"),
    ('"period":2', '"period":2,"period":2', "duplicate field `period`"),
    ('}', '}x', "trailing characters"),
])
def test_msw_refused_texts(old, new, message):
    _, state = M.indicator([X], [5.0])
    before = state.__getstate__()
    state.__setstate__({"inner": _GOOD})
    assert state.__getstate__() == {"inner": _GOOD}
    for text in (_GOOD + "\n", '[{"rp":1,"ip":0,"wr":-1,"wi":1.2246467991473532e-16},[2,3],2,[-1,1],'
                               '[1.2246467991473532e-16,0]]', _GOOD[:-1] + ',"extra":[1]}'):
        state.__setstate__({"inner": text})
        assert state.__getstate__() == {"inner": _GOOD}
    state.__setstate__(before)
    bad = _GOOD[::-1].replace(old[::-1], new[::-1], 1)[::-1] if old == "}" else _GOOD.replace(old, new, 1)
    assert bad != _GOOD
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + message):
        state.__setstate__({"inner": bad})
    assert state.__getstate__() == before
