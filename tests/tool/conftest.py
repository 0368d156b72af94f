"""The command line's tests: their fixtures are in tests/support/tool_fixtures.py."""

from tool_fixtures import bars_csv, run_main, run_tavrel  # noqa: F401
