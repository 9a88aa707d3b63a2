"""make soak: vok for a long run, its resident memory and readout sampled every 10 s."""

import subprocess
import time

from .. import readout, trace, vok
from ..build import Build
from ..errors import Failure
from ..settings import BUILD, Setting, Whole
from ..xserver import XServer
from . import Command

INTERVAL = 10
BASELINE_AT = 60     # seconds: memory is judged against the first sample from here on
GROWTH_LIMIT = 1.0   # per cent above that sample

SETTINGS = (
    BUILD,
    Setting("seconds", "SOAK_SECONDS", "--seconds", Whole(unit="seconds"), "600", "how long vok runs"),
)


def rss_kb(pid):
    """VmRSS of a process in kB, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def readout_verdict(samples):
    """The line on the readout over samples [(seconds, readout or None)]: where it held, whether it stayed."""
    hold = trace.held([(t, r) for t, r in samples if r is not None])
    if hold is None:
        return "soak: readout did not settle (one count for %d s)" % trace.HOLD_SECONDS
    count, since = hold
    changes = sum(1 for t, r in samples if t > since and r != count)
    if changes == 0:
        return "soak: readout settled at %d by %d s and stayed settled" % (count, since)
    return "soak: readout settled at %d by %d s; %d later samples differ" % (count, since, changes)


def sample(build, seconds):
    """Runs vok for seconds; returns [(t, rss, readout or None)], or fails when vok dies."""
    samples = []
    with XServer() as x, vok.start(build, x) as child:
        print("soak: vok on %s for %d s, a sample every %d s" % (x.display, seconds, INTERVAL), flush=True)
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            time.sleep(INTERVAL)
            t = int(time.monotonic() - start)
            rss = rss_kb(child.pid)
            if rss is None or not child.running():
                raise Failure("vok died after %d s" % t)
            count, _ = readout.read(build, x.display, stderr=subprocess.DEVNULL)
            print("t=%4d s  rss=%8d kB  readout=%s" % (t, rss, count if count is not None else "none"), flush=True)
            samples.append((t, rss, count))
    return samples


def main(values):
    build = Build(values.build)
    build.vok, build.readout
    floor = build.facts().floor_readout
    samples = sample(build, values.seconds)
    print(readout_verdict([(t, r) for t, _, r in samples]), flush=True)
    # A count of 0 in most samples: the display misses its best rate even
    # with no sprites, so the run measured nothing.
    at_floor = sum(1 for _, _, r in samples if r == floor)
    if samples and at_floor * 2 > len(samples):
        raise Failure("the readout sat at %d (no sprites) in %d of %d samples: the display does not hold its best "
                      "rate even with an empty scene" % (floor, at_floor, len(samples)))
    later = [rss for t, rss, _ in samples if t >= BASELINE_AT]
    if not later:
        print("soak: no sample after %d s, memory not judged (SOAK_SECONDS is %d)" % (BASELINE_AT, values.seconds))
        return 0
    baseline, peak = later[0], max(later)
    growth = (peak - baseline) * 100 / baseline
    print("soak: resident memory %d kB at %d s, peak %d kB after, growth %.2f %%" % (baseline, BASELINE_AT, peak,
                                                                                      growth))
    if round(growth, 2) > GROWTH_LIMIT:
        raise Failure("resident memory grew more than %g %% after the first minute" % GROWTH_LIMIT)
    return 0


COMMAND = Command(
    name="soak",
    summary="vok for SOAK_SECONDS on a virtual X server: memory and readout every 10 s (make soak)",
    about="""
Runs vok on a virtual X server of its own and every 10 s prints its resident
memory (VmRSS of /proc/<pid>/status) and the readout (tools/readout). Fails
when vok dies, or when its resident memory after the first minute rises more
than %g %% above the sample taken at %d s. Says whether the readout settled
(one count for %d s, as make settle has it) and whether it stayed there.
Fails too when the readout sits at a count of 0 in most samples: the display
does not hold its best rate even with no sprites, so nothing was measured.
""" % (GROWTH_LIMIT, BASELINE_AT, trace.HOLD_SECONDS),
    settings=SETTINGS,
    main=main)
