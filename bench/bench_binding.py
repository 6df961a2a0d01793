"""Per-call cost of the binding layer, measured in one run against a no-op
extension call.

    python bench/bench_binding.py [--check] [--indicator sma]

Times (best of several repeats, nanoseconds per call):
  noop              ovira._testing.noop(inputs, options): a guarded fast-call
                    function that does nothing (the floor of any extension call)
  indicator         <ind>.indicator([x], options) on a short series
  batch_indicator   state.batch_indicator([one_bar]) on a one-bar array
and the overhead of each over the no-op. The target is a one-bar
batch_indicator within 1 microsecond of the no-op; --check exits 1 when the
target is missed.

Needs a build with OVIRA_TESTING_MODULE=ON (for the no-op). The indicator is
`sma` when it is registered, else the test indicator `echo`.
"""
import argparse
import sys
import timeit

import numpy as np

import ovira

TARGET_NS = 1000.0


def best_ns(fn, number, repeat):
    times = timeit.repeat(fn, number=number, repeat=repeat)
    return min(times) / number * 1e9


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true", help="exit 1 when the batch_indicator target is missed")
    ap.add_argument("--indicator", default=None, help="submodule id (default: sma if registered, else echo)")
    ap.add_argument("--length", type=int, default=64, help="length of the short series (default 64)")
    ap.add_argument("--number", type=int, default=20000)
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()

    testing = getattr(ovira, "_testing", None)
    if testing is None:
        sys.exit("this benchmark needs ovira built with OVIRA_TESTING_MODULE=ON (for the no-op baseline)")
    name = args.indicator or ("sma" if hasattr(ovira.indicators, "sma") else "echo")
    mod = getattr(ovira.indicators, name, None) or getattr(testing, name)
    k = len(mod.info()["options"])
    n_in = len(mod.info()["inputs"])
    options = [5.0] * k

    rng = np.random.default_rng(1)
    series = [np.ascontiguousarray(100.0 + rng.normal(size=args.length).cumsum()) for _ in range(n_in)]
    one_bar = [np.array([s[-1]]) for s in series]
    _, state = mod.indicator(series, options)

    noop = testing.noop
    results = {
        "noop": best_ns(lambda: noop(series, options), args.number, args.repeat),
        "indicator": best_ns(lambda: mod.indicator(series, options), args.number, args.repeat),
        "batch_indicator": best_ns(lambda: state.batch_indicator(one_bar), args.number, args.repeat),
    }
    # measure the floor again so a drifting machine shows up
    results["noop"] = min(results["noop"], best_ns(lambda: noop(series, options), args.number, args.repeat))

    base = results["noop"]
    print(f"ovira {ovira.__version__}, numpy {np.__version__}, Python {sys.version.split()[0]}")
    print(f"indicator: {name} ({n_in} input(s), options {options}), series of {args.length} bars")
    print(f"{'call':<18}{'ns/call':>10}{'over no-op':>12}")
    for key, ns in results.items():
        print(f"{key:<18}{ns:>10.0f}{ns - base:>12.0f}")
    over = results["batch_indicator"] - base
    ok = over <= TARGET_NS
    print(f"one-bar batch_indicator over no-op: {over:.0f} ns (target <= {TARGET_NS:.0f} ns): {'met' if ok else 'MISSED'}")
    if args.check and not ok:
        sys.exit(1)


if __name__ == "__main__":
    main()
