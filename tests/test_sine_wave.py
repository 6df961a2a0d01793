"""The submodules msw and adaptivemsw: the definitions written out (the C
library's atan, sin and cos in the whole run), worked examples with their
state texts, the batch layouts, min_data, info, the binding's texts and error
kinds, and the state texts the State classes refuse."""
import json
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


# ---------------------------------------------------------------- ADAPTIVEMSW

A = ovira.indicators.adaptivemsw


def _rows(w):
    """The literal rows of period w (6 .. 50), as an MSW state carries them."""
    st = inner(M.indicator([X[:w + 1]], [float(w)])[1])
    return st["cos_twiddles"], st["sin_twiddles"]


def _adaptive(x, dc):
    """sine and lead_sine written out from each bar's dc_period: the newest w
    prices against the literal rows of w, eight accumulator lanes."""
    sine, lead = [], []
    for t, p in zip(range(22, len(x)), dc):
        held = min(t + 1, 50)
        r = int(p + 0.5) if p + 0.5 > 0 else 0
        w = 6 if r < 6 else min(r, held)
        c, s = _rows(w)
        v = list(x[t + 1 - w:t + 1])
        if w >= 8:
            rp, ip = _window_dft(v, c, s)
        else:  # a plain chain: no block of eight
            rp = ip = 0.0
            for i in range(w):
                rp, ip = fma(c[i], v[i], rp), fma(s[i], v[i], ip)
        a, b = _lines(_phase(rp, ip))
        sine.append(a)
        lead.append(b)
    return [np.array(sine), np.array(lead)]


@pytest.mark.parametrize("x", [walk(200, 3), 100.0 + 5.0 * np.sin(2 * np.pi * np.arange(150) / 18.0)])
def test_adaptivemsw_definition(x):
    (sine, lead, dc), state = A.indicator([x], [], [True])
    assert [_bits(o) for o in (sine, lead)] == [_bits(o) for o in _adaptive(x, dc.tolist())]
    # Flags: only the first is read.
    assert len(A.indicator([x], [])[0]) == 2 and len(A.indicator([x], [], [False, True])[0]) == 2
    # The batch lanes (the discriminator's lane arctangent): within 1e-10.
    outs, states = A.simd_by_assets([[x], [x[:40]]], [], [True])
    for g, w in zip(outs[0], (sine, lead, dc)):
        np.testing.assert_allclose(g, w, rtol=0.0, atol=1e-10)
    assert len(states) == 2


def test_adaptivemsw_examples():
    x = walk(60, 4)
    outs, state = A.indicator([x[:23]], [])
    assert [len(o) for o in outs] == [1, 1]
    st = inner(state)
    assert list(st) == ["hd", "price_buf"]
    assert (st["price_buf"]["index"], st["price_buf"]["count"]) == (23, 23)
    assert st["price_buf"]["view"] == x[:23].tolist() + [0.0] * 27
    outs, _ = A.indicator([np.zeros(40)], [])
    assert outs[0].tolist() == [-1.0] * 18 and outs[1].tolist() == [-0.7071067811865477] * 18
    outs, states = A.simd_by_assets([[x[:23]], [x[:30]]], [], [True])
    assert [[len(o) for o in a] for a in outs] == [[1, 1, 1], [8, 8, 8]]
    assert [type(s).__name__ for s in states] == ["AdaptivemswState"] * 2
    # A batch state continues like the whole run's (to the lane arctangent).
    more = walk(10, 9)
    _, whole = A.indicator([x[:30]], [])
    for g, w in zip(states[1].batch_indicator([more], [True]), whole.batch_indicator([more], [True])):
        np.testing.assert_allclose(g, w, rtol=0.0, atol=1e-10)


def test_adaptivemsw_info():
    assert A.info() == {
        "name": "adaptivemsw",
        "full_name": "Adaptive MESA Sine Wave",
        "indicator_type": "Cycle",
        "inputs": ["real"],
        "options": [],
        "outputs": ["sine", "lead_sine"],
        "optional_outputs": ["dc_period"],
        "display_groups": [
            {"id": "adaptivemsw", "label": "Adaptive MESA Sine Wave", "display_type": "Indicator",
             "outputs": ["sine", "lead_sine"], "offset": None},
            {"id": "adaptivemsw_dc_period", "label": "Adaptive MSW Dominant Cycle Period",
             "display_type": "Indicator", "outputs": ["dc_period"], "offset": None}],
    }
    assert A.min_data([]) == 23
    assert A.simd_by_assets.__doc__ is None and A.indicator.__text_signature__ == "(inputs, options, optional_outputs=None)"


@pytest.mark.parametrize("call, exc, text", [
    (lambda: A.indicator([X[:22]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: A.indicator([X], [10.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: A.indicator([X, X], []), ValueError, "Expected 1 inputs, got 2"),
    (lambda: A.indicator("x", []), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
    (lambda: A.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: A.simd_by_assets([], []), ValueError, "No assets provided"),
    (lambda: A.simd_by_assets([[X]] * 3, []), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: A.simd_by_assets([[X], [X, X]], []), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: A.simd_by_assets([[X], [X]], [14.0]), ValueError, "Expected 0 options, got 1"),
    (lambda: A.simd_by_assets([[X], [X[:22]]], []), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
])
def test_adaptivemsw_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_adaptivemsw_state():
    _, state = A.indicator([X[:100]], [])
    _, other = A.indicator([X[:50]], [])
    text = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([X[:0]])
    assert state.__getstate__() == text
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    other.__setstate__(text)
    assert [_bits(o) for o in other.batch_indicator([X[100:]], [True])] == \
        [_bits(o) for o in state.batch_indicator([X[100:]], [True])]
    twin = pickle.loads(pickle.dumps(state))
    assert twin.__getstate__() == state.__getstate__()
    # The reader refuses a price window too short for a bar, and extra keys
    # inside the window; a NaN price is written as null and reads back.
    st = inner(state)
    st["price_buf"]["count"] = st["price_buf"]["index"] = 3
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*`price_buf.count` 3 is below 5"):
        other.__setstate__({"inner": json.dumps(st, separators=(",", ":"))})
    st = inner(state)
    st["price_buf"]["x"] = 1
    with pytest.raises(RuntimeError, match="^Deserialization failed: unknown field `x`"):
        other.__setstate__({"inner": json.dumps(st, separators=(",", ":"))})
    y = X[:60].copy()
    y[-1] = NAN
    _, nan_state = A.indicator([y], [])
    other.__setstate__(nan_state.__getstate__())
    assert other.__getstate__() == nan_state.__getstate__()
    with pytest.raises(TypeError):
        type(state)()
