"""Columns are found by one rule, the same for feed and compute (and the tool, tests/tool/test_cli_columns.py)."""

import re

import pytest
from column_cases import HIGH_CASE_IDS, HIGH_CASES, high_value

import _tavrel
import tavrel
from tavrel._columns import find

pd = pytest.importorskip("pandas")
pl = pytest.importorskip("polars")


def frame_of(names):
    """One row: the candidates for high, then low and close at 0, so that the true range is the high read."""
    columns = [*names, "low", "close"]
    return pd.DataFrame([[high_value(i) for i in range(len(names))] + [0.0, 0.0]], columns=columns)


@pytest.mark.parametrize("names, found", HIGH_CASES, ids=HIGH_CASE_IDS)
def test_feed_and_compute_find_a_column_alike(names, found):
    frame = frame_of(names)
    if isinstance(found, int):
        assert find(names, "high") == found
        assert tavrel.feed(_tavrel.TrueRange(), frame).tolist() == [high_value(found)]
        if len(set(names)) == len(names):
            table = pl.DataFrame({name: frame.iloc[:, position].to_numpy() for position, name in enumerate(frame.columns)})
            assert tavrel.feed(_tavrel.TrueRange(), table).to_list() == [high_value(found)]
        assert tavrel.compute(frame, ["max:1@high"])["max_1_high"].tolist() == [high_value(found)]
        return
    if found is None:
        assert find(names, "high") is None
        refusals = [r"the bars have no 'high' column", r"the frame has no column 'high', needed by request 'max:1@high'"]
    else:
        with pytest.raises(ValueError, match=re.escape(found)):
            find(names, "high")
        refusals = [re.escape(found), re.escape(found) + ", needed by request 'max:1@high'"]
    with pytest.raises(ValueError, match=refusals[0]):
        tavrel.feed(_tavrel.TrueRange(), frame)
    with pytest.raises(ValueError, match=refusals[1]):
        tavrel.compute(frame, ["max:1@high"])


def test_a_name_that_is_not_text_is_never_found():
    assert find([0, b"high", ("high",)], "high") is None
    assert find([1, "High"], "high") == 1
