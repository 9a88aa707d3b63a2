"""The build directory the commands run from, and the program's facts in it.

facts.json is written by tools/facts when vok is built; it holds the
numbers the scripts share with the program's headers, so that they are
written down there only: the count ceiling (the position table's size), the
readout with a count of 0 (the retired sprites it starts with) and the size
of the software-drawn frame.
"""

import dataclasses
import json
import os

from .errors import Failure

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@dataclasses.dataclass(frozen=True)
class Facts:
    count_ceiling: int
    floor_readout: int
    frame_width: int
    frame_height: int


class Build:
    """A build directory, as given (the driver runs from the source tree, ROOT)."""

    def __init__(self, path):
        self.path = path

    def file(self, relative):
        return os.path.join(self.path, relative)

    def tool(self, relative, make="make vok"):
        """The path of a program of the build; Failure naming the make target that builds it."""
        path = self.file(relative)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise Failure("%s is not built (%s)" % (path, make))
        return path

    @property
    def vok(self):
        return self.tool("vok")

    @property
    def readout(self):
        return self.tool("tools/readout")

    def facts(self):
        try:
            with open(self.file("facts.json"), encoding="utf-8") as f:
                data = json.load(f)
            return Facts(**{field.name: int(data[field.name]) for field in dataclasses.fields(Facts)})
        except FileNotFoundError:
            raise Failure("%s is not built (make vok)" % self.file("facts.json")) from None
        except (OSError, ValueError, KeyError, TypeError) as e:
            raise Failure("%s cannot be read (%s); make vok writes it afresh" % (self.file("facts.json"), e)) \
                from None
