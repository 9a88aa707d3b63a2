"""The readout read off vok's window by tools/readout."""

import subprocess

from . import children

# A reading takes a fraction of a second; this only bounds one that hangs.
READ_DEADLINE = 20


def read(build, display, stderr=subprocess.STDOUT, cpus=None):
    """(readout, text) on display (":N"): the readout as a whole number, or None, and the tool's output.

    stderr: where the tool's messages go (by default into text, which then
    says why it read none); cpus: the CPUs the tool runs on (unset: any).
    """
    status, out = children.run([build.readout, "--display", display], timeout=READ_DEADLINE, stderr=stderr,
                               cpus=cpus or None)
    text = out.strip()
    if status == 0 and text.isdigit():
        return int(text), text
    if status is None:
        text = "readout: no answer within %d s" % READ_DEADLINE
    return None, text
