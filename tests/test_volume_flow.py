"""The volume flow family in Python: pvi, mfi, emv, vwap. Their texts, output
lists, min_data, info records and state classes."""
import json
import pickle

import numpy as np
import pytest

from _helpers import check_info, check_state_reader, hlc, mod, raises, registered_or_skip, same

NAN = float("nan")

pytestmark = registered_or_skip(("pvi", "mfi", "emv", "vwap"), "the volume flow family is not registered in this build")


H, L, C = hlc(40)
V = np.linspace(1000.0, 3000.0, 40) + 250.0 * np.sin(np.arange(40.0))
THIRD = 0.3333333333333333
EPS = 2.220446049250313e-16


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        ("pvi", lambda m: m.indicator([C], []), ValueError, "Expected 2 inputs, got 1"),
        ("pvi", lambda m: m.indicator([C, V], [14.0]), ValueError, "Expected 0 options, got 1"),
        ("pvi", lambda m: m.indicator([C[:1], V[:1]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("pvi", lambda m: m.indicator([C[:1], V[:3]], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("pvi", lambda m: m.indicator([C, V[:5]], []), RuntimeError, "Indicator calculation failed: InvalidInputs"),
        ("pvi", lambda m: m.simd_by_assets([[C, V]] * 3, []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("pvi", lambda m: m.simd_by_assets([[C, V], [C, V, V]], []), ValueError, "Asset 1 expected 2 inputs, got 3"),
        ("pvi", lambda m: m.simd_by_assets([[C, V], [C[:1], V[:1]]], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("pvi", lambda m: m.simd_by_assets([[C[:1], V[:1]], [C, V[:3]]], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("pvi", lambda m: m.simd_by_assets([[C, V[:3]], [C[:1], V[:1]]], []), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        ("vwap", lambda m: m.indicator([H, L, C], []), ValueError, "Expected 4 inputs, got 3"),
        ("vwap", lambda m: m.indicator([H, L, C, V], [1.0]), ValueError, "Expected 0 options, got 1"),
        ("vwap", lambda m: m.indicator([H[:0], L[:0], C[:0], V[:0]], []), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("vwap", lambda m: m.indicator([H, L, C, V[:-1]], []), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("vwap", lambda m: m.simd_by_assets([[H, L, C, V]] * 5, []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 5"),
        ("vwap", lambda m: m.simd_by_assets([[H, L, C, V], [H, L, C]], []), ValueError,
         "Asset 1 expected 4 inputs, got 3"),
        ("vwap", lambda m: m.simd_by_assets([[H, L, C, V], [H[:0], L[:0], C[:0], V[:0]]], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("emv", lambda m: m.indicator([H, L], []), ValueError, "Expected 3 inputs, got 2"),
        ("emv", lambda m: m.indicator([H, L, V], [14.0]), ValueError, "Expected 0 options, got 1"),
        ("emv", lambda m: m.indicator([H[:1], L, V], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("emv", lambda m: m.indicator([H[:5], L[:5], V[:4]], []), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("emv", lambda m: m.simd_by_assets([[H, L, V]] * 3, []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("emv", lambda m: m.simd_by_assets([[H, L, V], [H, L]], []), ValueError, "Asset 1 expected 3 inputs, got 2"),
        ("emv", lambda m: m.simd_by_assets([[H[:n], L[:n], V[:n]] for n in (10, 20, 30, 1)], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("mfi", lambda m: m.indicator([H, L, C], [14.0]), ValueError, "Expected 4 inputs, got 3"),
        ("mfi", lambda m: m.indicator([H, L, C, V], [14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        ("mfi", lambda m: m.indicator([H, L, C, V], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("mfi", lambda m: m.indicator([H, L, C, V], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("mfi", lambda m: m.indicator([H, L, C, V], [1e30]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("mfi", lambda m: m.indicator([x[:14] for x in (H, L, C, V)], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("mfi", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        ("mfi", lambda m: m.simd_by_assets([[H, L, C, V]] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("mfi", lambda m: m.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
        ("mfi", lambda m: m.simd_by_assets([[H, L, C, V]] * 2, [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        ("mfi", lambda m: m.simd_by_assets([[H[:0], L[:0], C[:0], V[:0]], [H, L, C, V]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("mfi", lambda m: m.simd_by_assets([[H[:5], L[:3], C, V], [H, L, C, V]], [14.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("mfi", lambda m: m.simd_by_options([H, L, C, V], [[14.0], [20.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("mfi", lambda m: m.simd_by_options([H, L, C, V], [[14.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("mfi", lambda m: m.simd_by_options([H, L, C, V], [[14.0], [40.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
    ],
)
def test_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize(
    "name, options, want",
    [
        ("mfi", [14.0], 15), ("mfi", [14.9], 15), ("mfi", [0.0], 1), ("mfi", [-3.0], 1), ("mfi", [0.5], 1),
        ("pvi", [], 2), ("pvi", [5.0], 2), ("pvi", [1.0, 2.0, 3.0], 2),
        ("emv", [], 2), ("emv", [5.0, 6.0], 2),
        ("vwap", [], 1), ("vwap", [20.0, 2.0], 1),
    ],
)
def test_min_data(name, options, want):
    assert mod(name).min_data(options) == want


@pytest.mark.parametrize("name", ["pvi", "emv", "vwap"])
def test_min_data_ignores_its_argument(name):
    m = mod(name)
    assert m.min_data(_options=[1.0]) == m.min_data([])
    assert m.min_data.__text_signature__ == "(_options)"
    with pytest.raises(TypeError):
        m.min_data(options=[])
    with pytest.raises(TypeError):
        m.min_data("x")


# ---------------------------------------------------------------- info


def _group(i, label, disp, outs):
    return {"id": i, "label": label, "display_type": disp, "outputs": outs, "offset": None}


@pytest.mark.parametrize(
    "name, info",
    [
        ("pvi", {"name": "pvi", "full_name": "Positive Volume Index", "indicator_type": "Volume",
                 "inputs": ["close", "volume"], "options": [], "outputs": ["pvi"], "optional_outputs": [],
                 "display_groups": [_group("pvi", "PVI", "Indicator", ["pvi"])]}),
        ("vwap", {"name": "vwap", "full_name": "Volume Weighted Average Price", "indicator_type": "Trend",
                  "inputs": ["high", "low", "close", "volume"], "options": [], "outputs": ["vwap"],
                  "optional_outputs": ["typprice"],
                  "display_groups": [_group("vwap", "Price", "Overlay", ["vwap", "typprice"])]}),
        ("emv", {"name": "emv", "full_name": "Ease of Movement", "indicator_type": "Volume",
                 "inputs": ["high", "low", "volume"], "options": [], "outputs": ["emv"],
                 "optional_outputs": ["medprice"],
                 "display_groups": [_group("emv", "EMV", "Indicator", ["emv"]),
                                    _group("medprice", "Median Price", "Overlay", ["medprice"])]}),
        ("mfi", {"name": "mfi", "full_name": "Money Flow Index", "indicator_type": "Volume",
                 "inputs": ["high", "low", "close", "volume"], "options": ["period"], "outputs": ["mfi"],
                 "optional_outputs": ["typprice"],
                 "display_groups": [_group("mfi", "MFI", "Indicator", ["mfi"]),
                                    _group("typprice", "Typical Price", "Overlay", ["typprice"])]}),
    ],
)
def test_info(name, info):
    check_info(mod(name), info)
    m = mod(name)
    fns = ["indicator", "info", "min_data", "simd_by_assets"] + (["simd_by_options"] if name == "mfi" else [])
    cls = name.capitalize() + "State"
    assert m.__all__ == fns + [cls]
    with pytest.raises(TypeError):
        getattr(m, cls)()


# ---------------------------------------------------------------- values


def test_pvi_values():
    close = np.array([10.0, 11.0, 12.0, 9.0, 9.5])
    volume = np.array([100.0, 200.0, 150.0, 300.0, 300.0])
    p1 = 1000.0 * (11.0 / 10.0)
    p3 = (9.0 / 12.0) * p1
    (out,), s = mod("pvi").indicator([close, volume], [], [True])
    assert same(out, np.array([p1, p1, p3, p3]))
    assert json.loads(s.__getstate__()["inner"]) == {"pvi": p3, "close": 9.5, "volume": 300.0}
    assert list(json.loads(s.__getstate__()["inner"])) == ["pvi", "close", "volume"]


def test_vwap_values_and_flags():
    m = mod("vwap")
    typ = ((H + L) + C) * THIRD
    want = np.cumsum(typ * V) / np.cumsum(V)  # np.cumsum adds left to right, as the state does
    for flags, n in ((None, 1), ([], 1), ([False], 1), ([True], 2), ([True, False], 2)):
        outs, s = m.indicator([H, L, C, V], [], flags)
        assert len(outs) == n and same(outs[0], want)
        if n == 2:
            assert same(outs[1], typ)
    assert list(json.loads(s.__getstate__()["inner"])) == ["pv_sum", "vol_sum"]


def test_emv_values_and_flags():
    m = mod("emv")
    mid = (H + L) * 0.5
    rng = np.where(H - L <= EPS, EPS, H - L)
    w = np.where(V <= EPS, EPS, V)
    want = (((mid[1:] - mid[:-1]) * 10000.0) * rng[1:]) / w[1:]
    outs, s = m.indicator([H, L, V], [])
    assert len(outs) == 1 and same(outs[0], want)
    outs, _ = m.indicator([H, L, V], [], [True, False, True])
    assert len(outs) == 2 and same(outs[1], mid)
    assert s.__getstate__() == {"inner": json.dumps({"prev_medprice": mid[-1], "state": None},
                                                    separators=(",", ":"))}
    per, states = m.simd_by_assets([[H[:n], L[:n], V[:n]] for n in (10, 20, 30, 40)], [])
    assert [len(o[0]) for o in per] == [9, 19, 29, 39] and len(states) == 4


def test_mfi_values_and_flags():
    m = mod("mfi")
    for flags, n in ((None, 1), ([], 1), ([False], 1), ([True], 2), ([True, False], 2)):
        outs, _ = m.indicator([H, L, C, V], [14.0], flags)
        assert len(outs) == n and len(outs[0]) == 26
        if n == 2:
            assert same(outs[1], ((H + L) + C) * THIRD)
    # rising typical prices throughout: exactly 100; falling: exactly 0
    up = np.arange(30.0) + 100.0
    (rise,), _ = m.indicator([up + 1, up - 1, up, V[:30]], [5.0])
    down = np.ascontiguousarray(up[::-1])
    (fall,), _ = m.indicator([down + 1, down - 1, down, V[:30]], [5.0])
    assert (rise == 100.0).all() and (fall == 0.0).all()


def test_mfi_zero_volume_stretch_is_exact():
    # Flows, then a stretch of zero volume longer than the period, then flows
    # on one side only: the empty windows give exactly 0, the one-sided ones
    # exactly 100, in every form.
    m = mod("mfi")
    vol = V.copy()
    vol[10:25] = 0.0
    close = C.copy()
    close[30:] = 200.0 + np.arange(10.0)
    inputs = [close + 1.0, close - 1.0, close, vol]
    outs, _ = m.indicator(inputs, [4.0])
    assert (outs[0][13 - 4:25 - 4] == 0.0).all()  # bars 13 .. 24: a window of zero volumes
    assert (outs[0][33 - 4:] == 100.0).all()  # bars 33 on: rising bars only
    for per in (m.simd_by_assets([inputs, inputs], [4.0])[0], m.simd_by_options(inputs, [[4.0], [4.0]])[0]):
        assert all(same(lane[0], outs[0]) for lane in per)


# ---------------------------------------------------------------- states


@pytest.mark.parametrize(
    "name, inputs, options, text, error",
    [
        ("pvi", [C, V], [], "[1000.0, 10.5]", "Deserialization failed: invalid length 2, expected struct State with 3 elements"),
        ("pvi", [C, V], [], '{"pvi":1,"close":2}', "Deserialization failed: missing field `volume`"),
        ("pvi", [C, V], [], '{"pvi":1,"close":2,"volume":3,"x":[1]}', None),
        ("vwap", [H, L, C, V], [], '{"vol_sum":1}', "Deserialization failed: missing field `pv_sum`"),
        ("vwap", [H, L, C, V], [], '[2500.5, 240]', None),
        ("emv", [H, L, V], [], "[1.5]", "Deserialization failed: invalid length 1, expected struct State with 2 elements"),
        ("emv", [H, L, V], [], '{"prev_medprice":null,"state":null}', None),
        ("emv", [H, L, V], [], '{"state":null,"extra":[1,2],"prev_medprice":3}', None),
        ("mfi", [H, L, C, V], [3.0], '{"buffer":{"vals":[[0,0,0]],"index":0,"capacity":3,"count":3,"prev_idx":2},'
                                     '"typprice":1,"pos_sum":0,"neg_sum":0}', "Deserialization failed: "),
        ("mfi", [H, L, C, V], [3.0], '{"buffer":{"vals":[[0,0,0],[0,0,0]],"index":3,"capacity":3,"count":3,'
                                     '"prev_idx":2},"typprice":1,"pos_sum":0,"neg_sum":0}', "Deserialization failed: "),
        ("mfi", [H, L, C, V], [3.0], '[{"vals":[[0,0,0],[0,0,0]],"index":0,"capacity":3,"count":3,"prev_idx":2},'
                                     '1,0,0]', None),
    ],
)
def test_state_reader(name, inputs, options, text, error):
    _, s = mod(name).indicator(inputs, options)
    check_state_reader(s, text, error)


def test_state_with_nan_reads_back():
    # null reads as NaN: a state holding a NaN is written and read back.
    m = mod("mfi")
    c = np.r_[C[:-1], NAN]
    _, s = m.indicator([H, L, c, V], [5.0])
    text = s.__getstate__()
    assert '"typprice":null' in text["inner"]
    _, t = m.indicator([H, L, C, V], [5.0])
    t.__setstate__(text)
    more = [x[:6] for x in (H, L, C, V)]
    assert same(t.batch_indicator(more)[0], s.batch_indicator(more)[0])


@pytest.mark.parametrize("name, inputs, options", [
    ("pvi", [C, V], []), ("vwap", [H, L, C, V], []), ("emv", [H, L, V], []), ("mfi", [H, L, C, V], [5.0])])
def test_continuation_after_pickle(name, inputs, options):
    m = mod(name)
    whole, _ = m.indicator(inputs, options)
    k = 25
    head, s = m.indicator([x[:k] for x in inputs], options)
    t = pickle.loads(pickle.dumps(s))
    rest = t.batch_indicator([x[k:] for x in inputs])
    assert same(np.concatenate([head[0], rest[0]]), whole[0])
    before = s.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([x[:0] for x in inputs])
    assert s.__getstate__() == before
