"""A score run's files: probes.csv, report.json and curve.svg; the spread of several runs; the latest score.

write_probes(DIR, taken) writes DIR/probes.csv, one row a probe (Taken,
below) in the order they ran; write_run(DIR, ...) writes DIR/report.json
and DIR/curve.svg and returns the report; write_spread(DIR) reads
DIR/run-*/report.json and writes DIR/spread.json; latest(score_dir,
machine) finds the newest score of a machine and vok build under
build/score/, for make settle's report. Every count is in sprites, every
share a fraction of 1.

probes.csv's columns (PROBE_COLUMNS): the probe's number, phase and count;
VOK_SECONDS, the warm-up left out and the seconds measured; from the frame
log after the warm-up the refreshes drawn (frames) and missed, the rate
windows and those below the display's rate minus one, their hold fraction,
the frame step's (update + render) and the present's p50 and p99 in ms, the
misses by the stage blamed (wake, step, present, of which server, and
unattributed); of vok's CPUs over the run the share the hypervisor stole
and the share and CPU seconds other processes took, and vok's own CPU
seconds; the fixed workload before and after (ms; empty where not timed);
vok's exit status; disturbed (1 or 0) and why, "; " between reasons.
"""

import csv
import dataclasses
import datetime
import json
import math
import os
import re
import statistics

from . import capacity
from . import trace as rt

PROBE_COLUMNS = ("probe", "phase", "count", "seconds", "warmup_s", "measure_s", "frames", "missed", "windows",
                 "windows_below_best", "hold", "step_p50_ms", "step_p99_ms", "present_p50_ms", "present_p99_ms",
                 "misses_wake", "misses_step", "misses_present", "misses_server", "misses_unattributed",
                 "steal", "other", "other_cpu_s", "vok_cpu_s", "workload_before_ms", "workload_after_ms",
                 "status", "disturbed", "why")


@dataclasses.dataclass
class Taken:
    """One probe as it ran: what the capacity's estimators see and what the report adds."""
    index: int
    request: capacity.ProbeRequest
    probe: capacity.Probe           # judged by its own figures (judge_probe), before the run's marks
    status: int
    period_ns: int
    step_p99_ms: float
    present_p99_ms: float
    cpu: capacity.CpuShare
    vok_cpu_s: float
    directory: str


def _cell(value, digits=3):
    if value is None:
        return ""
    if isinstance(value, float):
        return ("%%.%df" % digits) % value
    return str(value)


def probe_row(taken, probe):
    """The csv row of a probe as it ran (taken) with the marks of the run (probe)."""
    m = probe.misses or capacity.MissAttribution()
    before, after = probe.workload if probe.workload else (None, None)
    return [taken.index, probe.phase, probe.count, taken.request.seconds, _cell(taken.request.warmup_s, 1),
            _cell(taken.request.measure_s, 1), probe.frames, probe.missed, probe.windows, probe.below,
            _cell(probe.hold), _cell(probe.step_ms), _cell(taken.step_p99_ms), _cell(probe.present_ms),
            _cell(taken.present_p99_ms), m.wake, m.step, m.present, m.server, m.unattributed,
            _cell(taken.cpu.steal, 4), _cell(taken.cpu.other, 4), _cell(taken.cpu.other * taken.cpu.seconds, 2),
            _cell(taken.vok_cpu_s, 2), _cell(before), _cell(after), taken.status, int(probe.disturbed),
            "; ".join(probe.reasons)]


def write_probes(directory, taken, probes):
    """probes.csv of the probes as run (taken) and as the run marks them (probes, in the same order)."""
    path = os.path.join(directory, "probes.csv")
    with open(path + ".new", "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(PROBE_COLUMNS)
        for t, p in zip(taken, probes):
            out.writerow(probe_row(t, p))
    os.replace(path + ".new", path)


def _round(value, digits=0):
    if value is None:
        return None
    return round(value) if digits == 0 else round(value, digits)


def report(result, taken, *, budget_s, elapsed_s, place_facts, machine, plan, seed, date):
    """The report.json object of one run."""
    probes = result.probes
    fit = result.fit
    cap = result.capacity
    iv = result.interval
    periods = [t.period_ns for t in taken if t.period_ns]
    period_ms = statistics.median(periods) / 1e6 if periods else None
    disturbed = [p for p in probes if p.disturbed]
    verdict = capacity.verdict(result)
    return {
        "date": date,
        "verdict": verdict,
        "summary": capacity.score_line(result, elapsed_s),
        # The score only where the verdict gives one; n50 is the estimate
        # from the undisturbed probes whatever the verdict says of it.
        "score": _round(result.n50) if verdict == "score" else None,
        "n50": _round(result.n50),
        "interval": {"low": _round(iv.low), "high": _round(iv.high), "level": iv.level} if iv else None,
        "n95": _round(result.n95),
        "frame_capacity": {"count": _round(cap.count), "per_sprite_ns": _round(cap.per_sprite_ns, 4),
                           "fixed_ms": _round(cap.fixed_ms, 4), "present_ms": _round(cap.present_ms, 4)}
        if cap else None,
        "score_of_frame_capacity": _round(result.of_capacity, 4),
        "fit": {"n50": _round(fit.n50), "width": _round(fit.width, 5), "falls": fit.falls, "a": round(fit.a, 6),
                "b": round(fit.b, 6), "centre": round(fit.centre, 6), "windows": fit.windows} if fit else None,
        "disturbed": {"verdict": verdict.startswith("disturbed: "), "troubles": list(result.troubles),
                      "probes": len(disturbed), "causes": capacity.causes(disturbed)},
        "workload_drift": _round(capacity.run_drift(probes), 4),
        "probes": len(probes),
        "probes_used": result.used,
        "budget_s": budget_s,
        "elapsed_s": round(elapsed_s, 1),
        "display_rate_hz": round(1000 / period_ms, 3) if period_ms else None,
        "refresh_period_ms": round(period_ms, 4) if period_ms else None,
        "present": machine.get("present"),
        "commit": machine.get("vok_commit"),
        "vok_version": machine.get("vok_version"),
        "cpus": place_facts,
        "xvfb_nice": place_facts.get("server_nice"),
        "xvfb_priority": place_facts.get("server_priority"),
        "machine": machine,
        "plan": dataclasses.asdict(plan),
        "seed": seed,
    }


def write_run(directory, result, taken, **facts):
    """Writes report.json and curve.svg (and probes.csv once more, with the run's last marks); the report."""
    write_probes(directory, taken, result.probes)
    rep = report(result, taken, **facts)
    _write_json(os.path.join(directory, "report.json"), rep)
    with open(os.path.join(directory, "curve.svg"), "w", encoding="utf-8") as f:
        f.write(curve(result, rep))
    return rep


def _write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2, ensure_ascii=False)
        f.write("\n")


# ---- curve.svg: the hold fraction against N

WIDTH, HEIGHT = 960, 600
LEFT, RIGHT, BOTTOM = 80, 40, 110
TITLE_TOP = 26
MARK_ROW = 18  # height of a row of the marks' labels above the plot
FONT_PX = 13
GLYPH_WIDTH = 0.6  # of FONT_PX, an average sans-serif glyph (digits and lower case)
COLOURS = {"probe": "#1f4e99", "disturbed": "#c0392b", "fit": "#1f4e99", "band": "#f5a623", "n50": "#b35c00",
           "n95": "#1a7f37", "capacity": "#6b4fa0", "grid": "#dddddd"}
DASHES = {"n50": "", "n95": "6 4", "capacity": "2 3"}
HALO = ' stroke="white" stroke-width="4" paint-order="stroke"'  # text stays legible over lines
# The axis shows the counts that matter: from a little below the lowest of
# N95, N50's interval and the frame capacity to a little above the highest;
# the probes outside it are counted at its edges. Where that range would
# start below a third of its end, the axis starts at 0 instead.
MARGIN = 0.1
FROM_ZERO = 1 / 3


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _width(text, px=FONT_PX):
    return len(text) * px * GLYPH_WIDTH


def _nice_step(span, ticks=8):
    raw = max(span, 1) / ticks
    magnitude = 10 ** math.floor(math.log10(raw))
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def _title_lines(summary):
    """The last line cut where it reads best: its first clause bold, the rest in rows that fit."""
    parts = summary.split("; ")
    lines, row = [parts[0]], ""
    for part in parts[1:]:
        candidate = part if not row else row + "; " + part
        if _width(candidate, 14) > WIDTH - LEFT - RIGHT and row:
            lines.append(row)
            row = part
        else:
            row = candidate
    if row:
        lines.append(row)
    return lines


def _place_labels(marks, left, right):
    """Each mark's label in the first row above the plot where it overlaps no other:
    [(x, label start, text, kind, row)], and the number of rows."""
    placed, rows = [], []
    for x, text, kind in sorted(marks):
        width = _width(text)
        start = min(max(x - width / 2, left), right - width)
        for row, used in enumerate(rows):
            if all(start > end + 10 or start + width + 10 < begin for begin, end in used):
                used.append((start, start + width))
                break
        else:
            row = len(rows)
            rows.append([(start, start + width)])
        placed.append((x, start, text, kind, row))
    return placed, len(rows)


def _axis(result, probes):
    """(low, high, step) of the count axis."""
    cap = result.capacity.count if result.capacity is not None and result.capacity.count else None
    if result.n50 is None:
        # No N50: every probe, and the frame capacity where it is not far beyond them.
        top_count = max([p.count for p in probes] + [1000])
        if cap is not None and cap < 10 * top_count:
            top_count = max(top_count, cap)
        high = top_count * (1 + MARGIN)
        low = 0
    else:
        iv = result.interval
        points = [result.n50] + [v for v in (result.n95, iv.low if iv else None, iv.high if iv else None)
                                 if v is not None]
        if cap is not None and cap < 2 * result.n50:
            points.append(cap)
        low, high = min(points) * (1 - MARGIN), max(points) * (1 + MARGIN)
        if low < FROM_ZERO * high:
            low = 0
    step = _nice_step(high - low)
    return math.floor(low / step) * step, math.ceil(high / step) * step, step


def curve(result, rep):
    """An SVG document (text): the probes, the fit, the interval, N50, N95 and the frame capacity."""
    probes = [p for p in result.probes if p.windows > 0]
    fit = result.fit if result.fit is not None and result.fit.falls else None
    iv = result.interval if result.n50 is not None else None
    cap = result.capacity.count if result.capacity is not None and result.capacity.count else None
    low, high, step = _axis(result, probes)
    plot_w = WIDTH - LEFT - RIGHT

    def x(n):
        return LEFT + plot_w * (min(max(n, low), high) - low) / (high - low)

    marks = []
    if result.n50 is not None:
        marks.append((x(result.n50), "N50 %s" % capacity.format_count(result.n50), "n50"))
    if result.n95 is not None and low <= result.n95:
        marks.append((x(result.n95), "N95 %s" % capacity.format_count(result.n95), "n95"))
    if cap is not None:
        # Beyond the axis: named at its end, with no line.
        marks.append((x(cap), "frame capacity %s%s" % (capacity.format_count(cap), " \u2192" if cap > high else ""),
                      "capacity"))
    titles = _title_lines(rep["summary"])
    labels, label_rows = _place_labels(marks, LEFT, WIDTH - RIGHT)
    top = TITLE_TOP + 20 * len(titles) + MARK_ROW * label_rows + 6
    plot_h = HEIGHT - top - BOTTOM

    def y(hold):
        return top + plot_h * (1 - hold)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="%d">' % (WIDTH, HEIGHT, WIDTH, HEIGHT, FONT_PX),
           '<rect width="100%" height="100%" fill="white"/>']
    for k, line in enumerate(titles):
        style = 'font-size="16" font-weight="bold"' if k == 0 else 'font-size="14"'
        out.append('<text x="%d" y="%d" %s>%s</text>' % (LEFT, TITLE_TOP + 20 * k, style, _esc(line)))
    # The interval: a band across the plot's height; an open end runs to the edge.
    if iv is not None:
        x0 = x(iv.low if iv.low is not None else low)
        x1 = x(iv.high if iv.high is not None else high)
        out.append('<rect class="interval" x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s" '
                   'fill-opacity="0.3"/>' % (x0, top, max(x1 - x0, 1.5), plot_h, COLOURS["band"]))
    out += _grid(x, y, low, high, step, top, plot_h)
    if fit is not None:
        start = max(low, min(p.count for p in probes), high / 1000)
        points = ["%.1f,%.1f" % (x(n), y(fit.hold_at(n))) for n in
                  (start + (high - start) * k / 400 for k in range(401))]
        out.append('<polyline class="fit" points="%s" fill="none" stroke="%s" stroke-width="1.5"/>' %
                   (" ".join(points), COLOURS["fit"]))
    for mx, start, text, kind, row in labels:
        dash = ' stroke-dasharray="%s"' % DASHES[kind] if DASHES[kind] else ""
        if not text.endswith("\u2192"):
            out.append('<line class="%s" x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="%s" stroke-width="2"%s/>' %
                       (kind, mx, mx, top, top + plot_h, COLOURS[kind], dash))
        out.append('<text class="%s-label" x="%.1f" y="%.1f" fill="%s">%s</text>' % (
            kind, start, top - 6 - MARK_ROW * (label_rows - 1 - row), COLOURS[kind], _esc(text)))
    out += _probes(probes, x, y, low, high, top, plot_h)
    out += _legend(top + plot_h + 66, iv is not None, fit is not None, any(p.disturbed for p in probes))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def _grid(x, y, low, high, step, top, plot_h):
    out = []
    for hold in (0, 0.25, 0.5, 0.75, 0.95, 1):
        dash = hold in (0.5, 0.95)
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="%s"%s/>' % (
            LEFT, WIDTH - RIGHT, y(hold), y(hold), "#999999" if dash else COLOURS["grid"],
            ' stroke-dasharray="4 3"' if dash else ""))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d %%</text>' % (LEFT - 6, y(hold) + 4, round(hold * 100)))
    n = low
    while n <= high + step / 1000:
        out.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="#888"/>' %
                   (x(n), x(n), top + plot_h, top + plot_h + 5))
        out.append('<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>' % (x(n), top + plot_h + 20,
                                                                             rt.group(n)))
        n += step
    out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="black"/>' %
               (LEFT, WIDTH - RIGHT, top + plot_h, top + plot_h))
    out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="black"/>' % (LEFT, LEFT, top, top + plot_h))
    out.append('<text x="%.1f" y="%.1f" text-anchor="middle">sprites held (N)</text>' %
               (LEFT + (WIDTH - LEFT - RIGHT) / 2, top + plot_h + 40))
    out.append('<text transform="translate(18 %.1f) rotate(-90)" text-anchor="middle">'
               'share of rate windows at the display\'s rate</text>' % (top + plot_h / 2))
    return out


def _probes(probes, x, y, low, high, top, plot_h):
    """A circle each, its area its windows, disturbed ones hollow; those off the axis counted at its edge,
    in the corner a falling curve leaves empty (low on the left, high on the right)."""
    out = []
    inside = [p for p in probes if low <= p.count <= high]
    for p in sorted(inside, key=lambda p: p.disturbed):
        r = 2.5 + 1.4 * math.sqrt(p.windows)
        said = "%s sprites: %d of %d windows held" % (rt.group(p.count), p.held, p.windows)
        if p.disturbed:
            out.append('<circle class="probe disturbed" cx="%.1f" cy="%.1f" r="%.1f" fill="none" stroke="%s" '
                       'stroke-width="1.5"><title>%s; disturbed: %s</title></circle>' % (
                           x(p.count), y(p.hold), r, COLOURS["disturbed"], said, _esc("; ".join(p.reasons))))
        else:
            out.append('<circle class="probe" cx="%.1f" cy="%.1f" r="%.1f" fill="%s" fill-opacity="0.45" '
                       'stroke="%s"><title>%s</title></circle>' % (x(p.count), y(p.hold), r, COLOURS["probe"],
                                                                  COLOURS["probe"], said))
    for side, group in (("below", [p for p in probes if p.count < low]),
                        ("above", [p for p in probes if p.count > high])):
        if not group:
            continue
        held = sum(p.held for p in group) / sum(p.windows for p in group)
        least, most = min(p.count for p in group), max(p.count for p in group)
        where = "from %s to %s" % (rt.group(least), rt.group(most)) if least != most else "at %s" % rt.group(least)
        text = "%d probe%s %s: %.0f %% of %s windows held" % (len(group), "s" if len(group) > 1 else "", where,
                                                             100 * held, "their" if len(group) > 1 else "its")
        text = "\u2190 " + text if side == "below" else text + " \u2192"
        out.append('<text class="off-axis" x="%d" y="%.1f" fill="%s" text-anchor="%s"%s>%s</text>' % (
            LEFT + 8 if side == "below" else WIDTH - RIGHT - 8, y(0.1) if side == "below" else y(0.9),
            COLOURS["probe"], "start" if side == "below" else "end", HALO, _esc(text)))
    return out


def _legend(y0, band, fit, disturbed):
    items = [("probe", "a probe (area: its rate windows)")]
    if disturbed:
        items.append(("disturbed", "disturbed probe, left out of the fit"))
    if fit:
        items.append(("fit", "fitted hold curve"))
    if band:
        items.append(("band", "95 % interval of N50"))
    out = []
    for k, (kind, text) in enumerate(items):
        xpos, ypos = LEFT + (k % 2) * 380, y0 + (k // 2) * 20
        if kind == "probe":
            out.append('<circle cx="%d" cy="%d" r="6" fill="%s" fill-opacity="0.45" stroke="%s"/>' %
                       (xpos + 7, ypos - 4, COLOURS["probe"], COLOURS["probe"]))
        elif kind == "disturbed":
            out.append('<circle cx="%d" cy="%d" r="6" fill="none" stroke="%s" stroke-width="1.5"/>' %
                       (xpos + 7, ypos - 4, COLOURS["disturbed"]))
        elif kind == "fit":
            out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="1.5"/>' %
                       (xpos, xpos + 14, ypos - 4, ypos - 4, COLOURS["fit"]))
        else:
            out.append('<rect x="%d" y="%d" width="14" height="12" fill="%s" fill-opacity="0.3"/>' %
                       (xpos, ypos - 10, COLOURS["band"]))
        out.append('<text x="%d" y="%d">%s</text>' % (xpos + 22, ypos, _esc(text)))
    return out


# ---- several runs

def spread_of(values):
    """The median, least and most of the figures given (None where a run has none), and max / min - 1; None
    without a figure. settle's spread uses it too."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    low, high = min(values), max(values)
    return {"median": statistics.median(values), "min": low, "max": high,
            "max_over_min_minus_1": high / low - 1 if low > 0 else None}


def spread(reports):
    """The spread.json object of several runs' reports, in run order: their N50s (whatever each verdict said of
    its own), their spread, and whether each run's interval holds the median."""
    stats = spread_of([r.get("n50") for r in reports])
    median = stats["median"] if stats else None
    runs = []
    for r in reports:
        iv = r.get("interval") or {}
        covers = None
        if median is not None and r.get("n50") is not None and iv:
            covers = (iv.get("low") is None or iv["low"] <= median) and (iv.get("high") is None or median <= iv["high"])
        runs.append({"n50": r.get("n50"), "score": r.get("score"), "interval": r.get("interval"),
                     "verdict": r.get("verdict"),
                     "off_median": round(r["n50"] / median - 1, 4) if median and r.get("n50") else None,
                     "interval_holds_median": covers, "elapsed_s": r.get("elapsed_s"), "summary": r.get("summary")})
    return {"runs": runs, "n50": stats,
            "runs_with_n50": sum(1 for r in reports if r.get("n50") is not None),
            "runs_with_a_score": sum(1 for r in reports if r.get("score") is not None),
            "intervals_holding_median": sum(1 for r in runs if r["interval_holds_median"])}


def spread_summary(s):
    n = len(s["runs"])
    f = s["n50"]
    if f is None:
        return "spread over %d runs: no run gave an N50" % n
    worst = max(abs(r["off_median"]) for r in s["runs"] if r["off_median"] is not None)
    return ("spread over %d runs (%d with a score): N50 median %s, min %s, max %s, max/min - 1 = %.1f %%, "
            "farthest %.1f %% off the median; %d of %d intervals hold the median" % (
                n, s["runs_with_a_score"], capacity.format_count(f["median"]), capacity.format_count(f["min"]),
                capacity.format_count(f["max"]), 100 * (f["max_over_min_minus_1"] or 0), 100 * worst,
                s["intervals_holding_median"], s["runs_with_n50"]))


def _load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def write_spread(directory):
    """Writes spread.json of the runs in directory (run-1, run-2, ...); returns it, with its summary."""
    names = sorted((n for n in os.listdir(directory) if re.fullmatch(r"run-[0-9]+", n)), key=lambda n: int(n[4:]))
    reports = [_load(os.path.join(directory, n, "report.json")) or {"summary": "no report"} for n in names]
    s = spread(reports)
    s["summary"] = spread_summary(s)
    _write_json(os.path.join(directory, "spread.json"), s)
    return s


# ---- the latest score, for make settle

def same_machine(a, b):
    """Whether two reports' machine facts name one machine and one vok build."""
    keys = ("memory_bytes", "kernel", "vok_commit")
    return (a.get("cpu", {}).get("model"), a.get("cpu", {}).get("count")) == \
        (b.get("cpu", {}).get("model"), b.get("cpu", {}).get("count")) and \
        all(a.get(k) == b.get(k) for k in keys) and a.get("vok_commit") is not None


def latest(score_dir, machine):
    """(path, report) of the newest score under score_dir (its runs' folders too) of the same machine and vok
    build as machine, or None."""
    found = []
    try:
        tops = os.listdir(score_dir)
    except OSError:
        return None
    for top in tops:
        folder = os.path.join(score_dir, top)
        candidates = [os.path.join(folder, "report.json")]
        if os.path.isdir(folder):
            candidates += [os.path.join(folder, n, "report.json") for n in os.listdir(folder)
                           if re.fullmatch(r"run-[0-9]+", n)]
        for path in candidates:
            rep = _load(path)
            if rep and rep.get("score") is not None and rep.get("date") and \
                    same_machine(rep.get("machine") or {}, machine):
                found.append((rep["date"], path, rep))
    if not found:
        return None
    _, path, rep = max(found)
    return path, rep


def now():
    return datetime.datetime.now(datetime.timezone.utc).astimezone().isoformat(timespec="seconds")
