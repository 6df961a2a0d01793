"""The directional movement family in Python: dm, di, dx. Their info records,
texts, output lists, min_data, state classes and NaN handling."""
import json

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, registered_or_skip, walk

NAN = float("nan")
INF = float("inf")
I = ovira.indicators

pytestmark = registered_or_skip(("dm", "di", "dx"), "the directional movement family is not registered in this build")


def bars(n, seed=3):
    """[high, low, close] around a random walk."""
    mid = walk(n, seed)
    span = 0.5 + np.abs(walk(n, seed + 1) - 100.0) * 0.1
    return [mid + span, mid - span, mid + 0.3 * span]


H, L, C = bars(40)
HLC = {"dm": [H, L], "di": [H, L, C], "dx": [H, L, C]}


# ---------------------------------------------------------------- info


def _groups(*groups):
    return [{"id": i, "label": lb, "display_type": "Indicator", "outputs": o, "offset": None} for i, lb, o in groups]


@pytest.mark.parametrize(
    "name, want",
    [
        ("dm", {"name": "dm", "full_name": "Directional Movement", "indicator_type": "Trend",
                "inputs": ["high", "low"], "options": ["period"], "outputs": ["plus_dm", "minus_dm"],
                "optional_outputs": [], "display_groups": _groups(("dm", "DM", ["plus_dm", "minus_dm"]))}),
        ("di", {"name": "di", "full_name": "Directional Indicator", "indicator_type": "Trend",
                "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["plus_di", "minus_di"],
                "optional_outputs": ["atr", "tr"],
                "display_groups": _groups(("di", "DI", ["plus_di", "minus_di"]),
                                          ("atr_tr", "True Range", ["atr", "tr"]))}),
        ("dx", {"name": "dx", "full_name": "Directional Movement Index", "indicator_type": "Trend",
                "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["dx"],
                "optional_outputs": ["atr", "tr"],
                "display_groups": _groups(("dx", "DX", ["dx"]), ("atr_tr", "True Range", ["atr", "tr"]))}),
    ],
)
def test_info(name, want):
    got = getattr(I, name).info()
    assert got == want
    assert list(got) == list(want) and list(got["display_groups"][0]) == list(want["display_groups"][0])
    assert getattr(I, name).info() is not got


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize("name", ["dm", "di", "dx"])
@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m, x: m.indicator(x[:-1], [14.0]), ValueError, "Expected {k} inputs, got {k1}"),
        (lambda m, x: m.indicator(x, [14.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        (lambda m, x: m.indicator(x[:-1], [14.0, 3.0]), ValueError, "Expected {k} inputs, got {k1}"),  # inputs first
        (lambda m, x: m.indicator(x, [0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m, x: m.indicator(x, [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m, x: m.indicator(x, [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m, x: m.indicator(x, [1e20]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        (lambda m, x: m.indicator([a[:14] for a in x], [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda m, x: m.indicator(x[:-1] + [x[-1][:-1]], [14.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        (lambda m, x: m.indicator(x, [14.0], "10"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (lambda m, x: m.indicator([x[0][::2]] + [a[:20] for a in x[1:]], [3.0]), TypeError,
         "The given array is not contiguous or is misaligned."),
        (lambda m, x: m.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
        (lambda m, x: m.simd_by_assets([x] * 3, [14.0, 1.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda m, x: m.simd_by_assets([x, x, x[:-1], x], [14.0]), ValueError, "Asset 2 expected {k} inputs, got {k1}"),
        (lambda m, x: m.simd_by_assets([x, x], [14.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        # lengths before the period
        (lambda m, x: m.simd_by_assets([x, [a[:0] for a in x]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m, x: m.simd_by_assets([x, x], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda m, x: m.simd_by_options(x, []), ValueError, "No options provided"),
        (lambda m, x: m.simd_by_options(x, [[14.0]]), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
        (lambda m, x: m.simd_by_options(x[:-1], [[14.0], [20.0, 1.0]]), ValueError,
         "Expected {k} inputs, got {k1}"),
        (lambda m, x: m.simd_by_options(x, [[14.0], [20.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        (lambda m, x: m.simd_by_options(x, [14.0, 10.0]), TypeError, None),
        (lambda m, x: m.simd_by_options([a[:20] for a in x], [[5.0], [30.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m, x: m.simd_by_options([a[:3] for a in x], [[0.0], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m, x: m.simd_by_options([a[:4] for a in x], [[0.0], [3.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda m, x: m.min_data([]), ValueError, "Expected 1 options, got 0"),
    ],
)
def test_error_texts(name, call, exc, text):
    x = HLC[name]
    k = len(x)
    if text is None:
        with pytest.raises(exc):
            call(getattr(I, name), x)
        return
    with raises(exc, text.format(k=k, k1=k - 1)):
        call(getattr(I, name), x)


@pytest.mark.parametrize("options, value", [([14.0], 15), ([14.9], 15), ([14.0, 50.0], 15), ([0.0], 1), ([-5.0], 1),
                                            ([NAN], 1), ([1e20], 2**64 - 1), ([INF], 2**64 - 1), ([3.0], 4)])
@pytest.mark.parametrize("name", ["dm", "di", "dx"])
def test_min_data(name, options, value):
    assert getattr(I, name).min_data(options) == value


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize(
    "name, flags, lengths",
    [
        ("dm", None, [26, 26]),
        ("dm", [True, True], [26, 26]),  # DM has no optional output: the flags change nothing
        ("di", None, [26, 26]),
        ("di", [], [26, 26]),
        ("di", [False], [26, 26]),
        ("di", [False, False], [26, 26]),
        ("di", [True], [26, 26, 26]),          # atr third
        ("di", [False, True], [26, 26, 39]),   # tr third: from bar 1
        ("di", [True, True], [26, 26, 26, 39]),
        ("di", [True, True, True], [26, 26, 26, 39]),
        ("dx", None, [26]),
        ("dx", [True, True], [26, 26, 39]),
        ("dx", [False, True], [26, 39]),
    ],
)
def test_output_lists_follow_the_flags(name, flags, lengths):
    m = getattr(I, name)
    x = HLC[name]
    outs, state = m.indicator(x, [14.0], flags)
    assert [len(o) for o in outs] == lengths
    assert type(state) is getattr(m, name.capitalize() + "State")
    by_asset, states = m.simd_by_assets([x] * 2, [14.0], flags)
    by_option, _ = m.simd_by_options(x, [[14.0]] * 4, flags)
    assert [type(s) for s in states] == [type(state)] * 2
    for got in by_asset + by_option:
        assert len(got) == len(outs)
        for a, b in zip(got, outs):
            np.testing.assert_array_equal(a, b)


def test_dm_example():
    high = np.array([10.0, 12.0, 11.0, 13.0, 15.0])
    low = np.array([9.0, 10.0, 8.0, 9.0, 14.0])
    outs, state = I.dm.indicator([high, low], [2.0])
    assert [list(o) for o in outs] == [[1.0, 2.5, 3.25], [2.0, 1.0, 0.5]]
    assert inner(state) == {"dmup": 3.25, "dmdown": 0.5, "multiplier": 0.5, "prev_high": 15.0, "prev_low": 14.0,
                            "state": None}
    assert [len(o) for o in I.dm.indicator([high, low], [3.0])[0]] == [2, 2]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        I.dm.indicator([high[:3], low[:3]], [3.0])


def test_by_option_lengths():
    h, lo, c = (a[:20] for a in (H, L, C))
    outs, states = I.di.simd_by_options([h, lo, c], [[14.0], [5.0]], [False, True])
    assert [[len(o) for o in s] for s in outs] == [[6, 6, 19], [15, 15, 19]]
    with raises(RuntimeError, "SIMD by options calculation failed: NotEnoughData"):
        I.dx.simd_by_options([h, lo, c], [[20.0], [5.0], [14.0], [5.0]])  # 20 bars do not fit period 20
    outs, _ = I.dx.simd_by_options([H, L, C], [[20.0], [5.0], [14.0], [5.0]], [False, True])
    assert [[len(o) for o in s] for s in outs] == [[20, 39], [35, 39], [26, 39], [35, 39]]


# ---------------------------------------------------------------- flat bars and NaN


def test_flat_bars_give_zero_and_nan_gives_nan():
    flat = [np.full(10, 5.0)] * 3
    assert all((o == 0).all() for o in I.di.indicator(flat, [3.0])[0])
    assert (I.dx.indicator(flat, [3.0])[0][0] == 0).all()
    # A NaN high at bar 6: from there on the outputs it reaches are NaN, in
    # every form; never a 0 standing in for the missing price.
    h, lo, c = (a.copy() for a in (H, L, C))
    h[6] = NAN
    for name, x, nan_outputs in (("dm", [h, lo], [0]), ("di", [h, lo, c], [0, 1]), ("dx", [h, lo, c], [0])):
        m = getattr(I, name)
        outs, _ = m.indicator(x, [3.0])
        lanes, _ = m.simd_by_assets([x, HLC[name]], [3.0])
        opts, _ = m.simd_by_options(x, [[3.0], [5.0]])
        for got in (outs, lanes[0], opts[0]):
            for k in nan_outputs:
                assert not np.isnan(got[k][:3]).any() and np.isnan(got[k][3:]).all(), (name, k)
        # the minus sum of DM stays a number: no comparison with NaN zeroes it
        if name == "dm":
            assert not np.isnan(outs[1]).any()


# ---------------------------------------------------------------- state classes


def test_batch_indicator_errors_leave_the_state():
    _, s = I.di.indicator([H, L, C], [5.0])
    before = s.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])] * 3)
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        s.batch_indicator([H[:5], L[:5], C[:4]])
    with raises(ValueError, "Expected 3 inputs, got 2"):
        s.batch_indicator([H, L])
    assert s.__getstate__() == before
    assert list(inner(s)) == ["di_state", "atr_state"]


def test_di_and_dx_states_restore_each_other():
    _, di = I.di.indicator([H, L, C], [7.0])
    _, dx = I.dx.indicator([H, L, C], [7.0])
    assert di.__getstate__() == dx.__getstate__()
    _, dx2 = I.dx.indicator([H, L, C], [3.0])
    dx2.__setstate__(di.__getstate__())
    _, di2 = I.di.indicator([H, L, C], [3.0])
    di2.__setstate__(dx.__getstate__())
    more = bars(9, seed=8)
    a = di2.batch_indicator(more, [True, True])
    b = di.batch_indicator(more, [True, True])
    for x, y in zip(a, b):
        np.testing.assert_array_equal(x, y)
    assert dx2.__getstate__() == dx.__getstate__()
    # a text whose two sums have different periods is refused
    text = inner(di)
    text["atr_state"]["wilders_state"]["multiplier"] = 0.5
    before = dx2.__getstate__()
    with pytest.raises(RuntimeError, match="^Deserialization failed: invalid state: the `multiplier` of `di_state`"):
        dx2.__setstate__({"inner": json.dumps(text)})
    assert dx2.__getstate__() == before


@pytest.mark.parametrize(
    "arg, exc, text",
    [
        ({}, ValueError, "^Missing 'inner' key in state$"),
        ({"x": "1"}, ValueError, "^Missing 'inner' key in state$"),
        ({"inner": "{}"}, RuntimeError, "^Deserialization failed: missing field `dmup`"),
        ({"inner": "not json"}, RuntimeError, "^Deserialization failed: "),
        ({"inner": "[1,2,3,4,5,null] x"}, RuntimeError, "^Deserialization failed: trailing characters"),
        ({"inner": 1}, TypeError, "^argument 'state': "),
    ],
)
def test_setstate_errors(arg, exc, text):
    _, s = I.dm.indicator([H, L], [5.0])
    before = s.__getstate__()
    with pytest.raises(exc, match=text):
        s.__setstate__(arg)
    assert s.__getstate__() == before
    s.__setstate__({"inner": "[1,2,0.5,3,4,null] \n\t", "other": "x"})
    assert inner(s) == {"dmup": 1.0, "dmdown": 2.0, "multiplier": 0.5, "prev_high": 3.0, "prev_low": 4.0,
                        "state": None}


def test_dm_simd_by_assets_doc():
    assert I.dm.simd_by_assets.__doc__ == "\n".join([
        "Calculate DM for multiple assets using SIMD operations",
        "",
        "This function processes multiple assets simultaneously for improved performance",
        "using SIMD (Single Instruction, Multiple Data) operations.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs for DM calculation",
        "- options: Vector of options for DM calculation",
        "- optional_outputs: Optional list of booleans for additional outputs",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of DM results for each asset",
        "  - states: Vector of DmState objects for continuing calculations",
        "",
        "Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).",
        "For other numbers of assets, use the regular indicator function for each asset individually.",
    ])
    for name, what in (("di", "DI (Directional Indicator)"), ("dx", "DX (Directional Index)")):
        doc = getattr(I, name).simd_by_assets.__doc__
        assert doc.startswith(f"Calculate {what} for multiple assets using SIMD operations\n")
        assert f"- options: Vector containing [period] for the {name.upper()} calculation\n" in doc
