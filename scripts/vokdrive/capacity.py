"""The capacity of a machine for vok, estimated from fixed-count probes.

Contract. Pure functions for the score driver (`make score`): the probe
planner, the estimators, the disturbance checks, the attribution of missed
refreshes and the wording of the last line. Nothing here reads a file, runs a
program or looks at the clock: the driver passes texts it has read and figures
it has measured, and any randomness comes from the `random.Random` it passes
in, so a seeded call gives the same answer every time. Standard library only.
Call from any one thread. Malformed input text raises ValueError naming what
is wrong; an estimate that the probes do not support is None, never a guess.

How the driver uses it
----------------------
A probe is one run of vok at a held count with its frame log:
``VOK_SPRITES=N VOK_SECONDS=<warm-up + measure> VOK_FRAME_LOG=F``. Its rate
windows are counted from the frame log (`probe_from_records`), so that the
windows of the warm-up are left out and a window holds when its rate is at
least the display's rate minus one (the count controller's rule), the display's
rate being the frame log's refresh period; the stats line's
windows_below_best is measured against the run's own best window instead,
which at a count the machine cannot carry is itself low, so it is not used.

    state = ()                                     # the probes so far
    while (req := next_probe(state, budget_left)) is not None:
        ...time the workload (req.workload), read /proc/stat, run vok...
        probe = probe_from_records(req.count, parse_frame_log(log_text),
                                   req.warmup_s, phase=req.phase,
                                   workload=(before_ms, after_ms))
        probe = with_reasons(probe, judge_probe(cpu_shares(...), probe.misses))
        state = mark_drift(state + (probe,))       # a workload off the run's
        state = mark_disagreements(state, rng)     # repeats that disagree
        state = mark_contradictions(state)         # below what higher counts hold
    result = estimate(state, period_ms, rng)
    print(score_line(result, elapsed_s))

Where things run: vok pinned to two quiet CPUs V (taskset -c V; its refresh
thread real-time, as by default), its X server pinned to a quiet CPU outside
V at nice -10 (taskset -c X nice -n -10 Xvfb ...): on vok's own CPUs the
server is preempted by the refresh thread and finishes its copy of the
previous frame late, and at normal priority beside other load it is slow to
wake, and either way the next present waits for it. The workload runs pinned
to V's first CPU; cpu_shares covers V, with own_seconds vok's CPU time (its
rusage).

Types: FrameRecord (the frame log's columns), Probe (one probe's outcome and
why it is disturbed), MissAttribution, HoldFit, Interval, FrameCapacity,
CpuTimes and CpuShare, Plan (the planner's durations and limits),
ProbeRequest (what to run next), Estimate (everything the last line needs).

API (every count is in sprites, every time in the unit its name says)
--------------------------------------------------------------------
parse_frame_log(text) -> [FrameRecord]
    The frame log's lines (the format of host/frame_log.h) as records.
refresh_period_ns(records) -> int | None
    The display's refresh period: the median gap between due times.
rate_windows(records, after_ns=None) -> [int]
    The rate (frames per second) of each 60-refresh window as vok's frame
    step measures it, for the windows that start at or after `after_ns`.
attribute_misses(records, period_ns) -> MissAttribution
    Every missed refresh blamed on one stage (the rule is below).
probe_from_records(count, records, warmup_s, phase="", period_ns=None,
                   workload=None) -> Probe
probe_from_stats(count, fields, phase="", workload=None) -> Probe
    A probe from its frame log, or from its stats line's fields (a mapping
    of name to number) when there is no log (no warm-up left out then).
fit_hold_curve(probes) -> HoldFit
    The hold curve: hold(N) = 1 / (1 + exp((ln N - ln n50) / width)),
    fitted by maximum likelihood over every window of every probe.
n50(probes) -> float | None
    The count at which half of the windows hold: the fit's n50, or None when
    the fit does not fall with N or no probe holds half its windows.
bootstrap_interval(probes, rng, resamples=400, level=0.95) -> Interval
    The interval of n50 (an end is None when the resamples leave it open).
isotonic_hold(probes) -> [(count, hold)]
    The hold fraction made non-increasing in N (pool-adjacent-violators,
    weighted by windows), one point per probed count.
n95(probes) -> float | None
    The highest count held in 95 % of windows, from the isotonic curve,
    interpolated between probed counts; None when even the lowest probed
    count holds fewer.
frame_capacity(probes, period_ms) -> FrameCapacity | None
    The count at which the median frame step plus the median present reaches
    the refresh period, from a straight line through the probes' medians,
    with its parts: the cost per sprite, the fixed part, the present (None
    with fewer than two probed counts; count None when the step does not
    grow with N).
parse_proc_stat(text) -> {name: CpuTimes}
parse_pid_stat(text, ticks_per_second=100) -> float
    /proc/stat's cpu lines; a /proc/<pid>/stat's CPU seconds (user+system).
cpu_shares(before, after, cpus, own_seconds=0.0, ticks_per_second=100) -> CpuShare
    Of the time of `cpus` between two /proc/stat readings, the share the
    hypervisor stole and the share processes other than vok (and its X
    server, when pinned there) took; own_seconds is vok's (and its server's)
    CPU time over the same span.
workload_ms(json_text, row="scene/render/100000") -> float
    The fixed workload's time per render from bench_scene's --out file.
judge_probe(cpu=None, misses=None) -> (str, ...)
    Why a probe is disturbed by what it measured itself (empty: it is not).
with_reasons(probe, reasons) -> Probe
mark_drift(probes) -> (Probe, ...)
    The probes marked disturbed whose workload (the mean of its timings
    before and after) is off the run's median by more than DRIFT_LIMIT, or
    whose own frame step is off the run's line (frame_capacity's) by more
    than that, where the line gives at least LINE_LEAST_MS.
run_drift(probes) -> float | None
    The workload's relative change from the run's first three probes to
    its last three (means of their timings); None with fewer than six.
disagreement_p(probes, rng, permutations=1999, enough=20) -> float
    p-value of the hypothesis that repeated probes at one count share one
    hold fraction (permutation test; it stops early, as Besag and Clifford's
    sequential test does, once `enough` permutations have matched the data).
disagreeing_counts(probes, rng, alpha=FAMILY_ALPHA) -> {count: p}
    The counts whose undisturbed repeats disagree, with their p-values, by
    Holm's rule over all the counts with repeats.
mark_disagreements(probes, rng, alpha=FAMILY_ALPHA) -> (Probe, ...)
    The probes with those at counts whose repeats disagree marked disturbed.
contradicted_probes(probes, alpha=FAMILY_ALPHA) -> {index: p}
    The undisturbed probes that held fewer of their windows than the
    undisturbed probes at higher counts did, together, beyond chance
    (Fisher's exact test, one-sided, Holm's rule over the probes tested),
    with their p-values. The hold only falls with N, and a disturbance only
    lowers it: such a probe ran in a slow spell that no other check saw.
mark_contradictions(probes, alpha=FAMILY_ALPHA) -> (Probe, ...)
    The probes with those marked disturbed.
next_probe(state, budget_left_s, plan=Plan()) -> ProbeRequest | None
    The next probe to run, or None when the run is done.
estimate(probes, period_ms, rng) -> Estimate
    Every estimate and the verdict, from the undisturbed probes.
causes(probes) -> {str: int}
    The causes of the probes' disturbance ("steal", "other processes on
    vok's CPUs", ...), each with how many of them it struck.
verdict(result) -> str
    "score", or the sentence that stands in for a score: "disturbed: ...",
    "no probe holds half its windows", "the fit does not fall with N".
score_line(result, elapsed_s) -> str
    The run's last line.
format_count(n) -> str, format_duration(seconds) -> str

Statistical choices
-------------------
Hold curve: a logistic in ln N, by maximum likelihood with every window a
Bernoulli trial. Two parameters use every probe at once, n50 is a parameter
rather than an interpolation between two probes, and the bootstrap of a
smooth fit is well behaved; ln N because a machine's frame times wander by a
share of the frame (so the curve's width scales with N). Data that separate
cleanly (every window held below some count, none above) have no finite
maximum: the width is bounded below by MIN_WIDTH (0.2 % of N), which then
puts n50 between the two probes. N95 sits in the tail, where a symmetric
curve's shape is an assumption rather than a measurement, so it comes from
the isotonic fit instead, which assumes only that more sprites never hold
better.

Interval: a two-stage bootstrap with the probed counts kept (the planner
chose them; only the outcomes are random): at each count the probes are
drawn again with replacement, then each drawn probe's held windows again
from a binomial of its windows and hold fraction, and the curve refitted.
The first stage carries the spread between repeats (a minute of one probe
that went worse than another), which windows of one probe, being neighbours
in time, do not show; the second the windows' own chance. Percentile
interval; a resample whose fit does not fall counts as beyond the end its
holds point to, so an interval that resamples cannot close is reported open.

Frame capacity: Theil-Sen (the median of the pairwise slopes, and the median
intercept) of the frame step's median against N, so one disturbed probe
cannot bend the line; the present as the median of the probes' present
medians (it does not depend on N). capacity = (period - fixed - present) /
cost per sprite.

Disagreement: repeated probes at one count are compared with a permutation
test (Pearson's chi-square of the probes-by-held/below table, its null
distribution from random re-assignments of the count's pooled windows to
the probes, whose sizes are kept). It is exact whatever the counts, also near
a hold of 0 or 1 where the chi-square approximation fails, and needs no
distribution tables. Over the counts tested in a run the threshold is
Holm's, for a family-wise FAMILY_ALPHA = 1 %: a quiet run is called
disturbed by chance in at most one run of a hundred.

Attribution of missed refreshes
-------------------------------
A record with skipped = m > 0 means that the callback before it overran:
it ended after its own due time plus one period, so the display link waited
for a later boundary. Those m misses are blamed on one stage of that
previous callback:
    wake     wake_ns - due_ns                 (the scheduler, a VM's steal)
    step     render_end_ns - wake_ns          (update + render: CPU work)
    present  present_end_ns - render_end_ns   (upload, draw, swap, and the
                                               wait for the X server)
namely the one that ran furthest beyond its allowance; ties go in the order
wake, step, present. A stage's allowance is its median over the probe's
records (its usual cost), and where those medians add up to more than a
period (a count at which the usual callback itself overruns) all three are
scaled down together to add up to one period, so that the stages then share
the blame by their size instead of by chance. A present so blamed counts
also under `server` when its server wait beyond its median is at least half
of the present's excess, and a wake so blamed also under `late_wake` when
the wake itself came WAKE_LATE_SHARE of a period or more after its due time
(4.2 ms at 60 Hz). Misses whose previous record is absent (a gap in the
refresh numbers) are `unattributed`.

Disturbance
-----------
A probe is disturbed when the hypervisor stole more than STEAL_LIMIT of its
CPUs' time, other processes took more than OTHER_LIMIT of it, more than
WAKE_MISS_LIMIT of its refreshes were missed for a late wake-up (`late_wake`:
the scheduler, not vok), its workload is more than DRIFT_LIMIT off the run's
median, its own frame step is more than DRIFT_LIMIT off the run's line
(the probe's own measure of the machine's speed, taken on vok's CPUs over
the whole probe: the workload's two timings sample only a second each), or
its count's repeats disagree. The run's verdict is "disturbed:
..." when the workload drifted by more than DRIFT_LIMIT from the run's first
probes to its last, or when disturbed probes are more than DISTURBED_SHARE
of the probes near n50 (0.8-1.2 x) after the retakes.

The drift bound, 25 %: on the machine this was built on (a 15-vCPU KVM
guest) the fixed workload does not drift so much as flicker: back-to-back
timings on an idle CPU flip between about 1.4 and 2.0 ms from one second to
the next (20 runs: 1.38-2.12 ms; the change from one to the next: median 9 %,
95th percentile 40 %). A probe's hold fraction, over 15 s, averages that
flicker out, and so does the mean of several timings, which under flicker
alone stays within 18 % of the run's median; one or a run's end beyond 25 %
is a machine that changed (a neighbour that keeps a quarter of the core),
not flicker. Comparing a probe's two timings with each other instead would
call a third of the probes on that machine disturbed for nothing.

Limits: steal 2 % and other processes 5 % of vok's CPUs over a probe. On
that machine at rest, idle CPUs showed 0-2 % busy and 0.05 % stolen (20 s
of /proc/stat); 2 % of a refresh is a third of a millisecond on average,
and it comes in bursts. With other builds and tests running unpinned beside,
10 % of vok's two CPUs went to them: a disturbed probe. Late wake-ups: more
than one miss in 1000 refreshes (one already in a 15 s probe); the real-time
refresh thread missed none in 7 000 refreshes there at 100 000 sprites. A
wake-up is late from a quarter of a period: there, with the CPUs quiet, the
refresh thread woke a median 0.05-0.1 ms after its due time and at most
3.4 ms after it in 31 probes (12 600 refreshes), more than 0.5 ms late in
1.3 % of them. Such a wake-up costs a refresh only where the usual
callback leaves less than a millisecond to spare, that is near n50, and
there it is the machine's own jitter, which the count controller meets as
well: counting every miss blamed on the wake (as this module once did)
called 7 of 12 probes near n50 disturbed in a quiet run.

A probe with no whole rate window after its warm-up (a count at which every
callback overruns, so that 60 of them outlast the measured seconds) counts
the window it was in at its end, once that one has already run too long to
keep the rate: it is below, however it would have ended. Elsewhere an
unfinished window is left out, since only the ones that fail could be
counted early.
"""

from __future__ import annotations

import json
import math
from dataclasses import dataclass, replace
from typing import Iterable, Mapping, NamedTuple, Sequence

# ---- limits and settings

WINDOW_REFRESHES = 60  # the frame step's rate window
MIN_WIDTH = 0.002  # narrowest hold curve, in ln N (0.2 % of N)
FLAT_WIDTH = 1000.0  # widest that still falls, in ln N
HOLD_HALF = 0.5
HOLD_MOST = 0.95
FAMILY_ALPHA = 0.01
STEAL_LIMIT = 0.02
OTHER_LIMIT = 0.05
DRIFT_LIMIT = 0.25
LINE_LEAST_MS = 2.0  # below it a probe's step is too short to judge the machine by
WAKE_MISS_LIMIT = 0.001
WAKE_LATE_SHARE = 0.25
DISTURBED_SHARE = 0.25
NEAR = (0.8, 1.2)
HEADER = ("refresh", "due_ns", "wake_ns", "update_end_ns", "render_end_ns", "present_end_ns",
          "server_wait_ns", "skipped")
THIN_SPACE = "\u2009"


# ---- records and probes

class FrameRecord(NamedTuple):
    refresh: int
    due_ns: int
    wake_ns: int
    update_end_ns: int
    render_end_ns: int
    present_end_ns: int
    server_wait_ns: int
    skipped: int


@dataclass(frozen=True)
class MissAttribution:
    misses: int = 0
    wake: int = 0
    step: int = 0
    present: int = 0
    server: int = 0  # of present: mostly waiting for the X server
    late_wake: int = 0  # of wake: woken WAKE_LATE_SHARE of a period or more late
    unattributed: int = 0
    refreshes: int = 0
    # (refresh of the callback that overran, stage, misses, overrun in ns)
    blamed: tuple = ()


@dataclass(frozen=True)
class Probe:
    count: int
    windows: int
    below: int
    step_ms: float | None = None  # median frame step (update + render)
    present_ms: float | None = None  # median present
    frames: int = 0
    missed: int = 0
    phase: str = ""
    misses: MissAttribution | None = None
    workload: tuple | None = None  # the fixed workload before and after, ms
    reasons: tuple = ()  # why it is disturbed; empty: it is not

    @property
    def held(self) -> int:
        return self.windows - self.below

    @property
    def hold(self) -> float:
        return self.held / self.windows if self.windows else 0.0

    @property
    def disturbed(self) -> bool:
        return bool(self.reasons)


def parse_frame_log(text: str) -> list[FrameRecord]:
    lines = text.splitlines()
    if not lines or tuple(lines[0].split()) != HEADER:
        raise ValueError("not a frame log: the first line is not its header")
    records = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split()
        if len(fields) != len(HEADER):
            raise ValueError("frame log line %d has %d fields, not %d" % (number, len(fields), len(HEADER)))
        try:
            records.append(FrameRecord(*(int(f) for f in fields)))
        except ValueError:
            raise ValueError("frame log line %d is not whole numbers" % number) from None
    return records


def _median(values: Sequence[float]) -> float:
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        raise ValueError("median of nothing")
    mid = n // 2
    return ordered[mid] if n % 2 else (ordered[mid - 1] + ordered[mid]) / 2


def refresh_period_ns(records: Sequence[FrameRecord]) -> int | None:
    gaps = [(b.due_ns - a.due_ns) / (b.skipped + 1) for a, b in zip(records, records[1:])
            if b.refresh == a.refresh + 1 and b.due_ns > a.due_ns]
    return round(_median(gaps)) if gaps else None


def rate_windows(records: Sequence[FrameRecord], after_ns: int | None = None) -> list[int]:
    # The frame step marks every 60th call with the clock in whole ms and
    # measures 60000 / (ms since the previous mark), truncated.
    # A window whose mark was lost with its record is left out.
    marks = [r for r in records if (r.refresh + 1) % WINDOW_REFRESHES == 0]
    rates = []
    for start, end in zip(marks, marks[1:]):
        if after_ns is not None and start.wake_ns < after_ns:
            continue
        elapsed_ms = end.wake_ns // 1000000 - start.wake_ns // 1000000
        if end.refresh - start.refresh == WINDOW_REFRESHES and elapsed_ms > 0:
            rates.append(60000 // elapsed_ms)
    return rates


def _stages(r: FrameRecord) -> tuple[int, int, int]:
    return r.wake_ns - r.due_ns, r.render_end_ns - r.wake_ns, r.present_end_ns - r.render_end_ns


def attribute_misses(records: Sequence[FrameRecord], period_ns: int) -> MissAttribution:
    if not records:
        return MissAttribution()
    stages = [_stages(r) for r in records]
    usual = [_median([s[i] for s in stages]) for i in range(3)]
    # Where the usual callback itself overruns, the stages share its excess
    # by their size: the allowances add up to one period.
    scale = min(1.0, period_ns / sum(usual)) if sum(usual) > 0 else 1.0
    allowed = [u * scale for u in usual]
    usual_wait = _median([r.server_wait_ns for r in records])
    counts = {"wake": 0, "step": 0, "present": 0, "server": 0, "late_wake": 0, "unattributed": 0}
    blamed = []
    misses = 0
    for k in range(1, len(records)):
        m = records[k].skipped
        if m <= 0:
            continue
        misses += m
        before = records[k - 1]
        if before.refresh != records[k].refresh - 1:
            counts["unattributed"] += m
            continue
        excess = [s - a for s, a in zip(stages[k - 1], allowed)]
        stage = ("wake", "step", "present")[max(range(3), key=lambda i: (excess[i], -i))]
        counts[stage] += m
        if stage == "present" and before.server_wait_ns - usual_wait >= excess[2] / 2:
            counts["server"] += m
        if stage == "wake" and stages[k - 1][0] >= WAKE_LATE_SHARE * period_ns:
            counts["late_wake"] += m
        blamed.append((before.refresh, stage, m, before.present_end_ns - before.due_ns - period_ns))
    return MissAttribution(misses=misses, refreshes=len(records), blamed=tuple(blamed), **counts)


def probe_from_records(count: int, records: Sequence[FrameRecord], warmup_s: float, phase: str = "",
                       period_ns: int | None = None, workload: tuple | None = None) -> Probe:
    if not records:
        raise ValueError("a probe with no refreshes")
    period_ns = period_ns or refresh_period_ns(records)
    if not period_ns:
        raise ValueError("the frame log gives no refresh period")
    start = records[0].due_ns + round(warmup_s * 1e9)
    kept = [r for r in records if r.due_ns >= start]
    if not kept:
        raise ValueError("no refresh after the warm-up")
    best = round(1e9 / period_ns)
    rates = rate_windows(records, after_ns=start)
    if not rates:
        rates = _unfinished_window(records, start, best)
    steps = [r.render_end_ns - r.wake_ns for r in kept]
    presents = [r.present_end_ns - r.render_end_ns for r in kept]
    misses = attribute_misses(kept, period_ns)
    return Probe(count=count, windows=len(rates), below=sum(1 for r in rates if r < best - 1),
                 step_ms=_median(steps) / 1e6, present_ms=_median(presents) / 1e6, frames=len(kept),
                 missed=sum(r.skipped for r in kept[1:]), phase=phase, misses=misses, workload=workload)


def _unfinished_window(records: Sequence[FrameRecord], start_ns: int, best: int) -> list[int]:
    """[the rate the last, unfinished window already falls below] when it does, else []."""
    marks = [r for r in records if (r.refresh + 1) % WINDOW_REFRESHES == 0 and r.wake_ns >= start_ns]
    if not marks:
        return []
    elapsed_ms = records[-1].wake_ns // 1000000 - marks[-1].wake_ns // 1000000
    # 60000 // elapsed only falls as the window goes on.
    if elapsed_ms > 0 and 60000 // elapsed_ms < best - 1:
        return [60000 // elapsed_ms]
    return []


def probe_from_stats(count: int, fields: Mapping[str, float], phase: str = "", workload: tuple | None = None) -> Probe:
    try:
        return Probe(count=count, windows=int(fields["windows"]), below=int(fields["windows_below_best"]),
                     step_ms=float(fields["render_p50_ms"]), present_ms=float(fields["present_p50_ms"]),
                     frames=int(fields["frames"]), missed=int(fields["missed"]), phase=phase, workload=workload)
    except KeyError as missing:
        raise ValueError("the stats line has no %s" % missing) from None


# ---- the hold curve

@dataclass(frozen=True)
class HoldFit:
    a: float  # hold = 1 / (1 + exp(-(a + b * (ln N - centre))))
    b: float
    centre: float
    windows: int

    @property
    def falls(self) -> bool:
        # A width (-1 / b) beyond FLAT_WIDTH in ln N is no fall at all: the
        # fit of probes that all held (or all failed) ends there, a rounding
        # error from 0, with n50 past any count.
        return self.b < -1 / FLAT_WIDTH

    @property
    def n50(self) -> float | None:
        return math.exp(min(self.centre - self.a / self.b, 700.0)) if self.falls else None

    @property
    def width(self) -> float | None:
        return -1 / self.b if self.falls else None

    def hold_at(self, n: float) -> float:
        return _sigmoid(self.a + self.b * (math.log(n) - self.centre))


def _sigmoid(z: float) -> float:
    if z >= 0:
        return 1 / (1 + math.exp(-z))
    e = math.exp(z)
    return e / (1 + e)


def _log_likelihood(a: float, b: float, data) -> float:
    total = 0.0
    for x, held, windows in data:
        z = a + b * x
        # log p = -log(1 + e^-z), log (1 - p) = -log(1 + e^z), both stably
        log_p = -(math.log1p(math.exp(-z)) if z > -30 else -z)
        log_q = -(math.log1p(math.exp(z)) if z < 30 else z)
        total += held * log_p + (windows - held) * log_q
    return total


def _newton_a(b: float, a: float, data) -> float:
    """The best a for a fixed b (the likelihood is concave in a)."""
    for _ in range(60):
        grad = hess = 0.0
        for x, held, windows in data:
            p = _sigmoid(a + b * x)
            grad += held - windows * p
            hess += windows * p * (1 - p)
        if hess < 1e-12:
            break
        step = grad / hess
        a += max(-5.0, min(5.0, step))
        if abs(step) < 1e-10:
            break
    return a


def fit_hold_curve(probes: Sequence[Probe]) -> HoldFit:
    data0 = [(p.count, p.held, p.windows) for p in probes if p.windows > 0 and p.count > 0]
    if not data0:
        raise ValueError("no probe with windows to fit")
    total = sum(w for _, _, w in data0)
    centre = sum(w * math.log(n) for n, _, w in data0) / total
    data = [(math.log(n) - centre, h, w) for n, h, w in data0]
    b_max = 1 / MIN_WIDTH
    mean = min(max(sum(h for _, h, _ in data) / total, 1e-6), 1 - 1e-6)
    a, b = math.log(mean / (1 - mean)), 0.0
    current = _log_likelihood(a, b, data)
    for _ in range(100):
        ga = gb = haa = hab = hbb = 0.0
        for x, held, windows in data:
            p = _sigmoid(a + b * x)
            r = held - windows * p
            v = windows * p * (1 - p)
            ga += r
            gb += r * x
            haa += v
            hab += v * x
            hbb += v * x * x
        det = haa * hbb - hab * hab
        if det <= 1e-12 * max(1.0, haa * hbb):
            break
        da = (hbb * ga - hab * gb) / det
        db = (haa * gb - hab * ga) / det
        t = 1.0
        while t > 1e-6:
            trial = _log_likelihood(a + t * da, b + t * db, data)
            if trial >= current - 1e-12:
                break
            t /= 2
        a, b, current = a + t * da, b + t * db, trial
        if abs(b) > b_max or abs(t * da) + abs(t * db) < 1e-9:
            break
    if abs(b) > b_max or not math.isfinite(b):
        # Separable data: the steepest curve allowed, placed at its best.
        b = math.copysign(b_max, b if math.isfinite(b) else -1.0)
        a = _newton_a(b, a if math.isfinite(a) else 0.0, data)
    return HoldFit(a=a, b=b, centre=centre, windows=total)


def n50(probes: Sequence[Probe]) -> float | None:
    usable = [p for p in probes if p.windows > 0]
    if not usable or not any(p.hold >= HOLD_HALF for p in usable):
        return None
    return fit_hold_curve(usable).n50


@dataclass(frozen=True)
class Interval:
    low: float | None
    high: float | None
    level: float = 0.95


def _binomial(rng, n: int, p: float) -> int:
    if p <= 0.0:
        return 0
    if p >= 1.0:
        return n
    if n * p * (1 - p) > 25:  # long probes: the normal approximation, for speed
        return min(n, max(0, round(rng.gauss(n * p, math.sqrt(n * p * (1 - p))))))
    return sum(1 for _ in range(n) if rng.random() < p)


def _quantile(ordered: Sequence[float], q: float) -> float:
    position = q * (len(ordered) - 1)
    lo = math.floor(position)
    hi = min(lo + 1, len(ordered) - 1)
    if ordered[lo] == ordered[hi]:
        return ordered[lo]
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (position - lo)


def bootstrap_interval(probes: Sequence[Probe], rng, resamples: int = 400, level: float = 0.95) -> Interval:
    by_count: dict[int, list[Probe]] = {}
    for p in probes:
        if p.windows > 0:
            by_count.setdefault(p.count, []).append(p)
    if not by_count:
        return Interval(None, None, level)
    values = []
    for _ in range(resamples):
        drawn = []
        for group in by_count.values():
            for _ in group:
                p = group[rng.randrange(len(group))]
                drawn.append(replace(p, below=p.windows - _binomial(rng, p.windows, p.hold)))
        fit = fit_hold_curve(drawn)
        if fit.falls:
            values.append(fit.n50)
        else:
            held = sum(p.held for p in drawn) / sum(p.windows for p in drawn)
            values.append(math.inf if held >= HOLD_HALF else -math.inf)
    values.sort()
    tail = (1 - level) / 2
    low, high = _quantile(values, tail), _quantile(values, 1 - tail)
    return Interval(low if math.isfinite(low) else None, high if math.isfinite(high) else None, level)


def isotonic_hold(probes: Sequence[Probe]) -> list[tuple[int, float]]:
    pooled: dict[int, list[int]] = {}
    for p in probes:
        if p.windows > 0:
            held, windows = pooled.setdefault(p.count, [0, 0])
            pooled[p.count] = [held + p.held, windows + p.windows]
    blocks = []  # [value, weight, counts]
    for count in sorted(pooled):
        held, windows = pooled[count]
        blocks.append([held / windows, windows, [count]])
        while len(blocks) > 1 and blocks[-2][0] < blocks[-1][0]:
            value, weight, counts = blocks.pop()
            prev = blocks[-1]
            prev[0] = (prev[0] * prev[1] + value * weight) / (prev[1] + weight)
            prev[1] += weight
            prev[2] += counts
    return [(count, value) for value, _, counts in blocks for count in counts]


def n95(probes: Sequence[Probe]) -> float | None:
    curve = isotonic_hold(probes)
    if not curve or curve[0][1] < HOLD_MOST:
        return None
    for (c0, v0), (c1, v1) in zip(curve, curve[1:]):
        if v1 < HOLD_MOST:
            return c0 + (v0 - HOLD_MOST) / (v0 - v1) * (c1 - c0)
    return float(curve[-1][0])


# ---- the frame capacity

@dataclass(frozen=True)
class FrameCapacity:
    count: float | None  # None: the frame step does not grow with N
    per_sprite_ns: float
    fixed_ms: float
    present_ms: float

    @property
    def grows(self) -> bool:
        return self.count is not None


def frame_capacity(probes: Sequence[Probe], period_ms: float) -> FrameCapacity | None:
    points = [(p.count, p.step_ms) for p in probes if p.step_ms is not None and p.present_ms is not None]
    if len({c for c, _ in points}) < 2:
        return None
    slopes = [(y1 - y0) / (x1 - x0) for i, (x0, y0) in enumerate(points) for x1, y1 in points[i + 1:] if x1 != x0]
    slope = _median(slopes)
    fixed = _median([y - slope * x for x, y in points])
    present = _median([p.present_ms for p in probes if p.present_ms is not None])
    count = (period_ms - fixed - present) / slope if slope > 0 else None
    return FrameCapacity(count=count, per_sprite_ns=slope * 1e6, fixed_ms=fixed, present_ms=present)


# ---- disturbance

class CpuTimes(NamedTuple):
    user: int
    nice: int
    system: int
    idle: int
    iowait: int
    irq: int
    softirq: int
    steal: int

    @property
    def busy(self) -> int:
        return self.user + self.nice + self.system + self.irq + self.softirq

    @property
    def total(self) -> int:
        return self.busy + self.idle + self.iowait + self.steal


@dataclass(frozen=True)
class CpuShare:
    steal: float  # shares of the CPUs' time over the span
    other: float
    seconds: float  # the span, in CPU seconds over the CPUs


def parse_proc_stat(text: str) -> dict[str, CpuTimes]:
    cpus = {}
    for line in text.splitlines():
        fields = line.split()
        if not fields or not fields[0].startswith("cpu"):
            continue
        # guest time is counted in user already; older kernels stop early
        values = [int(v) for v in fields[1:9]] + [0] * (8 - len(fields[1:9]))
        cpus[fields[0]] = CpuTimes(*values)
    if not cpus:
        raise ValueError("no cpu lines in the /proc/stat text")
    return cpus


def parse_pid_stat(text: str, ticks_per_second: int = 100) -> float:
    # The command name (field 2) may hold spaces: the rest follows its ")".
    rest = text[text.rindex(")") + 2:].split()
    return (int(rest[11]) + int(rest[12])) / ticks_per_second  # utime, stime


def cpu_shares(before: Mapping[str, CpuTimes], after: Mapping[str, CpuTimes], cpus: Iterable[int],
               own_seconds: float = 0.0, ticks_per_second: int = 100) -> CpuShare:
    total = steal = busy = 0
    for cpu in cpus:
        name = "cpu%d" % cpu
        if name not in before or name not in after:
            raise ValueError("no %s in /proc/stat" % name)
        a, b = before[name], after[name]
        total += b.total - a.total
        steal += b.steal - a.steal
        busy += b.busy - a.busy
    if total <= 0:
        return CpuShare(0.0, 0.0, 0.0)
    other = max(0.0, busy - own_seconds * ticks_per_second)
    return CpuShare(steal=steal / total, other=other / total, seconds=total / ticks_per_second)


def workload_ms(json_text: str, row: str = "scene/render/100000") -> float:
    try:
        rows = json.loads(json_text)["rows"]
        for r in rows:
            if r["name"] == row:
                return float(r["median"]) * float(r["items_per_call"]) / 1e6
    except (ValueError, KeyError, TypeError) as e:
        raise ValueError("not a bench_scene report: %s" % e) from None
    raise ValueError("the bench_scene report has no row %s" % row)


def _percent(share: float) -> str:
    return "%.1f %%" % (100 * share) if abs(share) < 0.1 else "%.0f %%" % (100 * share)


def judge_probe(cpu: CpuShare | None = None, misses: MissAttribution | None = None) -> tuple:
    reasons = []
    if cpu is not None and cpu.steal > STEAL_LIMIT:
        reasons.append("steal %s of its CPUs" % _percent(cpu.steal))
    if cpu is not None and cpu.other > OTHER_LIMIT:
        reasons.append("other processes took %s of its CPUs" % _percent(cpu.other))
    if misses is not None and misses.refreshes and misses.late_wake > WAKE_MISS_LIMIT * misses.refreshes:
        reasons.append("%d of %d refreshes missed for a late wake-up" % (misses.late_wake, misses.refreshes))
    return tuple(reasons)


def _workload_mean(p: Probe) -> float | None:
    return sum(p.workload) / len(p.workload) if p.workload else None


def mark_drift(probes: Sequence[Probe]) -> tuple:
    means = [m for m in map(_workload_mean, probes) if m]
    reference = _median(means) if len(means) >= 2 else None
    line = frame_capacity(probes, 1.0) if len(probes) >= 3 else None
    out = []
    for p in probes:
        mean = _workload_mean(p)
        if reference and mean and abs(mean / reference - 1) > DRIFT_LIMIT:
            p = with_reasons(p, ["its workload took %.2f ms, the run's %.2f ms" % (mean, reference)])
        expected = line.fixed_ms + line.per_sprite_ns * 1e-6 * p.count if line else 0.0
        if p.step_ms is not None and expected >= LINE_LEAST_MS and abs(p.step_ms / expected - 1) > DRIFT_LIMIT:
            p = with_reasons(p, ["its frame step took %.2f ms, the run's line %.2f ms" % (p.step_ms, expected)])
        out.append(p)
    return tuple(out)


def run_drift(probes: Sequence[Probe]) -> float | None:
    timed = [p.workload for p in probes if p.workload]
    if len(timed) < 6:
        return None
    first = [t for w in timed[:3] for t in w]
    last = [t for w in timed[-3:] for t in w]
    return (sum(last) / len(last)) / (sum(first) / len(first)) - 1


def with_reasons(probe: Probe, reasons: Iterable[str]) -> Probe:
    return replace(probe, reasons=probe.reasons + tuple(r for r in reasons if r not in probe.reasons))


def _chi_square(held: Sequence[int], windows: Sequence[int]) -> float:
    total_held, total = sum(held), sum(windows)
    if total_held in (0, total):
        return 0.0
    share = total_held / total
    x2 = 0.0
    for h, w in zip(held, windows):
        expected_held = w * share
        expected_below = w - expected_held
        x2 += (h - expected_held) ** 2 / expected_held + ((w - h) - expected_below) ** 2 / expected_below
    return x2


def disagreement_p(probes: Sequence[Probe], rng, permutations: int = 1999, enough: int = 20) -> float:
    group = [p for p in probes if p.windows > 0]
    if len(group) < 2:
        return 1.0
    held = [p.held for p in group]
    windows = [p.windows for p in group]
    observed = _chi_square(held, windows)
    if observed == 0.0:
        return 1.0
    pool = [1] * sum(held) + [0] * (sum(windows) - sum(held))
    as_large = 0
    for done in range(1, permutations + 1):
        rng.shuffle(pool)
        start, drawn = 0, []
        for w in windows:
            drawn.append(sum(pool[start:start + w]))
            start += w
        if _chi_square(drawn, windows) >= observed - 1e-9:
            as_large += 1
            # Besag and Clifford's sequential p-value: once `enough`
            # permutations reach the observed value, p is plainly large.
            if as_large == enough:
                return as_large / done
    return (1 + as_large) / (1 + permutations)


def disagreeing_counts(probes: Sequence[Probe], rng, alpha: float = FAMILY_ALPHA) -> dict[int, float]:
    groups: dict[int, list[Probe]] = {}
    for p in probes:
        if not p.disturbed and p.windows > 0:
            groups.setdefault(p.count, []).append(p)
    tested = sorted((disagreement_p(g, rng), count) for count, g in groups.items() if len(g) >= 2)
    found = {}
    for rank, (p, count) in enumerate(tested):
        if p > alpha / (len(tested) - rank):  # Holm: stop at the first that holds
            break
        found[count] = p
    return found


def mark_disagreements(probes: Sequence[Probe], rng, alpha: float = FAMILY_ALPHA) -> tuple:
    found = disagreeing_counts(probes, rng, alpha)
    return tuple(with_reasons(p, ["repeats at %s disagree beyond chance (p = %.4f)" %
                                  (format_count(p.count), found[p.count])])
                 if p.count in found and not p.disturbed else p for p in probes)


def _fewer_held_p(held: int, windows: int, held_above: int, windows_above: int) -> float:
    """Fisher's exact test, one-sided: the chance that a probe holds `held`
    of its windows or fewer were its windows and those above it drawn from
    one hold fraction."""
    total, holding = windows + windows_above, held + held_above
    ways = math.comb(total, windows)
    return sum(math.comb(holding, k) * math.comb(total - holding, windows - k) for k in range(held + 1)) / ways


def _held_above(probes: Sequence[Probe], count: int) -> tuple[int, int]:
    """The windows held and taken by the undisturbed probes above `count`."""
    above = [q for q in probes if q.count > count and not q.disturbed and q.windows > 0]
    return sum(q.held for q in above), sum(q.windows for q in above)


def contradicted_probes(probes: Sequence[Probe], alpha: float = FAMILY_ALPHA) -> dict[int, float]:
    trusted = [i for i, p in enumerate(probes) if not p.disturbed and p.windows > 0]
    tests = {}
    for i in trusted:
        held_above, windows_above = _held_above(probes, probes[i].count)
        if windows_above and held_above * probes[i].windows > probes[i].held * windows_above:
            tests[i] = _fewer_held_p(probes[i].held, probes[i].windows, held_above, windows_above)
    found = {}
    for rank, (i, p) in enumerate(sorted(tests.items(), key=lambda t: t[1])):
        if p > alpha / (len(tests) - rank):
            break
        found[i] = p
    return found


def mark_contradictions(probes: Sequence[Probe], alpha: float = FAMILY_ALPHA) -> tuple:
    found = contradicted_probes(probes, alpha)
    out = []
    for i, p in enumerate(probes):
        if i in found:
            p = with_reasons(p, ["it held %d of %d windows, the probes above it %d of %d (p = %.4f)" %
                                 ((p.held, p.windows) + _held_above(probes, p.count) + (found[i],))])
        out.append(p)
    return tuple(out)


# ---- the probe planner

@dataclass(frozen=True)
class Plan:
    start: int = 1000
    ceiling: int = 1048576
    # Warm-ups of 2 s: after the first frames (whose page faults vok now
    # takes at start-up) the frame step and present keep their medians from
    # the first second on, and the first rate window ends at 2 s anyway.
    bracket_warmup_s: float = 2
    bracket_s: float = 3  # windows of a bracketing probe (far from n50, held all or none)
    bisect_warmup_s: float = 2
    bisect_s: float = 6
    spread_warmup_s: float = 2
    spread_s: float = 15
    shortest_s: float = 5  # a spread probe shortened to the budget keeps this much
    start_s: float = 0.5  # vok's start and end beyond its seconds (about 0.1 s measured)
    workload_s: float = 2.5  # the fixed workload before and after (1.0-1.2 s each)
    tolerance: float = 0.03  # bisection stops at hi / lo - 1 below it
    # The spread probes: n50 * exp(k * h) for k in this order (the middle and
    # each side early in a round), h = 1.5 hold-curve widths within limits.
    spread: tuple = (0, -1, 1, -2, 2)
    spread_widths: float = 1.5
    spread_least: float = 0.02
    spread_most: float = 0.1
    reprobes: int = 2  # times a disturbed probe is taken again


@dataclass(frozen=True)
class ProbeRequest:
    count: int
    warmup_s: float
    measure_s: float
    phase: str  # "bracket", "bisect", "spread" or "again"
    workload: bool  # time the fixed workload before and after

    @property
    def seconds(self) -> int:
        """VOK_SECONDS for the run: a second more, for the start-up inside it."""
        return math.ceil(self.warmup_s + self.measure_s) + 1


def _cost(req: ProbeRequest, plan: Plan) -> float:
    return req.seconds + plan.start_s + (plan.workload_s if req.workload else 0)


def _round_count(n: float) -> int:
    """Three significant figures, so repeats land on one count."""
    if n < 1000:
        return max(1, round(n))
    step = 10 ** (int(math.log10(n)) - 2)
    return int(round(n / step) * step)


def _outcomes(probes: Sequence[Probe]) -> dict[int, float]:
    """The hold at each count, from its undisturbed probes where it has any:
    the search goes on through disturbance, the estimate leaves it out."""
    by_count: dict[int, list[Probe]] = {}
    for p in probes:
        if p.windows > 0:
            by_count.setdefault(p.count, []).append(p)
    holds = {}
    for count, group in by_count.items():
        used = [p for p in group if not p.disturbed] or group
        holds[count] = sum(p.held for p in used) / sum(p.windows for p in used)
    return holds


def _bracket(probes: Sequence[Probe]) -> tuple[int | None, int | None]:
    """The highest count holding half below the lowest one that does not."""
    holds = _outcomes(probes)
    failing = [n for n, h in holds.items() if h < HOLD_HALF]
    hi = min(failing) if failing else None
    holding = [n for n, h in holds.items() if h >= HOLD_HALF and (hi is None or n < hi)]
    return (max(holding) if holding else None), hi


def _request(plan: Plan, count: int, phase: str, budget_left_s: float) -> ProbeRequest | None:
    warmup, measure = {"bracket": (plan.bracket_warmup_s, plan.bracket_s),
                       "bisect": (plan.bisect_warmup_s, plan.bisect_s),
                       "spread": (plan.spread_warmup_s, plan.spread_s)}[phase]
    req = ProbeRequest(count=count, warmup_s=warmup, measure_s=measure, phase=phase, workload=phase != "bracket")
    if _cost(req, plan) <= budget_left_s:
        return req
    if phase != "spread":
        return None
    measure = budget_left_s - _cost(replace(req, measure_s=0), plan) - 1
    return replace(req, measure_s=math.floor(measure)) if measure >= plan.shortest_s else None


def _again(state: Sequence[Probe], plan: Plan, budget_left_s: float) -> ProbeRequest | None:
    """A count whose disturbed probes have not all been replaced by a good
    retake, while it has had fewer than `reprobes` retakes for each."""
    for p in state:
        if not p.disturbed:
            continue
        at = [q for q in state if q.count == p.count]
        owed = sum(1 for q in at if q.disturbed and q.phase != "again")
        retakes = [q for q in at if q.phase == "again"]
        good = sum(1 for q in retakes if not q.disturbed)
        if good < owed and len(retakes) < plan.reprobes * owed:
            origin = next(q.phase for q in at if q.phase != "again")
            req = _request(plan, p.count, origin, budget_left_s)
            return replace(req, phase="again") if req else None
    return None


def next_probe(state: Sequence[Probe], budget_left_s: float, plan: Plan = Plan()) -> ProbeRequest | None:
    if not state:
        return _request(plan, plan.start, "bracket", budget_left_s)
    again = _again(state, plan, budget_left_s)
    if again:
        return again
    lo, hi = _bracket(state)
    if lo is None:
        return None  # not even the start holds half its windows
    if hi is None:
        return _request(plan, min(2 * lo, plan.ceiling), "bracket", budget_left_s) if lo < plan.ceiling else None
    spread_cost = 3 * _cost(ProbeRequest(0, plan.spread_warmup_s, plan.spread_s, "spread", True), plan)
    if hi / lo - 1 > plan.tolerance and budget_left_s > spread_cost:
        return _request(plan, _round_count((lo + hi) / 2), "bisect", budget_left_s)
    centre, h = _spread_grid(state, plan, lo, hi)
    taken = sum(1 for p in state if p.phase == "spread")
    k = plan.spread[taken % len(plan.spread)]
    return _request(plan, min(_round_count(centre * math.exp(k * h)), plan.ceiling), "spread", budget_left_s)


def _spread_grid(state: Sequence[Probe], plan: Plan, lo: int, hi: int) -> tuple[float, float]:
    """The middle and step of the spread probes. The search's probes fix
    them, so that later probes repeat the same counts, until a round of the
    spread says otherwise: when the fit of every undisturbed probe up to the
    end of a round puts n50 beyond the round's outermost counts, the search
    was misled (a slow spell of the machine fails a count it holds) and the
    next round is centred on that fit, with its width."""
    search = [p for p in state if p.phase in ("bracket", "bisect") and p.windows > 0]
    s_lo, s_hi = _bracket(search)
    if s_lo is None or s_hi is None:
        s_lo, s_hi = lo, hi
    trusted = [p for p in search if not p.disturbed]
    fit = fit_hold_curve(trusted) if trusted else None
    if fit is not None and fit.falls and s_lo <= fit.n50 <= s_hi:
        centre = fit.n50
    else:
        centre = (s_lo + s_hi) / 2
    width = fit.width if fit is not None and fit.falls else MIN_WIDTH
    h = _spread_step(plan, width)
    reach = max(abs(k) for k in plan.spread)
    taken = 0
    for end, p in enumerate(state, start=1):
        if p.phase != "spread":
            continue
        taken += 1
        if taken % len(plan.spread):
            continue
        trusted = [q for q in state[:end] if not q.disturbed and q.windows > 0]
        fit = fit_hold_curve(trusted) if trusted else None
        if fit is not None and fit.falls and fit.n50 > 0 and abs(math.log(fit.n50 / centre)) > reach * h:
            centre, h = _round_count(fit.n50), _spread_step(plan, fit.width)
    return centre, h


def _spread_step(plan: Plan, width: float) -> float:
    return min(max(plan.spread_widths * width, plan.spread_least), plan.spread_most)


# ---- the estimate, the verdict and the last line

@dataclass(frozen=True)
class Estimate:
    n50: float | None
    interval: Interval | None
    n95: float | None
    capacity: FrameCapacity | None
    fit: HoldFit | None
    probes: tuple
    used: int  # undisturbed probes the estimate rests on
    troubles: tuple = ()  # why the score is withheld as disturbed
    any_half: bool = False

    @property
    def of_capacity(self) -> float | None:
        if self.n50 is None or self.capacity is None or not self.capacity.count:
            return None
        return self.n50 / self.capacity.count


def estimate(probes: Sequence[Probe], period_ms: float, rng) -> Estimate:
    trusted = [p for p in probes if not p.disturbed and p.windows > 0]
    any_half = any(p.hold >= HOLD_HALF for p in trusted)
    fit = fit_hold_curve(trusted) if trusted else None
    middle = fit.n50 if fit is not None and any_half and fit.falls else None
    troubles = []
    moved = run_drift(probes)
    if moved is not None and abs(moved) > DRIFT_LIMIT:
        troubles.append("the fixed workload changed by %+.0f %% from the first probes to the last" % (100 * moved))
    # Where the score would be, found with the disturbed probes too, so that
    # a score that rests on them is named even when the rest cannot place it.
    measured = [p for p in probes if p.windows > 0]
    where = n50(measured) if measured else None
    near = [p for p in measured if where and NEAR[0] * where <= p.count <= NEAR[1] * where] or measured
    bad = [p for p in near if p.disturbed]
    if near and len(bad) > DISTURBED_SHARE * len(near):
        place = " near %s" % format_count(where) if where else ""
        troubles.append("%d of the %d probes%s (%s)" % (len(bad), len(near), place, _kinds(bad)))
    return Estimate(
        n50=middle,
        interval=bootstrap_interval(trusted, rng) if middle is not None else None,
        n95=n95(trusted),
        capacity=frame_capacity(trusted, period_ms),
        fit=fit,
        probes=tuple(probes),
        used=len(trusted),
        troubles=tuple(troubles),
        any_half=any_half,
    )


_KINDS = (("steal", "steal"), ("other processes", "other processes on vok's CPUs"),
          ("its workload", "the fixed workload off the run's"),
          ("its frame step", "the frame step off the run's line"), ("repeats", "repeats that disagree"),
          ("it held", "holding less than higher counts"), ("", "late wake-ups"))


def causes(probes: Sequence[Probe]) -> dict[str, int]:
    struck: dict[str, int] = {}
    for p in probes:
        for kind in {next(name for prefix, name in _KINDS if r.startswith(prefix)) for r in p.reasons}:
            struck[kind] = struck.get(kind, 0) + 1
    return {name: struck[name] for _, name in _KINDS if name in struck}


def _kinds(probes: Sequence[Probe]) -> str:
    """The causes of the probes' disturbance, each with how many it struck."""
    return ", ".join("%s: %d" % item for item in causes(probes).items())


def verdict(result: Estimate) -> str:
    if result.troubles:
        return "disturbed: " + "; ".join(result.troubles)
    if not result.any_half:
        return "no probe holds half its windows"
    if result.n50 is None:
        return "the fit does not fall with N"
    return "score"


def format_count(n: float) -> str:
    digits = "%d" % _round_count(n)
    groups = []
    while len(digits) > 3:
        groups.insert(0, digits[-3:])
        digits = digits[:-3]
    return THIN_SPACE.join([digits] + groups)


def format_duration(seconds: float) -> str:
    whole = int(round(seconds))
    minutes, rest = divmod(whole, 60)
    return "%d min %d s" % (minutes, rest) if minutes else "%d s" % rest


def score_line(result: Estimate, elapsed_s: float) -> str:
    said = verdict(result)
    took = format_duration(elapsed_s)
    if said != "score":
        return "%s; %s" % (said, took)
    iv = result.interval
    low = format_count(iv.low) if iv and iv.low is not None else "open"
    high = format_count(iv.high) if iv and iv.high is not None else "open"
    held = ("held in 95 %% of windows to %s" % format_count(result.n95) if result.n95 is not None
            else "no probed count held in 95 % of windows")
    cap = result.capacity
    frame = ("frame capacity %s" % format_count(cap.count) if cap is not None and cap.count
             else "no frame capacity (the frame step does not grow with N)")
    return "score: %s sprites (95 %% %s\u2013%s); %s; %s; %s" % (format_count(result.n50), low, high, held, frame, took)
