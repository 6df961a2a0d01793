"""AROON and AROONOSC in Python: their texts, error kinds, output lists, info
records, min_data, state classes, the batch functions and the worked
examples."""
import copy
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, registered_or_skip, walk
from _helpers import floats as a

NAN = float("nan")

pytestmark = registered_or_skip(("aroon", "aroonosc"), "aroon is not registered in this build")

I = ovira.indicators
H = walk(100, 1) + 1.0
L = walk(100, 1) - 1.0
NED_TEXT = "Not enough data input parameter"
II_TEXT = "Invalid inputs provided for the indicator calculation"
IO_TEXT = "Invalid options provided"


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize(
    "call, exc, text",
    [
        # aroon: the option count first, the kind's sentence
        (lambda: I.aroon.indicator([H], [14, 2]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.aroon.indicator([H], [14]), ValueError, "AROON requires 2 input arrays, got 1"),
        (lambda: I.aroon.indicator([H[:14], L[:14]], [14]), ValueError, f"Calculation error: {NED_TEXT}"),
        (lambda: I.aroon.indicator([H, L[:99]], [14]), ValueError, f"Calculation error: {II_TEXT}"),
        (lambda: I.aroon.indicator([H[:5], L[:9]], [5]), ValueError, f"Calculation error: {NED_TEXT}"),
        (lambda: I.aroon.indicator([H, L], [0]), ValueError, f"Calculation error: {IO_TEXT}"),
        (lambda: I.aroon.indicator([H, L], [0.5]), ValueError, f"Calculation error: {IO_TEXT}"),
        (lambda: I.aroon.indicator([H, L], [NAN]), ValueError, f"Calculation error: {IO_TEXT}"),
        (lambda: I.aroon.indicator([H, L], [1e20]), ValueError, f"Calculation error: {NED_TEXT}"),
        (lambda: I.aroon.min_data([]), ValueError, "Expected 1 options, got 0"),
        # aroonosc: the input count first, the kind's name
        (lambda: I.aroonosc.indicator([H], [14, 2]), ValueError, "Expected 2 inputs, got 1"),
        (lambda: I.aroonosc.indicator([H, L], [14, 2]), ValueError, "Expected 1 options, got 2"),
        (lambda: I.aroonosc.indicator([H[:14], L[:14]], [14]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda: I.aroonosc.indicator([H, L], [0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda: I.aroonosc.indicator([H, L[:99]], [14]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        (lambda: I.aroonosc.min_data([]), ValueError, "Expected 1 options, got 0"),
    ],
)
def test_indicator_error_texts(call, exc, text):
    with raises(exc, text):
        call()


@pytest.mark.parametrize("name", ["aroon", "aroonosc"])
@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m: m.simd_by_assets([], [14.0]), ValueError, "No assets provided"),
        (lambda m: m.simd_by_assets([[H, L]], [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        (lambda m: m.simd_by_assets([[H, L]] * 3, [14.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda m: m.simd_by_assets([[H, L], [H, L, H]], [14.0]), ValueError, "Asset 1 expected 2 inputs, got 3"),
        # every asset's input count before the option count
        (lambda m: m.simd_by_assets([[H, L, H], [H, L, H]], [14.0, 2.0]), ValueError,
         "Asset 0 expected 2 inputs, got 3"),
        (lambda m: m.simd_by_assets([[H, L], [H, L]], [14.0, 2.0]), ValueError, "Expected 1 options, got 2"),
        (lambda m: m.simd_by_assets([[H, L], [H[:10], L[:10]]], [14.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_assets([[H, L], [H, L[:50]]], [14.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        # the lengths before the option
        (lambda m: m.simd_by_assets([[H, L], [H[:0], L[:0]]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_assets([[H, L], [H, L]], [-3.0]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([H, L], []), ValueError, "No options provided"),
        (lambda m: m.simd_by_options([H, L], [[10.0]] * 3), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        # the input count before the option sets
        (lambda m: m.simd_by_options([H], [[10.0], [20.0, 1.0]]), ValueError, "Expected 2 inputs, got 1"),
        (lambda m: m.simd_by_options([H, L], [[10.0, 1.0], [20.0]]), ValueError,
         "Option set 0 expected 1 values, got 2"),
        (lambda m: m.simd_by_options([H, L], [[10.0], [100.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_options([H, L], [[10.0], [0.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        (lambda m: m.simd_by_options([H, L[:99]], [[10.0], [20.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidInputs"),
    ],
)
def test_batch_function_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(getattr(I, name))


@pytest.mark.parametrize("name", ["aroon", "aroonosc"])
def test_type_errors(name):
    m = getattr(I, name)
    with pytest.raises(TypeError):
        m.indicator([H[::2], L[::2]], [14])
    with pytest.raises(TypeError):
        m.indicator([H, L], [14], "yes")
    with pytest.raises(TypeError):
        m.indicator("hl", [14])
    with pytest.raises(TypeError):
        m.simd_by_assets([[H[::2], L[::2]], [H, L]], [14])


def test_state_texts():
    _, s = I.aroon.indicator([H, L], [14])
    _, t = I.aroonosc.indicator([H, L], [14])
    with raises(RuntimeError, f"Calculation error: {NED_TEXT}"):
        s.batch_indicator([a(), a()])
    with raises(RuntimeError, f"Calculation error: {II_TEXT}"):
        s.batch_indicator([a(1, 2, 3), a(1, 2)])
    with raises(ValueError, "AROON requires 2 input arrays, got 1"):
        s.batch_indicator([a(1.0)])
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        t.batch_indicator([a(), a()])
    with raises(ValueError, "Expected 2 inputs, got 3"):
        t.batch_indicator([a(1.0), a(1.0), a(1.0)])
    for obj in (s, t):
        with raises(ValueError, "Missing 'inner' key in state"):
            obj.__setstate__({})
        with pytest.raises(TypeError):
            obj.__setstate__({"inner": s.__getstate__()["inner"], "other": 1})
    with pytest.raises(RuntimeError, match=r"^Deserialization error: missing field `high`"):
        s.__setstate__({"inner": "{}"})
    with pytest.raises(RuntimeError, match=r"^Deserialization failed: missing field `high`"):
        t.__setstate__({"inner": "{}"})
    # windows that do not hold `period` values are refused when read
    bad = inner(s)
    bad["high"] = bad["high"][:-1]
    with pytest.raises(RuntimeError, match=r"^Deserialization error: .*`high` holds 13 values"):
        s.__setstate__({"inner": json.dumps(bad)})
    with pytest.raises(TypeError):
        I.aroon.AroonState()
    with pytest.raises(TypeError):
        I.aroonosc.AroonoscState()


# ---------------------------------------------------------------- records


def test_info_records():
    assert I.aroon.info() == {
        "name": "aroon",
        "full_name": "Aroon",
        "indicator_type": "Trend",
        "inputs": ["high", "low"],
        "options": ["period"],
        "outputs": ["aroon_down", "aroon_up"],
        "optional_outputs": [],
        "display_groups": [
            {"id": "aroon", "label": "AROON", "display_type": "Indicator", "outputs": ["aroon_down", "aroon_up"],
             "offset": None},
        ],
    }
    assert I.aroonosc.info() == {
        "name": "aroonosc",
        "full_name": "Aroon Oscillator",
        "indicator_type": "Trend",
        "inputs": ["high", "low"],
        "options": ["period"],
        "outputs": ["aroonosc"],
        "optional_outputs": ["aroon_down", "aroon_up"],
        "display_groups": [
            {"id": "aroonosc", "label": "AROONOSC", "display_type": "Indicator", "outputs": ["aroonosc"],
             "offset": None},
            {"id": "aroon_down_aroon_up", "label": "Aroon", "display_type": "Indicator",
             "outputs": ["aroon_down", "aroon_up"], "offset": None},
        ],
    }


def test_doc_texts():
    m = I.aroon
    assert m.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", "AroonState"]
    assert m.indicator.__doc__ == (
        "Calculate AROON (Aroon Trend Indicator)\n\n"
        "The Aroon indicator is used to identify trend changes and the strength of a trend.\n"
        "It consists of Aroon Up and Aroon Down lines that oscillate between 0 and 100.\n\n"
        "Parameters:\n- inputs: List of numpy arrays [high, low]\n- options: List containing [period]\n"
        "- optional_outputs: Optional list of booleans for additional outputs (none available)\n\n"
        "Returns:\n- Tuple of (outputs, state) where outputs is [aroon_down, aroon_up]")
    assert m.info.__doc__ == "Get AROON indicator information"
    assert m.min_data.__doc__ == "Get minimum data length required for AROON calculation"
    assert m.simd_by_options.__doc__ is None
    assert m.simd_by_assets.__doc__.startswith(
        "Calculate AROON (Aroon Trend Indicator) for multiple assets using SIMD operations\n")
    c = m.AroonState
    assert c.__doc__ == "AROON State wrapper for Python" and c.__module__ == "builtins"
    assert [k for k in vars(c) if k in ("get_info", "batch_indicator", "__getstate__", "__setstate__")] == [
        "get_info", "batch_indicator", "__getstate__", "__setstate__"]
    assert c.get_info.__doc__ == "Get indicator info"
    assert c.batch_indicator.__doc__ == (
        "Continue calculation with new data\n\nArgs:\n    inputs: Array of input arrays [high, low]\n\n"
        "Returns:\n    List of output arrays [aroon_down, aroon_up]")
    assert c.__getstate__.__doc__ == "Implement Python's pickle protocol - returns state as Python dict/primitives"
    assert c.__setstate__.__doc__ == "Implement Python's pickle protocol - restores state from Python dict/primitives"
    _, s = m.indicator([H, L], [14])
    assert s.get_info() == "AROON State - internal state for Aroon Trend Indicator"

    o = I.aroonosc
    assert o.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", "AroonoscState"]
    assert [f.__doc__ for f in (o.indicator, o.info, o.min_data, o.simd_by_options)] == [None] * 4
    assert o.simd_by_assets.__doc__.startswith(
        "Calculate AROONOSC (Aroon Oscillator) for multiple assets using SIMD operations\n")
    c = o.AroonoscState
    assert c.__doc__ is None and not hasattr(c, "get_info")
    assert [c.batch_indicator.__doc__, c.__getstate__.__doc__, c.__setstate__.__doc__] == [None] * 3


# ---------------------------------------------------------------- values


@pytest.mark.parametrize(
    "high, low, period, down, up",
    [
        # ties: the later equal low wins
        ([9, 9, 9, 9], [3, 1, 2, 1], 3, [100.0], [100.0]),
        # 5 * (100 / 6), a product with the stored multiplier
        ([1, 1, 1, 1, 1, 2, 1], [9, 9, 9, 9, 9, 1, 5], 6, [83.33333333333334], [83.33333333333334]),
        # the extreme leaves the window
        ([5, 1, 1, 1, 1], [1, 1, 1, 1, 1], 3, [100.0, 100.0], [0.0, 100.0]),
        ([3] * 12, [3] * 12, 11, [100.00000000000001], [100.00000000000001]),
        ([3] * 98, [3] * 98, 97, [99.99999999999999], [99.99999999999999]),
        ([1, 2, 3], [3, 2, 1], 2.7, [100.0], [100.0]),
        # a NaN low is never adopted by a step
        ([7] * 5, [5, 4, 3, 2, NAN], 4, [75.0], [100.0]),
        ([1] * 4, [1, 5, 6, NAN], 2, [0.0, 0.0], [100.0, 100.0]),
    ],
)
def test_worked_examples(high, low, period, down, up):
    out, _ = I.aroon.indicator([a(*high), a(*low)], [period])
    assert [x.tolist() for x in out] == [down, up]
    osc, _ = I.aroonosc.indicator([a(*high), a(*low)], [period], [True, True])
    assert [x.tolist() for x in osc] == [(np.array(up) - np.array(down)).tolist(), down, up]


@pytest.mark.parametrize(
    "flags, lines",
    [(None, ["osc"]), ([], ["osc"]), ([False, False], ["osc"]), ([True], ["osc", "down"]),
     ([True, False], ["osc", "down"]), ([False, True], ["osc", "up"]), ([True, True], ["osc", "down", "up"]),
     ([True, True, True], ["osc", "down", "up"])],
)
def test_output_lists_follow_the_flags(flags, lines):
    (down, up), _ = I.aroon.indicator([H, L], [14])
    want = {"osc": up - down, "down": down, "up": up}
    got, s = I.aroonosc.indicator([H, L], [14], flags)
    assert len(got) == len(lines)
    for g, name in zip(got, lines):
        np.testing.assert_array_equal(g, want[name])
    outs, _ = I.aroonosc.simd_by_assets([[H, L], [H[:50], L[:50]]], [14], flags)
    assert [len(x) for x in outs[0]] == [86] * len(lines)
    for g, name in zip(outs[0], lines):
        np.testing.assert_array_equal(g, want[name])
    outs, _ = I.aroonosc.simd_by_options([H, L], [[14], [3]], flags)
    for g, name in zip(outs[0], lines):
        np.testing.assert_array_equal(g, want[name])
    # the continuation returns the lines asked for in its own call
    assert len(s.batch_indicator([H[:3], L[:3]], [False, True])) == 2


def test_aroon_ignores_flags_and_min_data():
    plain, _ = I.aroon.indicator([H, L], [14])
    flagged, _ = I.aroon.indicator([H, L], [14], [True, True])
    assert len(flagged) == 2 and all(np.array_equal(x, y) for x, y in zip(plain, flagged))
    outs, _ = I.aroon.simd_by_assets([[H, L], [H, L]], [14], [True, True])
    assert len(outs[0]) == 2
    out, _ = I.aroon.indicator([H[:15], L[:15]], [14])
    assert [len(x) for x in out] == [1, 1]
    for m in (I.aroon, I.aroonosc):
        assert m.min_data([14]) == 15
        assert m.min_data([14, 99]) == 15
        assert m.min_data([-3]) == 1 and m.min_data([NAN]) == 1
        assert m.min_data([14.9]) == 15
        # min_data bars give one value, one fewer none
        n = m.min_data([7.5])
        assert len(m.indicator([H[:n], L[:n]], [7.5])[0][0]) == 1
        with pytest.raises((ValueError, RuntimeError)):
            m.indicator([H[:n - 1], L[:n - 1]], [7.5])


def test_batch_functions():
    assets = [[H, L], [H[:40], L[:40]], [L[:70] + 3.0, L[:70]], [H[:15], L[:15]]]
    outs, states = I.aroon.simd_by_assets(assets, [14.0])
    assert [type(s).__name__ for s in states] == ["AroonState"] * 4
    for (h, l), o, s in zip(assets, outs, states):
        want, ws = I.aroon.indicator([h, l], [14.0])
        assert all(np.array_equal(x, y) for x, y in zip(o, want))
        assert inner(s) == inner(ws)
    outs, states = I.aroon.simd_by_options([H, L], [[10], [20]])
    assert [inner(s)["period"] for s in states] == [10, 20]
    assert [len(o[0]) for o in outs] == [90, 80]
    # the same arrays in several assets
    outs, states = I.aroonosc.simd_by_assets([[H, L]] * 2, [5.0])
    assert [type(s).__name__ for s in states] == ["AroonoscState"] * 2
    assert np.array_equal(outs[0][0], outs[1][0])


@pytest.mark.parametrize("name", ["aroon", "aroonosc"])
def test_state_objects(name):
    m = getattr(I, name)
    _, s1 = m.indicator([H[:60], L[:60]], [9])
    _, s2 = m.indicator([H[:10], L[:10]], [3])
    s2.__setstate__(s1.__getstate__())
    more = [H[60:], L[60:]]
    want = [x[60 - 9:] for x in m.indicator([H, L], [9])[0]]
    for s in (s2, pickle.loads(pickle.dumps(s1)), copy.deepcopy(s1), copy.copy(s1)):
        got = s.batch_indicator(more)
        assert len(got) == len(want) and all(np.array_equal(x, y) for x, y in zip(got, want))
    # a failed continuation changes nothing
    _, s = m.indicator([H[:60], L[:60]], [9])
    before = s.__getstate__()
    with pytest.raises(RuntimeError):
        s.batch_indicator([a(), a()])
    assert s.__getstate__() == before
    assert all(np.array_equal(x, y) for x, y in zip(s.batch_indicator(more), want))


def test_state_texts_are_shared():
    _, s = I.aroon.indicator([H, L], [14])
    _, t = I.aroonosc.indicator([H[:30], L[:30]], [5])
    t.__setstate__(s.__getstate__())
    assert t.__getstate__() == s.__getstate__()
    (down, up) = s.batch_indicator([H[:7], L[:7]])
    (osc,) = t.batch_indicator([H[:7], L[:7]])
    np.testing.assert_array_equal(osc, up - down)
    assert list(inner(s)) == ["high", "low", "state", "period"]
    assert list(inner(s)["state"]) == ["min_state", "max_state", "multiplier"]
    assert inner(s)["state"]["min_state"].keys() == {"min", "trail", "state"}
