"""The commands of scripts/drive, one module each."""

import dataclasses


@dataclasses.dataclass(frozen=True)
class Command:
    name: str        # as typed after scripts/drive, and the start of every line it writes
    summary: str     # one line for scripts/drive --help
    about: str       # what --help says it does, in paragraphs
    settings: tuple  # settings.Setting rows, BUILD first
    main: object     # main(values) -> exit status; raises errors.Failure
    usage: str = ""  # what follows the command in its usage line, when more than its options


def table():
    """{name: Command} of every command, in the order scripts/drive --help lists them."""
    from . import bench, check_threads, frametimes, fuzz, present_times, record, run_vok, score, settle, soak
    commands = [run_vok.COMMAND, settle.COMMAND, score.COMMAND, soak.COMMAND, frametimes.COMMAND,
                present_times.COMMAND, record.COMMAND, check_threads.COMMAND, fuzz.COMMAND, bench.BENCH, bench.PAIR]
    return {c.name: c for c in commands}
