"""Typing: the stubs of _tavrel and tavrel._core match the runtime, and mypy --strict accepts the examples."""

import ast
import inspect
import os
import subprocess
import sys
import textwrap

import importlib

import _tavrel
import pytest
from classes import BAR, BY_NAME, CORE_MODULE, FLOAT, NAMES, PERIOD, SIGNAL, SIZE, STANDARD_MODULE, TUPLE, TYPE, names_in
from package_support import PACKAGE_ROOT, REPOSITORY, subprocess_environment

import tavrel

MODULES = (CORE_MODULE, STANDARD_MODULE)


def stub_path(module):
    return PACKAGE_ROOT.joinpath(*module.split(".")).with_suffix(".pyi")

EXAMPLES = sorted((REPOSITORY / "examples").glob("*.py"))


def test_tavrel_re_exports_the_native_classes_and_adds_its_functions():
    assert tavrel.__all__ == [*NAMES, "backtest", "compute", "feed", "restore", "snapshot"]
    for module in MODULES:
        native = importlib.import_module(module)
        assert native.__all__ == names_in(module)
        for name in native.__all__:
            assert getattr(tavrel, name) is getattr(native, name)


def imported_by(statement):
    code = f"import sys; before = set(sys.modules); {statement}; print(sorted(set(sys.modules) - before))"
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=subprocess_environment(), check=True
    )
    return set(ast.literal_eval(result.stdout))


def test_importing_tavrel_costs_no_more_than_importing_the_extensions():
    # NumPy, pandas and polars wait for the first feed(). tavrel._state registers
    # the pickle reducers, which must happen at import, through copyreg: a small
    # module of the standard library that start-up loads already unless it runs
    # in a virtual environment without .pth files.
    extensions = imported_by("import _tavrel")
    expected = extensions | {"tavrel", "tavrel._columns", "tavrel._core", "tavrel._feed", "tavrel._state"}
    assert imported_by("import tavrel") - {"copyreg"} == expected


def test_compute_loads_the_library_only():
    # The command line is built on the library, never the other way round.
    loaded = imported_by("import tavrel; tavrel.compute")
    assert "tavrel._compute" in loaded
    assert not {name for name in loaded if name == "csv" or name.startswith(("tavrel.cli", "tavrel._csvio"))}


# ------------------------------------------------------------ the stub file
# The stub, the runtime and the class table (tests/support/classes.py) must agree: the
# classes, their order, every constructor's parameters and every method.


def stub_classes(module):
    tree = ast.parse(stub_path(module).read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_parameters(function):
    arguments = function.args
    names = [a.arg for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs]
    return names[1:]  # without self or cls


def stub_annotations(function):
    arguments = function.args.posonlyargs + function.args.args + function.args.kwonlyargs
    return [ast.unparse(a.annotation) for a in arguments[1:]]


def stub_defaults(function):
    """Each parameter's default value, None where it has none."""
    arguments = function.args.posonlyargs + function.args.args
    defaults = [ast.literal_eval(d) for d in function.args.defaults]
    return [None] * (len(arguments) - 1 - len(defaults)) + defaults


def runtime_parameters(callable_):
    return [p for p in inspect.signature(callable_).parameters if p != "self"]


@pytest.mark.parametrize("module", MODULES)
def test_the_stub_lists_the_classes_in_the_runtime_order(module):
    tree = ast.parse(stub_path(module).read_text())
    declared = next(
        node.value for node in tree.body if isinstance(node, ast.Assign) and node.targets[0].id == "__all__"
    )
    assert ast.literal_eval(declared) == importlib.import_module(module).__all__ == names_in(module)
    assert list(stub_classes(module)) == names_in(module)


# How the stub writes the table's kinds of argument and result.
ANNOTATION_OF_KIND = {FLOAT: "float", PERIOD: "int", SIZE: "int", TYPE: "int", BAR: "Bar"}
def annotation_of_result(row):
    if row.result == TUPLE:
        return f"tuple[{', '.join(['float'] * len(row.outputs))}]"
    return {FLOAT: "float", SIGNAL: "Signal"}[row.result]


@pytest.mark.parametrize("name", [n for n in NAMES if BY_NAME[n].constructible])
def test_stub_signatures_match_the_text_signatures_and_the_table(name):
    row, runtime = BY_NAME[name], BY_NAME[name].cls
    stub = stub_classes(row.module)[name]
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    # The constructor: the class's text signature, the table's parameters and their kinds.
    new = functions.pop("__new__")
    assert stub_parameters(new) == runtime_parameters(runtime) == row.parameter_names
    assert stub_annotations(new) == [ANNOTATION_OF_KIND[p.kind] for p in row.parameters]
    assert stub_defaults(new) == [p.default for p in row.parameters]
    # Every method, and no other.
    methods = {n for n, v in vars(runtime).items() if not n.startswith("_") and callable(v)}
    assert set(functions) == methods == set(row.methods)
    for method in methods:
        assert stub_parameters(functions[method]) == runtime_parameters(getattr(runtime, method)), method
    if row.input is not None:
        taken = ["float"] * len(row.fields) if row.fields else [ANNOTATION_OF_KIND[row.input]]
        assert stub_annotations(functions["next"]) == taken
        assert ast.unparse(functions["next"].returns) == annotation_of_result(row)


def test_stub_signal_has_its_members_and_no_usable_constructor():
    stub = stub_classes(CORE_MODULE)["Signal"]
    members = {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert members == {"BUY", "SELL", "HOLD", "__hash__"}
    new = next(node for node in stub.body if isinstance(node, ast.FunctionDef) and node.name == "__new__")
    # One required argument of type Never: no call type-checks.
    assert [ast.unparse(a.annotation) for a in new.args.posonlyargs[1:]] == ["Never"]
    with pytest.raises(TypeError, match="No constructor defined for Signal"):
        _tavrel.Signal()


# ------------------------------------------------------------------ mypy


def mypy(*arguments, tmp_path):
    pytest.importorskip("mypy")
    environment = subprocess_environment()
    environment["MYPYPATH"] = str(PACKAGE_ROOT)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"), *arguments],
        capture_output=True,
        text=True,
        env=environment,
        cwd=REPOSITORY,
        timeout=600,
    )


def test_stubtest_finds_the_stub_consistent_with_the_module(tmp_path):
    pytest.importorskip("mypy")
    environment = subprocess_environment()
    environment["MYPYPATH"] = str(PACKAGE_ROOT)
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "_tavrel", "--mypy-config-file", os.devnull],
        capture_output=True,
        text=True,
        env=environment,
        cwd=tmp_path,
        timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_strict_accepts_the_examples_and_the_package_and_rejects_misuse(tmp_path):
    misuse = tmp_path / "misuse.py"
    misuse.write_text(
        textwrap.dedent(
            """\
            import polars as pl
            import tavrel
            average: str = tavrel.SimpleMovingAverage(3).next(1.0)
            line, signal, histogram, extra = tavrel.MovingAverageConvergenceDivergence(26, 12, 9).next(1.0)
            tavrel.TrueRange().next(1.0)
            tavrel.Signal()
            tavrel.Signal.BUY < tavrel.Signal.SELL
            tavrel.ExponentialMovingAverageCrossover(2, 3).period()
            tavrel.Bar(1.0, 2.0, 0.5, 1.5, 100).volume() + ""
            sma_values: tuple[object, ...] = tavrel.feed(tavrel.SimpleMovingAverage(3), [1.0, 2.0])
            macd_values: str = tavrel.feed(tavrel.StandardMovingAverageConvergenceDivergence(), [1.0])
            advice: str = tavrel.feed(tavrel.SimpleMovingAverageCrossover(2, 3), [1.0])
            ranges: str = tavrel.feed(tavrel.WilderAverageTrueRange(), high=[1.0], low=[0.5], close=[1.0])
            polars_series: str = tavrel.feed(tavrel.SimpleMovingAverage(3), pl.Series([1.0]))
            polars_frame: str = tavrel.compute(pl.DataFrame({"close": [1.0]}), ["sma:2"])
            """
        )
    )
    typed = tmp_path / "typed.py"
    typed.write_text(
        textwrap.dedent(
            """\
            import numpy as np
            import polars as pl
            from numpy.typing import NDArray
            import tavrel
            sma_values: NDArray[np.float64] = tavrel.feed(tavrel.SimpleMovingAverage(3), np.zeros(3))
            line, signal, histogram = tavrel.feed(tavrel.StandardMovingAverageConvergenceDivergence(), [1.0])
            advice: NDArray[np.int8] = tavrel.feed(tavrel.SimpleMovingAverageCrossover(2, 3), [1.0])
            ranges: NDArray[np.float64] = tavrel.feed(tavrel.WilderAverageTrueRange(), {"high": [1.0], "low": [0.5], "close": [1.0]})
            polars_series: pl.Series = tavrel.feed(tavrel.SimpleMovingAverage(3), pl.Series([1.0]))
            polars_frame: pl.DataFrame = tavrel.feed(tavrel.BollingerBands(), pl.Series([1.0]))
            computed: pl.DataFrame = tavrel.compute(pl.DataFrame({"close": [1.0]}), ["sma:2"])
            """
        )
    )
    result = mypy(
        "--strict", *map(str, EXAMPLES), str(PACKAGE_ROOT / "tavrel"), str(misuse), str(typed), tmp_path=tmp_path
    )
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert all(line.startswith(str(misuse)) for line in errors), result.stdout
    # Every line after the imports is one mistake the stubs must catch.
    assert sorted({int(line.split(":")[1]) for line in errors}) == list(range(3, 16)), result.stdout


@pytest.mark.parametrize("example", EXAMPLES, ids=[p.name for p in EXAMPLES])
def test_examples_run(example):
    result = subprocess.run(
        [sys.executable, str(example)], capture_output=True, text=True, env=subprocess_environment(), timeout=120
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout
