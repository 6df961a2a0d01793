"""The submodules ultosc and elderray: worked examples in every form, info()
records, min_data, the messages of every function, the optional-output flags,
state texts and pickling of UltoscState and ElderRayState."""
import copy
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, raises, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1
K = 14.285714285714286  # the float64 nearest to 100/7


def lists(arrays):
    return [a.tolist() for a in arrays]


def arr(*v):
    return np.array(v, dtype=np.float64)


# Five bars (high, low, close) with [1, 2, 3]: bp 1, 1, 0.5, 3 and tr 2, 2, 2, 3.5.
FIVE = [arr(10, 11, 12, 11, 13), arr(8, 9, 10, 9, 10), arr(9, 10, 11, 9.5, 12.5)]
FOUR = [x[:4] for x in FIVE]
U123 = [30.952380952380953, 75.73283858998144]
TR = [2.0, 2.0, 2.0, 3.5]
BP = [1.0, 1.0, 0.5, 3.0]
FIVE_TEXT = (
    '{"state":{"buffer":{"vals":[[3.0,1.0,0.5],[3.5,2.0,2.0]],"index":1,"capacity":3,"count":3,"prev_idx":0},'
    '"bp_sums_2x":[3.0,3.5],"tr_sums_2x":[3.5,5.5],"bp_long_sum":4.5,"tr_long_sum":7.5,"prev_close":12.5},'
    '"periods":[1,2]}'
)
FLAT = [np.full(8, 5.0)] * 3

# ---------------------------------------------------------------- examples

# (module, inputs, options, flags, expected output arrays)
EXAMPLES = [
    ("ultosc", FIVE, [1.0, 2.0, 3.0], [True, True], [U123, TR, BP]),
    ("ultosc", FIVE, [1.0, 2.0, 3.0], None, [U123]),
    ("ultosc", FIVE, [1.0, 2.0, 3.0], [True], [U123, TR]),
    ("ultosc", FIVE, [1.0, 2.0, 3.0], [False, True], [U123, BP]),
    ("ultosc", FIVE, [1.0, 2.0, 3.0], [True, True, True], [U123, TR, BP]),
    # long + 1 bars: one value; [1, 1, 1]: every window the current bar only
    ("ultosc", FIVE, [1.0, 2.0, 4.0], [True], [[(5.5 / 9.5 + ((2 * 3.5) / 5.5 + (4 * 3.0) / 3.5)) * K], TR]),
    ("ultosc", FOUR, [1.0, 1.0, 1.0], None, [[(0.5 + (1.0 + 2.0)) * K] * 2 + [(0.25 + (0.5 + 1.0)) * K]]),
    # flat bars: every tr sum exactly 0, the value 0 / 0
    ("ultosc", FLAT, [2.0, 3.0, 4.0], [True, True], [[NAN] * 4, [0.0] * 7, [0.0] * 7]),
    # period 1: the average is the close; period 3 (alpha 1/2) keeps every value exact
    ("elderray", FOUR, [1.0], [True], [[1.0, 1.0, 1.5], [-1.0, -1.0, -0.5], [10.0, 11.0, 9.5]]),
    ("elderray", FOUR, [3.0], [True, False], [[1.125], [-0.875], [9.875]]),
    ("elderray", FOUR, [3.9], [False], [[1.125], [-0.875]]),
    ("elderray", FOUR, [3.0], None, [[1.125], [-0.875]]),
]


def same(got, want):
    return [[("nan" if math.isnan(v) else v) for v in a] for a in got] == [
        [("nan" if math.isnan(v) else v) for v in a] for a in want]


@pytest.mark.parametrize("mod, x, options, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, options, flags, want):
    m = getattr(I, mod)
    outs, _ = m.indicator(x, options, flags)
    assert same(lists(outs), want)
    by_assets, states = m.simd_by_assets([x, x], options, flags)
    by_options, _ = m.simd_by_options(x, [options, options], flags)
    for per in (by_assets, by_options):
        assert all(same(lists(lane), want) for lane in per) and len(per) == 2
    assert len(states) == 2


def test_continuation_examples():
    _, s = I.ultosc.indicator(FOUR, [1.0, 2.0, 3.0])
    assert lists(s.batch_indicator([x[4:] for x in FIVE], [True, True])) == [[U123[1]], [3.5], [3.0]]
    assert s.__getstate__() == {"inner": FIVE_TEXT}
    # The Elder ray continues with the multipliers the state carries.
    _, e = I.elderray.indicator([x[:3] for x in FOUR], [1.0])
    assert lists(e.batch_indicator([x[3:] for x in FOUR], [True])) == [[1.5], [-0.5], [9.5]]


@pytest.mark.parametrize(
    "mod, options, text",
    [
        ("ultosc", [1.0, 2.0, 3.0], FIVE_TEXT),
        ("elderray", [3.0], '{"ema":11.1875,"inv_multiplier":0.5,"multiplier":0.5,"state":null}'),
    ],
)
def test_state_texts_and_pickling(mod, options, text):
    m = getattr(I, mod)
    _, s = m.indicator(FIVE, options)
    assert s.__getstate__() == {"inner": text}
    for other in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert type(other) is type(s)
        assert other.__getstate__() == {"inner": text}
    # another state object takes the text over and continues like the first
    _, t = m.indicator([x + 1.0 for x in FIVE], options)
    assert t.__setstate__({"inner": text + "\n"}) is None
    more = [walk(9, k) for k in range(3)]
    for u, v in zip(t.batch_indicator(more, [True, True]), s.batch_indicator(more, [True, True])):
        assert u.tobytes() == v.tobytes()


def test_state_readers():
    _, s = I.ultosc.indicator(FIVE, [1.0, 2.0, 3.0])
    obj = FIVE_TEXT.replace('"periods":[1,2]', '"note":"x","periods":[1,2]')
    arr_form = "[" + FIVE_TEXT[len('{"state":'):FIVE_TEXT.index(',"periods"')] + ",[1,2]]"
    for text in (obj, arr_form):
        s.__setstate__({"inner": text})
        assert s.__getstate__() == {"inner": FIVE_TEXT}
    # NaN sums are written as null and read back as NaN.
    _, n = I.ultosc.indicator([x.copy() for x in FIVE], [1.0, 2.0, 3.0])
    n.batch_indicator([arr(13), arr(10), arr(NAN)])
    text = n.__getstate__()
    assert '"bp_long_sum":null' in text["inner"]
    s.__setstate__(text)
    assert s.__getstate__() == text


# ---------------------------------------------------------------- info and min_data


def test_info_records():
    assert I.ultosc.info() == {
        "name": "ultosc", "full_name": "Ultimate Oscillator", "indicator_type": "Momentum",
        "inputs": ["high", "low", "close"], "options": ["short_period", "medium_period", "long_period"],
        "outputs": ["ultosc", "tr", "bp"], "optional_outputs": [],
        "display_groups": [
            {"id": "ultosc", "label": "ULTOSC", "display_type": "Indicator", "outputs": ["ultosc"], "offset": None},
            {"id": "tr_bp", "label": "Buying Pressure", "display_type": "Indicator", "outputs": ["tr", "bp"],
             "offset": None}],
    }
    assert I.elderray.info() == {
        "name": "elderray", "full_name": "Elder-ray", "indicator_type": "Trend",
        "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["bull", "bear"],
        "optional_outputs": ["ema"],
        "display_groups": [
            {"id": "elderray", "label": "Elder-ray", "display_type": "Indicator", "outputs": ["bull", "bear"],
             "offset": None},
            {"id": "ema", "label": "EMA", "display_type": "Overlay", "outputs": ["ema"], "offset": None}],
    }


@pytest.mark.parametrize(
    "mod, options, want",
    [
        ("ultosc", [7, 14, 28], 29), ("ultosc", [28, 14, 7], 8), ("ultosc", [1, 1, 1e20], U64),
        ("ultosc", [1.9, 2.2, 9.7], 10), ("ultosc", [7, 14, NAN], 1),
        ("elderray", [14], 15), ("elderray", [14.9], 15), ("elderray", [14, 99], 15), ("elderray", [0], 1),
        ("elderray", [1e30], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


# ---------------------------------------------------------------- messages

H, L, C = walk(40, 1) + 1.0, walk(40, 1) - 1.0, walk(40, 1)
HLC = [H, L, C]


def _state(mod):
    return getattr(I, mod).indicator(HLC, [2.0, 3.0, 5.0] if mod == "ultosc" else [5.0])[1]


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.ultosc.min_data([7, 14]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.ultosc.indicator([H, L], [7, 14, 28]), ValueError, "Expected 3 inputs, got 2"),
        (lambda: I.ultosc.indicator(HLC, [7, 14]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.ultosc.indicator(HLC, [14, 7, 28]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.ultosc.indicator(HLC, [1.5, 1.2, 5]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        (lambda: I.ultosc.indicator([x[:28] for x in HLC], [7, 14, 28]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.ultosc.indicator([H, L[:-1], C], [7, 14, 28]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        (lambda: I.ultosc.simd_by_assets([HLC] * 3, [7, 14, 28]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.ultosc.simd_by_assets([HLC, HLC, [H, L], HLC], [7, 14, 28]), ValueError,
         "Asset 2 expected 3 inputs, got 2"),
        (lambda: I.ultosc.simd_by_assets([HLC, [x[:28] for x in HLC]], [14, 7, 28]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.ultosc.simd_by_assets([HLC, HLC], [14, 7, 28]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.ultosc.simd_by_options(HLC, [[7, 14, 28], [5, 10]]), ValueError,
         "Option set 1 expected 3 values, got 2"),
        (lambda: I.ultosc.simd_by_options([x[:28] for x in HLC], [[5, 10, 20], [7, 14, 28]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.ultosc.simd_by_options(HLC, [[2, 3, 5], [7, 14, 28], [14, 7, 28], [2, 3, 5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: _state("ultosc").batch_indicator([np.array([])] * 3), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: _state("ultosc").__setstate__({"inner": FIVE_TEXT.replace('"periods":[1,2]', '"x":1')}),
         RuntimeError, "Deserialization failed: missing field `periods` at line 1 column 211"),
        (lambda: _state("ultosc").__setstate__({"inner": FIVE_TEXT.replace('"count":3', '"count":2')}), RuntimeError,
         "Deserialization failed: invalid state: `count` 2 is not `capacity` 3 at line 1 column 221"),
        (lambda: _state("ultosc").__setstate__({"inner": FIVE_TEXT.replace("[1,2]", "[1,4]")}), RuntimeError,
         "Deserialization failed: invalid state: `periods` [1, 4] do not satisfy 1 <= short <= medium <= "
         "`capacity` 3 at line 1 column 221"),
        (lambda: I.ultosc.UltoscState(), TypeError, "cannot create 'builtins.UltoscState' instances"),
        # Elder ray
        (lambda: I.elderray.indicator([H, L], [14]), ValueError, "Expected 3 inputs, got 2"),
        (lambda: I.elderray.indicator(HLC, [14, 3]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.elderray.indicator(HLC, [0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.elderray.indicator([x[:14] for x in HLC], [14]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.elderray.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.elderray.simd_by_assets([HLC, [H, L], HLC, HLC], [14]), ValueError,
         "Asset 1 expected 3 inputs, got 2"),
        (lambda: I.elderray.simd_by_assets([HLC] * 4, []), ValueError, "Expected 1 options, got 0"),
        (lambda: I.elderray.simd_by_options(HLC, [[5], [7, 1]]), ValueError, "Option set 1 expected 1 values, got 2"),
        (lambda: I.elderray.simd_by_options([H, L], [[5], [7], [9]]), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        (lambda: I.elderray.simd_by_options(HLC, [[3], [7], [3], [40]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.elderray.simd_by_options(HLC, [[3], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.elderray.indicator(HLC, [14], "1"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: _state("elderray").batch_indicator([np.array([])] * 3), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: _state("elderray").__setstate__({}), ValueError, "Missing 'inner' key in state"),
        (lambda: I.elderray.ElderRayState(), TypeError, "cannot create 'builtins.ElderRayState' instances"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


def test_failed_calls_leave_the_state():
    for mod in ("ultosc", "elderray"):
        s = _state(mod)
        before = s.__getstate__()
        for bad in ([np.array([])] * 3, [H[:3], L[:2], C[:3]]):
            with pytest.raises(RuntimeError):
                s.batch_indicator(bad)
        with pytest.raises(RuntimeError, match="^Deserialization failed: "):
            s.__setstate__({"inner": "{}"})
        assert s.__getstate__() == before


@pytest.mark.parametrize("mod, cls", [("ultosc", "UltoscState"), ("elderray", "ElderRayState")])
def test_state_classes(mod, cls):
    assert_template_state_class(getattr(I, mod), cls)


# ---------------------------------------------------------------- flags, lengths and forms


@pytest.mark.parametrize(
    "flags, names",
    [(None, []), ([], []), ([True], ["tr"]), ([False, True], ["bp"]), ([True, True, True], ["tr", "bp"])],
)
def test_ultosc_flags_and_lengths(flags, names):
    x = [walk(100, k) for k in range(3)]
    outs, _ = I.ultosc.indicator(x, [7.0, 14.0, 28.0], flags)
    assert [len(o) for o in outs] == [72] + [99] * len(names)
    (by_opt, _) = I.ultosc.simd_by_options(x, [[7.0, 14.0, 28.0], [5.0, 10.0, 20.0]], flags)
    assert [len(o) for o in by_opt[1]] == [80] + [99] * len(names)
    # tr and bp do not depend on the periods: the same series in every set
    assert [o.tobytes() for o in by_opt[0][1:]] == [o.tobytes() for o in by_opt[1][1:]]


@pytest.mark.parametrize("flags, n", [(None, 2), ([], 2), ([False], 2), ([True], 3), ([True, False], 3)])
def test_elderray_flags(flags, n):
    x = [walk(15, k) for k in range(3)]
    outs, state = I.elderray.indicator(x, [14.0], flags)
    assert [len(o) for o in outs] == [1] * n
    if n == 3:
        # the ema output is the EMA indicator's, and bull/bear are measured from it
        assert outs[2].tobytes() == I.ema.indicator([x[2]], [14.0])[0][0].tobytes()
        assert outs[0][0] == x[0][14] - outs[2][0] and outs[1][0] == x[1][14] - outs[2][0]


def test_by_asset_lengths_follow_each_asset():
    assets = [[walk(n, k) for k in range(3)] for n in (40, 40, 35, 29)]
    outs, states = I.ultosc.simd_by_assets(assets, [7.0, 14.0, 28.0], [True, True])
    assert [[len(o) for o in a] for a in outs] == [[12, 39, 39], [12, 39, 39], [7, 34, 34], [1, 28, 28]]
    for a, o, s in zip(assets, outs, states):
        want, ws = I.ultosc.indicator(a, [7.0, 14.0, 28.0], [True, True])
        assert [u.tobytes() for u in o] == [w.tobytes() for w in want]
        more = [walk(5, 9 + k) for k in range(3)]
        assert [u.tobytes() for u in s.batch_indicator(more)] == [w.tobytes() for w in ws.batch_indicator(more)]


def test_docstrings_name_the_examples():
    doc = I.ultosc.simd_by_assets.__doc__
    assert doc.startswith("Calculate ULTOSC (Ultimate Oscillator) for multiple assets using SIMD operations")
    assert "options = [7.0, 14.0, 28.0]" in doc
    assert "only supports SIMD lane counts (2, 4, 8, or 16 assets)" in doc
    assert "exponential moving average of the close" in I.elderray.simd_by_assets.__doc__
    assert I.ultosc.indicator.__doc__ is None and I.elderray.indicator.__doc__ is None
