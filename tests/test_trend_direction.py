"""The stop-and-reverse and trend-direction family in Python: psar,
supertrend, vortex. Their examples, texts, output lists, min_data, info and
state classes, and plain recurrences to compare against."""
import copy
import json
import pickle

import numpy as np
import pytest

from _helpers import in_age_order, inner, mod, raises, registered_or_skip

NAN = float("nan")
INF = float("inf")

pytestmark = registered_or_skip(("psar", "supertrend", "vortex"), "the trend direction family is not registered in this build")


def arr(*xs):
    return np.array(xs, dtype=np.float64)


def bars(n, seed=3, shift=0.0):
    rng = np.random.default_rng(seed)
    mid = 100.0 + shift + np.cumsum(rng.normal(0.0, 1.0, n))
    span = 0.5 + rng.random(n)
    return [mid + span, mid - span, mid + 0.3 * span]


H, L, C = bars(40)


# ---------------------------------------------------------------- plain recurrences


def psar_plain(high, low, af, cap):
    up = high[0] + low[0] <= high[1] + low[1]
    sar, ep = (low[0], high[0]) if up else (high[0], low[0])
    acc = af
    out = []
    for j in range(1, len(high)):
        cand = sar + acc * (ep - sar)
        raised = min(af + acc, cap)
        before = (j - 2, j - 1) if j >= 2 else (0, 0)
        if up:
            s = min(low[before[0]], low[before[1]], cand)
            e = max(high[j], ep)
            if s > low[j]:
                up, sar, ep, acc = False, e, low[j], af
            else:
                sar, acc, ep = s, (raised if ep < high[j] else acc), e
        else:
            s = max(high[before[0]], high[before[1]], cand)
            e = min(low[j], ep)
            if high[j] > s:
                up, sar, ep, acc = True, e, high[j], af
            else:
                sar, acc, ep = s, (raised if low[j] < ep else acc), e
        out.append(sar)
    return out


def true_ranges(high, low, close):
    return [high[0] - low[0]] + [
        max(high[i] - low[i], abs(high[i] - close[i - 1]), abs(low[i] - close[i - 1])) for i in range(1, len(high))
    ]


def supertrend_plain(high, low, close, p, step):
    tr = true_ranges(high, low, close)
    atr = sum(tr[:p]) / p
    med = (high[p - 1] + low[p - 1]) * 0.5
    upper, lower = med + step * atr, med - step * atr
    up = close[p - 1] > 0
    st = lower if up else upper
    ub, lb = upper, lower
    out = []
    for j in range(p, len(high)):
        atr = atr * (p - 1) / p + tr[j] / p
        if st < close[j]:
            up = True
        elif close[j] < st:
            up = False
        med = (high[j] + low[j]) * 0.5
        upper, lower = med + step * atr, med - step * atr
        if up:
            lb = max(lb, lower)
            ub, st = upper, lb
        else:
            ub = min(ub, upper)
            lb, st = lower, ub
        out.append(st)
    return out


def vortex_plain(high, low, close, p):
    tr = true_ranges(high, low, close)
    up = [0.0] + [abs(high[i] - low[i - 1]) for i in range(1, len(high))]
    down = [0.0] + [abs(low[i] - high[i - 1]) for i in range(1, len(high))]
    ups, downs = [], []
    for j in range(p + 1, len(high)):
        t = sum(tr[j - p + 1 : j + 1])
        ups.append(sum(up[j - p + 1 : j + 1]) / t)
        downs.append(sum(down[j - p + 1 : j + 1]) / t)
    return ups, downs


@pytest.mark.parametrize("shift", [0.0, -100.0])
@pytest.mark.parametrize(
    "name, options",
    [("psar", [0.02, 0.2]), ("psar", [0.05, 0.3]), ("supertrend", [10.0, 3.0]), ("supertrend", [1.0, 0.5]),
     ("vortex", [14.0]), ("vortex", [1.0])],
)
def test_matches_plain_recurrences(name, options, shift):
    h, l, c = bars(300, seed=5, shift=shift)
    if name == "psar":
        got = [mod(name).indicator([h, l], options)[0][0]]
        want = [psar_plain(h, l, *options)]
    elif name == "supertrend":
        got = [mod(name).indicator([h, l, c], options)[0][0]]
        want = [supertrend_plain(h, l, c, int(options[0]), options[1])]
    else:
        got = mod(name).indicator([h, l, c], options)[0]
        want = vortex_plain(h, l, c, int(options[0]))
    for g, w in zip(got, want):
        np.testing.assert_allclose(g, w, rtol=1e-9, atol=1e-9)


# ---------------------------------------------------------------- examples


@pytest.mark.parametrize(
    "name, inputs, options, flags, outputs",
    [
        # PSAR: up from the start, a reversal at bar 4 to the extreme 12.
        ("psar", [arr(10, 11, 12, 11.5, 10, 9.5), arr(9, 10, 11, 10.5, 8.5, 8.8)], [0.02, 0.2], None,
         [[9, 9, 9.18, 12, 11.93]]),
        ("psar", [arr(10, 11), arr(9, 10)], [0.02, 0.2], [True, True], [[9]]),  # flags change nothing
        # SuperTrend: ATR(2) seeded 2.5; down at the last bar, on the upper band.
        ("supertrend", [arr(10, 12, 13, 11, 9), arr(8, 10, 11, 9, 7), arr(9, 11, 12, 10, 8)], [2.0, 1.0],
         [True, True, True], [[9.75, 9.75, 10.8125], [2.25, 2.625, 2.8125], [3, 2, 3, 3], [9, 11, 12, 10, 8]]),
        ("supertrend", [arr(10, 12, 13, 11, 9), arr(8, 10, 11, 9, 7), arr(9, 11, 12, 10, 8)], [2.0, 1.0],
         [False, False, True], [[9.75, 9.75, 10.8125], [9, 11, 12, 10, 8]]),
        # A spread below zero: the line starts on its upper band (2), not at 0.
        ("supertrend", [arr(-0.5, -0.25), arr(-1.5, -1.25), arr(-1, -0.75)], [1.0, 3.0], None, [[2]]),
        # Vortex: VM+ 0 over TR 0 is NaN, VM- 1 over TR 0 is +inf.
        ("vortex", [arr(2, 2, 1), arr(1, 1, 1), arr(1, 1, 1)], [1.0], [True], [[NAN], [INF], [1, 0]]),
        ("vortex", [arr(10, 11, 12, 11, 13), arr(9, 10, 10, 9, 11), arr(9.5, 10.5, 11, 10, 12)], [2.0], None,
         [[0.75, 1], [1, 0.6]]),
        ("vortex", [arr(7, 7, 7, 7), arr(7, 7, 7, 7), arr(7, 7, 7, 7)], [2.0], [False, True], [[NAN], [NAN]]),
    ],
)
def test_examples(name, inputs, options, flags, outputs):
    got, _ = mod(name).indicator(inputs, options, flags)
    assert len(got) == len(outputs)
    for g, w in zip(got, outputs):
        np.testing.assert_array_equal(g, np.array(w, dtype=np.float64))


@pytest.mark.parametrize(
    "name, options, n, flags, lengths",
    [
        ("psar", [0.02, 0.2], 40, None, [39]),
        ("psar", [0.02, 0.2], 2, None, [1]),
        ("supertrend", [10.0, 3.0], 40, None, [30]),
        ("supertrend", [10.0, 3.0], 40, [True, True, True], [30, 30, 39, 40]),
        ("supertrend", [10.0, 3.0], 40, [True], [30, 30]),
        ("supertrend", [10.0, 3.0], 40, [False, True], [30, 39]),
        ("supertrend", [10.0, 3.0], 40, [False, False, True, True], [30, 40]),
        ("supertrend", [10.0, 3.0], 11, [True, True, True], [1, 1, 10, 11]),
        ("vortex", [14.0], 40, None, [25, 25]),
        ("vortex", [14.0], 40, [True], [25, 25, 39]),
        ("vortex", [14.0], 40, [False, True], [25, 25]),
        ("vortex", [14.0], 16, [True], [1, 1, 15]),
        ("vortex", [2.9], 10, None, [7, 7]),
    ],
)
def test_output_lists_follow_the_flags(name, options, n, flags, lengths):
    m = mod(name)
    data = [x[:n] for x in (H, L, C)][: len(m.info()["inputs"])]
    outs, _ = m.indicator(data, options, flags)
    assert [len(o) for o in outs] == lengths
    by_asset, _ = m.simd_by_assets([data] * 2, options, flags)
    by_option, _ = m.simd_by_options(data, [options] * 4, flags)
    for got in by_asset + by_option:
        assert len(got) == len(outs)
        for a, b in zip(got, outs):
            np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("psar", [0.02, 0.2], 2),
        ("psar", [-1.0, -5.0], 2),
        ("supertrend", [10.0, 3.0], 11),
        ("supertrend", [10.9, 3.0], 11),
        ("supertrend", [10.0, 3.0, 99.0], 11),
        ("supertrend", [0.0, 3.0], 1),
        ("supertrend", [-4.0, 3.0], 1),
        ("supertrend", [2.0**64, 3.0], 2**64 - 1),
        # one bar more than the first full window: the first output needs it
        ("vortex", [14.0], 16),
        ("vortex", [0.0], 2),
        ("vortex", [-3.0], 2),
        ("vortex", [NAN], 2),
        ("vortex", [INF], 2**64 - 1),
    ],
)
def test_min_data(name, options, value):
    assert mod(name).min_data(options) == value


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        ("psar", lambda m: m.indicator([H], [0.02, 0.2]), ValueError, "Expected 2 inputs, got 1"),
        ("psar", lambda m: m.indicator([H, L], [0.02]), ValueError, "Expected 2 options, got 1"),
        ("psar", lambda m: m.indicator([H, L], [0.2, 0.2]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("psar", lambda m: m.indicator([H, L], [NAN, 0.2]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("psar", lambda m: m.indicator([H, L], [0.02, NAN]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        ("psar", lambda m: m.indicator([H[:1], L[:1]], [0.02, 0.2]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("psar", lambda m: m.indicator([H[:1], L[:5]], [0.02, 0.2]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("psar", lambda m: m.indicator([H[:5], L[:4]], [0.02, 0.2]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("psar", lambda m: m.min_data([]), ValueError, "Expected 2 options, got 0"),
        ("psar", lambda m: m.min_data([1.0, 2.0, 3.0]), ValueError, "Expected 2 options, got 3"),
        ("psar", lambda m: m.simd_by_assets([[H, L]] * 3, [0.02, 0.2]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("psar", lambda m: m.simd_by_assets([[H, L], [H, L], [H], [H, L]], [0.02, 0.2]), ValueError,
         "Asset 2 expected 2 inputs, got 1"),
        ("psar", lambda m: m.simd_by_assets([[H, L], [H, L], [H[:1], L[:1]], [H, L]], [0.02, 0.2]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("psar", lambda m: m.simd_by_assets([[H, L]] * 2, [0.3, 0.2]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        ("psar", lambda m: m.simd_by_options([H, L], [[0.02, 0.2], [0.02, 0.2, 1.0]]), ValueError,
         "Option set 1 expected 2 values, got 3"),
        ("psar", lambda m: m.simd_by_options([H, L], [[0.02, 0.2], [0.02, 0.2], [0.0, 0.2], [0.02, 0.2]]),
         RuntimeError, "SIMD by options calculation failed: InvalidOptions"),
        # each option set's run checks in the whole-input order, set by set
        ("psar", lambda m: m.simd_by_options([H[:1], L[:1]], [[0.02, 0.2], [0.0, 0.2]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        ("psar", lambda m: m.simd_by_options([H[:1], L[:1]], [[0.0, 0.2], [0.02, 0.2]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.indicator([H, L], [10.0, 3.0]), ValueError, "Expected 3 inputs, got 2"),
        ("supertrend", lambda m: m.indicator([H, L, C], [10.0]), ValueError, "Expected 2 options, got 1"),
        ("supertrend", lambda m: m.indicator([H, L, C], [0.5, 3.0]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.indicator([H, L, C], [10.0, 0.0]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.indicator([H, L, C], [10.0, NAN]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.indicator([H[:10], L[:10], C[:10]], [10.0, 3.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("supertrend", lambda m: m.indicator([H, L, C[:30]], [10.0, 3.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("supertrend", lambda m: m.min_data([10.0]), ValueError, "Expected 2 options, got 1"),
        ("supertrend", lambda m: m.simd_by_assets([[H, L, C], [H, L, C], [H, L], [H, L, C]], [10.0, 3.0]),
         ValueError, "Asset 2 expected 3 inputs, got 2"),
        ("supertrend", lambda m: m.simd_by_options([H, L, C], [[10.0, 3.0], [10.0, 3.0, 1.0]]), ValueError,
         "Option set 1 expected 2 values, got 3"),
        # the lengths come before the options in the batch forms
        ("supertrend", lambda m: m.simd_by_options([H[:20], L[:20], C[:20]], [[25.0, 3.0], [3.0, 0.0]]),
         RuntimeError, "SIMD by options calculation failed: NotEnoughData"),
        ("supertrend", lambda m: m.simd_by_options([H[:20], L[:20], C[:20]], [[14.0, 3.0], [3.0, 0.0]]),
         RuntimeError, "SIMD by options calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.simd_by_options([H[:20], L[:20], C[:20]], [[2.0, 3.0], [1e20, 3.0]]),
         RuntimeError, "SIMD by options calculation failed: NotEnoughData"),
        ("supertrend", lambda m: m.simd_by_assets([[H, L[:5], C], [H, L, C]], [0.0, 3.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        ("vortex", lambda m: m.indicator([H, L], [14.0]), ValueError, "Expected 3 inputs, got 2"),
        ("vortex", lambda m: m.indicator([H, L, C], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        ("vortex", lambda m: m.indicator([H, L, C], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("vortex", lambda m: m.indicator([H, L, C], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("vortex", lambda m: m.indicator([H[:10], L[:10], C[:10]], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        # period + 1 bars hold only the first full window: no output bar
        ("vortex", lambda m: m.indicator([H[:15], L[:15], C[:15]], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("vortex", lambda m: m.indicator([H, L, C[:30]], [14.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("vortex", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        ("vortex", lambda m: m.simd_by_assets([[H, L, C], [H, L, C], [H, L], [H, L, C]], [14.0]), ValueError,
         "Asset 2 expected 3 inputs, got 2"),
        ("vortex", lambda m: m.simd_by_options([H, L, C], [[14.0], [7.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("vortex", lambda m: m.simd_by_options([H, L, C], [[3.0], [INF]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        # non-finite options never compute
        ("psar", lambda m: m.indicator([H, L], [0.02, INF]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("supertrend", lambda m: m.indicator([H, L, C], [10.0, INF]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


# ---------------------------------------------------------------- batch forms


def test_psar_batch_forms_are_whole_runs():
    long_, short = bars(50, seed=1), bars(10, seed=2)
    outs, states = mod("psar").simd_by_assets([short[:2], long_[:2]], [0.02, 0.2])
    assert [len(o[0]) for o in outs] == [9, 49]
    for data, got, st in zip((short, long_), outs, states):
        want, want_state = mod("psar").indicator(data[:2], [0.02, 0.2])
        np.testing.assert_array_equal(got[0], want[0])
        assert st.__getstate__() == want_state.__getstate__()
    pairs = [[0.02 + 0.01 * i, 0.2 + 0.05 * i] for i in range(16)]
    outs, states = mod("psar").simd_by_options([H, L], pairs)
    assert len(outs) == 16 and all(len(o[0]) == 39 for o in outs)
    texts = [inner(s) for s in states]
    assert all(t["high"] == list(H[-2:]) and t["low"] == list(L[-2:]) for t in texts)
    assert [t["state"]["af_step"] for t in texts] == [p[0] for p in pairs]


@pytest.mark.parametrize("name, options", [("supertrend", [[3.0, 1.0], [5.0, 2.0]]), ("vortex", [[2.0], [5.0]])])
def test_by_option_sets_join_at_their_own_period(name, options):
    data = [x[:10] for x in (H, L, C)]
    outs, states = mod(name).simd_by_options(data, list(reversed(options)))
    for got, st, opts in zip(outs, states, reversed(options)):
        want, want_state = mod(name).indicator(data, opts)
        assert len(got) == len(want)
        for a, b in zip(got, want):
            np.testing.assert_array_equal(a, b)
        # the same state; Vortex lays its window out oldest first
        assert in_age_order(st) == in_age_order(want_state)


# ---------------------------------------------------------------- info and state classes


@pytest.mark.parametrize(
    "name, info",
    [
        ("psar", {"name": "psar", "full_name": "Parabolic SAR", "indicator_type": "Trend", "inputs": ["high", "low"],
                  "options": ["acceleration_factor", "max_acceleration_factor"], "outputs": ["psar"],
                  "optional_outputs": [],
                  "display_groups": [{"id": "psar", "label": "PSAR", "display_type": "Overlay", "outputs": ["psar"],
                                      "offset": None}]}),
        ("supertrend", {"name": "supertrend", "full_name": "Super Trend", "indicator_type": "Trend",
                        "inputs": ["high", "low", "close"], "options": ["period", "step"], "outputs": ["supertrend"],
                        "optional_outputs": ["atr", "tr", "medprice"],
                        "display_groups": [
                            {"id": "supertrend", "label": "Super Trend", "display_type": "Overlay",
                             "outputs": ["supertrend", "medprice"], "offset": None},
                            {"id": "atr_tr", "label": "True Range", "display_type": "Indicator",
                             "outputs": ["atr", "tr"], "offset": None}]}),
        ("vortex", {"name": "vortex", "full_name": "Vortex", "indicator_type": "Trend",
                    "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["vi_up", "vi_down"],
                    "optional_outputs": ["tr"],
                    "display_groups": [
                        {"id": "vortex", "label": "Vortex", "display_type": "Indicator",
                         "outputs": ["vi_up", "vi_down"], "offset": None},
                        {"id": "tr", "label": "True Range", "display_type": "Indicator", "outputs": ["tr"],
                         "offset": None}]}),
    ],
)
def test_info(name, info):
    got = mod(name).info()
    assert got == info
    assert list(got) == list(info)
    for g, w in zip(got["display_groups"], info["display_groups"]):
        assert list(g) == list(w)


@pytest.mark.parametrize(
    "name, options, cls",
    [("psar", [0.02, 0.2], "PsarState"), ("supertrend", [5.0, 2.0], "SupertrendState"),
     ("vortex", [5.0], "VortexState")],
)
def test_state_classes(name, options, cls):
    m = mod(name)
    k = len(m.info()["inputs"])
    data = [H, L, C][:k]
    whole, _ = m.indicator(data, options, [True])
    _, s = m.indicator([x[:30] for x in data], options, [True])
    assert type(s).__name__ == cls
    with pytest.raises(TypeError):
        type(s)()
    before = s.__getstate__()
    assert list(before) == ["inner"]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])] * k)
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        s.__setstate__({"inner": "{}"})
    assert s.__getstate__() == before
    for t in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s), s):
        got = t.batch_indicator([x[30:] for x in data], [True])
        for g, w in zip(got, whole):
            np.testing.assert_array_equal(g, w[-10:])


@pytest.mark.parametrize(
    "name, options, edit",
    [
        # the continuation reads exactly two kept bars
        ("psar", [0.02, 0.2], lambda t: {**t, "high": t["high"] + [1.0]}),
        ("psar", [0.02, 0.2], lambda t: {**t, "low": t["low"][:1]}),
        ("supertrend", [5.0, 2.0], lambda t: {k: v for k, v in t.items() if k != "trend"}),
        # a window that is not full, or whose position is outside it
        ("vortex", [5.0], lambda t: {**t, "buffer": {**t["buffer"], "count": 4}}),
        ("vortex", [5.0], lambda t: {**t, "buffer": {**t["buffer"], "index": 5}}),
        ("vortex", [5.0], lambda t: {**t, "buffer": {**t["buffer"], "capacity": 6}}),
        ("vortex", [5.0], lambda t: {**t, "vm_sums": [1.0]}),
    ],
)
def test_bad_state_texts_leave_the_state(name, options, edit):
    m = mod(name)
    _, s = m.indicator([H, L, C][: len(m.info()["inputs"])], options)
    before = s.__getstate__()
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        s.__setstate__({"inner": json.dumps(edit(inner(s)))})
    assert s.__getstate__() == before


def test_non_finite_states_write_null_and_read_back():
    h = H.copy()
    h[20] = NAN
    for name, options in (("supertrend", [5.0, 2.0]), ("vortex", [5.0])):
        _, s = mod(name).indicator([h, L, C], options)
        text = s.__getstate__()["inner"]
        assert "null" in text
        t = copy.deepcopy(s)
        assert t.__getstate__()["inner"] == text
        a, b = s.batch_indicator([x[:5] for x in (H, L, C)]), t.batch_indicator([x[:5] for x in (H, L, C)])
        for x, y in zip(a, b):
            np.testing.assert_array_equal(x, y)
    assert inner(s)["tr_sum"] is None
