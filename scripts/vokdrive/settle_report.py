"""A settle run's report.json and plot.svg from its trace, and the spread of several runs.

write_run(DIR, ...) reads DIR/trace.csv and DIR/vok.log, writes
DIR/report.json and DIR/plot.svg and returns the report, whose summary is
the run's one-line verdict; write_spread(DIR) reads DIR/run-*/report.json
and writes DIR/spread.json.

Beside the search, the report and the plot show the latest score (make
score) of the same machine and vok build, where build/score/ has one: its
N50 and interval, and the count the search ended at as a share of N50
(report["capacity"], capacity_facts).
"""

import json
import os
import re

from . import capacity, children, score_report, vok
from . import trace as rt


def _read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def _command(argv):
    try:
        status, out = children.run(argv, timeout=20)
    except OSError:
        return ""
    return out if status == 0 else ""


def cpu_facts():
    model = None
    for line in _read("/proc/cpuinfo").splitlines():
        if line.startswith("model name") and ":" in line:
            model = line.split(":", 1)[1].strip()
            break
    try:
        usable = len(os.sched_getaffinity(0))
    except OSError:
        usable = None
    return {"model": model, "count": os.cpu_count(), "usable": usable}


def memory_bytes():
    match = re.search(r"^MemTotal:\s+(\d+) kB", _read("/proc/meminfo"), re.M)
    return int(match.group(1)) * 1024 if match else None


def present_facts(log):
    """What vok said about its present (GL renderer and version, or software) and the rate it measured.

    vok logs one line beginning 'present:'; a rate in Hz in any of its lines
    is the display rate it measured (else the settle script's count of vok's
    refreshes with no sprites stands in).
    """
    present = None
    rate = None
    for line in log.splitlines():
        text = line.strip()
        at = text.find("present:")
        if present is None and at >= 0:
            present = text[at + len("present:"):].strip()
        match = re.search(r"(\d+(?:\.\d+)?)\s*Hz", text)
        if match:
            rate = float(match.group(1))
    return present, rate


def commit():
    here = os.path.dirname(os.path.abspath(__file__))
    head = _command(["git", "-C", here, "rev-parse", "HEAD"]).strip() or None
    if head and _command(["git", "-C", here, "status", "--porcelain", "--untracked-files=no"]).strip():
        head += "-dirty"
    return head


def machine(screen, log, idle_rate=None, version=None):
    """The machine's facts; version: vok --version's line, whose commit names the build measured."""
    present, rate = present_facts(log)
    if rate is None:
        rate = idle_rate
    uname = os.uname()
    return {
        "cpu": cpu_facts(),
        "memory_bytes": memory_bytes(),
        "kernel": "%s %s" % (uname.sysname, uname.release),
        "present": present,
        "screen": screen,
        "display_rate_hz": rate,
        "LP_NUM_THREADS": os.environ.get("LP_NUM_THREADS"),
        "commit": commit(),
        "vok_version": version,
        "vok_commit": vok.commit_of(version),
    }


def capacity_facts(found, result, trace, build_facts):
    """report["capacity"]: the latest score (found: score_report.latest's (path, report), or None) and where the
    search ended against it.

    The end is the settled count, else the last readout; both less the
    readout's floor (the retired sprites it starts with), so the sprites
    the search ended at, as the score counts them.
    """
    if not found:
        return None
    path, score = found
    if result["settled"]:
        end = result["score"]
    else:
        end = trace[-1][1] if trace else None
    end_count = end - build_facts.floor_readout if end is not None else None
    return {"score": score["score"], "interval": score.get("interval"), "n95": score.get("n95"),
            "frame_capacity": (score.get("frame_capacity") or {}).get("count"), "date": score.get("date"),
            "summary": score.get("summary"), "report": path, "end_readout": end, "end_count": end_count,
            "end_of_score": round(end_count / score["score"], 4) if end_count is not None and score["score"]
            else None}


def report(trace, seconds, limit, ended, machine_facts, build_facts, status=None, workload_ms=None, cpus=None,
           latest=None):
    """The report.json object of one run; build_facts is the build's Facts (build.py); cpus: the placement's
    facts (placement.Placement.facts); latest: score_report.latest's answer."""
    result = rt.verdict(trace, seconds, ended, build_facts)
    out = {
        "settled": result["settled"],
        "score": result["score"],
        "settled_after": result["settled_after"],
        "band": result["band"],
        "dead_end": result["dead_end"],
        "search_start": result["search_start"],
        "vok_died": result["vok_died"],
        "vok_status": status,
        "seconds": seconds,
        "limit": limit,
        "readings": len(trace),
        "machine": machine_facts,
        "workload_ms": workload_ms,
        "cpus": cpus,
        "capacity": capacity_facts(latest, result, trace, build_facts),
        "summary": rt.summary(result, seconds, build_facts),
    }
    return out


# The plot: readout against seconds, the growing phase shaded, the settled
# count or the band drawn across the search.
WIDTH, HEIGHT = 900, 480
LEFT, RIGHT, TOP, BOTTOM = 90, 24, 48, 60


def _nice_step(span, ticks=6):
    raw = max(span, 1) / ticks
    magnitude = 10 ** (len(str(int(raw))) - 1)
    for factor in (1, 2, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


# Labels are 13 px sans-serif, whose lower-case letters average a little over
# half the size in width; 0.7 of it errs towards too wide.
FONT_PX = 13
GLYPH_WIDTH = 0.7
LABEL_GAP = 8


def _text_width(text):
    return len(text) * FONT_PX * GLYPH_WIDTH


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def plot(trace, seconds, rep):
    """An SVG document (text) of the run."""
    t_max = max(seconds, trace[-1][0] if trace else 1, 1)
    top_value = max([r for _, r in trace] + [1])
    band = rep["band"]
    if band:
        top_value = max(top_value, band["p75"])
    cap = rep.get("capacity")
    if cap:
        top_value = max(top_value, (cap.get("interval") or {}).get("high") or cap["score"], cap["score"])
    y_step = _nice_step(top_value)
    y_max = (int(top_value // y_step) + 1) * y_step
    x_step = _nice_step(t_max)
    x_max = t_max
    plot_w = WIDTH - LEFT - RIGHT
    plot_h = HEIGHT - TOP - BOTTOM

    def x(t):
        return LEFT + plot_w * t / x_max

    def y(v):
        return TOP + plot_h * (1 - v / y_max)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="%d">' % (WIDTH, HEIGHT, WIDTH, HEIGHT, FONT_PX),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="24" font-size="16" font-weight="bold">%s</text>' % (LEFT, _esc(rep["summary"]))]
    search = rep["search_start"]
    grow_end = search if search is not None else t_max
    out.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="#e8f1fb"/>' %
               (x(0), TOP, x(grow_end) - x(0), plot_h))
    out.append('<text x="%.1f" y="%d" fill="#3b6ea5">growing</text>' % (x(0) + 6, TOP + 16))
    if search is not None:
        # Beside "growing" when the growing phase is wide enough for it, else
        # a row lower; to the line's left when it would run off the plot.
        width = _text_width("searching")
        sx, anchor, left = x(search) + 6, "start", x(search) + 6
        if sx + width > WIDTH - RIGHT:
            sx, anchor, left = x(search) - 6, "end", x(search) - 6 - width
        row = 16 if left >= x(0) + 6 + _text_width("growing") + LABEL_GAP else 34
        out.append('<text x="%.1f" y="%d" fill="#8a5a00" text-anchor="%s">searching</text>' %
                   (sx, TOP + row, anchor))
    for i in range(0, int(y_max // y_step) + 1):
        v = i * y_step
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (LEFT, WIDTH - RIGHT, y(v), y(v)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (LEFT - 6, y(v) + 4, rt.group(v)))
    t = 0
    while t <= x_max:
        out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#888"/>' %
                   (x(t), x(t), TOP + plot_h, TOP + plot_h + 5))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (x(t), TOP + plot_h + 20, rt.group(t)))
        t += x_step
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>' % (LEFT, WIDTH - RIGHT, TOP + plot_h, TOP + plot_h))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>' % (LEFT, LEFT, TOP, TOP + plot_h))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">seconds since vok started</text>' %
               (LEFT + plot_w / 2, HEIGHT - 14))
    out.append('<text transform="translate(18 %.1f) rotate(-90)" text-anchor="middle">readout (sprites)</text>' %
               (TOP + plot_h / 2))
    if band and search is not None:
        out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#f5a623" fill-opacity="0.25"/>' %
                   (x(x_max / 2), y(band["p75"]), x(x_max) - x(x_max / 2), max(y(band["p25"]) - y(band["p75"]), 1)))
        out.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="#c77800" stroke-dasharray="6 4"/>' %
                   (x(x_max / 2), x(x_max), y(band["median"]), y(band["median"])))
        out.append('<text x="%.1f" y="%.1f" fill="#8a5a00" text-anchor="end">band of the last half: %s\u2013%s, '
                   'median %s</text>' % (x(x_max) - 4, y(band["p75"]) - 6, rt.group(band["p25"]),
                                         rt.group(band["p75"]), rt.group(band["median"])))
    if rep["settled"]:
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#1a7f37" stroke-width="2" '
                   'stroke-dasharray="8 4"/>' % (LEFT, WIDTH - RIGHT, y(rep["score"]), y(rep["score"])))
        out.append('<text x="%.1f" y="%.1f" fill="#1a7f37" text-anchor="end">settled: %s</text>' %
                   (x(x_max) - 4, y(rep["score"]) - 6, rt.group(rep["score"])))
    if cap:
        out += _score_marks(cap, x, y, x_max)
    if trace:
        points = " ".join("%.1f,%.1f" % (x(t), y(r)) for t, r in trace)
        out.append('<polyline points="%s" fill="none" stroke="#1f4e99" stroke-width="1.5"/>' % points)
    out.append("</svg>")
    return "\n".join(out) + "\n"


def _score_marks(cap, x, y, x_max):
    """The latest score across the plot: its interval a band, N50 a line, labelled with where the search ended."""
    out = []
    iv = cap.get("interval") or {}
    low, high = iv.get("low"), iv.get("high")
    if low is not None and high is not None:
        out.append('<rect class="score-interval" x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#6b4fa0" '
                   'fill-opacity="0.15"/>' % (x(0), y(high), x(x_max) - x(0), max(y(low) - y(high), 1)))
    out.append('<line class="score" x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="#6b4fa0" stroke-width="2"/>' %
               (x(0), x(x_max), y(cap["score"]), y(cap["score"])))
    text = "make score's N50 %s" % capacity.format_count(cap["score"])
    if low is not None and high is not None:
        text += " (95 %% %s\u2013%s)" % (capacity.format_count(low), capacity.format_count(high))
    if cap.get("date"):
        text += ", %s" % cap["date"][:10]
    if cap.get("end_of_score") is not None:
        text += "; this run ended at %.0f %% of it" % (100 * cap["end_of_score"])
    # Under the title, in the line's colour: inside the plot it would run
    # through the phase labels and the band's, which sit near the score.
    out.append('<text class="score-label" x="%d" y="%d" fill="#4b3577">%s</text>' % (LEFT, TOP - 8, _esc(text)))
    return out


def _write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2, ensure_ascii=False)
        f.write("\n")


def write_run(directory, build_facts, *, limit, seconds, ended, screen=None, status=None, workload_ms=None,
              display_rate=None, version=None, cpus=None, score_dir=None):
    """Writes the run's report.json and plot.svg; returns the report.

    ended: held, limit or died (trace.verdict); display_rate: the refreshes
    per second vok counted with no sprites, for a log that names none;
    version: vok --version's line; cpus: the placement's facts; score_dir:
    where make score's runs are (build/score), for the latest score.
    """
    trace = rt.read_csv(_read(os.path.join(directory, "trace.csv")))
    facts = machine(screen, _read(os.path.join(directory, "vok.log")), display_rate, version)
    latest = score_report.latest(score_dir, facts) if score_dir else None
    rep = report(trace, seconds, limit, ended, facts, build_facts, status, workload_ms, cpus, latest)
    _write_json(os.path.join(directory, "report.json"), rep)
    with open(os.path.join(directory, "plot.svg"), "w", encoding="utf-8") as f:
        f.write(plot(trace, seconds, rep))
    return rep


def figure(rep):
    """A run's figure for the spread: its score, or the median of its band.

    A run that ended at the floor or the ceiling has none: its band is the
    count held at a limit, not a search for the machine's rate.
    """
    if rep.get("settled"):
        return rep["score"]
    if rep.get("dead_end"):
        return None
    band = rep.get("band")
    return band["median"] if band else None


def spread(reports):
    """The spread.json object of several runs' reports, in run order."""
    return {
        "runs": [{"settled": r.get("settled"), "score": r.get("score"), "band": r.get("band"),
                  "dead_end": r.get("dead_end"), "vok_died": r.get("vok_died"), "figure": figure(r),
                  "workload_ms": r.get("workload_ms"), "summary": r.get("summary")} for r in reports],
        "settled_runs": sum(1 for r in reports if r.get("settled")),
        "dead_end_runs": {end: sum(1 for r in reports if r.get("dead_end") == end) for end in ("floor", "ceiling")},
        "every_run_at_a_dead_end": bool(reports) and all(r.get("dead_end") for r in reports),
        "figures": score_report.spread_of([figure(r) for r in reports]),
        "workload_ms": score_report.spread_of([r.get("workload_ms") for r in reports]),
    }


def _percent(share):
    return "n/a" if share is None else "%.1f %%" % (share * 100)


def spread_summary(s):
    n = len(s["runs"])
    f = s["figures"]
    w = s["workload_ms"]
    ends = s["dead_end_runs"]
    dead = ends["floor"] + ends["ceiling"]
    where = ", ".join("%d at the %s" % (k, end) for end, k in ends.items() if k)
    if s["every_run_at_a_dead_end"]:
        text = "spread over %d runs: every run ended at a dead end (%s), so there is no figure to compare" % (n, where)
    elif f is None:
        text = "spread over %d runs: no run gave a figure" % n
    else:
        text = ("spread over %d runs (%d settled; the others by their band's median%s): median %s, min %s, max %s, "
                "max/min - 1 = %s" % (n, s["settled_runs"], "; %s left out" % where if dead else "",
                                      rt.group(f["median"]), rt.group(f["min"]), rt.group(f["max"]),
                                      _percent(f["max_over_min_minus_1"])))
    if w is not None:
        text += "; the fixed workload drifted %s (%.1f to %.1f ms)" % (
            _percent(w["max_over_min_minus_1"]), w["min"], w["max"])
    return text


def write_spread(directory):
    """Writes spread.json of the runs in directory (run-1, run-2, ...); returns it, with its summary."""
    reports = []
    names = sorted((n for n in os.listdir(directory) if re.fullmatch(r"run-[0-9]+", n)), key=lambda n: int(n[4:]))
    for name in names:
        try:
            reports.append(json.loads(_read(os.path.join(directory, name, "report.json"))))
        except ValueError:
            reports.append({"summary": "no report", "settled": False})
    s = spread(reports)
    s["summary"] = spread_summary(s)
    _write_json(os.path.join(directory, "spread.json"), s)
    return s
