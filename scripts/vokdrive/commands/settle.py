"""make settle: how vok's readout settles, or where its search went, with a report of each run."""

import datetime
import os
import time

from .. import placement, readout, settle_report, trace, vok, workload, xserver
from ..build import Build
from ..settings import BUILD, Setting, Whole
from ..xserver import screen_size
from . import Command

NOTE_EVERY = 60  # seconds between two progress lines
IDLE_SECONDS = 5

SETTINGS = (
    BUILD,
    Setting("limit", "SETTLE_LIMIT", "--limit", Whole(unit="seconds"), "3600",
            "the longest a run may take"),
    Setting("runs", "RUNS", "--runs", Whole(), "1",
            "runs one after another, with the spread of their figures"),
    placement.cpus_setting("SETTLE_CPUS"),
)


def idle_rate(build, x, cpus=None):
    """Refreshes per second vok counts in 5 s with no sprites on x (start-up included: a little under the rate)."""
    run = vok.run_fixed(build, x, 0, IDLE_SECONDS, cpus=cpus)
    if run.stats and isinstance(run.stats.get("frames"), int):
        return round(run.stats["frames"] / IDLE_SECONDS, 1)
    return None


def settle_once(build, limit, given_cpus, directory):
    """One run into directory; prints its verdict last and returns its report.

    vok, its X server and the fixed workload go where make score puts them
    (placement.py), so that a settle beside a score run measures the same.
    """
    os.makedirs(directory, exist_ok=True)
    version = vok.version(build)
    place = placement.choose(given_cpus)
    ms = workload.timed(build, os.path.join(directory, "workload.json"), [place.vok[0]])
    with placement.server(place) as x:
        rate = idle_rate(build, x, list(place.vok))
        with open(os.path.join(directory, "vok.log"), "wb") as log, \
                open(os.path.join(directory, "trace.csv"), "w") as csv, \
                open(os.path.join(directory, "readout.log"), "ab") as errors:
            csv.write("seconds,readout\n")
            child = vok.start(build, x, log=log, cpus=list(place.vok))
            print("settle: vok on %s for at most %d s (%s); report in %s/%s%s" % (
                x.display, limit, place.words(x.nice), directory,
                " (fixed workload %.4f ms)" % ms if ms is not None else "",
                " (idle rate %.1f Hz)" % rate if rate is not None else ""), flush=True)
            ended, status, seconds = follow(build, x, child, limit, csv, errors, place.rest)
        screen = screen_size(x.display)
    rep = settle_report.write_run(directory, build.facts(), limit=limit, seconds=seconds, ended=ended,
                                  screen=screen, status=status, workload_ms=ms, display_rate=rate,
                                  version=version, cpus=place.facts(x.nice), score_dir=build.file("score"))
    print(rep["summary"], flush=True)
    return rep


def follow(build, x, child, limit, csv, errors, helper_cpus=()):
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
            count, _ = readout.read(build, x.display, stderr=errors, cpus=list(helper_cpus))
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


def new_directory(build, kind="settle"):
    """build/<kind>/<date>-<time>, made (a suffix where one of that second exists)."""
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    top = build.file("%s/%s" % (kind, stamp))
    suffix = 1
    while os.path.exists(top):
        suffix += 1
        top = build.file("%s/%s-%d" % (kind, stamp, suffix))
    os.makedirs(top)
    return top


def main(values):
    build = Build(values.build)
    build.vok, build.readout, build.facts()
    top = new_directory(build)
    if values.runs == 1:
        return 1 if settle_once(build, values.limit, values.cpus, top)["vok_died"] else 0
    failed = 0
    for k in range(1, values.runs + 1):
        print("settle: run %d of %d" % (k, values.runs), flush=True)
        failed |= settle_once(build, values.limit, values.cpus, os.path.join(top, "run-%d" % k))["vok_died"]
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
wander the search can take most of an hour. vok, its X server and the fixed
workload run where make score puts them: vok on the two least busy CPUs,
the server on the third at nice -10 (SETTLE_CPUS names them instead).

Each run writes build/settle/<date>-<time>/: trace.csv (seconds,readout),
vok.log (vok's standard output and error), report.json and plot.svg. The last
line says whether the readout settled (the score) or, if not, the band the
search went through, or which dead end it met: the count at 0 or at its
ceiling, which both hold the readout still and so end the run early. Where
build/score/ holds a score of the same machine and vok build, the report and
the plot show the latest one, and where the search ended against it.

RUNS=N runs it N times one after another, in run-1 .. run-N of one
directory, and writes spread.json there: the spread of the scores (or the
bands' medians) beside the time of a fixed CPU workload (the scene render at
100 000 sprites, bench/scene.cpp) taken before each run.

Exits 0 when every run completed (settled or not), 1 when vok died or nothing
could run, 2 on a setting it does not take.
""" % (xserver.WIDTH, xserver.HEIGHT, trace.HOLD_SECONDS),
    settings=SETTINGS,
    main=main)
