"""The simple momentum family in Python: mom, roc, rocr, bop, qstick, ao. Their
examples, texts, output lists, min_data, metadata and state classes."""
import copy
import pickle

import numpy as np
import pytest

from _helpers import assert_outputs, check_continuation, check_example, mod, raises, registered_or_skip
from _helpers import floats as a

NAN = float("nan")
IDS = ("mom", "roc", "rocr", "bop", "qstick", "ao")

pytestmark = registered_or_skip(IDS, "the simple momentum family is not registered in this build")


def bars(n, seed=3):
    rng = np.random.default_rng(seed)
    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
    opn = close + rng.normal(0.0, 0.5, n)
    high = np.maximum(opn, close) + 0.5
    low = np.minimum(opn, close) - 0.5
    return opn, high, low, close


O, H, L, C = bars(60)
EPS = 2.0 ** -52


# ---------------------------------------------------------------- examples

# (id, inputs, options, flags, expected outputs, state text or None)
EXAMPLES = [
    ("mom", [a(1, 2, 4, 7)], [2.0], None, [a(3, 5)], '{"real":[4.0,7.0],"period":2}'),
    ("mom", [a(1, 3, 6)], [1.0], [True, True], [a(2, 3)], '{"real":[6.0],"period":1}'),
    ("mom", [a(1, 2, 4, 7)], [2.9], [], [a(3, 5)], None),
    ("roc", [a(100, 105, 84)], [1.0], [True], [a(0.05, -0.2), a(5, -21)], '{"real":[84.0],"period":1}'),
    ("roc", [a(100, 105, 84)], [1.0], [False, True], [a(0.05, -0.2)], None),
    ("roc", [a(-1, 1)], [1.0], None, [a(2.0 ** 53)], None),
    ("roc", [a(NAN, 1)], [1.0], [True], [a(NAN), a(NAN)], None),
    ("rocr", [a(4, 5, 6, 10)], [2.0], None, [a(1.5, 2)], '{"real":[6.0,10.0],"period":2}'),
    ("rocr", [a(-2, 3)], [1.0], None, [a(3 * 2.0 ** 52)], None),
    ("rocr", [a(NAN, 3)], [1.0], None, [a(NAN)], None),
    ("bop", [a(1, 2, 3), a(2, 3, 4), a(0, 1, 2), a(2, 1, 3)], [], [True], [a(0.5, -0.5, 0.0)], "null"),
    ("bop", [a(1, 1), a(1.5, 1), a(1.5, 2), a(2, 1)], [], None, [a(4503599627370496.0, 0.0)], None),
    ("qstick", [a(1, 1, 1, 1), a(2, 3, 5, 1)], [2.0], [True], [a(3, 2)],
     '{"open":[1.0,1.0],"close":[5.0,1.0],"state":{"sum":4.0,"multiplier":0.5,"state":null},"period":2}'),
    ("qstick", [a(1, 2, 3), a(2, 4, 3)], [2.0], None, [a(1)],
     '{"open":[2.0,3.0],"close":[4.0,3.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2}'),
    ("ao", [np.ones(35), np.ones(35)], [], [True, True, True], [a(0.0), np.ones(30), a(1.0), np.ones(35)], None),
]


@pytest.mark.parametrize("name, inputs, options, flags, want, text", EXAMPLES)
def test_examples(name, inputs, options, flags, want, text):
    check_example(mod(name), inputs, options, flags, want, text)


# (id, inputs, options, new bars, expected continuation outputs, state text after)
CONTINUATIONS = [
    ("mom", [a(1, 2, 4, 7)], [2.0], [a(11)], [a(7)], '{"real":[7.0,11.0],"period":2}'),
    ("mom", [a(1, 2, 4, 7, 11)], [3.0], [a(16, 22)], [a(12, 15)], '{"real":[11.0,16.0,22.0],"period":3}'),
    ("rocr", [a(4, 5, 6, 10)], [2.0], [a(3)], [a(0.5)], '{"real":[10.0,3.0],"period":2}'),
    ("qstick", [a(1, 1, 1, 1), a(2, 3, 5, 1)], [2.0], [a(2), a(4)], [a(1)],
     '{"open":[1.0,2.0],"close":[1.0,4.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2}'),
    ("bop", [a(1), a(2), a(0), a(2)], [], [a(10, 11), a(12, 12), a(8, 8), a(11, 10)], [a(0.25, -0.25)], "null"),
]


@pytest.mark.parametrize("name, inputs, options, more, want, text", CONTINUATIONS)
def test_continuations(name, inputs, options, more, want, text):
    check_continuation(mod(name), inputs, options, more, want, text)


def test_ao_short_and_long_sums():
    m = (H + L) * 0.5
    outs, _ = mod("ao").indicator([H, L], [], [True, True, True])
    ao, short, long_, med = outs
    np.testing.assert_array_equal(med, m)
    # Running sums, so compare with a tolerance against fresh means.
    np.testing.assert_allclose(short, [m[i - 4:i + 1].mean() for i in range(5, 60)], rtol=1e-12)
    np.testing.assert_allclose(long_, [m[i - 33:i + 1].mean() for i in range(34, 60)], rtol=1e-12)
    np.testing.assert_array_equal(ao, short[29:] - long_)


@pytest.mark.parametrize(
    "flags, lengths",
    [(None, [1]), ([], [1]), ([True], [1, 30]), ([False, False, True], [1, 35]), ([True] * 4, [1, 30, 1, 35]),
     ([False, True], [1, 1])],
)
def test_ao_output_lists_follow_the_flags(flags, lengths):
    outs, state = mod("ao").indicator([H[:35], L[:35]], [], flags)
    assert [len(o) for o in outs] == lengths
    assert [len(o) for o in state.batch_indicator([H[35:40], L[35:40]], flags)] == [5] * len(lengths)


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        ("mom", lambda m: m.indicator([C, C], [3.0, 1.0]), ValueError, "Expected 1 inputs, got 2"),
        ("mom", lambda m: m.indicator([C], [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        ("mom", lambda m: m.indicator([C[:3]], [3.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("mom", lambda m: m.indicator([C], [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("mom", lambda m: m.indicator([C], [NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        ("mom", lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
        ("mom", lambda m: m.simd_by_assets([], [3.0]), ValueError, "No assets provided"),
        ("mom", lambda m: m.simd_by_assets([[C]], [3.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        ("mom", lambda m: m.simd_by_assets([[C], [C], [C, C], [C]], [3.0, 1.0]), ValueError,
         "Asset 2 expected 1 inputs, got 2"),
        ("mom", lambda m: m.simd_by_assets([[C], [C[:3]], [C], [C]], [3.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("mom", lambda m: m.simd_by_options([C], [[0.5], [1e9]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("mom", lambda m: m.simd_by_options([C], [[1e9], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        ("mom", lambda m: m.simd_by_options([C], [[3.0], [5.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("mom", lambda m: m.simd_by_options([C, C], [[3.0]]), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
        ("roc", lambda m: m.indicator([C[:5]], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("roc", lambda m: m.min_data([5.0, 1.0]), ValueError, "Expected 1 options, got 2"),
        ("roc", lambda m: m.simd_by_options([C[:5]], [[0.5], [10.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        ("roc", lambda m: m.simd_by_assets([[C], [C]], [0.5]), RuntimeError,
         "SIMD by assets calculation failed: InvalidOptions"),
        # ROCR needs p + 1 bars, like ROC, so that min_data bars give a value.
        ("rocr", lambda m: m.indicator([C[:5]], [5.0]), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("rocr", lambda m: m.simd_by_assets([[C[:5]], [C[:5]]], [5.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("bop", lambda m: m.indicator([O, H, L], []), ValueError, "Expected 4 inputs, got 3"),
        ("bop", lambda m: m.indicator([O, H, L], [14.0]), ValueError, "Expected 4 inputs, got 3"),
        ("bop", lambda m: m.indicator([O, H, L, C], [14.0]), ValueError, "Expected 0 options, got 1"),
        ("bop", lambda m: m.indicator([O[:0], H[:2], L[:2], C[:2]], []), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("bop", lambda m: m.indicator([O[:3], H[:3], L[:3], C[:2]], []), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("bop", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
        ("bop", lambda m: m.simd_by_assets([[O, H, L, C], [O, H, L]], []), ValueError,
         "Asset 1 expected 4 inputs, got 3"),
        ("bop", lambda m: m.simd_by_assets(
            [[O, H, L, C], [O[:0], H[:0], L[:0], C[:0]], [O, H, L[:3], C], [O, H, L, C]], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("bop", lambda m: m.simd_by_assets([[O, H, L, C], [O, H, L, C], [O, H, L[:3], C], [O, H, L, C]], []),
         RuntimeError, "SIMD by assets calculation failed: InvalidInputs"),
        ("qstick", lambda m: m.indicator([O], [2.0]), ValueError, "Expected 2 inputs, got 1"),
        ("qstick", lambda m: m.indicator([O, C], [2.0, 3.0]), ValueError, "Expected 1 options, got 2"),
        ("qstick", lambda m: m.indicator([O[:2], C[:2]], [2.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("qstick", lambda m: m.indicator([O[:10], C[:9]], [3.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("qstick", lambda m: m.indicator([O[:10], C[:9]], [12.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("qstick", lambda m: m.simd_by_assets([[O, C], [O]], [2.0]), ValueError, "Asset 1 expected 2 inputs, got 1"),
        ("qstick", lambda m: m.simd_by_options([O, C], [[5.0], [5.0, 1.0]]), ValueError,
         "Option set 1 expected 1 values, got 2"),
        ("qstick", lambda m: m.simd_by_options([O, C], [[2.0], [0.5]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
        ("ao", lambda m: m.indicator([H, L], [5.0]), ValueError, "Expected 0 options, got 1"),
        ("ao", lambda m: m.indicator([H], [5.0]), ValueError, "Expected 2 inputs, got 1"),
        ("ao", lambda m: m.indicator([H[:34], L[:34]], []), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("ao", lambda m: m.indicator([H[:40], L[:39]], []), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("ao", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
        ("ao", lambda m: m.simd_by_assets([[H, L], [H]], []), ValueError, "Asset 1 expected 2 inputs, got 1"),
        ("ao", lambda m: m.simd_by_assets([[H, L], [H, L], [H[:30], L[:30]], [H, L]], []), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        ("ao", lambda m: m.simd_by_assets([[H[:40], L[:39]], [H[:10], L[:10]]], []), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize("name", IDS)
def test_sequences_refuse_str(name):
    m = mod(name)
    opts = [3.0] if m.info()["options"] else []
    data = [x[:40] for x in (O, H, L, C)][: len(m.info()["inputs"])]
    with pytest.raises(TypeError, match="^argument 'optional_outputs': "):
        m.indicator(data, opts, "ab")
    with pytest.raises(TypeError, match="^argument 'inputs': "):
        m.indicator("ab", opts)


@pytest.mark.parametrize(
    "name, options, value",
    [
        ("mom", [14.0], 15), ("mom", [14.9], 15), ("mom", [0.5], 1), ("mom", [-3.0], 1), ("mom", [NAN], 1),
        ("mom", [1e30], 2 ** 64 - 1), ("mom", [14.0, 99.0], 15),
        ("roc", [14.0], 15), ("roc", [1e30], 2 ** 64 - 1),
        ("rocr", [5.0], 6), ("rocr", [5.9], 6), ("rocr", [5.0, 99.0], 6), ("rocr", [0.5], 1),
        ("qstick", [14.0], 15), ("bop", [], 1), ("ao", [], 35),
    ],
)
def test_min_data(name, options, value):
    assert mod(name).min_data(options) == value


# ---------------------------------------------------------------- metadata


@pytest.mark.parametrize(
    "name, full, inputs, options, outputs, optional, groups",
    [
        ("mom", "Momentum", ["real"], ["period"], ["mom"], [], [("mom", "MOM", "Indicator", ["mom"])]),
        ("roc", "Rate of Change", ["real"], ["period"], ["roc"], ["mom"],
         [("roc", "ROC", "Indicator", ["roc"]), ("mom", "Momentum", "Indicator", ["mom"])]),
        ("rocr", "Rate of Change Ratio", ["real"], ["period"], ["rocr"], [], [("rocr", "ROCR", "Indicator", ["rocr"])]),
        ("bop", "Balance of Power", ["open", "high", "low", "close"], [], ["bop"], [],
         [("bop", "BOP", "Indicator", ["bop"])]),
        ("qstick", "QStick", ["open", "close"], ["period"], ["qstick"], [],
         [("qstick", "QSTICK", "Indicator", ["qstick"])]),
        ("ao", "Awesome Oscillator", ["high", "low"], [], ["ao"], ["short_sma", "long_sma", "medprice"],
         [("ao", "AO", "Indicator", ["ao"]),
          ("short_sma_long_sma_medprice", "Median Price", "Overlay", ["short_sma", "long_sma", "medprice"])]),
    ],
)
def test_info(name, full, inputs, options, outputs, optional, groups):
    m = mod(name)
    info = m.info()
    assert info == {
        "name": name, "full_name": full, "indicator_type": "Momentum", "inputs": inputs, "options": options,
        "outputs": outputs, "optional_outputs": optional,
        "display_groups": [{"id": i, "label": lab, "display_type": d, "outputs": o, "offset": None}
                           for i, lab, d, o in groups],
    }
    assert list(info) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                          "optional_outputs", "display_groups"]
    assert m.info() is not info
    state_class = name[:1].upper() + name[1:] + "State"
    fns = ["indicator", "info", "min_data", "simd_by_assets"]
    if name not in ("bop", "ao"):
        fns.append("simd_by_options")
    assert m.__all__ == fns + [state_class]
    with pytest.raises(TypeError):
        getattr(m, state_class)()


# ---------------------------------------------------------------- states


def _state(name):
    m = mod(name)
    opts = [5.0] if m.info()["options"] else []
    data = [x[:45] for x in (O, H, L, C)]
    ins = {"real": data[3], "open": data[0], "high": data[1], "low": data[2], "close": data[3]}
    return m.indicator([ins[k] for k in m.info()["inputs"]], opts)[1]


@pytest.mark.parametrize(
    "name, inner",
    [
        ("mom", "x"),
        ("mom", '{"period":3}'),
        ("mom", '{"real":[1.0],"period":3}'),  # the window must hold `period` values
        ("roc", '{"real":[],"period":0}'),
        ("rocr", '{"real":[1.0,2.0],"period":3.0}'),
        ("mom", '{"real":[null,1.0],"period":2} x'),
        ("qstick", '{"open":[2.0,3.0],"state":{"sum":2.0,"multiplier":0.5,"state":null},"period":2}'),
        ("bop", "{}"),
        ("bop", "0"),
        ("bop", "null x"),
        ("ao", '{"buffer":{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0},'
               '"sma_state":{"sum":[1.0,1.0],"multiplier":[0.2,0.5]}}'),
    ],
)
def test_bad_state_texts_leave_the_state(name, inner):
    s = _state(name)
    before = s.__getstate__()
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        s.__setstate__({"inner": inner})
    assert s.__getstate__() == before


@pytest.mark.parametrize("name", IDS)
def test_state_dict_errors(name):
    s = _state(name)
    with raises(ValueError, "Missing 'inner' key in state"):
        s.__setstate__({})
    with pytest.raises(TypeError):
        s.__setstate__({"inner": 1})


def test_bop_state_texts():
    s = _state("bop")
    assert s.__getstate__() == {"inner": "null"}
    assert s.__setstate__({"inner": " null\n"}) is None
    assert s.__getstate__() == {"inner": "null"}


def test_momentum_states_read_each_other():
    # One text form for MOM, ROC and ROCR.
    text = {"inner": '{"real":[3.0,4.0,5.0],"period":3}'}
    for name in ("mom", "roc", "rocr"):
        s = _state(name)
        s.__setstate__(text)
        assert s.__getstate__() == text
    s = _state("rocr")
    s.__setstate__(text)
    assert_outputs(s.batch_indicator([a(6.0, 8.0)]), [a(2.0, 2.0)])


@pytest.mark.parametrize("name", IDS)
def test_states_pickle_and_copy(name):
    s = _state(name)
    m = mod(name)
    more = [x[45:] for x in (O, H, L, C)]
    ins = {"real": more[3], "open": more[0], "high": more[1], "low": more[2], "close": more[3]}
    new = [ins[k] for k in m.info()["inputs"]]
    for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert type(twin) is type(s)
        assert_outputs(twin.batch_indicator(new), s.__class__.batch_indicator(copy.deepcopy(s), new))


def test_non_finite_states_are_written_with_null():
    # A NaN in the kept window is written as null and reads back as NaN.
    _, s = mod("mom").indicator([a(1, 2, NAN)], [2.0])
    text = s.__getstate__()
    assert text == {"inner": '{"real":[2.0,null],"period":2}'}
    _, t = mod("mom").indicator([a(1, 2, 3)], [2.0])
    t.__setstate__(text)
    assert_outputs(t.batch_indicator([a(5.0, 6.0)]), [a(3.0, NAN)])


def test_batch_forms_equal_single_runs():
    # The loops (MOM, QSTICK, BOP) and the lane runs (ROC, ROCR, AO) over
    # assets of different lengths.
    lens = [60, 35, 48, 41]
    for name in IDS:
        m = mod(name)
        opts = [5.0] if m.info()["options"] else []
        names = m.info()["inputs"]
        src = {"real": C, "open": O, "high": H, "low": L, "close": C}
        assets = [[src[k][:n] for k in names] for n in lens]
        flags = [True] * len(m.info()["optional_outputs"]) or None
        outs, states = m.simd_by_assets(assets, opts, flags)
        for k, asset in enumerate(assets):
            want, want_state = m.indicator(asset, opts, flags)
            assert_outputs(outs[k], want)
            assert type(states[k]) is type(want_state)
