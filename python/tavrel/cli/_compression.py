"""Compressed CSV, by the file's extension: gzip, bzip2 and xz from the standard library, Zstandard
with the optional ``zstandard`` module. Files are compressed and decompressed as a stream, a block
at a time, so that memory stays bounded as for plain files."""

from __future__ import annotations

import bz2
import gzip
import importlib
import lzma
import os
import zlib
from typing import Any, BinaryIO

# A compressed file's extension and its format's name.
FORMATS = {".gz": "gzip", ".bz2": "bzip2", ".xz": "xz", ".zst": "Zstandard"}
ZSTANDARD_HINT = "reading or writing .zst files needs the zstandard module: pip install zstandard"


class CompressionUnavailable(Exception):
    """The module a compressed format needs is not installed."""


def format_of(path: str) -> str | None:
    """The compressed format a path names by its extension, or None for a plain file."""
    return FORMATS.get(os.path.splitext(path)[1].lower())


def _zstandard() -> Any:
    try:
        return importlib.import_module("zstandard")
    except ImportError:
        raise CompressionUnavailable(ZSTANDARD_HINT) from None


def check_available(path: str) -> None:
    """Raise CompressionUnavailable, with the hint, when the format of `path` needs a module that is missing."""
    if format_of(path) == "Zstandard":
        _zstandard()


def read_errors() -> tuple[type[BaseException], ...]:
    """What a decompressor raises for data that is not of its format or ends too soon (besides OSError)."""
    errors: list[type[BaseException]] = [EOFError, lzma.LZMAError, zlib.error]
    try:
        errors.append(importlib.import_module("zstandard").ZstdError)
    except ImportError:
        pass
    return tuple(errors)


def reader(raw: BinaryIO, compressed: str) -> BinaryIO:
    """The decompressed bytes of `raw`, a file of the format `compressed` (FORMATS' names)."""
    if compressed == "gzip":
        return gzip.GzipFile(fileobj=raw, mode="rb")  # type: ignore[return-value]
    if compressed == "bzip2":
        return bz2.BZ2File(raw, "rb")  # type: ignore[return-value]
    if compressed == "xz":
        return lzma.LZMAFile(raw, "rb")  # type: ignore[return-value]
    return _zstandard().ZstdDecompressor().stream_reader(raw, read_across_frames=True, closefd=False)  # type: ignore[no-any-return]


def writer(raw: BinaryIO, compressed: str) -> BinaryIO:
    """A stream that compresses into `raw`; closing it ends the compressed data and leaves `raw` open."""
    if compressed == "gzip":
        # No name and no time in the header, so that the same result gives the same bytes.
        return gzip.GzipFile(filename="", fileobj=raw, mode="wb", mtime=0)  # type: ignore[return-value]
    if compressed == "bzip2":
        return bz2.BZ2File(raw, "wb")  # type: ignore[return-value]
    if compressed == "xz":
        return lzma.LZMAFile(raw, "wb")  # type: ignore[return-value]
    return _zstandard().ZstdCompressor().stream_writer(raw, closefd=False)  # type: ignore[no-any-return]
