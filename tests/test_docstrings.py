"""Docstrings of every registered submodule: header lines (text signatures),
which functions carry a description and how descriptions open, help(), and
the examples they hold."""
import contextlib
import inspect
import io
import pydoc
import textwrap

import numpy as np
import pytest

import ovira

I = ovira.indicators
IDS = list(I.__all__)
INDICATOR_IDS = [i for i in IDS if i != "candlestick"]

# Submodules whose indicator, info and min_data have descriptions, and whose
# State class has a class doc and described methods.
HAND_WRITTEN = {"adx", "aroon", "atr", "bbands", "cci", "dema", "stochrsi"}
# State classes with a class doc whose methods carry their headers only.
CLASS_DOC_ONLY = {"chandelierexit"}
# min_data(_options): the formula reads no option.
IGNORED_OPTIONS = {"emv", "homodynediscriminator", "instantaneoustrendline", "marketfi", "medprice", "obv", "pvi",
                   "typprice", "vwap", "wad", "wcprice"}
# simd_by_assets without a description.
NO_ASSETS_DOC = {"adaptivemsw", "ccfisher", "cybercycle", "hilberttransform", "homodynediscriminator",
                 "instantaneoustrendline", "mama"}
# simd_by_options with and without a description, where it is known.
OPTIONS_DOC = {"sma": True, "ema": True, "tema": True, "wilders": False, "dema": False, "atr": False,
               "bbands": False, "stddev": False, "wma": False, "max": False, "min": False, "md": False,
               "natr": False, "trvi": False, "smaenvelope": False, "volatility": False,
               "linreg": False, "tsf": True,
               "mom": False, "roc": True, "rocr": True, "qstick": True,
               "apo": False, "ppo": True, "macd": False,
               "rsi": True, "cci": False,
               "keltnerchannel": True, "chandelierexit": True,
               "ef": True, "kama": False,
               "chaikinmf": True, "kvo": True, "vosc": False}

CALL = "(inputs, options, optional_outputs=None)"
ASSETS_SUMMARY = " for multiple assets using SIMD operations"
OPTIONS_SUMMARY = " for a single asset with multiple options using SIMD"
NOTE = ("Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).\n"
        "For other numbers of assets, use the regular indicator function for each asset individually.")


def functions(m):
    return [n for n in m.__all__ if not isinstance(getattr(m, n), type)]


def state_class(m):
    (cls,) = [getattr(m, n) for n in m.__all__ if isinstance(getattr(m, n), type)]
    return cls


def signature(mid, name):
    if name == "min_data":
        return "(_options)" if mid in IGNORED_OPTIONS else "(options)"
    return "()" if name == "info" else CALL


@pytest.mark.parametrize("mid", INDICATOR_IDS)
def test_function_headers_and_bodies(mid):
    m = getattr(I, mid)
    names = functions(m)
    assert names[:4] == ["indicator", "info", "min_data", "simd_by_assets"]
    for name in names:
        f = getattr(m, name)
        assert f.__text_signature__ == signature(mid, name), name
        assert str(inspect.signature(f)) == signature(mid, name)
    for name in ("indicator", "info", "min_data"):
        doc = getattr(m, name).__doc__
        assert (doc is not None) == (mid in HAND_WRITTEN), name

    doc = m.simd_by_assets.__doc__
    if mid in NO_ASSETS_DOC:
        assert doc is None
    else:
        lines = doc.split("\n")
        assert lines[0].startswith("Calculate ") and lines[0].endswith(ASSETS_SUMMARY)
        assert lines[1] == ""
        sections = [ln for ln in lines if ln in ("Parameters:", "Returns:", "Input Structure:", "Example:")]
        assert sections in (["Parameters:", "Returns:"], ["Parameters:", "Returns:", "Input Structure:", "Example:"])
        assert f"{state_class(m).__name__} objects for continuing calculations" in doc
        assert doc.endswith(NOTE)

    if "simd_by_options" in names:
        doc = m.simd_by_options.__doc__
        if mid in OPTIONS_DOC:
            assert (doc is not None) == OPTIONS_DOC[mid]
        if doc is not None:
            lines = doc.split("\n")
            assert lines[0].startswith("Calculate ") and lines[0].endswith(OPTIONS_SUMMARY)
            assert [ln for ln in lines if ln in ("Parameters:", "Returns:")] == ["Parameters:", "Returns:"]
            assert f"{state_class(m).__name__} objects" in doc


@pytest.mark.parametrize("mid", INDICATOR_IDS)
def test_state_class_headers_and_bodies(mid):
    cls = state_class(getattr(I, mid))
    methods = {"batch_indicator": "($self, inputs, optional_outputs=None)", "__getstate__": "($self)",
               "__setstate__": "($self, state)"}
    if hasattr(cls, "get_info"):
        methods["get_info"] = "($self)"
    for name, sig in methods.items():
        meth = getattr(cls, name)
        assert meth.__text_signature__ == sig, name
        assert (meth.__doc__ is not None) == (mid in HAND_WRITTEN), name
    assert (cls.__doc__ is not None) == (mid in HAND_WRITTEN or mid in CLASS_DOC_ONLY)


@pytest.mark.parametrize("mid", IDS)
def test_help_renders(mid):
    m = getattr(I, mid)
    text = pydoc.render_doc(m, renderer=pydoc.plaintext)
    for name in m.__all__:
        assert name in text
        pydoc.render_doc(getattr(m, name), renderer=pydoc.plaintext)
    cls = [getattr(m, n) for n in m.__all__ if isinstance(getattr(m, n), type)][0]
    assert "batch_indicator" in pydoc.render_doc(cls, renderer=pydoc.plaintext)


def _run_example(mid):
    """Runs the Example section of the simd_by_assets help text of `mid`;
    returns its outputs (four assets, each with its state)."""
    doc = getattr(I, mid).simd_by_assets.__doc__
    code = doc.split("```python\n", 1)[1].split("```", 1)[0]
    scope = {}
    exec(compile(code, f"<{mid}.simd_by_assets example>", "exec"), scope)
    outputs, states = scope["outputs"], scope["states"]
    assert len(outputs) == len(states) == 4
    return outputs


def composed_example(mid):
    doc = getattr(I, mid).simd_by_assets.__doc__ or ""
    return "```python\n" in doc and "rng = np.random.default_rng(0)" in doc


@pytest.mark.parametrize("mid", [i for i in INDICATOR_IDS if composed_example(i)])
def test_composed_examples_run(mid):
    # The template's examples (made from the declaration) run as written.
    outputs = _run_example(mid)
    assert all(np.isfinite(o[0][-1]) for o in outputs)


def test_template_serves_a_new_declaration():
    # stddev declares only a description: the template writes every docstring.
    doc = I.stddev.simd_by_assets.__doc__
    assert doc.split("\n")[:6] == [
        "Calculate STDDEV (Standard Deviation) for multiple assets using SIMD operations",
        "",
        "This function processes multiple assets simultaneously for improved performance",
        "using SIMD (Single Instruction, Multiple Data) operations.",
        "",
        "The standard deviation measures how far the values spread around their mean over",
    ]
    assert "- inputs: Vector of asset inputs, where each asset contains [real] arrays\n" in doc
    assert "- options: Vector with 1 option [period]\n" in doc
    assert "- optional_outputs: Optional list of booleans for selecting outputs ([sma])\n" in doc
    assert "  - states: Vector of StddevState objects for continuing calculations\n" in doc
    # an indicator without options or optional outputs, with an example
    doc = I.typprice.simd_by_assets.__doc__
    assert "- options: Empty vector (TYPPRICE has no options)\n" in doc
    assert "- optional_outputs: Optional list of booleans for additional outputs (none available for TYPPRICE)\n" in doc
    assert "options = []  # []\n" in doc and "inputs.append([price + 1.0, price - 1.0, price])" in doc
    # the by-option body
    assert I.sma.simd_by_options.__doc__ == "\n".join([
        "Calculate SMA (Simple Moving Average) for a single asset with multiple options using SIMD",
        "",
        "Parameters:",
        "- inputs: List of numpy arrays [real]",
        "- options: List of option arrays, where each array contains [period]",
        "- optional_outputs: Optional list of booleans for additional outputs",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of SMA results for each option set",
        "  - states: Vector of SmaState objects for continuing calculations",
    ])


def test_hand_written_texts_stay():
    bb = I.bbands
    assert "\nParameters:\n- inputs: Vector of asset inputs for BBANDS calculation\n" in bb.simd_by_assets.__doc__
    assert bb.BbandsState.__getstate__.__doc__ == (
        "Implement Python's pickle protocol - returns state as Python dict/primitives")
    assert bb.BbandsState.__setstate__.__doc__ == (
        "Implement Python's pickle protocol - restores state from Python dict/primitives")
    assert I.dema.min_data.__doc__ == "Get minimum data length required for DEMA calculation"
    D = I.dema.DemaState
    assert D.__doc__ == "DEMA State wrapper for Python"
    assert D.batch_indicator.__doc__ == ("Continue calculation with new data\n\nArgs:\n    inputs: Array of input arrays [real]"
                                         "\n\nReturns:\n    List of output arrays [dema] + optional outputs [ema]")
    assert I.atr.AtrState.get_info.__doc__ == "Get indicator info"
    assert I.atr.simd_by_assets.__doc__.startswith("Calculate ATR for multiple assets using SIMD operations\n")


def test_candlestick_headers():
    c = I.candlestick
    assert c.candlestick.__text_signature__ == "(open, high, low, close, options=None, forecast_type=None)"
    assert c.min_data.__text_signature__ == "(options=None)"
    assert c.info.__text_signature__ == "()"


# Help texts whose lines are fixed word for word. WHOLE: the text is exactly
# these lines; otherwise each line is a line of the text, in this order.
SIMD_PARAGRAPH = ["This function processes multiple assets simultaneously for improved performance",
                  "using SIMD (Single Instruction, Multiple Data) operations."]
STRUCTURE = ["Input Structure:", "The inputs parameter should be structured as:"]
HLC_ROWS = ["    [high_asset1, low_asset1, close_asset1],  # Asset 1",
            "    [high_asset2, low_asset2, close_asset2],  # Asset 2",
            "    # ... more assets"]
LANES_NOTE = NOTE.split("\n")
WHOLE = True


def short_assets_text(name, abbr, state):
    return [f"Calculate {name} for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
            "Parameters:",
            f"- inputs: Vector of asset inputs for {abbr} calculation",
            f"- options: Vector of options for {abbr} calculation",
            "- optional_outputs: Optional list of booleans for additional outputs",
            "",
            "Returns:",
            "- Tuple of (outputs, states) where:",
            f"  - outputs: Vector of {abbr} results for each asset",
            f"  - states: Vector of {state} objects for continuing calculations",
            "", *LANES_NOTE]


def options_text(name, inputs, options, abbr, state):
    return [f"Calculate {name} for a single asset with multiple options using SIMD", "",
            "Parameters:",
            f"- inputs: List of numpy arrays {inputs}",
            f"- options: List of option arrays, where each array contains {options}",
            "- optional_outputs: Optional list of booleans for additional outputs",
            "",
            "Returns:",
            "- Tuple of (outputs, states) where:",
            f"  - outputs: Vector of {abbr} results for each option set",
            f"  - states: Vector of {state} objects for continuing calculations"]


FIXED_TEXTS = [
    ("tr", "simd_by_assets", not WHOLE, [
        "Calculate TR (True Range) for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
        "The True Range is a technical analysis indicator that measures the market's volatility.",
        "It takes the greatest of three values:",
        "1. The difference between the current high and low",
        "2. The absolute value of the difference between the current high and previous close",
        "3. The absolute value of the difference between the current low and previous close",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays",
        "- options: Empty vector (TR has no options)",
        "- optional_outputs: Optional list of booleans for additional outputs (none available for TR)",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of TR results for each asset (each asset returns one True Range line)",
        "  - states: Vector of TrState objects for continuing calculations",
        "", *STRUCTURE, *HLC_ROWS,
        "Example:",
        "# Data for 4 assets, 15 periods each (SIMD requires 2, 4, 8, or 16 assets)",
        "# Similar data for assets 2, 3, 4...",
        "# Prepare inputs for SIMD processing (must be exactly 2, 4, 8, or 16 assets)",
        "# TR has no options - empty list",
        "options = []",
        "# Calculate TR for all assets using SIMD",
        "outputs, states = ov.indicators.tr.simd_by_assets(inputs, options, None)",
        "", *LANES_NOTE]),
    ("trvi", "simd_by_assets", not WHOLE, [
        "Calculate TRVI (True Range Volatility Indicator) for multiple assets using SIMD operations", "",
        *SIMD_PARAGRAPH, "",
        "The True Range Volatility Indicator (TRVI) measures market volatility using",
        "an EMA of the True Range normalized by a smoothing period.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays",
        "- options: Vector containing [period] for the TRVI calculation",
        "- optional_outputs: Optional list of booleans for additional outputs [tr, ema]",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of TRVI results for each asset ([trvi] + optional [tr, ema])",
        "  - states: Vector of TrviState objects for continuing calculations",
        "", *STRUCTURE, *HLC_ROWS,
        "Example:",
        "# Data for 4 assets, 20 periods each (SIMD requires 2, 4, 8, or 16 assets)",
        "# TRVI options: [period]",
        "options = [14.0]  # 14-period TRVI",
        "# Calculate TRVI for all assets using SIMD",
        "outputs, states = ov.indicators.trvi.simd_by_assets(inputs, options, None)",
        "", *LANES_NOTE]),
    ("atr", "simd_by_assets", WHOLE, short_assets_text("ATR", "ATR", "AtrState")),
    ("natr", "simd_by_assets", WHOLE,
     short_assets_text("NATR (Normalized Average True Range)", "NATR", "NatrState")),
    ("volatility", "simd_by_assets", not WHOLE, [
        "Calculate Annualized Historical Volatility for multiple assets using SIMD operations", "",
        *SIMD_PARAGRAPH, "",
        "Annualized Historical Volatility",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [real] arrays",
        "- options: Vector with 1 option [period]",
        "- optional_outputs: Optional list of booleans for selecting outputs",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of VOLATILITY results for each asset",
        "  - states: Vector of VolatilityState objects for continuing calculations",
        "", *STRUCTURE,
        "    [real_asset1],  # Asset 1",
        "    # ... more assets",
        "Example:",
        "options = [30.0]  # period=30",
        "# Calculate VOLATILITY for all assets using SIMD",
        "outputs, states = ov.indicators.volatility.simd_by_assets(inputs, options, None)",
        *[f"# outputs[{a}] contains VOLATILITY values for asset {a + 1}" for a in range(4)],
        *[f"# states[{a}] contains the state for asset {a + 1} (for continuation)" for a in range(4)],
        "", *LANES_NOTE]),
    ("hma", "simd_by_assets", WHOLE, short_assets_text("HMA", "HMA", "HmaState")),
    ("psar", "simd_by_assets", WHOLE, short_assets_text("PSAR (Parabolic SAR)", "PSAR", "PsarState")),
    ("psar", "simd_by_options", WHOLE,
     options_text("PSAR (Parabolic SAR)", "[high, low]", "[acceleration_factor, max_acceleration_factor]",
                  "PSAR", "PsarState")),
    ("supertrend", "simd_by_assets", WHOLE, short_assets_text("SuperTrend", "SuperTrend", "SupertrendState")),
    ("supertrend", "simd_by_options", WHOLE,
     options_text("SuperTrend", "[high, low, close]", "[period, step]", "SuperTrend", "SupertrendState")),
    ("vortex", "simd_by_assets", not WHOLE, [
        "Calculate Vortex Indicator for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
        "The Vortex Indicator consists of two oscillators that capture positive and",
        "negative trend movement. It uses true range and directional movement to",
        "identify trend direction and strength.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays",
        "- options: Vector containing [period] for the Vortex calculation",
        "- optional_outputs: Optional list of booleans for additional outputs [tr]",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of Vortex results for each asset ([vi_up, vi_down] + optional [tr])",
        "  - states: Vector of VortexState objects for continuing calculations",
        "", *STRUCTURE, *HLC_ROWS,
        "",
        "Example:",
        "options = [14.0]  # Period = 14",
        "", *LANES_NOTE]),
    ("vortex", "simd_by_options", WHOLE,
     options_text("Vortex Indicator", "[high, low, close]", "[period]", "Vortex", "VortexState")),
    ("aroon", "simd_by_assets", not WHOLE, [
        "Calculate AROON (Aroon Trend Indicator) for multiple assets using SIMD operations", "",
        *SIMD_PARAGRAPH, "",
        "The Aroon indicator identifies trend changes and the strength of a trend.",
        "It consists of Aroon Up and Aroon Down lines that oscillate between 0 and 100.",
        "Values near 100 indicate strong trends, while values near 0 indicate weak trends.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low] arrays",
        "- options: Vector containing [period] for the Aroon calculation",
        "- optional_outputs: Optional list of booleans for additional outputs (none available for AROON)",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of AROON results for each asset (each asset returns [aroon_down, aroon_up])",
        "  - states: Vector of AroonState objects for continuing calculations",
        "", *STRUCTURE,
        "", "Example:",
        "", *LANES_NOTE]),
    ("aroonosc", "simd_by_assets", not WHOLE, [
        "Calculate AROONOSC (Aroon Oscillator) for multiple assets using SIMD operations", "",
        *SIMD_PARAGRAPH, "",
        "The Aroon Oscillator is the difference between the Aroon Up and Aroon Down indicators.",
        "It oscillates between -100 and +100, with positive values indicating upward momentum",
        "and negative values indicating downward momentum.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low] arrays",
        "- options: Vector containing [period] for the Aroon Oscillator calculation",
        "- optional_outputs: Optional list of booleans for additional outputs (none available for AROONOSC)",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of AROONOSC results for each asset (each asset returns one oscillator line)",
        "  - states: Vector of AroonoscState objects for continuing calculations",
        "", *STRUCTURE,
        "", "Example:",
        "", *LANES_NOTE]),
    ("stochrsi", "simd_by_assets", not WHOLE, ["Calculate Stochastic RSI for multiple assets using SIMD operations", ""]),
    ("ichimoku", "simd_by_assets", not WHOLE, [
        "Calculate Ichimoku Cloud for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
        "The Ichimoku Cloud is a comprehensive indicator that defines support and resistance,",
        "identifies trend direction, and generates timing signals.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays",
        "- options: Vector containing [short_period, long_period] for theIchimoku calculation",
        "- optional_outputs: Optional list of booleans for additional outputs (lagging_span)",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of Ichimoku results for each asset (each asset returns 5 lines)",
        "  - states: Vector of IchimokuState objects for continuing calculations",
        "", *STRUCTURE,
        "", "Example:",
        "", *LANES_NOTE]),
    ("ichimoku", "simd_by_options", WHOLE,
     options_text("Ichimoku Cloud", "[high, low, close]", "[short_period, long_period]", "Ichimoku",
                  "IchimokuState")),
    ("stoch", "simd_by_options", WHOLE,
     options_text("Stochastic Oscillator", "[high, low, close]", "[k_period, k_slow_period, d_period]", "STOCH",
                  "StochState")),
    ("dm", "simd_by_assets", WHOLE, short_assets_text("DM", "DM", "DmState")),
    ("msw", "simd_by_assets", WHOLE, short_assets_text("MSW (Mesa Sine Wave)", "MSW", "MswState")),
    ("bbands", "simd_by_assets", WHOLE, short_assets_text("BBANDS", "BBANDS", "BbandsState")),
    ("stoch", "simd_by_assets", not WHOLE, [
        "Calculate Stochastic Oscillator for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
        "The Stochastic Oscillator compares a security's closing price to its price range",
        "over a given time period. It consists of two lines: %K and %D.",
        "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays",
        "- options: Vector with 3 options [k_period, k_slow_period, d_period]",
        "- optional_outputs: Optional list of booleans for selecting outputs",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of STOCH results for each asset (each asset returns [%K, %D])",
        "  - states: Vector of StochState objects for continuing calculations",
        "", *STRUCTURE,
        "", "Example:",
        "", *LANES_NOTE]),
    ("trendmode", "simd_by_assets", WHOLE, [
        "Calculate Trendmode for multiple assets using SIMD operations", "", *SIMD_PARAGRAPH, "",
        "Parameters:",
        "- inputs: Vector of asset inputs, where each asset contains [real] arrays",
        "- options: Vector containing [alpha] for the filter coefficient",
        "- optional_outputs: Optional list of booleans for additional outputs (cycle, peak)",
        "",
        "Returns:",
        "- Tuple of (outputs, states) where:",
        "  - outputs: Vector of Trendmode results for each asset",
        "  - states: Vector of TrendmodeState objects for continuing calculations",
        "", *LANES_NOTE]),
    ("trendmode", "simd_by_options", WHOLE,
     options_text("Trendmode", "[real]", "[alpha]", "Trendmode", "TrendmodeState")),
    ("donchianchannel", "simd_by_options", not WHOLE,
     ["Calculate DONCHIANCHANNEL (Donchian Channel) for a single asset with multiple options using SIMD"]),
    ("donchianchannel", "simd_by_assets", not WHOLE, [
        "Calculate DONCHIANCHANNEL (Donchian Channel) for multiple assets using SIMD operations",
        "  - outputs: Vector of DONCHIANCHANNEL results for each asset (each asset returns [lower, middle, upper])",
        "Example:"]),
    ("willr", "simd_by_assets", not WHOLE,
     ["Calculate WILLR (Williams %R) for multiple assets using SIMD operations", "Example:"]),
    ("tema", "simd_by_options", not WHOLE, [
        "Calculate TEMA (Triple Exponential Moving Average) for a single asset with multiple options using SIMD",
        "- optional_outputs: Optional list of booleans for additional outputs (dema and ema)"]),
    ("pivotpoint", "simd_by_options", not WHOLE,
     ["Calculate PIVOTPOINT (Pivot Point) for a single asset with multiple options using SIMD"]),
]

# Help texts whose first line alone is fixed.
FIRST_LINES = [
    ("adx", "simd_by_assets", "Calculate ADX (Average Directional Index) for multiple assets using SIMD operations"),
    ("adxr", "simd_by_assets", "Calculate ADXR (Average Directional Index Rating) for multiple assets using SIMD operations"),
    ("ao", "simd_by_assets", "Calculate AO (Awesome Oscillator) for multiple assets using SIMD operations"),
    ("apo", "simd_by_assets", "Calculate APO (Absolute Price Oscillator) for multiple assets using SIMD operations"),
    ("bop", "simd_by_assets", "Calculate BOP (Balance of Power) for multiple assets using SIMD operations"),
    ("cci", "simd_by_assets", "Calculate CCI (Commodity Channel Index) for multiple assets using SIMD operations"),
    ("chandelierexit", "simd_by_assets", "Calculate Chandelier Exit for multiple assets using SIMD operations"),
    ("chandelierexit", "simd_by_options", "Calculate Chandelier Exit for a single asset with multiple options using SIMD"),
    ("cvi", "simd_by_assets", "Calculate CVI (Chaikin Volatility Index) for multiple assets using SIMD operations"),
    ("dema", "simd_by_assets", "Calculate DEMA (Double Exponential Moving Average) for multiple assets using SIMD operations"),
    ("di", "simd_by_assets", "Calculate DI (Directional Indicator) for multiple assets using SIMD operations"),
    ("dpo", "simd_by_assets", "Calculate DPO (Detrended Price Oscillator) for multiple assets using SIMD operations"),
    ("dpo", "simd_by_options", "Calculate DPO (Detrended Price Oscillator) for a single asset with multiple options using SIMD"),
    ("dx", "simd_by_assets", "Calculate DX (Directional Index) for multiple assets using SIMD operations"),
    ("ef", "simd_by_assets", "Calculate EF (Efficiency Ratio) for multiple assets using SIMD operations"),
    ("ef", "simd_by_options", "Calculate EF (Efficiency Ratio) for a single asset with multiple options using SIMD"),
    ("ema", "simd_by_assets", "Calculate EMA (Exponential Moving Average) for multiple assets using SIMD operations"),
    ("ema", "simd_by_options", "Calculate EMA (Exponential Moving Average) for a single asset with multiple options using SIMD"),
    ("fosc", "simd_by_assets", "Calculate FOSC for multiple assets using SIMD operations"),
    ("kama", "simd_by_assets", "Calculate KAMA (Kaufman's Adaptive Moving Average) for multiple assets using SIMD operations"),
    ("keltnerchannel", "simd_by_assets", "Calculate Keltner Channel for multiple assets using SIMD operations"),
    ("keltnerchannel", "simd_by_options", "Calculate Keltner Channel for a single asset with multiple options using SIMD"),
    ("linreg", "simd_by_assets", "Calculate LINREG (Linear Regression) for multiple assets using SIMD operations"),
    ("macd", "simd_by_assets", "Calculate MACD (Moving Average Convergence Divergence) for multiple assets using SIMD operations"),
    ("mass", "simd_by_assets", "Calculate MASS for multiple assets using SIMD operations"),
    ("max", "simd_by_assets", "Calculate MAX for multiple assets using SIMD operations"),
    ("mom", "simd_by_assets", "Calculate MOM (Momentum) for multiple assets using SIMD operations"),
    ("ppo", "simd_by_assets", "Calculate PPO for multiple assets using SIMD operations"),
    ("ppo", "simd_by_options", "Calculate PPO for a single asset with multiple options using SIMD"),
    ("pvi", "simd_by_assets", "Calculate PVI (Positive Volume Index) for multiple assets using SIMD operations"),
    ("qstick", "simd_by_assets", "Calculate QSTICK (Qstick) for multiple assets using SIMD operations"),
    ("qstick", "simd_by_options", "Calculate QSTICK (Qstick) for a single asset with multiple options using SIMD"),
    ("roc", "simd_by_assets", "Calculate ROC (Rate of Change) for multiple assets using SIMD operations"),
    ("roc", "simd_by_options", "Calculate ROC (Rate of Change) for a single asset with multiple options using SIMD"),
    ("rocr", "simd_by_assets", "Calculate ROCR (Rate of Change Ratio) for multiple assets using SIMD operations"),
    ("rocr", "simd_by_options", "Calculate ROCR (Rate of Change Ratio) for a single asset with multiple options using SIMD"),
    ("rsi", "simd_by_assets", "Calculate RSI (Relative Strength Index) for multiple assets using SIMD operations"),
    ("rsi", "simd_by_options", "Calculate RSI (Relative Strength Index) for a single asset with multiple options using SIMD"),
    ("sma", "simd_by_assets", "Calculate SMA (Simple Moving Average) for multiple assets using SIMD operations"),
    ("sma", "simd_by_options", "Calculate SMA (Simple Moving Average) for a single asset with multiple options using SIMD"),
    ("tema", "simd_by_assets", "Calculate TEMA (Triple Exponential Moving Average) for multiple assets using SIMD operations"),
    ("trima", "simd_by_assets", "Calculate Triangular Moving Average for multiple assets using SIMD operations"),
    ("trix", "simd_by_assets", "Calculate TRIX (Triple Exponential Oscillator) for multiple assets using SIMD operations"),
    ("tsf", "simd_by_assets", "Calculate Time Series Forecast (TSF) for multiple assets using SIMD operations"),
    ("tsf", "simd_by_options", "Calculate Time Series Forecast (TSF) for a single asset with multiple options using SIMD"),
    ("vhf", "simd_by_assets", "Calculate Vertical Horizontal Filter for multiple assets using SIMD operations"),
    ("vwap", "simd_by_assets", "Calculate VWAP (Volume Weighted Average Price) for multiple assets using SIMD operations"),
    ("vwma", "simd_by_assets", "Calculate Volume Weighted Moving Average for multiple assets using SIMD operations"),
    ("wilders", "simd_by_assets", "Calculate Wilders Moving Average for multiple assets using SIMD operations"),
    ("wma", "simd_by_assets", "Calculate WMA (Weighted Moving Average) for multiple assets using SIMD operations"),
    ("zlema", "simd_by_assets", "Calculate Zero-Lag Exponential Moving Average for multiple assets using SIMD operations"),
]
FIXED_TEXTS += [(mid, name, not WHOLE, [line, ""]) for mid, name, line in FIRST_LINES]


@pytest.mark.parametrize("mid,name,whole,lines", FIXED_TEXTS, ids=[f"{m}.{n}" for m, n, _, _ in FIXED_TEXTS])
def test_fixed_help_text_lines(mid, name, whole, lines):
    doc = getattr(getattr(I, mid), name).__doc__
    assert doc is not None
    if whole:
        assert doc.split("\n") == lines
        return
    assert doc.split("\n")[0] == lines[0]
    rest = iter(doc.split("\n"))
    for line in lines:  # each line is a line of the text, after the one before it
        assert any(got == line for got in rest), line


def test_no_optional_outputs_said_so():
    # Submodules whose flags select nothing do not describe them as selecting
    # outputs (except where the indicator's own text keeps the general line).
    for mid in ("ad", "obv", "nvi", "avgprice", "medprice", "bop", "mom", "ema", "sma", "rsi", "cvi"):
        doc = getattr(I, mid).simd_by_assets.__doc__
        assert (f"- optional_outputs: Optional list of booleans for additional outputs "
                f"(none available for {mid.upper()})\n") in doc, mid
        assert "for selecting outputs" not in doc, mid


def test_help_text_counts():
    with_options_text = [m for m in INDICATOR_IDS
                         if hasattr(getattr(I, m), "simd_by_options") and getattr(I, m).simd_by_options.__doc__]
    assert len(with_options_text) == 28
    assert {"donchianchannel", "ichimoku", "mfi", "pivotpoint"} <= set(with_options_text)
    assets_texts = [getattr(I, m).simd_by_assets.__doc__ or "" for m in INDICATOR_IDS]
    sections = [d for d in assets_texts if "\nInput Structure:\n" in d and "\nExample:\n" in d]
    assert len(sections) == 60
    assert {"willr", "donchianchannel"} <= {m for m, d in zip(INDICATOR_IDS, assets_texts) if d in sections}
    assert "\nExample:\n" in I.ichimoku.simd_by_assets.__doc__
    assert "\nExample:\n" not in I.medprice.simd_by_assets.__doc__


# Every help text of the module, by (submodule, name): the module's own
# functions, each submodule, its functions, its classes and their methods.
def _help_texts():
    texts = {("ovira", "<module>"): ovira.__doc__, ("indicators", "<module>"): I.__doc__}
    texts.update({("ovira", n): getattr(ovira, n).__doc__ for n in ovira.__all__
                  if callable(getattr(ovira, n))})
    for mid in IDS:
        m = getattr(I, mid)
        texts[(mid, "<module>")] = m.__doc__
        for name in m.__all__:
            obj = getattr(m, name)
            texts[(mid, name)] = obj.__doc__
            if isinstance(obj, type):
                for attr, v in vars(obj).items():
                    if inspect.isroutine(v) or inspect.isdatadescriptor(v):
                        texts[(mid, f"{name}.{attr}")] = v.__doc__
    return {k: d for k, d in texts.items() if isinstance(d, str)}


HELP_TEXTS = _help_texts()
EXAMPLES = sorted(k for k, d in HELP_TEXTS.items() if "Example:" in d)


def example_blocks(doc):
    """The code of each "Example:" section of a help text: a ```python block,
    or `>>> ` lines (with their `... ` continuations) whose prompts are
    stripped and whose expected-output lines are left out. None for a section
    with neither."""
    lines = doc.split("\n")
    blocks = []
    for i in [i for i, ln in enumerate(lines) if ln.strip() == "Example:"]:
        rest = lines[i + 1:]
        while rest and not rest[0].strip():
            rest.pop(0)
        if rest and rest[0].strip() == "```python":
            end = next((k for k, ln in enumerate(rest) if k > 0 and ln.strip().startswith("```")), None)
            blocks.append(None if end is None else textwrap.dedent("\n".join(rest[1:end])))
        elif rest and rest[0].lstrip().startswith(">>>"):
            code = []
            for ln in rest:
                text = ln.strip()
                if not text:
                    break
                if text.startswith((">>>", "...")):
                    code.append(ln.lstrip()[4:])
            blocks.append("\n".join(code))
        else:
            blocks.append(None)
    return blocks


def _arrays(x):
    if isinstance(x, np.ndarray):
        yield x
    elif isinstance(x, (list, tuple)):
        for y in x:
            yield from _arrays(y)


def test_examples_found():
    # The examples are found wherever they are written: the >>> ones and
    # every simd_by_assets text with an example among them.
    assert {("tr", "simd_by_assets"), ("trvi", "simd_by_assets"), ("atr", "indicator"),
            ("bbands", "indicator")} <= set(EXAMPLES)
    assets = {(m, "simd_by_assets") for m in INDICATOR_IDS
              if "\nExample:\n" in (getattr(I, m).simd_by_assets.__doc__ or "")}
    assert assets <= set(EXAMPLES)
    # every simd_by_assets text that is to hold an example holds one, so
    # test_written_examples_run runs it
    assert {(m, "simd_by_assets") for m in WRITTEN_EXAMPLES} <= set(EXAMPLES)
    assert example_blocks("Example:\n    >>> a = (1 +\n    ...      2)\n    3\n    >>> b = a\n\nmore") == [
        "a = (1 +\n     2)\nb = a"]


def _rising(a):
    return bool(np.all(np.diff(a) > 0))


def _in_range(lo, hi):
    return lambda a: bool(lo <= a.min() and a.max() <= hi)


# The simd_by_assets example each indicator's help text is to give: the bars
# of each asset (None: any), the options (None: any) and, where one is given,
# what the first input of every asset looks like. Four assets in each.
WRITTEN_EXAMPLES = {
    "ad": (None, []), "adosc": (None, None), "adx": (20, [14.0]), "adxr": (25, [14.0]), "ao": (40, []),
    "apo": (30, [12.0, 26.0]), "aroon": (20, [14.0]), "aroonosc": (20, [14.0]), "avgprice": (None, []),
    "bop": (10, []), "cci": (20, [20.0]), "chaikinmf": (None, [3.0]), "cmo": (None, None), "cvi": (20, [10.0]),
    "dema": (30, [21.0]), "di": (20, [14.0]), "donchianchannel": (15, [5.0]), "dpo": (30, [20.0]),
    "dx": (20, [14.0]), "ef": (20, [5.0]), "ema": (30, [21.0]), "emv": (20, []), "ichimoku": (None, [9.0, 26.0]),
    "keltnerchannel": (50, [20.0, 2.0]), "kvo": (None, [10.0, 30.0]), "mfi": (15, [14.0]), "nvi": (None, []),
    "obv": (None, []), "pvi": (15, []), "qstick": (20, [14.0]), "roc": (20, [5.0]), "rocr": (20, [5.0]),
    "roofingfilter": (None, [10.0, 48.0]), "rsi": (20, [14.0]), "sma": (15, [5.0]),
    "stoch": (20, [14.0, 3.0, 3.0], _rising), "supersmoother": (None, [10.0]),
    "tema": (30, [5.0], _in_range(10.5, 12.3)), "tr": (15, []), "trima": (None, [5.0]), "trvi": (20, [14.0]),
    "tsf": (20, [5.0]), "typprice": (None, []), "ultosc": (30, [7.0, 14.0, 28.0]), "vhf": (None, [14.0]),
    "vidya": (None, None), "volatility": (None, [30.0]), "vortex": (15, [14.0]), "vosc": (None, [12.0, 26.0]),
    "vwap": (15, []), "vwma": (None, [20.0]), "wad": (15, []), "wcprice": (None, []), "willr": (None, None),
    "wilders": (None, [14.0]), "zlema": (None, [14.0]),
}


@pytest.mark.parametrize("mid", sorted(WRITTEN_EXAMPLES))
def test_examples_as_described(mid, monkeypatch):
    # The example runs four assets of the given size under the given options.
    # Where the options need more bars than that (min_data), the sample goes
    # on in whole steps of that size until it has them, and a comment in the
    # example gives the figure.
    bars, options, looks = (WRITTEN_EXAMPLES[mid] + (None,))[:3]
    m = getattr(I, mid)
    doc = m.simd_by_assets.__doc__ or ""
    blocks = example_blocks(doc)
    assert len(blocks) == 1 and blocks[0], "no example"
    calls = []
    run = m.simd_by_assets

    def recorded(inputs, opts, optional_outputs=None):
        calls.append(([[np.asarray(a) for a in asset] for asset in inputs], list(opts)))
        return run(inputs, opts, optional_outputs)

    monkeypatch.setattr(m, "simd_by_assets", recorded)
    with contextlib.redirect_stdout(io.StringIO()):
        exec(compile(blocks[0], f"<{mid}.simd_by_assets example>", "exec"), {"__name__": f"example_{mid}"})
    assert len(calls) == 1
    inputs, opts = calls[0]
    assert len(inputs) == 4
    if options is not None:
        assert opts == options
    lengths = {a.size for asset in inputs for a in asset}
    assert len(lengths) == 1, "the inputs of an asset and the assets have one length"
    (n,) = lengths
    if bars is not None:
        need = m.min_data(opts)
        if need <= bars:
            assert n == bars
        else:
            assert n % bars == 0 and n - bars < need <= n
            assert f"needs min_data({opts}) = {need} bars" in doc
    if looks is not None:
        assert all(looks(asset[0]) for asset in inputs)


@pytest.mark.parametrize("mid,name", EXAMPLES, ids=[f"{m}.{n}" for m, n in EXAMPLES])
def test_written_examples_run(mid, name):
    # Each example runs as written, in a fresh scope (numpy as np, the module
    # importable), and shows finite values: every output of every asset, and
    # one state per asset.
    blocks = example_blocks(HELP_TEXTS[(mid, name)])
    assert blocks and None not in blocks, "an Example: section without code"
    for k, code in enumerate(blocks):
        scope = {"__name__": f"example_{mid}", "np": np}
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(code, f"<{mid}.{name} example {k}>", "exec"), scope)
        outputs = scope["outputs"]
        arrays = list(_arrays(outputs))
        assert arrays and all(a.size and np.isfinite(a).all() for a in arrays)
        if "states" in scope:
            assert len(outputs) == len(scope["states"]) == len(scope["inputs"])
        else:
            assert "state" in scope
