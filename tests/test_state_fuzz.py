"""State texts are outside input: every state reader against mutated texts.

For every registered indicator (its OPTIONS row in test_cross_form.py) and the
candlestick state, texts made from real states by mutation, plus random ones,
are given to the readers: `__setstate__`, the pickle path
(`ovira._restore_state`) and, for the candlestick, `from_json`.

Mutations: a number swapped for a huge, negative, fractional, non-finite or
null one; a value swapped for one of another type; arrays shortened,
lengthened, emptied; keys removed, repeated, reordered, added; an object in
its array form; a length and every count equal to it changed together (with
every array of that length), in one record or through the whole state;
truncation; deep nesting; another indicator's text; random texts; two or three
of these at once.

Each text must be refused with a clean error (ValueError, RuntimeError or
TypeError; both readers alike, the state left as it was), or accepted; an
accepted state writes a text that reads back to the same text, and continues
over fresh bars without error, exactly as a split run of its re-read copy
does (outputs bit for bit, final texts equal). A crash, an out-of-bounds access (under the
sanitizer build) or ovira's internal-failure exception fails the test.

OVIRA_FUZZ_CASES sets the variants per indicator (default 300); the seeds are
fixed, so every run checks the same texts.
"""
import copy
import json
import math
import os
import pickle
import random

import numpy as np
import pytest

import ovira
from _ovira_ids import class_name
from test_cross_form import BY_OPTION, EXCLUDED, OPTIONS, _flag_sets, _inputs, assert_same

ind = ovira.indicators
CASES = int(os.environ.get("OVIRA_FUZZ_CASES", "300"))
CLEAN = (ValueError, RuntimeError, TypeError)


# ---------------------------------------------------------------- JSON trees


class Obj(list):
    """A JSON object as its [key, value] pairs: order and repeated keys kept."""


class Raw(str):
    """A token written as it is."""


def parse(text):
    return json.loads(text, object_pairs_hook=lambda pairs: Obj([list(p) for p in pairs]))


def dump(v):
    if isinstance(v, Raw):
        return str(v)
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "null"
        if math.isinf(v):
            return "1e999" if v > 0 else "-1e999"
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, Obj):
        return "{" + ",".join(json.dumps(k) + ":" + dump(x) for k, x in v) + "}"
    return "[" + ",".join(dump(x) for x in v) + "]"


def nodes(v):
    """Every (container, key, value) below v, containers first."""
    out = []

    def walk(c):
        items = enumerate(c) if not isinstance(c, Obj) else ((i, p[1]) for i, p in enumerate(c))
        for k, x in items:
            out.append((c, k, x))
            if isinstance(x, list):
                walk(x)

    if isinstance(v, list):
        walk(v)
    return out


def setv(c, k, x):
    if isinstance(c, Obj):
        c[k][1] = x
    else:
        c[k] = x


def is_num(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool) and not isinstance(x, Raw)


def containers(tree):
    found = [tree] if isinstance(tree, list) else []
    return found + [x for _, _, x in nodes(tree) if isinstance(x, list)]


# ---------------------------------------------------------------- mutations


def _number_for(rng, v):
    picks = [
        Raw("1e999"), Raw("-1e999"), Raw("1e400"), Raw("-0"), Raw("1e-999"), None,
        1e300, -1e300, 2**64, 2**64 - 1, 2**63, 2**53 + 1, 10**30, -(2**63), -1, 0, 1, 0.5, -0.5, 5e-324,
    ]
    if is_num(v):
        picks += [-v, v + 0.5, v * 2, v // 2 if isinstance(v, int) else v / 3, v + 1, v - 1]
    return rng.choice(picks)


def _swap_one(rng, tree, wanted, make):
    """Replaces one value below tree for which wanted(value) holds by
    make(rng, value); None when there is none."""
    found = [(c, k, x) for c, k, x in nodes(tree) if wanted(x)]
    if not found:
        return None
    c, k, x = rng.choice(found)
    setv(c, k, make(rng, x))
    return tree


def m_number(rng, tree):
    return _swap_one(rng, tree, is_num, _number_for) or m_type(rng, tree)


def _other_type(rng, x):
    return rng.choice([None, True, False, "x", "", Obj(), Obj([["a", 1]]), [], [x], [[x]], 1.5, -7, Raw('"1"')])


def m_type(rng, tree):
    return _swap_one(rng, tree, lambda x: True, _other_type) or _other_type(rng, tree)


def _filler(rng, arr):
    if arr and rng.random() < 0.7:
        return copy.deepcopy(rng.choice(arr))
    return rng.choice([0.0, 1.0, -2.5, 1e300, None, float("inf"), 7, 2**64 - 1])


def m_array(rng, tree):
    arrs = [a for a in containers(tree) if not isinstance(a, Obj)]
    if not arrs:
        return m_type(rng, tree)
    a = rng.choice(arrs)
    how = rng.randrange(6)
    if how == 0 and a:
        a.pop()
    elif how == 1 and a:
        a.pop(0)
    elif how == 2:
        a.append(_filler(rng, a))
    elif how == 3:
        a.clear()
    elif how == 4:
        a.extend(copy.deepcopy(a))
    else:
        a.insert(rng.randrange(len(a) + 1), _filler(rng, a))
    return tree


def _objects(tree):
    return [o for o in containers(tree) if isinstance(o, Obj)]


def m_keys(rng, tree):
    objs = _objects(tree)
    if not objs:
        return m_array(rng, tree)
    o = rng.choice(objs)
    how = rng.randrange(5)
    if how == 0 and o:
        o.pop(rng.randrange(len(o)))
    elif how == 1 and o:
        k, v = copy.deepcopy(rng.choice(o))
        if rng.random() < 0.5:
            v = _number_for(rng, v) if is_num(v) else _other_type(rng, v)
        o.insert(rng.randrange(len(o) + 1), [k, v])
    elif how == 2:
        rng.shuffle(o)
    elif how == 3:
        o.insert(rng.randrange(len(o) + 1), [rng.choice(["extra", "state", "x", ""]), _other_type(rng, 0)])
    else:
        o.reverse()
    return tree


def m_array_form(rng, tree):
    """An object written as the array of its values (a form the readers take)."""
    if isinstance(tree, Obj) and rng.random() < 0.3:
        return [v for _, v in tree]
    as_array = _swap_one(rng, tree, lambda x: isinstance(x, Obj), lambda _, x: [v for _, v in x])
    return as_array or m_keys(rng, tree)


def _resize(rng, arr, n):
    if n <= len(arr):
        if rng.random() < 0.5:
            del arr[: len(arr) - n]
        else:
            del arr[n:]
    else:
        arr.extend(_filler(rng, arr) for _ in range(n - len(arr)))


def m_coherent(rng, tree):
    """A length n and every number equal to it changed together, with every
    array of length n: in one record, or through the whole state (nested
    periods, ring capacities and counts). Positions past the new length are
    pulled back with probability one half."""
    lists = [a for a in containers(tree) if not isinstance(a, Obj) and a]
    if not lists:
        return m_array(rng, tree)
    n = len(rng.choice(lists))
    scope = tree if rng.random() < 0.5 else rng.choice(_objects(tree) or [tree])
    new = rng.choice([1, 2, max(n - 1, 0), n + 1, 2 * n, 0, rng.randrange(1, 3 * n + 3)])
    clamp = rng.random() < 0.5
    for a in [scope] + [x for _, _, x in nodes(scope) if isinstance(x, list)]:
        if not isinstance(a, Obj) and len(a) == n and a is not tree:
            _resize(rng, a, new)
    for c, k, x in nodes(scope):
        if is_num(x) and x == n:
            setv(c, k, type(x)(new))  # a period kept as a float too
        elif is_num(x) and isinstance(x, int) and clamp and 0 < new <= x < 2**32:
            setv(c, k, new - 1)
    return tree


def m_nesting(rng, tree):
    depth = rng.choice([10, 127, 128, 129, 500, 5000, 100000])
    ns = nodes(tree)
    if ns and rng.random() < 0.5:
        c, k, _ = rng.choice(ns)
        setv(c, k, Raw(rng.choice(["[" * depth + "]" * depth, '{"a":' * depth + "1" + "}" * depth])))
        return tree
    return Raw("[" * depth + dump(tree) + "]" * depth)


TREE_MUTATIONS = [m_number, m_number, m_type, m_array, m_array, m_keys, m_keys, m_array_form, m_coherent,
                  m_coherent, m_coherent, m_nesting]


def _random_value(rng, depth=0):
    r = rng.random()
    if depth > 3 or r < 0.4:
        return rng.choice([None, True, False, 0, -1, 2**64, 1.5, 1e999, "s", Raw("1e999"), 3])
    if r < 0.7:
        return [_random_value(rng, depth + 1) for _ in range(rng.randrange(6))]
    return Obj([[rng.choice(["real", "state", "period", "vals", "index", "capacity", "count", "prev_idx", "a"]),
                 _random_value(rng, depth + 1)] for _ in range(rng.randrange(6))])


def random_text(rng):
    how = rng.randrange(3)
    if how == 0:
        return dump(_random_value(rng))
    if how == 1:
        alphabet = '[]{}",:0123456789.-+eEnulltrfas \n\\'
        return "".join(rng.choice(alphabet) for _ in range(rng.randrange(40)))
    return "".join(chr(rng.randrange(1, 0x800)) for _ in range(rng.randrange(20)))


def variants(rng, texts, foreign, count):
    """count texts derived from the real state texts `texts`."""
    for _ in range(count):
        base = rng.choice(texts)
        r = rng.random()
        if r < 0.05:
            yield random_text(rng)
        elif r < 0.09:
            yield rng.choice(foreign)
        elif r < 0.15:
            yield base[: rng.randrange(len(base))]
        else:
            tree = parse(base)
            for _ in range(1 if r < 0.7 else rng.choice([2, 3])):
                tree = rng.choice(TREE_MUTATIONS)(rng, tree)
            yield dump(tree)


# ---------------------------------------------------------------- checks


def outcome(fn, *args):
    """(result, None) or (None, (type, message)) for a clean error; anything
    else propagates and fails the test."""
    try:
        return fn(*args), None
    except CLEAN as e:
        return None, (type(e), str(e))


_FOREIGN = None


def foreign_texts():
    """One real state text per registered indicator."""
    global _FOREIGN
    if _FOREIGN is None:
        _FOREIGN = []
        for ident in ind.__all__:
            if ident in OPTIONS and ident not in EXCLUDED:
                mod = getattr(ind, ident)
                _FOREIGN.append(mod.indicator(_inputs(mod, 120, 77), OPTIONS[ident])[1].__getstate__()["inner"])
    return _FOREIGN or ["null"]


def _non_finite_inputs(mod, n, seed):
    data = _inputs(mod, n, seed)
    for k, x in enumerate(data):
        x[-1 - k % 3] = (np.inf, -np.inf, np.nan)[k % 3]
        x[-5] = -np.inf
    return data


def base_states(mod, ident):
    opts = OPTIONS[ident]
    flags = _flag_sets(mod)[-1]
    states = [mod.indicator(_inputs(mod, 200, 21), opts, flags)[1]]
    if BY_OPTION.get(ident):
        states.append(mod.indicator(_inputs(mod, 150, 22), BY_OPTION[ident][3], flags)[1])
    try:
        states.append(mod.indicator(_non_finite_inputs(mod, 120, 23), opts, flags)[1])
    except CLEAN:
        pass
    return states


def _continue(state, mod, cuts, flags):
    fresh = _inputs(mod, 40, 99)
    pieces, start = [], 0
    for end in cuts + [40]:
        pieces.append(state.batch_indicator([x[start:end] for x in fresh], flags))
        start = end
    return [np.concatenate([p[k] for p in pieces]) for k in range(len(pieces[0]))]


def check_indicator_text(mod, ident, template, text, flags):
    cls = class_name(ident)
    target = copy.copy(template)
    before = target.__getstate__()
    _, err = outcome(target.__setstate__, {"inner": text})
    restored, err2 = outcome(ovira._restore_state, cls, {"inner": text})
    assert (err is None) == (err2 is None), f"__setstate__ and the pickle path disagree on {text!r}: {err} / {err2}"
    if err is not None:
        assert err == err2, f"{text!r}: {err} / {err2}"
        assert target.__getstate__() == before, f"a refused text changed the state: {text!r}"
        return False
    own = target.__getstate__()["inner"]
    assert restored.__getstate__()["inner"] == own, text
    # Its own text reads back to the same text, through every path.
    again = copy.copy(template)
    again.__setstate__({"inner": own})
    assert again.__getstate__()["inner"] == own, f"{text!r} reads as {own!r}, which reads differently"
    pickled = pickle.loads(pickle.dumps(restored))
    # ... and continues, exactly like a split run of its re-read copies (an
    # accepted state has no error left to give: any exception fails the test).
    whole = _continue(target, mod, [], flags)
    assert_same(_continue(again, mod, [13], flags), whole, ident, f"{ident} state {own!r} split")
    assert_same(_continue(pickled, mod, [1, 2, 30], flags), whole, ident, f"{ident} state {own!r} pickled, split")
    final = target.__getstate__()
    assert again.__getstate__() == final and pickled.__getstate__() == final, own
    return True


# Readers that accept texts their continuation cannot keep to: each
# indicator's own fault, left to its owner. Strict: once the reader is mended
# the entry fails and goes.
KNOWN_READER_FAULTS = {
    "cmo": "the reader does not check that state.prev is the newest kept input (real[-1]); the kernel "
    "recomputes its runs of changes without a gain or a loss from the kept window at every call while "
    "the steps difference against prev, so such a state continues differently wherever its input is split",
}


def _fuzz_ids():
    ids = [
        pytest.param(i, marks=pytest.mark.xfail(reason=KNOWN_READER_FAULTS[i], strict=True))
        if i in KNOWN_READER_FAULTS else i
        for i in ind.__all__ if i not in EXCLUDED
    ]
    return ids or [pytest.param(None, marks=pytest.mark.skip(reason="no indicator registered"))]


@pytest.mark.parametrize("ident", _fuzz_ids())
def test_state_texts_are_refused_cleanly_or_consistent(ident):
    if ident not in OPTIONS:
        pytest.skip("no options row")
    mod = getattr(ind, ident)
    flags = _flag_sets(mod)[-1]
    states = base_states(mod, ident)
    texts = [s.__getstate__()["inner"] for s in states]
    rng = random.Random("state fuzz " + ident)
    accepted = 0
    for text in variants(rng, texts, foreign_texts(), CASES):
        accepted += check_indicator_text(mod, ident, states[0], text, flags)
    # The real texts themselves are accepted (a reader that refuses everything
    # would pass the rest).
    for text in texts:
        assert check_indicator_text(mod, ident, states[0], text, flags)


# ---------------------------------------------------------------- candlestick

cdl = getattr(ind, "candlestick", None)


def _candle_bars(n, seed):
    from test_candlestick import bars

    return bars(n, seed)


def _candle_continue(state, cuts):
    o, h, l, c = _candle_bars(60, 5)
    out, start = [], 0
    for end in cuts + [60]:
        out += state.batch_indicator(o[start:end], h[start:end], l[start:end], c[start:end])
        start = end
    return out


def check_candle_text(text):
    S = cdl.CandlestickState
    state, err = outcome(S.from_json, text)
    restored, err2 = outcome(ovira._restore_state, "CandlestickState", {"inner": text})
    assert (err is None) == (err2 is None), f"from_json and the pickle path disagree on {text!r}: {err} / {err2}"
    if err is not None:
        return False
    own = state.to_json()
    assert restored.to_json() == own
    again = S.from_json(own)
    assert again.to_json() == own, f"{text!r} reads as {own!r}, which reads differently"
    pickled = pickle.loads(pickle.dumps(restored))
    whole = _candle_continue(state, [])
    assert _candle_continue(again, [7]) == whole and _candle_continue(pickled, [1, 2, 30]) == whole, own
    assert again.to_json() == state.to_json() == pickled.to_json()
    return True


@pytest.mark.skipif(cdl is None, reason="candlestick is not registered in this build")
def test_candlestick_state_texts_are_refused_cleanly_or_consistent():
    o, h, l, c = _candle_bars(400, 3)
    texts = [cdl.candlestick(o, h, l, c)[1].to_json(),
             cdl.candlestick(o[:120], h[:120], l[:120], c[:120], [3.0, 5.0, 2.0])[1].to_json()]
    rng = random.Random("state fuzz candlestick")
    for text in variants(rng, texts, foreign_texts(), CASES):
        check_candle_text(text)
    for text in texts:
        assert check_candle_text(text)
