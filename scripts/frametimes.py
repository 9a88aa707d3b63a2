#!/usr/bin/env python3
"""Turns the logs of make frametimes' runs into one table and a JSON file.

Called by scripts/frametimes with groups of five arguments after "--":
present, real-time setting, sprite count, vok's exit status, and the file
holding vok's standard error. From each log it takes the report line vok
writes on exit in fixed-count mode (frames=... windows_below_best=...), the
display link's priority line and the present's line. Missed refreshes per
1000 are counted against every refresh of the run: frames + missed.
"""
import argparse
import datetime
import json
import re
import sys

REPORT = re.compile(r"frames=(\d+) missed=(\d+) render_p50_ms=([\d.]+) render_p99_ms=([\d.]+) "
                    r"present_p50_ms=([\d.]+) present_p99_ms=([\d.]+) windows=(\d+) "
                    r"windows_below_best=(\d+)")
FIELDS = ["frames", "missed", "render_p50_ms", "render_p99_ms", "present_p50_ms", "present_p99_ms",
          "windows", "windows_below_best"]


def read_run(present, realtime, count, status, path):
    run = {"present": present, "realtime": realtime, "sprites": int(count), "status": int(status)}
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError as e:
        run["error"] = str(e)
        return run
    reports = REPORT.findall(text)
    if reports:
        for name, value in zip(FIELDS, reports[-1]):
            run[name] = float(value) if "." in value else int(value)
        refreshes = run["frames"] + run["missed"]
        run["missed_per_1000"] = round(1000.0 * run["missed"] / refreshes, 2) if refreshes else None
    else:
        # The first line that is not the audio library's noise says what went wrong.
        lines = [l for l in text.splitlines() if l.strip() and not l.startswith("ALSA")]
        run["error"] = lines[-1] if lines else "no report line"
    for key, marker in (("priority", "display link: "), ("present_path", "present: ")):
        found = [l.split(marker, 1)[1] for l in text.splitlines() if marker in l]
        if found:
            run[key] = found[0]
    return run


def cell(run, key, digits=2):
    value = run.get(key)
    if value is None:
        return "-"
    return f"{value:.{digits}f}" if isinstance(value, float) else str(value)


def print_table(runs):
    head = ["present", "rt", "sprites", "frames", "missed", "/1000", "render p50", "p99",
            "present p50", "p99", "windows", "below", "status"]
    rows = []
    for r in runs:
        rows.append([r["present"], r["realtime"], str(r["sprites"]), cell(r, "frames"), cell(r, "missed"),
                     cell(r, "missed_per_1000"), cell(r, "render_p50_ms"), cell(r, "render_p99_ms"),
                     cell(r, "present_p50_ms"), cell(r, "present_p99_ms"), cell(r, "windows"),
                     cell(r, "windows_below_best"), str(r["status"])])
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(head)]
    print("  ".join(h.rjust(w) for h, w in zip(head, widths)))
    for row in rows:
        print("  ".join(v.rjust(w) for v, w in zip(row, widths)))
    print("times in ms; /1000: missed refreshes per 1000 (frames + missed)")
    for r in runs:
        notes = [f"{k}: {r[k]}" for k in ("present_path", "priority", "error") if k in r]
        if notes:
            print(f"  {r['present']} rt {r['realtime']} {r['sprites']}: " + "; ".join(notes))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--busy", type=int, required=True)
    parser.add_argument("--cpus", default="")
    parser.add_argument("--out", required=True)
    parser.add_argument("runs", nargs="*")
    args = parser.parse_args()
    if len(args.runs) % 5:
        sys.exit("frametimes.py: run arguments come in fives")
    runs = [read_run(*args.runs[i:i + 5]) for i in range(0, len(args.runs), 5)]
    print_table(runs)
    document = {
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "seconds": args.seconds, "busy": args.busy, "cpus": args.cpus or None, "runs": runs,
    }
    with open(args.out, "w") as f:
        json.dump(document, f, indent=1)
    print(f"frametimes: figures in {args.out}")
    failed = [r for r in runs if r["status"] != 0 or "error" in r]
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
