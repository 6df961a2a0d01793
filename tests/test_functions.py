"""The submodule function template (indicator, simd_by_assets, simd_by_options,
min_data, info), exercised through the private test indicators:

echo:   inputs [real], options [period], outputs [echo] = real[period-1:],
        optional [double] = 2 * echo and [empty] (never has values).
pair:   inputs [high, low], no options, output [mid]; min_data(_options).
custom: echo behind the hand-written variants' texts and checks.
"""
import math

import numpy as np
import pytest

import ovira
from _helpers import raises

NAN = float("nan")


# ---------------------------------------------------------------- indicator


@pytest.mark.parametrize(
    "mod, inputs, options, text",
    [
        ("echo", 2, [3.0], "Expected 1 inputs, got 2"),
        ("echo", 0, [3.0], "Expected 1 inputs, got 0"),
        ("echo", 1, [], "Expected 1 options, got 0"),
        ("echo", 1, [3.0, 1.0], "Expected 1 options, got 2"),
        ("echo", 2, [3.0, 1.0], "Expected 1 inputs, got 2"),  # inputs are counted first
        ("pair", 1, [], "Expected 2 inputs, got 1"),
        ("pair", 2, [1.0], "Expected 0 options, got 1"),
        ("custom", 2, [3.0, 1.0], "Expected 1 options, got 2"),  # options are counted first
        ("custom", 2, [3.0], "CUSTOM requires 1 input arrays, got 2"),
    ],
)
def test_indicator_counts(testing, x, mod, inputs, options, text):
    with raises(ValueError, text):
        getattr(testing, mod).indicator([x] * inputs, options)


def test_all_arguments_are_extracted_before_counting(testing, x):
    with raises(TypeError, "argument 'options': Can't extract `str` to `Vec`"):
        testing.echo.indicator([x, x], "ab")
    with raises(TypeError, "argument 'optional_outputs': 'int' object is not an instance of 'Sequence'"):
        testing.echo.indicator([x, x], [1.0, 2.0], 5)


@pytest.mark.parametrize(
    "options, name",
    [([11.0], "NotEnoughData"), ([0.5], "InvalidOptions"), ([NAN], "InvalidOptions"), ([-3.0], "InvalidOptions")],
)
def test_indicator_core_errors(testing, x, options, name):
    with raises(RuntimeError, f"Indicator calculation failed: {name}"):
        testing.echo.indicator([x], options)


def test_indicator_core_error_invalid_inputs(testing, x):
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        testing.pair.indicator([x, x[:5]], [])


def test_indicator_result(testing, x):
    res = testing.echo.indicator([x], [3.0])
    assert type(res) is tuple and len(res) == 2
    outs, state = res
    assert type(outs) is list and len(outs) == 1
    np.testing.assert_array_equal(outs[0], x[2:])
    assert type(state).__name__ == "EchoState"
    # the same with tuples, an int option and keywords
    for call in (
        lambda: testing.echo.indicator((x,), (3,)),
        lambda: testing.echo.indicator(inputs=[x], options=[3.0]),
        lambda: testing.echo.indicator([x], options=[3.0], optional_outputs=None),
        lambda: testing.echo.indicator([x], np.array([3.0])),
    ):
        np.testing.assert_array_equal(call()[0][0], x[2:])


@pytest.mark.parametrize(
    "flags, expected",
    [
        (None, ["echo"]),
        ([], ["echo"]),
        ([False], ["echo"]),
        ([True], ["echo", "double"]),
        ([False, True], ["echo", "empty"]),
        ([True, True], ["echo", "double", "empty"]),
        ([True, True, True], ["echo", "double", "empty"]),
        ((np.bool_(True), False), ["echo", "double"]),
    ],
)
def test_optional_outputs(testing, x, flags, expected):
    """Only the optional outputs not asked for are left out; an asked-for output
    with no values comes back as an empty array."""
    outs, _ = testing.echo.indicator([x], [4.0], flags)
    want = {"echo": x[3:], "double": 2 * x[3:], "empty": np.array([])}
    assert len(outs) == len(expected)
    for arr, name in zip(outs, expected):
        np.testing.assert_array_equal(arr, want[name])


def test_empty_main_output_is_kept(testing):
    e = np.array([])
    outs, state = testing.pair.indicator([e, e], [])
    assert len(outs) == 1 and outs[0].shape == (0,) and outs[0].dtype == np.float64
    assert state.batch_indicator([e, e])[0].shape == (0,)


def test_outputs_are_owned_writeable_float64(testing, x):
    outs, state = testing.echo.indicator([x], [2.0], [True])
    a = outs[0]
    assert a.dtype == np.float64 and a.ndim == 1 and a.flags.writeable and a.flags.c_contiguous
    assert a.base is not None and not isinstance(a.base, np.ndarray)
    a[:] = -1.0
    np.testing.assert_array_equal(x, np.arange(1.0, 11.0))  # the input is untouched
    np.testing.assert_array_equal(outs[1], 2 * x[1:])
    # a view keeps the buffer alive after the array itself is gone
    v = outs[1][2:]
    del outs
    np.testing.assert_array_equal(v, 2 * x[3:])


@pytest.mark.parametrize("keep", [0, 1, 2])
@pytest.mark.parametrize("form", ["indicator", "one bar", "batch"])
def test_outputs_of_a_call_share_one_owner(form, keep):
    """The outputs of one series share a block and one owner object; any one
    of them keeps the block alive after its siblings are gone."""
    x = np.linspace(1.0, 30.0, 30) + np.sin(np.arange(30.0))
    mod = ovira.indicators.bbands
    outs, state = mod.indicator([x[:20]], [5.0, 2.0])
    if form == "one bar":
        outs = state.batch_indicator([x[20:21]])
    elif form == "batch":
        outs = state.batch_indicator([x[20:]])
    assert len(outs) == 3 and all(a.size for a in outs)
    assert outs[0].base is outs[1].base is outs[2].base
    assert not isinstance(outs[0].base, np.ndarray)
    want = [a.copy() for a in outs]
    survivor = outs[keep]
    del outs
    clutter = [np.full(len(want[0]), 7.0) for _ in range(50)]  # reuse of freed memory would show
    np.testing.assert_array_equal(survivor, want[keep])
    survivor[:] = -1.0
    del clutter


def test_hand_written_texts(testing, x):
    with raises(ValueError, "Period must be >= 1"):
        testing.custom.indicator([x[::2]], [0.5])  # before any array is looked at
    with raises(ValueError, "Calculation error: Not enough data input parameter"):
        testing.custom.indicator([x], [11.0])
    with raises(ValueError, "Calculation error: Invalid options provided"):
        testing.custom.indicator([x], [NAN])  # NaN passes the "< 1" test
    outs, s = testing.custom.indicator([x], [2.0])
    with raises(RuntimeError, "Calculation error: Not enough data input parameter"):
        s.batch_indicator([np.array([])])
    with raises(ValueError, "CUSTOM requires 1 input arrays, got 0"):
        s.batch_indicator([])


# ---------------------------------------------------------------- batch forms


@pytest.mark.parametrize("n", [1, 3, 5, 32])
def test_by_assets_lane_count(testing, x, n):
    with raises(ValueError, f"SIMD by assets only supports 2, 4, 8, or 16 assets. Got {n}"):
        testing.echo.simd_by_assets([[x]] * n, [2.0])


@pytest.mark.parametrize(
    "assets, options, exc, text",
    [
        ([], [2.0], ValueError, "No assets provided"),
        ([[1], [1], [2], [1]], [2.0], ValueError, "Asset 2 expected 1 inputs, got 2"),
        ([[1], [1], [2], [1]], [], ValueError, "Asset 2 expected 1 inputs, got 2"),  # assets before options
        ([[1], [0]], [2.0], ValueError, "Asset 1 expected 1 inputs, got 0"),
        ([[1], [1]], [], ValueError, "Expected 1 options, got 0"),
        ([[1], [1]], [2.0, 1.0], ValueError, "Expected 1 options, got 2"),
    ],
)
def test_by_assets_checks(testing, x, assets, options, exc, text):
    with raises(exc, text):
        testing.echo.simd_by_assets([[x] * k for [k] in assets], options)


def test_by_assets_extraction(testing, x):
    with raises(TypeError, "argument 'inputs': Can't extract `str` to `Vec`"):
        testing.echo.simd_by_assets([[x], "ab"], [2.0])
    with raises(TypeError, "argument 'inputs': 'float64' object is not an instance of 'ndarray[float64, ndim=1]'"):
        testing.echo.simd_by_assets([x, x], [2.0])  # an asset must be a sequence of arrays
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        testing.echo.simd_by_assets([[x], [x[::2]]], [2.0])


@pytest.mark.parametrize("n", [2, 4, 8, 16])
def test_by_assets_matches_indicator(testing, n):
    rng = np.random.default_rng(n)
    assets = [rng.normal(size=5 + 3 * i) for i in range(n)]  # unequal lengths
    outs, states = testing.echo.simd_by_assets([[a] for a in assets], [4.0], [True])
    assert type(outs) is list and type(states) is list and len(outs) == len(states) == n
    for a, o, s in zip(assets, outs, states):
        ref, ref_state = testing.echo.indicator([a], [4.0], [True])
        assert len(o) == 2
        for got, want in zip(o, ref):
            np.testing.assert_array_equal(got, want)
        assert s.__getstate__() == ref_state.__getstate__()


def test_by_assets_core_error_fails_whole_batch(testing, x):
    with raises(RuntimeError, "SIMD by assets calculation failed: NotEnoughData"):
        testing.echo.simd_by_assets([[x], [x[:2]]], [3.0])
    with raises(RuntimeError, "SIMD by assets calculation failed: InvalidOptions"):
        testing.echo.simd_by_assets([[x], [x]], [0.0])


@pytest.mark.parametrize("n", [1, 3, 6, 17])
def test_by_options_lane_count(testing, x, n):
    with raises(ValueError, f"SIMD by options only supports 2, 4, 8, or 16 options. Got {n}"):
        testing.echo.simd_by_options([x], [[2.0]] * n)


@pytest.mark.parametrize(
    "inputs, sets, text",
    [
        (1, [], "No options provided"),
        (2, [[3.0], [5.0]], "Expected 1 inputs, got 2"),
        (2, [[3.0], []], "Expected 1 inputs, got 2"),  # inputs before option sets
        (1, [[3.0], []], "Option set 1 expected 1 values, got 0"),
        (1, [[3.0], [5.0, 1.0], [1.0], []], "Option set 1 expected 1 values, got 2"),
    ],
)
def test_by_options_checks(testing, x, inputs, sets, text):
    with raises(ValueError, text):
        testing.echo.simd_by_options([x] * inputs, sets)


@pytest.mark.parametrize("n", [2, 4, 8, 16])
def test_by_options_matches_indicator(testing, n):
    x = np.random.default_rng(7).normal(size=40)
    sets = [[float(1 + 2 * j)] for j in range(n)]
    outs, states = testing.echo.simd_by_options((x,), sets, [False, True])
    assert len(outs) == len(states) == n
    for o, s, opt in zip(outs, states, sets):
        ref, ref_state = testing.echo.indicator([x], opt, [False, True])
        assert len(o) == 2
        for got, want in zip(o, ref):
            np.testing.assert_array_equal(got, want)
        assert s.__getstate__() == ref_state.__getstate__()


def test_by_options_core_error(testing, x):
    with raises(RuntimeError, "SIMD by options calculation failed: InvalidOptions"):
        testing.echo.simd_by_options([x], [[3.0], [NAN]])
    with raises(TypeError, "argument 'options': 'float' object is not an instance of 'Sequence'"):
        testing.echo.simd_by_options([x], [3.0, 4.0])


# ---------------------------------------------------------------- min_data and info


@pytest.mark.parametrize(
    "options, expected",
    [([5.0], 5), ([5.9], 5), ([5], 5), ([0.0], 0), ([-3.0], 0), ([NAN], 0), ([2.0**64], 2**64 - 1), ([math.inf], 2**64 - 1)],
)
def test_min_data_values(testing, options, expected):
    got = testing.echo.min_data(options)
    assert type(got) is int and got == expected


@pytest.mark.parametrize(
    "mod, args, kwargs, exc, text",
    [
        ("echo", ([5.0, 1.0],), {}, ValueError, "Expected 1 options, got 2"),
        ("echo", ([],), {}, ValueError, "Expected 1 options, got 0"),
        ("echo", ("5",), {}, TypeError, "argument 'options': Can't extract `str` to `Vec`"),
        ("echo", (), {"_options": [5.0]}, TypeError, "min_data() got an unexpected keyword argument '_options'"),
        ("echo", (), {}, TypeError, "min_data() missing 1 required positional argument: 'options'"),
        ("pair", (), {"options": []}, TypeError, "min_data() got an unexpected keyword argument 'options'"),
        ("pair", ("ab",), {}, TypeError, "argument '_options': Can't extract `str` to `Vec`"),
        ("custom", ([],), {}, ValueError, "Expected 1 options, got 0"),
    ],
)
def test_min_data_errors(testing, mod, args, kwargs, exc, text):
    with raises(exc, text):
        getattr(testing, mod).min_data(*args, **kwargs)


def test_min_data_forms(testing):
    assert testing.echo.min_data(options=[4.0]) == 4
    assert testing.pair.min_data([]) == 1
    assert testing.pair.min_data([1.0, 2.0, 3.0]) == 1
    assert testing.pair.min_data(_options=()) == 1
    assert testing.custom.min_data([5.0, 3.0]) == 5  # at least one option; the rest ignored


# ---------------------------------------------------------------- internal failures


def test_internal_failure_is_not_an_exception(testing, x):
    exc_type = None
    try:
        try:
            testing.echo.indicator([x], [666.0])
        except Exception:  # must not catch it
            pytest.fail("an internal failure was caught by `except Exception`")
    except BaseException as e:
        exc_type = type(e)
        assert str(e) == "testing: forced internal failure"
    assert exc_type is not None and exc_type.__bases__ == (BaseException,)
    with pytest.raises(exc_type):
        testing.echo.simd_by_assets([[x], [x]], [666.0])
    with pytest.raises(exc_type):
        testing.echo.simd_by_options([x], [[2.0], [666.0]])
    with pytest.raises(exc_type, match="testing: forced internal failure"):
        testing.internal_failure()
    with pytest.raises(exc_type) as info:
        testing.internal_failure_without_text()
    assert str(info.value)  # a generic text
    # the module keeps working afterwards
    assert testing.echo.indicator([x], [2.0])[0][0].size == 9


def test_allocation_failure_is_memory_error(testing, x):
    with pytest.raises(MemoryError):
        testing.echo.indicator([x], [667.0])


def test_noop(testing):
    assert testing.noop() is None
    assert testing.noop(1, 2, a=3) is None
