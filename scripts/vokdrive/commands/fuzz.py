"""make fuzz: the libFuzzer harnesses built with clang in build-fuzz/, run side by side."""

import glob
import os
import re
import subprocess

from .. import children
from ..errors import Failure
from ..settings import Setting, Whole, Words
from . import Command

HARNESSES = ("gif_reader", "lzw_decoder", "gif_roundtrip")
BUILD_DIR = "build-fuzz"
MOST_PROCESSES = 8
# Inputs up to 4 KB reach every limit the harnesses test (the longest code
# chains, 256 images of one pixel) while keeping runs fast.
MAX_LEN = 4096

SETTINGS = (
    Setting("seconds", "FUZZ_SECONDS", "--seconds", Whole(unit="seconds"), "30", "how long each process fuzzes"),
    Setting("workers", "FUZZ_WORKERS", "--workers", Whole(1, MOST_PROCESSES), "1",
            "processes per harness (at most %d processes in all)" % MOST_PROCESSES),
    Setting("harnesses", "FUZZ_HARNESSES", "--harnesses", Words(HARNESSES, "NAMES"), " ".join(HARNESSES),
            "the harnesses to run"),
    Setting("jobs", "JOBS", "--jobs", Whole(), "2", "parallel jobs of the build"),
)

REPORT = re.compile(r"^==[0-9]+== ?ERROR|runtime error:", re.M)
EXECUTIONS = re.compile(r"^stat::number_of_executed_units: *([0-9]+)", re.M)


def build(harnesses, jobs):
    env = dict(os.environ, CC="clang", CXX="clang++")
    steps = [(["cmake", "-S", ".", "-B", BUILD_DIR, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVOK_SANITIZE=address",
               "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link", "-DVOK_BUILD_BENCH=OFF", "-DVOK_BUILD_HOST=OFF"],
              subprocess.DEVNULL),
             (["cmake", "--build", BUILD_DIR, "-j%d" % jobs] + [a for h in harnesses for a in ("--target", "fuzz_" + h)],
              None)]
    for argv, stdout in steps:
        with children.start(argv, env=env, stdout=stdout, grace=1.0, keep_group=True) as step:
            if step.wait() != 0:
                raise Failure("the fuzz build failed: %s" % " ".join(argv))


def main(values):
    harnesses = list(dict.fromkeys(values.harnesses))
    if values.workers * len(harnesses) > MOST_PROCESSES:
        raise values.refuse("workers", "a whole number from 1 to %d with %d harnesses (%d processes at most)" % (
            MOST_PROCESSES // len(harnesses), len(harnesses), MOST_PROCESSES))
    build(harnesses, values.jobs)
    for d in ("logs", "artifacts"):
        os.makedirs(os.path.join(BUILD_DIR, d), exist_ok=True)
    for old in glob.glob(os.path.join(BUILD_DIR, "logs", "*.log")):
        os.unlink(old)
    running = []
    for h in harnesses:
        os.makedirs(os.path.join("fuzz", "corpus-work", h), exist_ok=True)
        for i in range(1, values.workers + 1):
            log = open(os.path.join(BUILD_DIR, "logs", "%s-%d.log" % (h, i)), "wb")
            running.append(children.start(
                [os.path.join(BUILD_DIR, "fuzz", "fuzz_" + h), "-max_total_time=%d" % values.seconds,
                 "-rss_limit_mb=2560", "-max_len=%d" % MAX_LEN, "-print_final_stats=1",
                 "-artifact_prefix=%s/artifacts/%s-" % (BUILD_DIR, h), "fuzz/corpus-work/" + h, "fuzz/corpus/" + h],
                stdout=log, stderr=log))
            log.close()
    failed = False
    for child in running:
        failed |= child.wait() != 0
    for h in harnesses:
        text = ""
        for path in glob.glob(os.path.join(BUILD_DIR, "logs", h + "-*.log")):
            with open(path, errors="replace") as f:
                text += f.read()
        runs = sum(int(n) for n in EXECUTIONS.findall(text))
        reports = len(REPORT.findall(text))
        print("%-14s %12d executions in %s s x %d, %d reports" % (h, runs, values.seconds, values.workers, reports))
        failed |= reports != 0
    if failed:
        raise Failure("a harness failed; see build-fuzz/logs/ and build-fuzz/artifacts/")
    return 0


COMMAND = Command(
    name="fuzz",
    summary="the libFuzzer harnesses under ASan+UBSan, FUZZ_SECONDS each, side by side (make fuzz)",
    about="""
Builds the libFuzzer harnesses with clang in build-fuzz/ and runs each for
FUZZ_SECONDS, all at once, FUZZ_WORKERS processes per harness. New inputs go
to fuzz/corpus-work/<harness>/ (ignored by git); the committed seeds in
fuzz/corpus/<harness>/ are only read. Crashers land in build-fuzz/artifacts/
as <harness>-crash-*; each becomes a test row in tests/gif. Logs are in
build-fuzz/logs/. Prints the executions per harness and fails when any
process found a crash or a sanitizer report.
""",
    settings=SETTINGS,
    main=main)
