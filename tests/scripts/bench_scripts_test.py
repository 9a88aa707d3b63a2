#!/usr/bin/python3
"""The bench table and the two-run comparison on small hand-made JSON files."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from vokdrive import bench_tables  # noqa: E402


def check(over, under, median, verdict="met", bound="at_most", target=1.25, mixed=False):
    return {"over": over, "under": under, "figure": "ns_per_sprite", "bound": bound, "target": target,
            "verdict": verdict, "rounds_used": 4, "mixed": mixed, "median": median, "p25": median * 0.98,
            "p75": median * 1.02, "min": median * 0.9, "max": median * 1.1, "per_round": [median] * 5,
            "used": [True] * 4 + [False]}


def program(checks):
    row = {"name": "blit/ours", "figure": "ns_per_sprite", "better": "lower", "items_per_call": 8,
           "calls_per_sample": 1, "median": 20, "p25": 19, "p75": 21, "min": 18, "max": 22,
           "best": [20] * 5, "samples": [[20, 21]] * 5}
    return {"program": "blit", "date": "2026-12-19T04:00:00Z", "cpu": 12, "clock": "thread_cpu", "rounds": 5,
            "samples": 2, "sample_ms": 20, "typical_within": 0,
            "rows": [row, {"name": "blit/sdl", "figure": "ns_per_sprite", "better": "lower",
                           "skipped": "no SDL surface"}],
            "checks": checks}


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "w") as f:
        json.dump(data, f)


def run(function, *args):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = function(*args)
    return status, out.getvalue()


class Compare(unittest.TestCase):
    def test_ratios_within_ten_percent_pass_and_single_figures_are_not_held(self):
        cases = [  # first run's ratio median, second's, want status
            (1.00, 1.099, 0), (1.099, 1.00, 0), (1.00, 1.11, 1), (1.11, 1.00, 1)]
        for first, second, want in cases:
            with self.subTest(first=first, second=second), tempfile.TemporaryDirectory() as d:
                # The single figure differs by half: shown, never failing.
                write(f"{d}/1", "blit.json", program([check("blit/ours", "blit/floor", first),
                                                       check("scene/update", "", 0.4)]))
                write(f"{d}/2", "blit.json", program([check("blit/ours", "blit/floor", second),
                                                       check("scene/update", "", 0.6)]))
                status, text = run(bench_tables.compare, f"{d}/1", f"{d}/2")
                self.assertEqual(status, want, text)
                self.assertIn("scene/update (ns_per_sprite)", text)

    def test_a_missing_run_fails(self):
        with tempfile.TemporaryDirectory() as d:
            write(f"{d}/1", "gif.json", program([check("a", "b", 1)]))
            os.makedirs(f"{d}/2")
            status, text = run(bench_tables.compare, f"{d}/1", f"{d}/2")
            self.assertEqual(status, 1)
            self.assertIn("gif.json missing", text)


class Table(unittest.TestCase):
    def test_verdicts_spreads_and_skipped_rows(self):
        with tempfile.TemporaryDirectory() as d:
            write(d, "blit.json", program([
                check("blit/ours", "blit/floor", 1.25, verdict="not established"),
                check("blit/sdl", "blit/ours", 0, verdict="skipped", bound="at_least", target=7),
                check("blit/plain", "blit/ours", 5.2, verdict="", bound="none", target=0, mixed=True)]))
            status, text = run(bench_tables.print_program, os.path.join(d, "blit.json"))
        self.assertIsNone(status)
        for want in ["blit/ours / blit/floor", "1.225-1.275", "<= 1.25", "not established", "4/5",
                     "skipped: no SDL surface", ">= 7", "4/5, mixed", "835000", "ratios from every round"]:
            self.assertIn(want, text)


if __name__ == "__main__":
    unittest.main()
