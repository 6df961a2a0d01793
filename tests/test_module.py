"""Module start-up, the submodule tree and list_indicators()."""
import importlib
import inspect
import sys

import pytest

import ovira
from _ovira_ids import LISTED, NO_BY_OPTIONS, MIN_DATA_UNDERSCORE, REGISTRATION_ORDER, class_name, expected_all
from conftest import registered, registered_params


def test_top_level_attributes():
    assert ovira.__version__ == "0.1.10"
    assert ovira.__all__ == ["__version__", "__author__", "__description__", "indicators", "list_indicators"]
    assert isinstance(ovira.__author__, str) and ovira.__author__
    assert ovira.__description__ == "Python bindings for Ovira Technical Analysis Library"
    assert ovira.__doc__ == "Python module for Ovira"
    assert type(ovira.list_indicators).__name__ == "builtin_function_or_method"
    assert ovira.list_indicators.__module__ == "ovira"
    assert ovira.list_indicators.__self__ is ovira


def test_indicators_module():
    ind = ovira.indicators
    assert ind.__name__ == "indicators"
    assert ind.__doc__ is None
    assert type(ind) is type(ovira)


def test_registration_follows_the_fixed_order():
    got = registered()
    assert len(set(got)) == len(got)
    assert set(got) <= set(REGISTRATION_ORDER)
    assert got == [i for i in REGISTRATION_ORDER if i in got]
    # the catalogue is complete: 94 indicators and candlestick
    assert got == REGISTRATION_ORDER
    assert len(got) == 95


def test_by_option_forms():
    with_options = [i for i in registered() if hasattr(getattr(ovira.indicators, i), "simd_by_options")]
    assert len(with_options) == 76
    assert set(registered()) - set(with_options) == NO_BY_OPTIONS | {"candlestick"}


@pytest.mark.parametrize("ident", registered_params())
def test_registered_submodule_shape(ident):
    sub = getattr(ovira.indicators, ident)
    assert sub.__name__ == ident
    assert sub.__doc__ is None
    assert sub.__all__ == expected_all(ident)
    for name in sub.__all__:
        assert hasattr(sub, name)
    cls = getattr(sub, class_name(ident))
    assert cls.__module__ == "builtins" and cls.__name__ == class_name(ident)
    if ident == "candlestick":
        return
    for fn in ("indicator", "info", "min_data", "simd_by_assets"):
        f = getattr(sub, fn)
        assert f.__module__ == ident and f.__self__ is sub
    params = "(_options)" if ident in MIN_DATA_UNDERSCORE else "(options)"
    assert str(inspect.signature(sub.min_data)) == params
    assert str(inspect.signature(sub.indicator)) == "(inputs, options, optional_outputs=None)"
    assert str(inspect.signature(sub.simd_by_assets)) == "(inputs, options, optional_outputs=None)"
    assert str(inspect.signature(sub.info)) == "()"
    with pytest.raises(TypeError):
        sub.info(1)


def test_testing_submodules_follow_the_template(testing):
    assert testing.echo.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "simd_by_options", "EchoState"]
    # no by-option entry: no simd_by_options
    assert testing.pair.__all__ == ["indicator", "info", "min_data", "simd_by_assets", "PairState"]
    assert not hasattr(testing.pair, "simd_by_options")
    assert testing.echo.indicator.__module__ == "echo"
    assert testing.echo.indicator.__self__ is testing.echo
    assert testing.echo.__name__ == "echo" and testing.echo.__doc__ is None


@pytest.mark.parametrize(
    "func, signature, doc",
    [
        ("echo.indicator", "(inputs, options, optional_outputs=None)", None),
        ("echo.info", "()", None),
        ("echo.min_data", "(options)", None),
        ("echo.simd_by_assets", "(inputs, options, optional_outputs=None)", None),
        ("echo.simd_by_options", "(inputs, options, optional_outputs=None)", None),
        ("pair.min_data", "(_options)", None),
        ("custom.indicator", "(inputs, options, optional_outputs=None)", "Calculate CUSTOM"),
        ("custom.info", "()", "Get CUSTOM info"),
    ],
)
def test_text_signatures_and_docs(testing, func, signature, doc):
    mod, name = func.split(".")
    f = getattr(getattr(testing, mod), name)
    assert str(inspect.signature(f)) == signature
    assert f.__doc__ == doc


def test_no_argument_functions_refuse_arguments(testing):
    with pytest.raises(TypeError):
        testing.echo.info(1)
    with pytest.raises(TypeError):
        ovira.list_indicators(1)


@pytest.mark.parametrize("dotted", ["ovira.indicators", "ovira.indicators.sma", "ovira._testing"])
def test_submodules_are_not_importable_by_dotted_name(dotted):
    with pytest.raises(ImportError):
        importlib.import_module(dotted)
    assert "indicators" not in sys.modules


def test_list_indicators():
    names = ovira.list_indicators()
    assert names == LISTED
    assert len(names) == 92 and names[0] == "ad" and names[-1] == "zlema"
    i = names.index("trima")
    assert names[i : i + 3] == ["trima", "trvi", "trix"]
    assert "candlestick" in names
    for hidden in ("chandelierexit", "ef", "keltnerchannel"):
        assert hidden not in names
    assert all(isinstance(n, str) for n in names)


def test_list_indicators_is_new_each_call():
    a = ovira.list_indicators()
    b = ovira.list_indicators()
    assert a == b and a is not b
    a.append("x")
    assert len(ovira.list_indicators()) == 92


def test_list_indicators_doc():
    assert ovira.list_indicators.__doc__ == "List all available indicators"
    assert str(inspect.signature(ovira.list_indicators)) == "()"


def test_listed_indicators_are_registered():
    got = set(registered())
    for name in ovira.list_indicators():
        assert name in got
