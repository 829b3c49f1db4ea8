"""The spectral table as the batch needs it: its bytes, records and grid.

The batch copies the table's bytes into every run, so it reads them once.
It also needs the number of records and the wavelengths, as the singles
the program reads.  The program's reader accepts much more than one record
per line; the batch takes the common layout only (one record of five plain
values per line, CR LF line ends) and refuses anything else with the line
and what to do, so that a table it accepts is read by the program the same
way.
"""

import hashlib
import re

import numpy as np

_VALUE = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[EeDd][+-]?[0-9]*|[+-][0-9]+)?")
_SEPARATORS = re.compile(r"[ \t,]+")


class TableError(Exception):
    """The spectral table cannot be used by the batch."""


class SpectralTable:
    """A spectral table read whole.

    Attributes: `path`, `data` (the file's bytes), `sha256` (of the bytes),
    `wavelengths` (float32 array, µm, one per record, as the program reads
    them), `values` (float32 array of shape (records, 5): WL ETR ABW ABO ABG).
    """

    def __init__(self, path, data, values):
        self.path = path
        self.data = data
        self.sha256 = hashlib.sha256(data).hexdigest()
        self.values = values
        self.wavelengths = values[:, 0]

    @property
    def records(self):
        return len(self.values)


def _to_python_float(text):
    text = text.replace("D", "E").replace("d", "e")
    match = re.fullmatch(r"(.*[0-9.])([+-][0-9]+)", text)
    if match and "E" not in text.upper():
        text = match.group(1) + "E" + match.group(2)   # 1.5-3 is 1.5E-3
    if text.upper().endswith(("E", "E+", "E-")):
        text = text.rstrip("+-").rstrip("Ee")
    return float(text)


def read_table(path):
    """Read the spectral table at `path`; TableError names the line."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise TableError("%s: cannot read the spectral table: %s"
                         % (path, e.strerror or e))
    return parse_table(path, data)


def parse_table(path, data):
    """The SpectralTable of `data`, the bytes of the file at `path`."""
    content = data.split(b"\x1a", 1)[0]      # control-Z ends the file
    if b"\n" in content and b"\r" not in content:
        raise TableError(
            "%s: its lines end with LF only; the program needs CR LF line "
            "ends (convert it with: sed -i 's/\\r*$/\\r/' %s)" % (path, path))
    rows = []
    lines = content.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for lineno, raw in enumerate(lines, 1):
        if b"\r" in raw or b"\n" in raw:
            raise TableError("%s, line %d: a lone CR or LF inside the line; "
                             "every line must end with CR LF" % (path, lineno))
        try:
            text = raw.decode("ascii")
        except UnicodeDecodeError:
            raise TableError("%s, line %d: a byte that is not ASCII"
                             % (path, lineno))
        text = text.strip(" \t")
        if not text:
            continue
        fields = _SEPARATORS.split(text)
        if len(fields) < 5 or not all(_VALUE.fullmatch(f) for f in fields[:5]):
            raise TableError(
                "%s, line %d: expected a record of five plain values (WL ETR "
                "ABW ABO ABG) separated by blanks; found %r. The batch reads "
                "one record per line: write each record on a line of its own"
                % (path, lineno, text[:60]))
        rows.append([_to_python_float(f) for f in fields[:5]])
    if not rows:
        raise TableError("%s: the spectral table holds no record" % path)
    values = np.array(rows, dtype=np.float64).astype(np.float32)
    return SpectralTable(path, bytes(data), values)
