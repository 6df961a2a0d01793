"""The volume-pressure family in Python: wad, chaikinmf, marketfi. Their
examples, texts, error kinds, min_data, metadata and state classes."""
import copy
import pickle

import numpy as np
import pytest

from _helpers import check_info, check_state_reader, hlcv, mod, raises, registered_or_skip, same
from _helpers import floats as a

NAN = float("nan")
INF = float("inf")
IDS = ("wad", "chaikinmf", "marketfi")

pytestmark = registered_or_skip(IDS, "the volume-pressure family is not registered in this build")

DATA = dict(zip(("high", "low", "close", "volume"), hlcv(1100, 5)))
OPTS = {"wad": [], "chaikinmf": [3.0], "marketfi": []}


def inputs_of(name, n=60, data=DATA):
    return [data[k][:n] for k in mod(name).info()["inputs"]]


def check_same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g.dtype == np.float64 and g.flags.writeable
        assert same(g, w), (g, w)


# ---------------------------------------------------------------- examples

MF1 = (1.0 / 3.0) * 200.0  # money-flow volumes of the bars below, rounded as the formula rounds
MF3 = (2.0 / 3.0) * 400.0
CMF4 = [a(10, 12, 11, 13), a(8, 9, 9, 10), a(9, 11, 10, 12.5), a(100, 200, 300, 400)]

# (id, inputs, options, expected outputs, state text or None)
EXAMPLES = [
    ("wad", [a(10, 12), a(8, 9), a(9, 11)], [], [a(2)], '{"prev_close":11.0,"wad":2.0}'),
    ("wad", [a(10, 13, 9.5, 9.5), a(8, 8.5, 7, 7), a(9, 12, 8, 8)], [], [a(3.5, -0.5, -0.5)],
     '{"prev_close":8.0,"wad":-0.5}'),
    ("wad", [a(10, NAN, 12), a(8, 7, NAN), a(9, 8, 10)], [], [a(-1, 1)], '{"prev_close":10.0,"wad":1.0}'),
    ("wad", [a(10, 11, 12), a(8, 9, 10.5), a(NAN, 10, 11)], [], [a(0, 1)], '{"prev_close":11.0,"wad":1.0}'),
    ("chaikinmf", CMF4, [2.0], [a(MF1 / 500.0, (MF1 + (MF3 - MF1)) / 700.0)], None),
    ("chaikinmf", CMF4, [2.9], [a(MF1 / 500.0, (MF1 + (MF3 - MF1)) / 700.0)], None),
    ("chaikinmf", [a(10, 10, 10, 10, 10), a(8, 8, 8, 8, 8), a(10, 10, 10, 10, 10), a(1, 2, 3, 4, 5)], [3.0],
     [a(1, 1)],
     '{"buffer":{"vals":[[4.0,4.0],[5.0,5.0],[3.0,3.0]],"index":2,"capacity":3,"count":3,"prev_idx":1},'
     '"sums":[12.0,12.0]}'),
    ("chaikinmf", [a(10, 10), a(10, 10), a(10, 11), a(1, 3)], [1.0], [a(2.0 ** 53)], None),
    ("chaikinmf", [a(10, 10, 12), a(8, 8, 8), a(10, 10, 10), a(1, 2, -2)], [2.0], [a(INF)], None),
    ("chaikinmf", [a(10, 11, 12, 13), a(8, 9, 9, 10), a(9, 11, 10, 12), a(0, 0, 0, 0)], [2.0], [a(NAN, NAN)], None),
    ("marketfi", [a(11, 11, 11, 11, 11, 11), a(10, 10, 10, 10, 10, 10), a(2, 0, -5, 2.0 ** -52, 2.0 ** -51, INF)], [],
     [a(0.5, 2.0 ** 52, 2.0 ** 52, 2.0 ** 52, 2.0 ** 51, 0.0)], "null"),
    ("marketfi", [a(9, NAN, 11), a(10, 10, 10), a(2, 2, NAN)], [], [a(-0.5, NAN, NAN)], "null"),
]


@pytest.mark.parametrize("name, inputs, options, want, text", EXAMPLES)
def test_examples(name, inputs, options, want, text):
    m = mod(name)
    outs, state = m.indicator(inputs, options)
    check_same(outs, want)
    if text is not None:
        assert state.__getstate__() == {"inner": text}
    # The same bits in every form: both lanes of a by-asset batch, a by-option
    # batch where offered, and a continuation bar by bar after min_data bars.
    per, _ = m.simd_by_assets([inputs, inputs], options)
    for lane in per:
        check_same(lane, want)
    if name == "chaikinmf":
        per, _ = m.simd_by_options(inputs, [options, options])
        for lane in per:
            check_same(lane, want)
    need = m.min_data(options)
    head, s = m.indicator([x[:need] for x in inputs], options)
    rest = [s.batch_indicator([x[k:k + 1] for x in inputs])[0] for k in range(need, len(inputs[0]))]
    assert same(np.concatenate([head[0], *rest]), want[0])


def test_chaikinmf_zero_volume_window_is_exact():
    # Volumes 0.1, 0.2, 0.3 leave the running sums a rounding residue; a
    # window of zero volumes gives NaN all the same, and the next volume
    # starts the sums afresh, in every form.
    h = a(10.7, 11.3, 12.9, 12.1, 11.8, 12.6, 13.4, 13.9, 14.2)
    l = a(9.1, 9.8, 10.3, 10.9, 10.2, 11.1, 12.0, 12.5, 13.1)
    c = a(10.2, 11.0, 11.1, 11.7, 11.0, 12.2, 12.8, 13.6, 13.3)
    v = a(0.1, 0.2, 0.3, 0.0, 0.0, 0.0, 0.0, 5.0, 7.0)
    m = mod("chaikinmf")
    (out,), state = m.indicator([h, l, c, v], [3.0])
    mf = [((c[i] - l[i]) - (h[i] - c[i])) / (h[i] - l[i]) * v[i] for i in (7, 8)]
    assert np.isnan(out[2]) and np.isnan(out[3])
    assert out[4] == mf[0] / 5.0 and out[5] == (mf[0] + mf[1]) / 12.0
    per, _ = m.simd_by_options([h, l, c, v], [[3.0], [2.0]])
    assert same(per[0][0], out)


# ---------------------------------------------------------------- texts

HLC = [DATA["high"][:20], DATA["low"][:20], DATA["close"][:20]]
HLV = [DATA["high"][:20], DATA["low"][:20], DATA["volume"][:20]]
I4 = [DATA[k][:20] for k in ("high", "low", "close", "volume")]
SHORT_LOW = [I4[0], I4[1][:19], I4[2], I4[3]]

ERRORS = [
    ("wad", lambda m: m.indicator(HLC[:2], []), ValueError, "Expected 3 inputs, got 2"),
    ("wad", lambda m: m.indicator(HLC, [1.0]), ValueError, "Expected 0 options, got 1"),
    ("wad", lambda m: m.indicator(HLC[:2], [1.0]), ValueError, "Expected 3 inputs, got 2"),
    ("wad", lambda m: m.indicator([x[:1] for x in HLC], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    ("wad", lambda m: m.indicator([HLC[0], HLC[1][:5], HLC[2]], []), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    ("wad", lambda m: m.simd_by_assets([], []), ValueError, "No assets provided"),
    ("wad", lambda m: m.simd_by_assets([HLC] * 3, []), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("wad", lambda m: m.simd_by_assets([HLC, HLC[:2], HLC], [1.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("wad", lambda m: m.simd_by_assets([HLC, HLC[:2], HLC, HLC], [1.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
    ("wad", lambda m: m.simd_by_assets([HLC, HLC], [1.0]), ValueError, "Expected 0 options, got 1"),
    ("wad", lambda m: m.simd_by_assets([HLC, [HLC[0], HLC[1][:5], HLC[2]], HLC, HLC], []), RuntimeError,
     "SIMD by assets calculation failed: InvalidInputs"),
    ("chaikinmf", lambda m: m.indicator(I4[:3], [3.0]), ValueError, "Expected 4 inputs, got 3"),
    ("chaikinmf", lambda m: m.indicator(I4, [3.0, 5.0]), ValueError, "Expected 1 options, got 2"),
    ("chaikinmf", lambda m: m.indicator([x[:2] for x in I4], [0.5]), RuntimeError,
     "Indicator calculation failed: InvalidOptions"),
    ("chaikinmf", lambda m: m.indicator(I4, [INF]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    ("chaikinmf", lambda m: m.indicator([x[:3] for x in I4], [3.0]), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    ("chaikinmf", lambda m: m.indicator(I4[:3] + [I4[3][:19]], [3.0]), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    ("chaikinmf", lambda m: m.indicator(I4, [3.0], "x"), TypeError,
     "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    ("chaikinmf", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
    ("chaikinmf", lambda m: m.min_data([3.0, 4.0]), ValueError, "Expected 1 options, got 2"),
    ("chaikinmf", lambda m: m.simd_by_assets([], [3.0]), ValueError, "No assets provided"),
    ("chaikinmf", lambda m: m.simd_by_assets([I4] * 3, [3.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("chaikinmf", lambda m: m.simd_by_assets([I4, I4[:3]], [3.0]), ValueError, "Asset 1 expected 4 inputs, got 3"),
    ("chaikinmf", lambda m: m.simd_by_assets([I4, SHORT_LOW], [0.5]), RuntimeError,
     "SIMD by assets calculation failed: InvalidInputs"),
    ("chaikinmf", lambda m: m.simd_by_options(I4, []), ValueError, "No options provided"),
    ("chaikinmf", lambda m: m.simd_by_options(I4, [[3.0]] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    ("chaikinmf", lambda m: m.simd_by_options(I4[:3], [[3.0], [5.0]]), ValueError, "Expected 4 inputs, got 3"),
    ("chaikinmf", lambda m: m.simd_by_options(I4, [[3.0], [5.0, 1.0]]), ValueError,
     "Option set 1 expected 1 values, got 2"),
    ("chaikinmf", lambda m: m.simd_by_options([x[:10] for x in I4], [[0.5], [14.0]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    ("chaikinmf", lambda m: m.simd_by_options(I4, [[0.5], [14.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    ("chaikinmf", lambda m: m.simd_by_options(SHORT_LOW, [[3.0], [14.0]]), RuntimeError,
     "SIMD by options calculation failed: InvalidInputs"),
    ("marketfi", lambda m: m.indicator(HLV[:2], []), ValueError, "Expected 3 inputs, got 2"),
    ("marketfi", lambda m: m.indicator(HLV, [1.0]), ValueError, "Expected 0 options, got 1"),
    ("marketfi", lambda m: m.indicator([x[:0] for x in HLV], []), RuntimeError,
     "Indicator calculation failed: NotEnoughData"),
    ("marketfi", lambda m: m.indicator([HLV[0], HLV[1][:5], HLV[2]], []), RuntimeError,
     "Indicator calculation failed: InvalidInputs"),
    ("marketfi", lambda m: m.simd_by_assets([HLV] * 3, []), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    ("marketfi", lambda m: m.simd_by_assets([HLV, [HLV[0][:0], HLV[1], HLV[2]]], []), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
]


@pytest.mark.parametrize("name, call, exc, text", ERRORS)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize(
    "name, call, value",
    [
        ("wad", lambda m: m.min_data([]), 2), ("wad", lambda m: m.min_data([14.0, 3.0]), 2),
        ("wad", lambda m: m.min_data(_options=[]), 2),
        ("marketfi", lambda m: m.min_data([]), 1), ("marketfi", lambda m: m.min_data([5.0]), 1),
        ("marketfi", lambda m: m.min_data(_options=[]), 1),
        ("chaikinmf", lambda m: m.min_data([14.0]), 15), ("chaikinmf", lambda m: m.min_data([2.9]), 3),
        ("chaikinmf", lambda m: m.min_data([0.5]), 1), ("chaikinmf", lambda m: m.min_data([-3.0]), 1),
        ("chaikinmf", lambda m: m.min_data([INF]), 2 ** 64 - 1),
    ],
)
def test_min_data(name, call, value):
    assert call(mod(name)) == value


@pytest.mark.parametrize("name", ["wad", "marketfi"])
def test_min_data_keyword_and_str(name):
    with pytest.raises(TypeError):
        mod(name).min_data(options=[])
    with pytest.raises(TypeError):
        mod(name).min_data("abc")


def test_chaikinmf_flags_change_nothing():
    m = mod("chaikinmf")
    want, _ = m.indicator(I4, [3.0])
    for flags in (None, [], [True], [True, True, True]):
        check_same(m.indicator(I4, [3.0], flags)[0], want)


# ---------------------------------------------------------------- batch forms and states


@pytest.mark.parametrize("name, lens", [("wad", (2, 5, 9, 1000)), ("chaikinmf", (10, 20, 30, 1000)),
                                        ("marketfi", (1, 3, 7, 1000))])
def test_by_asset_lanes_equal_whole_runs(name, lens):
    m = mod(name)
    assets = [inputs_of(name, n) for n in lens]
    outs, states = m.simd_by_assets(assets, OPTS[name])
    assert len(states) == 4
    for k, asset in enumerate(assets):
        w, ws = m.indicator(asset, OPTS[name])
        check_same(outs[k], w)
        assert len(w[0]) == lens[k] - m.min_data(OPTS[name]) + 1
        more = inputs_of(name, 1040)
        more = [x[1000:] for x in more]
        check_same(states[k].batch_indicator(more), ws.batch_indicator(more))


def test_chaikinmf_by_option_lanes_and_states():
    m = mod("chaikinmf")
    inputs = inputs_of("chaikinmf", 25)
    outs, states = m.simd_by_options(inputs, [[3.0], [20.0]])
    assert [len(o[0]) for o in outs] == [22, 5]
    more = [x[25:60] for x in inputs_of("chaikinmf", 60)]
    for k, p in enumerate((3.0, 20.0)):
        w, ws = m.indicator(inputs, [p])
        check_same(outs[k], w)
        whole, _ = m.indicator(inputs_of("chaikinmf", 60), [p])
        check_same(states[k].batch_indicator(more), [whole[0][-35:]])


def _state(name):
    return mod(name).indicator(inputs_of(name, 45), OPTS[name])[1]


CMF_RING = '{"vals":[[1,2],[3,4],[5,6]],"index":1,"capacity":3,"count":3,"prev_idx":0}'


@pytest.mark.parametrize(
    "name, text, error",
    [
        ("wad", ' {"prev_close":1,"wad":2}\n', None),
        ("wad", "[1]", "Deserialization failed: invalid length 1"),
        ("wad", '{"prev_close":1,"wad":2} x', "Deserialization failed: trailing characters"),
        ("chaikinmf", '{"sums":[1,2],"buffer":' + CMF_RING + "}", None),
        ("chaikinmf", "[" + CMF_RING + ",[1,2]]", None),
        ("chaikinmf", '{"buffer":' + CMF_RING + "}", "Deserialization failed: missing field `sums`"),
        ("chaikinmf", '{"buffer":' + CMF_RING + ',"sums":[1,2]} }', "Deserialization failed: trailing characters"),
        ("chaikinmf", '{"buffer":' + CMF_RING.replace('"count":3', '"count":2') + ',"sums":[1,2]}',
         "Deserialization failed: invalid state"),
        ("chaikinmf", '{"buffer":' + CMF_RING.replace('[5,6]', '[5,6],[7,8]') + ',"sums":[1,2]}',
         "Deserialization failed: invalid state"),
        ("marketfi", "{}", "Deserialization failed: "),
        ("marketfi", "nullx", "Deserialization failed: trailing characters"),
    ],
)
def test_state_texts(name, text, error):
    check_state_reader(_state(name), text, error)


def test_marketfi_state_is_null():
    s = _state("marketfi")
    assert s.__getstate__() == {"inner": "null"}
    for text in ("null", " \n null\t", "\r\nnull "):
        assert s.__setstate__({"inner": text}) is None
        assert s.__getstate__() == {"inner": "null"}
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})


@pytest.mark.parametrize("name", IDS)
def test_states_continue_after_a_copy(name):
    s = _state(name)
    new = [x[45:] for x in inputs_of(name, 80)]
    other = mod(name).indicator(inputs_of(name, 10), OPTS[name])[1]
    other.__setstate__(s.__getstate__())
    want = copy.deepcopy(s).batch_indicator(new)
    for twin in (other, pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        check_same(twin.batch_indicator(new), want)
    whole, _ = mod(name).indicator(inputs_of(name, 80), OPTS[name])
    check_same(want, [whole[0][-35:]])


@pytest.mark.parametrize("name", IDS)
def test_failed_continuations_leave_the_state(name):
    s = _state(name)
    before = s.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([x[:0] for x in inputs_of(name)])
    ragged = [x[:3] for x in inputs_of(name)]
    ragged[-1] = ragged[-1][:2]
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        s.batch_indicator(ragged)
    assert s.__getstate__() == before


# ---------------------------------------------------------------- metadata


@pytest.mark.parametrize(
    "name, full, kind, inputs, options, outputs, label",
    [
        ("wad", "WAD Indicator", "Trend", ["high", "low", "close"], [], ["wad"], "WAD"),
        ("chaikinmf", "Chaikin Money Flow", "Volume", ["high", "low", "close", "volume"], ["period"], ["cmf"],
         "Chaikin Money Flow"),
        ("marketfi", "Market Facilitation Index", "Volume", ["high", "low", "volume"], [], ["marketfi"],
         "MARKETFI"),
    ],
)
def test_info(name, full, kind, inputs, options, outputs, label):
    m = mod(name)
    check_info(m, {
        "name": name, "full_name": full, "indicator_type": kind, "inputs": inputs, "options": options,
        "outputs": outputs, "optional_outputs": [],
        "display_groups": [{"id": outputs[0], "label": label, "display_type": "Indicator", "outputs": outputs,
                            "offset": None}],
    })
    cls = name[:1].upper() + name[1:] + "State"
    fns = ["indicator", "info", "min_data", "simd_by_assets"] + (["simd_by_options"] if name == "chaikinmf" else [])
    assert m.__all__ == fns + [cls]
    assert getattr(m, cls).__doc__ is None
    with pytest.raises(TypeError):
        getattr(m, cls)()
