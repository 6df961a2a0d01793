"""Whole-input speed against TA-Lib and Tulip Indicators, and the lane figures.

    python bench/bench_peers.py [--bars 1000000] [--only sma,bbands] [--runs 9] [--no-lanes]

Peers: the PyPI packages `TA-Lib` (import talib) and `tulipy` (Tulip
Indicators), optional benchmark dependencies (pip install TA-Lib tulipy); a
peer that is not installed is left out. They are used only as black boxes,
through their documented Python calls.

Like with like. Every row calls the peer with the options of ours (period 14,
BBANDS 20/2, APO/PPO 12/26, MACD 11/26/9, ...), and before it is timed, the
outputs are compared on a series of 5,000 bars: each output of ours must agree
with one of the peer's over the last 1,000 bars (difference at most 1e-8 of
the output's largest magnitude there; the first bars may differ where a peer
seeds a recursion otherwise, and a short series keeps the rounding drift of
running sums out of the comparison). A peer whose outputs differ is left out
of the row ("differs"), so a ratio never compares two definitions. Where a
peer gives the same values in another unit or sign (WILLR, Tulip's
STOCHRSI, TA-Lib's OBV), the row compares them after that conversion; the
timing calls the peer as it is. Rows are left out where the peer's function of
the same name is another definition: TA-Lib's CMO is smoothed (the row uses
CMOU, the unsmoothed one, where the installed TA-Lib has it); HT_PHASOR
(against our Hilbert transform), HT_TRENDLINE (against ITL) and HT_SINE
(against MSW) come from a detrender and a smoothing of their own.
MACD uses 11/26/9: at 12/26 Tulip's MACD gives other values than the EMAs of
those periods (another smoothing), while at any other pair it agrees with
ours; 12/26 would time another formula.

Timing. One round calls ours and each peer once in turn (each call repeated
the same number of times, so that the slowest lasts some milliseconds), the order reversed every other round
(A, B, C; C, B, A; ...), so that a busy spell of the machine hits all of them
alike. The ratio of a round is the peer's time over ours in that round; a cell
gives the median of the --runs paired ratios (not a best-of). A ratio above 1
means ovira is faster. `vs best` is the lower of the peers' median ratios (the
faster peer), and the closing line gives the geometric mean of `vs best` over
the rows that have one.

Lane figures (every registered id with simd_by_assets; options of the table
above, else those of the cross-form tests):
  cache  simd_by_assets over 16 series of 2,000 bars (in cache) against a
         loop of 16 indicator() calls over the same series (speed-up, x)
  large  the same over 16 series of 200,000 bars
with the same method: paired rounds, order reversed every other round, median
of the loop's time over the lanes' time.

Targets (this machine): every `vs best` >= 1.0; no lane figure below 1.0.
"""
import argparse
import math
import os
import sys
import time

import numpy as np

import ovira

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from test_cross_form import OPTIONS, _market  # noqa: E402

try:
    import talib
except ImportError:  # optional
    talib = None
try:
    import tulipy
except ImportError:  # optional
    tulipy = None


class P:
    """Option i of ours as a peer's integer period."""

    def __init__(self, i):
        self.i = i

    def __call__(self, opts):
        return int(opts[self.i])


class F(P):
    """Option i of ours as a peer's float option."""

    def __call__(self, opts):
        return float(opts[self.i])


def C(value):
    """A constant peer option."""
    return lambda opts: value


def _ta(name, inputs, **opts):
    """A TA-Lib call: talib.<name>(*inputs, keyword=option, ...)."""

    def call(data, o):
        return getattr(talib, name)(*(data[k] for k in inputs), **{key: f(o) for key, f in opts.items()})

    return ("TA-Lib", call) if talib is not None and hasattr(talib, name) else None


def _ta_pair(first, second, inputs, **opts):
    """Two TA-Lib calls for one indicator of ours (PLUS_DI and MINUS_DI: ours gives both)."""
    a, b = _ta(first, inputs, **opts), _ta(second, inputs, **opts)
    if a is None or b is None:
        return None
    return ("TA-Lib", lambda data, o: (a[1](data, o), b[1](data, o)))


def _as(peer, fn):
    """A peer call whose outputs are compared with ours after `fn` (another
    unit or sign convention for the same values; the timing calls the peer
    alone)."""
    return None if peer is None else (peer[0], peer[1], fn)


def _scaled(k):
    return lambda outs: [np.asarray(o) * k for o in (outs if isinstance(outs, (tuple, list)) else (outs,))]


def _ti(name, inputs, *opts):
    """A Tulip call: tulipy.<name>(*inputs, option, ...)."""

    def call(data, o):
        return getattr(tulipy, name)(*(data[k] for k in inputs), *(f(o) for f in opts))

    return ("Tulip", call) if tulipy is not None and hasattr(tulipy, name) else None


HLC = ("high", "low", "close")
HLCV = ("high", "low", "close", "volume")
OHLC = ("open", "high", "low", "close")

# id -> (our options, TA-Lib call, Tulip call); None where a peer lacks it.
# Inputs by name from the same market arrays ("real" is the close).
PEERS = {
    "sma": ([14.0], _ta("SMA", ["close"], timeperiod=P(0)), _ti("sma", ["close"], P(0))),
    "ema": ([14.0], _ta("EMA", ["close"], timeperiod=P(0)), _ti("ema", ["close"], P(0))),
    "wilders": ([14.0], _ta("RMA", ["close"], timeperiod=P(0)), _ti("wilders", ["close"], P(0))),
    "max": ([14.0], _ta("MAX", ["close"], timeperiod=P(0)), _ti("max", ["close"], P(0))),
    "min": ([14.0], _ta("MIN", ["close"], timeperiod=P(0)), _ti("min", ["close"], P(0))),
    "wma": ([14.0], _ta("WMA", ["close"], timeperiod=P(0)), _ti("wma", ["close"], P(0))),
    "dema": ([14.0], _ta("DEMA", ["close"], timeperiod=P(0)), _ti("dema", ["close"], P(0))),
    "tema": ([14.0], _ta("TEMA", ["close"], timeperiod=P(0)), _ti("tema", ["close"], P(0))),
    "md": ([14.0], _ta("AVGDEV", ["close"], timeperiod=P(0)), _ti("md", ["close"], P(0))),
    "stddev": ([14.0], _ta("STDDEV", ["close"], timeperiod=P(0), nbdev=C(1.0)), _ti("stddev", ["close"], P(0))),
    "tr": ([], _ta("TRANGE", HLC), _ti("tr", HLC)),
    "atr": ([14.0], _ta("ATR", HLC, timeperiod=P(0)), _ti("atr", HLC, P(0))),
    "natr": ([14.0], _ta("NATR", HLC, timeperiod=P(0)), _ti("natr", HLC, P(0))),
    "bbands": ([20.0, 2.0], _ta("BBANDS", ["close"], timeperiod=P(0), nbdevup=F(1), nbdevdn=F(1)),
               _ti("bbands", ["close"], P(0), F(1))),
    "volatility": ([14.0], None, _ti("volatility", ["close"], P(0))),
    "trima": ([14.0], _ta("TRIMA", ["close"], timeperiod=P(0)), _ti("trima", ["close"], P(0))),
    "trix": ([14.0], _ta("TRIX", ["close"], timeperiod=P(0)), _ti("trix", ["close"], P(0))),
    "apo": ([12.0, 26.0], _ta("APO", ["close"], fastperiod=P(0), slowperiod=P(1), matype=C(1)),
            _ti("apo", ["close"], P(0), P(1))),
    "ppo": ([12.0, 26.0], _ta("PPO", ["close"], fastperiod=P(0), slowperiod=P(1), matype=C(1)),
            _ti("ppo", ["close"], P(0), P(1))),
    "macd": ([11.0, 26.0, 9.0], _ta("MACD", ["close"], fastperiod=P(0), slowperiod=P(1), signalperiod=P(2)),
             _ti("macd", ["close"], P(0), P(1), P(2))),
    "zlema": ([14.0], _ta("ZLEMA", ["close"], timeperiod=P(0)), _ti("zlema", ["close"], P(0))),
    "hma": ([14.0], _ta("HMA", ["close"], timeperiod=P(0)), _ti("hma", ["close"], P(0))),
    "vwma": ([14.0], _ta("VWMA", ["close", "volume"], timeperiod=P(0)), _ti("vwma", ["close", "volume"], P(0))),
    "linreg": ([14.0], _ta("LINEARREG", ["close"], timeperiod=P(0)), _ti("linreg", ["close"], P(0))),
    "tsf": ([14.0], _ta("TSF", ["close"], timeperiod=P(0)), _ti("tsf", ["close"], P(0))),
    "fosc": ([14.0], _ta("FOSC", ["close"], timeperiod=P(0)), _ti("fosc", ["close"], P(0))),
    "mom": ([14.0], _ta("MOM", ["close"], timeperiod=P(0)), _ti("mom", ["close"], P(0))),
    "roc": ([14.0], _ta("ROCP", ["close"], timeperiod=P(0)), _ti("roc", ["close"], P(0))),
    "rocr": ([14.0], _ta("ROCR", ["close"], timeperiod=P(0)), _ti("rocr", ["close"], P(0))),
    "bop": ([], _ta("BOP", OHLC), _ti("bop", OHLC)),
    "avgprice": ([], _ta("AVGPRICE", OHLC), _ti("avgprice", OHLC)),
    "medprice": ([], _ta("MEDPRICE", ["high", "low"]), _ti("medprice", ["high", "low"])),
    "typprice": ([], _ta("TYPPRICE", HLC), _ti("typprice", HLC)),
    "wcprice": ([], _ta("WCLPRICE", HLC), _ti("wcprice", HLC)),
    "qstick": ([14.0], _ta("QSTICK", ["open", "close"], timeperiod=P(0)), _ti("qstick", ["open", "close"], P(0))),
    "ao": ([], _ta("AO", ["high", "low"], fastperiod=C(5), slowperiod=C(34)), _ti("ao", ["high", "low"])),
    "rsi": ([14.0], _ta("RSI", ["close"], timeperiod=P(0)), _ti("rsi", ["close"], P(0))),
    "cci": ([14.0], _ta("CCI", HLC, timeperiod=P(0)), _ti("cci", HLC, P(0))),
    "cmo": ([14.0], _ta("CMOU", ["close"], timeperiod=P(0)), _ti("cmo", ["close"], P(0))),
    "kama": ([14.0], _ta("KAMA", ["close"], timeperiod=P(0)), _ti("kama", ["close"], P(0))),
    "ef": ([14.0], _ta("ER", ["close"], timeperiod=P(0)), None),
    "mama": ([0.5, 0.05], _ta("MAMA", ["close"], fastlimit=F(0), slowlimit=F(1)), None),
    "dm": ([14.0], _ta_pair("PLUS_DM", "MINUS_DM", ["high", "low"], timeperiod=P(0)),
           _ti("dm", ["high", "low"], P(0))),
    "di": ([14.0], _ta_pair("PLUS_DI", "MINUS_DI", HLC, timeperiod=P(0)), _ti("di", HLC, P(0))),
    "dx": ([14.0], _ta("DX", HLC, timeperiod=P(0)), _ti("dx", HLC, P(0))),
    "adx": ([14.0], _ta("ADX", HLC, timeperiod=P(0)), _ti("adx", HLC, P(0))),
    "adxr": ([14.0], _ta("ADXR", HLC, timeperiod=P(0)), _ti("adxr", HLC, P(0))),
    # Ours puts 0 at the highest high and 100 at the lowest low; the peers -100 .. 0 the other way.
    "willr": ([14.0], _as(_ta("WILLR", HLC, timeperiod=P(0)), _scaled(-1.0)),
              _as(_ti("willr", HLC, P(0)), _scaled(-1.0))),
    "stoch": ([14.0, 3.0, 3.0],
              _ta("STOCH", HLC, fastk_period=P(0), slowk_period=P(1), slowk_matype=C(0),
                  slowd_period=P(2), slowd_matype=C(0)),
              _ti("stoch", HLC, P(0), P(1), P(2))),
    "stochrsi": ([14.0], _ta("STOCHRSI", ["close"], timeperiod=P(0), fastk_period=P(0), fastd_period=C(1),
                             fastd_matype=C(0)),
                 _as(_ti("stochrsi", ["close"], P(0)), _scaled(100.0))),  # Tulip: 0 .. 1
    "aroon": ([14.0], _ta("AROON", ["high", "low"], timeperiod=P(0)), _ti("aroon", ["high", "low"], P(0))),
    "aroonosc": ([14.0], _ta("AROONOSC", ["high", "low"], timeperiod=P(0)), _ti("aroonosc", ["high", "low"], P(0))),
    "psar": ([0.02, 0.2], _ta("SAR", ["high", "low"], acceleration=F(0), maximum=F(1)),
             _ti("psar", ["high", "low"], F(0), F(1))),
    "msw": ([14.0], None, _ti("msw", ["close"], P(0))),
    "vhf": ([14.0], _ta("VHF", ["close"], timeperiod=P(0)), _ti("vhf", ["close"], P(0))),
    "homodynediscriminator": ([], _ta("HT_DCPERIOD", ["close"]), None),
    "cvi": ([14.0], _ta("CVI", ["high", "low"], timeperiod=P(0), rocperiod=P(0)), _ti("cvi", ["high", "low"], P(0))),
    "dpo": ([14.0], _ta("DPO", ["close"], timeperiod=P(0)), _ti("dpo", ["close"], P(0))),
    "mass": ([14.0], _ta("MASSI", ["high", "low"], fastperiod=C(9), slowperiod=P(0)),
             _ti("mass", ["high", "low"], P(0))),
    "fisher": ([14.0], _ta("FISHER", ["high", "low"], timeperiod=P(0)), _ti("fisher", ["high", "low"], P(0))),
    # TA-Lib 0.6 and later (Python package 0.6+); the same values, one more
    # leading bar.
    "vortex": ([14.0], _ta("VORTEX", HLC, timeperiod=P(0)), None),
    "ultosc": ([7.0, 14.0, 28.0], _ta("ULTOSC", HLC, timeperiod1=P(0), timeperiod2=P(1), timeperiod3=P(2)),
               _ti("ultosc", HLC, P(0), P(1), P(2))),
    "vidya": ([14.0, 30.0, 0.2], None, _ti("vidya", ["close"], P(0), P(1), F(2))),
    "donchianchannel": ([14.0], _ta("DONCHIAN", ["high", "low"], timeperiod=P(0)), None),
    "ichimoku": ([9.0, 26.0], _ta("ICHIMOKU", ["high", "low"], tenkanperiod=P(0), kijunperiod=P(1),
                                  senkoubperiod=lambda o: 2 * int(o[1])), None),
    "keltnerchannel": ([14.0, 2.0], _ta("KC", HLC, timeperiod=P(0), atrperiod=P(0), nbdev=F(1)), None),
    "supertrend": ([14.0, 3.0], _ta("SUPERTREND", HLC, timeperiod=P(0), multiplier=F(1)), None),
    "elderray": ([14.0], _ta("ERI", HLC, timeperiod=P(0)), None),
    # TA-Lib's OBV starts from the first bar's volume, ours from 0: the same sums offset by that volume.
    "obv": ([], _as(_ta("OBV", ["close", "volume"]), lambda out: [np.asarray(out) - out[0]]),
            _ti("obv", ["close", "volume"])),
    "ad": ([], _ta("AD", HLCV), _ti("ad", HLCV)),
    "adosc": ([3.0, 10.0], _ta("ADOSC", HLCV, fastperiod=P(0), slowperiod=P(1)), _ti("adosc", HLCV, P(0), P(1))),
    "nvi": ([], _ta("NVI", ["close", "volume"]), _ti("nvi", ["close", "volume"])),
    "pvi": ([], _ta("PVI", ["close", "volume"]), _ti("pvi", ["close", "volume"])),
    "mfi": ([14.0], _ta("MFI", HLCV, timeperiod=P(0)), _ti("mfi", HLCV, P(0))),
    "marketfi": ([], _ta("MARKETFI", ["high", "low", "volume"]), _ti("marketfi", ["high", "low", "volume"])),
    "kvo": ([34.0, 55.0], None, _ti("kvo", HLCV, P(0), P(1))),
    "vosc": ([12.0, 26.0], None, _ti("vosc", ["volume"], P(0), P(1))),
    "chaikinmf": ([14.0], _ta("CMF", HLCV, timeperiod=P(0)), None),
    "emv": ([], None, _ti("emv", ["high", "low", "volume"])),
    "wad": ([], _ta("WAD", HLC), _ti("wad", HLC)),
    "vwap": ([], _ta("VWAP", HLCV), None),
}

def _prices(n, seed):
    """The random walk of the cross-form tests, its prices lifted so that the
    lowest low is 100: the walk's steps unchanged, and no price at or below
    zero (where ratios of prices, as ROC or PPO, lose their meaning)."""
    data = _market(n, seed)
    lift = 100.0 - float(data["low"].min())
    for k in ("open", "high", "low", "close"):
        data[k] = data[k] + lift
    data["real"] = data["close"]
    return data


TAIL = 1000
RTOL = 1e-8
CHECK_BARS = 5000


def _tail_difference(ours, theirs):
    """Largest difference of an output of ours from its closest output of the
    peer over the last TAIL bars, relative to the output's scale (inf where an
    output has no counterpart)."""
    theirs = [np.asarray(t, dtype=float) for t in (theirs if isinstance(theirs, (tuple, list)) else (theirs,))]
    worst = 0.0
    for a in ours:
        if len(a) == 0:
            continue
        a = a[-TAIL:]
        best = math.inf
        for b in theirs:
            if b.ndim != 1 or len(b) < len(a):
                continue
            b = b[-len(a):]
            if not np.array_equal(np.isnan(a), np.isnan(b)):
                continue
            ok = ~np.isnan(a)
            if not ok.any():
                best = 0.0
                break
            scale = max(1e-300, float(np.max(np.abs(b[ok]))))
            best = min(best, float(np.max(np.abs(a[ok] - b[ok]))) / scale)
        worst = max(worst, best)
    return worst


def _number(fn, target=0.004):
    """Calls per timing so that one timing lasts about `target` seconds."""
    t0 = time.perf_counter()
    fn()
    t = time.perf_counter() - t0
    return max(1, min(10_000, int(target / max(t, 1e-7))))


def paired(fns, runs, numbers):
    """Per round, the time per call of each function, called in turn and in
    reversed order every other round; returns the rounds' times, one list per
    function."""
    times = [[] for _ in fns]
    order = list(range(len(fns)))
    for r in range(runs):
        for k in (order if r % 2 == 0 else order[::-1]):
            fn, n = fns[k], numbers[k]
            t0 = time.perf_counter()
            for _ in range(n):
                fn()
            times[k].append((time.perf_counter() - t0) / n)
    return times


def median_ratio(num, den):
    return float(np.median(np.asarray(num) / np.asarray(den)))


def peer_table(ids, data, check, runs):
    names = [n for n, mod in (("TA-Lib", talib), ("Tulip", tulipy)) if mod is not None]
    print(f"{'id':<22} {'ovira ms':>9} " + " ".join(f"{n + ' ms':>9} {n + ' x':>8}" for n in names)
          + f" {'vs best':>8}")
    bests, differing = [], []
    for ident in ids:
        opts, *calls = PEERS[ident]
        mod = getattr(ovira.indicators, ident)
        inputs = [data[name] for name in mod.info()["inputs"]]
        ours_outputs = mod.indicator([check[name] for name in mod.info()["inputs"]], opts)[0]
        fns = [lambda: mod.indicator(inputs, opts)]
        slots = []
        for n in names:
            call = next((c for c in calls if c is not None and c[0] == n), None)
            if call is None:
                slots.append(None)
                continue
            theirs = call[1](check, opts)
            diff = _tail_difference(ours_outputs, call[2](theirs) if len(call) > 2 else theirs)
            if diff > RTOL:
                slots.append("differs")
                differing.append(f"{ident}/{n} ({diff:.1e})")
                continue
            slots.append(len(fns))
            fns.append(lambda call=call: call[1](data, opts))
        if len(fns) == 1:
            print(f"{ident:<22} " + "(no peer computes the same outputs)")
            continue
        number = min(_number(f) for f in fns)  # the same count of calls for every library
        times = paired(fns, runs, [number] * len(fns))
        ours = float(np.median(times[0]))
        cells, ratios = [], []
        for slot in slots:
            if not isinstance(slot, int):
                cells.append(f"{slot or '-':>9} {'-':>8}")
                continue
            ratio = median_ratio(times[slot], times[0])
            ratios.append(ratio)
            cells.append(f"{float(np.median(times[slot])) * 1e3:>9.2f} {ratio:>8.2f}")
        best = min(ratios)
        bests.append((ident, best))
        print(f"{ident:<22} {ours * 1e3:>9.2f} " + " ".join(cells) + f" {best:>8.2f}")
    if bests:
        geo = math.exp(sum(math.log(b) for _, b in bests) / len(bests))
        print(f"geometric mean of vs best over {len(bests)} indicators: {geo:.2f}")
        below = [f"{i} {b:.2f}" for i, b in sorted(bests, key=lambda x: x[1]) if b < 1.0]
        print(f"vs best below 1.0: {', '.join(below) if below else 'none'}")
    if differing:
        print("peers left out (outputs differ on the tail, max relative difference): " + ", ".join(differing))


def lane_table(ids, runs):
    small = [_prices(2_000, 100 + k) for k in range(16)]
    large = [_prices(200_000, 200 + k) for k in range(16)]
    print(f"{'id':<22} {'cache: lanes us':>15} {'loop us':>9} {'x':>6} {'large: lanes ms':>16} {'loop ms':>9} {'x':>6}")
    for ident in ids:
        mod = getattr(ovira.indicators, ident)
        if not hasattr(mod, "simd_by_assets"):
            continue
        opts = PEERS[ident][0] if ident in PEERS else OPTIONS[ident]
        names = mod.info()["inputs"]
        row = f"{ident:<22}"
        for sets, scale, width in ((small, 1e6, 15), (large, 1e3, 16)):
            assets = [[a[name] for name in names] for a in sets]
            fns = [lambda: mod.simd_by_assets(assets, opts), lambda: [mod.indicator(a, opts) for a in assets]]
            number = min(_number(f) for f in fns)
            t_lanes, t_loop = paired(fns, runs, [number] * len(fns))
            row += (f" {np.median(t_lanes) * scale:>{width}.2f} {np.median(t_loop) * scale:>9.2f}"
                    f" {median_ratio(t_loop, t_lanes):>6.2f}")
        print(row)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bars", type=int, default=1_000_000)
    ap.add_argument("--only", default="", help="comma-separated ids (default: every registered id with a peer)")
    ap.add_argument("--runs", type=int, default=9, help="paired rounds per row (the median of their ratios)")
    ap.add_argument("--no-lanes", action="store_true", help="leave out the lane figures")
    args = ap.parse_args()

    ids = [i for i in PEERS if i in ovira.indicators.__all__]
    lane_ids = [i for i in ovira.indicators.__all__ if i in PEERS or i in OPTIONS]
    if args.only:
        wanted = args.only.split(",")
        ids = [i for i in ids if i in wanted]
        lane_ids = [i for i in lane_ids if i in wanted]
    missing = [n for n, mod in (("TA-Lib", talib), ("tulipy", tulipy)) if mod is None]
    if missing:
        print(f"not installed, left out: {', '.join(missing)}")
    print(f"{args.bars} bars (random walk, lowest low 100), median of {args.runs} paired ratios;"
          " ratio = peer time / ovira time (>1: ovira faster)")
    if talib is not None or tulipy is not None:
        data = _prices(args.bars, 1)
        peer_table(ids, data, _prices(CHECK_BARS, 2), args.runs)
    if not args.no_lanes:
        print()
        print("simd_by_assets over 16 series vs a loop of 16 indicator() calls: 2,000 bars (cache), 200,000 bars"
              " (large); median of paired ratios")
        lane_table(lane_ids, args.runs)


if __name__ == "__main__":
    main()
