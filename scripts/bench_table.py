#!/usr/bin/env python3
"""Prints a Google Benchmark JSON file as tables, one per name group.

Rows are grouped by the part of the name before the first "/" ("blit/ours"
is row "ours" of group "blit"). Each row shows its time and its counters; the
figure compared is the first counter whose name starts with "ns_" (else the
real time), and each row gets that figure divided by the same figure of the
group's "ours" row and of its "floor" row, or of its first row when it has
neither. With repetitions the median stands for each row.
"""
import json
import sys
from collections import OrderedDict


def load_rows(path):
    with open(path) as f:
        data = json.load(f)
    plain, medians = OrderedDict(), OrderedDict()
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            plain.setdefault(b.get("run_name", b["name"]), dict(b, skipped=True))
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            plain[name] = b  # the last repetition when there are no aggregates
    rows = OrderedDict(plain)
    rows.update(medians)
    # In the order the benchmarks are registered, whatever order they ran in.
    return sorted(rows.values(), key=lambda b: (b.get("family_index", 0),
                                                b.get("per_family_instance_index", 0)))


KNOWN = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
         "iterations", "real_time", "cpu_time", "time_unit", "family_index",
         "per_family_instance_index", "aggregate_name", "aggregate_unit", "skipped",
         "error_occurred", "error_message", "label"}


def counters_of(row):
    return [k for k, v in row.items() if k not in KNOWN and isinstance(v, (int, float))]


def figure(row, measure):
    return row.get(measure) if measure else row.get("real_time")


def fmt(v):
    if v is None:
        return "-"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3g}" if abs(v) < 1 else f"{v:.2f}"


def print_group(group, rows):
    counters = []
    for r in rows:
        for c in counters_of(r):
            if c not in counters:
                counters.append(c)
    measure = next((c for c in counters if c.startswith("ns_")), None)
    short = {id(r): r.get("run_name", r["name"]).split("/", 1)[-1] for r in rows}
    by_short = {short[id(r)]: r for r in rows if not r.get("skipped")}
    refs = [n for n in ("ours", "floor") if n in by_short] or [short[id(rows[0])]]
    header = ["row", "time"] + counters + [f"/{n}" for n in refs]
    table = []
    for r in rows:
        if r.get("skipped"):
            table.append([short[id(r)], "skipped: " + r.get("error_message", "")])
            continue
        cells = [short[id(r)], f"{fmt(r.get('real_time'))} {r.get('time_unit', '')}"]
        cells += [fmt(r.get(c)) for c in counters]
        mine = figure(r, measure)
        for n in refs:
            theirs = figure(by_short[n], measure)
            cells.append(f"{mine / theirs:.2f}" if mine and theirs else "-")
        table.append(cells)
    widths = [max(len(str(row[i])) for row in [header] + table if i < len(row))
              for i in range(len(header))]
    what = measure or "real time"
    print(f"{group} ({what}; /x = this row's {what} divided by row x's)")
    for row in [header] + table:
        print("  " + "  ".join(str(c).ljust(widths[i]) for i, c in enumerate(row)).rstrip())


def main():
    for path in sys.argv[1:]:
        groups = OrderedDict()
        for r in load_rows(path):
            groups.setdefault(r.get("run_name", r["name"]).split("/", 1)[0], []).append(r)
        for group, rows in groups.items():
            print_group(group, rows)


if __name__ == "__main__":
    main()
