"""The user guide's examples are run: its Python sessions and its command-line sessions."""

import doctest
import os
import re
import subprocess
import sys

import pytest
from budget import exploration_only
from package_support import REPOSITORY, subprocess_environment

GUIDE = REPOSITORY / "docs" / "guide.md"


def test_python_examples():
    results = doctest.testfile(str(GUIDE), module_relative=False, report=True, encoding="utf-8")
    assert results.attempted > 50
    assert results.failed == 0


README = REPOSITORY / "README.md"


def test_the_readme_python_blocks_run_as_written():
    # In order, in one namespace, as a reader pasting them into one session would.
    pytest.importorskip("pandas")
    namespace = {}
    for block in re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.DOTALL):
        exec(compile(block, str(README), "exec"), namespace)
    assert list(namespace["result"].columns)[len(namespace["bars"].columns):] == [
        "sma_20", "rsi_14", "macd_12_26_9", "macd_12_26_9_signal", "macd_12_26_9_histogram"]


@pytest.mark.parametrize("page", [README, GUIDE], ids=["README", "guide"])
def test_no_code_block_is_empty(page):
    blocks = re.findall(r"^```\w*\n(.*?)^```", page.read_text(encoding="utf-8"), re.DOTALL | re.MULTILINE)
    assert blocks and all(block.strip() for block in blocks)


def matches(output, expected):
    """Whether the output is the expected one, where `...` in it stands for any text (the
    guide shortens a long list so)."""
    pattern = ".*?".join(map(re.escape, expected.split("...")))
    return re.fullmatch(pattern, output, re.DOTALL) is not None


@pytest.mark.parametrize(
    "output, expected, same",
    [("a, b, c)\n", "a, ...)\n", True), ("a, b\n", "a, b\n", True), ("a, b\n", "a, ...)\n", False),
     ("x a, b)\n", "a, ...)\n", False), ("a.b\n", "a.b\n", True), ("a_b\n", "a.b\n", False)],
)
def test_an_ellipsis_in_a_session_stands_for_any_text(output, expected, same):
    assert matches(output, expected) is same


def console_sessions():
    """(command, expected output) pairs of the guide's console blocks, in order."""
    sessions = []
    for block in re.findall(r"```console\n(.*?)```", GUIDE.read_text(encoding="utf-8"), re.DOTALL):
        for chunk in re.split(r"^\$ ", block, flags=re.MULTILINE)[1:]:
            command, _, output = chunk.partition("\n")
            sessions.append((command, output))
    return sessions


@pytest.mark.skipif(os.name != "posix", reason="the sessions are POSIX shell")
def test_command_line_sessions(tmp_path):
    # The sessions run one after the other in an empty directory, with
    # `tavrel` meaning this interpreter's `python -m tavrel`.
    commands = tmp_path / "bin"
    commands.mkdir()
    shim = commands / "tavrel"
    shim.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m tavrel "$@"\n')
    shim.chmod(0o755)
    work = tmp_path / "work"
    work.mkdir()
    environment = subprocess_environment()
    environment["PATH"] = f"{commands}{os.pathsep}{environment['PATH']}"
    sessions = console_sessions()
    assert len(sessions) > 10
    for command, expected in sessions:
        result = subprocess.run(
            ["/bin/sh", "-c", command],
            cwd=work,
            env=environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            timeout=300,
        )
        assert matches(result.stdout, expected), (command, result.stdout)


@exploration_only
def test_the_dask_example_runs_on_a_local_cluster_and_gives_the_pandas_results(tmp_path):
    for module in ("dask.dataframe", "distributed", "pyarrow"):
        pytest.importorskip(module)
    import pandas as pd

    import tavrel

    section = GUIDE.read_text(encoding="utf-8").split("## Many symbols\n", 1)[1].split("\n## ", 1)[0]
    (script,) = [block for block in re.findall(r"```python\n(.*?)```", section, re.DOTALL) if "LocalCluster" in block]
    (tmp_path / "example.py").write_text(script)
    environment = subprocess_environment()
    arguments = ["sample", "--symbols", "6", "--bars", "300", "--files", "3", "--out", "bars.parquet/"]
    for command in ([sys.executable, "-m", "tavrel", *arguments], [sys.executable, "example.py"]):
        result = subprocess.run(command, cwd=tmp_path, env=environment, capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, result.stderr
    computed = pd.read_parquet(tmp_path / "indicators.parquet")
    expected = tavrel.compute(
        pd.read_parquet(tmp_path / "bars.parquet"), ["sma:20", "rsi:14", "macd:12,26,9"], by="symbol", order="date"
    )
    assert len(computed) == len(expected) == 1800
    for frame in (computed, expected):
        frame.sort_values(["symbol", "date"], inplace=True)
    for name in ("sma_20", "rsi_14", "macd_12_26_9", "macd_12_26_9_signal", "macd_12_26_9_histogram"):
        assert computed[name].to_numpy().tobytes() == expected[name].to_numpy().tobytes(), name
