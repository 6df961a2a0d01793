"""The submodules rsi and cci: worked examples in every form, the definitions
written out, info, min_data, the messages of every function (CCI's own texts
included), the state classes, their texts and readers, and flat CCI windows."""
import copy
import pickle

import numpy as np
import pytest

import ovira
from _helpers import check_in_every_form, check_info, check_state_reader, inner, raises, ref_rsi, same, walk

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def ref_cci(h, l, c, p):
    """CCI from its definition (ring in storage order, four partial sums),
    with a flat window's values exact: cci 0, md 0, sma the price."""
    tp = [((h[b] + l[b]) + c[b]) * 0.3333333333333333 for b in range(len(h))]
    ring, idx, s = [0.0] * p, 0, 0.0
    out = {"cci": [], "sma": [], "md": []}
    for b, t in enumerate(tp):
        if b < p:
            ring[idx], idx, s = t, (idx + 1) % p, s + t
            continue
        s = (t - ring[idx]) + s
        ring[idx], idx = t, (idx + 1) % p
        if all(v == t for v in ring) and np.isfinite(t) and s == s:
            s, sma, md, cci = p * t, t, 0.0, 0.0
        else:
            sma = (1.0 / p) * s
            m = p // 4 * 4
            a = [0.0] * 4
            for k in range(m):
                a[k % 4] += abs(ring[k] - sma)
            total = ((a[0] + a[1]) + a[2]) + a[3]
            for k in range(m, p):
                total += abs(ring[k] - sma)
            md = total * (1.0 / p)
            cci = 0.0 if md == 0.0 else (t - sma) / (md * 0.015)
        out["sma"].append(sma)
        out["md"].append(md)
        if b >= 2 * p - 2:
            out["cci"].append(cci)
    return out["cci"], out["sma"], out["md"], tp


def hlc(n, seed):
    c = walk(n, seed)
    return [c + 0.5 + 0.1 * np.cos(np.arange(n)), c - 0.5 - 0.1 * np.sin(np.arange(n)), c]


# ---------------------------------------------------------------- examples

PLATEAU = np.array([100.0 + 0.37 * i for i in range(20)] + [104.1] * 12 + [104.1 + 0.21 * i for i in range(8)])

# (module, inputs, period, flags, expected outputs)
EXAMPLES = [
    # Period 1: 100 after a rise, 0 after a fall, NaN after no change.
    ("rsi", [np.array([1.0, 2.0, 1.0, 1.0, 3.0])], 1.0, None, [[0.0, NAN, 100.0]]),
    ("rsi", [np.full(6, 5.0)], 2.0, None, [[NAN, NAN, NAN]]),
    ("rsi", [np.array([1.0, 2.0, 1.0, 3.0])], 2.9, None, [[1.25 / 1.5 * 100.0]]),
    # A NaN input counts as no change on both sides: the averages decay.
    ("rsi", [np.array([1.0, 2.0, 1.0, NAN, 2.0])], 2.0, None, [[50.0, 50.0]]),
    ("cci", [np.array([1.0, 2.0, 4.0, 3.0])] * 3, 2.0, [True, True, True],
     [[1.0 / 0.015, -0.5 / (0.5 * 0.015)], [3.0, 3.5], [1.0, 0.5], [1.0, 2.0, 4.0, 3.0]]),
    # Flat windows: cci 0 (not the running sum's +-66.67), md 0, the price as mean.
    ("cci", [np.full(30, 1.1)] * 3, 14.0, [True, True], [[0.0] * 4, [1.1] * 16, [0.0] * 16]),
    ("cci", [np.full(40, 1.1)] * 3, 20.0, None, [[0.0] * 2]),
    ("cci", [PLATEAU] * 3, 5.0, [False, False, True], [ref_cci(PLATEAU, PLATEAU, PLATEAU, 5)[0],
                                                       ref_cci(PLATEAU, PLATEAU, PLATEAU, 5)[3]]),
]


@pytest.mark.parametrize("mod, inputs, period, flags, want", EXAMPLES)
def test_examples_in_every_form(mod, inputs, period, flags, want):
    check_in_every_form(getattr(I, mod), inputs, [period], want, flags)


@pytest.mark.parametrize("period", [1, 2, 3, 14, 30])
def test_rsi_matches_the_definition(period):
    x = walk(200, period)
    x[77] = NAN
    (out,), state = I.rsi.indicator([x], [float(period)])
    assert same(out, ref_rsi(x, period)[1:])
    assert inner(state)["prev_real"] == x[-1]


@pytest.mark.parametrize("period", [2, 3, 4, 5, 9, 20])
def test_cci_matches_the_definition(period):
    h, l, c = hlc(120, period)
    c[40:40 + 2 * period] = np.round(c[40])  # a plateau: flat windows of typical prices
    h[40:40 + 2 * period] = l[40:40 + 2 * period] = c[40:40 + 2 * period]
    outs, state = I.cci.indicator([h, l, c], [float(period)], [True, True, True])
    assert all(map(same, outs, ref_cci(h, l, c, period)))
    assert inner(state)["period"] == period


def test_by_options_alignment_and_order():
    x = walk(60, 8)
    h, l, c = hlc(60, 9)
    for mod, inputs, lengths in [("rsi", [x], lambda p: 60 - p - 1), ("cci", [h, l, c], lambda p: 60 - 2 * p + 2)]:
        m = getattr(I, mod)
        periods = [20.0, 5.0, 2.0, 14.0, 5.0, 3.0, 9.0, 2.5]
        outs, states = m.simd_by_options(inputs, [[p] for p in periods])
        assert [len(o[0]) for o in outs] == [lengths(int(p)) for p in periods]
        for p, o, s in zip(periods, outs, states):
            ref, ref_state = m.indicator(inputs, [p])
            assert o[0].tobytes() == ref[0].tobytes()
            assert s.__getstate__() == ref_state.__getstate__()


# ---------------------------------------------------------------- info, min_data


@pytest.mark.parametrize(
    "mod, info",
    [
        ("rsi", {"name": "rsi", "full_name": "Relative Strength Index", "indicator_type": "Momentum",
                 "inputs": ["real"], "options": ["period"], "outputs": ["rsi"], "optional_outputs": [],
                 "display_groups": [{"id": "rsi", "label": "RSI", "display_type": "Indicator", "outputs": ["rsi"],
                                     "offset": None}]}),
        ("cci", {"name": "cci", "full_name": "Commodity Channel Index", "indicator_type": "Momentum",
                 "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["cci"],
                 "optional_outputs": ["sma", "md", "typprice"],
                 "display_groups": [
                     {"id": "cci", "label": "CCI", "display_type": "Indicator", "outputs": ["cci"], "offset": None},
                     {"id": "sma_typprice", "label": "Typical Price", "display_type": "Overlay",
                      "outputs": ["sma", "typprice"], "offset": None},
                     {"id": "md", "label": "Mean Deviation", "display_type": "Indicator", "outputs": ["md"],
                      "offset": None}]}),
    ],
)
def test_info(mod, info):
    check_info(getattr(I, mod), info)


@pytest.mark.parametrize(
    "mod, options, want",
    [
        # RSI: p + 2 bars give the first value.
        ("rsi", [14.0], 16), ("rsi", [14.9], 16), ("rsi", [1.0], 3), ("rsi", [0.5], 2), ("rsi", [NAN], 2),
        ("rsi", [1e20], U64),
        ("cci", [20.0], 39), ("cci", [2.0], 3), ("cci", [1.0], 1), ("cci", [0.0], U64), ("cci", [-4.0], U64),
        ("cci", [NAN], U64), ("cci", [2.0**63], U64), ("cci", [1e20], U64),
    ],
)
def test_min_data(mod, options, want):
    assert getattr(I, mod).min_data(options) == want


@pytest.mark.parametrize("mod, inputs, period", [("rsi", 1, 14.0), ("rsi", 1, 1.0), ("cci", 3, 20.0), ("cci", 3, 2.0)])
def test_min_data_is_honest(mod, inputs, period):
    m = getattr(I, mod)
    need = m.min_data([period])
    data = hlc(need, 3)[:inputs]
    assert len(m.indicator(data, [period])[0][0]) == 1
    with pytest.raises((RuntimeError, ValueError), match="NotEnoughData|Not enough data"):
        m.indicator([x[:-1] for x in data], [period])


# ---------------------------------------------------------------- messages

X = walk(40, 1)
H, L, C = hlc(39, 2)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: I.rsi.indicator([X[:15]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.rsi.indicator([X], [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.rsi.indicator([X], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.rsi.indicator([X[:0]], [14.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda: I.rsi.indicator([X, X], [14.0, 3.0]), ValueError, "Expected 1 inputs, got 2"),
        (lambda: I.rsi.indicator([X], [14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.rsi.indicator([X], [14.0], "ab"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda: I.rsi.indicator([X[::2]], [3.0]), TypeError, "The given array is not contiguous or is misaligned."),
        (lambda: I.rsi.min_data([]), ValueError, "Expected 1 options, got 0"),
        (lambda: I.rsi.min_data([14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.rsi.simd_by_assets([[X]] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda: I.rsi.simd_by_assets([[X]], [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        (lambda: I.rsi.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
        (lambda: I.rsi.simd_by_assets([[X], [X, X]], [14.0, 1.0]), ValueError, "Asset 1 expected 1 inputs, got 2"),
        (lambda: I.rsi.simd_by_assets([[X], [X]], [14.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.rsi.simd_by_assets([[X], [X[:0]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.rsi.simd_by_assets([[X], [X]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.rsi.simd_by_options([X], [[14.0], [7.0, 1.0]]), ValueError, "Option set 1 expected 1 values, got 2"),
        (lambda: I.rsi.simd_by_options([], [[14.0], [7.0]]), ValueError, "Expected 1 inputs, got 0"),
        (lambda: I.rsi.simd_by_options([X], []), ValueError, "No options provided"),
        (lambda: I.rsi.simd_by_options([X], [[14.0]] * 5), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 5"),
        (lambda: I.rsi.simd_by_options([X[:16]], [[14.0], [15.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.rsi.simd_by_options([X], [[14.0], [0.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        # CCI: options counted first, its own input-count text, the kind's sentence.
        (lambda: I.cci.indicator([H, L], [20.0, 5.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.cci.indicator([H, L], [20.0]), ValueError, "CCI requires 3 input arrays, got 2"),
        (lambda: I.cci.indicator([H[:38], L[:38], C[:38]], [20.0]), ValueError,
         "Calculation error: Not enough data input parameter"),
        (lambda: I.cci.indicator([H, L[:38], C], [20.0]), ValueError,
         "Calculation error: Invalid inputs provided for the indicator calculation"),
        # A window of one bar is always flat: period 1 is refused.
        (lambda: I.cci.indicator([H, L, C], [1.0]), ValueError, "Calculation error: Invalid options provided"),
        (lambda: I.cci.indicator([H, L, C], [NAN]), ValueError, "Calculation error: Invalid options provided"),
        (lambda: I.cci.min_data([20.0, 5.0]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.cci.simd_by_assets([[H, L, C], [H, L]], [20.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
        (lambda: I.cci.simd_by_assets([[H, L, C]] * 2, []), ValueError, "Expected 1 options, got 0"),
        (lambda: I.cci.simd_by_assets([[H, L, C], [H[:5], L[:5], C[:5]]], [20.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda: I.cci.simd_by_assets([[H, L, C], [H, L[:5], C]], [20.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        (lambda: I.cci.simd_by_assets([[H, L, C]] * 2, [1.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda: I.cci.simd_by_options([H, L], [[20.0], [10.0]]), ValueError, "Expected 3 inputs, got 2"),
        (lambda: I.cci.simd_by_options([H, L, C], [[20.0], [21.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda: I.cci.simd_by_options([H, L, C], [[20.0], [1.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
    ],
)
def test_messages(call, exc, text):
    with raises(exc, text):
        call()


def test_batch_messages_and_unchanged_states():
    _, rs = I.rsi.indicator([X], [14.0])
    _, cs = I.cci.indicator([H, L, C], [5.0])
    before = rs.__getstate__(), cs.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        rs.batch_indicator([X[:0]])
    with raises(ValueError, "Expected 1 inputs, got 2"):
        rs.batch_indicator([X, X])
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        cs.batch_indicator([H[:0], L[:0], C[:0]])
    with raises(RuntimeError, "Calculation error: Invalid inputs provided for the indicator calculation"):
        cs.batch_indicator([H[:3], L[:3], C[:2]])
    with raises(ValueError, "CCI requires 3 input arrays, got 1"):
        cs.batch_indicator([H])
    assert (rs.__getstate__(), cs.__getstate__()) == before
    # RSI takes optional-output flags and selects nothing with them.
    assert len(rs.batch_indicator([X[:3]], [True, True])) == 1


def test_cci_flags_in_every_form():
    for flags, names in [(None, ["cci"]), ([], ["cci"]), ([False, True], ["cci", "md"]), ([True], ["cci", "sma"]),
                         ([False, False, True], ["cci", "typprice"]), ([True] * 4, ["cci", "sma", "md", "typprice"])]:
        outs, s = I.cci.indicator([H, L, C], [5.0], flags)
        assert len(outs) == len(names)
        more = s.batch_indicator([H[:4], L[:4], C[:4]], flags)
        assert len(more) == len(names) and all(len(o) == 4 for o in more)
        per, _ = I.cci.simd_by_assets([[H, L, C]] * 2, [5.0], flags)
        assert all(len(lane) == len(names) for lane in per)


# ---------------------------------------------------------------- states

RSI_TEXT = ('{"wilders_state":{"ema":[0.6666666666666666,0.2222222222222222],'
            '"multiplier":[0.6666666666666666,0.6666666666666666],'
            '"inv_multiplier":[0.33333333333333337,0.33333333333333337]},"prev_real":3.0,"state":null}')
CCI_TEXT = ('{"state":{"buffer":{"vals":[4.0,3.0],"index":0,"capacity":2,"count":2,"prev_idx":1},'
            '"md_state":{"sum":7.0,"multiplier":0.5,"state":null}},"period":2}')


def test_state_texts():
    _, rs = I.rsi.indicator([np.array([1.0, 2.0, 4.0, 3.0, 3.0])], [3.0])
    _, cs = I.cci.indicator([np.array([1.0, 2.0, 4.0, 3.0])] * 3, [2.0])
    assert rs.__getstate__() == {"inner": RSI_TEXT}
    assert cs.__getstate__() == {"inner": CCI_TEXT}
    assert cs.get_info() == "CCI State - internal state for Commodity Channel Index"
    assert not hasattr(rs, "get_info")
    for s in (rs, cs):
        for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
            assert twin.__getstate__() == s.__getstate__() and type(twin) is type(s)
    with raises(TypeError, "cannot create 'builtins.RsiState' instances"):
        type(rs)()
    with raises(TypeError, "cannot create 'builtins.CciState' instances"):
        type(cs)()


@pytest.mark.parametrize(
    "mod, text, error",
    [
        ("rsi", "{}", "Deserialization failed: "),
        ("rsi", RSI_TEXT.replace('"state":null}', '"x":1,"state":null}'), None),
        ("rsi", RSI_TEXT.replace('"inv_multiplier"', '"x":1,"inv_multiplier"'),
         "Deserialization failed: unknown field `x`"),
        ("rsi", RSI_TEXT.replace('"prev_real":3.0', '"prev_real":null'), None),  # NaN reads back
        ("cci", "{}", "Deserialization error: "),
        ("cci", CCI_TEXT.replace('"count":2', '"count":1'), "Deserialization error: "),
        ("cci", CCI_TEXT.replace('"period":2', '"period":3'), "Deserialization error: "),
        ("cci", CCI_TEXT.replace('"prev_idx":1', '"prev_idx":0'), "Deserialization error: "),
        ("cci", CCI_TEXT.replace('[4.0,3.0]', '[4.0]'), "Deserialization error: "),
        ("cci", CCI_TEXT.replace('"sum":7.0', '"sum":null'), None),
    ],
)
def test_state_readers(mod, text, error):
    _, s = getattr(I, mod).indicator(hlc(50, 1)[:1 if mod == "rsi" else 3], [2.0])
    check_state_reader(s, text, error)


def test_states_continue_across_forms():
    x = walk(80, 5)
    h, l, c = hlc(80, 6)
    for m, inputs, p in [(I.rsi, [x], 9.0), (I.cci, [h, l, c], 9.0)]:
        whole, _ = m.indicator(inputs, [p])
        _, states = m.simd_by_assets([[v[:50] for v in inputs], [v[:30] for v in inputs]], [p])
        _, opt_states = m.simd_by_options([v[:50] for v in inputs], [[p], [3.0]])
        for s in (states[0], opt_states[0], pickle.loads(pickle.dumps(states[0]))):
            more = s.batch_indicator([v[50:] for v in inputs])
            assert more[0].tobytes() == whole[0][-30:].tobytes()


def test_docs():
    assert I.cci.info.__doc__ == "Get CCI indicator information"
    assert I.cci.min_data.__doc__ == "Get minimum data length required for CCI calculation"
    assert I.cci.indicator.__doc__.startswith("Calculate CCI (Commodity Channel Index)\n\n")
    assert I.cci.CciState.__doc__ == "CCI State wrapper for Python"
    assert I.cci.CciState.get_info.__doc__ == "Get indicator info"
    assert [n for n in I.cci.CciState.__dict__ if n in
            ("get_info", "batch_indicator", "__getstate__", "__setstate__")] == [
        "get_info", "batch_indicator", "__getstate__", "__setstate__"]
    assert I.cci.simd_by_options.__doc__ is None and I.cci.simd_by_options.__text_signature__ is not None
    assert I.rsi.indicator.__doc__ is None and I.rsi.RsiState.__doc__ is None
    assert I.rsi.simd_by_assets.__doc__.startswith(
        "Calculate RSI (Relative Strength Index) for multiple assets using SIMD operations\n")
    assert I.rsi.simd_by_options.__doc__.startswith(
        "Calculate RSI (Relative Strength Index) for a single asset with multiple options using SIMD\n")
    assert "values above +100\nindicate overbought" in I.cci.simd_by_assets.__doc__
