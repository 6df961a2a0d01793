"""The submodules trima, zlema and trix: worked examples in every form, the
state texts and pickling, the messages of every function, min_data, info(),
the optional-output flags of TRIX and the three State classes."""
import inspect
import pickle
import re

import numpy as np
import pytest

import ovira
from _helpers import check_text_and_copies, raises, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def arr(*v):
    return np.array(v, dtype=np.float64)


RAMP = np.arange(1.0, 10.0)
TRIX3 = [[15.315985130111525, 14.467408585055644], [7.16796875, 8.1015625, 9.060546875],
         [4.75, 5.859375, 6.921875, 7.95703125, 8.9765625],
         [3.125, 4.0625, 5.03125, 6.015625, 7.0078125, 8.00390625]]


# ---------------------------------------------------------------- examples

# (module, input, period, flags, expected output arrays)
EXAMPLES = [
    ("trima", RAMP[:5], 3.0, None, [[2.0, 3.0, 4.0]]),
    ("trima", RAMP[:6], 4.0, None, [[2.5, 3.5, 4.5]]),
    ("trima", RAMP[:6], 5.9, None, [[3.0, 4.0]]),
    ("trima", arr(2, 4, 6, 8, 10), 5.0, None, [[6.0]]),
    ("trima", RAMP[:4], 2.0, None, [[1.5, 2.5, 3.5]]),
    # period 2 carries its running sums' rounding like every period
    ("trima", arr(1e16, 1, 3), 2.0, None, [[5e15, 1.5]]),
    ("trima", RAMP[:4], 1.0, [True], [[1.0, 2.0, 3.0, 4.0]]),
    ("zlema", arr(1, 2, 4, 7), 3.0, None, [[2.0, 4.0, 7.0]]),
    ("zlema", RAMP[:6], 5.0, None, [[3.0, 4.0, 5.0, 6.0]]),
    ("zlema", RAMP[:3], 1.0, None, [[3.0, 4.0]]),
    ("zlema", RAMP[:3], 2.0, [True], [[2.3333333333333335, 3.4444444444444446]]),
    ("zlema", arr(1e16, 1), 3.0, None, [[0.0]]),
    ("trix", RAMP, 3.0, [True, True, True], TRIX3),
    ("trix", RAMP, 3.0, [True, False, True, True], [TRIX3[0], TRIX3[1], TRIX3[3]]),
    ("trix", RAMP, 3.0, [False, True], [TRIX3[0], TRIX3[2]]),
    ("trix", RAMP, 3.0, [], [TRIX3[0]]),
    ("trix", arr(1, 2, 4), 1.0, [True, True, True], [[50.0, 50.0], [1.0, 2.0, 4.0], [1.0, 2.0, 4.0], [2.0, 4.0]]),
]


@pytest.mark.parametrize("mod, x, period, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, period, flags, want):
    m = getattr(I, mod)
    outs, state = m.indicator([x], [period], flags)
    assert [o.tolist() for o in outs] == want
    # split after min_data bars and continued bar by bar
    need = m.min_data([period])
    head, s = m.indicator([x[:need]], [period], flags)
    parts = [list(head)] + [s.batch_indicator([x[i:i + 1]], flags) for i in range(need, len(x))]
    assert [np.concatenate([p[k] for p in parts]).tolist() for k in range(len(want))] == want
    assert s.__getstate__() == state.__getstate__()
    # the batch forms, next to a longer series / period 1
    by_assets, states = m.simd_by_assets([[walk(40, 1)], [x]], [period], flags)
    by_options, ostates = m.simd_by_options([x], [[1.0], [period]], flags)
    for per, st in ((by_assets, states), (by_options, ostates)):
        assert [o.tolist() for o in per[1]] == want
        assert st[1].__getstate__() == state.__getstate__()


STATE_TEXTS = [
    ("trima", RAMP[:5], 4.0,
     '{"real":[3.0,4.0,5.0],"state":{"weight_sum":21.0,"lead_sum":0.0,"trail_sum":7.0,'
     '"multiplier":0.16666666666666666,"state":null},"period":4}'),
    ("trima", RAMP[:5], 3.0,
     '{"real":[4.0,5.0],"state":{"weight_sum":14.0,"lead_sum":0.0,"trail_sum":9.0,"multiplier":0.25,"state":null},'
     '"period":3}'),
    ("trima", RAMP[:3], 1.0,
     '{"real":[],"state":{"weight_sum":0.0,"lead_sum":0.0,"trail_sum":0.0,"multiplier":1.0,"state":null},"period":1}'),
    ("zlema", RAMP[:4], 3.0, '{"state":{"zlema":4.0,"per":0.5,"multiplier":0.5,"state":null},"real":[4.0],"lag":1}'),
    ("zlema", RAMP[:6], 5.0, '{"state":{"zlema":6.0,"per":0.6666666666666667,"multiplier":0.3333333333333333,'
     '"state":null},"real":[5.0,6.0],"lag":2}'),
    ("trix", RAMP, 3.0,
     '{"dema_state":{"ema_state":{"ema":8.00390625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},'
     '"ema2":7.03125},"ema3":6.142578125}'),
]


@pytest.mark.parametrize("mod, x, period, text", STATE_TEXTS)
def test_state_texts_and_pickling(mod, x, period, text):
    m = getattr(I, mod)
    _, s = m.indicator([x], [period])
    check_text_and_copies(s, text)
    # another object of the class takes the text and continues alike
    _, t = m.indicator([walk(30, 7)], [period])
    t.__setstate__({"inner": text + " \n"})
    more = walk(9, 1)
    for u, v in zip(t.batch_indicator([more], [True] * 3), s.batch_indicator([more], [True] * 3)):
        assert u.tobytes() == v.tobytes()


def test_zlema_by_assets_example():
    outs, states = I.zlema.simd_by_assets([[arr(1, 2, 4, 7)], [arr(10, 20, 40, 70)]], [3.0])
    assert [[o.tolist() for o in a] for a in outs] == [[[2.0, 4.0, 7.0]], [[20.0, 40.0, 70.0]]]
    assert [s.__getstate__()["inner"] for s in states] == [
        '{"state":{"zlema":7.0,"per":0.5,"multiplier":0.5,"state":null},"real":[7.0],"lag":1}',
        '{"state":{"zlema":70.0,"per":0.5,"multiplier":0.5,"state":null},"real":[70.0],"lag":1}']
    outs, states = I.zlema.simd_by_options([RAMP[:6]], [[3.0], [5.0]])
    assert [o[0].tolist() for o in outs] == [[2.0, 3.0, 4.0, 5.0, 6.0], [3.0, 4.0, 5.0, 6.0]]
    assert ['"real":[6.0],"lag":1' in states[0].__getstate__()["inner"],
            '"real":[5.0,6.0],"lag":2' in states[1].__getstate__()["inner"]] == [True, True]


def test_continuation_examples():
    _, s = I.trima.indicator([arr(2, 4, 6, 8, 10)], [5.0])
    assert [o.tolist() for o in s.batch_indicator([arr(12)])] == [[8.0]]
    _, z = I.zlema.indicator([arr(1, 2, 4, 7)], [3.0])
    assert [o.tolist() for o in z.batch_indicator([arr(10, 20)])] == [[10.0, 20.0]]
    # each continuation of TRIX chooses its own optional outputs
    _, t = I.trix.indicator([RAMP], [3.0], [True, True, True])
    assert [len(o) for o in t.batch_indicator([RAMP[:4]], [True])] == [4, 4]
    assert [len(o) for o in t.batch_indicator([RAMP[:2]])] == [2]


# ---------------------------------------------------------------- messages

X20 = walk(20, 1)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.trima.indicator([X20, X20], [5.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.trima.indicator([], []), ValueError, "Expected 1 inputs, got 0"),
        (lambda: I.trima.indicator([X20], [5.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.trima.indicator([X20], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.trima.indicator([X20], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.trima.indicator([X20[:4]], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.trima.indicator([np.array([])], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.trima.indicator([X20[::2]], [5.0]), TypeError, "The given array is not contiguous or is misaligned."),
        (lambda: I.trima.indicator([X20], [5.0], "a"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.trima.indicator("abc", [5.0]), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
        (lambda: I.trima.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.trima.simd_by_assets([[X20]] * 3, [5.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.trima.simd_by_assets([], [5.0]), ValueError, "No assets provided"),
        (lambda: I.trima.simd_by_assets([[X20], [X20, X20], [X20], [X20]], [5.0]), ValueError,
         "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.trima.simd_by_assets([[X20]] * 4, [5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.trima.simd_by_assets([[X20], [X20[:4]]], [5.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.trima.simd_by_assets([[X20], [X20]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.trima.simd_by_options([X20], [[5.0], [7.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        (lambda: I.trima.simd_by_options([X20, X20], [[5.0], [7.0, 1.0]]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.trima.simd_by_options([X20[:6]], [[7.0], [-1.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.trima.simd_by_options([X20], [[7.0], [-1.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.zlema.indicator([X20], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.zlema.indicator([X20], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.zlema.indicator([X20[:2]], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        # periods 1 and 2 need two bars: one bar would give no value
        (lambda: I.zlema.indicator([X20[:1]], [1.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.zlema.indicator([X20[:1]], [2.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.zlema.min_data([5.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.zlema.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.zlema.simd_by_assets([[X20], [X20], [], [X20]], [5.0]), ValueError, "Asset 2 expected 1 inputs, got 0"),
        # the batch forms refuse a period below 1 as a length no series has
        (lambda: I.zlema.simd_by_assets([[X20], [X20]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.zlema.simd_by_assets([[X20], [X20]], [NAN]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.zlema.simd_by_options([X20], [[5.0], [-3.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.trix.indicator([X20[:13]], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.trix.indicator([X20], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.trix.indicator([X20], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.trix.indicator([X20], [5.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.trix.min_data([]), ValueError, "Expected 1 options, got 0"),
        # a period below 1 asks for no bars: by asset it is refused whatever
        # the assets hold, by option once the series holds the 29 bars of 10
        (lambda: I.trix.simd_by_assets([[X20[:3]], [X20]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.trix.simd_by_options([X20], [[10.0], [0.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.trix.simd_by_options([np.arange(29.0)], [[10.0], [0.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.trix.simd_by_options([X20], [[10.0], [2.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.trix.simd_by_options([X20], [[5.0], [7.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize(
    "mod, period, want",
    [
        ("trima", 5.0, 5), ("trima", 5.9, 5), ("trima", -3.0, 0), ("trima", NAN, 0), ("trima", 1e30, U64),
        ("zlema", 14.0, 7), ("zlema", 14.9, 7), ("zlema", 1.0, 2), ("zlema", 2.0, 2), ("zlema", 3.0, 2),
        ("zlema", 0.0, 2**63), ("zlema", NAN, 2**63),
        ("trix", 5.0, 14), ("trix", 5.9, 14), ("trix", 1.0, 2), ("trix", 14.0, 41), ("trix", 0.0, U64),
        ("trix", 1e30, U64),
    ],
)
def test_min_data(mod, period, want):
    assert getattr(I, mod).min_data([period]) == want


def test_min_data_reads_the_first_option_of_trima_and_trix():
    assert I.trima.min_data([5.0, 99.0]) == 5
    assert I.trix.min_data([5.0, 99.0]) == 14


@pytest.mark.parametrize("mod", ["trima", "zlema", "trix"])
@pytest.mark.parametrize("period", [1.0, 2.0, 3.0, 5.0, 14.0])
def test_min_data_is_honest(mod, period):
    m = getattr(I, mod)
    need = m.min_data([period])
    x = walk(60, 1)
    outs, _ = m.indicator([x[:need]], [period])
    assert len(outs[0]) == 1
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        m.indicator([x[:need - 1]], [period])


# ---------------------------------------------------------------- info and flags


INFOS = {
    "trima": {
        "name": "trima", "full_name": "Triangular Moving Average", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["trima"], "optional_outputs": [],
        "display_groups": [{"id": "trima", "label": "TRIMA", "display_type": "Overlay", "outputs": ["trima"],
                            "offset": None}],
    },
    "zlema": {
        "name": "zlema", "full_name": "Zero Lag Exponential Moving Average", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["zlema"], "optional_outputs": [],
        "display_groups": [{"id": "zlema", "label": "ZLEMA", "display_type": "Overlay", "outputs": ["zlema"],
                            "offset": None}],
    },
    "trix": {
        "name": "trix", "full_name": "Triple Exponential Oscillator (TRIX)", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["period"], "outputs": ["trix"], "optional_outputs": ["tema", "dema", "ema"],
        "display_groups": [
            {"id": "trix", "label": "TRIX", "display_type": "Indicator", "outputs": ["trix"], "offset": None},
            {"id": "tema_dema_ema", "label": "EMAs", "display_type": "Overlay", "outputs": ["tema", "dema", "ema"],
             "offset": None},
        ],
    },
}

SUMMARIES = {
    "trima": "Calculate Triangular Moving Average for multiple assets using SIMD operations",
    "zlema": "Calculate Zero-Lag Exponential Moving Average for multiple assets using SIMD operations",
    "trix": "Calculate TRIX (Triple Exponential Oscillator) for multiple assets using SIMD operations",
}


@pytest.mark.parametrize("mod", ["trima", "zlema", "trix"])
def test_info_and_surface(mod):
    m = getattr(I, mod)
    assert m.info() == INFOS[mod]
    cls = mod[:1].upper() + mod[1:] + "State"
    assert m.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", cls]
    assert m.simd_by_assets.__doc__.splitlines()[0] == SUMMARIES[mod]
    assert str(inspect.signature(m.indicator)) == "(inputs, options, optional_outputs=None)"
    assert str(inspect.signature(m.min_data)) == "(options)"


@pytest.mark.parametrize("flags, want", [
    (None, [7]), ([], [7]), ([True], [7, 8]), ([False, True], [7, 12]), ([True, False, True], [7, 8, 15]),
    ([True, True, True, True], [7, 8, 12, 15]),
])
def test_trix_flags_in_every_form(flags, want):
    x = walk(20, 1)
    assert [len(o) for o in I.trix.indicator([x], [5.0], flags)[0]] == want
    outs, _ = I.trix.simd_by_assets([[x], [walk(26, 1)], [x], [x]], [5.0], flags)
    assert [len(o) for o in outs[0]] == want and [len(o) for o in outs[1]] == [w + 6 for w in want]
    outs, _ = I.trix.simd_by_options([x], [[5.0], [7.0]], flags)
    assert [len(o) for o in outs[0]] == want
    _, s = I.trix.indicator([x], [5.0])
    assert [len(o) for o in s.batch_indicator([x[:3]], flags)] == [3] * len(want)


def test_trix_by_options_lengths():
    x = walk(40, 1)
    outs, states = I.trix.simd_by_options([x], [[5.0], [7.0]])
    assert [len(o[0]) for o in outs] == [40 - 13, 40 - 19] and len(states) == 2
    outs, _ = I.trix.simd_by_options([x], [[10.0], [2.0]])
    assert len(outs[1][0]) - len(outs[0][0]) == 24


def test_zlema_eight_periods():
    x = walk(60, 1)
    periods = [1.0, 2.0, 3.0, 5.0, 9.0, 14.0, 20.0, 33.0]
    outs, states = I.zlema.simd_by_options([x], [[p] for p in periods])
    for p, o, s in zip(periods, outs, states):
        ref, ref_state = I.zlema.indicator([x], [p])
        assert o[0].tobytes() == ref[0].tobytes()
        assert s.__getstate__() == ref_state.__getstate__()


# ---------------------------------------------------------------- state classes


@pytest.mark.parametrize("mod", ["trima", "zlema", "trix"])
def test_state_classes(mod):
    m = getattr(I, mod)
    cls = mod[:1].upper() + mod[1:] + "State"
    c = getattr(m, cls)
    assert c.__module__ == "builtins" and c.__name__ == cls and c.__doc__ is None
    assert [k for k in vars(c) if k in ("batch_indicator", "__getstate__", "__setstate__", "get_info")] == [
        "batch_indicator", "__getstate__", "__setstate__"]
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        c()
    _, s = m.indicator([X20], [3.0])
    before = s.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])])
    with raises(ValueError, "Expected 1 inputs, got 2"):
        s.batch_indicator([X20, X20])
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with raises(RuntimeError, "Deserialization failed: trailing characters at line 1 column " +
                str(len(before["inner"]) + 1)):
        s.__setstate__({"inner": before["inner"] + "x"})
    assert s.__getstate__() == before


def test_foreign_receiver():
    _, z = I.zlema.indicator([X20], [3.0])
    with pytest.raises(TypeError, match="ZlemaState.*TrimaState|TrimaState.*ZlemaState"):
        I.trima.TrimaState.batch_indicator(z, [X20])


@pytest.mark.parametrize("mod, text, error", [
    ("trima", '{"real":[4.0],"state":[14,0,9,0.25,null],"period":3}',
     "invalid state: `real` holds 1 values, expected `period` - 1 = 2"),
    ("trima", '{"real":[],"state":[0,0,0,1,null],"period":0}', "invalid state: `period` is 0, expected at least 1"),
    ("zlema", '{"state":[4.0,0.5,0.5,null],"real":[4.0],"lag":2}',
     "invalid state: `real` holds 1 values, expected `lag` 2"),
    ("zlema", '{"state":[4.0,0.5,0.5,null],"real":[4.0],"lag":1.5}', "invalid type: floating point `1.5`, expected u64"),
    ("zlema", '{"state":[4.0,0.5,0.5],"real":[4.0],"lag":1}',
     "invalid length 3, expected struct State with 4 elements"),
    ("zlema", '[[4.0,0.5,0.5,null],[4.0],1,2]', "trailing characters"),
    ("trix", '{"dema_state":[[1,0.5,0.5,null]],"ema3":1}', "invalid length 1, expected struct State with 2 elements"),
])
def test_state_texts_are_checked(mod, text, error):
    m = getattr(I, mod)
    _, s = m.indicator([X20], [3.0])
    before = s.__getstate__()
    with pytest.raises(RuntimeError, match="^Deserialization failed: " + re.escape(error) + r" at line 1 column \d+$"):
        s.__setstate__({"inner": text})
    assert s.__getstate__() == before


def test_state_text_forms_read_alike():
    _, s = I.zlema.indicator([X20], [3.0])
    want = '{"state":{"zlema":4.0,"per":0.5,"multiplier":0.5,"state":null},"real":[4.0],"lag":1}'
    for text in ('[[4.0,0.5,0.5,null],[4.0],1]',
                 '{"lag":1,"x":[1,{"y":2}],"real":[4],"state":{"multiplier":0.5,"per":0.5,"zlema":4,"state":null}}'):
        s.__setstate__({"inner": text})
        assert s.__getstate__() == {"inner": want}
