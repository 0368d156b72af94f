"""tavrel._core's CSV text in bulk: parse_block reads exactly what float() reads, format_rows
writes exactly what repr() writes, and both refuse what they are not given right."""

import math
import struct
import threading

import numpy as np
import pytest
from exact import bits
from hypothesis import given
from hypothesis import strategies as st

from tavrel import _core
from tavrel._text import parse_number

doubles = st.integers(0, 2**64 - 1).map(lambda pattern: struct.unpack("<d", pattern.to_bytes(8, "little"))[0])
# Texts near numbers: digits, signs, points, exponents, blanks, and what a cell must not hold.
number_texts = st.text(alphabet="0123456789.eE+- \t_nainfNAI٣\u00a0\x0b", max_size=30)


def parsed(cell: str):
    """The value parse_block reads from a one-line block holding `cell`, or None when it declines."""
    result = _core.parse_block(f"day,{cell}\n".encode(), ",", 2, [1], [0])
    if result is None:
        return None
    (array,), (dates,) = result
    assert dates == ["day"]
    return float(np.frombuffer(array, dtype=np.float64)[0])


@given(number_texts)
def test_a_number_taken_is_the_one_float_reads_and_the_row_by_row_path_would(text):
    value = parsed(text)
    if value is not None:
        # What the fast path takes, the row-by-row reading takes too, to the same bits.
        assert math.isfinite(value)
        assert bits(value) == bits(parse_number(text)) == bits(float(text))


@given(doubles)
def test_every_finite_double_written_by_repr_or_17_digits_is_read_back(value):
    for text in (repr(value), f"{value:.17g}", f"{value:.17e}", f" {value!r}\t"):
        if math.isfinite(value):
            assert bits(parsed(text)) == bits(value), text
        else:
            assert parsed(text) is None


@pytest.mark.parametrize(
    "cell",
    ["", " ", "+1", ".5", "5.", "1_000", "nan", "inf", "-inf", "1e999", "1e-99999", "٣", "1\u00a0", "\x0b1", "1e", "--1", "0x10"],
)
def test_a_cell_the_row_by_row_path_decides_is_declined(cell):
    assert parsed(cell) is None


def test_a_block_is_split_into_its_columns_by_position():
    block = "2024-01-02;1.5;x;-0;é\n2024-01-03;2;y; 7 ;ü\n".encode()
    (second, fourth, again), (dates, kept) = _core.parse_block(block, ";", 5, [1, 3, 1], [0, 4])
    assert [bits(v) for v in np.frombuffer(second)] == [bits(1.5), bits(2.0)]
    assert [bits(v) for v in np.frombuffer(fourth)] == [bits(-0.0), bits(7.0)]
    assert bytes(again) == bytes(second)
    assert dates == ["2024-01-02", "2024-01-03"] and kept == ["é", "ü"]
    assert _core.parse_block(b"", ",", 3, [1], [0]) == ([bytearray()], [[]])


@pytest.mark.parametrize("block", [b"a,1\nb,2,3\n", b"a,1\nb\n", b"a,1\n\n", b"a,1,\n"])
def test_a_line_of_another_width_declines_the_block(block):
    assert _core.parse_block(block, ",", 2, [1], [0]) is None


@pytest.mark.parametrize(
    "arguments, error",
    [
        ((b"a,1", ",", 2, [1], [0]), "line end"),
        ((b"a,1\n", ",,", 2, [1], [0]), "delimiter"),
        ((b"a,1\n", "\n", 2, [1], [0]), "delimiter"),
        ((b"a,1\n", "é", 2, [1], [0]), "delimiter"),
        ((b"a,1\n", ",", 0, [], []), "one field"),
        ((b"a,1\n", ",", 2, [2], [0]), "position 2"),
        ((b"a,1\n", ",", 2, [1], [-1]), "position -1"),
        ((b"a,1\n", ",", 2, ["1"], [0]), "integer"),
        ((np.zeros(4), ",", 2, [1], [0]), "buffer of format 'B'"),
        ((b"\xff,1\n", ",", 2, [1], [0]), "utf-8"),
        ((b"a,1\n", ",", 2, [1]), "parse_block"),
    ],
)
def test_parse_block_refuses_what_it_is_not_given_right(arguments, error):
    with pytest.raises((TypeError, ValueError)) as raised:
        _core.parse_block(*arguments)
    assert error in str(raised.value)


@given(doubles)
def test_a_double_is_written_as_repr_writes_it(value):
    assert _core.format_rows(1, [(np.array([value]), 0)]) == f"{value!r}\n"


@given(st.lists(doubles, max_size=3000))
def test_a_chunk_is_written_as_repr_and_join_write_it(values):
    # Large enough to be split over threads; each line the same as written alone.
    rows = len(values)
    dates = [f"d{row}" for row in range(rows)]
    mask = np.array([row % 3 == 1 for row in range(rows)], dtype=bool)
    signals = np.array([row % 3 for row in range(rows)], dtype=np.int8)
    columns = [dates, (np.array(values, dtype=np.float64), min(rows, 5)), (signals, mask), ["é"] * rows]
    number = ["" if row < 5 else repr(value) for row, value in enumerate(values)]
    signal = ["" if mask[row] else ("BUY", "SELL", "HOLD")[row % 3] for row in range(rows)]
    expected = "".join(f"{dates[row]},{number[row]},{signal[row]},é\n" for row in range(rows))
    assert _core.format_rows(rows, columns) == expected


@pytest.mark.parametrize(
    "value, text",
    [(0.0, "0.0"), (-0.0, "-0.0"), (100.0, "100.0"), (1e16, "1e+16"), (1e15, "1000000000000000.0"), (1e-5, "1e-05"),
     (1e-4, "0.0001"), (5e-324, "5e-324"), (1e300, "1e+300"), (math.inf, "inf"), (-math.inf, "-inf"),
     (math.nan, "nan"), (-math.nan, "nan"), (0.1 + 0.2, "0.30000000000000004")],
)
def test_the_layouts_of_repr(value, text):
    assert _core.format_rows(1, [(np.array([value]), 0)]) == f"{text}\n"


def test_a_blank_cell_writes_nothing_and_garbage_under_it_is_never_read():
    signals = np.array([7, 1, -3], dtype=np.int8)
    assert _core.format_rows(3, [(signals, np.array([True, False, True]))]) == "\nSELL\n\n"
    assert _core.format_rows(3, [(signals, 3), (np.zeros(3), 1)]) == ",\n,0.0\n,0.0\n"
    assert _core.format_rows(0, []) == ""


@pytest.mark.parametrize(
    "rows, columns, error",
    [
        (2, [["a"]], "one cell per row"),
        (1, [[b"a"]], "holds str"),
        (1, [(np.zeros(2), 0)], "one value per row"),
        (1, [(np.zeros(1, dtype=np.float32), 0)], "float64 or int8"),
        (1, [(np.zeros((1, 1)), 0)], "float64 or int8"),
        (1, [(np.zeros(1), 2)], "blank cells"),
        (1, [(np.zeros(1), -1)], "blank cells"),
        (1, [(np.zeros(1), np.zeros(2, dtype=bool))], "one flag per row"),
        (1, [(np.zeros(1), np.zeros(1))], "format '?'"),
        (1, [(np.array([3], dtype=np.int8), 0)], "3 is not a signal"),
        (1, [("a",)], "a column is"),
        (1, ["a"], "a column is"),
        (-1, [], "negative"),
        ("1", [], "integer"),
    ],
)
def test_format_rows_refuses_what_it_is_not_given_right(rows, columns, error):
    with pytest.raises((TypeError, ValueError)) as raised:
        _core.format_rows(rows, columns)
    assert error in str(raised.value)


def test_a_column_emptied_while_it_is_read_is_refused_whole():
    class Emptying(list):
        def __iter__(self):
            self.clear()
            return super().__iter__()

    # The cells are taken once, into a tuple of format_rows' own, and counted there.
    with pytest.raises(ValueError, match="one cell per row"):
        _core.format_rows(2, [Emptying(["a", "b"])])


def test_threads_formatting_at_once_write_what_each_would_alone_and_a_buffer_changed_meanwhile_is_no_crash():
    rows = 20_000
    values = np.random.default_rng(7).normal(100.0, 10.0, rows)
    signals = np.zeros(rows, dtype=np.int8)
    columns = [[str(row) for row in range(rows)], (values, 3), (signals, 0)]
    alone = _core.format_rows(rows, columns)
    written = []

    def write():
        written.append(_core.format_rows(rows, columns[:2]))

    def change_signals():
        for _ in range(200):
            signals[:] = 100
            signals[:] = 0

    threads = [threading.Thread(target=write) for _ in range(4)]
    threads.append(threading.Thread(target=change_signals))
    for thread in threads:
        thread.start()
    for _ in range(20):
        try:
            # Signals another thread makes wrong are refused, or written blank once checked.
            _core.format_rows(rows, columns)
        except ValueError as error:
            assert "is not a signal" in str(error)
    for thread in threads:
        thread.join()
    assert written == [alone.replace(",BUY\n", "\n")] * 4
