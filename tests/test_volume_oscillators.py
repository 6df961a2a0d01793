"""The volume oscillators in Python: kvo and vosc. Their examples, texts,
output lists, min_data, metadata and state classes."""
import numpy as np
import pytest

import ovira
from _helpers import (assert_template_state_class, check_in_every_form, check_info, check_state_reader, hlc,
                      raises, same)

NAN = float("nan")
IDS = ("kvo", "vosc")

pytestmark = pytest.mark.skipif(
    not all(hasattr(ovira.indicators, m) for m in IDS),
    reason="the volume oscillators are not registered in this build",
)


def mod(name):
    return getattr(ovira.indicators, name)


def a(*xs):
    return np.array(xs, dtype=np.float64)


def all_same(got, want):
    return len(got) == len(want) and all(map(same, got, want))


I4 = hlc(160, seed=5) + [np.random.default_rng(5).uniform(1_000.0, 5_000.0, 160)]
V = [I4[3]]


# ---------------------------------------------------------------- examples

SIX = [a(10, 11, 12, 11, 13, 12.5), a(8, 9, 10, 9, 10, 11), a(9, 10.5, 11, 9.5, 12.5, 12),
       a(100, 200, 300, 400, 500, 600)]
KVO = a(-277.7777777777774, 1157.407407407407, 4728.751187084519)
KVO_SHORT = a(6666.666666666668, 2222.222222222223, 7407.407407407405, 24007.59734093067)
KVO_LONG = a(2500.0000000000005, 6249.999999999998, 19278.846153846152)
KVO_TEXT = ('{"short_ema":{"ema":24007.59734093067,"inv_multiplier":0.33333333333333337,'
            '"multiplier":0.6666666666666666,"state":null},"long_ema":{"ema":19278.846153846152,'
            '"inv_multiplier":0.5,"multiplier":0.5,"state":null},"cm":6.5,"prev_hlc":35.5,"prev_hl":1.5,"trend":true}')
VOSC_IN = [a(10, 20, 30, 40, 50, 60)]
VOSC = a(28.571428571428573, 22.22222222222222)
VOSC_TEXT = ('{"volume":[30.0,40.0,50.0,60.0],"state":{"short_state":{"sum":110.0,"multiplier":0.5,"state":null},'
             '"long_state":{"sum":180.0,"multiplier":0.25,"state":null}},"periods":[2,4]}')

# (id, inputs, options, flags, expected outputs, state text or None)
EXAMPLES = [
    ("kvo", SIX, [2.0, 3.0], [True, True], [KVO, KVO_SHORT, KVO_LONG], KVO_TEXT),
    ("kvo", SIX, [2.0, 3.0], [False, True, True], [KVO, KVO_LONG], None),
    ("kvo", SIX, [2.5, 3.9], [True], [KVO, KVO_SHORT], KVO_TEXT),
    ("kvo", SIX, [2.0, 3.0], None, [KVO], KVO_TEXT),
    ("kvo", SIX, [3.2, 3.7], [False, True], [a(0, 0, 0), KVO_LONG], None),
    ("vosc", VOSC_IN, [2.0, 4.0], [True, True, True], [VOSC, a(25, 35, 45, 55), a(35, 45)], VOSC_TEXT),
    ("vosc", VOSC_IN, [2.0, 4.0], [], [VOSC], VOSC_TEXT),
    # Zero volumes after 0.1, 0.2, 0.3: the windows of zeros give exactly -100
    # (short) and 0 (long), not a ratio of rounding residues.
    ("vosc", [a(0.1, 0.2, 0.3, 0, 0, 0, 0, 5)], [2.0, 3.0], [False, True],
     [a(-10.000000000000014, -100, 0, 0, 50.00000000000001),
      a(0.16666666666666669, 0.10000000000000003, 0, 0, 1.6666666666666665)], None),
]


@pytest.mark.parametrize("name, inputs, options, flags, want, text", EXAMPLES)
def test_examples(name, inputs, options, flags, want, text):
    check_in_every_form(mod(name), inputs, options, want, flags)
    outs, state = mod(name).indicator(inputs, options, flags)
    if text is not None:
        assert state.__getstate__() == {"inner": text}


# (id, options, flags, lengths of the returned arrays over 10 bars)
LENGTHS = [
    ("vosc", [3.0, 5.0], None, [5]),
    ("vosc", [3.0, 5.0], [True], [5, 7]),
    ("vosc", [3.0, 5.0], [False, True], [5, 5]),
    ("vosc", [3.0, 5.0], [True, True, True], [5, 7, 5]),
    ("vosc", [3.0, 5.0], [], [5]),
    ("vosc", [2.5, 5.9], [True], [5, 8]),
    ("kvo", [3.0, 5.0], [True, True], [5, 7, 5]),
    ("kvo", [3.0, 5.0], [False, False], [5]),
    ("kvo", [1.0, 9.0], [True], [1, 9]),
]


@pytest.mark.parametrize("name, options, flags, lengths", LENGTHS)
def test_output_lengths(name, options, flags, lengths):
    inputs = [x[:10] for x in (I4 if name == "kvo" else V)]
    outs, _ = mod(name).indicator(inputs, options, flags)
    assert [len(o) for o in outs] == lengths


@pytest.mark.parametrize("name", IDS)
def test_continuation_equals_whole(name):
    m = mod(name)
    inputs = I4 if name == "kvo" else V
    flags = [True, True]
    whole, whole_state = m.indicator([x[:150] for x in inputs], [3.0, 10.0], flags)
    _, state = m.indicator([x[:100] for x in inputs], [3.0, 10.0], flags)
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([x[:0] for x in inputs])
    got = state.batch_indicator([x[100:150] for x in inputs], flags)
    assert all_same(got, [w[-50:] for w in whole])
    assert state.__getstate__() == whole_state.__getstate__()


# ---------------------------------------------------------------- batch forms


def test_vosc_batch_lengths():
    m = mod("vosc")
    outs, states = m.simd_by_assets([[V[0][:n]] for n in (100, 100, 60, 100)], [5.0, 20.0], [True, True])
    assert [[len(o) for o in per] for per in outs] == [[80, 95, 80], [80, 95, 80], [40, 55, 40], [80, 95, 80]]
    sets = [[2.0, 5.0], [3.0, 10.0], [2.0, 4.0], [5.0, 20.0]]
    outs, states = m.simd_by_options([V[0][:30]], sets)
    assert [len(per[0]) for per in outs] == [25, 20, 26, 10]
    for st, opts in zip(states, sets):
        assert st.__getstate__() == m.indicator([V[0][:30]], opts)[1].__getstate__()


def test_kvo_batch_lengths():
    m = mod("kvo")
    outs, states = m.simd_by_options([x[:21] for x in I4], [[3.0, 10.0], [3.0, 20.0]], [True, True])
    assert [[len(o) for o in per] for per in outs] == [[11, 18, 11], [1, 18, 1]]
    assert len(states) == 2
    outs, states = m.simd_by_assets([[x[:n] for x in I4] for n in (40, 11)], [3.0, 10.0], [True])
    assert [[len(o) for o in per] for per in outs] == [[30, 37], [1, 8]]
    for k, n in enumerate((40, 11)):
        assert states[k].__getstate__() == m.indicator([x[:n] for x in I4], [3.0, 10.0])[1].__getstate__()


# ---------------------------------------------------------------- texts

ERRORS = [
    ("kvo", lambda m: m.indicator(I4[:3], [3.0]), ValueError, "Expected 4 inputs, got 3"),
    ("kvo", lambda m: m.indicator(I4, [3.0, 10.0, 1.0]), ValueError, "Expected 2 options, got 3"),
    ("kvo", lambda m: m.indicator([x[:10] for x in I4], [3.0, 10.0]), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    ("kvo", lambda m: m.indicator(I4, [5.0, 5.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("kvo", lambda m: m.indicator(I4, [0.5, 3.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("kvo", lambda m: m.indicator(I4[:3] + [I4[3][:50]], [3.0, 10.0]), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    ("kvo", lambda m: m.min_data([3.0]), ValueError, "Expected 2 options, got 1"),
    ("kvo", lambda m: m.simd_by_assets([], [3.0, 10.0]), ValueError, "No assets provided"),
    ("kvo", lambda m: m.simd_by_assets([I4] * 3, [3.0, 10.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("kvo", lambda m: m.simd_by_assets([I4, I4[:3]], [3.0]), ValueError, "Asset 1 expected 4 inputs, got 3"),
    ("kvo", lambda m: m.simd_by_assets([I4, I4], [3.0]), ValueError, "Expected 2 options, got 1"),
    ("kvo", lambda m: m.simd_by_assets([I4, [x[:5] for x in I4]], [5.0, 5.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    ("kvo", lambda m: m.simd_by_options(I4[:3], [[3.0, 10.0]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
    ("kvo", lambda m: m.simd_by_options(I4[:3], [[3.0, 10.0]] * 2), ValueError, "Expected 4 inputs, got 3"),
    ("kvo", lambda m: m.simd_by_options(I4, [[3.0, 10.0], [3.0]]), ValueError,
     "Option set 1 expected 2 values, got 1"),
    ("kvo", lambda m: m.simd_by_options([x[:15] for x in I4], [[3.0, 10.0], [3.0, 20.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    ("kvo", lambda m: m.simd_by_options(I4, [[3.0, 10.0], [10.0, 5.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    ("vosc", lambda m: m.indicator(V, [12.0]), ValueError, "Expected 2 options, got 1"),
    ("vosc", lambda m: m.indicator(V * 2, [12.0, 26.0]), ValueError, "Expected 1 inputs, got 2"),
    ("vosc", lambda m: m.indicator(V, [5.0, 5.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("vosc", lambda m: m.indicator(V, [0.5, 5.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("vosc", lambda m: m.indicator([V[0][:5]], [2.0, 5.0]), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    ("vosc", lambda m: m.indicator([V[0][:2]], [5.0, 3.0]), RuntimeError,
     "Indicator calculation failed: InvalidOptions"),
    ("vosc", lambda m: m.min_data([26.0]), ValueError, "Expected 2 options, got 1"),
    ("vosc", lambda m: m.simd_by_assets([V] * 3, [5.0, 20.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("vosc", lambda m: m.simd_by_assets([V, V, V * 2, V], [5.0, 20.0]), ValueError,
     "Asset 2 expected 1 inputs, got 2"),
    ("vosc", lambda m: m.simd_by_assets([[V[0][:n]] for n in (30, 30, 30, 10)], [5.0, 20.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    ("vosc", lambda m: m.simd_by_options([V[0][:15]], [[2.0, 5.0], [3.0, 10.0], [2.0, 4.0], [5.0, 20.0]]),
     RuntimeError, "SIMD by options calculation failed: NotEnoughData"),
    ("vosc", lambda m: m.simd_by_options([V[0][:30]], [[2.0, 5.0], [5.0, 3.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    ("vosc", lambda m: m.simd_by_options(V, [[2.0, 5.0], [2.0, 5.0, 1.0]]), ValueError,
     "Option set 1 expected 2 values, got 3"),
    ("vosc", lambda m: m.simd_by_options(V, []), ValueError, "No options provided"),
]


@pytest.mark.parametrize("name, call, exc, text", ERRORS)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("kvo", [3.0, 10.0], 11), ("kvo", [3.0, 10.9], 11), ("kvo", [99.0, 10.0], 11), ("kvo", [3.0, -4.0], 1),
        ("kvo", [3.0, NAN], 1), ("vosc", [12.0, 26.0], 27), ("vosc", [0.0, 26.0], 27), ("vosc", [12.0, -3.0], 1),
        ("vosc", [12.0, NAN], 1), ("vosc", [1.0, 1e20], 2 ** 64 - 1),
    ],
)
def test_min_data(name, options, value):
    assert mod(name).min_data(options) == value


@pytest.mark.parametrize("name", IDS)
def test_flags_refuse_str(name):
    with raises(TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"):
        mod(name).indicator(I4 if name == "kvo" else V, [3.0, 10.0], "x")


# ---------------------------------------------------------------- metadata


@pytest.mark.parametrize(
    "name, full, inputs, optional, groups",
    [
        ("kvo", "Klinger Volume Oscillator", ["high", "low", "close", "volume"], ["short_ema", "long_ema"],
         [("kvo", "KVO", "Indicator", ["kvo"]),
          ("short_ema_long_ema", "Volume Force EMAs", "Indicator", ["short_ema", "long_ema"])]),
        ("vosc", "Volume Oscillator", ["volume"], ["short_sma", "long_sma"],
         [("vosc", "VOSC", "Indicator", ["vosc"]),
          ("short_sma_long_sma", "Volume SMAs", "Volume", ["short_sma", "long_sma"])]),
    ],
)
def test_info(name, full, inputs, optional, groups):
    m = mod(name)
    check_info(m, {
        "name": name, "full_name": full, "indicator_type": "Volume", "inputs": inputs,
        "options": ["short_period", "long_period"], "outputs": [name], "optional_outputs": optional,
        "display_groups": [{"id": i, "label": lab, "display_type": t, "outputs": o, "offset": None}
                           for i, lab, t, o in groups],
    })
    cls = name[:1].upper() + name[1:] + "State"
    assert_template_state_class(m, cls)
    with pytest.raises(TypeError):
        getattr(m, cls)()
    assert m.min_data.__text_signature__ == "(options)"
    assert getattr(m, cls).batch_indicator.__text_signature__ == "($self, inputs, optional_outputs=None)"


# ---------------------------------------------------------------- states


def _state(name):
    return mod(name).indicator([x[:45] for x in (I4 if name == "kvo" else V)], [2.0, 4.0])[1]


KVO_EMA = '{"ema":1.5,"inv_multiplier":0.5,"multiplier":0.5,"state":null}'
VOSC_SUMS = '{"short_state":[110,0.5,null],"long_state":[180,0.25,null]}'


@pytest.mark.parametrize(
    "name, text, error",
    [
        ("kvo", KVO_TEXT, None),
        ("kvo", f'[{KVO_EMA},[1.5,0.5,0.5,null],1.5,30.0,2.0,true]', None),
        ("kvo", KVO_TEXT.replace(',"trend":true', ""), "Deserialization failed: missing field `trend`"),
        ("kvo", KVO_TEXT.replace('"trend":true', '"trend":1'), "Deserialization failed: invalid type"),
        ("kvo", KVO_TEXT.replace('"cm":6.5', '"cm":6.5,"cm":6.5'), "Deserialization failed: duplicate field `cm`"),
        ("kvo", "[]", "Deserialization failed: invalid length 0, expected struct State with 6 elements"),
        ("vosc", VOSC_TEXT, None),
        ("vosc", '{"periods":[2,4],"volume":[30,40,50,60],"extra":{"a":[1,2]},"state":{"long_state":'
                 '{"sum":180,"multiplier":0.25,"state":null},"short_state":[110,0.5,null]}}', None),
        ("vosc", " [[30,40,50,60],[[110,0.5,null],[180,0.25,null]],[2,4]]\n", None),
        ("vosc", '{"volume":[],"volume":[1]}', "Deserialization failed: duplicate field `volume`"),
        ("vosc", '{"volume":[1],"periods":[2,4]}', "Deserialization failed: missing field `state`"),
        ("vosc", f'{{"volume":[30,40,50,60],"state":{VOSC_SUMS},"periods":[2]}}',
         "Deserialization failed: invalid length 1, expected a tuple of size 2"),
        ("vosc", "", "Deserialization failed: EOF while parsing a value"),
        # A window that does not hold the long period's volumes, or periods
        # out of order, cannot be continued: refused when read.
        ("vosc", f'{{"volume":[1,2,3],"state":{VOSC_SUMS},"periods":[2,4]}}',
         "Deserialization failed: invalid state: `volume` holds 3 values, expected the long period 4"),
        ("vosc", f'{{"volume":[1,2,3,4],"state":{VOSC_SUMS},"periods":[5,4]}}',
         "Deserialization failed: invalid state: `periods` has a short period of 5, above the long period 4"),
    ],
)
def test_state_texts(name, text, error):
    check_state_reader(_state(name), text, error)


@pytest.mark.parametrize("name", IDS)
def test_setstate_from_another_state(name):
    inputs = I4 if name == "kvo" else V
    first = mod(name).indicator([x[:60] for x in inputs], [3.0, 12.0])[1]
    second = _state(name)
    second.__setstate__(first.__getstate__())
    new = [x[60:90] for x in inputs]
    assert all_same(second.batch_indicator(new, [True, True]), first.batch_indicator(new, [True, True]))
