"""Runs code in a fresh interpreter, for calls that might take the process down."""

import json
import os
import subprocess
import sys

import _tavrel


def last_error_name(code):
    """The class name of the exception that ended `code`, which must fail with exit status 1.

    The child imports the same _tavrel as this process.
    """
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(_tavrel.__file__)
    result = subprocess.run(
        [sys.executable, "-c", f"import _tavrel\n{code}"],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 1, result.stderr
    return result.stderr.strip().splitlines()[-1].split(":")[0]


def run_child(script, *arguments):
    """What `script` prints as JSON, run with `arguments` in a fresh interpreter that sees the
    same modules as this one; it must exit with status 0."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c", script, *arguments],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)
