"""What the command line does to the files it is pointed at: it never destroys one it was not asked to write."""

import ast
import contextlib
import errno
import os
import queue
import shutil
import signal
import stat
import subprocess
import sys
import threading

import pytest
from package_support import BARS_CSV, subprocess_environment

pytestmark = pytest.mark.skipif(os.name != "posix", reason="links, FIFOs and signals as POSIX has them")

RESULT_HEADER = "date,sma_3\n"


def leftovers(directory):
    """Temporary files the tool left in ``directory``."""
    return sorted(p.name for p in directory.iterdir() if p.name.endswith(".tmp"))


def compute(run_main, source, out, *more):
    return run_main("compute", source, "-i", "sma:3", "--out", out, *more)


# ------------------------------------------------------- what is at --out


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o604, 0o755], ids=oct)
def test_a_replaced_file_keeps_its_permissions(run_main, bars_csv, tmp_path, mode):
    out = tmp_path / "result.csv"
    out.write_text("old\n")
    out.chmod(mode)
    before = out.stat().st_ino
    status, _, err = compute(run_main, bars_csv, out)
    assert (status, err) == (0, "")
    assert out.read_text().startswith(RESULT_HEADER)
    assert stat.S_IMODE(out.stat().st_mode) == mode
    # Replaced by a rename, not rewritten in place.
    assert out.stat().st_ino != before
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("target_exists", [True, False], ids=["link to a file", "dangling link"])
def test_a_symbolic_link_is_followed_and_its_target_replaced(run_main, bars_csv, tmp_path, target_exists):
    elsewhere = tmp_path / "data"
    elsewhere.mkdir()
    target = elsewhere / "real.csv"
    if target_exists:
        target.write_text("old\n")
        target.chmod(0o600)
    link = tmp_path / "result.csv"
    link.symlink_to(target)
    status, _, err = compute(run_main, bars_csv, link)
    assert (status, err) == (0, "")
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert target.read_text().startswith(RESULT_HEADER)
    if target_exists:
        assert stat.S_IMODE(target.stat().st_mode) == 0o600
    assert leftovers(tmp_path) == leftovers(elsewhere) == []


def test_a_hard_linked_file_is_written_in_place_so_every_name_sees_it(run_main, bars_csv, tmp_path):
    out = tmp_path / "result.csv"
    out.write_text("old content, longer than nothing\n" * 50)
    other = tmp_path / "other-name.csv"
    os.link(out, other)
    inode = out.stat().st_ino
    status, _, err = compute(run_main, bars_csv, out)
    assert (status, err) == (0, "")
    assert out.stat().st_ino == other.stat().st_ino == inode
    assert other.read_text() == out.read_text()
    assert out.read_text().startswith(RESULT_HEADER) and "old content" not in out.read_text()
    assert leftovers(tmp_path) == []


def test_a_hard_linked_file_is_left_as_it_was_by_a_failed_run(run_main, tmp_path):
    (tmp_path / "bad.csv").write_text("date,open,high,low,close,volume\n1,1,2,0.5,x,1\n")
    out = tmp_path / "result.csv"
    out.write_text("earlier\n")
    os.link(out, tmp_path / "other-name.csv")
    status, _, _ = compute(run_main, tmp_path / "bad.csv", out)
    assert status == 2
    assert (tmp_path / "other-name.csv").read_text() == out.read_text() == "earlier\n"
    assert leftovers(tmp_path) == []


@pytest.fixture
def hard_linked_out(run_main, bars_csv, tmp_path):
    """An --out file with a second name, and the result a run writes there."""
    status, _, _ = compute(run_main, bars_csv, tmp_path / "expected.csv")
    assert status == 0
    expected = (tmp_path / "expected.csv").read_text()
    (tmp_path / "expected.csv").unlink()
    out = tmp_path / "result.csv"
    out.write_text("earlier content, longer than the result\n" * 40)
    os.link(out, tmp_path / "other-name.csv")
    return out, expected


def copying_over(monkeypatch, interruption):
    """Make the copy over a hard-linked file meet ``interruption`` after its first bytes."""
    from tavrel.cli import _output

    copy = shutil.copyfileobj

    def interrupted_copy(source, target, length=0):
        target.write(source.read(40))
        interruption()
        copy(source, target, length)

    monkeypatch.setattr(_output.shutil, "copyfileobj", interrupted_copy)


@pytest.mark.parametrize(("name", "status"), [("SIGTERM", 128 + 15), ("SIGHUP", 128 + 1), ("SIGINT", 130)])
def test_a_signal_during_the_copy_over_a_hard_linked_file_waits_for_it_to_be_whole(
    run_main, bars_csv, tmp_path, monkeypatch, hard_linked_out, name, status
):
    out, expected = hard_linked_out
    number = getattr(signal, name)
    copying_over(monkeypatch, lambda: os.kill(os.getpid(), number))
    # A signal this process was started ignoring (under nohup) would stay ignored by the run.
    previous = signal.signal(number, signal.SIG_DFL)
    try:
        assert compute(run_main, bars_csv, out) == (status, "", "")
    finally:
        signal.signal(number, previous)
    assert out.read_text() == (tmp_path / "other-name.csv").read_text() == expected
    assert leftovers(tmp_path) == []


def test_a_failed_copy_over_a_hard_linked_file_keeps_the_whole_result(
    run_main, bars_csv, tmp_path, monkeypatch, hard_linked_out
):
    out, expected = hard_linked_out

    def fail():
        raise OSError(errno.EIO, os.strerror(errno.EIO))

    copying_over(monkeypatch, fail)
    status, _, err = compute(run_main, bars_csv, out)
    [kept] = leftovers(tmp_path)
    assert status == 1
    assert err == (
        f"tavrel: error: {out}: cannot write it: {os.strerror(errno.EIO)}; it is left incomplete,"
        f" and the whole result is in {tmp_path / kept}\n"
    )
    assert (tmp_path / kept).read_text() == expected


def test_a_fifo_is_written_directly(run_main, bars_csv, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []

    def read():
        with open(fifo) as reader:
            received.append(reader.read())

    reader = threading.Thread(target=read)
    reader.start()
    status, _, err = compute(run_main, bars_csv, fifo)
    reader.join(timeout=60)
    assert (status, err) == (0, "")
    assert received[0].startswith(RESULT_HEADER)
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert leftovers(tmp_path) == []


@pytest.mark.skipif(os.geteuid() != 0, reason="making a device node needs root")
def test_a_device_node_is_written_directly_not_replaced(run_main, bars_csv, tmp_path):
    # A null device of our own: were it replaced, it would not be /dev/null.
    device = tmp_path / "null"
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    status, _, err = compute(run_main, bars_csv, device)
    assert (status, err) == (0, "")
    assert stat.S_ISCHR(device.lstat().st_mode)
    assert leftovers(tmp_path) == []


def run_with_stdout(arguments, stdout, tmp_path):
    return subprocess.run(
        [sys.executable, "-m", "tavrel", *map(str, arguments)],
        stdout=stdout,
        stderr=subprocess.PIPE,
        text=True,
        cwd=tmp_path,
        env=subprocess_environment(),
        timeout=120,
    )


# /dev/fd/1 rather than /dev/stdout: a tool that replaced the path would fail
# here on /proc, instead of replacing the system's /dev/stdout.
@pytest.mark.parametrize("alias", ["/dev/fd/1", "/proc/self/fd/1"])
@pytest.mark.parametrize("redirect", ["pipe", "file", "appended file"])
def test_a_descriptor_alias_writes_to_the_descriptor(bars_csv, tmp_path, alias, redirect):
    if not os.path.exists(alias):
        pytest.skip(f"{alias} does not exist here")
    arguments = ["compute", bars_csv, "-i", "sma:3", "--out", alias]
    if redirect == "pipe":
        result = run_with_stdout(arguments, subprocess.PIPE, tmp_path)
        assert (result.returncode, result.stderr) == (0, "")
        assert result.stdout.startswith(RESULT_HEADER)
        return
    captured = tmp_path / "captured.csv"
    captured.write_text("kept line\n")
    inode = captured.stat().st_ino
    with open(captured, "a" if redirect == "appended file" else "w") as stdout:
        result = run_with_stdout(arguments, stdout, tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    # The shell's file is written through its descriptor, never replaced.
    assert captured.stat().st_ino == inode
    expected_start = "kept line\n" + RESULT_HEADER if redirect == "appended file" else RESULT_HEADER
    assert captured.read_text().startswith(expected_start)
    assert leftovers(tmp_path) == []


REFUSED = [
    ("read-only file", "is read-only"),
    ("link to a read-only file", "is read-only"),
    ("directory", "is a directory"),
    ("empty name", "an empty name names no file"),
]


@pytest.mark.parametrize(("case", "message"), REFUSED, ids=[c[0] for c in REFUSED])
@pytest.mark.parametrize("option", ["--out", "--plot"])
def test_refused_outputs_are_one_line_and_change_nothing(run_main, bars_csv, tmp_path, case, message, option):
    if option == "--plot":
        pytest.importorskip("matplotlib")
    suffix = ".png" if option == "--plot" else ".csv"
    path = tmp_path / f"result{suffix}"
    if case == "read-only file":
        path.write_text("precious\n")
        # No write bit for anybody: refused even for root, who could write it.
        path.chmod(0o444)
    elif case == "link to a read-only file":
        (tmp_path / f"real{suffix}").write_text("precious\n")
        (tmp_path / f"real{suffix}").chmod(0o400)
        path.symlink_to(tmp_path / f"real{suffix}")
    elif case == "directory":
        path.mkdir()
    else:
        path = ""
        if option == "--plot":
            pytest.skip("an empty chart name has no image format to check first")
    before = sorted(p.name for p in tmp_path.iterdir())
    status, out, err = run_main("compute", bars_csv, "-i", "sma:3", option, path)
    assert (status, out) == (2, "")
    assert err.startswith(f"tavrel: error: {option} ") and message in err and err.count("\n") == 1
    assert ".tmp" not in err
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    if case == "read-only file":
        assert path.read_text() == "precious\n"


# ----------------------------------------------------- --out is the input


SAME_FILE = ["same path", "other spelling", "symbolic link", "hard link", "standard input"]


@pytest.mark.parametrize("how", SAME_FILE)
def test_out_that_is_the_input_is_refused_before_reading(run_main, bars_csv, tmp_path, monkeypatch, how):
    out = {
        "same path": bars_csv,
        "other spelling": tmp_path / "." / ".." / tmp_path.name / bars_csv.name,
        "symbolic link": tmp_path / "link.csv",
        "hard link": tmp_path / "hard.csv",
        "standard input": bars_csv,
    }[how]
    if how == "symbolic link":
        out.symlink_to(bars_csv)
    elif how == "hard link":
        os.link(bars_csv, out)
    source = bars_csv
    if how == "standard input":
        monkeypatch.setattr(sys, "stdin", open(bars_csv))  # noqa: SIM115 - closed below
        source = "-"
    try:
        status, stdout, err = compute(run_main, source, out)
        if how == "standard input":
            assert sys.stdin.tell() == 0, "the input was read"
    finally:
        if how == "standard input":
            sys.stdin.close()
    assert (status, stdout) == (2, "")
    assert "is the input file" in err and err.count("\n") == 1
    assert bars_csv.read_text() == BARS_CSV


def test_out_and_plot_naming_the_same_file_is_refused(run_main, bars_csv, tmp_path):
    pytest.importorskip("matplotlib")
    status, _, err = run_main("compute", bars_csv, "-i", "sma:3", "--out", tmp_path / "x.png", "--plot", tmp_path / "x.png")
    assert status == 2 and "is the same file as --out" in err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["prices.csv"]


# ------------------------------------------------- no temporary file left


@pytest.mark.parametrize("failure", [errno.EISDIR, errno.EXDEV, errno.EACCES], ids=errno.errorcode.get)
def test_a_failed_rename_leaves_no_temporary_file_and_names_the_users_path(
    run_main, bars_csv, tmp_path, monkeypatch, failure
):
    from tavrel.cli import _output

    def refuse(source, target):
        raise OSError(failure, os.strerror(failure), source)

    monkeypatch.setattr(_output.os, "replace", refuse)
    out = tmp_path / "result.csv"
    status, _, err = compute(run_main, bars_csv, out)
    assert status == 1
    assert err == f"tavrel: error: {out}: cannot write it: {os.strerror(failure)}\n"
    assert leftovers(tmp_path) == [] and not out.exists()


# Runs of the tool, one after another in one process that has NumPy's BLAS
# worker threads alive (as every run has): a signal sent to the process may
# reach any of them, so holding it off in one thread does not keep it from
# landing anywhere in the main one. Each run waits on half a file of input; the
# test sends the signal from outside, the moment the temporary file appears.
# Between runs the process lets these signals pass, so that one sent again
# after its run has ended does no harm.
SIGNALLED_RUNS = r"""
import os, signal, sys
import numpy
numpy.ones((300, 300)) @ numpy.ones((300, 300))
from tavrel import cli

for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(number, lambda number, frame: None)
folder, half = sys.argv[1], sys.argv[2].encode()
out = os.path.join(folder, "result.csv")
print(len(os.listdir("/proc/self/task")) if os.path.isdir("/proc/self/task") else 0, flush=True)
for line in sys.stdin:
    with open(out, "w") as earlier:
        earlier.write("earlier\n")
    reading, writing = os.pipe()
    os.write(writing, half)
    sys.stdin, commands = open(reading, encoding="utf-8", closefd=False), sys.stdin
    status = cli.main(["compute", "-", "-i", "sma:3", "--out", out])
    sys.stdin = commands
    os.close(reading)
    os.close(writing)
    with open(out) as result:
        content = result.read()
    left = sorted(name for name in os.listdir(folder) if name.endswith(".tmp"))
    for name in left:
        os.unlink(os.path.join(folder, name))
    print(repr((status, left, content)), flush=True)
"""

ENDINGS = [(signal.SIGINT, 130), (signal.SIGTERM, 128 + 15), (signal.SIGHUP, 128 + 1)]


def test_a_run_ended_by_a_signal_leaves_no_temporary_file_whatever_thread_it_reaches(tmp_path):
    runs = 60
    environment = subprocess_environment()
    environment["OPENBLAS_NUM_THREADS"] = "4"
    child = subprocess.Popen(
        [sys.executable, "-c", SIGNALLED_RUNS, tmp_path, BARS_CSV[:200]],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
        env=environment,
    )
    replies = queue.Queue()
    threading.Thread(target=lambda: [replies.put(line) for line in child.stdout], daemon=True).start()
    faults = []
    try:
        threads = int(replies.get(timeout=60))
        assert threads != 1, "no BLAS worker thread started"
        for run in range(runs):
            number, status = ENDINGS[run % len(ENDINGS)]
            child.stdin.write("run\n")
            child.stdin.flush()
            while not any(name.endswith(".tmp") for name in os.listdir(tmp_path)):
                assert child.poll() is None, "the child ended"
            # A signal that lands just before the run blocks reading is acted on
            # only when the read returns: send it again, as a user presses Ctrl-C again.
            for _ in range(100):
                child.send_signal(number)
                with contextlib.suppress(queue.Empty):
                    reply = replies.get(timeout=0.5)
                    break
            else:
                pytest.fail("the child never answered")
            if ast.literal_eval(reply) != (status, [], "earlier\n"):
                faults.append((number.name, reply))
    finally:
        child.kill()
        child.wait()
    assert faults == [], f"{len(faults)} of {runs} runs went wrong"


def test_a_signal_ignored_when_the_run_starts_stays_ignored(tmp_path):
    out = tmp_path / "result.csv"
    child = subprocess.Popen(
        [sys.executable, "-m", "tavrel", "compute", "-", "-i", "sma:3", "--out", out],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=subprocess_environment(),
        # As nohup starts a command.
        preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN),
    )
    try:
        child.stdin.write(BARS_CSV.encode()[:200])
        child.stdin.flush()
        while not leftovers(tmp_path):
            assert child.poll() is None, "the run ended early"
        # Ignored, the signal is dropped as it is sent: the run then gets the rest of its input.
        child.send_signal(signal.SIGHUP)
        _, err = child.communicate(BARS_CSV.encode()[200:], timeout=60)
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, err) == (0, b"")
    assert out.read_text().startswith(RESULT_HEADER)


# ------------------------------------------------------ standard output


def run_shell(command, tmp_path):
    environment = subprocess_environment()
    environment["TAVREL"] = sys.executable
    return subprocess.run(
        ["/bin/sh", "-c", command],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=environment,
        timeout=120,
    )


CLOSED_STDOUT = [
    ("compute prices.csv -i sma:3", 2, "tavrel: error: standard output is closed (give --out FILE.csv"),
    ("signals prices.csv -s sma-crossover:2,3 --out s.csv", 2, "tavrel: error: standard output is closed"),
    ("sample --bars 3", 2, "tavrel: error: standard output is closed"),
    ("demo --bars 30", 2, "tavrel: error: standard output is closed"),
    ("compute prices.csv -i sma:3 --out o.csv", 0, ""),
]


@pytest.mark.parametrize(("arguments", "status", "message"), CLOSED_STDOUT, ids=[c[0] for c in CLOSED_STDOUT])
def test_closed_standard_output_is_a_clean_error(bars_csv, arguments, status, message):
    result = run_shell(f'"$TAVREL" -m tavrel {arguments} >&-', bars_csv.parent)
    assert result.returncode == status
    assert result.stderr.startswith(message) and result.stderr.count("\n") == (1 if message else 0)


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full here")
@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ("compute prices.csv -i sma:3 > /dev/full", "cannot write to standard output: No space left on device"),
        ("compute prices.csv -i sma:3 --out full", "full: cannot write it: No space left on device"),
    ],
)
def test_a_full_device_is_reported_by_name(bars_csv, arguments, message):
    if "--out" in arguments:
        if os.geteuid() != 0:
            pytest.skip("making a device node needs root")
        # A full device of our own, so that a tool that replaced it could not harm /dev/full.
        os.mknod(bars_csv.parent / "full", stat.S_IFCHR | 0o666, os.stat("/dev/full").st_rdev)
    result = run_shell(f'"$TAVREL" -m tavrel {arguments}', bars_csv.parent)
    assert result.returncode == 1
    assert result.stderr == f"tavrel: error: {message}\n"


@pytest.mark.parametrize("command", ["sample", "demo"])
def test_too_many_sample_bars_are_refused_before_any_work(run_main, command):
    from tavrel import sample

    status, out, err = run_main(command, "--bars", sample.MAX_BARS + 1)
    assert (status, out) == (2, "")
    assert err.startswith(f"tavrel: error: --bars takes a whole number from {int(command == 'demo')} to 2083969")
    # The last bar the series can have falls on the last date there is.
    assert sample.MAX_BARS == 2083969


def test_a_temporary_file_that_cannot_take_the_old_permissions_is_removed(tmp_path, monkeypatch):
    from tavrel.cli import _output

    out = tmp_path / "result.csv"
    out.write_text("earlier\n")

    def refuse(descriptor, mode):
        raise PermissionError(1, "Operation not permitted")

    monkeypatch.setattr(_output.os, "fchmod", refuse)
    with pytest.raises(_output.InputError, match="cannot write there"):
        _output.Outputs().open(_output.plan("--out", str(out)))
    assert leftovers(tmp_path) == []
    assert out.read_text() == "earlier\n"

