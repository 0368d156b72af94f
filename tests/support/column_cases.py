"""The column rule's cases, one table for every reader of named columns (feed, compute, CSV, Parquet).

Each case is the names of the columns that could be ``high`` and what is
found: the position of the one taken, None when there is none, or the
refusal's message. The column at position i holds 10 * (i + 1), so a result
shows which one was read.
"""

HIGH_CASES = [
    (["high"], 0),
    (["High"], 0),
    ([" HIGH "], 0),
    (["high", "High"], 0),
    (["High", "high"], 1),
    (["High", "HIGH"], "more than one column could be 'high' ('High', 'HIGH')"),
    (["high", "high"], "more than one column is named 'high'"),
    (["Highs"], None),
]
HIGH_CASE_IDS = ["exact", "any case", "blanks around", "exact first", "exact second", "alike", "repeated", "none"]


def high_value(position):
    return 10.0 * (position + 1)
