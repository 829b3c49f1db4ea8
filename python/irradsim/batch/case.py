"""The case file: a site, a surface, an atmosphere, a table and times.

A case is a TOML file (read with the standard `tomllib`) or a dict of the
same keys.  Every key is checked here, before anything runs: an unknown
key (with the known one nearest to it), a missing required key or a value
beyond its accepted range (`irradsim.formats.ranges`) raises CaseError
naming the key, so that a batch never starts on a case it cannot finish.
"""

import dataclasses
import difflib
import math
import os
import tomllib
import zoneinfo
from dataclasses import dataclass

from irradsim.files import data_rows, read_bytes, read_csv_rows
from irradsim.formats.ranges import BY_CASE_KEY, for_item

SURFACE_KINDS = for_item("ISURF").codes
UNITS = for_item("NUNITS").codes
ATMOSPHERE_KEYS = ("tau5", "alpha", "ozone", "water", "pressure")
STANDARD_PRESSURE = 1013.25     # mbar at sea level
SINGLE_MAX = 3.4028234663852886e38   # the largest single-precision number

# The keys of each table of a case file.
KEYS = {
    "site": ("latitude", "longitude", "elevation"),
    "sites": ("file",),
    "surface": ("kind", "tilt", "azimuth"),
    "atmosphere": ATMOSPHERE_KEYS,
    "reflectance": ("points",),
    "spectrum": ("table", "records", "units"),
    "times": ("start", "end", "step", "file", "timezone"),
    "output": ("horizontal",),
}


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
    horizontal: bool = False         # also the horizontal global, diffuse
    sites: list | None = None        # the Sites of [sites], None for [site]
    sites_file: str | None = None    # the path of [sites] file
    site_name: str | None = None     # of a site of [sites]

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


@dataclass
class Site:
    """One site of a sites file: its name and where it is; `tilt` and
    `azimuth` in place of the case's [surface] ones (None: the case's)."""
    name: str
    latitude: float
    longitude: float
    elevation: float
    tilt: float | None
    azimuth: float | None


SITE_COLUMNS = ("name", "latitude", "longitude", "elevation", "tilt",
                "azimuth")


def read_sites(path, case):
    """The Sites of the CSV at `path` (columns name, latitude, longitude,
    optional elevation, tilt, azimuth); CaseError naming the file, line
    and column of what cannot be used."""
    rows = read_csv_rows(path, CaseError, what="the sites file",
                         expected="a header line with the columns name, "
                         "latitude and longitude")
    header = [h.strip() for h in rows[0]]
    for needed in ("name", "latitude", "longitude"):
        if needed not in header:
            raise CaseError("%s: line 1: no column %s: expected a CSV file "
                            "whose first line names the columns name, "
                            "latitude, longitude (elevation, tilt, azimuth "
                            "optional)" % (path, needed))
    for name in header:
        if name not in SITE_COLUMNS:
            near = _nearest(name, SITE_COLUMNS)
            raise CaseError("%s: line 1: unknown column %r (%s)" % (
                path, name, "did you mean %s?" % near if near else
                "the columns are %s" % ", ".join(SITE_COLUMNS)))
    if len(set(header)) != len(header):
        raise CaseError("%s: line 1: a column is named twice" % path)
    if case.surface != "tilted":
        for name in ("tilt", "azimuth"):
            if name in header:
                raise CaseError('%s: line 1: column %s: only for a surface '
                                'of kind = "tilted"' % (path, name))
    index = {name: header.index(name) for name in header}
    sites, names = [], {}
    for lineno, row in data_rows(rows, path, CaseError):
        name = row[index["name"]].strip()
        if not name:
            raise CaseError("%s: line %d: column name: empty" % (path,
                                                                 lineno))
        if name in names:
            raise CaseError("%s: line %d: column name: %r is the name of the "
                            "site on line %d too" % (path, lineno, name,
                                                     names[name]))
        names[name] = lineno
        values = {}
        for column, key in (("latitude", "[site] latitude"),
                            ("longitude", "[site] longitude"),
                            ("elevation", "[site] elevation"),
                            ("tilt", "[surface] tilt"),
                            ("azimuth", "[surface] azimuth")):
            if column not in index or not row[index[column]].strip():
                if column in ("latitude", "longitude"):
                    raise CaseError("%s: line %d: column %s: empty"
                                    % (path, lineno, column))
                values[column] = None
                continue
            cell = row[index[column]].strip()
            try:
                value = float(cell)
            except ValueError:
                value = math.nan
            where = "%s: line %d: column %s" % (path, lineno, column)
            if not math.isfinite(value):
                raise CaseError("%s: not a finite number: %s"
                                % (where, _shown(cell)))
            why = BY_CASE_KEY[key].refusal(value)
            if why:
                raise CaseError("%s = %s: %s" % (where, cell, why))
            values[column] = value
        sites.append(Site(name, values["latitude"], values["longitude"],
                          values["elevation"] or 0.0, values["tilt"],
                          values["azimuth"]))
    if not sites:
        raise CaseError("%s: no sites after the header line" % path)
    return sites


def site_cases(case):
    """The single-site Cases of a case with [sites], in the file's order."""
    return [dataclasses.replace(
        case, latitude=s.latitude, longitude=s.longitude,
        elevation=s.elevation,
        tilt=case.tilt if s.tilt is None else s.tilt,
        azimuth=case.azimuth if s.azimuth is None else s.azimuth,
        sites=None, site_name=s.name) for s in case.sites]


def _finite_number(value):
    """Whether a TOML value is a finite number a double holds (an integer
    of 400 digits is not)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    try:
        return math.isfinite(float(value))
    except OverflowError:
        return False


def _shown(value, limit=60):
    """A value as the messages quote it, cut short when long."""
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


def _zone(section):
    """The [times] timezone as a ZoneInfo, or None; CaseError for a name
    that is not an IANA zone this machine knows."""
    if not section.has("timezone"):
        return None
    name = section.string("timezone")
    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError):
        raise CaseError("%s: %r is not a time zone this machine knows: give "
                        "an IANA name such as \"Europe/Berlin\" or \"UTC\" "
                        "(Debian package tzdata)" % (section.key("timezone"),
                                                     name)) from None


def _nearest(word, choices):
    """The choice nearest to a misspelt `word`, or None."""
    close = difflib.get_close_matches(word, choices, n=1, cutoff=0.6)
    return close[0] if close else None


def _table_hint(key):
    """What to do about the unknown table or top-level `key`: the table
    nearest to it, the table a key of that name belongs in, or the
    tables."""
    near = _nearest(key, KEYS)
    if near:
        return "did you mean [%s]?" % near
    home = [name for name, keys in KEYS.items() if key in keys]
    if home:
        return "%s belongs in [%s], below its header" % (key, home[0])
    return "the tables are %s" % ", ".join("[%s]" % k for k in KEYS)


class _Section:
    """The keys of one table of the case, taken one by one; what is left at
    the end is an unknown key."""

    def __init__(self, source, data, name, required=True):
        self.source = source
        self.name = name
        value = data.pop(name, None)
        if value is None:
            if required:
                near = _nearest(name, [k for k in data if k not in KEYS])
                raise CaseError("%s: missing table [%s]%s" % (
                    source, name, "; [%s]: unknown table or key (did you "
                    "mean [%s]?)" % (near, name) if near else ""))
            value = {}
        if not isinstance(value, dict):
            raise CaseError("%s: [%s] must be a table" % (source, name))
        self.data = dict(value)

    def key(self, key):
        return "%s: [%s] %s" % (self.source, self.name, key)

    def has(self, key):
        return key in self.data

    def missing(self, key, expected):
        """CaseError for the required `key`, absent; the keys of the table
        left unknown follow it, each with the known key nearest to it (a
        misspelt `key` among them)."""
        return CaseError("; ".join(
            ["%s: missing (%s)" % (self.key(key), expected)] +
            [self.unknown(k) for k in self.data
             if k not in KEYS[self.name]]))

    def unknown(self, key):
        known = KEYS[self.name]
        near = _nearest(key, known)
        return "[%s] %s: unknown key (%s)" % (
            self.name, key, "did you mean %s?" % near if near else
            "the keys of [%s] are %s" % (self.name, ", ".join(known)))

    def number(self, key, default=None, required=True):
        """The number at `key`, within the accepted range of its entry in
        `irradsim.formats.ranges` (if it has one)."""
        if key not in self.data:
            if default is not None or not required:
                return default
            raise self.missing(key, "a number")
        value = self.data.pop(key)
        if not _finite_number(value):
            raise CaseError("%s: must be a finite number, found %s"
                            % (self.key(key), _shown(value)))
        entry = BY_CASE_KEY.get("[%s] %s" % (self.name, key))
        why = entry.refusal(value) if entry is not None else None
        if why:
            raise CaseError("%s = %r: %s%s" % (
                self.key(key), value, why, " (the program's %s)" % entry.item
                if entry.item else ""))
        return float(value)

    def string(self, key, choices=None, required=True):
        if key not in self.data:
            if required:
                raise self.missing(key, "a string")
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
            raise CaseError("%s: %s" % (self.source, self.unknown(key)))


def _check(data, source, text, base_dir):
    data = dict(data)
    sites = None
    if "sites" in data:
        if "site" in data:
            raise CaseError("%s: give either [site] or [sites], not both"
                            % source)
        section = _Section(source, data, "sites")
        sites = section.string("file")
        section.done()
        latitude = longitude = elevation = 0.0
    else:
        site = _Section(source, data, "site")
        latitude = site.number("latitude")
        longitude = site.number("longitude")
        elevation = site.number("elevation", default=0.0)
        site.done()

    surface = _Section(source, data, "surface")
    kind = surface.string("kind", list(SURFACE_KINDS))
    if kind == "tilted":
        tilt = surface.number("tilt")
        azimuth = surface.number("azimuth")
    else:
        for key in ("tilt", "azimuth"):
            if surface.has(key):
                raise CaseError('%s: only for kind = "tilted" (kind is "%s")'
                                % (surface.key(key), kind))
        tilt = azimuth = 0.0
    surface.done()

    atmosphere_section = _Section(source, data, "atmosphere", required=False)
    atmosphere = {key: atmosphere_section.number(key, required=False)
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

    output = _Section(source, data, "output", required=False)
    horizontal = output.take("horizontal") if output.has("horizontal") \
        else False
    if not isinstance(horizontal, bool):
        raise CaseError("%s: must be true or false, found %s"
                        % (output.key("horizontal"), _shown(horizontal)))
    if horizontal and units != "energy":
        raise CaseError('%s: the horizontal global and diffuse are in energy '
                        'units: give [spectrum] units = "energy"'
                        % output.key("horizontal"))
    output.done()

    for key in data:
        raise CaseError("%s: [%s]: unknown table or key (%s)" % (
            source, key, _table_hint(key)))

    case = Case(source=source, text=text, latitude=latitude,
                longitude=longitude, elevation=elevation, surface=kind,
                tilt=tilt, azimuth=azimuth, atmosphere=atmosphere,
                reflectance=reflectance, table=table, records=records,
                units=units, times=times, base_dir=base_dir,
                horizontal=horizontal and kind != "horizontal")
    if sites is not None:
        case.sites_file = os.path.join(base_dir, sites)
        case.sites = read_sites(case.sites_file, case)
    if times.get("file") is None:
        for key in ATMOSPHERE_KEYS[:4]:
            if atmosphere[key] is None:
                raise CaseError("%s: [atmosphere] %s: missing (a number; or "
                                "a column %s in the times file)"
                                % (source, key, key))
    return case


def _points(section):
    if not section.has("points"):
        raise section.missing("points", "six [wavelength_um, reflectance] "
                              "pairs")
    points = section.take("points")
    where = section.key("points")
    if not isinstance(points, list) or len(points) != 6:
        raise CaseError("%s: must be six [wavelength_um, reflectance] pairs"
                        % where)
    out = []
    for i, point in enumerate(points, 1):
        if not isinstance(point, list) or len(point) != 2 or not all(
                _finite_number(v) for v in point):
            raise CaseError("%s: point %d must be a pair of finite numbers, "
                            "found %s" % (where, i, _shown(point)))
        wavelength, value = float(point[0]), float(point[1])
        if wavelength <= 0:
            raise CaseError("%s: point %d: the wavelength must be positive "
                            "(µm), found %r" % (where, i, wavelength))
        if wavelength > SINGLE_MAX:
            raise CaseError("%s: point %d: the wavelength %r is beyond the "
                            "program's single-precision range (µm)"
                            % (where, i, wavelength))
        why = for_item("RFVAL").refusal(value)
        if why:
            raise CaseError("%s: point %d: the reflectance %r: %s (the "
                            "program's RFVAL%d)" % (where, i, point[1], why,
                                                    i))
        if out and wavelength <= out[-1][0]:
            raise CaseError("%s: point %d: the wavelengths must ascend, "
                            "found %r after %r" % (where, i, wavelength,
                                                   out[-1][0]))
        out.append((wavelength, value))
    return out


def _times(section, base_dir):
    zone = _zone(section)
    if section.has("file"):
        for key in ("start", "end", "step"):
            if section.has(key):
                raise CaseError("%s: give either file or start, end and "
                                "step, not both" % section.key(key))
        name = section.string("file")
        return {"file": os.path.join(base_dir, name), "timezone": zone}
    out = {"timezone": zone}
    for key in ("start", "end"):
        if not section.has(key):
            raise section.missing(key, "an ISO 8601 time with Z or an "
                                  "offset; or give file = \"times.csv\"")
        out[key] = (section.key(key), section.take(key))
    out["step"] = (section.key("step"), section.string("step"))
    return out
