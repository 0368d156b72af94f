"""The library's tests; the one that checks the demo's figures runs the tool, with its fixture."""

from tool_fixtures import run_main  # noqa: F401
