#!/usr/bin/python3
"""The settle verdict, turning points and band on small hand-made traces, and the latest score its report shows."""

import json
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from vokdrive import settle_report  # noqa: E402
from vokdrive import trace as rt  # noqa: E402
from vokdrive.build import Facts  # noqa: E402

# The numbers of the traces below: a readout of 128 is a count of 0, the
# count stops at 1 048 576.
BUILD_FACTS = Facts(count_ceiling=1048576, floor_readout=128, frame_width=320, frame_height=180)


def series(values, start=0):
    """One reading a second."""
    return [(start + i, v) for i, v in enumerate(values)]


# Growth to 5 000, a search narrowing on 4 000, then 4 000 held for 30 s.
CLEAN = series([900, 2000, 3500, 5000, 4200, 3600, 4400, 3900, 4100, 4000] + [4000] * 31)
# A search whose turning points drift: 1 000-wide swings around a rising centre.
DRIFT = series([1000, 5000, 9000, 7000, 9500, 7500, 10000, 8000, 10500, 8500, 11000, 9000, 11000])
# The count falls to 0 and the readout sits at its floor.
FLOOR = series([900, 1500, 900, 400, 128] + [128] * 31)
# The count grows to its ceiling and stays there.
CEILING = series([900, 500000, 1000000] + [1048576 + 128] * 31)


class TurningPoints(unittest.TestCase):
    def test_plateaus_count_once_and_the_ends_are_not_turning_points(self):
        trace = series([1, 5, 5, 5, 2, 2, 7, 3])
        self.assertEqual(rt.turning_points(trace), [(1, 5, "max"), (4, 2, "min"), (6, 7, "max")])

    def test_a_monotonic_trace_has_none(self):
        self.assertEqual(rt.turning_points(series([1, 2, 2, 3, 9])), [])


class Band(unittest.TestCase):
    def test_quartiles_interpolate_between_ranks(self):
        for values, want in [([1, 2, 3, 4], (1.75, 2.5, 3.25)), ([10, 20, 30, 40, 50], (20, 30, 40)),
                             ([7], (7, 7, 7)), ([], None)]:
            with self.subTest(values=values):
                self.assertEqual(rt.quartiles(values), want)

    def test_only_the_turning_points_of_the_last_half_count(self):
        got = rt.band(DRIFT, 12)
        # Turning points at t >= 6: 10000, 8000, 10500, 8500, 11000, 9000.
        self.assertEqual((got["p25"], got["median"], got["p75"], got["from"], got["count"]),
                         (8625, 9500, 10375, "turning points", 6))

    def test_with_no_turning_point_in_the_last_half_the_readings_stand_in(self):
        got = rt.band(series([100, 200, 300, 400, 500]), 4)
        self.assertEqual((got["median"], got["from"]), (400, "readings"))


class Verdict(unittest.TestCase):
    def test_each_kind_of_run(self):
        cases = [
            ("clean settle", CLEAN, 40, "held",
             dict(settled=True, score=4000, settled_after=9, dead_end=None, band=None),
             "settled: 4 000 after 9 s"),
            ("drifting search", DRIFT, 12, "limit",
             dict(settled=False, score=None, dead_end=None, search_start=2),
             "not settled after 12 s: searched 8 625\u201310 375, median 9 500 (not a score)"),
            ("fall to the floor", FLOOR, 35, "held",
             dict(settled=False, score=None, dead_end="floor"),
             "not settled after 35 s: the count fell to 0 (readout 128); the display does not hold "
             "its best rate even with no sprites (not a score)"),
            ("ceiling", CEILING, 33, "held",
             dict(settled=False, score=None, dead_end="ceiling"),
             "not settled after 33 s: the count reached its 1 048 576 ceiling; the machine outgrows "
             "the benchmark's table (not a score)"),
            ("still growing", series([900, 1800, 3600]), 2, "limit",
             dict(settled=False, search_start=None),
             "not settled after 2 s: still growing, last readout 3 600, no search yet (not a score)"),
            ("vok died", DRIFT, 12, "died", dict(settled=False, vok_died=True),
             "vok died after 12 s: searched 8 625\u201310 375, median 9 500 (not a score)"),
            ("nothing read", [], 5, "died", dict(settled=False, band=None),
             "vok died after 5 s: no readout was read (not a score)"),
        ]
        for name, trace, seconds, ended, want, line in cases:
            with self.subTest(name):
                got = rt.verdict(trace, seconds, ended, BUILD_FACTS)
                for key, value in want.items():
                    self.assertEqual(got[key], value, key)
                self.assertEqual(rt.summary(got, seconds, BUILD_FACTS), line)

    def test_the_dead_ends_follow_the_builds_numbers(self):
        other = Facts(count_ceiling=1000, floor_readout=64, frame_width=320, frame_height=180)
        for trace, end, line in [(series([900, 300, 64] + [64] * 31), "floor", "(readout 64)"),
                                 (series([90, 900] + [1064] * 31), "ceiling", "its 1 000 ceiling")]:
            with self.subTest(end):
                got = rt.verdict(trace, 33, "held", other)
                self.assertEqual(got["dead_end"], end)
                self.assertIn(line, rt.summary(got, 33, other))

    def test_thousands_are_grouped_with_spaces(self):
        for n, want in [(0, "0"), (999, "999"), (1000, "1 000"), (1048576, "1 048 576"), (226500.4, "226 500"),
                        (-1234, "-1 234")]:
            self.assertEqual(rt.group(n), want)


class Report(unittest.TestCase):
    FACTS = {"cpu": {"model": "m", "count": 2, "usable": 2}, "memory_bytes": 1, "kernel": "k",
             "present": "software", "screen": "1920x1080", "display_rate_hz": 60.0,
             "LP_NUM_THREADS": None, "commit": "abc"}

    def test_every_field_is_present(self):
        rep = settle_report.report(DRIFT, 12, 60, "limit", self.FACTS, BUILD_FACTS, workload_ms=3.5)
        for key in ["settled", "score", "band", "seconds", "limit", "machine", "summary", "dead_end",
                    "vok_died", "workload_ms"]:
            self.assertIn(key, rep)
        self.assertEqual((rep["seconds"], rep["limit"], rep["readings"]), (12, 60, 13))
        for key in ["median", "p25", "p75"]:
            self.assertIn(key, rep["band"])

    def test_the_log_gives_the_present_and_the_rate(self):
        log = "vok: starting\npresent: software (llvmpipe), 4 threads, display 59.95 Hz\nup a\n"
        self.assertEqual(settle_report.present_facts(log),
                         ("software (llvmpipe), 4 threads, display 59.95 Hz", 59.95))
        self.assertEqual(settle_report.present_facts(""), (None, None))

    def test_the_plot_is_an_svg_with_labelled_axes(self):
        import xml.etree.ElementTree as ET
        for trace, ended in [(CLEAN, "held"), (DRIFT, "limit"), ([], "died")]:
            rep = settle_report.report(trace, 40, 60, ended, self.FACTS, BUILD_FACTS)
            root = ET.fromstring(settle_report.plot(trace, 40, rep))
            texts = " ".join(t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text"))
            self.assertIn("seconds since vok started", texts)
            self.assertIn("readout (sprites)", texts)

    def test_the_phase_labels_never_overlap(self):
        import xml.etree.ElementTree as ET
        svg = "{http://www.w3.org/2000/svg}"
        # Growing phases from none to the whole run, on a 12 s plot.
        for search in [0, 1, 2, 3, 6, 11, 12]:
            with self.subTest(search=search):
                rep = dict(settle_report.report(DRIFT, 12, 60, "limit", self.FACTS, BUILD_FACTS), search_start=search)
                root = ET.fromstring(settle_report.plot(DRIFT, 12, rep))
                boxes = {}
                for t in root.iter(svg + "text"):
                    if t.text in ("growing", "searching"):
                        x, y, w = float(t.get("x")), float(t.get("y")), len(t.text) * 13 * 0.7
                        left = x - w if t.get("text-anchor") == "end" else x
                        boxes[t.text] = (left, left + w, y - 13, y)
                        self.assertLessEqual(left + w, settle_report.WIDTH)
                (gl, gr, gt, gb), (sl, sr, st, sb) = boxes["growing"], boxes["searching"]
                self.assertTrue(gr <= sl or sr <= gl or gb <= st or sb <= gt, boxes)

    def test_spread_of_runs(self):
        reports = [settle_report.report(CLEAN, 40, 60, "held", self.FACTS, BUILD_FACTS, workload_ms=4.0),
                   settle_report.report(DRIFT, 12, 60, "limit", self.FACTS, BUILD_FACTS, workload_ms=5.0)]
        got = settle_report.spread(reports)
        self.assertEqual(got["settled_runs"], 1)
        self.assertEqual((got["figures"]["min"], got["figures"]["max"]), (4000, 9500))
        self.assertAlmostEqual(got["figures"]["max_over_min_minus_1"], 1.375)
        self.assertAlmostEqual(got["workload_ms"]["max_over_min_minus_1"], 0.25)
        self.assertIn("max/min - 1 = 137.5 %", settle_report.spread_summary(got))

    def test_runs_at_a_dead_end_give_no_figure(self):
        floor = settle_report.report(FLOOR, 35, 60, "held", self.FACTS, BUILD_FACTS)
        ceiling = settle_report.report(CEILING, 33, 60, "held", self.FACTS, BUILD_FACTS)
        clean = settle_report.report(CLEAN, 40, 60, "held", self.FACTS, BUILD_FACTS)
        cases = [
            ([floor, ceiling], None,
             "spread over 2 runs: every run ended at a dead end (1 at the floor, 1 at the ceiling), "
             "so there is no figure to compare"),
            ([floor, floor], None, "every run ended at a dead end (2 at the floor)"),
            ([clean, floor], (4000, 4000), "1 at the floor left out): median 4 000"),
        ]
        for reports, figures, line in cases:
            with self.subTest(line):
                got = settle_report.spread(reports)
                self.assertEqual(got["every_run_at_a_dead_end"], figures is None)
                self.assertEqual(got["figures"] and (got["figures"]["min"], got["figures"]["max"]), figures)
                self.assertIn(line, settle_report.spread_summary(got))


class LatestScore(unittest.TestCase):
    VERSION = "vok 1.0.0 (commit 0123abcd4567)"

    def score_report(self, folder, date, n50, machine, verdict="score"):
        os.makedirs(folder, exist_ok=True)
        rep = {"date": date, "verdict": verdict, "n50": n50, "score": n50 if verdict == "score" else None,
               "interval": {"low": n50 - 10000, "high": n50 + 12000, "level": 0.95}, "n95": n50 - 50000,
               "frame_capacity": {"count": n50 + 60000}, "summary": "score: ...", "machine": machine}
        with open(os.path.join(folder, "report.json"), "w") as f:
            json.dump(rep, f)

    def settle_run(self, directory, score_dir, version=VERSION):
        with open(os.path.join(directory, "trace.csv"), "w") as f:
            f.write("seconds,readout\n" + "".join("%d,%d\n" % (t, r) for t, r in DRIFT))
        with open(os.path.join(directory, "vok.log"), "w") as f:
            f.write("display link: 60 Hz\n")
        return settle_report.write_run(directory, BUILD_FACTS, limit=60, seconds=12, ended="limit",
                                       version=version, score_dir=score_dir)

    def test_the_newest_score_of_this_machine_and_build_is_shown_with_where_the_run_ended(self):
        with tempfile.TemporaryDirectory() as build:
            here = settle_report.machine(None, "display link: 60 Hz\n", None, self.VERSION)
            other_build = dict(here, vok_version="vok 1.0.0 (commit ffff)", vok_commit="ffff")
            other_machine = dict(here, memory_bytes=(here["memory_bytes"] or 0) + 1)
            score = os.path.join(build, "score")
            self.score_report(os.path.join(score, "20260101-100000"), "2026-01-01T10:05:00+00:00", 600000, here)
            self.score_report(os.path.join(score, "20260102-100000", "run-2"), "2026-01-02T10:10:00+00:00",
                              20000, here)
            self.score_report(os.path.join(score, "20260103-100000"), "2026-01-03T10:05:00+00:00", 700000,
                              other_build)
            self.score_report(os.path.join(score, "20260104-100000"), "2026-01-04T10:05:00+00:00", 710000,
                              other_machine)
            self.score_report(os.path.join(score, "20260105-100000"), "2026-01-05T10:05:00+00:00", 720000, here,
                              verdict="disturbed: 5 of the 8 probes near 720 000 (steal: 5)")
            os.makedirs(os.path.join(score, "20260106-100000"))
            with open(os.path.join(score, "20260106-100000", "report.json"), "w") as f:
                f.write("{not json")
            settle = os.path.join(build, "settle")
            os.makedirs(settle)
            rep = self.settle_run(settle, score)
            cap = rep["capacity"]
            self.assertEqual(cap["report"], os.path.join(score, "20260102-100000", "run-2", "report.json"))
            self.assertEqual((cap["score"], cap["interval"]["low"], cap["interval"]["high"]), (20000, 10000, 32000))
            # The run ended at a readout of 11 000: 10 872 sprites above the readout's floor of 128.
            self.assertEqual((cap["end_readout"], cap["end_count"]), (11000, 10872))
            self.assertAlmostEqual(cap["end_of_score"], 10872 / 20000, places=4)
            with open(os.path.join(settle, "report.json")) as f:
                self.assertEqual(json.load(f)["capacity"], cap)
            root = ET.parse(os.path.join(settle, "plot.svg")).getroot()
            texts = " ".join(t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text"))
            self.assertIn("make score's N50 20\u2009000 (95 % 10\u2009000\u201332\u2009000), 2026-01-02; "
                          "this run ended at 54 % of it", texts)
            lines = [e for e in root.iter("{http://www.w3.org/2000/svg}line") if e.get("class") == "score"]
            self.assertEqual(len(lines), 1)
            # Its label stands above the plot, clear of the phase and band labels inside it.
            label, = [e for e in root.iter("{http://www.w3.org/2000/svg}text") if e.get("class") == "score-label"]
            self.assertLess(float(label.get("y")), settle_report.TOP)

    def test_no_score_of_this_build_shows_nothing(self):
        with tempfile.TemporaryDirectory() as build:
            here = settle_report.machine(None, "", None, self.VERSION)
            self.score_report(os.path.join(build, "score", "20260101-100000"), "2026-01-01T10:05:00+00:00",
                              600000, here)
            for name, score_dir, version in [("no score folder", os.path.join(build, "none"), self.VERSION),
                                             ("another build", os.path.join(build, "score"), "vok 1.0.0 (commit 99)"),
                                             ("a vok without a version", os.path.join(build, "score"), None)]:
                with self.subTest(name), tempfile.TemporaryDirectory() as settle:
                    rep = self.settle_run(settle, score_dir, version)
                    self.assertIsNone(rep["capacity"])
                    self.assertNotIn("make score", open(os.path.join(settle, "plot.svg")).read())


if __name__ == "__main__":
    unittest.main()
