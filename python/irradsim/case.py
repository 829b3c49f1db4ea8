"""The case file: a site, a surface, an atmosphere, a table and times.

A case is a TOML file (read with the standard `tomllib`) or a dict of the
same keys.  Every key is checked here, before anything runs: an unknown
key, a missing required key or a value out of its range raises CaseError
naming the key, so that a batch never starts on a case it cannot finish.
"""

import math
import os
import tomllib
from dataclasses import dataclass, field

from .files import read_bytes

SURFACE_KINDS = {"sun-facing": 1, "tilted": 2, "horizontal": 3}
UNITS = {"energy": 1, "photons-um": 2, "photons-ev": 3}
ATMOSPHERE_KEYS = ("tau5", "alpha", "ozone", "water", "pressure")
STANDARD_PRESSURE = 1013.25     # mbar at sea level


class CaseError(Exception):
    """The case cannot be used; the message names the file and the key."""


@dataclass
class Case:
    """A case, checked.  Angles in degrees, elevation in metres, pressure in
    mbar, ozone in atm-cm, water in cm, wavelengths in µm."""
    source: str                      # the case file's path, or "<dict>"
    text: str                        # the case file's text (or the dict)
    latitude: float
    longitude: float
    elevation: float
    surface: str
    tilt: float
    azimuth: float
    atmosphere: dict                 # tau5, alpha, ozone, water, pressure
    reflectance: list                # six (wavelength, reflectance) pairs
    table: str                       # path of the spectral table
    records: int | None              # None: every record of the table
    units: str
    times: dict                      # start, end, step  or  file
    base_dir: str = "."
    extra: dict = field(default_factory=dict)

    @property
    def isurf(self):
        return SURFACE_KINDS[self.surface]

    @property
    def nunits(self):
        return UNITS[self.units]


def pressure_at(elevation):
    """Surface pressure (mbar) of the standard atmosphere at `elevation`
    metres: 1013.25 (1 - 2.25577e-5 h)^5.25588."""
    return STANDARD_PRESSURE * (1 - 2.25577e-5 * elevation) ** 5.25588


def load_case(case):
    """A Case from a path to a TOML file or from a dict of the same keys."""
    if isinstance(case, Case):
        return case
    if isinstance(case, dict):
        return _check(case, "<dict>", repr(case), os.getcwd())
    path = os.fspath(case)
    raw = read_bytes(path, CaseError, "the case file")
    try:
        text = raw.decode("utf-8")
        data = tomllib.loads(text)
    except UnicodeDecodeError:
        raise CaseError("%s: not UTF-8 text" % path)
    except tomllib.TOMLDecodeError as e:
        raise CaseError("%s: not a valid TOML file: %s" % (path, e))
    return _check(data, path, text, os.path.dirname(os.path.abspath(path)))


class _Section:
    """The keys of one table of the case, taken one by one; what is left at
    the end is an unknown key."""

    def __init__(self, source, data, name, required=True):
        self.source = source
        self.name = name
        value = data.pop(name, None)
        if value is None:
            if required:
                raise CaseError("%s: missing table [%s]" % (source, name))
            value = {}
        if not isinstance(value, dict):
            raise CaseError("%s: [%s] must be a table" % (source, name))
        self.data = dict(value)

    def key(self, key):
        return "%s: [%s] %s" % (self.source, self.name, key)

    def has(self, key):
        return key in self.data

    def number(self, key, low=None, high=None, default=None, required=True,
               above=None):
        if key not in self.data:
            if default is not None or not required:
                return default
            raise CaseError("%s: missing (a number)" % self.key(key))
        value = self.data.pop(key)
        if isinstance(value, bool) or not isinstance(value, (int, float)) \
                or not math.isfinite(value):
            raise CaseError("%s: must be a number, found %r"
                            % (self.key(key), value))
        if (low is not None and value < low) or \
                (high is not None and value > high):
            raise CaseError("%s: must lie between %g and %g, found %r"
                            % (self.key(key), low, high, value))
        if above is not None and value <= above:
            raise CaseError("%s: must be above %g, found %r"
                            % (self.key(key), above, value))
        return float(value)

    def string(self, key, choices=None, required=True):
        if key not in self.data:
            if required:
                raise CaseError("%s: missing (a string)" % self.key(key))
            return None
        value = self.data.pop(key)
        if not isinstance(value, str):
            raise CaseError("%s: must be a string, found %r"
                            % (self.key(key), value))
        if choices is not None and value not in choices:
            raise CaseError("%s: must be one of %s, found %r"
                            % (self.key(key), ", ".join('"%s"' % c for c in
                                                        choices), value))
        return value

    def take(self, key):
        return self.data.pop(key, None)

    def done(self):
        for key in self.data:
            raise CaseError("%s: unknown key" % self.key(key))


def _check(data, source, text, base_dir):
    data = dict(data)
    site = _Section(source, data, "site")
    latitude = site.number("latitude", -90, 90)
    longitude = site.number("longitude", -180, 180)
    elevation = site.number("elevation", -500, 9000, default=0.0)
    site.done()

    surface = _Section(source, data, "surface")
    kind = surface.string("kind", list(SURFACE_KINDS))
    if kind == "tilted":
        tilt = surface.number("tilt", 0, 180)
        azimuth = surface.number("azimuth", 0, 360)
    else:
        for key in ("tilt", "azimuth"):
            if surface.has(key):
                raise CaseError('%s: only for kind = "tilted" (kind is "%s")'
                                % (surface.key(key), kind))
        tilt = azimuth = 0.0
    surface.done()

    atmosphere_section = _Section(source, data, "atmosphere", required=False)
    atmosphere = {key: atmosphere_section.number(key, *ATMOSPHERE_RANGES[key],
                                                 required=False)
                  for key in ATMOSPHERE_KEYS}
    atmosphere_section.done()

    reflectance_section = _Section(source, data, "reflectance")
    reflectance = _points(reflectance_section)
    reflectance_section.done()

    spectrum = _Section(source, data, "spectrum")
    table = spectrum.string("table")
    table = os.path.join(base_dir, table)
    records = spectrum.take("records")
    if records is not None and (isinstance(records, bool) or
                                not isinstance(records, int) or records < 1):
        raise CaseError("%s: must be a whole number of at least 1, found %r"
                        % (spectrum.key("records"), records))
    units = spectrum.string("units", list(UNITS), required=False) or "energy"
    spectrum.done()

    times_section = _Section(source, data, "times")
    times = _times(times_section, base_dir)
    times_section.done()

    for key in data:
        raise CaseError("%s: unknown table or key [%s]" % (source, key))

    case = Case(source=source, text=text, latitude=latitude,
                longitude=longitude, elevation=elevation, surface=kind,
                tilt=tilt, azimuth=azimuth, atmosphere=atmosphere,
                reflectance=reflectance, table=table, records=records,
                units=units, times=times, base_dir=base_dir)
    if times.get("file") is None:
        for key in ATMOSPHERE_KEYS[:4]:
            if atmosphere[key] is None:
                raise CaseError("%s: [atmosphere] %s: missing (a number; or "
                                "a column %s in the times file)"
                                % (source, key, key))
    return case


# (low, high) of each atmosphere value: the physical range of the input.
ATMOSPHERE_RANGES = {
    "tau5": (0, 10),          # aerosol optical depth at 0.5 µm
    "alpha": (-1, 4),         # its wavelength exponent
    "ozone": (0, 1),          # atm-cm
    "water": (0, 20),         # cm
    "pressure": (100, 1100),  # mbar
}


def _points(section):
    points = section.take("points")
    where = section.key("points")
    if points is None:
        raise CaseError("%s: missing (six [wavelength_um, reflectance] "
                        "pairs)" % where)
    if not isinstance(points, list) or len(points) != 6:
        raise CaseError("%s: must be six [wavelength_um, reflectance] pairs"
                        % where)
    out = []
    for i, point in enumerate(points, 1):
        if not isinstance(point, list) or len(point) != 2 or not all(
                isinstance(v, (int, float)) and not isinstance(v, bool)
                and math.isfinite(v) for v in point):
            raise CaseError("%s: point %d must be a pair of numbers, found %r"
                            % (where, i, point))
        wavelength, value = float(point[0]), float(point[1])
        if wavelength <= 0:
            raise CaseError("%s: point %d: the wavelength must be positive "
                            "(µm), found %r" % (where, i, wavelength))
        if not 0 <= value <= 1:
            raise CaseError("%s: point %d: the reflectance must lie between "
                            "0 and 1, found %r" % (where, i, value))
        if out and wavelength <= out[-1][0]:
            raise CaseError("%s: point %d: the wavelengths must ascend, "
                            "found %r after %r" % (where, i, wavelength,
                                                   out[-1][0]))
        out.append((wavelength, value))
    return out


def _times(section, base_dir):
    if section.has("file"):
        for key in ("start", "end", "step"):
            if section.has(key):
                raise CaseError("%s: give either file or start, end and "
                                "step, not both" % section.key(key))
        name = section.string("file")
        return {"file": os.path.join(base_dir, name)}
    out = {}
    for key in ("start", "end"):
        value = section.take(key)
        if value is None:
            raise CaseError("%s: missing (an ISO 8601 time with Z or an "
                            "offset; or give file = \"times.csv\")"
                            % section.key(key))
        out[key] = (section.key(key), value)
    out["step"] = (section.key("step"), section.string("step"))
    return out
