"""What a trace of vok's readout says: the settle, the search band, the dead ends.

A trace is a list of (seconds, readout) pairs, one per reading, in time
order, as make settle writes them to trace.csv. The readout is the sprite
count plus the retired sprites, which start at the build's floor_readout, so
that readout is a count of 0; the count stops at count_ceiling (facts.json,
build.Facts).

A readout held for HOLD_SECONDS is taken as settled, by make settle and
make soak alike.

Everything here is pure (no files, no clock) so that hand-made traces test it.
"""

import statistics

HOLD_SECONDS = 30


def read_csv(text):
    """Parses trace.csv ("seconds,readout" header, one row per reading)."""
    trace = []
    for line in text.splitlines():
        parts = line.strip().split(",")
        if len(parts) != 2 or not parts[0].isdigit() or not parts[1].isdigit():
            continue
        trace.append((int(parts[0]), int(parts[1])))
    return trace


def held(trace, hold=HOLD_SECONDS):
    """The (readout, since) of the first run of one readout lasting hold seconds, or None."""
    start = 0
    for i in range(1, len(trace)):
        if trace[i][1] != trace[start][1]:
            start = i
        elif trace[i][0] - trace[start][0] >= hold:
            return trace[start][1], trace[start][0]
    return None


def dead_end(readout, facts):
    """'floor' for a count of 0, 'ceiling' for a count at its ceiling, else None."""
    if readout == facts.floor_readout:
        return "floor"
    if readout - facts.floor_readout >= facts.count_ceiling:
        return "ceiling"
    return None


def turning_points(trace):
    """The local maxima (overloads) and minima (recoveries) of the trace.

    Repeated readings are one plateau; a plateau higher (lower) than both
    neighbours is a maximum (minimum), placed at its first reading. The first
    and last plateaus are not turning points. Returns (seconds, readout, kind)
    with kind 'max' or 'min'.
    """
    plateaus = []
    for t, r in trace:
        if not plateaus or plateaus[-1][1] != r:
            plateaus.append((t, r))
    points = []
    for i in range(1, len(plateaus) - 1):
        before, (t, r), after = plateaus[i - 1][1], plateaus[i], plateaus[i + 1][1]
        if r > before and r > after:
            points.append((t, r, "max"))
        elif r < before and r < after:
            points.append((t, r, "min"))
    return points


def quartiles(values):
    """(p25, median, p75) of values, interpolated between ranks; None for none."""
    if not values:
        return None
    if len(values) == 1:
        return (values[0],) * 3
    return tuple(statistics.quantiles(values, n=4, method="inclusive"))


def band(trace, seconds=None):
    """Median and quartiles of the turning points over the last half of the run.

    seconds is the run's length (the last reading's time by default). Where
    the last half has no turning point, the readings of the last half stand
    in, and 'from' says which. None for an empty trace.
    """
    if not trace:
        return None
    if seconds is None:
        seconds = trace[-1][0]
    half = seconds / 2
    values = [r for t, r, _ in turning_points(trace) if t >= half]
    source = "turning points"
    if not values:
        values = [r for t, r in trace if t >= half] or [trace[-1][1]]
        source = "readings"
    p25, median, p75 = quartiles(values)
    return {"median": median, "p25": p25, "p75": p75, "from": source, "count": len(values)}


def search_start(trace):
    """The seconds of the first overload (the end of the growing phase), or None."""
    for t, _, kind in turning_points(trace):
        if kind == "max":
            return t
    return None


def verdict(trace, seconds, ended, facts):
    """The outcome of a run.

    ended: 'held' (one readout held for HOLD_SECONDS), 'limit' (the time
    limit passed) or 'died' (vok ended on its own). Returns a dict with
    settled, score, settled_after, dead_end, band, search_start, vok_died
    and last_readout.
    """
    result = {
        "settled": False,
        "score": None,
        "settled_after": None,
        "dead_end": None,
        "band": None,
        "search_start": search_start(trace),
        "vok_died": ended == "died",
        "last_readout": trace[-1][1] if trace else None,
    }
    hold = held(trace)
    if ended == "held" and hold:
        readout, since = hold
        end = dead_end(readout, facts)
        if end:
            result["dead_end"] = end
        else:
            result.update(settled=True, score=readout, settled_after=since)
            return result
    result["band"] = band(trace, seconds)
    return result


def group(number):
    """A whole number with its thousands apart: 1 048 576."""
    return format(int(round(number)), ",").replace(",", " ")


def summary(result, seconds, facts):
    """The run's last line on the terminal."""
    s = group(seconds)
    if result["settled"]:
        return "settled: %s after %s s" % (group(result["score"]), group(result["settled_after"]))
    if result["dead_end"] == "floor":
        return ("not settled after %s s: the count fell to 0 (readout %d); the display does not hold "
                "its best rate even with no sprites (not a score)" % (s, facts.floor_readout))
    if result["dead_end"] == "ceiling":
        return ("not settled after %s s: the count reached its %s ceiling; the machine "
                "outgrows the benchmark's table (not a score)" % (s, group(facts.count_ceiling)))
    b = result["band"]
    prefix = "vok died after %s s" % s if result["vok_died"] else "not settled after %s s" % s
    if b is None:
        return prefix + ": no readout was read (not a score)"
    if result["search_start"] is None:
        return prefix + ": still growing, last readout %s, no search yet (not a score)" % group(result["last_readout"])
    return prefix + ": searched %s\u2013%s, median %s (not a score)" % (
        group(b["p25"]), group(b["p75"]), group(b["median"]))
