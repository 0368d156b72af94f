"""The commands (compute, signals, sample, the demo) and ``main``, which runs one and reports its outcome."""

from __future__ import annotations

import argparse
import contextlib
import io
import itertools
import os
import sys
from collections.abc import Sequence
from typing import IO, Any

from tavrel import sample
from tavrel._requests import RequestError
from tavrel._text import counted, printable
from tavrel.cli import _compression, _output, _parquet
from tavrel.cli._arguments import UsageError, build_parser
from tavrel.cli._charts import build_chart, check_plot, draw
from tavrel.cli._csvio import Chunk, InputError, Row, in_date_order, read_chunks
from tavrel.cli._engine import BySymbol, Engine, Trading, averages_of, columns_read, parse_requests
from tavrel.cli._files import (
    open_input,
    plan_outputs,
    result_writer,
    sample_symbols,
    standard_output,
    write_sample,
)
from tavrel.cli._report import Counted, Progress, last_rows_table, report, report_note, signal_table

EXIT_BAD_INPUT = 2
# The last line of results on standard output that an input error cut short.
INCOMPLETE = "# tavrel: incomplete, the input stopped at an error:"
EXIT_FAILURE = 1

DEMO_INDICATORS = ("sma:50", "sma:200", "rsi:14", "macd:12,26,9", "atr:14")
DEMO_STRATEGIES = ("sma-crossover:50,200", "ema-crossover:12,26")

# Bars of the built-in series computed at a time.
_DEMO_CHUNK = 1 << 16

# A file of many symbols is written date by date, so each of its series runs at once, holding its
# generator (about 4 KB): a file holds at most this many, and a larger set is written as a folder.
_SAMPLE_SERIES_AT_ONCE = 10_000


def _run_file(args: argparse.Namespace, strategies_required: bool) -> int:
    if strategies_required and not args.strategy:
        raise UsageError("give at least one --strategy, e.g. --strategy sma-crossover:10,30")
    if not args.indicator and not args.strategy:
        raise UsageError("give at least one --indicator or --strategy, e.g. --indicator sma:20")
    if args.by is not None and args.plot is not None:
        raise UsageError("--plot draws one series; it cannot be combined with --by")
    if args.by is not None and not args.by.strip():
        raise UsageError("--by takes the name of the symbol column")
    requests = parse_requests(args.indicator, args.strategy)
    renamed = dict(args.column)
    image_format = check_plot(args.plot)
    parquet_in = args.file != "-" and _parquet.is_parquet(args.file)
    parquet_out = args.out not in (None, "-") and _parquet.is_parquet(args.out)
    if parquet_in or parquet_out:
        _parquet.available()
    for path in (args.file, args.out or "-"):
        _compression.check_available(path)
    if parquet_in and args.delimiter is not None:
        raise UsageError("--delimiter is for CSV input; a Parquet file has no delimiter")
    destinations = plan_outputs(("--out", args.out), ("--plot", args.plot))
    csv_destination = next((d for d in destinations if d.option == "--out"), None)
    plot_destination = next((d for d in destinations if d.option == "--plot"), None)
    if csv_destination is None or strategies_required:
        standard_output(" (give --out FILE.csv to write the CSV to a file)" if csv_destination is None else "")
    chart = plot_destination is not None
    ordered = not args.unordered
    warmup = args.warmup == "blank"
    # Only signals summarises, so only signals backtests.
    trading = Trading(args.short, args.cost, args.bars_per_year) if strategies_required else None
    engine: Engine | BySymbol
    if args.by is not None:
        engine = BySymbol(requests, warmup, args.file, ordered, args.by, trading)
    else:
        engine = Engine(requests, chart, averages_of(requests) if chart else (), warmup, trading)
    numbers = columns_read(requests, chart)
    unread = [field for field in renamed if field not in ("date", *numbers)]
    if unread:
        raise UsageError(f"--column {printable(unread[0])}: no request reads it (they read {', '.join(numbers)})")
    counter = Counted()
    failure = None
    with _output.writing() as outputs, open_input(args.file, counter, parquet_in) as source:
        _output.check_distinct(destinations, source.identity)
        # Sorted rows are checked once they are in order.
        by_dates = ordered and args.by is None and not args.sort
        if parquet_in:
            chunks = _parquet.read_chunks(args.file, args.missing, by_dates, args.by, numbers, renamed, args.keep)
        else:
            chunks = read_chunks(
                source.blocks, source.name, args.missing, by_dates, args.by, numbers, renamed, args.delimiter, args.keep
            )
        if args.sort:
            chunks = in_date_order(chunks, source.name, ordered and args.by is None, report_note)
        write = result_writer(outputs, csv_destination, parquet_out, engine, args.by, source.name)
        progress = Progress(sys.stderr, source.size)
        written = False
        try:
            for chunk in chunks:
                write(chunk, engine.step(chunk))
                written = True
                progress.update(engine.rows, counter.done)
        except InputError as error:
            if csv_destination is None and written:
                # Rows have gone to standard output already, as they came (a live feed is answered
                # so, and memory stays bounded): its last line says that they are not the whole result.
                print(f"{INCOMPLETE} {error}", file=standard_output())
            raise
        finally:
            progress.close()
        if engine.rows == 0:
            raise InputError(source.name, "no bars after the header")
        write(None, [])
        if plot_destination is not None:
            assert isinstance(engine, Engine)
            first, last = engine.dates[0], engine.dates[-1]
            title = f"{os.path.basename(source.name)}: {counted(engine.rows, 'bar')}, {first} to {last}"
            failure = draw(outputs, plot_destination, lambda: build_chart(engine, printable(title)), image_format)
    if strategies_required:
        summary = standard_output() if csv_destination is not None else sys.stderr
        if isinstance(engine, BySymbol):
            first, last = engine.span
            what = f"{counted(engine.rows, 'bar')} of {counted(engine.symbol_count, 'symbol')}"
        else:
            first = engine.first.date if engine.first else ""
            last = engine.last_rows[-1][0].date
            what = counted(engine.rows, "bar")
        print(f"{printable(source.name, 4096)}: {what} from {printable(first)} to {printable(last)}", file=summary)
        print("\n".join(signal_table(engine)), file=summary)
    if failure is not None:
        report(failure)
        return EXIT_FAILURE
    return 0


def command_compute(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=False)


def command_signals(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=True)


def check_bars(bars: int, least: int = 0) -> None:
    # Checked before any work: the series runs out of dates after MAX_BARS.
    if not least <= bars <= sample.MAX_BARS:
        raise UsageError(
            f"--bars takes a whole number from {least} to {sample.MAX_BARS} (one bar per weekday from"
            f" {sample.START.isoformat()} to the last date Python knows), not {bars}"
        )


def command_sample(args: argparse.Namespace) -> int:
    check_bars(args.bars)
    if args.symbols is not None and args.symbols < 1:
        raise UsageError(f"--symbols takes a whole number from 1, not {args.symbols}")
    folder = args.out is not None and _output.is_folder(args.out)
    if args.files is not None and not folder:
        raise UsageError("--files needs --out naming a folder, written with a trailing /, e.g. --out bars.parquet/")
    if folder and args.symbols is None:
        raise UsageError("a folder of files holds many symbols: give --symbols N")
    count = args.symbols or 1
    files = args.files if args.files is not None else count
    if folder and not 1 <= files <= count:
        raise UsageError(f"--files takes a whole number from 1 to the number of symbols ({count}), not {files}")
    per_file = -(-count // files) if folder else count
    if per_file > _SAMPLE_SERIES_AT_ONCE:
        least = -(-count // _SAMPLE_SERIES_AT_ONCE)
        raise UsageError(
            f"a file of many symbols is written date by date, all its series at once, so it holds at most"
            f" {_SAMPLE_SERIES_AT_ONCE:,} symbols: write {count:,} as a folder of at least {least:,} files"
            f" (--out DIR/ --files {least})"
        )
    parquet = args.out not in (None, "-") and _parquet.is_parquet(args.out)
    if parquet:
        _parquet.available()
    # Symbol i is the series of seed SEED + i: the first is the one series of that seed.
    symbols = sample_symbols(0, count, count, args.seed) if not folder else []
    if args.symbols is None:
        symbols = [("", args.seed)]
    if folder:
        destination = _output.plan_folder("--out", args.out)
        with _output.writing() as outputs:
            directory = outputs.folder(destination)
            extension = ".parquet" if parquet else ".csv"
            # Each file's symbols are made as it is written: memory follows a file, not the set.
            starts = range(0, count, per_file)
            width = len(str(len(starts) - 1))
            for number, start in enumerate(starts):
                group = sample_symbols(start, min(start + per_file, count), count, args.seed)
                name = (group[0][0] if files == count else f"part-{number:0{width}d}") + extension
                with outputs.file_in(directory, name) as binary:
                    if parquet:
                        write_sample(binary, parquet, group, args.bars)
                    else:
                        text = io.TextIOWrapper(binary, encoding="utf-8", newline="")
                        write_sample(text, parquet, group, args.bars)
                        text.flush()
                        text.detach()
        return 0
    destinations = plan_outputs(("--out", args.out))
    if not destinations:
        standard_output(" (give --out FILE.csv to write to a file)")
    with _output.writing() as outputs:
        stream: IO[Any]
        if destinations:
            stream = outputs.open(destinations[0]) if parquet else outputs.open(destinations[0], text=True)
        else:
            stream = standard_output()
        write_sample(stream, parquet, symbols, args.bars)
    return 0


def command_demo(args: argparse.Namespace) -> int:
    check_bars(args.bars, least=1)
    requests = parse_requests(DEMO_INDICATORS, DEMO_STRATEGIES)
    image_format = check_plot(args.plot)
    destinations = plan_outputs(("--plot", args.plot))
    standard_output()
    chart = bool(destinations)
    engine = Engine(requests, chart, averages_of(requests) if chart else ())
    bars = sample.bars(args.bars, args.seed)
    while rows := [Row(b.date.isoformat(), *b[1:]) for b in itertools.islice(bars, _DEMO_CHUNK)]:
        engine.step(Chunk.of(rows))
    first, last = engine.first.date, engine.last_rows[-1][0].date  # type: ignore[union-attr]
    lines = [
        f"tavrel demo on the built-in {sample.LABEL}",
        f"{counted(engine.rows, 'daily bar')} from {first} to {last}, seed {args.seed}",
        "",
        f"indicators, last {counted(len(engine.last_rows), 'bar')} ({', '.join(DEMO_INDICATORS)})",
        *last_rows_table(engine),
        "",
        *signal_table(engine),
        "",
        "Your own data: tavrel compute FILE.csv --indicator rsi:14 --plot chart.png",
        "               tavrel signals FILE.csv --strategy sma-crossover:10,30",
    ]
    failure = None
    if chart:
        title = f"tavrel demo: {sample.LABEL}, seed {args.seed}"
        with _output.writing() as outputs:
            failure = draw(outputs, destinations[0], lambda: build_chart(engine, title), image_format)
        if failure is None:
            lines.append(f"chart written to {printable(args.plot, 4096)}")
    print("\n".join(lines), file=standard_output())
    if failure is not None:
        report(failure)
        return EXIT_FAILURE
    return 0


_COMMANDS = {"compute": command_compute, "signals": command_signals, "sample": command_sample, "demo": command_demo}


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; return the exit status."""
    parser = build_parser()
    try:
        with _output.ending_on_signals():
            args = parser.parse_args(argv)
            status = _COMMANDS[args.command](args)
            # Flushed here rather than at exit, so that a failure is reported like any other.
            if sys.stdout is not None:
                sys.stdout.flush()
            return status
    except RequestError as error:
        # A request is refused for what it says; the option that gave it says where it came from.
        report(f"{'--strategy' if error.strategy else '--indicator'} {error}")
        return EXIT_BAD_INPUT
    except (UsageError, InputError) as error:
        report(error)
        return EXIT_BAD_INPUT
    except (_output.WriteError, _parquet.ParquetUnavailable, _compression.CompressionUnavailable) as error:
        report(error)
        return EXIT_FAILURE
    except SystemExit as exit_:
        # --help and --version end here.
        return exit_.code if isinstance(exit_.code, int) else EXIT_FAILURE
    except KeyboardInterrupt:
        return 130
    except _output.Stopped as stopped:
        return 128 + stopped.signal_number
    except BrokenPipeError:
        # The reader went away (tavrel compute ... | head): stop quietly.
        _silence_standard_output()
        return EXIT_FAILURE
    except MemoryError:
        report("not enough memory to go on")
        return EXIT_FAILURE
    except Exception as error:
        from tavrel import plot

        if isinstance(error, plot.PlotUnavailable):
            report(error)
            return EXIT_FAILURE if str(error) == plot.INSTALL_HINT else EXIT_BAD_INPUT
        if isinstance(error, OSError):
            # Inputs and output files are named by their own errors; what is
            # left is standard output (a full disk, a closed descriptor).
            where = printable(str(error.filename), 4096) if error.filename else "standard output"
            report(f"cannot write to {where}: {error.strerror or error}")
            _silence_standard_output()
            return EXIT_FAILURE
        raise


def _silence_standard_output() -> None:
    # Keep Python from failing again when it flushes standard output at exit.
    with contextlib.suppress(OSError, AttributeError, ValueError):
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
