"""Small helpers shared by the family test files."""
import json
import re

import numpy as np
import pytest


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


def inner(state):
    """The JSON state text of a State object, parsed."""
    return json.loads(state.__getstate__()["inner"])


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
