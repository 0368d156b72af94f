// The command line's CSV text in bulk (tavrel.cli._csvio reads with
// parse_block, tavrel.cli._files writes with format_rows): the values are
// exactly those float() reads and repr() writes, only without a Python object
// per cell.
#include "modules/_core/text_columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "binding/binding.h"
#include "modules/_core/array_path.h"

namespace tavrel::text {
namespace {

using arrays::View;
using binding::guarded;

// The number cells parse_block takes: blanks (space, tab) around
// -?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)? whose value is finite. For such text
// std::from_chars gives the correctly rounded double, as float() does; all
// else (a '+', ".5", "nan", "1_000", other scripts' digits, other white space,
// a value beyond the doubles, one below them that from_chars reports) is left
// to the row-by-row reading, which decides it and names any fault.
bool plain_number(const char* first, const char* last, double& value) noexcept {
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    const char* at = first;
    const auto digits = [&] {
        const char* start = at;
        while (at < last && *at >= '0' && *at <= '9') ++at;
        return at > start;
    };
    if (at < last && *at == '-') ++at;
    if (!digits()) return false;
    if (at < last && *at == '.') {
        ++at;
        if (!digits()) return false;
    }
    if (at < last && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at < last && (*at == '+' || *at == '-')) ++at;
        if (!digits()) return false;
    }
    if (at != last) return false;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc{} && end == last && std::isfinite(value);
}

// The longest text write_repr gives: a sign, 17 digits, a point, "e-308".
constexpr std::size_t repr_size = 25;

// Writes the text repr() gives `value` at `out` and returns its end: the
// shortest digits that read back as the value (std::to_chars), laid out by
// Python's rule: positional, with a digit after the point at least, for a
// decimal exponent from -4 to 15, else d[.ddd]e±XX; "nan" whatever the sign.
char* write_repr(char* out, double value) noexcept {
    if (std::isnan(value)) return std::copy_n("nan", 3, out);
    if (std::isinf(value))
        return value < 0.0 ? std::copy_n("-inf", 4, out) : std::copy_n("inf", 3, out);
    char text[32];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const char* at = text;
    if (*at == '-') *out++ = *at++;
    // The digits without the point, then the exponent: -?d(.d+)?e[+-]d+.
    char digits[20];
    int count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') digits[count++] = *at;
    }
    const bool negative = at[1] == '-';
    int exponent = 0;
    std::from_chars(at + 2, end, exponent);
    if (negative) exponent = -exponent;
    if (exponent < -4 || exponent >= 16) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy_n(digits + 1, count - 1, out);
        }
        *out++ = 'e';
        *out++ = negative ? '-' : '+';
        const int magnitude = negative ? -exponent : exponent;
        if (magnitude < 10) *out++ = '0';
        return std::to_chars(out, out + 4, magnitude).ptr;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy_n(digits, count, out);
    }
    const int whole = exponent + 1;
    if (count <= whole) {
        out = std::copy_n(digits, count, out);
        out = std::fill_n(out, whole - count, '0');
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    out = std::copy_n(digits, whole, out);
    *out++ = '.';
    return std::copy_n(digits + whole, count - whole, out);
}

// A sequence of positions, each in [0, width).
bool positions_of(PyObject* sequence, Py_ssize_t width, const char* role,
                  std::vector<Py_ssize_t>& out) {
    PyObject* items = PySequence_Tuple(sequence);
    if (items == nullptr) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items); ++i) {
        const Py_ssize_t position = PyLong_AsSsize_t(PyTuple_GET_ITEM(items, i));
        if (position == -1 && PyErr_Occurred()) {
            Py_DECREF(items);
            return false;
        }
        if (position < 0 || position >= width) {
            Py_DECREF(items);
            PyErr_Format(PyExc_ValueError, "%s: position %zd is not one of the %zd fields", role,
                         position, width);
            return false;
        }
        out.push_back(position);
    }
    Py_DECREF(items);
    return true;
}

// One result column of format_rows: text cells, or float64 values or int8
// signals with the cells left blank (the first `blank`, or where `mask` is set).
struct Column {
    Column() = default;
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    ~Column() { Py_XDECREF(cells); }

    PyObject* cells = nullptr;
    std::vector<std::string_view> texts;
    View values;
    View signals;
    View mask;
    const unsigned char* masked = nullptr;
    Py_ssize_t blank = 0;
};

constexpr std::string_view signal_names[] = {"BUY", "SELL", "HOLD"};

// Whether the cell of `row` is written, not left blank.
bool written(const Column& column, Py_ssize_t row) noexcept {
    return row >= column.blank && (column.masked == nullptr || column.masked[row] == 0);
}

[[gnu::cold]] bool refuse_column(const char* message) noexcept {
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

bool text_column(Column& column, PyObject* list, Py_ssize_t rows) {
    // A tuple of our own holds the cells while they are read.
    column.cells = PySequence_Tuple(list);
    if (column.cells == nullptr) return false;
    if (PyTuple_GET_SIZE(column.cells) != rows) {
        return refuse_column("a column of text has not one cell per row");
    }
    column.texts.reserve(static_cast<std::size_t>(rows));
    for (Py_ssize_t i = 0; i < rows; ++i) {
        PyObject* cell = PyTuple_GET_ITEM(column.cells, i);
        if (!PyUnicode_Check(cell)) {
            PyErr_Format(PyExc_TypeError, "a column of text holds str, not '%.200s'",
                         Py_TYPE(cell)->tp_name);
            return false;
        }
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(cell, &size);
        if (utf8 == nullptr) return false;
        column.texts.emplace_back(utf8, static_cast<std::size_t>(size));
    }
    return true;
}

// Whether every signal written is one of signal_names.
bool signals_named(const Column& column, Py_ssize_t rows) noexcept {
    const auto* signals = column.signals.items<const signed char>();
    for (Py_ssize_t row = 0; column.signals.length() != 0 && row < rows; ++row) {
        if (written(column, row) && (signals[row] < 0 || signals[row] > 2)) {
            PyErr_Format(PyExc_ValueError, "%d is not a signal (0, 1 or 2)", signals[row]);
            return false;
        }
    }
    return true;
}

bool result_column(Column& column, PyObject* pair, Py_ssize_t rows) {
    PyObject* values = PyTuple_GET_ITEM(pair, 0);
    PyObject* blank = PyTuple_GET_ITEM(pair, 1);
    if (!column.values.acquire(values, 'd', false, "values")) {
        PyErr_Clear();
        if (!column.signals.acquire(values, 'b', false, "values")) {
            PyErr_Clear();
            return refuse_column("a column of results is a one-dimensional float64 or int8 buffer");
        }
    }
    const Py_ssize_t length =
        column.signals.length() != 0 ? column.signals.length() : column.values.length();
    if (length != rows) return refuse_column("a column of results has not one value per row");
    if (PyLong_Check(blank)) {
        column.blank = PyLong_AsSsize_t(blank);
        if (column.blank == -1 && PyErr_Occurred()) return false;
        if (column.blank < 0 || column.blank > rows) {
            return refuse_column("a column's count of blank cells is not from 0 to its rows");
        }
        return signals_named(column, rows);
    }
    if (!column.mask.acquire(blank, '?', false, "the blank cells")) return false;
    if (column.mask.length() != rows) {
        return refuse_column("a column's blank cells are not one flag per row");
    }
    column.masked = column.mask.items<const unsigned char>();
    return signals_named(column, rows);
}

// Writes the lines of rows [first, last) at `out` and returns their end.
char* write_rows(const Column* columns, Py_ssize_t count, Py_ssize_t first, Py_ssize_t last,
                 char* out) noexcept {
    for (Py_ssize_t row = first; row < last; ++row) {
        for (Py_ssize_t c = 0; c < count; ++c) {
            const Column& column = columns[c];
            if (!column.texts.empty()) {
                const std::string_view cell = column.texts[static_cast<std::size_t>(row)];
                out = std::copy(cell.begin(), cell.end(), out);
            } else if (written(column, row)) {
                if (column.signals.length() == 0) {
                    out = write_repr(out, column.values.items<const double>()[row]);
                } else {
                    // Checked before, but another thread may change the buffer meanwhile.
                    const auto code =
                        static_cast<unsigned char>(column.signals.items<const signed char>()[row]);
                    const std::string_view name = code < 3 ? signal_names[code] : "";
                    out = std::copy(name.begin(), name.end(), out);
                }
            }
            *out++ = c + 1 == count ? '\n' : ',';
        }
    }
    return out;
}

// Rows formatted by one thread at least, and threads at most: a chunk of the tool's is some
// thousands.
constexpr Py_ssize_t rows_per_thread = 512;
constexpr unsigned most_threads = 8;

// The lines of `rows` rows as one str. Formatting a number takes
// longer than anything else the tool does per cell, so a large chunk is split over a few
// threads, each writing its rows into its own part of the text, with the interpreter free.
PyObject* joined_rows(const Column* columns, Py_ssize_t count, Py_ssize_t rows) {
    const auto cores = std::max(1U, std::min(most_threads, std::thread::hardware_concurrency()));
    const auto parts = static_cast<Py_ssize_t>(
        std::max<Py_ssize_t>(1, std::min<Py_ssize_t>(cores, rows / rows_per_thread)));
    // Each part gets room for its rows' texts, their numbers at the longest and a separator after
    // each cell.
    std::size_t per_row = static_cast<std::size_t>(count);
    for (Py_ssize_t c = 0; c < count; ++c) {
        if (columns[c].texts.empty()) per_row += repr_size;
    }
    std::vector<Py_ssize_t> first_row(static_cast<std::size_t>(parts) + 1);
    std::vector<std::size_t> start(static_cast<std::size_t>(parts) + 1);
    for (Py_ssize_t part = 0; part <= parts; ++part) {
        const Py_ssize_t row = rows * part / parts;
        first_row[static_cast<std::size_t>(part)] = row;
        if (part == 0) continue;
        std::size_t room = per_row * static_cast<std::size_t>(row - first_row[part - 1]);
        for (Py_ssize_t c = 0; c < count; ++c) {
            const auto& cells = columns[c].texts;
            for (Py_ssize_t r = first_row[part - 1]; !cells.empty() && r < row; ++r) {
                room += cells[static_cast<std::size_t>(r)].size();
            }
        }
        start[static_cast<std::size_t>(part)] = start[static_cast<std::size_t>(part) - 1] + room;
    }
    std::unique_ptr<char[]> text(new char[start.back() + 1]);
    std::vector<char*> ends(static_cast<std::size_t>(parts));
    const auto write_part = [&](Py_ssize_t part) noexcept {
        const auto at = static_cast<std::size_t>(part);
        ends[at] =
            write_rows(columns, count, first_row[at], first_row[at + 1], text.get() + start[at]);
    };
    Py_BEGIN_ALLOW_THREADS;
    std::vector<std::thread> threads;
    Py_ssize_t inline_from = 1;
    for (; inline_from < parts; ++inline_from) {
        try {
            threads.emplace_back(write_part, inline_from);
        } catch (...) {
            // No thread to be had: the rest are written here.
            break;
        }
    }
    write_part(0);
    for (Py_ssize_t part = inline_from; part < parts; ++part) write_part(part);
    for (std::thread& thread : threads) thread.join();
    Py_END_ALLOW_THREADS;
    // The parts closed up, each after the one before.
    char* out = ends[0];
    for (Py_ssize_t part = 1; part < parts; ++part) {
        char* from = text.get() + start[static_cast<std::size_t>(part)];
        out = std::copy(from, ends[static_cast<std::size_t>(part)], out);
    }
    return PyUnicode_DecodeUTF8(text.get(), out - text.get(), "strict");
}

PyObject* format_rows_of(PyObject* rows_given, PyObject* columns_given) {
    const Py_ssize_t rows = PyLong_AsSsize_t(rows_given);
    if (rows == -1 && PyErr_Occurred()) return nullptr;
    if (rows < 0) {
        PyErr_SetString(PyExc_ValueError, "rows must not be negative");
        return nullptr;
    }
    // A tuple of our own: reading a column may run Python code that changes the caller's list.
    PyObject* given = PySequence_Tuple(columns_given);
    if (given == nullptr) return nullptr;
    const Py_ssize_t count = PyTuple_GET_SIZE(given);
    const std::unique_ptr<Column[]> columns(new Column[static_cast<std::size_t>(count)]);
    for (Py_ssize_t c = 0; c < count; ++c) {
        PyObject* item = PyTuple_GET_ITEM(given, c);
        Column& column = columns[static_cast<std::size_t>(c)];
        bool read = false;
        if (PyList_Check(item)) {
            read = text_column(column, item, rows);
        } else if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2) {
            read = result_column(column, item, rows);
        } else {
            PyErr_SetString(PyExc_TypeError,
                            "a column is a list of str or a (values, blank cells) pair");
        }
        if (!read) {
            Py_DECREF(given);
            return nullptr;
        }
    }
    Py_DECREF(given);
    return joined_rows(columns.get(), count, rows);
}

// Owned references, released on every way out.
struct Owned {
    PyObject* object = nullptr;
    ~Owned() { Py_XDECREF(object); }
};

PyObject* parse_block_of(PyObject* const* args) {
    View block;
    if (!block.acquire(args[0], 'B', false, "the block")) return nullptr;
    if (!PyUnicode_Check(args[1]) || PyUnicode_GET_LENGTH(args[1]) != 1 ||
        PyUnicode_READ_CHAR(args[1], 0) >= 0x80 || PyUnicode_READ_CHAR(args[1], 0) == '\n') {
        PyErr_SetString(PyExc_ValueError, "the delimiter is one ASCII character, not a line end");
        return nullptr;
    }
    const char delimiter = static_cast<char>(PyUnicode_READ_CHAR(args[1], 0));
    const Py_ssize_t width = PyLong_AsSsize_t(args[2]);
    if (width == -1 && PyErr_Occurred()) return nullptr;
    if (width < 1) {
        PyErr_SetString(PyExc_ValueError, "a line has one field at least");
        return nullptr;
    }
    std::vector<Py_ssize_t> numbers;
    std::vector<Py_ssize_t> texts;
    if (!positions_of(args[3], width, "numbers", numbers) ||
        !positions_of(args[4], width, "texts", texts)) {
        return nullptr;
    }
    const char* first = block.items<const char>();
    const char* last = first + block.length();
    if (first != last && last[-1] != '\n') {
        PyErr_SetString(PyExc_ValueError, "the block does not end with a line end");
        return nullptr;
    }
    const Py_ssize_t lines = std::count(first, last, '\n');
    Owned arrays{PyList_New(static_cast<Py_ssize_t>(numbers.size()))};
    Owned cells{PyList_New(static_cast<Py_ssize_t>(texts.size()))};
    if (arrays.object == nullptr || cells.object == nullptr) return nullptr;
    std::vector<double*> values;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        PyObject* array = PyByteArray_FromStringAndSize(nullptr, lines * 8);
        if (array == nullptr) return nullptr;
        PyList_SET_ITEM(arrays.object, static_cast<Py_ssize_t>(k), array);
        values.push_back(reinterpret_cast<double*>(PyByteArray_AS_STRING(array)));
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        PyObject* list = PyList_New(lines);
        if (list == nullptr) return nullptr;
        PyList_SET_ITEM(cells.object, static_cast<Py_ssize_t>(k), list);
    }
    std::vector<std::pair<const char*, const char*>> fields(static_cast<std::size_t>(width));
    const char* at = first;
    for (Py_ssize_t line = 0; line < lines; ++line) {
        std::size_t field = 0;
        const char* start = at;
        for (;; ++at) {
            if (*at == delimiter) {
                if (field + 1 == fields.size()) Py_RETURN_NONE;
                fields[field++] = {start, at};
                start = at + 1;
            } else if (*at == '\n') {
                if (field + 1 != fields.size()) Py_RETURN_NONE;
                fields[field] = {start, at++};
                break;
            }
        }
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            const auto [cell_first, cell_last] = fields[static_cast<std::size_t>(numbers[k])];
            if (!plain_number(cell_first, cell_last, values[k][line])) Py_RETURN_NONE;
        }
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const auto [cell_first, cell_last] = fields[static_cast<std::size_t>(texts[k])];
            PyObject* cell = PyUnicode_DecodeUTF8(cell_first, cell_last - cell_first, "strict");
            if (cell == nullptr) return nullptr;
            PyList_SET_ITEM(PyList_GET_ITEM(cells.object, static_cast<Py_ssize_t>(k)), line, cell);
        }
    }
    return PyTuple_Pack(2, arrays.object, cells.object);
}

}  // namespace

// parse_block(block, delimiter, width, numbers, texts): the lines of `block`
// (bytes ending in a line end, no quotes), each of `width` fields split at
// `delimiter`, as a bytearray of float64 values for each position of
// `numbers` and a list of str for each position of `texts`; None (declined)
// when a line has another count of fields or a number cell is not plain.
PyObject* parse_block(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 5) {
            PyErr_SetString(PyExc_TypeError,
                            "parse_block(block, delimiter, width, numbers, texts)");
            return nullptr;
        }
        return parse_block_of(args);
    });
}

// format_rows(rows, columns): the CSV lines of `rows` rows, as one str: the
// cells of each column (a list of str written as they are, or a pair of
// float64 values or int8 signals and the blank cells, a leading count or a
// bool mask) separated by commas, each line ended by "\n".
PyObject* format_rows(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 2) {
            PyErr_SetString(PyExc_TypeError, "format_rows(rows, columns)");
            return nullptr;
        }
        return format_rows_of(args[0], args[1]);
    });
}

}  // namespace tavrel::text
