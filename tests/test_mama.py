"""The submodule mama: the step written out against the states bar by bar, the
worked figures, flags and layouts of every form, min_data, info, the binding's
texts and error kinds, and the state texts a MamaState reads and refuses."""
import copy
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import fma, inner, raises, same, walk

M = ovira.indicators.mama
NAN = float("nan")
OPTS = [0.5, 0.05]
# Batch lanes use the lane arctangent: within this of the whole run.
LANE_TOL = 1e-9


def _newest_iq(hd):
    ring = hd["iq1_buf"]
    return ring["vals"][(ring["index"] - 1) % 7]


# ---------------------------------------------------------------- the definition


def _step(before, x, i1, q1):
    """MAMA's part of one bar, as written: the phase from I1 and Q1, alpha
    from its change, then both averages."""
    phase = 0.0 if i1 == 0.0 else math.atan(q1 / i1) * 57.29577951308232
    delta = before["prev_phase"] - phase
    if not delta > 1.0:
        delta = 1.0
    alpha = before["fast_limit"] / delta
    if alpha < before["slow_limit"]:
        alpha = before["slow_limit"]
    if alpha > before["fast_limit"]:
        alpha = before["fast_limit"]
    mama = fma(alpha, x, (1.0 - alpha) * before["mama"])
    h = 0.5 * alpha
    fama = fma(h, mama, (1.0 - h) * before["fama"])
    return phase, mama, fama, alpha


@pytest.mark.parametrize("opts", [[0.5, 0.05], [1.0, 0.05], [0.3, 0.29], [0.9, 0.01]])
def test_the_step_as_written_bar_by_bar(opts):
    x = walk(160, 4)
    x[70:75] = x[69]  # a flat stretch: I1 and Q1 settle towards zero
    _, state = M.indicator([x[:23]], opts, [True, True])
    before = inner(state)
    assert before["mama"] == before["fama"] == x[22] or abs(before["mama"] - x[22]) <= math.ulp(x[22])
    for k in range(23, len(x)):
        mama, fama, dc, alpha = state.batch_indicator([x[k:k + 1]], [True, True])
        after = inner(state)
        i1, q1 = _newest_iq(after["hd"])
        phase, want_mama, want_fama, want_alpha = _step(before, x[k], i1, q1)
        assert after["prev_phase"] == phase
        assert (mama[0], fama[0], alpha[0]) == (want_mama, want_fama, want_alpha)
        assert (after["mama"], after["fama"], after["alpha"]) == (want_mama, want_fama, want_alpha)
        assert dc[0] == after["hd"]["smooth_period"]
        assert (after["fast_limit"], after["slow_limit"]) == tuple(opts)
        assert opts[1] <= alpha[0] <= opts[0]
        before = after


def test_first_values_and_fixed_periods():
    """Both averages start at bar 22's value; the discriminator's first four
    periods do not depend on the input; alpha stays within the limits."""
    first_dc = [0.9781200000000001, 1.6215804000000003, 2.2554508680000005, 2.842345681560001]
    for x, opts in [(walk(100, 1), [0.5, 0.05]), (np.full(40, 7.3), [1.0, 0.05]),
                    (np.linspace(10.0, 50.0, 60), [0.3, 0.29]), (walk(23, 2), [0.5, 0.05])]:
        mama, fama, dc, alpha = M.indicator([x], opts, [True, True])[0]
        assert len(mama) == len(x) - 22
        assert abs(mama[0] - x[22]) <= math.ulp(x[22]) and abs(fama[0] - x[22]) <= math.ulp(x[22])
        assert dc[:4].tolist() == first_dc[:len(dc)]
        assert np.all((alpha >= opts[1]) & (alpha <= opts[0]))


def test_nan_stays_in_the_averages():
    x = walk(120, 3)
    x[50] = NAN
    mama, fama, dc, alpha = M.indicator([x], OPTS, [True, True])[0]
    assert not np.isnan(mama[:28]).any() and np.isnan(mama[28:]).all() and np.isnan(fama[28:]).all()
    assert np.all(alpha[28:35] == 0.5) and np.isfinite(dc).all()


# flags -> which of dc_period and alpha come back
FLAGS = [
    (None, "mf"),
    ([], "mf"),
    ([False], "mf"),
    ([True], "mfd"),
    ([False, True], "mfa"),
    ([True, True], "mfda"),
    ([True, False, True], "mfd"),
]


@pytest.mark.parametrize("flags,names", FLAGS)
def test_flags_in_every_form(flags, names):
    x = walk(40, 5)
    whole, state = M.indicator([x], OPTS, flags)
    full, _ = M.indicator([x], OPTS, [True, True])
    want = [full["mfda".index(c)] for c in names]
    assert len(whole) == len(names) and all(map(same, whole, want))
    assets, states = M.simd_by_assets([[x], [x[:30]]], OPTS, flags)
    options, _ = M.simd_by_options([x], [OPTS, [0.7, 0.1]], flags)
    for outs, n in ((assets[0], 18), (assets[1], 8), (options[0], 18), (options[1], 18)):
        assert len(outs) == len(names) and all(len(o) == n for o in outs)
    assert len(state.batch_indicator([x[:3]], flags)) == len(names)
    assert len(states) == 2 and type(states[0]) is M.MamaState


def test_continuation_equals_the_whole_run():
    x = walk(90, 6)
    want, end = M.indicator([x], OPTS, [True, True])
    _, state = M.indicator([x[:23]], OPTS, [True, True])
    before = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([x[:0]])
    assert state.__getstate__() == before
    got = [state.batch_indicator([x[23:40]], [True, True]),
           *[state.batch_indicator([x[k:k + 1]], [True, True]) for k in range(40, 90)]]
    for m in range(4):
        assert same(np.concatenate([want[m][:1], *[g[m] for g in got]]), want[m])
    assert state.__getstate__() == end.__getstate__()


def test_info():
    assert M.info() == {
        "name": "mama", "full_name": "MESA Adaptive Moving Average", "indicator_type": "Trend",
        "inputs": ["real"], "options": ["fast_limit", "slow_limit"], "outputs": ["mama", "fama"],
        "optional_outputs": ["dc_period", "alpha"],
        "display_groups": [
            {"id": "mama", "label": "MAMA / FAMA", "display_type": "Overlay", "outputs": ["mama", "fama"],
             "offset": None},
            {"id": "mama_dc_period", "label": "MAMA Dominant Cycle Period", "display_type": "Indicator",
             "outputs": ["dc_period"], "offset": None},
            {"id": "mama_alpha", "label": "MAMA Alpha", "display_type": "Indicator", "outputs": ["alpha"],
             "offset": None},
        ],
    }
    assert list(M.info()) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                              "optional_outputs", "display_groups"]
    assert M.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", "MamaState"]


@pytest.mark.parametrize("options,want", [([0.5, 0.05], 23), ([0.05, 0.5], 23), ([0.5, 0.05, 9.0], 23),
                                          ([NAN, NAN], 23), ([], "Expected 2 options, got 0"),
                                          ([0.5], "Expected 2 options, got 1")])
def test_min_data(options, want):
    if isinstance(want, str):
        with raises(ValueError, want):
            M.min_data(options)
    else:
        assert M.min_data(options) == want
        # Honest: that many bars give a value, one fewer does not (valid limits).
        if options[:2] == OPTS:
            assert len(M.indicator([walk(want, 1)], OPTS)[0][0]) == 1
            with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
                M.indicator([walk(want - 1, 1)], OPTS)


X22, X30 = walk(22, 1), walk(30, 2)
LONG = [walk(30, 3)]

MESSAGES = [
    (lambda: M.indicator([X22], OPTS), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: M.indicator([X30], [0.05, 0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X30], [0.5, 0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X30], [1.5, 0.05]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X22], [1.5, 0.05]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X30], [0.5, math.inf]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: M.indicator([X30], [0.5]), ValueError, "Expected 2 options, got 1"),
    (lambda: M.indicator([X30], [0.5, 0.05, 0.1]), ValueError, "Expected 2 options, got 3"),
    (lambda: M.indicator([X30, X30], OPTS), ValueError, "Expected 1 inputs, got 2"),
    (lambda: M.indicator([X30[::2]], OPTS), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: M.simd_by_assets([[X22], LONG], [0.5, 0.5]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: M.simd_by_assets([LONG, LONG], [0.5, 0.5]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: M.simd_by_assets([LONG, LONG], [0.5, NAN]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: M.simd_by_assets([], OPTS), ValueError, "No assets provided"),
    (lambda: M.simd_by_assets([LONG] * 3, OPTS), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: M.simd_by_assets([LONG, [X30, X30]], OPTS), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: M.simd_by_assets([LONG, LONG], [0.5]), ValueError, "Expected 2 options, got 1"),
    (lambda: M.simd_by_options([X30], [OPTS, [0.5]]), ValueError, "Option set 1 expected 2 values, got 1"),
    (lambda: M.simd_by_options([X22], [OPTS, OPTS]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: M.simd_by_options([X22], [OPTS, [0.5, 0.5]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: M.simd_by_options([X30], [OPTS, [0.5, 0.5]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: M.simd_by_options([X30], []), ValueError, "No options provided"),
    (lambda: M.simd_by_options([X30], [OPTS] * 3), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: M.simd_by_options([X30, X30], [OPTS, OPTS]), ValueError, "Expected 1 inputs, got 2"),
]


@pytest.mark.parametrize("call,exc,text", MESSAGES)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


def test_batch_forms_first_values_and_limits():
    """Element 0 of every batch output is the whole run's; each by-option
    lane keeps its own limits; 23 bars give the warm-up's state."""
    x = walk(60, 7)
    sets = [[0.5, 0.05], [1.0, 0.5], [0.3, 0.29], [0.5, 0.05]]
    outs, states = M.simd_by_options([x], sets, [True, True])
    for k, opts in enumerate(sets):
        whole, state = M.indicator([x], opts, [True, True])
        assert [o[0] for o in outs[k]] == [o[0] for o in whole]
        np.testing.assert_allclose(np.array(outs[k]), np.array(whole), rtol=0.0, atol=LANE_TOL)
        assert (inner(states[k])["fast_limit"], inner(states[k])["slow_limit"]) == tuple(opts)
        assert np.all((outs[k][3] >= opts[1]) & (outs[k][3] <= opts[0]))
    assert all(same(o[2], outs[0][2]) for o in outs)
    assert same(outs[0][0], outs[3][0])
    _, states = M.simd_by_assets([[x[:23]], [x[:23]]], OPTS)
    assert states[1].__getstate__() == M.indicator([x[:23]], OPTS)[1].__getstate__()


def test_state_objects():
    x = walk(80, 8)
    _, a = M.indicator([x[:50]], [0.9, 0.3])
    _, b = M.indicator([walk(30, 9)], OPTS)
    b.__setstate__(a.__getstate__())
    more = walk(20, 10)
    assert all(map(same, a.batch_indicator([more]), b.batch_indicator([more])))
    for c in (copy.copy(a), copy.deepcopy(a), pickle.loads(pickle.dumps(a))):
        assert c.__getstate__() == a.__getstate__()
        assert all(map(same, c.batch_indicator([more]), copy.deepcopy(a).batch_indicator([more])))
    with pytest.raises(TypeError):
        M.MamaState()
    with raises(ValueError, "Missing 'inner' key in state"):
        a.__setstate__({})


def test_state_holding_nan_reads_back():
    """null is written for NaN and reads back as NaN, so the state continues
    after a round trip exactly as before."""
    x = walk(60, 11)
    x[40] = NAN
    _, s = M.indicator([x], OPTS)
    text = s.__getstate__()["inner"]
    assert '"mama":null' in text
    t = pickle.loads(pickle.dumps(s))
    assert t.__getstate__()["inner"] == text
    more = walk(10, 12)
    assert all(map(same, s.batch_indicator([more]), t.batch_indicator([more])))


def _text(**change):
    _, s = M.indicator([np.zeros(23)], OPTS)
    d = inner(s)
    d.update(change)
    return d


@pytest.mark.parametrize("change,error", [
    ({"fast_limit": 0.05, "slow_limit": 0.5}, "invalid state: `fast_limit` and `slow_limit`"),
    ({"fast_limit": 0.5, "slow_limit": 0.5}, "invalid state: `fast_limit` and `slow_limit`"),
    ({"fast_limit": 2.0}, "invalid state: `fast_limit` and `slow_limit`"),
    ({"slow_limit": None}, "invalid state: `fast_limit` and `slow_limit`"),
    ({"mama": "1"}, "invalid type"),
    ({"fast_limit": 1.0, "slow_limit": 0.9, "mama": None}, None),
])
def test_state_texts(change, error):
    import json

    _, s = M.indicator([walk(30, 13)], OPTS)
    before = s.__getstate__()
    text = json.dumps(_text(**change))
    if error is None:
        s.__setstate__({"inner": text})
        assert inner(s)["fast_limit"] == 1.0 and math.isnan(s.batch_indicator([walk(3, 1)])[0][0])
    else:
        with pytest.raises(RuntimeError) as e:
            s.__setstate__({"inner": text})
        assert str(e.value).startswith("Deserialization failed: ") and error in str(e.value)
        assert s.__getstate__() == before
    d = _text()
    short = json.dumps([d[k] for k in list(d)[:6]])
    with pytest.raises(RuntimeError, match="struct State with 7 elements"):
        s.__setstate__({"inner": short})
    s.__setstate__({"inner": json.dumps(list(d.values()))})
    assert inner(s) == d
