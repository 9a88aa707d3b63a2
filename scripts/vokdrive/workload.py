"""The fixed CPU workload: one render of the scene at 100 000 sprites (bench/scene.cpp), timed by bench_scene.

timed(build, out, cpus) runs bench_scene --filter=ROW --rounds=10 --out=out
on the CPUs given and returns the milliseconds of thread CPU time one render
took (the median of its rounds), or None when the program is not built or
wrote no such row. It is a measure of the machine's speed on those CPUs at
that moment, taken beside a run so that a machine that changed shows.
"""

import os

from . import capacity, children

ROW = "scene/render/100000"
# Ten rounds take about a second; this only bounds a program that hangs.
DEADLINE = 600


def timed(build, out, cpus=None):
    program = build.file("bench/bench_scene")
    if not os.access(program, os.X_OK):
        return None  # not built (make score and make settle build it)
    status, _ = children.run([program, "--filter=" + ROW, "--rounds=10", "--out=" + out], timeout=DEADLINE,
                             cpus=cpus)
    if status != 0:
        return None
    try:
        with open(out, encoding="utf-8") as f:
            return round(capacity.workload_ms(f.read(), ROW), 4)
    except (OSError, ValueError):
        return None
