"""make score: this machine's capacity for vok, from fixed-count probes within a time budget, with its report."""

import os
import random
import statistics
import time

from .. import capacity, placement, score_report, settle_report, vok, workload, xserver
from ..build import Build
from ..errors import Failure
from ..settings import BUILD, Setting, Whole
from ..xserver import screen_size
from . import Command
from .settle import new_directory

# The least budget: the CPU sample, the X server and a few bracketing probes.
LEAST_S = 30
# Kept back from the budget for what follows the last probe (the estimate
# and its bootstrap, the files): well under a second on the machine it was
# built on, and vok's start and end run over the plan's allowance a little.
RESERVE_S = 3
SEED = 1  # the bootstrap's and the permutation tests' random numbers: a run's estimate can be redone

SETTINGS = (
    BUILD,
    Setting("seconds", "SCORE_SECONDS", "--seconds", Whole(LEAST_S, unit="seconds"), "300",
            "the time budget of a run, from its start to its last line; the probes are chosen to fit it"),
    Setting("runs", "RUNS", "--runs", Whole(), "1", "runs one after another, with the spread of their scores"),
    placement.cpus_setting("SCORE_CPUS"),
)


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def _p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(0.99 * len(ordered)))] if ordered else None


def _server_seconds(x):
    try:
        return capacity.parse_pid_stat(_read("/proc/%d/stat" % x.pid), os.sysconf("SC_CLK_TCK"))
    except (OSError, ValueError, IndexError):
        return 0.0


def _failed(run, count, log):
    lines = [line for line in run.log.splitlines() if line.strip() and not line.startswith("ALSA")]
    return Failure("vok at %s sprites ended with status %d%s (its log: %s)" % (
        capacity.format_count(count), run.status, ": " + lines[-1] if lines else "", log))


def run_probe(build, x, place, req, index, top):
    """Runs one probe into top/probe-NN-COUNT/; its Taken (score_report.Taken)."""
    directory = os.path.join(top, "probe-%02d-%d" % (index, req.count))
    os.makedirs(directory)
    timed_on = [place.vok[0]]
    before = workload.timed(build, os.path.join(directory, "workload-before.json"), timed_on) \
        if req.workload else None
    ticks = os.sysconf("SC_CLK_TCK")
    shared = place.server in place.vok
    server_before = _server_seconds(x) if shared else 0.0
    stat_before = _read("/proc/stat")
    frames_log, vok_log = os.path.join(directory, "frames.log"), os.path.join(directory, "vok.log")
    run = vok.run_fixed(build, x, req.count, req.seconds, cpus=list(place.vok), frame_log=frames_log,
                        log_path=vok_log)
    stat_after = _read("/proc/stat")
    server_after = _server_seconds(x) if shared else 0.0
    after = workload.timed(build, os.path.join(directory, "workload-after.json"), timed_on) \
        if req.workload else None
    if run.status != 0:
        raise _failed(run, req.count, vok_log)
    try:
        records = capacity.parse_frame_log(_read(frames_log))
        probe = capacity.probe_from_records(req.count, records, req.warmup_s, phase=req.phase,
                                            workload=(before, after) if before and after else None)
    except (OSError, ValueError) as e:
        raise Failure("the frame log of vok at %s sprites cannot be read (%s): %s" % (
            capacity.format_count(req.count), e, frames_log)) from None
    # vok's own time (its rusage; the server's too where it shares vok's CPUs)
    # is left out of the CPUs' busy time: the rest is other processes.
    own = (run.cpu_seconds or 0.0) + (server_after - server_before)
    cpu = capacity.cpu_shares(capacity.parse_proc_stat(stat_before), capacity.parse_proc_stat(stat_after),
                              place.vok, own_seconds=own, ticks_per_second=ticks)
    probe = capacity.with_reasons(probe, capacity.judge_probe(cpu, probe.misses))
    start = records[0].due_ns + round(req.warmup_s * 1e9)
    kept = [r for r in records if r.due_ns >= start]
    return score_report.Taken(
        index=index, request=req, probe=probe, status=run.status,
        period_ns=capacity.refresh_period_ns(records),
        step_p99_ms=_p99([r.render_end_ns - r.wake_ns for r in kept]) / 1e6,
        present_p99_ms=_p99([r.present_end_ns - r.render_end_ns for r in kept]) / 1e6,
        cpu=cpu, vok_cpu_s=run.cpu_seconds, directory=directory)


def _progress(taken, probe, left):
    said = "score: probe %d, %s at %s sprites: %d of %d windows held, %d missed" % (
        taken.index, taken.request.phase, capacity.format_count(probe.count), probe.held, probe.windows,
        probe.missed)
    if probe.disturbed:
        said += "; disturbed: " + "; ".join(probe.reasons)
    return said + "; %s left" % capacity.format_duration(max(left, 0))


def score_once(build, budget, given_cpus, directory):
    """One run into directory; prints its last line and returns its report."""
    began = time.monotonic()
    os.makedirs(directory, exist_ok=True)
    version = vok.version(build)
    place = placement.choose(given_cpus)
    plan = capacity.Plan(ceiling=build.facts().count_ceiling)
    rng = random.Random(SEED)
    taken, state = [], ()
    with placement.server(place) as x:
        print("score: %s, on %s; at most %s; report in %s" % (
            place.words(x.nice), x.display, capacity.format_duration(budget), directory), flush=True)
        while True:
            left = budget - (time.monotonic() - began) - RESERVE_S
            req = capacity.next_probe(state, left, plan)
            if req is None:
                break
            t = run_probe(build, x, place, req, len(taken) + 1, directory)
            taken.append(t)
            # The run's marks are made afresh from the probes as judged alone,
            # so that a reference that moves (the workload's median, the
            # frame step's line) leaves no stale mark behind.
            state = capacity.mark_contradictions(
                capacity.mark_disagreements(capacity.mark_drift([t.probe for t in taken]), rng))
            score_report.write_probes(directory, taken, state)
            print(_progress(t, state[-1], budget - (time.monotonic() - began)), flush=True)
        screen = screen_size(x.display)
    if not taken:
        raise Failure("no probe fits in a budget of %d s" % budget)
    period_ms = statistics.median(t.period_ns for t in taken if t.period_ns) / 1e6
    result = capacity.estimate(state, period_ms, rng)
    elapsed = time.monotonic() - began
    machine = settle_report.machine(screen, _read(os.path.join(taken[0].directory, "vok.log")),
                                    1000 / period_ms, version)
    rep = score_report.write_run(directory, result, taken, budget_s=budget, elapsed_s=elapsed,
                                 place_facts=place.facts(x.nice), machine=machine, plan=plan, seed=SEED,
                                 date=score_report.now())
    print(rep["summary"], flush=True)
    return rep


def main(values):
    build = Build(values.build)
    build.vok, build.facts()
    top = new_directory(build, "score")
    if values.runs == 1:
        score_once(build, values.seconds, values.cpus, top)
        return 0
    for k in range(1, values.runs + 1):
        print("score: run %d of %d" % (k, values.runs), flush=True)
        score_once(build, values.seconds, values.cpus, os.path.join(top, "run-%d" % k))
    print(score_report.write_spread(top)["summary"], flush=True)
    return 0


COMMAND = Command(
    name="score",
    summary="this machine's capacity for vok from fixed-count probes, with a report of the run (make score)",
    about="""
Runs vok under a virtual X server of its own (Xvfb %dx%d) in fixed-count
mode at a sequence of sprite counts, each a probe: a warm-up whose rate
windows do not count, then seconds whose 60-refresh windows either keep the
display's rate (less one) or not. vok runs on the two least busy CPUs (of a
2 s sample of /proc/stat), the X server on the third at nice %d (at normal
priority where that is refused), and the fixed workload (bench_scene's
render of 100 000 sprites) on vok's first CPU before and after each probe
but the first, bracketing ones. The counts double from 1 000 until one
holds fewer than half its windows, are bisected, then spread around the
middle; a probe disturbed by steal, other processes on vok's CPUs, a
workload off the run's, a frame step off the run's line or late wake-ups is
named and taken again while the budget lasts.

The score is N50, the count at which half the windows hold, from a logistic
fit in ln N, with its 95 %% interval (a two-stage bootstrap); beside it N95,
the highest count held in 95 %% of windows, and the frame capacity, the
count at which the frame step plus the present fill the refresh period.

Each run writes build/score/<date>-<time>/: probes.csv, report.json,
curve.svg, and a folder per probe with its frames.log, vok.log and the
workload's timings. The last line is the score, or "disturbed: ..." when it
rests on disturbed probes, or says that no probe holds half its windows or
that the fit does not fall with N. RUNS=N runs it N times (run-1 .. run-N)
and writes spread.json.

Exits 0 when every run completed (with a score or not), 1 when vok failed,
2 on a setting it does not take.
""" % (xserver.WIDTH, xserver.HEIGHT, placement.SERVER_NICE),
    settings=SETTINGS,
    main=main)
