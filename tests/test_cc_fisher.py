"""The submodule ccfisher: outputs and their layout in every form, the flags,
min_data, info, the binding's texts and error kinds, and the state texts."""
import json
import math
import pickle

import numpy as np
import pytest

import ovira
from _helpers import inner, raises, walk

C = ovira.indicators.ccfisher
NAN = float("nan")


def _turning(n, seed=1):
    t = np.arange(n, dtype=np.float64)
    return walk(n, seed) + 4.0 * np.sin(0.3 * t)


X = _turning(200)
NAMES = ["fisher", "signal", "trendmode", "cycle", "peak"]


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize("flags, names", [
    (None, NAMES[:2]), ([], NAMES[:2]), ([True], NAMES[:3]), ([False, False, True], ["fisher", "signal", "peak"]),
    ([False, True], ["fisher", "signal", "cycle"]), ([True, True, True, True], NAMES),
])
def test_flags_select_the_optional_outputs(flags, names):
    outs, _ = C.indicator([X], [0.0], flags)
    full = dict(zip(NAMES, C.indicator([X], [0.0], [True, True, True])[0]))
    assert len(outs) == len(names)
    for got, name in zip(outs, names):
        assert got.shape == (len(X) - 55,) and np.array_equal(got, full[name])
    by_assets, _ = C.simd_by_assets([[X], [X[:100]]], [0.0], flags)
    by_options, _ = C.simd_by_options([X], [[0.0], [0.5]], flags)
    assert [len(o) for o in by_assets[1]] == [45] * len(names)
    assert [len(o) for o in by_options[1]] == [len(X) - 55] * len(names)


def test_values():
    (fisher, signal, trend, cycle, peak), state = C.indicator([X], [0.07], [True, True, True])
    assert np.array_equal(signal[1:], fisher[:-1])
    assert np.all(np.abs(fisher) <= 3.8002011672503)
    assert np.array_equal(trend, ((peak > 0) & (np.abs(cycle) < 0.2 * peak)).astype(float))
    s = inner(state)
    assert list(s) == ["hd", "cc", "pk", "val1", "fish", "alpha", "is_adaptive"]
    assert s["fish"] == fisher[-1] and s["pk"] == peak[-1] and abs(s["val1"]) <= 0.999
    assert fisher[-1] == 0.5 * math.log((s["val1"] + 1.0) / (1.0 - s["val1"]))
    # 56 bars: one value per output; signal[0] is bar 54's Fisher value.
    outs, _ = C.indicator([X[:56]], [0.5])
    assert [len(o) for o in outs] == [1, 1] and outs[1][0] != 0.0
    # Constant prices: zeros everywhere.
    outs, _ = C.indicator([np.full(60, 3.0)], [0.0], [True, True, True])
    assert all(np.all(o == 0.0) for o in outs)


def test_batch_forms():
    outs, states = C.simd_by_assets([[X[:100]], [X[:80]]], [0.5], [False, True])
    assert [[len(o) for o in a] for a in outs] == [[45] * 3, [25] * 3]
    assert [inner(s)["alpha"] for s in states] == [0.5, 0.5]
    outs, states = C.simd_by_options([X], [[0.0], [0.5]])
    assert [inner(s)["alpha"] for s in states] == [0.0, 0.5]
    assert [inner(s)["is_adaptive"] for s in states] == [True, False]
    assert inner(states[0])["hd"] == inner(states[1])["hd"] == inner(C.indicator([X], [0.0])[1])["hd"]
    for j, alpha in enumerate((0.0, 0.5)):
        want, _ = C.indicator([X], [alpha])
        # Value 0 from the warm-up, the rest within the lane logarithm's reach.
        assert all(a[0] == w[0] for a, w in zip(outs[j], want))
        assert all(np.allclose(a, w, rtol=0.0, atol=1e-12) for a, w in zip(outs[j], want))
    # Every batch state continues and pickles like one from indicator.
    twin = pickle.loads(pickle.dumps(states[1]))
    assert all(np.array_equal(a, b) for a, b in zip(twin.batch_indicator([X[:5]]), states[1].batch_indicator([X[:5]])))


def test_continuation():
    for alpha in (0.0, 0.3):
        whole, state = C.indicator([X], [alpha], [True, True, True])
        outs, s = C.indicator([X[:120]], [alpha], [True, True, True])
        rest = s.batch_indicator([X[120:]], [True, True, True])
        assert all(np.array_equal(b, w[-80:]) for b, w in zip(rest, whole))
        assert s.__getstate__() == state.__getstate__()


# ---------------------------------------------------------------- errors

A = X[:60]


@pytest.mark.parametrize("call, exc, text", [
    (lambda: C.indicator([A[:55]], [0.5]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
    (lambda: C.indicator([A], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: C.indicator([A[:10]], [1.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: C.indicator([A], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
    (lambda: C.indicator([A, A], []), ValueError, "Expected 1 inputs, got 2"),
    (lambda: C.indicator([A], []), ValueError, "Expected 1 options, got 0"),
    (lambda: C.indicator([A], [0.5], "ab"), TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"),
    (lambda: C.min_data([]), ValueError, "Expected 1 options, got 0"),
    (lambda: C.min_data([0.5, 0.7]), ValueError, "Expected 1 options, got 2"),
    (lambda: C.simd_by_assets([], [0.5]), ValueError, "No assets provided"),
    (lambda: C.simd_by_assets([[A]] * 3, [0.5]), ValueError,
     "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
    (lambda: C.simd_by_assets([[A]], [0.5]), ValueError, "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
    (lambda: C.simd_by_assets([[A], [A, A]], [0.5]), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: C.simd_by_assets([[A], [A, A]], []), ValueError, "Asset 1 expected 1 inputs, got 2"),
    (lambda: C.simd_by_assets([[A], [A]], []), ValueError, "Expected 1 options, got 0"),
    (lambda: C.simd_by_assets([[A], [A[:55]]], [0.5]), RuntimeError,
     "SIMD by assets calculation failed: NotEnoughData"),
    (lambda: C.simd_by_assets([[A], [A]], [1.0]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: C.simd_by_assets([[A], [A]], [NAN]), RuntimeError, "SIMD by assets calculation failed: InvalidOptions"),
    (lambda: C.simd_by_options([A], []), ValueError, "No options provided"),
    (lambda: C.simd_by_options([A], [[0.2], [0.3], [0.4]]), ValueError,
     "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
    (lambda: C.simd_by_options([A], [[0.2], [0.3, 0.1]]), ValueError, "Option set 1 expected 1 values, got 2"),
    (lambda: C.simd_by_options([A, A], [[0.2], [0.3, 0.1]]), ValueError, "Expected 1 inputs, got 2"),
    (lambda: C.simd_by_options([A], [[0.2], [NAN]]), RuntimeError, "SIMD by options calculation failed: InvalidOptions"),
    (lambda: C.simd_by_options([A[:55]], [[0.2], [0.3]]), RuntimeError,
     "SIMD by options calculation failed: NotEnoughData"),
    (lambda: C.CcfisherState(), TypeError, "cannot create 'builtins.CcfisherState' instances"),
])
def test_errors(call, exc, text):
    with raises(exc, text):
        call()


def test_min_data_info_and_docs():
    assert C.min_data([0.5]) == C.min_data([0.0]) == C.min_data([5.0]) == 56
    info = C.info()
    assert (info["name"], info["full_name"], info["indicator_type"]) == ("ccfisher", "Cyber Cycle Fisher", "Momentum")
    assert (info["inputs"], info["options"], info["outputs"], info["optional_outputs"]) == (
        ["real"], ["alpha"], ["fisher", "signal"], ["trendmode", "cycle", "peak"])
    assert [g["id"] for g in info["display_groups"]] == ["ccfisher", "ccfisher_trendmode", "ccfisher_cycle",
                                                         "ccfisher_peak"]
    assert info["display_groups"][0]["label"] == "Ehlers CyberCycle Fisher"
    assert info["display_groups"][1] == {"id": "ccfisher_trendmode", "label": "CCFisher TrendMode",
                                         "display_type": "Indicator", "outputs": ["trendmode"], "offset": None}
    for f in (C.indicator, C.info, C.min_data, C.simd_by_assets, C.simd_by_options):
        assert f.__doc__ is None
    assert C.indicator.__text_signature__ == "(inputs, options, optional_outputs=None)"


# ---------------------------------------------------------------- state texts


def test_state_texts():
    _, s1 = C.indicator([X[:150]], [0.0])
    _, s2 = C.indicator([X[:90]], [0.4])
    before = s2.__getstate__()
    for bad, exc, msg in [({}, ValueError, "Missing 'inner' key in state"),
                          ({"inner": "{}"}, RuntimeError, "Deserialization failed: missing field `hd`"),
                          ({"inner": "[]"}, RuntimeError, "Deserialization failed: invalid length 0")]:
        with pytest.raises(exc, match="^" + msg):
            s2.__setstate__(bad)
        assert s2.__getstate__() == before
    s2.__setstate__(s1.__getstate__())
    assert all(np.array_equal(a, b) for a, b in zip(s2.batch_indicator([X[150:]]), s1.batch_indicator([X[150:]])))
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s1.batch_indicator([np.zeros(0)])
    assert s1.__getstate__() == s2.__getstate__()


def test_a_nan_state_round_trips():
    y = X.copy()
    y[100] = NAN
    _, s = C.indicator([y[:150]], [0.0])
    assert inner(s)["val1"] is None and inner(s)["fish"] is None
    twin = pickle.loads(pickle.dumps(s))
    a, b = s.batch_indicator([X[150:]], [True]), twin.batch_indicator([X[150:]], [True])
    assert all(np.array_equal(p, q, equal_nan=True) for p, q in zip(a, b))
    assert np.all(np.isnan(a[0])) and np.all(a[2] == 0.0)
