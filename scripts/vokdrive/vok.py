"""vok itself: started on a display, or run in fixed-count mode to its end.

In fixed-count mode (VOK_SPRITES=N, VOK_SECONDS=S) vok holds the count at N,
ends by itself after S seconds and writes one line of key=value fields to
standard error as it exits (host/frame_stats.h):

    frames=F missed=M render_p50_ms=… render_p99_ms=… present_p50_ms=…
    present_p99_ms=… windows=W windows_below_best=B

Read here, and only here, as key=value pairs, whatever fields it gains.
"""

import dataclasses
import os
import re
import subprocess
import tempfile

from . import children

_KEY = re.compile(r"[a-z][a-z0-9_]*")
_INT = re.compile(r"-?[0-9]+")
_FLOAT = re.compile(r"-?[0-9]+\.[0-9]*(e[-+]?[0-9]+)?|-?[0-9]+e[-+]?[0-9]+|nan|-?inf")


def fields(line):
    """{key: text} of a line made of key=value words and nothing else; None for any other line."""
    words = line.split()
    out = {}
    for word in words:
        key, sep, value = word.partition("=")
        if not sep or not _KEY.fullmatch(key):
            return None
        out[key] = value
    return out or None


def number(text):
    """An int or float for a number's text; the text itself for anything else."""
    if _INT.fullmatch(text):
        return int(text)
    if _FLOAT.fullmatch(text):
        return float(text)
    return text


def parse_stats(log):
    """The fields of the last stats line in vok's standard error, numbers as numbers; None when it wrote none."""
    found = None
    for line in log.splitlines():
        pairs = fields(line)
        if pairs and "frames" in pairs:
            found = {k: number(v) for k, v in pairs.items()}
    return found


def log_line(log, marker):
    """What follows marker in the first line of vok's log holding it ("present: ", "display link: "), or None."""
    for line in log.splitlines():
        if marker in line:
            return line.split(marker, 1)[1]
    return None


def start(build, display, *, log=subprocess.DEVNULL, cpus=None, **variables):
    """Starts vok on display and returns its Child; standard output and error go to log.

    display: an XServer, or the name of a display (":0"). variables: VOK_*
    settings for it (None leaves the variable as it is).
    """
    env = dict(os.environ, DISPLAY=display if isinstance(display, str) else display.display)
    env.update({k: str(v) for k, v in variables.items() if v is not None})
    return children.start([build.vok], env=env, stdout=log, stderr=log, cpus=cpus)


@dataclasses.dataclass
class FixedRun:
    sprites: int
    seconds: int
    status: int   # vok's exit status; 128 + N when signal N ended it
    stats: dict   # the fields of its stats line (parse_stats); None when it wrote none
    log: str      # its standard output and error
    cpu_seconds: float = None  # its user + system CPU time (its rusage), when known


# How much longer than its seconds a fixed run may take (start-up, the exit's
# report) before it is stopped: only a hang comes near it.
OVERRUN = 120


def run_fixed(build, display, sprites, seconds, *, present=None, realtime=None, cpus=None, frame_log=None,
              log_path=None):
    """Runs vok held at sprites for seconds on display (as start has it) and waits for its end.

    present ("gl" or "software") and realtime ("on" or "off") set VOK_PRESENT
    and VOK_REALTIME when given; cpus pins vok to those CPUs; frame_log, a
    path, sets VOK_FRAME_LOG; log_path keeps its standard output and error
    in that file too. A run that outlasts seconds + OVERRUN is ended with
    SIGTERM, on which vok still writes its line.
    """
    with (open(log_path, "w+b") if log_path else tempfile.TemporaryFile()) as log:
        with start(build, display, log=log, cpus=cpus, VOK_SPRITES=sprites, VOK_SECONDS=seconds,
                   VOK_PRESENT=present, VOK_REALTIME=realtime, VOK_FRAME_LOG=frame_log) as child:
            status = child.wait(timeout=seconds + OVERRUN)
            if status is None:
                status = child.stop()
        log.seek(0)
        text = log.read().decode(errors="replace")
    usage = child.rusage
    return FixedRun(sprites, seconds, status, parse_stats(text), text,
                    usage.ru_utime + usage.ru_stime if usage else None)


def version(build):
    """vok --version's line ("vok 1.0.0 (commit 4a8a275c522e)"), or None."""
    status, out = children.run([build.vok, "--version"], timeout=30)
    return out.strip() or None if status == 0 else None


def commit_of(version_line):
    """The commit a --version line names ("4a8a275c522e", "4a8a275c522e-modified" for a tree with changes), or None."""
    match = re.search(r"\(commit ([^()\s]+)\)", version_line or "")
    return match.group(1) if match else None
