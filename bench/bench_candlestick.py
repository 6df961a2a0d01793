"""Candlestick pattern detection over a long series, through the Python module.

    python bench/bench_candlestick.py [--bars 1000000] [--repeat 3]

Times (best of --repeat runs):
  candlestick             one whole-input call over all bars, every pattern
  candlestick[filter]     the same with forecast_type=ForecastType.BullishReversal
  batch_indicator[chunk]  the same bars continued from a state in chunks of
                          --chunk bars (the state made on the first min_data bars)
  batch_indicator[1 bar]  one bar per call, over the first --stream bars
Each line gives the total time, the cost per bar and the bars per second, and
the number of bars with a pattern and of pattern dicts returned. The time
includes turning the core's pattern ids into Python dicts. The chunked run
keeps every chunk's result (to check it against the whole run), so the cycle
collector walks the lists already kept while later chunks allocate: that cost
belongs to holding a million-entry result in Python, not to the detector.

The series is a random walk on a grid of quarters with dojis, shaven candles,
long shadows and gaps, so that patterns of every length occur (about one bar
in three reports one).
"""
import argparse
import time

import numpy as np

import ovira


def make_bars(n, seed):
    """Vectorised form of the tests' random walk."""
    rng = np.random.default_rng(seed)
    q = 0.25
    step = q * rng.integers(-2, 3, n)
    gaps = rng.integers(0, 10, n) == 0
    step[gaps] = q * rng.integers(-12, 13, int(gaps.sum()))
    body = q * rng.integers(-10, 11, n)
    shape = rng.integers(0, 10, n)
    body[shape == 0] = 0.0  # doji
    # open_i = close_{i-1} + step_i, close_i = open_i + body_i
    close = 100.0 + np.cumsum(step + body)
    open_ = close - body
    top, bot = np.maximum(open_, close), np.minimum(open_, close)
    up = q * rng.integers(0, 4, n)
    down = q * rng.integers(0, 4, n)
    up[shape == 1] = 0.0
    down[shape == 2] = 0.0
    down[shape == 3] = q * rng.integers(4, 17, int((shape == 3).sum()))
    up[shape == 4] = q * rng.integers(4, 17, int((shape == 4).sum()))
    return open_, top + up, bot - down, close


def best(fn, repeat):
    times, result = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return min(times), result


def counts(patterns):
    hit = sum(e is not None for e in patterns)
    dicts = sum(len(e) for e in patterns if e is not None)
    return hit, dicts


def report(label, seconds, bars, patterns):
    hit, dicts = counts(patterns)
    print(f"{label:<26} {seconds * 1e3:10.1f} ms {seconds / bars * 1e9:9.1f} ns/bar "
          f"{bars / seconds / 1e6:8.2f} M bars/s   {hit:>8} bars with a pattern, {dicts:>8} dicts")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bars", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--chunk", type=int, default=10_000)
    ap.add_argument("--stream", type=int, default=100_000, help="bars fed one at a time (default 100000)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    cdl = ovira.indicators.candlestick
    o, h, l, c = make_bars(args.bars, args.seed)
    n = args.bars
    need = cdl.min_data()
    print(f"candlestick over {n} bars (default options, min_data {need}), best of {args.repeat}")

    t, (patterns, final) = best(lambda: cdl.candlestick(o, h, l, c), args.repeat)
    report("candlestick", t, n, patterns)

    bull = cdl.ForecastType.BullishReversal
    t, (filtered, _) = best(lambda: cdl.candlestick(o, h, l, c, forecast_type=bull), args.repeat)
    report("candlestick[filter]", t, n, filtered)

    def chunked():
        got, state = cdl.candlestick(o[:need], h[:need], l[:need], c[:need])
        for a in range(need, n, args.chunk):
            b = min(n, a + args.chunk)
            got += state.batch_indicator(o[a:b], h[a:b], l[a:b], c[a:b])
        return got, state

    t, (got, state) = best(chunked, args.repeat)
    report(f"batch_indicator[{args.chunk}]", t, n, got)
    if got != patterns or state.to_json() != final.to_json():
        raise SystemExit("the chunked continuation differs from the whole-input run")

    m = min(n, need + args.stream)
    views = [(o[i:i + 1], h[i:i + 1], l[i:i + 1], c[i:i + 1]) for i in range(need, m)]

    def streamed():
        got, state = cdl.candlestick(o[:need], h[:need], l[:need], c[:need])
        step = state.batch_indicator
        for bar in views:
            got += step(*bar)
        return got

    t, got = best(streamed, args.repeat)
    report("batch_indicator[1 bar]", t, m - need, got[1:])
    if got != patterns[: m - need + 1]:
        raise SystemExit("the one-bar continuation differs from the whole-input run")


if __name__ == "__main__":
    main()
