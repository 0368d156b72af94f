"""``python -m tavrel``: the same as the ``tavrel`` command."""

from tavrel.cli import main

raise SystemExit(main())
