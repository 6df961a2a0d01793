"""The channels on the average true range in Python: keltnerchannel and
chandelierexit. Their texts, output lists, info records, min_data, state
classes and the worked examples."""
import copy
import pickle

import numpy as np
import pytest

import ovira
from _helpers import hlc as bars
from _helpers import inner, mod, raises, registered_or_skip

NAN = float("nan")

pytestmark = registered_or_skip(("keltnerchannel", "chandelierexit"), "the channels are not registered in this build")


H, L, C = bars(100)
FOUR = [np.array([5.0, 6.0, 7.0, 6.5]), np.array([1.0, 2.0, 3.0, 2.5]), np.array([3.0, 4.0, 5.0, 4.0])]


# ---------------------------------------------------------------- texts


@pytest.mark.parametrize("name", ["keltnerchannel", "chandelierexit"])
@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m: m.indicator([H, L], [22.0, 3.0]), ValueError, "Expected 3 inputs, got 2"),
        # the input count first, even with a wrong option count
        (lambda m: m.indicator([H, L, C, C], [22.0]), ValueError, "Expected 3 inputs, got 4"),
        (lambda m: m.indicator([H, L, C], [22.0]), ValueError, "Expected 2 options, got 1"),
        (lambda m: m.indicator([H, L, C], [22.0, 0.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([H, L, C], [NAN, 2.0]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        # a NaN step never computes
        (lambda m: m.indicator([H, L, C], [5.0, NAN]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
        (lambda m: m.indicator([H[:22], L[:22], C[:22]], [22.0, 3.0]), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        (lambda m: m.indicator([H, L, C[:99]], [22.0, 3.0]), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        (lambda m: m.min_data([22.0]), ValueError, "Expected 2 options, got 1"),
        (lambda m: m.simd_by_assets([], [10.0, 2.0]), ValueError, "No assets provided"),
        (lambda m: m.simd_by_assets([[H, L, C]] * 3, [10.0, 2.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        (lambda m: m.simd_by_assets([[H, L, C]] * 32, [10.0, 2.0]), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 32"),
        (lambda m: m.simd_by_assets([[H, L, C], [H, L, C], [H, L], [H, L, C]], [10.0]), ValueError,
         "Asset 2 expected 3 inputs, got 2"),
        (lambda m: m.simd_by_assets([[H, L, C]] * 2, [10.0]), ValueError, "Expected 2 options, got 1"),
        (lambda m: m.simd_by_assets([[H, L, C], [H[:10], L[:10], C[:10]]], [10.0, 2.0]), RuntimeError,
         "SIMD by assets calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_options([H, L, C], []), ValueError, "No options provided"),
        (lambda m: m.simd_by_options([H, L, C], [[10.0, 2.0]] * 3), ValueError,
         "SIMD by options only supports 2, 4, 8, or 16 options. Got 3"),
        (lambda m: m.simd_by_options([H, L], [[10.0, 2.0], [10.0]]), ValueError, "Expected 3 inputs, got 2"),
        (lambda m: m.simd_by_options([H, L, C], [[10.0, 2.0], [10.0, 2.0, 1.0]]), ValueError,
         "Option set 1 expected 2 values, got 3"),
        # the lengths before the options
        (lambda m: m.simd_by_options([H, L, C], [[0.5, 2.0], [100.0, 2.0]]), RuntimeError,
         "SIMD by options calculation failed: NotEnoughData"),
        (lambda m: m.simd_by_options([H, L[:99], C], [[0.0, 2.0], [10.0, 2.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidInputs"),
        (lambda m: m.simd_by_options([H, L, C], [[10.0, 2.0], [0.9, 2.0]]), RuntimeError,
         "SIMD by options calculation failed: InvalidOptions"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


# The by-asset forms differ in their check order: the Chandelier exit's lanes
# test every asset's length first, the Keltner channel runs each asset's
# whole-input checks (options first) in turn.
@pytest.mark.parametrize(
    "name, kind", [("chandelierexit", "NotEnoughData"), ("keltnerchannel", "InvalidOptions")]
)
def test_by_asset_check_order(name, kind):
    with raises(RuntimeError, f"SIMD by assets calculation failed: {kind}"):
        mod(name).simd_by_assets([[H, L, C], [H[:10], L[:10], C[:10]]], [10.0, 0.0])


def test_info_records():
    assert mod("chandelierexit").info() == {
        "name": "chandelierexit",
        "full_name": "Chandelier Exit",
        "indicator_type": "Trend",
        "inputs": ["high", "low", "close"],
        "options": ["period", "step"],
        "outputs": ["long", "short"],
        "optional_outputs": ["atr", "tr", "min", "max"],
        "display_groups": [
            {"id": "long_short", "label": "Exit Positions", "outputs": ["long", "short"], "offset": None,
             "display_type": "Overlay"},
            {"id": "atr_tr", "label": "True Range", "outputs": ["atr", "tr"], "offset": None,
             "display_type": "Indicator"},
            {"id": "min_max", "label": "Min & Max", "outputs": ["min", "max"], "offset": None,
             "display_type": "Overlay"},
        ],
    }
    assert mod("keltnerchannel").info() == {
        "name": "keltnerchannel",
        "full_name": "Keltner Channel",
        "indicator_type": "Volatility",
        "inputs": ["high", "low", "close"],
        "options": ["period", "step"],
        "outputs": ["lower", "middle", "upper"],
        "optional_outputs": ["atr", "tr"],
        "display_groups": [
            {"id": "keltnerchannel", "label": "Keltner Channel", "outputs": ["lower", "middle", "upper"],
             "offset": None, "display_type": "Overlay"},
            {"id": "atr_tr", "label": "True Range", "outputs": ["atr", "tr"], "offset": None,
             "display_type": "Indicator"},
        ],
    }
    for name in ("chandelierexit", "keltnerchannel"):
        assert name in ovira.indicators.__all__
        assert name not in ovira.list_indicators()


def test_doc_texts():
    ce, kc = mod("chandelierexit"), mod("keltnerchannel")
    assert ce.simd_by_assets.__doc__.startswith("Calculate Chandelier Exit for multiple assets using SIMD operations")
    assert kc.simd_by_assets.__doc__.startswith("Calculate Keltner Channel for multiple assets using SIMD operations")
    assert "Example:" in kc.simd_by_assets.__doc__ and "[20.0, 2.0]" in kc.simd_by_assets.__doc__
    assert ce.simd_by_options.__doc__.startswith(
        "Calculate Chandelier Exit for a single asset with multiple options using SIMD")
    assert kc.simd_by_options.__doc__.startswith(
        "Calculate Keltner Channel for a single asset with multiple options using SIMD")
    for m in (ce, kc):
        assert m.indicator.__text_signature__ == "(inputs, options, optional_outputs=None)"
        assert m.indicator.__doc__ is None and m.min_data.__doc__ is None


# ---------------------------------------------------------------- outputs


@pytest.mark.parametrize(
    "name, options, flags, lengths",
    [
        ("chandelierexit", [22.0, 3.0], None, [78, 78]),
        ("chandelierexit", [22.0, 3.0], [True, True, True, True], [78, 78, 78, 99, 79, 79]),
        ("chandelierexit", [22.0, 3.0], [True], [78, 78, 78]),
        ("chandelierexit", [22.0, 3.0], [False, False, True, True], [78, 78, 79, 79]),
        ("chandelierexit", [22.0, 3.0], [True] * 6, [78, 78, 78, 99, 79, 79]),
        ("chandelierexit", [1.0, 3.0], [False, False, True], [99, 99, 100]),
        ("keltnerchannel", [20.0, 2.0], None, [80, 80, 80]),
        ("keltnerchannel", [20.0, 2.0], [], [80, 80, 80]),
        ("keltnerchannel", [20.0, 2.0], [True, True], [80, 80, 80, 80, 99]),
        ("keltnerchannel", [20.0, 2.0], [False, True], [80, 80, 80, 99]),
        ("keltnerchannel", [20.9, 2.0], [True, True, True], [80, 80, 80, 80, 99]),
    ],
)
def test_output_lists_follow_the_flags(name, options, flags, lengths):
    m = mod(name)
    outs, state = m.indicator([H, L, C], options, flags)
    assert [len(o) for o in outs] == lengths
    by_asset, _ = m.simd_by_assets([[H, L, C]] * 2, options, flags)
    by_option, _ = m.simd_by_options([H, L, C], [options] * 4, flags)
    for got in by_asset + by_option:
        assert len(got) == len(outs)
        for a, b in zip(got, outs):
            np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize(
    "name, sets, flags, lengths",
    [
        ("chandelierexit", [[10.0, 3.0], [22.0, 2.5]], [False, False, True, True], [[90, 90, 91, 91], [78, 78, 79, 79]]),
        ("keltnerchannel", [[10.0, 2.0], [20.0, 1.5]], None, [[90] * 3, [80] * 3]),
    ],
)
def test_by_option_lengths(name, sets, flags, lengths):
    outs, states = mod(name).simd_by_options([H, L, C], sets, flags)
    assert [[len(o) for o in per_set] for per_set in outs] == lengths
    assert len(states) == len(sets)


def test_keltner_sixteen_option_sets():
    outs, states = mod("keltnerchannel").simd_by_options([H, L, C], [[2.0 + i, 1.0 + 0.1 * i] for i in range(16)],
                                                         [True, True])
    assert len(outs) == 16 and all(len(o) == 5 for o in outs) and len(states) == 16


def test_by_asset_unequal_lengths_continue_independently():
    for name, options in (("chandelierexit", [10.0, 3.0]), ("keltnerchannel", [10.0, 2.0])):
        m = mod(name)
        a, b = bars(30, seed=1), bars(50, seed=2)
        outs, states = m.simd_by_assets([a, b], options, [False, True])
        assert [len(o) for o in outs[0]][:2] == [20, 20] and [len(o) for o in outs[1]][:2] == [40, 40]
        more = bars(5, seed=7)
        for asset, state in zip((a, b), states):
            whole_outs, whole_state = m.indicator(asset, options, [False, True])
            for x, y in zip(state.batch_indicator(more), whole_state.batch_indicator(more)):
                np.testing.assert_array_equal(x, y)


def test_worked_examples():
    outs, state = mod("chandelierexit").indicator(FOUR, [2.0, 2.5], [True, True, True, True])
    assert [list(o) for o in outs] == [[-3, -3], [12, 12.5], [4, 4], [4, 4, 4], [1, 2, 2.5], [6, 7, 7]]
    assert inner(state) == {
        "high": [7.0, 6.5], "low": [3.0, 2.5],
        "state": {"atr_state": {"wilders_state": {"wilders": 4.0, "multiplier": 0.5, "inv_multiplier": 0.5,
                                                  "state": None},
                                "tr_state": {"prev_close": 4.0}},
                  "min_state": {"min": 2.5, "trail": 0, "state": None},
                  "max_state": {"max": 7.0, "trail": 1, "state": None}, "step": 2.5},
        "periods": [2, 1],
    }
    text = mod("chandelierexit").indicator(FOUR, [3.0, 2.5])[1].__getstate__()["inner"]
    assert '"multiplier":0.6666666666666666,"inv_multiplier":0.33333333333333337' in text
    outs, state = mod("keltnerchannel").indicator(FOUR, [2.0, 2.0], [True, True])
    assert [list(o) for o in outs] == [[-3.4444444444444446, -3.814814814814815], [4.555555555555555, 4.185185185185185],
                                       [12.555555555555555, 12.185185185185185], [4, 4], [4, 4, 4]]
    assert list(inner(state)) == ["atr_state", "ema_state", "step"]


@pytest.mark.parametrize("name, options", [("chandelierexit", [22.0, 3.0]), ("keltnerchannel", [20.0, 2.0])])
def test_min_data_and_continuation(name, options):
    m = mod(name)
    assert m.min_data(options) == int(options[0]) + 1
    assert m.min_data([options[0] + 0.7, options[1]]) == int(options[0]) + 1
    assert m.min_data([-5.0, 3.0]) == 1 and m.min_data([NAN, 3.0]) == 1
    assert m.min_data([20.0, -1.0]) == 21  # the step is not read
    assert m.min_data([2.0**64, 1.0]) == 2**64 - 1  # saturates
    whole, _ = m.indicator([H, L, C], options, [True, True])
    head, state = m.indicator([x[:60] for x in (H, L, C)], options, [True, True])
    before = state.__getstate__()
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([np.array([])] * 3)
    with raises(ValueError, "Expected 3 inputs, got 2"):
        state.batch_indicator([H, L])
    assert state.__getstate__() == before
    tail = state.batch_indicator([x[60:] for x in (H, L, C)], [True, True])
    for w, h, t in zip(whole, head, tail):
        np.testing.assert_array_equal(w, np.concatenate([h, t])[len(h) + len(t) - len(w):])
        assert len(t) == 40


@pytest.mark.parametrize("name", ["chandelierexit", "keltnerchannel"])
def test_state_objects(name):
    m = mod(name)
    _, s1 = m.indicator([H, L, C], [10.0, 2.0])
    _, s2 = m.indicator([H, L, C], [5.0, 1.0])
    s2.__setstate__(s1.__getstate__())
    for s in (s2, pickle.loads(pickle.dumps(s1)), copy.deepcopy(s1)):
        more = bars(8, seed=5)
        for x, y in zip(s.batch_indicator(more), copy.copy(s1).batch_indicator(more)):
            np.testing.assert_array_equal(x, y)
    with raises(ValueError, "Missing 'inner' key in state"):
        s1.__setstate__({})
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        s1.__setstate__({"inner": "{}"})
    with pytest.raises(TypeError):
        type(s1)()


def test_state_class_texts():
    ce = mod("chandelierexit").indicator([H, L, C], [10.0, 2.0])[1]
    assert repr(ce) == "ChandelierExitState(internal)"
    assert ce.get_info() == "Chandelier Exit State - internal state for Chandelier Exit"
    assert type(ce).__doc__ == "Chandelier Exit State wrapper for Python"
    with pytest.raises(RuntimeError, match="missing field `high`"):
        ce.__setstate__({"inner": "{}"})
    kc = mod("keltnerchannel").indicator([H, L, C], [10.0, 2.0])[1]
    assert type(kc).__name__ == "KeltnerChannelState"
    assert type(kc).__doc__ is None and not hasattr(kc, "get_info")
    assert repr(kc).startswith("<")
