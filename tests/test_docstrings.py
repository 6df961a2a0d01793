"""Docstrings of every registered submodule: header lines (text signatures),
which functions carry a description and how descriptions open, and help()."""
import inspect
import pydoc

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


def composed_example(mid):
    doc = getattr(I, mid).simd_by_assets.__doc__ or ""
    return "```python\n" in doc and "rng = np.random.default_rng(0)" in doc


@pytest.mark.parametrize("mid", [i for i in INDICATOR_IDS if composed_example(i)])
def test_composed_examples_run(mid):
    # The template's examples (made from the declaration) run as written.
    doc = getattr(I, mid).simd_by_assets.__doc__
    code = doc.split("```python\n", 1)[1].split("```", 1)[0]
    scope = {}
    exec(compile(code, f"<{mid}.simd_by_assets example>", "exec"), scope)
    outputs, states = scope["outputs"], scope["states"]
    assert len(outputs) == len(states) == 4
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
    # an indicator without options, with an example
    doc = I.tr.simd_by_assets.__doc__
    assert "- options: Empty vector (TR has no options)\n" in doc
    assert "options = []  # []\n" in doc and "inputs.append([price + 1.0, price - 1.0, price])" in doc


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
