"""The tables of make bench and the comparison of make bench-pair's two runs.

print_program(PATH) prints the JSON of a bench/ program (bench/rounds.h) as
two tables. Rows: each row's figure as the median over the rounds of the
round's best sample, with the interquartile range [p25-p75] and min-max.
Checks: each ratio (or single figure) as the median of its per-round values
with [p25-p75] over the rounds it took (all of them unless
BENCH_TYPICAL_WITHIN is set: then those both rows ran typically in; "mixed"
when too few were and the nearest were taken), the target, and the verdict:
met, missed, or "not established" when the spread straddles the target. For
ns_per_sprite rows, how many sprites fit into a 16.7 ms frame at the median.

compare(DIR1, DIR2): for every check in the JSON files both directories
hold, the two medians and how far apart they are, max/min - 1. Ratios (a row
over a row) must lie within LIMIT (10 %) of each other; single figures (ns,
ms) are shown beside them but not held to it, as they move with the
machine's speed.
"""

import json
import os
import sys

FRAME_NS = 16.7e6


def fmt(v):
    if v is None:
        return "-"
    a = abs(v)
    if a >= 1000:
        return f"{v:.0f}"
    if a >= 100:
        return f"{v:.1f}"
    if a >= 10:
        return f"{v:.2f}"
    return f"{v:.3f}"


def spread(s):
    return f"[{fmt(s['p25'])}-{fmt(s['p75'])}]"


def print_table(header, table):
    widths = [max(len(str(r[i])) for r in [header] + table if i < len(r)) for i in range(len(header))]
    for r in [header] + table:
        print("  " + "  ".join(str(c).ljust(widths[i]) for i, c in enumerate(r)).rstrip())


def rows_table(data):
    header = ["row", "figure", "median", "[p25-p75]", "min-max", "calls/sample"]
    table = []
    per_frame = False
    for r in data["rows"]:
        if "skipped" in r:
            table.append([r["name"], r["figure"], "skipped: " + r["skipped"]])
            continue
        cells = [r["name"], r["figure"], fmt(r["median"]), spread(r), f"{fmt(r['min'])}-{fmt(r['max'])}",
                 str(r["calls_per_sample"])]
        if r["figure"] == "ns_per_sprite" and r["median"] > 0:
            per_frame = True
            cells.append(f"{FRAME_NS / r['median']:.0f}")
        table.append(cells)
    if per_frame:
        header.append("sprites/16.7ms")
    print_table(header, table)


def checks_table(data):
    header = ["ratio or figure", "median", "[p25-p75]", "rounds", "target", "verdict"]
    table = []
    for c in data["checks"]:
        name = f"{c['over']} / {c['under']}" if c["under"] else f"{c['over']} ({c['figure']})"
        bound = {"at_most": "<= ", "at_least": ">= "}.get(c["bound"])
        target = bound + fmt(c["target"]).rstrip("0").rstrip(".") if bound else "-"
        if c["verdict"] == "skipped":
            table.append([name, "-", "-", "-", target, "skipped"])
            continue
        total = len(c["per_round"])
        rounds = f"{c['rounds_used']}/{total}" + (", mixed" if c["mixed"] else "")
        table.append([name, fmt(c["median"]), spread(c), rounds, target, c["verdict"] or "-"])
    print_table(header, table)


def print_program(path):
    """The two tables of one bench program's JSON file."""
    with open(path) as f:
        data = json.load(f)
    within = data.get("typical_within", 0)
    taken = ("ratios from every round" if within <= 0 else
             f"ratios from rounds within {100 * within:.0f} % of each row's median")
    print(f"{data['program']}: best of {data['samples']} samples of {fmt(data['sample_ms'])} ms in each of "
          f"{data['rounds']} rounds, {data['clock'].replace('_', ' ')} time, CPU {data['cpu']}, {data['date']}; "
          f"{taken}")
    rows_table(data)
    print()
    checks_table(data)


LIMIT = 0.10


def checks(path):
    with open(path) as f:
        data = json.load(f)
    return {(c["over"], c["under"]): c for c in data["checks"]}


def compare(first, second):
    """Prints the comparison of two runs' directories; 1 when a ratio is outside LIMIT or a file is missing, else 0."""
    names = sorted(n for n in os.listdir(first) if n.endswith(".json"))
    if not names:
        print(f"bench-pair: no JSON files in {first}", file=sys.stderr)
        return 1
    failed, worst = [], 0.0
    table = [["check", "run 1", "run 2", "apart", ""]]
    for name in names:
        other = os.path.join(second, name)
        if not os.path.exists(other):
            failed.append(f"{name} missing from {second}")
            continue
        a, b = checks(os.path.join(first, name)), checks(other)
        for key, c in a.items():
            d = b.get(key)
            if d is None or c["verdict"] == "skipped" or d["verdict"] == "skipped":
                continue
            m1, m2 = c["median"], d["median"]
            apart = max(m1, m2) / min(m1, m2) - 1 if min(m1, m2) > 0 else float("inf")
            ratio = bool(key[1])
            label = f"{key[0]} / {key[1]}" if ratio else f"{key[0]} ({c['figure']})"
            note = "" if not ratio else ("ok" if apart <= LIMIT else "OUTSIDE")
            if ratio:
                worst = max(worst, apart)
                if apart > LIMIT:
                    failed.append(label)
            table.append([label, f"{m1:.3f}", f"{m2:.3f}", f"{100 * apart:.1f} %", note])
    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    for r in table:
        print("  " + "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
    print(f"\nlargest difference between the runs' ratio medians: {100 * worst:.1f} % "
          f"(limit {100 * LIMIT:.0f} %)")
    for f in failed:
        print(f"outside the limit: {f}")
    return 1 if failed else 0
