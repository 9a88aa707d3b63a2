#!/usr/bin/python3
"""The driver's parts: settings, the value shown in a refusal, vok's stats line, children, the X server.

The X server and children cases start real processes (Xvfb, sh); nothing
here depends on the machine's speed: every wait is a generous deadline
against a hang. VOK_BUILD, when set, is a build directory holding vok, for
the fixed-count run.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from vokdrive import children, settings, vok  # noqa: E402
from vokdrive.build import Build, Facts  # noqa: E402
from vokdrive.errors import Failure  # noqa: E402
from vokdrive.settings import Setting, Whole  # noqa: E402
from vokdrive.xserver import XServer  # noqa: E402

DEADLINE = 60
FACTS = Facts(count_ceiling=1048576, floor_readout=128, frame_width=320, frame_height=180)


def no_facts(values):
    raise AssertionError("facts read by a row that needs none")


class Shown(unittest.TestCase):
    def test_bytes_outside_printable_ascii_quotes_and_backslashes_are_hex_and_long_values_cut(self):
        cases = [("abc", "abc"), ("", ""), ("1\x01", "1\\x01"), ('a"b', "a\\x22b"), ("a\\b", "a\\x5cb"),
                 ("\x7f\t", "\\x7f\\x09"), ("\u00e9", "\\xc3\\xa9"), (b"\xff", "\\xff"),
                 ("x" * 40, "x" * 40), ("x" * 41, "x" * 40 + "..."), ("\x01" * 41, "\\x01" * 40 + "...")]
        for value, want in cases:
            with self.subTest(value=value):
                self.assertEqual(settings.shown(value), want)

    def test_an_environment_value_that_is_not_utf8_is_shown_as_its_bytes(self):
        self.assertEqual(settings.shown(os.fsdecode(b"a\xfe")), "a\\xfe")


ROWS = (Setting("limit", "T_LIMIT", "--limit", Whole(unit="seconds"), "3600", "the limit"),
        Setting("runs", "T_RUNS", "--runs", Whole(), "1", "runs"),
        Setting("extra", "T_EXTRA", "--extra", Whole(), None, "unset by default"))


class Settings(unittest.TestCase):
    def read(self, argv, env):
        values = settings.read(ROWS, argv, env, no_facts)
        return values.limit, values.runs, values.extra

    def test_the_option_beats_the_variable_and_the_variable_the_default_and_empty_is_unset(self):
        cases = [([], {}, (3600, 1, None)),
                 ([], {"T_LIMIT": "20"}, (20, 1, None)),
                 (["--limit", "5"], {"T_LIMIT": "20"}, (5, 1, None)),
                 (["--limit=007"], {}, (7, 1, None)),
                 ([], {"T_LIMIT": "", "T_RUNS": "", "T_EXTRA": ""}, (3600, 1, None)),
                 (["--limit="], {"T_LIMIT": "9"}, (9, 1, None)),
                 ([], {"T_EXTRA": "3"}, (3600, 1, 3))]
        for argv, env, want in cases:
            with self.subTest(argv=argv, env=env):
                self.assertEqual(self.read(argv, env), want)

    def test_a_refusal_names_the_option_or_the_variable_as_given(self):
        cases = [([], {"T_LIMIT": "abc"}, 'T_LIMIT must be a whole number of seconds from 1 to 999999999, not "abc"'),
                 (["--runs", "0"], {}, '--runs must be a whole number from 1 to 999999999, not "0"'),
                 (["--runs=1e3"], {"T_RUNS": "2"}, '--runs must be a whole number from 1 to 999999999, not "1e3"'),
                 ([], {"T_EXTRA": "\u0663"}, 'T_EXTRA must be a whole number from 1 to 999999999, not "\\xd9\\xa3"')]
        for argv, env, want in cases:
            with self.subTest(argv=argv, env=env):
                with self.assertRaises(settings.Refused) as caught:
                    self.read(argv, env)
                self.assertEqual(str(caught.exception), want)

    def test_an_unknown_option_or_a_missing_value_is_a_usage_error(self):
        for argv in (["--bogus"], ["--limit"], ["--lim", "3"], ["word"]):
            with self.subTest(argv=argv), self.assertRaises(settings.Usage):
                self.read(argv, {})

    def test_help_lists_every_row_with_its_variable_default_and_what_it_takes(self):
        text = settings.help_text("x [options]", "does x", "Para one.\n\nPara two.", ROWS, FACTS)
        for row in ROWS:
            self.assertIn("%s N, %s (default %s)" % (row.option, row.variable, row.default or "unset"), text)
        self.assertIn("the limit: a whole number of seconds from 1 to 999999999", text)
        self.assertIn("Para one.\n\nPara two.", text)

    def test_sprite_counts_stop_at_the_builds_ceiling(self):
        rows = (Setting("counts", "T_COUNTS", "--counts", settings.Counts(), "0 10", "counts"),)
        small = Facts(count_ceiling=10, floor_readout=128, frame_width=320, frame_height=180)
        self.assertEqual(settings.read(rows, [], {}, lambda v: small).counts, [0, 10])
        with self.assertRaises(settings.Refused) as caught:
            settings.read(rows, [], {"T_COUNTS": "5 11"}, lambda v: small)
        self.assertIn("whole numbers from 0 to 10, separated by spaces", str(caught.exception))


class StatsLine(unittest.TestCase):
    LINE = ("frames=1190 missed=3 render_p50_ms=3.18 render_p99_ms=6.25 present_p50_ms=3.88 present_p99_ms=6.93 "
            "windows=19 windows_below_best=2")

    def test_the_last_stats_line_is_read_as_key_value_pairs_whatever_fields_it_has(self):
        log = ("2026-12-19 08:00:00.000 vok[1:1] present: software, XShm\n"
               "frames=1 missed=0\n"
               "ALSA lib confmisc.c: frames=2 is not a stats line\n"
               + self.LINE + " steal_ms=0.40 mode=fixed\n"
               "vok: bye\n")
        got = vok.parse_stats(log)
        self.assertEqual(got["frames"], 1190)
        self.assertEqual(got["render_p99_ms"], 6.25)
        self.assertEqual(got["windows_below_best"], 2)
        self.assertEqual((got["steal_ms"], got["mode"]), (0.40, "fixed"))

    def test_a_log_without_one_gives_none(self):
        for log in ["", "vok: lost the connection to the X server at :3\n", "missed=3 windows=2\n"]:
            with self.subTest(log=log):
                self.assertIsNone(vok.parse_stats(log))


class Facts_(unittest.TestCase):
    def test_a_build_without_facts_json_says_make_vok_builds_it(self):
        with tempfile.TemporaryDirectory() as d:
            with self.assertRaises(Failure) as caught:
                Build(d).facts()
            self.assertIn("facts.json is not built (make vok)", str(caught.exception))

    def test_the_built_facts_are_the_programs(self):
        build = os.environ.get("VOK_BUILD")
        if not build:
            self.skipTest("no VOK_BUILD")
        facts = Build(build).facts()
        self.assertGreater(facts.count_ceiling, 0)
        self.assertGreater(facts.frame_width, 0)
        self.assertGreater(facts.frame_height, 0)


def group_members(pgid):
    """The pids of the live processes of process group pgid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    text = f.read()
            except OSError:
                continue
            fields = text[text.rfind(")") + 2:].split()
            if fields[0] not in ("Z", "X") and int(fields[2]) == pgid:
                found.append(int(entry))
    return found


class Children(unittest.TestCase):
    def test_stop_ends_the_whole_group_and_kills_what_ignores_sigterm(self):
        # The leader ignores SIGTERM too, so only the KILL after the grace ends it.
        script = "trap '' TERM; sleep 600 & sleep 600 & echo ready; wait"
        child = children.start(["sh", "-c", script], stdout=subprocess.PIPE, grace=0.5)
        self.assertEqual(child.popen.stdout.readline(), b"ready\n")
        self.assertGreaterEqual(len(group_members(child.pid)), 3)
        self.assertEqual(child.stop(), 128 + signal.SIGKILL)
        self.assertEqual(group_members(child.pid), [])
        self.assertEqual(child.stop(), 128 + signal.SIGKILL)  # a second stop changes nothing
        child.popen.stdout.close()

    def test_a_child_runs_on_the_cpus_it_is_given(self):
        cpu = sorted(os.sched_getaffinity(0))[-1]
        status, out = children.run(["grep", "^Cpus_allowed_list:", "/proc/self/status"], timeout=DEADLINE,
                                   cpus=[cpu])
        self.assertEqual((status, out.split()[-1]), (0, str(cpu)))

    def test_a_helper_that_hangs_is_ended_at_its_deadline(self):
        status, out = children.run(["sleep", "600"], timeout=0.5)
        self.assertEqual((status, out), (None, ""))


def left_behind(number, pid):
    """What of display number's socket and lock a server pid that has ended left behind.

    Another server may take the number as soon as it is free; its socket
    answers and its lock names it, so neither counts.
    """
    left = []
    path = "/tmp/.X11-unix/X%d" % number
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            probe.settimeout(DEADLINE)
            probe.connect(path)
    except ConnectionRefusedError:
        left.append(path)
    except OSError:
        pass
    try:
        with open("/tmp/.X%d-lock" % number) as f:
            if f.read().strip() == str(pid):
                left.append(f.name)
    except OSError:
        pass
    return left


class Server(unittest.TestCase):
    def test_the_server_answers_and_leaves_nothing_behind(self):
        with XServer(640, 360) as x:
            pid, number = x.pid, x.number
            self.assertTrue(os.path.exists("/tmp/.X11-unix/X%d" % number))
            status, out = children.run(["xdpyinfo", "-display", x.display], timeout=DEADLINE)
            self.assertEqual(status, 0)
            self.assertIn("640x360", out)
        self.assertEqual(left_behind(number, pid), [])
        self.assertEqual(group_members(pid), [])

    def test_the_socket_and_lock_of_a_server_ended_by_sigkill_are_removed(self):
        # A stopped server cannot act on SIGTERM: the grace passes, SIGKILL
        # ends it, and its socket and lock stay for the driver to remove.
        with XServer(640, 360, grace=0.5) as x:
            number, pid = x.number, x.pid
            os.kill(x.pid, signal.SIGSTOP)
        self.assertEqual(left_behind(number, pid), [])

    def test_a_fixed_count_run_gives_the_stats_and_the_log(self):
        build = os.environ.get("VOK_BUILD")
        if not build:
            self.skipTest("no VOK_BUILD")
        cpu = sorted(os.sched_getaffinity(0))[0]
        with XServer(640, 360) as x:
            run = vok.run_fixed(Build(build), x.display, 100, 2, present="software", realtime="off", cpus=[cpu])
        self.assertEqual(run.status, 0, run.log)
        for key in ("frames", "missed", "render_p50_ms", "render_p99_ms", "present_p50_ms", "present_p99_ms",
                    "windows", "windows_below_best"):
            self.assertIn(key, run.stats)
        self.assertGreater(run.stats["frames"], 0)
        self.assertIn("present: software", run.log)
        self.assertEqual((run.sprites, run.seconds), (100, 2))


if __name__ == "__main__":
    unittest.main()
