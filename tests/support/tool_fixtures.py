"""Fixtures of the command line's tests: a CSV file of bars and two ways to run the tool."""

import subprocess
import sys

import pytest
from package_support import BARS_CSV, subprocess_environment


@pytest.fixture
def bars_csv(tmp_path):
    path = tmp_path / "prices.csv"
    path.write_text(BARS_CSV, encoding="utf-8")
    return path


@pytest.fixture
def run_main(capsys, monkeypatch):
    """Run the CLI in this process; return (status, stdout, stderr)."""
    from tavrel.cli import main

    def run(*argv, cwd=None):
        if cwd is not None:
            monkeypatch.chdir(cwd)
        status = main([str(a) for a in argv])
        captured = capsys.readouterr()
        return status, captured.out, captured.err

    return run


@pytest.fixture
def run_tavrel():
    """Run ``python -m tavrel`` in a child process; return the CompletedProcess."""

    def run(*argv, input=None, cwd=None):
        return subprocess.run(
            [sys.executable, "-m", "tavrel", *map(str, argv)],
            input=input,
            capture_output=True,
            text=True,
            cwd=cwd,
            env=subprocess_environment(),
            timeout=120,
        )

    return run
