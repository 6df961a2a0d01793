"""The submodules wma, dema and tema: worked examples, the messages of every
function (DEMA's own texts included), the optional-output flags in info()
order in every form, and pickling of the three State classes."""
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import check_text_and_copies, raises

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def walk(n, seed=1):
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(0.0, 1.0, n))


RAMP5 = np.arange(1.0, 6.0)
RAMP7 = np.arange(10.0, 17.0)


# ---------------------------------------------------------------- examples

# (module, input, period, flags, expected output arrays)
EXAMPLES = [
    ("wma", RAMP5, 3.0, [True], [[3.333333333333333, 4.333333333333333], [3.0, 4.0]]),
    ("wma", RAMP5, 1.0, None, [[2.0, 3.0, 4.0, 5.0]]),
    ("wma", RAMP5, 3.0, [False, True], [[3.333333333333333, 4.333333333333333]]),
    ("dema", RAMP7[:5], 3.0, [True], [[13.75], [12.125, 13.0625]]),
    ("dema", RAMP7[:5], 3.0, [False], [[13.75]]),
    # period 1: "ema" starts one bar after "dema"; asked for, it is returned
    # even when it holds no value
    ("dema", np.array([7.5]), 1.0, [True], [[7.5], []]),
    ("dema", np.array([7.5, -2.0]), 1.0, [True], [[7.5, -2.0], [-2.0]]),
    ("tema", RAMP7, 3.0, [True, True],
     [[16.16796875], [13.75, 14.859375, 15.921875], [12.125, 13.0625, 14.03125, 15.015625]]),
    ("tema", RAMP7, 3.0, [True], [[16.16796875], [13.75, 14.859375, 15.921875]]),
    ("tema", RAMP7, 3.0, [False, True], [[16.16796875], [12.125, 13.0625, 14.03125, 15.015625]]),
    ("tema", RAMP7, 3.0, [], [[16.16796875]]),
    ("tema", np.array([4.0, -1.0, 2.5]), 1.0, [True, True], [[4.0, -1.0, 2.5], [4.0, -1.0, 2.5], [-1.0, 2.5]]),
]


@pytest.mark.parametrize("mod, x, period, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, period, flags, want):
    m = getattr(I, mod)
    outs, _ = m.indicator([x], [period], flags)
    assert [o.tolist() for o in outs] == want
    # The batch forms give the same arrays for the same flags.
    by_assets, states = m.simd_by_assets([[x], [x]], [period], flags)
    by_options, _ = m.simd_by_options([x], [[period], [period]], flags)
    for per in (by_assets, by_options):
        assert [[o.tolist() for o in lane] for lane in per] == [want, want]
    assert len(states) == 2


STATE_TEXTS = [
    ("wma", RAMP5, 3.0,
     '{"real":[3.0,4.0,5.0],"state":{"sma_state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},'
     '"weighted_sum":26.0,"period":3.0,"weights":0.16666666666666666},"period":3}'),
    ("dema", RAMP7[:5], 3.0,
     '{"ema_state":{"ema":13.0625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"ema2":12.375}'),
    ("tema", RAMP7, 3.0,
     '{"dema_state":{"ema_state":{"ema":15.015625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},'
     '"ema2":14.109375},"ema3":13.44921875}'),
]


@pytest.mark.parametrize("mod, x, period, text", STATE_TEXTS)
def test_state_texts_and_pickling(mod, x, period, text):
    m = getattr(I, mod)
    _, s = m.indicator([x], [period])
    check_text_and_copies(s, text)
    more = walk(9)
    a, b = pickle.loads(pickle.dumps(s)), s
    for u, v in zip(a.batch_indicator([more], [True, True]), b.batch_indicator([more], [True, True])):
        assert u.tobytes() == v.tobytes()


def test_wma_continuation_example():
    _, s = I.wma.indicator([RAMP5], [3.0], [True])
    outs = s.batch_indicator([np.array([6.0])], [True])
    assert [o.tolist() for o in outs] == [[5.333333333333333], [5.0]]
    assert s.__getstate__()["inner"].startswith('{"real":[4.0,5.0,6.0],"state":{"sma_state":{"sum":15.0,')


# ---------------------------------------------------------------- messages


@pytest.mark.parametrize(
    "call, exc, text",
    [
        # DEMA: the option count first, its own input-count text, the kind's sentence
        (lambda: I.dema.indicator([RAMP5, RAMP5], [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.dema.indicator([RAMP5, RAMP5], [3.0]), ValueError, "DEMA requires 1 input arrays, got 2"),
        (lambda: I.dema.indicator([RAMP5[:4]], [3.0]), ValueError, "Calculation error: Not enough data input parameter"),
        (lambda: I.dema.indicator([RAMP5], [0.5]), ValueError, "Calculation error: Invalid options provided"),
        (lambda: I.dema.indicator([RAMP5], [NAN]), ValueError, "Calculation error: Invalid options provided"),
        (lambda: I.dema.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.dema.simd_by_assets([[RAMP5]] * 3, [3.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.dema.simd_by_assets([], [3.0]), ValueError, "No assets provided"),
        (lambda: I.dema.simd_by_assets([[RAMP5], [RAMP5, RAMP5]], [3.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.dema.simd_by_assets([[RAMP5], [RAMP5[:4]]], [3.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        # a period below 1 can never be met in DEMA's batch forms; NaN is an invalid option
        (lambda: I.dema.simd_by_assets([[RAMP5], [RAMP5]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.dema.simd_by_options([RAMP5], [[3.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.dema.simd_by_options([RAMP5], [[3.0], [NAN]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.dema.simd_by_options([RAMP5, RAMP5], [[3.0], [5.0]]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.dema.simd_by_options([RAMP5], [[3.0], [5.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        # WMA and TEMA: the template's texts
        (lambda: I.wma.indicator([RAMP5[:3]], [3.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.wma.indicator([RAMP5], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.wma.indicator([RAMP5, RAMP5], [3.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.wma.indicator([RAMP5], [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.wma.simd_by_assets([[RAMP5]] * 3, [3.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.wma.simd_by_options([RAMP5], [[3.0], [5.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        (lambda: I.tema.indicator([walk(12)], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.tema.indicator([walk(12)], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.tema.simd_by_assets([[walk(40)], [walk(40)]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.tema.simd_by_assets([[walk(40)], [walk(40)]], [NAN]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.tema.simd_by_options([walk(40)], [[5.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.tema.simd_by_options([walk(12)], [[5.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.tema.simd_by_options([], [[5.0]] * 2), ValueError, "Expected 1 inputs, got 0"),
        (lambda: I.tema.simd_by_options([walk(40)], []), ValueError, "No options provided"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


def test_dema_state_texts():
    _, s = I.dema.indicator([walk(20)], [4.0], [True])
    assert type(s).__doc__ == "DEMA State wrapper for Python"
    assert s.get_info() == "DEMA State - internal state for Double Exponential Moving Average"
    before = s.__getstate__()
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        s.batch_indicator([np.array([])])
    with raises(ValueError, "DEMA requires 1 input arrays, got 2"):
        s.batch_indicator([RAMP5, RAMP5])
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with pytest.raises(RuntimeError, match=r"^Deserialization error: .* at line 1 column \d+$"):
        s.__setstate__({"inner": "not json"})
    assert s.__getstate__() == before
    assert I.wma.WmaState.__doc__ is None
    assert I.tema.TemaState.__doc__ is None
    assert not hasattr(I.tema.TemaState, "get_info")


@pytest.mark.parametrize("mod, cls", [("wma", "WmaState"), ("dema", "DemaState"), ("tema", "TemaState")])
def test_state_classes(mod, cls):
    m = getattr(I, mod)
    c = getattr(m, cls)
    assert c.__module__ == "builtins"
    assert cls in m.__all__
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        c()
    word = "error" if mod == "dema" else "failed"
    struct = "IndicatorState" if mod == "wma" else "State"
    with raises(RuntimeError, f"Deserialization {word}: invalid type: null, expected struct {struct} at line 1 column 4"):
        m.indicator([walk(20)], [3.0])[1].__setstate__({"inner": "null"})


def test_wma_state_text_must_hold_its_window():
    _, s = I.wma.indicator([RAMP5], [3.0])
    text = s.__getstate__()["inner"].replace('"real":[3.0,4.0,5.0]', '"real":[4.0,5.0]')
    with raises(RuntimeError, "Deserialization failed: invalid state: `real` holds 2 values, expected `period` 3"
                " at line 1 column 172"):
        s.__setstate__({"inner": text})


@pytest.mark.parametrize(
    "mod, period, want",
    [
        ("wma", 14.0, 15), ("wma", 14.9, 15), ("wma", 0.0, 1), ("wma", NAN, 1), ("wma", 1e20, U64),
        ("dema", 14.0, 27), ("dema", 1.0, 1), ("dema", 0.0, U64), ("dema", -2.0, U64), ("dema", NAN, U64),
        ("dema", 1e20, U64),
        ("tema", 5.0, 13), ("tema", 5.9, 13), ("tema", 1.0, 1), ("tema", 0.0, U64), ("tema", NAN, U64),
        ("tema", 1e20, U64),
    ],
)
def test_min_data(mod, period, want):
    assert getattr(I, mod).min_data([period]) == want


# ---------------------------------------------------------------- flags and forms

FLAG_CASES = [None, [], [False], [True], [False, True], [True, True], [True, True, True]]


@pytest.mark.parametrize("flags", FLAG_CASES)
@pytest.mark.parametrize("mod, periods", [("wma", [3.0, 7.0]), ("dema", [1.0, 4.0]), ("tema", [1.0, 2.0, 5.0, 3.0])])
def test_batch_forms_match_the_whole_run(mod, periods, flags):
    m = getattr(I, mod)
    assets = [walk(60 - 3 * k, seed=k) for k in range(4)]
    # by asset: each asset alone
    outs, states = m.simd_by_assets([[a] for a in assets], [periods[-1]], flags)
    for a, o, s in zip(assets, outs, states):
        ref, ref_state = m.indicator([a], [periods[-1]], flags)
        assert [u.tobytes() for u in o] == [v.tobytes() for v in ref]
        assert s.__getstate__() == ref_state.__getstate__()
    # by option: each period alone
    sets = [[p] for p in periods]
    outs, states = m.simd_by_options([assets[0]], sets, flags)
    for p, o, s in zip(periods, outs, states):
        ref, ref_state = m.indicator([assets[0]], [p], flags)
        assert [u.tobytes() for u in o] == [v.tobytes() for v in ref]
        assert s.__getstate__() == ref_state.__getstate__()


def test_tema_flags_follow_info_order_everywhere():
    assert I.tema.info()["optional_outputs"] == ["dema", "ema"]
    x = walk(13)
    lengths = {None: [1], (True,): [1, 5], (False, True): [1, 8], (True, True): [1, 5, 8]}
    for flags, want in lengths.items():
        f = list(flags) if flags else flags
        assert [len(o) for o in I.tema.indicator([x], [5.0], f)[0]] == want
        assert [len(o) for o in I.tema.simd_by_assets([[x], [x]], [5.0], f)[0][0]] == want
        assert [len(o) for o in I.tema.simd_by_options([x], [[5.0], [5.0]], f)[0][1]] == want
        _, s = I.tema.indicator([x], [5.0])
        assert [len(o) for o in s.batch_indicator([x[:3]], f)] == [3] * len(want)


def test_continuation_equals_whole_run():
    x = walk(50)
    for mod, p, f in (("wma", 6.0, [True]), ("dema", 6.0, [True]), ("tema", 6.0, [True, True])):
        m = getattr(I, mod)
        whole, _ = m.indicator([x], [p], f)
        head, s = m.indicator([x[:20]], [p], f)
        tail = s.batch_indicator([x[20:]], f)
        for w, h, t in zip(whole, head, tail):
            assert np.concatenate([h, t]).tobytes() == w.tobytes()


def test_nan_state_round_trips():
    _, s = I.dema.indicator([walk(10)], [3.0])
    s.batch_indicator([np.array([NAN])])
    text = s.__getstate__()
    s.__setstate__(text)
    assert s.__getstate__() == text
    assert all(math.isnan(v) for v in s.batch_indicator([np.array([1.0])])[0])
