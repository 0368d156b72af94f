"""Times the peer libraries against _tavrel on the indicators they share.

Run by `run.py --peers` with the interpreter of the peers' own virtual
environment, with _tavrel and the floor on PYTHONPATH; writes JSON. Every
library is fed the same series, and _tavrel, the floor and every peer are
measured in the same interleaved rounds. A peer that cannot be imported or
has no such indicator is reported with the reason, never left out.
"""

from __future__ import annotations

import argparse
import importlib.metadata
import json
import sys
from pathlib import Path
from typing import Any, Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Case  # noqa: E402

sys.path.insert(0, str(harness.REPO / "tests" / "support"))
import classes  # noqa: E402

# Our class for each indicator the peers are compared on; every library is
# given the periods of the class table's examples.
OURS = {"SMA": "SimpleMovingAverage", "EMA": "ExponentialMovingAverage",
        "StdDev": "StandardDeviation", "RSI": "RelativeStrengthIndex", "ROC": "RateOfChange",
        "TrueRange": "TrueRange", "ATR": "AverageTrueRange",
        "MACD": "MovingAverageConvergenceDivergence", "Min": "Minimum", "Max": "Maximum",
        "Sharpe": "SharpeRatio"}
(P,) = classes.BY_NAME["SimpleMovingAverage"].arguments()  # the period of every windowed indicator
LONG, SHORT, SIGNAL = classes.BY_NAME["MovingAverageConvergenceDivergence"].arguments()

INDICATORS = list(OURS)
TITLES = {"SMA": f"SMA({P})", "EMA": f"EMA({P})", "StdDev": f"StdDev({P})", "RSI": f"RSI({P})",
          "ROC": f"ROC({P})", "TrueRange": "TrueRange", "ATR": f"ATR({P})",
          "MACD": f"MACD({SHORT}, {LONG}, {SIGNAL})", "Min": f"Min({P}), random walk",
          "Max": f"Max({P}), random walk", "Sharpe": f"Sharpe({P})"}

# What each case reads: prices, the random walk, or a library's own bar form.
PRICE, WALK = "price", "walk"


class Spec:
    """One library's way of computing one indicator: `make()` a fresh object,
    then `body` once per item of the named data, bound to `target`."""

    def __init__(self, make: Callable[[], Any], body: str, data: str = PRICE,
                 target: str = "x") -> None:
        self.make, self.body, self.data, self.target = make, body, data, target


class Library:
    def __init__(self, name: str, kind: str, distribution: str | None, note: str) -> None:
        self.name, self.kind, self.distribution, self.note = name, kind, distribution, note
        self.version = None
        self.error: str | None = None
        self.specs: dict[str, Spec | str] = {}


# ---------------------------------------------------------------------------
# Adapters: how each library is called (from its public documentation).

def tavrel_library(data: dict) -> Library:
    lib = Library("_tavrel", "this module", None, "`next(x)`; bars as `Bar` objects")
    import _tavrel as t
    for key, name in OURS.items():
        cls = getattr(t, name, None)
        if cls is None:
            lib.specs[key] = f"not built yet ({name})"
            continue
        row = classes.BY_NAME[name]
        source = {"Min": WALK, "Max": WALK}.get(key, "bar" if row.input == classes.BAR else PRICE)
        if source == "bar" and data.get("bar") is None:
            lib.specs[key] = "Bar not built yet"
            continue
        lib.specs[key] = Spec(lambda cls=cls, args=row.arguments(): cls(*args), "o.next(x)", source)
    return lib


def wickra_library(data: dict) -> Library:
    lib = Library("wickra", "compiled (Rust)", "wickra",
                  "`update(x)`; bars as 6-tuples (open, high, low, close, volume, time); "
                  "Min/Max through `Donchian`, which tracks both, fed (x, x, x, x, 0, time)")
    import wickra as w
    lib.specs = {
        "SMA": Spec(lambda: w.SMA(P), "o.update(x)"),
        "EMA": Spec(lambda: w.EMA(P), "o.update(x)"),
        "StdDev": Spec(lambda: w.StdDev(P), "o.update(x)"),
        "RSI": Spec(lambda: w.RSI(P), "o.update(x)"),
        "ROC": Spec(lambda: w.ROC(P), "o.update(x)"),
        "TrueRange": Spec(lambda: w.TrueRange(), "o.update(x)", "wickra_candle"),
        "ATR": Spec(lambda: w.ATR(P), "o.update(x)", "wickra_candle"),
        "MACD": Spec(lambda: w.MACD(SHORT, LONG, SIGNAL), "o.update(x)"),
        "Min": Spec(lambda: w.Donchian(P), "o.update(x)", "wickra_walk_candle"),
        "Max": Spec(lambda: w.Donchian(P), "o.update(x)", "wickra_walk_candle"),
        "Sharpe": Spec(lambda: w.SharpeRatio(P, 0.0), "o.update(x)"),
    }
    return lib


def talib_library(data: dict) -> Library:
    lib = Library("TA-Lib", "compiled (C)", "TA-Lib",
                  "`talib.stream` handles opened on 64 bars of history, then `update(x)` or "
                  "`update(h, l, c)`")
    import numpy as np
    from talib import stream
    history = np.array(data[PRICE][:64], dtype=float)
    walk = np.array(data[WALK][:64], dtype=float)
    hlc = data["hlc"][:64]
    high = np.array([b[0] for b in hlc], dtype=float)
    low = np.array([b[1] for b in hlc], dtype=float)
    close = np.array([b[2] for b in hlc], dtype=float)
    lib.specs = {
        "SMA": Spec(lambda: stream.SMA(history, timeperiod=P), "o.update(x)"),
        "EMA": Spec(lambda: stream.EMA(history, timeperiod=P), "o.update(x)"),
        "StdDev": Spec(lambda: stream.STDDEV(history, timeperiod=P, nbdev=1.0), "o.update(x)"),
        "RSI": Spec(lambda: stream.RSI(history, timeperiod=P), "o.update(x)"),
        "ROC": Spec(lambda: stream.ROC(history, timeperiod=P), "o.update(x)"),
        "TrueRange": Spec(lambda: stream.TRANGE(high, low, close), "o.update(h, l, c)", "hlc",
                          "h, l, c"),
        "ATR": Spec(lambda: stream.ATR(high, low, close, timeperiod=P), "o.update(h, l, c)",
                    "hlc", "h, l, c"),
        "MACD": Spec(lambda: stream.MACD(history, fastperiod=SHORT, slowperiod=LONG,
                                         signalperiod=SIGNAL), "o.update(x)"),
        "Min": Spec(lambda: stream.MIN(walk, timeperiod=P), "o.update(x)", WALK),
        "Max": Spec(lambda: stream.MAX(walk, timeperiod=P), "o.update(x)", WALK),
    }
    if hasattr(stream, "SHARPE"):
        lib.specs["Sharpe"] = Spec(lambda: stream.SHARPE(history, timeperiod=P), "o.update(x)")
    else:
        lib.specs["Sharpe"] = "no Sharpe ratio in this version"
    return lib


def talipp_library(data: dict) -> Library:
    lib = Library("talipp", "pure Python", "talipp",
                  "`add(x)` then `o[-1]` to read the value; bars as `OHLCV`; Min/Max through "
                  "`DonchianChannels`, which tracks both, fed `OHLCV(x, x, x, x, 0)`")
    from talipp import indicators as t
    lib.specs = {
        "SMA": Spec(lambda: t.SMA(P), "o.add(x); o[-1]"),
        "EMA": Spec(lambda: t.EMA(P), "o.add(x); o[-1]"),
        "StdDev": Spec(lambda: t.StdDev(P), "o.add(x); o[-1]"),
        "RSI": Spec(lambda: t.RSI(P), "o.add(x); o[-1]"),
        "ROC": Spec(lambda: t.ROC(P), "o.add(x); o[-1]"),
        "TrueRange": "no true range",
        "ATR": Spec(lambda: t.ATR(P), "o.add(x); o[-1]", "talipp_ohlcv"),
        "MACD": Spec(lambda: t.MACD(SHORT, LONG, SIGNAL), "o.add(x); o[-1]"),
        "Min": Spec(lambda: t.DonchianChannels(P), "o.add(x); o[-1]", "talipp_walk_ohlcv"),
        "Max": Spec(lambda: t.DonchianChannels(P), "o.add(x); o[-1]", "talipp_walk_ohlcv"),
        "Sharpe": "no Sharpe ratio",
    }
    return lib


def streaming_indicators_library(data: dict) -> Library:
    lib = Library("streaming-indicators", "pure Python", "streaming-indicators",
                  "`update(x)`; bars as dicts")
    import streaming_indicators as si
    lib.specs = {
        "SMA": Spec(lambda: si.SMA(P), "o.update(x)"),
        "EMA": Spec(lambda: si.EMA(P), "o.update(x)"),
        "StdDev": Spec(lambda: si.SD(P), "o.update(x)"),
        "RSI": Spec(lambda: si.RSI(P), "o.update(x)"),
        "ROC": "no rate of change",
        "TrueRange": Spec(lambda: si.TRANGE(), "o.update(x)", "dict_candle"),
        "ATR": Spec(lambda: si.ATR(P), "o.update(x)", "dict_candle"),
        "MACD": "no MACD",
        "Min": Spec(lambda: si.Min(P), "o.update(x)", WALK),
        "Max": Spec(lambda: si.Max(P), "o.update(x)", WALK),
        "Sharpe": "no Sharpe ratio",
    }
    return lib


def hexital_library(data: dict) -> Library:
    lib = Library("hexital", "pure Python", "hexital",
                  "`append(candle)` then `reading()`; candles as lists; `rounding=None`; "
                  "Min/Max through `HL`, which tracks both, fed [x, x, x, x, 0]")
    import hexital as h
    lib.specs = {
        "SMA": Spec(lambda: h.SMA(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_candle"),
        "EMA": Spec(lambda: h.EMA(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_candle"),
        "StdDev": Spec(lambda: h.STDEV(period=P, rounding=None), "o.append(x); o.reading()",
                       "list_candle"),
        "RSI": Spec(lambda: h.RSI(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_candle"),
        "ROC": Spec(lambda: h.ROC(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_candle"),
        "TrueRange": Spec(lambda: h.TR(rounding=None), "o.append(x); o.reading()",
                          "list_candle"),
        "ATR": Spec(lambda: h.ATR(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_candle"),
        "MACD": Spec(lambda: h.MACD(fast_period=SHORT, slow_period=LONG, signal_period=SIGNAL,
                                    rounding=None), "o.append(x); o.reading()", "list_candle"),
        "Min": Spec(lambda: h.HL(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_walk_candle"),
        "Max": Spec(lambda: h.HL(period=P, rounding=None), "o.append(x); o.reading()",
                    "list_walk_candle"),
        "Sharpe": "no Sharpe ratio",
    }
    return lib


def ta_numba_library(data: dict) -> Library:
    import ta_numba
    import ta_numba.streaming as s
    backend = ta_numba.get_backend() if hasattr(ta_numba, "get_backend") else "numba"
    kind = "compiled (Rust)" if backend == "rust" else f"compiled ({backend})"
    lib = Library("ta-numba", kind, "ta-numba",
                  f"streaming classes (`{backend}` backend), `update(x)` or `update(h, l, c)`, "
                  "results as dicts; Min/Max through `DonchianChannel` fed `update(x, x)`")
    lib.specs = {
        "SMA": Spec(lambda: s.SMA(window=P), "o.update(x)"),
        "EMA": Spec(lambda: s.EMA(window=P), "o.update(x)"),
        "StdDev": Spec(lambda: s.StandardDeviation(window=P), "o.update(x)"),
        "RSI": Spec(lambda: s.RSI(window=P), "o.update(x)"),
        "ROC": Spec(lambda: s.ROC(window=P), "o.update(x)"),
        "TrueRange": "no true range (its `TrueRange` is a high-low range over a window)",
        "ATR": Spec(lambda: s.ATR(window=P), "o.update(h, l, c)", "hlc", "h, l, c"),
        "MACD": Spec(lambda: s.MACD(fast_period=SHORT, slow_period=LONG, signal_period=SIGNAL),
                     "o.update(x)"),
        "Min": Spec(lambda: s.DonchianChannel(window=P), "o.update(x, x)", WALK),
        "Max": Spec(lambda: s.DonchianChannel(window=P), "o.update(x, x)", WALK),
        "Sharpe": Spec(lambda: s.SharpeRatioStreaming(window=P, risk_free_rate=0.0),
                       "o.update(x)"),
    }
    return lib


PEERS = {
    "wickra": wickra_library,
    "TA-Lib": talib_library,
    "talipp": talipp_library,
    "streaming-indicators": streaming_indicators_library,
    "hexital": hexital_library,
    "ta-numba": ta_numba_library,
}
KINDS = {"wickra": "compiled (Rust)", "TA-Lib": "compiled (C)", "talipp": "pure Python",
         "streaming-indicators": "pure Python", "hexital": "pure Python",
         "ta-numba": "compiled (Rust or Numba)"}
DISTRIBUTIONS = {"wickra": "wickra", "TA-Lib": "TA-Lib", "talipp": "talipp",
                 "streaming-indicators": "streaming-indicators", "hexital": "hexital",
                 "ta-numba": "ta-numba"}


# ---------------------------------------------------------------------------

def build_data(series: harness.Series, n: int) -> dict:
    import _tavrel
    bars = harness.tile(series.bars, n)
    data: dict[str, Any] = {
        PRICE: harness.tile(series.closes, n),
        WALK: harness.tile(series.walk, n),
        "hlc": [(b[1], b[2], b[3]) for b in bars],
        "wickra_candle": [(b[0], b[1], b[2], b[3], float(b[4]), i) for i, b in enumerate(bars)],
        "dict_candle": [{"open": b[0], "high": b[1], "low": b[2], "close": b[3],
                         "volume": float(b[4])} for b in bars],
        "list_candle": [[b[0], b[1], b[2], b[3], b[4]] for b in bars],
    }
    data["list_walk_candle"] = [[x, x, x, x, 0] for x in data[WALK]]
    data["wickra_walk_candle"] = [(x, x, x, x, 0.0, i) for i, x in enumerate(data[WALK])]
    bar = getattr(_tavrel, "Bar", None)
    data["bar"] = [bar(*b) for b in bars] if bar is not None else None
    try:
        from talipp.ohlcv import OHLCV
        data["talipp_ohlcv"] = [OHLCV(b[0], b[1], b[2], b[3], float(b[4])) for b in bars]
        data["talipp_walk_ohlcv"] = [OHLCV(x, x, x, x, 0.0) for x in data[WALK]]
    except ImportError:
        pass
    return data


def fresh_lists(data: dict, key: str) -> list:
    """Libraries that keep the candles they are given get fresh copies."""
    if key in ("list_candle", "list_walk_candle"):
        return [list(c) for c in data[key]]
    if key == "dict_candle":
        return [dict(c) for c in data[key]]
    return data[key]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--updates", type=int, default=20_000)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--growth-updates", type=int, default=100_000)
    parser.add_argument("--data", type=Path, default=harness.DEFAULT_DATA)
    parser.add_argument("--failed", default="{}", help="JSON: peer -> install failure")
    parser.add_argument("--only", default="", help="comma-separated peers to run")
    args = parser.parse_args()
    failed = json.loads(args.failed)

    series = harness.load_series(args.data)
    data = build_data(series, args.updates)
    libraries = [tavrel_library(data)]
    wanted = [p for p in PEERS if not args.only or p in args.only.split(",")]
    for name in wanted:
        if name in failed:
            lib = Library(name, KINDS[name], DISTRIBUTIONS[name], "")
            lib.error = f"not installable: {failed[name]}"
        else:
            try:
                lib = PEERS[name](data)
            except Exception as error:  # any import or set-up failure is reported
                lib = Library(name, KINDS[name], DISTRIBUTIONS[name], "")
                lib.error = f"not importable: {type(error).__name__}: {error}"
        if lib.distribution:
            try:
                lib.version = importlib.metadata.version(lib.distribution)
            except importlib.metadata.PackageNotFoundError:
                pass
        libraries.append(lib)

    import _tavrel_floor
    cases = [Case("floor", lambda: _tavrel_floor.Floor(P), "o.next(x)", data[PRICE])]
    for lib in libraries:
        for key in INDICATORS:
            spec = lib.specs.get(key)
            if not isinstance(spec, Spec):
                continue
            if data.get(spec.data) is None:
                lib.specs[key] = f"no input data ({spec.data})"
                continue
            try:  # one call up front, so that a wrong call is reported, not fatal
                harness.loop_function(spec.body, spec.target)(spec.make(), data[spec.data][:50])
            except Exception as error:
                lib.specs[key] = f"failed: {type(error).__name__}: {error}"
                continue
            cases.append(Case(f"{lib.name}|{key}", spec.make, spec.body, data[spec.data],
                              spec.target))
    print(f"[peers] timing {len(cases)} cases, {args.repeats} rounds of {args.updates:,} updates",
          file=sys.stderr, flush=True)
    samples, _ = harness.run_interleaved(
        cases, args.repeats,
        progress=lambda m: print(f"[peers] {m}", file=sys.stderr, flush=True))
    ns = {c.name: harness.median(samples[c.name]) for c in cases}

    table = []
    for key in INDICATORS:
        tavrel = ns.get(f"_tavrel|{key}")
        if tavrel is None:
            continue
        row: dict[str, Any] = {"indicator": TITLES[key], "tavrel": tavrel, "peers": {},
                               "fastest": {}}
        for lib in libraries[1:]:
            if lib.error:
                row["peers"][lib.name] = lib.error
                continue
            spec = lib.specs.get(key)
            if isinstance(spec, Spec):
                t = ns[f"{lib.name}|{key}"]
                row["peers"][lib.name] = t
                group = "pure Python" if lib.kind == "pure Python" else "compiled"
                best = row["fastest"].get(group)
                if best is None or t < best["ns"]:
                    row["fastest"][group] = {"name": lib.name, "ns": t}
            else:
                row["peers"][lib.name] = spec or "no such indicator"
        table.append(row)

    growth = []
    print("[peers] memory growth ...", file=sys.stderr, flush=True)
    gdata = build_data(series, args.growth_updates + 1_000) if args.growth_updates else None
    for lib in libraries if gdata else []:
        if lib.error:
            continue
        for key in ("SMA", "RSI", "ATR", "MACD"):
            spec = lib.specs.get(key)
            if not isinstance(spec, Spec):
                continue
            try:
                g = harness.stream_growth(spec.make, spec.body, fresh_lists(gdata, spec.data),
                                          target=spec.target)
            except Exception as error:
                g = {"error": f"failed: {type(error).__name__}"}
            g.update({"indicator": TITLES[key], "library": lib.name})
            growth.append(g)

    result = {
        "updates": args.updates, "repeats": args.repeats, "growth_updates": args.growth_updates,
        "floor": ns["floor"], "table": table, "growth": growth,
        "libraries": [{"name": lib.name, "kind": lib.kind, "version": lib.version,
                       "note": lib.error or lib.note} for lib in libraries[1:]],
    }
    args.out.write_text(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
