#!/usr/bin/env python3
"""Prints the CPU a benchmark should be pinned to, then why, on one line.

BENCH_CPU, when set, is taken as it is (it must be one this process may run
on). Otherwise the least busy of the allowed CPUs over about one second of
/proc/stat, so that a benchmark does not share its core with other work.
"""
import os
import sys
import time


def cpu_times():
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = [int(v) for v in fields]
                idle = values[3] + (values[4] if len(values) > 4 else 0)  # idle + iowait
                times[int(name[3:])] = (sum(values), idle)
    return times


def main():
    allowed = sorted(os.sched_getaffinity(0))
    forced = os.environ.get("BENCH_CPU", "")
    if forced:
        if not forced.isdigit() or int(forced) not in allowed:
            print(f"bench: BENCH_CPU={forced} is not one of the CPUs allowed here "
                  f"({','.join(map(str, allowed))})", file=sys.stderr)
            return 1
        print(forced, "set by BENCH_CPU")
        return 0
    before = cpu_times()
    time.sleep(float(os.environ.get("BENCH_CPU_SAMPLE_S", "1")))
    after = cpu_times()
    busy = {}
    for cpu in allowed:
        if cpu in before and cpu in after:
            total = after[cpu][0] - before[cpu][0]
            idle = after[cpu][1] - before[cpu][1]
            busy[cpu] = 1 - idle / total if total > 0 else 1
    if not busy:
        print(allowed[0], "the first allowed CPU (no /proc/stat figures)")
        return 0
    cpu = min(busy, key=lambda c: (busy[c], c))
    print(cpu, f"the least busy of {len(busy)} allowed CPUs over 1 s ({100 * busy[cpu]:.0f} % busy)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
