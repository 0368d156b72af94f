"""The user guide's examples are run: its Python sessions and its command-line sessions."""

import doctest
import os
import re
import subprocess
import sys

import pytest
from package_support import REPOSITORY, subprocess_environment

GUIDE = REPOSITORY / "docs" / "guide.md"


def test_python_examples():
    results = doctest.testfile(str(GUIDE), module_relative=False, report=True, encoding="utf-8")
    assert results.attempted > 50
    assert results.failed == 0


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
        assert result.stdout == expected, command
