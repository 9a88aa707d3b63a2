"""make frametimes: vok held at sprite counts for each present, one table of the frame times it reported."""

import datetime
import json
import os
import sys

from .. import children, vok, xserver
from ..build import Build
from ..settings import BUILD, Counts, CpuList, Setting, Whole, Words, cpu_ranges
from ..xserver import XServer
from . import Command

SETTINGS = (
    BUILD,
    Setting("seconds", "FRAMETIMES_SECONDS", "--seconds", Whole(unit="seconds"), "20", "the length of each run"),
    Setting("counts", "FRAMETIMES_COUNTS", "--counts", Counts(), "1000 100000 300000", "the sprite counts"),
    Setting("presents", "FRAMETIMES_PRESENTS", "--presents", Words(("gl", "software"), "PRESENTS"), "gl software",
            "the presents (VOK_PRESENT)"),
    Setting("realtimes", "FRAMETIMES_REALTIME", "--realtime", Words(("on", "off"), "ON_OFF"), "on",
            "the display link's real-time request (VOK_REALTIME)"),
    Setting("busy", "FRAMETIMES_BUSY", "--busy", Whole(0, 999, "processes"), "0",
            "busy processes beside the runs, started and ended here"),
    Setting("cpus", "FRAMETIMES_CPUS", "--cpus", CpuList(), None,
            "the CPUs vok, Xvfb and the busy processes all run on (unset: wherever the driver runs)"),
)

TABLE_FIELDS = ["frames", "missed", "missed_per_1000", "render_p50_ms", "render_p99_ms", "present_p50_ms",
                "present_p99_ms", "windows", "windows_below_best"]


def describe(present, realtime, run):
    """One run's object in frametimes.json: its settings, every field of vok's stats line, and its notes."""
    out = {"present": present, "realtime": realtime, "sprites": run.sprites, "status": run.status}
    if run.stats:
        out.update(run.stats)
        refreshes = run.stats.get("frames", 0) + run.stats.get("missed", 0)
        out["missed_per_1000"] = round(1000.0 * run.stats.get("missed", 0) / refreshes, 2) if refreshes else None
    else:
        # The last line that is not the audio library's noise says what went wrong.
        lines = [l for l in run.log.splitlines() if l.strip() and not l.startswith("ALSA")]
        out["error"] = lines[-1] if lines else "no report line"
    for key, marker in (("priority", "display link: "), ("present_path", "present: ")):
        found = vok.log_line(run.log, marker)
        if found is not None:
            out[key] = found
    return out


def cell(run, key):
    value = run.get(key)
    if value is None:
        return "-"
    return format(value, ".2f") if isinstance(value, float) else str(value)


def print_table(runs):
    head = ["present", "rt", "sprites", "frames", "missed", "/1000", "render p50", "p99", "present p50", "p99",
            "windows", "below", "status"]
    rows = [[r["present"], r["realtime"], str(r["sprites"])] + [cell(r, k) for k in TABLE_FIELDS] + [str(r["status"])]
            for r in runs]
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(head)]
    print("  ".join(h.rjust(w) for h, w in zip(head, widths)))
    for row in rows:
        print("  ".join(v.rjust(w) for v, w in zip(row, widths)))
    print("times in ms; /1000: missed refreshes per 1000 (frames + missed)")
    for r in runs:
        notes = ["%s: %s" % (k, r[k]) for k in ("present_path", "priority", "error") if k in r]
        if notes:
            print("  %s rt %s %s: %s" % (r["present"], r["realtime"], r["sprites"], "; ".join(notes)))


def main(values):
    build = Build(values.build)
    build.vok
    plan = [(p, r, c) for p in values.presents for r in values.realtimes for c in values.counts]
    out = build.file("bench/frametimes.json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    cpus_text = cpu_ranges(values.cpus) if values.cpus else ""
    busy = [children.start(["bash", "-c", "while :; do :; done"], cpus=values.cpus, grace=1.0)
            for _ in range(values.busy)]
    runs = []
    with XServer(cpus=values.cpus) as x:
        print("frametimes: %d runs of %d s on %s%s, %d busy processes beside" % (
            len(plan), values.seconds, x.display, ", CPUs " + cpus_text if cpus_text else "", values.busy),
            flush=True)
        for n, (present, realtime, count) in enumerate(plan, 1):
            print("frametimes: run %d of %d: present %s, real-time %s, %d sprites" % (n, len(plan), present,
                                                                                      realtime, count),
                  file=sys.stderr, flush=True)
            run = vok.run_fixed(build, x, count, values.seconds, present=present, realtime=realtime,
                                cpus=values.cpus)
            runs.append(describe(present, realtime, run))
    for child in busy:
        child.stop()
    print_table(runs)
    document = {"date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
                "seconds": values.seconds, "busy": values.busy, "cpus": cpus_text or None, "runs": runs}
    with open(out, "w") as f:
        json.dump(document, f, indent=1)
    print("frametimes: figures in %s" % out)
    return 1 if any(r["status"] != 0 or "error" in r for r in runs) else 0


COMMAND = Command(
    name="frametimes",
    summary="vok at held sprite counts for each present: one table, build/bench/frametimes.json (make frametimes)",
    about="""
Runs vok with a held sprite count (VOK_SPRITES) on a virtual X server of its
own (Xvfb %dx%d), once per present, real-time setting and count, each run
FRAMETIMES_SECONDS long; prints one table of the frame times each run
reported on exit and writes them, every field of vok's line, to
build/bench/frametimes.json. Missed refreshes per 1000 are counted against
every refresh of the run: frames + missed.
""" % (xserver.WIDTH, xserver.HEIGHT),
    settings=SETTINGS,
    main=main)
