"""State texts whose ring `count` is below the ring's capacity.

The continuations of these indicators read every slot of their rings as held
and neither read nor write `count`. Such a text is therefore read, continues
exactly as the same text with full counts does (in every continuation path:
one call, one bar per call, calls of a few bars and of many), and keeps the
`count` it was read with. A text that would make a continuation read or
write outside a ring (an `index` or `prev_idx` at or past the capacity, a
`count` above it, a row of another length) stays refused."""
import copy
import json

import numpy as np
import pytest

import ovira
from _helpers import hlcv, walk

I = ovira.indicators

# Bars after the whole-input run, and the ways of feeding them to the state:
# one call (the lane form of the homodyne), one bar per call (its in-place
# step), and calls of a few bars on both sides of that choice.
REST = 13
SPLITS = [[REST], [1] * REST, [3, 5, 1, 4], [4, 9]]


def _price(n):
    return [walk(n, 7) + 5.0 * np.sin(np.arange(n) / 3.0)]


def _flat(n):
    # Every typical price equal: every flow is zero, every window all zeros.
    return [np.full(n, 101.0), np.full(n, 99.0), np.full(n, 100.0), np.full(n, 2_000.0)]


def _residue(t):
    # Sums that a zero window must not keep (the window resets them to 0).
    t["pos_sum"], t["neg_sum"] = 0.5, 0.25


# (id, inputs of n bars, options, ring path in the state text, counts below
# the capacity, edit of the full text or None)
CASES = [
    ("mfi", lambda n: hlcv(n, 5), [3.0], ("buffer",), [0, 2], None),
    ("mfi", lambda n: hlcv(n, 6), [6.0], ("buffer",), [1], None),
    ("mfi", _flat, [3.0], ("buffer",), [1], _residue),
    ("cybercycle", _price, [0.3], ("price_buf",), [0, 3], None),
    ("cybercycle", _price, [0.3], ("smooth_buf",), [1], None),
    ("instantaneoustrendline", _price, [], ("hd", "price_buf"), [2], None),
    ("instantaneoustrendline", _price, [], ("hd", "smooth_buf"), [0], None),
    ("instantaneoustrendline", _price, [], ("hd", "detrender_buf"), [6], None),
    ("instantaneoustrendline", _price, [], ("hd", "iq1_buf"), [3], None),
    ("ccfisher", _price, [0.0], ("hd", "iq1_buf"), [3], None),
    ("ccfisher", _price, [0.0], ("cc", "price_buf"), [1], None),
    ("ccfisher", _price, [0.3], ("cc", "smooth_buf"), [2], None),
    ("ccfisher", _price, [0.3], ("hd", "smooth_buf"), [4], None),
    # The other readers of the same rings: the homodyne on its own and inside
    # MAMA, trend mode and the adaptive sine wave; the Hilbert transform's ring.
    ("homodynediscriminator", _price, [], ("smooth_buf",), [2], None),
    ("mama", _price, [0.5, 0.05], ("hd", "detrender_buf"), [0], None),
    ("trendmode", _price, [0.0], ("hd", "iq1_buf"), [5], None),
    ("trendmode", _price, [0.0], ("cc", "smooth_buf"), [0], None),
    ("adaptivemsw", _price, [], ("hd", "price_buf"), [3], None),
    ("hilberttransform", _price, [10.0, 48.0], ("buffer",), [6], None),
]


def _ring(t, path):
    for key in path:
        t = t[key]
    return t


def _capacity(ring):
    return ring["capacity"] if "capacity" in ring else len(ring["vals"])


def _edited(text, path, **fields):
    t = json.loads(text)
    _ring(t, path).update(fields)
    return json.dumps(t)


def _bits(arrays):
    return [np.asarray(a, dtype=np.float64).view(np.uint64).tolist() for a in arrays]


def _continue(state, rest, splits, flags):
    """The outputs of the state continued over `rest` in calls of `splits`
    bars, joined per output, and the state's text after them."""
    parts, at = [], 0
    for k in splits:
        parts.append(state.batch_indicator([x[at:at + k] for x in rest], flags))
        at += k
    assert at == len(rest[0])
    joined = [np.concatenate([p[m] for p in parts]) for m in range(len(parts[0]))]
    return joined, json.loads(state.__getstate__()["inner"])


@pytest.mark.parametrize("name, make, options, path, counts, edit", CASES,
                         ids=[f"{c[0]}-{'.'.join(c[3])}-{c[2]}" for c in CASES])
def test_ring_count_below_capacity(name, make, options, path, counts, edit):
    if not hasattr(I, name):
        pytest.skip(f"{name} is not registered in this build")
    m = getattr(I, name)
    head = m.min_data(options) + 9
    bars = make(head + REST)
    flags = [True] * len(m.info()["optional_outputs"])
    _, state = m.indicator([x[:head] for x in bars], options, flags)
    rest = [x[head:] for x in bars]
    full = json.loads(state.__getstate__()["inner"])
    if edit:
        edit(full)
    full_text = json.dumps(full)
    ring = _ring(full, path)
    cap = _capacity(ring)
    assert ring["count"] == cap and all(c < cap for c in counts)

    reference = None
    for count in counts:
        low_text = _edited(full_text, path, count=count)
        for splits in SPLITS:
            a, b = copy.deepcopy(state), copy.deepcopy(state)
            a.__setstate__({"inner": full_text})
            b.__setstate__({"inner": low_text})
            assert json.loads(b.__getstate__()["inner"]) == json.loads(low_text)
            want, want_state = _continue(a, rest, splits, flags)
            got, got_state = _continue(b, rest, splits, flags)
            # Bit for bit the full window's continuation, whatever the calls.
            reference = reference or _bits(want)
            assert _bits(want) == reference
            assert _bits(got) == reference
            # The state moves on like the full one and keeps the count read.
            assert _ring(got_state, path)["count"] == count
            _ring(got_state, path)["count"] = cap
            assert got_state == want_state

    # A ring that a continuation would read or write outside stays refused.
    refused = [dict(index=cap), dict(count=cap + 1), dict(index=cap + 5, count=0)]
    if "prev_idx" in ring:
        refused += [dict(prev_idx=cap), dict(vals=[row[:-1] for row in ring["vals"]], count=0)]
    else:
        refused += [dict(vals=ring["vals"][:-1], count=0)]
    before = state.__getstate__()
    for fields in refused:
        with pytest.raises(RuntimeError, match="^Deserialization failed: "):
            state.__setstate__({"inner": _edited(full_text, path, **fields)})
        assert state.__getstate__() == before
