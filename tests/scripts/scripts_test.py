"""The make targets' scripts end to end: their settings, their clean-up, the settle report.

Needs VOK_BUILD, a build directory holding vok and tools/readout. Starts its
own virtual X servers through the scripts themselves; nothing here depends on
the machine's speed: every wait is a generous deadline against a hang.
"""

import concurrent.futures
import errno
import glob
import json
import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.path.abspath(os.environ.get("VOK_BUILD", os.path.join(ROOT, "build")))
DEADLINE = 60


def script(name):
    return os.path.join(ROOT, "scripts", name)


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["BUILD"] = BUILD
    env.update(extra)
    return env


def proc_stat(pid):
    """(comm, state, ppid) of a process, or None once it is gone (or a zombie).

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
    return comm, fields[0], int(fields[1])


def children(pid):
    """{comm: pid} of the live children of pid."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                info = proc_stat(int(entry))
            except OSError:
                continue
            if info and info[2] == pid:
                found[info[0]] = int(entry)
    return found


def gone(pid, comm):
    info = proc_stat(pid)
    return info is None or info[0] != comm


def display_of(server_pid):
    """The display number whose lock file names server_pid, or None."""
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            with open(lock) as f:
                if int(f.read().strip() or 0) == server_pid:
                    return lock[len("/tmp/.X"):-len("-lock")]
        except (OSError, ValueError):
            continue
    return None


def poll(check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.2)
    return check()


class Settings(unittest.TestCase):
    def test_values_that_are_not_positive_whole_numbers_stop_with_status_2(self):
        # make record passes its SECONDS on as RECORD_SECONDS (bash keeps a SECONDS of its own).
        cases = [(name, setting, variable, value)
                 for name, setting, variable in [("settle", "SETTLE_LIMIT", "SETTLE_LIMIT"), ("settle", "RUNS", "RUNS"),
                                                 ("soak", "SOAK_SECONDS", "SOAK_SECONDS"),
                                                 ("check-threads", "CHECK_SECONDS", "CHECK_SECONDS"),
                                                 ("frametimes", "FRAMETIMES_SECONDS", "FRAMETIMES_SECONDS"),
                                                 ("record", "SECONDS", "RECORD_SECONDS")]
                 for value in ["abc", "1e3", "-1", "0", "12x", "9999999999"]]
        cases.append(("record", "SECONDS", "RECORD_SECONDS", "26"))
        for name, setting, variable, value in cases:
            with self.subTest(script=name, setting=setting, value=value):
                done = subprocess.run([script(name)], env=environment(**{variable: value}), capture_output=True,
                                      text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 2)
                lines = done.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(setting, lines[0])
                self.assertIn("'%s'" % value, lines[0])


class Signals(unittest.TestCase):
    SCRIPTS = {
        "run-vok": {},
        "settle": {"SETTLE_LIMIT": "600"},
        "soak": {"SOAK_SECONDS": "600"},
        "check-threads": {"CHECK_SECONDS": "600", "CHECK_VOK": os.path.join(BUILD, "vok")},
        "frametimes": {"FRAMETIMES_SECONDS": "600", "FRAMETIMES_COUNTS": "1000"},
        "record": {"RECORD_SECONDS": "25"},
    }

    def ends_cleanly(self, name, sig):
        """None when the script, ended by sig once vok runs, leaves nothing behind; else what it left."""
        with tempfile.TemporaryDirectory() as scratch:
            extra = dict(self.SCRIPTS[name])
            if name == "record":
                extra["RECORD_DIR"] = scratch
            if name == "check-threads":
                # Its reports go beside the program; keep them out of the build.
                os.symlink(extra["CHECK_VOK"], os.path.join(scratch, "vok"))
                extra["CHECK_VOK"] = os.path.join(scratch, "vok")
            runner = subprocess.Popen([script(name)], env=environment(**extra), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            found = {}
            try:
                poll(lambda: found.update(children(runner.pid)) or ("vok" in found and "Xvfb" in found))
                if "vok" not in found or "Xvfb" not in found:
                    return "vok and Xvfb did not both start (found %s)" % found
                display = display_of(found["Xvfb"])
                runner.send_signal(sig)
                try:
                    runner.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    return "the script did not end"
                left = []
                if not poll(lambda: gone(found["vok"], "vok")):
                    left.append("vok")
                if not poll(lambda: gone(found["Xvfb"], "Xvfb")):
                    left.append("Xvfb")
                if display and not poll(lambda: not os.path.exists("/tmp/.X11-unix/X" + display)):
                    left.append("the socket of :" + display)
                return ", ".join(left) or None
            finally:
                if runner.poll() is None:
                    runner.kill()
                    runner.wait()
                # What a failing script left behind must not outlive the test.
                for comm, pid in found.items():
                    if comm in ("vok", "Xvfb") and not gone(pid, comm):
                        os.kill(pid, signal.SIGKILL)

    def test_nothing_is_left_behind_however_the_script_ends(self):
        cases = [(name, sig) for name in self.SCRIPTS
                 for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGKILL)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda case: self.ends_cleanly(*case), cases))
        for (name, sig), left in zip(cases, results):
            with self.subTest(script=name, signal=sig.name):
                self.assertIsNone(left)


class Settle(unittest.TestCase):
    FIELDS = ["settled", "score", "band", "seconds", "limit", "machine", "summary", "dead_end", "vok_died"]
    MACHINE = ["cpu", "memory_bytes", "kernel", "present", "screen", "display_rate_hz", "LP_NUM_THREADS",
               "commit"]

    def run_settle(self, build, limit):
        done = subprocess.run([script("settle")], env=environment(BUILD=build, SETTLE_LIMIT=str(limit)),
                              capture_output=True, text=True, timeout=limit + 120, stdin=subprocess.DEVNULL)
        reports = sorted(glob.glob(os.path.join(build, "settle", "*", "report.json")), key=os.path.getmtime)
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
        ET.parse(os.path.join(run, "plot.svg"))

    def test_a_vok_that_dies_is_reported_and_the_trace_kept(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "tools"))
            os.symlink(os.path.join(BUILD, "tools", "readout"), os.path.join(build, "tools", "readout"))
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


class Frametimes(unittest.TestCase):
    def test_wrong_lists_and_counts_stop_with_status_2(self):
        cases = ([("FRAMETIMES_BUSY", v) for v in ["abc", "-1", "1e3", "1000"]] +
                 [("FRAMETIMES_COUNTS", v) for v in ["x", "1048577", "-5", "2.5", "*"]] +
                 [("FRAMETIMES_PRESENTS", "metal"), ("FRAMETIMES_REALTIME", "yes"), ("FRAMETIMES_CPUS", "zero")])
        for setting, value in cases:
            with self.subTest(setting=setting, value=value):
                done = subprocess.run([script("frametimes")], env=environment(**{setting: value}),
                                      capture_output=True, text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 2)
                lines = done.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(setting, lines[0])
                self.assertIn("'%s'" % value, lines[0])

    def test_a_short_run_reports_every_run_and_ends_its_busy_processes(self):
        with tempfile.TemporaryDirectory() as build:
            os.symlink(os.path.join(BUILD, "vok"), os.path.join(build, "vok"))
            env = environment(BUILD=build, FRAMETIMES_SECONDS="2", FRAMETIMES_COUNTS="0 1000",
                              FRAMETIMES_PRESENTS="gl", FRAMETIMES_BUSY="2")
            runner = subprocess.Popen([script("frametimes")], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            busy = set()
            end = time.monotonic() + 10 * DEADLINE
            while runner.poll() is None and time.monotonic() < end:
                busy |= {pid for pid in busy_children(runner.pid)}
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
            header = [l for l in out.splitlines() if "missed" in l and "present" in l]
            self.assertEqual(len(header), 1, out)


def busy_children(pid):
    """The pids of pid's children running bash, as the busy processes do."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                info = proc_stat(int(entry))
            except OSError:
                continue
            if info and info[2] == pid and info[0] == "bash":
                found.append(int(entry))
    return found

class Soak(unittest.TestCase):
    def test_a_readout_at_the_no_sprites_floor_fails_the_soak_and_says_why(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "tools"))
            os.symlink(os.path.join(BUILD, "vok"), os.path.join(build, "vok"))
            floor = os.path.join(build, "tools", "readout")
            with open(floor, "w") as f:
                f.write("#!/bin/sh\necho 128\n")
            os.chmod(floor, stat.S_IRWXU)
            done = subprocess.run([script("soak")], env=environment(BUILD=build, SOAK_SECONDS="20"),
                                  capture_output=True, text=True, timeout=DEADLINE + 60, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertIn("the readout sat at 128 (no sprites) in 2 of 2 samples", done.stderr)


if __name__ == "__main__":
    unittest.main()
