"""The four forms of every indicator agree bit for bit.

For each registered indicator (one row of OPTIONS per id) and random OHLCV-like
data:
- whole input = the input split at several points and continued through
  batch_indicator;
- a state continued after __getstate__/__setstate__, pickle and deepcopy
  continues exactly like the original;
- each lane of simd_by_assets (N = 2, 4, 8, 16, assets of unequal length) =
  that asset's whole-input run, outputs and state;
- each lane of simd_by_options (where offered, mixed option sets) = that
  option set's whole-input run, outputs and state;
- the same again over bad ticks (high below low) for indicators of high and low;
- the same again over bars with NaN, +inf, -inf and 0 among them, NaN
  outputs compared by their bits too (sign included);
- min_data(options) bars give a result and one bar fewer NotEnoughData;
  unequal input lengths give InvalidInputs; a NaN, +inf or -inf option
  InvalidOptions in every form.

States are compared by what they do: continuing two states over the same new
bars must give the same bits (batch forms may lay their rings out oldest
first, so their texts can differ while their values agree).

A new indicator joins by adding its row to OPTIONS (and BY_OPTION when it has
simd_by_options).
"""
import copy
import itertools
import pickle

import numpy as np
import pytest

import ovira
from _ovira_ids import NO_BY_OPTIONS

ind = ovira.indicators

# Valid options for the whole-input, by-asset and streaming checks.
OPTIONS = {
    "sma": [14.0],
    "ema": [14.0],
    "wilders": [14.0],
    "highpass": [10.0],
    "supersmoother": [10.0],
    "roofingfilter": [10.0, 48.0],
    "hilberttransform": [10.0, 48.0],
    "max": [14.0],
    "min": [14.0],
    "wma": [14.0],
    "dema": [9.0],
    "tema": [7.0],
    "trima": [14.0],
    "zlema": [14.0],
    "trix": [7.0],
    "hma": [16.0],
    "vwma": [14.0],
    "ad": [],
    "adosc": [3.0, 10.0],
    "obv": [],
    "nvi": [],
    "pvi": [],
    "vwap": [],
    "mfi": [14.0],
    "emv": [],
    "kvo": [10.0, 30.0],
    "vosc": [12.0, 26.0],
    "wad": [],
    "chaikinmf": [14.0],
    "marketfi": [],
    "apo": [12.0, 26.0],
    "ppo": [12.0, 26.0],
    "macd": [12.0, 26.0, 9.0],
    "elderray": [13.0],
    "smaenvelope": [14.0, 2.5],
    "md": [14.0],
    "stddev": [14.0],
    "vidya": [5.0, 20.0, 0.2],
    "cmo": [14.0],
    "kama": [10.0],
    "ef": [10.0],
    "mama": [0.5, 0.05],
    "tr": [],
    "atr": [14.0],
    "natr": [14.0],
    "trvi": [14.0],
    "cvi": [10.0],
    "mass": [25.0],
    "ultosc": [7.0, 14.0, 28.0],
    "dm": [14.0],
    "di": [14.0],
    "dx": [14.0],
    "adx": [14.0],
    "adxr": [14.0],
    "aroon": [14.0],
    "aroonosc": [14.0],
    "psar": [0.02, 0.2],
    "supertrend": [10.0, 3.0],
    "vortex": [14.0],
    "bbands": [20.0, 2.0],
    "keltnerchannel": [20.0, 2.0],
    "chandelierexit": [22.0, 3.0],
    "volatility": [20.0],
    "linreg": [14.0],
    "tsf": [14.0],
    "fosc": [14.0],
    "dpo": [20.0],
    "mom": [10.0],
    "roc": [10.0],
    "rocr": [10.0],
    "bop": [],
    "avgprice": [],
    "medprice": [],
    "typprice": [],
    "wcprice": [],
    "pivotpoint": [3.0],
    "qstick": [14.0],
    "ao": [],
    "rsi": [14.0],
    "cci": [20.0],
    "fisher": [10.0],
    "homodynediscriminator": [],
    "msw": [14.0],
    "adaptivemsw": [],
    "instantaneoustrendline": [],
    "cybercycle": [0.07],
    "trendmode": [0.0],
    "ccfisher": [0.0],
    "willr": [14.0],
    "stoch": [14.0, 3.0, 3.0],
    "stochrsi": [14.0],
    "donchianchannel": [20.0],
    "ichimoku": [9.0, 26.0],
    "vhf": [14.0],
}

# Periods for the by-option checks: mixed, so that lanes join at different bars.
_PERIODS = [3.0, 7.0, 2.0, 12.0, 5.0, 9.0, 4.0, 15.0, 6.0, 10.0, 8.0, 20.0, 11.0, 13.0, 2.0, 17.0]


def _periods(first_extra=()):
    return [[p, *first_extra] for p in _PERIODS]


# [short_period, long_period] pairs: fractional ones among them ([2.5, 4.9] runs
# as [2, 4]), and [1, 2], the shortest.
_SHORT_LONG = [
    [2.0, 5.0], [3.0, 7.0], [5.0, 9.0], [1.0, 2.0], [12.0, 26.0], [4.0, 11.0], [7.0, 15.0], [2.5, 4.9],
    [9.0, 20.0], [6.0, 13.0], [3.0, 30.0], [10.0, 21.0], [2.0, 3.0], [8.0, 17.0], [5.0, 35.0], [13.0, 27.0],
]

# 16 option sets per id; the first N are used for a batch of N.
BY_OPTION = {
    "sma": _periods(),
    "ema": _periods(),
    "wilders": _periods(),
    # period 1 (no warm-up bar but one) beside longer ones
    "highpass": [[p] for p in (1.0, *_PERIODS[1:])],
    "supersmoother": [[p] for p in (1.0, *_PERIODS[1:])],
    # either stage the longer, equal periods, period 1 in either place and
    # fractional ones ([9.9, 6.2] runs as [9, 6])
    "roofingfilter": [[10.0, 48.0], [48.0, 10.0], [3.0, 7.0], [7.0, 3.0], [1.0, 1.0], [2.5, 4.9], [5.0, 5.0],
                      [1.0, 20.0], [20.0, 1.0], [8.0, 12.0], [12.0, 8.0], [4.0, 30.0], [30.0, 4.0], [6.0, 9.0],
                      [9.9, 6.2], [2.0, 2.0]],
    # the roofing filter's sets: either period the longer, equal ones, period 1
    # in either place, fractional ones; the lanes join at m + 7
    "hilberttransform": [[10.0, 48.0], [48.0, 10.0], [3.0, 7.0], [7.0, 3.0], [1.0, 1.0], [2.5, 4.9], [5.0, 5.0],
                         [1.0, 20.0], [20.0, 1.0], [8.0, 12.0], [12.0, 8.0], [4.0, 30.0], [30.0, 4.0], [6.0, 9.0],
                         [9.9, 6.2], [2.0, 2.0]],
    "max": _periods(),
    "min": _periods(),
    "wma": _periods(),
    "dema": _periods(),
    "tema": _periods(),
    # periods 1 and 2 beside longer ones: their lanes follow the same rules
    "trima": [[p] for p in (1.0, *_PERIODS[1:])],
    "zlema": [[p] for p in (1.0, *_PERIODS[1:])],
    "trix": [[p] for p in (1.0, *_PERIODS[1:])],
    "hma": _periods(),
    "vwma": _periods(),
    "adosc": _SHORT_LONG,
    # period 1 beside longer ones: a window of one flow
    "mfi": [[p] for p in (1.0, *_PERIODS[1:])],
    # [1, 1.5] runs with both periods 1, [3.2, 3.7] with both 3.
    "kvo": [[1.0, 1.5], [3.2, 3.7], *_SHORT_LONG[2:]],
    "vosc": [[1.0, 1.5], [3.2, 3.7], *_SHORT_LONG[2:]],
    # period 1 (a window of one pair) and a fractional period beside longer ones
    "chaikinmf": [[p] for p in (1.0, 2.9, *_PERIODS[2:])],
    "apo": _SHORT_LONG,
    "ppo": _SHORT_LONG,
    # Signal periods of 1 (and 1.5, also one bar) and a fractional sum.
    "macd": [[s, l, g] for (s, l), g in zip(_SHORT_LONG, [9.0, 1.0, 3.0, 2.0, 9.0, 1.5, 4.0, 3.6,
                                                          5.0, 2.0, 7.0, 6.0, 1.0, 3.0, 10.0, 8.0])],
    "elderray": [[p] for p in (1.0, *_PERIODS[1:])],
    "smaenvelope": [[p, 1.0 + 0.5 * i] for i, p in enumerate(_PERIODS)],
    "md": _periods(),
    "stddev": _periods(),
    # periods 1 and fractional ones beside longer ones
    "pivotpoint": [[p] for p in (1.0, 2.5, *_PERIODS[2:])],
    # short and long windows of every proportion; [2.5, 2.9] makes both 2
    "vidya": [[2.0, 5.0, 0.5], [3.0, 10.0, 0.2], [1.0, 4.0, 0.3], [5.0, 20.0, 0.1], [2.5, 2.9, 0.6],
              [4.0, 9.0, 0.25], [2.0, 3.0, 0.5], [7.0, 15.0, 0.15], [3.0, 6.0, 0.4], [6.0, 12.0, 0.2],
              [1.0, 2.0, 0.9], [10.0, 30.0, 0.05], [4.0, 11.0, 0.3], [9.0, 13.0, 0.2], [2.0, 8.0, 0.7],
              [12.0, 17.0, 0.35]],
    "cmo": [[p] for p in (1.0, *_PERIODS[1:])],
    "kama": _periods(),
    # [fast_limit, slow_limit]: fast_limit 1, limits close together and far apart
    "mama": [[0.5, 0.05], [1.0, 0.05], [0.3, 0.29], [0.9, 0.01], [0.25, 0.1], [0.75, 0.5], [0.6, 0.02],
             [1.0, 0.99], [0.1, 0.05], [0.45, 0.3], [0.8, 0.2], [0.55, 0.06], [0.35, 0.15], [0.95, 0.9],
             [0.2, 0.01], [0.65, 0.4]],
    "ef": _periods(),
    "atr": _periods(),
    "natr": _periods(),
    "trvi": _periods(),
    # period 1 (a ring of one EMA) and a fractional period beside longer ones
    "cvi": [[p] for p in (1.0, *_PERIODS[1:7], 2.5, *_PERIODS[8:])],
    # short and long sums mixed, a fractional period among them
    "mass": [[p] for p in (1.0, *_PERIODS[1:7], 2.9, 25.0, *_PERIODS[9:])],
    # short = medium and medium = long among them, a long period of 1, and
    # fractional ones ([2.9, 3.5, 10.2] runs as [2, 3, 10]).
    "ultosc": [[7.0, 14.0, 28.0], [2.0, 3.0, 5.0], [1.0, 1.0, 1.0], [5.0, 10.0, 10.0], [10.0, 10.0, 10.0],
               [2.9, 3.5, 10.2], [3.0, 3.0, 20.0], [4.0, 8.0, 16.0], [1.0, 2.0, 3.0], [6.0, 12.0, 40.0],
               [7.0, 14.0, 28.0], [2.0, 9.0, 9.0], [5.0, 6.0, 33.0], [1.0, 5.0, 12.0], [8.0, 16.0, 24.0],
               [3.0, 7.0, 11.0]],
    # period 1 (no warm-up, weight 0) beside longer ones
    "dm": [[p] for p in (1.0, *_PERIODS[1:])],
    "di": [[p] for p in (1.0, *_PERIODS[1:])],
    "dx": [[p] for p in (1.0, *_PERIODS[1:])],
    "adx": [[p] for p in (1.0, *_PERIODS[1:])],
    "adxr": _periods(),  # 2 is ADXR's shortest period
    # period 1 (a window of two bars) and a fractional one beside longer ones
    "aroon": [[p] for p in (1.0, 2.7, *_PERIODS[2:])],
    "aroonosc": [[p] for p in (1.0, 2.7, *_PERIODS[2:])],
    # steps and caps of every proportion, a cap just above the step among them
    "psar": [[0.02, 0.2], [0.01, 0.1], [0.05, 0.5], [0.02, 0.021], [0.1, 0.3], [0.03, 0.25], [0.2, 0.9],
             [0.015, 0.15], [0.04, 0.4], [0.02, 1.0], [0.08, 0.2], [0.025, 0.125], [0.06, 0.6], [0.01, 0.5],
             [0.3, 0.31], [0.02, 0.12]],
    # period 1 (ATR = true range) beside longer ones, steps small and large
    "supertrend": [[p, 0.5 + 0.5 * i] for i, p in enumerate((1.0, *_PERIODS[1:]))],
    "vortex": [[p] for p in (1.0, *_PERIODS[1:])],
    "bbands": [[p, 1.0 + 0.25 * i] for i, p in enumerate(_PERIODS)],
    # period 1 (its window is the bar itself) beside longer ones, and the same
    # period with different steps
    "keltnerchannel": [[p, 0.5 + 0.25 * i] for i, p in enumerate((1.0, *_PERIODS[1:]))],
    "chandelierexit": [[p, 0.5 + 0.25 * i] for i, p in enumerate((1.0, *_PERIODS[1:]))],
    "volatility": _periods(),
    "linreg": _periods(),
    "tsf": _periods(),
    "fosc": _periods(),
    "dpo": [[p - 1.0] for p in _PERIODS],  # period 1 included
    "mom": _periods(),
    "roc": _periods(),
    "rocr": _periods(),
    "qstick": _periods(),
    "rsi": _periods(),
    "cci": _periods(),
    # period 1 beside longer ones: its warm-up writes output 0 as well
    "fisher": [[p] for p in (1.0, *_PERIODS[1:])],
    # period 1 and computed rows (51) beside literal ones (6 .. 50) and
    # periods below 8 (four accumulator lanes in the first transform)
    "msw": [[p] for p in (1.0, *_PERIODS[1:14], 51.0, 50.0)],
    # period 1 beside longer ones: a window of the bar itself
    "willr": [[p] for p in (1.0, *_PERIODS[1:])],
    # k_period 1 and [1, 1, 1] (S = 3) beside longer sets; fractional options
    # (their float sum sets min_data); different S, so lanes join at different bars
    "stoch": [[1.0, 1.0, 1.0], [1.0, 3.0, 2.0], [14.0, 3.0, 3.0], [5.0, 1.0, 4.0],
              [2.5, 2.5, 2.5], [9.0, 5.0, 1.0], [20.0, 3.0, 3.0], [3.0, 7.0, 2.0],
              [14.9, 3.2, 3.7], [6.0, 2.0, 6.0], [12.0, 1.0, 1.0], [4.0, 4.0, 4.0],
              [8.0, 3.0, 5.0], [2.0, 2.0, 9.0], [17.0, 6.0, 3.0], [10.0, 10.0, 10.0]],
    # period 1 (a window of one RSI) beside longer ones, 14 and 15 among them
    "stochrsi": [[p] for p in (1.0, 14.0, *_PERIODS[2:])],
    "donchianchannel": [[p] for p in (1.0, *_PERIODS[1:])],
    # three window pairs per lane; [9.5, 9.9] runs its short and medium windows
    # at one length, [9, 26.5] needs a bar more than [9, 26]
    "ichimoku": [*_SHORT_LONG[:13], [9.5, 9.9], [9.0, 26.5], _SHORT_LONG[15]],
    "vhf": [[p] for p in (1.0, *_PERIODS[1:])],
    # alphas near both ends of (0, 1) and repeated ones
    "cybercycle": [[a] for a in (0.07, 0.5, 1e-6, 0.999999, 0.2, 0.07, 0.35, 0.9, 0.01, 0.6, 0.15, 0.75, 0.05,
                                 0.45, 0.3, 0.99)],
    # adaptive (0 and -0.0) beside fixed factors, one of them twice
    "trendmode": [[a] for a in (0.07, 0.0, 0.5, 0.999, 0.2, -0.0, 0.07, 0.01, 0.3, 0.0, 0.9, 0.15, 0.6, 0.05,
                                0.45, 0.8)],
    "ccfisher": [[a] for a in (0.0, 0.07, 0.5, 0.999, -0.0, 0.2, 0.07, 0.01, 0.3, 0.0, 0.9, 0.15, 0.6, 0.05,
                               0.45, 0.8)],
}

# Indicators whose batch lanes use transcendental functions with a stated
# tolerance: the keyword arguments of np.testing.assert_allclose for their
# lanes against the whole run (FISHER's lane logarithm: 2e-14 absolute). The
# whole run and the continuation are still compared bit for bit, and so is
# everything else.
TOLERANCE = {"fisher": {"rtol": 0.0, "atol": 2e-14}, "homodynediscriminator": {"rtol": 0.0, "atol": 1e-10},
             # MSW's lane arctangent, sine and cosine of the phase: 2e-15
             "msw": {"rtol": 0.0, "atol": 2e-15},
             # ADAPTIVEMSW's discriminator (lane arctangent): dc_period in its
             # last bits, sine and lead_sine only where a window length moves
             "adaptivemsw": {"rtol": 0.0, "atol": 1e-10},
             # the homodyne step's lane arctangent, carried into the trendline
             "instantaneoustrendline": {"rtol": 1e-12, "atol": 1e-10},
             # MAMA's lane arctangent (its phase and the embedded discriminator's
             # period), carried through the recursions
             "mama": {"rtol": 0.0, "atol": 1e-10},
             # by asset: the lane arctangent of the homodyne (adaptive mode)
             "trendmode": {"rtol": 0.0, "atol": 1e-10},
             # the lane logarithm, and by asset the lane arctangent
             "ccfisher": {"rtol": 0.0, "atol": 1e-10}}

EXCLUDED = {"candlestick"}  # its own surface and tests

# Indicators whose every computation gives one set of values from the last
# bars (the pivot point's seven levels) rather than one value per bar: a
# continued run ends with the result of the whole run.
ONE_SET_PER_CALL = {"pivotpoint"}


def _ids():
    ids = [i for i in ind.__all__ if i not in EXCLUDED]
    return ids or [pytest.param(None, marks=pytest.mark.skip(reason="no indicator registered"))]


def _market(n, seed, inverted=False):
    rng = np.random.default_rng(seed)
    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
    opn = close + rng.normal(0.0, 0.5, n)
    high = np.maximum(opn, close) + np.abs(rng.normal(0.0, 0.7, n))
    low = np.minimum(opn, close) - np.abs(rng.normal(0.0, 0.7, n))
    if inverted:
        # Bad ticks: every third bar has its high below its low.
        high[::3], low[::3] = low[::3].copy(), high[::3].copy()
    volume = rng.uniform(1_000.0, 5_000.0, n)
    return {"open": opn, "high": high, "low": low, "close": close, "volume": volume, "real": close}


def _inputs(mod, n, seed, inverted=False):
    data = _market(n, seed, inverted)
    return [np.ascontiguousarray(data[name]) for name in mod.info()["inputs"]]


# Optional outputs that info() lists among its outputs: flags 0 and 1 of
# ULTOSC ask for tr and bp.
FLAGS_OUTSIDE_INFO = {"ultosc": 2}


def _flag_sets(mod):
    k = len(mod.info()["optional_outputs"]) or FLAGS_OUTSIDE_INFO.get(mod.info()["name"], 0)
    if k == 0:
        return [None]
    if k <= 3:
        return [list(c) for c in itertools.product([False, True], repeat=k)]
    return [[False] * k, [True] * k]


# The sign of a NaN output: where two NaN of different sign meet in an addition
# or a product (an input NaN and the negative NaN of 0 / 0 or inf - inf), the
# one passed on depends on the operand order the compiler picked, which can
# differ between the one-lane loop and the lane kernels, between a loop's
# paired and single steps, between the FMA and baseline copies of a kernel and
# between builds (the sanitizer tree's -O0 differs from -O2). NaN outputs are
# therefore compared as NaN, every other value bit for bit; only the outputs
# that a NaN never leaves (kNanStays: the drivers rewrite their trailing NaN
# run as the one quiet NaN) have the same NaN bits in every form by
# construction, and are compared by their bits. Output indices, or None for
# every output.
NAN_SIGN_KEPT = {ident: None for ident in (
    "ad", "adosc", "ccfisher", "cybercycle", "fisher", "fosc", "hma", "linreg", "nvi", "obv", "pvi",
    "stddev", "stoch", "trendmode", "tsf", "vhf", "vidya", "vosc", "wma")}
NAN_SIGN_KEPT["mfi"] = {0}


def _nan_sign_kept(ident, k):
    if ident not in NAN_SIGN_KEPT:
        return False
    outs = NAN_SIGN_KEPT[ident]
    return outs is None or k in outs


def _bits(a, nan_sign=True):
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = a.view(np.uint64).copy()
    if not nan_sign:
        b[np.isnan(a)] = 0x7FF8000000000000
    return b


def _hex(x):
    return f"{x!r} ({np.float64(x).view(np.uint64):#018x})"


def assert_same(got, want, ident, what, lanes=False):
    assert len(got) == len(want), f"{what}: {len(got)} outputs, expected {len(want)}"
    tol = TOLERANCE.get(ident) if lanes else None
    for k, (g, w) in enumerate(zip(got, want)):
        assert g.shape == w.shape, f"{what}: output {k} has shape {g.shape}, expected {w.shape}"
        nan_sign = _nan_sign_kept(ident, k)
        if tol is None:
            bad = np.nonzero(_bits(g, nan_sign) != _bits(w, nan_sign))[0]
            assert bad.size == 0, f"{what}: output {k} differs first at {bad[0]}: {_hex(g[bad[0]])} != {_hex(w[bad[0]])}"
        else:
            np.testing.assert_allclose(g, w, equal_nan=True, err_msg=what, **tol)
            if nan_sign:
                nan = np.isnan(g)
                bad = np.nonzero(nan & (_bits(g) != _bits(w)))[0]
                assert bad.size == 0, f"{what}: output {k} NaN differs first at {bad[0]}: {_hex(g[bad[0]])} != {_hex(w[bad[0]])}"


def _continue(state, mod, seed, flags):
    """Outputs of the state continued over 40 new bars in two chunks."""
    extra = _inputs(mod, 40, seed)
    first = state.batch_indicator([x[:13] for x in extra], flags)
    second = state.batch_indicator([x[13:] for x in extra], flags)
    return [np.concatenate([a, b]) for a, b in zip(first, second)]


def assert_same_state(got, want, mod, ident, what, flags, lanes=False):
    assert type(got) is type(want)
    assert_same(_continue(got, mod, 991, flags), _continue(want, mod, 991, flags), ident, what + " (state)", lanes)


@pytest.mark.parametrize("ident", _ids())
def test_every_indicator_has_a_row(ident):
    assert ident in OPTIONS, f"add {ident!r} to OPTIONS in {__file__}"
    if ident not in NO_BY_OPTIONS:
        assert ident in BY_OPTION, f"add {ident!r} to BY_OPTION in {__file__}"
        assert len(BY_OPTION[ident]) == 16


@pytest.mark.parametrize("inverted", [False, True], ids=["bars", "inverted_bars"])
@pytest.mark.parametrize("ident", _ids())
def test_split_and_continued_equals_whole(ident, inverted):
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    if inverted and not _has_bar_range(mod):
        pytest.skip("no high and low inputs")
    opts = OPTIONS[ident]
    data = _inputs(mod, 300, 1, inverted)
    need = mod.min_data(opts)
    for flags in _flag_sets(mod):
        whole, whole_state = mod.indicator(data, opts, flags)
        for cuts in ([need], [need + 1, need + 2, 150], [need + 37, 299]):
            head = cuts[0]
            outs, state = mod.indicator([x[:head] for x in data], opts, flags)
            pieces = [list(outs)]
            bounds = cuts[1:] + [300]
            start = head
            for end in bounds:
                pieces.append(state.batch_indicator([x[start:end] for x in data], flags))
                start = end
            if ident in ONE_SET_PER_CALL:
                joined = pieces[-1]
            else:
                joined = [np.concatenate([p[k] for p in pieces]) for k in range(len(whole))]
            assert_same(joined, whole, ident, f"{ident} split at {cuts} flags {flags}")
            assert state.__getstate__() == whole_state.__getstate__(), f"{ident} split at {cuts}: state text"


# Continuations in calls of one to a few bars and back to longer ones: a
# call of a few bars may step its state where it lies (the cycle
# indicators' homodyne) instead of in the lane form of longer calls; both
# give the whole run's bits and state text.
@pytest.mark.parametrize("ident", _ids())
def test_short_chunks_continue_as_whole(ident):
    if ident not in OPTIONS or ident in ONE_SET_PER_CALL:
        pytest.skip("no options row, or one set per call")
    mod = getattr(ind, ident)
    opts = OPTIONS[ident]
    data = _inputs(mod, 200, 5)
    for flags in _flag_sets(mod):
        whole, whole_state = mod.indicator(data, opts, flags)
        start = mod.min_data(opts)
        outs, state = mod.indicator([x[:start] for x in data], opts, flags)
        pieces = [list(outs)]
        for size in (1, 2, 3, 4, 5, 6, 1, 40, 4, 1, 3):
            pieces.append(state.batch_indicator([x[start:start + size] for x in data], flags))
            start += size
        pieces.append(state.batch_indicator([x[start:] for x in data], flags))
        joined = [np.concatenate([p[k] for p in pieces]) for k in range(len(whole))]
        assert_same(joined, whole, ident, f"{ident} in short chunks, flags {flags}")
        assert state.__getstate__() == whole_state.__getstate__(), f"{ident} in short chunks: state text"


# Continuations of states that keep long windows: the joined copy of the
# kept bars and a chunk's first bars goes past the few hundred values that a
# call holds on the stack (inputs x (window + chunk) values), and stays below
# for one bar.
LONG_WINDOWS = {"sma": [300.0], "vwma": [260.0], "willr": [200.0], "ichimoku": [9.0, 130.0], "stoch": [180.0, 3.0, 3.0]}


@pytest.mark.parametrize("ident", sorted(LONG_WINDOWS))
def test_long_windows_continue_as_whole(ident):
    mod = getattr(ind, ident)
    opts = LONG_WINDOWS[ident]
    data = _inputs(mod, 2000, 3)
    whole, whole_state = mod.indicator(data, opts)
    head = mod.min_data(opts) + 5
    outs, state = mod.indicator([x[:head] for x in data], opts)
    pieces, start = [list(outs)], head
    for size in (1, 1, 7, 120, 259, 260, 261, 300, 1, 60):
        end = start + size
        pieces.append(state.batch_indicator([x[start:end] for x in data]))
        start = end
    pieces.append(state.batch_indicator([x[start:] for x in data]))
    joined = [np.concatenate([p[k] for p in pieces]) for k in range(len(whole))]
    assert_same(joined, whole, ident, f"{ident} {opts}: continued in chunks")
    assert state.__getstate__() == whole_state.__getstate__()


@pytest.mark.parametrize("ident", _ids())
def test_state_round_trips(ident):
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    opts = OPTIONS[ident]
    flags = _flag_sets(mod)[-1]
    _, state = mod.indicator(_inputs(mod, 200, 2), opts, flags)
    _, other = mod.indicator(_inputs(mod, 120, 3), opts, flags)
    text = state.__getstate__()
    other.__setstate__(text)
    assert other.__getstate__() == text
    copies = {
        "__setstate__": other,
        "pickle": pickle.loads(pickle.dumps(state)),
        "deepcopy": copy.deepcopy(state),
        "copy": copy.copy(state),
    }
    want = _continue(state, mod, 5, flags)
    for how, twin in copies.items():
        assert_same(_continue(twin, mod, 5, flags), want, ident, f"{ident} after {how}")


def _has_bar_range(mod):
    names = mod.info()["inputs"]
    return "high" in names and "low" in names


@pytest.mark.parametrize("inverted", [False, True], ids=["bars", "inverted_bars"])
@pytest.mark.parametrize("n", [2, 4, 8, 16])
@pytest.mark.parametrize("ident", _ids())
def test_by_asset_lanes_equal_whole_runs(ident, n, inverted):
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    if inverted and not _has_bar_range(mod):
        pytest.skip("no high and low inputs")
    opts = OPTIONS[ident]
    need = mod.min_data(opts)
    assets = [_inputs(mod, need + 7 * ((k * 5) % n) + (k % 3), 10 + k, inverted) for k in range(n)]
    for flags in _flag_sets(mod):
        outs, states = mod.simd_by_assets(assets, opts, flags)
        assert len(outs) == n and len(states) == n
        for k, asset in enumerate(assets):
            want, want_state = mod.indicator(asset, opts, flags)
            what = f"{ident} N={n} asset {k} flags {flags}"
            assert_same(outs[k], want, ident, what, lanes=True)
            assert_same_state(states[k], want_state, mod, ident, what, flags, lanes=True)


@pytest.mark.parametrize("inverted", [False, True], ids=["bars", "inverted_bars"])
@pytest.mark.parametrize("n", [2, 4, 8, 16])
@pytest.mark.parametrize("ident", _ids())
def test_by_option_lanes_equal_whole_runs(ident, n, inverted):
    if ident in NO_BY_OPTIONS:
        assert not hasattr(getattr(ind, ident), "simd_by_options")
        return
    if ident not in BY_OPTION:
        pytest.skip("no by-option row")
    mod = getattr(ind, ident)
    if inverted and not _has_bar_range(mod):
        pytest.skip("no high and low inputs")
    sets = BY_OPTION[ident][:n]
    data = _inputs(mod, 260, 4, inverted)
    for flags in _flag_sets(mod):
        outs, states = mod.simd_by_options(data, sets, flags)
        assert len(outs) == n and len(states) == n
        for j, opts in enumerate(sets):
            want, want_state = mod.indicator(data, opts, flags)
            what = f"{ident} N={n} option set {j} {opts} flags {flags}"
            assert_same(outs[j], want, ident, what, lanes=True)
            assert_same_state(states[j], want_state, mod, ident, what, flags, lanes=True)


_SPECIALS = np.array([np.nan, np.inf, -np.inf, 0.0])


def _spiked(mod, n, seed, start):
    """Market bars with NaN, +inf, -inf and 0 at random bars from `start` on."""
    data = _inputs(mod, n, seed)
    rng = np.random.default_rng(seed + 7919)
    for x in data:
        at = rng.integers(min(start, n - 1), n, max(2, n // 20))
        x[at] = _SPECIALS[rng.integers(0, 4, at.size)]
    return data


@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("ident", _ids())
def test_forms_agree_over_non_finite_bars(ident, seed):
    """NaN, infinities and zeros give NaN outputs (0 / 0, inf - inf, a NaN input):
    every form gives them with the same bits as the whole run, sign included."""
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    opts = OPTIONS[ident]
    need = mod.min_data(opts)
    flags = _flag_sets(mod)[-1]
    data = _spiked(mod, need + 150, 100 + seed, need)
    whole, _ = mod.indicator(data, opts, flags)
    if ident not in ONE_SET_PER_CALL:
        for cut in (need, need + 1, need + 40, need + 77):
            outs, state = mod.indicator([x[:cut] for x in data], opts, flags)
            more = state.batch_indicator([x[cut:] for x in data], flags)
            joined = [np.concatenate([a, b]) for a, b in zip(outs, more)]
            assert_same(joined, whole, ident, f"{ident} seed {seed} split at {cut}")
    n = 8
    assets = [_spiked(mod, need + 30 + 7 * ((k * 5) % n) + (k % 3), 200 + 10 * seed + k, need) for k in range(n)]
    outs, _ = mod.simd_by_assets(assets, opts, flags)
    for k, asset in enumerate(assets):
        want, _ = mod.indicator(asset, opts, flags)
        assert_same(outs[k], want, ident, f"{ident} seed {seed} by asset, asset {k}", lanes=True)
    if ident in BY_OPTION and ident not in NO_BY_OPTIONS:
        sets = BY_OPTION[ident][:n]
        outs, _ = mod.simd_by_options(data, sets, flags)
        for j, o in enumerate(sets):
            want, _ = mod.indicator(data, o, flags)
            assert_same(outs[j], want, ident, f"{ident} seed {seed} by option, set {o}", lanes=True)


# A NaN index (inf / inf) meeting a NaN close's ratio, at the last bar of a
# lane's segment (the other asset is shorter) where the whole run steps it as
# the second of a pair.
_NAN_SIGN_ROWS = [
    ("nvi", [[1.0, 2.0, np.inf, np.inf, 1.0, np.nan], [6.0, 5.0, 4.0, 3.0, 2.0, 1.0]]),
    ("pvi", [[1.0, 2.0, np.inf, np.inf, 1.0, np.nan], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]]),
]


@pytest.mark.parametrize("ident,asset", _NAN_SIGN_ROWS, ids=[r[0] for r in _NAN_SIGN_ROWS])
def test_nan_outputs_have_one_sign_in_every_form(ident, asset):
    mod = getattr(ind, ident)
    asset = [np.array(x) for x in asset]
    want, _ = mod.indicator(asset, [])
    assert np.isnan(want[0][-3:]).all()
    assert (_bits(want[0][-3:]) == 0x7FF8000000000000).all()
    short = [np.array([1.0, 2.0, 3.0]), np.array([1.0, 2.0, 3.0])]
    outs, _ = mod.simd_by_assets([asset, short], [])
    assert_same(outs[0], want, ident, f"{ident} by asset")


# A few hand-written bindings report the kind by its sentence.
_TEXT = {
    "InvalidInputs": "Invalid inputs provided for the indicator calculation",
    "NotEnoughData": "Not enough data input parameter",
    "InvalidOptions": "Invalid options provided",
}


# Bindings that check option values themselves, with a text of their own.
_OWN_OPTION_TEXT = {
    "atr": "Period must be >= 1",
    "bbands": "Invalid options: period >= 1, std_dev > 0",
}


def _fails_with(kind, fn, *args, ident=None):
    with pytest.raises((RuntimeError, ValueError)) as e:
        fn(*args)
    msg = str(e.value)
    own = _OWN_OPTION_TEXT.get(ident) if kind == "InvalidOptions" and fn.__name__ == "indicator" else None
    assert kind in msg or _TEXT[kind] in msg or msg == own, msg


@pytest.mark.parametrize("ident", _ids())
def test_min_data_and_errors(ident):
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    opts = OPTIONS[ident]
    need = mod.min_data(opts)
    data = _inputs(mod, need + 30, 6)
    outs, _ = mod.indicator([x[:need] for x in data], opts)
    assert any(len(o) > 0 for o in outs)
    _fails_with("NotEnoughData", mod.indicator, [x[: need - 1] for x in data], opts)

    if len(data) > 1:
        ragged = [x.copy() for x in data]
        ragged[-1] = ragged[-1][:-1]
        _fails_with("InvalidInputs", mod.indicator, ragged, opts)

    # A non-finite option never computes, in any position and any form, even
    # with inputs too short for the options (no NotEnoughData through a
    # saturated period).
    short = [x[:1] for x in data]
    for k, value in itertools.product(range(len(opts)), (float("nan"), float("inf"), float("-inf"))):
        bad = list(opts)
        bad[k] = value
        for inputs in (data, short):
            _fails_with("InvalidOptions", mod.indicator, inputs, bad, ident=ident)
            _fails_with("InvalidOptions", mod.simd_by_assets, [inputs, data], bad)
            if ident not in NO_BY_OPTIONS and ident in BY_OPTION:
                _fails_with("InvalidOptions", mod.simd_by_options, inputs, [list(opts), bad])
