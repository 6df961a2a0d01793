"""Whole-input speed against TA-Lib and Tulip Indicators, and the lane figures.

    python bench/bench_peers.py [--bars 1000000] [--only sma,bbands] [--repeat 7] [--no-lanes]

Peers: the PyPI packages `TA-Lib` (import talib) and `tulipy` (Tulip
Indicators), optional benchmark dependencies (pip install TA-Lib tulipy); a
peer that is not installed is left out. They are used only through their
documented Python calls.

For every id in PEERS that ovira.indicators registers, the table gives the
whole-input time of each peer over ours on the same arrays (--bars bars,
options as in the row: period 14, BBANDS 20/2, APO/PPO 12/26, MACD 12/26/9), side by side in one run: best
of --repeat rounds, each round timing ours and each peer in turn, so that a
busy spell of the machine hits them alike. A ratio above 1 means ovira is
faster. `vs best` is the faster
peer's time over ours. Rows of planned indicators join the table once they are
registered; a new indicator with a peer joins by adding its row.

Lane figures (every registered id in PEERS that has simd_by_assets):
  cache  simd_by_assets over 16 series of 2,000 bars (in cache) against a
         loop of 16 indicator() calls over the same series (speed-up, x)
  large  the same over 16 series of 200,000 bars
Targets (this machine): every `vs best` >= 1.0; cache >= 2x for the
indicators with lane kernels.
"""
import argparse
import os
import sys
import timeit

import numpy as np

import ovira

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from test_cross_form import _market  # noqa: E402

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


def _ta(name, inputs, **opts):
    """A TA-Lib call: talib.<name>(*inputs, keyword=option, ...)."""

    def call(data, o):
        return getattr(talib, name)(*(data[k] for k in inputs), **{key: f(o) for key, f in opts.items()})

    return ("TA-Lib", call) if talib is not None and hasattr(talib, name) else None


def _ti(name, inputs, *opts):
    """A Tulip call: tulipy.<name>(*inputs, option, ...)."""

    def call(data, o):
        return getattr(tulipy, name)(*(data[k] for k in inputs), *(f(o) for f in opts))

    return ("Tulip", call) if tulipy is not None and hasattr(tulipy, name) else None


HLC = ("high", "low", "close")

# id -> (our options, TA-Lib call, Tulip call); None where a peer lacks it.
# Inputs by name from the same market arrays ("real" is the close).
PEERS = {
    "sma": ([14.0], _ta("SMA", ["close"], timeperiod=P(0)), _ti("sma", ["close"], P(0))),
    "ema": ([14.0], _ta("EMA", ["close"], timeperiod=P(0)), _ti("ema", ["close"], P(0))),
    "wilders": ([14.0], None, _ti("wilders", ["close"], P(0))),
    "max": ([14.0], _ta("MAX", ["close"], timeperiod=P(0)), _ti("max", ["close"], P(0))),
    "min": ([14.0], _ta("MIN", ["close"], timeperiod=P(0)), _ti("min", ["close"], P(0))),
    "wma": ([14.0], _ta("WMA", ["close"], timeperiod=P(0)), _ti("wma", ["close"], P(0))),
    "dema": ([14.0], _ta("DEMA", ["close"], timeperiod=P(0)), _ti("dema", ["close"], P(0))),
    "tema": ([14.0], _ta("TEMA", ["close"], timeperiod=P(0)), _ti("tema", ["close"], P(0))),
    "md": ([14.0], None, _ti("md", ["close"], P(0))),
    "stddev": ([14.0], _ta("STDDEV", ["close"], timeperiod=P(0), nbdev=lambda o: 1.0),
               _ti("stddev", ["close"], P(0))),
    "tr": ([], _ta("TRANGE", HLC), _ti("tr", HLC)),
    "atr": ([14.0], _ta("ATR", HLC, timeperiod=P(0)), _ti("atr", HLC, P(0))),
    "natr": ([14.0], _ta("NATR", HLC, timeperiod=P(0)), _ti("natr", HLC, P(0))),
    "bbands": ([20.0, 2.0], _ta("BBANDS", ["close"], timeperiod=P(0), nbdevup=F(1), nbdevdn=F(1)),
               _ti("bbands", ["close"], P(0), F(1))),
    "volatility": ([14.0], None, _ti("volatility", ["close"], P(0))),
    # Planned indicators: measured once registered.
    "trima": ([14.0], _ta("TRIMA", ["close"], timeperiod=P(0)), _ti("trima", ["close"], P(0))),
    "trix": ([14.0], _ta("TRIX", ["close"], timeperiod=P(0)), _ti("trix", ["close"], P(0))),
    "apo": ([12.0, 26.0], _ta("APO", ["close"], fastperiod=P(0), slowperiod=P(1), matype=lambda o: 1),
            _ti("apo", ["close"], P(0), P(1))),
    "ppo": ([12.0, 26.0], _ta("PPO", ["close"], fastperiod=P(0), slowperiod=P(1), matype=lambda o: 1),
            _ti("ppo", ["close"], P(0), P(1))),
    "macd": ([12.0, 26.0, 9.0], _ta("MACD", ["close"], fastperiod=P(0), slowperiod=P(1), signalperiod=P(2)),
             _ti("macd", ["close"], P(0), P(1), P(2))),
    "zlema": ([14.0], None, _ti("zlema", ["close"], P(0))),
    "hma": ([14.0], None, _ti("hma", ["close"], P(0))),
    "vwma": ([14.0], None, _ti("vwma", ["close", "volume"], P(0))),
    "linreg": ([14.0], _ta("LINEARREG", ["close"], timeperiod=P(0)), _ti("linreg", ["close"], P(0))),
    "tsf": ([14.0], _ta("TSF", ["close"], timeperiod=P(0)), _ti("tsf", ["close"], P(0))),
    "fosc": ([14.0], None, _ti("fosc", ["close"], P(0))),
    "mom": ([14.0], _ta("MOM", ["close"], timeperiod=P(0)), _ti("mom", ["close"], P(0))),
    "roc": ([14.0], _ta("ROCP", ["close"], timeperiod=P(0)), _ti("roc", ["close"], P(0))),
    "rocr": ([14.0], _ta("ROCR", ["close"], timeperiod=P(0)), _ti("rocr", ["close"], P(0))),
    "bop": ([], _ta("BOP", ["open", "high", "low", "close"]), _ti("bop", ["open", "high", "low", "close"])),
    "avgprice": ([], _ta("AVGPRICE", ["open", "high", "low", "close"]),
                 _ti("avgprice", ["open", "high", "low", "close"])),
    "medprice": ([], _ta("MEDPRICE", ["high", "low"]), _ti("medprice", ["high", "low"])),
    "typprice": ([], _ta("TYPPRICE", HLC), _ti("typprice", HLC)),
    "wcprice": ([], _ta("WCPRICE", HLC), _ti("wcprice", HLC)),
    "qstick": ([14.0], None, _ti("qstick", ["open", "close"], P(0))),
    "ao": ([], None, _ti("ao", ["high", "low"])),
    "rsi": ([14.0], _ta("RSI", ["close"], timeperiod=P(0)), _ti("rsi", ["close"], P(0))),
    "cci": ([14.0], _ta("CCI", HLC, timeperiod=P(0)), _ti("cci", HLC, P(0))),
    "cmo": ([14.0], _ta("CMO", ["close"], timeperiod=P(0)), _ti("cmo", ["close"], P(0))),
    "kama": ([14.0], _ta("KAMA", ["close"], timeperiod=P(0)), _ti("kama", ["close"], P(0))),
    "instantaneoustrendline": ([], _ta("HT_TRENDLINE", ["close"]), None),
    "mama": ([0.5, 0.05], _ta("MAMA", ["close"], fastlimit=F(0), slowlimit=F(1)), None),
    "dm": ([14.0], None, _ti("dm", ["high", "low"], P(0))),
    "di": ([14.0], None, _ti("di", HLC, P(0))),
    "dx": ([14.0], _ta("DX", HLC, timeperiod=P(0)), _ti("dx", HLC, P(0))),
    "adx": ([14.0], _ta("ADX", HLC, timeperiod=P(0)), _ti("adx", HLC, P(0))),
    "adxr": ([14.0], _ta("ADXR", HLC, timeperiod=P(0)), _ti("adxr", HLC, P(0))),
    "willr": ([14.0], _ta("WILLR", HLC, timeperiod=P(0)), _ti("willr", HLC, P(0))),
    "stoch": ([14.0, 3.0, 3.0],
              _ta("STOCH", HLC, fastk_period=P(0), slowk_period=P(1), slowk_matype=lambda o: 0,
                  slowd_period=P(2), slowd_matype=lambda o: 0),
              _ti("stoch", HLC, P(0), P(1), P(2))),
    "stochrsi": ([14.0], _ta("STOCHRSI", ["close"], timeperiod=P(0), fastk_period=P(0), fastd_period=lambda o: 1,
                             fastd_matype=lambda o: 0),
                 _ti("stochrsi", ["close"], P(0))),
    "aroonosc": ([14.0], _ta("AROONOSC", ["high", "low"], timeperiod=P(0)), _ti("aroonosc", ["high", "low"], P(0))),
    "psar": ([0.02, 0.2], _ta("SAR", ["high", "low"], acceleration=F(0), maximum=F(1)),
             _ti("psar", ["high", "low"], F(0), F(1))),
    # TA-Lib 0.6 and later (Python package 0.6+); the same values, one more
    # leading bar.
    "vortex": ([14.0], _ta("VORTEX", HLC, timeperiod=P(0)), None),
    # TA-Lib's HT_SINE is another definition (a smoothed price, a lag
    # correction of the phase): no TA-Lib row for MSW or ADAPTIVEMSW.
    "msw": ([14.0], None, _ti("msw", ["close"], P(0))),
    "vhf": ([14.0], None, _ti("vhf", ["close"], P(0))),
    # Cycles: TA-Lib's HT_DCPERIOD measures the dominant cycle with a homodyne
    # discriminator of its own; HT_PHASOR gives its in-phase and quadrature
    # components (from its own detrender, not a roofing filter).
    "homodynediscriminator": ([], _ta("HT_DCPERIOD", ["close"]), None),
    "hilberttransform": ([10.0, 48.0], _ta("HT_PHASOR", ["close"]), None),
    "obv": ([], _ta("OBV", ["close", "volume"]), _ti("obv", ["close", "volume"])),
    "ad": ([], _ta("AD", ["high", "low", "close", "volume"]), _ti("ad", ["high", "low", "close", "volume"])),
    "adosc": ([3.0, 10.0], _ta("ADOSC", ["high", "low", "close", "volume"], fastperiod=P(0), slowperiod=P(1)),
              _ti("adosc", ["high", "low", "close", "volume"], P(0), P(1))),
    "nvi": ([], None, _ti("nvi", ["close", "volume"])),
    "mfi": ([14.0], _ta("MFI", ["high", "low", "close", "volume"], timeperiod=P(0)),
            _ti("mfi", ["high", "low", "close", "volume"], P(0))),
    "marketfi": ([], None, _ti("marketfi", ["high", "low", "volume"])),
    "kvo": ([34.0, 55.0], None, _ti("kvo", ["high", "low", "close", "volume"], P(0), P(1))),
    "vosc": ([12.0, 26.0], None, _ti("vosc", ["volume"], P(0), P(1))),
    "chaikinmf": ([14.0], _ta("CMF", ["high", "low", "close", "volume"], timeperiod=P(0)), None),
    "pvi": ([], None, _ti("pvi", ["close", "volume"])),
    "emv": ([], None, _ti("emv", ["high", "low", "volume"])),
    "wad": ([], None, _ti("wad", HLC)),
    "avgprice": ([], _ta("AVGPRICE", ["open", "high", "low", "close"]),
                 _ti("avgprice", ["open", "high", "low", "close"])),
    "medprice": ([], _ta("MEDPRICE", ["high", "low"]), _ti("medprice", ["high", "low"])),
    "typprice": ([], _ta("TYPPRICE", HLC), _ti("typprice", HLC)),
    "wcprice": ([], _ta("WCLPRICE", HLC), _ti("wcprice", HLC)),
}


def interleaved(fns, repeat, number=3):
    """Best time per call of each function, timed in turn round after round
    (so that a busy spell of the machine hits all of them alike)."""
    out = [float("inf")] * len(fns)
    for _ in range(repeat):
        for k, fn in enumerate(fns):
            out[k] = min(out[k], timeit.timeit(fn, number=number) / number)
    return out


def peer_table(ids, data, repeat):
    names = [n for n, mod in (("TA-Lib", talib), ("Tulip", tulipy)) if mod is not None]
    print(f"{'id':<12} {'ovira ms':>9} " + " ".join(f"{n + ' ms':>9} {n + ' x':>8}" for n in names)
          + f" {'vs best':>8}")
    for ident in ids:
        opts, *calls = PEERS[ident]
        mod = getattr(ovira.indicators, ident)
        inputs = [data[name] for name in mod.info()["inputs"]]
        fns = [lambda: mod.indicator(inputs, opts)]
        for n in names:
            call = next((c for c in calls if c is not None and c[0] == n), None)
            fns.append(None if call is None else (lambda call=call: call[1](data, opts)))
        times = interleaved([f for f in fns if f is not None], repeat)
        ours, at = times[0], 1
        cells, fastest = [], None
        for f in fns[1:]:
            if f is None:
                cells.append(f"{'-':>9} {'-':>8}")
                continue
            t = times[at]
            at += 1
            fastest = t if fastest is None else min(fastest, t)
            cells.append(f"{t * 1e3:>9.2f} {t / ours:>8.2f}")
        vs = f"{fastest / ours:>8.2f}" if fastest is not None else f"{'-':>8}"
        print(f"{ident:<12} {ours * 1e3:>9.2f} " + " ".join(cells) + f" {vs}")


def lane_table(ids, repeat):
    small = [_market(2_000, 100 + k) for k in range(16)]
    large = [_market(200_000, 200 + k) for k in range(16)]
    print(f"{'id':<12} {'cache: lanes us':>15} {'loop us':>9} {'x':>6} {'large: lanes ms':>16} {'loop ms':>9} {'x':>6}")
    for ident in ids:
        mod = getattr(ovira.indicators, ident)
        if not hasattr(mod, "simd_by_assets"):
            continue
        opts = PEERS[ident][0]
        names = mod.info()["inputs"]
        row = f"{ident:<12}"
        for sets, number, scale, width in ((small, 50, 1e6, 15), (large, 1, 1e3, 16)):
            assets = [[a[name] for name in names] for a in sets]
            t_lanes, t_loop = interleaved(
                [lambda: mod.simd_by_assets(assets, opts), lambda: [mod.indicator(a, opts) for a in assets]],
                repeat, number)
            row += f" {t_lanes * scale:>{width}.1f} {t_loop * scale:>9.1f} {t_loop / t_lanes:>6.2f}"
        print(row)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bars", type=int, default=1_000_000)
    ap.add_argument("--only", default="", help="comma-separated ids (default: every registered id with a peer)")
    ap.add_argument("--repeat", type=int, default=15)
    ap.add_argument("--no-lanes", action="store_true", help="leave out the lane figures")
    args = ap.parse_args()

    ids = [i for i in PEERS if i in ovira.indicators.__all__]
    if args.only:
        wanted = args.only.split(",")
        ids = [i for i in ids if i in wanted]
    missing = [n for n, mod in (("TA-Lib", talib), ("tulipy", tulipy)) if mod is None]
    if missing:
        print(f"not installed, left out: {', '.join(missing)}")
    planned = [i for i in PEERS if i not in ovira.indicators.__all__]
    print(f"{args.bars} bars, best of {args.repeat} rounds; ratio = peer time / ovira time (>1: ovira faster)")
    if planned:
        print(f"rows waiting for their indicator: {', '.join(planned)}")
    if talib is not None or tulipy is not None:
        data = _market(args.bars, 1)
        peer_table(ids, data, args.repeat)
    if not args.no_lanes:
        print()
        print("simd_by_assets over 16 series vs a loop of 16 indicator() calls: 2,000 bars (cache), 200,000 bars (large)")
        lane_table(ids, args.repeat)


if __name__ == "__main__":
    main()
