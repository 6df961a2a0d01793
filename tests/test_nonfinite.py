"""Infinities in states and non-finite options.

A state holding an infinity keeps it through its text (`1e999` / `-1e999`;
NaN stays `null`), so copies, pickles and __setstate__ continue exactly like
the original. A NaN, +inf or -inf option never computes: InvalidOptions in
every form (the generic check over every indicator is in test_cross_form.py).
"""
import copy
import json
import math
import pickle

import numpy as np
import pytest

import ovira
from test_cross_form import EXCLUDED, OPTIONS, _continue, _flag_sets, _inputs, assert_same

ind = ovira.indicators
INF = math.inf
F = np.float64


def _copies(state):
    other = copy.copy(state)
    other.__setstate__(state.__getstate__())
    return {
        "__setstate__": other,
        "pickle": pickle.loads(pickle.dumps(state)),
        "deepcopy": copy.deepcopy(state),
    }


def test_max_over_a_minus_infinity_round_trips_and_continues():
    outs, state = ind.max.indicator([np.array([1.0, 5.0, -INF])], [3.0])
    assert outs[0].tolist() == [5.0]
    text = state.__getstate__()["inner"]
    assert "-1e999" in text
    fresh = [np.array([2.0, -INF, -INF, -INF, 0.0])]
    for how, twin in _copies(state).items():
        assert twin.__getstate__()["inner"] == text, how
        assert twin.batch_indicator(fresh)[0].tolist() == [5.0, 2.0, 2.0, -INF, 0.0], how
    assert state.batch_indicator(fresh)[0].tolist() == [5.0, 2.0, 2.0, -INF, 0.0]


def test_true_range_after_an_infinite_close_stays_infinite():
    _, state = ind.tr.indicator([np.array([1.0, 2.0]), np.array([0.0, 1.0]), np.array([1.5, INF])], [])
    assert json.loads(state.__getstate__()["inner"]) == {"prev_close": INF}
    bar = [np.array([3.0]), np.array([1.0]), np.array([2.0])]
    for how, twin in _copies(state).items():
        assert twin.batch_indicator(bar)[0].tolist() == [INF], how  # |low - prev_close|, not the bar's 2.0
    assert state.batch_indicator(bar)[0].tolist() == [INF]


def test_nan_is_still_written_null_and_old_texts_read_as_before():
    _, state = ind.tr.indicator([np.array([1.0, 1.0]), np.array([0.0, 0.0]), np.array([0.5, np.nan])], [])
    assert state.__getstate__()["inner"] == '{"prev_close":null}'
    bar = [np.array([3.0]), np.array([1.0]), np.array([2.0])]
    twin = copy.copy(state)
    twin.__setstate__({"inner": '{"prev_close":null}'})
    assert twin.__getstate__()["inner"] == '{"prev_close":null}'
    assert twin.batch_indicator(bar)[0].tolist() == state.batch_indicator(bar)[0].tolist()
    # Any number beyond the float64 range reads as an infinity, as in other readers.
    state.__setstate__({"inner": '{"prev_close":-2e308}'})
    assert state.__getstate__()["inner"] == '{"prev_close":-1e999}'
    assert json.loads(state.__getstate__()["inner"])["prev_close"] == -INF


@pytest.mark.parametrize("value", [INF, -INF, math.nan])
def test_bbands_with_a_non_finite_multiplier_is_invalid_options(value):
    x = _inputs(ind.bbands, 60, 1)
    # The whole-input function refuses it with its own option text, before any array is read.
    with pytest.raises(ValueError, match=r"^Invalid options: period >= 1, std_dev > 0$"):
        ind.bbands.indicator(x, [5.0, value])
    with pytest.raises(ValueError, match=r"^Invalid options: period >= 1, std_dev > 0$"):
        ind.bbands.indicator([np.arange(3.0)[::2]], [5.0, value])
    with pytest.raises(RuntimeError, match="InvalidOptions"):
        ind.bbands.simd_by_assets([x, x], [5.0, value])
    with pytest.raises(RuntimeError, match="InvalidOptions"):
        ind.bbands.simd_by_options(x, [[5.0, 2.0], [5.0, value]])


def test_smaenvelope_with_an_infinite_percentage_is_invalid_options():
    x = _inputs(ind.smaenvelope, 60, 1)
    for call in (lambda: ind.smaenvelope.indicator(x, [5.0, INF]),
                 lambda: ind.smaenvelope.simd_by_assets([x, x], [5.0, INF]),
                 lambda: ind.smaenvelope.simd_by_options(x, [[5.0, 2.0], [5.0, INF]])):
        with pytest.raises(RuntimeError, match="InvalidOptions"):
            call()


def _ids():
    return [i for i in ind.__all__ if i not in EXCLUDED and i in OPTIONS]


def _with_non_finite_bars(mod, n, seed):
    data = _inputs(mod, n, seed)
    for k, x in enumerate(data):
        x[n - 3 - k % 2] = INF
        x[n - 2] = -INF
        x[n // 2] = (INF, -INF)[k % 2]
    return data


@pytest.mark.parametrize("ident", _ids())
def test_states_holding_infinities_round_trip(ident):
    """Every indicator's state after infinite bars writes a text that reads back
    to the same text and continues exactly like the original."""
    mod = getattr(ind, ident)
    flags = _flag_sets(mod)[-1]
    _, state = mod.indicator(_with_non_finite_bars(mod, 120, 3), OPTIONS[ident], flags)
    text = state.__getstate__()["inner"]
    want = _continue(copy.deepcopy(state), mod, 5, flags)
    for how, twin in _copies(state).items():
        assert twin.__getstate__()["inner"] == text, how
        assert_same(_continue(twin, mod, 5, flags), want, ident, f"{ident} after {how}")
