"""The submodules apo, ppo and macd: worked examples in every form, info()
records, min_data, the messages of every function, the optional-output flags,
state texts and pickling of ApoState, PpoState and MacdState."""
import math
import pickle
import re

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, check_text_and_copies, raises, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def lists(arrays):
    return [a.tolist() for a in arrays]


RAMP = np.arange(10.0, 18.0)  # periods 1 and 3 (alpha 1 and 1/2) keep every value exact
SHORT1 = [11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0]
LONG3 = [11.25, 12.125, 13.0625, 14.03125, 15.015625, 16.0078125]
APO13 = [0.75, 0.875, 0.9375, 0.96875, 0.984375, 0.9921875]


def pct(s, l):
    return ((s - l) * 100.0) / l


# ---------------------------------------------------------------- examples

# (module, input, options, flags, expected output arrays)
EXAMPLES = [
    ("apo", RAMP, [1.0, 3.0], [True, True], [APO13, SHORT1, LONG3]),
    ("apo", RAMP, [1.0, 3.0], [True], [APO13, SHORT1]),
    ("apo", RAMP, [1.0, 3.0], [False, True], [APO13, LONG3]),
    ("apo", RAMP, [1.0, 3.0], [False, False, True], [APO13]),
    ("apo", RAMP[:3], [1.0, 3.0], [True, True], [[0.75], [11.0, 12.0], [11.25]]),
    ("ppo", RAMP, [1.0, 3.0], [True, True],
     [[pct(s, l) for s, l in zip(SHORT1[2:], LONG3[1:])], SHORT1, LONG3[1:]]),
    ("ppo", RAMP[:4], [1.0, 3.0], None, [[pct(13.0, 12.125)]]),
    # zero prices: the divisor (and the long_ema shown) is 2^-52
    ("ppo", np.zeros(4), [1.0, 2.0], [False, True], [[-100.0, -100.0], [2.220446049250313e-16] * 2]),
    ("macd", RAMP, [1.0, 3.0, 3.0], [True, True],
     [APO13, [0.875, 0.921875, 0.953125, 0.97265625], [0.0625, 0.046875, 0.03125, 0.01953125], SHORT1, LONG3[1:]]),
    ("macd", RAMP[:5], [1.0, 3.0, 3.0], None, [[0.75, 0.875, 0.9375], [0.875], [0.0625]]),
    # signal period 1: the signal line is the MACD line from bar l - 1
    ("macd", RAMP, [1.0, 3.0, 1.0], [False, True], [APO13, APO13, [0.0] * 6, LONG3[1:]]),
    ("macd", RAMP[:3], [1.0, 3.0, 1.5], [True], [[0.75], [0.75], [0.0], [11.0, 12.0]]),
]


@pytest.mark.parametrize("mod, x, options, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, options, flags, want):
    m = getattr(I, mod)
    outs, _ = m.indicator([x], options, flags)
    assert lists(outs) == want
    by_assets, states = m.simd_by_assets([[x], [x]], options, flags)
    by_options, _ = m.simd_by_options([x], [options, options], flags)
    for per in (by_assets, by_options):
        assert [lists(lane) for lane in per] == [want, want]
    assert len(states) == 2


EMA1 = '{"ema":17.0,"inv_multiplier":0.0,"multiplier":1.0,"state":null}'
EMA3 = '{"ema":16.0078125,"inv_multiplier":0.5,"multiplier":0.5,"state":null}'
STATE_TEXTS = [
    ("apo", [1.0, 3.0], '{"short_ema":' + EMA1 + ',"long_ema":' + EMA3 + "}"),
    ("ppo", [1.0, 3.0], '{"short_ema":' + EMA1 + ',"long_ema":' + EMA3 + "}"),
    ("macd", [1.0, 3.0, 3.0], '{"short_ema":' + EMA1 + ',"long_ema":' + EMA3
     + ',"signal_state":{"ema":0.97265625,"inv_multiplier":0.5,"multiplier":0.5,"state":null}}'),
]


@pytest.mark.parametrize("mod, options, text", STATE_TEXTS)
def test_state_texts_and_pickling(mod, options, text):
    m = getattr(I, mod)
    _, s = m.indicator([RAMP], options)
    check_text_and_copies(s, text)
    more = walk(9, 1)
    a, b = pickle.loads(pickle.dumps(s)), s
    for u, v in zip(a.batch_indicator([more], [True, True]), b.batch_indicator([more], [True, True])):
        assert u.tobytes() == v.tobytes()


def test_continuation_examples():
    _, s = I.macd.indicator([RAMP], [1.0, 3.0, 3.0])
    assert lists(s.batch_indicator([np.array([18.0])], [True, True])) == [
        [0.99609375], [0.984375], [0.01171875], [18.0], [17.00390625]]
    _, s = I.apo.indicator([RAMP], [1.0, 3.0])
    assert lists(s.batch_indicator([np.array([18.0, 19.0])], [False, True])) == [
        [0.99609375, 0.998046875], [17.00390625, 18.001953125]]


def test_info_records():
    ema_group = {"id": "short_ema_long_ema", "label": "EMAs", "display_type": "Overlay",
                 "outputs": ["short_ema", "long_ema"], "offset": None}
    assert I.apo.info() == {
        "name": "apo", "full_name": "Absolute Price Oscillator", "indicator_type": "Momentum",
        "inputs": ["close"], "options": ["short_period", "long_period"], "outputs": ["apo"],
        "optional_outputs": ["short_ema", "long_ema"],
        "display_groups": [{"id": "apo", "label": "APO", "display_type": "Indicator", "outputs": ["apo"],
                            "offset": None}, dict(ema_group, label="EMA")],
    }
    assert I.ppo.info() == {
        "name": "ppo", "full_name": "Percentage Price Oscillator", "indicator_type": "Momentum",
        "inputs": ["real"], "options": ["short_period", "long_period"], "outputs": ["ppo"],
        "optional_outputs": ["short_ema", "long_ema"],
        "display_groups": [{"id": "ppo", "label": "PPO", "display_type": "Indicator", "outputs": ["ppo"],
                            "offset": None}, ema_group],
    }
    assert I.macd.info() == {
        "name": "macd", "full_name": "Moving Average Convergence Divergence", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["short_period", "long_period", "signal_period"],
        "outputs": ["macd_line", "signal_line", "histogram"], "optional_outputs": ["short_ema", "long_ema"],
        "display_groups": [{"id": "macd", "label": "MACD", "display_type": "Indicator",
                            "outputs": ["macd_line", "signal_line", "histogram"], "offset": None}, ema_group],
    }


@pytest.mark.parametrize(
    "mod, options, want",
    [
        ("apo", [12, 26], 26), ("apo", [12.9, 26.7], 26), ("apo", [5, -3], 0), ("apo", [5, NAN], 0),
        ("apo", [1, 2, 3], 2),
        ("ppo", [12, 26], 27), ("ppo", [12.9, 26.7], 27), ("ppo", [5, -3], 1), ("ppo", [5, NAN], 1),
        ("ppo", [1, 2, 3], 3),
        # a long period of 2^64 or more: the requirement saturates
        ("ppo", [5, 2.0**64], U64),
        ("macd", [12, 26, 9], 34), ("macd", [12, 26.5, 9.5], 35), ("macd", [12, 26, 9, 100], 34),
        ("macd", [12, 0, 0.5], U64), ("macd", [12, NAN, 9], U64), ("macd", [12, 1e30, 9], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


# ---------------------------------------------------------------- messages

A = walk(40, 1)


def _four_assets(bad):
    assets = [[A], [A], [A], [A]]
    assets[bad] = [A, A]
    return assets


def _state(mod, options):
    return getattr(I, mod).indicator([A], options)[1]


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.apo.min_data([26]), ValueError, "Expected 2 options, got 1"),
        (lambda: I.apo.indicator([A, A], [12, 26]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.apo.indicator([A], [12, 26, 9]), ValueError, "Expected 2 options, got 3"),
        (lambda: I.apo.indicator([A], [12, 26], "11"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.apo.indicator([A], [26, 12]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.apo.indicator([A[:25]], [12, 26]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.apo.simd_by_assets([], [12, 26]), ValueError, "No assets provided"),
        (lambda: I.apo.simd_by_assets([[A]] * 3, [12, 26]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.apo.simd_by_assets(_four_assets(2), [12, 26]), ValueError, "Asset 2 expected 1 inputs, got 2"),
        (lambda: I.apo.simd_by_options([A], [[12, 26], [5, 10, 3]]), ValueError,
         "Option set 1 expected 2 values, got 3"),
        (lambda: I.apo.simd_by_options([A, A], [[12, 26], [5, 10]]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.apo.simd_by_options([A, A], [[12, 26]]), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
        (lambda: I.apo.simd_by_options([A], []), ValueError, "No options provided"),
        (lambda: _state("apo", [12, 26]).batch_indicator([np.array([])]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: _state("apo", [12, 26]).__setstate__({}), ValueError, "Missing 'inner' key in state"),
        (lambda: _state("apo", [12, 26]).__setstate__({"inner": "[]"}), RuntimeError,
         "Deserialization failed: invalid length 0, expected struct State with 2 elements at line 1 column 2"),
        # PPO needs one bar more than APO
        (lambda: I.ppo.indicator([A[:26]], [12, 26]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.ppo.min_data([26]), ValueError, "Expected 2 options, got 1"),
        (lambda: I.ppo.simd_by_assets([[A], [A[:26]]], [12, 26]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.ppo.simd_by_options([A], [[12, 26], [26, 12]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        # short and long periods equal once truncated, in every form
        (lambda: I.apo.indicator([A], [3, 3.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.apo.simd_by_assets([[A], [A]], [3, 3.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.apo.simd_by_options([A], [[2, 5], [3, 3.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.ppo.indicator([A], [3, 3.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.ppo.simd_by_assets([[A], [A]], [3, 3.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.ppo.simd_by_options([A], [[3, 3.5], [2, 5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        # MACD
        (lambda: I.macd.min_data([12, 26]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.macd.indicator([A, A], [12, 26]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.macd.indicator([A], [12, 12, 9]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.macd.indicator([A[:33]], [12, 26, 9]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.macd.simd_by_assets([[A], [A, A]], [12, 26, 9]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.macd.simd_by_assets([[A], [A]], [12, 26]), ValueError, "Expected 3 options, got 2"),
        # the lengths first: options [0, 0, 0] can never be met
        (lambda: I.macd.simd_by_assets([[A], [A]], [0, 0, 0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.macd.simd_by_options([A], [[12, 26, 9], [12, 26, 9], [12, 26], [12, 26, 9]]), ValueError,
         "Option set 2 expected 3 values, got 2"),
        (lambda: I.macd.simd_by_options([A], [[12, 26, 9], [5, 3, 9]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: _state("macd", [12, 26, 9]).__setstate__({"inner": "[]"}), RuntimeError,
         "Deserialization failed: invalid length 0, expected struct State with 3 elements at line 1 column 2"),
        (lambda: I.macd.MacdState(), TypeError, "cannot create 'builtins.MacdState' instances"),
        (lambda: I.ppo.PpoState(), TypeError, "cannot create 'builtins.PpoState' instances"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("mod, cls", [("apo", "ApoState"), ("ppo", "PpoState"), ("macd", "MacdState")])
def test_state_classes(mod, cls):
    m = getattr(I, mod)
    # the three methods in this order; __reduce__ makes pickle and copy work
    c = assert_template_state_class(m, cls)
    _, states = m.simd_by_assets([[A]] * 4, [3.0, 8.0, 4.0][: len(m.info()["options"])])
    assert [type(s) for s in states] == [c] * 4
    # a receiver of another class is refused (CPython words the refusal)
    other = I.macd if mod != "macd" else I.apo
    foreign = other.indicator([A], [3.0, 8.0, 4.0][: len(other.info()["options"])])[1]
    with pytest.raises(TypeError, match=f"{type(foreign).__name__}.*{cls}|{cls}.*{type(foreign).__name__}"):
        c.batch_indicator(foreign, [A])


# ---------------------------------------------------------------- flags and forms

FLAGS = {None: [], (): [], (True,): ["short_ema"], (False, True): ["long_ema"],
         (False, False, True): [], (True, True, True): ["short_ema", "long_ema"]}


@pytest.mark.parametrize("flags, optional", list(FLAGS.items()))
@pytest.mark.parametrize("mod, options", [("apo", [12.0, 26.0]), ("ppo", [12.0, 26.0]), ("macd", [12.0, 26.0, 9.0])])
def test_flags_select_outputs_in_every_form(mod, options, flags, optional):
    m = getattr(I, mod)
    f = list(flags) if flags is not None else None
    x = walk(100, 1)
    # lengths of 100 bars per output name
    n = {"apo": 75, "ppo": 74, "macd_line": 75, "signal_line": 67, "histogram": 67, "short_ema": 88,
         "long_ema": {"apo": 75, "ppo": 74, "macd": 74}[mod]}
    want = [n[o] for o in m.info()["outputs"] + optional]
    assert [len(o) for o in m.indicator([x], options, f)[0]] == want
    assert [len(o) for o in m.simd_by_assets([[x], [x]], options, f)[0][1]] == want
    assert [len(o) for o in m.simd_by_options([x], [options, options], f)[0][0]] == want
    _, s = m.indicator([x[:60]], options)
    assert [len(o) for o in s.batch_indicator([x[60:63]], f)] == [3] * len(want)


def test_batch_outputs_follow_the_request():
    # Signal period 1 with the longest period equal to the series: the first
    # option set's long_ema holds no value; asked for, it is still returned,
    # and the other sets get theirs.
    x = walk(30, 1)
    outs, _ = I.macd.simd_by_options([x], [[2.0, 30.0, 1.0], [3.0, 8.0, 4.0]], [False, True])
    assert [len(o) for o in outs[0]] == [1, 1, 1, 0]
    want, _ = I.macd.indicator([x], [3.0, 8.0, 4.0], [False, True])
    assert [o.tobytes() for o in outs[1]] == [o.tobytes() for o in want]
    outs, _ = I.macd.simd_by_assets([[x[:8]], [x]], [3.0, 8.0, 1.0], [False, True])
    assert [len(o) for o in outs[0]] == [1, 1, 1, 0]
    want, _ = I.macd.indicator([x], [3.0, 8.0, 1.0], [False, True])
    assert [o.tobytes() for o in outs[1]] == [o.tobytes() for o in want]


def test_continuation_equals_whole_run():
    x = walk(100, 1)
    for mod, options in (("apo", [12.0, 26.0]), ("ppo", [12.0, 26.0]), ("macd", [12.0, 26.0, 9.0])):
        m = getattr(I, mod)
        f = [True, True]
        whole, whole_state = m.indicator([x], options, f)
        head, s = m.indicator([x[:40]], options, f)
        tail = s.batch_indicator([x[40:]], f)
        for w, t in zip(whole, tail):
            assert t.tobytes() == w[len(w) - 60:].tobytes()
        assert s.__getstate__() == whole_state.__getstate__()


# ---------------------------------------------------------------- state texts


def test_state_readers():
    _, s = I.macd.indicator([RAMP], [1.0, 3.0, 3.0])
    text = s.__getstate__()["inner"]
    parts = re.match(r'^\{"short_ema":(.*),"long_ema":(.*),"signal_state":(.*)\}$', text).groups()
    _, other = I.macd.indicator([walk(40, 1)], [2.0, 5.0, 2.0])
    for inner in ('{"signal_state":%s,"x":[1,{"y":null}],"long_ema":%s,"short_ema":%s}' % parts[::-1],
                  "[%s,%s,%s]" % parts, text + "\n \t\r"):
        other.__setstate__({"inner": inner})
        assert other.__getstate__()["inner"] == text
    for inner, error in (
        ('{"short_ema":%s,"long_ema":%s}' % parts[:2], "missing field `signal_state` at line 1 column 158"),
        (text + "x", "trailing characters at line 1 column 244"),
    ):
        with raises(RuntimeError, "Deserialization failed: " + error):
            other.__setstate__({"inner": inner})
        assert other.__getstate__()["inner"] == text
    # APO and PPO states share their form.
    _, a = I.apo.indicator([RAMP], [1.0, 3.0])
    _, p = I.ppo.indicator([walk(20, 1)], [2.0, 5.0])
    p.__setstate__(a.__getstate__())
    assert p.__getstate__() == a.__getstate__()


def test_nan_state_round_trips():
    # A state that took in a NaN is written with null, which reads back as
    # NaN: every state the library writes reads back.
    for mod, options in (("apo", [2.0, 5.0]), ("ppo", [2.0, 5.0]), ("macd", [2.0, 5.0, 3.0])):
        _, s = getattr(I, mod).indicator([walk(10, 1)], options)
        s.batch_indicator([np.array([NAN])])
        text = s.__getstate__()
        assert '"ema":null' in text["inner"]
        s.__setstate__(text)
        assert s.__getstate__() == text
        assert all(math.isnan(v) for v in s.batch_indicator([np.array([1.0])])[0])
