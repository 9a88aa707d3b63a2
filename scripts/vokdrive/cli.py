"""scripts/drive <command> [options]: the entry of every command.

Reads the command's settings once (settings.py), runs it, and turns its
failure into one line "<command>: <cause>" with its status (1, or 2 for a
setting it does not take); a signal that ends it gives 128 + the signal.
"""

import os
import signal
import sys

from . import children, settings
from .build import ROOT, Build
from .commands import table
from .errors import Failure

USAGE = "scripts/drive <command> [options]   (scripts/drive <command> --help for its settings)"


def _say(program, message):
    print("%s: %s" % (program, message), file=sys.stderr, flush=True)


def _top_help(commands):
    width = max(len(name) for name in commands)
    lines = ["usage: " + USAGE, "", "commands:"]
    lines += ["  %-*s  %s" % (width, name, c.summary) for name, c in commands.items()]
    return "\n".join(lines) + "\n"


def _facts_for(values):
    return Build(values.build).facts()


def _help_facts(environ):
    """The build's facts for a help text, when the build has them."""
    try:
        return Build(environ.get(settings.BUILD.variable) or settings.BUILD.default).facts()
    except Failure:
        return None


def main(argv, parent):
    """The exit status of scripts/drive with arguments argv; parent: the pid of the driver's parent at its start."""
    if not children.guard(parent):
        return 143  # the parent ended before the driver could follow it
    os.chdir(ROOT)  # every relative path a setting gives is taken from the source tree
    commands = table()
    if not argv or argv[0] in ("-h", "--help"):
        sys.stdout.write(_top_help(commands))
        return 0 if argv else 2
    command = commands.get(argv[0])
    if command is None:
        _say("drive", 'no command "%s" (scripts/drive --help lists them)' % settings.shown(argv[0]))
        return 2
    status = _run(command, argv)
    return children.received() or status


def _run(command, argv):
    try:
        try:
            values = settings.read(command.settings, argv[1:], os.environ, _facts_for)
            if values.help:
                usage = "scripts/drive %s [options]%s" % (command.name, command.usage)
                sys.stdout.write(settings.help_text(usage, command.summary, command.about, command.settings,
                                                    _help_facts(os.environ)))
                return 0
            return command.main(values)
        finally:
            children.stop_all()
    except children.Stopped as stopped:
        return stopped.status
    except settings.Usage as e:
        _say(command.name, "%s (scripts/drive %s --help lists the settings)" % (e, command.name))
        return 2
    except settings.Refused as e:
        _say(command.name, e)
        return 2
    except Failure as e:
        _say(command.name, e)
        return e.status
    except BrokenPipeError:
        # Standard output's reader went (scripts/drive run-vok | head): as a
        # shell's command ends by SIGPIPE, and with nothing more written there.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE
