"""The submodule ichimoku: the definition written out and checked in every
form, the worked example with its state text, the output lengths and data
requirement, the optional lagging span, the continuation's chunks, info, the
binding's texts and error kinds, and the state texts IchimokuState reads and
refuses."""
import copy
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import assert_template_state_class, check_info, check_in_every_form, check_state_reader, hlc, inner, raises

M = ovira.indicators.ichimoku
NAN = float("nan")
A = np.array


def _mid(high, low, p, t):
    return (min(low[t - p + 1:t + 1]) + max(high[t - p + 1:t + 1])) * 0.5


def _ichimoku(high, low, close, s, l):
    """conversion from bar s - 1, base from l - 1, both spans from 2l - 1."""
    n = len(high)
    conv = [_mid(high, low, s, t) for t in range(s - 1, n)]
    base = [_mid(high, low, l, t) for t in range(l - 1, n)]
    span_a = [(_mid(high, low, s, t) + _mid(high, low, l, t)) * 0.5 for t in range(2 * l - 1, n)]
    span_b = [_mid(high, low, 2 * l, t) for t in range(2 * l - 1, n)]
    return [conv, base, span_a, span_b, list(close)]


@pytest.mark.parametrize("options, s, l", [
    ([9.0, 26.0], 9, 26), ([1.0, 2.0], 1, 2), ([2.0, 3.0], 2, 3), ([9.5, 9.9], 9, 9), ([9.0, 26.5], 9, 26),
    ([4.0, 30.0], 4, 30), ([2.5, 4.9], 2, 4),
])
def test_the_definition_in_every_form(options, s, l):
    bars = hlc(200, 5)
    want = _ichimoku(*(b.tolist() for b in bars), s, l)
    check_in_every_form(M, bars, options, want, [True])
    check_in_every_form(M, bars, options, want[:4])


H9 = A([10.5, 11.5, 11.25, 12.5, 12.25, 13.5, 13.25, 12.75, 14.5])
L9 = A([9.5, 10.25, 10.5, 11.25, 11.5, 12.25, 12.5, 11.75, 13.25])
C9 = (H9 + L9) * 0.5
STATE9 = ('{"periods":[[2,1],[3,2],[6,5]],"high":[12.25,13.5,13.25,12.75,14.5],"low":[11.5,12.25,12.5,11.75,13.25],'
          '"state":{"short_min_state":{"min":11.75,"trail":1,"state":null},"short_max_state":{"max":14.5,"trail":0,'
          '"state":null},"medium_min_state":{"min":11.75,"trail":1,"state":null},"medium_max_state":{"max":14.5,'
          '"trail":0,"state":null},"long_min_state":{"min":11.25,"trail":5,"state":null},"long_max_state":{"max":14.5,'
          '"trail":0,"state":null}}}')


def test_nine_bar_example_and_its_state_text():
    outs, state = M.indicator([H9, L9, C9], [2.0, 3.0], [True])
    assert [o.tolist() for o in outs] == [
        [10.5, 10.875, 11.5, 11.875, 12.5, 12.875, 12.5, 13.125],
        [10.5, 11.375, 11.5, 12.375, 12.5, 12.625, 13.125],
        [12.4375, 12.6875, 12.5625, 13.125],
        [11.5, 11.875, 12.0, 12.875],
        C9.tolist(),
    ]
    assert state.__getstate__() == {"inner": STATE9}


@pytest.mark.parametrize("n, options, lengths", [
    (78, [9.0, 26.0], [70, 53, 27, 27]),
    (6, [1.0, 2.0], [6, 5, 3, 3]),
    (79, [9.0, 26.5], [71, 54, 28, 28]),
    (77, [9.0, 26.0], "NotEnoughData"),
    (78, [9.0, 26.5], "NotEnoughData"),
    (5, [1.0, 2.0], "NotEnoughData"),
    (100, [26.0, 26.0], "InvalidOptions"),
    (100, [0.5, 3.0], "InvalidOptions"),
    (100, [NAN, 3.0], "InvalidOptions"),
    (100, [2.0, NAN], "InvalidOptions"),
    (100, [2.0, float("inf")], "InvalidOptions"),       # non-finite: refused, not NotEnoughData
    (100, [-float("inf"), 3.0], "InvalidOptions"),
    (3, [26.0, 26.0], "InvalidOptions"),         # options before the length
])
def test_lengths_and_error_kinds(n, options, lengths):
    bars = hlc(n, 2)
    if isinstance(lengths, str):
        with raises(RuntimeError, f"Indicator calculation failed: {lengths}"):
            M.indicator(bars, options)
        return
    assert [len(o) for o in M.indicator(bars, options)[0]] == lengths
    assert M.min_data(options) == n


def test_unequal_lengths_are_invalid_inputs():
    h, l, c = hlc(80, 1)
    for bars in ([h, l[:-1], c], [h, l, c[:-1]]):
        with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
            M.indicator(bars, [9.0, 26.0])


@pytest.mark.parametrize("options, want", [
    ([9, 26], 78), ([9, 26.5], 79), ([2.5, 2.5], 7), ([100, 26], 78), ([9, -5], 0), ([9, NAN], 0),
    ([1, 1e300], 2 ** 64 - 1),
])
def test_min_data(options, want):
    assert M.min_data(options) == want


def test_min_data_counts_options():
    with raises(ValueError, "Expected 2 options, got 1"):
        M.min_data([26])


def test_short_equal_to_long_after_truncation():
    outs, _ = M.indicator(hlc(60, 3), [9.5, 9.9])
    assert outs[0].tolist() == outs[1].tolist()


@pytest.mark.parametrize("flags, count", [(None, 4), ([], 4), ([False], 4), ([True], 5), ([True, False], 5),
                                          ((True, True), 5)])
def test_the_lagging_span_flag(flags, count):
    bars = hlc(80, 4)
    outs, state = M.indicator(bars, [9.0, 26.0], flags)
    assert len(outs) == count
    if count == 5:
        assert outs[4].tolist() == bars[2].tolist()
    more = hlc(3, 5)
    got = state.batch_indicator(more, flags)
    assert [len(o) for o in got] == [3] * count
    if count == 5:
        assert got[4].tolist() == more[2].tolist()


def test_chunks_keep_the_state_size():
    bars = hlc(120, 6)
    whole, _ = M.indicator(bars, [9.0, 26.0])
    _, state = M.indicator([b[:78] for b in bars], [9.0, 26.0])
    assert len(inner(state)["high"]) == len(inner(state)["low"]) == 51
    got = [state.batch_indicator([b[78:88] for b in bars])]
    assert [len(o) for o in got[0]] == [10] * 4 and len(inner(state)["high"]) == 51
    got.append(state.batch_indicator([b[88:89] for b in bars]))
    before = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([b[:0] for b in bars])
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        state.batch_indicator([bars[0][89:92], bars[1][89:92], bars[2][89:91]])
    assert state.__getstate__() == before
    got.append(state.batch_indicator([b[89:] for b in bars]))
    for k in range(4):
        assert np.concatenate([g[k] for g in got]).tolist() == whole[k][-42:].tolist()


def _bits(a):
    b = np.asarray(a, dtype=np.float64).view(np.uint64).copy()
    b[np.isnan(a)] = 0x7FF8000000000000
    return b


@pytest.mark.parametrize("options", [[9.0, 26.0], [3.0, 60.0], [9.0, 300.0]])
def test_long_runs_give_the_bits_of_short_pieces(options):
    # A long run goes through the windows in parts; pieces of at most 20,000
    # bars through the state are each one run. NaN here and there, and coarse
    # values in the second half (ties of the extremes).
    n = 90_000
    high, low, close = hlc(n, 8)
    high[n // 2:], low[n // 2:] = np.round(high[n // 2:] / 8), np.round(low[n // 2:] / 8)
    for at in (1_000, 33_333, 33_334, 70_001):
        high[at] = NAN
    low[52_000] = NAN
    bars = [high, low, close]
    whole, whole_state = M.indicator(bars, options, [True])
    head = M.min_data(options) + 3
    got, state = M.indicator([b[:head] for b in bars], options, [True])
    pieces = [got]
    for start, end in ((head, 20_000), (20_000, 20_001), (20_001, 40_000), (40_000, 59_999), (59_999, 79_998),
                       (79_998, n)):
        pieces.append(state.batch_indicator([b[start:end] for b in bars], [True]))
    for k in range(5):
        joined = np.concatenate([p[k] for p in pieces])
        assert np.array_equal(_bits(joined), _bits(whole[k])), f"output {k}"
    assert state.__getstate__() == whole_state.__getstate__()
    lanes, _ = M.simd_by_assets([bars, [b[::-1].copy() for b in bars]], options, [True])
    for k in range(5):
        assert np.array_equal(_bits(lanes[0][k]), _bits(whole[k])), f"lanes, output {k}"


def test_binding_texts():
    bars = hlc(80, 1)
    with raises(ValueError, "Expected 3 inputs, got 2"):
        M.indicator(bars[:2], [9])
    with raises(ValueError, "Expected 2 options, got 1"):
        M.indicator(bars, [9])
    with raises(TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"):
        M.indicator(bars, [9, 26], "lagging_span")
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        M.indicator([np.repeat(bars[0], 2)[::2], bars[1], bars[2]], [9, 26])
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        M.indicator([A([]), A([]), A([])], [9, 26])
    with pytest.raises(TypeError):
        M.IchimokuState()
    assert_template_state_class(M, "IchimokuState")


def test_info():
    check_info(M, {
        "name": "ichimoku",
        "full_name": "Ichimoku",
        "indicator_type": "Trend",
        "inputs": ["high", "low", "close"],
        "options": ["short_period", "long_period"],
        "outputs": ["conversion", "base", "leading_span_a", "leading_span_b"],
        "optional_outputs": ["lagging_span"],
        "display_groups": [
            {"id": "Conversion_Base", "label": "Tenkan-sel & Kijun-sen", "display_type": "Overlay",
             "outputs": ["conversion", "base"], "offset": None},
            {"id": "leading", "label": "Senkou Span A & Senkou Span B", "display_type": "Overlay",
             "outputs": ["leading_span_a", "leading_span_b"], "offset": "+long_period"},
            {"id": "close", "label": "Chikou Span", "display_type": "Price", "outputs": ["lagging_span"],
             "offset": "-long_period"},
        ],
    })


# ---------------------------------------------------------------- state texts

_S = json.loads(STATE9)
_INNER = _S["state"]
_REORDERED = json.dumps({"state": _INNER, "low": _S["low"], "extra": [1, {"a": None}], "high": _S["high"],
                         "periods": _S["periods"]}, indent=1)
_ARRAY = json.dumps([_S["periods"], _S["high"], _S["low"], list(_INNER.values())])
_DEL_STATE = json.dumps({k: v for k, v in _S.items() if k != "state"})
_NO_PERIODS_LOW = json.dumps({k: v for k, v in _S.items() if k not in ("periods", "low")})


def _with(**kw):
    return json.dumps({**_S, **kw})


@pytest.mark.parametrize("text, error", [
    (_REORDERED, None),
    (_ARRAY, None),
    (json.dumps([_S["periods"], _S["high"], _S["low"]]), "Deserialization failed: "),
    (json.dumps({**_S, "state": list(_INNER.values())[:5]}), "Deserialization failed: "),
    (_DEL_STATE, "Deserialization failed: "),
    (STATE9.replace('"low"', '"high"', 1), "Deserialization failed: "),
    (_NO_PERIODS_LOW, "Deserialization failed: "),
    (_with(periods=[[2, 1], [3, 2]]), "Deserialization failed: "),
    (_with(periods=[[2, 1, 0], [3, 2], [6, 5]]), "Deserialization failed: "),
    (_with(periods={"a": [2, 1]}), "Deserialization failed: "),
    # texts that keep the JSON form but break what a continuation relies on
    (_with(high=_S["high"][1:]), "Deserialization failed: "),
    (_with(periods=[[2, 1], [3, 2], [6, 4]]), "Deserialization failed: "),
    (_with(periods=[[4, 3], [3, 2], [6, 5]]), "Deserialization failed: "),
    (_with(periods=[[0, 0], [3, 2], [6, 5]]), "Deserialization failed: "),
    (_with(state={**_INNER, "short_min_state": {"min": 11.75, "trail": 7, "state": None}}), "Deserialization failed: "),
    (_with(state={**_INNER, "long_max_state": {"max": 99.0, "trail": 0, "state": None}}), "Deserialization failed: "),
    ("x", "Deserialization failed: "),
    (STATE9 + " x", "Deserialization failed: "),
])
def test_state_texts(text, error):
    _, state = M.indicator([H9, L9, C9], [2.0, 3.0])
    check_state_reader(state, text, error)
    if error is None:
        assert state.__getstate__() == {"inner": STATE9}


def test_states_round_trip_and_continue_alike():
    bars = [b.copy() for b in hlc(90, 8)]
    bars[0][-3], bars[1][-20] = NAN, NAN
    _, a = M.indicator([b[:80] for b in bars], [5.0, 12.0])
    text = a.__getstate__()["inner"]
    assert "null" in text.replace('"state":null', "")
    _, b = M.indicator([H9, L9, C9], [2.0, 3.0])
    b.__setstate__(a.__getstate__())
    for other in (b, pickle.loads(pickle.dumps(a)), copy.copy(a), copy.deepcopy(a)):
        assert other.__getstate__()["inner"] == text
    more = [x[80:] for x in bars]
    want = a.batch_indicator(more)
    got = b.batch_indicator(more)
    assert len(got) == 4 and all(np.array_equal(x, y, equal_nan=True) for x, y in zip(got, want))
    assert b.__getstate__() == a.__getstate__()
    with raises(ValueError, "Missing 'inner' key in state"):
        a.__setstate__({})
    with pytest.raises(TypeError):
        a.__setstate__({"inner": 1})
