"""The candlestick submodule: functions, results, errors, CandlestickState
(continuation, JSON, pickle and copy) and ForecastType."""
import copy
import gc
import inspect
import json
import operator
import pickle
import re

import numpy as np
import pytest

import ovira
from _helpers import raises

cdl = getattr(ovira.indicators, "candlestick", None)
pytestmark = pytest.mark.skipif(cdl is None, reason="candlestick is not registered in this build")

FORECASTS = [
    "BearishReversal",
    "BullishReversal",
    "BearishContinuation",
    "BullishContinuation",
    "BearishReversalOrContinuation",
    "BullishReversalOrContinuation",
]
DICT_KEYS = ["name", "full_name", "japanese_name", "bars", "forecast"]
U64_MAX = 2**64 - 1
ARRAY = "ndarray[float64, ndim=1]"
NOT_ENOUGH = "Not enough data: supply at least min_data(options) bars"
BAD_OPTIONS = "All options must be >= 1 (candle_period, trend_period, trend_signal_period)"
SAME_LENGTH = "All input arrays (open, high, low, close) must have the same length"
NOT_CONTIGUOUS = "The given array is not contiguous or is misaligned."


def count_text(n):
    return f"options must have exactly 3 values [candle_period, trend_period, trend_signal_period], got {n}"


def bars(n, seed=0):
    """A random walk on a grid of quarters with dojis, shaven candles, long
    shadows and gaps, so that patterns of every length and signal occur."""
    rng = np.random.default_rng(seed)
    o, h, l, c = (np.empty(n) for _ in range(4))
    close = 100.0
    for i in range(n):
        op = close + 0.25 * rng.integers(-2, 3)
        if rng.integers(10) == 0:
            op = close + 0.25 * rng.integers(-12, 13)
        cl = op + 0.25 * rng.integers(-10, 11)
        shape = rng.integers(10)
        if shape == 0:
            cl = op
        top, bot = max(op, cl), min(op, cl)
        hi, lo = top + 0.25 * rng.integers(0, 4), bot - 0.25 * rng.integers(0, 4)
        if shape == 1:
            hi = top
        elif shape == 2:
            lo = bot
        elif shape == 3:
            lo = bot - 0.25 * rng.integers(4, 17)
        elif shape == 4:
            hi = top + 0.25 * rng.integers(4, 17)
        o[i], h[i], l[i], c[i] = op, hi, lo, cl
        close = cl
    return o, h, l, c


def part(series, a, b):
    return [np.ascontiguousarray(s[a:b]) for s in series]


@pytest.fixture(scope="module")
def data():
    return bars(3000, seed=1)  # a series with patterns of every length


@pytest.fixture(scope="module")
def run(data):
    return cdl.candlestick(*data)


# ---------------------------------------------------------------- surface


def test_submodule_surface():
    assert cdl.__name__ == "candlestick"
    assert cdl.__all__ == ["candlestick", "min_data", "info", "CandlestickState", "ForecastType"]
    assert list(vars(cdl))[-5:] == cdl.__all__
    for name in ("candlestick", "min_data", "info"):
        f = getattr(cdl, name)
        assert f.__self__ is cdl and f.__module__ == "candlestick"
    for cls in (cdl.CandlestickState, cdl.ForecastType):
        assert cls.__module__ == "builtins" and cls.__bases__ == (object,)
        with raises(TypeError, f"cannot create 'builtins.{cls.__name__}' instances"):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert "_restore_state" not in ovira.__all__


@pytest.mark.parametrize(
    "obj, signature, summary",
    [
        ("candlestick", "(open, high, low, close, options=None, forecast_type=None)",
         "One-shot batch candlestick pattern detection."),
        ("min_data", "(options=None)", "Return the minimum number of bars required before any output is produced."),
        ("info", "()", "Return indicator metadata as a dict."),
        ("CandlestickState.batch_indicator", "(self, /, open, high, low, close, forecast_type=None)",
         "Process new bars and return detected patterns for each new bar."),
        ("CandlestickState.to_json", "(self, /)", "Serialise the state to a JSON string for persistence."),
        ("CandlestickState.from_json", "(json_str)",
         "Restore a CandlestickState from a JSON string previously produced by `to_json()`."),
    ],
)
def test_signatures_and_docs(obj, signature, summary):
    f = cdl
    for part_name in obj.split("."):
        f = getattr(f, part_name)
    assert str(inspect.signature(f)) == signature
    assert f.__doc__.splitlines()[0] == summary


def test_class_members_and_docs():
    S, F = cdl.CandlestickState, cdl.ForecastType
    assert S.__doc__.splitlines()[0] == "Streaming state for the candlestick indicator."
    assert F.__doc__.splitlines()[0] == "Filter enum for candlestick pattern detection."
    assert [m for m in vars(S) if not m.startswith("__")] == ["batch_indicator", "to_json", "from_json"]
    # its persistence is its JSON text: no state hooks of its own
    assert "__getstate__" not in vars(S) and "__setstate__" not in vars(S)
    assert [k for k in vars(F) if k in FORECASTS] == FORECASTS
    assert F.value.__doc__ == "Return the string name of this variant"


def test_info():
    info = cdl.info()
    assert info == {
        "name": "candlestick",
        "full_name": "Candle Stick Indicator",
        "indicator_type": "CandleStick",
        "inputs": ["open", "high", "low", "close"],
        "options": ["candle_period", "trend_period", "trend_signal_period"],
        "outputs": ["cdl_pattern"],
        "optional_outputs": [],
        "display_groups": [
            {"id": "candlestick", "label": "CANDLESTICK", "display_type": "Overlay", "outputs": ["cdl_pattern"],
             "offset": None}
        ],
    }
    assert list(info) == ["name", "full_name", "indicator_type", "inputs", "options", "outputs",
                          "optional_outputs", "display_groups"]
    assert list(info["display_groups"][0]) == ["id", "label", "display_type", "outputs", "offset"]


# ---------------------------------------------------------------- min_data


@pytest.mark.parametrize(
    "args, kwargs, want",
    [
        ((), {}, 35),
        ((None,), {}, 35),
        ((), {"options": None}, 35),
        (([14, 20, 9],), {}, 35),
        (([20, 5, 3],), {}, 25),  # 20 > 5 + 3: the candle period rules
        (([8, 5, 3],), {}, 14),  # 8 is not above 8: 5 + 3 + 1 + 5
        (([8.9, 5.9, 3.0],), {}, 14),  # 8.9 > 8.9 is false; u(5.9) = 5
        (([0, 0, 0],), {}, 6),
        (([0, 20, 9],), {}, 35),  # not validated here
        (([float("nan"), 20, 9],), {}, 35),
        (((np.float64(20), np.int64(5), 3),), {}, 25),
        ((np.array([20.0, 5.0, 3.0]),), {}, 25),
        # the count saturates instead of wrapping
        (([1e30, 1.0, 1.0],), {}, U64_MAX),
        (([2.0**64 - 2048, 1.0, 1.0],), {}, 2**64 - 2048 + 5),
        (([1.0, 1e30, 1e30],), {}, U64_MAX),
        (([1.0, 2.0**63, 2.0**63],), {}, U64_MAX),
        (([1.0, float("inf"), 0.0],), {}, U64_MAX),
    ],
)
def test_min_data(args, kwargs, want):
    got = cdl.min_data(*args, **kwargs)
    assert type(got) is int and got == want


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: cdl.min_data([14, 20]), ValueError, count_text(2)),
        (lambda: cdl.min_data([]), ValueError, count_text(0)),
        (lambda: cdl.min_data([1, 2, 3, 4]), ValueError, count_text(4)),
        (lambda: cdl.min_data("abc"), TypeError, "argument 'options': Can't extract `str` to `Vec`"),
        (lambda: cdl.min_data(3), TypeError, "argument 'options': 'int' object is not an instance of 'Sequence'"),
        (lambda: cdl.min_data([1, "a", 3]), TypeError, "argument 'options': must be real number, not str"),
        (lambda: cdl.min_data([1], [2]), TypeError, "min_data() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda: cdl.min_data(opts=[1]), TypeError, "min_data() got an unexpected keyword argument 'opts'"),
    ],
)
def test_min_data_errors(call, exc, text):
    with raises(exc, text):
        call()


# ---------------------------------------------------------------- detection


def test_result_shape_and_dicts(data, run):
    patterns, state = run
    assert type(patterns) is list and type(state) is cdl.CandlestickState
    assert len(patterns) == len(data[0]) - cdl.min_data() + 1
    found = {}
    lengths = set()
    for entry in patterns:
        if entry is None:
            continue
        assert type(entry) is list and entry  # never an empty list
        names = [d["name"] for d in entry]
        assert len(set(names)) == len(names)
        for d in entry:
            assert type(d) is dict and list(d) == DICT_KEYS  # insertion order
            assert all(type(v) is str for v in d.values())
            assert d["forecast"] in FORECASTS and d["bars"] in ("1", "2", "3", "4")
            # one pattern, one description
            assert found.setdefault(d["name"], d) == d
        lengths.update(int(d["bars"]) for d in entry)
        # one-bar patterns come first in a bar's list
        bar_counts = [int(d["bars"]) for d in entry]
        assert bar_counts[: bar_counts.count(1)] == [1] * bar_counts.count(1)
    assert lengths == {1, 2, 3, 4}
    assert {d["forecast"] for d in found.values()} == set(FORECASTS)
    assert any(e is None for e in patterns)


def test_known_descriptions(run):
    found = {d["name"]: d for e in run[0] if e for d in e}
    assert found["Piercing"] == {"name": "Piercing", "full_name": "Piercing", "japanese_name": "kirikomi",
                                 "bars": "2", "forecast": "BullishReversal"}
    assert found["Hammer"] == {"name": "Hammer", "full_name": "Hammer", "japanese_name": "kanazuchi", "bars": "1",
                               "forecast": "BullishReversal"}
    assert found["BearishThreeLineStrike"] == {
        "name": "BearishThreeLineStrike", "full_name": "Bearish Three Line Strike", "japanese_name": "Santeuchi",
        "bars": "4", "forecast": "BearishContinuation"}


def test_results_are_tracked_by_the_cycle_collector(data):
    patterns = cdl.candlestick(*part(data, 0, 300))[0]
    assert gc.is_tracked(patterns)
    assert all(gc.is_tracked(e) for e in patterns if e is not None)
    # a cycle made through a result is found and freed
    gc.collect()
    e = next(e for e in patterns if e is not None)
    e.append(e)
    del patterns, e
    assert gc.collect() >= 1


def test_dicts_are_fresh_objects(data):
    a = cdl.candlestick(*data)[0]
    dicts = [d for e in a if e for d in e]
    dicts[0]["name"] = "changed"
    dicts[0]["extra"] = 1
    b = cdl.candlestick(*data)[0]
    assert [d for e in b if e for d in e][0]["name"] != "changed"
    assert len({id(d) for d in dicts}) == len(dicts)


def test_default_and_explicit_options_agree(data, run):
    want = (run[0], run[1].to_json())
    for options in ([14, 20, 9], [14.0, 20.0, 9.0], (np.int64(14), np.float64(20), 9), np.array([14.0, 20, 9])):
        p, s = cdl.candlestick(*data, options=options)
        assert (p, s.to_json()) == want
    p, s = cdl.candlestick(*data, None, None)
    assert (p, s.to_json()) == want


def test_options_change_the_first_bar(data):
    o, h, l, c = part(data, 0, 200)
    for options in ([20, 5, 3], [8, 5, 3], [1, 1, 1], [10.9, 3.2, 2.7]):
        need = cdl.min_data(options)
        p, _ = cdl.candlestick(o, h, l, c, options)
        assert len(p) == 200 - need + 1
        cdl.candlestick(*part(data, 0, need), options=options)
        with raises(ValueError, NOT_ENOUGH):
            cdl.candlestick(*part(data, 0, need - 1), options=options)


@pytest.mark.parametrize("n, ok", [(34, False), (35, True), (36, True)])
def test_minimum_length(data, n, ok):
    args = part(data, 0, n)
    if ok:
        assert len(cdl.candlestick(*args)[0]) == n - 34
    else:
        with raises(ValueError, NOT_ENOUGH):
            cdl.candlestick(*args)


@pytest.mark.parametrize("ft", FORECASTS)
def test_forecast_filter_keeps_that_signal(data, run, ft):
    every = run[0]
    p, s = cdl.candlestick(*data, forecast_type=getattr(cdl.ForecastType, ft))
    assert len(p) == len(every)
    hits = 0
    for got, full in zip(p, every):
        kept = [d for d in (full or []) if d["forecast"] == ft]
        assert got == (kept or None)
        hits += got is not None
    assert hits > 0


def test_values_are_read_in_place_not_changed(data):
    copies = [x.copy() for x in data]
    cdl.candlestick(*data)
    for a, b in zip(copies, data):
        assert np.array_equal(a, b)


# ---------------------------------------------------------------- errors


def strided(n):
    return np.arange(2.0 * n)[::2]


def f32(n):
    return np.ones(n, dtype=np.float32)


def errors_cases():
    g = np.ones(40)
    short = np.ones(39)
    return [
        # binding
        ((g, g, g), {}, TypeError, "candlestick() missing 1 required positional argument: 'close'"),
        ((), {}, TypeError,
         "candlestick() missing 4 required positional arguments: 'open', 'high', 'low', and 'close'"),
        ((g, g, g, g, None, None, None), {}, TypeError,
         "candlestick() takes from 4 to 6 positional arguments but 7 were given"),
        ((g, g, g, g), {"filter": None}, TypeError, "candlestick() got an unexpected keyword argument 'filter'"),
        ((g, g, g, g), {"open": g}, TypeError, "candlestick() got multiple values for argument 'open'"),
        # arrays, the first offender named
        ((list(g), g, g, g), {}, TypeError, f"argument 'open': 'list' object is not an instance of '{ARRAY}'"),
        ((g, g, g, tuple(g)), {}, TypeError, f"argument 'close': 'tuple' object is not an instance of '{ARRAY}'"),
        ((g, f32(40), g, g), {}, TypeError, f"argument 'high': 'ndarray' object is not an instance of '{ARRAY}'"),
        ((g, g, np.ones((40, 1)), g), {}, TypeError,
         f"argument 'low': 'ndarray' object is not an instance of '{ARRAY}'"),
        ((None, g, g, g), {}, TypeError, f"argument 'open': 'None' is not an instance of '{ARRAY}'"),
        # the arrays before the options, the options before forecast_type
        ((list(g), g, g, g), {"options": "abc"}, TypeError,
         f"argument 'open': 'list' object is not an instance of '{ARRAY}'"),
        ((g, g, g, g), {"options": "abc"}, TypeError, "argument 'options': Can't extract `str` to `Vec`"),
        ((g, g, g, g), {"options": 14.0, "forecast_type": 1}, TypeError,
         "argument 'options': 'float' object is not an instance of 'Sequence'"),
        ((g, g, g, g), {"forecast_type": 1}, TypeError,
         "argument 'forecast_type': 'int' object is not an instance of 'ForecastType'"),
        ((g, g, g, g), {"forecast_type": "BullishReversal"}, TypeError,
         "argument 'forecast_type': 'str' object is not an instance of 'ForecastType'"),
        # forecast_type before the option count, the count before contiguity
        ((g, g, g, g), {"options": [1, 2], "forecast_type": 1}, TypeError,
         "argument 'forecast_type': 'int' object is not an instance of 'ForecastType'"),
        ((strided(40), g, g, g), {"options": [14, 20]}, ValueError, count_text(2)),
        ((g, g, g, g), {"options": [14, 20, 9, 1]}, ValueError, count_text(4)),
        # contiguity before the core's checks
        ((strided(40), g, g, g), {"options": [0, 20, 9]}, TypeError, NOT_CONTIGUOUS),
        ((g, g, g, strided(2)), {}, TypeError, NOT_CONTIGUOUS),
        ((strided(0), strided(0), strided(0), strided(0)), {}, ValueError, NOT_ENOUGH),
        # the core: options, then length, then equal lengths
        ((g, g, g, g), {"options": [0, 20, 9]}, ValueError, BAD_OPTIONS),
        ((g, g, g, g), {"options": [14, 0.5, 9]}, ValueError, BAD_OPTIONS),
        ((g, g, g, g), {"options": [14, 20, float("nan")]}, ValueError, BAD_OPTIONS),
        # a non-finite option never computes (not NotEnoughData through saturation)
        ((g, g, g, g), {"options": [float("inf"), 20, 9]}, ValueError, BAD_OPTIONS),
        ((g, g, g, g), {"options": [14, 20, float("-inf")]}, ValueError, BAD_OPTIONS),
        ((np.ones(3), g, g, g), {"options": [14, float("inf"), 9]}, ValueError, BAD_OPTIONS),
        ((np.ones(3), g, g, g), {"options": [0, 20, 9]}, ValueError, BAD_OPTIONS),
        ((g, g, g, short), {}, ValueError, SAME_LENGTH),
        ((g, short, g, g), {}, ValueError, SAME_LENGTH),
        ((np.ones(34), g, g, g), {}, ValueError, NOT_ENOUGH),
    ]


@pytest.mark.parametrize("args, kwargs, exc, text", errors_cases())
def test_candlestick_errors(args, kwargs, exc, text):
    with raises(exc, text):
        cdl.candlestick(*args, **kwargs)


def test_nan_prices_compute():
    o, h, l, c = bars(60, seed=3)
    c = c.copy()
    c[45] = np.nan
    p, s = cdl.candlestick(o, h, l, c)
    assert len(p) == 60 - 34
    assert "null" in s.to_json()


# ---------------------------------------------------------------- continuation


@pytest.mark.parametrize(
    "options, ft, start, chunks",
    [
        (None, None, 35, [1]),
        (None, None, 35, [2, 3]),
        (None, None, 35, [4, 5, 6]),
        (None, None, 400, [7, 13, 1, 250]),
        ([10, 3, 2], None, 15, [5, 1, 1, 9]),
        ([10, 3, 2], "BearishReversal", 100, [3, 1000]),
        ([30, 10, 5], "BullishReversal", 35, [6, 1, 4]),
        (None, "BullishReversalOrContinuation", 2999, [1]),
    ],
)
def test_continuation_equals_whole_run(data, options, ft, start, chunks):
    forecast = getattr(cdl.ForecastType, ft) if ft else None
    want, final = cdl.candlestick(*data, options=options, forecast_type=forecast)
    got, state = cdl.candlestick(*part(data, 0, start), options=options, forecast_type=forecast)
    n = len(data[0])
    pos, i = start, 0
    while pos < n:
        to = min(n, pos + chunks[i % len(chunks)])
        more = state.batch_indicator(*part(data, pos, to), forecast_type=forecast)
        assert len(more) == to - pos
        got += more
        pos, i = to, i + 1
    assert got == want
    assert state.to_json() == final.to_json()


def test_batch_arguments_by_keyword(data):
    _, s1 = cdl.candlestick(*part(data, 0, 100))
    _, s2 = cdl.candlestick(*part(data, 0, 100))
    o, h, l, c = part(data, 100, 150)
    a = s1.batch_indicator(o, h, l, c)
    b = s2.batch_indicator(close=c, low=l, high=h, open=o, forecast_type=None)
    assert a == b and s1.to_json() == s2.to_json()


@pytest.mark.parametrize(
    "make, exc, text",
    [
        (lambda g: ([], [], [], []), TypeError, f"argument 'open': 'list' object is not an instance of '{ARRAY}'"),
        (lambda g: (g, g, g, list(g)), TypeError, f"argument 'close': 'list' object is not an instance of '{ARRAY}'"),
        (lambda g: (g, g, g, g, 2), TypeError,
         "argument 'forecast_type': 'int' object is not an instance of 'ForecastType'"),
        (lambda g: (g, g, g), TypeError,
         "CandlestickState.batch_indicator() missing 1 required positional argument: 'close'"),
        (lambda g: (strided(4), g[:4], g[:4], g[:4]), TypeError, NOT_CONTIGUOUS),
        (lambda g: (np.ones(0),) * 4, ValueError, NOT_ENOUGH),
        (lambda g: (np.ones(0), g, g, g), ValueError, NOT_ENOUGH),
        (lambda g: (g, g, g[:-1], g), ValueError, SAME_LENGTH),
        (lambda g: (g[:1], g, g, g), ValueError, SAME_LENGTH),
    ],
)
def test_batch_errors_leave_the_state_alone(data, make, exc, text):
    _, state = cdl.candlestick(*part(data, 0, 200))
    _, twin = cdl.candlestick(*part(data, 0, 200))
    before = state.to_json()
    g = np.ascontiguousarray(data[0][200:210])
    with raises(exc, text):
        state.batch_indicator(*make(g))
    assert state.to_json() == before
    new = part(data, 200, 260)
    assert state.batch_indicator(*new) == twin.batch_indicator(*new)
    assert state.to_json() == twin.to_json()


def test_single_bar_batches(data):
    want, final = cdl.candlestick(*part(data, 0, 120))
    got, s = cdl.candlestick(*part(data, 0, 35))
    for i in range(35, 120):
        one = s.batch_indicator(*part(data, i, i + 1))
        assert type(one) is list and len(one) == 1
        got += one
    assert got == want and s.to_json() == final.to_json()


# ---------------------------------------------------------------- JSON


def test_json_round_trip(data):
    _, s = cdl.candlestick(*part(data, 0, 500))
    text = s.to_json()
    assert type(text) is str and " " not in text and "\n" not in text
    doc = json.loads(text)
    assert list(doc) == ["state", "open", "high", "low", "close"]
    assert list(doc["state"]) == ["ema_state", "pattern_test"]
    assert list(doc["state"]["ema_state"]) == ["ema", "multipliers", "ema_line", "ema_body"]
    assert list(doc["state"]["pattern_test"]) == ["bars", "last_trend"]
    assert doc["open"] == list(data[0][495:500])

    r = cdl.CandlestickState.from_json(text)
    assert type(r) is cdl.CandlestickState and r is not s
    assert r.to_json() == text
    new = part(data, 500, 900)
    assert r.batch_indicator(*new) == s.batch_indicator(*new)
    assert r.to_json() == s.to_json()


def test_json_accepts_other_forms(data):
    _, s = cdl.candlestick(*part(data, 0, 300))
    text = s.to_json()
    doc = json.loads(text)
    # trailing blanks, keys in another order, unknown keys outside ema_state,
    # and the top level as an array of its fields
    reordered = {k: doc[k] for k in reversed(list(doc))}
    reordered["note"] = {"any": [1, 2]}
    as_array = [doc[k] for k in ("state", "open", "high", "low", "close")]
    for variant in (text + " \t\r\n", json.dumps(reordered), json.dumps(as_array), json.dumps(doc, indent=2)):
        assert cdl.CandlestickState.from_json(variant).to_json() == text
    assert cdl.CandlestickState.from_json(json_str=text).to_json() == text


def corrupt(doc, path, value):
    d = copy.deepcopy(doc)
    node = d
    for k in path[:-1]:
        node = node[k]
    node[path[-1]] = value
    return json.dumps(d)


@pytest.mark.parametrize(
    "edit",
    [
        lambda t, d: "",
        lambda t, d: "{}",
        lambda t, d: t + "x",
        lambda t, d: t[:-1],
        lambda t, d: corrupt(d, ["open"], [1.0, 2.0, 3.0, 4.0]),  # five kept bars are needed
        lambda t, d: corrupt(d, ["close"], []),
        lambda t, d: corrupt(d, ["state", "ema_state", "ema"], [1.0, 2.0, 3.0]),
        lambda t, d: corrupt(d, ["state", "ema_state", "extra"], 1),
        lambda t, d: corrupt(d, ["state", "pattern_test", "bars", "index"], 7),
        lambda t, d: corrupt(d, ["state", "pattern_test", "bars", "ring"], d["state"]["pattern_test"]["bars"]["ring"][:4]),
        lambda t, d: corrupt(d, ["state", "pattern_test", "last_trend"], 1),
        lambda t, d: json.dumps([d["state"], d["open"]]),
    ],
)
def test_json_refused(data, edit):
    _, s = cdl.candlestick(*part(data, 0, 300))
    text = s.to_json()
    with pytest.raises(ValueError, match="^" + re.escape("Invalid or corrupted indicator state: ") + ".+"):
        cdl.CandlestickState.from_json(edit(text, json.loads(text)))


def test_json_refusal_names_the_field(data):
    _, s = cdl.candlestick(*part(data, 0, 300))
    with pytest.raises(ValueError, match="`open`"):
        cdl.CandlestickState.from_json(corrupt(json.loads(s.to_json()), ["open"], [1.0]))


@pytest.mark.parametrize(
    "arg, text",
    [
        (b"{}", "argument 'json_str': 'bytes' object is not an instance of 'str'"),
        (None, "argument 'json_str': 'None' is not an instance of 'str'"),
    ],
)
def test_from_json_needs_str(arg, text):
    with raises(TypeError, text):
        cdl.CandlestickState.from_json(arg)


def test_from_json_on_an_instance_makes_a_new_object(data):
    _, a = cdl.candlestick(*part(data, 0, 100))
    _, b = cdl.candlestick(*part(data, 0, 200))
    before = a.to_json()
    c = a.from_json(b.to_json())
    assert c is not a and c is not b
    assert a.to_json() == before and c.to_json() == b.to_json()


def test_non_finite_state_reads_back(data):
    o, h, l, c = part(data, 0, 100)
    o[90] = np.nan
    _, s = cdl.candlestick(o, h, l, c)
    text = s.to_json()
    assert "null" in text
    r = cdl.CandlestickState.from_json(text)
    assert r.to_json() == text
    new = part(data, 100, 140)
    assert r.batch_indicator(*new) == s.batch_indicator(*new)


# ---------------------------------------------------------------- pickle and copy


def test_pickle_and_copy(data):
    _, s = cdl.candlestick(*part(data, 0, 400))
    text = s.to_json()
    fn, args = s.__reduce__()
    assert fn is ovira._restore_state and args == ("CandlestickState", {"inner": text})
    copies = [pickle.loads(pickle.dumps(s, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    copies += [copy.copy(s), copy.deepcopy(s), copy.deepcopy([s, s])[0]]
    new = part(data, 400, 700)
    want = cdl.candlestick(*part(data, 0, 700))
    for c in copies:
        assert type(c) is cdl.CandlestickState and c is not s
        assert c.to_json() == text
        assert c.batch_indicator(*new) == want[0][400 - 34:]
        assert c.to_json() == want[1].to_json()
    # the copies were independent: the original has not moved
    assert s.to_json() == text


def test_restore_refuses_bad_text():
    with pytest.raises(RuntimeError, match="^Deserialization failed: "):
        ovira._restore_state("CandlestickState", {"inner": "{}"})


def test_forecast_type_has_no_state_hooks():
    v = cdl.ForecastType.BullishReversal
    with pytest.raises(TypeError):
        pickle.dumps(v)
    with pytest.raises(TypeError):
        copy.copy(v)


# ---------------------------------------------------------------- ForecastType


def test_forecast_type_variants():
    F = cdl.ForecastType
    for value, name in enumerate(FORECASTS):
        v = getattr(F, name)
        assert type(v) is F and v is getattr(F, name)
        assert repr(v) == "ForecastType." + name
        assert str(v) == name and v.value == name
        assert hash(v) == value
    assert len({getattr(F, n) for n in FORECASTS}) == 6
    table = {F.BullishReversal: "up", F.BearishReversal: "down"}
    assert table[F.BullishReversal] == "up"


@pytest.mark.parametrize(
    "expr, want",
    [
        (lambda F: F.BullishReversal == F.BullishReversal, True),
        (lambda F: F.BullishReversal == F.BearishReversal, False),
        (lambda F: F.BullishReversal != F.BearishReversal, True),
        (lambda F: F.BullishReversal != F.BullishReversal, False),
        (lambda F: F.BullishReversal == 1, False),
        (lambda F: F.BullishReversal != 1, True),
        (lambda F: F.BearishReversal == 0, False),
        (lambda F: 1 == F.BullishReversal, False),
        (lambda F: F.BullishReversal == "BullishReversal", False),
        (lambda F: F.BullishReversal != None, True),  # noqa: E711
        (lambda F: F.BullishReversal in [1, F.BullishReversal], True),
    ],
)
def test_forecast_type_equality(expr, want):
    assert expr(cdl.ForecastType) is want


def test_forecast_type_refusals():
    F = cdl.ForecastType
    v = F.BearishReversal
    for op in (lambda: v < F.BullishReversal, lambda: v <= v, lambda: v > 0, lambda: v >= v):
        with pytest.raises(TypeError):
            op()
    for op in (lambda: int(v), lambda: iter(v), lambda: operator.index(v), lambda: float(v)):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(AttributeError):
        v.value = "x"
    with pytest.raises(AttributeError):
        v.other = 1


# ---------------------------------------------------------------- state object


def test_state_repr_and_no_attributes(run):
    s = run[1]
    assert repr(s) == "CandlestickState(internal)"
    with pytest.raises(AttributeError):
        s.anything = 1
