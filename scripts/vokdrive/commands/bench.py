"""make bench and make bench-pair: every bench/ program pinned to one CPU, its tables, two runs compared."""

import datetime
import os
import shutil
import sys
import time

from .. import bench_tables, children
from ..placement import busy_shares, cpu_times
from ..build import Build
from ..errors import Failure
from ..settings import BUILD, Above0, OneCpu, Path, Setting, Whole, usable_cpus
from . import Command

PROGRAM_DEADLINE = 3600

# Passed on to every program as --NAME=VALUE (bench/rounds.h), within the
# bounds the programs themselves take.
ROUNDS = (
    Setting("rounds", "BENCH_ROUNDS", "--rounds", Whole(1, 100000), None,
            "rounds of every program (unset: its own, 30)"),
    Setting("samples", "BENCH_SAMPLES", "--samples", Whole(1, 1000), None,
            "samples of each row in a round (unset: 2)"),
    Setting("sample_ms", "BENCH_SAMPLE_MS", "--sample-ms", Whole(1, 100000, "milliseconds"), None,
            "the least thread CPU time of a sample (unset: 20)"),
    Setting("typical_within", "BENCH_TYPICAL_WITHIN", "--typical-within", Above0("", "0.1"), None,
            "take a ratio only from the rounds within this share of each row's median (unset: every round)"),
)
CPU = (
    Setting("cpu", "BENCH_CPU", "--cpu", OneCpu(), None,
            "the CPU every program is pinned to (unset: the least busy, sampled before each program)"),
    Setting("cpu_sample", "BENCH_CPU_SAMPLE_S", "--cpu-sample", Above0("seconds", "1"), "1",
            "how long CPU use is sampled to find the least busy CPU"),
)
BENCH_SETTINGS = (BUILD, Setting("out", "BENCH_OUT", "--out", Path(), None,
                                 "where each program's NAME.json and NAME.log go (unset: bench/ of the build)")) + \
    CPU + ROUNDS
PAIR_SETTINGS = (BUILD,) + CPU + ROUNDS


def pick_cpu(values):
    """(cpu, why): BENCH_CPU, else the least busy allowed CPU over values.cpu_sample seconds of /proc/stat."""
    if values.cpu is not None:
        return values.cpu, "set by BENCH_CPU"
    allowed = usable_cpus()
    before = cpu_times()
    time.sleep(values.cpu_sample)
    after = cpu_times()
    busy = busy_shares(before, after, allowed)
    if not busy:
        return allowed[0], "the first allowed CPU (no /proc/stat figures)"
    cpu = min(busy, key=lambda c: (busy[c], c))
    return cpu, "the least busy of %d allowed CPUs over %g s (%.0f %% busy)" % (len(busy), values.cpu_sample,
                                                                              100 * busy[cpu])


def round_arguments(values):
    out = []
    for row in ROUNDS:
        value = getattr(values, row.key)
        if value is not None:
            out.append("%s=%s" % (row.option, format(value, "g") if isinstance(value, float) else value))
    return out


def run_all(values, out):
    """Every bench_* program of the build into out; 1 when one failed, else 0."""
    directory = Build(values.build).file("bench")
    programs = sorted(p for p in (os.path.join(directory, n) for n in os.listdir(directory) if n.startswith("bench_"))
                      if os.path.isfile(p) and os.access(p, os.X_OK)) if os.path.isdir(directory) else []
    if not programs:
        raise Failure("no benchmark programs in %s (make build)" % directory)
    os.makedirs(out, exist_ok=True)
    status = 0
    for program in programs:
        name = os.path.basename(program)[len("bench_"):]
        cpu, why = pick_cpu(values)
        print("== %s on CPU %d: %s" % (name, cpu, why), flush=True)
        log_path = os.path.join(out, name + ".log")
        with open(log_path, "wb") as log, \
                children.start([program, "--out=" + os.path.join(out, name + ".json")] + round_arguments(values),
                               cpus=[cpu], stdout=log, stderr=log) as child:
            code = child.wait(timeout=PROGRAM_DEADLINE)
        if code != 0:
            print("bench: %s failed; its output:" % name, file=sys.stderr)
            with open(log_path, errors="replace") as f:
                sys.stderr.write(f.read())
            status = 1
            continue
        bench_tables.print_program(os.path.join(out, name + ".json"))
        print(flush=True)
    return status


def bench(values):
    return run_all(values, values.out or Build(values.build).file("bench"))


def pair(values):
    runs = [Build(values.build).file("bench/pair-%d" % k) for k in (1, 2)]
    for k, out in enumerate(runs, 1):
        shutil.rmtree(out, ignore_errors=True)
        print("==== run %d of 2, %s" % (k, datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")),
              flush=True)
        if run_all(values, out) != 0:
            return 1
    print("==== the two runs")
    return bench_tables.compare(*runs)


BENCH = Command(
    name="bench",
    summary="every bench/ program pinned to one CPU: its tables, and BENCH_OUT/<name>.json (make bench)",
    about="""
Runs every benchmark program of the build (bench/bench_*), each pinned to one
CPU (BENCH_CPU, else the least busy one allowed, sampled before each
program), keeps each one's figures, every repetition, as <name>.json in
BENCH_OUT, and prints one table per program: every row's and every ratio's
median with its interquartile spread, and the target verdicts. The BENCH_ROUNDS
settings shape the rounds (bench/rounds.h).
""",
    settings=BENCH_SETTINGS,
    main=bench)

PAIR = Command(
    name="bench-pair",
    summary="two bench runs back to back and whether their ratios agree within 10 % (make bench-pair)",
    about="""
Two bench runs, one right after the other, into bench/pair-1 and bench/pair-2
of the build, then their comparison: every ratio's median must lie within
10 % of the other run's. Run it alone on the machine's measuring CPUs, e.g.
flock /tmp/vok-measure.lock taskset -c 11-14 make bench-pair BENCH_CPU=12
""",
    settings=PAIR_SETTINGS,
    main=pair)
