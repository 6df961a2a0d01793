"""Argument binding, extraction, array views and the hand-over of outputs."""

import numpy as np
import pytest

from _helpers import raises

ARR = "ndarray[float64, ndim=1]"


# ---------------------------------------------------------------- argument binding


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((), {}, "indicator() missing 2 required positional arguments: 'inputs' and 'options'"),
        (("X",), {}, "indicator() missing 1 required positional argument: 'options'"),
        ((), {"optional_outputs": None}, "indicator() missing 2 required positional arguments: 'inputs' and 'options'"),
        (("X", [1.0], None, 4), {}, "indicator() takes from 2 to 3 positional arguments but 4 were given"),
        (("X", [1.0]), {"foo": 1}, "indicator() got an unexpected keyword argument 'foo'"),
        (("X", [1.0]), {"inputs": 1}, "indicator() got multiple values for argument 'inputs'"),
        (("X",), {"options": [1.0], "optional_outputs": [True], "inputs": 1}, "indicator() got multiple values for argument 'inputs'"),
    ],
)
def test_binding_errors(testing, x, args, kwargs, text):
    args = tuple([x] if a == "X" else a for a in args)
    with raises(TypeError, text):
        testing.echo.indicator(*args, **kwargs)


def test_binding_other_functions(testing, x):
    with raises(TypeError, "min_data() takes 1 positional arguments but 2 were given"):
        testing.echo.min_data([1.0], [2.0])
    with raises(TypeError, "simd_by_assets() missing 1 required positional argument: 'options'"):
        testing.echo.simd_by_assets([[x], [x]])
    with raises(TypeError, "simd_by_assets() takes from 2 to 3 positional arguments but 4 were given"):
        testing.echo.simd_by_assets([[x], [x]], [1.0], None, None)
    with raises(TypeError, "simd_by_options() got an unexpected keyword argument 'option'"):
        testing.echo.simd_by_options([x], option=[[1.0], [2.0]])


def test_keyword_forms(testing, x):
    a = testing.echo.indicator(options=[2.0], inputs=[x], optional_outputs=None)[0]
    b = testing.echo.indicator([x], [2.0])[0]
    assert len(a) == len(b) == 1
    np.testing.assert_array_equal(a[0], b[0])


# ---------------------------------------------------------------- inputs


class Seq:
    """A sequence by item access only, whose length fails."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        raise RuntimeError("no length")


@pytest.mark.parametrize(
    "inputs, text",
    [
        ("abc", "argument 'inputs': Can't extract `str` to `Vec`"),
        (None, "argument 'inputs': 'None' is not an instance of 'Sequence'"),
        (5, "argument 'inputs': 'int' object is not an instance of 'Sequence'"),
        ({"a": 1}, "argument 'inputs': 'dict' object is not an instance of 'Sequence'"),
        ({1, 2}, "argument 'inputs': 'set' object is not an instance of 'Sequence'"),
        ((a for a in []), "argument 'inputs': 'generator' object is not an instance of 'Sequence'"),
        (np.arange(3.0), f"argument 'inputs': 'float64' object is not an instance of '{ARR}'"),
        ([[1.0, 2.0]], f"argument 'inputs': 'list' object is not an instance of '{ARR}'"),
        ([np.arange(3, dtype=np.float32)], f"argument 'inputs': 'ndarray' object is not an instance of '{ARR}'"),
        ([np.arange(3)], f"argument 'inputs': 'ndarray' object is not an instance of '{ARR}'"),
        ([np.ones((2, 2))], f"argument 'inputs': 'ndarray' object is not an instance of '{ARR}'"),
        ([np.ones(3, dtype=">f8")], f"argument 'inputs': 'ndarray' object is not an instance of '{ARR}'"),
        ([np.float64(1.0)], f"argument 'inputs': 'float64' object is not an instance of '{ARR}'"),
        (["abc"], f"argument 'inputs': 'str' object is not an instance of '{ARR}'"),
    ],
)
def test_inputs_refused(testing, inputs, text):
    with raises(TypeError, text):
        testing.echo.indicator(inputs, [1.0])


class Sub(np.ndarray):
    pass


@pytest.mark.parametrize(
    "make",
    [
        lambda x: (x,),
        lambda x: Seq([x]),
        lambda x: np.ascontiguousarray(x[None, :]),  # a 2-D array is the sequence of its rows
        lambda x: [x.view(Sub)],
        lambda x: [np.asfortranarray(x)],
        lambda x: [np.ones(1)[::1]],
    ],
)
def test_inputs_accepted(testing, x, make):
    outs, _ = testing.echo.indicator(make(x), [1.0])
    assert outs[0].size >= 1


@pytest.mark.parametrize(
    "make",
    [
        lambda: np.arange(10.0)[::2],
        lambda: np.ones((4, 3))[:, 0],
        # contiguous but misaligned: float64 values starting one byte into a buffer
        lambda: np.frombuffer(bytearray(41), dtype=np.uint8)[1:].view(np.float64),
    ],
)
def test_view_needs_contiguous_aligned(testing, make):
    a = make()
    assert a.dtype == np.float64 and a.ndim == 1
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        testing.echo.indicator([a], [1.0])


def test_views_of_length_zero_and_one_pass(testing):
    e = np.arange(10.0)[::2][:0]
    outs, _ = testing.pair.indicator([e, e], [])
    assert outs[0].size == 0
    one = np.arange(10.0)[::3][:1]  # strided, but one element is contiguous
    outs, _ = testing.pair.indicator([one, one], [])
    assert outs[0].tolist() == [0.0]


def test_inputs_are_read_in_place_and_not_written(testing):
    big = np.arange(1000.0)
    before = big.copy()
    big.flags.writeable = False  # a read-only array is accepted
    outs, _ = testing.echo.indicator([big], [1.0])
    np.testing.assert_array_equal(big, before)
    np.testing.assert_array_equal(outs[0], before)


# ---------------------------------------------------------------- options


class Index:
    def __index__(self):
        return 3


class BadFloat:
    def __float__(self):
        raise ValueError("bad float")


@pytest.mark.parametrize(
    "options, expected",
    [([3], 3), ((3.0,), 3), ([np.float32(3.5)], 3), ([np.int64(3)], 3), ([Index()], 3), (range(3, 4), 3),
     (np.array([3.0]), 3), ([True], 1)],
)
def test_options_accepted(testing, options, expected):
    assert testing.echo.min_data(options) == expected


@pytest.mark.parametrize(
    "options, exc, pattern",
    [
        (["14"], TypeError, r"argument 'options': must be real number, not str"),
        ([None], TypeError, r"argument 'options': must be real number, not NoneType"),
        ([[1.0]], TypeError, r"argument 'options': must be real number, not list"),
        ("14", TypeError, r"argument 'options': Can't extract `str` to `Vec`"),
        (14, TypeError, r"argument 'options': 'int' object is not an instance of 'Sequence'"),
        ([2**1100], OverflowError, r"int too large to convert to float"),
        ([BadFloat()], ValueError, r"bad float"),
    ],
)
def test_options_refused(testing, options, exc, pattern):
    with pytest.raises(exc, match="^" + pattern + "$"):
        testing.echo.min_data(options)


def test_prefixed_error_keeps_its_cause(testing):
    with pytest.raises(TypeError) as info:
        testing.echo.min_data(["14"])
    assert isinstance(info.value.__cause__, TypeError)
    assert str(info.value.__cause__) == "must be real number, not str"


def test_list_changed_during_conversion(testing):
    opts = []

    class Clearing:
        def __float__(self):
            opts.clear()
            return 1.0

    opts.extend([Clearing(), 2.0, 3.0])
    # the list shrinks under the conversion: iteration stops as the list's own
    # iterator would, after the one value converted
    assert testing.echo.min_data(opts) == 1


# ---------------------------------------------------------------- flags


@pytest.mark.parametrize(
    "flags, text",
    [
        ([1], "argument 'optional_outputs': 'int' object is not an instance of 'bool'"),
        ([None], "argument 'optional_outputs': 'None' is not an instance of 'bool'"),
        ([np.float64(1.0)], "argument 'optional_outputs': 'float64' object is not an instance of 'bool'"),
        ("x", "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        (True, "argument 'optional_outputs': 'bool' object is not an instance of 'Sequence'"),
    ],
)
def test_flags_refused(testing, x, flags, text):
    with raises(TypeError, text):
        testing.echo.indicator([x], [1.0], flags)


@pytest.mark.parametrize("flags", [[True], (True,), np.array([True]), [np.bool_(True)], [True, np.False_]])
def test_flags_accepted(testing, x, flags):
    outs, _ = testing.echo.indicator([x], [1.0], flags)
    assert len(outs) == 2
