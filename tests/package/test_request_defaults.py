"""A request may leave out the periods its class has defaults for: TA-Lib's defaults for its function."""

import pytest

from tavrel import _requests
from tavrel._describe import CLASSES

talib_abstract = pytest.importorskip("talib.abstract")

WITH_TALIB = [d for d in CLASSES if d.request is not None and d.talib is not None and d.result != "signal"]


def talib_periods(function):
    """TA-Lib's default whole-number parameters of `function`, in its order, less the average types."""
    parameters = talib_abstract.Function(function).info["parameters"]
    return [value for name, value in parameters.items() if isinstance(value, int) and "matype" not in name]


@pytest.mark.parametrize("described", WITH_TALIB, ids=[d.name for d in WITH_TALIB])
def test_a_request_left_bare_has_the_defaults_talib_gives_its_function(described):
    request = _requests.parse(described.request.name)
    count = sum(p.type == "int" for p in described.parameters)
    # The class's i-th period is the request's order[i]-th.
    periods = [request.arguments[described.request.order[i]] for i in range(count)]
    assert periods == talib_periods(described.talib.split(",")[0].strip())


LEFT_OUT = [
    ("rsi", "rsi:14"),
    ("rsi:14", "rsi:14"),
    ("macd", "macd:12,26,9"),
    ("macd:12,26", "macd:12,26,9"),
    ("macd:5", "macd:5,26,9"),
    ("stoch", "stoch:5,3,3"),
    ("bbands", "bbands:20"),
    ("atr", "atr:14"),
]


@pytest.mark.parametrize(("text", "same_as"), LEFT_OUT)
def test_trailing_periods_left_out_take_their_defaults(text, same_as):
    left_out, written = _requests.parse(text), _requests.parse(same_as)
    assert (left_out.text, left_out.columns, left_out.arguments) == (written.text, written.columns, written.arguments)


REFUSED = [
    ("sma", "sma: sma takes 1 parameter, written sma:period"),
    ("rsi:14,2", "rsi:14,2: rsi takes at most 1 parameter, written rsi[:period=14]"),
    ("sma-crossover:10", "sma-crossover:10: sma-crossover takes 2 parameters, written sma-crossover:short,long"),
]


@pytest.mark.parametrize(("text", "message"), REFUSED)
def test_a_period_without_a_default_must_be_written(text, message):
    with pytest.raises(_requests.RequestError) as refused:
        _requests.parse(text)
    assert str(refused.value) == message
