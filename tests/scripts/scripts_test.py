#!/usr/bin/python3
"""The make targets' commands end to end: their settings, their clean-up, the settle report.

Needs VOK_BUILD, a build directory holding vok, tools/readout and
facts.json. Starts its own virtual X servers through the commands
themselves; nothing here depends on the machine's speed: every wait is a
generous deadline against a hang. Run one class with
scripts_test.py CLASS.
"""

import concurrent.futures
import csv
import errno
import json
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.path.abspath(os.environ.get("VOK_BUILD", os.path.join(ROOT, "build")))
DRIVE = os.path.join(ROOT, "scripts", "drive")
DEADLINE = 60

sys.path.insert(0, os.path.join(ROOT, "scripts"))
from vokdrive.commands import table  # noqa: E402

COMMANDS = table()
# Every variable a command reads: none of them leaks in from the caller.
VARIABLES = {row.variable for c in COMMANDS.values() for row in c.settings}


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY" and k not in VARIABLES}
    env["BUILD"] = BUILD
    env.update(extra)
    return env


def proc_stat(pid):
    """(comm, state, ppid, pgrp) of a process, or None once it is gone (or a zombie).

    Read with open()/read(): the file vanishes, or reads ESRCH, as the
    process ends, and both mean gone.
    """
    try:
        fd = os.open("/proc/%d/stat" % pid, os.O_RDONLY)
        try:
            text = os.read(fd, 4096).decode(errors="replace")
        finally:
            os.close(fd)
    except OSError as e:
        if e.errno in (errno.ENOENT, errno.ESRCH):
            return None
        raise
    comm = text[text.find("(") + 1:text.rfind(")")]
    fields = text[text.rfind(")") + 2:].split()
    if not fields or fields[0] in ("Z", "X"):
        return None
    return comm, fields[0], int(fields[1]), int(fields[2])


def processes():
    """{pid: proc_stat} of every live process."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                info = proc_stat(int(entry))
            except OSError:
                continue
            if info:
                found[int(entry)] = info
    return found


def children(pid):
    """{comm: pid} of the live children of pid."""
    return {info[0]: p for p, info in processes().items() if info[2] == pid}


def group(pgid):
    """The pids of the live processes of process group pgid."""
    return [p for p, info in processes().items() if info[3] == pgid]


def gone(pid, comm):
    info = proc_stat(pid)
    return info is None or info[0] != comm


def server_socket(server_pid):
    """The socket file Xvfb server_pid listens on, or None (from /proc/net/unix and its descriptors)."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % server_pid):
            target = os.readlink("/proc/%d/fd/%s" % (server_pid, fd))
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return None
    with open("/proc/net/unix") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 8 and fields[6] in inodes and fields[7].startswith("/tmp/.X11-unix/X"):
                return fields[7]
    return None


def read(path):
    with open(path) as f:
        return f.read()


def stale(path):
    """True while path is a socket file nobody listens on: one a server that ended left behind.

    Another server may take the display number as soon as it is free; its
    socket answers, and does not count.
    """
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            probe.settimeout(DEADLINE)
            probe.connect(path)
    except ConnectionRefusedError:
        return True
    except OSError:
        return False
    return False


def poll(check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.2)
    return check()


def drive(command):
    return [DRIVE, command]


def scratch_build(directory):
    """A build directory of links to the programs of BUILD, so that what a command writes there goes away."""
    for name in ("vok", "facts.json", "tools/readout", "tools/record", "bench/bench_scene"):
        if os.path.exists(os.path.join(BUILD, name)):
            os.makedirs(os.path.dirname(os.path.join(directory, name)), exist_ok=True)
            os.symlink(os.path.join(BUILD, name), os.path.join(directory, name))
    return directory


# A stand-in for make: starts the driver as its child and waits for it.
PARENT = [sys.executable, "-c", "import subprocess, sys; sys.exit(subprocess.call(sys.argv[1:]))"]

WHOLE = ["abc", "1e3", "-1", "0", " ", "1\x01", "12x", "+5", "2.5", "9999999999", "\u0663"]
ABOVE_0 = ["abc", "1e3", "-1", "0", " ", "1\x01", "0x10"]
ONE_CPU = ["abc", "-1", "99999", " ", "1\x01"]
# Refused on any machine: not three, not different, not CPUs at all, one that is not there.
THREE_CPUS = ["abc", "1", "0,1", "0,1,1", "0,1,99999", "0-2", "0,1,2,3", "0,,1", "-1,0,1", " ", "1\x01"]


def bad_values():
    """{(command, variable): [values it must refuse]}."""
    with open(os.path.join(BUILD, "facts.json")) as f:
        ceiling = json.load(f)["count_ceiling"]
    not_executable = os.path.join(ROOT, "README.md")
    bench = {"BENCH_CPU": ONE_CPU, "BENCH_CPU_SAMPLE_S": ABOVE_0, "BENCH_ROUNDS": WHOLE, "BENCH_SAMPLES": WHOLE,
             "BENCH_SAMPLE_MS": WHOLE, "BENCH_TYPICAL_WITHIN": ABOVE_0}
    table = {
        ("settle", "SETTLE_LIMIT"): WHOLE, ("settle", "RUNS"): WHOLE, ("settle", "SETTLE_CPUS"): THREE_CPUS,
        # 29 s: less than the least budget that fits the first probes.
        ("score", "SCORE_SECONDS"): WHOLE + ["29"], ("score", "RUNS"): WHOLE, ("score", "SCORE_CPUS"): THREE_CPUS,
        ("soak", "SOAK_SECONDS"): WHOLE,
        ("frametimes", "FRAMETIMES_SECONDS"): WHOLE,
        ("frametimes", "FRAMETIMES_COUNTS"): ["x", str(ceiling + 1), "-5", "2.5", "*", " ", "1000 1\x01"],
        ("frametimes", "FRAMETIMES_PRESENTS"): ["metal", "gl,software", " ", "gl\x01"],
        ("frametimes", "FRAMETIMES_REALTIME"): ["yes", "on,off", " ", "\x1b"],
        ("frametimes", "FRAMETIMES_BUSY"): ["abc", "-1", "1e3", "1000", " ", "1\x01"],
        ("frametimes", "FRAMETIMES_CPUS"): ["zero", "99999", "3-1", "1,,2", " ", "1\x01"],
        ("present-times", "PRESENT_FRAMES"): WHOLE,
        ("record", "RECORD_SECONDS"): WHOLE + ["26"],
        ("check-threads", "CHECK_SECONDS"): WHOLE,
        ("check-threads", "CHECK_VOK"): ["abc", "/", not_executable, "\x01"],
        ("check-threads", "JOBS"): WHOLE,
        ("fuzz", "FUZZ_SECONDS"): WHOLE,
        # 3 workers of each of the three harnesses are more than 8 processes.
        ("fuzz", "FUZZ_WORKERS"): WHOLE + ["3"],
        ("fuzz", "FUZZ_HARNESSES"): ["gif", "gif_reader,lzw_decoder", " ", "\x01"],
        ("fuzz", "JOBS"): WHOLE,
    }
    for command in ("bench", "bench-pair"):
        table.update({(command, variable): values for variable, values in bench.items()})
    return table


# Settings that take any text (paths): whether it holds what it should is told otherwise.
FREE = {"BUILD", "RECORD_DIR", "BENCH_OUT", "DISPLAY"}
SHOWN = {"1\x01": "1\\x01", "\u0663": "\\xd9\\xa3", "\x01": "\\x01", "gl\x01": "gl\\x01", "\x1b": "\\x1b",
         "1000 1\x01": "1000 1\\x01"}


class Settings(unittest.TestCase):
    def refusal(self, argv, env):
        done = subprocess.run(argv, env=environment(**env), capture_output=True, text=True, timeout=DEADLINE,
                              stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr

    def test_every_setting_of_every_command_refuses_a_bad_value_with_one_line_and_status_2(self):
        table = bad_values()
        every = {(name, row.variable) for name, c in COMMANDS.items() for row in c.settings
                 if row.variable not in FREE}
        self.assertEqual(every - set(table), set(), "settings without bad values in this table")
        cases = [(name, variable, value) for (name, variable), values in table.items() for value in values]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda c: self.refusal(drive(c[0]), {c[1]: c[2]}), cases))
        for (name, variable, value), (status, out, err) in zip(cases, results):
            with self.subTest(command=name, variable=variable, value=value):
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("%s: %s must be " % (name, variable)), lines[0])
                self.assertTrue(lines[0].endswith(', not "%s"' % SHOWN.get(value, value)), lines[0])

    def test_an_option_is_named_as_given_and_an_unknown_one_is_one_line(self):
        cases = [(["settle", "--runs=0"], "settle: --runs must be a whole number from 1 to 999999999, not \"0\""),
                 (["soak", "--seconds", "x"], "soak: --seconds must be a whole number of seconds from 1 to "
                                             "999999999, not \"x\""),
                 (["settle", "--bogus"], "settle: unrecognized arguments: --bogus (scripts/drive settle --help lists "
                                         "the settings)"),
                 (["nothing"], "drive: no command \"nothing\" (scripts/drive --help lists them)")]
        for argv, line in cases:
            with self.subTest(argv=argv):
                self.assertEqual(self.refusal([DRIVE] + argv, {}), (2, "", line + "\n"))

    def test_every_command_prints_its_settings_with_help(self):
        for name, command in COMMANDS.items():
            with self.subTest(command=name):
                done = subprocess.run(drive(name) + ["--help"], env=environment(), capture_output=True, text=True,
                                      timeout=DEADLINE)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                for row in command.settings:
                    self.assertIn("%s %s, %s (default " % (row.option, row.parser.metavar, row.variable),
                                  done.stdout)

    def test_a_build_without_facts_json_is_named(self):
        with tempfile.TemporaryDirectory() as build:
            status, out, err = self.refusal(drive("frametimes"), {"BUILD": build})
        self.assertEqual((status, err), (1, "frametimes: %s/facts.json is not built (make vok)\n" % build))


class Signals(unittest.TestCase):
    COMMANDS = {
        "run-vok": {},
        "settle": {"SETTLE_LIMIT": "600"},
        "score": {"SCORE_SECONDS": "600"},
        "soak": {"SOAK_SECONDS": "600"},
        "check-threads": {"CHECK_SECONDS": "600", "CHECK_VOK": os.path.join(BUILD, "vok")},
        "frametimes": {"FRAMETIMES_SECONDS": "600", "FRAMETIMES_COUNTS": "1000"},
        "record": {"RECORD_SECONDS": "25"},
    }
    # The driver's parent killed: a stand-in for make, or make itself with
    # the target's prerequisites taken as done.
    PARENTS = {
        "run-vok": PARENT + drive("run-vok"),
        "settle": PARENT + drive("settle"),
        "record": PARENT + drive("record"),
        "soak": ["make", "-C", ROOT, "-o", "vok", "soak"],
        "score": ["make", "-C", ROOT, "-o", "score-programs", "score"],
        "check-threads": ["make", "-C", ROOT, "-o", "deps", "check-threads"],
    }

    def ends_cleanly(self, name, how):
        """None when the command, ended by how once vok runs, leaves nothing behind; else what it left.

        how: a signal for the driver, or "parent" for SIGKILL of its parent.
        """
        with tempfile.TemporaryDirectory() as scratch:
            build = scratch_build(os.path.join(scratch, "build"))
            extra = dict(self.COMMANDS[name], BUILD=build)
            if name == "record":
                extra["RECORD_DIR"] = scratch
            if name == "check-threads":
                # Its reports go beside the program; keep them out of the build.
                os.symlink(extra["CHECK_VOK"], os.path.join(scratch, "vok"))
                extra["CHECK_VOK"] = os.path.join(scratch, "vok")
            argv = drive(name)
            if how == "parent":
                # make sets BUILD itself unless its command line does.
                argv = self.PARENTS[name] + (["BUILD=" + build] if self.PARENTS[name][0] == "make" else [])
            runner = subprocess.Popen(argv, env=environment(**extra), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            found = {}
            try:
                driver = runner.pid
                if how == "parent":
                    poll(lambda: found.update(children(runner.pid)) or "drive" in found)
                    if "drive" not in found:
                        return "the driver did not start (found %s)" % found
                    driver = found["drive"]
                poll(lambda: found.update(children(driver)) or ("vok" in found and "Xvfb" in found))
                if "vok" not in found or "Xvfb" not in found:
                    return "vok and Xvfb did not both start (found %s)" % found
                # The server's socket may come after the process, and a server
                # that lost its display number to another is replaced.
                sockets = {}

                def listening():
                    found.update(children(driver))
                    sockets["path"] = server_socket(found["Xvfb"])
                    return sockets["path"] is not None

                poll(listening)
                path = sockets["path"]
                if path is None:
                    return "no socket of Xvfb found"
                if how == "parent":
                    runner.kill()
                else:
                    runner.send_signal(how)
                try:
                    runner.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    return "the command did not end"
                left = [comm for comm in ("drive", "vok", "Xvfb") if comm in found and
                        not poll(lambda: gone(found[comm], comm))]
                if not poll(lambda: not stale(path)):
                    left.append(path)
                if os.path.exists(os.path.join(scratch, "vok.gif")):
                    left.append("vok.gif: record ran to its end instead")
                if how in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM) and runner.returncode != 128 + how:
                    left.append("status %d, not %d" % (runner.returncode, 128 + how))
                return ", ".join(left) or None
            finally:
                if runner.poll() is None:
                    runner.kill()
                    runner.wait()
                # What a failing command left behind must not outlive the test.
                for comm, pid in found.items():
                    if comm in ("drive", "vok", "Xvfb") and not gone(pid, comm):
                        os.kill(pid, signal.SIGKILL)

    def test_nothing_is_left_behind_however_the_command_ends(self):
        cases = [(name, how) for name in self.COMMANDS
                 for how in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGKILL)]
        cases += [(name, "parent") for name in self.PARENTS]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda case: self.ends_cleanly(*case), cases))
        for (name, how), left in zip(cases, results):
            with self.subTest(command=name, ended_by=how if how == "parent" else how.name):
                self.assertIsNone(left)


# A ThreadSanitizer build that would take ten minutes, one of whose
# compilers ignores SIGTERM; its pid goes to $PIDS.
SLOW_CMAKE = """#!/bin/sh
echo $$ >> "$PIDS"
sh -c 'trap "" TERM; exec sleep 600' &
sleep 600
"""


class CheckThreadsBuild(unittest.TestCase):
    def end_while_building(self, how):
        """The driver's status, once the slow build it runs has started and how ended it; fails on what is left."""
        with tempfile.TemporaryDirectory() as scratch:
            cmake = os.path.join(scratch, "cmake")
            with open(cmake, "w") as f:
                f.write(SLOW_CMAKE)
            os.chmod(cmake, stat.S_IRWXU)
            pids = os.path.join(scratch, "pids")
            env = environment(PATH=scratch + os.pathsep + os.environ["PATH"], PIDS=pids)
            argv = PARENT + drive("check-threads") if how == "parent" else drive("check-threads")
            runner = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            build = None
            try:
                def started():
                    nonlocal build
                    info = os.path.exists(pids) and proc_stat(int(read(pids)))
                    build = info and info[3]
                    return build and len(group(build)) >= 3
                self.assertTrue(poll(started), "the build did not start")
                driver = [p for p, info in processes().items() if info[0] == "drive" and
                          (info[2] == runner.pid or p == runner.pid)][0]
                if how == "parent":
                    runner.kill()
                else:
                    runner.send_signal(how)
                # The build alone would take ten minutes: ending at all is ending it.
                self.assertTrue(poll(lambda: gone(driver, "drive")), "the driver did not end")
                self.assertTrue(poll(lambda: group(build) == []), "left of the build: %s" % group(build))
                return runner.wait(timeout=DEADLINE)
            finally:
                if runner.poll() is None:
                    runner.kill()
                    runner.wait()
                for pid in group(build) if build else []:
                    os.kill(pid, signal.SIGKILL)

    def test_sigterm_ends_the_build_and_the_command(self):
        self.assertEqual(self.end_while_building(signal.SIGTERM), 143)

    def test_the_build_ends_when_the_parent_is_killed(self):
        self.end_while_building("parent")

    def test_the_build_ends_when_the_driver_itself_is_killed(self):
        self.end_while_building(signal.SIGKILL)


class Settle(unittest.TestCase):
    FIELDS = ["settled", "score", "band", "seconds", "limit", "machine", "summary", "dead_end", "vok_died"]
    MACHINE = ["cpu", "memory_bytes", "kernel", "present", "screen", "display_rate_hz", "LP_NUM_THREADS",
               "commit"]

    def run_settle(self, build, limit):
        done = subprocess.run(drive("settle"), env=environment(BUILD=build, SETTLE_LIMIT=str(limit)),
                              capture_output=True, text=True, timeout=limit + 120, stdin=subprocess.DEVNULL)
        reports = sorted((os.path.join(d, "report.json") for d in
                          (os.path.join(build, "settle", n) for n in os.listdir(os.path.join(build, "settle")))
                          if os.path.exists(os.path.join(d, "report.json"))), key=os.path.getmtime) \
            if os.path.isdir(os.path.join(build, "settle")) else []
        return done, os.path.dirname(reports[-1]) if reports else None

    def test_a_short_run_writes_the_trace_the_report_and_the_plot(self):
        done, run = self.run_settle(BUILD, 45)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIsNotNone(run)
        with open(os.path.join(run, "trace.csv")) as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "seconds,readout")
        self.assertGreater(len(rows), 1)
        with open(os.path.join(run, "report.json")) as f:
            rep = json.load(f)
        for key in self.FIELDS:
            self.assertIn(key, rep)
        for key in self.MACHINE:
            self.assertIn(key, rep["machine"])
        self.assertEqual(rep["limit"], 45)
        self.assertEqual(rep["machine"]["screen"], "1920x1080")
        self.assertIsNotNone(rep["machine"]["present"])
        self.assertGreater(rep["machine"]["display_rate_hz"], 0)
        if os.access(os.path.join(BUILD, "bench", "bench_scene"), os.X_OK):
            self.assertGreater(rep["workload_ms"], 0)
        self.assertTrue(rep["settled"] or rep["band"] is not None)
        self.assertEqual(done.stdout.strip().splitlines()[-1], rep["summary"])
        self.assertIn("settle: vok on :", done.stdout.splitlines()[0])
        ET.parse(os.path.join(run, "plot.svg"))

    def test_a_vok_that_dies_is_reported_and_the_trace_kept(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "tools"))
            for name in ("tools/readout", "facts.json"):
                os.symlink(os.path.join(BUILD, name), os.path.join(build, name))
            fake = os.path.join(build, "vok")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\nsleep 2\nexit 3\n")
            os.chmod(fake, stat.S_IRWXU)
            done, run = self.run_settle(build, 60)
            self.assertNotEqual(done.returncode, 0)
            self.assertIsNotNone(run)
            self.assertTrue(os.path.exists(os.path.join(run, "trace.csv")))
            with open(os.path.join(run, "report.json")) as f:
                rep = json.load(f)
            self.assertTrue(rep["vok_died"])
            self.assertEqual(rep["vok_status"], 3)
            self.assertTrue(done.stdout.strip().splitlines()[-1].startswith("vok died after"))


class Score(unittest.TestCase):
    COLUMNS = ["probe", "phase", "count", "seconds", "warmup_s", "measure_s", "frames", "missed", "windows",
               "windows_below_best", "hold", "step_p50_ms", "step_p99_ms", "present_p50_ms", "present_p99_ms",
               "misses_wake", "misses_step", "misses_present", "misses_server", "misses_unattributed", "steal",
               "other", "other_cpu_s", "vok_cpu_s", "workload_before_ms", "workload_after_ms", "status", "disturbed",
               "why"]
    FIELDS = ["date", "verdict", "summary", "score", "n50", "interval", "n95", "frame_capacity",
              "score_of_frame_capacity", "fit", "disturbed", "probes", "probes_used", "budget_s", "elapsed_s",
              "display_rate_hz", "present", "commit", "vok_version", "cpus", "xvfb_nice", "xvfb_priority", "machine"]
    COUNT = r"[0-9]+(\u2009[0-9]{3})*"
    TOOK = r"(\d+ min )?\d+ s"
    # The last line's forms; on a loaded machine any of them may come.
    FORMS = {
        "score": r"score: {n} sprites \(95 % ({n}|open)\u2013({n}|open)\); (held in 95 % of windows to {n}|no probed "
                 r"count held in 95 % of windows); (frame capacity {n}|no frame capacity \(the frame step does not "
                 r"grow with N\)); {t}",
        "disturbed": r"disturbed: .+; {t}",
        "no probe holds half its windows": r"no probe holds half its windows; {t}",
        "the fit does not fall with N": r"the fit does not fall with N; {t}",
    }

    def test_a_short_run_writes_its_probes_report_and_curve_and_ends_on_a_documented_line(self):
        with tempfile.TemporaryDirectory() as scratch:
            build = scratch_build(os.path.join(scratch, "build"))
            done = subprocess.run(drive("score"), env=environment(BUILD=build, SCORE_SECONDS="40"),
                                  capture_output=True, text=True, timeout=40 + 120, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            runs = os.listdir(os.path.join(build, "score"))
            self.assertEqual(len(runs), 1, runs)
            run = os.path.join(build, "score", runs[0])
            with open(os.path.join(run, "report.json")) as f:
                rep = json.load(f)
            last = done.stdout.strip().splitlines()[-1]
            self.assertEqual(last, rep["summary"])
            form = "score" if rep["verdict"] == "score" else \
                "disturbed" if rep["verdict"].startswith("disturbed: ") else rep["verdict"]
            self.assertIn(form, self.FORMS, last)
            self.assertRegex(last, "^" + self.FORMS[form].format(n=self.COUNT, t=self.TOOK) + "$")
            for key in self.FIELDS:
                self.assertIn(key, rep)
            for key in Settle.MACHINE + ["vok_version", "vok_commit"]:
                self.assertIn(key, rep["machine"])
            self.assertEqual(rep["budget_s"], 40)
            self.assertEqual(rep["display_rate_hz"] and round(rep["display_rate_hz"]), 60)
            self.assertRegex(rep["vok_version"], r"^vok .* \(commit [0-9a-f]+\)$")
            usable = len(os.sched_getaffinity(0))
            self.assertEqual(len(rep["cpus"]["vok"]), 2 if usable >= 3 else 1)
            self.assertEqual(rep["cpus"]["server"] in rep["cpus"]["vok"], usable == 1)
            self.assertEqual(rep["score"] is not None, form == "score")

            with open(os.path.join(run, "probes.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
                f.seek(0)
                self.assertEqual(next(csv.reader(f)), self.COLUMNS)
            self.assertEqual(len(rows), rep["probes"])
            self.assertGreaterEqual(len(rows), 2)
            bracket = [int(r["count"]) for r in rows if r["phase"] == "bracket"]
            self.assertEqual(bracket, [1000 * 2 ** k for k in range(len(bracket))], "the bracket doubles from 1 000")
            for r in rows:
                if r["phase"] == "again":
                    self.assertIn(r["count"], [q["count"] for q in rows[:int(r["probe"]) - 1] if q["disturbed"] == "1"],
                                  "a retake is of a count found disturbed before it")
            for r in rows:
                self.assertEqual(r["status"], "0", r)
                self.assertEqual(r["disturbed"] == "1", r["why"] != "", r)
                folder = os.path.join(run, "probe-%02d-%s" % (int(r["probe"]), r["count"]))
                for name in ("frames.log", "vok.log"):
                    self.assertTrue(os.path.getsize(os.path.join(folder, name)) > 0, (folder, name))

            root = ET.parse(os.path.join(run, "curve.svg")).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
            svg = "{http://www.w3.org/2000/svg}"
            texts = " ".join(t.text or "" for t in root.iter(svg + "text"))
            self.assertIn("sprites held (N)", texts)
            self.assertIn("share of rate windows at the display's rate", texts)
            classes = [e.get("class") or "" for e in root.iter()]
            on_axis = sum(1 for c in classes if c.startswith("probe"))
            off_axis = [t.text for t in root.iter(svg + "text") if t.get("class") == "off-axis"]
            shown = on_axis + sum(int(re.search(r"(\d+) probes? ", t).group(1)) for t in off_axis)
            self.assertEqual(shown, sum(1 for r in rows if int(r["windows"]) > 0), (on_axis, off_axis))
            marks = {"n50": rep["n50"], "n95": rep["n95"],
                     "capacity": rep["frame_capacity"] and rep["frame_capacity"]["count"]}
            for kind, value in marks.items():
                with self.subTest(mark=kind):
                    self.assertEqual(kind + "-label" in classes, value is not None, classes)
            self.assertEqual("interval" in classes, rep["interval"] is not None)
            self.assertEqual("fit" in classes, rep["n50"] is not None)


class Frametimes(unittest.TestCase):
    def test_a_short_run_reports_every_run_and_ends_its_busy_processes(self):
        with tempfile.TemporaryDirectory() as build:
            for name in ("vok", "facts.json"):
                os.symlink(os.path.join(BUILD, name), os.path.join(build, name))
            env = environment(BUILD=build, FRAMETIMES_SECONDS="2", FRAMETIMES_COUNTS="0 1000",
                              FRAMETIMES_PRESENTS="gl", FRAMETIMES_BUSY="2")
            runner = subprocess.Popen(drive("frametimes"), env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            busy = set()
            end = time.monotonic() + 10 * DEADLINE
            while runner.poll() is None and time.monotonic() < end:
                busy |= {p for p, info in processes().items() if info[2] == runner.pid and info[0] == "bash"}
                time.sleep(0.2)
            out, err = runner.communicate(timeout=DEADLINE)
            self.assertEqual(runner.returncode, 0, out + err)
            self.assertEqual(len(busy), 2, "busy processes seen: %s" % busy)
            for pid in busy:
                self.assertTrue(poll(lambda: gone(pid, "bash")), "busy process %d left running" % pid)
            with open(os.path.join(build, "bench", "frametimes.json")) as f:
                doc = json.load(f)
            self.assertEqual([(r["present"], r["realtime"], r["sprites"]) for r in doc["runs"]],
                             [("gl", "on", 0), ("gl", "on", 1000)])
            for r in doc["runs"]:
                self.assertEqual(r["status"], 0, r)
                self.assertGreater(r["frames"], 0, r)
                self.assertRegex(r.get("priority", ""), r"^\d+ Hz, ", r)
            self.assertEqual(doc["busy"], 2)
            header = [line for line in out.splitlines() if "missed" in line and "present" in line]
            self.assertEqual(len(header), 1, out)


class Soak(unittest.TestCase):
    def test_a_readout_at_the_no_sprites_floor_fails_the_soak_and_says_why(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "tools"))
            for name in ("vok", "facts.json"):
                os.symlink(os.path.join(BUILD, name), os.path.join(build, name))
            with open(os.path.join(BUILD, "facts.json")) as f:
                floor = json.load(f)["floor_readout"]
            readout = os.path.join(build, "tools", "readout")
            with open(readout, "w") as f:
                f.write("#!/bin/sh\necho %d\n" % floor)
            os.chmod(readout, stat.S_IRWXU)
            done = subprocess.run(drive("soak"), env=environment(BUILD=build, SOAK_SECONDS="20"),
                                  capture_output=True, text=True, timeout=DEADLINE + 60, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertIn("the readout sat at %d (no sprites) in 2 of 2 samples" % floor, done.stderr)


if __name__ == "__main__":
    unittest.main()
