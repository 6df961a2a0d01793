"""Where the batch forms' states keep their rings.

A ring's window is the same in every form; where it starts in storage is
fixed per indicator and batch form:
- oldest first from slot 0 (index 0, prev_idx capacity - 1);
- as the series' last kernel call left it: laid out oldest first before the
  call's bars, so index = (bars of that call) mod capacity, which the train's
  last segment (the series that joins last) sets;
- by asset for STOCHRSI, at the position of the first asset of its lane group.
Each row: the indicator, the batch form, its options, the series lengths
(by asset) or bar count (by option), and per returned state and ring the
expected (index, count, prev_idx); prev_idx is None for rings without one.
The window must hold the whole run's values, oldest first from that index.
"""
import numpy as np
import pytest

import ovira
from _helpers import hlcv, in_age_order, inner

I = ovira.indicators

# Indicators whose batch lanes take lane versions of transcendental functions:
# their windows agree with the whole run's to this absolute tolerance.
LANE_MATH = {"homodynediscriminator": 1e-10, "instantaneoustrendline": 1e-10, "mama": 1e-10,
             "adaptivemsw": 1e-10, "trendmode": 1e-10, "ccfisher": 1e-10}

HD = ("hd.price_buf", "hd.smooth_buf", "hd.detrender_buf", "hd.iq1_buf")
OWN_HD = ("price_buf", "smooth_buf", "detrender_buf", "iq1_buf")
CC = ("cc.price_buf", "cc.smooth_buf")


def _hd(bars):
    """The homodyne's four rings (4, 7, 7, 7 slots) after a last call of `bars` bars."""
    return [(bars % 4, 4, None)] + [(bars % 7, 7, None)] * 3


def _cc(bars):
    """The cyber cycle's two rings (4 and 3 slots) after a last call of `bars` bars."""
    return [(bars % 4, 4, None), (bars % 3, 3, None)]


def _first(p):
    """A full ring of p slots oldest first from slot 0."""
    return (0, p, p - 1)


# (indicator, form, options, lengths or bars, ring paths, per state: one
# (index, count, prev_idx) per ring)
CASES = [
    # ---- by option, oldest first from slot 0
    ("mass", "option", [[5.0], [7.0]], 103, ["buffer"], [[_first(5)], [_first(7)]]),
    ("mfi", "option", [[5.0], [3.0]], 40, ["buffer"], [[_first(5)], [_first(3)]]),
    ("chaikinmf", "option", [[3.0], [5.0]], 25, ["buffer"], [[_first(3)], [_first(5)]]),
    ("vortex", "option", [[3.0], [5.0]], 25, ["buffer"], [[_first(3)], [_first(5)]]),
    ("volatility", "option", [[3.0], [5.0]], 25, ["buffer"], [[_first(3)], [_first(5)]]),
    # ---- by option, as the last kernel call left them
    # m = 10, 20, 20, 30: the sets join at bars 17, 27, 27 and 37, all end at
    # 100; the last call takes 63 bars (index 0 where the whole runs leave 6,
    # 3, 3 and 0).
    ("hilberttransform", "option", [[10.0, 5.0], [20.0, 3.0], [4.0, 20.0], [30.0, 30.0]], 100, ["buffer"],
     [[(0, 7, None)]] * 4),
    # one segment of 30 - 6 bars
    ("cybercycle", "option", [[0.07], [0.5]], 30, ["price_buf", "smooth_buf"], [_cc(24)] * 2),
    # one segment of 60 - 23 bars
    ("mama", "option", [[0.5, 0.05], [0.3, 0.1]], 60, list(HD), [_hd(37)] * 2),
    # the cyber cycle's rings after one segment of 100 - 56 bars (the homodyne
    # that the group shares stays where its pushes left it)
    ("trendmode", "option", [[0.07], [0.0]], 100, list(CC), [_cc(44)] * 2),
    ("ccfisher", "option", [[0.07], [0.0]], 100, list(CC), [_cc(44)] * 2),
    # ---- by asset, oldest first from slot 0
    ("vortex", "asset", [3.0], [20, 14], ["buffer"], [[_first(3)]] * 2),
    # ---- by asset, as the last kernel call left them
    # period 3, assets of 10 and 8 bars: the first runs bars 3 and 4 alone,
    # then both run 5 bars (index 5 mod 3 = 2)
    ("chaikinmf", "asset", [3.0], [10, 8], ["buffer"], [[(2, 3, 1)]] * 2),
    # the 4-bar asset runs one bar after its 3-bar warm-up
    ("mfi", "asset", [3.0], [15, 4], ["buffer"], [[(1, 3, 0)]] * 2),
    # the 5-bar asset runs one bar after its 4-bar warm-up
    ("volatility", "asset", [3.0], [16, 5], ["buffer"], [[(1, 3, 0)]] * 2),
    # the 15-bar asset runs 12 bars after its 3-bar warm-up
    ("fisher", "asset", [3.0], [20, 15], ["state.buffer"], [[_first(3)]] * 2),
    # the 150-bar asset runs 129 bars after its warm-up of 14 + 3 + 4
    ("stoch", "asset", [14.0, 3.0, 4.0], [300, 250, 200, 150], ["state.prev_k", "state.prev_d"],
     [[(0, 3, 2), (1, 4, 0)]] * 4),
    # the shorter asset runs 60 - 22 bars
    ("homodynediscriminator", "asset", [], [90, 60], list(OWN_HD), [_hd(38)] * 2),
    # [20, 10]: the 60-bar asset runs 60 - 27 bars
    ("hilberttransform", "asset", [20.0, 10.0], [100, 60], ["buffer"], [[(33 % 7, 7, None)]] * 2),
    ("cybercycle", "asset", [0.2], [40, 20], ["price_buf", "smooth_buf"], [_cc(14)] * 2),
    ("instantaneoustrendline", "asset", [], [60, 40], list(HD), [_hd(18)] * 2),
    ("mama", "asset", [0.5, 0.05], [60, 40], list(HD), [_hd(17)] * 2),
    ("adaptivemsw", "asset", [], [60, 40], list(HD), [_hd(17)] * 2),
    ("trendmode", "asset", [0.07], [100, 70], list(HD + CC), [_hd(14) + _cc(14)] * 2),
    ("ccfisher", "asset", [0.07], [100, 70], list(HD + CC), [_hd(14) + _cc(14)] * 2),
    # ---- by asset, at the position of the group's first asset: the 30-bar
    # asset's own window stands at index 0 (its 24 bars after a 6-bar
    # warm-up), and the 25-bar asset's is laid out there too
    ("stochrsi", "asset", [3.0], [30, 25], ["state.buffer"], [[_first(3)]] * 2),
]


def _inputs(ident, n, seed):
    high, low, close, volume = hlcv(n, seed)
    data = {"high": high, "low": low, "close": close, "volume": volume, "real": close}
    return [data[k] for k in getattr(I, ident).info()["inputs"]]


def _ring(text, path):
    for key in path.split("."):
        text = text[key]
    return text


def _window(ring):
    """The ring's values oldest first, read from its index (one window of a
    mirror ring; each row of a two-row ring)."""
    store = ring.get("vals", ring.get("vecs"))
    at, cap = ring["index"], ring.get("capacity", len(store))
    if len(store) == 2 * cap and not isinstance(store[0], list):
        assert store[:cap] == store[cap:]  # the mirror copy follows the ring
        return store[at:at + cap]
    if len(store) != cap:  # rows
        return [row[at:] + row[:at] for row in store]
    return store[at:] + store[:at]


def _runs(ident, form, options, size):
    m = getattr(I, ident)
    if form == "asset":
        assets = [_inputs(ident, n, 5 + k) for k, n in enumerate(size)]
        _, states = m.simd_by_assets(assets, options)
        return [(s, m.indicator(a, options)[1]) for s, a in zip(states, assets)]
    x = _inputs(ident, size, 5)
    _, states = m.simd_by_options(x, options)
    return [(s, m.indicator(x, o)[1]) for s, o in zip(states, options)]


@pytest.mark.parametrize("ident, form, options, size, paths, want", CASES,
                         ids=[f"{c[0]}-by_{c[1]}" for c in CASES])
def test_batch_ring_layout(ident, form, options, size, paths, want):
    runs = _runs(ident, form, options, size)
    assert len(runs) == len(want)
    for k, ((state, whole), rings) in enumerate(zip(runs, want)):
        got = inner(state)
        assert [(_ring(got, p)["index"], _ring(got, p)["count"], _ring(got, p).get("prev_idx")) for p in paths] \
            == rings, f"state {k}"
        for p in paths:
            w = _window(_ring(inner(whole), p))
            g = _window(_ring(got, p))
            if ident in LANE_MATH:
                np.testing.assert_allclose(np.asarray(g, dtype=float), np.asarray(w, dtype=float),
                                           rtol=0.0, atol=LANE_MATH[ident])
            else:
                assert g == w, f"state {k}, {p}"
        if ident not in LANE_MATH and ident != "fisher":
            # Everything else as the whole run leaves it.
            assert in_age_order(state) == in_age_order(whole)


def test_chaikinmf_by_asset_example():
    # Period 3, asset A of 10 bars and B of 8: A runs bars 3 and 4 alone, then
    # both run 5 bars. A's ring holds the pairs of bars 8, 9, 7 (index 2),
    # where its whole run holds those of bars 9, 7, 8 (index 1).
    a, b = _inputs("chaikinmf", 10, 1), _inputs("chaikinmf", 8, 2)
    _, states = I.chaikinmf.simd_by_assets([a, b], [3.0])
    ring = inner(states[0])["buffer"]
    assert (ring["index"], ring["prev_idx"]) == (2, 1)
    assert [pair[1] for pair in ring["vals"]] == [a[3][8], a[3][9], a[3][7]]
    whole = inner(I.chaikinmf.indicator(a, [3.0])[1])["buffer"]
    assert whole["index"] == 1 and [pair[1] for pair in whole["vals"]] == [a[3][9], a[3][7], a[3][8]]
