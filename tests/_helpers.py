"""Small helpers shared by the family test files."""
import copy
import json
import pickle
import re

import numpy as np
import pytest

import ovira


def registered_or_skip(ids, reason):
    """The pytestmark of a family file: skip its tests unless every id is
    registered in this build."""
    return pytest.mark.skipif(not all(hasattr(ovira.indicators, m) for m in ids), reason=reason)


def mod(name):
    """The submodule ovira.indicators.<name>."""
    return getattr(ovira.indicators, name)


def floats(*xs):
    """The values as a float64 array."""
    return np.array(xs, dtype=np.float64)


def raises(exc, text):
    """pytest.raises for exactly this message."""
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


def walk(n, seed):
    """A random walk around 100."""
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(0.0, 1.0, n))


def hlc(n, seed=3):
    """[high, low, close] of n bars around a random walk, high above low."""
    rng = np.random.default_rng(seed)
    mid = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
    span = 0.5 + rng.random(n)
    return [mid + span, mid - span, mid + 0.3 * span]


def hlcv(n, seed):
    """[high, low, close, volume] of n bars: a close around a random walk,
    high and low up to 1 away from it, volumes from 1000 to 5000."""
    rng = np.random.default_rng(seed)
    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
    high = close + rng.uniform(0.1, 1.0, n)
    low = close - rng.uniform(0.1, 1.0, n)
    volume = rng.uniform(1_000.0, 5_000.0, n)
    return [high, low, close, volume]


def inner(state):
    """The JSON state text of a State object, parsed."""
    return json.loads(state.__getstate__()["inner"])


# State classes whose rings keep one list per row in "vals" (two rows of
# `capacity` values) rather than one entry per slot.
_ROW_RINGS = {"MfiState", "UltoscState"}


def _rotated(vals, index, cap, rows):
    if rows:
        return [r[index:cap] + r[:index] for r in vals]
    if len(vals) == 2 * cap:  # a mirror ring: each value twice, cap apart
        window = vals[index:index + cap]
        return window + window
    return vals[index:cap] + vals[:index]


def _age_order(obj, rows):
    if isinstance(obj, list):
        return [_age_order(v, rows) for v in obj]
    if not isinstance(obj, dict):
        return obj
    out = {k: _age_order(v, rows) for k, v in obj.items()}
    store = "vals" if "vals" in out else "vecs" if "vecs" in out else None
    if store and "index" in out and "count" in out:
        cap = out.get("capacity", len(out[store]))
        index = out["index"]
        if cap >= 1 and out["count"] == cap and index < cap:
            if store == "vecs":  # two rows: values and pairs
                out[store] = [r[index:cap] + r[:index] for r in out[store]]
            else:
                out[store] = _rotated(out[store], index, cap, rows)
            out["index"] = 0
            if "prev_idx" in out:
                out["prev_idx"] = cap - 1
    return out


def in_age_order(state):
    """The parsed state text with every full ring laid out oldest first from
    slot 0 (index 0, prev_idx capacity - 1): equal for two states that hold
    the same windows in the same age order, whatever slot each window starts
    at (batch forms may hand rings back in another layout than the whole
    run)."""
    return _age_order(inner(state), type(state).__name__ in _ROW_RINGS)


def same(a, b):
    """Equal shapes and values, NaN equal to NaN."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))


def assert_outputs(got, want):
    """The outputs are float64 arrays one may write to, equal to `want` one by
    one (NaN equal to NaN)."""
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g.dtype == np.float64 and g.flags.writeable
        np.testing.assert_array_equal(g, w)


def check_example(m, inputs, options, flags, want, text):
    """The whole run gives the outputs `want` and (text not None) the state
    text `text`."""
    outs, state = m.indicator(inputs, options, flags)
    assert_outputs(outs, want)
    if text is not None:
        assert state.__getstate__() == {"inner": text}


def check_continuation(m, inputs, options, more, want, text):
    """The state of a whole run over `inputs`, continued over `more`, gives the
    outputs `want` and then has the state text `text`."""
    _, state = m.indicator(inputs, options)
    assert_outputs(state.batch_indicator(more), want)
    assert state.__getstate__() == {"inner": text}


def fma(a, b, c):
    """a * b + c rounded once (exact rational arithmetic, then one rounding)."""
    from fractions import Fraction

    if not all(np.isfinite([a, b, c])):
        return a * b + c
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def ref_rsi(x, p):
    """The RSI from its definition, bar p on: the means of the first p gains
    and losses, then Wilder's smoothing of both (fused, as the library does)
    and 100 g / (l + g), NaN where both are 0. A NaN change gains nothing."""
    gain = lambda d: d if d > 0.0 else 0.0  # noqa: E731  (0 for NaN)
    g = l = 0.0
    for i in range(1, p + 1):
        d = x[i] - x[i - 1]
        g, l = g + gain(d), l + gain(-d)
    g, l = g / p, l / p
    m = (p - 1.0) / p
    inv = 1.0 - m
    value = lambda: g / (l + g) * 100.0 if l + g != 0.0 else float("nan")  # noqa: E731
    out = [value()]
    for i in range(p + 1, len(x)):
        d = x[i] - x[i - 1]
        g, l = fma(g, m, gain(d) * inv), fma(l, m, gain(-d) * inv)
        out.append(value())
    return out


def check_in_every_form(m, inputs, options, want, flags=None):
    """The outputs `want` from the whole input, both batch forms (two lanes
    each) and a continuation one bar at a time after min_data bars."""
    outs, _ = m.indicator(inputs, options, flags)
    assert len(outs) == len(want) and all(map(same, outs, want))
    by_assets, states = m.simd_by_assets([inputs, inputs], options, flags)
    by_options, _ = m.simd_by_options(inputs, [options, options], flags)
    for per in (by_assets, by_options):
        assert len(per) == 2 and all(len(lane) == len(want) and all(map(same, lane, want)) for lane in per)
    assert len(states) == 2
    need = m.min_data(options)
    head, s = m.indicator([x[:need] for x in inputs], options, flags)
    rest = [s.batch_indicator([x[k:k + 1] for x in inputs], flags)[0] for k in range(need, len(inputs[0]))]
    assert same(np.concatenate([head[0], *rest]), want[0])


def check_text_and_copies(s, text):
    """The state's text is `text`, and so is that of its pickled, copied and
    deep-copied twins, each of the state's class."""
    assert s.__getstate__() == {"inner": text}
    for other in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert type(other) is type(s)
        assert other.__getstate__() == {"inner": text}


def check_state_reader(state, text, error):
    """__setstate__ with the text: refused with a message starting with
    `error` (the state unchanged), or (error None) accepted with other keys
    in the dict, giving a state of the same fields. An empty dict is refused."""
    before = state.__getstate__()
    if error:
        with pytest.raises(RuntimeError) as e:
            state.__setstate__({"inner": text})
        assert str(e.value).startswith(error)
        assert state.__getstate__() == before
    else:
        state.__setstate__({"inner": text, "other": "x"})
        assert json.loads(state.__getstate__()["inner"]).keys() == json.loads(before["inner"]).keys()
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({})


def assert_template_state_class(mod, cls):
    """A submodule with the five functions and a State class of the template:
    builtins, no class doc, the methods batch_indicator, __getstate__,
    __setstate__ in this order (no get_info)."""
    c = getattr(mod, cls)
    assert mod.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", cls]
    assert c.__module__ == "builtins" and c.__doc__ is None
    assert [k for k in vars(c) if k in ("batch_indicator", "__getstate__", "__setstate__", "get_info")] == [
        "batch_indicator", "__getstate__", "__setstate__"]
    return c


def check_info(m, info):
    """info() equals the dict, keys in order, and every call builds a new one."""
    got = m.info()
    assert got == info and list(got) == list(info)
    got["name"] = "x"
    assert m.info()["name"] == info["name"]
