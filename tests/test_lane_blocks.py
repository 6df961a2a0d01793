"""By-asset lanes over many bars of equal length: the lane groups run their
long segments side by side (the window extremes' block method with one series
per lane, AROON's over values and places; the recurrences of FISHER, VWAP, MFI
and STOCHRSI's RSI across lanes). Every lane must still give the whole-input
run's bits and state, whatever else its group holds: NaN in some lanes and
not in others (a lane with NaN is computed again on its own, or the group
steps lane by lane), ties of signed zeros (the newest of equal extremes is the
one returned), windows short and long against the segment.
"""
import numpy as np
import pytest

import ovira

ind = ovira.indicators

# id -> option sets; every lane group of these runs the lane method when its
# series are long against the window.
CASES = {
    "max": [[1.0], [3.0], [5.0], [14.0], [200.0]],
    "min": [[2.0], [4.0], [14.0], [200.0]],
    "willr": [[3.0], [14.0], [150.0]],
    "donchianchannel": [[4.0], [20.0]],
    "stoch": [[14.0, 3.0, 3.0], [5.0, 1.0, 2.0]],
    "ichimoku": [[9.0, 26.0], [3.0, 60.0]],
    "fisher": [[10.0], [4.0], [120.0]],
    "vwap": [[]],
    "aroon": [[2.0], [14.0], [100.0]],
    "aroonosc": [[14.0], [25.0]],
    "stochrsi": [[2.0], [14.0], [60.0]],
    "mfi": [[1.0], [14.0], [100.0]],
    "chandelierexit": [[22.0, 3.0], [4.0, 1.5], [2.0, 2.0]],
    "adosc": [[3.0, 10.0], [2.0, 30.0]],
}

# FISHER's batch lanes take the lane logarithm: within this of the whole run
# (and bit for bit among themselves, whatever group a series runs in).
TOLERANCE = {"fisher": 2e-14}


def _bits(a):
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = a.view(np.uint64).copy()
    b[np.isnan(a)] = 0x7FF8000000000000
    return b


def _series(kind, n, seed):
    """high, low, close, volume of n bars; `kind` picks the values."""
    rng = np.random.default_rng(seed)
    if kind == "zeros":  # ties everywhere, told apart only by the sign
        close = np.where(rng.integers(0, 2, n) == 1, 0.0, -0.0)
        high, low = close.copy(), close.copy()
    else:
        close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
        high = close + np.abs(rng.normal(0.0, 0.7, n))
        low = close - np.abs(rng.normal(0.0, 0.7, n))
        if kind == "steps":  # coarse values: many equal extremes
            high, low, close = np.round(high / 4), np.round(low / 4), np.round(close / 4)
        if kind == "nan":
            for at in rng.integers(0, n, 3):
                high[at] = np.nan
                close[at] = np.nan
            low[n // 2] = np.nan
    volume = rng.uniform(1_000.0, 5_000.0, n)
    return {"high": high, "low": low, "close": close, "real": close, "volume": volume}


def _assets(mod, count, n, seed, with_nan=True):
    kinds = ["walk", "nan" if with_nan else "walk", "steps", "zeros"]
    sets = [_series(kinds[(k * 3 + seed) % 4] if k % 5 else "walk", n, seed * 100 + k) for k in range(count)]
    return [[np.ascontiguousarray(s[name]) for name in mod.info()["inputs"]] for s in sets]


def _same(got, want, ident, what):
    assert len(got) == len(want), what
    for k, (g, w) in enumerate(zip(got, want)):
        assert g.shape == w.shape, f"{what}: output {k}"
        if ident in TOLERANCE:
            np.testing.assert_allclose(g, w, rtol=0.0, atol=TOLERANCE[ident], equal_nan=True, err_msg=what)
        else:
            bad = np.nonzero(_bits(g) != _bits(w))[0]
            assert bad.size == 0, f"{what}: output {k} differs first at {bad[0]}: {g[bad[0]]!r} != {w[bad[0]]!r}"


def _continued(state, mod, flags):
    extra = [np.ascontiguousarray(_series("walk", 30, 7)[name]) for name in mod.info()["inputs"]]
    return state.batch_indicator(extra, flags)


@pytest.mark.parametrize("with_nan", [True, False], ids=["nan", "no_nan"])
@pytest.mark.parametrize("bars", [300, 2_000, 9_000])
@pytest.mark.parametrize("count", [2, 8, 16])
@pytest.mark.parametrize("ident", sorted(CASES))
def test_equal_length_lanes_equal_whole_runs(ident, count, bars, with_nan):
    if not hasattr(ind, ident):
        pytest.skip("not registered")
    mod = getattr(ind, ident)
    flags = [True] * len(mod.info()["optional_outputs"]) or None
    for opts in CASES[ident]:
        if mod.min_data(opts) > bars:
            continue
        assets = _assets(mod, count, bars, count + bars, with_nan)
        outs, states = mod.simd_by_assets(assets, opts, flags)
        for k, asset in enumerate(assets):
            want, want_state = mod.indicator(asset, opts, flags)
            what = f"{ident} {opts} {count} x {bars} bars, asset {k}"
            _same(outs[k], want, ident, what)
            _same(_continued(states[k], mod, flags), _continued(want_state, mod, flags), ident, what + " (state)")


@pytest.mark.parametrize("ident", sorted(TOLERANCE))
def test_lane_math_lanes_agree_whatever_their_group(ident):
    if not hasattr(ind, ident):
        pytest.skip("not registered")
    mod = getattr(ind, ident)
    assets = _assets(mod, 16, 2_000, 5)
    for opts in CASES[ident]:
        wide, _ = mod.simd_by_assets(assets, opts)
        pair, _ = mod.simd_by_assets([assets[9], assets[3]], opts)
        # A shorter partner: asset 9 runs its last bars in a group of its own.
        uneven, _ = mod.simd_by_assets([assets[9], [x[:1200] for x in assets[3]]], opts)
        for got, want in ((pair[0], wide[9]), (pair[1], wide[3]), (uneven[0], wide[9])):
            for g, w in zip(got, want):
                assert np.array_equal(_bits(g), _bits(w)), f"{ident} {opts}"
