"""make settle: how vok's readout settles, or where its search went, with a report of each run."""

import datetime
import json
import os
import time

from .. import children, readout, settle_report, trace, vok, xserver
from ..build import Build
from ..settings import BUILD, Setting, Whole
from ..xserver import XServer, screen_size
from . import Command

NOTE_EVERY = 60  # seconds between two progress lines
IDLE_SECONDS = 5
# The fixed CPU workload timed before each run (bench/scene.cpp).
WORKLOAD_ROW = "scene/render/100000"

SETTINGS = (
    BUILD,
    Setting("limit", "SETTLE_LIMIT", "--limit", Whole(unit="seconds"), "3600",
            "the longest a run may take"),
    Setting("runs", "RUNS", "--runs", Whole(), "1",
            "runs one after another, with the spread of their figures"),
)


def time_workload(build, directory):
    """Milliseconds of thread CPU time for one render of the fixed workload (the median of ten rounds), or None.

    Keeps the program's figures in directory/workload.json.
    """
    program = build.file("bench/bench_scene")
    if not os.access(program, os.X_OK):
        return None
    out = os.path.join(directory, "workload.json")
    status, _ = children.run([program, "--filter=" + WORKLOAD_ROW, "--rounds=10", "--out=" + out], timeout=600)
    try:
        with open(out) as f:
            rows = json.load(f)["rows"]
    except (OSError, ValueError, KeyError):
        return None
    for row in rows:
        if status == 0 and row.get("name") == WORKLOAD_ROW:
            return round(row["median"] * row["items_per_call"] / 1e6, 4)
    return None


def idle_rate(build, x):
    """Refreshes per second vok counts in 5 s with no sprites on x (start-up included: a little under the rate)."""
    run = vok.run_fixed(build, x, 0, IDLE_SECONDS)
    if run.stats and isinstance(run.stats.get("frames"), int):
        return round(run.stats["frames"] / IDLE_SECONDS, 1)
    return None


def settle_once(build, limit, directory):
    """One run into directory; prints its verdict last and returns its report."""
    os.makedirs(directory, exist_ok=True)
    ms = time_workload(build, directory)
    with XServer() as x:
        rate = idle_rate(build, x)
        with open(os.path.join(directory, "vok.log"), "wb") as log, \
                open(os.path.join(directory, "trace.csv"), "w") as csv, \
                open(os.path.join(directory, "readout.log"), "ab") as errors:
            csv.write("seconds,readout\n")
            child = vok.start(build, x, log=log)
            print("settle: vok on %s for at most %d s; report in %s/%s%s" % (
                x.display, limit, directory,
                " (fixed workload %.4f ms)" % ms if ms is not None else "",
                " (idle rate %.1f Hz)" % rate if rate is not None else ""), flush=True)
            ended, status, seconds = follow(build, x, child, limit, csv, errors)
        screen = screen_size(x.display)
    rep = settle_report.write_run(directory, build.facts(), limit=limit, seconds=seconds, ended=ended,
                                  screen=screen, status=status, workload_ms=ms, display_rate=rate)
    print(rep["summary"], flush=True)
    return rep


def follow(build, x, child, limit, csv, errors):
    """Reads the readout each second until one holds for trace.HOLD_SECONDS, vok dies or limit passes.

    Returns (ended, vok's status or None, seconds).
    """
    start = time.monotonic()
    last = changed = None
    next_note = NOTE_EVERY
    with child:
        while True:
            time.sleep(1)
            t = int(time.monotonic() - start)
            if not child.running():
                return "died", child.wait(), t
            count, _ = readout.read(build, x.display, stderr=errors)
            if count is not None:
                csv.write("%d,%d\n" % (t, count))
                csv.flush()
                if count != last:
                    last, changed = count, t
                elif t - changed >= trace.HOLD_SECONDS:
                    return "held", None, t
            if t >= next_note:
                print("settle: %d s, readout %s" % (t, last if last is not None else "none"), flush=True)
                next_note += NOTE_EVERY
            if t >= limit:
                return "limit", None, t


def new_directory(build):
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    top = build.file("settle/" + stamp)
    suffix = 1
    while os.path.exists(top):
        suffix += 1
        top = build.file("settle/%s-%d" % (stamp, suffix))
    os.makedirs(top)
    return top


def main(values):
    build = Build(values.build)
    build.vok, build.readout, build.facts()
    top = new_directory(build)
    if values.runs == 1:
        return 1 if settle_once(build, values.limit, top)["vok_died"] else 0
    failed = 0
    for k in range(1, values.runs + 1):
        print("settle: run %d of %d" % (k, values.runs), flush=True)
        failed |= settle_once(build, values.limit, os.path.join(top, "run-%d" % k))["vok_died"]
    print(settle_report.write_spread(top)["summary"], flush=True)
    return 1 if failed else 0


COMMAND = Command(
    name="settle",
    summary="vok until its readout holds one count for %d s, with a report of the run (make settle)"
            % trace.HOLD_SECONDS,
    about="""
Runs vok under a virtual X server of its own (Xvfb %dx%d), reads the
readout each second with tools/readout, and stops when one readout has held
for %d s or after SETTLE_LIMIT seconds. The count settles only when six
recoveries in a row meet at one count, so on a machine whose frame times
wander the search can take most of an hour.

Each run writes build/settle/<date>-<time>/: trace.csv (seconds,readout),
vok.log (vok's standard output and error), report.json and plot.svg. The last
line says whether the readout settled (the score) or, if not, the band the
search went through, or which dead end it met: the count at 0 or at its
ceiling, which both hold the readout still and so end the run early.

RUNS=N runs it N times one after another, in run-1 .. run-N of one
directory, and writes spread.json there: the spread of the scores (or the
bands' medians) beside the time of a fixed CPU workload (the scene render at
100 000 sprites, bench/scene.cpp) taken before each run.

Exits 0 when every run completed (settled or not), 1 when vok died or nothing
could run, 2 on a setting it does not take.
""" % (xserver.WIDTH, xserver.HEIGHT, trace.HOLD_SECONDS),
    settings=SETTINGS,
    main=main)
