"""The driver of the make targets that run vok and its tools: scripts/drive <command>.

    cli.py          the entry: the command table, settings, failures, signals
    settings.py     each setting one row: option, variable, parser, default, help
    children.py     child processes that never outlive the driver
    xserver.py      a virtual X server of the driver's own (Xvfb)
    build.py        the build directory and its facts.json
    vok.py          vok started on a display, or run to its end in fixed-count mode
    readout.py      the readout read off vok's window (tools/readout)
    trace.py        what a trace of readouts says (settled, band, dead ends)
    capacity.py     the score's estimators from fixed-count probes (pure)
    placement.py    where a measured run goes: vok's two CPUs, its X server's
    workload.py     the fixed CPU workload (bench_scene) timed on a CPU
    settle_report.py, score_report.py, bench_tables.py   the reports
    commands/       one module per command

Python 3 standard library only.
"""
