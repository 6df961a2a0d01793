"""The submodule fisher: the definition written out (the library logarithm in
the whole run, the lane logarithm in the batch lanes), worked examples with
their state texts, the trails after the warm-up and the texts earlier builds
wrote for them, the batch layouts, min_data, info, the binding's texts and
error kinds, and the state texts a FisherState refuses."""
import math
import pickle
import re
from fractions import Fraction

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

F = ovira.indicators.fisher
NAN = float("nan")


# ---------------------------------------------------------------- the definition


def _fma(a, b, c):
    if not all(map(math.isfinite, (a, b, c))):
        return a * b + c
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def _lane_ln(r):
    """The lane logarithm, step by step: r = y 2^k, y in [sqrt(2)/2, sqrt(2)),
    2 atanh((y - 1) / (y + 1)) by its series, ln 2 in two parts."""
    if r != r:
        return r
    y, e = math.frexp(r)
    y, k = y * 2.0, e - 1
    if y >= 1.4142135623730951:
        y, k = y * 0.5, k + 1
    s = (y + -1.0) / (y + 1.0)
    z = s * s
    p = _fma(z, 0.06666666666666667, 0.07692307692307693)
    for c in (0.09090909090909091, 0.1111111111111111, 0.14285714285714285, 0.2, 0.3333333333333333, 1.0):
        p = _fma(z, p, c)
    w = s * p
    w = w + w
    return _fma(float(k), 0.6931471805599453, _fma(float(k), 2.3190468138462996e-17, w))


def _fisher(high, low, p, lane=False):
    """fisher and fisher_signal of every bar from p - 1 on; the lanes of the
    batch forms take the lane logarithm after the warm-up's bar."""
    mids = [(h + l) * 0.5 for h, l in zip(high, low)]
    val1 = fish = 0.0
    out, sig = [], []
    for t in range(p - 1, len(mids)):
        w = mids[t - p + 1:t + 1]
        lo, hi = min(w), max(w)
        rng = hi - lo
        d = rng if rng > 0.001 else 0.001
        x = (mids[t] - lo) / d - 0.5
        val1 = _fma(x, 0.66, val1 * 0.67)
        val1 = 0.999 if val1 > 0.99 else -0.999 if val1 < -0.99 else val1
        r = (val1 + 1.0) / (1.0 - val1)
        f = ((_lane_ln(r) if lane and t >= p else math.log(r)) + fish) * 0.5
        out.append(f)
        sig.append(fish)
        fish = f
    return [np.array(out), np.array(sig)]


def _bars(n, seed):
    mid = walk(n, seed)
    spread = np.abs(np.random.default_rng(seed + 1).normal(0.0, 0.8, n))
    return [mid + spread, mid - spread]


def _bits(a):
    return np.ascontiguousarray(a).view(np.uint64).tolist()


@pytest.mark.parametrize("period", [1.0, 2.0, 3.0, 10.0, 14.9, 40.0])
def test_the_definition_in_every_form(period):
    p = int(period)
    assets = [_bars(120 - 9 * k, 30 + k) for k in range(4)]
    outs, states = F.simd_by_assets(assets, [period])
    for k, asset in enumerate(assets):
        whole, state = F.indicator(asset, [period])
        assert [_bits(o) for o in whole] == [_bits(o) for o in _fisher(*asset, p)]
        assert [_bits(o) for o in outs[k]] == [_bits(o) for o in _fisher(*asset, p, lane=True)]
        assert inner(states[k])["period"] == inner(state)["period"] == p
        # Window, extremes and val1 as the whole run's; fish within 2e-14.
        a, b = inner(states[k])["state"], inner(state)["state"]
        assert abs(a.pop("fish") - b.pop("fish")) < 2e-14
        a_buf, b_buf = a.pop("buffer"), b.pop("buffer")
        assert a == b
        roll = lambda buf: buf["vals"][buf["index"]:buf["index"] + buf["capacity"]]
        assert roll(a_buf) == roll(b_buf)
    # By option next to other periods: the lane logarithm too.
    data = _bars(90, 5)
    outs, _ = F.simd_by_options(data, [[3.0], [period], [7.0], [1.0]])
    assert [_bits(o) for o in outs[1]] == [_bits(o) for o in _fisher(*data, p, lane=True)]


def test_flat_bars():
    """val1 runs -0.33, -0.5511, ... and is held at -0.999 from the 12th bar;
    the lanes' third value shows the lane logarithm."""
    x = np.full(40, 5.0)
    (f, s), state = F.indicator([x, x], [1.0])
    assert f[:3].tolist() == [-0.34282825441539394, -0.7913738721291064, -1.2614929493509068]
    assert s[0] == 0.0 and s[1:].tolist() == f[:-1].tolist()
    assert inner(state)["state"]["val1"] == -0.999
    (lf, _), _ = F.simd_by_assets([[x, x], [x, x]], [1.0])[0]
    assert lf[2] == -1.2614929493509013
    _, short = F.indicator([x[:11], x[:11]], [1.0])
    assert inner(short)["state"]["val1"] > -0.99


# (high, low, period, fisher, state text)
EXAMPLES = [
    # Bar 0 still holds the minimum: its trail counts from p, 2p - 1 = 3.
    ([1.0, 3.0], [1.0, 3.0], 2.0, [0.34282825441539394],
     '{"state":{"buffer":{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
     '"min_state":{"min":1.0,"trail":3,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},'
     '"val1":0.33,"fish":0.34282825441539394},"period":2}'),
    ([4.0, 2.0, 3.0], [4.0, 2.0, 1.0], 1.0, [-0.34282825441539394, -0.7913738721291064, -1.2614929493509068],
     '{"state":{"buffer":{"vals":[2.0,2.0],"index":0,"capacity":1,"count":1,"prev_idx":0},'
     '"min_state":{"min":2.0,"trail":0,"state":null},"max_state":{"max":2.0,"trail":0,"state":null},'
     '"val1":-0.6992370000000001,"fish":-1.2614929493509068},"period":1}'),
    # 2.9 runs as 2. An empty range at the last bar (x = -0.5, val1 =
    # fma(-0.5, 0.66, 0.33 * 0.67)); of the tied bars, the newer holds both extremes.
    ([3.0, 5.0, 5.0], [3.0, 5.0, 5.0], 2.9, [0.34282825441539394, 0.062080548537448946],
     '{"state":{"buffer":{"vals":[5.0,5.0,5.0,5.0],"index":1,"capacity":2,"count":2,"prev_idx":0},'
     '"min_state":{"min":5.0,"trail":0,"state":null},"max_state":{"max":5.0,"trail":0,"state":null},'
     '"val1":-0.1089,"fish":0.062080548537448946},"period":2}'),
]


@pytest.mark.parametrize("high, low, period, want, text", EXAMPLES)
def test_examples(high, low, period, want, text):
    h, l = np.array(high), np.array(low)
    (f, s), state = F.indicator([h, l], [period])
    assert f.tolist() == want
    assert s.tolist() == [0.0] + want[:-1]
    assert state.__getstate__() == {"inner": text}
    assert [o.tolist() for o in _fisher(high, low, int(period))] == [want, [0.0] + want[:-1]]


# ---------------------------------------------------------------- trails after the warm-up

_FALLING = np.arange(20.0, 15.0, -1.0)

# (high, low, period, min trail, max trail) of the state after exactly p bars:
# the warm-up counts bar 0's age from p, so an extreme that bar 0 still holds
# has trail 2p - 1; one that a later bar k took over has trail p - 1 - k.
WARM_UP_TRAILS = {
    "bar 0 holds the max": (_FALLING + 1, _FALLING - 1, 5.0, 0, 9),
    "bar 0 holds the min": ([1, 2, 3, 4], [1, 2, 3, 4], 4.0, 7, 0),
    "later bars hold both": ([7, 5, 9, 6, 8, 5.5], [6, 4, 8, 5, 7, 4.5], 6.0, 4, 3),
    "a tie with bar 0 goes to the later bar": ([2, 5, 2], [2, 5, 2], 3.0, 0, 1),
    "period 1": ([3], [3], 1.0, 1, 1),
    "a NaN bar 0 holds both": ([NAN, 2, 3], [1, 1, 2], 3.0, 5, 5),
}


def _case(name):
    high, low, period = WARM_UP_TRAILS[name][:3]
    return [np.array(high, dtype=np.float64), np.array(low, dtype=np.float64)], period


def _trails(state):
    s = inner(state)["state"]
    return s["min_state"]["trail"], s["max_state"]["trail"]


def test_trails_after_the_warm_up():
    """Every form leaves the table's trails; the state reads back as written,
    and the next bar re-scans bar 0's extreme away, as the whole run over one
    bar more does."""
    got, want = {}, {}
    for name, (*_, lo_trail, hi_trail) in WARM_UP_TRAILS.items():
        bars, period = _case(name)
        _, whole = F.indicator(bars, [period])
        _, by_asset = F.simd_by_assets([bars, _bars(40, 3)], [period])
        _, by_option = F.simd_by_options(bars, [[1.0], [period]])
        got[name] = [_trails(whole), _trails(by_asset[0]), _trails(by_option[1])]
        want[name] = [(lo_trail, hi_trail)] * 3
        twin = pickle.loads(pickle.dumps(whole))
        assert twin.__getstate__() == whole.__getstate__(), name
        bar = [np.array([4.5]), np.array([0.5])]
        (f, s), longer = F.indicator([np.append(bars[0], bar[0]), np.append(bars[1], bar[1])], [period])
        assert [_bits(o) for o in twin.batch_indicator(bar)] == [_bits(f[-1:]), _bits(s[-1:])], name
        assert twin.__getstate__() == longer.__getstate__(), name
        assert max(_trails(twin)) < int(period), name
    assert got == want


# The texts that earlier builds wrote for the states above (bar 0's extreme at
# its age p - 1).
EARLIER_TEXTS = {
    "bar 0 holds the max":
        '{"state":{"buffer":{"vals":[20.0,19.0,18.0,17.0,16.0,20.0,19.0,18.0,17.0,16.0],"index":0,"capacity":5,'
        '"count":5,"prev_idx":4},"min_state":{"min":16.0,"trail":0,"state":null},"max_state":{"max":20.0,"trail":4,'
        '"state":null},"val1":-0.33,"fish":-0.34282825441539394},"period":5}',
    "bar 0 holds the min":
        '{"state":{"buffer":{"vals":[1.0,2.0,3.0,4.0,1.0,2.0,3.0,4.0],"index":0,"capacity":4,"count":4,"prev_idx":3},'
        '"min_state":{"min":1.0,"trail":3,"state":null},"max_state":{"max":4.0,"trail":0,"state":null},'
        '"val1":0.33,"fish":0.34282825441539394},"period":4}',
    "period 1":
        '{"state":{"buffer":{"vals":[3.0,3.0],"index":0,"capacity":1,"count":1,"prev_idx":0},'
        '"min_state":{"min":3.0,"trail":0,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},'
        '"val1":-0.33,"fish":-0.34282825441539394},"period":1}',
    "a NaN bar 0 holds both":
        '{"state":{"buffer":{"vals":[null,1.5,2.5,null,1.5,2.5],"index":0,"capacity":3,"count":3,"prev_idx":2},'
        '"min_state":{"min":null,"trail":2,"state":null},"max_state":{"max":null,"trail":2,"state":null},'
        '"val1":null,"fish":null},"period":3}',
}


@pytest.mark.parametrize("name", list(EARLIER_TEXTS))
def test_a_text_of_an_earlier_build_continues_alike(name):
    """Earlier builds wrote bar 0's extreme at its age p - 1: such a text
    still reads, as written, and continues bit for bit like this build's own
    state of the same bars, into the same state."""
    bars, period = _case(name)
    text = {"inner": EARLIER_TEXTS[name]}
    _, own = F.indicator(bars, [period])
    assert _trails(own) == WARM_UP_TRAILS[name][3:]
    assert own.__getstate__() != text
    _, earlier = F.indicator(_bars(30, 2), [period])
    earlier.__setstate__(text)
    assert earlier.__getstate__() == text
    more = _bars(40, 7)
    assert [_bits(o) for o in earlier.batch_indicator(more)] == [_bits(o) for o in own.batch_indicator(more)]
    assert earlier.__getstate__() == own.__getstate__()


def _with_trail(text, key, trail):
    return re.sub('("%s":[^,]*,"trail":)[0-9]+' % key, r"\g<1>%d" % trail, text)


def test_the_trails_a_text_may_hold():
    """Bar 0's extreme may carry its age p - 1 (earlier builds) or 2p - 1,
    nothing else; a later bar's extreme only its age."""
    _, state = F.indicator(_case("bar 0 holds the max")[0], [5.0])
    good = state.__getstate__()["inner"]
    cases = [("max", 9, True), ("max", 4, True), ("max", 3, False), ("max", 5, False), ("max", 8, False),
             ("max", 10, False), ("max", 2**64 - 1, False), ("min", 0, True), ("min", 4, False), ("min", 9, False)]
    got = []
    for key, trail, _ in cases:
        text = _with_trail(good, key, trail)
        assert text.count('"trail":%d,' % trail) >= 1
        try:
            state.__setstate__({"inner": text})
            got.append(True)
        except RuntimeError as e:
            assert "is not the %simum of the window" % key in str(e)
            got.append(False)
    assert got == [reads for *_, reads in cases]


# ---------------------------------------------------------------- batch layouts


def test_by_option_layout():
    data = _bars(50, 1)
    outs, states = F.simd_by_options(data, [[3.0], [10.0]])
    assert [len(o) for o in outs[0]] == [48, 48] and [len(o) for o in outs[1]] == [41, 41]
    assert [inner(s)["period"] for s in states] == [3, 10]
    # Equal periods: the same outputs and states; the order of the sets kept.
    outs, states = F.simd_by_options(data, [[12.0], [2.0], [12.0], [50.0]])
    assert [_bits(o) for o in outs[0]] == [_bits(o) for o in outs[2]]
    assert states[0].__getstate__() == states[2].__getstate__()
    assert [inner(s)["period"] for s in states] == [12, 2, 12, 50]
    # A period equal to the length: one value, the warm-up's state.
    whole, state = F.indicator(data, [50.0])
    assert [o.tolist() for o in outs[3]] == [o.tolist() for o in whole]
    assert states[3].__getstate__() == state.__getstate__()


def test_by_asset_layout():
    # Every asset of exactly p bars: one value each, no lane runs.
    assets = [_bars(14, k) for k in range(4)]
    outs, states = F.simd_by_assets(assets, [14.9])
    for asset, o, s in zip(assets, outs, states):
        whole, state = F.indicator(asset, [14.0])
        assert [a.tolist() for a in o] == [a.tolist() for a in whole]
        assert s.__getstate__() == state.__getstate__()
        assert inner(s)["period"] == 14
    # A NaN high in one asset: that asset's values are NaN from its bar on,
    # the other assets' are untouched.
    a, b = _bars(60, 1), _bars(55, 2)
    a[0] = a[0].copy()
    a[0][30] = NAN
    outs, _ = F.simd_by_assets([a, b], [5.0])
    f, s = outs[0]
    assert not np.isnan(f[:26]).any() and np.isnan(f[26:]).all()
    assert not np.isnan(s[:27]).any() and np.isnan(s[27:]).all()
    alone, _ = F.simd_by_assets([b, b], [5.0])
    assert [_bits(o) for o in outs[1]] == [_bits(o) for o in alone[0]]


# ---------------------------------------------------------------- binding


def test_info():
    assert F.info() == {
        "name": "fisher",
        "full_name": "Fisher Transform",
        "indicator_type": "Momentum",
        "inputs": ["high", "low"],
        "options": ["period"],
        "outputs": ["fisher", "fisher_signal"],
        "optional_outputs": [],
        "display_groups": [{"id": "fisher", "label": "FISHER", "display_type": "Indicator",
                            "outputs": ["fisher", "fisher_signal"], "offset": None}],
    }


@pytest.mark.parametrize("options, want", [([14.0], 14), ([14.9], 14), ([14.0, 5.0], 14), ([0.0], 0),
                                           ([-3.0], 0), ([NAN], 0), ([1e30], 2**64 - 1)])
def test_min_data(options, want):
    assert F.min_data(options) == want


def test_min_data_of_no_option():
    with raises(ValueError, "Expected 1 options, got 0"):
        F.min_data([])


H, L = _bars(30, 9)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: F.indicator([H[:13], L[:13]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: F.indicator([H, L], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: F.indicator([H, L], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: F.indicator([H, L[:-1]], [14.0]), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    (lambda: F.indicator([H, L], [14.0, 5.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: F.indicator([H, L, H], [14.0]), ValueError, "Expected 2 inputs, got 3"),
    (lambda: F.indicator([H, L[::2]], [2.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: F.simd_by_assets([[H, L]] * 3, [5.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: F.simd_by_assets([], [5.0]), ValueError, "No assets provided"),
    (lambda: F.simd_by_assets([[H, L], [H]], [5.0]), ValueError, "Asset 1 expected 2 inputs, got 1"),
    (lambda: F.simd_by_assets([[H, L], [H, L]], [5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: F.simd_by_assets([[H, L], [H, L]], [0.5]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: F.simd_by_assets([[H, L], [H[:3], L[:3]]], [5.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: F.simd_by_options([H, L], [[5.0], [2.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: F.simd_by_options([H, L], []), ValueError, "No options provided"),
    (lambda: F.simd_by_options([H, L], [[5.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: F.simd_by_options([H], [[5.0], [2.0]]), ValueError, "Expected 2 inputs, got 1"),
    (lambda: F.simd_by_options([H[:3], L[:3]], [[0.0], [5.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: F.simd_by_options([H[:3], L[:3]], [[0.0], [2.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: F.simd_by_options([H, L[:-1]], [[3.0], [2.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidInputs"),
    (lambda: F.simd_by_options([H, L], [[1e30], [2.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_optional_outputs_select_nothing():
    outs, _ = F.indicator([H, L], [5.0], [True, True])
    assert len(outs) == 2
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        F.indicator([H, L], [5.0], "ab")


def test_state():
    _, state = F.indicator([H, L], [5.0])
    text = state.__getstate__()
    assert list(text) == ["inner"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([H[:0], L[:0]])
    with raises(ValueError, "Expected 2 inputs, got 1"):
        state.batch_indicator([H])
    assert state.__getstate__() == text
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})
    twin = pickle.loads(pickle.dumps(state))
    more = _bars(12, 4)
    assert [_bits(o) for o in twin.batch_indicator(more)] == [_bits(o) for o in state.batch_indicator(more)]
    with pytest.raises(TypeError):
        type(state)()


def test_a_state_that_saw_a_nan_bar_reads_back():
    """NaN is written as null and null reads as NaN: the state goes on with
    NaN values."""
    h = H.copy()
    h[-1] = NAN
    _, state = F.indicator([h, L], [5.0])
    text = state.__getstate__()
    assert '"val1":null' in text["inner"]
    _, other = F.indicator([H, L], [5.0])
    other.__setstate__(text)
    assert other.__getstate__() == text
    assert np.isnan(other.batch_indicator(_bars(3, 1))[0]).all()


_GOOD = ('{"state":{"buffer":{"vals":[1.0,3.0,1.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
         '"min_state":{"min":1.0,"trail":1,"state":null},"max_state":{"max":3.0,"trail":0,"state":null},'
         '"val1":0.33,"fish":0.34282825441539394},"period":2}')


@pytest.mark.parametrize("old, new, message", [
    ('"period":2}', '"period":3}', "`buffer` has capacity 2, expected `period` 3"),
    ('"count":2', '"count":1', "`buffer` holds 1 values, expected a full window of 2"),
    ('"vals":[1.0,3.0,1.0,3.0]', '"vals":[1.0,3.0,1.0,2.0]', "`vals` slot 1 differs from its mirror slot 3"),
    ('"index":0', '"index":5', "`index` 5 is not below `capacity` 2"),
    ('"trail":1', '"trail":0', "`min_state` is not the minimum of the window"),
    ('"max":3.0', '"max":2.0', "`max_state` is not the maximum of the window"),
    ('"val1":0.33', '"val1":1.5', "`val1` is outside [-0.999, 0.999]"),
    ('"period":2}', '"period":2,"period":2}', "duplicate field `period`"),
])
def test_refused_texts(old, new, message):
    _, state = F.indicator([H, L], [5.0])
    before = state.__getstate__()
    state.__setstate__({"inner": _GOOD})
    assert state.__getstate__() == {"inner": _GOOD}
    state.__setstate__(before)
    assert _GOOD.count(old) >= 1
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + message.replace("[", r"\[").replace("]", r"\]")):
        state.__setstate__({"inner": _GOOD.replace(old, new, 1)})
    assert state.__getstate__() == before
