"""The program's model in this process: runs as arrays, exact.

The extension module `irradsim._core` is compiled from the program's own
layers: a run here is the program's run on the same model, the same
roundings and the same formatter.  Its values are the decimals the report
would print, each as the nearest float64 (NaN for a field of asterisks);
a run that fails has the program's failure report and exit status.

    table = core.Table(table_bytes, records)     # read once
    text = core.parameter_text(...)              # the parameter file
    values = core.run(text, table, positions, records)

A run releases the interpreter's lock while it computes, so runs go at
once on threads.  The floating-point control of the calling thread is set
for the run and restored after it.
"""

import hashlib
import os
from dataclasses import dataclass

import numpy as np

from irradsim.version import __version__


class CoreError(Exception):
    """The core cannot be loaded here: not built, or of another version."""


_loaded = []
_build = []


def load():
    """The extension module, loaded and checked once; CoreError names what
    is missing and what to do."""
    if _loaded:
        return _loaded[0]
    try:
        import irradsim._core as _core
    except ImportError as e:
        raise CoreError(
            "the irradsim core (the compiled module irradsim._core) is not "
            "beside the package (%s); build it with cmake --build build "
            "(Debian packages pybind11-dev and python3-dev), or install the "
            "package with it, or set IRRADSIM_CORE_DIR to the build's "
            "python/irradsim directory" % e) from None
    version = getattr(_core, "__version__", None)
    if version != __version__:
        raise CoreError(
            "%s: the core is version %s, the package %s; build or install "
            "them together" % (_core.__file__, version, __version__))
    _loaded.append(_core)
    return _core


def build_id():
    """The identity of the loaded core's build: its version and a digest
    of the compiled module's bytes (another build of the same version
    differs)."""
    if not _build:
        core = load()
        with open(core.__file__, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
        _build.append("%s+%s" % (core.__version__, digest))
    return _build[0]


def catalogue_path():
    """The message catalogue beside the core, for its failure reports."""
    core = load()
    return os.path.join(os.path.dirname(core.__file__), core.CATALOGUE_FILE)


def Table(data, records):
    """A spectral table's bytes read once for runs of up to `records`
    records, as each run's reads would give them."""
    return load().Table(data, max(int(records), 0))


def parameter_text(surface, units, atmosphere, tilt, day, records,
                   reflectance, zenith, incidence):
    """The parameter file (bytes, CR LF lines) of a run given as singles:
    codes `surface` and `units`; `atmosphere` (tau5, alpha, ozone, water,
    pressure); the `reflectance` points (six (wavelength, value)); the
    positions' `zenith` and `incidence`.  Every value's text is proven on
    the C++ side to read back as its single."""
    tau5, alpha, ozone, water, pressure = atmosphere
    return load().parameter_text(
        surface, units, tau5, alpha, ozone, water, tilt, pressure, day,
        records, np.asarray(reflectance, dtype=np.float32).reshape(-1),
        np.asarray(zenith, dtype=np.float32),
        np.asarray(incidence, dtype=np.float32))


@dataclass
class RunValues:
    """A run's values.  `lines`: float64 (positions, records, 4), the
    report's columns of each spectral line (a photon line's 3, the last
    column NaN); `positions`: float64 (positions, 7), Z TILT AI AM SPR AMP
    AMO of each position line; `status`: the program's exit status; its
    `failure` (None when 0) as one line; `report`: the report's bytes when
    asked for."""
    status: int
    failure: str | None
    lines: np.ndarray
    positions: np.ndarray
    report: bytes | None = None
    # with run_many's wavelengths (`wavelengths_checked`): the first line
    # whose first value does not lie within the tolerance of its record's
    # wavelength (a NaN, a field of asterisks, excepted), (position,
    # record, value), or None
    wavelengths_checked: bool = False
    wavelength_off: tuple | None = None
    # with run_many's target: the run's lines were written there (`lines`
    # is None then)
    written: bool = False


def failure_line(report):
    """A failure report (bytes, CR LF continuation lines) as one line."""
    return report.decode("ascii", "replace").replace("\r\n", "").strip()


def run(text, table, positions, records, report=False, catalogue=None):
    """One run of the parameter file `text` (bytes) on a Table: RunValues.
    With `report`, the report's bytes too, as the program writes them."""
    core = load()
    return _values(core.run(_text(text), table, catalogue or catalogue_path(),
                            positions, records, report))


def run_many(texts, table, positions, records, catalogue=None,
             wavelengths=None, tolerance=0.0, targets=None):
    """The runs of the parameter files `texts` (each of its `positions`),
    one after the other on this thread: their RunValues, as `run` gives
    them.  The interpreter's lock is released once for them all, so that
    many short runs on threads hand it over seldom.

    With `wavelengths` (one a record), each also gives the first line whose
    first value does not lie within `tolerance` of its record's
    (`wavelength_off`; a NaN, a field of asterisks, excepted), found while
    the lock is released.

    With `targets` (one a run: None, or (rows, [(array, field), ...][,
    blank rows])), a run with a target that succeeds writes field `field`
    of its lines at position p into row rows[p] of each array (float64,
    C-ordered, a column a record) instead of giving them back (`written`;
    `lines` None); the blank rows of the arrays are set to 0 after it,
    whatever it did."""
    core = load()
    return [_values(result) for result in core.run_many(
        [_text(text) for text in texts], table,
        catalogue or catalogue_path(), list(positions), records,
        wavelengths, tolerance, targets)]


def _text(text):
    return text.decode("ascii") if isinstance(text, bytes) else text


def _values(result):
    status = result["status"]
    failure = None
    if status != 0:
        failure = failure_line(result["failure"]) or \
            "the run failed (exit status %d)" % status
    return RunValues(status, failure, result["lines"], result["positions"],
                     result.get("report"), "wavelength_off" in result,
                     result.get("wavelength_off"),
                     result.get("written", False))
