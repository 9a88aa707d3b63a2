"""Settings: every setting of a command one row, read once at its start.

A row gives the option, the environment variable that sets it when the
option is not given, the parser, the default and the help line. The option
wins over the variable, the variable over the default; an empty value is
unset, as in vok itself (make exports the variables of its command line, so
`make settle SETTLE_LIMIT=1800` reaches the row through the environment).

A value a parser refuses ends the command with one line on standard error,
worded as vok words its own, and status 2:

    <command>: <VARIABLE or --option> must be <what it takes>, not "<value>"

The value is shown as given, in double quotes: bytes outside printable
ASCII, '"' and '\\' as \\xNN (lower-case hex), at most 40 bytes, then "...".
"""

import argparse
import dataclasses
import os
import re
import textwrap

# Whole numbers are taken up to nine digits, as the scripts always had them.
MOST = 999999999


class Refused(Exception):
    """A setting's value that its parser does not take (status 2)."""

    def __init__(self, name, value, takes):
        super().__init__('%s must be %s, not "%s"' % (name, takes, shown(value)))


class Usage(Exception):
    """A command line argparse refuses: an unknown option, a missing value (status 2)."""


def shown(value):
    """The value as vok shows a value it refuses (app/run_options.cpp)."""
    data = os.fsencode(value) if isinstance(value, str) else bytes(value)
    out = []
    for i, byte in enumerate(data):
        if i == 40:
            return "".join(out) + "..."
        out.append(chr(byte) if 0x20 <= byte < 0x7F and byte not in b'"\\' else "\\x%02x" % byte)
    return "".join(out)


class NotTaken(ValueError):
    """Raised by a parser: the text is not a value it takes."""


# Parsers. Each has takes(facts), the words after "must be", and
# parse(text, facts), the value or NotTaken; facts is the build's Facts, or
# None in help printed without a build.

_DIGITS = re.compile(r"[0-9]+")
_DECIMAL = re.compile(r"[0-9]+(\.[0-9]+)?")


@dataclasses.dataclass(frozen=True)
class Whole:
    low: int = 1
    high: int = MOST
    unit: str = ""
    metavar: str = "N"

    def takes(self, facts):
        return "a whole number %sfrom %d to %d" % ("of %s " % self.unit if self.unit else "", self.low, self.high)

    def parse(self, text, facts):
        # Digits only, as vok reads its own: no sign, no blanks, no exponent.
        if not _DIGITS.fullmatch(text) or not self.low <= int(text) <= self.high:
            raise NotTaken()
        return int(text)


@dataclasses.dataclass(frozen=True)
class Above0:
    """A plain decimal number above 0 and below a billion, as the bench programs take it."""
    unit: str = ""
    example: str = "0.1"
    metavar: str = "X"

    def takes(self, facts):
        return "a number %sabove 0 in plain digits, such as %s" % ("of %s " % self.unit if self.unit else "",
                                                                     self.example)

    def parse(self, text, facts):
        if not _DECIMAL.fullmatch(text) or not 0 < float(text) < 1e9:
            raise NotTaken()
        return float(text)


@dataclasses.dataclass(frozen=True)
class Words:
    """Words from a fixed set, separated by blanks, at least one; duplicates kept, in order."""
    choices: tuple
    metavar: str = "WORDS"

    def takes(self, facts):
        return "%s and/or %s, separated by spaces" % (", ".join(self.choices[:-1]), self.choices[-1])

    def parse(self, text, facts):
        words = text.split()
        if not words or any(w not in self.choices for w in words):
            raise NotTaken()
        return words


@dataclasses.dataclass(frozen=True)
class Counts:
    """Sprite counts from 0 to the count ceiling (facts.json), separated by blanks."""
    metavar: str = "COUNTS"

    def takes(self, facts):
        top = facts.count_ceiling if facts else "the count ceiling"
        return "whole numbers from 0 to %s, separated by spaces" % top

    def parse(self, text, facts):
        words = text.split()
        if not words or any(not _DIGITS.fullmatch(w) or int(w) > facts.count_ceiling for w in words):
            raise NotTaken()
        return [int(w) for w in words]


def usable_cpus():
    return sorted(os.sched_getaffinity(0))


def cpu_ranges(cpus):
    """0,1,2,3,8 as 0-3,8."""
    out, start = [], None
    for i, cpu in enumerate(cpus):
        if start is None:
            start = cpu
        if i + 1 == len(cpus) or cpus[i + 1] != cpu + 1:
            out.append(str(start) if start == cpu else "%d-%d" % (start, cpu))
            start = None
    return ",".join(out)


@dataclasses.dataclass(frozen=True)
class CpuList:
    """A CPU list as taskset -c takes it (0-3,8), of CPUs this process may run on."""
    metavar: str = "CPUS"

    def takes(self, facts):
        return "a list of the CPUs this process may use (%s), such as 0-3,8" % cpu_ranges(usable_cpus())

    def parse(self, text, facts):
        allowed = set(usable_cpus())
        cpus = set()
        for part in text.split(","):
            match = re.fullmatch(r"([0-9]{1,4})(?:-([0-9]{1,4}))?", part)
            if not match:
                raise NotTaken()
            low = int(match.group(1))
            high = int(match.group(2) or low)
            if high < low or not set(range(low, high + 1)) <= allowed:
                raise NotTaken()
            cpus.update(range(low, high + 1))
        return sorted(cpus)


@dataclasses.dataclass(frozen=True)
class OneCpu:
    metavar: str = "CPU"

    def takes(self, facts):
        return "one of the CPUs this process may use (%s)" % cpu_ranges(usable_cpus())

    def parse(self, text, facts):
        if not _DIGITS.fullmatch(text) or int(text) not in usable_cpus():
            raise NotTaken()
        return int(text)


@dataclasses.dataclass(frozen=True)
class Path:
    """Any text (a path, a display name); whether it names what it should is the command's to say."""
    metavar: str = "DIR"
    what: str = "a path"

    def takes(self, facts):
        return self.what

    def parse(self, text, facts):
        return text


@dataclasses.dataclass(frozen=True)
class Program:
    metavar: str = "FILE"

    def takes(self, facts):
        return "an executable file"

    def parse(self, text, facts):
        if not (os.path.isfile(text) and os.access(text, os.X_OK)):
            raise NotTaken()
        return os.path.abspath(text)


@dataclasses.dataclass(frozen=True)
class Setting:
    key: str        # the attribute of the values
    variable: str   # the environment variable
    option: str     # the command-line option
    parser: object
    default: str    # as a user would write it, parsed like a given value; None: unset
    help: str

    def parse(self, name, text, facts):
        try:
            return self.parser.parse(text, facts)
        except NotTaken:
            raise Refused(name, text, self.parser.takes(facts)) from None


BUILD = Setting("build", "BUILD", "--build", Path(), "build",
                "the build directory that holds vok and its tools (relative to the source tree)")


class Values:
    """The settings of one command, read: attributes named by the rows' keys."""

    def __init__(self, facts_for):
        self._facts_for = facts_for
        self._facts = None
        self._given = {}

    def refuse(self, key, takes):
        """Refused for the value of key as it was given, when only the command can judge it (with others)."""
        name, text = self._given[key]
        return Refused(name, text, takes)

    @property
    def facts(self):
        """The build's facts.json (build.Facts); read once, when first asked for."""
        if self._facts is None:
            self._facts = self._facts_for(self)
        return self._facts


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Usage(message)


def read(rows, argv, environ, facts_for):
    """The values of rows from the command line argv and the environment.

    facts_for(values) gives the build's Facts for parsers that need them
    (the rows before such a row, BUILD first, are read by then). Raises
    Usage or Refused; help is asked for with values.help set and nothing
    parsed.
    """
    parser = _Parser(add_help=False, allow_abbrev=False)
    parser.add_argument("-h", "--help", action="store_true")
    for row in rows:
        parser.add_argument(row.option, dest=row.key, metavar=row.parser.metavar)
    args = parser.parse_args(argv)
    values = Values(facts_for)
    values.help = args.help
    if args.help:
        return values
    for row in rows:
        given = getattr(args, row.key)
        name = row.option
        if not given:
            given, name = environ.get(row.variable, ""), row.variable
        if not given:
            given, name = row.default, row.variable
        values._given[row.key] = (name, given)
        setattr(values, row.key, None if given is None else row.parse(name, given, _LazyFacts(values)))
    return values


class _LazyFacts:
    """The build's facts for a parser, read only when the parser looks at one."""

    def __init__(self, values):
        self._values = values

    def __getattr__(self, name):
        return getattr(self._values.facts, name)


def help_text(usage, summary, about, rows, facts):
    """The --help of a command: its use, what it does, and its settings table."""
    out = ["usage: %s" % usage, "", summary]
    if about:
        for paragraph in about.strip().split("\n\n"):
            out += ["", textwrap.fill(paragraph, 79)]
    if rows:
        out += ["", "settings: the option, else its environment variable (an empty one is unset), else the default"]
        for row in rows:
            default = "unset" if row.default is None else '"%s"' % row.default if " " in row.default else row.default
            out.append("  %s %s, %s (default %s)" % (row.option, row.parser.metavar, row.variable, default))
            out.append(textwrap.fill("%s: %s" % (row.help, row.parser.takes(facts)), 79,
                                     initial_indent="      ", subsequent_indent="      "))
    return "\n".join(out) + "\n"
