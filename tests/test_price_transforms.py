"""The price transforms in Python: avgprice, medprice, typprice, wcprice.
Their examples, texts, info records, min_data and state classes."""
import numpy as np
import pytest

import ovira
from _helpers import check_info, mod, raises, registered_or_skip, same

IDS = ("avgprice", "medprice", "typprice", "wcprice")
COUNTS = {"avgprice": 4, "medprice": 2, "typprice": 3, "wcprice": 3}
NAN = float("nan")

pytestmark = registered_or_skip(IDS, "the price transforms are not registered in this build")


def a(*v):
    return np.array(v, dtype=np.float64)


def data(name, n=10, seed=3):
    rng = np.random.default_rng(seed)
    return [100.0 + np.cumsum(rng.normal(0.0, 1.0, n)) for _ in range(COUNTS[name])]


# ---------------------------------------------------------------- examples


@pytest.mark.parametrize(
    "name, inputs, want",
    [
        ("avgprice", [a(1, 0.1), a(4, 0.2), a(0, 0.3), a(3, 0.4)], a(2, (((0.1 + 0.2) + 0.3) + 0.4) * 0.25)),
        ("medprice", [a(10, 12, 11), a(8, 9, NAN)], a(9, 10.5, NAN)),
        # a product with the float64 nearest to one third, not a division by 3
        ("typprice", [a(2), a(2), a(1)], a(1.6666666666666665)),
        ("typprice", [a(0.1), a(0.2), a(0.3)], a(((0.1 + 0.2) + 0.3) * 0.3333333333333333)),
        ("wcprice", [a(12, 4), a(8, 2), a(11, 3)], a(10.5, 3)),
        # close * 2 alone would overflow: one rounding keeps the value finite
        ("wcprice", [a(-1e308), a(-0.5e308), a(1e308)], a(1.25e307)),
    ],
)
def test_examples(name, inputs, want):
    m = mod(name)
    outs, state = m.indicator(inputs, [])
    assert len(outs) == 1 and same(outs[0], want)
    assert outs[0].flags.writeable
    assert state.__getstate__() == {"inner": "null"}
    again = state.batch_indicator(inputs)
    assert len(again) == 1 and same(again[0], want)
    by_assets, states = m.simd_by_assets([inputs, [x[:1] for x in inputs]], [])
    assert same(by_assets[0][0], want) and same(by_assets[1][0], want[:1]) and len(states) == 2


def test_flags_change_nothing():
    m = mod("medprice")
    h, l = data("medprice")
    want = m.indicator([h, l], [])[0][0]
    for flags in (None, [], [True, False, True], [True]):
        assert same(m.indicator([h, l], [], flags)[0][0], want)
        assert same(m.indicator([h, l], [])[1].batch_indicator([h, l], flags)[0], want)


def test_by_assets_of_unequal_lengths():
    m = mod("typprice")
    assets = [data("typprice", n, seed) for seed, n in enumerate((10, 3, 7, 1))]
    outs, states = m.simd_by_assets(assets, [])
    assert [len(o[0]) for o in outs] == [10, 3, 7, 1]
    for got, asset in zip(outs, assets):
        assert same(got[0], m.indicator(asset, [])[0][0])
    assert all(type(s).__name__ == "TyppriceState" for s in states)


# ---------------------------------------------------------------- texts


def _strided(name):
    x = data(name)
    x[-1] = np.arange(10.0)[::2]
    return [v[:5] for v in x[:-1]] + [x[-1]]


@pytest.mark.parametrize(
    "name, call, exc, text",
    [
        ("typprice", lambda m: m.indicator(data("medprice"), []), ValueError, "Expected 3 inputs, got 2"),
        ("wcprice", lambda m: m.indicator(data("wcprice"), [1.0]), ValueError, "Expected 0 options, got 1"),
        ("avgprice", lambda m: m.indicator(data("avgprice")[:3], [1.0]), ValueError, "Expected 4 inputs, got 3"),
        ("medprice", lambda m: m.indicator([a(1, 2), a(1)], []), RuntimeError,
         "Indicator calculation failed: InvalidInputs"),
        ("medprice", lambda m: m.indicator([a(), a()], []), RuntimeError, "Indicator calculation failed: NotEnoughData"),
        ("typprice", lambda m: m.indicator([a(), a(1), a(1)], []), RuntimeError,
         "Indicator calculation failed: NotEnoughData"),
        ("avgprice", lambda m: m.indicator(_strided("avgprice"), []), TypeError,
         "The given array is not contiguous or is misaligned."),
        ("medprice", lambda m: m.indicator(data("medprice"), [], "x"), TypeError,
         "argument 'optional_outputs': Can't extract `str` to `Vec`"),
        ("avgprice", lambda m: m.min_data([14.0]), ValueError, "Expected 0 options, got 1"),
        ("avgprice", lambda m: m.simd_by_assets([], []), ValueError, "No assets provided"),
        ("medprice", lambda m: m.simd_by_assets([data("medprice")] * 3, []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
        ("medprice", lambda m: m.simd_by_assets([data("medprice")], []), ValueError,
         "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 1"),
        # the asset counts come before the options
        ("wcprice", lambda m: m.simd_by_assets([data("wcprice"), data("medprice")], [1.0]), ValueError,
         "Asset 1 expected 3 inputs, got 2"),
        ("wcprice", lambda m: m.simd_by_assets([data("wcprice")] * 2, [1.0]), ValueError,
         "Expected 0 options, got 1"),
        ("typprice", lambda m: m.simd_by_assets([data("typprice"), [a(1), a(1, 2), a(1)]], []), RuntimeError,
         "SIMD by assets calculation failed: InvalidInputs"),
        ("medprice", lambda m: m.min_data(options=[]), TypeError,
         "min_data() got an unexpected keyword argument 'options'"),
    ],
)
def test_error_texts(name, call, exc, text):
    with raises(exc, text):
        call(mod(name))


@pytest.mark.parametrize("name", IDS)
def test_min_data(name):
    m = mod(name)
    assert m.min_data([]) == 1
    if name != "avgprice":
        assert m.min_data([14.0, 3.0]) == 1
        assert m.min_data(_options=[14.0]) == 1
        with pytest.raises(TypeError):
            m.min_data("x")


@pytest.mark.parametrize(
    "name, full, inputs",
    [
        ("avgprice", "Average Price", ["open", "high", "low", "close"]),
        ("medprice", "Median Price", ["high", "low"]),
        ("typprice", "Typical Price", ["high", "low", "close"]),
        ("wcprice", "Weighted Close Price", ["high", "low", "close"]),
    ],
)
def test_info(name, full, inputs):
    m = mod(name)
    check_info(m, {
        "name": name, "full_name": full, "indicator_type": "Price", "inputs": inputs, "options": [],
        "outputs": [name], "optional_outputs": [],
        "display_groups": [{"id": name, "label": name.upper(), "display_type": "Overlay", "outputs": [name],
                            "offset": None}],
    })
    assert not hasattr(m, "simd_by_options")
    assert m.__all__ == ["indicator", "info", "min_data", "simd_by_assets", name.capitalize() + "State"]


# ---------------------------------------------------------------- states


@pytest.mark.parametrize(
    "name, inputs, exc, text",
    [
        ("avgprice", 3, ValueError, "Expected 4 inputs, got 3"),
        ("typprice", 2, ValueError, "Expected 3 inputs, got 2"),
        ("wcprice", 2, ValueError, "Expected 3 inputs, got 2"),
        ("medprice", 3, ValueError, "Expected 2 inputs, got 3"),
    ],
)
def test_state_input_counts(name, inputs, exc, text):
    _, state = mod(name).indicator(data(name), [])
    with raises(exc, text):
        state.batch_indicator([a(1.0)] * inputs)


@pytest.mark.parametrize("name", IDS)
def test_state_texts(name):
    m = mod(name)
    _, state = m.indicator(data(name), [])
    k = COUNTS[name]
    with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
        state.batch_indicator([a()] + [a(1.0)] * (k - 1))
    with raises(RuntimeError, "Indicator calculation failed: InvalidInputs"):
        state.batch_indicator([a(1.0, 2.0)] * (k - 1) + [a(1.0)])
    strided = [a(1.0, 2.0, 3.0, 4.0, 5.0)] * k
    strided[1] = np.arange(10.0)[::2]
    with raises(TypeError, "The given array is not contiguous or is misaligned."):
        state.batch_indicator([a()] + strided[1:])
    with raises(TypeError, "argument 'optional_outputs': Can't extract `str` to `Vec`"):
        state.batch_indicator(data(name), "x")
    assert state.__getstate__() == {"inner": "null"}
    for text in ("null", " null\n", "\t\rnull "):
        assert state.__setstate__({"inner": text}) is None
    for text in ("0", "", "nul", "null;", "{}"):
        with pytest.raises(RuntimeError, match="^Deserialization failed: "):
            state.__setstate__({"inner": text})
    with raises(ValueError, "Missing 'inner' key in state"):
        state.__setstate__({"other": "null"})
    # every price-transform state writes the same text
    for other in IDS:
        assert mod(other).indicator(data(other), [])[1].__setstate__(state.__getstate__()) is None
    cls = type(state)
    with raises(TypeError, f"cannot create 'builtins.{cls.__name__}' instances"):
        cls()


# ---------------------------------------------------------------- pivot point

PIVOT_H, PIVOT_L, PIVOT_C = a(10, 12, 11), a(8, 9, 7), a(9, 11, 10)
PIVOT = [PIVOT_H, PIVOT_L, PIVOT_C]
LEVELS = ["s3", "s2", "s1", "pp", "r1", "r2", "r3"]


def pivot():
    return ovira.indicators.pivotpoint


@pytest.mark.skipif(not hasattr(ovira.indicators, "pivotpoint"), reason="pivotpoint is not registered")
class TestPivotpoint:
    @pytest.mark.parametrize(
        "inputs, period, want, state",
        [
            (PIVOT, 3.0,
             [2.333333333333332, 4.666666666666666, 7.333333333333332, 9.666666666666666, 12.333333333333332,
              14.666666666666666, 17.333333333333332],
             {"high": [12.0, 11.0], "low": [9.0, 7.0], "close": [11.0, 10.0], "period": 3}),
            # H and L added first, then C, then divided by 3.0
            ([a(0.1), a(0.1), a(1.1)], 1.0, [0.7666666666666667, 0.43333333333333335] * 3 + [0.7666666666666667],
             {"high": [], "low": [], "close": [], "period": 1}),
            ([a(50, 3, 4), a(1, 1, 2), a(20, 2, 4)], 2.9, [-1, 0, 2, 3, 5, 6, 8],
             {"high": [4.0], "low": [2.0], "close": [4.0], "period": 2}),
        ],
    )
    def test_examples(self, inputs, period, want, state):
        import json

        outs, st = pivot().indicator(inputs, [period])
        assert len(outs) == 1 and outs[0].shape == (7,) and same(outs[0], want)
        assert json.loads(st.__getstate__()["inner"]) == state
        assert list(json.loads(st.__getstate__()["inner"])) == ["high", "low", "close", "period"]

    def test_continuation(self):
        m = pivot()
        outs, st = m.indicator(PIVOT, [3.0])
        one = st.batch_indicator([a(13), a(10), a(12)])
        want, _ = m.indicator([np.append(x, y) for x, y in zip(PIVOT, (13.0, 10.0, 12.0))], [3.0])
        assert len(one) == 1 and same(one[0], want[0])
        before = st.__getstate__()
        with raises(RuntimeError, "Indicator calculation failed: NotEnoughData"):
            st.batch_indicator([a(), a(), a()])
        assert st.__getstate__() == before
        # a chunk longer than the period uses its last period bars only
        h, l, c = [100.0 + np.arange(10.0)] * 3
        long = st.batch_indicator([h, l - 1.0, c])
        assert same(long[0], m.indicator([h, l - 1.0, c], [3.0])[0][0])
        # one state's text continues another exactly like the first
        _, other = m.indicator([x[:2] for x in PIVOT], [1.0])
        other.__setstate__(st.__getstate__())
        assert same(other.batch_indicator([a(5), a(4), a(4.5)])[0], st.batch_indicator([a(5), a(4), a(4.5)])[0])
        assert repr(st) == "PivotpointState(internal)" == repr(other)

    def test_batches(self):
        m = pivot()
        assets = [[100.0 + np.arange(n) + d for d in (1.0, -1.0, 0.0)] for n in (3, 8, 5, 12)]
        outs, states = m.simd_by_assets(assets, [3.0])
        assert len(outs) == 4 and len(states) == 4
        for got, st, asset in zip(outs, states, assets):
            want, want_state = m.indicator(asset, [3.0])
            assert len(got) == 1 and same(got[0], want[0])
            assert st.__getstate__() == want_state.__getstate__()
        outs, states = m.simd_by_options(assets[3], [[1.0], [3.0]])
        assert inner_period(states[0]) == 1 and inner_period(states[1]) == 3
        for got, st, p in zip(outs, states, (1.0, 3.0)):
            assert same(got[0], m.indicator(assets[3], [p])[0][0])

    @pytest.mark.parametrize(
        "call, exc, text",
        [
            (lambda m: m.indicator(PIVOT[:2], []), ValueError, "Expected 3 inputs, got 2"),
            (lambda m: m.indicator(PIVOT, [3.0, 1.0]), ValueError, "Expected 1 options, got 2"),
            (lambda m: m.indicator(PIVOT, [0.5]), RuntimeError, "Indicator calculation failed: InvalidOptions"),
            (lambda m: m.indicator([x[:2] for x in PIVOT], [3.0]), RuntimeError,
             "Indicator calculation failed: NotEnoughData"),
            (lambda m: m.indicator(PIVOT, [3.0], "x"), TypeError,
             "argument 'optional_outputs': Can't extract `str` to `Vec`"),
            (lambda m: m.min_data([]), ValueError, "Expected 1 options, got 0"),
            (lambda m: m.simd_by_assets([PIVOT] * 3, [3.0]), ValueError,
             "SIMD by assets only supports 2, 4, 8, or 16 assets. Got 3"),
            (lambda m: m.simd_by_assets([PIVOT, PIVOT[:2]], [3.0]), ValueError, "Asset 1 expected 3 inputs, got 2"),
            (lambda m: m.simd_by_assets([PIVOT, [x[:2] for x in PIVOT]], [3.0]), RuntimeError,
             "SIMD by assets calculation failed: NotEnoughData"),
            (lambda m: m.simd_by_options(PIVOT, [[3.0], [5.0, 1.0]]), ValueError,
             "Option set 1 expected 1 values, got 2"),
            (lambda m: m.simd_by_options(PIVOT, [[3.0]]), ValueError,
             "SIMD by options only supports 2, 4, 8, or 16 options. Got 1"),
            (lambda m: m.simd_by_options(PIVOT, [[3.0], [0.5]]), RuntimeError,
             "SIMD by options calculation failed: InvalidOptions"),
            (lambda m: m.simd_by_options(PIVOT, [[50.0], [0.5]]), RuntimeError,
             "SIMD by options calculation failed: NotEnoughData"),
        ],
    )
    def test_error_texts(self, call, exc, text):
        with raises(exc, text):
            call(pivot())

    def test_flags_min_data_info(self):
        m = pivot()
        want = m.indicator(PIVOT, [3.0])[0][0]
        for flags in ([True], [], None):
            assert same(m.indicator(PIVOT, [3.0], flags)[0][0], want)
        assert [m.min_data([p]) for p in (3.0, 5.0, 2.9, 0.5, -1.0)] == [3, 5, 2, 0, 0]
        check_info(m, {
            "name": "pivotpoint", "full_name": "Pivot Point", "indicator_type": "Trend",
            "inputs": ["high", "low", "close"], "options": ["period"], "outputs": LEVELS, "optional_outputs": [],
            "display_groups": [{"id": "pivotpoint", "label": "PIVOTPOINT", "display_type": "Overlay",
                                "outputs": LEVELS, "offset": None}],
        })

    @pytest.mark.parametrize(
        "text, error",
        [
            ('[[12,11],[9,7],[11,10],3]', None),
            ("{}", "Deserialization failed: "),
            ('{"high":[12,11],"low":[9,7],"close":[11,10],"period":3.0}', "Deserialization failed: "),
            # the kept bars must be period - 1 in each input
            ('{"high":[12,11],"low":[9,7],"close":[11,10],"period":4}', "Deserialization failed: "),
            ('{"high":[12,11],"low":[9],"close":[11,10],"period":3}', "Deserialization failed: "),
            ('{"high":[],"low":[],"close":[],"period":0}', "Deserialization failed: "),
        ],
    )
    def test_state_texts(self, text, error):
        _, st = pivot().indicator(PIVOT, [3.0])
        before = st.__getstate__()
        if error:
            with pytest.raises(RuntimeError, match="^" + error):
                st.__setstate__({"inner": text})
            assert st.__getstate__() == before
        else:
            st.__setstate__({"inner": text})
            assert st.__getstate__() == before
        with raises(ValueError, "Missing 'inner' key in state"):
            st.__setstate__({})


def inner_period(state):
    import json

    return json.loads(state.__getstate__()["inner"])["period"]
