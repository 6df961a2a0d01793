"""The submodules willr and donchianchannel: the definitions written out and
checked in every form, worked examples with their state texts, the optional
outputs, the middle band near the float64 limit, min_data, info, the binding's
texts and error kinds, and the state texts the State classes refuse."""
import copy
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, inner, raises, walk

W = ovira.indicators.willr
D = ovira.indicators.donchianchannel
NAN = float("nan")
INF = float("inf")


# ---------------------------------------------------------------- the definitions


def _willr(high, low, close, p):
    """willr of bars p .. n - 1 and min, max of bars p - 1 .. n - 1."""
    lo = [min(low[t - p + 1:t + 1]) for t in range(p - 1, len(high))]
    hi = [max(high[t - p + 1:t + 1]) for t in range(p - 1, len(high))]
    out = []
    for t in range(p, len(high)):
        hh, ll = hi[t - p + 1], lo[t - p + 1]
        r = hh - ll
        out.append(0.0 if abs(r) < 2.0 ** -52 else ((hh - close[t]) * 100.0) / r)
    return out, lo, hi


def _donchian(high, low, p):
    lo = [min(low[t - p + 1:t + 1]) for t in range(p - 1, len(high))]
    hi = [max(high[t - p + 1:t + 1]) for t in range(p - 1, len(high))]
    return lo, [(a + b) * 0.5 for a, b in zip(lo, hi)], hi


def _bars(n, seed, k=3):
    """high above low around a walk, the close in between (k = 2: no close)."""
    mid = walk(n, seed)
    spread = np.abs(np.random.default_rng(seed + 100).normal(0.0, 1.0, n))
    return [mid + spread, mid - spread, mid + 0.3 * spread * np.sin(np.arange(n))][:k]


def _bits(a):
    """The bits of every value, any NaN as one NaN."""
    a = np.array(a, dtype=np.float64)
    a[np.isnan(a)] = NAN
    return a.view(np.uint64).tolist()


@pytest.mark.parametrize("period", [1.0, 2.0, 3.0, 14.0, 14.9, 40.0])
def test_the_definitions_in_every_form(period):
    p = int(period)
    bars = _bars(90, 4)
    want = _willr(*(b.tolist() for b in bars), p)
    got, _ = W.indicator(bars, [period], [True, True])
    assert [_bits(o) for o in got] == [_bits(w) for w in want]
    outs, _ = W.simd_by_assets([_bars(95, 5), bars], [period], [True, True])
    assert [_bits(o) for o in outs[1]] == [_bits(w) for w in want]
    outs, _ = W.simd_by_options(bars, [[2.0], [period]], [True, True])
    assert [_bits(o) for o in outs[1]] == [_bits(w) for w in want]

    want = _donchian(*(b.tolist() for b in bars[:2]), p)
    got, _ = D.indicator(bars[:2], [period])
    assert [_bits(o) for o in got] == [_bits(w) for w in want]
    outs, _ = D.simd_by_assets([_bars(95, 5, 2), bars[:2]], [period])
    assert [_bits(o) for o in outs[1]] == [_bits(w) for w in want]
    outs, _ = D.simd_by_options(bars[:2], [[2.0], [period]])
    assert [_bits(o) for o in outs[1]] == [_bits(w) for w in want]


# ---------------------------------------------------------------- worked examples

A = np.array
H4, L4, C4 = A([11.0, 12.0, 11.25, 10.5]), A([10.0, 10.5, 10.25, 9.5]), A([10.5, 11.5, 10.75, 10.0])
STATE4 = ('{"state":{"min_state":{"min":9.5,"trail":0,"state":null},"max_state":{"max":11.25,"trail":1,'
          '"state":null}},"high":[11.25,10.5],"low":[10.25,9.5],"period":2}')


@pytest.mark.parametrize("flags, want", [
    (None, [[71.42857142857143, 71.42857142857143]]),
    ([], [[71.42857142857143, 71.42857142857143]]),
    ([False, False], [[71.42857142857143, 71.42857142857143]]),
    ([True], [[71.42857142857143, 71.42857142857143], [10.0, 10.25, 9.5]]),
    ([False, True], [[71.42857142857143, 71.42857142857143], [12.0, 12.0, 11.25]]),
    ([True, True, True], [[71.42857142857143, 71.42857142857143], [10.0, 10.25, 9.5], [12.0, 12.0, 11.25]]),
])
def test_willr_example_and_its_optional_outputs(flags, want):
    outs, state = W.indicator([H4, L4, C4], [2.0], flags)
    assert [o.tolist() for o in outs] == want
    assert state.__getstate__() == {"inner": STATE4}
    # The continuation returns the same outputs, one value per new bar.
    _, s = W.indicator([H4[:3], L4[:3], C4[:3]], [2.0], flags)
    assert [o.tolist() for o in s.batch_indicator([H4[3:], L4[3:], C4[3:]], flags)] == [w[-1:] for w in want]


@pytest.mark.parametrize("flags, sizes", [(None, [3]), ([True, True], [3, 4, 4]), ([False, True], [3, 4]),
                                          ([True], [3, 4])])
def test_willr_five_bars(flags, sizes):
    outs, _ = W.indicator(_bars(5, 2), [2.0], flags)
    assert [len(o) for o in outs] == sizes


@pytest.mark.parametrize("high, low, close, period, want", [
    ([5.0, 5.0, 5.0], [5.0, 5.0, 5.0], [5.0, 5.0, 5.0], 2.0, [0.0]),              # flat: 0, not NaN
    ([3.0, 1.0 + 2.0 ** -52], [2.0, 1.0], [2.5, 1.0], 1.0, [100.0]),             # a range of 2^-52 divides
    ([3.0, 0.5 + 2.0 ** -53], [2.0, 0.5], [2.5, 0.5], 1.0, [0.0]),               # below 2^-52: 0
    ([3.0, 5.0], [2.0, 6.0], [2.5, 5.5], 1.0, [50.0]),                           # high 1 below low
    ([10.0] * 4, [8.0] * 4, [9.0, 9.0, 11.0, 7.0], 2.0, [-50.0, 150.0]),          # outside the range
])
def test_willr_range_guard_in_every_form(high, low, close, period, want):
    bars = [A(high), A(low), A(close)]
    assert W.indicator(bars, [period])[0][0].tolist() == want
    assert W.simd_by_assets([bars, bars], [period])[0][1][0].tolist() == want
    assert W.simd_by_options(bars, [[1.0], [period]])[0][1][0].tolist() == want


@pytest.mark.parametrize("high, low, period, want", [
    ([10, 11.5, 12, 11, 13, 12.5], [9, 10, 10.5, 10, 11.5, 11], 3.0,
     [[9, 10, 10, 10], [10.5, 11, 11.5, 11.5], [12, 12, 13, 13]]),
    ([2, 6, 7], [1, 5, 6], 2.0, [[1, 5], [3.5, 6], [6, 7]]),                  # the next minimum is worse
    ([4, 6, 5], [2, 3, 4], 3.0, [[2], [4], [6]]),                             # len = p: one value
    ([4, 6, 5], [2, 3, 4], 1.0, [[2, 3, 4], [3, 4.5, 4.5], [4, 6, 5]]),       # the bars themselves
    ([1e308, 1.7e308], [1e308, 1.6e308], 1.0,                                  # no overflow
     [[1e308, 1.6e308], [1e308, 1.6499999999999999e308], [1e308, 1.7e308]]),
    ([1.5e-323], [5e-324], 1.0, [[5e-324], [1e-323], [1.5e-323]]),             # exact for subnormals
    ([INF, INF], [-INF, 1.0], 1.0, [[-INF, 1.0], [NAN, INF], [INF, INF]]),
])
def test_donchian_examples_in_every_form(high, low, period, want):
    bars = [A(high, dtype=float), A(low, dtype=float)]
    wb = [_bits(w) for w in want]
    assert [_bits(o) for o in D.indicator(bars, [period])[0]] == wb
    assert [_bits(o) for o in D.simd_by_assets([bars, bars], [period])[0][1]] == wb
    assert [_bits(o) for o in D.simd_by_options(bars, [[1.0], [period]])[0][1]] == wb


def test_donchian_optional_outputs_change_nothing():
    bars = _bars(6, 1, 2)
    want = [o.tolist() for o in D.indicator(bars, [3.0])[0]]
    assert [len(w) for w in want] == [4, 4, 4]
    for flags in ([True], [False, True, True]):
        assert [o.tolist() for o in D.indicator(bars, [3.0], flags)[0]] == want
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        D.indicator(bars, [3.0], "ab")


def test_donchian_split_and_state_text():
    bars = _bars(150, 7, 2)
    whole, _ = D.indicator(bars, [20.0])
    head, state = D.indicator([b[:100] for b in bars], [20.0])
    tail = state.batch_indicator([b[100:] for b in bars])
    assert [_bits(o) for o in tail] == [_bits(o[-50:]) for o in whole]
    text = state.__getstate__()["inner"]
    assert text.startswith('{"high":') and inner(state)["periods"] == [20, 19]
    assert len(inner(state)["high"]) == len(inner(state)["low"]) == 19
    other = D.indicator(_bars(30, 8, 2), [20.0])[1]
    other.__setstate__({"inner": text})
    more = _bars(10, 9, 2)
    assert [_bits(o) for o in other.batch_indicator(more)] == [_bits(o) for o in state.batch_indicator(more)]


def test_a_state_that_saw_nan_bars_reads_back():
    # NaN is written as null and null reads as NaN: the state read writes the
    # same text and continues like the original.
    for mod, k in ((W, 3), (D, 2)):
        bars = [b.copy() for b in _bars(20, 3, k)]
        bars[0][-2], bars[1][-3] = NAN, NAN
        _, state = mod.indicator(bars, [5.0])
        text = state.__getstate__()["inner"]
        assert "null" in text.replace('"state":null', "")
        other = pickle.loads(pickle.dumps(state))
        assert other.__getstate__()["inner"] == text
        more = _bars(4, 11, k)
        assert [_bits(o) for o in other.batch_indicator(more)] == [_bits(o) for o in state.batch_indicator(more)]


# ---------------------------------------------------------------- binding


def test_info():
    assert W.info() == {
        "name": "willr",
        "full_name": "Williams %R",
        "indicator_type": "Momentum",
        "inputs": ["high", "low", "close"],
        "options": ["period"],
        "outputs": ["willr"],
        "optional_outputs": ["min", "max"],
        "display_groups": [
            {"id": "willr", "label": "WILLR", "display_type": "Indicator", "outputs": ["willr"], "offset": None},
            {"id": "min_max", "label": "Min & Max", "display_type": "Overlay", "outputs": ["min", "max"],
             "offset": None},
        ],
    }
    assert D.info() == {
        "name": "donchianchannel",
        "full_name": "Donchian Channel",
        "indicator_type": "Trend",
        "inputs": ["high", "low"],
        "options": ["period"],
        "outputs": ["lower", "middle", "upper"],
        "optional_outputs": [],
        "display_groups": [{"id": "donchianchannel", "label": "Donchian Channel", "display_type": "Overlay",
                            "outputs": ["lower", "middle", "upper"], "offset": None}],
    }


def test_state_classes():
    for mod, cls in ((W, "WillrState"), (D, "DonchianChannelState")):
        c = assert_template_state_class(mod, cls)
        with pytest.raises(TypeError, match=f"cannot create 'builtins.{cls}' instances"):
            c()


# min_data: WILLR p + 1 (saturated at 2^64 - 1), the Donchian channel p.
@pytest.mark.parametrize("options, willr, donchian", [
    ([14.0], 15, 14), ([14.7], 15, 14), ([20.9], 21, 20), ([1.0], 2, 1), ([0.5], 1, 0), ([-3.0], 1, 0),
    ([NAN], 1, 0), ([1e30], 2**64 - 1, 2**64 - 1),
])
def test_min_data(options, willr, donchian):
    assert W.min_data(options) == willr
    assert D.min_data(options) == donchian


H, L, C = _bars(30, 9)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: W.indicator([H, L], [14.0]), ValueError, "Expected 3 inputs, got 2"),
    (lambda: W.indicator([H, L, C], [14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: W.indicator([H, L, C], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: W.indicator([H, L, C], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: W.indicator([H[:14], L[:14], C[:14]], [14.0]), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    (lambda: W.indicator([H, L, C], [1e30]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: W.indicator([H, L, C[:-1]], [14.0]), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    (lambda: W.indicator([H[:5], L, C], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: W.indicator([H, L[::2], C], [2.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: W.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: W.min_data([14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: W.simd_by_assets([[H, L, C], [H, L]], [5.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
    (lambda: W.simd_by_assets([[H, L, C]] * 3, [5.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: W.simd_by_assets([[H, L, C], [H[:5], L[:5], C[:5]]], [5.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: W.simd_by_options([H, L, C], [[5.0], [0.5]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: D.indicator([H, L, C], [20.0]), ValueError, "Expected 2 inputs, got 3"),
    (lambda: D.indicator([H, L], [20.0, 2.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: D.indicator([H, L], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: D.indicator([H, L], [0.99]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: D.indicator([H[:19], L[:19]], [20.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: D.indicator([H, L[:-1]], [20.0]), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    (lambda: D.indicator([H[:3], L[:5]], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: D.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: D.min_data([20.0, 2.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: D.simd_by_options([H, L], [[5.0], [31.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("mod, k", [(W, 3), (D, 2)])
def test_a_failed_batch_leaves_the_state(mod, k):
    bars = _bars(40, 12, k)
    whole, _ = mod.indicator(bars, [5.0])
    _, state = mod.indicator([b[:30] for b in bars], [5.0])
    before = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([np.empty(0)] * k)
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        state.batch_indicator([b[30:] for b in bars[:-1]] + [bars[-1][30:39]])
    with raises(ValueError, f"Expected {k} inputs, got {k + 1}"):
        state.batch_indicator([b[30:] for b in bars] + [bars[0][30:]])
    assert state.__getstate__() == before
    tail = state.batch_indicator([b[30:] for b in bars])
    assert [_bits(o) for o in tail] == [_bits(o[-10:]) for o in whole]
    # The state moves to another object, which then continues alike, and
    # pickles and copies.
    other = mod.indicator(bars, [5.0])[1]
    other.__setstate__(state.__getstate__())
    for twin in (other, copy.copy(state), copy.deepcopy(state), pickle.loads(pickle.dumps(state))):
        assert twin.__getstate__() == state.__getstate__()


@pytest.mark.parametrize("mod, text, message", [
    (W, None, "Missing 'inner' key in state"),
    (W, "[]", "Deserialization failed: invalid length 0, expected struct IndicatorState with 4 elements "
              "at line 1 column 2"),
    (W, STATE4.replace('"period":2', '"period":3'),
     "Deserialization failed: invalid state: `high` holds 2 values, expected `period` 3 at line 1 column 156"),
    (W, STATE4.replace('"trail":1', '"trail":0'),
     "Deserialization failed: invalid state: `max_state` is not the maximum of the window and the age of its "
     "newest holder at line 1 column 156"),
    (D, None, "Missing 'inner' key in state"),
    (D, "[]", "Deserialization failed: invalid length 0, expected struct IndicatorState with 4 elements "
              "at line 1 column 2"),
    (D, '{"high":[1.0],"low":[1.0],"state":{"min_state":{"min":1.0,"trail":0,"state":null},'
        '"max_state":{"max":1.0,"trail":0,"state":null}},"periods":[3,2]}',
     "Deserialization failed: invalid state: `high` holds 1 values, expected `periods`[1] 2 at line 1 column 146"),
])
def test_refused_texts(mod, text, message):
    state = mod.indicator(_bars(10, 1, 3 if mod is W else 2), [2.0])[1]
    before = state.__getstate__()
    exc = ValueError if text is None else RuntimeError
    with raises(exc, message):
        state.__setstate__({} if text is None else {"inner": text})
    assert state.__getstate__() == before
    # The reader takes the keys in any order and skips others.
    if mod is W:
        s = json.loads(STATE4)
        reordered = json.dumps({"period": 2, "x": 1, "low": s["low"], "high": s["high"], "state": s["state"]})
        state.__setstate__({"inner": reordered})
        assert state.__getstate__() == {"inner": STATE4}
