"""The accumulation-volume family in Python: ad, adosc, obv, nvi. Their
examples, texts, output lists, min_data, metadata and state classes."""
import copy
import pickle

import numpy as np
import pytest

from _helpers import (assert_outputs, check_continuation, check_example, check_info, check_state_reader, hlcv, mod,
                      raises, registered_or_skip)
from _helpers import floats as a

NAN = float("nan")
IDS = ("ad", "adosc", "obv", "nvi")

pytestmark = registered_or_skip(IDS, "the accumulation-volume family is not registered in this build")

H, L, C, V = hlcv(60, 3)
FOUR = [a(10, 11, 12, 12), a(8, 9, 10, 10), a(9.5, 10, 11.5, 10.5), a(1000, 2000, 1000, 1000)]
ADOSC_TEXT = ('{"ema_state":{"ema":[611.1111111111111,625.0],"inv_multiplier":[0.33333333333333337,0.5],'
              '"multiplier":[0.6666666666666666,0.5]},"ad_state":{"ad":500.0},"state":null}')
OSC = a(83.33333333333326, -13.888888888888914)


def inputs_of(name, src=(H, L, C, V)):
    h, l, c, v = src
    return [h, l, c, v] if len(mod(name).info()["inputs"]) == 4 else [c, v]


# ---------------------------------------------------------------- examples

# (id, inputs, options, flags, expected outputs, state text or None)
EXAMPLES = [
    ("ad", [a(10), a(8), a(9.5), a(100)], [], None, [a(50)], '{"ad":50.0}'),
    ("ad", FOUR, [], [True], [a(500, 500, 1000, 500)], '{"ad":500.0}'),
    ("ad", [a(5, 10), a(5, 8), a(5, 10), a(9, 100)], [], None, [a(0, 100)], '{"ad":100.0}'),
    ("ad", [a(10, NAN), a(8, 8), a(10, 9), a(100, 1)], [], None, [a(100, NAN)], '{"ad":null}'),
    ("adosc", FOUR, [2.0, 3.0], [True, True, True],
     [OSC, a(833.3333333333333, 611.1111111111111), a(750, 625), a(500, 500, 1000, 500)], ADOSC_TEXT),
    ("adosc", FOUR, [2.0, 3.0], [False, True], [OSC, a(750, 625)], None),
    ("adosc", FOUR, [2.0, 3.0], [False, False, True], [OSC, a(500, 500, 1000, 500)], None),
    ("adosc", FOUR, [2.0, 3.0], [False, False, False], [OSC], None),
    ("adosc", FOUR, [2.0, 3.0], [], [OSC], None),
    ("adosc", FOUR, [2.5, 3.9], None, [OSC], ADOSC_TEXT),
    ("obv", [a(10, 11, 11, 9, 12), a(5, 100, 200, 50, 70)], [], None, [a(100, 100, 50, 120)],
     '{"obv":120.0,"prev_close":12.0}'),
    ("obv", [a(10, 11, 11, 9), a(100, 200, 300, 400)], [], [True], [a(200, 200, -200)],
     '{"obv":-200.0,"prev_close":9.0}'),
    ("obv", [a(1, 2), a(7, 3)], [], None, [a(3)], '{"obv":3.0,"prev_close":2.0}'),
    ("nvi", [a(10, 20, 15, 30), a(100, 50, 80, 40)], [], [True], [a(2000, 2000, 4000)],
     '{"nvi":4000.0,"close":30.0,"volume":40.0}'),
    ("nvi", [a(8, 6, 3), a(5, 4, 3)], [], None, [a(750, 375)], '{"nvi":375.0,"close":3.0,"volume":3.0}'),
    ("nvi", [a(10, 20, 5), a(100, 50, 60)], [], None, [a(2000, 2000)], '{"nvi":2000.0,"close":5.0,"volume":60.0}'),
]


@pytest.mark.parametrize("name, inputs, options, flags, want, text", EXAMPLES)
def test_examples(name, inputs, options, flags, want, text):
    check_example(mod(name), inputs, options, flags, want, text)


# (id, inputs, options, new bars, expected continuation outputs, state text after)
CONTINUATIONS = [
    ("ad", [a(10), a(8), a(9.5), a(100)], [], [a(10), a(8), a(10), a(300)], [a(350)], '{"ad":350.0}'),
    ("adosc", [x[:3] for x in FOUR], [2.0, 3.0], [x[3:] for x in FOUR], [OSC[1:]], ADOSC_TEXT),
    ("obv", [a(10, 11, 11, 9), a(100, 200, 300, 400)], [], [a(8), a(50)], [a(-250)],
     '{"obv":-250.0,"prev_close":8.0}'),
    ("nvi", [a(10, 20, 15, 30), a(100, 50, 80, 40)], [], [a(15), a(20)], [a(2000)],
     '{"nvi":2000.0,"close":15.0,"volume":20.0}'),
]


@pytest.mark.parametrize("name, inputs, options, more, want, text", CONTINUATIONS)
def test_continuations(name, inputs, options, more, want, text):
    check_continuation(mod(name), inputs, options, more, want, text)


# ---------------------------------------------------------------- texts

I4 = [H, L, C, V]
ERRORS = [
    ("ad", lambda m: m.indicator([H, L, C], [1.0]), ValueError, "Expected 4 inputs, got 3"),
    ("ad", lambda m: m.indicator(I4, [14.0]), ValueError, "Expected 0 options, got 1"),
    ("ad", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
    ("ad", lambda m: m.simd_by_assets([I4, I4], [14.0]), ValueError, "Expected 0 options, got 1"),
    ("ad", lambda m: m.indicator([H[:0], L, C, V], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    ("ad", lambda m: m.indicator([H, L, C[:5], V], []), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    ("ad", lambda m: m.simd_by_assets([], []), ValueError, "No assets provided"),
    ("ad", lambda m: m.simd_by_assets([I4], []), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    ("ad", lambda m: m.simd_by_assets([I4] * 3, []), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("ad", lambda m: m.simd_by_assets([I4, I4 + [V]], []), ValueError, "Asset 1 expected 4 inputs, got 5"),
    ("ad", lambda m: m.simd_by_assets([I4, [H[:0], L, C, V]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    ("adosc", lambda m: m.indicator([H, L, C], [3.0]), ValueError, "Expected 4 inputs, got 3"),
    ("adosc", lambda m: m.indicator(I4, [3.0]), ValueError, "Expected 2 options, got 1"),
    ("adosc", lambda m: m.min_data([3.0]), ValueError, "Expected 2 options, got 1"),
    ("adosc", lambda m: m.simd_by_assets([I4, I4], [3.0]), ValueError, "Expected 2 options, got 1"),
    ("adosc", lambda m: m.indicator(I4, [3.0, 3.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("adosc", lambda m: m.indicator(I4, [2.2, 2.7]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("adosc", lambda m: m.indicator(I4, [3.0, NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("adosc", lambda m: m.indicator([x[:9] for x in I4], [3.0, 10.0]), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    ("adosc", lambda m: m.indicator([H, L, C, V[:50]], [3.0, 10.0]), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    ("adosc", lambda m: m.simd_by_assets([], [3.0, 10.0]), ValueError, "No assets provided"),
    ("adosc", lambda m: m.simd_by_assets([I4, [H, L, C, V, V]], [3.0, 10.0]), ValueError,
     "Asset 1 expected 4 inputs, got 5"),
    ("adosc", lambda m: m.simd_by_assets([I4, [x[:9] for x in I4]], [3.0, 10.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    ("adosc", lambda m: m.simd_by_options(I4, []), ValueError, "No options provided"),
    ("adosc", lambda m: m.simd_by_options(I4, [[3.0, 10.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    ("adosc", lambda m: m.simd_by_options(I4, [[3.0, 10.0], [3.0, 10.0, 1.0]]), ValueError,
     "Option set 1 expected 2 values, got 3"),
    ("adosc", lambda m: m.simd_by_options([x[:25] for x in I4], [[3.0, 3.0], [5.0, 20.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    ("adosc", lambda m: m.simd_by_options([x[:25] for x in I4], [[3.0, 10.0], [5.0, 30.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    ("obv", lambda m: m.indicator([C, V, V], []), ValueError, "Expected 2 inputs, got 3"),
    ("obv", lambda m: m.indicator([C], [14.0]), ValueError, "Expected 2 inputs, got 1"),
    ("obv", lambda m: m.indicator([C, V], [14.0]), ValueError, "Expected 0 options, got 1"),
    ("obv", lambda m: m.indicator([C[:1], V], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    ("obv", lambda m: m.indicator([C[:3], V[:4]], []), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    ("obv", lambda m: m.simd_by_assets([[C, V]] * 3, [1.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("obv", lambda m: m.simd_by_assets([[C, V]] * 4, [1.0]), ValueError, "Expected 0 options, got 1"),
    ("obv", lambda m: m.simd_by_assets([[C, V], [C, V, V]], []), ValueError, "Asset 1 expected 2 inputs, got 3"),
    ("obv", lambda m: m.simd_by_assets([[C, V], [C[:1], V[:1]]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    ("nvi", lambda m: m.indicator([C], [14.0]), ValueError, "Expected 2 inputs, got 1"),
    ("nvi", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
    ("nvi", lambda m: m.indicator([C[:1], V[:1]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    ("nvi", lambda m: m.indicator([C[:3], V[:4]], []), RuntimeError, "Indicator calculation failed: InvalidInputs"),
    ("nvi", lambda m: m.indicator([C[::2], V[::2]], []), TypeError, "The given array is not contiguous or is misaligned."),
    ("nvi", lambda m: m.simd_by_assets([[C, V]] * 3, [1.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("nvi", lambda m: m.simd_by_assets([[C, V], [C[:1], V[:1]]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
]


@pytest.mark.parametrize("name, call, exc, text", ERRORS)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize("name", IDS)
def test_batch_errors_leave_the_state(name):
    m = mod(name)
    opts = [3.0, 10.0] if name == "adosc" else []
    state = m.indicator(inputs_of(name), opts)[1]
    before = state.__getstate__()
    empty = [x[:0] for x in inputs_of(name)]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator(empty)
    ragged = [x[:3] for x in inputs_of(name)]
    ragged[-1] = ragged[-1][:2]
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        state.batch_indicator(ragged)
    assert state.__getstate__() == before


@pytest.mark.parametrize("name", IDS)
def test_sequences_refuse_str(name):
    m = mod(name)
    opts = [3.0, 10.0] if name == "adosc" else []
    with pytest.raises(TypeError, match="^argument 'optional_outputs': "):
        m.indicator(inputs_of(name), opts, "x")
    with pytest.raises(TypeError, match="^argument 'inputs': "):
        m.indicator("ab", opts)


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("ad", [], 1), ("obv", [], 2), ("obv", [14.0], 2), ("obv", [1, 2, 3], 2), ("nvi", [], 2),
        ("adosc", [3.0, 10.0], 10), ("adosc", [3.0, 10.9], 10), ("adosc", [3.0, -1.0], 0), ("adosc", [5.0, 3.0], 3),
        ("adosc", [3.0, 1e30], 2 ** 64 - 1),
    ],
)
def test_min_data(name, options, value):
    assert mod(name).min_data(options) == value


def test_obv_min_data_keyword():
    assert mod("obv").min_data(_options=[1, 2, 3]) == 2


# ---------------------------------------------------------------- output lists


def test_adosc_batch_output_lengths():
    m = mod("adosc")
    flags = [True, True, True]
    outs, states = m.simd_by_assets([[x[:12] for x in I4], [x[:10] for x in I4]], [3.0, 10.0], flags)
    assert [[len(o) for o in per] for per in outs] == [[3, 9, 3, 12], [1, 7, 1, 10]]
    assert [len(per) for per in m.simd_by_assets([[x[:12] for x in I4], [x[:10] for x in I4]], [3.0, 10.0])[0]] == [1, 1]
    outs, states = m.simd_by_options([x[:25] for x in I4], [[3.0, 10.0], [5.0, 20.0]], flags)
    assert [[len(o) for o in per] for per in outs] == [[16, 22, 16, 25], [6, 20, 6, 25]]
    # Each state continues with its own periods.
    more = [x[25:40] for x in I4]
    for st, opts in zip(states, ([3.0, 10.0], [5.0, 20.0])):
        whole, _ = m.indicator([x[:40] for x in I4], opts, flags)
        got = st.batch_indicator(more, flags)
        for g, w in zip(got, whole):
            np.testing.assert_allclose(g, w[-15:], rtol=0, atol=0)


def test_by_asset_lengths_follow_the_assets():
    for name, lens, want in (("ad", (5, 3), (5, 3)), ("obv", (11, 11, 8, 6), (10, 10, 7, 5)),
                             ("nvi", (11, 11, 8, 6), (10, 10, 7, 5))):
        m = mod(name)
        assets = [[x[:n] for x in inputs_of(name)] for n in lens]
        outs, states = m.simd_by_assets(assets, [])
        assert tuple(len(per[0]) for per in outs) == want
        for k, asset in enumerate(assets):
            w, ws = m.indicator(asset, [])
            assert_outputs(outs[k], w)
            assert states[k].__getstate__() == ws.__getstate__()


# ---------------------------------------------------------------- metadata


@pytest.mark.parametrize(
    "name, full, inputs, options, optional, groups",
    [
        ("ad", "Accumulation/Distribution Line", ["high", "low", "close", "volume"], [], [],
         [("ad", "AD", ["ad"])]),
        ("adosc", "Accumulation/Distribution Oscillator (Chaikin Oscillator)", ["high", "low", "close", "volume"],
         ["short_period", "long_period"], ["short_ema", "long_ema", "ad"],
         [("adosc", "ADOSC", ["adosc"]), ("Accumulation/Distribution", "AD EMAs", ["short_ema", "long_ema", "ad"])]),
        ("obv", "On-Balance Volume", ["close", "volume"], [], [], [("obv", "OBV", ["obv"])]),
        ("nvi", "Negative Volume Index", ["close", "volume"], [], [], [("nvi", "NVI", ["nvi"])]),
    ],
)
def test_info(name, full, inputs, options, optional, groups):
    m = mod(name)
    check_info(m, {
        "name": name, "full_name": full, "indicator_type": "Volume", "inputs": inputs, "options": options,
        "outputs": [name], "optional_outputs": optional,
        "display_groups": [{"id": i, "label": lab, "display_type": "Indicator", "outputs": o, "offset": None}
                           for i, lab, o in groups],
    })
    cls = name[:1].upper() + name[1:] + "State"
    fns = ["indicator", "info", "min_data", "simd_by_assets"] + (["simd_by_options"] if name == "adosc" else [])
    assert m.__all__ == fns + [cls]
    assert getattr(m, cls).__doc__ is None
    with pytest.raises(TypeError):
        getattr(m, cls)()


def test_min_data_signatures():
    assert mod("obv").min_data.__text_signature__ == "(_options)"
    assert mod("nvi").min_data.__text_signature__ == "(options)"


# ---------------------------------------------------------------- states


def _state(name):
    opts = [3.0, 10.0] if name == "adosc" else []
    return mod(name).indicator([x[:45] for x in inputs_of(name)], opts)[1]


@pytest.mark.parametrize(
    "name, text, error",
    [
        ("ad", " [7.5]\n", None),
        ("ad", '{"ad":1.0} x', "Deserialization failed: trailing characters"),
        ("ad", "[1.0, 2.0]", "Deserialization failed: "),
        ("ad", "{}", "Deserialization failed: missing field `ad`"),
        ("obv", " [5.0, 3.0]\n", None),
        ("obv", '{"obv":1.0,"prev_close":2.0} x', "Deserialization failed: trailing characters"),
        ("obv", "[1.0, 2.0, 3.0]", "Deserialization failed: "),
        ("nvi", " [1000.0, 12.5, 300.0]\n", None),
        ("nvi", '{"nvi":1.0,"close":2.0,"volume":3.0} x', "Deserialization failed: trailing characters"),
        ("nvi", "[1.0, 2.0]", "Deserialization failed: "),
        ("adosc", ADOSC_TEXT, None),
        ("adosc", ADOSC_TEXT.replace('{"ema":[611.1111111111111,625.0],"inv_multiplier":[0.33333333333333337,0.5],'
                                     '"multiplier":[0.6666666666666666,0.5]}', "[[1,2],[0.5,0.5],[0.5,0.5]]"),
         "Deserialization failed: "),
        ("adosc", ADOSC_TEXT.replace('"state":null', '"state":null,"state":null'),
         "Deserialization failed: duplicate field `state`"),
    ],
)
def test_state_texts(name, text, error):
    check_state_reader(_state(name), text, error)


def test_state_texts_read_as_given():
    s = _state("ad")
    s.__setstate__({"inner": " [7.5]\n"})
    assert s.__getstate__() == {"inner": '{"ad":7.5}'}
    s = _state("nvi")
    s.__setstate__({"inner": "[1000.0, 12.5, 300.0]", "x": "y"})
    assert s.__getstate__() == {"inner": '{"nvi":1000.0,"close":12.5,"volume":300.0}'}
    with pytest.raises(TypeError, match="^argument 'state': "):
        s.__setstate__({"inner": 5})


def test_non_finite_states_round_trip():
    # NaN is written as null and reads back as NaN.
    _, s = mod("ad").indicator([a(10, NAN), a(8, 8), a(10, 9), a(100, 1)], [])
    assert s.__getstate__() == {"inner": '{"ad":null}'}
    t = _state("ad")
    t.__setstate__(s.__getstate__())
    assert_outputs(t.batch_indicator([a(10), a(8), a(9), a(1)]), [a(NAN)])


@pytest.mark.parametrize("name", IDS)
def test_states_pickle_and_copy(name):
    s = _state(name)
    new = [x[45:] for x in inputs_of(name)]
    want = copy.deepcopy(s).batch_indicator(new)
    for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert type(twin) is type(s)
        assert_outputs(twin.batch_indicator(new), want)
