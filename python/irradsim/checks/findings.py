"""A finding of the checks: its level, kind, file, lines and text."""

import os
from dataclasses import dataclass, field


FATAL, ERROR, WARNING = "fatal", "error", "warning"





@dataclass
class Finding:
    """One finding: its level, a short kind for scripts and tests, the file
    (a name within the checked directory), the lines, the text and the
    program's items it is about (in a parameter file)."""
    level: str
    kind: str
    file: str
    lines: list
    text: str
    items: list = field(default_factory=list)

    def render(self, directory=None):
        path = self.file if not directory else os.path.join(directory,
                                                            self.file)
        lines = sorted(set(self.lines))
        if not lines:
            where = path
        elif len(lines) == 1:
            where = "%s, line %d" % (path, lines[0])
        else:
            shown = ", ".join(str(n) for n in lines[:5])
            if len(lines) > 5:
                shown += ", ... (%d lines in all)" % len(lines)
            where = "%s, lines %s" % (path, shown)
        return "%s: %s: %s" % (where, self.level, self.text)


def exit_status(findings):
    """2 when a file cannot be read at all, 1 when a finding means wrong or
    missing results, else 0 (warnings allowed)."""
    levels = {f.level for f in findings}
    if FATAL in levels:
        return 2
    return 1 if ERROR in levels else 0
