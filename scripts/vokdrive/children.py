"""Child processes that never outlive the driver, and the signals that end it.

The driver sets a parent-death signal on itself first thing (guard), so
that when the process that started it ends, however it ends (make killed
with SIGKILL included), the kernel sends it SIGTERM. Every child it starts
(start, run):

- takes SIGTERM from the kernel when the driver ends, however the driver
  ends: a parent-death signal set between fork and exec. The kernel sends
  it when the *thread* that forked the child ends, so children are started
  from the main thread only (the driver has no other);
- runs in a session and process group of its own, so Ctrl+C or a closing
  terminal reaches only the driver, which ends its children in order (the
  innermost first: vok before its server) and exits 128 + the signal: 129
  for SIGHUP, 130 for SIGINT, 143 for SIGTERM.

Ending a child is SIGTERM to its process group, a grace for the child to
end, then SIGKILL to the group, sent before the child is reaped so that the
group's number cannot have been taken by another; the stop returns once
every process of the group is gone (within 2 s). A build run this way takes
its compilers with it. Signals that arrive while children are being ended
(shielded) wait until that is done.
"""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from .errors import Missing

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)

# The first of SIGHUP, SIGINT, SIGTERM to arrive, whether Stopped was raised
# for it, and how deep in shielded code the main thread is.
_state = {"signal": None, "raised": False, "shield": 0}
_live = []
# Run by its path: it needs nothing of the package, and the command under it
# sees the environment it was given, unchanged.
_KEEPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keeper.py")


class Stopped(BaseException):
    """A signal ended the command; status is what the driver exits with.

    A BaseException, so that no "except Exception" on the way swallows it.
    """

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.status = 128 + signum


def set_parent_death_signal(signum=signal.SIGTERM):
    if _libc.prctl(PR_SET_PDEATHSIG, int(signum), 0, 0, 0) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def _on_signal(signum, frame):
    if _state["signal"] is None:
        _state["signal"] = signum
    if _state["shield"] == 0 and not _state["raised"]:
        _state["raised"] = True
        raise Stopped(_state["signal"])


def guard(parent):
    """Called once, at the driver's start: parent is the pid its parent had when it began.

    Returns False when that parent has already gone (before the parent-death
    signal was set, so it would never come).
    """
    set_parent_death_signal(signal.SIGTERM)
    for signum in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, _on_signal)
    return os.getppid() == parent


def received():
    """The status for the signal that arrived, or None."""
    return None if _state["signal"] is None else 128 + _state["signal"]


@contextlib.contextmanager
def shielded():
    """Code a signal must not cut short (ending children): Stopped comes after it."""
    _state["shield"] += 1
    try:
        yield
    finally:
        _state["shield"] -= 1
    if _state["shield"] == 0 and _state["signal"] is not None and not _state["raised"]:
        _state["raised"] = True
        raise Stopped(_state["signal"])


def _status(code):
    """Popen's return code as a shell gives it: 128 + N for signal N."""
    return 128 - code if code < 0 else code


# How long a stop waits for a killed group's last processes to be gone.
_KILL_WAIT_S = 2.0


def _group_alive(pgid):
    """Whether a process of group pgid is still running (not a zombie)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        if fields[0] not in ("Z", "X") and int(fields[2]) == pgid:
            return True
    return False


class Child:
    """A started child; a context manager that ends it on the way out."""

    def __init__(self, popen, grace):
        self.popen = popen
        self.pid = popen.pid
        self.grace = grace
        self.status = None
        self.rusage = None  # its resource use (os.wait4's), once reaped here

    def _exited(self):
        """True once the child has ended; it is left unreaped (its group number stays ours)."""
        if self.status is not None:
            return True
        try:
            return os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
        except ChildProcessError:
            return True

    def running(self):
        return not self._exited()

    def _reap(self):
        if self.status is None:
            if self.popen.returncode is None:
                with contextlib.suppress(OSError):
                    os.killpg(self.pid, signal.SIGKILL)  # whatever of its group is left
                # SIGKILL ends a process soon, not at once: the group is
                # waited for while the unreaped leader still holds its number.
                end = time.monotonic() + _KILL_WAIT_S
                while _group_alive(self.pid) and time.monotonic() < end:
                    time.sleep(0.005)
                # wait4, not Popen.wait: the same reaping, with the child's
                # CPU time (the score counts it against its CPUs' busy time).
                try:
                    _, code, self.rusage = os.wait4(self.pid, 0)
                    self.popen.returncode = os.waitstatus_to_exitcode(code)
                except ChildProcessError:
                    self.popen.returncode = 0  # reaped elsewhere; Popen.wait says 0 then too
            self.status = _status(self.popen.returncode)
            with contextlib.suppress(ValueError):
                _live.remove(self)
        return self.status

    def wait(self, timeout=None):
        """The exit status once the child ends; None when timeout seconds pass first."""
        end = None if timeout is None else time.monotonic() + timeout
        while not self._exited():
            if end is not None and time.monotonic() >= end:
                return None
            time.sleep(0.05)
        return self._reap()

    def signal(self, signum):
        if not self._exited():
            with contextlib.suppress(OSError):
                os.killpg(self.pid, signum)

    def stop(self):
        """Ends the child and its group (TERM, the grace, KILL); its exit status. Safe to repeat."""
        with shielded():
            if self.status is None:
                self.signal(signal.SIGTERM)
                end = time.monotonic() + self.grace
                while not self._exited() and time.monotonic() < end:
                    time.sleep(0.02)
            return self._reap()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(argv, *, grace=5.0, cpus=None, nice=None, keep_group=False, **popen):
    """Starts argv as a child that cannot outlive the driver (see above); a Child.

    cpus: the CPUs it may run on (inherited by what it starts). nice: its
    niceness, where the system allows it (a lower one needs privilege;
    refused, it keeps the driver's: os.getpriority tells which it got). keep_group:
    for a command that starts processes of its own (a build), which the
    parent-death signal would not reach: it runs under keeper.py, which ends
    the whole group when the driver ends, even by SIGKILL. popen: the rest of
    subprocess.Popen's arguments (env, stdin, stdout, stderr, pass_fds, cwd);
    stdin is /dev/null unless given. errors.Missing when argv[0] is not
    installed.
    """
    if keep_group:
        if not shutil.which(argv[0], path=(popen.get("env") or os.environ).get("PATH")):
            raise Missing(argv[0])
        argv = [sys.executable, _KEEPER, str(grace)] + list(argv)
    if threading.current_thread() is not threading.main_thread():
        raise RuntimeError("children are started from the main thread: their parent-death signal is its")
    driver = os.getpid()

    def prepare():
        set_parent_death_signal(signal.SIGTERM)
        if os.getppid() != driver:
            os._exit(143)  # the driver ended before the signal was set
        if cpus:
            os.sched_setaffinity(0, cpus)
        if nice is not None:
            with contextlib.suppress(OSError):
                os.setpriority(os.PRIO_PROCESS, 0, nice)

    popen.setdefault("stdin", subprocess.DEVNULL)
    try:
        child = Child(subprocess.Popen(argv, preexec_fn=prepare, start_new_session=True, **popen), grace)
    except FileNotFoundError:
        raise Missing(argv[0]) from None
    _live.append(child)
    return child


def run(argv, *, timeout, **popen):
    """Runs a short helper to its end: (status, standard output as text); status None when it overran timeout.

    Standard error goes to /dev/null unless given.
    """
    popen.setdefault("stderr", subprocess.DEVNULL)
    with start(argv, stdout=subprocess.PIPE, grace=1.0, **popen) as child, child.popen.stdout:
        try:
            out, _ = child.popen.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            child.stop()
            return None, ""
        return child._reap(), out.decode(errors="replace")


def stop_all():
    """Ends every child still running, the last started first."""
    with shielded():
        for child in reversed(list(_live)):
            child.stop()
