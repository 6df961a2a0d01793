"""The order of the checks in the batch forms, across indicators: which error
kind a call reports when a short input and a refused option set meet.

Most batch forms test the lengths first (by option: against the largest
requirement over the option sets), then the options. TRIX counts only the
option sets whose period is at least 1 in that requirement. MD, MOM and the
other loop-driven by-option forms check each option set in turn, each as its
whole input does (the options, then the length), and the first failing set
decides. The cyber cycle tests its alpha before any length. A non-finite
option is refused before anything else in every form."""
import numpy as np
import pytest

import ovira
from _helpers import raises

I = ovira.indicators
NAN = float("nan")


def series(n):
    return np.arange(1.0, n + 1.0)


def by_option(name, n, sets):
    """simd_by_options over the series 1, 2, ..., n."""
    return "options", lambda: getattr(I, name).simd_by_options([series(n)], sets)


def by_asset(name, lengths, options):
    """simd_by_assets over one such series per asset."""
    return "assets", lambda: getattr(I, name).simd_by_assets([[series(n)] for n in lengths], options)


NED, IO = "NotEnoughData", "InvalidOptions"

CASES = [
    # TRIX by option: the series against the largest 3t - 1 of the sets whose
    # period is at least 1 (29 bars for 10), then a period below 1.
    ("trix 0,10 over 20", by_option("trix", 20, [[0.0], [10.0]]), NED),
    ("trix 0,10 over 28", by_option("trix", 28, [[0.0], [10.0]]), NED),
    ("trix 10,0 over 21", by_option("trix", 21, [[10.0], [0.0]]), NED),
    ("trix 2,0.5,-2,10 over 25", by_option("trix", 25, [[2.0], [0.5], [-2.0], [10.0]]), NED),
    ("trix 0,10 over 29", by_option("trix", 29, [[0.0], [10.0]]), IO),
    ("trix 0,0.5 over 0", by_option("trix", 0, [[0.0], [0.5]]), IO),
    ("trix 0,1e20 over 50", by_option("trix", 50, [[0.0], [1e20]]), NED),
    ("trix NaN,10 over 5", by_option("trix", 5, [[NAN], [10.0]]), IO),
    # TRIX by asset: a period below 1 whatever the assets hold.
    ("trix by asset 0 over 3, 20", by_asset("trix", [3, 20], [0.0]), IO),
    ("trix by asset 10 over 28, 29", by_asset("trix", [28, 29], [10.0]), NED),
    # MD by option: each set in turn, the period before the length.
    ("md 0,5 over 5", by_option("md", 5, [[0.0], [5.0]]), IO),
    ("md 0,2 over 0", by_option("md", 0, [[0.0], [2.0]]), IO),
    ("md 2,5,0.5,3 over 5", by_option("md", 5, [[2.0], [5.0], [0.5], [3.0]]), NED),
    ("md 5,0 over 5", by_option("md", 5, [[5.0], [0.0]]), NED),
    ("md 2,0 over 6", by_option("md", 6, [[2.0], [0.0]]), IO),
    ("md 2,5 over 5", by_option("md", 5, [[2.0], [5.0]]), NED),
    # MD by asset: every asset's length before the period.
    ("md by asset 0.5 over 0, 10", by_asset("md", [0, 10], [0.5]), NED),
    # Forms whose order was already that of their own checks.
    ("mom 0.5,1e9 over 10", by_option("mom", 10, [[0.5], [1e9]]), IO),
    ("mom 1e9,0.5 over 10", by_option("mom", 10, [[1e9], [0.5]]), NED),
    ("tema 0.5,5 over 12", by_option("tema", 12, [[0.5], [5.0]]), NED),
    ("tema 0.5,5 over 13", by_option("tema", 13, [[0.5], [5.0]]), IO),
    ("sma 0,100 over 50", by_option("sma", 50, [[0.0], [100.0]]), NED),
    ("cybercycle 0.5,1 over 6", by_option("cybercycle", 6, [[0.5], [1.0]]), IO),
]


@pytest.mark.parametrize("form_call, kind", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_kind_of_a_failing_batch(form_call, kind):
    form, call = form_call
    with raises(RuntimeError, f"SIMD by {form} calculation failed: {kind}"):
        call()


def test_md_by_option_checks_a_set_only_after_the_ones_before_it_ran():
    # Sets that pass give the whole-input results; a set that fails ends the
    # call with its own kind, whatever the sets after it hold.
    x = series(12)
    outs, states = I.md.simd_by_options([x], [[2.0], [5.0]])
    assert [o[0].tolist() for o in outs] == [I.md.indicator([x], [p])[0][0].tolist() for p in (2.0, 5.0)]
    with raises(RuntimeError, "SIMD by options calculation failed: InvalidOptions"):
        I.md.simd_by_options([x], [[2.0], [5.0], [0.0], [50.0]])
    with raises(RuntimeError, "SIMD by options calculation failed: NotEnoughData"):
        I.md.simd_by_options([x], [[2.0], [50.0], [0.0], [5.0]])
