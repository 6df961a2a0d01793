"""The submodule stochrsi: worked examples in every form, the definition
written out, info, min_data, the messages of every function (STOCHRSI's own
texts included), the state class, its texts and reader."""
import copy
import pickle

import numpy as np
import pytest

import ovira
from _helpers import check_in_every_form, check_info, check_state_reader, inner, raises, ref_rsi, same, walk

M = ovira.indicators.stochrsi
NAN = float("nan")
X = walk(60, 4)
EXAMPLE = np.array([10.0, 11.0, 10.5, 11.5, 12.0, 11.0])


def ref_stochrsi(x, p):
    """STOCHRSI from its definition (series without flat windows): the RSI
    with its fused averages, the newest extremes of the last p RSI values,
    and the place of the RSI in their range."""
    rsi = ref_rsi(x, p)
    out = []
    for j in range(p, len(rsi)):
        w = rsi[j - p + 1:j + 1]
        lo, hi = min(w), max(w)
        out.append(0.0 if hi - lo < 2.0**-52 else (rsi[j] - lo) * 100.0 / (hi - lo))
    return out, rsi[1:]


@pytest.mark.parametrize("inputs, period, flags, want", [
    # the product by 100 before the division: not exactly 100
    ([EXAMPLE], 2.0, [True], [[100.00000000000001, 0.0], [85.71428571428571, 90.9090909090909, 37.03703703703704]]),
    ([EXAMPLE], 2.0, None, [[100.00000000000001, 0.0]]),
    # 1.9 works as 1: a window of one RSI
    ([EXAMPLE], 1.9, None, [[0.0] * 4]),
    # rising: the RSI is 100 throughout, the range 0
    ([np.arange(10.0, 19.0)], 3.0, [True], [[0.0] * 3, [100.0] * 5]),
    # flat: every RSI NaN
    ([np.full(9, 4.0)], 3.0, [True], [[NAN] * 3, [NAN] * 5]),
])
def test_examples_in_every_form(inputs, period, flags, want):
    check_in_every_form(M, inputs, [period], want, flags)


@pytest.mark.parametrize("period", [1, 2, 5, 14, 15, 20])
def test_matches_the_definition(period):
    outs, _ = M.indicator([X], [float(period)], [True])
    want_s, want_r = ref_stochrsi(list(X), period)
    assert same(outs[0], want_s) and same(outs[1], want_r)


@pytest.mark.parametrize("flags, count", [(None, 1), ([], 1), ([False], 1), ([True], 2), ([True, False], 2)])
def test_flags(flags, count):
    outs, s = M.indicator([X[:29]], [14.0], flags)
    assert len(outs) == count and len(outs[0]) == 1 and (count == 1 or len(outs[1]) == 14)
    assert len(s.batch_indicator([X[29:33]], flags)) == count
    per, _ = M.simd_by_options([X], [[14.0], [3.0]], flags)
    assert all(len(lane) == count for lane in per)


def test_info_and_min_data():
    check_info(M, {
        "name": "stochrsi", "full_name": "Stochastic RSI", "indicator_type": "Momentum", "inputs": ["real"],
        "options": ["period"], "outputs": ["stochrsi"], "optional_outputs": ["rsi"],
        "display_groups": [{"id": "stochrsi", "label": "STOCHRSI", "display_type": "Indicator",
                            "outputs": ["stochrsi", "rsi"], "offset": None}]})
    for period, want in [(14.0, 29), (14.9, 29), (0.0, 1), (-3.0, 1), (NAN, 1), (1.0, 3), (2.0**63, 2**64 - 1)]:
        assert M.min_data([period]) == want
    for bad in ([], [14.0, 3.0]):
        with raises(ValueError, f"Expected 1 options, got {len(bad)}"):
            M.min_data(bad)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: M.indicator([X, X], [14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
    (lambda: M.indicator([], [14.0]), ValueError, "STOCHRSI requires 1 input arrays, got 0"),
    (lambda: M.indicator([X[:28]], [14.0]), RuntimeError, "Calculation error: Not enough data input parameter"),
    (lambda: M.indicator([X], [0.5]), RuntimeError, "Calculation error: Invalid options provided"),
    (lambda: M.indicator([X], [NAN]), RuntimeError, "Calculation error: Invalid options provided"),
    (lambda: M.indicator([X[::2]], [3.0]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: M.indicator([X[:0:2]], [3.0]), RuntimeError, "Calculation error: Not enough data input parameter"),
    (lambda: M.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
    (lambda: M.simd_by_assets([[X]] * 3, [14.0]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: M.simd_by_assets([[X], [X, X], [X], [X]], [14.0, 1.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: M.simd_by_assets([[X], [X[:28]]], [14.0]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: M.simd_by_assets([[X], [X]], [0.5]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: M.simd_by_options([X], []), ValueError, "No options provided"),
    (lambda: M.simd_by_options([X], [[14.0], [14.0, 2.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: M.simd_by_options([X, X], [[14.0], [2.0]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: M.simd_by_options([X], [[14.0], [0.5]]), RuntimeError,
     "SIMD by options calculation failed: InvalidOptions"),
    (lambda: M.simd_by_options([X[:20]], [[14.0], [0.5]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: M.indicator([X], [14.0], "rsi"), TypeError, None),
    (lambda: M.StochrsiState(), TypeError, None),
])
def test_messages(call, exc, text):
    with (raises(exc, text) if text else pytest.raises(exc)):
        call()


def test_batch_forms_and_states():
    per, states = M.simd_by_assets([[X], [X[:40]], [X[5:]], [X]], [14.0], [True])
    assert [len(o[0]) for o in per] == [32, 12, 27, 32] and [len(o[1]) for o in per] == [45, 25, 40, 45]
    assert inner(states[1])["period"] == 14
    per, states = M.simd_by_options([X], [[2.0], [3.0], [2.0], [3.0]])
    assert [len(o[0]) for o in per] == [56, 54, 56, 54]
    assert [inner(s)["period"] for s in states] == [2, 3, 2, 3]


def _bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.int64)


@pytest.mark.parametrize("period", [2, 14, 300])
def test_long_runs_agree_in_every_form(period):
    # Long enough for several segments of the whole run, with windows that
    # hold NaN (a flat start: both averages 0) before numbers and windows
    # without: the whole run, a continuation in chunks of every size and a
    # lane of the by-asset batch give the same bits and the same state.
    x = walk(30000, 9)
    x[:400] = 100.0
    x[9000:9100] = x[9000]
    whole, state = M.indicator([x], [float(period)], [True])
    head = M.min_data([float(period)]) + 3
    outs, st = M.indicator([x[:head]], [float(period)], [True])
    pieces, pos = [list(outs)], head
    for size in (7, 13, 5000, 3, 9000, len(x)):
        end = min(len(x), pos + size)
        if end > pos:
            pieces.append(st.batch_indicator([x[pos:end]], [True]))
            pos = end
    lanes, _ = M.simd_by_assets([[x[::-1].copy()], [x]], [float(period)], [True])
    for k in range(2):
        joined = np.concatenate([q[k] for q in pieces])
        assert np.array_equal(_bits(joined), _bits(whole[k]))
        assert np.array_equal(_bits(lanes[1][k]), _bits(whole[k]))
    assert st.__getstate__() == state.__getstate__()


STATE_TEXT = ('{"period":2,"state":{"buffer":{"vals":[90.9090909090909,37.03703703703704,90.9090909090909,'
              '37.03703703703704],"index":0,"capacity":2,"count":2,"prev_idx":1},"rsi_state":{"wilders_state":'
              '{"ema":[0.3125,0.53125],"multiplier":[0.5,0.5],"inv_multiplier":[0.5,0.5]},"prev_real":11.0,'
              '"state":null},"min_state":{"min":37.03703703703704,"trail":0,"state":null},'
              '"max_state":{"max":90.9090909090909,"trail":1,"state":null}}}')


def test_state_class_and_texts():
    _, s = M.indicator([EXAMPLE], [2.0])
    assert s.__getstate__() == {"inner": STATE_TEXT}
    assert repr(s) == "StochrsiState(internal)"
    assert s.get_info() == "STOCHRSI State - internal state for Stochastic RSI"
    assert type(s).__doc__ == "STOCHRSI State wrapper for Python"
    assert M.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", "StochrsiState"]
    _, t = M.indicator([X], [2.0])
    assert t.__setstate__(s.__getstate__()) is None
    more = np.array([12.5, 10.0, 11.0])
    assert all(map(same, t.batch_indicator([more], [True]), s.batch_indicator([more], [True])))
    for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert twin.__getstate__() == s.__getstate__()
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        s.batch_indicator([more[:0]])
    with raises(ValueError, "STOCHRSI requires 1 input arrays, got 2"):
        s.batch_indicator([more, more])
    with pytest.raises(TypeError):
        s.__setstate__([])


@pytest.mark.parametrize("text, error", [
    (STATE_TEXT, None),
    (STATE_TEXT + " \n", None),
    (STATE_TEXT + "x", "Deserialization error: "),
    ('{"period":2,"period":2}', "Deserialization error: duplicate field `period`"),
    ('{"period":2}', "Deserialization error: missing field `state`"),
    ("[2]", "Deserialization error: invalid length 1, expected struct IndicatorState with 2 elements"),
    (STATE_TEXT.replace('"period":2', '"period":-1'), "Deserialization error: "),
    (STATE_TEXT.replace('"period":2', '"period":2.0'), "Deserialization error: "),
    (STATE_TEXT.replace('"period":2', '"period":3'), "Deserialization error: "),
    (STATE_TEXT.replace('"trail":1', '"trail":2'), "Deserialization error: "),
    (STATE_TEXT.replace('"index":0', '"index":2'), "Deserialization error: "),
])
def test_state_reader(text, error):
    _, s = M.indicator([X], [2.0])
    check_state_reader(s, text, error)
