"""The fixed id lists of the module surface, shared by the tests."""

# Registration order of ovira.indicators: alphabetical, except that "trvi"
# comes before "trima" and "trix".
REGISTRATION_ORDER = [
    'ad', 'adaptivemsw', 'adosc', 'adx', 'adxr', 'ao', 'apo', 'aroon', 'aroonosc', 'atr',
    'avgprice', 'bbands', 'bop', 'candlestick', 'ccfisher', 'cci', 'chaikinmf', 'chandelierexit',
    'cmo', 'cvi', 'cybercycle', 'dema', 'di', 'dm', 'donchianchannel', 'dpo', 'dx', 'ef',
    'elderray', 'ema', 'emv', 'fisher', 'fosc', 'highpass', 'hilberttransform', 'hma',
    'homodynediscriminator', 'ichimoku', 'instantaneoustrendline', 'kama', 'keltnerchannel', 'kvo',
    'linreg', 'macd', 'mama', 'marketfi', 'mass', 'max', 'md', 'medprice', 'mfi', 'min', 'mom',
    'msw', 'natr', 'nvi', 'obv', 'pivotpoint', 'ppo', 'psar', 'pvi', 'qstick', 'roc', 'rocr',
    'roofingfilter', 'rsi', 'sma', 'smaenvelope', 'stddev', 'stoch', 'stochrsi', 'supersmoother',
    'supertrend', 'tema', 'tr', 'trendmode', 'trvi', 'trima', 'trix', 'tsf', 'typprice', 'ultosc',
    'vhf', 'vidya', 'volatility', 'vortex', 'vosc', 'vwap', 'vwma', 'wad', 'wcprice', 'wilders',
    'willr', 'wma', 'zlema',
]

# What list_indicators() returns: the registration order without three ids,
# and "trvi" between "trima" and "trix".
LISTED = [i for i in REGISTRATION_ORDER if i not in ("chandelierexit", "ef", "keltnerchannel", "trvi")]
LISTED.insert(LISTED.index("trima") + 1, "trvi")

# Submodules without simd_by_options.
NO_BY_OPTIONS = {
    'ad', 'adaptivemsw', 'ao', 'avgprice', 'bop', 'emv', 'homodynediscriminator',
    'instantaneoustrendline', 'marketfi', 'medprice', 'nvi', 'obv', 'pvi', 'tr', 'typprice', 'vwap',
    'wad', 'wcprice',
}

# Submodules whose min_data parameter is "_options".
MIN_DATA_UNDERSCORE = {
    'emv', 'homodynediscriminator', 'instantaneoustrendline', 'marketfi', 'medprice', 'obv', 'pvi',
    'typprice', 'vwap', 'wad', 'wcprice',
}

SPECIAL_CLASS_NAMES = {
    "chandelierexit": "ChandelierExitState",
    "donchianchannel": "DonchianChannelState",
    "elderray": "ElderRayState",
    "keltnerchannel": "KeltnerChannelState",
    "smaenvelope": "SmaEnvelopeState",
    "supersmoother": "SuperSmootherState",
    "candlestick": "CandlestickState",
}


def class_name(ident):
    return SPECIAL_CLASS_NAMES.get(ident, ident[:1].upper() + ident[1:] + "State")


def expected_all(ident):
    if ident == "candlestick":
        return ["candlestick", "min_data", "info", "CandlestickState", "ForecastType"]
    names = ["indicator", "info", "min_data", "simd_by_assets"]
    if ident not in NO_BY_OPTIONS:
        names.append("simd_by_options")
    return names + [class_name(ident)]
