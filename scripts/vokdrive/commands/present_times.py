"""make present-times: one 1920 x 1080 present timed through each path, with the ratios to GL."""

import json
import os

from .. import children, vok
from ..build import Build
from ..errors import Failure
from ..settings import BUILD, Setting, Whole
from ..xserver import XServer
from . import Command

PATHS = ["gl", "software", "sdl-surface"]
KEYS = ["median_ms", "p99_ms", "cpu_ms", "server_cpu_ms"]

SETTINGS = (
    BUILD,
    Setting("frames", "PRESENT_FRAMES", "--frames", Whole(), "300", "timed presents per path"),
)


def main(values):
    build = Build(values.build)
    program = build.tool("bench/present_times", make="make build")
    rows = []
    with XServer() as x:
        for path in PATHS:
            # Each run's last line: path=… surface=… median_ms=… and the rest.
            status, out = children.run([program, path, str(values.frames)], timeout=600,
                                       env=x.env(VOK_SERVER_PID=x.pid))
            lines = out.strip().splitlines()
            row = vok.fields(lines[-1]) if lines else None
            if not row or not all(k in row for k in ["path", "surface"] + KEYS):
                raise Failure("the %s run printed nothing" % path)
            rows.append(row)
    gl = rows[0]
    print("%-13s%-10s" % ("path", "surface") + "".join("%14s" % k for k in KEYS))
    for r in rows:
        print("%-13s%-10s" % (r["path"], r["surface"]) + "".join("%14.3f" % float(r[k]) for k in KEYS))
    ratios = {}
    for r in rows[1:]:
        ratio = {k: float(r[k]) / float(gl[k]) if float(gl[k]) > 0 else None for k in KEYS}
        ratios[r["path"] + "/gl"] = ratio
        print("%-23s" % (r["path"] + "/gl") + "".join("%14.3f" % v if v is not None else "%14s" % "-"
                                                       for v in ratio.values()))
    out = build.file("bench/present_times.json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        json.dump({"runs": rows, "ratios": ratios}, f, indent=1)
    return 0


COMMAND = Command(
    name="present-times",
    summary="one 1920x1080 present timed through each path, with the ratios to GL (make present-times)",
    about="""
Times one 1920 x 1080 present through the GL path, the software path and
SDL's window surface (the peer), one after the other, on a virtual X server
of its own, and prints the medians, the 99th percentiles, the CPU time per
frame of the process and of the X server, with the ratios to GL; the figures
also go to build/bench/present_times.json.
""",
    settings=SETTINGS,
    main=main)
