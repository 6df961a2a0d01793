"""The submodules max and min: worked examples with their state texts, the NaN
rule in every form, min_data, info and the texts a state refuses."""
import math

import numpy as np
import pytest

import ovira
from _helpers import raises

I = ovira.indicators
NAN = float("nan")
U64 = 2**64 - 1


def arr(*v):
    return np.array(v, dtype=np.float64)


# ---------------------------------------------------------------- examples

# (module, input, period, outputs, state text)
EXAMPLES = [
    ("max", arr(1, 3, 2, 5, 4), 3.0, [3, 5, 5],
     '{"real":[5.0,4.0],"state":{"max":5.0,"trail":1,"state":null},"periods":[3,2]}'),
    ("min", arr(1, 3, 2, 5, 4), 3.0, [1, 2, 2],
     '{"real":[5.0,4.0],"state":{"min":2.0,"trail":2,"state":null},"periods":[3,2]}'),
    ("max", arr(1, 5, 2, 4), 3.0, [5, 5],
     '{"real":[2.0,4.0],"state":{"max":5.0,"trail":2,"state":null},"periods":[3,2]}'),
    ("min", arr(1, 5, 2, 4), 3.0, [1, 2],
     '{"real":[2.0,4.0],"state":{"min":2.0,"trail":1,"state":null},"periods":[3,2]}'),
    ("max", arr(9, 5, 3, 5, 1), 4.0, [9, 5],
     '{"real":[3.0,5.0,1.0],"state":{"max":5.0,"trail":1,"state":null},"periods":[4,3]}'),
    ("max", arr(3, 5, 5, 1), 3.0, [5, 5],
     '{"real":[5.0,1.0],"state":{"max":5.0,"trail":1,"state":null},"periods":[3,2]}'),
    ("min", arr(3, 1, 1, 5), 3.0, [1, 1],
     '{"real":[1.0,5.0],"state":{"min":1.0,"trail":1,"state":null},"periods":[3,2]}'),
    ("max", arr(9, 1, 2, 3), 3.0, [9, 3],
     '{"real":[2.0,3.0],"state":{"max":3.0,"trail":0,"state":null},"periods":[3,2]}'),
    ("min", arr(4, -1, 7), 1.0, [4, -1, 7],
     '{"real":[],"state":{"min":7.0,"trail":0,"state":null},"periods":[1,0]}'),
    ("max", arr(1, 3, 2), 2.9, [3, 3],
     '{"real":[2.0],"state":{"max":3.0,"trail":1,"state":null},"periods":[2,1]}'),
]


@pytest.mark.parametrize("mod, x, period, want, text", EXAMPLES)
def test_examples_in_every_form(mod, x, period, want, text):
    m = getattr(I, mod)
    outs, state = m.indicator([x], [period])
    assert [o.tolist() for o in outs] == [want]
    assert state.__getstate__() == {"inner": text}
    by_assets, states = m.simd_by_assets([[x], [x]], [period])
    by_options, ostates = m.simd_by_options([x], [[period], [period]])
    for o, s in zip(by_assets + by_options, states + ostates):
        assert [a.tolist() for a in o] == [want]
        assert s.__getstate__() == {"inner": text}


# ---------------------------------------------------------------- NaN


def _bits(a):
    return np.ascontiguousarray(a).view(np.uint64)


def _reference(x, p, take):
    """NaN while a NaN is in the window, else the window's extreme."""
    return np.array([NAN if np.isnan(x[k:k + p]).any() else take(x[k:k + p]) for k in range(len(x) - p + 1)])


@pytest.mark.parametrize("mod, take", [("max", np.max), ("min", np.min)])
@pytest.mark.parametrize("period", [1.0, 2.0, 5.0, 14.0, 33.0])
def test_nan_inputs_in_every_form(mod, take, period):
    m = getattr(I, mod)
    p = int(period)
    rng = np.random.default_rng(p)
    x = 100.0 + np.cumsum(rng.normal(0.0, 1.0, 200))
    x[[0, 4, 5, 60, 61, 62, 120, 198]] = NAN
    want = _reference(x, p, take)
    whole, state = m.indicator([x], [period])
    np.testing.assert_array_equal(whole[0], want)
    # Split anywhere and continued.
    for cut in (p, p + 3, 61, 150, 199):
        head, s = m.indicator([x[:cut]], [period])
        tail = s.batch_indicator([x[cut:]]) if cut < len(x) else [np.array([])]
        assert (_bits(np.concatenate([head[0], tail[0]])) == _bits(whole[0])).all(), cut
        assert s.__getstate__() == state.__getstate__()
    # Every lane of both batch forms.
    others = [x[7:], x[::-1].copy(), x[50:], x]
    outs, states = m.simd_by_assets([[a] for a in others], [period])
    assert (_bits(outs[3][0]) == _bits(whole[0])).all()
    assert states[3].__getstate__() == state.__getstate__()
    for a, o in zip(others, outs):
        np.testing.assert_array_equal(o[0], _reference(a, p, take))
    sets = [[period], [3.0], [period], [40.0]]
    outs, states = m.simd_by_options([x], sets)
    for (q,), o, s in zip(sets, outs, states):
        want_q, state_q = m.indicator([x], [q])
        assert (_bits(o[0]) == _bits(want_q[0])).all()
        assert s.__getstate__() == state_q.__getstate__()


def test_nan_leaves_the_window():
    # period 7: the NaN at input 5 is in the windows of inputs 6 to 11.
    x = arr(100, 2, 3, 4, 5, NAN, 10, 1, 1, 1, 1, 1, 1, 12)
    outs, state = I.max.indicator([x], [7.0])
    assert [v if not math.isnan(v) else "nan" for v in outs[0].tolist()] == ["nan"] * 6 + [10.0, 12.0]
    # A state holding NaN writes null and reads back.
    _, s = I.max.indicator([x[:8]], [7.0])
    text = s.__getstate__()
    assert text == {"inner": '{"real":[3.0,4.0,5.0,null,10.0,1.0],"state":{"max":null,"trail":2,"state":null},'
                             '"periods":[7,6]}'}
    _, other = I.max.indicator([x], [2.0])
    other.__setstate__(text)
    assert other.batch_indicator([x[8:]])[0].tolist()[-2:] == [10.0, 12.0]


# ---------------------------------------------------------------- functions


@pytest.mark.parametrize("mod", ["max", "min"])
def test_min_data(mod):
    m = getattr(I, mod)
    assert m.min_data([14.9]) == 14
    assert m.min_data([-2.0]) == 0
    assert m.min_data([NAN]) == 0
    assert m.min_data([math.inf]) == U64
    assert m.min_data([5.0, 99.0]) == 5
    assert m.min_data(options=[3.0]) == 3
    with raises(ValueError, "Expected 1 options, got 0"):
        m.min_data([])


@pytest.mark.parametrize("mod, full, label", [("max", "maximum", "MAX"), ("min", "minimum", "MIN")])
def test_info_and_surface(mod, full, label):
    m = getattr(I, mod)
    assert m.info() == {
        "name": mod, "full_name": full, "indicator_type": "Price", "inputs": ["real"], "options": ["period"],
        "outputs": [mod], "optional_outputs": [],
        "display_groups": [{"id": mod, "label": label, "display_type": "Overlay", "outputs": [mod], "offset": None}],
    }
    cls = mod.capitalize() + "State"
    assert m.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", cls]
    doc = m.simd_by_assets.__doc__
    assert m.simd_by_assets.__text_signature__ == "(inputs, options, optional_outputs=None)"
    assert doc.startswith(f"Calculate {label} for multiple assets using SIMD operations\n")
    assert f"{cls} objects for continuing calculations" in doc
    assert doc.endswith("For other numbers of assets, use the regular indicator function for each asset individually.")
    with raises(TypeError, f"cannot create 'builtins.{cls}' instances"):
        getattr(m, cls)()


@pytest.mark.parametrize("mod", ["max", "min"])
def test_errors(mod):
    m = getattr(I, mod)
    x = np.arange(10.0)
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        m.indicator([np.array([])], [5.0])
    with raises(RuntimeError, "Indicator calculation failed: InvalidOptions"):
        m.indicator([x], [0.0])
    with raises(RuntimeError, "Indicator calculation failed: InvalidOptions"):
        m.indicator([x], [NAN])
    with raises(RuntimeError, "SIMD by assets calculation failed: NotEnoughData"):
        m.simd_by_assets([[x], [x[:3]]], [4.0])
    with raises(RuntimeError, "SIMD by assets calculation failed: InvalidOptions"):
        m.simd_by_assets([[x], [x[:3]]], [NAN])
    with raises(RuntimeError, "SIMD by options calculation failed: NotEnoughData"):
        m.simd_by_options([x[:5]], [[0.0], [10.0]])
    with raises(RuntimeError, "SIMD by options calculation failed: InvalidOptions"):
        m.simd_by_options([x[:5]], [[0.0], [3.0]])
    with raises(ValueError, "Option set 1 expected 1 values, got 2"):
        m.simd_by_options([x], [[5.0], [7.0, 8.0]])
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        m.indicator([x[::2]], [2.0])
    _, s = m.indicator([x], [3.0])
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        s.batch_indicator([np.array([])])


@pytest.mark.parametrize(
    "text, part",
    [
        ('[[5.0, 4.0], [5.0, 1, null], [3]]', "expected a tuple of size 2"),
        ('[[5.0], [5.0, 0, null], [3, 2]]', "`real` holds 1 values"),
        ('[[5.0, 4.0], [5.0, 1, null], [3, 1]]', "`periods`[1]"),
        ('[[5.0, 4.0], [5.0, 3, null], [3, 2]]', "`trail` 3"),
        ('[[5.0, 7.0], [5.0, 1, null], [3, 2]]', "not the extreme"),
        ('{"real":[5,4],"state":{"max":5,"trail":1},"periods":[3,2]}', "missing field `state`"),
    ],
)
def test_setstate_refuses(text, part):
    _, s = I.max.indicator([np.arange(6.0)], [3.0])
    before = s.__getstate__()
    with pytest.raises(RuntimeError) as e:
        s.__setstate__({"inner": text})
    assert str(e.value).startswith("Deserialization failed: ") and part in str(e.value), str(e.value)
    assert s.__getstate__() == before
    # The array form of a consistent state reads.
    s.__setstate__({"inner": "[[5.0, 4.0], [5.0, 1, null], [3, 2]]"})
    assert s.__getstate__() == {"inner": EXAMPLES[0][4]}
