"""Runs a command as the leader of its process group, and ends the whole group when it is ended itself.

    python3 keeper.py GRACE COMMAND...

A parent-death signal reaches only the process it was set on, not what that
process starts: a build whose driver is killed with SIGKILL would leave make
and its compilers running. Started by children.start(keep_group=True), the
keeper holds the driver's parent-death signal, and on SIGTERM, SIGINT or
SIGHUP sends SIGTERM to its group, waits GRACE seconds for the command, then
SIGKILL to the group, itself included. Otherwise it exits with the
command's status.
"""

import os
import signal
import subprocess
import sys
import time


def main(argv):
    grace, command = float(argv[0]), argv[1:]
    ended = []
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, lambda signum, frame: ended.append(signum))
    child = subprocess.Popen(command)
    while child.poll() is None and not ended:
        time.sleep(0.05)
    if not ended:
        return 128 - child.returncode if child.returncode < 0 else child.returncode
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    os.killpg(0, signal.SIGTERM)
    end = time.monotonic() + grace
    while child.poll() is None and time.monotonic() < end:
        time.sleep(0.02)
    os.killpg(0, signal.SIGKILL)
    return 128 + ended[0]


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
