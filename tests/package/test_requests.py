"""Requests read by the library: what a request says, refused for what it says, fed a plain mapping of columns."""

import numpy as np
import pytest

import tavrel
from tavrel._requests import RequestError, parse


@pytest.mark.parametrize(
    "text, reading, message, strategy",
    [
        ("foo:3", None, "foo:3: unknown indicator or strategy 'foo' (choose from sma, ", None),
        ("sma:3", "strategy", "sma:3: unknown strategy 'sma' (choose from sma-crossover, ema-crossover)", True),
        ("sma-crossover:2,5", "indicator", "sma-crossover:2,5: unknown indicator 'sma-crossover'", False),
        ("sma:0", None, "sma:0: period must be a whole number from 1 to ", False),
        ("tr:14", None, "tr:14: tr takes no parameters; write just 'tr'", False),
        ("atr:3@high", None, "atr:3@high: atr reads whole bars, so it takes no @field", False),
        ("sma-crossover:2", None, "sma-crossover:2: sma-crossover takes 2 parameters, written sma-crossover:short,long", True),
    ],
)
def test_a_refusal_names_the_request_and_its_fault_and_no_option(text, reading, message, strategy):
    with pytest.raises(RequestError) as refusal:
        parse(text, reading)
    assert str(refusal.value).startswith(message)
    assert "--" not in str(refusal.value) and refusal.value.strategy is strategy


@pytest.mark.parametrize(
    "text, canonical, columns",
    [
        (" SMA:20 ", "sma:20", ("sma_20",)),
        ("max:20@High", "max:20@high", ("max_20_high",)),
        ("macd:12,26,9", "macd:12,26,9", ("macd_12_26_9", "macd_12_26_9_signal", "macd_12_26_9_histogram")),
        ("sma-crossover:10,30", "sma-crossover:10,30", ("sma_crossover_10_30",)),
        ("wrsi:14", "wrsi:14", ("wrsi_14",)),
    ],
)
def test_a_request_is_read_as_either_kind_into_its_columns(text, canonical, columns):
    request = parse(text)
    assert (request.text, request.columns) == (canonical, columns)


def test_a_constructor_refusal_names_the_request():
    with pytest.raises(RequestError, match=r"^sma-crossover:5,3: Short period must be less") as refusal:
        parse("sma-crossover:5,3").build()
    assert refusal.value.strategy is True


@pytest.mark.parametrize("text", ["atr:3", "roc:2", "macd:2,3,2"])
def test_the_feeding_function_takes_a_mapping_and_carries_its_state_across_calls(text):
    generator = np.random.default_rng(3)
    close = np.round(100 + np.cumsum(generator.normal(0, 1, 39)), 2)
    fields = {"open": close, "high": close + 1.0, "low": close - 1.0, "close": close, "volume": np.ones(39)}
    request = parse(text)
    whole = request.start()(fields)
    feeder = request.start()
    parts = [feeder({name: values[start : start + 13] for name, values in fields.items()}) for start in (0, 13, 26)]
    for column, pieces in zip(whole, zip(*parts)):
        assert column.tobytes() == np.concatenate(pieces).tobytes()
    if text == "atr:3":
        reference = tavrel.feed(tavrel.WilderAverageTrueRange(3), high=fields["high"], low=fields["low"], close=close)
        assert whole[0].tobytes() == reference.tobytes()
