"""Output files (``--out``, ``--plot``) written so that no run destroys what it was not asked to.

Each output path is looked at before any input is read, and written in the
way that suits what is there:

- nothing yet, or a regular file: the output goes to a temporary file beside
  it, which is synced and renamed over it only when the whole run has
  succeeded; a replaced file keeps its permission bits (and its owner, when
  we may set it);
- a symbolic link: followed, and its target replaced in the same way;
- a regular file with other hard links: written in place when the run has
  succeeded (copied over from the temporary file), so that every name of it
  sees the new content; a signal that ends the run waits until that copy is
  whole, and a copy that fails keeps the temporary file, then the only whole
  version, and names it;
- anything else (a FIFO, a terminal or other device, ``/dev/stdout`` or a
  ``/proc/self/fd/N`` alias, a process substitution): written directly, with
  no temporary file, as a pipe is written; a failed run there leaves what was
  already written;
- a directory, or a file without write permission (by its mode bits, which
  even root is held to here): refused.

A folder of files (a path written with a trailing separator, ``bars.parquet/``)
is written whole into a temporary folder beside it and renamed into place when
the run has succeeded; it must not exist yet or be an empty folder: one with
anything in it, or a file of that name, is refused.

Failures name the path as the user wrote it, never the temporary one.
"""

from __future__ import annotations

import contextlib
import io
import os
import secrets
import shutil
import signal
import stat
import threading
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import IO, Any, BinaryIO, Literal, NoReturn, TextIO, overload

from tavrel._text import printable
from tavrel.cli._csvio import InputError

__all__ = ["Destination", "Outputs", "Stopped", "WriteError", "ending_on_signals", "plan", "writing"]

How = Literal["new", "replace", "in_place", "direct", "folder"]


class WriteError(Exception):
    """Writing an output failed for a reason outside the command line (a full disk, an I/O error)."""

    def __init__(self, path: str, error: OSError, kept: str | None = None) -> None:
        message = f"{printable(path, 4096)}: cannot write it: {error.strerror or error}"
        if kept is not None:
            message += f"; it is left incomplete, and the whole result is in {printable(kept, 4096)}"
        super().__init__(message)


@dataclass(frozen=True)
class Destination:
    """Where one output goes and how it is written there."""

    option: str
    path: str
    target: str
    how: How
    # (st_dev, st_ino) of what is there now, to compare with the input and the other outputs.
    identity: tuple[int, int] | None = None
    regular: bool = False
    mode: int | None = None
    owner: tuple[int, int] | None = None


def _procfs_device() -> int | None:
    try:
        return os.stat("/proc").st_dev
    except OSError:
        return None


def _descriptor_alias(path: str) -> bool:
    """Whether ``path`` leads through a link on /proc (/dev/stdout, /dev/fd/N, /proc/self/fd/N).

    Such a link names an open descriptor, not a file that could be replaced.
    """
    procfs = _procfs_device()
    if procfs is None:
        return False
    current = os.path.abspath(path)
    for _ in range(40):
        parent = os.path.realpath(os.path.dirname(current))
        try:
            if os.stat(parent).st_dev == procfs:
                return True
        except OSError:
            return False
        current = os.path.join(parent, os.path.basename(current))
        if not os.path.islink(current):
            return False
        current = os.path.join(parent, os.readlink(current))
    return False


def _refuse(option: str, path: str, message: str) -> InputError:
    return InputError(f"{option} {path}", message)


def plan(option: str, path: str) -> Destination:
    """Decide how ``path`` is written; raise InputError for a path that must not be."""
    if not path:
        raise InputError(f"{option} ''", "an empty name names no file")
    alias = _descriptor_alias(path)
    target = path if alias else os.path.realpath(path)
    try:
        status = os.stat(target)
    except FileNotFoundError:
        return Destination(option, path, target, "direct" if alias else "new")
    except OSError as error:
        raise _refuse(option, path, f"cannot write there: {error.strerror}") from None
    if stat.S_ISDIR(status.st_mode):
        raise _refuse(option, path, "is a directory")
    if not status.st_mode & 0o222 or not os.access(target, os.W_OK):
        raise _refuse(option, path, "is read-only; tavrel does not write over it")
    regular = stat.S_ISREG(status.st_mode)
    if alias or not regular:
        how: How = "direct"
    else:
        how = "in_place" if status.st_nlink > 1 else "replace"
    return Destination(
        option,
        path,
        target,
        how,
        (status.st_dev, status.st_ino),
        regular,
        stat.S_IMODE(status.st_mode),
        (status.st_uid, status.st_gid),
    )


def is_folder(path: str) -> bool:
    """Whether an output path names a folder of files: written with a trailing separator."""
    return path.endswith(("/", os.sep))


def plan_folder(option: str, path: str) -> Destination:
    """Decide where a folder of files goes; raise InputError for one that must not be written."""
    target = os.path.realpath(path)
    try:
        status = os.stat(target)
    except FileNotFoundError:
        return Destination(option, path, target, "folder")
    except OSError as error:
        raise _refuse(option, path, f"cannot write there: {error.strerror}") from None
    if not stat.S_ISDIR(status.st_mode):
        raise _refuse(option, path, "is not a folder; tavrel does not write over it")
    try:
        if os.listdir(target):
            raise _refuse(option, path, "is a folder with files in it; tavrel writes only a new or empty folder")
    except OSError as error:
        raise _refuse(option, path, f"cannot write there: {error.strerror}") from None
    if not os.access(target, os.W_OK):
        raise _refuse(option, path, "is read-only; tavrel does not write over it")
    return Destination(option, path, target, "folder", (status.st_dev, status.st_ino))


def check_distinct(destinations: list[Destination], source_identity: tuple[int, int] | None = None) -> None:
    """Refuse an output that is the input file, or the same file as another output."""
    seen: dict[object, Destination] = {}
    for destination in destinations:
        if source_identity is not None and destination.regular and destination.identity == source_identity:
            raise _refuse(destination.option, destination.path, "is the input file; tavrel does not write over its input")
        key = destination.identity or destination.target
        if key in seen and destination.how != "direct":
            other = seen[key]
            raise _refuse(destination.option, destination.path, f"is the same file as {other.option} {other.path}")
        seen[key] = destination


class _Sink(io.RawIOBase):
    """A descriptor whose write errors name the user's path."""

    def __init__(self, descriptor: int, path: str) -> None:
        self._descriptor = descriptor
        self._path = path

    def writable(self) -> bool:
        return True

    def fileno(self) -> int:
        return self._descriptor

    def write(self, data: bytes) -> int:  # type: ignore[override]
        try:
            return os.write(self._descriptor, data)
        except OSError as error:
            raise WriteError(self._path, error) from None

    def close(self) -> None:
        if not self.closed:
            super().close()
            os.close(self._descriptor)


class Stopped(BaseException):
    """The run was ended by SIGTERM or SIGHUP; derived like KeyboardInterrupt, so that cleanup runs."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


# Signals that end a run, and how many steps that must not be cut short the main
# thread is in. A mask cannot hold them off: it covers only the thread that sets
# it, and a signal that reaches any other (a BLAS worker) still has its handler
# run in the main thread, wherever that is. So the handler itself waits: inside
# such a step it notes the signal, and the step acts on it once it is whole.
_ENDING = ("SIGINT", "SIGTERM", "SIGHUP")
_held = 0
_deferred: int | None = None


def _end_run(signal_number: int) -> NoReturn:
    if signal_number == signal.SIGINT:
        raise KeyboardInterrupt
    raise Stopped(signal_number)


def _on_signal(signal_number: int, frame: object) -> None:
    global _deferred
    if not _held:
        _end_run(signal_number)
    if _deferred is None:
        _deferred = signal_number


@contextlib.contextmanager
def ending_on_signals() -> Iterator[None]:
    """For the length of a run: SIGINT, SIGTERM and SIGHUP end it (as KeyboardInterrupt or
    Stopped), except while a step that must be whole is running, which they end once it is.
    A signal the caller ignores (nohup) stays ignored."""
    global _deferred
    _deferred = None
    previous = {}
    try:
        for name in _ENDING:
            number = getattr(signal, name, None)
            if number is None or signal.getsignal(number) is signal.SIG_IGN:
                continue
            try:
                previous[number] = signal.signal(number, _on_signal)
            except ValueError:
                # Not the main thread: signals are not ours to handle.
                break
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


@contextlib.contextmanager
def _signals_held() -> Iterator[None]:
    """A step that a signal must not cut short (a temporary file made and recorded, a copy
    over the only other version): a signal that ends the run takes effect when it is done."""
    global _held, _deferred
    if threading.current_thread() is not threading.main_thread():
        # Signal handlers run in the main thread only: none can interrupt this one.
        yield
        return
    _held += 1
    try:
        yield
    finally:
        _held -= 1
        if not _held and _deferred is not None:
            number, _deferred = _deferred, None
            _end_run(number)


@dataclass
class _Pending:
    destination: Destination
    stream: IO[Any] | None
    temporary: str | None
    # The destination is being overwritten: the temporary file is the only whole version.
    only_copy: bool = False


class Outputs:
    """The output files of one run; each takes its place only at ``commit``."""

    def __init__(self) -> None:
        self._pending: list[_Pending] = []
        self._before_discard: list[Callable[[], None]] = []

    def before_discard(self, step: Callable[[], None]) -> None:
        """Have `step` run before the streams are closed when the outputs are discarded: a writer
        that would write to its stream when collected (pyarrow's, on a closed file) is finished first."""
        self._before_discard.append(step)

    @overload
    def open(self, destination: Destination, text: Literal[False] = False) -> BinaryIO: ...

    @overload
    def open(self, destination: Destination, text: Literal[True]) -> TextIO: ...

    def open(self, destination: Destination, text: bool = False) -> IO[Any]:
        """A stream for ``destination`` (UTF-8 text, or bytes): a temporary file beside it, or the file itself."""
        if destination.how == "direct":
            # No temporary file to record; and opening a FIFO waits for its reader,
            # which a signal must be able to cut short.
            flags = os.O_WRONLY | getattr(os, "O_NOCTTY", 0)
            # A regular file reached through a descriptor alias is one the
            # shell opened for us: add to it, as `>>` or `>` left it.
            if destination.regular:
                flags |= os.O_APPEND
            try:
                descriptor = os.open(destination.target, flags)
            except OSError as error:
                raise _refuse(destination.option, destination.path, f"cannot write there: {error.strerror}") from None
            stream = self._stream(descriptor, destination.path, text)
            self._pending.append(_Pending(destination, stream, None))
            return stream
        with _signals_held():
            try:
                descriptor, temporary = self._temporary(destination)
            except OSError as error:
                raise _refuse(destination.option, destination.path, f"cannot write there: {error.strerror}") from None
            stream = self._stream(descriptor, destination.path, text)
            self._pending.append(_Pending(destination, stream, temporary))
        return stream

    @staticmethod
    def _stream(descriptor: int, path: str, text: bool) -> IO[Any]:
        stream: IO[Any] = io.BufferedWriter(_Sink(descriptor, path))  # type: ignore[type-var]
        if text:
            stream = io.TextIOWrapper(stream, encoding="utf-8", newline="")
        return stream

    def folder(self, destination: Destination) -> str:
        """A temporary folder beside ``destination``, to be filled and put in its place at ``commit``."""
        directory, name = os.path.split(destination.target)
        for _ in range(100):
            temporary = os.path.join(directory, f".{name}.{secrets.token_hex(4)}.tmp")
            with _signals_held():
                try:
                    os.mkdir(temporary)
                except FileExistsError:
                    continue
                except OSError as error:
                    raise _refuse(destination.option, destination.path, f"cannot write there: {error.strerror}") from None
                self._pending.append(_Pending(destination, None, temporary))
            return temporary
        raise _refuse(destination.option, destination.path, "no free temporary name beside it")

    @contextlib.contextmanager
    def file_in(self, folder: str, name: str) -> Iterator[BinaryIO]:
        """A new file in a temporary folder, synced and closed when the block succeeds; write
        errors name it in the folder as the user wrote it."""
        pending = next(p for p in self._pending if p.temporary == folder)
        shown = os.path.join(pending.destination.path, name)
        try:
            descriptor = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        except OSError as error:
            raise WriteError(shown, error) from None
        stream = io.BufferedWriter(_Sink(descriptor, shown))  # type: ignore[type-var]
        with contextlib.closing(stream):
            yield stream
            stream.flush()
            try:
                os.fsync(descriptor)
            except OSError as error:
                raise WriteError(shown, error) from None

    @staticmethod
    def _temporary(destination: Destination) -> tuple[int, str]:
        directory, name = os.path.split(destination.target)
        for _ in range(100):
            temporary = os.path.join(directory, f".{name}.{secrets.token_hex(4)}.tmp")
            try:
                # 0o666 lets the umask decide a new file's permissions; a replaced
                # file's are copied below, from a start that only we can read.
                mode = 0o666 if destination.mode is None else 0o600
                descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
            except FileExistsError:
                continue
            try:
                if destination.how == "replace":
                    assert destination.owner is not None and destination.mode is not None
                    with contextlib.suppress(OSError):
                        # Only root, or an owner keeping a group it is in, may do this.
                        os.fchown(descriptor, *destination.owner)
                    os.fchmod(descriptor, destination.mode)
            except BaseException:
                os.close(descriptor)
                os.unlink(temporary)
                raise
            return descriptor, temporary
        raise FileExistsError(0, "no free temporary name beside it")

    def commit(self) -> None:
        """Put every output in its place: sync, then rename or copy over."""
        try:
            for pending in self._pending:
                if pending.stream is None:
                    continue
                pending.stream.flush()
                if pending.temporary is not None:
                    os.fsync(pending.stream.fileno())
            while self._pending:
                pending = self._pending[0]
                self._finish(pending)
                self._pending.pop(0)
        except OSError as error:
            kept = pending.temporary if pending.only_copy else None
            raise WriteError(pending.destination.path, error, kept) from None
        finally:
            self.discard()

    @staticmethod
    def _finish(pending: _Pending) -> None:
        destination, temporary = pending.destination, pending.temporary
        if pending.stream is None:
            assert temporary is not None
            # An empty folder in the way is replaced by the rename itself; a folder with files refuses it.
            os.replace(temporary, destination.target)
            _sync_directory(os.path.dirname(destination.target))
            return
        if temporary is None:
            pending.stream.close()
            return
        if destination.how == "in_place":
            _copy_over(pending)
            return
        pending.stream.close()
        os.replace(temporary, destination.target)
        _sync_directory(os.path.dirname(destination.target))

    def discard(self) -> None:
        """Close what is open and remove the temporary files; whatever happens, leave none
        but the only whole copy of a result whose destination was left incomplete."""
        with _signals_held():
            for step in self._before_discard:
                with contextlib.suppress(Exception):
                    step()
            self._before_discard.clear()
            for pending in self._pending:
                if pending.stream is None:
                    shutil.rmtree(pending.temporary or "", ignore_errors=True)
                    continue
                with contextlib.suppress(Exception):
                    pending.stream.close()
                if pending.temporary is not None and not pending.only_copy:
                    with contextlib.suppress(OSError):
                        os.unlink(pending.temporary)
            self._pending.clear()


def _copy_over(pending: _Pending) -> None:
    """Copy a finished result over a file with other hard links, so that every name of it sees
    the result. From the first byte copied the earlier content is gone and the temporary file is
    the only whole version: signals that end the run wait until the copy is whole and synced, and
    a copy that fails keeps the temporary file (its error names it)."""
    assert pending.stream is not None and pending.temporary is not None
    with open(pending.temporary, "rb") as source, open(pending.destination.target, "r+b") as target:
        with _signals_held():
            pending.only_copy = True
            target.truncate(0)
            shutil.copyfileobj(source, target, 1 << 20)
            target.flush()
            os.fsync(target.fileno())
            pending.only_copy = False
    pending.stream.close()
    os.unlink(pending.temporary)


def _sync_directory(path: str) -> None:
    # A rename lasts only once the directory holding it is synced too.
    with contextlib.suppress(OSError):
        directory = os.open(path or ".", os.O_RDONLY)
        try:
            os.fsync(directory)
        finally:
            os.close(directory)


@contextlib.contextmanager
def writing() -> Iterator[Outputs]:
    """Outputs committed when the block succeeds and discarded when anything ends it early."""
    outputs = Outputs()
    try:
        yield outputs
    except BaseException:
        outputs.discard()
        raise
    outputs.commit()
