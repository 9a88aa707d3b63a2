"""Where a measured run of vok goes: its two CPUs, its X server's CPU, and the server's priority.

choose(given) is the placement of make score and make settle alike: the
CPUs given (SCORE_CPUS, SETTLE_CPUS: vok's two, then the server's), else
the three least busy of the CPUs this process may use over SAMPLE_S seconds
of /proc/stat, the two least busy for vok (V) and the third for Xvfb (X).
server(place) starts the X server there at nice SERVER_NICE, or at the
driver's own priority where the system refuses it (the placement's words
say which). Helpers that run beside the measured run (the readout tool) go
to place.rest, the CPUs outside V and X.

Why so: on vok's own CPUs the server is preempted by the refresh thread and
finishes its copy of the previous frame late, and at normal priority beside
other load it is slow to wake; either way the next present waits for it.
With fewer than three usable CPUs, vok gets one and the server another; with
one, they share it, and the words say so.
"""

import dataclasses
import time

from .settings import NotTaken, Setting, cpu_ranges, usable_cpus
from .xserver import XServer

SAMPLE_S = 2.0
SERVER_NICE = -10


@dataclasses.dataclass(frozen=True)
class Placement:
    vok: tuple     # vok's CPUs (V)
    server: int    # the X server's CPU (X)
    rest: tuple    # the usable CPUs outside V and X (empty on a small machine)
    why: str       # how they were chosen
    busy: dict     # {cpu: share busy over the sample} of the chosen CPUs; empty when given

    def words(self, server_nice=None):
        """'vok on CPUs 3,4, Xvfb on CPU 5 at nice -10' (the niceness the server got, when known)."""
        text = "vok on CPU%s %s, Xvfb on CPU %d" % ("s" if len(self.vok) > 1 else "",
                                                  ",".join(str(cpu) for cpu in self.vok), self.server)
        if server_nice is not None:
            text += " " + priority_words(server_nice)
        return text

    def facts(self, server_nice=None):
        """The placement as a report holds it."""
        return {"vok": list(self.vok), "server": self.server, "why": self.why,
                "busy": {str(cpu): round(share, 4) for cpu, share in self.busy.items()},
                "server_nice": server_nice, "server_priority": priority_words(server_nice)}


def priority_words(nice):
    if nice is None:
        return None
    if nice == SERVER_NICE:
        return "at nice %d" % nice
    return "at nice %d (nice %d was refused: no privilege)" % (nice, SERVER_NICE)


def cpu_times():
    """{cpu: (all jiffies, idle + iowait jiffies)} from /proc/stat."""
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = [int(v) for v in fields]
                times[int(name[3:])] = (sum(values), values[3] + (values[4] if len(values) > 4 else 0))
    return times


def busy_shares(before, after, cpus):
    """{cpu: share of its time busy between two cpu_times readings}."""
    shares = {}
    for cpu in cpus:
        if cpu in before and cpu in after:
            total = after[cpu][0] - before[cpu][0]
            idle = after[cpu][1] - before[cpu][1]
            shares[cpu] = 1 - idle / total if total > 0 else 1.0
    return shares


def least_busy(shares, allowed):
    """The Placement for busy shares {cpu: share} over the allowed CPUs (in order, lowest number on ties)."""
    ranked = sorted(allowed, key=lambda cpu: (shares.get(cpu, 1.0), cpu))
    chosen = ranked[:3]
    if len(ranked) >= 3:
        vok, server = chosen[:2], chosen[2]
        why = "the three least busy of %d usable CPUs over %g s" % (len(ranked), SAMPLE_S)
    elif len(ranked) == 2:
        vok, server = chosen[:1], chosen[1]
        why = "only 2 usable CPUs: vok has one, Xvfb the other"
    else:
        vok, server = chosen, chosen[0]
        why = "only 1 usable CPU: vok and Xvfb share it"
    rest = tuple(cpu for cpu in sorted(allowed) if cpu not in chosen)
    return Placement(tuple(sorted(vok)), server, rest, why,
                     {cpu: shares[cpu] for cpu in chosen if cpu in shares})


def choose(given=None, sample_s=SAMPLE_S):
    """The Placement: given (vok's two CPUs and the server's, a setting's value) or the least busy."""
    allowed = usable_cpus()
    if given:
        vok, server = tuple(sorted(given[:2])), given[2]
        return Placement(vok, server, tuple(c for c in allowed if c not in given), "given", {})
    before = cpu_times()
    time.sleep(sample_s)
    return least_busy(busy_shares(before, cpu_times(), allowed), allowed)


def server(place, **size):
    """The XServer of a placement (not yet started): on its CPU, at SERVER_NICE where allowed."""
    return XServer(cpus=[place.server], nice=SERVER_NICE, **size)


@dataclasses.dataclass(frozen=True)
class ThreeCpus:
    """Three different CPUs this process may use: vok's two, then its X server's."""
    metavar: str = "V,V,X"

    def takes(self, facts):
        return ("three different CPUs this process may use (%s), vok's two and then its X server's, "
                "such as 2,3,4" % cpu_ranges(usable_cpus()))

    def parse(self, text, facts):
        parts = text.split(",")
        if len(parts) != 3 or not all(p.isascii() and p.isdigit() and len(p) <= 4 for p in parts):
            raise NotTaken()
        cpus = [int(p) for p in parts]
        if len(set(cpus)) != 3 or not set(cpus) <= set(usable_cpus()):
            raise NotTaken()
        return cpus


def cpus_setting(variable):
    """The setting row of a command's placement (SCORE_CPUS, SETTLE_CPUS)."""
    return Setting("cpus", variable, "--cpus", ThreeCpus(), None,
                   "vok's two CPUs and its X server's (unset: the three least busy over %g s of /proc/stat)"
                   % SAMPLE_S)
