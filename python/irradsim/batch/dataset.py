"""The batch's result as a tidy dataset, and its NetCDF and CSV files.

Dimensions `time` and `wavelength`.  The spectral values are exactly the
report's printed values (float64 of the printed decimal; a field of
asterisks is NaN); a time with the sun at or below the horizon has 0, a
time whose run failed has NaN and the failure's text in `failure`.  The
angles and the atmosphere are the singles the program read.
"""

import csv
import errno
import os
import shutil
import tempfile

from dataclasses import dataclass

import numpy as np
import xarray as xr

from irradsim.batch.case import ATMOSPHERE_KEYS
from irradsim.batch.times import local_times
from irradsim.batch.output import is_store, replace_store
from irradsim.files import OutputError, write_file_whole, write_whole
from irradsim.formats.units import BY_CASE_NAME
from irradsim.version import __version__

# With [output] horizontal: the horizontal surface's global and diffuse,
# from the report of the same run on it (variable, column, long name).
_ENERGY_COLUMNS = {name: column
                   for name, column, _ in BY_CASE_NAME["energy"].variables}
HORIZONTAL_VARIABLES = (
    ("global_horizontal", _ENERGY_COLUMNS["global"],
     "global spectral irradiance on the horizontal"),
    ("diffuse_horizontal", _ENERGY_COLUMNS["diffuse"],
     "diffuse spectral irradiance on the horizontal"))
# Names from the CF standard name table, where one fits the variable and
# its units (besides time, radiation_wavelength, solar_zenith_angle,
# solar_azimuth_angle, latitude and longitude, given where they are made).
# Ozone in atm-cm has none: its standard name wants a length at STP in m.
STANDARD_NAMES = {
    "tau5": "atmosphere_optical_thickness_due_to_ambient_aerosol_particles",
    "water": "lwe_thickness_of_atmosphere_mass_content_of_water_vapor",
    "pressure": "surface_air_pressure",
}
ATMOSPHERE_ATTRS = {
    "tau5": ("1", "aerosol optical depth at 0.5 um"),
    "alpha": ("1", "wavelength exponent of the aerosol optical depth"),
    "ozone": ("atm-cm", "total ozone"),
    "water": ("cm", "precipitable water"),
    "pressure": ("hPa", "surface pressure (mbar)"),
}


def spectral_variables(case):
    """[(name, report column, long name)] of the case's spectral
    variables, in the dataset's order."""
    return spectral_variables_of(BY_CASE_NAME[case.units], case.horizontal)


@dataclass
class Block:
    """The values of a span of a site's times that the runs give."""
    spectra: dict               # name: (times, records) float64
    air_mass: np.ndarray        # (times,)
    failure: np.ndarray         # (times,) texts, "" when none
    photon_energy: np.ndarray | None = None   # of the first run that has it


def fill_block(units, horizontal, records, run_count, outcomes, start, end,
               runs, blank=np.empty, spectra=None):
    """The Block of the times [start, end) of a site, from the outcomes
    (a dict from run key to RunOutcome) of its `runs` that lie there (a
    plan's Runs, of `run_count` in all, whose twins on the horizontal
    surface are keyed after them); units: the case's, horizontal: whether
    it has those twins.

    spectra: the block's arrays (a spectral variable's name: (times,
    records) float64) when made before, holding the lines that the core
    wrote there itself (an outcome `written`) and 0 at every time of no
    run (chunks.open_chunk); otherwise made by `blank(shape)`, of any
    values, and set to 0 at those times here.  A time of a failed run is
    NaN."""
    n = end - start
    units = BY_CASE_NAME[units]
    variables = units.variables
    blanked = spectra is not None
    if spectra is None:
        names = [name for name, _, _ in spectral_variables_of(units,
                                                              horizontal)]
        spectra = {name: blank((n, records)) for name in names}
    block = Block(spectra, np.full(n, np.nan), np.full(n, "", dtype=object))
    of_runs = None if blanked else np.zeros(n, dtype=bool)
    for run in runs:
        outcome = outcomes.get(run.index)
        rows = run.time_indices - start
        if of_runs is not None:
            of_runs[rows] = True
        if horizontal and outcome is not None and outcome.failure is None:
            flat = outcomes.get(run_count + run.index)
            if flat is None or flat.failure is not None:
                outcome = flat
            elif flat.lines is not None:
                for name, column, _ in HORIZONTAL_VARIABLES:
                    spectra[name][rows] = flat.lines[:, :, column]
        if outcome is None or outcome.failure is not None:
            why = "not run" if outcome is None else outcome.failure
            for name in spectra:
                spectra[name][rows] = np.nan
            block.failure[rows] = why
            continue
        values = outcome.lines
        if values is not None:
            for name, column, _ in variables:
                spectra[name][rows] = values[:, :, column]
            if units.axis == "photon_energy" and block.photon_energy is None:
                block.photon_energy = values[0, :, 0].copy()
        block.air_mass[rows] = outcome.positions[:, 3]
    if of_runs is not None and not of_runs.all():
        for array in spectra.values():
            array[~of_runs] = 0.0
    return block


def spectral_variables_of(units, horizontal):
    """The spectral variables (name, the report's column, long name) of a
    dataset in these Units, with the horizontal surface's or not."""
    return units.variables + (HORIZONTAL_VARIABLES if horizontal else ())


AIR_MASS_ATTRS = {"units": "1", "long_name": "relative optical air mass"}
FAILURE_ATTRS = {"long_name": "the program's failure report for this time "
                 "(empty when none)"}


def spectral_attrs(case, long_name):
    return {"units": BY_CASE_NAME[case.units].units, "long_name": long_name}


def frame(case, table, plan, engine="local"):
    """The frame of a batch's xarray.Dataset: every variable and
    coordinate but the values the runs give (the spectral variables,
    air_mass, failure; the photon energies are NaN), which are written
    into it chunk by chunk (`output`)."""
    return _dataset(*_pieces(case, table, plan, engine))


def _dataset(data, coords, attrs):
    dataset = xr.Dataset(data, coords=coords, attrs=attrs)
    dataset["time"].encoding.update(
        {"units": "seconds since 1970-01-01 00:00:00",
         "calendar": "proleptic_gregorian", "dtype": "float64"})
    return dataset


def _pieces(case, table, plan, engine):
    """(data variables, coordinates, attributes) of a site's frame, as
    xarray.Dataset takes them."""
    records = plan.records
    units = BY_CASE_NAME[case.units]

    # A table shorter than `records` leaves wavelengths no run reaches
    # (every run fails there): NaN.
    wavelength = np.full(records, np.nan, dtype=np.float32)
    known = table.wavelengths[:records]
    wavelength[:len(known)] = known
    coords = {
        "time": ("time", plan.times, {"standard_name": "time",
                                      "long_name": "time (UTC)"}),
        "wavelength": ("wavelength", wavelength,
                       {"units": "um", "long_name": "wavelength",
                        "standard_name": "radiation_wavelength"}),
    }
    zone = case.times.get("timezone")
    if zone is not None:
        coords["local_time"] = ("time", local_times(plan.times, zone), {
            "long_name": "local time in %s" % zone.key})
    if units.axis == "photon_energy":
        # (from the runs' first column: filled in once a run has ended)
        coords["photon_energy"] = ("wavelength", np.full(records, np.nan),
                                   {"units": units.axis_units,
                                    "long_name": "photon energy"})
    data = {}
    per_time = {
        "zenith": (plan.zenith, {"units": "degree",
                                 "standard_name": "solar_zenith_angle",
                                 "long_name": "solar zenith angle"}),
        "sun_azimuth": (plan.sun_azimuth, {
            "units": "degree", "standard_name": "solar_azimuth_angle",
            "long_name": "solar azimuth angle, clockwise from north"}),
        "incidence": (plan.incidence, {
            "units": "degree",
            "long_name": "angle of incidence of the direct beam on the "
                         "surface (runs use at most 90)"}),
    }
    for key in ATMOSPHERE_KEYS:
        units, long_name = ATMOSPHERE_ATTRS[key]
        meta = {"units": units, "long_name": long_name}
        if key in STANDARD_NAMES:
            meta["standard_name"] = STANDARD_NAMES[key]
        per_time[key] = (plan.atmosphere[key], meta)
    per_time["day_of_year"] = (plan.day_of_year, {
        "long_name": "day of the year of the UTC date"})
    # booleans (written as bytes of 0 and 1, read back as booleans)
    per_time["daylight"] = (plan.daylight, {
        "long_name": "sun above the horizon (zenith below 90 degrees); "
                     "spectra are 0 otherwise",
        "flag_values": np.array([0, 1], dtype=np.int8),
        "flag_meanings": "night daylight"})
    per_time["sun_behind_surface"] = (plan.sun_behind_surface, {
        "long_name": "incidence above 90 degrees: run with an incidence of "
                     "90 (no beam on the surface)",
        "flag_values": np.array([0, 1], dtype=np.int8),
        "flag_meanings": "sun_in_front sun_behind"})
    for name, (values, attrs) in per_time.items():
        data[name] = (("time",), values, attrs)

    attrs = {
        "Conventions": "CF-1.8",
        "title": "clear-sky spectral irradiance",
        "source": "irradsim %s" % __version__,
        "history": "computed by irradsim-batch %s from %s" % (
            __version__, os.path.basename(case.source)),
        "irradsim_version": __version__,
        "engine": engine,
        "site_latitude": case.latitude,
        "site_longitude": case.longitude,
        "site_elevation": case.elevation,
        "surface": case.surface,
        "surface_tilt": case.tilt,
        "surface_azimuth": case.azimuth,
        "units": case.units,
        "spectral_table": os.path.basename(case.table),
        "spectral_table_sha256": table.sha256,
        "records": records,
        "case": _case_text(case.text),
        "timezone": zone.key if zone is not None else "UTC",
    }
    coords["latitude"] = ((), case.latitude, {
        "units": "degrees_north", "standard_name": "latitude"})
    coords["longitude"] = ((), case.longitude, {
        "units": "degrees_east", "standard_name": "longitude"})
    coords["elevation"] = ((), case.elevation, {
        "units": "m", "long_name": "elevation of the site above sea level"})
    return data, coords, attrs


def join_sites(pieces, cases):
    """The frame of the sites `cases` (in order), from each one's
    `_pieces`: every variable along the dimension `site` first, the sites'
    names its coordinate, their latitude, longitude, elevation (and a
    tilted surface's tilt and azimuth) along it; the times, wavelengths
    and attributes those of the first site (they are the same for all)."""
    data = {}
    for name, (dims, values, attrs) in pieces[0][0].items():
        data[name] = (("site",) + dims,
                      np.stack([p[0][name][1] for p in pieces]), attrs)
    coords = {name: c for name, c in pieces[0][1].items()
              if c[0] != ()}
    coords["site"] = ("site", np.array(
        [case.site_name for case in cases], dtype=object),
        {"long_name": "the site's name"})
    scalar = {name: c[2] for name, c in pieces[0][1].items() if c[0] == ()}
    along = [("latitude", "latitude"), ("longitude", "longitude"),
             ("elevation", "elevation")]
    if cases[0].surface == "tilted":
        scalar["surface_tilt"] = {"units": "degree",
                                  "long_name": "tilt of the surface"}
        scalar["surface_azimuth"] = {
            "units": "degree", "long_name": "azimuth the surface faces, "
            "clockwise from north"}
        along += [("surface_tilt", "tilt"), ("surface_azimuth", "azimuth")]
    for name, key in along:
        coords[name] = ("site", np.array([float(getattr(case, key))
                                          for case in cases]), scalar[name])
    attrs = dict(pieces[0][2])
    for key in ("site_latitude", "site_longitude", "site_elevation",
                "surface_tilt", "surface_azimuth"):
        attrs.pop(key, None)
    return _dataset(data, coords, attrs)


def sites_frame(prepared, engine="local"):
    """The frame (see `frame`) of the dataset of the sites of a case with
    [sites], from `prepare`'s (case, table, plan) of each."""
    return join_sites([_pieces(case, table, plan, engine)
                       for case, table, plan in prepared],
                      [case for case, _, _ in prepared])


# The most of a case file's text the dataset keeps.
CASE_TEXT_LIMIT = 64 * 1024


def _case_text(text):
    """The case file's text for the attributes, up to CASE_TEXT_LIMIT
    characters (with a note of how much was left out)."""
    if len(text) <= CASE_TEXT_LIMIT:
        return text
    return text[:CASE_TEXT_LIMIT] + (
        "\n# ... (the case file's first %d of %d characters)"
        % (CASE_TEXT_LIMIT, len(text)))


OUTPUT_KINDS = (".nc", ".zarr", ".csv")


def _fixed_coordinates(dataset):
    """`dataset` (a shallow copy) with each variable's coordinates named in
    a fixed order: xarray's is that of a set, which would make the file's
    bytes vary from run to run."""
    dataset = dataset.copy(deep=False)
    for name in dataset.data_vars:
        extra = sorted(c for c in dataset[name].coords
                       if c not in dataset[name].dims)
        if extra:
            dataset[name].encoding["coordinates"] = " ".join(extra)
    return dataset


def _write_zarr(dataset, path):
    """A Zarr store (compressed losslessly, as Zarr does by default) written
    under a temporary name beside `path` and renamed to it once whole; a
    store already at `path` is replaced only then."""
    directory = os.path.dirname(os.path.abspath(path))
    if os.path.lexists(path) and (os.path.islink(path) or not is_store(path)):
        raise OutputError("%s: cannot write: it exists and is not a Zarr "
                          "store; name another output" % path)
    try:
        temp = tempfile.mkdtemp(prefix="." + os.path.basename(path) + ".",
                                suffix=".part", dir=directory)
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
    try:
        dataset.to_zarr(temp, mode="w", encoding=frame_encoding(dataset),
                        consolidated=True)
        replace_store(temp, path)
    except BaseException as e:
        shutil.rmtree(temp, ignore_errors=True)
        if isinstance(e, OSError):
            raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
        if isinstance(e, (ValueError, TypeError, RuntimeError)):
            raise OutputError("%s: cannot write the Zarr store: %s"
                              % (path, e))
        raise


def frame_encoding(dataset, compress=False):
    """The encoding a dataset (or a frame) is written with: coordinates
    without a fill value (they have no missing values), their time
    encoding kept; with `compress`, NetCDF's lossless compression (zlib
    with shuffle) of the numeric variables."""
    packed = {"zlib": True, "complevel": 4, "shuffle": True}
    encoding = {}
    if compress:
        # (text of variable length takes no filter)
        encoding = {name: dict(packed) if dataset[name].dtype.kind in "biuf"
                    else {"zlib": False} for name in dataset.data_vars}
    for name in dataset.coords:
        encoding[name] = {**dataset[name].encoding, "_FillValue": None}
    return encoding


def _check_room(path, size):
    """OutputError when the file system of `path` has clearly no room for
    a file of about `size` bytes."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        fs = os.statvfs(directory)
    except OSError:
        return          # the write says what is wrong
    free = fs.f_bavail * fs.f_frsize
    if free < size:
        raise OutputError("%s: cannot write: the dataset needs about %d MB, "
                          "its file system has %d MB free"
                          % (path, -(-size // 10**6), free // 10**6))


def write_dataset(dataset, path, compress=False):
    """Write `dataset` to `path`: NetCDF for .nc, a tidy CSV for .csv.
    The file appears whole or not at all (a temporary file renamed).
    compress: NetCDF's lossless compression (zlib with shuffle) of the
    variables."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in OUTPUT_KINDS:
        raise OutputError("%s: the output's name must end in .nc (NetCDF), "
                          ".zarr (a Zarr store) or .csv" % path)
    if extension == ".zarr":
        _write_zarr(_fixed_coordinates(dataset), path)
        return
    if extension == ".nc":
        encoding = frame_encoding(dataset, compress)
        dataset = _fixed_coordinates(dataset)
        if not compress:
            _check_room(path, sum(v.nbytes
                                  for v in dataset.variables.values()))
        failed = []

        def produce(temp):
            try:
                dataset.to_netcdf(temp, engine="netcdf4", format="NETCDF4",
                                  encoding=encoding)
            except RuntimeError as e:
                # the NetCDF library's failures (a full disk among them)
                failed.append(e)
                raise OSError(errno.EIO, "the NetCDF library: %s" % e)
        try:
            write_file_whole(path, produce)
        except OutputError as e:
            # The library may not survive a failed file to the process's
            # end: the command ends at once (nothing is left to clean up).
            e.library_failed = bool(failed)
            raise
    else:
        write_whole(path, lambda f: write_csv(dataset, f), binary=False,
                    encoding="utf-8")


PER_TIME_COLUMNS = ["zenith", "sun_azimuth", "incidence", "air_mass", "tau5",
                    "alpha", "ozone", "water", "pressure", "daylight",
                    "sun_behind_surface", "failure"]


def _cells(values):
    """Text cells of a float array: the shortest text of each value (the
    report's digits), empty for NaN."""
    return ["" if v != v else repr(v) for v in values.tolist()]


def write_csv(dataset, f):
    """One row per time and wavelength: time, wavelength_um (and
    photon_energy_eV), the spectral variables, then the time's values;
    for a dataset of several sites, the site's name first, site by site."""
    if "site" in dataset.dims:
        writer = csv.writer(f, lineterminator="\n")
        for k, name in enumerate(dataset["site"].values.tolist()):
            _write_site_csv(dataset.isel(site=k), writer, [str(name)], k == 0)
        return
    _write_site_csv(dataset, csv.writer(f, lineterminator="\n"), [], True)


def _write_site_csv(dataset, writer, site, header):
    spectral = [name for name in dataset.data_vars
                if dataset[name].dims == ("time", "wavelength")]
    head = (["site"] if site else []) + ["time",
                                         BY_CASE_NAME["energy"].csv_axis]
    photon = "photon_energy" in dataset.coords
    if photon:
        head.append(BY_CASE_NAME["photons-ev"].csv_axis)
    if header:
        writer.writerow(head + spectral + PER_TIME_COLUMNS)
    wavelengths = [_single_text(v) for v in dataset["wavelength"].values]
    energies = _cells(dataset["photon_energy"].values) if photon else None
    times = np.datetime_as_string(dataset["time"].values, unit="s")
    columns = {name: dataset[name].values for name in spectral}
    per_time = {}
    for name in PER_TIME_COLUMNS:
        values = dataset[name].values
        if values.dtype == bool:
            per_time[name] = ["true" if v else "false" for v in values]
        elif values.dtype == np.float32:
            per_time[name] = [_single_text(v) for v in values]
        elif values.dtype.kind == "f":
            per_time[name] = _cells(values)
        else:
            per_time[name] = [str(v) for v in values]
    for i, stamp in enumerate(times):
        tail = [per_time[name][i] for name in PER_TIME_COLUMNS]
        cells = [_cells(columns[name][i]) for name in spectral]
        prefix = site + [stamp + "Z"]
        for j, wavelength in enumerate(wavelengths):
            row = prefix + [wavelength]
            if photon:
                row.append(energies[j])
            row += [c[j] for c in cells]
            writer.writerow(row + tail)


def _single_text(value):
    """The shortest text that gives back the single `value`."""
    if value != value:
        return ""
    return np.format_float_positional(np.float32(value), unique=True,
                                      trim="-")
