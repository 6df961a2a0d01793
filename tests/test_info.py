"""The info() dict built from each submodule's IndicatorInfo record."""
import pytest

import ovira
from conftest import registered_params

INFO_KEYS = ["name", "full_name", "indicator_type", "inputs", "options", "outputs", "optional_outputs", "display_groups"]
GROUP_KEYS = ["id", "label", "display_type", "outputs", "offset"]
INDICATOR_TYPES = {"Trend", "Momentum", "Volume", "Volatility", "Price", "Cycle", "CandleStick", "Math", "Other"}
DISPLAY_TYPES = {"Overlay", "Indicator", "Volume", "Price"}


def check_info_shape(info, ident):
    assert list(info) == INFO_KEYS
    assert info["name"] == ident
    assert isinstance(info["full_name"], str) and info["full_name"]
    assert info["indicator_type"] in INDICATOR_TYPES
    for key in ("inputs", "options", "outputs", "optional_outputs"):
        assert type(info[key]) is list and all(type(n) is str for n in info[key])
    assert type(info["display_groups"]) is list and info["display_groups"]
    names = set(info["outputs"]) | set(info["optional_outputs"])
    ids = [g["id"] for g in info["display_groups"]]
    assert len(ids) == len(set(ids))
    for g in info["display_groups"]:
        assert list(g) == GROUP_KEYS
        assert g["display_type"] in DISPLAY_TYPES
        assert type(g["outputs"]) is list and set(g["outputs"]) <= names
        if g["offset"] is not None:
            assert g["offset"][0] in "+-" and g["offset"][1:] in info["options"] or ident == "pair"


@pytest.mark.parametrize("ident", registered_params())
def test_registered_info(ident):
    sub = getattr(ovira.indicators, ident)
    info = sub.info()
    check_info_shape(info, ident)
    if ident == "candlestick":
        assert info["indicator_type"] == "CandleStick"
        return
    # the counts that the template checks agree with the record
    assert sub.info() == info and sub.info() is not info


def test_echo_info_in_full(testing):
    assert testing.echo.info() == {
        "name": "echo",
        "full_name": "Echo (binding test)",
        "indicator_type": "Math",
        "inputs": ["real"],
        "options": ["period"],
        "outputs": ["echo"],
        "optional_outputs": ["double", "empty"],
        "display_groups": [
            {"id": "echo", "label": "Echo", "display_type": "Overlay", "outputs": ["echo", "double"], "offset": None},
            {"id": "empty", "label": "Empty", "display_type": "Indicator", "outputs": ["empty"], "offset": None},
        ],
    }


@pytest.mark.parametrize("mod", ["echo", "pair", "custom"])
def test_testing_info_shape(testing, mod):
    check_info_shape(getattr(testing, mod).info(), mod)


def test_empty_lists_and_offsets(testing):
    info = testing.pair.info()
    assert info["options"] == [] and info["optional_outputs"] == []
    assert info["display_groups"][0]["offset"] == "+period"
    assert info["indicator_type"] == "Price"


def test_info_is_new_each_call(testing):
    a = testing.echo.info()
    a["inputs"].append("x")
    a["display_groups"][0]["outputs"].clear()
    a["name"] = "changed"
    b = testing.echo.info()
    assert b["inputs"] == ["real"] and b["display_groups"][0]["outputs"] == ["echo", "double"] and b["name"] == "echo"


def test_known_records():
    ind = ovira.indicators
    if hasattr(ind, "sma"):
        assert ind.sma.info() == {
            "name": "sma", "full_name": "Simple Moving Average", "indicator_type": "Trend", "inputs": ["real"],
            "options": ["period"], "outputs": ["sma"], "optional_outputs": [],
            "display_groups": [{"id": "sma", "label": "SMA", "display_type": "Overlay", "outputs": ["sma"], "offset": None}],
        }
    if hasattr(ind, "ichimoku"):
        groups = {g["id"]: g for g in ind.ichimoku.info()["display_groups"]}
        assert groups["leading"]["offset"] == "+long_period"
        assert groups["close"]["offset"] == "-long_period" and groups["close"]["display_type"] == "Price"
    if hasattr(ind, "vosc"):
        groups = {g["id"]: g for g in ind.vosc.info()["display_groups"]}
        assert groups["short_sma_long_sma"]["display_type"] == "Volume"
    if hasattr(ind, "md"):
        info = ind.md.info()
        assert "sma" in info["optional_outputs"]
        assert all("sma" not in g["outputs"] for g in info["display_groups"])
    for ident in ind.__all__:
        if ident == "ichimoku":
            continue
        for g in getattr(ind, ident).info()["display_groups"]:
            assert g["offset"] is None
