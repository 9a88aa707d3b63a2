#!/usr/bin/python3
"""make score's files and placement on hand-made probes: the curve's marks, the spread of runs, the CPU choice."""

import os
import random
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from vokdrive import capacity as c  # noqa: E402
from vokdrive import placement, score_report  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
PERIOD_MS = 1000 / 60


def probes_around(n50):
    """Bracketing probes that hold, a spread that falls through n50, and one far above that holds nothing."""
    # 45 ns a sprite: the frame capacity a little above n50.
    out = [c.Probe(count=n, windows=2, below=0, step_ms=0.1 + 4.5e-5 * n, present_ms=1.0, phase="bracket")
           for n in (1000, 2000, 4000, 8000)]
    for k, held in zip(range(-3, 4), (15, 15, 12, 8, 3, 0, 0)):
        n = round(n50 * (1 + 0.03 * k))
        out.append(c.Probe(count=n, windows=15, below=15 - held, step_ms=0.1 + 4.5e-5 * n, present_ms=1.0,
                           phase="spread"))
    out.append(c.Probe(count=4 * n50, windows=1, below=1, step_ms=0.1 + 1.8e-4 * n50, present_ms=1.0))
    out.append(c.with_reasons(c.Probe(count=n50, windows=15, below=15, step_ms=30.0, present_ms=1.0),
                              ["other processes took 30 % of its CPUs"]))
    return out


class Curve(unittest.TestCase):
    def draw(self, probes):
        result = c.estimate(probes, PERIOD_MS, random.Random(1))
        root = ET.fromstring(score_report.curve(result, {"summary": c.score_line(result, 280)}))
        return result, root

    def test_every_mark_is_drawn_and_every_probe_shown_on_the_axis_or_counted_at_its_edge(self):
        result, root = self.draw(probes_around(300000))
        self.assertEqual(c.verdict(result), "score")
        classes = [e.get("class") for e in root.iter() if e.get("class")]
        for kind in ("n50", "n95", "capacity", "n50-label", "n95-label", "capacity-label", "interval", "fit"):
            self.assertIn(kind, classes)
        on_axis = [e for e in root.iter(SVG + "circle") if (e.get("class") or "").startswith("probe")]
        off = [e.text for e in root.iter(SVG + "text") if e.get("class") == "off-axis"]
        self.assertEqual(len(on_axis), 8, "the seven of the spread, and the disturbed one")
        self.assertEqual(off, ["\u2190 4 probes from 1 000 to 8 000: 100 % of their windows held",
                               "1 probe at 1 200 000: 0 % of its windows held \u2192"])
        self.assertEqual(sum(1 for e in on_axis if "disturbed" in e.get("class")), 1)
        labels = {e.get("class"): e.text for e in root.iter(SVG + "text") if (e.get("class") or "").endswith("-label")}
        self.assertEqual(labels["n50-label"], "N50 " + c.format_count(result.n50))

    def test_the_labels_above_the_plot_never_overlap(self):
        # N95, N50 and the frame capacity close together: they take rows of their own.
        marks = [(400.0, "N95 640\u2009000", "n95"), (420.0, "N50 680\u2009000", "n50"),
                 (440.0, "frame capacity 700\u2009000", "capacity")]
        placed, rows = score_report._place_labels(marks, 80, 920)
        self.assertEqual(rows, 3)
        spans = [(row, start, start + score_report._width(text)) for _, start, text, _, row in placed]
        for i, (row, a0, a1) in enumerate(spans):
            for other, b0, b1 in spans[i + 1:]:
                self.assertFalse(row == other and a0 < b1 and b0 < a1, spans)

    def test_a_run_without_n50_draws_its_probes_and_no_fit(self):
        probes = [c.Probe(count=n, windows=2, below=0, step_ms=0.1 + 2e-5 * n, present_ms=1.0)
                  for n in (1000, 2000, 4000)]
        result, root = self.draw(probes)
        self.assertEqual(c.verdict(result), "the fit does not fall with N")
        classes = [e.get("class") for e in root.iter() if e.get("class")]
        self.assertNotIn("fit", classes)
        self.assertNotIn("n50", classes)
        self.assertIn("capacity-label", classes, "beyond the probes, named at the axis' end")


class Spread(unittest.TestCase):
    def test_each_runs_n50_against_the_median_and_whether_its_interval_holds_it(self):
        def run(n50, low, high, verdict="score"):
            return {"n50": n50, "score": n50 if verdict == "score" else None, "verdict": verdict,
                    "interval": {"low": low, "high": high, "level": 0.95}}
        reports = [run(100000, 98000, 102000), run(102000, 101000, 104000), run(97000, 95000, 99000),
                   run(101000, 99000, None, "disturbed: 3 of the 5 probes near 101 000 (steal: 3)"),
                   {"summary": "no report"}]
        got = score_report.spread(reports)
        self.assertEqual((got["n50"]["median"], got["n50"]["min"], got["n50"]["max"]), (100500, 97000, 102000))
        self.assertEqual([r["interval_holds_median"] for r in got["runs"]], [True, False, False, True, None])
        self.assertEqual((got["runs_with_n50"], got["runs_with_a_score"], got["intervals_holding_median"]), (4, 3, 2))
        self.assertAlmostEqual(got["runs"][2]["off_median"], 97000 / 100500 - 1, places=4)
        line = score_report.spread_summary(got)
        self.assertIn("max/min - 1 = 5.2 %", line)
        self.assertIn("2 of 4 intervals hold the median", line)


class Placement(unittest.TestCase):
    def test_the_least_busy_cpus_go_to_vok_and_the_next_to_its_server(self):
        busy = {0: 0.9, 1: 0.01, 2: 0.0, 3: 0.3, 4: 0.01, 5: 0.5}
        cases = [
            ("six CPUs", [0, 1, 2, 3, 4, 5], ((1, 2), 4, (0, 3, 5))),
            ("two", [0, 3], ((3,), 0, ())),
            ("one", [5], ((5,), 5, ())),
        ]
        for name, allowed, (vok, server, rest) in cases:
            with self.subTest(name):
                got = placement.least_busy(busy, allowed)
                self.assertEqual((got.vok, got.server, got.rest), (vok, server, rest))
        self.assertIn("share it", placement.least_busy(busy, [5]).why)

    def test_the_servers_priority_is_said_as_it_was_got(self):
        self.assertEqual(placement.priority_words(-10), "at nice -10")
        self.assertEqual(placement.priority_words(0), "at nice 0 (nice -10 was refused: no privilege)")


if __name__ == "__main__":
    unittest.main()
