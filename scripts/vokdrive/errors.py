"""The one failure convention of the commands."""


class Failure(Exception):
    """Ends the command with one line, "<command>: <message>", and status (1 unless said)."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


class Missing(Failure):
    """A program a command runs is not installed."""

    def __init__(self, program):
        super().__init__("no %s installed (make deps installs it)" % program)
