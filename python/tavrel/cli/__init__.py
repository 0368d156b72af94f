"""The ``tavrel`` command: indicators and signals for a CSV of bars, and a demo.

    tavrel                                   the demo on the built-in synthetic series
    tavrel compute FILE --indicator sma:20   indicator columns as CSV
    tavrel signals FILE --strategy sma-crossover:10,30
                                             signal columns as CSV, and a summary
    tavrel sample --out sample.csv           the built-in synthetic series as CSV

Input is read, computed and written a block of rows at a time (each
indicator fed its column with ``tavrel.feed``, carrying its state from block
to block), so files of any length run in constant memory (a chart keeps the
series it draws) and give exactly what feeding the rows one by one gives.
Bad input stops the run with a one-line message naming the file, row and
column, and exit status 2; ``--out`` and ``--plot`` files appear only when
the run succeeds, and results already on standard output end with a line
that says they are incomplete.

The command is built on the library: requests are read by tavrel._requests,
as ``tavrel.compute`` reads them, and columns found by tavrel._columns. Its
own modules, one job each:

- ``_arguments``: the argument parser;
- ``_commands``: the commands and ``main``, which reports how each ends;
- ``_engine``: requests run over chunks of rows, one symbol or many;
- ``_files``: the input opened, outputs planned, results and samples written,
  with ``_csvio`` (CSV input), ``_parquet`` (Parquet in and out),
  ``_compression`` (.gz, .bz2, .xz and .zst files as streams) and ``_output``
  (outputs that appear whole, or not at all);
- ``_charts``: the chart of a run;
- ``_report``: the help's list of requests, summaries, progress, errors.
"""

from tavrel.cli._commands import main

__all__ = ["main"]
