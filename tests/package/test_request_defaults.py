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


# The original classes keep their constructors without defaults; their requests take the
# defaults of the TA-Lib function each stands beside.
ORIGINALS = [
    ("sma", "SMA"), ("min", "MIN"), ("max", "MAX"), ("std", "STDDEV"), ("roc", "ROC"),
    ("ema-first", "EMA"), ("rsi-mean", "RSI"), ("atr-ema", "ATR"), ("macd-first", "MACD"),
]


@pytest.mark.parametrize(("name", "function"), ORIGINALS)
def test_a_bare_request_of_an_original_class_has_the_defaults_of_its_talib_function(name, function):
    assert list(_requests.parse(name).periods) == talib_periods(function)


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
    ("sharpe", "sharpe: sharpe takes 1 parameter, written sharpe:period[,rf]"),
    ("sma-crossover", "sma-crossover: sma-crossover takes 2 parameters, written sma-crossover:short,long"),
    ("rsi:14,2", "rsi:14,2: rsi takes at most 1 parameter, written rsi[:period=14]"),
    ("sma-crossover:10", "sma-crossover:10: sma-crossover takes 2 parameters, written sma-crossover:short,long"),
]


@pytest.mark.parametrize(("text", "message"), REFUSED)
def test_a_period_without_a_default_must_be_written(text, message):
    with pytest.raises(_requests.RequestError) as refused:
        _requests.parse(text)
    assert str(refused.value) == message


# Ways of writing one object's request: one name for all of them, the tool's and compute's alike.
SAME_OBJECT = [
    ["bbands", "bbands:20", "bbands:20,2", "bbands:20,2.0", "bbands:020,2e0"],
    ["rsi", "rsi:14", "RSI:14", "rsi:14@close"],
    ["macd", "macd:12,26", "macd:12,26,9"],
    ["sar", "sar:0.02", "sar:0.02,0.2", "sar:2e-2,.2"],
    ["ma:30", "ma:30,0"],
    ["sharpe:20", "sharpe:20,0", "sharpe:20,0.0"],
    ["sma:3@adj_close", "sma:3@Adj Close", "sma:3@ADJ_CLOSE"],
]


@pytest.mark.parametrize("spellings", SAME_OBJECT, ids=[s[0] for s in SAME_OBJECT])
def test_one_object_has_one_column_name_however_it_is_written(spellings):
    names = {_requests.parse(text).columns for text in spellings}
    assert len(names) == 1


DIFFERENT_OBJECTS = [
    ["bbands:20", "bbands:20,2.5"],
    ["sar", "sar:0.02,0.3", "sar:0.03"],
    ["sharpe:20,0", "sharpe:20,-0.0"],
    ["ma:30", "ma:30,1"],
]


@pytest.mark.parametrize("spellings", DIFFERENT_OBJECTS, ids=[s[0] for s in DIFFERENT_OBJECTS])
def test_different_objects_have_different_names(spellings):
    names = {_requests.parse(text).columns for text in spellings}
    assert len(names) == len(spellings)


def test_the_tool_and_compute_name_a_request_alike(run_main, tmp_path):
    pandas = pytest.importorskip("pandas")
    import tavrel

    closes = [1.0, 2.0, 4.0, 3.0, 5.0]
    frame = pandas.DataFrame({"date": [f"2024-01-0{i + 1}" for i in range(5)], "close": closes})
    path = tmp_path / "bars.csv"
    frame.to_csv(path, index=False)
    for spellings in SAME_OBJECT[:3]:
        _, out, _ = run_main("compute", path, "-i", spellings[-1])
        computed = tavrel.compute(frame, [spellings[0]])
        assert out.splitlines()[0].split(",")[1:] == list(computed.columns[2:])
    # Written twice, however differently, the same object is refused as asked for twice.
    status, _, err = run_main("compute", path, "-i", "bbands:20,2", "-i", "bbands")
    assert status == 2 and "asked for twice" in err
