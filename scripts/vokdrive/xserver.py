"""A virtual X server of the driver's own, and what it asks of one.

XServer starts Xvfb on the first free display number, which Xvfb itself
picks and writes to a pipe (-displayfd), with no TCP listener; it is a child
of the driver (children.py), so it never outlives it. On the way out it is
ended (TERM, then KILL after the grace). A server ended by KILL leaves its
socket file behind (a server that picks its number with -displayfd writes no
lock file; one that did would leave that too). The driver removes them
only while they are still its server's: the socket the same file it saw
at the start, with nothing answering on it; the lock naming its server.
"""

import os
import select
import socket
import subprocess
import time

from . import children
from .errors import Failure, Missing

# The screen the commands run vok on, as the end-to-end tests do.
WIDTH, HEIGHT = 1920, 1080
# Xvfb is up in well under a second, vok's window in a few; these only bound
# a server or a program that hangs.
START_DEADLINE = 30
WINDOW_DEADLINE = 30


class XServer:
    """with XServer() as x: x.display is ":N", x.env() an environment for its clients.

    width, height: the screen's size (24-bit colour); cpus: the CPUs the
    server runs on; nice: the niceness asked for it (x.nice is the one it
    got, which is the driver's where the system refuses a lower one); grace:
    how long SIGTERM has to end it before SIGKILL.
    """

    def __init__(self, width=WIDTH, height=HEIGHT, cpus=None, nice=None, grace=5.0):
        self.size = "%dx%d" % (width, height)
        self.cpus = cpus
        self.asked_nice = nice
        self.nice = None
        self.grace = grace
        self.child = None
        self.number = None

    @property
    def display(self):
        return ":%d" % self.number

    @property
    def pid(self):
        return self.child.pid

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def __enter__(self):
        read, write = os.pipe()
        try:
            self.child = children.start(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cpus=self.cpus,
                nice=self.asked_nice, grace=self.grace)
        except BaseException:
            os.close(read)
            raise
        finally:
            os.close(write)
        try:
            self.number = self._display_number(read)
            self._socket = os.stat(self._paths()[0]).st_ino
            self.nice = os.getpriority(os.PRIO_PROCESS, self.child.pid)
        except BaseException:
            self.child.stop()
            raise
        finally:
            os.close(read)
        return self

    def _paths(self):
        return "/tmp/.X11-unix/X%d" % self.number, "/tmp/.X%d-lock" % self.number

    def _display_number(self, fd):
        text = b""
        end = time.monotonic() + START_DEADLINE
        while not text.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise Failure("Xvfb did not start within %d s" % START_DEADLINE)
            chunk = os.read(fd, 16)
            if not chunk:
                raise Failure("Xvfb did not start (it ended with status %s)" % self.child.wait(5))
            text += chunk
        return int(text)

    def _lock_owner(self):
        try:
            with open(self._paths()[1]) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def _socket_left(self):
        """True when the socket file is the one the server made and nothing answers on it any more."""
        path = self._paths()[0]
        try:
            if os.stat(path).st_ino != self._socket:
                return False
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                probe.settimeout(5)
                probe.connect(path)
            return False
        except ConnectionRefusedError:
            return True
        except OSError:
            return False

    def __exit__(self, *exc):
        with children.shielded():
            self.child.stop()
            socket_path, lock = self._paths()
            if self._socket_left():
                os.unlink(socket_path)
            if self._lock_owner() == self.child.pid:
                os.unlink(lock)


def screen_size(display):
    """The screen's WxH as xdpyinfo gives it, or None."""
    try:
        status, out = children.run(["xdpyinfo", "-display", display], timeout=30)
    except Missing:
        return None
    for line in out.splitlines():
        fields = line.split()
        if status == 0 and fields[:1] == ["dimensions:"] and len(fields) > 1:
            return fields[1]
    return None


def find_window(display, name="^vok$", deadline=WINDOW_DEADLINE):
    """The id of the first window whose name matches, waited for; None after deadline seconds."""
    end = time.monotonic() + deadline
    while True:
        status, out = children.run(["xdotool", "search", "--name", name], timeout=30,
                                   env=dict(os.environ, DISPLAY=display))
        if status == 0 and out.split():
            return out.split()[0]
        if time.monotonic() >= end:
            return None
        time.sleep(0.1)
