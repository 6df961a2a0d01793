"""The submodules highpass, supersmoother and roofingfilter: the filters
written out step by step, worked examples with their state texts, the roofing
filter's alignment and optional output, min_data, info, error kinds and the
state classes' texts."""
import copy
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import fma, inner, raises, walk

HP = ovira.indicators.highpass
SS = ovira.indicators.supersmoother
RF = ovira.indicators.roofingfilter
NAN = float("nan")
INF = float("inf")
U64_MAX = 2**64 - 1


# ---------------------------------------------------------------- the definition


def _hp_coefficients(n):
    angle = 6.283185307179586 / n
    a1 = (1.0 - math.sin(angle)) / math.cos(angle)
    return a1, (1.0 + a1) * 0.5


def _ss_coefficients(n):
    g = 3.141592653589793 / n
    h = math.exp(-1.414 * g)
    a1 = math.cos(1.414 * g) * (h + h)
    m = math.exp(-2.828 * g)
    return a1, -m, ((1.0 - a1) + m) * 0.5


def _highpass(x, n):
    """Every bar's high-pass value from bar 0, the warm-up's included."""
    a1, a2 = _hp_coefficients(n)
    y = prev = 0.0
    out = []
    for v in x:
        y = fma(a1, y, (v - prev) * a2)
        prev = v
        out.append(y)
    return out


def _supersmoother(x, n):
    a1, a2, b0 = _ss_coefficients(n)
    y1 = y2 = prev = 0.0
    out = []
    for v in x:
        y = fma(b0, prev + v, fma(a1, y1, y2 * a2))
        y1, y2, prev = y, y1, v
        out.append(y)
    return out


def _bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64).tolist()


@pytest.mark.parametrize("period", [1.0, 2.0, 4.0, 10.0, 10.9, 48.0])
def test_single_filters_are_the_definition(period):
    x = walk(150, 3)
    n = int(period)
    for mod, definition in ((HP, _highpass), (SS, _supersmoother)):
        (out,), _ = mod.indicator([x], [period])
        assert _bits(out) == _bits(definition(x.tolist(), n)[n:])


@pytest.mark.parametrize("ss, hp", [(10.0, 48.0), (48.0, 10.0), (3.9, 3.0), (1.0, 1.0)])
def test_roofing_is_the_super_smoother_over_the_whole_high_pass(ss, hp):
    x = walk(120, 8)
    m = max(int(ss), int(hp))
    (roofing, highpass), state = RF.indicator([x], [ss, hp], [True])
    h = _highpass(x.tolist(), int(hp))
    assert _bits(highpass) == _bits(h[int(hp):])
    assert _bits(roofing) == _bits(_supersmoother(h, int(ss))[m:])
    s = inner(state)
    assert s["ss_state"]["prev_real"] == s["hp_state"]["y1"] == h[-1]


# ---------------------------------------------------------------- worked examples

BARS = np.array([10.0, 11.5, 12.0, 11.0, 13.0, 12.5, 14.0, 13.5, 15.0, 14.5])

# (submodule, options, outputs, state text)
EXAMPLES = [
    # a1 = 0 and a2 = 0.5: half the difference of the last two bars.
    (HP, [4.0], [[1.0, -0.25, 0.75, -0.25, 0.75, -0.25]], '{"y1":-0.25,"prev_real":14.5,"a1":0.0,"a2":0.5}'),
    (HP, [9.5], [[0.19735137702537162]],
     '{"y1":0.19735137702537162,"prev_real":14.5,"a1":0.4663076581549987,"a2":0.7331538290774994}'),
    (SS, [5.0], [[12.526020437786322, 13.071989621320768, 13.605339727432986, 14.11486355526933, 14.614162337786404]],
     '{"y1":14.614162337786404,"y2":14.11486355526933,"prev_real":14.5,"a1":0.5187441641045029,'
     '"a2":-0.16916430712343503,"b0":0.32521007150946607}'),
    (RF, [5.0, 3.0],
     [[0.15637053399870657, 0.15793923255207917, 0.15289999813267702, 0.14552923379921984, 0.14376159780826936],
      [-0.4460598986377041, 0.8515721971847585, -0.41119078442467216, 0.6592163442983687, -0.35964918898436415,
       0.6454058154235266, -0.3559486689253035]],
     '{"hp_state":{"y1":-0.3559486689253035,"prev_real":14.5,"a1":-0.2679491924311227,"a2":0.36602540378443865},'
     '"ss_state":{"y1":0.14376159780826936,"y2":0.14552923379921984,"prev_real":-0.3559486689253035,'
     '"a1":0.5187441641045029,"a2":-0.16916430712343503,"b0":0.32521007150946607}}'),
]


@pytest.mark.parametrize("mod, options, want, text", EXAMPLES)
def test_examples(mod, options, want, text):
    flags = [True] if mod is RF else None
    outs, state = mod.indicator([BARS], options, flags)
    assert [o.tolist() for o in outs] == want
    assert state.__getstate__() == {"inner": text}
    # The same in both batch forms, beside another series or option set.
    by_assets, states = mod.simd_by_assets([[BARS], [walk(30, 1)]], options, flags)
    by_options, _ = mod.simd_by_options([BARS], [options, [1.0] * len(options)], flags)
    assert [o.tolist() for o in by_assets[0]] == [o.tolist() for o in by_options[0]] == want
    assert states[0].__getstate__()["inner"] == text


# ---------------------------------------------------------------- roofing layout


@pytest.mark.parametrize("flags, count", [(None, 1), ([], 1), ([False], 1), ([False, True], 1),
                                          ([True], 2), ([True, False, True], 2)])
def test_roofing_optional_output(flags, count):
    x = walk(100, 2)
    for outs in (RF.indicator([x], [10.0, 48.0], flags)[0],
                 RF.simd_by_assets([[x], [x[:60]]], [10.0, 48.0], flags)[0][1],
                 RF.simd_by_options([x], [[10.0, 48.0], [48.0, 10.0]], flags)[0][1]):
        assert len(outs) == count
    _, state = RF.indicator([x], [10.0, 48.0])
    assert len(state.batch_indicator([x[:5]], flags)) == count


def test_roofing_alignment_in_the_batch_forms():
    x = walk(100, 4)
    outs, _ = RF.simd_by_options([x], [[10.0, 48.0], [48.0, 10.0], [10.9, 48.2], [99.0, 1.0]], [True])
    assert [[len(o) for o in lane] for lane in outs] == [[52, 52], [52, 90], [52, 52], [1, 99]]
    assert _bits(outs[1][1][:38]) == _bits(_highpass(x.tolist(), 10)[10:48])
    # Exchanging the options changes the result.
    assert _bits(outs[0][0]) != _bits(outs[1][0])


def test_single_filters_ignore_the_flags():
    x = walk(30, 5)
    want = HP.indicator([x], [5.0])[0]
    for flags in (None, [], [True], [False, True]):
        assert [_bits(o) for o in HP.indicator([x], [5.0], flags)[0]] == [_bits(o) for o in want]
        assert len(SS.indicator([x], [5.0], flags)[0]) == 1
    with pytest.raises(TypeError):
        HP.indicator([x], [5.0], [1])


# ---------------------------------------------------------------- options and min_data


@pytest.mark.parametrize("mod, options, want", [
    (HP, [10.0], 11), (HP, [10.9], 11), (HP, [10.0, 20.0], 11), (HP, [0.5], 1), (HP, [-5.0], 1),
    (HP, [NAN], 1), (SS, [0.0], 1),
    # Saturated, not wrapped to 0.
    (HP, [1e30], U64_MAX), (SS, [INF], U64_MAX), (RF, [10.0, 1e30], U64_MAX),
    (RF, [10.0, 48.0], 49), (RF, [48.0, 10.0], 49), (RF, [NAN, 48.0], 49), (RF, [10.0, NAN], 11),
    (RF, [NAN, NAN], 1),
])
def test_min_data(mod, options, want):
    assert mod.min_data(options) == want


@pytest.mark.parametrize("mod, options, text", [
    (HP, [], "Expected 1 options, got 0"),
    (SS, [10.0, 20.0], "Expected 1 options, got 2"),
    (RF, [10.0], "Expected 2 options, got 1"),
])
def test_min_data_option_counts(mod, options, text):
    with raises(ValueError, text):
        mod.min_data(options)


# A NaN period never computes (InvalidOptions in every form, even with too
# few bars); other periods below 1 are InvalidOptions, the batch forms
# testing the lengths first.
@pytest.mark.parametrize("mod, options, bars, whole, batch", [
    (HP, [NAN], 10, "InvalidOptions", "InvalidOptions"),
    (SS, [NAN], 0, "InvalidOptions", "InvalidOptions"),
    (RF, [NAN, 10.0], 30, "InvalidOptions", "InvalidOptions"),
    (RF, [10.0, NAN], 0, "InvalidOptions", "InvalidOptions"),
    (HP, [0.5], 10, "InvalidOptions", "InvalidOptions"),
    (SS, [0.5], 0, "InvalidOptions", "NotEnoughData"),
    (RF, [10.0, -3.0], 5, "InvalidOptions", "NotEnoughData"),
    (HP, [1e300], 50, "NotEnoughData", "NotEnoughData"),
    (RF, [48.0, 10.0], 48, "NotEnoughData", "NotEnoughData"),
])
def test_error_kinds(mod, options, bars, whole, batch):
    x = walk(bars, 6)
    with raises(RuntimeError, f"Indicator calculation failed: {whole}"):
        mod.indicator([x], options)
    with raises(RuntimeError, f"SIMD by assets calculation failed: {batch}"):
        mod.simd_by_assets([[x], [walk(200, 1)]], options)
    with raises(RuntimeError, f"SIMD by options calculation failed: {batch}"):
        mod.simd_by_options([x], [options, options])


def test_binding_texts():
    x = walk(60, 1)
    with raises(ValueError, "Option set 1 expected 2 values, got 3"):
        RF.simd_by_options([x], [[10.0, 48.0], [10.0, 48.0, 3.0]])
    with raises(ValueError, "Expected 1 inputs, got 2"):
        RF.simd_by_options([x, x], [[10.0, 48.0, 1.0], [10.0]])
    with raises(ValueError, "Asset 1 expected 1 inputs, got 2"):
        SS.simd_by_assets([[x], [x, x]], [])
    with raises(ValueError, "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"):
        HP.simd_by_options([x], [[3.0]] * 3)


# ---------------------------------------------------------------- info


@pytest.mark.parametrize("mod, name, full_name, options, outputs, optional, group", [
    (HP, "highpass", "Ehlers High Pass Filter", ["period"], ["highpass"], [],
     {"id": "highpass", "label": "Ehlers High Pass", "display_type": "Indicator", "outputs": ["highpass"],
      "offset": None}),
    (SS, "supersmoother", "Ehlers Super Smoother", ["period"], ["supersmoother"], [],
     {"id": "supersmoother", "label": "Ehlers Super Smoother", "display_type": "Overlay",
      "outputs": ["supersmoother"], "offset": None}),
    (RF, "roofingfilter", "Ehlers Roofing Filter", ["ss_period", "hp_period"], ["roofing"], ["highpass"],
     {"id": "roofing", "label": "Ehlers Roofing Filter", "display_type": "Indicator",
      "outputs": ["roofing", "highpass"], "offset": None}),
])
def test_info(mod, name, full_name, options, outputs, optional, group):
    info = mod.info()
    assert info == {"name": name, "full_name": full_name, "indicator_type": "Math", "inputs": ["real"],
                    "options": options, "outputs": outputs, "optional_outputs": optional,
                    "display_groups": [group]}
    assert list(info) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                          "optional_outputs", "display_groups"]
    assert list(info["display_groups"][0]) == ["id", "label", "display_type", "outputs", "offset"]
    assert mod.info() is not info


# ---------------------------------------------------------------- state classes


def test_state_texts():
    x = walk(40, 9)
    _, hp = HP.indicator([x], [5.0])
    _, rf = RF.indicator([x], [5.0, 8.0])
    # Another object of the class takes the text; the roofing state refuses a
    # high-pass text.
    _, other = HP.indicator([walk(20, 2)], [3.0])
    assert other.__setstate__(hp.__getstate__()) is None
    assert other.__getstate__() == hp.__getstate__()
    with pytest.raises(RuntimeError, match="^Deserialization failed: missing field `hp_state`"):
        rf.__setstate__(hp.__getstate__())
    # Array forms, nested and mixed.
    s = inner(rf)
    hp_fields = list(s["hp_state"].values())
    ss_fields = list(s["ss_state"].values())
    for text in (f"[{hp_fields}, {ss_fields}]", f'{{"ss_state": {ss_fields}, "hp_state": {hp_fields}}}'):
        _, fresh = RF.indicator([x], [2.0, 2.0])
        fresh.__setstate__({"inner": text + "\n "})
        assert fresh.__getstate__() == rf.__getstate__()
    with pytest.raises(RuntimeError, match="struct State with 6 elements"):
        rf.__setstate__({"inner": f"[{hp_fields}, {ss_fields[:5]}]"})
    # pickle and copy through the text; NaN and infinities read back.
    y = x.copy()
    y[-1] = INF
    _, inf_state = HP.indicator([y], [4.0])
    assert inner(inf_state)["y1"] == INF
    for st in (rf, inf_state):
        for c in (pickle.loads(pickle.dumps(st)), copy.copy(st), copy.deepcopy(st)):
            assert c.__getstate__() == st.__getstate__()


def test_continuation_over_split_input():
    x = walk(80, 11)
    (r, h), _ = RF.indicator([x], [12.0, 30.0], [True])
    (r0, h0), state = RF.indicator([x[:31]], [12.0, 30.0], [True])
    r1, h1 = state.batch_indicator([x[31:50]], [True])
    (r2,) = state.batch_indicator([x[50:]])
    assert _bits(np.concatenate([r0, r1, r2])) == _bits(r)
    assert _bits(np.concatenate([h0, h1])) == _bits(h[:50 - 30])
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([x[:0]])
