"""Throughput of the indicators, measured in one run against baselines.

    python bench/bench_indicators.py [--bars 1000000] [--only sma,ema] [--repeat 5]

For every registered indicator (options from the cross-form test table):
  whole      bars per second of indicator() over --bars bars, and its time as
             a multiple of numpy.cumsum over the same array (a one-pass,
             memory-speed baseline: 1.0x means "as fast as one cumsum")
  by_asset   simd_by_assets over 16 series of --bars/16 bars each, against a
             loop of 16 indicator() calls over the same series (speed-up, x)
  one_bar    cost of a one-bar batch_indicator() in microseconds, the state
             continued over successive bars of the series (20,000 calls
             per run); --flat-bar repeats one bar instead, a flat market: the
             recursive filters of the cycle indicators (homodyne, cyber
             cycle, roofing filter, Hilbert transform) then decay into
             subnormal numbers and stay there, which x86 processors compute
             slowly (those indicators 1.2 to 1.5x the time of a stream)
Times are the best of --repeat runs. Targets (this machine): SMA whole within
1.5x of cumsum; EMA and Wilders by_asset at least 3x the 16-call loop;
MAX/MIN whole within 2x of SMA.
"""
import argparse
import gc
import os
import sys
import time
import timeit

import numpy as np

import ovira

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from test_cross_form import OPTIONS, _market  # noqa: E402


def best(fn, repeat, number=1):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def one_bar(state, inputs, flags, repeat, flat, calls=20_000):
    """Best time per one-bar batch_indicator() call over `repeat` runs of
    `calls` calls each, continuing the state over the bars after the first
    1,000 of `inputs` (from the start again after the last), or over its bar
    1,000 again and again where `flat`."""
    n = len(inputs[0])
    step = 0 if flat else 1
    bars = [[x[k:k + 1].copy() for x in inputs] for k in ((1000 + (i * step) % max(1, n - 1000)) for i in range(calls))]
    batch = state.batch_indicator
    best_t = float("inf")
    for r in range(repeat):
        gc_was = gc.isenabled()
        gc.disable()
        t0 = time.perf_counter()
        for bar in bars:
            batch(bar, flags)
        best_t = min(best_t, (time.perf_counter() - t0) / calls)
        if gc_was:
            gc.enable()
    return best_t


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bars", type=int, default=1_000_000)
    ap.add_argument("--only", default="", help="comma-separated ids (default: every registered indicator)")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--flat-bar", action="store_true", help="one_bar: repeat one bar instead of successive bars")
    args = ap.parse_args()

    ids = [i for i in ovira.indicators.__all__ if i in OPTIONS]
    if args.only:
        wanted = args.only.split(",")
        ids = [i for i in ids if i in wanted]

    data = _market(args.bars, 1)
    t_cumsum = best(lambda: np.cumsum(data["close"]), args.repeat)
    per = args.bars // 16
    assets_data = [_market(per, 100 + k) for k in range(16)]
    print(f"{args.bars} bars; numpy.cumsum: {t_cumsum * 1e3:.2f} ms ({args.bars / t_cumsum / 1e6:.0f} M bars/s)")
    print(f"{'id':<12} {'whole M bars/s':>15} {'x cumsum':>9} {'by_asset x loop':>16} {'one_bar us':>11}")

    for ident in ids:
        mod = getattr(ovira.indicators, ident)
        info = mod.info()
        opts = OPTIONS[ident]
        flags = [True] * len(info["optional_outputs"]) or None
        inputs = [data[name] for name in info["inputs"]]
        t_whole = best(lambda: mod.indicator(inputs, opts, flags), args.repeat)

        assets = [[a[name] for name in info["inputs"]] for a in assets_data]
        t_batch = best(lambda: mod.simd_by_assets(assets, opts, flags), args.repeat)
        t_loop = best(lambda: [mod.indicator(a, opts, flags) for a in assets], args.repeat)

        _, state = mod.indicator([x[:1000] for x in inputs], opts, flags)
        t_bar = one_bar(state, inputs, flags, args.repeat, args.flat_bar)

        print(
            f"{ident:<12} {args.bars / t_whole / 1e6:>15.1f} {t_whole / t_cumsum:>9.2f} "
            f"{t_loop / t_batch:>16.2f} {t_bar * 1e6:>11.3f}"
        )


if __name__ == "__main__":
    main()
