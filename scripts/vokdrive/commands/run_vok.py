"""make run: vok on the display set, or on a virtual X server of the driver's own."""

import os

from .. import readout, vok, xserver
from ..build import Build
from ..settings import BUILD, Path, Setting
from ..xserver import XServer
from . import Command

EVERY = 3  # seconds between two readouts


def main(values):
    build = Build(values.build)
    program = build.vok
    if values.display:
        # vok in the driver's place: the terminal's signals reach it, and it
        # keeps the driver's parent-death signal.
        os.execve(program, [program], dict(os.environ, DISPLAY=values.display))
    build.readout
    with XServer() as x:
        print("run-vok: no display set; started a virtual X server (Xvfb %s) on %s - Ctrl+C stops both"
              % (x.size, x.display), flush=True)
        with vok.start(build, x) as child:
            while child.wait(timeout=EVERY) is None:
                count, text = readout.read(build, x.display)
                if not child.running():
                    break
                print("readout: %d" % count if count is not None else text, flush=True)
            status = child.wait()
    print("run-vok: vok ended with status %d" % status, flush=True)
    return status


COMMAND = Command(
    name="run-vok",
    summary="vok on the display set, else on a virtual X server with the readout every few seconds (make run)",
    about="""
With DISPLAY set, runs vok there. Otherwise starts a virtual X server of its
own (Xvfb %dx%d), says so on one line, and prints the readout every %d s
(as tools/readout reads it off the window) until Ctrl+C, which stops both.
Neither vok nor the server outlives the command, however it ends.
""" % (xserver.WIDTH, xserver.HEIGHT, EVERY),
    settings=(BUILD, Setting("display", "DISPLAY", "--display", Path("DISPLAY", "an X display name such as :0"), None,
                             "the X display to run vok on (unset: a virtual X server of the command's own)")),
    main=main)
