"""The submodule trendmode: outputs and their layout in every form, the flags,
min_data, info, the binding's texts and error kinds, and the state texts."""
import json
import pickle

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

T = ovira.indicators.trendmode
NAN = float("nan")


def _turning(n, seed=1):
    t = np.arange(n, dtype=np.float64)
    return walk(n, seed) + 4.0 * np.sin(0.3 * t) + 0.05 * t


X = _turning(300)


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize("flags, names", [
    (None, ["trendmode"]), ([], ["trendmode"]), ([False], ["trendmode"]),
    ([True], ["trendmode", "cycle"]), ([False, True], ["trendmode", "peak"]),
    ([True, True, True], ["trendmode", "cycle", "peak"]),
])
def test_flags_select_the_optional_outputs(flags, names):
    outs, _ = T.indicator([X], [0.0], flags)
    full, _ = T.indicator([X], [0.0], [True, True])
    want = dict(zip(["trendmode", "cycle", "peak"], full))
    assert len(outs) == len(names)
    for got, name in zip(outs, names):
        assert got.shape == (len(X) - 55,)
        assert np.array_equal(got, want[name], equal_nan=True)
    for per in (T.simd_by_assets([[X], [X[:100]]], [0.0], flags)[0], T.simd_by_options([X], [[0.0], [0.2]], flags)[0]):
        assert [len(o) for o in per[0]] == [len(X) - 55] * len(names)


def test_values():
    (trend, cycle, peak), state = T.indicator([X], [0.07], [True, True])
    assert set(np.unique(trend)) == {0.0, 1.0}
    assert np.array_equal(trend, ((peak > 0) & (np.abs(cycle) < peak * 0.2)).astype(float))
    assert np.all(peak[1:] >= 0.991 * peak[:-1])
    s = inner(state)
    assert s["pk"] == peak[-1] and s["cc"]["cycle_prev"] == cycle[-1]
    assert s["alpha"] == 0.07 and s["is_adaptive"] is False
    assert inner(T.indicator([X], [0.0])[1])["is_adaptive"] is True
    # Constant prices: no cycle, no peak, never trending.
    outs, _ = T.indicator([np.full(70, 3.0)], [0.0], [True, True])
    assert all(np.all(o == 0.0) for o in outs)


def test_lengths_in_the_batch_forms():
    outs, states = T.simd_by_assets([[X[:100]], [X[:80]]], [0.5], [True, True])
    assert [[len(o) for o in a] for a in outs] == [[45] * 3, [25] * 3]
    for k, n in enumerate((100, 80)):
        want, want_state = T.indicator([X[:n]], [0.5], [True, True])
        assert all(np.array_equal(a, b) for a, b in zip(outs[k], want))
    # 56 bars: one value per output, the warm-up's; no kernel.
    outs, states = T.simd_by_options([X[:56]], [[0.07], [0.0]], [True, True])
    for o, alpha in zip(outs, (0.07, 0.0)):
        assert [len(a) for a in o] == [1, 1, 1]
        assert all(np.array_equal(a, b) for a, b in zip(o, T.indicator([X[:56]], [alpha], [True, True])[0]))
    # The option sets in either order, an alpha twice.
    a, _ = T.simd_by_options([X], [[0.07], [0.0], [0.07], [0.3]])
    b, _ = T.simd_by_options([X], [[0.0], [0.07], [0.3], [0.07]])
    assert np.array_equal(a[0][0], b[1][0]) and np.array_equal(a[1][0], b[0][0]) and np.array_equal(a[0][0], a[2][0])
    # Every lane's homodyne is the whole run's.
    _, states = T.simd_by_options([X], [[0.07], [0.0]])
    assert inner(states[0])["hd"] == inner(states[1])["hd"] == inner(T.indicator([X], [0.9])[1])["hd"]


def test_continuation():
    whole, state = T.indicator([X], [0.0], [True, True])
    for k in (56, 57, 200):
        outs, s = T.indicator([X[:k]], [0.0], [True, True])
        rest = s.batch_indicator([X[k:]], [True, True])
        assert all(np.array_equal(np.concatenate([a, b]), w) for a, b, w in zip(outs, rest, whole))
        assert s.__getstate__() == state.__getstate__()


# ---------------------------------------------------------------- errors

A = X[:60]


@pytest.mark.parametrize("call, exc, text", [
    (lambda: T.indicator([A[:55]], [0.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: T.indicator([A], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: T.indicator([A], [-0.1]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: T.indicator([A], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: T.indicator([A[:10]], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: T.indicator([A], [0.5, 0.1]), ValueError, "Expected 1 options, got 2"),
    (lambda: T.indicator([A, A], [0.5, 0.1]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: T.indicator([A[::2]], [0.5]), TypeError, "The given array is not contiguous or is misaligned."),
    (lambda: T.indicator([np.zeros(0)], [0.5]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: T.indicator("abc", [0.5]), TypeError, "argument 'inputs': Can't extract `str` to `Vec`"),
    (lambda: T.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: T.simd_by_assets([], [0.5]), ValueError, "No assets provided"),
    (lambda: T.simd_by_assets([[A]], [0.5]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: T.simd_by_assets([[A]] * 3, [0.5]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: T.simd_by_assets([[A]] * 32, [0.5]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 32"),
    (lambda: T.simd_by_assets([[A], [A, A]], []), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: T.simd_by_assets([[A], [A]], []), ValueError, "Expected 1 options, got 0"),
    (lambda: T.simd_by_assets([[A], [A[:55]]], [0.5]), RuntimeError, "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: T.simd_by_assets([[A], [A[:55]]], [1.0]), RuntimeError,
     "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: T.simd_by_options([A], []), ValueError, "No options provided"),
    (lambda: T.simd_by_options([A, A, A], [[0.1], [0.2], [0.3]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: T.simd_by_options([A, A], [[0.1], [0.2]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: T.simd_by_options([A], [[0.0], [0.5, 0.1]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: T.simd_by_options([A], [[0.0], [1.0]]), RuntimeError, "SIMD by options calculation failed: InvalidOptions"),
    (lambda: T.simd_by_options([A[:55]], [[0.0], [0.5]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: T.TrendmodeState(), TypeError, "cannot create 'builtins.TrendmodeState' instances"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_min_data_and_info():
    assert T.min_data([0.5, 0.1]) == T.min_data([5.0]) == T.min_data([0.0]) == 56
    info = T.info()
    assert info == T.info() and info is not T.info()
    assert list(info) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                          "optional_outputs", "display_groups"]
    assert (info["name"], info["full_name"], info["indicator_type"]) == ("trendmode", "Ehlers TrendMode", "Trend")
    assert (info["inputs"], info["options"], info["outputs"], info["optional_outputs"]) == (
        ["real"], ["alpha"], ["trendmode"], ["cycle", "peak"])
    assert info["display_groups"] == [
        {"id": "trendmode", "label": "Ehlers TrendMode", "display_type": "Indicator", "outputs": ["trendmode"],
         "offset": None},
        {"id": "trendmode_cycle", "label": "TrendMode CyberCycle", "display_type": "Indicator",
         "outputs": ["cycle"], "offset": None},
        {"id": "trendmode_peak", "label": "TrendMode Peak", "display_type": "Indicator", "outputs": ["peak"],
         "offset": None},
    ]
    assert T.simd_by_assets.__doc__.split("\n")[:2] == [
        "Calculate Trendmode for multiple assets using SIMD operations", ""]
    assert "- options: Vector containing [alpha] for the filter coefficient\n" in T.simd_by_assets.__doc__
    assert T.simd_by_options.__doc__.endswith("  - states: Vector of TrendmodeState objects for continuing calculations")
    assert T.indicator.__doc__ is None and T.TrendmodeState.__doc__ is None


# ---------------------------------------------------------------- state texts


def test_state_texts():
    _, s = T.indicator([X[:200]], [0.0])
    _, other = T.indicator([X[:100]], [0.3])
    text = s.__getstate__()
    assert list(json.loads(text["inner"])) == ["hd", "cc", "pk", "alpha", "is_adaptive"]
    before = other.__getstate__()
    for bad, exc, msg in [({}, ValueError, "Missing 'inner' key in state"),
                          ({"inner": "{}"}, RuntimeError, "Deserialization failed: missing field `hd`"),
                          ({"inner": text["inner"] + " x"}, RuntimeError, "Deserialization failed: ")]:
        with pytest.raises(exc, match="^" + msg.replace("(", r"\(")):
            other.__setstate__(bad)
        assert other.__getstate__() == before
    other.__setstate__({"inner": text["inner"] + " \n\t\r", "other": "ignored"})
    assert other.__getstate__() == text
    more = [X[200:]]
    assert all(np.array_equal(a, b) for a, b in zip(other.batch_indicator(more), s.batch_indicator(more)))
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.zeros(0)])
    assert s.__getstate__() == other.__getstate__()


def test_a_nan_state_round_trips():
    # NaN cycles are written as null and read back as NaN (every state the
    # library writes reads back).
    y = X.copy()
    y[150] = NAN
    _, s = T.indicator([y[:200]], [0.0])
    assert inner(s)["cc"]["cycle_prev"] is None
    twin = pickle.loads(pickle.dumps(s))
    assert twin.__getstate__() == s.__getstate__()
    a, b = s.batch_indicator([X[200:]], [True, True]), twin.batch_indicator([X[200:]], [True, True])
    assert all(np.array_equal(p, q, equal_nan=True) for p, q in zip(a, b))
    assert np.all(np.isnan(a[1])) and np.all(a[0] == 0.0)
