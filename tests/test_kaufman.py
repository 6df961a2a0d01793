"""The submodules ef and kama: worked examples against exact references, the
state texts and their reader, the messages and error kinds of every
function, the optional-output flag, and pickling of EfState and KamaState."""
import math
import pickle
import re
from fractions import Fraction

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, check_text_and_copies, inner, raises, walk

I = ovira.indicators
NAN = float("nan")
INF = float("inf")
U64 = 2**64 - 1


def bits(values):
    return np.asarray(values, dtype=np.float64).tobytes()


# ---------------------------------------------------------------- references
#
# Written from the definitions, in plain Python: a fused multiply-add is the
# exact product plus the addend, rounded once (Fraction arithmetic, then one
# correctly rounded conversion).


def fma(a, b, c):
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c  # NaN and infinities come out alike
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def reference(x, p):
    """(kama, ef) of x for period p: the running sum of the absolute changes,
    exactly +0.0 while every change in the window is zero (a NaN sum stays
    NaN), and KAMA's two fused steps."""
    x = [float(v) for v in x]
    fast, slow = 2.0 / 3.0, 2.0 / 31.0
    spread = fast - slow
    changes = [abs(x[i] - x[i - 1]) for i in range(1, len(x))]
    total = -0.0
    for c in changes[:p]:
        total += c
    kama, ef = [], []
    value = x[p - 1]
    for t in range(p, len(x)):
        if t > p:
            total = (changes[t - 1] - changes[t - p - 1]) + total
            if all(c == 0.0 for c in changes[t - p:t]) and not math.isnan(total):
                total = 0.0
        er = 0.0 if total == 0.0 else abs(x[t] - x[t - p]) / total
        sc = fma(spread, er, slow)
        sq = sc * sc
        value = fma(value, 1.0 - sq, sq * x[t])
        kama.append(value)
        ef.append(er)
    return kama, ef


WALK = [8.0, 9.0, 10.0, 9.0, 12.0]
# Period 3: the plain running sum keeps -1.1102230246251565e-16 once the series
# is flat; the count of moving changes makes it exactly +0.0.
FLAT_AFTER_ROUNDING = [0.1, 0.0, 0.8, 0.4, 0.4, 0.4, 0.4, 0.4, 0.5]
RANDOM = list(walk(40, seed=3))


# ---------------------------------------------------------------- examples

# (module, input, period, flags, expected output lists)
EXAMPLES = [
    ("ef", WALK, 2.0, None, [[1.0, 0.0, 0.5]]),
    ("ef", WALK, 2.9, None, [[1.0, 0.0, 0.5]]),
    ("ef", WALK[:3], 2.0, None, [[1.0]]),
    # (1 - 1e16) + 1e16 is 0: the running sum's own rounding
    ("ef", [1e16, 0.0, 1.0], 1.0, None, [[1.0, 0.0]]),
    ("ef", [7.0] * 5, 3.0, [True], [[0.0, 0.0]]),
    ("ef", FLAT_AFTER_ROUNDING, 3.0, None,
     [[0.23076923076923078, 0.33333333333333337, 1.0000000000000002, 0.0, 0.0, 1.0]]),
    ("ef", RANDOM, 14.0, None, [reference(RANDOM, 14)[1]]),
    ("kama", WALK, 2.0, None, [reference(WALK, 2)[0]]),
    ("kama", WALK, 2.0, [True], list(reference(WALK, 2))),
    ("kama", WALK, 2.0, [True, False], list(reference(WALK, 2))),
    ("kama", WALK, 2.0, [False, True], [reference(WALK, 2)[0]]),
    ("kama", WALK, 2.0, [], [reference(WALK, 2)[0]]),
    ("kama", [4.0, 4.0, 4.0], 2.0, [True], list(reference([4.0, 4.0, 4.0], 2))),
    ("kama", FLAT_AFTER_ROUNDING, 3.0, [True], list(reference(FLAT_AFTER_ROUNDING, 3))),
    ("kama", RANDOM, 14.7, [True], list(reference(RANDOM, 14))),
    ("kama", RANDOM[:15], 14.0, None, [reference(RANDOM[:15], 14)[0]]),
    ("kama", RANDOM, 1.0, [True], list(reference(RANDOM, 1))),
]


@pytest.mark.parametrize("mod, x, period, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, period, flags, want):
    m = getattr(I, mod)
    x = np.array(x)
    outs, state = m.indicator([x], [period], flags)
    assert [bits(o) for o in outs] == [bits(w) for w in want]
    # The batch forms give the same arrays and states for the same flags.
    by_assets, states = m.simd_by_assets([[x], [x]], [period], flags)
    by_options, option_states = m.simd_by_options([x], [[period], [period]], flags)
    for per in (by_assets, by_options):
        assert [[bits(o) for o in lane] for lane in per] == [[bits(w) for w in want]] * 2
    for s in states + option_states:
        assert s.__getstate__() == state.__getstate__()


def test_constants_of_the_average():
    assert 2.0 / 3.0 - 2.0 / 31.0 == 0.6021505376344085
    # er = 1 on a straight line: the fast constant; er = 0 on a flat start.
    (line,), _ = I.kama.indicator([np.array([1.0, 2.0, 3.0])], [2.0])
    sc = fma(0.6021505376344085, 1.0, 2.0 / 31.0)
    assert line.tolist() == [fma(2.0, 1.0 - sc * sc, sc * sc * 3.0)]


STATE_TEXTS = [
    ("ef", WALK, 2.0,
     '{"real":[9.0,12.0],"state":{"sum":4.0,"prev":12.0,"drop":10.0,"state":null},"period":2}'),
    ("kama", [4.0, 4.0, 4.0], 2.0,
     '{"real":[4.0,4.0],"period":2,"state":{"ef_state":{"sum":0.0,"prev":4.0,"drop":4.0,"state":null},'
     '"fast_ema":0.6666666666666666,"slow_ema":0.06451612903225806,"kama":' + repr(reference([4.0] * 3, 2)[0][0])
     + "}}"),
]


@pytest.mark.parametrize("mod, x, period, text", STATE_TEXTS)
def test_state_texts_and_pickling(mod, x, period, text):
    m = getattr(I, mod)
    _, s = m.indicator([np.array(x)], [period])
    check_text_and_copies(s, text)
    # Another object takes the state over and continues exactly like it.
    _, other = m.indicator([walk(30, 2)], [7.0])
    other.__setstate__(s.__getstate__())
    more = walk(9, 1)
    a, b, c = pickle.loads(pickle.dumps(s)), s, other
    outs = [o.batch_indicator([more], [True]) for o in (a, b, c)]
    assert [[u.tobytes() for u in o] for o in outs[1:]] == [[u.tobytes() for u in outs[0]]] * 2


def test_continuation_example():
    _, s = I.ef.indicator([np.array(WALK[:4])], [2.0])
    assert [o.tolist() for o in s.batch_indicator([np.array([12.0])])] == [[0.5]]
    assert s.__getstate__() == I.ef.indicator([np.array(WALK)], [2.0])[1].__getstate__()
    # Flat after rounding, split inside the flat stretch: still exactly +0.0.
    _, k = I.ef.indicator([np.array(FLAT_AFTER_ROUNDING[:5])], [3.0])
    assert bits(k.batch_indicator([np.array(FLAT_AFTER_ROUNDING[5:])])[0]) == bits([1.0000000000000002, 0.0, 0.0, 1.0])


def test_continuation_equals_whole_run():
    x = walk(50, 1)
    for mod, f in (("ef", None), ("kama", [True])):
        m = getattr(I, mod)
        whole, state = m.indicator([x], [6.0], f)
        head, s = m.indicator([x[:20]], [6.0], f)
        parts = [s.batch_indicator([x[a:b]], f) for a, b in ((20, 21), (21, 27), (27, 50))]
        for j, w in enumerate(whole):
            assert np.concatenate([head[j]] + [p[j] for p in parts]).tobytes() == w.tobytes()
        assert s.__getstate__() == state.__getstate__()


def test_empty_chunk_changes_nothing():
    x = walk(30, 1)
    for mod in ("ef", "kama"):
        m = getattr(I, mod)
        _, s = m.indicator([x[:20]], [5.0])
        before = s.__getstate__()
        with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
            s.batch_indicator([np.array([])])
        assert s.__getstate__() == before
        assert s.batch_indicator([x[20:]])[0].tobytes() == m.indicator([x], [5.0])[0][0][15:].tobytes()


def test_nan_stays_for_good():
    x = np.array([1.0, 2.0, NAN, 3.0, 3.0, 3.0, 3.0, 3.0])
    for mod in ("ef", "kama"):
        outs, s = getattr(I, mod).indicator([x], [2.0], [True])
        assert all(math.isnan(v) for o in outs for v in o)
        # The text holds null; it reads back as NaN and the state goes on.
        text = s.__getstate__()
        assert '"sum":null' in text["inner"]
        s.__setstate__(text)
        assert s.__getstate__() == text
        assert all(math.isnan(v) for v in s.batch_indicator([np.array([4.0, 4.0, 4.0])], [True])[0])


# ---------------------------------------------------------------- metadata

def test_info_and_listing():
    assert I.ef.info() == {
        "name": "ef", "full_name": "Efficiency Ratio", "indicator_type": "Trend", "inputs": ["real"],
        "options": ["period"], "outputs": ["ef"], "optional_outputs": [],
        "display_groups": [{"id": "ef", "label": "EF", "display_type": "Indicator", "outputs": ["ef"],
                            "offset": None}],
    }
    assert I.kama.info() == {
        "name": "kama", "full_name": "Kaufman's Adaptive Moving Average", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["kama"], "optional_outputs": ["ef"],
        "display_groups": [
            {"id": "kama", "label": "KAMA", "display_type": "Overlay", "outputs": ["kama"], "offset": None},
            {"id": "ef", "label": "Efficiency Ratio", "display_type": "Indicator", "outputs": ["ef"],
             "offset": None},
        ],
    }
    assert list(I.kama.info()) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                                   "optional_outputs", "display_groups"]
    assert "kama" in ovira.list_indicators()
    assert "ef" not in ovira.list_indicators()
    assert "ef" in I.__all__


@pytest.mark.parametrize("mod, cls", [("ef", "EfState"), ("kama", "KamaState")])
def test_state_classes(mod, cls):
    m = getattr(I, mod)
    c = assert_template_state_class(m, cls)
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        c()
    _, s = m.indicator([walk(20, 1)], [3.0])
    before = s.__getstate__()
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with raises(RuntimeError, "Deserialization failed: invalid type: null, expected struct IndicatorState"
                " at line 1 column 4"):
        s.__setstate__({"inner": "null"})
    with raises(RuntimeError, "Deserialization failed: trailing characters at line 1 column " +
                str(len(before["inner"]) + 2)):
        s.__setstate__({"inner": before["inner"] + " x"})
    assert s.__getstate__() == before
    s.__setstate__({"inner": before["inner"] + " \t\r\n", "other": "ignored"})
    assert s.__getstate__() == before


# What the continuation relies on is checked when a text is read.
@pytest.mark.parametrize(
    "mod, old, new, message",
    [
        ("ef", '"real":[9.0,12.0]', '"real":[12.0]', "invalid state: `real` holds 1 values, expected `period` 2"),
        ("ef", '"real":[9.0,12.0]', '"real":[9.0,11.0]', "invalid state: `prev` does not match the last value of `real`"),
        ("ef", '"real":[9.0,12.0]', '"real":[]', "invalid state: `real` holds 0 values, expected `period` 2"),
        ("ef", '"period":2', '"period":0', "invalid state: `period` is 0, expected at least 1"),
        ("ef", '"period":2', '"period":-1', "invalid value: integer `-1`, expected u64"),
        ("ef", '"drop":10.0,', "", "missing field `drop`"),
        ("ef", '"sum":4.0', '"sum":"4"', 'invalid type: string "4", expected f64'),
        ("kama", '"kama":', '"kama_":', "missing field `kama`"),
        ("kama", '"real":[9.0,12.0]', '"real":[1.0,9.0,12.0]', "invalid state: `real` holds 3 values, expected `period` 2"),
    ],
)
def test_state_text_reader(mod, old, new, message):
    _, s = getattr(I, mod).indicator([np.array(WALK)], [2.0])
    text = s.__getstate__()["inner"]
    assert old in text
    with pytest.raises(RuntimeError, match="^" + re.escape("Deserialization failed: " + message) + " at line 1 column \\d+$"):
        s.__setstate__({"inner": text.replace(old, new, 1)})
    assert s.__getstate__()["inner"] == text


# ---------------------------------------------------------------- messages

X = walk(30, 1)


@pytest.mark.parametrize("mod", ["ef", "kama"])
@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m: m.indicator([X, X], [3.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda m: m.indicator([X], [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda m: m.indicator([X[:14]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda m: m.indicator([X], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([X], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([X], [-3.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([X], [1e20]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda m: m.indicator("x", [3.0]), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
        (lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda m: m.simd_by_assets([[X]] * 3, [3.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda m: m.simd_by_assets([], [3.0]), ValueError, "No assets provided"),
        (lambda m: m.simd_by_assets([[X], [X, X]], [3.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda m: m.simd_by_assets([[X], [X]], [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        # a too-short asset wins over a bad period
        (lambda m: m.simd_by_assets([[X], [X[:5]]], [5.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_assets([[X], [X[:0]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_assets([[X], [X]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_assets([[X], [X]], [NAN]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([X], []), ValueError, "No options provided"),
        (lambda m: m.simd_by_options([X], [[3.0]] * 3), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        (lambda m: m.simd_by_options([X, X], [[3.0], [5.0]]), ValueError, "Expected 1 inputs, got 2"),
        (lambda m: m.simd_by_options([X], [[3.0], [5.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        # the input against the largest period first, then each option set
        (lambda m: m.simd_by_options([X], [[30.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_options([X], [[29.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([X], [[3.0], [NAN]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([X], [[3.0], [1e30]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
    ],
)
def test_messages(mod, call, exc, text):
    with raises(exc, text):
        call(getattr(I, mod))


@pytest.mark.parametrize(
    "period, want",
    [(14.0, 15), (14.9, 15), (1.0, 2), (0.5, 1), (0.0, 1), (-2.0, 1), (NAN, 1), (1e20, U64), (2.0**63, 2**63 + 1)],
)
def test_min_data(period, want):
    assert I.ef.min_data([period]) == want
    assert I.kama.min_data([period]) == want


# ---------------------------------------------------------------- batch forms

def test_batch_layouts():
    assets = [walk(n, seed=n) for n in (20, 10, 6, 6)]
    outs, states = I.kama.simd_by_assets([[a] for a in assets], [5.0], [True])
    assert [[len(o) for o in lane] for lane in outs] == [[15, 15], [5, 5], [1, 1], [1, 1]]
    for a, o, s in zip(assets, outs, states):
        kama, ef = reference(a, 5)
        assert [bits(v) for v in o] == [bits(kama), bits(ef)]
        assert inner(s)["real"] == a[-5:].tolist()
    x = walk(100, 1)
    for periods in ([5.0, 10.0, 10.0, 20.0], [9.0, 3.0, 5.0, 3.0], [99.0, 1.0, 3.7, 1.0]):
        outs, states = I.ef.simd_by_options([x], [[p] for p in periods])
        for p, o, s in zip(periods, outs, states):
            assert bits(o[0]) == bits(reference(x, int(p))[1])
            assert s.__getstate__() == I.ef.indicator([x], [p])[1].__getstate__()


def test_nan_stays_in_its_lane():
    assets = [walk(40, seed=k) for k in range(4)]
    assets[1][12] = NAN
    outs, _ = I.kama.simd_by_assets([[a] for a in assets], [6.0], [True])
    for k, (a, o) in enumerate(zip(assets, outs)):
        assert [bits(v) for v in o] == [bits(r) for r in reference(a, 6)], k
    assert [math.isnan(v) for v in outs[1][0]] == [t >= 12 for t in range(6, 40)]
