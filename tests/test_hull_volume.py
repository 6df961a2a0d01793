"""The submodules hma and vwma: worked examples in every form, info, min_data,
the messages of every function, the state texts and their readers, the
degenerate HMA period and the zero-volume windows of VWMA."""
import copy
import math
import pickle
import re

import numpy as np
import pytest

import ovira
from _helpers import check_in_every_form, raises, same, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def ramp(n):
    return np.arange(1.0, n + 1.0)


ONES4 = np.ones(4)

# ---------------------------------------------------------------- examples

# (module, inputs, period, expected output)
EXAMPLES = [
    ("hma", [ramp(7)], 4.0, [6.999999999999999]),
    ("hma", [ramp(10)], 4.0, [6.999999999999999, 7.999999999999999, 8.999999999999998, 9.999999999999998]),
    ("hma", [ramp(20)], 9.0, [13.0, 14.0, 15.0, 16.0, 17.0, 18.0, 19.0, 20.0]),
    ("hma", [ramp(7)], 4.9, [6.999999999999999]),
    ("vwma", [ramp(4), ONES4], 2.0, [2.5, 3.5]),
    ("vwma", [ramp(3), np.array([1.0, 2.0, -1.0])], 2.0, [1.0]),
    ("vwma", [ramp(3), np.array([5.0, 6.0, 7.0])], 1.9, [2.0, 3.0]),
    # A window without volume has no volume-weighted price.
    ("vwma", [np.array([5.0, 7.0, 9.0, 11.0]), np.array([1.0, 1.0, 0.0, 0.0])], 2.0, [7.0, NAN]),
    ("vwma", [np.array([2.0, 3.0]), np.array([1e16, 1.0])], 1.0, [NAN]),
]


@pytest.mark.parametrize("mod, inputs, period, want", EXAMPLES)
def test_examples_in_every_form(mod, inputs, period, want):
    check_in_every_form(getattr(I, mod), inputs, [period], [want])


def test_hma_by_options_with_decreasing_periods():
    x = ramp(24)
    outs, states = I.hma.simd_by_options([x], [[16.0], [4.0], [4.0]] + [[9.0]])
    assert [len(o[0]) for o in outs] == [4, 18, 18, 12]
    assert outs[1][0].tobytes() == outs[2][0].tobytes()
    assert states[1].__getstate__() == states[2].__getstate__()
    for p, o in zip([16.0, 4.0, 4.0, 9.0], outs):
        assert o[0].tobytes() == I.hma.indicator([x], [p])[0][0].tobytes()


def test_vwma_by_options_alignment():
    c, v = walk(20, 3), walk(20, 4)
    outs, states = I.vwma.simd_by_options([c, v], [[5.0], [3.0], [5.0], [10.0]])
    assert [len(o[0]) for o in outs] == [15, 17, 15, 10]
    for p, o, s in zip([5.0, 3.0, 5.0, 10.0], outs, states):
        ref, ref_state = I.vwma.indicator([c, v], [p])
        assert o[0].tobytes() == ref[0].tobytes()
        assert s.__getstate__() == ref_state.__getstate__()


# ---------------------------------------------------------------- info, min_data


@pytest.mark.parametrize(
    "mod, info",
    [
        ("hma", {"name": "hma", "full_name": "Hull Moving Average", "indicator_type": "Trend", "inputs": ["real"],
                 "options": ["period"], "outputs": ["hma"], "optional_outputs": [],
                 "display_groups": [{"id": "hma", "label": "HMA", "display_type": "Overlay", "outputs": ["hma"],
                                     "offset": None}]}),
        ("vwma", {"name": "vwma", "full_name": "Volume Weighted Moving Average", "indicator_type": "Trend",
                  "inputs": ["close", "volume"], "options": ["period"], "outputs": ["vwma"], "optional_outputs": [],
                  "display_groups": [{"id": "vwma", "label": "VWMA", "display_type": "Overlay", "outputs": ["vwma"],
                                      "offset": None}]}),
    ],
)
def test_info(mod, info):
    got = getattr(I, mod).info()
    assert got == info
    assert list(got) == list(info)


@pytest.mark.parametrize(
    "mod, options, want",
    [
        ("hma", [4.0], 7), ("hma", [9.0], 13), ("hma", [4.0, 99.0], 7), ("hma", [1.0], 3), ("hma", [0.5], 1),
        ("hma", [NAN], 1), ("hma", [-3.0], 1), ("hma", [1e20], U64), ("hma", [float(2**64 - 2048)], U64),
        ("vwma", [20.0], 21), ("vwma", [20.0, 5.0], 21), ("vwma", [20.7], 21), ("vwma", [0.5], 1),
        ("vwma", [NAN], 1), ("vwma", [-1.0], 1), ("vwma", [1e20], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


@pytest.mark.parametrize("mod, inputs, period", [("hma", 1, 4.0), ("hma", 1, 9.0), ("vwma", 2, 20.0)])
def test_min_data_is_honest(mod, inputs, period):
    m = getattr(I, mod)
    need = m.min_data([period])
    data = [walk(need, k) for k in range(inputs)]
    assert len(m.indicator(data, [period])[0][0]) == 1
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        m.indicator([x[:-1] for x in data], [period])


# ---------------------------------------------------------------- messages

X = walk(40, 1)
V = walk(40, 2)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.hma.indicator([X[:6]], [4.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.hma.indicator([X], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.hma.indicator([X[:0]], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        # period 1: a half period of 0
        (lambda: I.hma.indicator([X], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.hma.simd_by_assets([[X], [X]], [1.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.hma.simd_by_options([X], [[4.0], [1.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.hma.simd_by_options([X[:6]], [[4.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.hma.simd_by_assets([[X], [X[:0]]], [-3.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.hma.indicator([X, X], [4.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.hma.indicator([X], [4.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.hma.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.hma.simd_by_assets([[X]] * 3, [4.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.hma.simd_by_assets([], [4.0]), ValueError, "No assets provided"),
        (lambda: I.hma.simd_by_assets([[X], [X, X]], [4.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.hma.simd_by_options([X], [[4.0], [9.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        (lambda: I.vwma.indicator([X[:20], V[:20]], [20.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.vwma.indicator([X[:5], V[:3]], [10.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.vwma.indicator([X[:5], V[:3]], [3.0]), RuntimeError, "Indicator calculation failed: InvalidInputs"),
        (lambda: I.vwma.indicator([X, V], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vwma.indicator([X], [20.0]), ValueError, "Expected 2 inputs, got 1"),
        (lambda: I.vwma.indicator([X, V], []), ValueError, "Expected 1 options, got 0"),
        (lambda: I.vwma.indicator([X, V], [20.0], "x"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.vwma.simd_by_assets([[X, V]] * 3, [3.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.vwma.simd_by_assets([[X, V], [X]], [3.0]), ValueError, "Asset 1 expected 2 inputs, got 1"),
        (lambda: I.vwma.simd_by_assets([[X, V], [X[:2], V[:2]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.vwma.simd_by_assets([[X, V], [X[:0], V[:0]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.vwma.simd_by_options([X, V], [[20.0, 1.0], [3.0]]), ValueError,
         "Option set 0 expected 1 values, got 2"),
        (lambda: I.vwma.simd_by_options([X[:3], V[:3]], [[0.5], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.vwma.simd_by_options([X[:4], V[:4]], [[0.5], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.vwma.simd_by_options([X[:10], V[:9]], [[2.0], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidInputs"),
        (lambda: I.vwma.simd_by_options([X[:3], V[:9]], [[2.0], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


# ---------------------------------------------------------------- states

HMA_TEXT = (
    '{"state":{"prev_diff":{"vals":[7.333333333333332,6.333333333333332],"index":1,"capacity":2,"count":2,'
    '"prev_idx":0},"state1":{"sma_state":{"sum":22.0,"multiplier":0.25,"state":null},"weighted_sum":60.0,'
    '"period":4.0,"weights":0.1},"state2":{"sma_state":{"sum":13.0,"multiplier":0.5,"state":null},'
    '"weighted_sum":20.0,"period":2.0,"weights":0.3333333333333333},"weighted_sumsqrt":7.333333333333332,'
    '"weightssqrt":3.0,"periodsqrt":2.0,"sumsqrt":7.333333333333332},"real":[4.0,5.0,6.0,7.0],"period":4,"period2":2}'
)
VWMA_TEXT = '{"close":[3.0,4.0],"volume":[1.0,1.0],"state":{"sum":7.0,"vol_sum":2.0,"state":null},"period":2}'


@pytest.mark.parametrize("mod, cls, inputs, period, text", [
    ("hma", "HmaState", [ramp(7)], 4.0, HMA_TEXT),
    ("vwma", "VwmaState", [ramp(4), ONES4], 2.0, VWMA_TEXT),
])
def test_state_texts_classes_and_pickling(mod, cls, inputs, period, text):
    m = getattr(I, mod)
    _, s = m.indicator(inputs, [period])
    assert type(s).__name__ == cls and type(s).__doc__ is None and cls in m.__all__
    assert s.__getstate__() == {"inner": text}
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        getattr(m, cls)()
    more = [walk(9, k) for k in range(len(inputs))]
    for other in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert other.__getstate__() == {"inner": text}
        assert other.batch_indicator(more)[0].tobytes() == m.indicator(inputs, [period])[1].batch_indicator(more)[0].tobytes()
    # a state handed to another object continues alike
    _, t = m.indicator([walk(30, 7 + k) for k in range(len(inputs))], [period])
    t.__setstate__(s.__getstate__())
    assert t.batch_indicator(more)[0].tobytes() == s.batch_indicator(more)[0].tobytes()
    assert t.__getstate__() == s.__getstate__()
    before = s.__getstate__()
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with pytest.raises(RuntimeError, match=r"^Deserialization failed: trailing characters at line 1 column \d+$"):
        s.__setstate__({"inner": before["inner"] + "x"})
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])] * len(inputs))
    assert s.__getstate__() == before


@pytest.mark.parametrize("mod, inputs, period, old, new, problem", [
    ("hma", [ramp(7)], 4.0, '"period":4,', '"period":4.0,', "invalid type"),
    ("hma", [ramp(7)], 4.0, '"real":[4.0,5.0,6.0,7.0]', '"real":[5.0,6.0,7.0]',
     "invalid state: `real` holds 3 values, expected `period` 4"),
    ("hma", [ramp(7)], 4.0, '"period2":2', '"period2":3', "invalid state: `period2` is 3"),
    ("hma", [ramp(7)], 4.0, '"capacity":2', '"capacity":3', "vals"),
    ("vwma", [ramp(4), ONES4], 2.0, '"volume":[1.0,1.0]', '"volume":[1.0]',
     "invalid state: `volume` holds 1 values, expected `period` 2"),
    ("vwma", [ramp(4), ONES4], 2.0, '"sum":7.0', '"sum":null', None),
])
def test_state_readers(mod, inputs, period, old, new, problem):
    m = getattr(I, mod)
    _, s = m.indicator(inputs, [period])
    text = s.__getstate__()["inner"]
    assert old in text
    bad = text.replace(old, new, 1)
    if problem is None:
        # null reads as NaN
        s.__setstate__({"inner": bad})
        assert math.isnan(s.batch_indicator([np.array([1.0])] * len(inputs))[0][0])
        return
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + re.escape(problem)):
        s.__setstate__({"inner": bad})
    assert s.__getstate__()["inner"] == text


def test_vwma_zero_volume_stretch_leaves_no_residue():
    # fractional volumes leave residue in the running sums; once a stretch
    # of zero volumes fills the window both sums are exactly zero again
    c, v = walk(80, 5), np.abs(walk(80, 6)) * 0.01
    v[30:40] = 0.0
    out, s = I.vwma.indicator([c, v], [6.0])
    assert np.isnan(out[0][35 - 6:40 - 6]).all() and not np.isnan(out[0][:35 - 6]).any()
    fresh, fs = I.vwma.indicator([c[34:], v[34:]], [6.0])
    assert out[0][40 - 6:].tobytes() == fresh[0].tobytes()
    assert s.__getstate__() == fs.__getstate__()
    _, mid = I.vwma.indicator([c[:38], v[:38]], [6.0])
    assert '"state":{"sum":0.0,"vol_sum":0.0,"state":null}' in mid.__getstate__()["inner"]
