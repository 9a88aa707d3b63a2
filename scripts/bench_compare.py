#!/usr/bin/env python3
"""Compares two make bench runs: bench_compare.py DIR1 DIR2.

For every check in the JSON files both directories hold, prints the two
medians and how far apart they are, max/min - 1. Ratios (a row over a row)
must lie within LIMIT (10 %) of each other; single figures (ns, ms) are
shown beside them but not held to it, as they move with the machine's speed.
Exit status 1 when a ratio is outside the limit or a file is missing.
"""
import json
import os
import sys

LIMIT = 0.10


def checks(path):
    with open(path) as f:
        data = json.load(f)
    return {(c["over"], c["under"]): c for c in data["checks"]}


def main():
    if len(sys.argv) != 3:
        print("usage: bench_compare.py DIR1 DIR2", file=sys.stderr)
        return 2
    first, second = sys.argv[1:]
    names = sorted(n for n in os.listdir(first) if n.endswith(".json"))
    if not names:
        print(f"bench_compare: no JSON files in {first}", file=sys.stderr)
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


if __name__ == "__main__":
    sys.exit(main())
