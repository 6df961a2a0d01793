"""The average directional family in Python: adx, adxr. Their info records,
texts, output lists, min_data, state classes and NaN handling."""
import json

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, registered_or_skip, walk

NAN = float("nan")
I = ovira.indicators

pytestmark = registered_or_skip(("adx", "adxr"), "the average directional family is not registered in this build")


def bars(n, seed=3):
    """[high, low, close] around a random walk."""
    mid = walk(n, seed)
    span = 0.5 + np.abs(walk(n, seed + 1) - 100.0) * 0.1
    return [mid + span, mid - span, mid - 0.3 * span]


X = bars(100)


def _groups(*groups):
    return [{"id": i, "label": lb, "display_type": "Indicator", "outputs": o, "offset": None} for i, lb, o in groups]


@pytest.mark.parametrize(
    "name, want",
    [
        ("adx", {"name": "adx", "full_name": "Average Directional Index", "indicator_type": "Trend",
                 "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["adx"],
                 "optional_outputs": ["dx", "atr", "tr"],
                 "display_groups": _groups(("adx_dx", "Directional Index", ["adx", "dx"]),
                                           ("true_range", "True Range", ["atr", "tr"]))}),
        ("adxr", {"name": "adxr", "full_name": "Average Directional Movement Rating", "indicator_type": "Trend",
                  "inputs": ["high", "low", "close"], "options": ["period"], "outputs": ["adxr"],
                  "optional_outputs": ["adx", "dx", "atr", "tr"],
                  "display_groups": _groups(("adxr_adx_dx", "Directional Index", ["adxr", "adx", "dx"]),
                                            ("true_range", "True Range", ["atr", "tr"]))}),
    ],
)
def test_info(name, want):
    got = getattr(I, name).info()
    assert got == want
    assert list(got) == list(want) and list(got["display_groups"][0]) == list(want["display_groups"][0])


# ---------------------------------------------------------------- texts

CALC = "Calculation error: "
NED_TEXT, IOP_TEXT, IIN_TEXT = ("Not enough data input parameter", "Invalid options provided",
                                "Invalid inputs provided for the indicator calculation")


def _short(x, n):
    return [a[:n] for a in x]


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        # adx: the option count first, texts of its own, the kind's sentence
        ("adx", lambda m: m.indicator(X[:2], [14.0]), ValueError, "ADX requires 3 input arrays, got 2"),
        ("adx", lambda m: m.indicator(X[:2], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        ("adx", lambda m: m.indicator(_short(X, 27), [14.0]), ValueError, CALC + NED_TEXT),
        ("adx", lambda m: m.indicator(X, [0.5]), ValueError, CALC + IOP_TEXT),
        ("adx", lambda m: m.indicator(X, [NAN]), ValueError, CALC + IOP_TEXT),
        ("adx", lambda m: m.indicator(X, [1e19]), ValueError, CALC + NED_TEXT),
        ("adx", lambda m: m.indicator(X[:2] + [X[2][:-1]], [14.0]), ValueError, CALC + IIN_TEXT),
        ("adx", lambda m: m.simd_by_assets([X] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("adx", lambda m: m.simd_by_assets([X, X[:2]], [14.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
        ("adx", lambda m: m.simd_by_assets([X, _short(X, 20)], [14.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("adx", lambda m: m.simd_by_options(X, [[14.0], [14.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("adx", lambda m: m.simd_by_options(X[:2], [[14.0], [5.0]]), ValueError, "Expected 3 inputs, got 2"),
        ("adx", lambda m: m.simd_by_options(X, [[14.0], [0.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("adx", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        # adxr: the template's texts and kind names
        ("adxr", lambda m: m.indicator(X[:2], [14.0]), ValueError, "Expected 3 inputs, got 2"),
        ("adxr", lambda m: m.indicator(X, [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        ("adxr", lambda m: m.indicator(_short(X, 39), [14.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("adxr", lambda m: m.indicator(X, [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        # a NaN period never computes; a period of 1 leaves the ring no slot
        ("adxr", lambda m: m.indicator(X, [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("adxr", lambda m: m.indicator(X, [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("adxr", lambda m: m.indicator(X, [1.9]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("adxr", lambda m: m.simd_by_assets([X, X], [1.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        ("adxr", lambda m: m.simd_by_options(X, [[14.0], [1.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("adxr", lambda m: m.indicator([X[0], X[1][:-1], X[2]], [14.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("adxr", lambda m: m.simd_by_assets([X] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("adxr", lambda m: m.simd_by_assets([X, X[:2]], [14.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
        ("adxr", lambda m: m.simd_by_options(X, [[14.0], [14.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("adxr", lambda m: m.simd_by_options(_short(X, 81), [[14.0], [28.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        ("adxr", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(getattr(I, name))


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("adx", [14.0], 28), ("adx", [14.9], 28), ("adx", [1.0], 2), ("adx", [0.5], 0), ("adx", [-3.0], 0),
        ("adx", [14.0, 99.0], 28), ("adx", [1e19], 2**64 - 1),
        # 3p - 2, saturating: no wrap-around to 2^64 - 2 for a period below 1, and a 3p
        # too large for 64 bits stays 2^64 - 1 (the count is larger still)
        ("adxr", [14.0], 40), ("adxr", [2.0], 4), ("adxr", [14.0, 3.0], 40), ("adxr", [1.0], 1),
        ("adxr", [0.5], 0), ("adxr", [NAN], 0), ("adxr", [1e19], 2**64 - 1), ("adxr", [6148914691236517888.0], 2**64 - 1),
        ("adxr", [6148914691236516864.0], 3 * 6148914691236516864 - 2),
    ],
)
def test_min_data(name, options, value):
    assert getattr(I, name).min_data(options) == value


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize(
    "name, period, flags, lengths",
    [
        ("adx", 14.0, None, [73]),
        ("adx", 14.0, [True, False, True], [73, 86, 99]),  # adx, dx, tr
        ("adx", 14.0, [False, False, True], [73, 99]),
        ("adx", 14.0, [True, True, True, True], [73, 86, 86, 99]),
        ("adx", 1.0, [True, True, True], [99, 99, 99, 99]),
        ("adxr", 14.0, None, [61]),
        ("adxr", 14.0, [True, False, False, True], [61, 73, 99]),  # adxr, adx, tr
        ("adxr", 14.0, [False, True], [61, 86]),
        ("adxr", 3.0, [True] * 6, [94, 95, 97, 97, 99]),
        ("adxr", 2.9, [True] * 4, [97, 97, 98, 98, 99]),
    ],
)
def test_output_lists_follow_the_flags(name, period, flags, lengths):
    m = getattr(I, name)
    outs, state = m.indicator(X, [period], flags)
    assert [len(o) for o in outs] == lengths
    assert type(state).__name__ == name.capitalize() + "State"
    by_asset, _ = m.simd_by_assets([X] * 2, [period], flags)
    by_option, _ = m.simd_by_options(X, [[period]] * 4, flags)
    for got in by_asset + by_option:
        assert len(got) == len(outs)
        for a, b in zip(got, outs):
            np.testing.assert_array_equal(a, b)


def test_adxr_is_the_mean_of_two_adx_values():
    p = 5
    adx_full = I.adx.indicator(X, [float(p)])[0][0]  # from bar 2p - 1
    outs, _ = I.adxr.indicator(X, [float(p)], [True])
    adxr, adx = outs
    np.testing.assert_array_equal(adx, adx_full)
    # the rating of bar t: (ADX of bar t - p + 1 + ADX of bar t) * 0.5
    np.testing.assert_array_equal(adxr[1:], (adx[: -p + 1] + adx[p - 1:]) * 0.5)


def test_by_option_lengths_and_order():
    x = _short(X, 82)
    outs, states = I.adxr.simd_by_options(x, [[14.0], [28.0]])
    assert [len(o[0]) for o in outs] == [43, 1]
    for period, got, state in zip((14.0, 28.0), outs, states):
        want, want_state = I.adxr.indicator(x, [period])
        np.testing.assert_array_equal(got[0], want[0])
        assert state.__getstate__() == want_state.__getstate__()  # by option: the scalar ring layout


def test_by_asset_ring_may_be_rotated():
    # The by-asset lanes lay the rings out oldest first: the text may show
    # another slot order, with the same values in age order, and the state
    # continues exactly as the whole run's.
    assets = [bars(60, 1), bars(75, 2)]
    _, states = I.adxr.simd_by_assets(assets, [4.0])
    more = bars(20, 9)
    for asset, state in zip(assets, states):
        _, want = I.adxr.indicator(asset, [4.0])
        got_ring, want_ring = inner(state)["buffer"], inner(want)["buffer"]
        age = lambda r: r["vals"][r["index"]:] + r["vals"][: r["index"]]
        assert age(got_ring) == age(want_ring) and got_ring["count"] == got_ring["capacity"] == 3
        for a, b in zip(state.batch_indicator(more, [True] * 4), want.batch_indicator(more, [True] * 4)):
            np.testing.assert_array_equal(a, b)


# ---------------------------------------------------------------- state classes


def test_state_classes():
    _, a = I.adx.indicator(X, [14.0])
    _, r = I.adxr.indicator(X, [14.0])
    assert a.get_info() == "ADX State - internal state for Average Directional Index"
    assert type(a).__doc__ == "ADX State wrapper for Python"
    assert not hasattr(r, "get_info") and type(r).__doc__ is None
    assert [n for n in ("get_info", "batch_indicator", "__getstate__", "__setstate__") if n in type(a).__dict__] == \
        ["get_info", "batch_indicator", "__getstate__", "__setstate__"]
    assert list(inner(a)) == ["dx_state", "wilders_state"]
    assert list(inner(r)) == ["adx_state", "buffer"]
    ring = inner(r)["buffer"]
    assert (ring["capacity"], ring["count"], len(ring["vals"])) == (13, 13, 13)


@pytest.mark.parametrize(
    "name, error",
    [("adx", (RuntimeError, CALC + NED_TEXT)), ("adxr", (RuntimeError, "Indicator calculation failed: NotEnoughData"))],
)
def test_batch_indicator(name, error):
    m = getattr(I, name)
    k = len(m.info()["optional_outputs"])
    _, s = m.indicator(X, [5.0])
    before = s.__getstate__()
    with raises(*error):
        s.batch_indicator([np.array([])] * 3)
    assert s.__getstate__() == before
    outs = s.batch_indicator(_short(bars(1, 4), 1), [True] * k)
    assert [len(o) for o in outs] == [1] * (k + 1)


def test_batch_indicator_texts_of_adx():
    _, s = I.adx.indicator(X, [5.0])
    with raises(ValueError, "ADX requires 3 input arrays, got 2"):
        s.batch_indicator(X[:2])
    with raises(RuntimeError, CALC + IIN_TEXT):
        s.batch_indicator([X[0][:5], X[1][:5], X[2][:4]])


@pytest.mark.parametrize(
    "name, arg, exc, text",
    [
        ("adx", {}, ValueError, "^Missing 'inner' key in state$"),
        ("adx", {"inner": "{} x"}, RuntimeError, "^Deserialization error: "),
        ("adxr", {}, ValueError, "^Missing 'inner' key in state$"),
        ("adxr", {"inner": "[1, 2] x"}, RuntimeError, "^Deserialization failed: "),
        # a ring that is not full, or of another period than the ADX weights
        ("adxr", "not full", RuntimeError, r"^Deserialization failed: invalid state: `buffer` holds 2 values"),
        ("adxr", "period", RuntimeError, r"^Deserialization failed: invalid state: `buffer` `capacity` 5 is not"),
    ],
)
def test_setstate_errors(name, arg, exc, text):
    m = getattr(I, name)
    _, s = m.indicator(X, [5.0])
    before = s.__getstate__()
    if isinstance(arg, str):
        t = inner(s)
        if arg == "not full":
            t["buffer"]["count"] = 2
        else:
            t["buffer"].update(vals=[1.0] * 5, capacity=5, count=5, index=0, prev_idx=4)
        arg = {"inner": json.dumps(t)}
    with pytest.raises(exc, match=text):
        s.__setstate__(arg)
    assert s.__getstate__() == before


@pytest.mark.parametrize("name", ["adx", "adxr"])
def test_nan_high_gives_nan_and_its_state_reads_back(name):
    m = getattr(I, name)
    h, lo, c = (a.copy() for a in X)
    h[50] = NAN
    outs, s = m.indicator([h, lo, c], [5.0])
    main = outs[0]
    first = 100 - len(main)
    # NaN from bar 50 on, never a 0 standing in for the missing price
    assert not np.isnan(main[: 50 - first]).any() and np.isnan(main[50 - first:]).all()
    text = s.__getstate__()
    assert '"dmup":null' in text["inner"]
    _, twin = m.indicator(X, [5.0])
    twin.__setstate__(text)
    assert twin.__getstate__() == text


def test_help_texts():
    # (__doc__ is the body: CPython keeps the signature line apart)
    assert I.adx.indicator.__doc__.split("\n")[:4] == [
        "Calculate ADX (Average Directional Index)", "",
        "The Average Directional Index (ADX) is a trend strength indicator that measures",
        "the strength of a trend without regard to its direction."]
    assert I.adx.indicator.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert I.adx.info.__doc__ == "Get ADX indicator information"
    assert I.adx.min_data.__doc__ == "Get minimum data length required for ADX calculation"
    assert I.adx.AdxState.batch_indicator.__doc__.endswith(
        "Continue calculation with new data\n\nArgs:\n    inputs: Array of input arrays [high, low, close]"
        "\n\nReturns:\n    List of output arrays [adx] + optional outputs [dx, atr, tr]")
    assert I.adx.simd_by_assets.__doc__.split("\n")[0] == \
        "Calculate ADX (Average Directional Index) for multiple assets using SIMD operations"
    assert I.adxr.simd_by_assets.__doc__.split("\n")[0] == \
        "Calculate ADXR (Average Directional Index Rating) for multiple assets using SIMD operations"
    for f in (I.adxr.indicator, I.adxr.info, I.adxr.min_data, I.adxr.simd_by_options, I.adx.simd_by_options):
        assert f.__doc__ is None
