"""The spectral table as the batch needs it: its bytes, records and grid.

The batch copies the table's bytes into every run, so it reads them once,
and takes the records and wavelengths from them as the program reads them
(through the program's own reader in the core, as `checks` reads them),
as singles.  What in the
table would give wrong results is for the batch's checks to report; here
a table from which the program reads no record at all is refused.

A table that cannot be read raises the package's one TableError
(`irradsim.formats.table`).
"""

import hashlib

import numpy as np

from irradsim.checks import ERROR, FATAL, line_end_findings, read_records
from irradsim.files import read_bytes
from irradsim.formats.table import TableError


class SpectralTable:
    """A spectral table read whole.

    Attributes: `path`, `data` (the file's bytes), `sha256` (of the bytes),
    `values` (float32 array of shape (records, 5): WL ETR ABW ABO ABG, the
    singles the program reads), `wavelengths` (µm, one per record).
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


def read_table(path):
    """Read the spectral table at `path`; TableError names the file."""
    data = read_bytes(path, TableError, "the spectral table")
    return parse_table(path, data)


def parse_table(path, data):
    """The SpectralTable of `data`, the bytes of the file at `path`."""
    table, findings = read_records(path, data)
    if not table.records:
        findings = line_end_findings(path, data)[0] + findings
        errors = [f for f in findings if f.level in (ERROR, FATAL)]
        why = errors[0].render() if errors else \
            "%s: the spectral table holds no record" % path
        raise TableError(why)
    values = np.array([record[1:] for record in table.records],
                      dtype=np.float32)
    return SpectralTable(path, bytes(data), values)
