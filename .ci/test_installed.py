"""Runs this checkout's test suite against the installed tavrel, not the source tree.

The tests run in a scratch directory holding a copy of what they read from
the checkout (the tests, the guide, the examples, pytest's settings), with
nothing importable from the checkout itself. The package tests read the
package and the stubs from python/; there that directory holds links to the
installed files, so every import of tavrel and its native modules finds the installation.
A file the installation lacks (missing from the sdist, or from a wheel) fails
the run. Used by .ci/run on the install from the sdist and by cibuildwheel on
each wheel.

Usage: python .ci/test_installed.py [pytest arguments...]
"""

import importlib.util
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
READ_BY_THE_TESTS = ["tests", "docs", "examples", "tools", "pyproject.toml", "README.md", "LICENSE"]


def installed(module):
    """The file that `import module` loads, which must not be in the checkout."""
    spec = importlib.util.find_spec(module)
    if spec is None or spec.origin is None:
        sys.exit(f"test_installed: {module} is not installed")
    path = Path(spec.origin).resolve()
    if ROOT in path.parents:
        sys.exit(f"test_installed: {module} would be imported from the checkout ({path}), not an installation")
    return path


def link(target, link_path):
    """A symbolic link, or a copy where links are not allowed (Windows without the privilege)."""
    try:
        link_path.symlink_to(target, target_is_directory=target.is_dir())
    except OSError:
        if target.is_dir():
            shutil.copytree(target, link_path)
        else:
            shutil.copy2(target, link_path)


def main():
    package = installed("tavrel").parent
    # tavrel._core's stub lives in the package; _tavrel's beside the module.
    stub = installed("_tavrel").parent / "_tavrel.pyi"
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        for name in READ_BY_THE_TESTS:
            source = ROOT / name
            if source.is_dir():
                shutil.copytree(source, scratch / name, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                shutil.copy2(source, scratch / name)
        (scratch / "python").mkdir()
        link(package, scratch / "python" / "tavrel")
        link(stub, scratch / "python" / stub.name)
        command = [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", *sys.argv[1:]]
        status = subprocess.call(command, cwd=scratch)
    if status == 5:
        print("test_installed: pytest collected no tests", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
