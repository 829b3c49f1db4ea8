"""A spectral table built from a CSV of the user's data.

    columns: wavelength_um or wavelength_nm, etr, abw, abo, abg

`etr` is the extraterrestrial spectral irradiance at the mean earth-sun
distance (W m-2 um-1, or W m-2 nm-1 with etr_units "W/m2/nm"); `abw`,
`abo`, `abg` are the absorption coefficients of water vapour, ozone and
the uniformly mixed gases.  The table has one record per CR LF line,
"WL ETR ABW ABO ABG", each value a text from which the program reads the
single nearest to the CSV's value (the core's `text_for_single`, every
text proven to read back as its single).

Refused, with the line: a missing or doubled column, a cell that is not a
finite number, a negative value, a wavelength of 0 or below, wavelengths
not strictly ascending as the program will read them (two values that
round to the same single count as equal), wavelengths in um above 100
(nanometres given as micrometres), values beyond the single range.
"""

import math
from dataclasses import dataclass

import numpy as np

import irradsim.core as core
from irradsim.files import read_csv_rows


class TableError(Exception):
    """A spectral table cannot be read or made; the message names the file
    (and the line).  The package's one error for a table."""


ETR_UNITS = {"W/m2/um": 1.0, "W/m2/nm": 1000.0}
COLUMNS = ["etr", "abw", "abo", "abg"]
NANOMETRE_LIMIT = 100.0
_SINGLE_MAX = float(np.finfo(np.float32).max)


@dataclass
class BuiltTable:
    """The table's bytes and what it holds (the singles the program reads:
    `values` of shape (records, 5))."""
    data: bytes
    values: np.ndarray

    @property
    def records(self):
        return len(self.values)

    def etr_integral(self):
        """∫ ETR dλ over the table's range (W m-2), by the trapezoid rule."""
        wl, etr = self.values[:, 0], self.values[:, 1]
        return float(np.sum((etr[1:] + etr[:-1]) * np.diff(wl)) / 2)


def build_table(path, etr_units="W/m2/um"):
    """The BuiltTable of the CSV at `path`; TableError when refused."""
    if etr_units not in ETR_UNITS:
        raise TableError("unknown ETR units %r: use %s" % (
            etr_units, " or ".join(ETR_UNITS)))
    rows = read_csv_rows(path, TableError, expected="the columns "
                         "wavelength_um (or wavelength_nm), %s"
                         % ", ".join(COLUMNS))
    head = [h.strip() for h in rows[0]]
    waves = [h for h in head if h in ("wavelength_um", "wavelength_nm")]
    if len(waves) != 1:
        raise TableError("%s, line 1: needs one column wavelength_um or "
                         "wavelength_nm (found %s)" % (
                             path, ", ".join(waves) or "neither"))
    missing = [c for c in COLUMNS if c not in head]
    if missing:
        raise TableError("%s, line 1: no column %s (the columns are %s)"
                         % (path, ", ".join(missing), ", ".join(head)))
    doubled = sorted({h for h in head if head.count(h) > 1})
    if doubled:
        raise TableError("%s, line 1: the column %s appears twice"
                         % (path, ", ".join(doubled)))
    wave_column = waves[0]
    # nanometres divided by 1000 (one rounding: 300 nm is the double
    # nearest to 0.3 um, as if written so)
    wave_divisor = 1000.0 if wave_column == "wavelength_nm" else 1.0
    indices = [head.index(wave_column)] + [head.index(c) for c in COLUMNS]
    names = [wave_column] + COLUMNS
    scales = [1.0, ETR_UNITS[etr_units], 1.0, 1.0, 1.0]

    records, lines = [], []
    for lineno, row in enumerate(rows[1:], 2):
        if not any(cell.strip() for cell in row):
            continue
        record = []
        for name, index, scale in zip(names, indices, scales):
            cell = row[index].strip() if index < len(row) else ""
            try:
                value = float(cell)
            except ValueError:
                raise TableError("%s, line %d: %s must be a number, found %r"
                                 % (path, lineno, name, cell))
            if not math.isfinite(value):
                raise TableError("%s, line %d: %s must be a finite number, "
                                 "found %r" % (path, lineno, name, cell))
            if value < 0:
                raise TableError("%s, line %d: %s must be 0 or more, found "
                                 "%s" % (path, lineno, name, cell))
            value = value * scale if name != "wavelength_nm" else \
                value / wave_divisor
            if value > _SINGLE_MAX:
                raise TableError("%s, line %d: %s = %s is beyond the program's "
                                 "single-precision range" % (path, lineno,
                                                             name, cell))
            record.append(value)
        _check_wavelength(path, lineno, wave_column, record[0], records,
                          lines)
        records.append(record)
        lines.append(lineno)
    if not records:
        raise TableError("%s: no records below the header" % path)
    values = np.array(records, dtype=np.float64).astype(np.float32)
    text_for_single = core.load().text_for_single
    text = "".join(" ".join(text_for_single(v) for v in record.tolist())
                   + "\r\n" for record in values)
    return BuiltTable(text.encode("ascii"), values)


def _check_wavelength(path, lineno, column, wavelength, records, lines):
    if wavelength <= 0:
        raise TableError("%s, line %d: %s must be above 0 (the program "
                         "takes the logarithm of every wavelength)"
                         % (path, lineno, column))
    if np.float32(wavelength) == 0:
        raise TableError("%s, line %d: %s = %r is 0 as the program's "
                         "single-precision number, which it cannot take the "
                         "logarithm of" % (path, lineno, column, wavelength))
    if column == "wavelength_um" and wavelength > NANOMETRE_LIMIT:
        raise TableError("%s, line %d: wavelength_um = %g looks like "
                         "nanometres; name the column wavelength_nm"
                         % (path, lineno, wavelength))
    if records:
        before = records[-1][0]
        if wavelength <= before:
            raise TableError("%s, line %d: the wavelengths must ascend "
                             "strictly; %r is not above %r on line %d"
                             % (path, lineno, wavelength, before, lines[-1]))
        if np.float32(wavelength) == np.float32(before):
            raise TableError(
                "%s, line %d: the wavelength %r and %r on line %d are the "
                "same single-precision number to the program; space them "
                "further apart" % (path, lineno, wavelength, before,
                                   lines[-1]))
