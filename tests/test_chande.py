"""The submodules cmo and vidya: worked examples in every form, info, min_data,
optional outputs, the messages of every function, the state texts and their
readers, and the windows that the running sums settle exactly."""
import copy
import pickle
import re
from fractions import Fraction

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1
FLOOR = 2.220446049250313e-16
ALL = [True] * 4


def arr(*v):
    return np.array(v, dtype=np.float64)


def same(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))


# ---------------------------------------------------------------- examples

# (module, series, options, flags, expected outputs in list order)
EXAMPLES = [
    ("cmo", arr(1, 2, 4, 3, 3), [2.0], None, [[33.333333333333336, -100.0]]),
    ("cmo", arr(1, 2, 4, 3, 3), [2.9], None, [[33.333333333333336, -100.0]]),
    ("cmo", arr(1, 2, 4, 3, 3), [1.0], None, [[100.0, -100.0, NAN]]),
    ("cmo", arr(5, 5, 5, 5), [2.0], None, [[NAN]]),
    ("vidya", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], ALL,
     [[2.3061862178478973, 2.824808653543692], [2.5, 3.5], [3.0], [0.5, 0.5], [0.8164965809277257]]),
    # The warm-up rounds without fusing, the steady step with it.
    ("vidya", arr(7, 7, 1, 8), [2.0, 3.0, 0.5], ALL,
     [[3.818019484660536, 6.185530906032481], [4.0, 4.5], [5.333333333333333], [3.0, 3.5], [3.0912061651652345]]),
    ("vidya", np.full(6, 5.0), [2.0, 3.0, 0.5], [False, False, True, True],
     [[5.0] * 4, [0.0, FLOOR, FLOOR, FLOOR], [FLOOR] * 3]),
    ("vidya", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], None, [[2.3061862178478973, 2.824808653543692]]),
]


@pytest.mark.parametrize("mod, x, options, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, x, options, flags, want):
    m = getattr(I, mod)
    outs, _ = m.indicator([x], options, flags)
    assert len(outs) == len(want) and all(same(o, w) for o, w in zip(outs, want))
    by_assets, states = m.simd_by_assets([[x], [x]], options, flags)
    by_options, _ = m.simd_by_options([x], [options, options], flags)
    for per in (by_assets, by_options):
        assert len(per) == 2 and all(len(lane) == len(want) and all(same(o, w) for o, w in zip(lane, want))
                                     for lane in per)
    assert len(states) == 2
    # a continuation one bar at a time after min_data bars gives the tail
    need = m.min_data(options)
    head, s = m.indicator([x[:need]], options, flags)
    rest = [s.batch_indicator([x[k:k + 1]], flags)[0] for k in range(need, len(x))]
    assert same(np.concatenate([head[0], *rest]), want[0])


def test_batch_layouts():
    # by asset: assets of unequal length, each as its own whole run
    outs, states = I.cmo.simd_by_assets([[arr(1, 2, 4, 3, 3)], [arr(1, 2, 4, 3)]], [2.0])
    assert same(outs[0][0], [33.333333333333336, -100.0]) and same(outs[1][0], [33.333333333333336])
    assert inner(states[1]) == {"real": [4.0, 3.0], "state": {"up_sum": 2.0, "down_sum": 1.0, "prev": 3.0,
                                                              "drop_real": 2.0, "state": None}, "period": 2}
    # by option: periods in decreasing order come back in option order
    outs, states = I.cmo.simd_by_options([arr(1, 2, 4, 3, 3)], [[2.0], [1.0]])
    assert same(outs[0][0], [33.333333333333336, -100.0]) and same(outs[1][0], [100.0, -100.0, NAN])
    assert [inner(s)["period"] for s in states] == [2, 1]
    # vidya: an asset of exactly long_period bars beside a longer one
    outs, states = I.vidya.simd_by_assets([[arr(1, 2, 3, 4)], [arr(1, 2, 3)]], [2.0, 3.0, 0.5], ALL)
    assert [len(o) for o in outs[0]] == [2, 2, 1, 2, 1]
    assert [len(o) for o in outs[1]] == [1, 1, 0, 1, 0]
    assert same(outs[1][0], [2.3061862178478973])
    assert inner(states[1])["real"] == [1.0, 2.0, 3.0] and inner(states[1])["periods"] == [2, 3]
    # vidya by option, long periods in any order
    x = walk(20, 5)
    sets = [[3.0, 10.0, 0.3], [2.0, 5.0, 0.5], [1.0, 20.0, 0.1], [2.5, 2.9, 0.6]]
    outs, states = I.vidya.simd_by_options([x], sets, ALL)
    for o, s, opts in zip(outs, states, sets):
        ref, ref_state = I.vidya.indicator([x], opts, ALL)
        assert all(a.tobytes() == b.tobytes() for a, b in zip(o, ref))
        assert s.__getstate__() == ref_state.__getstate__()
    assert len(outs[2][0]) == 1


# ---------------------------------------------------------------- info, min_data


@pytest.mark.parametrize(
    "mod, info",
    [
        ("cmo", {"name": "cmo", "full_name": "Chande Momentum Oscillator", "indicator_type": "Momentum",
                 "inputs": ["real"], "options": ["period"], "outputs": ["cmo"], "optional_outputs": [],
                 "display_groups": [{"id": "cmo", "label": "CMO", "display_type": "Indicator", "outputs": ["cmo"],
                                     "offset": None}]}),
        ("vidya", {"name": "vidya", "full_name": "Variable Index Dynamic Average", "indicator_type": "Trend",
                   "inputs": ["real"], "options": ["short_period", "long_period", "alpha"], "outputs": ["vidya"],
                   "optional_outputs": ["short_sma", "long_sma", "short_stddev", "long_stddev"],
                   "display_groups": [
                       {"id": "vidya", "label": "VIDYA", "display_type": "Overlay", "outputs": ["vidya"],
                        "offset": None},
                       {"id": "short_sma_long_sma", "label": "SMAs", "display_type": "Overlay",
                        "outputs": ["short_sma", "long_sma"], "offset": None},
                       {"id": "short_stddev_long_stddev", "label": "Standard Deviation", "display_type": "Indicator",
                        "outputs": ["short_stddev", "long_stddev"], "offset": None}]}),
    ],
)
def test_info(mod, info):
    got = getattr(I, mod).info()
    assert got == info
    assert list(got) == list(info)
    assert [list(g) for g in got["display_groups"]] == [["id", "label", "display_type", "outputs", "offset"]] * len(
        got["display_groups"])


@pytest.mark.parametrize(
    "mod, options, want",
    [
        ("cmo", [14.0], 16), ("cmo", [14.9], 16), ("cmo", [0.0], 2), ("cmo", [-3.0], 2), ("cmo", [NAN], 2),
        ("cmo", [1e30], U64),
        ("vidya", [3.0, 10.0, 0.5], 10), ("vidya", [3.0, 10.9, 0.5], 10), ("vidya", [5.0, 3.0, 0.5], 3),
        ("vidya", [3.0, 10.0, 0.5, 7.0], 10), ("vidya", [3.0, 1e30, 0.5], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


@pytest.mark.parametrize("mod, options", [("cmo", [14.0]), ("cmo", [1.0]), ("vidya", [3.0, 10.0, 0.5]),
                                          ("vidya", [1.0, 2.0, 0.5])])
def test_min_data_is_honest(mod, options):
    m = getattr(I, mod)
    x = walk(m.min_data(options), 3)
    assert len(m.indicator([x], options)[0][0]) == 1
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        m.indicator([x[:-1]], options)


# ---------------------------------------------------------------- optional outputs


@pytest.mark.parametrize("flags, lengths", [
    (None, [41]), ([], [41]), ([False] * 4, [41]), ([True], [41, 47]), ([False, True], [41, 40]),
    ([False, False, False, True], [41, 40]), (ALL + [True], [41, 47, 40, 47, 40]), (ALL, [41, 47, 40, 47, 40]),
])
def test_vidya_optional_outputs(flags, lengths):
    outs, _ = I.vidya.indicator([walk(50, 1)], [3.0, 10.0, 0.5], flags)
    assert [len(o) for o in outs] == lengths


def test_outputs_asked_for_stay_in_their_places():
    # exactly long_period bars: long_sma and long_stddev have no values but
    # were asked for, so they come back empty in their places
    outs, _ = I.vidya.indicator([walk(10, 1)], [3.0, 10.0, 0.5], ALL)
    assert [len(o) for o in outs] == [1, 7, 0, 7, 0]
    outs, _ = I.vidya.simd_by_options([walk(10, 1)], [[3.0, 10.0, 0.5], [3.0, 5.0, 0.5]], ALL)
    assert [len(o) for o in outs[0]] == [1, 7, 0, 7, 0] and [len(o) for o in outs[1]] == [6, 7, 5, 7, 5]
    # CMO has no optional outputs: flags change nothing
    x = walk(30, 2)
    ref = I.cmo.indicator([x], [5.0])[0]
    for flags in ([True], [], [False, True]):
        got = I.cmo.indicator([x], [5.0], flags)[0]
        assert len(got) == 1 and got[0].tobytes() == ref[0].tobytes()


# ---------------------------------------------------------------- messages

X = walk(40, 1)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.cmo.indicator([X[:15]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.cmo.indicator([X], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.cmo.indicator([X[:1]], [-3.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.cmo.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.cmo.indicator([X], [1e30]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.cmo.indicator([X, X], [14.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.cmo.indicator([X], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.cmo.indicator([X], [14.0], "x"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.cmo.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.cmo.simd_by_assets([[X]] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.cmo.simd_by_assets([[X]], [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        (lambda: I.cmo.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
        (lambda: I.cmo.simd_by_assets([[X], [X, X], [X], [X]], [14.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.cmo.simd_by_assets([[X], [X[:1]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.cmo.simd_by_assets([[X], [X[:2]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.cmo.simd_by_options([X], []), ValueError, "No options provided"),
        (lambda: I.cmo.simd_by_options([X], [[2.0]] * 3), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        (lambda: I.cmo.simd_by_options([X, X], [[2.0], [3.0]]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.cmo.simd_by_options([X], [[2.0], [3.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        (lambda: I.cmo.simd_by_options([X[:5]], [[0.0], [10.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.cmo.simd_by_options([X], [[0.0], [2.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X[:9]], [3.0, 10.0, 0.5]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.vidya.indicator([X], [3.0, 10.0, 1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X], [3.0, 10.0, 0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X], [0.5, 10.0, 0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X], [10.0, 10.0, 0.5]), RuntimeError,
         "Indicator calculation failed: InvalidOptions"),
        # mends: a NaN alpha, and a long period in [1, 2), whose first value
        # would read before the series
        (lambda: I.vidya.indicator([X], [3.0, 10.0, NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X], [1.0, 1.5, 0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.vidya.simd_by_assets([[X], [X]], [1.0, 1.5, 0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.vidya.simd_by_options([X], [[2.0, 5.0, 0.5], [1.0, 1.9, 0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda: I.vidya.indicator([X, X], [3.0, 10.0, 0.5]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.vidya.indicator([X], [3.0, 10.0]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.vidya.min_data([3.0, 10.0]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.vidya.indicator([X], [3.0, 10.0, 0.5], "x"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.vidya.simd_by_assets([[X]] * 3, [3.0, 10.0, 0.5]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.vidya.simd_by_assets([], [3.0, 10.0, 0.5]), ValueError, "No assets provided"),
        (lambda: I.vidya.simd_by_assets([[X], [X, X], [X], [X]], [3.0, 10.0, 0.5]), ValueError,
         "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.vidya.simd_by_assets([[X], [X]], [3.0, 10.0]), ValueError, "Expected 3 options, got 2"),
        (lambda: I.vidya.simd_by_assets([[X], [X[:2]]], [5.0, 3.0, 0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.vidya.simd_by_assets([[X], [X]], [5.0, 3.0, 0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.vidya.simd_by_options([X], [[3.0, 10.0, 0.5], [3.0, 10.0]]), ValueError,
         "Option set 1 expected 3 values, got 2"),
        (lambda: I.vidya.simd_by_options([X[:8]], [[2.0, 5.0, 0.5], [2.0, 10.0, 1.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.vidya.simd_by_options([X], [[2.0, 5.0, 0.5], [2.0, 10.0, 1.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


def test_non_contiguous_series():
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        I.vidya.indicator([walk(40, 1)[::2]], [3.0, 10.0, 0.5])
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        I.cmo.simd_by_options([walk(40, 1)[::2]], [[2.0], [3.0]])


# ---------------------------------------------------------------- states

CMO_TEXT = '{"real":[3.0,3.0],"state":{"up_sum":0.0,"down_sum":1.0,"prev":3.0,"drop_real":4.0,"state":null},"period":2}'
VIDYA_TEXT = (
    '{"state":{"short_state":{"sma_state":{"sum":7.0,"multiplier":0.5,"state":null},"sum_sq":25.0},'
    '"long_state":{"sma_state":{"sum":9.0,"multiplier":0.3333333333333333,"state":null},"sum_sq":29.0},'
    '"alpha":0.5,"prev_vidya":2.824808653543692},"real":[2.0,3.0,4.0],"periods":[2,3]}'
)


@pytest.mark.parametrize("mod, cls, x, options, text", [
    ("cmo", "CmoState", arr(1, 2, 4, 3, 3), [2.0], CMO_TEXT),
    ("vidya", "VidyaState", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], VIDYA_TEXT),
])
def test_state_texts_classes_and_pickling(mod, cls, x, options, text):
    m = getattr(I, mod)
    _, s = m.indicator([x], options)
    assert type(s).__name__ == cls and type(s).__doc__ is None and cls in m.__all__
    assert [k for k in vars(type(s)) if not k.startswith("__") or k in ("__getstate__", "__setstate__")] == [
        "batch_indicator", "__getstate__", "__setstate__"]
    assert s.__getstate__() == {"inner": text}
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        getattr(m, cls)()
    more = walk(9, 4)
    want = m.indicator([x], options)[1].batch_indicator([more])[0].tobytes()
    for other in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert other.__getstate__() == {"inner": text}
        assert other.batch_indicator([more])[0].tobytes() == want
    # a state handed to another object continues alike
    _, t = m.indicator([walk(30, 7)], options)
    t.__setstate__(s.__getstate__())
    assert t.batch_indicator([more])[0].tobytes() == s.batch_indicator([more])[0].tobytes()
    assert t.__getstate__() == s.__getstate__()
    before = s.__getstate__()
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with pytest.raises(RuntimeError, match=r"^Deserialization failed: missing field `\w+`"):
        s.__setstate__({"inner": "{}"})
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])])
    assert s.__getstate__() == before


@pytest.mark.parametrize("mod, x, options, old, new, problem", [
    ("cmo", arr(1, 2, 4, 3, 3), [2.0], '"real":[3.0,3.0]', '"real":[3.0]',
     "invalid state: `real` holds 1 values, expected `period` 2"),
    ("cmo", arr(1, 2, 4, 3, 3), [2.0], '"period":2', '"period":2.0', "invalid type"),
    ("cmo", arr(1, 2, 4, 3, 3), [2.0], '"prev":3.0', '"prev":4.0', "`state.prev` is not the newest value of `real`"),
    ("vidya", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], '"real":[2.0,3.0,4.0]', '"real":[3.0,4.0]',
     "`real` holds 2 values, expected the long period 3"),
    ("vidya", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], '"periods":[2,3]', '"periods":[4,3]',
     "the short period in `periods` is 4"),
    ("vidya", arr(1, 2, 3, 4), [2.0, 3.0, 0.5], '"periods":[2,3]', '"periods":[2]', "invalid length 1"),
])
def test_state_readers(mod, x, options, old, new, problem):
    m = getattr(I, mod)
    _, s = m.indicator([x], options)
    text = s.__getstate__()["inner"]
    assert old in text
    with pytest.raises(RuntimeError, match="^Deserialization failed: .*" + re.escape(problem)):
        s.__setstate__({"inner": text.replace(old, new, 1)})
    assert s.__getstate__()["inner"] == text


@pytest.mark.parametrize("mod, options", [("cmo", [3.0]), ("vidya", [2.0, 4.0, 0.5])])
def test_states_with_nan_read_back(mod, options):
    # NaN is written as null and reads back as NaN: the state continues alike
    m = getattr(I, mod)
    x = walk(12, 3)
    x[-1] = NAN
    _, s = m.indicator([x], options)
    text = s.__getstate__()
    assert "null" in text["inner"].replace('"state":null', "")
    _, t = m.indicator([walk(12, 4)], options)
    t.__setstate__(text)
    assert t.__getstate__() == text
    more = walk(6, 5)
    assert same(t.batch_indicator([more])[0], s.batch_indicator([more])[0])


# ---------------------------------------------------------------- settled windows


def test_cmo_windows_without_gains_or_movement():
    # gains of mixed sizes leave residue in plain running sums; a window that
    # only fell is exactly -100, one without movement NaN
    x = arr(1.0, 1.1, 4.3, 4.31, 9.7, 9.6, 9.3, 9.1, 9.1, 9.1, 9.1, 9.2, 9.0)
    out, s = I.cmo.indicator([x], [3.0])
    assert same(out[0][3:7], [-100.0, -100.0, -100.0, NAN])
    fresh, fs = I.cmo.indicator([x[7:]], [3.0])
    assert out[0][7:].tobytes() == fresh[0].tobytes() and s.__getstate__() == fs.__getstate__()
    _, mid = I.cmo.indicator([x[:11]], [3.0])
    assert inner(mid)["state"]["up_sum"] == 0.0 and inner(mid)["state"]["down_sum"] == 0.0


def test_vidya_flat_windows():
    # after movement, a flat stretch has exact means and the floor as both
    # deviations: the factor is alpha and the average closes in without
    # overshooting
    x = np.concatenate([walk(40, 2) * 1e3, np.full(30, 0.1)])
    outs, s = I.vidya.indicator([x], [3.0, 8.0, 0.5], ALL)
    v, short_sma, long_sma, short_sd, long_sd = outs
    assert (short_sma[42 - 3:] == 0.1).all() and (short_sd[42 - 3:] == FLOOR).all()
    assert (long_sma[47 - 8:] == 0.1).all() and (long_sd[47 - 8:] == FLOOR).all()
    # vidya = fma(x - prev, alpha, prev), rounded once
    for t, p in zip(v[47 - 7:], v[47 - 8:-1]):
        assert t == float(Fraction(0.1 - p) * Fraction(0.5) + Fraction(p))
        assert min(p, 0.1) <= t <= max(p, 0.1)
    assert inner(s)["state"]["short_state"]["sma_state"]["sum"] == 0.1 * 3
