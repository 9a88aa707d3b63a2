"""make record: the README's pictures, docs/vok.gif and docs/vok.png."""

import os
import shutil
import tempfile
import time

from .. import children, vok, xserver
from ..build import Build
from ..errors import Failure
from ..settings import BUILD, Path, Setting, Whole
from ..xserver import XServer, find_window
from . import Command

# One GIF holds at most 256 frames; ten a second.
MOST_SECONDS = 25
FRAMES_PER_SECOND = 10
# The window at three times the frame; the count starts near a thousand and
# a few seconds of growth fill the field.
SCALE = 3
GROWTH_SECONDS = 6

SETTINGS = (
    BUILD,
    Setting("seconds", "RECORD_SECONDS", "--seconds", Whole(1, MOST_SECONDS, "seconds"), "3",
            "how much of the window the GIF holds (make record SECONDS=N)"),
    Setting("dir", "RECORD_DIR", "--dir", Path(), "docs", "where vok.gif and vok.png go"),
)


def main(values):
    build = Build(values.build)
    build.vok
    recorder = build.tool("tools/record", make="make build")
    facts = build.facts()
    if not shutil.which("convert"):
        raise Failure("ImageMagick's convert is missing (make deps installs it)")
    os.makedirs(values.dir, exist_ok=True)
    gif, png = os.path.join(values.dir, "vok.gif"), os.path.join(values.dir, "vok.png")
    with tempfile.TemporaryDirectory() as scratch, XServer(facts.frame_width * SCALE, facts.frame_height * SCALE) as x, vok.start(build, x):
        if find_window(x.display) is None:
            raise Failure("no vok window within %d s" % xserver.WINDOW_DEADLINE)
        time.sleep(GROWTH_SECONDS)
        still = os.path.join(scratch, "still.ppm")
        frames = values.seconds * FRAMES_PER_SECOND
        status, out = children.run([recorder, "--display", x.display, "--gif", gif, "--still", still,
                                    "--frames", str(frames), "--interval-ms", str(1000 // FRAMES_PER_SECOND)],
                                   timeout=frames + 120, stderr=None)
        if status != 0:
            raise Failure("tools/record failed (status %s)" % status)
        status, _ = children.run(["convert", still, png], timeout=120)
        if status != 0:
            raise Failure("cannot convert the still to %s" % png)
    print("record: %s frames in %s, the still in %s" % (out.strip(), gif, png))
    return 0


COMMAND = Command(
    name="record",
    summary="docs/vok.gif and docs/vok.png, the README's pictures, from vok on a virtual X server (make record)",
    about="""
Runs vok on a virtual X server of its own three times the frame's size, lets
the count grow for a few seconds, then grabs RECORD_SECONDS of its window at
ten frames a second with tools/record into vok.gif (the frame, looping,
written with the program's own GIF writer) and keeps the last grab, at the
window's own scale, as vok.png (ImageMagick converts it).
""",
    settings=SETTINGS,
    main=main)
