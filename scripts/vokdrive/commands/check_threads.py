"""make check-threads: vok under ThreadSanitizer with input events, failing on any report."""

import glob
import os
import random
import shutil
import subprocess
import sys
import time

from .. import children, xserver
from ..build import Build
from ..errors import Failure, Missing
from ..settings import BUILD, Program, Setting, Whole
from ..xserver import XServer, find_window
from . import Command

TSAN_BUILD = "build-tsan"
QUIT_DEADLINE = 15
# A build ended by SIGTERM gets this long before its group is killed.
BUILD_GRACE = 1.0

SETTINGS = (
    BUILD,
    Setting("seconds", "CHECK_SECONDS", "--seconds", Whole(unit="seconds"), "60", "how long input is sent"),
    Setting("program", "CHECK_VOK", "--vok", Program(), None,
            "a vok already built under ThreadSanitizer, used in place of building one in build-tsan/; "
            "its reports go to tsan/ beside it"),
    Setting("jobs", "JOBS", "--jobs", Whole(), "2", "parallel jobs of the ThreadSanitizer build"),
)

# Plain characters, space, return and arrows; never Ctrl, which reaches the
# menu (Ctrl+Q quits, Ctrl+H hides).
KEYS = ["a", "s", "d", "f", "j", "k", "space", "Return", "Left", "Right", "Up", "Down", "1", "2", "3", "shift+a",
        "Escape"]


def event(window, rng):
    """xdotool's arguments for one random input event: pointer positions are screen pixels, mostly over the window."""
    w, h = xserver.WIDTH, xserver.HEIGHT
    x, y = rng.randrange(w), rng.randrange(h)
    kind = rng.randrange(10)
    if kind < 4:
        return ["mousemove", str(x), str(y)]
    if kind < 6:
        # A drag: press, a few moves, release.
        return ["mousemove", str(x), str(y), "mousedown", "1",
                "mousemove", str((x + 40) % w), str((y + 25) % h),
                "mousemove", str((x + 90) % w), str((y + 60) % h), "mouseup", "1"]
    if kind == 6:
        return ["mousemove", str(x), str(y), "click", "1"]
    return ["key", "--window", window, rng.choice(KEYS)]


def run_build(argv, **popen):
    """A step of the ThreadSanitizer build, in a process group of its own that a signal ends whole."""
    with children.start(argv, grace=BUILD_GRACE, keep_group=True, **popen) as step:
        if step.wait() != 0:
            raise Failure("the ThreadSanitizer build failed: %s" % " ".join(argv))


def build_tsan(jobs):
    run_build(["cmake", "-S", ".", "-B", TSAN_BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVOK_SANITIZE=thread",
               "-DVOK_BUILD_BENCH=OFF"], stdout=subprocess.DEVNULL)
    run_build(["cmake", "--build", TSAN_BUILD, "-j%d" % jobs, "--target", "vok"])
    return Build(TSAN_BUILD).vok


def main(values):
    program = values.program or build_tsan(values.jobs)
    if not shutil.which("xdotool"):
        raise Missing("xdotool")
    reports = os.path.join(os.path.dirname(os.path.abspath(program)), "tsan")
    shutil.rmtree(reports, ignore_errors=True)
    os.makedirs(reports)
    rng = random.Random()
    with XServer() as x:
        tsan = "suppressions=%s halt_on_error=0 second_deadlock_stack=1 log_path=%s/report" % (
            os.path.abspath("scripts/tsan.supp"), reports)
        with open(os.path.join(reports, "vok.log"), "wb") as log, \
                children.start([program], env=x.env(TSAN_OPTIONS=tsan), stdout=log, stderr=log) as child:
            window = find_window(x.display)
            if window is None:
                raise Failure("no vok window within %d s" % xserver.WINDOW_DEADLINE)
            print("check-threads: vok under ThreadSanitizer on %s, sending input for %d s" % (x.display,
                                                                                          values.seconds),
                  flush=True)
            end = time.monotonic() + values.seconds
            events = 0
            while time.monotonic() < end and child.running():
                children.run(["xdotool"] + event(window, rng), timeout=30, env=x.env())
                events += 1
                time.sleep(0.02)
            alive = child.running()
            children.run(["xdotool", "key", "--window", window, "ctrl+q"], timeout=30, env=x.env())
            status = child.wait(timeout=QUIT_DEADLINE)
            if status is None:
                print("check-threads: vok did not quit on Ctrl+Q; stopped it", file=sys.stderr, flush=True)
                status = child.stop()
    texts = []
    for path in sorted(glob.glob(os.path.join(reports, "report.*"))):
        with open(path, errors="replace") as f:
            texts.append(f.read())
    found = sum(1 for t in texts for line in t.splitlines() if line.startswith("WARNING: ThreadSanitizer"))
    print("check-threads: %d input events in %d s; vok ended with status %d; %d ThreadSanitizer reports" % (
        events, values.seconds, status, found), flush=True)
    if found:
        print("".join(texts), end="")
        return 1
    if not alive:
        raise Failure("vok died during the run; see %s/vok.log" % reports)
    return 0


COMMAND = Command(
    name="check-threads",
    summary="vok under ThreadSanitizer with xdotool input for CHECK_SECONDS (make check-threads)",
    about="""
Builds vok under ThreadSanitizer in build-tsan/, runs it on a virtual X server
of its own for CHECK_SECONDS while xdotool sends pointer moves, drags, clicks
and key presses, then quits it with Ctrl+Q. Fails on any ThreadSanitizer
report, or when vok dies on the way. The only suppressions are those of
scripts/tsan.supp, for system libraries; reports go to build-tsan/tsan/,
vok's own output to build-tsan/tsan/vok.log. The build runs in a process
group of its own: a signal ends it at once, compilers and all.
""",
    settings=SETTINGS,
    main=main)
