"""The submodules cvi and mass: worked examples in every form, the definitions
written out, info, min_data, the messages of every function, the state
classes, their texts and readers."""
import copy
import pickle

import numpy as np
import pytest

import ovira
from _helpers import check_in_every_form, check_info, check_state_reader, fma, in_age_order, inner, raises, same, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1
TINY = 2.0**-52


def bar_range(h, l):
    """high - low, at or below 2^-52 raised to 2^-52; NaN kept."""
    d = h - l
    return d if d != d or d > TINY else TINY


def ref_cvi(h, l, p):
    a = 2.0 / (p + 1.0)
    inv = 1.0 - a
    ema = [bar_range(h[0], l[0])]
    for i in range(1, len(h)):
        ema.append(fma(ema[-1], inv, bar_range(h[i], l[i]) * a))
    return [((ema[t] - ema[t - p]) / ema[t - p]) * 100.0 for t in range(2 * p - 1, len(h))]


def ref_mass(h, l, p):
    e1, e2, ratios, out, s = bar_range(h[0], l[0]), 0.0, {}, [], 0.0
    for i in range(1, len(h)):
        e1 = fma(e1, 0.8, bar_range(h[i], l[i]) * 0.2)
        if i == 8:
            e2 = e1
        if i >= 8:
            e2 = fma(e2, 0.8, 0.2 * e1)
        if i < 16:
            continue
        q = e1 / e2 if e2 != 0.0 else NAN
        ratios[i] = q if q != q or q > 0.0 else 0.0
        if i < p + 16:
            s += ratios[i]
            if i == p + 15:
                out.append(s)
        else:
            s = s + (ratios[i] - ratios[i - p])
            out.append(s)
    return out


def bars(n, seed):
    c = walk(n, seed)
    half = 0.3 + 0.2 * np.abs(np.sin(np.arange(n)))
    h, l = c + half, c - half
    l[3::7] = h[3::7]  # flat bars
    h[5::11], l[5::11] = l[5::11].copy(), h[5::11].copy()  # inverted bars
    return [h, l]


# ---------------------------------------------------------------- examples

FLAT = np.full(20, 5.0)

# (module, inputs, period, expected output)
EXAMPLES = [
    # CVI period 1: alpha 1, the one-bar change of the range.
    ("cvi", [np.array([3.0, 4.0, 6.0, 5.0]), np.array([1.0, 1.0, 2.0, 1.0])], 1.0, [50.0, ((4.0 - 3.0) / 3.0) * 100.0, 0.0]),
    # Period 3 (alpha 0.5), ranges 2, 4, 8, 4, 2, 6: EMA 2, 3, 5.5, 4.75,
    # 3.375, 4.6875; 2p bars give one value, bar 5 against bar 2.
    ("cvi", [np.array([3.0, 5.0, 10.0, 6.0, 4.0, 8.0]), np.array([1.0, 1.0, 2.0, 2.0, 2.0, 2.0])], 3.0,
     [((4.6875 - 5.5) / 5.5) * 100.0]),
    # Flat and inverted bars count as ranges of 2^-52: a flat EMA, values 0.
    ("cvi", [FLAT[:8], FLAT[:8]], 3.0, [0.0, 0.0, 0.0]),
    ("cvi", [np.ones(4), np.array([2.0, 3.0, 4.0, 5.0])], 2.0, [0.0]),
    ("cvi", [np.array([5.0, 5.0, 6.0]), np.array([5.0, 5.0, 5.0])], 1.0, [0.0, ((1.0 - TINY) / TINY) * 100.0]),
    # MASS with constant ranges: both averages equal, ratios 1, mass = p.
    ("mass", [np.full(17, 3.0), np.full(17, 1.0)], 1.0, [1.0]),
    ("mass", [np.full(20, 3.0), np.full(20, 1.0)], 3.0, [3.0, 3.0]),
    ("mass", [FLAT, FLAT], 4.0, [4.0]),
    ("mass", [np.ones(19), np.full(19, 2.0)], 2.9, [2.0, 2.0]),
]


@pytest.mark.parametrize("mod, inputs, period, want", EXAMPLES)
def test_examples_in_every_form(mod, inputs, period, want):
    check_in_every_form(getattr(I, mod), inputs, [period], [want])


@pytest.mark.parametrize("period", [1, 2, 3, 10, 25])
def test_matches_the_definitions(period):
    h, l = bars(150, period)
    h[90] = NAN
    (c,), _ = I.cvi.indicator([h, l], [float(period)])
    (m,), state = I.mass.indicator([h, l], [float(period)])
    assert same(c, ref_cvi(h, l, period))
    assert same(m, ref_mass(h, l, period))
    assert len(m) == 150 - period - 15 and len(c) == 150 - 2 * period + 1
    # A NaN range makes both averages NaN for good.
    assert np.isnan(m[90 - period - 15:]).all() and np.isnan(inner(state)["ema_state"]["ema"] or NAN)


def test_mass_period_sets_the_window_only():
    h, l = bars(80, 3)
    _, a = I.mass.indicator([h, l], [5.0])
    _, b = I.mass.indicator([h, l], [10.0])
    assert inner(a)["ema_state"] == inner(b)["ema_state"] and inner(a)["ema_signal"] == inner(b)["ema_signal"]


def test_by_options_alignment_and_order():
    h, l = bars(100, 8)
    for mod, periods, length in [("cvi", [2.0, 5.0, 2.5, 1.0], lambda p: 100 - 2 * p + 1),
                                 ("mass", [25.0, 5.0, 5.9, 1.0], lambda p: 100 - p - 15)]:
        m = getattr(I, mod)
        outs, states = m.simd_by_options([h, l], [[p] for p in periods])
        assert [len(o[0]) for o in outs] == [length(int(p)) for p in periods]
        for p, o, s in zip(periods, outs, states):
            ref, ref_state = m.indicator([h, l], [p])
            assert o[0].tobytes() == ref[0].tobytes()
            # the same state; MASS lays its ring of ratios out oldest first
            assert in_age_order(s) == in_age_order(ref_state)
            if mod == "mass":
                assert inner(s)["buffer"]["index"] == 0


# ---------------------------------------------------------------- info, min_data


@pytest.mark.parametrize(
    "mod, info",
    [
        ("cvi", {"name": "cvi", "full_name": "Chaikin Volatility Indicator", "indicator_type": "Volatility",
                 "inputs": ["high", "low"], "options": ["period"], "outputs": ["cvi"], "optional_outputs": [],
                 "display_groups": [{"id": "cvi", "label": "CVI", "display_type": "Indicator", "outputs": ["cvi"],
                                     "offset": None}]}),
        ("mass", {"name": "mass", "full_name": "Mass Index", "indicator_type": "Trend",
                  "inputs": ["high", "low"], "options": ["period"], "outputs": ["mass"], "optional_outputs": [],
                  "display_groups": [{"id": "mass", "label": "MASS", "display_type": "Indicator",
                                      "outputs": ["mass"], "offset": None}]}),
    ],
)
def test_info(mod, info):
    check_info(getattr(I, mod), info)


@pytest.mark.parametrize(
    "mod, options, want",
    [
        # CVI: the option doubled in float64, then truncated; only the first
        # option is read.
        ("cvi", [10.0], 20), ("cvi", [2.5], 5), ("cvi", [2.4], 4), ("cvi", [10.0, 3.0], 20), ("cvi", [0.75], 1),
        ("cvi", [-1.0], 0), ("cvi", [NAN], 0), ("cvi", [float("inf")], U64), ("cvi", [1e20], U64),
        # MASS: p + 16 bars.
        ("mass", [10.0], 26), ("mass", [2.5], 18), ("mass", [1.0], 17), ("mass", [0.0], 16), ("mass", [-1.0], 16),
        ("mass", [NAN], 16), ("mass", [float("inf")], U64), ("mass", [1e20], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


@pytest.mark.parametrize("mod, period, values", [("cvi", 10.0, 1), ("cvi", 1.0, 1), ("cvi", 2.5, 2), ("mass", 10.0, 1),
                                                 ("mass", 1.0, 1)])
def test_min_data_is_honest(mod, period, values):
    m = getattr(I, mod)
    need = m.min_data([period])
    data = bars(need, 3)
    assert len(m.indicator(data, [period])[0][0]) == values
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        m.indicator([x[:-1] for x in data], [period])


NED, IO = "NotEnoughData", "InvalidOptions"


# (period, min_data, outcome over min_data bars, outcome over one bar fewer);
# an outcome is the number of values or the error kind, for the whole input,
# by asset and by option in this order. A fractional part of one half or more
# asks for one bar more than the truncated period computes with.
CVI_LENGTHS = [
    (2.5, 5, (2, 2, 2), (NED, NED, NED)),
    (1.5, 3, (2, 2, 2), (NED, NED, NED)),
    (3.5, 7, (2, 2, 2), (NED, NED, NED)),
    (2.4, 4, (1, 1, 1), (NED, NED, NED)),
    (10.0, 20, (1, 1, 1), (NED, NED, NED)),
    # Below 1 the period is refused; the batch forms test the lengths first.
    (0.75, 1, (IO, IO, IO), (IO, NED, NED)),
]


@pytest.mark.parametrize("period, need, at_need, one_fewer", CVI_LENGTHS)
def test_cvi_length_requirement_in_every_form(period, need, at_need, one_fewer):
    assert I.cvi.min_data([period]) == need
    h, l = bars(40, 4)
    forms = [
        ("Indicator", lambda n: I.cvi.indicator([h[:n], l[:n]], [period])[0]),
        ("SIMD by assets", lambda n: I.cvi.simd_by_assets([[h[:n], l[:n]], [h, l]], [period])[0][0]),
        ("SIMD by options", lambda n: I.cvi.simd_by_options([h[:n], l[:n]], [[period], [period]])[0][0]),
    ]
    for n, outcomes in ((need, at_need), (need - 1, one_fewer)):
        for (name, call), want in zip(forms, outcomes):
            if isinstance(want, int):
                (c,) = call(n)
                assert len(c) == want
                assert c.tobytes() == I.cvi.indicator([h[:n], l[:n]], [float(int(period))])[0][0].tobytes()
            else:
                with raises(RuntimeError, f"{name} calculation failed: {want}"):
                    call(n)


# ---------------------------------------------------------------- messages

H, L = bars(40, 1)


@pytest.mark.parametrize("mod", ["cvi", "mass"])
@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m: m.indicator([H[:3], L[:3]], [10.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda m: m.indicator([H, L], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([H, L], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([H, L[:39]], [2.0]), RuntimeError, "Indicator calculation failed: InvalidInputs"),
        (lambda m: m.indicator([H, L, L], [2.0]), ValueError, "Expected 2 inputs, got 3"),
        (lambda m: m.indicator([H, L], []), ValueError, "Expected 1 options, got 0"),
        (lambda m: m.indicator([H, L, L], [], "ab"), TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda m: m.indicator([H[::2], L[::2]], [2.0]), TypeError,
         "The given array is not contiguous or is misaligned."),
        (lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda m: m.simd_by_assets([], [2.0]), ValueError, "No assets provided"),
        (lambda m: m.simd_by_assets([[H, L]] * 32, [2.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 32"),
        (lambda m: m.simd_by_assets([[H, L], [H, L], [H, L, L], [H, L]], [2.0]), ValueError,
         "Asset 2 expected 2 inputs, got 3"),
        (lambda m: m.simd_by_assets([[H, L]] * 2, [2.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda m: m.simd_by_assets([[H, L], [H[:3], L[:3]]], [10.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_assets([[H, L], [H, L[:39]]], [2.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        (lambda m: m.simd_by_assets([[H, L]] * 2, [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([H, L], [[10.0], [20.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        (lambda m: m.simd_by_options([H, L, L], [[10.0]] * 3), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        (lambda m: m.simd_by_options([H, L], []), ValueError, "No options provided"),
        (lambda m: m.simd_by_options([H, L, L], [[2.0], [3.0]]), ValueError, "Expected 2 inputs, got 3"),
        (lambda m: m.simd_by_options([H, L], [[2.0], [30.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_options([H, L], [[2.0], [NAN]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
    ],
)
def test_messages(mod, call, exc, text):
    with raises(exc, text):
        call(getattr(I, mod))


def test_min_data_option_counts():
    # CVI reads the first option only; MASS wants exactly one.
    assert I.cvi.min_data([10.0, 3.0]) == 20
    with raises(ValueError, "Expected 1 options, got 2"):
        I.mass.min_data([10.0, 3.0])


@pytest.mark.parametrize("mod", ["cvi", "mass"])
def test_batch_messages_flags_and_unchanged_states(mod):
    m = getattr(I, mod)
    outs, s = m.indicator([H, L], [2.0])
    before = s.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([H[:0], L[:0]])
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        s.batch_indicator([H[:3], L[:2]])
    with raises(ValueError, "Expected 2 inputs, got 1"):
        s.batch_indicator([H])
    assert s.__getstate__() == before
    # optional_outputs selects nothing: None, [] and [True, False] alike.
    for flags in (None, [], [True, False]):
        assert same(m.indicator([H, L], [2.0], flags)[0][0], outs[0])
        assert len(m.simd_by_assets([[H, L]] * 2, [2.0], flags)[0][1]) == 1
    one = s.batch_indicator([H[:1], L[:1]], [True])
    assert len(one) == 1 and len(one[0]) == 1


# ---------------------------------------------------------------- states

CVI_TEXT = ('{"buffer":{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1},'
            '"ema_state":{"ema":4.6875,"inv_multiplier":0.5,"multiplier":0.5,"state":null}}')
MASS_TEXT = ('{"buffer":{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0},'
             '"ema_state":{"ema":2.0,"inv_multiplier":0.8,"multiplier":0.2,"state":null},'
             '"ema_signal":2.0,"sum":1.0}')


def test_state_texts():
    _, cs = I.cvi.indicator([np.array([3.0, 5.0, 10.0, 6.0, 4.0, 8.0]), np.array([1.0, 1.0, 2.0, 2.0, 2.0, 2.0])],
                            [3.0])
    _, ms = I.mass.indicator([np.full(17, 3.0), np.full(17, 1.0)], [1.0])
    assert cs.__getstate__() == {"inner": CVI_TEXT}
    assert ms.__getstate__() == {"inner": MASS_TEXT}
    for s, name in ((cs, "CviState"), (ms, "MassState")):
        assert type(s).__name__ == name and not hasattr(s, "get_info")
        for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
            assert twin.__getstate__() == s.__getstate__() and type(twin) is type(s)
        with raises(TypeError, f"cannot create 'builtins.{name}' instances"):
            type(s)()


@pytest.mark.parametrize(
    "mod, text, error",
    [
        ("cvi", "{}", "Deserialization failed: missing field `buffer`"),
        ("cvi", CVI_TEXT.replace('"count":3', '"count":2'), "Deserialization failed: invalid state: `buffer.count` 2"),
        ("cvi", CVI_TEXT.replace('"prev_idx":1', '"prev_idx":0'),
         "Deserialization failed: invalid state: `buffer.prev_idx` 0"),
        ("cvi", CVI_TEXT.replace('[3.375,4.6875,4.75]', '[3.375]'), "Deserialization failed: invalid state: `vals`"),
        ("cvi", CVI_TEXT.replace('"index":2', '"index":3'), "Deserialization failed: invalid state: `index` 3"),
        ("cvi", CVI_TEXT.replace('"ema":4.6875', '"ema":null'), None),  # NaN reads back
        ("cvi", '{"x":1,' + CVI_TEXT[1:], None),
        ("mass", "{}", "Deserialization failed: missing field `buffer`"),
        ("mass", MASS_TEXT.replace(',"sum":1.0', ''), "Deserialization failed: missing field `sum`"),
        ("mass", MASS_TEXT.replace('"capacity":1', '"capacity":0'),
         "Deserialization failed: invalid state: `capacity` is 0"),
        ("mass", MASS_TEXT.replace('"sum":1.0', '"sum":null'), None),
        ("mass", MASS_TEXT.replace('"sum":1.0', '"sum":1.0,"sum":1.0'), "Deserialization failed: duplicate field `sum`"),
    ],
)
def test_state_readers(mod, text, error):
    _, s = getattr(I, mod).indicator(bars(60, 1), [2.0])
    check_state_reader(s, text, error)


def test_states_continue_across_forms():
    h, l = bars(90, 6)
    for m, p in [(I.cvi, 5.0), (I.mass, 5.0)]:
        whole, _ = m.indicator([h, l], [p])
        _, states = m.simd_by_assets([[h[:60], l[:60]], [h[:40], l[:40]]], [p])
        _, opt_states = m.simd_by_options([h[:60], l[:60]], [[p], [3.0]])
        for s in (states[0], opt_states[0], pickle.loads(pickle.dumps(states[0]))):
            more = s.batch_indicator([h[60:], l[60:]])
            assert more[0].tobytes() == whole[0][-30:].tobytes()


def test_docs():
    assert I.cvi.simd_by_assets.__doc__.startswith(
        "Calculate CVI (Chaikin Volatility Index) for multiple assets using SIMD operations\n")
    assert I.mass.simd_by_assets.__doc__.startswith("Calculate MASS for multiple assets using SIMD operations\n")
    for m in (I.cvi, I.mass):
        assert m.indicator.__doc__ is None and m.simd_by_options.__doc__ is None
        assert m.indicator.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert I.cvi.min_data.__text_signature__ == "(options)"
    assert I.cvi.CviState.__doc__ is None and I.mass.MassState.__doc__ is None
