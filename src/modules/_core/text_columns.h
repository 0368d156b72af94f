// The command line's CSV text in bulk: a block of lines parsed into float64
// columns and text cells, and chunks of results formatted as CSV lines, each
// value exactly as Python's float() reads it and repr() writes it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tavrel::text {

// parse_block(block, delimiter, width, numbers, texts) -> (arrays, cells) or None.
PyObject* parse_block(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept;

// format_rows(rows, columns) -> str.
PyObject* format_rows(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept;

}  // namespace tavrel::text
