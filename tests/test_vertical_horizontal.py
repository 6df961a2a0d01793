"""The submodule vhf: the definition written out and checked in every form,
worked examples with their state texts, flat windows, NaN, the batch layouts,
min_data, info, the binding's texts and error kinds, and the state texts a
VhfState refuses."""
import copy
import pickle

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, inner, raises, walk

V = ovira.indicators.vhf
NAN = float("nan")
EPS = 2.0 ** -52


# ---------------------------------------------------------------- the definition


def _vhf(x, p):
    """Every value from bar p on: the extremes of the last p inputs (NaN while
    one is NaN), the running sum of the last p changes in the order of the
    step, reset to 0 when every change of the window is 0, the floor at 2^-52
    that keeps NaN."""
    x = [float(v) for v in x]

    def extremes(t):
        w = x[t - p + 1:t + 1]
        return (NAN, NAN) if any(v != v for v in w) else (min(w), max(w))

    def value(lo, hi, s):
        return (hi - lo) / (s if s > EPS or s != s else EPS)

    ring = [abs(x[i] - x[i - 1]) for i in range(1, p + 1)]
    s = 0.0
    for d in ring:
        s = s + d
    out = [value(*extremes(p), s)]
    for t in range(p + 1, len(x)):
        d = abs(x[t] - x[t - 1])
        s = s + (d - ring.pop(0))
        ring.append(d)
        lo, hi = extremes(t)
        if hi - lo == 0.0 and ring[0] == 0.0:
            s = 0.0
        out.append(value(lo, hi, s))
    return np.array(out)


def _bits(a):
    return np.ascontiguousarray(a).view(np.uint64).tolist()


def _same(a, b):
    """Bit for bit, any NaN equal to any NaN."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    if a.shape != b.shape:
        return False
    na, nb = np.isnan(a), np.isnan(b)
    return np.array_equal(na, nb) and _bits(a[~na]) == _bits(b[~nb])


def _flat_walk(n, seed):
    """A random walk that stands still for five bars now and then."""
    x = walk(n, seed)
    for i in range(n):
        if (i // 5) % 4 == 1:
            x[i] = x[i - i % 5]
    return x


@pytest.mark.parametrize("period", [1.0, 2.0, 3.0, 4.0, 14.0, 14.9, 40.0])
def test_the_definition_in_every_form(period):
    p = int(period)
    assets = [[_flat_walk(120 - 9 * k, 30 + k)] for k in range(4)]
    outs, states = V.simd_by_assets(assets, [period])
    for k, asset in enumerate(assets):
        (whole,), state = V.indicator(asset, [period])
        assert _same(whole, _vhf(asset[0], p))
        assert _same(outs[k][0], whole)
        assert inner(states[k])["period"] == inner(state)["period"] == p
        assert inner(states[k])["real"] == inner(state)["real"] == asset[0][-p - 1:].tolist()
    data = [_flat_walk(90, 5)]
    outs, _ = V.simd_by_options(data, [[3.0], [period], [7.0], [1.0]])
    assert _same(outs[1][0], _vhf(data[0], p))


# (x, period, vhf, state text)
EXAMPLES = [
    ([1.0, 3.0, 2.0], 2.0, [1.0 / 3.0],
     '{"state":{"buffer":{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
     '"min_state":{"min":2.0,"trail":0,"state":null},"max_state":{"max":3.0,"trail":1,"state":null},'
     '"prev_real":2.0,"sum":3.0},"real":[1.0,3.0,2.0],"period":2}'),
    # The changes 10 and 1, the extremes of [0, 1] alone: 1/11, not 10/11.
    ([10.0, 0.0, 1.0], 2.0, [1.0 / 11.0],
     '{"state":{"buffer":{"vals":[10.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
     '"min_state":{"min":0.0,"trail":1,"state":null},"max_state":{"max":1.0,"trail":0,"state":null},'
     '"prev_real":1.0,"sum":11.0},"real":[10.0,0.0,1.0],"period":2}'),
    # The later 5 holds the maximum.
    ([0.0, 5.0, 1.0, 5.0], 3.0, [4.0 / 13.0],
     '{"state":{"buffer":{"vals":[5.0,4.0,4.0],"index":0,"capacity":3,"count":3,"prev_idx":2},'
     '"min_state":{"min":1.0,"trail":1,"state":null},"max_state":{"max":5.0,"trail":0,"state":null},'
     '"prev_real":5.0,"sum":13.0},"real":[0.0,5.0,1.0,5.0],"period":3}'),
    # Period 1: every value 0.
    ([3.0, 1.0, 2.0], 1.0, [0.0, 0.0],
     '{"state":{"buffer":{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0},'
     '"min_state":{"min":2.0,"trail":0,"state":null},"max_state":{"max":2.0,"trail":0,"state":null},'
     '"prev_real":2.0,"sum":1.0},"real":[1.0,2.0],"period":1}'),
    # A flat window after moves: the sum is exactly 0 (not the residue
    # 5.6e-17 of the changes that left), so the next move gives exactly 1.
    ([0.1, 0.3, 0.7, 0.7, 0.7, 0.7, 0.8], 2.0, [0.6666666666666666, 0.0, 0.0, 0.0, 1.0],
     '{"state":{"buffer":{"vals":[0.0,0.10000000000000009],"index":0,"capacity":2,"count":2,"prev_idx":1},'
     '"min_state":{"min":0.7,"trail":1,"state":null},"max_state":{"max":0.8,"trail":0,"state":null},'
     '"prev_real":0.8,"sum":0.10000000000000009},"real":[0.7,0.7,0.8],"period":2}'),
]


@pytest.mark.parametrize("x, period, want, text", EXAMPLES)
def test_examples(x, period, want, text):
    (v,), state = V.indicator([np.array(x)], [period])
    assert v.tolist() == want
    assert _vhf(x, int(period)).tolist() == want
    assert state.__getstate__() == {"inner": text}


def test_nan_makes_the_values_nan_until_a_flat_window():
    x = walk(40, 9)
    x[12] = NAN
    (v,), state = V.indicator([x], [4.0])
    assert not np.isnan(v[:8]).any() and np.isnan(v[8:]).all()
    assert inner(state)["state"]["sum"] is None
    # null reads back as NaN, and the copy goes on like the original.
    other = copy.deepcopy(state)
    more = walk(10, 2)
    assert _same(state.batch_indicator([more])[0], other.batch_indicator([more])[0])
    # p + 1 equal inputs: every change of the window 0, the sum 0 again.
    (v,), state = V.indicator([np.concatenate([x, [7.0] * 5, [8.0]])], [4.0])
    assert v[-2:].tolist() == [0.0, 1.0] and inner(state)["state"]["sum"] == 1.0


# ---------------------------------------------------------------- batch layouts


def test_by_asset_layout():
    # Assets of different lengths: each ends with its own last bar, equals its
    # own whole run, and its state continues like the whole run's.
    assets = [[walk(60, 1)], [walk(45, 2)], [walk(15, 3)], [walk(70, 4)]]
    outs, states = V.simd_by_assets(assets, [14.0])
    more = [walk(20, 7)]
    for asset, o, s in zip(assets, outs, states):
        whole, state = V.indicator(asset, [14.0])
        assert len(o[0]) == len(asset[0]) - 14
        assert _bits(o[0]) == _bits(whole[0])
        assert _bits(s.batch_indicator(more)[0]) == _bits(state.batch_indicator(more)[0])
    # Every asset exactly p + 1 bars: one value each, the warm-up's state.
    assets = [[walk(15, k)] for k in range(2)]
    outs, states = V.simd_by_assets(assets, [14.0])
    for asset, o, s in zip(assets, outs, states):
        whole, state = V.indicator(asset, [14.0])
        assert _bits(o[0]) == _bits(whole[0]) and len(o[0]) == 1
        assert s.__getstate__() == state.__getstate__()


def test_by_option_layout():
    data = [walk(50, 1)]
    outs, states = V.simd_by_options(data, [[5.0], [10.0]])
    assert [len(o[0]) for o in outs] == [45, 40]
    for period, o in zip([5.0, 10.0], outs):
        assert _bits(o[0]) == _bits(V.indicator(data, [period])[0][0])
    # Periods 2 and 30 over 31 bars: 29 values and the warm-up's one.
    data = [walk(31, 2)]
    outs, states = V.simd_by_options(data, [[2.0], [30.0]])
    assert [len(o[0]) for o in outs] == [29, 1]
    assert states[1].__getstate__() == V.indicator(data, [30.0])[1].__getstate__()
    assert [inner(s)["period"] for s in states] == [2, 30]


# ---------------------------------------------------------------- binding


def test_info_and_surface():
    assert V.info() == {
        "name": "vhf",
        "full_name": "Vertical Horizontal Filter",
        "indicator_type": "Trend",
        "inputs": ["real"],
        "options": ["period"],
        "outputs": ["vhf"],
        "optional_outputs": [],
        "display_groups": [{"id": "vhf", "label": "VHF", "display_type": "Indicator", "outputs": ["vhf"],
                            "offset": None}],
    }
    assert_template_state_class(V, "VhfState")
    assert V.simd_by_assets.__doc__.splitlines()[0] == \
        "Calculate Vertical Horizontal Filter for multiple assets using SIMD operations"


@pytest.mark.parametrize("options, want", [([14.0], 15), ([14.0, 3.0], 15), ([14.9], 15), ([1.0], 2), ([0.0], 1),
                                           ([-5.0], 1), ([NAN], 1), ([1e30], 2**64 - 1)])
def test_min_data(options, want):
    assert V.min_data(options) == want


X = walk(30, 9)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: V.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: V.indicator([X, X], [14.0]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: V.indicator([X, X], []), ValueError, "Expected 1 inputs, got 2"),
    (lambda: V.indicator([X], []), ValueError, "Expected 1 options, got 0"),
    (lambda: V.indicator([X], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: V.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: V.indicator([X[:14]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: V.indicator([X], [1e20]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: V.indicator([X], [14.0], "ab"), TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: V.indicator("ab", [14.0]), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
    (lambda: V.indicator([X[::2]], [2.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: V.simd_by_assets([], [5.0]), ValueError, "No assets provided"),
    (lambda: V.simd_by_assets([[X], [X, X], [X]], [5.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: V.simd_by_assets([[X], [X, X], [X], [X]], [5.0, 1.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: V.simd_by_assets([[X], [X]], [5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: V.simd_by_assets([[X], [X[::2]]], [5.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: V.simd_by_assets([[X], [X]], [0.5]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: V.simd_by_assets([[X], [X]], [-3.0]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: V.simd_by_assets([[X], [X[:0]]], [0.5]), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: V.simd_by_assets([[X], [X[:10]]], [10.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: V.simd_by_assets([[X], [X]], [1e20]), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: V.simd_by_options([X], []), ValueError, "No options provided"),
    (lambda: V.simd_by_options([X], [[5.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: V.simd_by_options([X, X], [[14.0], []]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: V.simd_by_options([X], [[14.0], []]), ValueError, "Option set 1 expected 1 values, got 0"),
    (lambda: V.simd_by_options([X[:10]], [[0.5], [3.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: V.simd_by_options([X[:10]], [[0.5], [20.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: V.simd_by_options([X], [[3.0], [NAN]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: V.simd_by_options([X], [[3.0], [1e20]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_optional_outputs_are_read_and_ignored():
    assert _bits(V.indicator([X], [5.0], [True])[0][0]) == _bits(V.indicator([X], [5.0])[0][0])


def test_state_methods():
    _, state = V.indicator([X[:20]], [5.0])
    _, other = V.indicator([walk(12, 4)], [3.0])
    # An empty chunk fails and changes nothing.
    before = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([X[:0]])
    assert state.__getstate__() == before
    # One state's text in another: it continues exactly like the first.
    other.__setstate__(state.__getstate__())
    for copied in (other, pickle.loads(pickle.dumps(state)), copy.copy(state)):
        assert _bits(copied.batch_indicator([X[20:]])[0]) == _bits(V.indicator([X], [5.0])[0][0][15:])
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    with raises(TypeError, "cannot create 'builtins.VhfState' instances"):
        V.VhfState()


GOOD = ('{"state":{"buffer":{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
        '"min_state":{"min":2.0,"trail":0,"state":null},"max_state":{"max":3.0,"trail":1,"state":null},'
        '"prev_real":2.0,"sum":3.0},"real":[1.0,3.0,2.0],"period":2}')


@pytest.mark.parametrize("text, error", [
    (GOOD.replace(',"sum":3.0', ''), "missing field `sum` at line 1 column 194"),
    (GOOD.replace(',"sum":3.0', ',"sum":3.0,"sum":3.0'), "duplicate field `sum` at line 1 column 210"),
    ('{"state":[{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},[2.0,0,null],[3.0,1,null],2.0],'
     '"real":[1.0,3.0,2.0],"period":2}', "invalid length 4, expected struct State with 5 elements at line 1 column 105"),
    ('{"state":[[2.0,1.0,0,2,2,1],[2.0,0,null],[3.0,1,null],2.0,3.0],"real":[1.0,3.0,2.0],"period":2}',
     "invalid type: sequence, expected a Buffer struct at line 1 column 11"),
    (GOOD.replace('"real":[1.0,', '"real":['), "invalid state: `real` holds 2 values, expected `period` + 1 "
                                               "at line 1 column 233"),
    (GOOD.replace('"max":3.0', '"max":4.0'), "invalid state: `max_state` is not the maximum of the window and the "
                                             "age of its newest holder at line 1 column 237"),
])
def test_state_texts_refused(text, error):
    _, state = V.indicator([np.array([1.0, 3.0, 2.0])], [2.0])
    with raises(RuntimeError, "Deserialization failed: " + error):
        state.__setstate__({"inner": text})
    assert state.__getstate__() == {"inner": GOOD}
    # The array forms read.
    state.__setstate__({"inner": '[[{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
                                 '[2.0,0,null],[3.0,1,null],2.0,3.0],[1,3,2],2]'})
    assert state.__getstate__() == {"inner": GOOD}
