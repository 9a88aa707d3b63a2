#!/usr/bin/python3
"""The capacity's estimators, checks and wording (scripts/vokdrive/capacity.py) on
synthetic probes drawn from known curves and on hand-made records and texts.
Seeded: every run sees the same numbers."""

import math
import os
import random
import sys
import unittest
from dataclasses import replace

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))

from vokdrive import capacity as c  # noqa: E402

PERIOD_NS = 16666667
PERIOD_MS = PERIOD_NS / 1e6


def hold_curve(n50, width):
    return lambda n: 1 / (1 + math.exp((math.log(n) - math.log(n50)) / width))


def draw(rng, curve, count, windows, step=None, present=None, phase="spread"):
    held = sum(1 for _ in range(windows) if rng.random() < curve(count))
    return c.Probe(count=count, windows=windows, below=windows - held, step_ms=step, present_ms=present,
                   phase=phase)


def record(refresh, late=0.05, step=3.0, present=1.0, wait=0.0, skipped=0, due=None):
    """A refresh due at `refresh` periods (unless given), its stages in ms."""
    due = refresh * PERIOD_NS if due is None else due
    wake = due + round(late * 1e6)
    update_end = wake + round(step * 1e5)
    render_end = wake + round(step * 1e6)
    return c.FrameRecord(refresh, due, wake, update_end, render_end, render_end + round(present * 1e6),
                         round(wait * 1e6), skipped)


class HoldCurve(unittest.TestCase):
    def test_n50_is_recovered_inside_its_interval(self):
        # Ten synthetic runs of the planner's spread design around a known
        # curve; the 95 % interval must hold the truth in nearly all.
        truth, width = 500000, 0.04
        curve = hold_curve(truth, width)
        covered = 0
        for seed in range(10):
            rng = random.Random(seed)
            probes = [draw(rng, curve, round(truth * math.exp(k * 0.06)), 15) for k in (-2, -1, 0, 1, 2) * 3]
            found = c.n50(probes)
            self.assertLess(abs(found / truth - 1), 0.03, "seed %d: n50 %.0f" % (seed, found))
            iv = c.bootstrap_interval(probes, rng, resamples=200)
            self.assertIsNotNone(iv.low)
            self.assertIsNotNone(iv.high)
            self.assertLess(iv.low, found)
            self.assertGreater(iv.high, found)
            covered += iv.low <= truth <= iv.high
        self.assertGreaterEqual(covered, 8)

    def test_cleanly_separated_probes_put_n50_between_them(self):
        probes = [c.Probe(count=n, windows=20, below=0) for n in (100000, 400000, 600000)]
        probes += [c.Probe(count=n, windows=20, below=20) for n in (620000, 800000)]
        fit = c.fit_hold_curve(probes)
        self.assertTrue(fit.falls)
        self.assertTrue(600000 < fit.n50 < 620000, fit.n50)
        self.assertAlmostEqual(fit.width, c.MIN_WIDTH)

    def test_no_score_when_nothing_holds_half_or_the_fit_rises(self):
        rng = random.Random(1)
        cases = [
            ("nothing holds half", [c.Probe(count=n, windows=10, below=9) for n in (1000, 2000)],
             "no probe holds half its windows"),
            ("holding more with more sprites", [c.Probe(count=1000, windows=10, below=8),
                                                c.Probe(count=2000, windows=10, below=5),
                                                c.Probe(count=4000, windows=10, below=1)],
             "the fit does not fall with N"),
        ]
        for name, probes, want in cases:
            with self.subTest(name):
                self.assertEqual(c.verdict(c.estimate(probes, PERIOD_MS, rng)), want)

    def test_n95_follows_the_curve_and_is_none_when_the_lowest_probe_falls_short(self):
        truth, width = 300000, 0.05
        curve = hold_curve(truth, width)
        want = truth * math.exp(-width * math.log(19))
        rng = random.Random(7)
        probes = [draw(rng, curve, round(want * math.exp(k * 0.04)), 400) for k in range(-3, 6)]
        self.assertLess(abs(c.n95(probes) / want - 1), 0.03)
        self.assertIsNone(c.n95([c.Probe(count=1000, windows=20, below=2), c.Probe(count=2000, windows=20, below=20)]))
        self.assertEqual(c.n95([c.Probe(count=1000, windows=20, below=0)]), 1000)

    def test_isotonic_pools_what_rises(self):
        probes = [c.Probe(count=1, windows=10, below=1), c.Probe(count=2, windows=10, below=5),
                  c.Probe(count=3, windows=10, below=3), c.Probe(count=4, windows=10, below=10)]
        self.assertEqual(c.isotonic_hold(probes), [(1, 0.9), (2, 0.6), (3, 0.6), (4, 0.0)])


class FrameCapacity(unittest.TestCase):
    def test_a_known_line_gives_its_capacity_whatever_one_wild_probe_says(self):
        per_sprite, fixed, present = 22.5e-6, 0.1, 1.3  # ms per sprite, ms, ms
        want = (PERIOD_MS - fixed - present) / per_sprite
        probes = [c.Probe(count=n, windows=10, below=0, step_ms=fixed + per_sprite * n, present_ms=present)
                  for n in (1000, 50000, 200000, 400000, 600000, 700000)]
        probes.append(c.Probe(count=650000, windows=10, below=0, step_ms=40.0, present_ms=9.0))
        got = c.frame_capacity(probes, PERIOD_MS)
        self.assertLess(abs(got.count / want - 1), 0.001, got)
        self.assertAlmostEqual(got.per_sprite_ns, 22.5, places=6)
        self.assertAlmostEqual(got.fixed_ms, fixed, places=6)
        self.assertAlmostEqual(got.present_ms, present, places=6)

    def test_a_step_that_does_not_grow_gives_no_capacity(self):
        flat = [c.Probe(count=n, windows=1, below=0, step_ms=2.0, present_ms=1.0) for n in (1000, 2000)]
        self.assertIsNone(c.frame_capacity(flat, PERIOD_MS).count)
        self.assertIsNone(c.frame_capacity(flat[:1], PERIOD_MS))


class Disturbance(unittest.TestCase):
    def test_repeats_that_step_apart_are_marked_and_chance_is_not(self):
        rng = random.Random(3)
        stepped = [c.Probe(count=500000, windows=20, below=b) for b in (2, 1, 3, 14, 13, 15)]
        steady = [draw(rng, lambda n: 0.5, 400000, 20) for _ in range(6)]
        marked = c.mark_disagreements(stepped + steady, rng)
        self.assertTrue(all(p.disturbed for p in marked[:6]), [p.reasons for p in marked[:6]])
        self.assertIn("disagree beyond chance", marked[0].reasons[0])
        self.assertFalse(any(p.disturbed for p in marked[6:]), [p.reasons for p in marked[6:]])
        self.assertLess(c.disagreement_p(stepped, rng), 0.001)
        self.assertEqual(c.disagreement_p(stepped[:1], rng), 1.0)

    def test_quiet_runs_are_rarely_called_disturbed(self):
        # Twenty runs of three counts, five repeats each, all by chance alone.
        rng = random.Random(11)
        called = 0
        for _ in range(20):
            probes = [draw(rng, lambda n: 0.3 + n / 1e7, n, 20) for n in (1000000, 2000000, 3000000) for _ in range(5)]
            called += bool(c.disagreeing_counts(probes, rng))
        self.assertLessEqual(called, 1)

    def test_a_count_holding_less_than_the_counts_above_it_is_marked_and_a_falling_curve_is_not(self):
        # Run 5 of an afternoon: a slow spell failed 496 000 while 507 000 to
        # 527 000, probed after it, held.
        above = [c.Probe(count=n, windows=14, below=b) for n, b in ((507000, 0), (517000, 0), (527000, 4))]
        spell = c.Probe(count=496000, windows=6, below=5, phase="again")
        marked = c.mark_contradictions([c.Probe(count=488000, windows=6, below=0), spell] + above)
        self.assertEqual([p.disturbed for p in marked], [False, True, False, False, False])
        self.assertEqual(marked[1].reasons, ("it held 1 of 6 windows, the probes above it 38 of 42 (p = 0.0004)",))
        # Chance alone, on a curve that falls: twenty runs of seven counts.
        rng = random.Random(13)
        called = 0
        for _ in range(20):
            probes = [draw(rng, hold_curve(500000, 0.05), n, 14) for n in range(440000, 580000, 20000)]
            called += bool(c.contradicted_probes(probes))
        self.assertLessEqual(called, 1)

    def test_a_workload_that_steps_marks_its_probes_or_the_run(self):
        # The machine flickers between 1.4 and 2.0 ms; two probes meet a
        # neighbour (2.9 ms), then the whole second half of a run does.
        flicker = [(1.4, 2.0), (2.0, 2.0), (1.4, 1.4), (2.0, 1.4), (1.4, 2.0), (2.0, 1.4)]
        probes = [c.Probe(count=1000 * (k + 1), windows=10, below=0, workload=w) for k, w in enumerate(flicker)]
        self.assertEqual(c.mark_drift(probes), tuple(probes))
        self.assertEqual(c.estimate(probes, PERIOD_MS, random.Random(1)).troubles, ())
        bumped = list(probes)
        bumped[2] = c.Probe(count=3000, windows=10, below=0, workload=(2.9, 2.8))
        marked = c.mark_drift(bumped)
        self.assertEqual([p.disturbed for p in marked], [False, False, True, False, False, False])
        self.assertEqual(marked[2].reasons, ("its workload took 2.85 ms, the run's 1.70 ms",))
        stepped = probes[:3] + [c.Probe(count=9000 + k, windows=10, below=0, workload=(2.6, 2.5)) for k in range(3)]
        self.assertAlmostEqual(c.run_drift(stepped), 2.55 / (10.2 / 6) - 1)
        self.assertEqual(c.estimate(stepped, PERIOD_MS, random.Random(1)).troubles,
                         ("the fixed workload changed by +50 % from the first probes to the last",))
        self.assertIsNone(c.run_drift(probes[:5]))

    def test_a_probe_whose_frame_step_leaves_the_runs_line_is_marked(self):
        # 20 ns a sprite, but one probe ran its whole 15 s on a machine 40 %
        # faster; the small counts say nothing of the machine either way.
        probes = [c.Probe(count=n, windows=10, below=5, step_ms=0.1 + 2e-5 * n, present_ms=1.0)
                  for n in (1000, 2000, 300000, 600000, 640000, 680000)]
        probes[1] = replace(probes[1], step_ms=0.05)
        probes.append(c.Probe(count=646000, windows=6, below=0, step_ms=0.6 * (0.1 + 2e-5 * 646000), present_ms=1.0))
        marked = c.mark_drift(probes)
        self.assertEqual([p.disturbed for p in marked], [False] * 6 + [True])
        self.assertEqual(marked[-1].reasons, ("its frame step took 7.81 ms, the run's line 13.02 ms",))

    def test_each_cause_of_a_disturbed_probe_is_named(self):
        quiet = c.CpuShare(steal=0.001, other=0.01, seconds=40)
        cases = [
            ("quiet", dict(cpu=quiet, misses=c.MissAttribution(misses=3, step=3, refreshes=1000)), []),
            ("stolen", dict(cpu=c.CpuShare(0.05, 0.0, 40)), ["steal 5.0 % of its CPUs"]),
            ("crowded", dict(cpu=c.CpuShare(0.0, 0.3, 40)), ["other processes took 30 % of its CPUs"]),
            ("woken late", dict(misses=c.MissAttribution(misses=5, wake=5, late_wake=5, refreshes=1000)),
             ["5 of 1000 refreshes missed for a late wake-up"]),
            # Woken a millisecond late where the callback leaves less to spare:
            # the machine's own jitter, which costs the count as it would the controller.
            ("jitter near the margin", dict(misses=c.MissAttribution(misses=5, wake=5, late_wake=0, refreshes=1000)),
             []),
        ]
        for name, given, want in cases:
            with self.subTest(name):
                self.assertEqual(list(c.judge_probe(**given)), want)

    def test_proc_stat_deltas_give_steal_and_other_processes(self):
        before = c.parse_proc_stat("cpu  9 9 9 9 9 9 9 9 0 0\n"
                                   "cpu0 100 0 50 1000 0 0 0 10 0 0\n"
                                   "cpu1 200 5 50 900 1 0 1 0 0 0\nintr 12 3\n")
        after = c.parse_proc_stat("cpu  9 9 9 9 9 9 9 9 0 0\n"
                                  "cpu0 300 0 100 1700 0 0 0 60 0 0\n"
                                  "cpu1 600 5 50 1500 1 0 1 0 0 0\n")
        # cpu0: 250 busy, 700 idle, 50 stolen; cpu1: 400 busy, 600 idle.
        got = c.cpu_shares(before, after, [0, 1], own_seconds=4.0)
        self.assertAlmostEqual(got.steal, 50 / 2000)
        self.assertAlmostEqual(got.other, (650 - 400) / 2000)
        self.assertAlmostEqual(got.seconds, 20.0)
        with self.assertRaises(ValueError):
            c.cpu_shares(before, after, [5])
        with self.assertRaises(ValueError):
            c.parse_proc_stat("intr 1 2 3\n")

    def test_pid_stat_and_workload_texts(self):
        stat = "4242 (Xvfb :3 (x)) S 1 2 3 0 -1 4194560 10 0 0 0 250 50 0 0 20 0 1 0 5 6 7"
        self.assertAlmostEqual(c.parse_pid_stat(stat), 3.0)
        report = '{"rows": [{"name": "scene/render/0"}, {"name": "scene/render/100000", "median": 15.0,' \
                 ' "items_per_call": 100000}]}'
        self.assertAlmostEqual(c.workload_ms(report), 1.5)
        for bad in ("{}", "not json", '{"rows": [{"name": "other"}]}'):
            with self.subTest(bad), self.assertRaises(ValueError):
                c.workload_ms(bad)


class Misses(unittest.TestCase):
    def test_every_miss_is_blamed_on_the_stage_that_ran_long(self):
        records = [record(k) for k in range(10)]
        records += [
            record(10, late=14.0),  # woken late: the next waits a refresh
            record(11, due=12 * PERIOD_NS, skipped=1),
            record(12, due=13 * PERIOD_NS, step=15.0),
            record(13, due=15 * PERIOD_NS, skipped=1),
            record(14, due=16 * PERIOD_NS, present=14.0, wait=12.5),  # waiting for the X server
            record(15, due=18 * PERIOD_NS, skipped=1),
            record(16, due=19 * PERIOD_NS, present=30.0),  # uploading, for two refreshes
            record(17, due=22 * PERIOD_NS, skipped=2),
            record(19, due=24 * PERIOD_NS, skipped=1),  # the record before it is lost
        ]
        got = c.attribute_misses(records, PERIOD_NS)
        self.assertEqual((got.misses, got.wake, got.step, got.present, got.server, got.unattributed),
                         (6, 1, 1, 3, 1, 1))
        self.assertEqual(got.late_wake, 1, "woken 14 ms late: a quarter of a period and more")
        near = [record(k, step=15.0) for k in range(10)] + [record(10, late=1.5, step=15.0),
                                                            record(11, due=12 * PERIOD_NS, skipped=1, step=15.0)]
        jitter = c.attribute_misses(near, PERIOD_NS)
        self.assertEqual((jitter.wake, jitter.late_wake), (1, 0), "woken 1.5 ms late, with 0.6 ms to spare")
        self.assertEqual([(r, s, m) for r, s, m, _ in got.blamed],
                         [(10, "wake", 1), (12, "step", 1), (14, "present", 1), (16, "present", 2)])
        self.assertEqual(got.refreshes, len(records))

    def test_where_every_callback_overruns_the_work_takes_the_blame_not_chance(self):
        # A count the machine cannot carry: 17 ms of work each refresh, the
        # wake-ups jittering a little around their usual delay.
        records = [record(k, late=0.05 + 0.02 * (k % 3), step=17.0 - 0.01 * (k % 5), present=1.0,
                          due=2 * k * PERIOD_NS, skipped=1 if k else 0) for k in range(60)]
        got = c.attribute_misses(records, PERIOD_NS)
        self.assertEqual((got.misses, got.step), (59, 59))

    def test_windows_count_against_the_displays_rate_after_the_warm_up(self):
        # 60 Hz; 300 refreshes (5 marks, 4 windows); the third window loses
        # three refreshes (57, below). The first falls in the warm-up.
        records, due = [], 0
        for k in range(300):
            skipped = 3 if k == 200 else 0
            due += (skipped + 1) * PERIOD_NS if k else 0
            records.append(record(k, due=due, skipped=skipped))
        self.assertEqual(c.refresh_period_ns(records), PERIOD_NS)
        self.assertEqual(c.rate_windows(records), [60, 60, 57, 60])
        self.assertEqual(c.rate_windows(records[:170] + records[180:]), [60, 60], "a lost mark takes its two windows")
        probe = c.probe_from_records(5000, records, warmup_s=1.5, phase="spread")
        self.assertEqual((probe.windows, probe.below, probe.missed), (3, 1, 3))
        self.assertEqual(probe.frames, len([r for r in records if r.due_ns >= 1.5e9]))
        self.assertAlmostEqual(probe.step_ms, 3.0)
        self.assertAlmostEqual(probe.present_ms, 1.0)

    def test_a_count_no_window_finishes_at_counts_the_window_it_ended_in_once_that_is_too_slow(self):
        # Every callback overruns by a refresh: 60 of them take two seconds.
        slow = [record(k, due=2 * k * PERIOD_NS, skipped=1 if k else 0, step=20.0) for k in range(200)]
        probe = c.probe_from_records(1000000, slow, warmup_s=2.0, period_ns=PERIOD_NS)
        self.assertEqual((probe.windows, probe.below), (1, 1))
        # 30 callbacks past the last mark at the display's rate: too early to tell, left out.
        quick = [record(k) for k in range(150)]
        self.assertEqual(c.probe_from_records(1000, quick, warmup_s=0.5).windows, 1)
        self.assertEqual(c.probe_from_records(1000, quick[:145], warmup_s=1.5).windows, 0)

    def test_frame_log_text(self):
        text = " ".join(c.HEADER) + "\n0 10 11 12 13 14 0 0\n1 20 21 22 23 24 1 0\n"
        self.assertEqual(c.parse_frame_log(text)[1], c.FrameRecord(1, 20, 21, 22, 23, 24, 1, 0))
        for bad in ("", "refresh due_ns\n", text + "2 3\n", text + "2 a b c d e f g\n"):
            with self.subTest(bad), self.assertRaises(ValueError):
                c.parse_frame_log(bad)


class Planner(unittest.TestCase):
    def run_plan(self, curve, budget, disturb=lambda probe: (), search_curve=None):
        rng = random.Random(5)
        plan = c.Plan()
        state, taken, left = (), (), budget
        while (req := c.next_probe(state, left, plan)) is not None:
            left -= c._cost(req, plan)
            self.assertGreaterEqual(left, 0, req)
            windows = max(1, int(req.measure_s))
            spell = search_curve and req.phase in ("bracket", "bisect") and len(taken) < 16
            holds = search_curve if spell else curve
            probe = draw(rng, holds, req.count, windows, phase=req.phase)
            taken += (c.with_reasons(probe, disturb(probe)),)
            state = c.mark_contradictions(taken)
        return state

    def test_brackets_by_doubling_narrows_and_repeats_around_n50_within_the_budget(self):
        state = self.run_plan(hold_curve(300000, 0.03), 300)
        counts = [p.count for p in state]
        self.assertEqual(counts[:10], [1000 * 2 ** k for k in range(10)])
        bisect = [p.count for p in state if p.phase == "bisect"]
        self.assertTrue(all(256000 <= n <= 512000 for n in bisect), bisect)
        spread = [p.count for p in state if p.phase == "spread"]
        self.assertGreaterEqual(len(spread), 6)
        self.assertLess(len(set(spread)), len(spread), "no count repeated")
        self.assertTrue(all(0.75 * 300000 < n < 1.3 * 300000 for n in spread), spread)

    def test_a_spread_that_contradicts_a_misled_search_moves_to_where_the_probes_put_n50(self):
        # A slow spell through the search's first 16 probes, seen by no
        # check: the machine seemed to hold 200 000 while it holds 300 000.
        state = self.run_plan(hold_curve(300000, 0.03), 600, search_curve=hold_curve(200000, 0.03))
        spread = [p.count for p in state if p.phase == "spread"]
        self.assertTrue(all(n < 250000 for n in spread[:5]), spread)
        self.assertGreater(max(spread[5:]), 300000, spread)
        self.assertLess(abs(c.estimate(state, PERIOD_MS, random.Random(2)).n50 / 300000 - 1), 0.1)

    def test_a_disturbed_probe_is_taken_again(self):
        first = []

        def once(probe):
            if probe.phase == "bisect" and not first:
                first.append(probe.count)
                return ("steal 9 % of its CPUs",)
            return ()

        state = self.run_plan(hold_curve(300000, 0.03), 300, once)
        again = [p for p in state if p.phase == "again"]
        self.assertEqual([p.count for p in again], first)

    def test_a_run_disturbed_throughout_goes_on_searching_and_says_so(self):
        state = self.run_plan(hold_curve(300000, 0.03), 300, lambda probe: ("other processes took 9 % of its CPUs",))
        self.assertGreater(max(p.count for p in state), 256000)
        said = c.verdict(c.estimate(state, PERIOD_MS, random.Random(2)))
        self.assertTrue(said.startswith("disturbed: "), said)
        self.assertIn("other processes on vok's CPUs", said)

    def test_nothing_is_planned_past_the_budget_or_after_a_start_that_fails(self):
        self.assertIsNone(c.next_probe((), 1))
        fails = (c.Probe(count=1000, windows=3, below=3, phase="bracket"),)
        self.assertIsNone(c.next_probe(fails, 300))


class Wording(unittest.TestCase):
    def test_the_last_line(self):
        t = c.THIN_SPACE
        cap = c.FrameCapacity(count=760123, per_sprite_ns=20, fixed_ms=0.1, present_ms=1.2)
        result = c.Estimate(n50=712345, interval=c.Interval(698001, 725999), n95=650200, capacity=cap, fit=None,
                            probes=(), used=20, any_half=True)
        self.assertEqual(c.score_line(result, 280),
                         "score: 712%s000 sprites (95 %% 698%s000\u2013726%s000); held in 95 %% of windows to "
                         "650%s000; frame capacity 760%s000; 4 min 40 s" % (t, t, t, t, t))
        open_high = c.Estimate(n50=5123, interval=c.Interval(4980, None), n95=None, capacity=None, fit=None,
                               probes=(), used=9, any_half=True)
        self.assertEqual(c.score_line(open_high, 59),
                         "score: 5%s120 sprites (95 %% 4%s980\u2013open); no probed count held in 95 %% of "
                         "windows; no frame capacity (the frame step does not grow with N); 59 s" % (t, t))
        troubled = c.Estimate(n50=712345, interval=None, n95=None, capacity=None, fit=None, probes=(), used=3,
                              troubles=("the fixed workload went from 1.50 ms at the start to 2.10 ms at the end",),
                              any_half=True)
        self.assertEqual(c.score_line(troubled, 300), "disturbed: the fixed workload went from 1.50 ms at the "
                                                      "start to 2.10 ms at the end; 5 min 0 s")

    def test_counts_keep_three_figures_with_thin_spaces(self):
        t = c.THIN_SPACE
        for n, want in ((7, "7"), (999, "999"), (1048576, "1%s050%s000" % (t, t)), (4812, "4%s810" % t),
                        (712499, "712%s000" % t)):
            with self.subTest(n):
                self.assertEqual(c.format_count(n), want)


if __name__ == "__main__":
    unittest.main()
