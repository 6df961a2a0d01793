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


def inner(state):
    """The JSON state text of a State object, parsed."""
    return json.loads(state.__getstate__()["inner"])
